// Packed value stream of geo objects (width codes plus little-endian values).
// Input: byte 0 picks the number of code bytes (1-8), byte 1 the output
// capacity (0-63), then the code bytes, then the value bytes. Every decoded
// value equals the bytes its code names at its place; the values never pass
// the end of the value bytes, the capacity or the codes; and decoding stops
// early only because the value bytes ran out or the next value would not fit.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoObj.h"
#include "support/fuzz_check.h"

using _tavmo_framework::CZVDBGeoObj;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t codeLen = static_cast<size_t>(data[0] % 8) + 1;
    int capacity = data[1] % 64;
    if (size < 2 + codeLen) return 0;
    std::vector<unsigned char> codes(data + 2, data + 2 + codeLen);
    std::vector<unsigned char> values(data + 2 + codeLen, data + size);  // exact size
    std::vector<unsigned> out(static_cast<size_t>(capacity) + 1, 0xA5A5A5A5u);
    int codeBits = static_cast<int>(8 * codeLen);

    int n = CZVDBGeoObj::DecodeIndexedPoints(values.empty() ? nullptr : values.data(),
                                             static_cast<int>(values.size()), codes.data(), codeBits,
                                             out.data(), capacity);
    FUZZ_CHECK(n >= 0 && n <= capacity && 2 * n <= codeBits);
    FUZZ_CHECK(out[static_cast<size_t>(capacity)] == 0xA5A5A5A5u);
    if (values.empty()) FUZZ_CHECK(n == 0);

    size_t pos = 0;
    for (int i = 0; i < n; ++i) {
        int bit = 2 * i;
        size_t width = static_cast<size_t>((codes[bit / 8] >> (6 - bit % 8)) & 3) + 1;
        FUZZ_CHECK(pos + width <= values.size());
        unsigned v = 0;
        for (size_t b = 0; b < width; ++b) v |= static_cast<unsigned>(values[pos + b]) << (8 * b);
        FUZZ_CHECK(out[i] == v);
        pos += width;
    }
    if (n < capacity && 2 * n < codeBits && !values.empty() && pos < values.size()) {
        int bit = 2 * n;
        size_t width = static_cast<size_t>((codes[bit / 8] >> (6 - bit % 8)) & 3) + 1;
        FUZZ_CHECK(pos + width > values.size());
    }
    return 0;
}
