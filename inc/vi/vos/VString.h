// CVString: UTF-16 text (code units are unsigned short, surrogate pairs are
// two units), always NUL-terminated, storage from CVMem. Narrow text is UTF-8
// (code page 0 and 65001 both mean UTF-8); bytes that are not valid UTF-8 map
// one for one to U+0000..U+00FF. A null pointer gives the empty string.
// Comparison is exact by code unit; the *NoCase forms fold ASCII only.
// A string has no buffer when default-constructed, built from a null pointer
// or after Empty(); text from a non-null pointer (even "") gives it one.
// Allocation failure never throws: the string keeps its previous text.
//
// Threads: one thread at a time per object; any number may read one that nobody changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "vi/vos/VTypes.h"

namespace _tavmo_vi {

class CVString;

// One argument of CVString::Format, captured by its type.
struct CVFormatArg {
    enum Kind { kInt, kUInt, kDouble, kNarrow, kWide, kPointer };
    Kind kind;
    // Bytes of the integer argument (unsigned directives of a negative value
    // use the two's complement of this width, as printf does); 0 = 8.
    int size = 0;
    union {
        long long i;
        unsigned long long u;
        double d;
        const char* narrow;
        const unsigned short* wide;
        const void* ptr;
    };
};

class CVString {
public:
    CVString();
    CVString(const CVString& s);
    CVString(CVString&& s) noexcept;
    CVString(const char* utf8);
    CVString(const char* utf8, int byteLen);
    CVString(const unsigned short* s);
    CVString(const unsigned short* s, int units);
    CVString(const short* s);
    CVString(const char16_t* s);
    ~CVString();

    CVString& operator=(const CVString& s) {
        // Into the buffer held when the text fits.
        if (m_pData && s.m_pData && s.m_nLen <= m_nCap && this != &s) {
            std::memcpy(m_pData, s.m_pData, static_cast<size_t>(s.m_nLen) * sizeof(unsigned short));
            m_nLen = s.m_nLen;
            m_pData[m_nLen] = 0;
            return *this;
        }
        return Assign(s);
    }
    CVString& operator=(CVString&& s) noexcept;
    CVString& operator=(const char* utf8);
    CVString& operator=(const unsigned short* s);
    CVString& operator=(const char16_t* s);

    int GetLength() const { return m_nLen; }
    bool IsEmpty() const { return m_nLen == 0; }
    void Empty();

    // Writable buffer of at least minLen units (plus the terminator). On a
    // never-allocated empty string GetBuffer(0) returns null. Null on failure.
    unsigned short* GetBuffer(int minLen = 0);
    // Sizes the text to n units (new units are zero); null on failure, the
    // length then stays as it was.
    unsigned short* GetBufferSetLength(int n);
    // After writing into the buffer: newLen -1 = up to the first NUL.
    void ReleaseBuffer(int newLen = -1);

    // Never null (an empty text when nothing is stored).
    operator const unsigned short*() const { return m_pData ? m_pData : kNoText; }
    const unsigned short* GetCStr() const { return *this; }

    unsigned short GetAt(int i) const;
    void SetAt(int i, unsigned short ch);
    unsigned short operator[](int i) const { return GetAt(i); }

    // <0, 0, >0 by code unit.
    int Compare(const CVString& s) const;
    int Compare(const unsigned short* s) const;
    int CompareNoCase(const CVString& s) const;
    int CompareNoCase(const unsigned short* s) const;

    CVString& operator+=(const CVString& s);
    CVString& operator+=(const char* utf8);
    CVString& operator+=(const unsigned short* s);
    CVString& operator+=(unsigned short ch);
    CVString& operator+=(char ch);

    // Index or -1.
    int Find(const CVString& s, int start = 0) const;
    int Find(const char* s, int start = 0) const { return Find(CVString(s), start); }
    int Find(unsigned short ch, int start = 0) const;
    int Find(char ch, int start = 0) const {
        return Find(static_cast<unsigned short>(static_cast<unsigned char>(ch)), start);
    }
    int ReverseFind(unsigned short ch) const;
    int ReverseFind(char ch) const { return ReverseFind(static_cast<unsigned short>(static_cast<unsigned char>(ch))); }
    // First index of any unit of set, or -1.
    int FindOneOf(const CVString& set) const;

    CVString Left(int n) const;
    CVString Mid(int first) const;
    CVString Mid(int first, int n) const;
    CVString Right(int n) const;

    // Inserts at i (clamped to the text); returns the new length.
    int Insert(int i, const CVString& s);
    int Insert(int i, unsigned short ch);
    // Deletes n units at i; returns the new length.
    int Delete(int i, int n = 1);
    // Number of replacements made.
    int Replace(const CVString& oldText, const CVString& newText);
    int Replace(unsigned short oldCh, unsigned short newCh);
    int Replace(char oldCh, char newCh) {
        return Replace(static_cast<unsigned short>(static_cast<unsigned char>(oldCh)),
                       static_cast<unsigned short>(static_cast<unsigned char>(newCh)));
    }
    // Removes every ch; returns the number removed.
    int Remove(unsigned short ch);
    int Remove(char ch) { return Remove(static_cast<unsigned short>(static_cast<unsigned char>(ch))); }

    // ASCII only.
    CVString& MakeLower();
    CVString& MakeUpper();
    // Spaces, tabs, CR and LF.
    CVString& TrimLeft();
    CVString& TrimRight();
    CVString& Trim();
    CVString& TrimLeft(unsigned short ch);
    CVString& TrimRight(unsigned short ch);

    // Leading decimal number with optional sign (after leading white space); 0 when none.
    int ConvertToInt() const;

    // printf grammar over typed arguments: %d %i %u %ld %lu %lld %llu %x %X %o %c
    // %f %e %g (with flags, width, precision), %s (CVString, UTF-16 text or UTF-8
    // text), %S (same), %p ("0x" + lower hex) and %%. An argument is formatted by
    // its own type where the directive does not fit it. Returns the new length.
    // Details: length modifiers (h, hh, l, ll, L, j, z, t, q) are accepted and
    // ignored, the argument's own type counts; '*' width/precision take an
    // integer argument. An unsigned value under %d prints unsigned; a negative
    // value under %u %x %X %o prints its two's complement at the argument's own
    // width. Integers under %f %e %g print as that double; a double under an
    // integer directive or %c prints as %g; a number under %s prints as %d/%g.
    // %c takes a code point (two units above U+FFFF; 0 adds nothing). %p of
    // null is "0x0". %n writes nothing. A directive with no argument left, or
    // an unknown one, is copied as it stands. Narrow text is UTF-8, null text
    // is "(null)"; the precision of %s counts UTF-16 units.
    template <class... A>
    int Format(const char* fmt, const A&... args) {
        CVFormatArg list[sizeof...(A) + 1] = {MakeArg(args)...};
        return FormatList(fmt, list, static_cast<int>(sizeof...(A)));
    }
    template <class... A>
    int Format(const unsigned short* fmt, const A&... args) {
        CVString narrowFmt(fmt);
        CVFormatArg list[sizeof...(A) + 1] = {MakeArg(args)...};
        return FormatListWide(narrowFmt, list, static_cast<int>(sizeof...(A)));
    }
    template <class... A>
    int AppendFormat(const char* fmt, const A&... args) {
        CVString tail;
        tail.Format(fmt, args...);
        *this += tail;
        return m_nLen;
    }

    int FormatList(const char* fmt, const CVFormatArg* args, int count);
    int FormatListWide(const CVString& fmt, const CVFormatArg* args, int count);

    static CVFormatArg MakeArg(const CVString& s) {
        CVFormatArg a;
        a.kind = CVFormatArg::kWide;
        a.wide = s;
        return a;
    }
    static CVFormatArg MakeArg(const char* s) {
        CVFormatArg a;
        a.kind = CVFormatArg::kNarrow;
        a.narrow = s;
        return a;
    }
    static CVFormatArg MakeArg(char* s) { return MakeArg(static_cast<const char*>(s)); }
    static CVFormatArg MakeArg(const unsigned short* s) {
        CVFormatArg a;
        a.kind = CVFormatArg::kWide;
        a.wide = s;
        return a;
    }
    static CVFormatArg MakeArg(unsigned short* s) { return MakeArg(static_cast<const unsigned short*>(s)); }
    static CVFormatArg MakeArg(const char16_t* s) { return MakeArg(reinterpret_cast<const unsigned short*>(s)); }
    static CVFormatArg MakeArg(char16_t* s) { return MakeArg(reinterpret_cast<const unsigned short*>(s)); }
    template <size_t N>
    static CVFormatArg MakeArg(const char16_t (&s)[N]) {
        return MakeArg(reinterpret_cast<const unsigned short*>(s));
    }
    template <size_t N>
    static CVFormatArg MakeArg(const char (&s)[N]) {
        return MakeArg(static_cast<const char*>(s));
    }
    template <size_t N>
    static CVFormatArg MakeArg(const unsigned short (&s)[N]) {
        return MakeArg(static_cast<const unsigned short*>(s));
    }
    template <class T>
    static CVFormatArg MakeArg(const T& v) {
        CVFormatArg a;
        a.size = static_cast<int>(sizeof(T));
        if constexpr (std::is_base_of<CVString, T>::value) {
            a.kind = CVFormatArg::kWide;
            a.wide = static_cast<const CVString&>(v);
        } else if constexpr (std::is_floating_point<T>::value) {
            a.kind = CVFormatArg::kDouble;
            a.d = static_cast<double>(v);
        } else if constexpr (std::is_enum<T>::value) {
            a.kind = CVFormatArg::kInt;
            a.i = static_cast<long long>(v);
        } else if constexpr (std::is_integral<T>::value) {
            if constexpr (std::is_signed<T>::value) {
                a.kind = CVFormatArg::kInt;
                a.i = static_cast<long long>(v);
            } else {
                a.kind = CVFormatArg::kUInt;
                a.u = static_cast<unsigned long long>(v);
            }
        } else if constexpr (std::is_pointer<T>::value || std::is_null_pointer<T>::value) {
            a.kind = CVFormatArg::kPointer;
            a.ptr = reinterpret_cast<const void*>(v);
        } else {
            static_assert(std::is_pointer<T>::value, "CVString::Format: unsupported argument type");
        }
        return a;
    }

private:
    static constexpr unsigned short kNoText[1] = {0};

    CVString& Assign(const CVString& s);
    bool Grow(int units);
    void SetText(const unsigned short* s, int units);
    // Appends n units (s may point into this string); false when out of memory.
    bool AppendUnits(const unsigned short* s, int n);
    // Invalid bytes decode as Latin-1, or as U+FFFD with replaceInvalid.
    void SetUtf8(const char* s, int bytes, bool replaceInvalid = false);
    void Release();
    friend class CVCMMap;
    friend struct CVStringHash;
    friend bool operator==(const CVString& a, const CVString& b);

    unsigned short* m_pData = nullptr;
    int m_nLen = 0;
    int m_nCap = 0;  // units, without the terminator
};

CVString operator+(const CVString& a, const CVString& b);
CVString operator+(const CVString& a, const char* b);
CVString operator+(const char* a, const CVString& b);
CVString operator+(const CVString& a, const unsigned short* b);
CVString operator+(const unsigned short* a, const CVString& b);
CVString operator+(const CVString& a, unsigned short ch);
bool operator==(const CVString& a, const char* b);
bool operator==(const CVString& a, const unsigned short* b);
bool operator!=(const CVString& a, const char* b);
bool operator!=(const CVString& a, const unsigned short* b);
bool operator<(const CVString& a, const CVString& b);

namespace vstring_detail {
inline uint64_t Load64(const unsigned short* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
inline uint32_t Load32(const unsigned short* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
}  // namespace vstring_detail

// Equal units, compared a word at a time; the last word may overlap the one
// before it.
inline bool operator==(const CVString& a, const CVString& b) {
    using vstring_detail::Load32;
    using vstring_detail::Load64;
    const int n = a.m_nLen;
    if (n != b.m_nLen) return false;
    const unsigned short* p = a.m_pData;
    const unsigned short* q = b.m_pData;
    if (n >= 4) {
        for (int i = 0; i + 4 < n; i += 4)
            if (Load64(p + i) != Load64(q + i)) return false;
        return Load64(p + n - 4) == Load64(q + n - 4);
    }
    if (n >= 2) return Load32(p) == Load32(q) && Load32(p + n - 2) == Load32(q + n - 2);
    return n == 0 || p[0] == q[0];
}
inline bool operator!=(const CVString& a, const CVString& b) { return !(a == b); }

// A CVString holds no pointer into itself.
template <>
struct VRelocatable<CVString> : std::true_type {};

// For std::unordered_map and the hash maps: four code units at a time, the
// length in the seed, every bit of the result mixed (a table may take its
// bucket from the high bits). Texts of one length that differ in one unit
// never hash equal.
struct CVStringHash {
    size_t operator()(const CVString& s) const {
        constexpr uint64_t kMul = 0xFF51AFD7ED558CCDULL;
        const unsigned short* p = s.m_pData;
        size_t n = static_cast<size_t>(s.m_nLen);
        uint64_t h = (n + 1) * 0x9E3779B97F4A7C15ULL;
        for (; n >= 4; n -= 4, p += 4) {
            h = (h ^ vstring_detail::Load64(p)) * kMul;
            h ^= h >> 29;
        }
        if (n > 0) {
            uint64_t w = p[0];
            if (n > 1) w |= uint64_t{p[1]} << 16;
            if (n > 2) w |= uint64_t{p[2]} << 32;
            h = (h ^ w) * kMul;
            h ^= h >> 29;
        }
        // splitmix64's finaliser.
        h ^= h >> 30;
        h *= 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 27;
        h *= 0x94D049BB133111EBULL;
        h ^= h >> 31;
        return static_cast<size_t>(h);
    }
};

}  // namespace _tavmo_vi

// Helpers over 16-bit units (Linux wchar_t is 32-bit: never use libc wide functions).
int _wtoi(const unsigned short* s);
size_t V_wcslen(const unsigned short* s);
int _wcsicmp(const unsigned short* a, const unsigned short* b);
char* V_strlwr(char* s);

using _tavmo_vi::CVString;
using _tavmo_vi::CVStringHash;
