#include "vi/vos/VCMMap.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "VUtf.h"
#include "vi/vos/VMem.h"

namespace _tavmo_vi {
namespace {

std::atomic<int> g_initCount{0};

bool IsUtf8Page(unsigned codePage) {
    return codePage == CVCMMap::kCodePageSystem || codePage == CVCMMap::kCodePageUtf8;
}

size_t UnitLen(const unsigned short* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

CVString PercentEncode(const unsigned char* s, size_t n) {
    static const char kHex[] = "0123456789ABCDEF";
    size_t units = 0;
    for (size_t i = 0; i < n; ++i) units += IsUnreserved(s[i]) ? 1 : 3;
    CVString out;
    if (units > static_cast<size_t>(INT_MAX / 2)) return out;
    unsigned short* p = out.GetBufferSetLength(static_cast<int>(units));
    if (!p) return out;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = s[i];
        if (IsUnreserved(c)) {
            *p++ = c;
        } else {
            *p++ = '%';
            *p++ = static_cast<unsigned short>(kHex[c >> 4]);
            *p++ = static_cast<unsigned short>(kHex[c & 15]);
        }
    }
    return out;
}

}  // namespace

int CVCMMap::GlobalInit() {
    g_initCount.fetch_add(1);
    return 1;
}

int CVCMMap::GlobalUnInit() {
    int n = g_initCount.load();
    while (n > 0) {
        if (g_initCount.compare_exchange_weak(n, n - 1)) return 1;
    }
    return 0;  // not initialised
}

bool CVCMMap::IsInitialized() { return g_initCount.load() > 0; }

int CVCMMap::UnicodeToUtf8(const CVString& s, char* buf, int size) {
    const unsigned short* src = s;
    size_t n = static_cast<size_t>(s.GetLength());
    if (!buf) {
        size_t need = utf::Utf16ToUtf8(src, n, nullptr, 0);
        return need > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(need);
    }
    if (size <= 0) return 0;
    // Whole characters up to the first that does not fit.
    size_t used;
    size_t written =
        utf::EncodeUtf8(src, n, reinterpret_cast<unsigned char*>(buf), static_cast<size_t>(size) - 1, used);
    buf[written] = 0;
    return static_cast<int>(written);
}

CVString CVCMMap::Utf8ToUnicode(const char* s, int byteLen) {
    CVString out;
    if (!s) return out;
    out.SetUtf8(s, byteLen, true);
    return out;
}

int CVCMMap::WideCharToMultiByte(unsigned codePage, const unsigned short* src, int srcLen, char* dst, int dstSize) {
    if (!IsUtf8Page(codePage) || !src || srcLen < -1 || dstSize < 0) return 0;
    size_t n = srcLen == -1 ? UnitLen(src) + 1 : static_cast<size_t>(srcLen);
    size_t need = utf::Utf16ToUtf8(src, n, nullptr, 0);
    if (need > static_cast<size_t>(INT_MAX)) return 0;
    if (!dst || dstSize == 0) return static_cast<int>(need);
    if (need > static_cast<size_t>(dstSize)) return 0;
    utf::Utf16ToUtf8(src, n, reinterpret_cast<unsigned char*>(dst), static_cast<size_t>(dstSize));
    return static_cast<int>(need);
}

int CVCMMap::MultiByteToWideChar(unsigned codePage, const char* src, int srcLen, unsigned short* dst, int dstSize) {
    if (!IsUtf8Page(codePage) || !src || srcLen < -1 || dstSize < 0) return 0;
    size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    const unsigned char* u = reinterpret_cast<const unsigned char*>(src);
    size_t need = utf::Utf8ToUtf16(u, n, nullptr, 0, utf::Invalid::kReplacement);
    if (need > static_cast<size_t>(INT_MAX)) return 0;
    if (!dst || dstSize == 0) return static_cast<int>(need);
    if (need > static_cast<size_t>(dstSize)) return 0;
    utf::Utf8ToUtf16(u, n, dst, static_cast<size_t>(dstSize), utf::Invalid::kReplacement);
    return static_cast<int>(need);
}

char* CVCMMap::ToString(unsigned codePage, const CVString& s) {
    if (!IsUtf8Page(codePage)) return nullptr;
    const unsigned short* src = s;
    size_t n = static_cast<size_t>(s.GetLength());
    size_t need = utf::Utf16ToUtf8(src, n, nullptr, 0);
    char* out = static_cast<char*>(CVMem::Allocate(need + 1, __FILE__, __LINE__));
    if (!out) return nullptr;
    utf::Utf16ToUtf8(src, n, reinterpret_cast<unsigned char*>(out), need);
    out[need] = 0;
    return out;
}

char* CVCMMap::Utf8ToAnsic(const char* utf8, int len, int& outLen) {
    outLen = 0;
    if (!utf8) return nullptr;
    size_t n = len < 0 ? std::strlen(utf8) : static_cast<size_t>(len);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
    // Bytes of the copy: valid sequences as they are, each invalid run as EF BF BD.
    size_t need = 0;
    bool clean = true;  // no invalid run: the copy is the input itself
    for (size_t i = 0; i < n;) {
        if (s[i] < 0x80) {
            ++need;
            ++i;
            continue;
        }
        uint32_t cp;
        int used = utf::DecodeOne(s + i, n - i, cp);
        if (used) {
            need += static_cast<size_t>(used);
            i += static_cast<size_t>(used);
        } else {
            need += 3;
            clean = false;
            i += static_cast<size_t>(utf::InvalidRun(s + i, n - i));
        }
    }
    if (need > static_cast<size_t>(INT_MAX)) return nullptr;
    unsigned char* out = static_cast<unsigned char*>(CVMem::Allocate(need + 1, __FILE__, __LINE__));
    if (!out) return nullptr;
    if (clean) {
        if (n) std::memcpy(out, s, n);
        out[n] = 0;
        outLen = static_cast<int>(n);
        return reinterpret_cast<char*>(out);
    }
    size_t w = 0;
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        int used = utf::DecodeOne(s + i, n - i, cp);
        if (used) {
            std::memcpy(out + w, s + i, static_cast<size_t>(used));
            w += static_cast<size_t>(used);
            i += static_cast<size_t>(used);
        } else {
            out[w++] = 0xEF;
            out[w++] = 0xBF;
            out[w++] = 0xBD;
            i += static_cast<size_t>(utf::InvalidRun(s + i, n - i));
        }
    }
    out[w] = 0;
    outLen = static_cast<int>(w);
    return reinterpret_cast<char*>(out);
}

CVString CVCMMap::UrlEncode(const CVString& s) {
    const unsigned short* src = s;
    size_t n = static_cast<size_t>(s.GetLength());
    size_t need = utf::Utf16ToUtf8(src, n, nullptr, 0);
    unsigned char small[256];
    unsigned char* bytes = small;
    if (need > sizeof small) {
        bytes = static_cast<unsigned char*>(CVMem::Allocate(need, __FILE__, __LINE__));
        if (!bytes) return CVString();
    }
    utf::Utf16ToUtf8(src, n, bytes, need);
    CVString out = PercentEncode(bytes, need);
    if (bytes != small) CVMem::Deallocate(bytes);
    return out;
}

CVString CVCMMap::UrlEncode(const char* utf8, int len) {
    if (!utf8) return CVString();
    size_t n = len < 0 ? std::strlen(utf8) : static_cast<size_t>(len);
    return PercentEncode(reinterpret_cast<const unsigned char*>(utf8), n);
}

}  // namespace _tavmo_vi
