#include "app/map/basemap/vmap/vcarlabellayer/LabelObjectId.h"

using namespace _tavmo_vi;

namespace carlabel {

bool ToIdBits(double v, uint64_t& out) {
    constexpr double k2p63 = 9223372036854775808.0;
    if (!(v >= -k2p63 && v < 2.0 * k2p63)) return false;
    if (v < k2p63) {
        out = static_cast<uint64_t>(static_cast<int64_t>(v));
        return true;
    }
    out = static_cast<uint64_t>(static_cast<int64_t>(v - k2p63)) | (uint64_t{1} << 63);
    return true;
}

namespace {

bool ReadIdWord(const CVBundle& item, const char* key, uint64_t& out) {
    out = 0;
    const CVString k(key);
    const int kind = item.GetType(k);
    if (kind == CVBundle::kAbsent) return true;
    return kind == CVBundle::kNumber && ToIdBits(item.GetDouble(k), out);
}

}  // namespace

bool ReadObjectId(const CVBundle& item, uint64_t& out) {
    uint64_t high = 0, low = 0;
    if (!ReadIdWord(item, "idh", high) || !ReadIdWord(item, "idl", low)) return false;
    out = (high << 32) | low;
    return true;
}

}  // namespace carlabel
