// Deep copies of the containers: objects through the factory, sets and
// layers as new VNew blocks, indoor buildings shared by reference.
#include <algorithm>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

// ---- CZVDBGeoObjSet

CZVDBGeoObjSet::CZVDBGeoObjSet(const CZVDBGeoObjSet& o) : CZVDBBase() { *this = o; }

CZVDBGeoObjSet& CZVDBGeoObjSet::operator=(const CZVDBGeoObjSet& o) {
    if (this == &o) return *this;
    Release();
    m_nType = o.m_nType;
    m_nStyle = o.m_nStyle;
    m_vecObjs.reserve(o.m_vecObjs.size());
    for (const auto& src : o.m_vecObjs) {
        if (!src) continue;  // thinned-out entry
        std::shared_ptr<CZVDBGeoObj> copy = CopyConstructGeoObject(static_cast<EZVDBGeoObjType>(m_nType), src);
        if (!copy) {
            Release();
            break;
        }
        m_vecObjs.push_back(std::move(copy));
    }
    return *this;
}

// ---- CZVDBGeoLayer

CZVDBGeoLayer::CZVDBGeoLayer(const CZVDBGeoLayer& o) : CZVDBBase() {
    m_arrObjSets.SetSize(0, 16);
    *this = o;
}

CZVDBGeoLayer& CZVDBGeoLayer::operator=(const CZVDBGeoLayer& o) {
    if (this == &o) return *this;
    Release();
    m_nType = o.m_nType;
    m_nDrawOrder = o.m_nDrawOrder;
    m_nBorder = o.m_nBorder;
    m_nLayerExt = o.m_nLayerExt;
    m_nDrawFlag = o.m_nDrawFlag;
    for (int i = 0; i < o.m_arrObjSets.GetSize(); ++i) {
        CZVDBGeoObjSet* src = o.m_arrObjSets[i];
        if (!src || !Add(*src)) {
            Release();
            break;
        }
    }
    return *this;
}

int CZVDBGeoLayer::Add(CZVDBGeoObjSet& set) {
    CZVDBGeoObjSet* copy = VNEW(CZVDBGeoObjSet);
    if (!copy) return 0;
    *copy = set;
    if (copy->m_vecObjs.size() != static_cast<size_t>(std::count_if(set.m_vecObjs.begin(), set.m_vecObjs.end(),
                                                                    [](const auto& p) { return p != nullptr; })) ||
        m_arrObjSets.Add(copy) < 0) {
        VDelete(copy);
        return 0;
    }
    return 1;
}

// ---- CZVDBEntiy

CZVDBEntiy::CZVDBEntiy(const CZVDBEntiy& o) : CZVDBBase() {
    m_arrLayers.SetSize(0, 16);
    *this = o;
}

CZVDBEntiy& CZVDBEntiy::operator=(const CZVDBEntiy& o) {
    if (this == &o) return *this;
    Release();
    m_bNoData = o.m_bNoData;
    m_nOnlineMark = o.m_nOnlineMark;
    m_nDataStamp.store(o.m_nDataStamp.load());
    m_id = o.m_id;
    for (int i = 0; i < o.m_arrLayers.GetSize(); ++i) {
        CZVDBGeoLayer* src = o.m_arrLayers[i];
        if (!src || !Add(*src)) {
            for (int k = 0; k < m_arrLayers.GetSize(); ++k) VDelete(m_arrLayers[k]);
            m_arrLayers.SetSize(0, 16);
            break;
        }
    }
    for (int i = 0; i < o.m_arrIndoorBuildings.GetSize(); ++i) SetIndoorBuilding(o.m_arrIndoorBuildings[i]);
    return *this;
}

namespace {

// A deep copy of a layer, null when it cannot be had whole.
CZVDBGeoLayer* CopyLayer(CZVDBGeoLayer& src) {
    CZVDBGeoLayer* copy = VNEW(CZVDBGeoLayer);
    if (!copy) return nullptr;
    *copy = src;
    if (copy->GetSize() != src.GetSize()) {
        VDelete(copy);
        return nullptr;
    }
    return copy;
}

}  // namespace

int CZVDBEntiy::Add(CZVDBGeoLayer& layer) {
    CZVDBGeoLayer* copy = CopyLayer(layer);
    if (!copy) return 0;
    if (m_arrLayers.Add(copy) < 0) {
        VDelete(copy);
        return 0;
    }
    return 1;
}

int CZVDBEntiy::AddHead(CZVDBGeoLayer& layer) {
    CZVDBGeoLayer* copy = CopyLayer(layer);
    if (!copy) return 0;
    if (!m_arrLayers.InsertAt(0, copy)) {
        VDelete(copy);
        return 0;
    }
    return 1;
}

// ---- CZVDBEntiySet

CZVDBEntiySet::CZVDBEntiySet(const CZVDBEntiySet& o) : CZVDBEntiySet() { *this = o; }

CZVDBEntiySet& CZVDBEntiySet::operator=(const CZVDBEntiySet& o) {
    if (this == &o) return *this;
    Release();
    m_nLevel = o.m_nLevel;
    m_rcBound = o.m_rcBound;
    const int n = o.m_arrEntiys.GetSize();
    if (n == 0) return *this;
    for (int i = 0; i < n; ++i) {
        if (!o.m_arrEntiys[i]) {
            Release();
            return *this;
        }
    }
    m_pCopyBlock = ::_tavmo_vi::VNew<CZVDBEntiy>(n, __FILE__, __LINE__);
    if (!m_pCopyBlock) {
        Release();
        return *this;
    }
    for (int i = 0; i < n; ++i) {
        CZVDBEntiy& copy = m_pCopyBlock[i];
        const CZVDBEntiy& src = *o.m_arrEntiys[i];
        copy = src;
        if (copy.GetSize() != src.GetSize() || m_arrEntiys.Add(&copy) < 0) {
            Release();
            return *this;
        }
    }
    return *this;
}

int CZVDBEntiySet::Add(CZVDBEntiy& entity) {
    CZVDBEntiy* copy = VNEW(CZVDBEntiy);
    if (!copy) return 0;
    *copy = entity;
    if (copy->GetSize() != entity.GetSize() || !Add(copy)) {
        VDelete(copy);
        return 0;
    }
    return 1;
}

}  // namespace _tavmo_framework
