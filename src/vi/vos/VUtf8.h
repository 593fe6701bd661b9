// A CVString as UTF-8 bytes in a std::string (for logs, file names and
// URLs handed to byte APIs); empty when the text does not convert.
#pragma once

#include <string>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {

inline std::string VUtf8(const CVString& s) {
    const int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    const int written = CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

}  // namespace _tavmo_vi
