// CNaviAString: the walking engine's 8-bit, zero-terminated string. The
// buffer is null or an NMalloc block of exactly length + 1 bytes; every
// change allocates a new exact-size buffer. An empty string is either a null
// buffer or a one-byte buffer; only Compare(const char*) tells them apart.
//
// Threads: one thread at a time may change a string; any number may read one
// that nobody changes.
#pragma once

namespace walk_navi {

class CNaviAString {
public:
    // Assignment refuses longer texts (the string keeps its old text).
    static const int kMaxLength = 10240000;

    CNaviAString() = default;
    // A copy of s (a one-byte buffer for an empty s); null s gives a null buffer.
    CNaviAString(const char* s);
    CNaviAString(const CNaviAString& o);
    virtual ~CNaviAString();

    // Null or too long: unchanged. Empty: null buffer. Failed allocation: null buffer.
    CNaviAString& operator=(const char* s);
    CNaviAString& operator=(const CNaviAString& o);
    // Null: unchanged; failed allocation: unchanged.
    CNaviAString& operator+=(const char* s);
    CNaviAString& operator+=(const CNaviAString& o);

    // The byte at i as 0..255; 0 for a null buffer or i outside 0..length.
    int operator[](int i) const;
    int GetLength() const;
    // The buffer itself, possibly null; the string keeps ownership.
    char* GetBuffer() const { return m_buf; }

    // printf rules; results of any length are kept whole. An empty result
    // leaves a null buffer; a failed allocation changes nothing.
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // count bytes from start into out (clipped to the end); out ends empty
    // when there is nothing to take. out may be this string.
    void Mid(int start, int count, CNaviAString& out) const;
    // Bytes start through end, both included; empty unless end > start.
    CNaviAString Mid(int start, int end) const;
    void Left(int n, CNaviAString& out) const;
    // The last n bytes (a negative n counts as 0).
    void Right(int n, CNaviAString& out) const;
    // Index of the first byte ch at or after start (negative counts as 0); -1 if none.
    int Find(int ch, int start) const;
    // Index of the last byte ch; -1 if none.
    int RFind(int ch) const;
    int IsEmpty() const;
    // 1 when the text is exactly "null" (SplitString's empty piece).
    int IsEmpty2() const;
    // s null/empty: 0 when this is empty, else 1. Null buffer: 1. Else strcmp.
    int Compare(const char* s) const;
    // Both empty 0; only this non-empty 1; only o non-empty -1; else strcmp.
    int Compare(const CNaviAString& o) const;

private:
    void Take(char* buf);

    char* m_buf = nullptr;
};

}  // namespace walk_navi
