// LruCache: a bounded map from keys to values that forgets the least
// recently used entry first. Entries form one list from head (least
// recently used) to tail (most recently used); a hash set of the entries
// finds a key. Capacity 0 means unbounded.
//
// Put never replaces: a key already cached keeps its value and its place.
// Only an insertion into a full cache evicts, and it evicts the head.
// Get moves a hit to the tail; a miss answers the miss value and leaves the
// order alone. Remove and Clear tell the removal listener (when set) of
// every entry that leaves; eviction goes through Remove and is told too.
//
// Ownership: the cache owns its entries (CVMem blocks) and copies of the
// keys and values; the listener must outlive the cache or be unset.
// Threads: one thread at a time per object (no lock of its own; an owner
// that shares the cache locks around every call). The listener runs inside
// that call, so it must not call back into the cache.
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <unordered_set>

#include "vi/vos/VMem.h"

namespace _tavmo_vi {

template <class K, class V, class Hash = std::hash<K>, class Equal = std::equal_to<K>>
class LruCache {
public:
    // Told of each entry that leaves through Remove or Clear.
    class Listener {
    public:
        virtual ~Listener() {}
        virtual void OnEntryRemoved(const K& key, const V& value) = 0;
    };

    explicit LruCache(size_t capacity, const V& missValue = V()) : m_capacity(capacity), m_miss(missValue) {
        m_index.max_load_factor(1.0f);
        m_index.rehash(10);
    }
    ~LruCache() { Clear(); }
    LruCache(const LruCache&) = delete;
    LruCache& operator=(const LruCache&) = delete;

    void SetListener(Listener* listener) { m_listener = listener; }
    size_t Capacity() const { return m_capacity; }
    size_t Size() const { return m_index.size(); }

    // The value of key, now the most recently used; the miss value when absent.
    const V& Get(const K& key) {
        Entry* e = Find(key);
        if (!e) return m_miss;
        Unlink(e);
        Append(e);
        return e->value;
    }
    // Whether key is cached; the order is left alone.
    bool Contains(const K& key) const { return Find(key) != nullptr; }

    // Inserts value under key at the tail unless key is cached already (the
    // stored value and its place stay). false when key was cached or the
    // entry could not be allocated (nothing is evicted then).
    bool Put(const K& key, const V& value) {
        if (Find(key)) return false;
        Entry* e = VNew<Entry>(1, __FILE__, __LINE__, key, value, Hash()(key));
        if (!e) return false;
        if (m_capacity != 0) {
            while (m_index.size() >= m_capacity && m_head) {
                // Copy: Remove destroys the entry that owns the key.
                const K oldest = m_head->key;
                Remove(oldest);
            }
        }
        try {
            m_index.insert(e);
        } catch (const std::bad_alloc&) {
            VDelete(e);
            return false;
        }
        Append(e);
        return true;
    }

    // true when key was cached; its entry is gone then.
    bool Remove(const K& key) {
        Entry* e = Find(key);
        if (!e) return false;
        m_index.erase(e);
        if (m_listener) m_listener->OnEntryRemoved(e->key, e->value);
        Unlink(e);
        VDelete(e);
        return true;
    }

    // Removes every entry; the listener hears of each, head to tail, first.
    void Clear() {
        if (m_listener) {
            for (Entry* e = m_head; e; e = e->next) m_listener->OnEntryRemoved(e->key, e->value);
        }
        Entry* e = m_head;
        m_head = m_tail = nullptr;
        m_index.clear();
        while (e) {
            Entry* next = e->next;
            VDelete(e);
            e = next;
        }
    }

    // Keys from least to most recently used (tests, diagnostics).
    template <class F>
    void ForEachOldestFirst(F&& f) const {
        for (const Entry* e = m_head; e; e = e->next) f(e->key, e->value);
    }

private:
    // Cached entries point keyRef at their own key; a lookup probe points
    // it at the caller's key, so a lookup copies neither key nor value.
    struct Entry {
        Entry(const K& k, const V& v, size_t h) : key(k), value(v), hash(h), keyRef(&key) {}
        Entry(const K* probeKey, size_t h) : hash(h), keyRef(probeKey) {}
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        K key;
        V value;
        size_t hash;
        const K* keyRef;
        Entry* prev = nullptr;
        Entry* next = nullptr;
    };
    struct HashForEntry {
        size_t operator()(const Entry* e) const { return e->hash; }
    };
    struct EqualityForHashedEntries {
        bool operator()(const Entry* a, const Entry* b) const { return a->hash == b->hash && Equal()(*a->keyRef, *b->keyRef); }
    };

    Entry* Find(const K& key) const {
        Entry probe(&key, Hash()(key));
        auto it = m_index.find(&probe);
        return it == m_index.end() ? nullptr : *it;
    }
    void Unlink(Entry* e) {
        if (e->prev) e->prev->next = e->next; else m_head = e->next;
        if (e->next) e->next->prev = e->prev; else m_tail = e->prev;
        e->prev = e->next = nullptr;
    }
    void Append(Entry* e) {
        e->prev = m_tail;
        e->next = nullptr;
        if (m_tail) m_tail->next = e; else m_head = e;
        m_tail = e;
    }

    std::unordered_set<Entry*, HashForEntry, EqualityForHashedEntries> m_index;
    Listener* m_listener = nullptr;
    Entry* m_head = nullptr;
    Entry* m_tail = nullptr;
    size_t m_capacity;
    V m_miss;
};

}  // namespace _tavmo_vi

using _tavmo_vi::LruCache;
