// CVStyleHitTable: what a scene's style lookups can answer, worked out once
// after its style file loads. For every level and style id it keeps the
// draw-id list reduced to what a lookup reaches: the (kind, record) pairs in
// list order up to the first "no record" id, ids without a record left out.
// A lookup reads one 16-byte slot (lists of up to three pairs) and the
// record's pointer from a dense array; longer lists go on in one shared
// array. Slots are kept at most 70% full (a level's table takes about 23
// bytes a style id).
//
// Threads: built on one thread, then only read.
#pragma once

#include <cstdint>

#include "app/map/style/StyleInterface.h"

namespace _tavmo_vi {

class CVStyleHitTable {
public:
    // An entry: bits 0-23 an index, bits 24-31 a record kind or a mark.
    static constexpr uint32_t kStop = 0xFDu;  // the list says "no record" here
    static constexpr uint32_t kMore = 0xFEu;  // the list goes on at the index
    static constexpr uint32_t kEnd = 0xFFu;   // the list ends
    static constexpr uint32_t kMaxIndex = 0xFFFFFFu;

    CVStyleHitTable() = default;
    ~CVStyleHitTable() { Clear(); }
    CVStyleHitTable(const CVStyleHitTable&) = delete;
    CVStyleHitTable& operator=(const CVStyleHitTable&) = delete;

    void Clear();
    // Starts a table of levels levels (cells[i] lists at level i + 1) over
    // records records; false when out of memory.
    bool Begin(int levels, const int* cells, int records);
    // The record of index i (below the count given to Begin).
    void SetRecord(uint32_t i, tagMapDisStyle* record) { m_pRecords[i] = record; }
    // Adds the list of a style id at a level (1 first): count entries made
    // with Entry or Stop; at most one list per style id and level. False when
    // out of memory or past the index range.
    bool Add(unsigned int level, uint32_t styleId, const uint32_t* entries, int count);
    static uint32_t Entry(uint8_t kind, uint32_t record) { return (static_cast<uint32_t>(kind) << 24) | record; }
    static uint32_t Stop() { return kStop << 24; }

    bool IsBuilt() const { return m_pLevels != nullptr; }
    int GetLevelCount() const { return m_nLevels; }

    // The first record of kind at the level (1 to the level count); null when
    // there is none, and found cleared when the list stops first.
    tagMapDisStyle* Find(unsigned int level, uint32_t styleId, EMAPDISSTYLE kind, int& found) const {
        const Level& l = m_pLevels[level - 1];
        const Slot* slots = m_pSlots + l.first;
        for (uint32_t i = Home(styleId, l.size);; i = i + 1 == l.size ? 0 : i + 1) {
            const Slot& s = slots[i];
            if (s.e[0] == kEmpty) return nullptr;
            if (s.id == styleId) return Scan(s, static_cast<uint8_t>(kind), found);
        }
    }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    struct Slot {
        uint32_t id;
        uint32_t e[3];
    };
    struct Level {
        uint32_t first;  // its slots in m_pSlots
        uint32_t size;   // at least one more than its style ids
        uint32_t used;
    };
    // The first slot to look at: a hash scaled to the table's size.
    static uint32_t Home(uint32_t id, uint32_t size) {
        const uint32_t hash = (id * 0x9E3779B1u) ^ (id >> 16);
        return static_cast<uint32_t>((static_cast<uint64_t>(hash) * size) >> 32);
    }

    tagMapDisStyle* Scan(const Slot& s, uint8_t kind, int& found) const {
        const uint32_t* e = s.e;
        const uint32_t* end = s.e + 3;  // null once in the shared array, which has its end mark
        for (;;) {
            if (e == end) return nullptr;
            const uint32_t v = *e++;
            const uint32_t tag = v >> 24;
            if (tag < kStop) {
                if (tag == kind) return m_pRecords[v & kMaxIndex];
                continue;
            }
            if (tag == kMore) {
                e = m_pMore + (v & kMaxIndex);
                end = nullptr;
                continue;
            }
            if (tag == kStop) found = 0;
            return nullptr;
        }
    }

    Level* m_pLevels = nullptr;
    int m_nLevels = 0;
    Slot* m_pSlots = nullptr;
    tagMapDisStyle** m_pRecords = nullptr;
    uint32_t* m_pMore = nullptr;  // lists past their third entry, each ended by kEnd
    uint32_t m_nMore = 0;
    uint32_t m_nMoreCapacity = 0;
};

}  // namespace _tavmo_vi
