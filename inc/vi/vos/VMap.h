// Hash maps. Iteration (GetStartPosition / GetNextAssoc) follows insertion
// order: re-setting a key keeps its place, removing a key keeps the order of
// the rest. Nodes come from a pool that grows in blocks of blockSize (all
// blocks are released when the count drops to 0); storage from CVMem.
// The bucket table has the size given to InitHashTable (17 by default) and
// doubles when the map holds more than two keys per bucket, so the size is
// only a hint. Keys compare with operator== (strings: exact, by code unit).
// During iteration the key just returned may be removed; other removals
// invalidate the position. Allocation failure never throws: SetAt returns
// false and the map stays as it was.
//
// Threads: one thread at a time per object; any number may read one that nobody changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include "vi/vos/VMem.h"
#include "vi/vos/VNodePool.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_vi {

// Hash of a key; overloads for the key types of the maps below.
inline size_t VHashMix(uint64_t x) {
    // splitmix64 finaliser: spreads sequential ids and aligned pointers.
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return static_cast<size_t>(x);
}
inline size_t VHashKey(const CVString& k) { return CVStringHash()(k); }
inline size_t VHashKey(const void* k) { return VHashMix(reinterpret_cast<uintptr_t>(k)); }
template <class K>
size_t VHashKey(const K& k) {
    if constexpr (std::is_integral<K>::value || std::is_enum<K>::value) {
        return VHashMix(static_cast<uint64_t>(k));
    } else if constexpr (std::is_pointer<K>::value) {
        return VHashMix(reinterpret_cast<uintptr_t>(k));
    } else {
        // Mixed: a table takes its bucket from the high bits.
        return VHashMix(static_cast<uint64_t>(std::hash<K>()(k)));
    }
}

// Bucket of hash h in a table of size buckets: the high 32 bits scaled to
// the size, a multiply where a division would do (the hashes above mix
// every bit).
inline unsigned VBucketOf(size_t h, unsigned size) {
    const uint64_t high = sizeof(size_t) > 4 ? static_cast<uint64_t>(h) >> 32 : static_cast<uint64_t>(h);
    return static_cast<unsigned>((high * size) >> 32);
}

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CVMap {
    struct CAssoc {
        CAssoc* pNextInBucket;
        CAssoc* pPrev;  // insertion order
        CAssoc* pNext;
        size_t nHash;
        KEY key;
        VALUE value;
    };

public:
    explicit CVMap(int blockSize = 10) : m_pool(blockSize) {}
    CVMap(const CVMap& other) : m_nHashSize(other.m_nHashSize), m_pool(other.m_pool.GetBlockSize()) { CopyFrom(other); }
    CVMap(CVMap&& other) noexcept : m_pool(other.m_pool.GetBlockSize()) { Swap(other); }
    ~CVMap() { RemoveAll(); }

    CVMap& operator=(const CVMap& other) {
        if (this != &other) {
            CVMap copy(other);
            if (copy.m_nCount == other.m_nCount) Swap(copy);
        }
        return *this;
    }
    CVMap& operator=(CVMap&& other) noexcept {
        if (this != &other) {
            RemoveAll();
            Swap(other);
        }
        return *this;
    }

    int GetCount() const { return m_nCount; }
    int GetSize() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }
    unsigned GetHashTableSize() const { return m_nHashSize; }

    // Sets the bucket count (a performance hint); existing keys are rehashed.
    void InitHashTable(unsigned hashSize, bool allocNow = true) {
        if (hashSize == 0) hashSize = 17;
        if (m_ppHashTable || allocNow) {
            Rehash(hashSize);
        } else {
            m_nHashSize = hashSize;
        }
    }

    bool Lookup(ARG_KEY key, VALUE& value) const {
        const CAssoc* a = Find(key, VHashKey(static_cast<const KEY&>(key)));
        if (!a) return false;
        value = a->value;
        return true;
    }
    // Pointer to the stored value, null when absent.
    VALUE* PLookup(ARG_KEY key) {
        CAssoc* a = Find(key, VHashKey(static_cast<const KEY&>(key)));
        return a ? &a->value : nullptr;
    }
    const VALUE* PLookup(ARG_KEY key) const {
        const CAssoc* a = Find(key, VHashKey(static_cast<const KEY&>(key)));
        return a ? &a->value : nullptr;
    }
    bool HasKey(ARG_KEY key) const { return Find(key, VHashKey(static_cast<const KEY&>(key))) != nullptr; }
    // The same look-ups with the key's hash worked out beforehand by Hash,
    // for a caller that asks several maps, or one map often, about a key.
    static size_t Hash(ARG_KEY key) { return VHashKey(static_cast<const KEY&>(key)); }
    bool Lookup(ARG_KEY key, size_t hash, VALUE& value) const {
        const CAssoc* a = Find(key, hash);
        if (!a) return false;
        value = a->value;
        return true;
    }
    bool HasKey(ARG_KEY key, size_t hash) const { return Find(key, hash) != nullptr; }

    // Replaces the value of a present key (its place in the order stays);
    // a new key goes last. False when out of memory.
    bool SetAt(ARG_KEY key, ARG_VALUE value) { return SetAt(key, Hash(key), value); }
    // The same with key's hash (Hash) worked out beforehand.
    bool SetAt(ARG_KEY key, size_t hash, ARG_VALUE value) {
        CAssoc* a = FindOrAdd(key, hash);
        if (!a) return false;
        a->value = value;
        return true;
    }
    // Value of key, added (default value, last in order) when absent. When
    // out of memory a scratch value outside the map is returned.
    VALUE& operator[](ARG_KEY key) {
        CAssoc* a = FindOrAdd(key);
        if (a) return a->value;
        m_scratch = VALUE();
        return m_scratch;
    }

    bool RemoveKey(ARG_KEY key) {
        if (!m_ppHashTable) return false;
        size_t h = VHashKey(static_cast<const KEY&>(key));
        CAssoc** link = &m_ppHashTable[VBucketOf(h, m_nHashSize)];
        for (CAssoc* a = *link; a; link = &a->pNextInBucket, a = *link) {
            if (a->nHash == h && a->key == key) {
                *link = a->pNextInBucket;
                FreeAssoc(a);
                return true;
            }
        }
        return false;
    }

    void RemoveAll() {
        for (CAssoc* a = m_pHead; a; a = a->pNext) {
            a->key.~KEY();
            a->value.~VALUE();
        }
        for (CAssoc* a = m_pSpare; a; a = a->pNext) a->key.~KEY();
        m_pSpare = nullptr;
        CVMem::Deallocate(m_ppHashTable);
        m_ppHashTable = nullptr;
        m_pHead = m_pTail = nullptr;
        m_nCount = 0;
        m_pool.Release();
    }

    // Removes every key, destroying the values now, but keeps the nodes with
    // their keys' storage and the bucket table: a refill with keys no longer
    // than before allocates nothing. RemoveAll frees what is kept.
    void Clear() {
        if (!m_pHead) return;
        for (CAssoc* a = m_pHead; a; a = a->pNext) a->value.~VALUE();
        // Kept in the old order, so a refill in the same order gives each key
        // the node that held it.
        m_pTail->pNext = m_pSpare;
        m_pSpare = m_pHead;
        std::memset(m_ppHashTable, 0, sizeof(CAssoc*) * m_nHashSize);
        m_pHead = m_pTail = nullptr;
        m_nCount = 0;
    }

    // First position in insertion order; null when empty.
    POSITION GetStartPosition() const { return m_pHead; }
    // Key and value at pos; pos moves to the next key (null after the last).
    void GetNextAssoc(POSITION& pos, KEY& key, VALUE& value) const {
        const CAssoc* a = static_cast<const CAssoc*>(pos);
        key = a->key;
        value = a->value;
        pos = a->pNext;
    }
    // The same without copying the key: the reference stays valid until the
    // entry leaves the map.
    const KEY& GetNextAssoc(POSITION& pos, VALUE& value) const {
        const CAssoc* a = static_cast<const CAssoc*>(pos);
        value = a->value;
        pos = a->pNext;
        return a->key;
    }

    void Swap(CVMap& other) noexcept {
        std::swap(m_ppHashTable, other.m_ppHashTable);
        std::swap(m_nHashSize, other.m_nHashSize);
        std::swap(m_pHead, other.m_pHead);
        std::swap(m_pTail, other.m_pTail);
        m_pool.Swap(other.m_pool);
        std::swap(m_pSpare, other.m_pSpare);
        std::swap(m_nCount, other.m_nCount);
    }

private:
    CAssoc* Find(ARG_KEY key, size_t h) const {
        if (!m_ppHashTable) return nullptr;
        for (CAssoc* a = m_ppHashTable[VBucketOf(h, m_nHashSize)]; a; a = a->pNextInBucket) {
            if (a->nHash == h && a->key == key) return a;
        }
        return nullptr;
    }

    CAssoc* FindOrAdd(ARG_KEY key) { return FindOrAdd(key, VHashKey(static_cast<const KEY&>(key))); }
    CAssoc* FindOrAdd(ARG_KEY key, size_t h) {
        if (CAssoc* a = Find(key, h)) return a;
        if (!m_ppHashTable && !Rehash(m_nHashSize)) return nullptr;
        CAssoc* a = NewAssoc(key);
        if (!a) return nullptr;
        a->nHash = h;
        CAssoc** bucket = &m_ppHashTable[VBucketOf(h, m_nHashSize)];
        a->pNextInBucket = *bucket;
        *bucket = a;
        // Keep chains short; a failed growth only costs speed.
        if (static_cast<unsigned>(m_nCount) > 2 * m_nHashSize && m_nHashSize < (1u << 30)) Rehash(m_nHashSize * 2 + 1);
        return a;
    }

    bool Rehash(unsigned size) {
        void* p = CVMem::Allocate(sizeof(CAssoc*) * size, __FILE__, __LINE__);
        if (!p) return false;
        CAssoc** table = static_cast<CAssoc**>(p);
        std::memset(table, 0, sizeof(CAssoc*) * size);
        // Walking the order list keeps each chain in insertion order.
        for (CAssoc* a = m_pTail; a; a = a->pPrev) {
            CAssoc** bucket = &table[VBucketOf(a->nHash, size)];
            a->pNextInBucket = *bucket;
            *bucket = a;
        }
        CVMem::Deallocate(m_ppHashTable);
        m_ppHashTable = table;
        m_nHashSize = size;
        return true;
    }

    CAssoc* NewAssoc(ARG_KEY key) {
        CAssoc* a = m_pSpare;
        if (a) {
            // A kept key keeps its text when the assignment cannot allocate.
            a->key = key;
            if (!(a->key == key)) return nullptr;
            m_pSpare = a->pNext;
            std::memset(static_cast<void*>(&a->value), 0, sizeof(VALUE));
            new (&a->value) VALUE();
        } else {
            a = m_pool.Take();
            if (!a) return nullptr;
            std::memset(static_cast<void*>(&a->key), 0, sizeof(KEY));
            std::memset(static_cast<void*>(&a->value), 0, sizeof(VALUE));
            new (&a->key) KEY();
            new (&a->value) VALUE();
            a->key = key;
        }
        a->pNext = nullptr;
        a->pPrev = m_pTail;
        if (m_pTail) {
            m_pTail->pNext = a;
        } else {
            m_pHead = a;
        }
        m_pTail = a;
        ++m_nCount;
        return a;
    }

    // a is already out of its bucket chain.
    void FreeAssoc(CAssoc* a) {
        if (a->pPrev) {
            a->pPrev->pNext = a->pNext;
        } else {
            m_pHead = a->pNext;
        }
        if (a->pNext) {
            a->pNext->pPrev = a->pPrev;
        } else {
            m_pTail = a->pPrev;
        }
        a->key.~KEY();
        a->value.~VALUE();
        m_pool.Give(a);
        if (--m_nCount == 0) RemoveAll();
    }

    void CopyFrom(const CVMap& other) {
        for (const CAssoc* a = other.m_pHead; a; a = a->pNext) {
            if (!SetAt(a->key, a->value)) return;
        }
    }

    CAssoc** m_ppHashTable = nullptr;
    unsigned m_nHashSize = 17;
    CAssoc* m_pHead = nullptr;
    CAssoc* m_pTail = nullptr;
    CVNodePool<CAssoc> m_pool;
    CAssoc* m_pSpare = nullptr;  // cleared nodes, key still constructed, chained by pNext
    int m_nCount = 0;
    VALUE m_scratch{};
};

// String keys: CVString, UTF-16 text or UTF-8 text (converted to CVString).
class CVMapStringToPtr : public CVMap<CVString, const CVString&, void*, void*> {
public:
    using CVMap::CVMap;
};
class CVMapStringToString : public CVMap<CVString, const CVString&, CVString, const CVString&> {
public:
    using CVMap::CVMap;
};
class CVMapStringToInt : public CVMap<CVString, const CVString&, int, int> {
public:
    using CVMap::CVMap;
};
// 16-bit keys.
class CVMapWordToPtr : public CVMap<unsigned short, unsigned short, void*, void*> {
public:
    using CVMap::CVMap;
};
class CVMapPtrToPtr : public CVMap<void*, void*, void*, void*> {
public:
    using CVMap::CVMap;
};
// unsigned long is 64-bit on LP64: pointer-sized keys and values fit.
class CVMapULongToULong : public CVMap<unsigned long, unsigned long, unsigned long, unsigned long> {
public:
    using CVMap::CVMap;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVMap;
using _tavmo_vi::CVMapPtrToPtr;
using _tavmo_vi::CVMapStringToInt;
using _tavmo_vi::CVMapStringToPtr;
using _tavmo_vi::CVMapStringToString;
using _tavmo_vi::CVMapULongToULong;
using _tavmo_vi::CVMapWordToPtr;
