// Value types and containers of the popup toolkit: byte strings (UTF-8) with
// an inline buffer, point/size/rectangle records, a growable pointer array, a
// growable value array and a string-keyed hash map of pointers. Memory comes
// from CVMem; a failed allocation leaves the object as it was.
//
// Threads: one thread at a time may change an object; any number may read
// one that nobody changes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace _tavmo_framework {

struct tagPOINT {
    int x;
    int y;
};
struct tagSIZE {
    int cx;
    int cy;
};
struct tagRECT {
    int left;
    int top;
    int right;
    int bottom;
};

// One UTF-8 character from p: null for null and at the terminating NUL. A
// NUL inside a multi-byte sequence ends the step there.
const char* CharNext(const char* p);
inline char* CharNext(char* p) { return const_cast<char*>(CharNext(static_cast<const char*>(p))); }

class CPopPoint : public tagPOINT {
public:
    CPopPoint() : tagPOINT{0, 0} {}
    CPopPoint(const tagPOINT& p) : tagPOINT(p) {}
    CPopPoint(int x_, int y_) : tagPOINT{x_, y_} {}
};

class CPopSize : public tagSIZE {
public:
    CPopSize() : tagSIZE{0, 0} {}
    CPopSize(const tagSIZE& s) : tagSIZE(s) {}
    CPopSize(const tagRECT& r) : tagSIZE{r.right - r.left, r.bottom - r.top} {}
    CPopSize(int cx_, int cy_) : tagSIZE{cx_, cy_} {}
};

// Rectangles may have top below bottom after vertical mirroring: the height
// is always the absolute difference.
class CPopRect : public tagRECT {
public:
    CPopRect() : tagRECT{0, 0, 0, 0} {}
    CPopRect(const tagRECT& r) : tagRECT(r) {}
    CPopRect(int l, int t, int r, int b) : tagRECT{l, t, r, b} {}
    int GetWidth() const { return right - left; }
    int GetHeight() const { return bottom > top ? bottom - top : top - bottom; }
    void Empty() { left = top = right = bottom = 0; }
    bool IsNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    void Join(const tagRECT& r);
    void Normalize();
};

// Texts of up to kMaxInline bytes live in the inline buffer, longer ones in
// a heap block the string owns. Always NUL-terminated.
class CPopString {
public:
    static constexpr int kMaxInline = 62;

    CPopString();
    CPopString(char ch);
    CPopString(const char* text, int length = -1);
    CPopString(const CPopString& other);
    ~CPopString();

    void Assign(const char* text, int length = -1);
    void Append(const char* text);
    void Empty();
    bool IsEmpty() const { return m_pstr[0] == '\0'; }
    int GetLength() const;
    const char* GetData() const { return m_pstr; }
    operator const char*() const { return m_pstr; }
    bool IsInline() const { return m_pstr == m_szBuffer; }

    char GetAt(int index) const;
    char operator[](int index) const { return GetAt(index); }
    void SetAt(int index, char ch);

    CPopString& operator=(const CPopString& other);
    CPopString& operator=(const char* text);
    CPopString& operator=(char ch);
    CPopString operator+(const CPopString& other) const;
    CPopString operator+(const char* text) const;
    CPopString& operator+=(const CPopString& other);
    CPopString& operator+=(const char* text);
    CPopString& operator+=(char ch);

    int Compare(const char* text) const;
    // Case-sensitive, as Compare.
    int CompareNoCase(const char* text) const;
    bool operator==(const char* text) const { return Compare(text) == 0; }
    bool operator!=(const char* text) const { return Compare(text) != 0; }
    bool operator<(const char* text) const { return Compare(text) < 0; }
    bool operator<=(const char* text) const { return Compare(text) <= 0; }
    bool operator>(const char* text) const { return Compare(text) > 0; }
    bool operator>=(const char* text) const { return Compare(text) >= 0; }

    CPopString Left(int n) const;
    CPopString Mid(int start, int n = -1) const;
    CPopString Right(int n) const;
    int Find(char ch, int start = 0) const;
    int Find(const char* text, int start = 0) const;
    int ReverseFind(char ch) const;
    // Every occurrence, left to right; inserted text is not searched again.
    int Replace(const char* from, const char* to);
    int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    char* m_pstr;
    char m_szBuffer[kMaxInline + 2];
};

// Untyped pointers the array does not own. Grows to twice its size, 11
// slots first.
class CStdPtrArray {
public:
    explicit CStdPtrArray(int preallocated = 0);
    CStdPtrArray(const CStdPtrArray& other);
    CStdPtrArray& operator=(const CStdPtrArray&) = delete;
    ~CStdPtrArray();

    void Empty();
    void Resize(int size);
    bool IsEmpty() const { return m_nCount == 0; }
    int Find(void* p) const;
    bool Add(void* p);
    bool SetAt(int index, void* p);
    bool InsertAt(int index, void* p);
    bool Remove(int index);
    int GetSize() const { return m_nCount; }
    void** GetData() { return m_ppVoid; }
    void* GetAt(int index) const;
    void* operator[](int index) const;

private:
    bool Grow();

    void** m_ppVoid = nullptr;
    int m_nCount = 0;
    int m_nAllocated = 0;
};

// Fixed-size values copied in. Empty keeps the block.
class CStdValArray {
public:
    explicit CStdValArray(int elementSize, int preallocated = 0);
    CStdValArray(const CStdValArray&) = delete;
    CStdValArray& operator=(const CStdValArray&) = delete;
    ~CStdValArray();

    void Empty() { m_nCount = 0; }
    bool IsEmpty() const { return m_nCount == 0; }
    bool Add(const void* value);
    bool Remove(int index);
    int GetSize() const { return m_nCount; }
    void* GetData() { return m_pVoid; }
    void* GetAt(int index) const;
    void* operator[](int index) const;

private:
    uint8_t* m_pVoid = nullptr;
    int m_iElementSize;
    int m_nCount = 0;
    int m_nAllocated = 0;
};

// Keys hashed by times 33 over the bytes from last to first (signed bytes,
// 32-bit wrap), chains doubly linked, data pointers not owned.
class CStdStringPtrMap {
public:
    explicit CStdStringPtrMap(int buckets = 83);
    CStdStringPtrMap(const CStdStringPtrMap&) = delete;
    CStdStringPtrMap& operator=(const CStdStringPtrMap&) = delete;
    ~CStdStringPtrMap();

    static uint32_t HashKey(const char* key);

    void Resize(int buckets = 83);
    // A hit with optimize moves its item to the front of the chain.
    void* Find(const char* key, bool optimize = true);
    bool Insert(const char* key, void* data);
    void* Set(const char* key, void* data);
    bool Remove(const char* key);
    void RemoveAll();
    int GetSize() const { return m_nCount; }
    // The key of the index-th item, buckets from last to first, chains from
    // the front; null past the end.
    const char* GetAt(int index) const;
    const char* operator[](int index) const { return GetAt(index); }

private:
    struct TITEM {
        CPopString Key;
        void* Data;
        TITEM* pPrev;
        TITEM* pNext;
    };
    void FreeItems();

    TITEM** m_aT = nullptr;
    int m_nBuckets = 0;
    int m_nCount = 0;
};

}  // namespace _tavmo_framework
