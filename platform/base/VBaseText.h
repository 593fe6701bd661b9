// CVString to UTF-8 std::string for the base library's own use (internal).
//
// Threads: any thread.
#pragma once

#include <string>

#include "VUtf.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {

inline std::string ToUtf8String(const CVString& s) {
    const unsigned short* p = s;
    size_t n = static_cast<size_t>(s.GetLength());
    size_t bytes = utf::Utf16ToUtf8(p, n, nullptr, 0);
    std::string out(bytes, '\0');
    if (bytes) utf::Utf16ToUtf8(p, n, reinterpret_cast<unsigned char*>(&out[0]), bytes);
    return out;
}

}  // namespace _tavmo_vi
