#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "support/vitest/command.h"

using namespace walk_navi;

namespace {

double FromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

uint64_t Bits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

}  // namespace

TEST(Scrambler, AgreesWithPythonAndRoundTripsOneHundredThousandPatterns) {
    const char* src = std::getenv("VI_SOURCE_DIR");
    std::string root = src ? src : "../../../../..";
    std::vector<std::string> lines =
        vitest::CommandLines("python3 " + root + "/tests/app/walk/guidance/util/scrambler_ref.py 100000 20261215");
    ASSERT_EQ(lines.size(), 100000u) << "python3 reference did not run";
    int failures = 0;
    for (const std::string& line : lines) {
        uint64_t in = std::strtoull(line.substr(0, 16).c_str(), nullptr, 16);
        uint64_t want = std::strtoull(line.substr(17, 16).c_str(), nullptr, 16);
        uint64_t got = Bits(EncryDouble(FromBits(in)));
        uint64_t back = Bits(DecryDouble(FromBits(got)));
        if (got != want || back != in) {
            ADD_FAILURE() << line << ": scrambled " << std::hex << got << ", back " << back;
            if (++failures > 10) break;
        }
    }
}

TEST(Scrambler, NibbleLookupsAreInverseAndBounded) {
    unsigned seen = 0;
    for (unsigned char n = 0; n < 16; ++n) {
        unsigned char e = GetEncryByte(n);
        ASSERT_LT(e, 16);
        seen |= 1u << e;
        EXPECT_EQ(GetDecryByte(e), n);
        // Only the low nibble is read: no look-up past the table.
        EXPECT_EQ(GetEncryByte(static_cast<unsigned char>(n | 0xF0)), e);
    }
    EXPECT_EQ(seen, 0xFFFFu);
    EXPECT_EQ(GetDecryByte(16), 0);
    EXPECT_EQ(GetDecryByte(0xFF), 0);
    // Scrambling changes a stored distance (the record never holds it plainly).
    EXPECT_NE(Bits(EncryDouble(1234.5)), Bits(1234.5));
}
