#include "app/map/basemap/dataengine/common/ZVMDCache.h"

#include <cstdint>
#include <utility>

#include "vi/vos/VTime.h"

namespace _tavmo_framework {

void CZVMDCache::Index::Clear() {
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_used = 0;
}

void CZVMDCache::Index::Grow() {
    std::vector<Slot, VSTLAllocator<Slot>> old;
    old.swap(m_slots);
    m_slots.assign(old.empty() ? 16 : old.size() * 2, Slot{0, nullptr});
    m_used = 0;
    for (const Slot& s : old) {
        if (s.pos) Insert(s.hash, s.pos);
    }
}

void CZVMDCache::Index::Insert(size_t hash, void* pos) {
    if ((m_used + 1) * 2 > m_slots.size()) Grow();
    size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i].pos) i = (i + 1) & mask;
    m_slots[i] = Slot{hash, pos};
    ++m_used;
}

void CZVMDCache::Index::Erase(size_t hash, void* pos) {
    if (m_slots.empty()) return;
    size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i].pos && m_slots[i].pos != pos) i = (i + 1) & mask;
    if (!m_slots[i].pos) return;
    // Shift later members of the run back into the hole.
    size_t hole = i;
    for (size_t j = (i + 1) & mask; m_slots[j].pos; j = (j + 1) & mask) {
        size_t home = m_slots[j].hash & mask;
        // j may move to the hole when its home is not within (hole, j].
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            m_slots[hole] = m_slots[j];
            hole = j;
        }
    }
    m_slots[hole] = Slot{0, nullptr};
    --m_used;
}

void CZVMDCache::Part::Clear() {
    index.Clear();
    list.RemoveAll();
}

void CZVMDCache::Part::RemoveTail() {
    POSITION tail = list.GetTailPosition();
    if (!tail) return;
    index.Erase(HashOf(list.GetAt(tail).id), tail);
    list.RemoveAt(tail);
}

CZVMDCache::CZVMDCache() = default;

CZVMDCache::CZVMDCache(const CZVMDCache&) {}

CZVMDCache::~CZVMDCache() { Release(); }

// Over fields operator== compares (a subset), so equal ids hash alike.
size_t CZVMDCache::HashOf(const CZVDBID& id) {
    uint64_t a = static_cast<uint32_t>(id.m_nBlock1) | static_cast<uint64_t>(static_cast<uint32_t>(id.m_nVersion)) << 32;
    uint64_t b = (static_cast<uint64_t>(static_cast<uint8_t>(id.m_cLevelGroup)) |
                  static_cast<uint64_t>(static_cast<uint8_t>(id.m_cDataLevel)) << 8 |
                  static_cast<uint64_t>(static_cast<uint32_t>(id.m_nBlock2) & 0xFFFF) << 16 |
                  static_cast<uint64_t>(static_cast<uint32_t>(id.m_nBlock3) & 0xFFFF) << 32 |
                  static_cast<uint64_t>(static_cast<uint32_t>(id.m_nBlock4) & 0xFFFF) << 48);
    uint64_t c = static_cast<uint32_t>(id.m_nCol) | static_cast<uint64_t>(static_cast<uint32_t>(id.m_nRow)) << 32;
    uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ (c * 0x165667B19E3779F9ull);
    return static_cast<size_t>(h ^ (h >> 29));
}

void* CZVMDCache::Find(const Part& part, const CZVDBID& id, bool withFlag, unsigned flag) {
    const Index::Slot* slots = part.index.Slots();
    if (!slots) return nullptr;
    const size_t hash = HashOf(id), mask = part.index.Mask();
    for (size_t i = hash & mask; slots[i].pos; i = (i + 1) & mask) {
        if (slots[i].hash != hash) continue;
        const CZVDBID& stored = part.list.GetAt(slots[i].pos).id;
        if (withFlag && (stored.m_nKeyFlag != 0) != (flag != 0)) continue;
        if (stored == id) return slots[i].pos;
    }
    return nullptr;
}

void* CZVMDCache::FindSingle(const CZVDBID& id) const {
    void* pos = Find(m_single, id, true, id.m_nKeyFlag);
    if (!pos && id.m_nKeyFlag != 0) pos = Find(m_single, id, true, 0);
    return pos;
}

CZVMDCache::Part* CZVMDCache::PartitionOf(const CZVDBID& id) {
    int group = id.m_cLevelGroup;  // signed byte
    return group >= 0 && group < kPartitions ? &m_parts[group] : nullptr;
}

int CZVMDCache::GetPartitionCount(int group) const {
    return group >= 0 && group < kPartitions ? m_parts[group].list.GetCount() : 0;
}

int CZVMDCache::Init(int capacity, int partitioned) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_capacity = capacity;
    if (partitioned) {
        for (Part& p : m_parts) {
            p.lastUse = 0;
            p.capacity = capacity / 2;
        }
    }
    m_single.capacity = capacity;
    m_partitioned = partitioned;
    return 1;
}

int CZVMDCache::Push(CZVDBID& id, std::shared_ptr<CZVDBBase> object) {
    if (!object || m_capacity <= 0) return 0;
    Part* part = &m_single;
    void* same = nullptr;
    if (m_partitioned) {
        part = PartitionOf(id);
        if (!part || part->capacity <= 0) return 0;
        same = Find(*part, id, false, 0);
    } else {
        same = Find(m_single, id, true, id.m_nKeyFlag);
    }
    if (same) {
        part->list.MoveToTail(same);
        part->RemoveTail();
    }
    while (part->list.GetCount() >= part->capacity) part->RemoveTail();
    POSITION pos = part->list.AddHead(CZVMDCacheElement(id, object));
    if (!pos) return 0;
    part->index.Insert(HashOf(id), pos);
    if (m_partitioned) part->lastUse = V_GetTimeSecs();
    Changed();
    return 1;
}

const std::shared_ptr<CZVDBBase>* CZVMDCache::QueryRef(const CZVDBID& id) {
    if (m_partitioned) {
        Part* part = PartitionOf(id);
        if (!part) return nullptr;
        void* pos = Find(*part, id, false, 0);
        if (!pos) return nullptr;
        const unsigned now = V_GetTimeSecs();
        if (part->lastUse.load(std::memory_order_relaxed) != now) part->lastUse.store(now, std::memory_order_relaxed);
        return &part->list.GetAt(pos).object;
    }
    // Other queries only relink nodes: the index and the ids stay as they are.
    void* pos = FindSingle(id);
    if (!pos) return nullptr;
    std::lock_guard<std::mutex> lock(m_lock);
    m_single.list.MoveToHead(pos);
    return &m_single.list.GetAt(pos).object;
}

std::shared_ptr<CZVDBBase> CZVMDCache::Query(CZVDBID& id) {
    const std::shared_ptr<CZVDBBase>* object = QueryRef(id);
    return object ? *object : std::shared_ptr<CZVDBBase>();
}

int CZVMDCache::IsExisted(CZVDBID* id) {
    if (!id) return 0;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_partitioned) {
        Part* part = PartitionOf(*id);
        return part && Find(*part, *id, false, 0) ? 1 : 0;
    }
    return FindSingle(*id) ? 1 : 0;
}

void CZVMDCache::TimeoutCheck(int levelGroup) {
    if (!m_partitioned) return;
    unsigned now = V_GetTimeSecs();
    for (int g = 0; g < kPartitions; ++g) {
        Part& p = m_parts[g];
        const unsigned last = p.lastUse.load(std::memory_order_relaxed);
        if (g == levelGroup || last == 0) continue;
        if (now - last > static_cast<unsigned>(kPartitionIdleSecs)) {
            if (p.list.GetCount() > 0) Changed();
            p.Clear();
            p.lastUse = 0;
        }
    }
}

int CZVMDCache::Release() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (Part& p : m_parts) {
        p.Clear();
        p.lastUse = 0;
    }
    m_single.Clear();
    Changed();
    return 1;
}

void CZVMDCache::ShrinkSize(int n) {
    if (n < 0) n = 0;
    if (m_single.list.GetCount() > n) Changed();
    while (m_single.list.GetCount() > n) m_single.RemoveTail();
    if (m_single.list.IsEmpty()) m_single.Clear();
}

}  // namespace _tavmo_framework
