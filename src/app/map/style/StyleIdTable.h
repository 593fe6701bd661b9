// CVStyleIdTable: a hash map from a 32-bit id to a non-null pointer, built
// while a style file loads and then only read. Open addressing with linear
// probing in one CVMem block of (id, pointer) slots, kept at most half full:
// a lookup touches one or two adjacent slots, so the tables of a scene stay
// small enough for the cache. Null marks a free slot.
//
// Threads: one thread at a time changes a table; any number may read one that nobody changes.
#pragma once

#include <cstdint>
#include <cstring>

#include "vi/vos/VMem.h"

namespace _tavmo_vi {

template <class T>
class CVStyleIdTable {
public:
    CVStyleIdTable() = default;
    ~CVStyleIdTable() { RemoveAll(); }
    CVStyleIdTable(const CVStyleIdTable&) = delete;
    CVStyleIdTable& operator=(const CVStyleIdTable&) = delete;

    int GetCount() const { return m_nCount; }

    // Room for count ids without growing; false when out of memory.
    bool Reserve(unsigned int count) {
        unsigned int slots = 8;
        while (slots < 2 * count && slots < (1u << 30)) slots *= 2;
        return slots <= m_nMask + 1 ? true : Rehash(slots);
    }

    T* Lookup(uint32_t id) const {
        if (!m_pSlots) return nullptr;
        for (uint32_t i = Hash(id) & m_nMask;; i = (i + 1) & m_nMask) {
            const Slot& s = m_pSlots[i];
            if (!s.value) return nullptr;
            if (s.id == id) return s.value;
        }
    }

    // The slot of id, added empty (null value) when absent; null when out of memory.
    T** Find(uint32_t id) {
        if (static_cast<uint32_t>(m_nCount + 1) * 2 > m_nMask + 1 && !Rehash(m_pSlots ? (m_nMask + 1) * 2 : 8)) return nullptr;
        for (uint32_t i = Hash(id) & m_nMask;; i = (i + 1) & m_nMask) {
            Slot& s = m_pSlots[i];
            if (!s.value) {
                s.id = id;
                return &s.value;
            }
            if (s.id == id) return &s.value;
        }
    }
    // Stores value (not null) in the slot Find answered.
    void Set(T** slot, T* value) {
        if (!*slot) ++m_nCount;
        *slot = value;
    }

    // Calls fn(id, value) for every entry.
    template <class Fn>
    void ForEach(Fn fn) const {
        if (!m_pSlots) return;
        for (uint32_t i = 0; i <= m_nMask; ++i) {
            if (m_pSlots[i].value) fn(m_pSlots[i].id, m_pSlots[i].value);
        }
    }

    void RemoveAll() {
        CVMem::Deallocate(m_pSlots);
        m_pSlots = nullptr;
        m_nMask = 0;
        m_nCount = 0;
    }

private:
    struct Slot {
        uint32_t id;
        T* value;
    };
    static uint32_t Hash(uint32_t id) { return (id * 0x9E3779B1u) ^ (id >> 16); }

    bool Rehash(unsigned int slots) {
        auto* table = static_cast<Slot*>(CVMem::Allocate(sizeof(Slot) * slots, __FILE__, __LINE__));
        if (!table) return false;
        std::memset(static_cast<void*>(table), 0, sizeof(Slot) * slots);
        const uint32_t mask = slots - 1;
        if (m_pSlots) {
            for (uint32_t i = 0; i <= m_nMask; ++i) {
                if (!m_pSlots[i].value) continue;
                uint32_t j = Hash(m_pSlots[i].id) & mask;
                while (table[j].value) j = (j + 1) & mask;
                table[j] = m_pSlots[i];
            }
        }
        CVMem::Deallocate(m_pSlots);
        m_pSlots = table;
        m_nMask = mask;
        return true;
    }

    Slot* m_pSlots = nullptr;
    uint32_t m_nMask = 0;
    int m_nCount = 0;
};

}  // namespace _tavmo_vi
