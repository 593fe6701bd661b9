#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "curl_recorder.h"
#include "host/Jvm.h"
#include "support/vitest/held_http_server.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpFlowStatics.h"

namespace {

using curltest::Recorder;
using vitest::held::HttpReply;
using vitest::held::HttpRequest;
using vitest::held::HttpServer;
namespace vn = _tavmo_vi::vi_navi;

std::string Narrow(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
    return out;
}

// The tally as Python's zlib reads it ("" when the file is missing).
std::string PythonText(const std::string& path) {
    if (!std::filesystem::exists(path)) return "";
    std::string cmd =
        "python3 -c 'import sys,zlib; sys.stdout.write(zlib.decompress(open(sys.argv[1],\"rb\").read()).decode())' " +
        path;
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            if (i > start || i < s.size()) out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

class FlowStatistics : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("curl_flow_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        if (curltest::kUseJvm) {
            host::fake::SetString("com/tavmo/navisdk/vi/VDeviceAPI.getSdcardPath", dir.c_str());
        } else {
            vn::CVHttpFlowStatics::SetStorageDir(CVString(dir.c_str()));
        }
        file = dir + "/netStatic.dat";
        std::filesystem::remove(file);
    }
    void TearDown() override {
        if (curltest::kUseJvm) {
            host::fake::Clear("com/tavmo/navisdk/vi/VDeviceAPI.getSdcardPath");
        } else {
            vn::CVHttpFlowStatics::SetStorageDir(CVString());
        }
        std::filesystem::remove_all(dir);
    }
    // Runs one GET to its end on client.
    void Get(vn::CVHttpClient& client, Recorder& rec, const std::string& url) {
        rec.Clear();
        CVString u(url.c_str());
        ASSERT_EQ(client.RequestGet(u, 1), 1);
        ASSERT_TRUE(rec.WaitEnds());
        ASSERT_EQ(rec.End().code, 1003u);
    }
    // Entries once the file holds n of volume at least minBody KiB in total.
    size_t EntriesWhen(double minBody) {
        size_t count = 0;
        vitest::WaitFor([&] {
            CVArray<vn::_Request_DataSize_t> table;
            vn::CVHttpClient::GetRecordNewWordDataInfo(table);
            double body = 0;
            for (const auto& e : table) body += e.body;
            count = static_cast<size_t>(table.GetSize());
            return body >= minBody;
        });
        return count;
    }

    std::string dir, file;
};

TEST_F(FlowStatistics, RequestsToOnePathSumIntoOneEntry) {
    HttpServer server([](const HttpRequest&) { return HttpReply::Text(std::string(2048, 'x')); });
    const time_t before = time(nullptr);
    {
        vn::CVHttpClient client;
        Recorder rec;
        client.Init(1, 1);
        client.AttachHttpEventObserver(&rec);
        Get(client, rec, server.Url("/stat/a?x=1&y=2"));
        EntriesWhen(2.0);
        Get(client, rec, server.Url("/stat/a?x=1&y=3"));
        EXPECT_EQ(EntriesWhen(4.0), 1u);
    }
    std::string text = PythonText(file);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '^');
    std::vector<std::string> entries = Split(text.substr(0, text.size() - 1), '^');
    ASSERT_EQ(entries.size(), 1u) << text;
    std::vector<std::string> f = Split(entries[0], ';');
    ASSERT_EQ(f.size(), 4u) << entries[0];
    EXPECT_GE(atol(f[0].c_str()), static_cast<long>(before));
    EXPECT_LE(atol(f[0].c_str()), static_cast<long>(time(nullptr)));
    EXPECT_EQ(f[1], "4.000");
    EXPECT_EQ(f[2], server.Url("/stat/a?x=1"));
    EXPECT_EQ(f[3], "4.000");

    vn::CVHttpClient::ClearOldRecordData();
    CVArray<vn::_Request_DataSize_t> table;
    vn::CVHttpClient::GetRecordNewWordDataInfo(table);
    EXPECT_EQ(table.GetSize(), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(FlowStatistics, SeparatorsInTheUrlKeepEntriesWellFormed) {
    HttpServer server([](const HttpRequest&) { return HttpReply::Text(std::string(1024, 'y')); });
    {
        vn::CVHttpClient client;
        Recorder rec;
        client.Init(1, 1);
        client.AttachHttpEventObserver(&rec);
        Get(client, rec, server.Url("/p;q^r"));
        EXPECT_EQ(EntriesWhen(1.0), 1u);
    }
    std::string text = PythonText(file);
    ASSERT_FALSE(text.empty());
    std::vector<std::string> entries = Split(text.substr(0, text.size() - 1), '^');
    ASSERT_EQ(entries.size(), 1u) << text;
    std::vector<std::string> f = Split(entries[0], ';');
    ASSERT_EQ(f.size(), 4u) << entries[0];
    EXPECT_EQ(f[2], server.Url("/p%3Bq%5Er"));
}

TEST_F(FlowStatistics, SmallRequestsWriteNothing) {
    HttpServer server([](const HttpRequest&) { return HttpReply::Text("tiny"); });
    {
        vn::CVHttpClient client;
        Recorder rec;
        client.Init(1, 1);
        client.AttachHttpEventObserver(&rec);
        Get(client, rec, server.Url("/small"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(FlowStatisticsKey, CutFromTheUrl) {
    struct Case {
        const char* url;
        const char* key;
    };
    vn::CVHttpClient::SetContentHost(CVString("cdn.example.com"));
    const Case cases[] = {
        {"http://h:1/a/b?x=1&y=2", "http://h:1/a/b?x=1"},
        {"http://h/a/b", "http://h/a/b"},
        {"https://h/p;q^r", "https://h/p%3Bq%5Er"},
        {"http://cdn.example.com/tavmonavi/d1/d2/file.bin?v=1", "http://cdn.example.com/tavmonavi/d1/d2/"},
        {"http://cdn.example.com/other/d1/file.bin", "http://cdn.example.com/other/"},
    };
    vn::CVHttpClient client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        client.NetWorkStaticsSpliteUrl(CVString(c.url));
        EXPECT_EQ(Narrow(client.GetStatisticsKey()), c.key);
    }
    vn::CVHttpClient::SetContentHost(CVString());
}

TEST(FlowStatisticsFormat, TextRoundTripsAndBadLinesAreHandled) {
    CVArray<vn::_Request_DataSize_t> table;
    vn::_Request_DataSize_t a;
    a.time = 1700000000;
    a.key = CVString("http://h/a");
    a.total = 12.5;
    a.body = 10.25;
    table.Add(a);
    vn::_Request_DataSize_t longKey = a;
    longKey.key = CVString(("http://h/" + std::string(900, 'k')).c_str());
    table.Add(longKey);
    std::string text = vn::CVHttpFlowStatics::FormatTable(table);
    EXPECT_EQ(text.substr(0, text.find('^') + 1), "1700000000;12.500;http://h/a;10.250^");
    for (const std::string& line : Split(text.substr(0, text.size() - 1), '^')) {
        EXPECT_LE(line.size(), 511u);
    }
    CVArray<vn::_Request_DataSize_t> back;
    ASSERT_EQ(vn::CVHttpFlowStatics::ParseTable(text.data(), text.size(), back), 1);
    ASSERT_EQ(back.GetSize(), 2);
    EXPECT_EQ(Narrow(back[0].key), "http://h/a");
    EXPECT_DOUBLE_EQ(back[0].total, 12.5);
    EXPECT_DOUBLE_EQ(back[1].body, 10.25);

    struct Case {
        const char* name;
        std::string text;
        int result;
        int entries;
    };
    const Case cases[] = {
        {"three fields skipped", "1;2;k^1;2.000;k;3.000^", 1, 1},
        {"five fields skipped", "1;2;k;3;4^1;2.000;k;3.000^", 1, 1},
        {"over-long line stops", "1;2.000;k;3.000^" + std::string(600, 'z') + "^1;2;k;3^", 0, 1},
        {"unterminated tail ignored", "1;2.000;k;3.000^1;2;k", 1, 1},
        {"empty", "", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVArray<vn::_Request_DataSize_t> out;
        EXPECT_EQ(vn::CVHttpFlowStatics::ParseTable(c.text.data(), c.text.size(), out), c.result);
        EXPECT_EQ(out.GetSize(), c.entries);
    }

    std::string inflated;
    EXPECT_FALSE(vn::CVHttpFlowStatics::Inflate("not zlib", 8, inflated));
}

}  // namespace
