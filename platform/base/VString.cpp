#include "vi/vos/VString.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "VUtf.h"
#include "vi/vos/VMem.h"

namespace _tavmo_vi {
namespace {

const unsigned short kEmptyText[1] = {0};

size_t UnitLen(const unsigned short* s) {
    if (!s) return 0;
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

int ClampLen(size_t n) { return n > static_cast<size_t>(INT_MAX / 2) ? INT_MAX / 2 : static_cast<int>(n); }

unsigned short FoldAscii(unsigned short c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned short>(c + 32) : c; }

bool IsTrimSpace(unsigned short c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int CompareUnits(const unsigned short* a, int na, const unsigned short* b, int nb, bool fold) {
    int n = na < nb ? na : nb;
    for (int i = 0; i < n; ++i) {
        unsigned short x = fold ? FoldAscii(a[i]) : a[i];
        unsigned short y = fold ? FoldAscii(b[i]) : b[i];
        if (x != y) return x < y ? -1 : 1;
    }
    if (na == nb) return 0;
    return na < nb ? -1 : 1;
}

// Leading decimal integer after white space, clamped to the int range.
template <class Unit>
int ParseInt(const Unit* s, size_t n) {
    size_t i = 0;
    auto at = [&](size_t k) -> unsigned {
        return static_cast<unsigned>(static_cast<typename std::make_unsigned<Unit>::type>(s[k]));
    };
    while (i < n && (at(i) == ' ' || (at(i) >= '\t' && at(i) <= '\r'))) ++i;
    bool neg = false;
    if (i < n && (at(i) == '+' || at(i) == '-')) {
        neg = at(i) == '-';
        ++i;
    }
    long long v = 0;
    while (i < n && at(i) >= '0' && at(i) <= '9') {
        v = v * 10 + (at(i) - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
        ++i;
    }
    if (neg) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

// ---- storage ----

void CVString::Release() {
    CVMem::Deallocate(m_pData);
    m_pData = nullptr;
    m_nLen = 0;
    m_nCap = 0;
}

bool CVString::Grow(int units) {
    if (units < 0) return false;
    if (m_pData && units <= m_nCap) return true;
    int newCap = units;
    // Geometric growth once the text has storage, so appending stays linear.
    if (m_nCap > 0) {
        long long geometric = static_cast<long long>(m_nCap) + m_nCap / 2;
        if (geometric > INT_MAX / 2) geometric = INT_MAX / 2;
        if (newCap < geometric) newCap = static_cast<int>(geometric);
    }
    if (newCap > INT_MAX / 2) return false;
    size_t bytes = (static_cast<size_t>(newCap) + 1) * sizeof(unsigned short);
    void* p = CVMem::Reallocate(m_pData, bytes, __FILE__, __LINE__);
    if (!p) return false;
    unsigned short* data = static_cast<unsigned short*>(p);
    // New units are zero, so the text stays terminated whatever is written;
    // units already there (written through GetBuffer) are kept.
    size_t from = m_pData ? static_cast<size_t>(m_nCap) + 1 : 0;
    std::memset(data + from, 0, (static_cast<size_t>(newCap) + 1 - from) * sizeof(unsigned short));
    m_pData = data;
    m_nCap = newCap;
    return true;
}

void CVString::SetText(const unsigned short* s, int units) {
    if (!s) {
        Release();
        return;
    }
    if (units < 0) units = 0;
    if (m_pData && s >= m_pData && s <= m_pData + m_nCap) {
        // Part of this string: never longer than it, no reallocation needed.
        std::memmove(m_pData, s, static_cast<size_t>(units) * sizeof(unsigned short));
        m_nLen = units;
        m_pData[units] = 0;
        return;
    }
    if (units > m_nCap || !m_pData) {
        // Exact size for a fresh text (the copy below fills it, so no zero
        // fill first); the old block goes once the new one is there.
        if (units > INT_MAX / 2) return;
        size_t bytes = (static_cast<size_t>(units) + 1) * sizeof(unsigned short);
        void* fresh = CVMem::Allocate(bytes, __FILE__, __LINE__);
        if (!fresh) return;
        CVMem::Deallocate(m_pData);
        m_pData = static_cast<unsigned short*>(fresh);
        m_nCap = units;
    }
    if (units) std::memcpy(m_pData, s, static_cast<size_t>(units) * sizeof(unsigned short));
    m_nLen = units;
    m_pData[units] = 0;
}

bool CVString::AppendUnits(const unsigned short* s, int n) {
    if (n <= 0 || !s) return true;
    long long total = static_cast<long long>(m_nLen) + n;
    if (total > INT_MAX / 2) return false;
    ptrdiff_t inside = -1;
    if (m_pData && s >= m_pData && s <= m_pData + m_nCap) inside = s - m_pData;
    if (!Grow(static_cast<int>(total))) return false;
    if (inside >= 0) s = m_pData + inside;
    std::memmove(m_pData + m_nLen, s, static_cast<size_t>(n) * sizeof(unsigned short));
    m_nLen = static_cast<int>(total);
    m_pData[m_nLen] = 0;
    return true;
}

void CVString::SetUtf8(const char* s, int bytes, bool replaceInvalid) {
    if (!s) {
        Release();
        return;
    }
    size_t n = bytes < 0 ? std::strlen(s) : static_cast<size_t>(bytes);
    const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
    const utf::Invalid mode = replaceInvalid ? utf::Invalid::kReplacement : utf::Invalid::kLatin1;
    // One decoding pass: short texts into a stack buffer then an exact block,
    // longer ones straight into a block sized for valid text, widened to the
    // most any text can need only when invalid bytes ask for more. Only the
    // terminator is written beyond the text (the capacity ends there).
    const size_t kStackUnits = 256;
    unsigned short* block;
    size_t units;
    size_t used;
    if (n <= kStackUnits) {
        unsigned short small[kStackUnits];
        units = utf::Utf8ToUtf16Some(u, n, small, kStackUnits, mode, used);
        block = static_cast<unsigned short*>(CVMem::Allocate((units + 1) * sizeof(unsigned short), __FILE__, __LINE__));
        if (!block) return;
        if (units) std::memcpy(block, small, units * sizeof(unsigned short));
    } else {
        size_t estimate = utf::EstimateUtf16(u, n);
        if (estimate > static_cast<size_t>(INT_MAX / 2)) {
            // Only texts that fit the length limit are taken.
            estimate = utf::Utf8ToUtf16(u, n, nullptr, 0, mode);
            if (estimate > static_cast<size_t>(INT_MAX / 2)) return;
        }
        block =
            static_cast<unsigned short*>(CVMem::Allocate((estimate + 1) * sizeof(unsigned short), __FILE__, __LINE__));
        if (!block) return;
        units = utf::Utf8ToUtf16Some(u, n, block, estimate, mode, used);
        if (used < n) {
            size_t most = units + (n - used);
            void* wider = CVMem::Reallocate(block, (most + 1) * sizeof(unsigned short), __FILE__, __LINE__);
            if (!wider) {
                CVMem::Deallocate(block);
                return;
            }
            block = static_cast<unsigned short*>(wider);
            size_t rest;
            units += utf::Utf8ToUtf16Some(u + used, n - used, block + units, most - units, mode, rest);
            if (units > static_cast<size_t>(INT_MAX / 2)) {
                CVMem::Deallocate(block);
                return;
            }
            if (units < most - most / 4) {
                void* fit = CVMem::Reallocate(block, (units + 1) * sizeof(unsigned short), __FILE__, __LINE__);
                if (fit) block = static_cast<unsigned short*>(fit);
            }
        }
    }
    block[units] = 0;
    CVMem::Deallocate(m_pData);
    m_pData = block;
    m_nLen = m_nCap = static_cast<int>(units);
}

// ---- construction ----

CVString::CVString() = default;

CVString::CVString(const CVString& s) {
    if (s.m_pData) SetText(s.m_pData, s.m_nLen);
}

CVString::CVString(CVString&& s) noexcept : m_pData(s.m_pData), m_nLen(s.m_nLen), m_nCap(s.m_nCap) {
    s.m_pData = nullptr;
    s.m_nLen = s.m_nCap = 0;
}

CVString::CVString(const char* utf8) { SetUtf8(utf8, -1); }

CVString::CVString(const char* utf8, int byteLen) { SetUtf8(utf8, byteLen); }

CVString::CVString(const unsigned short* s) { SetText(s, ClampLen(UnitLen(s))); }

CVString::CVString(const unsigned short* s, int units) {
    if (s && units < 0) units = ClampLen(UnitLen(s));
    SetText(s, units);
}

CVString::CVString(const short* s) : CVString(reinterpret_cast<const unsigned short*>(s)) {}

CVString::CVString(const char16_t* s) : CVString(reinterpret_cast<const unsigned short*>(s)) {}

CVString::~CVString() { CVMem::Deallocate(m_pData); }

CVString& CVString::Assign(const CVString& s) {
    if (this != &s) {
        if (s.m_pData) {
            SetText(s.m_pData, s.m_nLen);
        } else {
            Release();
        }
    }
    return *this;
}

CVString& CVString::operator=(CVString&& s) noexcept {
    if (this != &s) {
        CVMem::Deallocate(m_pData);
        m_pData = s.m_pData;
        m_nLen = s.m_nLen;
        m_nCap = s.m_nCap;
        s.m_pData = nullptr;
        s.m_nLen = s.m_nCap = 0;
    }
    return *this;
}

CVString& CVString::operator=(const char* utf8) {
    SetUtf8(utf8, -1);
    return *this;
}

CVString& CVString::operator=(const unsigned short* s) {
    SetText(s, ClampLen(UnitLen(s)));
    return *this;
}

CVString& CVString::operator=(const char16_t* s) { return *this = reinterpret_cast<const unsigned short*>(s); }

void CVString::Empty() { Release(); }

// ---- buffer access ----

unsigned short* CVString::GetBuffer(int minLen) {
    if (minLen <= 0 && !m_pData) return nullptr;
    if (minLen < m_nLen) minLen = m_nLen;
    if (!Grow(minLen)) return nullptr;
    return m_pData;
}

unsigned short* CVString::GetBufferSetLength(int n) {
    if (n < 0) return nullptr;
    if (!Grow(n)) return nullptr;
    if (n > m_nLen) std::memset(m_pData + m_nLen, 0, static_cast<size_t>(n - m_nLen) * sizeof(unsigned short));
    m_nLen = n;
    m_pData[n] = 0;
    return m_pData;
}

void CVString::ReleaseBuffer(int newLen) {
    if (!m_pData) {
        m_nLen = 0;
        return;
    }
    if (newLen < 0) {
        int n = 0;
        while (n < m_nCap && m_pData[n]) ++n;
        newLen = n;
    }
    if (newLen > m_nCap) newLen = m_nCap;
    m_nLen = newLen;
    m_pData[newLen] = 0;
}

unsigned short CVString::GetAt(int i) const { return (i >= 0 && i < m_nLen) ? m_pData[i] : 0; }

void CVString::SetAt(int i, unsigned short ch) {
    if (i >= 0 && i < m_nLen) m_pData[i] = ch;
}

// ---- comparison ----

int CVString::Compare(const CVString& s) const { return CompareUnits(*this, m_nLen, s, s.m_nLen, false); }

int CVString::Compare(const unsigned short* s) const {
    return CompareUnits(*this, m_nLen, s ? s : kEmptyText, ClampLen(UnitLen(s)), false);
}

int CVString::CompareNoCase(const CVString& s) const { return CompareUnits(*this, m_nLen, s, s.m_nLen, true); }

int CVString::CompareNoCase(const unsigned short* s) const {
    return CompareUnits(*this, m_nLen, s ? s : kEmptyText, ClampLen(UnitLen(s)), true);
}

// ---- appending ----

CVString& CVString::operator+=(const CVString& s) {
    if (s.m_pData) {
        if (!m_pData) Grow(0);
        AppendUnits(s.m_pData, s.m_nLen);
    }
    return *this;
}

CVString& CVString::operator+=(const char* utf8) {
    if (!utf8) return *this;
    if (!m_pData) Grow(0);
    if (*utf8) *this += CVString(utf8);
    return *this;
}

CVString& CVString::operator+=(const unsigned short* s) {
    if (!s) return *this;
    if (!m_pData) Grow(0);
    AppendUnits(s, ClampLen(UnitLen(s)));
    return *this;
}

CVString& CVString::operator+=(unsigned short ch) {
    AppendUnits(&ch, 1);
    return *this;
}

CVString& CVString::operator+=(char ch) {
    unsigned short u = static_cast<unsigned char>(ch);
    AppendUnits(&u, 1);
    return *this;
}

// ---- searching ----

int CVString::Find(const CVString& s, int start) const {
    if (start < 0) start = 0;
    if (start > m_nLen) return -1;
    int n = s.m_nLen;
    if (n == 0) return start;
    const unsigned short* p = s;
    for (int i = start; i + n <= m_nLen; ++i) {
        if (m_pData[i] == p[0] && std::memcmp(m_pData + i, p, static_cast<size_t>(n) * sizeof(unsigned short)) == 0)
            return i;
    }
    return -1;
}

int CVString::Find(unsigned short ch, int start) const {
    if (start < 0) start = 0;
    for (int i = start; i < m_nLen; ++i) {
        if (m_pData[i] == ch) return i;
    }
    return -1;
}

int CVString::ReverseFind(unsigned short ch) const {
    for (int i = m_nLen - 1; i >= 0; --i) {
        if (m_pData[i] == ch) return i;
    }
    return -1;
}

int CVString::FindOneOf(const CVString& set) const {
    const unsigned short* p = set;
    for (int i = 0; i < m_nLen; ++i) {
        for (int k = 0; k < set.m_nLen; ++k) {
            if (m_pData[i] == p[k]) return i;
        }
    }
    return -1;
}

// ---- substrings ----

CVString CVString::Left(int n) const {
    if (n < 0) n = 0;
    if (n > m_nLen) n = m_nLen;
    return CVString(static_cast<const unsigned short*>(*this), n);
}

CVString CVString::Mid(int first) const { return Mid(first, m_nLen); }

CVString CVString::Mid(int first, int n) const {
    if (first < 0) first = 0;
    if (first > m_nLen) first = m_nLen;
    if (n < 0) n = 0;
    if (n > m_nLen - first) n = m_nLen - first;
    return CVString(static_cast<const unsigned short*>(*this) + first, n);
}

CVString CVString::Right(int n) const {
    if (n < 0) n = 0;
    if (n > m_nLen) n = m_nLen;
    return CVString(static_cast<const unsigned short*>(*this) + (m_nLen - n), n);
}

// ---- editing ----

int CVString::Insert(int i, const CVString& s) {
    if (s.m_nLen == 0) return m_nLen;
    if (i < 0) i = 0;
    if (i > m_nLen) i = m_nLen;
    CVString copy;
    const unsigned short* src = s;
    if (&s == this) {
        copy = s;
        src = copy;
    }
    int n = s.m_nLen;
    long long total = static_cast<long long>(m_nLen) + n;
    if (total > INT_MAX / 2 || !Grow(static_cast<int>(total))) return m_nLen;
    std::memmove(m_pData + i + n, m_pData + i, static_cast<size_t>(m_nLen - i) * sizeof(unsigned short));
    std::memcpy(m_pData + i, src, static_cast<size_t>(n) * sizeof(unsigned short));
    m_nLen = static_cast<int>(total);
    m_pData[m_nLen] = 0;
    return m_nLen;
}

int CVString::Insert(int i, unsigned short ch) {
    CVString one(&ch, 1);
    return Insert(i, one);
}

int CVString::Delete(int i, int n) {
    if (i < 0) i = 0;
    if (n <= 0 || i >= m_nLen) return m_nLen;
    if (n > m_nLen - i) n = m_nLen - i;
    std::memmove(m_pData + i, m_pData + i + n, static_cast<size_t>(m_nLen - i - n) * sizeof(unsigned short));
    m_nLen -= n;
    m_pData[m_nLen] = 0;
    return m_nLen;
}

int CVString::Replace(const CVString& oldText, const CVString& newText) {
    if (oldText.m_nLen == 0 || m_nLen == 0) return 0;
    int count = 0;
    for (int at = Find(oldText, 0); at >= 0; at = Find(oldText, at + oldText.m_nLen)) ++count;
    if (count == 0) return 0;
    long long total =
        static_cast<long long>(m_nLen) + static_cast<long long>(count) * (newText.m_nLen - oldText.m_nLen);
    if (total > INT_MAX / 2) return 0;
    CVString out;
    if (!out.Grow(static_cast<int>(total))) return 0;
    int from = 0;
    for (int at = Find(oldText, 0); at >= 0; at = Find(oldText, at + oldText.m_nLen)) {
        out.AppendUnits(m_pData + from, at - from);
        out.AppendUnits(newText, newText.m_nLen);
        from = at + oldText.m_nLen;
    }
    out.AppendUnits(m_pData + from, m_nLen - from);
    *this = std::move(out);
    return count;
}

int CVString::Replace(unsigned short oldCh, unsigned short newCh) {
    int count = 0;
    for (int i = 0; i < m_nLen; ++i) {
        if (m_pData[i] == oldCh) {
            m_pData[i] = newCh;
            ++count;
        }
    }
    return count;
}

int CVString::Remove(unsigned short ch) {
    int w = 0;
    for (int r = 0; r < m_nLen; ++r) {
        if (m_pData[r] != ch) m_pData[w++] = m_pData[r];
    }
    int removed = m_nLen - w;
    if (m_pData) {
        m_nLen = w;
        m_pData[w] = 0;
    }
    return removed;
}

CVString& CVString::MakeLower() {
    for (int i = 0; i < m_nLen; ++i) m_pData[i] = FoldAscii(m_pData[i]);
    return *this;
}

CVString& CVString::MakeUpper() {
    for (int i = 0; i < m_nLen; ++i) {
        if (m_pData[i] >= 'a' && m_pData[i] <= 'z') m_pData[i] = static_cast<unsigned short>(m_pData[i] - 32);
    }
    return *this;
}

CVString& CVString::TrimLeft() {
    int i = 0;
    while (i < m_nLen && IsTrimSpace(m_pData[i])) ++i;
    Delete(0, i);
    return *this;
}

CVString& CVString::TrimRight() {
    int n = m_nLen;
    while (n > 0 && IsTrimSpace(m_pData[n - 1])) --n;
    if (n < m_nLen) {
        m_nLen = n;
        m_pData[n] = 0;
    }
    return *this;
}

CVString& CVString::Trim() {
    TrimRight();
    return TrimLeft();
}

CVString& CVString::TrimLeft(unsigned short ch) {
    int i = 0;
    while (i < m_nLen && m_pData[i] == ch) ++i;
    Delete(0, i);
    return *this;
}

CVString& CVString::TrimRight(unsigned short ch) {
    int n = m_nLen;
    while (n > 0 && m_pData[n - 1] == ch) --n;
    if (n < m_nLen) {
        m_nLen = n;
        m_pData[n] = 0;
    }
    return *this;
}

int CVString::ConvertToInt() const {
    return ParseInt(static_cast<const unsigned short*>(*this), static_cast<size_t>(m_nLen));
}

// ---- formatting ----

namespace {

struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = -1;
    int prec = -1;
};

// printf of one number through the C library, with the directive rebuilt.
template <class V>
void AppendPrintf(CVString& out, const Spec& sp, const char* length, char conv, V v) {
    char fmt[32];
    char* f = fmt;
    *f++ = '%';
    if (sp.left) *f++ = '-';
    if (sp.plus) *f++ = '+';
    if (sp.space) *f++ = ' ';
    if (sp.alt) *f++ = '#';
    if (sp.zero) *f++ = '0';
    if (sp.width >= 0) *f++ = '*';
    if (sp.prec >= 0) {
        *f++ = '.';
        *f++ = '*';
    }
    for (const char* l = length; *l; ++l) *f++ = *l;
    *f++ = conv;
    *f = 0;
    char small[128];
    int w = sp.width >= 0 ? sp.width : 0;
    int p = sp.prec >= 0 ? sp.prec : 0;
    int n;
    if (sp.width >= 0 && sp.prec >= 0) {
        n = std::snprintf(small, sizeof small, fmt, w, p, v);
    } else if (sp.width >= 0) {
        n = std::snprintf(small, sizeof small, fmt, w, v);
    } else if (sp.prec >= 0) {
        n = std::snprintf(small, sizeof small, fmt, p, v);
    } else {
        n = std::snprintf(small, sizeof small, fmt, v);
    }
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        out += small;
        return;
    }
    // Wide field or huge double: size it exactly.
    void* block = CVMem::Allocate(static_cast<size_t>(n) + 1, __FILE__, __LINE__);
    if (!block) return;
    char* big = static_cast<char*>(block);
    if (sp.width >= 0 && sp.prec >= 0) {
        std::snprintf(big, static_cast<size_t>(n) + 1, fmt, w, p, v);
    } else if (sp.width >= 0) {
        std::snprintf(big, static_cast<size_t>(n) + 1, fmt, w, v);
    } else if (sp.prec >= 0) {
        std::snprintf(big, static_cast<size_t>(n) + 1, fmt, p, v);
    } else {
        std::snprintf(big, static_cast<size_t>(n) + 1, fmt, v);
    }
    out += big;
    CVMem::Deallocate(block);
}

// Appends text padded to the field width with spaces.
void AppendPadded(CVString& out, const Spec& sp, const unsigned short* text, int n) {
    int pad = sp.width > n ? sp.width - n : 0;
    if (!sp.left) {
        for (int i = 0; i < pad; ++i) out += static_cast<unsigned short>(' ');
    }
    out += CVString(text, n);
    if (sp.left) {
        for (int i = 0; i < pad; ++i) out += static_cast<unsigned short>(' ');
    }
}

void AppendText(CVString& out, const Spec& sp, const CVFormatArg& a) {
    CVString text;
    if (a.kind == CVFormatArg::kWide) {
        text = a.wide ? a.wide : reinterpret_cast<const unsigned short*>(u"(null)");
    } else {
        text = a.narrow ? a.narrow : "(null)";
    }
    int n = text.GetLength();
    if (sp.prec >= 0 && sp.prec < n) {
        n = sp.prec;
        // Never split a surrogate pair.
        if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    }
    AppendPadded(out, sp, text, n);
}

void AppendPointer(CVString& out, const Spec& sp, unsigned long long v) {
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "0x%llx", v);
    unsigned short units[24];
    for (int i = 0; i < n; ++i) units[i] = static_cast<unsigned char>(buf[i]);
    AppendPadded(out, sp, units, n);
}

unsigned long long AsUnsigned(const CVFormatArg& a) {
    if (a.kind == CVFormatArg::kUInt) return a.u;
    unsigned long long u = static_cast<unsigned long long>(a.i);
    if (a.size > 0 && a.size < 8) u &= (1ULL << (a.size * 8)) - 1;
    return u;
}

void AppendSigned(CVString& out, const Spec& sp, const CVFormatArg& a) {
    if (a.kind == CVFormatArg::kUInt && a.u > static_cast<unsigned long long>(LLONG_MAX)) {
        AppendPrintf(out, sp, "ll", 'u', a.u);
    } else {
        long long v = a.kind == CVFormatArg::kUInt ? static_cast<long long>(a.u) : a.i;
        AppendPrintf(out, sp, "ll", 'd', v);
    }
}

void AppendCodePoint(CVString& out, const Spec& sp, unsigned long long cp) {
    unsigned short units[2];
    int n = 0;
    if (cp == 0) {
        n = 0;
    } else if (cp >= 0x10000 && cp <= 0x10FFFF) {
        unsigned long long v = cp - 0x10000;
        units[0] = static_cast<unsigned short>(0xD800 + (v >> 10));
        units[1] = static_cast<unsigned short>(0xDC00 + (v & 0x3FF));
        n = 2;
    } else if (cp > 0x10FFFF) {
        units[0] = 0xFFFD;
        n = 1;
    } else {
        units[0] = static_cast<unsigned short>(cp);
        n = 1;
    }
    AppendPadded(out, sp, units, n);
}

bool IsDigit(unsigned short c) { return c >= '0' && c <= '9'; }

// Conversions the formatter knows; others are copied as they stand.
bool IsConversion(unsigned short c) {
    return c != 0 && c < 0x80 && std::strchr("diuxXocfFeEgGaAsSpn", static_cast<char>(c)) != nullptr;
}

}  // namespace

int CVString::FormatList(const char* fmt, const CVFormatArg* args, int count) {
    return FormatListWide(CVString(fmt), args, count);
}

int CVString::FormatListWide(const CVString& fmt, const CVFormatArg* args, int count) {
    CVString out;
    out.Grow(fmt.GetLength() + 16);
    const unsigned short* f = fmt;
    int n = fmt.GetLength();
    int next = 0;
    int i = 0;
    while (i < n) {
        if (f[i] != '%') {
            int run = i;
            while (run < n && f[run] != '%') ++run;
            out.AppendUnits(f + i, run - i);
            i = run;
            continue;
        }
        int start = i++;
        if (i < n && f[i] == '%') {
            out += static_cast<unsigned short>('%');
            ++i;
            continue;
        }
        Spec sp;
        for (; i < n; ++i) {
            unsigned short c = f[i];
            if (c == '-') {
                sp.left = true;
            } else if (c == '+') {
                sp.plus = true;
            } else if (c == ' ') {
                sp.space = true;
            } else if (c == '#') {
                sp.alt = true;
            } else if (c == '0') {
                sp.zero = true;
            } else {
                break;
            }
        }
        bool missing = false;
        auto takeInt = [&](int& dst) {
            if (next >= count) {
                missing = true;
                return;
            }
            const CVFormatArg& a = args[next++];
            long long v = a.kind == CVFormatArg::kInt    ? a.i
                          : a.kind == CVFormatArg::kUInt ? static_cast<long long>(a.u)
                                                         : 0;
            if (v > 100000) v = 100000;
            if (v < -100000) v = -100000;
            dst = static_cast<int>(v);
        };
        if (i < n && f[i] == '*') {
            ++i;
            int w = 0;
            takeInt(w);
            if (w < 0) {
                sp.left = true;
                w = -w;
            }
            if (!missing) sp.width = w;
        } else {
            int w = 0;
            bool any = false;
            while (i < n && IsDigit(f[i])) {
                if (w < 100000) w = w * 10 + (f[i] - '0');
                any = true;
                ++i;
            }
            if (any) sp.width = w;
        }
        if (i < n && f[i] == '.') {
            ++i;
            if (i < n && f[i] == '*') {
                ++i;
                takeInt(sp.prec);
                if (sp.prec < 0) sp.prec = -1;
            } else {
                int p = 0;
                while (i < n && IsDigit(f[i])) {
                    if (p < 100000) p = p * 10 + (f[i] - '0');
                    ++i;
                }
                sp.prec = p;
            }
        }
        while (i < n &&
               (f[i] == 'h' || f[i] == 'l' || f[i] == 'L' || f[i] == 'q' || f[i] == 'j' || f[i] == 'z' || f[i] == 't'))
            ++i;
        if (i >= n) {
            out.AppendUnits(f + start, n - start);
            break;
        }
        unsigned short conv = f[i++];
        if (!IsConversion(conv) || missing || next >= count) {
            out.AppendUnits(f + start, i - start);
            continue;
        }
        const CVFormatArg& a = args[next++];
        if (conv == 'n') continue;
        bool isInt = a.kind == CVFormatArg::kInt || a.kind == CVFormatArg::kUInt;
        bool isText = a.kind == CVFormatArg::kNarrow || a.kind == CVFormatArg::kWide;
        switch (conv) {
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o':
            case 'c':
                if (isInt) {
                    if (conv == 'd' || conv == 'i') {
                        AppendSigned(out, sp, a);
                    } else if (conv == 'c') {
                        AppendCodePoint(out, sp, AsUnsigned(a));
                    } else {
                        AppendPrintf(out, sp, "ll", static_cast<char>(conv), AsUnsigned(a));
                    }
                } else if (a.kind == CVFormatArg::kDouble) {
                    AppendPrintf(out, sp, "", 'g', a.d);
                } else if (isText) {
                    AppendText(out, sp, a);
                } else {
                    AppendPointer(out, sp, reinterpret_cast<uintptr_t>(a.ptr));
                }
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (a.kind == CVFormatArg::kDouble) {
                    AppendPrintf(out, sp, "", static_cast<char>(conv), a.d);
                } else if (a.kind == CVFormatArg::kInt) {
                    AppendPrintf(out, sp, "", static_cast<char>(conv), static_cast<double>(a.i));
                } else if (a.kind == CVFormatArg::kUInt) {
                    AppendPrintf(out, sp, "", static_cast<char>(conv), static_cast<double>(a.u));
                } else if (isText) {
                    AppendText(out, sp, a);
                } else {
                    AppendPointer(out, sp, reinterpret_cast<uintptr_t>(a.ptr));
                }
                break;
            case 's':
            case 'S':
                if (isText) {
                    AppendText(out, sp, a);
                } else if (isInt) {
                    Spec plain = sp;
                    plain.prec = -1;
                    AppendSigned(out, plain, a);
                } else if (a.kind == CVFormatArg::kDouble) {
                    Spec plain = sp;
                    plain.prec = -1;
                    AppendPrintf(out, plain, "", 'g', a.d);
                } else {
                    AppendPointer(out, sp, reinterpret_cast<uintptr_t>(a.ptr));
                }
                break;
            case 'p':
                if (a.kind == CVFormatArg::kPointer) {
                    AppendPointer(out, sp, reinterpret_cast<uintptr_t>(a.ptr));
                } else if (isInt) {
                    AppendPointer(out, sp, AsUnsigned(a));
                } else if (a.kind == CVFormatArg::kDouble) {
                    AppendPrintf(out, sp, "", 'g', a.d);
                } else {
                    AppendText(out, sp, a);
                }
                break;
            default:
                break;
        }
    }
    if (!out.m_pData) out.Grow(0);
    *this = std::move(out);
    return m_nLen;
}

// ---- free operators ----

CVString operator+(const CVString& a, const CVString& b) {
    CVString r(a);
    r += b;
    return r;
}
CVString operator+(const CVString& a, const char* b) {
    CVString r(a);
    r += b;
    return r;
}
CVString operator+(const char* a, const CVString& b) {
    CVString r(a);
    r += b;
    return r;
}
CVString operator+(const CVString& a, const unsigned short* b) {
    CVString r(a);
    r += b;
    return r;
}
CVString operator+(const unsigned short* a, const CVString& b) {
    CVString r(a);
    r += b;
    return r;
}
CVString operator+(const CVString& a, unsigned short ch) {
    CVString r(a);
    r += ch;
    return r;
}

bool operator==(const CVString& a, const char* b) { return a.Compare(CVString(b)) == 0; }
bool operator==(const CVString& a, const unsigned short* b) { return a.Compare(b) == 0; }
bool operator!=(const CVString& a, const char* b) { return !(a == b); }
bool operator!=(const CVString& a, const unsigned short* b) { return !(a == b); }
bool operator<(const CVString& a, const CVString& b) { return a.Compare(b) < 0; }

}  // namespace _tavmo_vi

// ---- helpers over 16-bit units ----

int _wtoi(const unsigned short* s) {
    if (!s) return 0;
    return _tavmo_vi::ParseInt(s, V_wcslen(s));
}

size_t V_wcslen(const unsigned short* s) { return _tavmo_vi::UnitLen(s); }

int _wcsicmp(const unsigned short* a, const unsigned short* b) {
    static const unsigned short empty[1] = {0};
    if (!a) a = empty;
    if (!b) b = empty;
    for (;; ++a, ++b) {
        unsigned short x = _tavmo_vi::FoldAscii(*a), y = _tavmo_vi::FoldAscii(*b);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

char* V_strlwr(char* s) {
    if (!s) return s;
    for (char* p = s; *p; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
    }
    return s;
}
