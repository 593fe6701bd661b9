// base64: any bytes encode and decode back (both alphabets); text that
// decodes re-encodes to text that decodes to the same bytes, within the size
// the header promises. UTF-8: reading then writing gives valid UTF-8 that
// reads back the same, and valid input comes back byte for byte; UTF-16 units
// come back unchanged unless they hold a lone surrogate.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/fuzz_check.h"
#include "vi/vos/VBase64.h"
#include "vi/vos/VCMMap.h"

using namespace _tavmo_vi;

namespace {

// Strict UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool ValidUtf8(const uint8_t* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        uint8_t c = s[i];
        size_t len;
        uint32_t cp, min;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::string ToUtf8(const CVString& s) {
    int need = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::vector<char> buf(static_cast<size_t>(need) + 1);
    int got = CVCMMap::UnicodeToUtf8(s, buf.data(), static_cast<int>(buf.size()));
    FUZZ_CHECK(got == need);
    return std::string(buf.data(), static_cast<size_t>(got));
}

bool SameUnits(const CVString& a, const CVString& b) {
    return a.GetLength() == b.GetLength() &&
           std::memcmp(static_cast<const unsigned short*>(a), static_cast<const unsigned short*>(b),
                       sizeof(unsigned short) * static_cast<size_t>(a.GetLength())) == 0;
}

void Base64(const uint8_t* data, size_t size) {
    const int n = static_cast<int>(size);
    for (int option = 0; option < 2; ++option) {
        int need = encode(nullptr, data, n, option);
        FUZZ_CHECK(need == 4 * ((n + 2) / 3));
        std::vector<char> text(static_cast<size_t>(need) + 1);
        FUZZ_CHECK(encode(text.data(), data, n, option) == need);
        std::vector<uint8_t> back(static_cast<size_t>(need) / 4 * 3 + 1);
        FUZZ_CHECK(decode(back.data(), text.data(), need) == n);
        FUZZ_CHECK(std::memcmp(back.data(), data, size) == 0);
    }
    // The input as text.
    const char* text = reinterpret_cast<const char*>(data);
    int count = decode(nullptr, text, n);
    if (count < 0) return;
    FUZZ_CHECK(count <= 3 * ((n + 3) / 4));
    std::vector<uint8_t> bytes(static_cast<size_t>(3 * ((n + 3) / 4)) + 1);
    FUZZ_CHECK(decode(bytes.data(), text, n) == count);
    std::vector<char> again(static_cast<size_t>(4 * ((count + 2) / 3)) + 1);
    int len = encode(again.data(), bytes.data(), count);
    std::vector<uint8_t> twice(static_cast<size_t>(count) + 3);
    FUZZ_CHECK(decode(twice.data(), again.data(), len) == count);
    FUZZ_CHECK(std::memcmp(twice.data(), bytes.data(), static_cast<size_t>(count)) == 0);
}

void Utf8(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    size_t n = strnlen(text, size);  // the writer stops at a NUL
    CVString wide = CVCMMap::Utf8ToUnicode(text, static_cast<int>(n));
    std::string out = ToUtf8(wide);
    FUZZ_CHECK(ValidUtf8(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
    FUZZ_CHECK(SameUnits(CVCMMap::Utf8ToUnicode(out.data(), static_cast<int>(out.size())), wide));
    if (ValidUtf8(data, n)) FUZZ_CHECK(out == std::string(text, n));

    // The input as UTF-16 units (up to a zero unit).
    std::vector<unsigned short> units;
    for (size_t i = 0; i + 1 < size; i += 2) {
        unsigned short u = static_cast<unsigned short>(data[i] | (data[i + 1] << 8));
        if (u == 0) break;
        units.push_back(u);
    }
    bool lone = false;
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            ++i;
        } else if (units[i] >= 0xD800 && units[i] <= 0xDFFF) {
            lone = true;
        }
    }
    CVString s(units.data(), static_cast<int>(units.size()));
    std::string bytes = ToUtf8(s);
    FUZZ_CHECK(ValidUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    CVString back = CVCMMap::Utf8ToUnicode(bytes.data(), static_cast<int>(bytes.size()));
    if (!lone) FUZZ_CHECK(SameUnits(back, s));
    FUZZ_CHECK(back.GetLength() == s.GetLength());  // a lone surrogate becomes one U+FFFD
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Base64(data, size);
    Utf8(data, size);
    return 0;
}
