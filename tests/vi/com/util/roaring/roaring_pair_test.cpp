#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vi/com/util/md5/VMD5.h"
#include "vi/com/util/roaring/VRoaringPair.h"

using namespace _tavmo_vi;

namespace {

void PutU32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

struct Entry {
    uint32_t first, second;
    std::vector<std::pair<int, int>> pairs;  // members
    std::string raw;                         // used instead of a bitmap when set
    bool useRaw = false;
};

std::string Body(const std::vector<Entry>& entries, int countOverride = -1) {
    std::string body(8, '\x5a');
    PutU32(body, countOverride >= 0 ? static_cast<uint32_t>(countOverride) : static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        std::string bytes = e.raw;
        if (!e.useRaw) {
            Roaring r;
            for (auto& p : e.pairs) {
                r.add(static_cast<uint32_t>(get_pairing_number(static_cast<unsigned long long>(static_cast<long long>(p.first)),
                                                               static_cast<unsigned long long>(static_cast<long long>(p.second)))));
            }
            bytes.resize(r.getSizeInBytes(true));
            r.write(&bytes[0], true);
        }
        PutU32(body, e.first);
        PutU32(body, e.second);
        PutU32(body, static_cast<uint32_t>(bytes.size()));
        body += bytes;
    }
    return body;
}

std::string Digest(const std::string& body) {
    unsigned char out[33] = {0};
    MD5 md5;
    md5.MD5Check(out, reinterpret_cast<const unsigned char*>(body.data()), static_cast<unsigned>(body.size()));
    return std::string(reinterpret_cast<char*>(out), 32);
}

std::string File(const std::string& body) {
    std::string file;
    PutU32(file, static_cast<uint32_t>(32 + body.size()));
    return file + Digest(body) + body;
}

class PairFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pairfilesXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        for (const std::string& p : written_) std::remove(p.c_str());
        rmdir(dir_.c_str());
    }
    std::string Write(const std::string& bytes) {
        std::string path = dir_ + "/f" + std::to_string(written_.size()) + ".dat";
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        written_.push_back(path);
        return path;
    }
    // A vector holding one set loaded before, which failures must leave in place.
    std::vector<RoaringMap> Preloaded() {
        std::vector<RoaringMap> maps;
        EXPECT_TRUE(loadRoaringFromFile(Write(File(Body({{1, 100, {{3, 4}}, "", false}}))).c_str(), maps));
        EXPECT_EQ(maps.size(), 1u);
        return maps;
    }

    std::string dir_;
    std::vector<std::string> written_;
};

}  // namespace

TEST(PairingNumber, CantorPairingWrapsAtTheModulus) {
    struct Case {
        unsigned long long a, b, want;
    } cases[] = {
        {0, 0, 0}, {1, 0, 2}, {0, 1, 1}, {2, 3, 17}, {805306457ULL, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(get_pairing_number(c.a, c.b), c.want) << c.a << "," << c.b;
    // Arithmetic modulo 2^64 before the modulus.
    unsigned long long big = 0xFFFFFFFFFFFFFFFFULL, zero = 0;
    unsigned long long s = big, product = s * (s + 1);
    EXPECT_EQ(get_pairing_number(big, zero), (product / 2 + big) % 805306457ULL);
}

TEST_F(PairFiles, GeneratedFileLoadsAndAnswersMembership) {
    std::vector<Entry> entries = {
        {3, 250, {{10, 20}, {11, 20}, {-5, 7}}, "", false},
        {5, 1000, {{0, 0}, {123456, 654321}}, "", false},
    };
    std::vector<RoaringMap> maps;
    ASSERT_TRUE(loadRoaringFromFile(Write(File(Body(entries))).c_str(), maps));
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].first, 3u);
    EXPECT_EQ(maps[0].second, 250u);
    EXPECT_EQ(maps[1].first, 5u);
    EXPECT_EQ(maps[1].second, 1000u);
    EXPECT_TRUE(checkisExistInRoaringMap(maps[0].bitmap, 10, 20));
    EXPECT_TRUE(checkisExistInRoaringMap(maps[0].bitmap, -5, 7));
    EXPECT_FALSE(checkisExistInRoaringMap(maps[0].bitmap, 20, 10));
    EXPECT_FALSE(checkisExistInRoaringMap(maps[0].bitmap, 5, 7));
    EXPECT_TRUE(checkisExistInRoaringMap(maps[1].bitmap, 123456, 654321));
    EXPECT_FALSE(checkisExistInRoaringMap(maps[1].bitmap, 10, 20));

    // Loading appends.
    ASSERT_TRUE(loadRoaringFromFile(Write(File(Body({entries[0]}))).c_str(), maps));
    EXPECT_EQ(maps.size(), 3u);
}

TEST_F(PairFiles, WrongOrUpperCaseDigestIsRefused) {
    std::string body = Body({{1, 2, {{1, 1}}, "", false}});
    std::string good = File(body);

    std::string wrong = good;
    wrong[4] = wrong[4] == 'a' ? 'b' : 'a';
    std::string upper = good;
    for (int i = 4; i < 36; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
    ASSERT_NE(upper, good);  // the digest holds a letter
    std::string damagedBody = good;
    damagedBody.back() ^= 0x01;

    for (const std::string& bytes : {wrong, upper, damagedBody}) {
        std::vector<RoaringMap> maps = Preloaded();
        EXPECT_FALSE(loadRoaringFromFile(Write(bytes).c_str(), maps));
        ASSERT_EQ(maps.size(), 1u);
        EXPECT_TRUE(checkisExistInRoaringMap(maps[0].bitmap, 3, 4));
    }
}

TEST_F(PairFiles, FilesWithoutSetsLoadEmpty) {
    std::string shortHead;
    PutU32(shortHead, 32);
    for (const std::string& bytes : {std::string(), std::string("\x01\x02", 2), shortHead + std::string(32, 'x')}) {
        std::vector<RoaringMap> maps;
        EXPECT_TRUE(loadRoaringFromFile(Write(bytes).c_str(), maps));
        EXPECT_TRUE(maps.empty());
    }
    std::vector<RoaringMap> maps;
    EXPECT_FALSE(loadRoaringFromFile((dir_ + "/missing").c_str(), maps));
    EXPECT_FALSE(loadRoaringFromFile(nullptr, maps));
}

TEST_F(PairFiles, DamagedLayoutIsRefusedAndKeepsEarlierSets) {
    Entry ok{7, 8, {{1, 2}}, "", false};
    Entry pastEnd{9, 9, {}, "abc", true};
    std::string body = Body({ok, pastEnd});
    // The last entry's length field claims more bytes than the body holds.
    size_t lenField = body.size() - 3 - 4;
    body[lenField] = 100;
    std::string tooManyEntries = Body({ok}, 5);
    std::string noCount(10, 'z');

    for (const std::string& b : {body, tooManyEntries, noCount}) {
        std::vector<RoaringMap> maps = Preloaded();
        EXPECT_FALSE(loadRoaringFromFile(Write(File(b)).c_str(), maps));
        ASSERT_EQ(maps.size(), 1u);
        EXPECT_EQ(maps[0].first, 1u);
    }
}

TEST_F(PairFiles, BodyLengthBeyondTheFileIsRefused) {
    std::string file = File(Body({{1, 2, {{1, 1}}, "", false}}));
    std::string huge = file;
    huge[0] = huge[1] = huge[2] = '\xff';
    huge[3] = '\x7f';
    std::string truncated = file.substr(0, file.size() - 5);
    for (const std::string& bytes : {huge, truncated}) {
        std::vector<RoaringMap> maps = Preloaded();
        EXPECT_FALSE(loadRoaringFromFile(Write(bytes).c_str(), maps));
        EXPECT_EQ(maps.size(), 1u);
    }
}

TEST_F(PairFiles, EmptyAndUnreadableBitmapsAreSkipped) {
    Entry empty{1, 1, {}, "", true};
    Entry garbage{2, 2, {}, std::string("\x01\x02\x03\x04\x05\x06\x07", 7), true};
    Entry ok{3, 3, {{4, 4}}, "", false};
    std::vector<RoaringMap> maps;
    ASSERT_TRUE(loadRoaringFromFile(Write(File(Body({empty, garbage, ok}))).c_str(), maps));
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].first, 3u);
    EXPECT_TRUE(checkisExistInRoaringMap(maps[0].bitmap, 4, 4));
}
