// CVString to std::string for test expectations and messages.
//
// Threads: any thread.
#pragma once

#include <string>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VString.h"

namespace vitest {

inline std::string Utf8(const _tavmo_vi::CVString& s) {
    int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    _tavmo_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

// The low byte of each code unit, for ASCII text (no conversion involved).
inline std::string Narrow(const _tavmo_vi::CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
    return out;
}

}  // namespace vitest
