#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

#include "app/map/basemap/dataengine/common/ZVMDUnitCipher.h"
#include "app/map/basemap/offline/ZVMDStorageFile.h"
#include "offline_support.h"
#include "vi/vos/VStartupDefaults.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVStartupDefaults;

namespace {

typedef void (*Routine)(const std::string&, char*, unsigned);

std::string Random(std::mt19937& random, size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

class Routines : public ::testing::Test {
protected:
    void TearDown() override {
        CVStartupDefaults::ResetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY);
        CVStartupDefaults::ResetKey(_tavmo_vi::VSK_BLOCK_CIPHER_KEY);
    }
};

TEST_F(Routines, EachAppliedTwiceGivesItsInput) {
    std::mt19937 random(4000);
    struct Case {
        const char* name;
        Routine routine;
    } cases[] = {{"block", CZVMDUnitCipher::BlockRoutine},
                 {"head", CZVMDUnitCipher::HeadRoutine},
                 {"unit", CZVMDUnitCipher::UnitRoutine}};
    for (const Case& c : cases) {
        for (size_t length : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 256u, 1000u, 4097u}) {
            std::string plain = Random(random, length);
            std::string data = plain;
            c.routine("package key", &data[0], static_cast<unsigned>(length));
            if (length > 16 || std::string(c.name) != "unit") {
                EXPECT_NE(plain, data) << c.name << " " << length;
            }
            c.routine("package key", &data[0], static_cast<unsigned>(length));
            EXPECT_EQ(plain, data) << c.name << " " << length;
        }
    }
}

TEST_F(Routines, BlockRoutineOverHeadsInOnePieceEqualsEachHeadAlone) {
    std::mt19937 random(9);
    for (unsigned n : {1u, 2u, 9u}) {
        std::string heads = Random(random, 64 * n);
        std::string whole = heads;
        CZVMDUnitCipher::BlockRoutine("k9", &whole[0], 64 * n);
        for (unsigned i = 0; i < n; ++i) {
            std::string one = heads.substr(64 * i, 64);
            CZVMDUnitCipher::BlockRoutine("k9", &one[0], 64);
            EXPECT_EQ(whole.substr(64 * i, 64), one) << n << " " << i;
        }
    }
    // A different key gives different bytes.
    std::string a(64, 'x'), b(64, 'x');
    CZVMDUnitCipher::BlockRoutine("k9", &a[0], 64);
    CZVMDUnitCipher::BlockRoutine("k8", &b[0], 64);
    EXPECT_NE(a, b);
}

// A unit written the merge's way reads back through both readers' steps.
TEST_F(Routines, MergeWrittenUnitReadsBackBothWays) {
    std::mt19937 random(16);
    ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY, "unit-key"));
    for (int packed = 0; packed < 2; ++packed) {
        for (size_t u : {1u, 40u, 3000u}) {
            std::string payload;
            for (size_t i = 0; i < u; ++i) payload += static_cast<char>('a' + random() % 3);
            std::string body = payload;
            if (packed) {
                uLongf size = compressBound(u);
                body.assign(size, '\0');
                ASSERT_EQ(Z_OK, compress(reinterpret_cast<Bytef*>(&body[0]), &size,
                                         reinterpret_cast<const Bytef*>(payload.data()), u));
                body.resize(size);
                if (body.size() >= u) continue;  // incompressible: stored raw
            }
            std::string unit(16, '\0');
            offlinetest::PutU32(unit, 0, 7);
            offlinetest::PutU32(unit, 4, 4000);
            offlinetest::PutU32(unit, 8, static_cast<uint32_t>(u));
            offlinetest::PutU32(unit, 12, packed ? static_cast<uint32_t>(body.size()) : 0);
            unit += body;
            const std::string plain = unit;
            // The merge writes: head routine, then the unit routine over 16 + stored bytes.
            CZVMDUnitCipher::DecipherHead(&unit[0], 16);
            CZVMDUnitCipher::DecipherUnit(&unit[0], static_cast<unsigned>(unit.size()));
            const std::string stored = unit;
            ASSERT_NE(plain, stored);

            // The reader: the head, its rules, then the whole unit.
            std::string reader = stored;
            CZVMDUnitCipher::DecipherHead(&reader[0], 16);
            CZVMDUnitHead head;
            ASSERT_EQ(1, ZVMDCheckUnitHead(reader.data(), head));
            ASSERT_EQ(reader.size(), 16 + head.StoredLength());
            CZVMDUnitCipher::DecipherUnit(&reader[0], 16 + head.StoredLength());
            EXPECT_EQ(plain, reader) << packed << " " << u;

            // The merge reads: the head routine on a copy of the head; the unit
            // routine over the unit with its head as stored.
            std::string headCopy = stored.substr(0, 16);
            CZVMDUnitCipher::DecipherHead(&headCopy[0], 16);
            std::string merge = stored;
            CZVMDUnitCipher::DecipherUnit(&merge[0], static_cast<unsigned>(merge.size()));
            EXPECT_EQ(plain.substr(0, 16), headCopy);
            EXPECT_EQ(plain.substr(16), merge.substr(16));
        }
    }
}

TEST_F(Routines, EmptyKeysMakeEveryRoutineAnIdentity) {
    std::mt19937 random(0);
    std::string plain = Random(random, 300);
    std::string data = plain;
    CZVMDUnitCipher::DecipherBlock(&data[0], 300);
    CZVMDUnitCipher::DecipherHead(&data[0], 300);
    CZVMDUnitCipher::DecipherUnit(&data[0], 300);
    EXPECT_EQ(plain, data);
    // The setting drives DecipherBlock; the unit key does not.
    ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY, "u"));
    CZVMDUnitCipher::DecipherBlock(&data[0], 300);
    EXPECT_EQ(plain, data);
    ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_BLOCK_CIPHER_KEY, "b"));
    CZVMDUnitCipher::DecipherBlock(&data[0], 300);
    std::string expected = plain;
    CZVMDUnitCipher::BlockRoutine("b", &expected[0], 300);
    EXPECT_EQ(expected, data);
    CZVMDUnitCipher::BlockRoutine("b", nullptr, 300);  // null and empty buffers are left alone
    CZVMDUnitCipher::BlockRoutine("b", &data[0], 0);
}

}  // namespace
