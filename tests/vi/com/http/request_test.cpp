#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "vi/com/http/VHttpRequest.h"
#include "vi/vos/VCMMap.h"

using namespace _tavmo_vi;
using vi_map::CVHttpGet;
using vi_map::CVHttpPost;
using vi_map::CVHttpRequestBase;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string U8(const CVString& s) {
    char buf[1024] = {};
    CVCMMap::UnicodeToUtf8(s, buf, sizeof(buf));
    return buf;
}

// The whole request through GetSendData in slices of the given size.
std::string Stream(CVHttpRequestBase& r, int slice, int* error = nullptr) {
    std::string out;
    std::string buf(static_cast<size_t>(slice), '\0');
    for (;;) {
        int n = r.GetSendData(&buf[0], static_cast<int>(out.size()), slice);
        if (n < 0 && error) *error = n;
        if (n <= 0) break;
        out.append(buf.data(), static_cast<size_t>(n));
    }
    return out;
}

struct TempFile {
    std::string path;
    explicit TempFile(const std::string& content) {
        char name[] = "/tmp/vihttpXXXXXX";
        int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            ssize_t w = write(fd, content.data(), content.size());
            (void)w;
            close(fd);
        }
    }
    ~TempFile() { unlink(path.c_str()); }
};

}  // namespace

TEST(HttpRequest, GetBytesEqualReferenceFiles) {
    struct Case {
        const char* url;
        const char* file;
        const char* host;
        int port;
        int secure;
        int ipv6;
    } cases[] = {
        {"http://h:8080/p?q", "get_port_query.http", "h", 8080, 0, 0},
        {"https://h:8443/x", "get_https_port.http", "h", 8443, 1, 0},
        {"http://[::1]:8080/v6", "get_ipv6_literal.http", "::1", 8080, 0, 1},
        {"http://a_b.test", "get_underscore_host.http", "a_b.test", 80, 0, 0},
    };
    for (const auto& c : cases) {
        CVHttpGet get;
        CVString url(c.url);
        get.SetUrl(url, CVString());
        std::string want = ReadFile(std::string("data/") + c.file);
        ASSERT_FALSE(want.empty()) << c.file;
        EXPECT_EQ(get.GetSendDataSize(), static_cast<int>(want.size())) << c.url;
        EXPECT_EQ(Stream(get, 20480), want) << c.url;
        EXPECT_EQ(U8(get.GetHost()), c.host) << c.url;
        EXPECT_EQ(get.GetPort(), c.port) << c.url;
        EXPECT_EQ(get.IsSecure(), c.secure) << c.url;
        EXPECT_EQ(get.IsIPv6(), c.ipv6) << c.url;
    }
}

TEST(HttpRequest, HostValueAndPorts) {
    struct Case {
        const char* url;
        const char* override_;
        const char* hostValue;
        int port;
        const char* path;
        const char* hostAddr;
    } cases[] = {
        {"https://h/", "", "h", 443, "/", "h:443"},
        {"http://h", "", "h", 80, "/", "h"},
        {"http://h?x=1", "", "h", 80, "/?x=1", "h"},
        {"http://h/p", "alias.test", "alias.test", 80, "/p", "h"},
        {"http://h:8080/p", "alias.test", "h:8080", 8080, "/p", "h:8080"},
        {"http://[::1]/", "", "[::1]", 80, "/", "[::1]"},
        {"h.test/no-scheme", "", "h.test", 80, "/no-scheme", "h.test"},
        {"localhost:9000/x", "", "localhost:9000", 9000, "/x", "localhost:9000"},
    };
    for (const auto& c : cases) {
        CVHttpGet get;
        CVString url(c.url);
        get.SetUrl(url, CVString(c.override_));
        CVString v;
        ASSERT_TRUE(get.GetHeader(CVString("Host"), v)) << c.url;
        EXPECT_EQ(U8(v), c.hostValue) << c.url;
        EXPECT_EQ(get.GetPort(), c.port) << c.url;
        EXPECT_EQ(U8(get.GetPath()), c.path) << c.url;
        EXPECT_EQ(U8(get.GetHostAddr()), c.hostAddr) << c.url;
    }
}

TEST(HttpRequest, ParseUrlRejectsMissingHostAndBadPorts) {
    const char* bad[] = {"http://", "http:///p", "http://h:0/", "http://h:70000/", "http://h:8x/", "http://[::1/"};
    for (const char* u : bad) {
        CVString scheme("keep"), host("keep"), path("keep");
        int port = 0, ipv6 = 0;
        EXPECT_EQ(CVHttpRequestBase::ParseURL(CVString(u), scheme, host, path, port, ipv6), 0) << u;
        EXPECT_EQ(U8(host), "keep") << u;
    }
    int port = 0;
    CVHttpRequestBase::GetHttpPort(CVString("HTTPS://h/x"), port);
    EXPECT_EQ(port, 443);
    CVHttpRequestBase::GetHttpPort(CVString("https://h:8443/x"), port);
    EXPECT_EQ(port, 8443);
    CVString host;
    CVHttpRequestBase::GetHttpHostName(CVString("http://a_b.test:81/"), host);
    EXPECT_EQ(U8(host), "a_b.test");
}

TEST(HttpRequest, LineBreaksFailTheBuildAndSendNothing) {
    struct Case {
        const char* url;
        const char* name;
        const char* value;
    } cases[] = {
        {"http://h/", "X-Test", "a\r\nInjected: 1"},
        {"http://h/", "X-Test", "a\nb"},
        {"http://h/", "X\r\nY", "v"},
        {"http://h/", "Bad:Name", "v"},
        {"http://h/p\r\nX: 1", "X-Ok", "v"},
    };
    for (const auto& c : cases) {
        for (int post = 0; post < 2; ++post) {
            CVHttpGet get;
            CVHttpPost postReq;
            CVHttpRequestBase& r = post ? static_cast<CVHttpRequestBase&>(postReq) : get;
            CVString url(c.url);
            r.SetUrl(url, CVString());
            r.AddHeader(CVString(c.name), CVString(c.value));
            char buf[256];
            EXPECT_EQ(r.GetSendDataSize(), -1) << c.value;
            EXPECT_EQ(r.GetSendData(buf, 0, sizeof(buf)), -1) << c.value;
        }
    }
    // A NUL inside a value.
    CVHttpGet get;
    CVString url("http://h/");
    get.SetUrl(url, CVString());
    unsigned short withNul[] = {'a', 0, 'b'};
    get.AddHeader(CVString("X"), CVString(withNul, 3));
    EXPECT_EQ(get.GetSendDataSize(), -1);
}

TEST(HttpRequest, UrlencodedPostEqualsReferenceFile) {
    CVHttpPost post;
    CVString url("http://h:8080/form");
    post.SetUrl(url, CVString());
    post.AddPostField(CVString("a"), CVString("1"));
    post.AddPostField(CVString("b"), CVString("2"));
    std::string want = ReadFile("data/post_form.http");
    EXPECT_EQ(post.GetSendDataSize(), static_cast<int>(want.size()));
    EXPECT_EQ(Stream(post, 7), want);
    EXPECT_EQ(post.GetHttpType(), 1);

    CVHttpPost empty;  // no fields, no parts
    url = "http://h/";
    empty.SetUrl(url, CVString());
    std::string bytes = Stream(empty, 100);
    EXPECT_NE(bytes.find("Content-Length: 0\r\n"), std::string::npos);
    EXPECT_EQ(bytes.find("Content-Type"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "\r\n\r\n");
}

TEST(HttpRequest, MultipartSplitsAlikeInPythonsEmailParser) {
    std::string fileBody;
    for (int i = 0; i < 50000; ++i) fileBody += static_cast<char>('A' + i % 23);
    TempFile file(fileBody);
    CVHttpPost post;
    CVString url("http://h/up");
    post.SetUrl(url, CVString());
    post.AddPostField(CVString("field"), CVString("value"));
    const unsigned char three[] = {'x', 0, 'y'};
    post.AddPostBinData(CVString("bin\"q"), three, 3);
    post.AddPostFile(CVString("doc"), CVString(file.path.c_str()), CVString("text/plain"));

    const int size = post.GetSendDataSize();
    std::string s1 = Stream(post, 1);
    std::string s7 = Stream(post, 7);
    std::string s20k = Stream(post, 20480);
    ASSERT_EQ(static_cast<int>(s20k.size()), size);
    EXPECT_EQ(s1, s20k);
    EXPECT_EQ(s7, s20k);

    // A clone sends the same bytes.
    CVHttpRequestBase* clone = post.Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(Stream(*clone, 4096), s20k);
    VDelete(clone);

    size_t headEnd = s20k.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    std::string head = s20k.substr(0, headEnd + 2);
    std::string body = s20k.substr(headEnd + 4);
    EXPECT_NE(head.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ(body.compare(0, 2, "--"), 0);  // no CR LF before the first delimiter

    TempFile mime("Content-Type: multipart/form-data; boundary=\"" + std::string(CVHttpPost::kBoundary) +
                  "\"\r\nMIME-Version: 1.0\r\n\r\n" + body);
    std::string cmd =
        "python3 -c \"import sys,email,email.policy\n"
        "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=email.policy.HTTP)\n"
        "for p in m.iter_parts():\n"
        "  d=p.get_payload(decode=True)\n"
        "  print(p.get_param('name',header='content-disposition'),p.get_filename(),p.get_content_type(),len(d),d[:3])\n"
        "\" " +
        mime.path;
    FILE* py = popen(cmd.c_str(), "r");
    ASSERT_NE(py, nullptr);
    std::string out;
    char line[512];
    while (fgets(line, sizeof(line), py)) out += line;
    ASSERT_EQ(pclose(py), 0) << out;
    std::string fname = file.path.substr(file.path.rfind('/') + 1);
    EXPECT_EQ(out,
              "field None text/plain 5 b'val'\n"
              "bin%22q None text/plain 3 b'x\\x00y'\n"
              "doc " +
                  fname + " text/plain 50000 b'ABC'\n");
}

TEST(HttpRequest, FileParts) {
    TempFile file("0123456789");
    {
        CVHttpPost post;  // the file shrinks after it was added: sending fails
        CVString url("http://h/");
        post.SetUrl(url, CVString());
        post.AddPostFile(CVString("f"), CVString(file.path.c_str()), CVString("a/b"));
        FILE* f = fopen(file.path.c_str(), "wb");
        fputs("01", f);
        fclose(f);
        int error = 0;
        Stream(post, 20480, &error);
        EXPECT_EQ(error, -1);
    }
    {
        CVHttpPost post;  // a missing file adds nothing but removes the earlier part
        CVString url("http://h/");
        post.SetUrl(url, CVString());
        const unsigned char b[] = {1, 2};
        post.AddPostBinData(CVString("f"), b, 2);
        post.AddPostFile(CVString("f"), CVString("/nonexistent/file"), CVString("a/b"));
        post.AddPostBinData(CVString("g"), nullptr, 5);
        std::string bytes = Stream(post, 512);
        EXPECT_NE(bytes.find("Content-Length: 0\r\n"), std::string::npos);
    }
    {
        CVHttpPost post;  // a content type with a line break fails the build
        CVString url("http://h/");
        post.SetUrl(url, CVString());
        TempFile ok("x");
        post.AddPostFile(CVString("f"), CVString(ok.path.c_str()), CVString("a/b\r\nX: 1"));
        EXPECT_EQ(post.GetSendDataSize(), -1);
    }
}

TEST(HttpRequest, BadSendArguments) {
    CVHttpGet get;
    CVString url("http://h/");
    get.SetUrl(url, CVString());
    char buf[8];
    EXPECT_EQ(get.GetSendData(nullptr, 0, 8), -1);
    EXPECT_EQ(get.GetSendData(buf, -1, 8), -1);
    EXPECT_EQ(get.GetSendData(buf, 0, 0), -1);
    EXPECT_EQ(get.GetSendData(buf, 100000, 8), 0);
}

TEST(HttpRequest, NavigationSideRequests) {
    vi_navi::CVHttpPost post;
    CVString url("https://h:8443/n");
    post.SetUrl(url);
    post.AddPostField(CVString("a b"), CVString("x&y"));
    std::string bytes = Stream(post, 64);
    EXPECT_EQ(bytes.compare(0, 20, "POST /n HTTP/1.1\r\nHo"), 0);
    EXPECT_NE(bytes.find("Accept: */*\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("Cache-Control: no-cache\r\n"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 11), "a%20b=x%26y");
    EXPECT_EQ(post.IsSecure(), 1);  // https is never sent in the clear
    EXPECT_EQ(post.GetPort(), 8443);

    CVString host;
    int port = 0;
    vi_navi::CVHttpGet::GetHttpHostName(CVString("h.test:81"), host);
    vi_navi::CVHttpGet::GetHttpPort(CVString("h.test:81"), port);
    EXPECT_EQ(U8(host), "h.test");
    EXPECT_EQ(port, 81);
    vi_navi::CVHttpGet::GetHttpPort(CVString("h.test"), port);
    EXPECT_EQ(port, 80);
}
