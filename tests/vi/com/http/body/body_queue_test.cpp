#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vi/com/http/VHttpBodyQueue.h"
#include "vi/com/http/VHttpResponse.h"
#include "vi/vos/VMem.h"

using _tavmo_vi::vi_map::CVHttpBodyQueue;
using _tavmo_vi::vi_map::CVHttpResponse;

namespace {

constexpr int64_t kBlock = CVHttpBodyQueue::kBlockBytes;
constexpr const char* kQueueFile = "http/VHttpBodyQueue.cpp";

// Bytes that differ by position and by seed, so a byte out of place, one
// repeated or one left over from another reply shows.
std::string Pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251 + seed * 17) & 0xFF);
    return s;
}

std::string PlainReply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Chunks of the given sizes (cycled), then the last chunk and an empty trailer.
std::string ChunkedReply(const std::string& body, const std::vector<size_t>& chunks) {
    std::string t = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    size_t at = 0, k = 0;
    while (at < body.size()) {
        size_t n = std::min(chunks[k++ % chunks.size()], body.size() - at);
        char line[32];
        snprintf(line, sizeof(line), "%zx\r\n", n);
        t += line;
        t.append(body, at, n);
        t += "\r\n";
        at += n;
    }
    return t + "0\r\n\r\n";
}

// Where two byte strings first differ (or the shorter length).
size_t FirstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

struct StreamCase {
    const char* name;
    bool chunked;
    std::vector<size_t> feeds;  // the writer's block sizes, cycled
    std::vector<int> reads;     // the reader's buffer sizes, cycled
};

// A writer thread feeds each reply while this thread drains it; the replies
// share one parser, Reset between them once the writer has been joined.
TEST(HttpBodyQueue, ConcurrentReaderGetsEveryByteInOrderAcrossReplies) {
    const StreamCase cases[] = {
        {"plain, small and block-sized feeds", false, {1, 7, 1000, 16384, 40000, 3}, {5, 4096, 70000}},
        {"plain, large feeds, small reads", false, {100000, 33}, {17, 1}},
        {"chunked, mixed feeds", true, {13, 2048, 100000}, {1, 333, 16384}},
        {"chunked, byte feeds", true, {1, 2, 5000}, {65536}},
    };
    const size_t kBody = 8 * kBlock + 77;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVHttpResponse r;
        for (unsigned reply = 0; reply < 2; ++reply) {
            if (reply) r.Reset();
            const std::string body = Pattern(kBody + reply * 999, reply + 1);
            const std::string wire = c.chunked ? ChunkedReply(body, {1, 9000, 16385}) : PlainReply(body);
            std::atomic<bool> done{false};
            std::atomic<int> firstError{0};
            std::thread writer([&] {
                size_t at = 0, k = 0;
                while (at < wire.size()) {
                    size_t n = std::min(c.feeds[k++ % c.feeds.size()], wire.size() - at);
                    int e = r.AppendData(wire.data() + at, static_cast<int>(n));
                    if (e < 0 && firstError.load() == 0) firstError.store(e);
                    at += n;
                }
                done.store(true, std::memory_order_release);
            });
            std::string got;
            std::vector<char> buf(70000);
            bool negative = false;
            for (size_t k = 0;;) {
                const bool finished = done.load(std::memory_order_acquire);
                if (r.GetBufferedBytes() < 0) negative = true;
                int n = r.ReadData(buf.data(), c.reads[k++ % c.reads.size()]);
                if (n > 0) {
                    got.append(buf.data(), static_cast<size_t>(n));
                } else if (finished) {
                    break;
                } else {
                    std::this_thread::yield();
                }
            }
            writer.join();
            EXPECT_EQ(firstError.load(), 0);
            EXPECT_FALSE(negative);
            ASSERT_EQ(got.size(), body.size()) << "reply " << reply;
            EXPECT_TRUE(got == body) << "reply " << reply << " differs at " << FirstDifference(got, body);
            EXPECT_EQ(r.IsBodyReadFinished(), 1);
            EXPECT_EQ(r.GetReceivedBytes(), static_cast<int64_t>(body.size()));
            EXPECT_EQ(r.GetBufferedBytes(), 0);
        }
    }
}

// The reader falls several blocks behind, then catches up in reads that end
// inside blocks and on their edges; Clear drops what is left.
TEST(HttpBodyQueue, LaggingReaderGetsBytesAcrossBlocksAndClearDropsTheRest) {
    CVHttpBodyQueue q;
    const std::string data = Pattern(static_cast<size_t>(6 * kBlock + 123), 3);
    size_t fed = 0, read = 0;
    std::string got;
    auto feed = [&](int64_t n) {
        ASSERT_TRUE(q.Append(data.data() + fed, n));
        fed += static_cast<size_t>(n);
    };
    auto take = [&](int64_t n) {
        std::string buf(static_cast<size_t>(n), '\0');
        int64_t m = q.Read(&buf[0], n);
        got.append(buf.data(), static_cast<size_t>(m));
        read += static_cast<size_t>(m);
        return m;
    };
    feed(3 * kBlock + 5);
    feed(1);
    feed(kBlock - 1);
    EXPECT_EQ(q.Written(), static_cast<int64_t>(fed));
    EXPECT_EQ(q.Buffered(), static_cast<int64_t>(fed));
    EXPECT_EQ(take(1), 1);
    EXPECT_EQ(take(kBlock - 1), kBlock - 1);  // ends on a block edge
    EXPECT_EQ(take(kBlock + 2), kBlock + 2);  // crosses one
    feed(7000);
    EXPECT_EQ(take(3), 3);
    EXPECT_EQ(q.Buffered(), static_cast<int64_t>(fed - read));
    while (take(5000) > 0) {
    }
    EXPECT_EQ(read, fed);
    feed(static_cast<int64_t>(data.size() - fed));
    while (take(kBlock * 2) > 0) {
    }
    EXPECT_TRUE(got == data) << "differs at " << FirstDifference(got, data);
    EXPECT_EQ(q.Buffered(), 0);
    char none[4];
    EXPECT_EQ(q.Read(none, sizeof(none)), 0);

    // Bytes still buffered at Clear are gone; the counts start again.
    ASSERT_TRUE(q.Append(data.data(), 2 * kBlock));
    EXPECT_EQ(q.Read(none, 1), 1);
    q.Clear();
    EXPECT_EQ(q.Written(), 0);
    EXPECT_EQ(q.Buffered(), 0);
    EXPECT_EQ(q.Read(none, sizeof(none)), 0);
    const std::string next = Pattern(3000, 9);
    ASSERT_TRUE(q.Append(next.data(), static_cast<int64_t>(next.size())));
    std::string after(next.size(), '\0');
    EXPECT_EQ(q.Read(&after[0], static_cast<int64_t>(after.size())), static_cast<int64_t>(next.size()));
    EXPECT_EQ(after, next);
}

// A block that cannot be allocated fails the feed with -1 and leaves the
// buffered bytes as they were, in both framings; the reply goes on once
// memory is back.
TEST(HttpBodyQueue, FailedBlockAllocationKeepsBufferedBytes) {
    struct Case {
        const char* name;
        bool chunked;
    } cases[] = {{"plain", false}, {"chunked", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = Pattern(static_cast<size_t>(3 * kBlock), 5);
        const std::string wire = c.chunked ? ChunkedReply(body, {100, 2 * kBlock, kBlock}) : PlainReply(body);
        const size_t head = wire.find("\r\n\r\n") + 4;
        const size_t first = head + (c.chunked ? strlen("64\r\n") : 0) + 100;  // the head and 100 body bytes
        CVHttpResponse r;
        ASSERT_EQ(r.AppendData(wire.data(), static_cast<int>(head)), 0);
        ASSERT_EQ(r.AppendData(wire.data() + head, static_cast<int>(first - head)), 0);
        ASSERT_EQ(r.GetBufferedBytes(), 100);

        // The next feed needs two new blocks; the second cannot be had.
        const size_t part = (c.chunked ? strlen("\r\n8000\r\n") : 0) + 2 * kBlock;
        CVMem::SetFailAfter(2);
        int e = r.AppendData(wire.data() + first, static_cast<int>(part));
        CVMem::SetFailAfter(0);
        EXPECT_EQ(e, -1);
        EXPECT_EQ(r.GetBufferedBytes(), 100);
        EXPECT_EQ(r.GetReceivedBytes(), 100);
        std::string got(100, '\0');
        ASSERT_EQ(r.ReadData(&got[0], 200), 100);
        EXPECT_EQ(got, body.substr(0, 100));
        if (c.chunked) continue;  // the chunk decoder stopped inside a chunk

        ASSERT_EQ(r.AppendData(wire.data() + first, static_cast<int>(wire.size() - first)), 0);
        std::string rest(body.size(), '\0');
        int n, total = 0;
        while ((n = r.ReadData(&rest[static_cast<size_t>(total)], static_cast<int>(rest.size()) - total)) > 0)
            total += n;
        EXPECT_EQ(total, static_cast<int>(body.size()) - 100);
        EXPECT_TRUE(rest.compare(0, static_cast<size_t>(total), body, 100, std::string::npos) == 0);
        EXPECT_EQ(r.IsBodyReadFinished(), 1);
    }
}

// A reader that keeps up costs no allocation per block, and a new reply
// keeps only a few of the blocks a backlog needed.
TEST(HttpBodyQueue, SteadyStreamReusesBlocksAndClearKeepsFew) {
    if (!CVMem::KeepsLiveTable()) GTEST_SKIP() << "needs the live-block table";
    const long before = CVMem::LiveBlocksFrom(kQueueFile);
    {
        CVHttpBodyQueue q;
        const std::string data = Pattern(1000, 1);
        char out[1000];
        auto round = [&] {
            ASSERT_TRUE(q.Append(data.data(), 1000));
            ASSERT_EQ(q.Read(out, sizeof(out)), 1000);
        };
        for (int i = 0; i < 50; ++i) round();
        const long warm = CVMem::LiveBlocksFrom(kQueueFile);
        for (int i = 0; i < 2000; ++i) round();
        EXPECT_EQ(CVMem::LiveBlocksFrom(kQueueFile), warm);
        EXPECT_LE(warm - before, 3);

        const std::string big = Pattern(static_cast<size_t>(20 * kBlock), 2);
        ASSERT_TRUE(q.Append(big.data(), static_cast<int64_t>(big.size())));
        EXPECT_GE(CVMem::LiveBlocksFrom(kQueueFile) - before, 20);
        q.Clear();
        EXPECT_LE(CVMem::LiveBlocksFrom(kQueueFile) - before, CVHttpBodyQueue::kKeepBlocks);
    }
    EXPECT_EQ(CVMem::LiveBlocksFrom(kQueueFile), before);
}

}  // namespace
