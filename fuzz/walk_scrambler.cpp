// The trip-record scrambler of doubles: any stored 8 bytes unscramble and
// scramble back unchanged, scrambling any value unscrambles to it bit for
// bit (NaN payloads too), and every byte goes through the nibble table.
#include <cstdint>
#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "support/fuzz_check.h"

using namespace walk_navi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (size_t at = 0; at + 8 <= size; at += 8) {
        double in;
        std::memcpy(&in, data + at, 8);
        const double scrambled = EncryDouble(in);
        const double back = DecryDouble(scrambled);
        FUZZ_CHECK(std::memcmp(&back, &in, 8) == 0);
        const double read = DecryDouble(in);
        const double again = EncryDouble(read);
        FUZZ_CHECK(std::memcmp(&again, &in, 8) == 0);
        uint8_t out[8];
        std::memcpy(out, &scrambled, 8);
        for (int i = 0; i < 8; ++i) {
            const uint8_t b = data[at + static_cast<size_t>(i)];
            FUZZ_CHECK(out[i] == ((GetEncryByte(b >> 4) << 4) | GetEncryByte(b & 0xF)));
            FUZZ_CHECK(GetDecryByte(GetEncryByte(b & 0xF)) == (b & 0xF));
        }
    }
    return 0;
}
