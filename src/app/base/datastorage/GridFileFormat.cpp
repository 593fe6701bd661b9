#include "GridFileFormat.h"

#include <zlib.h>

namespace _tavmo_framework {
namespace gridfile {

namespace {

constexpr unsigned int kWholeBelow = 128;
constexpr unsigned int kWindow = 32;

uint32_t Crc(uint32_t crc, const uint8_t* bytes, unsigned int n) {
    return static_cast<uint32_t>(crc32(crc, bytes, n));
}

}  // namespace

uint32_t RecordChecksum(const uint8_t* bytes, unsigned int n) {
    if (n < kWholeBelow) return Crc(0, bytes, n);
    uint32_t crc = Crc(0, bytes, kWindow);
    crc = Crc(crc, bytes + (n - kWindow) / 2, kWindow);
    return Crc(crc, bytes + n - kWindow, kWindow);
}

uint16_t RecordFold(const uint8_t* bytes, unsigned int n) {
    const uint32_t crc = Crc(0, bytes, n);
    uint16_t fold = static_cast<uint16_t>(crc ^ (crc >> 16));
    return fold ? fold : 0xFFFF;
}

bool WholeCheckHolds(const BlockHeader& h, const uint8_t* bytes, unsigned int n) {
    if (!h.wholeCheck && h.reserved == 0) return true;
    return RecordFold(bytes, n) == h.reserved;
}

int KeyFieldLength(const unsigned short* field) {
    for (int i = 0; i < kKeyUnits; ++i) {
        if (field[i] == 0) return i;
    }
    return -1;
}

bool SameKey(const unsigned short* a, const unsigned short* b) {
    for (int i = 0; i < kKeyUnits; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return false;
}

bool FillKeyField(const _tavmo_vi::CVString& key, unsigned short* field) {
    const int n = key.GetLength();
    if (n < 1 || n > kMaxKeyUnits) return false;
    std::memset(field, 0, sizeof(unsigned short) * kKeyUnits);
    const unsigned short* units = key;
    for (int i = 0; i < n; ++i) {
        if (units[i] == 0) return false;
    }
    std::memcpy(field, units, sizeof(unsigned short) * static_cast<size_t>(n));
    return true;
}

}  // namespace gridfile
}  // namespace _tavmo_framework
