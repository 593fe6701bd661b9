// Record files of one list: data files and the tmp file read back by an
// outside reader (logfiles.py), the day rule, the seven-day purge and the
// listing order with stamps set from outside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/base/logstatistics/LogCache.h"
#include "app/base/logstatistics/log_files_support.h"
#include "support/vitest/durable_steps.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_framework;
using logtest::Hex;
using logtest::LogFiles;
using logtest::Utf8;
using logtest::Wide;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

unsigned U32(const std::string& s, size_t at) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned>(p[3]) << 24;
}

// Local midnight of today, seconds since 1970.
long long TodayMidnight() {
    const time_t now = V_time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return static_cast<long long>(mktime(&local));
}

// Local time of day h:m on the day `days` before today.
long long LocalAt(int days, int h, int m) {
    const time_t now = V_time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    local.tm_mday -= days;
    local.tm_hour = h;
    local.tm_min = m;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return static_cast<long long>(mktime(&local));
}

// Sets the stamps of the files through the outside reader, in one run.
void Stamp(const std::vector<std::pair<std::string, long long>>& files) {
    std::string args = "stamp";
    for (const auto& f : files) args += " " + std::to_string(f.second) + " " + f.first;
    int code = -1;
    const std::string out = LogFiles(args, &code);
    ASSERT_EQ(code, 0) << out;
}

std::string CjkText(int units) {
    std::u16string s;
    for (int i = 0; i < units; ++i) s += static_cast<char16_t>(0x4E00 + (i * 37) % 20000);
    return Utf8(CVString(s.c_str()));
}

class LogCacheTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_cache.Init(Wide(m_dir.Path() + "lt")), 1); }
    void TearDown() override { _tavmo_vi::CVTestClock::Reset(); }
    std::string Dir() const { return m_dir.Path() + "lt/"; }
    std::string Tmp() const { return Dir() + "crashlog.tmp"; }

    logtest::TempDir m_dir;
    CLogCache m_cache;
};

TEST_F(LogCacheTest, InitMakesTheDirectoryAndRefusesAnEmptyOne) {
    EXPECT_TRUE(CVFile::IsDirectoryExist(Wide(Dir())));
    EXPECT_EQ(Utf8(m_cache.GetDirectory()), Dir());
    CLogCache other;
    EXPECT_EQ(other.Init(CVString()), 0);
    CVString path;
    EXPECT_EQ(other.WriteRecordToFile(CVString("x"), path), 0);
    EXPECT_EQ(other.WriteRecordToTmpFile(CVString("x")), 0);
}

// Short texts (whose block outgrows them) and CJK texts (three UTF-8 bytes a
// unit) are written whole and read back by the outside reader.
TEST_F(LogCacheTest, DataFilesInflateToTheTextsUtf8) {
    const std::string texts[] = {"0123456789", "a", CjkText(2000),
                                 "{\"head\":{\"sv\":\"1\"},\"log\":[{\"act\":\"\xE5\x9C\xB0\xF0\x9F\x98\x80\"}]}"};
    std::string paths, expected;
    for (const std::string& text : texts) {
        CVString path;
        ASSERT_EQ(m_cache.WriteRecordToFile(Wide(text), path), 1) << text.size();
        const std::string p = Utf8(path);
        EXPECT_EQ(p.rfind(Dir(), 0), 0u) << p;
        EXPECT_EQ(p.substr(p.size() - 4), ".dat");
        paths += " " + p;
        expected += Hex(text) + "\n";
    }
    int code = -1;
    EXPECT_EQ(LogFiles("dat" + paths, &code), expected);
    EXPECT_EQ(code, 0);
    CVString path("unchanged");
    EXPECT_EQ(m_cache.WriteRecordToFile(CVString(), path), 0);
    EXPECT_EQ(Utf8(path), "unchanged");
}

TEST_F(LogCacheTest, TwoWritesInOneMillisecondGetTwoFiles) {
    _tavmo_vi::CVTestClock::Freeze();
    CVString first, second;
    ASSERT_EQ(m_cache.WriteRecordToFile(CVString("same text"), first), 1);
    ASSERT_EQ(m_cache.WriteRecordToFile(CVString("same text"), second), 1);
    EXPECT_NE(Utf8(first), Utf8(second));
    EXPECT_TRUE(Exists(Utf8(first)));
    EXPECT_TRUE(Exists(Utf8(second)));
    CVArray<CVString> listed;
    EXPECT_EQ(m_cache.GetExistFiles(listed), 1);
    EXPECT_EQ(listed.GetSize(), 2);
}

TEST_F(LogCacheTest, DataFileWriteRemovesTheTmpFile) {
    ASSERT_EQ(m_cache.WriteRecordToTmpFile(CVString("pending")), 1);
    ASSERT_TRUE(Exists(Tmp()));
    CVString path;
    ASSERT_EQ(m_cache.WriteRecordToFile(CVString("pending"), path), 1);
    EXPECT_FALSE(Exists(Tmp()));
}

TEST_F(LogCacheTest, TmpRecordsHoldLengthsAndTheBlock) {
    const std::string first = CjkText(300), second = "{\"log\":[]}";
    ASSERT_EQ(m_cache.WriteRecordToTmpFile(Wide(first)), 1);
    ASSERT_EQ(m_cache.WriteRecordToTmpFile(Wide(second)), 1);
    const std::string bytes = ReadFile(Tmp());
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(U32(bytes, 0), first.size());
    const unsigned z = U32(bytes, 4);
    ASSERT_GE(bytes.size(), 16u + z);
    EXPECT_EQ(U32(bytes, 8 + z), second.size());
    EXPECT_EQ(bytes.size(), 16u + z + U32(bytes, 12 + z));
    int code = -1;
    EXPECT_EQ(LogFiles("tmp " + Tmp(), &code), Hex(first) + "\n" + Hex(second) + "\n");
    EXPECT_EQ(code, 0);

    CVArray<CVString> texts;
    int needChange = -1;
    EXPECT_EQ(m_cache.LoadTmpFile(texts, needChange), 1);
    EXPECT_EQ(needChange, 0);
    ASSERT_EQ(texts.GetSize(), 2);
    EXPECT_EQ(Utf8(texts[0]), first);
    EXPECT_EQ(Utf8(texts[1]), second);
    EXPECT_FALSE(Exists(Tmp()));
    EXPECT_EQ(m_cache.LoadTmpFile(texts, needChange), 0);
}

// A damaged second record: the first text comes back, the file goes.
TEST_F(LogCacheTest, DamagedTmpFileGivesTheRecordsBeforeTheDamage) {
    ASSERT_EQ(m_cache.WriteRecordToTmpFile(CVString("first record")), 1);
    const size_t firstSize = ReadFile(Tmp()).size();
    ASSERT_EQ(m_cache.WriteRecordToTmpFile(CVString("second record, a little longer")), 1);
    const std::string whole = ReadFile(Tmp());
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string badLength = whole;
    badLength[firstSize] ^= 0x01;  // T one off
    std::string badBlock = whole;
    badBlock[whole.size() - 2] ^= 0x55;  // adler-32 broken
    std::string hugeZ = whole;
    hugeZ[firstSize + 7] = '\x7f';
    const Case cases[] = {
        {"header cut", whole.substr(0, firstSize + 5)},
        {"block cut", whole.substr(0, whole.size() - 3)},
        {"length mismatch", badLength},
        {"block damaged", badBlock},
        {"block length beyond the file", hugeZ},
        {"trailing byte", whole.substr(0, firstSize) + "x"},
    };
    for (const Case& c : cases) {
        WriteFile(Tmp(), c.bytes);
        CVArray<CVString> texts;
        int needChange = -1;
        EXPECT_EQ(m_cache.LoadTmpFile(texts, needChange), 1) << c.what;
        ASSERT_EQ(texts.GetSize(), 1) << c.what;
        EXPECT_EQ(Utf8(texts[0]), "first record") << c.what;
        EXPECT_FALSE(Exists(Tmp())) << c.what;
    }
}

// Appending reads the old records whole first: a tmp file that reads short
// (here a kernel attribute that announces 4096 bytes and holds a few) is
// never replaced by a cut copy.
TEST_F(LogCacheTest, TmpFileThatReadsShortIsNotReplaced) {
    const char* shortFile = "/sys/devices/system/cpu/online";
    struct stat st {};
    if (stat(shortFile, &st) != 0 || st.st_size <= 64) GTEST_SKIP() << "no attribute file that reads short";
    ASSERT_EQ(symlink(shortFile, Tmp().c_str()), 0);
    EXPECT_EQ(m_cache.WriteRecordToTmpFile(CVString("new record")), 0);
    struct stat link {};
    ASSERT_EQ(lstat(Tmp().c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_FALSE(Exists(Tmp() + ".new"));
}

// Tmp and data files are synced before their rename and the folder after:
// a power cut (each file cut to what was synced) leaves them whole.
TEST_F(LogCacheTest, WrittenFilesSurviveAPowerCut) {
    vitest::DurableSteps steps;
    const std::string text = CjkText(200);
    ASSERT_EQ(m_cache.ReplaceTmpFile(Wide(text)), 1);
    CVString path;
    ASSERT_EQ(m_cache.WriteRecordToFile(Wide(text), path, 0), 1);
    for (const std::string& file : {Tmp(), Utf8(path)}) steps.CutPower(file);
    ASSERT_FALSE(steps.CutFailed());
    int code = -1;
    EXPECT_EQ(LogFiles("dat " + Utf8(path), &code), Hex(text) + "\n");
    EXPECT_EQ(code, 0);
    CVArray<CVString> texts;
    int needChange = -1;
    ASSERT_EQ(m_cache.LoadTmpFile(texts, needChange), 1);
    ASSERT_EQ(texts.GetSize(), 1);
    EXPECT_EQ(Utf8(texts[0]), text);
}

TEST_F(LogCacheTest, RandomTmpBytesGiveNothing) {
    unsigned seed = 7;
    for (int round = 0; round < 20; ++round) {
        std::string bytes(static_cast<size_t>(round * 13 + 1), '\0');
        for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
        WriteFile(Tmp(), bytes);
        CVArray<CVString> texts;
        int needChange = -1;
        EXPECT_EQ(m_cache.LoadTmpFile(texts, needChange), 0);
        EXPECT_EQ(texts.GetSize(), 0);
        EXPECT_FALSE(Exists(Tmp()));
    }
}

// One cache per stamp, stamped in one reader run.
TEST(LogCacheDays, DayRuleAndSevenDayPurgeOfTheTmpFile) {
    logtest::TempDir dir;
    const long long now = V_time(nullptr);
    struct Case {
        const char* what;
        long long stamp;
        int expected;
        bool kept;
        bool load;  // read the file instead of asking the rule
    };
    const Case cases[] = {
        {"earlier today", TodayMidnight(), 0, true, false},
        {"yesterday 23:59", TodayMidnight() - 60, 1, true, false},
        {"six days ago", now - 6 * 86400, 1, true, false},
        {"eight days ago", now - 8 * 86400, 0, false, false},
        {"read, yesterday", TodayMidnight() - 60, 1, false, true},
        {"read, eight days ago", now - 8 * 86400, 0, false, true},
    };
    const int n = static_cast<int>(sizeof(cases) / sizeof(cases[0]));
    CLogCache caches[n];
    std::vector<std::pair<std::string, long long>> stamps;
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(caches[i].Init(Wide(dir.Path() + std::to_string(i))), 1);
        ASSERT_EQ(caches[i].WriteRecordToTmpFile(CVString("kept")), 1);
        stamps.emplace_back(Utf8(caches[i].GetTmpPath()), cases[i].stamp);
    }
    Stamp(stamps);
    for (int i = 0; i < n; ++i) {
        const Case& c = cases[i];
        if (c.load) {
            CVArray<CVString> texts;
            int needChange = -1;
            EXPECT_EQ(caches[i].LoadTmpFile(texts, needChange), c.expected) << c.what;
            EXPECT_EQ(needChange, c.expected) << c.what;
            EXPECT_EQ(texts.GetSize(), c.expected) << c.what;
        } else {
            EXPECT_EQ(caches[i].IsNeedChangeTmpToData(), c.expected) << c.what;
        }
        EXPECT_EQ(Exists(stamps[i].first), c.kept) << c.what;
    }
    caches[0].RemoveTmpFile();
    EXPECT_EQ(caches[0].IsNeedChangeTmpToData(), 0);  // no file
}

TEST_F(LogCacheTest, ListingIsNewestFirstAndDropsOldFiles) {
    const long long now = V_time(nullptr);
    CVString ten, eleven, old, recent;
    ASSERT_EQ(m_cache.WriteRecordToFile(CVString("ten"), ten), 1);
    ASSERT_EQ(m_cache.WriteRecordToFile(CVString("eleven"), eleven), 1);
    ASSERT_EQ(m_cache.WriteRecordToFile(CVString("old"), old), 1);
    ASSERT_EQ(m_cache.WriteRecordToFile(CVString("recent"), recent), 1);
    Stamp({{Utf8(ten), LocalAt(1, 10, 0)},
           {Utf8(eleven), LocalAt(1, 11, 0)},
           {Utf8(old), now - 8 * 86400},
           {Utf8(recent), now - 60}});
    WriteFile(Dir() + "leftover.dat.part", "x");
    WriteFile(Dir() + "other.txt", "x");

    CVArray<CVString> listed;
    ASSERT_EQ(m_cache.GetExistFiles(listed), 1);
    ASSERT_EQ(listed.GetSize(), 3);
    EXPECT_EQ(Utf8(listed[0]), Utf8(recent));
    EXPECT_EQ(Utf8(listed[1]), Utf8(eleven));
    EXPECT_EQ(Utf8(listed[2]), Utf8(ten));
    EXPECT_FALSE(Exists(Utf8(old)));
    EXPECT_FALSE(Exists(Dir() + "leftover.dat.part"));
    EXPECT_TRUE(Exists(Dir() + "other.txt"));

    CLogCache empty;
    ASSERT_EQ(empty.Init(Wide(m_dir.Path() + "tm")), 1);
    CVArray<CVString> none;
    EXPECT_EQ(empty.GetExistFiles(none), 0);
    EXPECT_EQ(none.GetSize(), 0);
}

// Short texts (whose block outgrows them) and CJK texts are compressed whole.
TEST(LogCacheCompress, BlocksInflateToTheUtf8Form) {
    for (const std::string& text : {std::string("a"), CjkText(700), std::string(5000, 'z')}) {
        unsigned byteLength = 0, zipLength = 0;
        char* block = CLogCache::CVStringToGZipBuffer(Wide(text), byteLength, zipLength);
        ASSERT_NE(block, nullptr) << text.size();
        EXPECT_EQ(byteLength, text.size());
        std::string inflated(text.size() + 1, '\0');
        uLongf n = inflated.size();
        EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(&inflated[0]), &n, reinterpret_cast<const Bytef*>(block), zipLength),
                  Z_OK);
        inflated.resize(n);
        EXPECT_EQ(inflated, text);
        CVMem::Deallocate(block);
    }
    unsigned byteLength = 7, zipLength = 7;
    EXPECT_EQ(CLogCache::CVStringToGZipBuffer(CVString(), byteLength, zipLength), nullptr);
    EXPECT_EQ(byteLength, 7u);
}

TEST(LogCacheCode, NameCodesAreHexDigestsThatVaryWithTheContent) {
    CVString a, b, c("kept");
    CLogCache::EncryptCode("block one", 9, a);
    CLogCache::EncryptCode("block two", 9, b);
    CLogCache::EncryptCode(nullptr, 0, c);
    const std::string s = Utf8(a);
    ASSERT_EQ(s.size(), 32u);
    EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(s, Utf8(b));
    EXPECT_EQ(Utf8(c), "kept");
}

}  // namespace
