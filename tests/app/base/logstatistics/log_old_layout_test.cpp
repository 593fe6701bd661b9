// Files of the older layout at start-up, and the loader that hands the data
// files on disk to the uploader.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/base/commonmemcache/VCommonMemCacheEngine.h"
#include "app/base/logstatistics/LogManager.h"
#include "app/base/logstatistics/log_files_support.h"
#include "app/base/logstatistics/log_link_support.h"
#include "vi/vos/VFile.h"
#include "log_text.h"

using namespace _tavmo_framework;
using logtest::FilesIn;
using logtest::LogFiles;
using logtest::Unhex;
using logtest::Wide;

namespace {

void PutU32(std::string& out, unsigned int v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

std::string Zip(const std::string& bytes) {
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    out.resize(size);
    return out;
}

// The UTF-16LE form of a text.
std::string Utf16(const std::string& utf8) {
    const CVString wide = Wide(utf8);
    std::string out;
    for (int i = 0; i < wide.GetLength(); ++i) {
        out += static_cast<char>(wide[i] & 0xff);
        out += static_cast<char>(wide[i] >> 8);
    }
    return out;
}

// The older normal tmp file: 32 bytes, the inflated length, the block.
std::string OldNormal(const std::string& text) {
    const std::string units = Utf16(text);
    std::string out(32, 'x');
    PutU32(out, static_cast<unsigned int>(units.size()));
    return out + Zip(units);
}

// The older timely tmp file: a length and the text, for each text.
std::string OldTimely(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) {
        PutU32(out, static_cast<unsigned int>(t.size()));
        out += t;
    }
    return out;
}

void WriteOldFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool OldExists(const std::string& path) { return CVFile::IsFileExist(Wide(path)); }

// The inflated text of a data file, parsed.
CVBundle ReadData(const std::string& path) {
    int code = 0;
    const std::string hex = LogFiles("dat " + path, &code);
    CVBundle data;
    if (code == 0) data.InitWithString(Wide(Unhex(hex.substr(0, hex.find('\n')))));
    return data;
}

std::vector<std::string> Actions(const CVBundle& data) {
    std::vector<std::string> out;
    if (const CVArray<CVBundle>* log = data.GetBundleArray(S("log"))) {
        for (int i = 0; i < log->GetSize(); ++i) {
            out.push_back(logtest::Utf8((*log)[i].GetStringOr(S("act"))));
            EXPECT_FALSE((*log)[i].ContainsKey(S("lv")));
        }
    }
    return out;
}

const char kOldList[] =
    "{\"head\":{\"sv\":\"0.9\",\"pd\":\"old\"},\"log\":[{\"lt\":2270,\"lv\":1,\"act\":\"old-1\"},"
    "{\"lt\":2270,\"lv\":2,\"act\":\"\xe6\xbc\xa2\"}]}";

class LogOldLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        cache_ = logtest::FreshCacheWithHead();
        ASSERT_NE(cache_, nullptr);
        table_.Init();
        P = dir_.Path();
    }
    void TearDown() override { cache_->Release(); }

    logtest::HoldModuleOne link_;
    logtest::TempDir dir_;
    std::string P;
    CVCommonMemCacheEngine* cache_ = nullptr;
    CLogLevel table_;
};

TEST_F(LogOldLayoutTest, OldNormalFileBecomesADataFileAndTheSavedListStays) {
    {
        CLogManager first;
        ASSERT_EQ(first.Init(Wide(P), &table_, cache_), 1);
        first.AddLog(LOG_TYPE_2270, LOG_LEVEL_1, 1000, S("1"), S("saved"), nullptr, 0);
        first.Save();
    }
    WriteOldFile(P + "crashlog", OldNormal(kOldList));
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(P), &table_, cache_), 1);
    EXPECT_FALSE(OldExists(P + "crashlog"));
    // Writing the converted file does not take the saved list with it.
    EXPECT_EQ(m.GetRecordCount(1), 1);
    const std::vector<std::string> files = FilesIn(P + "lt/", ".dat");
    ASSERT_EQ(files.size(), 1u);
    const CVBundle data = ReadData(files[0]);
    const CVBundle* head = data.GetBundle(S("head"));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->GetStringOr(S("sv")), S("0.9"));
    EXPECT_EQ(Actions(data), (std::vector<std::string>{"old-1", "\xe6\xbc\xa2"}));
}

TEST_F(LogOldLayoutTest, DamagedOldNormalFilesAreRemovedWithoutData) {
    std::string hugeLength(32, 'x');
    PutU32(hugeLength, 0xffffffffu);
    hugeLength += Zip(Utf16(kOldList));
    std::string noHead = OldNormal("{\"log\":[{\"lt\":2270}]}");
    const struct {
        const char* name;
        std::string bytes;
        bool stays;
    } cases[] = {
        {"36 bytes", std::string(36, 'x'), true},
        {"bad block", std::string(32, 'x') + std::string("\x10\0\0\0garbage", 11), false},
        {"length past the block", hugeLength, false},
        {"no head", noHead, false},
        {"not json", OldNormal("log"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logtest::TempDir dir;
        WriteOldFile(dir.Path() + "crashlog", c.bytes);
        CLogManager m;
        ASSERT_EQ(m.Init(Wide(dir.Path()), &table_, cache_), 1);
        EXPECT_EQ(OldExists(dir.Path() + "crashlog"), c.stays);
        EXPECT_TRUE(FilesIn(dir.Path() + "lt/", ".dat").empty());
    }
}

TEST_F(LogOldLayoutTest, OldTimelyFileBecomesOneTimelyDataFile) {
    WriteOldFile(P + "123.tmp", OldTimely({"{\"sv\":\"0.8\",\"pd\":\"p\",\"log\":{\"lt\":1200,\"lv\":1,\"act\":\"t1\"}}",
                                        "{\"sv\":\"0.8\",\"log\":{\"lt\":1200,\"lv\":1,\"act\":\"t2\"}}",
                                        "{\"sv\":\"0.8\"}"}));
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(P), &table_, cache_), 1);
    EXPECT_FALSE(OldExists(P + "123.tmp"));
    const std::vector<std::string> files = FilesIn(P + "tm/", ".dat");
    ASSERT_EQ(files.size(), 1u);
    const CVBundle data = ReadData(files[0]);
    const CVBundle* head = data.GetBundle(S("head"));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->GetStringOr(S("pd")), S("p"));
    EXPECT_FALSE(head->ContainsKey(S("log")));
    EXPECT_EQ(Actions(data), (std::vector<std::string>{"t1", "t2"}));
}

TEST_F(LogOldLayoutTest, OldTimelyFileWithABadRecordGivesNothing) {
    const std::string good = "{\"sv\":\"0.8\",\"log\":{\"lt\":1200,\"act\":\"t1\"}}";
    std::string tooLong = OldTimely({good});
    PutU32(tooLong, 1000);
    tooLong += "{}";
    std::string zero = OldTimely({good});
    PutU32(zero, 0);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"length past the end", tooLong},
        {"zero length", zero},
        {"cut length", OldTimely({good}) + "\x02\0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logtest::TempDir dir;
        WriteOldFile(dir.Path() + "a.tmp", c.bytes);
        CLogManager m;
        ASSERT_EQ(m.Init(Wide(dir.Path()), &table_, cache_), 1);
        EXPECT_FALSE(OldExists(dir.Path() + "a.tmp"));
        EXPECT_TRUE(FilesIn(dir.Path() + "tm/", ".dat").empty());
    }
}

TEST_F(LogOldLayoutTest, OldDataFilesMoveAndTheLoaderHandsEveryFileOver) {
    ASSERT_TRUE(CVFile::CreateDirectory(Wide(P + "lt/")));
    ASSERT_TRUE(CVFile::CreateDirectory(Wide(P + "tm/")));
    WriteOldFile(P + "a.dat", Zip(kOldList));
    WriteOldFile(P + "b.dat", Zip(kOldList));
    WriteOldFile(P + "lt/b.dat", Zip(kOldList));  // the name is taken there
    WriteOldFile(P + "tm/c.dat", Zip(kOldList));
    {
        CLogManager m;
        ASSERT_EQ(m.Init(Wide(P), &table_, cache_), 1);
        EXPECT_TRUE(FilesIn(P, ".dat").empty());
        EXPECT_EQ(FilesIn(P + "lt/", ".dat").size(), 3u);
        EXPECT_EQ(m.WaitLoader(), 1);
        // No upload base: the files wait at the uploader.
        EXPECT_EQ(m.GetNet().GetPendingCount(), 4);
    }
    EXPECT_TRUE(vitest::NoThreadNamed("Quvex-LogLoad"));
}

TEST_F(LogOldLayoutTest, DestroyedBeforeTheLoaderRanJoinsIt) {
    for (int i = 0; i < 20; ++i) {
        CLogManager m;
        ASSERT_EQ(m.Init(Wide(P), &table_, cache_), 1);
    }
    EXPECT_TRUE(vitest::NoThreadNamed("Quvex-LogLoad"));
}

}  // namespace
