// The offline city file reader over files written by trafficgen.py: block
// keys resolved through the level and block indexes, and hostile headers,
// indexes and offsets refused without a read outside the file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/map/basemap/vmap/traffic/ZVITOfflineFile.h"
#include "offline_support.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using vmptest::CityFile;

namespace {

// Two levels: 14 (6 x 4 from 2100, 558) and 15 (2 x 2 from 4200, 1116).
const char kReaderSpec[] =
    R"({"name":"reader","levels":[{"x0":2100,"y0":558,"cols":6,"rows":4},{"x0":4200,"y0":1116,"cols":2,"rows":2}],
        "blocks":{"14_2100_558":3000,"14_2101_558":700,"14_2103_560":5000,"14_2105_561":100,"15_4200_1116":900}})";

constexpr int kLevelIndex = 152;
constexpr int kBlockIndex = 152 + 2 * 12;
// Slot of a level-14 block.
constexpr int Slot14(int x, int y) { return (x - 2100) * 4 + (y - 558); }

void Put16(std::string& s, size_t at, int v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

struct ReaderCase {
    const char* name;
    void (*patch)(std::string& file, const CityFile& city);
    bool opens;
    const char* key;
    // Block whose bytes come back (empty: none).
    const char* expect;
};

int Offset(const CityFile& c, const char* key) { return c.blocks.at(key).first; }

const ReaderCase kReaderCases[] = {
    {"plain block", nullptr, true, "14_2103_560", "14_2103_560"},
    {"block before a present one", nullptr, true, "14_2105_561", "14_2105_561"},
    {"last block runs to the end", nullptr, true, "15_4200_1116", "15_4200_1116"},
    {"absent slot", nullptr, true, "14_2102_559", ""},
    {"column equal to the extent", nullptr, true, "14_2106_558", ""},
    {"row equal to the extent (the next column's first slot)", nullptr, true, "14_2100_562", ""},
    {"level below the first", nullptr, true, "13_2103_560", ""},
    {"level past the last", nullptr, true, "16_2103_560", ""},
    {"negative column", nullptr, true, "14_2099_560", ""},
    {"malformed key", nullptr, true, "14", ""},
    {"level count 9", [](std::string& f, const CityFile&) { Put16(f, 68, 9); }, false, "14_2103_560", ""},
    {"level count 0", [](std::string& f, const CityFile&) { Put16(f, 68, 0); }, false, "14_2103_560", ""},
    {"block count -1", [](std::string& f, const CityFile&) { Put16(f, 72, -1); }, false, "14_2103_560", ""},
    {"block index past the end", [](std::string& f, const CityFile&) { Put16(f, 72, 32767); }, false, "14_2103_560",
     ""},
    {"format 14", [](std::string& f, const CityFile&) { Put16(f, 64, 14); }, false, "14_2103_560", ""},
    {"file shorter than its header", [](std::string& f, const CityFile&) { f.resize(100); }, false, "14_2103_560",
     ""},
    {"offset 0", [](std::string& f, const CityFile&) { traffictest::PutInt(f, kBlockIndex + 4 * Slot14(2103, 560), 0); },
     true, "14_2103_560", ""},
    {"offset past the end",
     [](std::string& f, const CityFile&) {
         traffictest::PutInt(f, kBlockIndex + 4 * Slot14(2105, 561), 0x7FFFFF00);
     },
     true, "14_2105_561", ""},
    {"offset beyond the next present block",
     [](std::string& f, const CityFile& c) {
         traffictest::PutInt(f, kBlockIndex + 4 * Slot14(2100, 558), Offset(c, "14_2103_560"));
     },
     true, "14_2100_558", ""},
    {"last block starting past the end",
     [](std::string& f, const CityFile&) {
         traffictest::PutInt(f, kBlockIndex + 4 * 24, static_cast<int>(f.size()));
     },
     true, "15_4200_1116", ""},
    {"second level before the first (negative slot)",
     [](std::string& f, const CityFile&) { traffictest::PutInt(f, kLevelIndex + 12 + 8, 0); }, true, "15_4200_1116",
     ""},
};

class OfflineReader : public ::testing::Test {
protected:
    traffictest::TempDir m_dir;
};

TEST_F(OfflineReader, KeysResolveToTheirBlocksAndHostileFilesReadNothing) {
    const CityFile city = vmptest::MakeCity(m_dir.Path(), kReaderSpec);
    ASSERT_EQ(city.blocks.size(), 5u);
    const CVString folder(m_dir.Path().c_str());
    for (const ReaderCase& c : kReaderCases) {
        SCOPED_TRACE(c.name);
        std::string bytes = city.bytes;
        if (c.patch) c.patch(bytes, city);
        // Exactly the file's bytes on the heap: a read beyond them trips ASan.
        vmptest::WriteAll(m_dir.Path() + "7.dat_svc", bytes);
        const long live = _tavmo_vi::CVMem::LiveBlocks();
        {
            CTrafficOfflineDataFileReader reader;
            ASSERT_EQ(reader.Init(folder, 7), c.opens ? 1 : 0);
            CVString key(c.key);
            char* data = nullptr;
            int length = -5;
            const int got = reader.GetKey(key, data, length);
            const std::string want = c.expect[0] ? city.Block(c.expect) : std::string();
            ASSERT_EQ(got, want.empty() ? 0 : 1);
            if (got) {
                EXPECT_EQ(std::string(data, static_cast<size_t>(length)), want);
                _tavmo_vi::CVMem::Deallocate(data);
            } else {
                EXPECT_EQ(data, nullptr);
                EXPECT_EQ(length, -5);
            }
        }
        EXPECT_EQ(_tavmo_vi::CVMem::LiveBlocks(), live);
    }
}

TEST_F(OfflineReader, AFormatOtherThan15KeepsTheHeaderFields) {
    std::string bytes = vmptest::MakeCity(m_dir.Path(), kReaderSpec).bytes;
    Put16(bytes, 64, 16);
    vmptest::WriteAll(m_dir.Path() + "8.dat_svc", bytes);
    CTrafficOfflineDataFileReader reader;
    EXPECT_EQ(reader.Init(CVString(m_dir.Path().c_str()), 8), 0);
    EXPECT_EQ(reader.Header().formatVersion, 16);
    EXPECT_EQ(reader.Header().levelCount, 2);
    EXPECT_EQ(std::string(reader.Header().name), "reader");
    EXPECT_EQ(reader.Init(CVString(), 8), 0);
    EXPECT_EQ(reader.Init(CVString(m_dir.Path().c_str()), 9), 0);  // no such file
}

TEST(OfflineBlockKey, PartsAreDecimalNumbers) {
    struct {
        const char* key;
        int level, x, y;
    } const cases[] = {{"14_2103_560", 14, 2103, 560}, {"9_-3_7", 9, -3, 7}, {"15_12", 15, 12, 0},
                       {"", 0, 0, 0},                   {"a_b_c", 0, 0, 0},  {"17_99999999999_1", 17, 2147483647, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        int level = -1, x = -1, y = -1;
        CVString key(c.key);
        EXPECT_EQ(UTrafficOfflineUtils::ParseBlockKey(level, x, y, key), 1);
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

}  // namespace
