#include "app/map/basemap/dataengine/common/ZVMDCache.h"

#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

inline void Mix(size_t& h, long long v) { h = (h ^ static_cast<size_t>(v)) * 1099511628211ull; }

}  // namespace

void CZVMDCache::Part::Clear() {
    index.clear();
    list.RemoveAll();
}

void CZVMDCache::Part::RemoveTail() {
    POSITION tail = list.GetTailPosition();
    if (!tail) return;
    auto range = index.equal_range(HashOf(list.GetAt(tail).id));
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == tail) {
            index.erase(it);
            break;
        }
    }
    list.RemoveAt(tail);
}

CZVMDCache::CZVMDCache() { m_lock.Create(nullptr, 0); }

CZVMDCache::CZVMDCache(const CZVMDCache&) { m_lock.Create(nullptr, 0); }

CZVMDCache::~CZVMDCache() { Release(); }

// Over the fields operator== compares (a subset), so equal ids hash alike.
size_t CZVMDCache::HashOf(const CZVDBID& id) {
    size_t h = 14695981039346656037ull;
    Mix(h, id.m_nVersion);
    Mix(h, id.m_nIdKind);
    Mix(h, id.m_cLevelGroup);
    Mix(h, id.m_cDataLevel);
    Mix(h, id.m_cReqLevel);
    Mix(h, id.m_nBlock1);
    Mix(h, id.m_nBlock2);
    Mix(h, id.m_nBlock3);
    Mix(h, id.m_nBlock4);
    Mix(h, id.m_nCol);
    Mix(h, id.m_nRow);
    Mix(h, id.m_rcBound.left);
    Mix(h, id.m_rcBound.bottom);
    return h;
}

void* CZVMDCache::Find(const Part& part, const CZVDBID& id, bool withFlag, unsigned flag) {
    auto range = part.index.equal_range(HashOf(id));
    for (auto it = range.first; it != range.second; ++it) {
        const CZVDBID& stored = part.list.GetAt(it->second).id;
        if (!(stored == id)) continue;
        if (withFlag && (stored.m_nKeyFlag != 0) != (flag != 0)) continue;
        return it->second;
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
    CVMutexLock lock(m_lock);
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
    part->index.emplace(HashOf(id), pos);
    if (m_partitioned) part->lastUse = V_GetTimeSecs();
    return 1;
}

std::shared_ptr<CZVDBBase> CZVMDCache::Query(CZVDBID& id) {
    if (m_partitioned) {
        Part* part = PartitionOf(id);
        if (!part) return std::shared_ptr<CZVDBBase>();
        void* pos = Find(*part, id, false, 0);
        if (!pos) return std::shared_ptr<CZVDBBase>();
        part->lastUse = V_GetTimeSecs();
        return part->list.GetAt(pos).object;
    }
    void* pos = FindSingle(id);
    if (!pos) return std::shared_ptr<CZVDBBase>();
    m_single.list.MoveToHead(pos);
    return m_single.list.GetAt(pos).object;
}

int CZVMDCache::IsExisted(CZVDBID* id) {
    if (!id) return 0;
    CVMutexLock lock(m_lock);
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
        if (g == levelGroup || p.lastUse == 0) continue;
        if (now - p.lastUse > static_cast<unsigned>(kPartitionIdleSecs)) {
            p.Clear();
            p.lastUse = 0;
        }
    }
}

int CZVMDCache::Release() {
    CVMutexLock lock(m_lock);
    for (Part& p : m_parts) {
        p.Clear();
        p.lastUse = 0;
    }
    m_single.Clear();
    return 1;
}

void CZVMDCache::ShrinkSize(int n) {
    if (n < 0) n = 0;
    while (m_single.list.GetCount() > n) m_single.RemoveTail();
    if (m_single.list.IsEmpty()) m_single.Clear();
}

}  // namespace _tavmo_framework
