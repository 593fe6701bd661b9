#include "app/map/basemap/vmap/satellite/ZVDDCache.h"

#include <new>

#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {
void DeleteEntity(CZVDBEntiy* entity) {
    if (entity) _tavmo_vi::VDelete(entity);
}
}  // namespace

CZVDDCache::CZVDDCache() { m_lock.Create(nullptr); }

CZVDDCache::~CZVDDCache() { Release(); }

int CZVDDCache::Init(int max) {
    _tavmo_vi::CVMutexLock lock(m_lock);
    m_nMaxCount = max;
    return 1;
}

int CZVDDCache::Push(CZVDBID& id, CZVDBEntiy* entity) {
    if (!entity || m_nMaxCount <= 0) return 0;
    if (static_cast<int>(m_list.size()) > m_nMaxCount) {
        DeleteEntity(m_list.back().m_pEntity);
        m_list.pop_back();
    }
    CZVDDCacheElement element;
    element.m_id = id;
    element.m_pEntity = entity;
    try {
        m_list.push_front(element);
    } catch (const std::bad_alloc&) {
        return 0;  // not kept: the caller still owns the entity
    }
    return 1;
}

CZVDBEntiy* CZVDDCache::Query(CZVDBID& id) {
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if (!(it->m_id == id)) continue;
        if (it->m_pEntity) return it->m_pEntity;
        m_list.erase(it);
        return nullptr;
    }
    return nullptr;
}

int CZVDDCache::IsExisted(CZVDBID const* id) {
    if (!id) return 0;
    _tavmo_vi::CVMutexLock lock(m_lock);
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if (!(it->m_id == *id)) continue;
        if (it->m_pEntity) return 1;
        m_list.erase(it);
        return 0;
    }
    return 0;
}

int CZVDDCache::Release() {
    _tavmo_vi::CVMutexLock lock(m_lock);
    for (CZVDDCacheElement& e : m_list) DeleteEntity(e.m_pEntity);
    m_list.clear();
    return 1;
}

}  // namespace _tavmo_framework
