// Percent-encoding of a URL query value: everything but the unreserved
// characters (letters, digits, "-", "_", ".", "~") as %XX of its bytes.
#pragma once

#include <cctype>
#include <string>

namespace vitest {

inline std::string UrlEscape(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace vitest
