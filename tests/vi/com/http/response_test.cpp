#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vi/com/http/VHttpResponse.h"
#include "vi/vos/VCMMap.h"

using _tavmo_vi::vi_map::CVHttpResponse;

namespace {

struct Parsed {
    int result = 0;
    int status = 0;
    int complete = 0;
    int finished = 0;
    int chunked = 0;
    long long length = -2;
    std::string body;
    std::string type;
};

std::string Drain(CVHttpResponse& r) {
    std::string out;
    char buf[7];
    int n;
    while ((n = r.ReadData(buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

// Feeds text in blocks of the given sizes (cycled), draining after each.
Parsed Feed(const std::string& text, std::vector<size_t> blocks) {
    CVHttpResponse r;
    r.Reset();
    Parsed p;
    size_t at = 0, k = 0;
    while (at < text.size()) {
        size_t n = std::min(blocks[k++ % blocks.size()], text.size() - at);
        p.result = r.AppendData(text.data() + at, static_cast<int>(n));
        at += n;
        p.body += Drain(r);
        if (p.result < 0) break;
    }
    p.status = r.m_nStatusCode;
    p.complete = r.m_bHeadersComplete;
    p.finished = r.IsBodyReadFinished();
    p.chunked = r.m_bChunked;
    p.length = r.m_nContentLength;
    _tavmo_vi::CVString name("Content-TYPE"), value;
    if (r.GetHeader(name, value)) {
        char buf[256] = {};
        _tavmo_vi::CVCMMap::UnicodeToUtf8(value, buf, sizeof(buf));
        p.type = buf;
    }
    return p;
}

void ExpectSame(const Parsed& a, const Parsed& b, const std::string& where) {
    EXPECT_EQ(a.result, b.result) << where;
    EXPECT_EQ(a.status, b.status) << where;
    EXPECT_EQ(a.complete, b.complete) << where;
    EXPECT_EQ(a.finished, b.finished) << where;
    EXPECT_EQ(a.length, b.length) << where;
    EXPECT_EQ(a.body, b.body) << where;
    EXPECT_EQ(a.type, b.type) << where;
}

const std::string kPlain =
    "HTTP/1.1 200 OK\r\nContent-Type:text/plain\r\nX-A: 1\r\nx-a:  2\r\nContent-Length: 10\r\n\r\n0123456789";

}  // namespace

TEST(HttpResponse, HeadSplitAtEveryOffsetParsesAlike) {
    Parsed whole = Feed(kPlain, {kPlain.size()});
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.type, "text/plain");  // no space after the colon: whole value
    EXPECT_EQ(whole.length, 10);
    EXPECT_EQ(whole.body, "0123456789");
    EXPECT_EQ(whole.finished, 1);
    for (size_t cut = 1; cut < kPlain.size(); ++cut) {
        ExpectSame(Feed(kPlain, {cut, kPlain.size()}), whole, "cut at " + std::to_string(cut));
    }
    ExpectSame(Feed(kPlain, {1}), whole, "byte by byte");
}

TEST(HttpResponse, HeaderNamesAnyCaseAndRepeatedKeepsLast) {
    CVHttpResponse r;
    ASSERT_EQ(r.AppendData(kPlain.data(), static_cast<int>(kPlain.size())), 0);
    _tavmo_vi::CVString name("X-a"), value;
    ASSERT_TRUE(r.GetHeader(name, value));
    EXPECT_TRUE(value == _tavmo_vi::CVString("2"));
    EXPECT_TRUE(name == _tavmo_vi::CVString("x-a"));  // lower-cased in place
    name = "missing";
    EXPECT_FALSE(r.GetHeader(name, value));
}

TEST(HttpResponse, HeaderLineWithoutColonIsSkippedAlone) {
    struct Case {
        const char* head;
        long long length;
        int finished;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nX-Broken\r\nContent-Length: 5\r\n\r\nhello", 5, 1},
        {"HTTP/1.1 200 OK\r\nContent-Type: a\r\n:no name\r\nContent-Length: 5\r\n\r\nhello", 5, 1},
        {"HTTP/1.1 200 OK\r\nX-Broken\r\n\r\n", -1, 0},  // ends when the peer closes
    };
    for (const Case& c : cases) {
        CVHttpResponse r;
        std::string text = c.head;
        ASSERT_EQ(r.AppendData(text.data(), static_cast<int>(text.size())), 0) << c.head;
        EXPECT_EQ(r.m_nContentLength, c.length) << c.head;
        EXPECT_EQ(r.IsBodyReadFinished(), c.finished) << c.head;
        // No header name or value holds a line end.
        _tavmo_vi::CVString name, value;
        for (POSITION p = r.GetHeaders().GetStartPosition(); p;) {
            r.GetHeaders().GetNextAssoc(p, name, value);
            EXPECT_LT(name.Find('\n'), 0) << c.head;
            EXPECT_LT(name.Find('\r'), 0) << c.head;
            EXPECT_LT(value.Find('\n'), 0) << c.head;
            EXPECT_LT(value.Find('\r'), 0) << c.head;
        }
    }
}

TEST(HttpResponse, StatusLineRules) {
    struct Case {
        const char* head;
        int result;
        int status;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", 0, 200}, {"HTTP/1.0 404 Not Found\r\n\r\n", 0, 404},
        {"HTTP/1.1 204\r\n\r\n", 0, 204},    {"HTTP/1.1 2000 X\r\n\r\n", -5, 0},
        {"HTTP/1.1 20 X\r\n\r\n", -5, 0},    {"HTTP/1.1 abc X\r\n\r\n", -5, 0},
        {"ICY 200 OK\r\n\r\n", -5, 0},       {"HTTP/1.1  200 OK\r\n\r\n", -5, 0},
        {"garbage\r\n\r\n", -5, 0},          {"\nHTTP/1.1 200 OK\r\n\r\n", -5, 0},
    };
    for (const auto& c : cases) {
        CVHttpResponse r;
        std::string h = c.head;
        EXPECT_EQ(r.AppendData(h.data(), static_cast<int>(h.size())), c.result) << c.head;
        EXPECT_EQ(r.m_nStatusCode, c.status) << c.head;
    }
}

TEST(HttpResponse, LengthRules) {
    struct Case {
        const char* text;
        int result;
        long long length;
        int finished;
        const char* body;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0, 0, 1, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcdEXTRA", 0, 4, 1, "abcd"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab", 0, 4, 0, "ab"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\nab", 0, 5000000000LL, 0, "ab"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n", -5, -1, 0, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\n", -5, -1, 0, ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n", -5, -1, 0, ""},
        // Neither length nor chunking: the body runs until the peer closes.
        {"HTTP/1.1 200 OK\r\n\r\nabc", 0, -1, 0, "abc"},
        // No body whatever follows.
        {"HTTP/1.1 304 Not Modified\r\n\r\nzz", 0, -1, 1, ""},
        {"HTTP/1.1 204 No Content\r\n\r\n", 0, -1, 1, ""},
        // Names in any case; a repeated one counts with its last value.
        {"HTTP/1.1 200 OK\r\nCONTENT-length: 2\r\n\r\nabc", 0, 2, 1, "ab"},
        {"HTTP/1.1 200 OK\r\nContent-Length: x\r\ncontent-length: 3\r\n\r\nabcd", 0, 3, 1, "abc"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\ncontent-length: x\r\n\r\nabcd", -5, -1, 0, ""},
        {"HTTP/1.1 200 OK\r\nContent-Lengthy: 3\r\nX-Content-Length: 3\r\n\r\nabcd", 0, -1, 0, "abcd"},
        {"HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: Chunked, chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n", 0, -1, 1, "ab"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encodin: chunked\r\nContent-Length: 1\r\n\r\n2\r\n", 0, 1, 1, "2"},
    };
    for (const auto& c : cases) {
        Parsed p = Feed(c.text, {4096});
        EXPECT_EQ(p.result, c.result) << c.text;
        EXPECT_EQ(p.length, c.length) << c.text;
        EXPECT_EQ(p.finished, c.finished) << c.text;
        EXPECT_EQ(p.body, c.body) << c.text;
    }
}

TEST(HttpResponse, CloseDelimitedBodyEndsAtEndOfStream) {
    CVHttpResponse r;
    std::string t = "HTTP/1.1 200 OK\r\n\r\nabc";
    ASSERT_EQ(r.AppendData(t.data(), static_cast<int>(t.size())), 0);
    EXPECT_EQ(r.IsBodyReadFinished(), 0);
    EXPECT_EQ(r.EndOfStream(), 1);
    EXPECT_EQ(r.IsBodyReadFinished(), 1);

    CVHttpResponse cut;  // a length not reached: the close cuts the reply short
    t = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc";
    ASSERT_EQ(cut.AppendData(t.data(), static_cast<int>(t.size())), 0);
    EXPECT_EQ(cut.EndOfStream(), 0);
    EXPECT_EQ(cut.IsBodyReadFinished(), 0);
}

TEST(HttpResponse, HeadOverLimitFails) {
    CVHttpResponse r;
    std::string t = "HTTP/1.1 200 OK\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n";
    EXPECT_EQ(r.AppendData(t.data(), static_cast<int>(t.size())), -5);
    EXPECT_EQ(r.m_bHeadersComplete, 0);
    // The head may hold one byte less than the limit, in one piece or many.
    const std::string start = "HTTP/1.1 200 OK\r\nX-Big: ";
    for (int size : {CVHttpResponse::kMaxHeadBytes - 1, CVHttpResponse::kMaxHeadBytes}) {
        const std::string head = start + std::string(static_cast<size_t>(size) - start.size() - 4, 'b') + "\r\n\r\n";
        const bool fits = size < CVHttpResponse::kMaxHeadBytes;
        for (size_t block : {head.size(), size_t{1}, size_t{1000}}) {
            Parsed p = Feed(head, {block});
            EXPECT_EQ(p.result, fits ? 0 : -5) << size << " in blocks of " << block;
            EXPECT_EQ(p.complete, fits ? 1 : 0) << size << " in blocks of " << block;
        }
    }
}

TEST(HttpResponse, ContentRange) {
    struct Case {
        const char* value;
        long long start, end, total;
    } cases[] = {
        {"bytes 0-99/1234", 0, 99, 1234},
        {"bytes 100-199/*", 100, 199, -1},
        {"bytes */1234", -1, -1, 1234},
    };
    for (const auto& c : cases) {
        CVHttpResponse r;
        std::string t = std::string("HTTP/1.1 206 Partial\r\nContent-Range: ") + c.value + "\r\n\r\n";
        ASSERT_EQ(r.AppendData(t.data(), static_cast<int>(t.size())), 0);
        EXPECT_EQ(r.m_nRangeStart, c.start) << c.value;
        EXPECT_EQ(r.m_nRangeEnd, c.end) << c.value;
        EXPECT_EQ(r.m_nRangeTotal, c.total) << c.value;
    }
}

TEST(HttpResponse, ChunkedBodyByteByByteIsWholeAndFinishes) {
    const std::string text =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n"
        "4;ext=1\r\nWiki\r\n5\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nX-Trailer: t\r\nY: u\r\n\r\n";
    Parsed whole = Feed(text, {text.size()});
    EXPECT_EQ(whole.result, 0);
    EXPECT_EQ(whole.chunked, 1);
    EXPECT_EQ(whole.body, "Wikipedia in\r\n\r\nchunks.");
    EXPECT_EQ(whole.finished, 1);
    ExpectSame(Feed(text, {1}), whole, "byte by byte");
    ExpectSame(Feed(text, {3, 1, 7}), whole, "mixed blocks");
}

TEST(HttpResponse, ChunkFramingErrors) {
    struct Case {
        const char* body;
        int error;
    } cases[] = {
        {"12345678901234567\r\n", CVHttpResponse::CHUNK_ERR_DIGITS},
        {"FFFFFFFFFFFFFFFF\r\n", CVHttpResponse::CHUNK_ERR_DIGITS},
        {"x\r\n", CVHttpResponse::CHUNK_ERR_NO_DIGITS},
        {"2\r\nabXY", CVHttpResponse::CHUNK_ERR_DATA_END},
        {"2\r\nab\rY", CVHttpResponse::CHUNK_ERR_DATA_END},
    };
    for (const auto& c : cases) {
        std::string t = std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + c.body;
        Parsed p = Feed(t, {t.size()});
        EXPECT_EQ(p.result, -5) << c.body;
        EXPECT_EQ(p.finished, 0) << c.body;
        CVHttpResponse r;
        r.AppendData(t.data(), static_cast<int>(t.size()));
        EXPECT_EQ(r.m_nChunkError, c.error) << c.body;
    }
    // A trailer line longer than the limit.
    std::string t = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: " +
                    std::string(CVHttpResponse::kMaxTrailerLine, 't') + "\r\n\r\n";
    EXPECT_EQ(Feed(t, {t.size()}).result, -5);
}

TEST(HttpResponse, ReadDataKeepsOrderAndResetReuses) {
    CVHttpResponse r;
    std::string body(30000, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    std::string t = "HTTP/1.1 200 OK\r\nContent-Length: 30000\r\n\r\n";
    ASSERT_EQ(r.AppendData(t.data(), static_cast<int>(t.size())), 0);
    std::string got;
    char small[5];
    for (size_t at = 0; at < body.size(); at += 1000) {
        ASSERT_EQ(r.AppendData(body.data() + at, 1000), 0);
        int n = r.ReadData(small, sizeof(small));  // drains less than arrives
        got.append(small, static_cast<size_t>(n));
    }
    got += Drain(r);
    EXPECT_EQ(got, body);
    EXPECT_EQ(r.GetReceivedBytes(), 30000);
    EXPECT_EQ(r.ReadData(nullptr, 4), -1);
    EXPECT_EQ(r.ReadData(small, 0), -1);
    EXPECT_EQ(r.AppendData(small, 0), -6);

    r.Reset();
    EXPECT_EQ(r.m_nStatusCode, 0);
    EXPECT_EQ(r.m_nContentLength, -1);
    EXPECT_EQ(r.ReadData(small, sizeof(small)), 0);
    ASSERT_EQ(r.AppendData(kPlain.data(), static_cast<int>(kPlain.size())), 0);
    EXPECT_EQ(Drain(r), "0123456789");
}
