#include "app/map/basemap/vmap/apptile/ZVDSTCache.h"

#include "vi/vos/VMem.h"

namespace _tavmo_framework {

int CZVDSTCache::Init(int capacity) {
    Release();
    m_nCapacity = capacity;
    return 1;
}

CZVDBEntiy* CZVDSTCache::Query(const CZVDBID& id) {
    for (int i = m_arrElements.GetSize() - 1; i >= 0; --i) {
        if (!(m_arrElements[i].m_id == id)) continue;
        CZVDBEntiy* entity = m_arrElements[i].m_pEntity;
        const int last = m_arrElements.GetSize() - 1;
        if (i != last) {
            CZVDSTCacheElement hit = m_arrElements[i];
            m_arrElements.RemoveAt(i);
            if (m_arrElements.Add(hit) < 0) {
                // Could not move it: keep it where it was.
                m_arrElements.InsertAt(i, hit);
            }
        }
        return entity;
    }
    return nullptr;
}

int CZVDSTCache::Push(const CZVDBID& id, CZVDBEntiy* entity) {
    if (!entity || m_nCapacity < 1) return 0;
    if (m_arrElements.Add(CZVDSTCacheElement(id, entity)) < 0) return 0;
    if (m_arrElements.GetSize() > m_nCapacity) {
        for (int i = 0; i < m_arrElements.GetSize(); ++i) {
            CZVDBEntiy* old = m_arrElements[i].m_pEntity;
            if (!old || old == entity) continue;
            _tavmo_vi::VDelete(old);
            m_arrElements.RemoveAt(i);
            break;
        }
    }
    return 1;
}

void CZVDSTCache::Release() {
    for (int i = 0; i < m_arrElements.GetSize(); ++i) {
        CZVDBEntiy* e = m_arrElements[i].m_pEntity;
        m_arrElements[i].m_pEntity = nullptr;
        // The same entity may sit under two elements (it is not looked for).
        for (int j = i + 1; j < m_arrElements.GetSize(); ++j) {
            if (m_arrElements[j].m_pEntity == e) m_arrElements[j].m_pEntity = nullptr;
        }
        if (e) _tavmo_vi::VDelete(e);
    }
    m_arrElements.RemoveAll();
}

}  // namespace _tavmo_framework
