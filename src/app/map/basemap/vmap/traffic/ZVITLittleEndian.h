// Little-endian reads of the traffic file and block formats (no alignment
// needed). Threads: any.
#pragma once

#include <cstdint>

namespace _tavmo_framework {
namespace zvitle {

inline uint16_t U16(unsigned char const* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t I16(unsigned char const* p) { return static_cast<int16_t>(U16(p)); }
inline uint32_t U32(unsigned char const* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t I32(unsigned char const* p) { return static_cast<int32_t>(U32(p)); }

}  // namespace zvitle
}  // namespace _tavmo_framework
