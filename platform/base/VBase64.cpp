#include "vi/vos/VBase64.h"

#include <cstring>

namespace {

const char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Value of a base64 character in either alphabet, -1 for others.
int Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Decodes or (out null) only checks; bytes produced, -1 when invalid.
long long Run(const unsigned char* s, size_t n, unsigned char* out) {
    long long written = 0;
    unsigned quad[4];
    int have = 0;
    int pads = 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = s[i];
        if (IsSpace(c)) continue;
        if (c == '=') {
            // Padding completes a group of two or three characters.
            if (have < 2) return -1;
            ++pads;
            if (have + pads > 4) return -1;
            continue;
        }
        if (pads) return -1;  // data after padding
        int v = Value(c);
        if (v < 0) return -1;
        quad[have++] = static_cast<unsigned>(v);
        if (have == 4) {
            if (out) {
                out[written] = static_cast<unsigned char>((quad[0] << 2) | (quad[1] >> 4));
                out[written + 1] = static_cast<unsigned char>((quad[1] << 4) | (quad[2] >> 2));
                out[written + 2] = static_cast<unsigned char>((quad[2] << 6) | quad[3]);
            }
            written += 3;
            have = 0;
        }
    }
    if (pads && have + pads != 4) return -1;
    if (have == 1) return -1;
    if (have >= 2) {
        if (out) out[written] = static_cast<unsigned char>((quad[0] << 2) | (quad[1] >> 4));
        ++written;
        if (have == 3) {
            if (out) out[written] = static_cast<unsigned char>((quad[1] << 4) | (quad[2] >> 2));
            ++written;
        }
    }
    return written;
}

}  // namespace

int encode(char* dst, const void* src, int srcLen, int option) {
    if (srcLen < 0 || (srcLen > 0 && !src) || (option != 0 && option != 1) || srcLen > (0x7FFFFFFF / 4) * 3 - 3) {
        if (dst) dst[0] = 0;
        return 0;
    }
    int total = (srcLen + 2) / 3 * 4;
    if (!dst) return total;
    const char* alphabet = option == 1 ? kUrlSafe : kStandard;
    const unsigned char* s = static_cast<const unsigned char*>(src);
    char* d = dst;
    int i = 0;
    for (; i + 3 <= srcLen; i += 3) {
        unsigned v = (static_cast<unsigned>(s[i]) << 16) | (static_cast<unsigned>(s[i + 1]) << 8) | s[i + 2];
        *d++ = alphabet[v >> 18];
        *d++ = alphabet[(v >> 12) & 63];
        *d++ = alphabet[(v >> 6) & 63];
        *d++ = alphabet[v & 63];
    }
    if (i < srcLen) {
        unsigned v = static_cast<unsigned>(s[i]) << 16;
        if (i + 1 < srcLen) v |= static_cast<unsigned>(s[i + 1]) << 8;
        *d++ = alphabet[v >> 18];
        *d++ = alphabet[(v >> 12) & 63];
        *d++ = i + 1 < srcLen ? alphabet[(v >> 6) & 63] : '=';
        *d++ = '=';
    }
    *d = 0;
    return total;
}

int decode(void* dst, const char* src, int srcLen) {
    if (!src) return srcLen == 0 ? 0 : -1;
    size_t n = srcLen < 0 ? std::strlen(src) : static_cast<size_t>(srcLen);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    // Validate first so that dst is untouched by invalid input.
    long long bytes = Run(s, n, nullptr);
    if (bytes < 0 || bytes > 0x7FFFFFFF) return -1;
    if (dst) Run(s, n, static_cast<unsigned char*>(dst));
    return static_cast<int>(bytes);
}
