// Packed point buffer of the traffic layer (CZVDBGeoBArc::Parser).
// Input: byte 0 is the precision, the rest the buffer (copied to an exact-size
// block so reads past its end are caught). A success consumes no more than
// the buffer and fills exactly one point array of the announced count; a
// failure leaves none; every prefix shorter than what was consumed fails,
// and trailing bytes do not change the result.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "support/fuzz_check.h"

using _tavmo_framework::CZVDBGeoBArc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    unsigned char precision = data[0] % 4;
    std::vector<char> buf(data + 1, data + size);
    unsigned len = static_cast<unsigned>(buf.size());
    CZVDBGeoBArc arc;
    int used = arc.Parser(buf.empty() ? nullptr : buf.data(), len, precision);
    FUZZ_CHECK(used >= 0 && static_cast<unsigned>(used) <= len);
    if (used == 0) {
        FUZZ_CHECK(arc.GetData() == nullptr && arc.GetDataF() == nullptr);
        return 0;
    }
    unsigned n = static_cast<unsigned char>(buf[1]) | (static_cast<unsigned char>(buf[2]) << 8);
    FUZZ_CHECK(n >= 2 && arc.GetCount() == n);
    if (precision) {
        FUZZ_CHECK(arc.GetDataF() && !arc.GetData() && arc.GetLengthF() == 12 * n);
    } else {
        FUZZ_CHECK(arc.GetData() && !arc.GetDataF() && arc.GetLength() == 6 * n);
    }
    CZVDBGeoBArc shorter;
    FUZZ_CHECK(shorter.Parser(buf.data(), static_cast<unsigned>(used) - 1, precision) == 0);
    FUZZ_CHECK(shorter.GetData() == nullptr && shorter.GetDataF() == nullptr);
    std::vector<char> longer(buf.begin(), buf.begin() + used);
    longer.push_back('\x55');
    CZVDBGeoBArc again;
    FUZZ_CHECK(again.Parser(longer.data(), static_cast<unsigned>(longer.size()), precision) == used);
    return 0;
}
