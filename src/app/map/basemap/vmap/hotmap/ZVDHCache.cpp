#include "app/map/basemap/vmap/hotmap/ZVDHCache.h"

#include <new>

#include "vi/vos/VMem.h"

namespace _tavmo_framework {

int CZVDHCache::Init(int max) {
    Release();
    m_nMaxCount = max;
    return 1;
}

int CZVDHCache::Push(const CZVDBID& id, CZVDBEntiy* entity) {
    if (!entity || m_nMaxCount < 1) return 0;
    try {
        m_elements.push_back(CZVDHCacheElement{id, entity});
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (static_cast<int>(m_elements.size()) > m_nMaxCount) {
        for (size_t i = 0; i + 1 < m_elements.size(); ++i) {
            CZVDBEntiy* old = m_elements[i].m_pEntity;
            if (!old || old == entity) continue;
            _tavmo_vi::VDelete(old);
            m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    return 1;
}

CZVDBEntiy* CZVDHCache::Query(const CZVDBID& id) {
    for (size_t i = m_elements.size(); i-- > 0;) {
        if (!(m_elements[i].m_id == id)) continue;
        CZVDHCacheElement hit = m_elements[i];
        m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(i));
        m_elements.push_back(hit);
        return hit.m_pEntity;
    }
    return nullptr;
}

void CZVDHCache::Release() {
    for (CZVDHCacheElement& e : m_elements)
        if (e.m_pEntity) _tavmo_vi::VDelete(e.m_pEntity);
    m_elements.clear();
}

}  // namespace _tavmo_framework
