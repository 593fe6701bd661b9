#include "app/map/style/StyleHitTable.h"

#include <cstring>

#include "vi/vos/VMem.h"

namespace _tavmo_vi {

void CVStyleHitTable::Clear() {
    CVMem::Deallocate(m_pLevels);
    CVMem::Deallocate(m_pSlots);
    CVMem::Deallocate(m_pRecords);
    CVMem::Deallocate(m_pMore);
    m_pLevels = nullptr;
    m_nLevels = 0;
    m_pSlots = nullptr;
    m_pRecords = nullptr;
    m_pMore = nullptr;
    m_nMore = 0;
    m_nMoreCapacity = 0;
}

bool CVStyleHitTable::Begin(int levels, const int* cells, int records) {
    Clear();
    if (levels < 0 || records < 0 || static_cast<uint32_t>(records) > kMaxIndex + 1u) return false;
    m_pLevels = static_cast<Level*>(CVMem::Allocate(sizeof(Level) * (levels > 0 ? levels : 1), __FILE__, __LINE__));
    if (!m_pLevels) return false;
    m_nLevels = levels;
    uint64_t total = 0;
    for (int i = 0; i < levels; ++i) {
        const uint64_t count = static_cast<uint64_t>(cells[i] > 0 ? cells[i] : 0);
        m_pLevels[i].first = static_cast<uint32_t>(total);
        m_pLevels[i].size = static_cast<uint32_t>(count * 10 / 7 + 1);
        m_pLevels[i].used = 0;
        total += m_pLevels[i].size;
        if (total > (1u << 30)) break;
    }
    if (total > (1u << 30)) {
        Clear();
        return false;
    }
    m_pSlots = static_cast<Slot*>(CVMem::Allocate(sizeof(Slot) * (total > 0 ? total : 1), __FILE__, __LINE__));
    m_pRecords = static_cast<tagMapDisStyle**>(
        CVMem::Allocate(sizeof(tagMapDisStyle*) * (records > 0 ? records : 1), __FILE__, __LINE__));
    if (!m_pSlots || !m_pRecords) {
        Clear();
        return false;
    }
    // Every byte 0xFF: every slot empty.
    std::memset(static_cast<void*>(m_pSlots), 0xFF, sizeof(Slot) * total);
    std::memset(static_cast<void*>(m_pRecords), 0, sizeof(tagMapDisStyle*) * (records > 0 ? records : 1));
    return true;
}

bool CVStyleHitTable::Add(unsigned int level, uint32_t styleId, const uint32_t* entries, int count) {
    if (!m_pLevels || level == 0 || level > static_cast<unsigned int>(m_nLevels) || count <= 0) return count == 0;
    Level& l = m_pLevels[level - 1];
    // One slot always stays empty: it ends every search.
    if (l.used + 1 >= l.size) return false;
    Slot* slots = m_pSlots + l.first;
    uint32_t i = Home(styleId, l.size);
    while (slots[i].e[0] != kEmpty) {
        if (slots[i].id == styleId) return false;
        i = i + 1 == l.size ? 0 : i + 1;
    }
    Slot& s = slots[i];
    if (count <= 3) {
        for (int k = 0; k < count; ++k) s.e[k] = entries[k];
    } else {
        // Two in the slot, the rest and an end mark in the shared array.
        const uint64_t need = static_cast<uint64_t>(m_nMore) + static_cast<uint64_t>(count - 2) + 1u;
        if (need > kMaxIndex + 1u) return false;
        if (need > m_nMoreCapacity) {
            uint32_t capacity = m_nMoreCapacity ? m_nMoreCapacity : 64;
            while (capacity < need) capacity *= 2;
            auto* grown = static_cast<uint32_t*>(CVMem::Allocate(sizeof(uint32_t) * capacity, __FILE__, __LINE__));
            if (!grown) return false;
            if (m_nMore) std::memcpy(grown, m_pMore, sizeof(uint32_t) * m_nMore);
            CVMem::Deallocate(m_pMore);
            m_pMore = grown;
            m_nMoreCapacity = capacity;
        }
        s.e[0] = entries[0];
        s.e[1] = entries[1];
        s.e[2] = (kMore << 24) | m_nMore;
        std::memcpy(m_pMore + m_nMore, entries + 2, sizeof(uint32_t) * static_cast<size_t>(count - 2));
        m_nMore += static_cast<uint32_t>(count - 2);
        m_pMore[m_nMore++] = kEmpty;
    }
    s.id = styleId;
    ++l.used;
    return true;
}

}  // namespace _tavmo_vi
