#include "app/map/popupui/PopTypes.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using _tavmo_vi::CVMem;

const char* CharNext(const char* p) {
    if (p == nullptr || *p == '\0') return nullptr;
    const unsigned char lead = static_cast<unsigned char>(*p);
    int span = 1;
    if ((lead & 0xE0) == 0xC0) {
        span = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        span = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        span = 4;
    }
    ++p;
    for (int i = 1; i < span && *p != '\0'; ++i) ++p;
    return p;
}

// ---- CPopRect

void CPopRect::Join(const tagRECT& r) {
    if (r.left < left) left = r.left;
    if (r.top < top) top = r.top;
    if (r.right > right) right = r.right;
    if (r.bottom > bottom) bottom = r.bottom;
}

void CPopRect::Normalize() {
    if (left > right) {
        const int t = left;
        left = right;
        right = t;
    }
    if (top > bottom) {
        const int t = top;
        top = bottom;
        bottom = t;
    }
}

// ---- CPopString

CPopString::CPopString() : m_pstr(m_szBuffer) { m_szBuffer[0] = '\0'; }

CPopString::CPopString(char ch) : m_pstr(m_szBuffer) {
    m_szBuffer[0] = ch;
    m_szBuffer[1] = '\0';
}

CPopString::CPopString(const char* text, int length) : m_pstr(m_szBuffer) {
    m_szBuffer[0] = '\0';
    Assign(text, length);
}

CPopString::CPopString(const CPopString& other) : m_pstr(m_szBuffer) {
    m_szBuffer[0] = '\0';
    Assign(other.m_pstr);
}

CPopString::~CPopString() {
    if (!IsInline()) CVMem::Deallocate(m_pstr);
}

int CPopString::GetLength() const { return static_cast<int>(std::strlen(m_pstr)); }

void CPopString::Assign(const char* text, int length) {
    if (text == nullptr) text = "";
    const int have = GetLength();
    // A text inside our own heap block: copy it out first.
    if (!IsInline() && text >= m_pstr && text <= m_pstr + have) {
        CPopString copy(text, length);
        Assign(copy.m_pstr);
        return;
    }
    const size_t n = length < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(length));
    if (n > static_cast<size_t>(kMaxInline)) {
        if (IsInline() || static_cast<size_t>(have) < n) {
            char* block =
                static_cast<char*>(CVMem::Reallocate(IsInline() ? nullptr : m_pstr, n + 1, __FILE__, __LINE__));
            if (block == nullptr) return;
            m_pstr = block;
        }
        std::memcpy(m_pstr, text, n);
        m_pstr[n] = '\0';
        return;
    }
    if (IsInline()) {
        std::memmove(m_szBuffer, text, n);
    } else {
        std::memcpy(m_szBuffer, text, n);
        CVMem::Deallocate(m_pstr);
        m_pstr = m_szBuffer;
    }
    m_szBuffer[n] = '\0';
}

void CPopString::Append(const char* text) {
    if (text == nullptr || *text == '\0') return;
    const size_t have = static_cast<size_t>(GetLength());
    const size_t add = std::strlen(text);
    const size_t total = have + add;
    if (total <= static_cast<size_t>(kMaxInline)) {
        std::memmove(m_pstr + have, text, add);
        m_pstr[total] = '\0';
        return;
    }
    char* block;
    if (IsInline()) {
        block = static_cast<char*>(CVMem::Allocate(total + 1, __FILE__, __LINE__));
        if (block == nullptr) return;
        std::memcpy(block, m_szBuffer, have);
    } else {
        // The text may lie in our own block, which the reallocation moves.
        const bool own = text >= m_pstr && text < m_pstr + have;
        const size_t offset = own ? static_cast<size_t>(text - m_pstr) : 0;
        block = static_cast<char*>(CVMem::Reallocate(m_pstr, total + 1, __FILE__, __LINE__));
        if (block == nullptr) return;
        if (own) text = block + offset;
    }
    std::memmove(block + have, text, add);
    block[total] = '\0';
    m_pstr = block;
}

void CPopString::Empty() {
    if (!IsInline()) CVMem::Deallocate(m_pstr);
    m_pstr = m_szBuffer;
    m_szBuffer[0] = '\0';
}

char CPopString::GetAt(int index) const {
    assert(index >= 0 && index <= GetLength());
    return m_pstr[index];
}

void CPopString::SetAt(int index, char ch) {
    assert(index >= 0 && index < GetLength());
    m_pstr[index] = ch;
}

CPopString& CPopString::operator=(const CPopString& other) {
    if (this != &other) Assign(other.m_pstr);
    return *this;
}

CPopString& CPopString::operator=(const char* text) {
    if (text == nullptr) {
        Empty();
    } else {
        Assign(text);
    }
    return *this;
}

CPopString& CPopString::operator=(char ch) {
    const char text[2] = {ch, '\0'};
    Assign(text);
    return *this;
}

CPopString CPopString::operator+(const CPopString& other) const {
    CPopString out(*this);
    out.Append(other.m_pstr);
    return out;
}

CPopString CPopString::operator+(const char* text) const {
    CPopString out(*this);
    out.Append(text);
    return out;
}

CPopString& CPopString::operator+=(const CPopString& other) {
    if (this == &other) {
        CPopString copy(other);
        Append(copy.m_pstr);
    } else {
        Append(other.m_pstr);
    }
    return *this;
}

CPopString& CPopString::operator+=(const char* text) {
    Append(text);
    return *this;
}

CPopString& CPopString::operator+=(char ch) {
    const char text[2] = {ch, '\0'};
    Append(text);
    return *this;
}

int CPopString::Compare(const char* text) const { return std::strcmp(m_pstr, text ? text : ""); }

int CPopString::CompareNoCase(const char* text) const { return Compare(text); }

CPopString CPopString::Left(int n) const {
    const int length = GetLength();
    if (n < 0) n = 0;
    if (n > length) n = length;
    return CPopString(m_pstr, n);
}

CPopString CPopString::Mid(int start, int n) const {
    const int length = GetLength();
    if (start < 0) start = 0;
    if (start > length) start = length;
    if (n < 0 || n > length - start) n = length - start;
    if (n <= 0) return CPopString();
    return CPopString(m_pstr + start, n);
}

CPopString CPopString::Right(int n) const {
    const int length = GetLength();
    if (n < 0) n = 0;
    if (n > length) n = length;
    return CPopString(m_pstr + length - n, n);
}

int CPopString::Find(char ch, int start) const {
    const int length = GetLength();
    if (start != 0 && (start < 0 || start >= length)) return -1;
    const char* hit = std::strchr(m_pstr + start, ch);
    if (hit == nullptr || ch == '\0') return -1;
    return static_cast<int>(hit - m_pstr);
}

int CPopString::Find(const char* text, int start) const {
    const int length = GetLength();
    if (start != 0 && (start < 0 || start > length)) return -1;
    const char* hit = std::strstr(m_pstr + start, text ? text : "");
    return hit == nullptr ? -1 : static_cast<int>(hit - m_pstr);
}

int CPopString::ReverseFind(char ch) const {
    if (ch == '\0') return -1;
    const char* hit = std::strrchr(m_pstr, ch);
    return hit == nullptr ? -1 : static_cast<int>(hit - m_pstr);
}

int CPopString::Replace(const char* from, const char* to) {
    if (from == nullptr || *from == '\0') return 0;
    if (to == nullptr) to = "";
    const size_t fromLength = std::strlen(from);
    CPopString out;
    int count = 0;
    const char* p = m_pstr;
    for (const char* hit = std::strstr(p, from); hit != nullptr; hit = std::strstr(p, from)) {
        CPopString head(p, static_cast<int>(hit - p));
        out.Append(head);
        out.Append(to);
        p = hit + fromLength;
        ++count;
    }
    if (count == 0) return 0;
    out.Append(p);
    Assign(out.m_pstr);
    return count;
}

int CPopString::Format(const char* format, ...) {
    size_t size = 512;
    for (;;) {
        char* buffer = static_cast<char*>(CVMem::Allocate(size, __FILE__, __LINE__));
        if (buffer == nullptr) {
            Empty();
            return 0;
        }
        std::memset(buffer, 0, size);
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buffer, size, format, args);
        va_end(args);
        if (n >= 0 && static_cast<size_t>(n) < size) {
            Assign(buffer, n);
            CVMem::Deallocate(buffer);
            return n;
        }
        CVMem::Deallocate(buffer);
        if (n < 0) {
            // An encoding error does not go away with room.
            if (size >= (1u << 20)) {
                Empty();
                return n;
            }
            size *= 2;
        } else {
            size = static_cast<size_t>(n) + 1;
        }
    }
}

// ---- CStdPtrArray

CStdPtrArray::CStdPtrArray(int preallocated) {
    if (preallocated > 0) {
        m_ppVoid =
            static_cast<void**>(CVMem::Allocate(sizeof(void*) * static_cast<size_t>(preallocated), __FILE__, __LINE__));
        if (m_ppVoid != nullptr) m_nAllocated = preallocated;
    }
}

CStdPtrArray::CStdPtrArray(const CStdPtrArray& other) {
    for (int i = 0; i < other.GetSize(); ++i) Add(other.m_ppVoid[i]);
}

CStdPtrArray::~CStdPtrArray() { CVMem::Deallocate(m_ppVoid); }

void CStdPtrArray::Empty() {
    CVMem::Deallocate(m_ppVoid);
    m_ppVoid = nullptr;
    m_nCount = m_nAllocated = 0;
}

void CStdPtrArray::Resize(int size) {
    Empty();
    if (size <= 0) return;
    m_ppVoid = static_cast<void**>(CVMem::Allocate(sizeof(void*) * static_cast<size_t>(size), __FILE__, __LINE__));
    if (m_ppVoid == nullptr) return;
    std::memset(m_ppVoid, 0, sizeof(void*) * static_cast<size_t>(size));
    m_nCount = m_nAllocated = size;
}

int CStdPtrArray::Find(void* p) const {
    for (int i = 0; i < m_nCount; ++i) {
        if (m_ppVoid[i] == p) return i;
    }
    return -1;
}

// Makes room for one more element; the count already includes it.
bool CStdPtrArray::Grow() {
    if (m_nCount < m_nAllocated) return true;
    const int allocated = m_nAllocated == 0 ? 11 : m_nAllocated * 2;
    void** block = static_cast<void**>(
        CVMem::Reallocate(m_ppVoid, sizeof(void*) * static_cast<size_t>(allocated), __FILE__, __LINE__));
    if (block == nullptr) return false;
    m_ppVoid = block;
    m_nAllocated = allocated;
    return true;
}

bool CStdPtrArray::Add(void* p) {
    ++m_nCount;
    if (!Grow()) {
        --m_nCount;
        return false;
    }
    m_ppVoid[m_nCount - 1] = p;
    return true;
}

bool CStdPtrArray::SetAt(int index, void* p) {
    if (index < 0 || index >= m_nCount) return false;
    m_ppVoid[index] = p;
    return true;
}

bool CStdPtrArray::InsertAt(int index, void* p) {
    if (index == m_nCount) return Add(p);
    if (index < 0 || index > m_nCount) return false;
    ++m_nCount;
    if (!Grow()) {
        --m_nCount;
        return false;
    }
    std::memmove(m_ppVoid + index + 1, m_ppVoid + index, sizeof(void*) * static_cast<size_t>(m_nCount - index - 1));
    m_ppVoid[index] = p;
    return true;
}

bool CStdPtrArray::Remove(int index) {
    if (index < 0 || index >= m_nCount) return false;
    if (index < --m_nCount) {
        std::memmove(m_ppVoid + index, m_ppVoid + index + 1, sizeof(void*) * static_cast<size_t>(m_nCount - index));
    }
    return true;
}

void* CStdPtrArray::GetAt(int index) const {
    if (index < 0 || index >= m_nCount) return nullptr;
    return m_ppVoid[index];
}

void* CStdPtrArray::operator[](int index) const {
    assert(index >= 0 && index < m_nCount);
    return m_ppVoid[index];
}

// ---- CStdValArray

CStdValArray::CStdValArray(int elementSize, int preallocated) : m_iElementSize(elementSize > 0 ? elementSize : 1) {
    if (preallocated > 0) {
        m_pVoid = static_cast<uint8_t*>(CVMem::Allocate(
            static_cast<size_t>(m_iElementSize) * static_cast<size_t>(preallocated), __FILE__, __LINE__));
        if (m_pVoid != nullptr) m_nAllocated = preallocated;
    }
}

CStdValArray::~CStdValArray() { CVMem::Deallocate(m_pVoid); }

bool CStdValArray::Add(const void* value) {
    if (m_nCount + 1 >= m_nAllocated) {
        const int allocated = m_nAllocated == 0 ? 11 : m_nAllocated * 2;
        uint8_t* block = static_cast<uint8_t*>(CVMem::Reallocate(
            m_pVoid, static_cast<size_t>(m_iElementSize) * static_cast<size_t>(allocated), __FILE__, __LINE__));
        if (block == nullptr) return false;
        m_pVoid = block;
        m_nAllocated = allocated;
    }
    std::memcpy(m_pVoid + static_cast<size_t>(m_nCount) * static_cast<size_t>(m_iElementSize), value,
                static_cast<size_t>(m_iElementSize));
    ++m_nCount;
    return true;
}

bool CStdValArray::Remove(int index) {
    if (index < 0 || index >= m_nCount) return false;
    --m_nCount;
    const size_t size = static_cast<size_t>(m_iElementSize);
    std::memmove(m_pVoid + static_cast<size_t>(index) * size, m_pVoid + static_cast<size_t>(index + 1) * size,
                 static_cast<size_t>(m_nCount - index) * size);
    return true;
}

void* CStdValArray::GetAt(int index) const {
    if (index < 0 || index >= m_nCount) return nullptr;
    return m_pVoid + static_cast<size_t>(index) * static_cast<size_t>(m_iElementSize);
}

void* CStdValArray::operator[](int index) const {
    assert(index >= 0 && index < m_nCount);
    return m_pVoid + static_cast<size_t>(index) * static_cast<size_t>(m_iElementSize);
}

// ---- CStdStringPtrMap

CStdStringPtrMap::CStdStringPtrMap(int buckets) { Resize(buckets < 16 ? 16 : buckets); }

CStdStringPtrMap::~CStdStringPtrMap() {
    FreeItems();
    CVMem::Deallocate(m_aT);
}

uint32_t CStdStringPtrMap::HashKey(const char* key) {
    uint32_t hash = 0;
    for (size_t i = std::strlen(key); i-- > 0;) {
        hash = hash * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(key[i])));
    }
    return hash;
}

void CStdStringPtrMap::FreeItems() {
    for (int i = 0; i < m_nBuckets; ++i) {
        TITEM* item = m_aT[i];
        while (item != nullptr) {
            TITEM* next = item->pNext;
            _tavmo_vi::VDelete(item);
            item = next;
        }
        m_aT[i] = nullptr;
    }
    m_nCount = 0;
}

void CStdStringPtrMap::Resize(int buckets) {
    FreeItems();
    CVMem::Deallocate(m_aT);
    m_aT = nullptr;
    m_nBuckets = 0;
    if (buckets <= 0) return;
    m_aT = static_cast<TITEM**>(CVMem::Allocate(sizeof(TITEM*) * static_cast<size_t>(buckets), __FILE__, __LINE__));
    if (m_aT == nullptr) return;
    std::memset(m_aT, 0, sizeof(TITEM*) * static_cast<size_t>(buckets));
    m_nBuckets = buckets;
}

void CStdStringPtrMap::RemoveAll() { Resize(m_nBuckets); }

void* CStdStringPtrMap::Find(const char* key, bool optimize) {
    if (m_nBuckets == 0 || m_nCount == 0 || key == nullptr) return nullptr;
    const uint32_t slot = HashKey(key) % static_cast<uint32_t>(m_nBuckets);
    for (TITEM* item = m_aT[slot]; item != nullptr; item = item->pNext) {
        if (item->Key != key) continue;
        if (optimize && item != m_aT[slot]) {
            // Move to the front of the chain.
            item->pPrev->pNext = item->pNext;
            if (item->pNext != nullptr) item->pNext->pPrev = item->pPrev;
            item->pPrev = nullptr;
            item->pNext = m_aT[slot];
            m_aT[slot]->pPrev = item;
            m_aT[slot] = item;
        }
        return item->Data;
    }
    return nullptr;
}

bool CStdStringPtrMap::Insert(const char* key, void* data) {
    if (m_nBuckets == 0 || key == nullptr) return false;
    if (Find(key, true) != nullptr) return false;
    // A key stored with null data is not found by Find: look for it by name.
    const uint32_t slot = HashKey(key) % static_cast<uint32_t>(m_nBuckets);
    for (TITEM* item = m_aT[slot]; item != nullptr; item = item->pNext) {
        if (item->Key == key) return false;
    }
    TITEM* item = _tavmo_vi::VNew<TITEM>(1, __FILE__, __LINE__);
    if (item == nullptr) return false;
    item->Key = key;
    item->Data = data;
    item->pPrev = nullptr;
    item->pNext = m_aT[slot];
    if (item->pNext != nullptr) item->pNext->pPrev = item;
    m_aT[slot] = item;
    ++m_nCount;
    return true;
}

void* CStdStringPtrMap::Set(const char* key, void* data) {
    if (m_nBuckets == 0 || key == nullptr) return nullptr;
    const uint32_t slot = HashKey(key) % static_cast<uint32_t>(m_nBuckets);
    for (TITEM* item = m_aT[slot]; item != nullptr; item = item->pNext) {
        if (item->Key == key) {
            void* old = item->Data;
            item->Data = data;
            return old;
        }
    }
    Insert(key, data);
    return nullptr;
}

bool CStdStringPtrMap::Remove(const char* key) {
    if (m_nBuckets == 0 || m_nCount == 0 || key == nullptr) return false;
    const uint32_t slot = HashKey(key) % static_cast<uint32_t>(m_nBuckets);
    for (TITEM* item = m_aT[slot]; item != nullptr; item = item->pNext) {
        if (item->Key != key) continue;
        if (item->pPrev != nullptr) {
            item->pPrev->pNext = item->pNext;
        } else {
            m_aT[slot] = item->pNext;
        }
        if (item->pNext != nullptr) item->pNext->pPrev = item->pPrev;
        _tavmo_vi::VDelete(item);
        --m_nCount;
        return true;
    }
    return false;
}

const char* CStdStringPtrMap::GetAt(int index) const {
    if (index < 0) return nullptr;
    int pos = 0;
    for (int bucket = m_nBuckets - 1; bucket >= 0; --bucket) {
        for (TITEM* item = m_aT[bucket]; item != nullptr; item = item->pNext) {
            if (pos++ == index) return item->Key;
        }
    }
    return nullptr;
}

}  // namespace _tavmo_framework
