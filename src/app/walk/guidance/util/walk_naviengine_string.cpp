#include "app/walk/guidance/util/walk_naviengine_string.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {
namespace {

char* CopyText(const char* s, size_t n) {
    if (n + 1 > 0xFFFFFFFFu) return nullptr;
    char* p = static_cast<char*>(NMalloc(static_cast<unsigned>(n + 1), __FILE__, __LINE__));
    if (p && n) std::memcpy(p, s, n);
    return p;
}

}  // namespace

CNaviAString::CNaviAString(const char* s) {
    if (s) m_buf = CopyText(s, std::strlen(s));
}

CNaviAString::CNaviAString(const CNaviAString& o) {
    if (o.m_buf) m_buf = CopyText(o.m_buf, std::strlen(o.m_buf));
}

CNaviAString::~CNaviAString() { NFree(m_buf); }

void CNaviAString::Take(char* buf) {
    NFree(m_buf);
    m_buf = buf;
}

CNaviAString& CNaviAString::operator=(const char* s) {
    if (!s || s == m_buf) return *this;
    size_t n = strnlen(s, static_cast<size_t>(kMaxLength) + 1);
    if (n > static_cast<size_t>(kMaxLength)) return *this;
    Take(n ? CopyText(s, n) : nullptr);
    return *this;
}

CNaviAString& CNaviAString::operator=(const CNaviAString& o) {
    if (this == &o) return *this;
    return *this = o.m_buf;
}

CNaviAString& CNaviAString::operator+=(const char* s) {
    if (!s) return *this;
    size_t a = m_buf ? std::strlen(m_buf) : 0;
    size_t b = std::strlen(s);
    if (a + b + 1 > 0xFFFFFFFFu) return *this;
    char* p = static_cast<char*>(NMalloc(static_cast<unsigned>(a + b + 1), __FILE__, __LINE__));
    if (!p) return *this;
    if (a) std::memcpy(p, m_buf, a);
    if (b) std::memcpy(p + a, s, b);  // s may be this string's own buffer: copied before the free
    Take(p);
    return *this;
}

CNaviAString& CNaviAString::operator+=(const CNaviAString& o) { return *this += o.m_buf; }

int CNaviAString::operator[](int i) const {
    if (!m_buf || i < 0 || i > GetLength()) return 0;
    return static_cast<unsigned char>(m_buf[i]);
}

int CNaviAString::GetLength() const { return m_buf ? static_cast<int>(std::strlen(m_buf)) : 0; }

void CNaviAString::Format(const char* fmt, ...) {
    if (!fmt) return;
    char work[512];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(work, sizeof(work), fmt, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof(work)) {
        *this = work;
        return;
    }
    // Longer results are formatted whole into a block of their own size.
    char* big = static_cast<char*>(NMalloc(static_cast<unsigned>(n) + 1, __FILE__, __LINE__));
    if (!big) return;
    va_start(args, fmt);
    std::vsnprintf(big, static_cast<size_t>(n) + 1, fmt, args);
    va_end(args);
    *this = big;
    NFree(big);
}

void CNaviAString::Mid(int start, int count, CNaviAString& out) const {
    int length = GetLength();
    // Read the source before out is emptied: out may be this string.
    char* piece = nullptr;
    if (start >= 0 && start < length && count > 0) {
        if (count > length - start) count = length - start;
        piece = CopyText(m_buf + start, static_cast<size_t>(count));
    }
    out.Take(nullptr);
    if (!piece) return;
    out = piece;
    NFree(piece);
}

CNaviAString CNaviAString::Mid(int start, int end) const {
    CNaviAString result;
    if (end > start) Mid(start, end - start + 1, result);
    return result;
}

void CNaviAString::Left(int n, CNaviAString& out) const { Mid(0, n, out); }

void CNaviAString::Right(int n, CNaviAString& out) const {
    if (n < 0) n = 0;
    int length = GetLength();
    Mid(length > n ? length - n : 0, n, out);
}

int CNaviAString::Find(int ch, int start) const {
    int length = GetLength();
    if (length == 0 || start >= length) return -1;
    if (start < 0) start = 0;
    const char* hit = static_cast<const char*>(std::memchr(m_buf + start, static_cast<char>(ch), static_cast<size_t>(length - start)));
    return hit ? static_cast<int>(hit - m_buf) : -1;
}

int CNaviAString::RFind(int ch) const {
    if (!m_buf) return -1;
    const char* hit = std::strrchr(m_buf, static_cast<char>(ch));
    if (!hit || static_cast<char>(ch) == '\0') return -1;
    return static_cast<int>(hit - m_buf);
}

int CNaviAString::IsEmpty() const { return GetLength() == 0 ? 1 : 0; }

int CNaviAString::IsEmpty2() const { return m_buf && std::strcmp(m_buf, "null") == 0 ? 1 : 0; }

int CNaviAString::Compare(const char* s) const {
    if (!s || !*s) return IsEmpty() ? 0 : 1;
    if (!m_buf) return 1;
    return std::strcmp(m_buf, s);
}

int CNaviAString::Compare(const CNaviAString& o) const {
    int a = GetLength();
    int b = o.GetLength();
    if (a == 0 && b == 0) return 0;
    if (a && b) return std::strcmp(m_buf, o.m_buf);
    return a ? 1 : -1;
}

}  // namespace walk_navi
