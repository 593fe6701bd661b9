#include "app/map/basemap/vmap/traffic/ZVIDCache.h"

#include <iterator>
#include <new>

#include "vi/vos/VMem.h"

namespace _tavmo_framework {

CVString CZVIDCache::Key(CZVDBID const& id) {
    CVString key;
    id.GetITSCID(key);
    return key;
}

// FNV-1a over the text's UTF-16 units.
uint32_t CZVIDCache::Hash(CVString const& key) {
    uint32_t h = 2166136261u;
    unsigned short const* p = key.GetCStr();
    for (int i = 0; i < key.GetLength(); ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

CZVIDCache::CZVIDCache() { m_lock.Create(nullptr); }

CZVIDCache::~CZVIDCache() { Release(); }

void CZVIDCache::Destroy(CZVDBBase* data) {
    if (data) VDelete(data);
}

void CZVIDCache::DropTail() {
    Destroy(m_list.back().m_pData);
    Erase(std::prev(m_list.end()));
}

CZVIDCache::List::iterator CZVIDCache::Find(CVString const& key) {
    auto const range = m_index.equal_range(Hash(key));
    List::iterator found = m_list.end();
    for (auto at = range.first; at != range.second; ++at) {
        if (at->second->m_key == key && (found == m_list.end() || at->second->m_nSerial > found->m_nSerial))
            found = at->second;
    }
    return found;
}

void CZVIDCache::Erase(List::iterator it) {
    auto const range = m_index.equal_range(it->m_nHash);
    for (auto at = range.first; at != range.second; ++at) {
        if (at->second == it) {
            m_index.erase(at);
            break;
        }
    }
    m_list.erase(it);
}

int CZVIDCache::Init(int capacity) {
    CVMutexLock lock(m_lock);
    m_nCapacity = m_nInitCapacity = capacity;
    return 1;
}

void CZVIDCache::FitView(int count) {
    CVMutexLock lock(m_lock);
    m_nCapacity = m_nInitCapacity > 0 && count > m_nInitCapacity ? count : m_nInitCapacity;
}

int CZVIDCache::Push(CZVDBID const& id, CZVDBBase* data) {
    if (!data || m_nCapacity <= 0) return 0;
    return Push(id, Key(id), data);
}

int CZVIDCache::Push(CZVDBID const& id, CVString const& key, CZVDBBase* data) {
    if (!data || m_nCapacity <= 0) return 0;
    if (static_cast<int>(m_list.size()) > m_nCapacity) DropTail();
    m_list.emplace_front();
    CZVIDCacheElement& e = m_list.front();
    e.m_id = id;
    e.m_key = key;
    e.m_nHash = Hash(key);
    e.m_pData = data;
    e.m_nSerial = ++m_nPushes;
    try {
        m_index.emplace(e.m_nHash, m_list.begin());
    } catch (std::bad_alloc const&) {
        m_list.pop_front();
        return 0;
    }
    return 1;
}

CZVDBEntiy* CZVIDCache::Query(CZVDBID const& id) { return Query(Key(id)); }

CZVDBEntiy* CZVIDCache::Query(CVString const& key) {
    if (key.IsEmpty()) return nullptr;
    auto const it = Find(key);
    if (it == m_list.end()) return nullptr;
    if (!it->m_pData) {
        Erase(it);
        return nullptr;
    }
    return static_cast<CZVDBEntiy*>(it->m_pData);
}

int CZVIDCache::Remove(CZVDBID const& id) { return Remove(Key(id)); }

int CZVIDCache::Remove(CVString const& key) {
    if (key.IsEmpty()) return 0;
    auto const it = Find(key);
    if (it == m_list.end()) return 0;
    Destroy(it->m_pData);
    Erase(it);
    return 1;
}

int CZVIDCache::IsExisted(CZVDBID const* id) {
    CVMutexLock lock(m_lock);
    if (!id) return 0;
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if (!(it->m_id == *id)) continue;
        if (it->m_pData) return 1;
        Erase(it);
        return 0;
    }
    return 0;
}

void CZVIDCache::ShrinkSize(int count) {
    CVMutexLock lock(m_lock);
    while (!m_list.empty() && static_cast<int>(m_list.size()) > count) DropTail();
}

int CZVIDCache::Release() {
    CVMutexLock lock(m_lock);
    for (CZVIDCacheElement& e : m_list) Destroy(e.m_pData);
    m_list.clear();
    m_index.clear();
    return 1;
}

}  // namespace _tavmo_framework
