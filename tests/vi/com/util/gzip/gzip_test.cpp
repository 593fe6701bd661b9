#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

#include "vi/com/util/gzip/VGzip.h"
#include "vi/vos/VMem.h"
#include "vi/vos/storage/temp_dir.h"

using namespace _tavmo_vi;

namespace {

// Result of UncompressGzip: ok flag and the bytes.
struct Decoded {
    bool ok = false;
    std::string data;
    bool zeroAfter = false;
};

Decoded Decode(const std::string& body) {
    Decoded d;
    char* out = reinterpret_cast<char*>(0x1);
    unsigned int len = 12345;
    d.ok = UncompressGzip(const_cast<char*>(body.data()), static_cast<unsigned int>(body.size()), &out, &len);
    if (d.ok) {
        d.data.assign(out, len);
        d.zeroAfter = out[len] == 0;
        CVMem::Deallocate(out);
    } else {
        EXPECT_EQ(reinterpret_cast<char*>(0x1), out);
        EXPECT_EQ(12345u, len);
    }
    return d;
}

std::string RandomText(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, ' ');
    for (auto& c : s) c = "abcdefgh ij\n"[rng() % 12];
    return s;
}

// One gzip member built by hand: raw deflate between an RFC 1952 header with
// the given flags (and the optional fields they announce) and the trailer.
std::string Member(const std::string& data, int flags = 0) {
    std::string out = {'\x1f', '\x8b', 8, static_cast<char>(flags), 0, 0, 0, 0, 0, 3};
    if (flags & 0x04) out += std::string("\x05\x00" "extra", 7);
    if (flags & 0x08) out += std::string("name.txt\0", 9);
    if (flags & 0x10) out += std::string("a comment\0", 10);
    if (flags & 0x02) {
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
        out += static_cast<char>(crc & 0xff);
        out += static_cast<char>((crc >> 8) & 0xff);
    }
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string packed(deflateBound(&zs, data.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(&packed[0]);
    zs.avail_out = static_cast<uInt>(packed.size());
    deflate(&zs, Z_FINISH);
    packed.resize(zs.total_out);
    deflateEnd(&zs);
    out += packed;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    uLong len = data.size();
    for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xff);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((len >> (8 * i)) & 0xff);
    return out;
}

TEST(Gzip, BadArgumentsAllocateNothing) {
    char body[3] = {'a', 'b', 'c'};
    char* out = nullptr;
    unsigned int len = 0;
    long before = CVMem::LiveBlocks();
    EXPECT_FALSE(UncompressGzip(body, 0, &out, &len));
    EXPECT_FALSE(UncompressGzip(body, 3, nullptr, &len));
    EXPECT_FALSE(UncompressGzip(body, 3, &out, nullptr));
    EXPECT_FALSE(UncompressGzip(nullptr, 3, &out, &len));
    EXPECT_EQ(before, CVMem::LiveBlocks());
}

TEST(Gzip, GzipToolOutputWithTwoMembersDecodesToTheConcatenation) {
    TempDir dir;
    const std::string a = RandomText(70000, 1);
    const std::string b = "second member\n";
    WriteFileBytes(dir / "a.txt", a);
    WriteFileBytes(dir / "b.txt", b);
    int status = 0;
    RunCommand("cd '" + dir.path() + "' && gzip -c a.txt > two.gz && gzip -c b.txt >> two.gz", &status);
    ASSERT_EQ(0, status);
    const std::string body = ReadFileBytes(dir / "two.gz");

    Decoded d = Decode(body);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.data == a + b);
    EXPECT_TRUE(d.zeroAfter);

    // A flipped byte of the first member's stored CRC-32 is refused.
    std::string single = RunCommand("gzip -c '" + (dir / "a.txt") + "'", &status);
    ASSERT_EQ(0, status);
    ASSERT_GT(single.size(), 8u);
    std::string badCrc = single;
    badCrc[badCrc.size() - 8] ^= 0x01;
    EXPECT_FALSE(Decode(badCrc).ok);
    EXPECT_FALSE(Decode(badCrc + Member(b)).ok);
    EXPECT_FALSE(Decode(Member(b) + badCrc).ok);
}

TEST(Gzip, DamagedBodiesAreRefused) {
    const std::string data = RandomText(20000, 2);
    const std::string good = Member(data);
    ASSERT_TRUE(Decode(good).ok);

    struct Damage {
        const char* what;
        std::string body;
    };
    std::string badLen = good;
    badLen[badLen.size() - 1] ^= 0x40;
    std::string badMethod = good;
    badMethod[2] = 7;
    std::string reserved = good;
    reserved[3] = static_cast<char>(0x20);
    std::string badHeaderCrc = Member(data, 0x0a);
    badHeaderCrc[19] ^= 0x01;  // the header CRC's low byte, after "name.txt\0"
    std::string badDeflate = good;
    badDeflate[10] = static_cast<char>(0xff);  // reserved block type
    const Damage cases[] = {
        {"length mismatch", badLen},
        {"method not deflate", badMethod},
        {"reserved flag", reserved},
        {"header CRC mismatch", badHeaderCrc},
        {"bad deflate data", badDeflate},
        {"cut inside the deflate data", good.substr(0, good.size() / 2)},
        {"cut inside the trailer", good.substr(0, good.size() - 3)},
        {"trailer missing", good.substr(0, good.size() - 8)},
        {"cut inside the header", good.substr(0, 6)},
        {"second member's header cut", good + "\x1f\x8b\x08"},
        {"second member cut", good + Member(data).substr(0, 40)},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Decode(c.body).ok);
    }
}

TEST(Gzip, HeaderFieldsAreSkippedAndTrailingBytesIgnored) {
    const std::string data = RandomText(5000, 3);
    for (int flags : {0x02, 0x04, 0x08, 0x10, 0x1e}) {
        SCOPED_TRACE(flags);
        Decoded d = Decode(Member(data, flags));
        ASSERT_TRUE(d.ok);
        EXPECT_TRUE(d.data == data);
    }
    Decoded padded = Decode(Member(data) + std::string(16, '\0'));
    ASSERT_TRUE(padded.ok);
    EXPECT_TRUE(padded.data == data);
    Decoded empty = Decode(Member(""));
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(0u, empty.data.size());
    EXPECT_TRUE(empty.zeroAfter);
}

TEST(Gzip, BodyWithoutMagicIsReturnedUnchanged) {
    for (const std::string& body : {std::string("abc"), std::string("\x1f"), std::string("\x1f\x8a\x08 more"),
                                    RandomText(9000, 4)}) {
        Decoded d = Decode(body);
        ASSERT_TRUE(d.ok);
        EXPECT_TRUE(d.data == body);
        EXPECT_TRUE(d.zeroAfter);
    }
}

TEST(Gzip, OutputGrowsInWholeBlocksWithAZeroAfterTheData) {
    struct Size {
        size_t bytes;
        int capacity;
    };
    for (const Size& s : {Size{1024, 1024}, Size{1025, 2048}, Size{1, 1024}}) {
        SCOPED_TRACE(s.bytes);
        const std::string data = RandomText(s.bytes, 5);
        const std::string body = Member(data);
        CGZIP2A gz(body.data(), static_cast<int>(body.size()), 1024);
        ASSERT_EQ(1, gz.Gzip());
        EXPECT_EQ(s.capacity, gz.GetCapacity());
        char* out = nullptr;
        int len = 0;
        EXPECT_EQ(1, gz.RawOutData(&out, &len));
        ASSERT_EQ(static_cast<int>(s.bytes), len);
        EXPECT_EQ(0, memcmp(out, data.data(), s.bytes));
        EXPECT_EQ(0, out[len]);
        CVMem::Deallocate(out);
    }
}

TEST(Gzip, StoredLengthSizesTheOutputOnlyWhenPlausible) {
    const std::string data = RandomText(5000, 8);
    struct Case {
        const char* what;
        std::string body;
        std::string expect;
        int capacity;
    };
    const std::string small = RandomText(10, 9);
    const Case cases[] = {
        {"stored length exact", Member(data), data, 5120},
        {"last member's length only: grows by doubling", Member(data) + Member(small), data + small, 8192},
        {"trailing bytes claim 1 MiB: trimmed after", Member(data) + std::string("\x00\x00\x10\x00", 4), data, 5120},
        {"trailing bytes claim 4 GiB: not believed", Member(data) + std::string("\xff\xff\xff\xff", 4), data, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGZIP2A gz(c.body.data(), static_cast<int>(c.body.size()), 1024);
        ASSERT_EQ(1, gz.Gzip());
        EXPECT_EQ(c.capacity, gz.GetCapacity());
        char* out = nullptr;
        int len = 0;
        gz.RawOutData(&out, &len);
        ASSERT_EQ(c.expect.size(), static_cast<size_t>(len));
        EXPECT_EQ(0, memcmp(out, c.expect.data(), c.expect.size()));
        EXPECT_EQ(0, out[len]);
        CVMem::Deallocate(out);
    }
}

TEST(Gzip, LargeBodyDecodesExactly) {
    const std::string data = RandomText(10 * 1024 * 1024, 6);
    Decoded d = Decode(Member(data));
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.data == data);
}

TEST(Gzip, ZlibBuffersRoundTripAndReportShortDestinations) {
    const std::string data = RandomText(30000, 7);
    std::string packed(data.size() + 1024, '\0');
    unsigned int packedLen = static_cast<unsigned int>(packed.size());
    ASSERT_TRUE(CompressGzip(&packed[0], &packedLen, data.data(), static_cast<unsigned int>(data.size())));
    EXPECT_EQ(0x78, static_cast<unsigned char>(packed[0]));  // zlib format

    unsigned int tiny = 4;
    EXPECT_FALSE(CompressGzip(&packed[0], &tiny, data.data(), static_cast<unsigned int>(data.size())));
    EXPECT_EQ(4u, tiny);

    std::string back(data.size(), '\0');
    unsigned int shortLen = static_cast<unsigned int>(data.size() - 1);
    EXPECT_FALSE(UncompressGzipData(&back[0], &shortLen, packed.data(), packedLen));
    EXPECT_EQ(data.size() - 1, shortLen);
    unsigned int backLen = static_cast<unsigned int>(data.size());
    ASSERT_TRUE(UncompressGzipData(&back[0], &backLen, packed.data(), packedLen));
    EXPECT_EQ(data.size(), backLen);
    EXPECT_TRUE(back == data);

    const std::string gz = Member(data);  // gzip is not the zlib format
    backLen = static_cast<unsigned int>(data.size());
    EXPECT_FALSE(UncompressGzipData(&back[0], &backLen, gz.data(), static_cast<unsigned int>(gz.size())));
}

}  // namespace
