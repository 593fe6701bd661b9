#include "app/map/basemap/vectordata/ZVDBEntiy.h"

#include <new>

#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

constexpr int kGrowBy = 16;
// Objects a new traffic set has room for at once (runs of sections are short).
constexpr size_t kTrafficSetRoom = 4;

}  // namespace

bool ZVDBIsBackLayer(int t) {
    return t == 4 || t == 7 || t == 8 || t == 9 || t == 12 || (t >= 14 && t <= 20) || (t >= 23 && t <= 31) ||
           t == 34;
}

bool ZVDBIsRoadLayer(int t) { return t == 4 || t == 12; }

bool ZVDBIsLabelLayer(int t) { return t == 3 || t == 5 || t == 6 || t == 10 || t == 13; }

// ---- CZVDBGeoObjSet

int CZVDBGeoObjSet::Init(EZVDBGeoObjType type) {
    Release();
    m_nType = type;
    return 1;
}

int CZVDBGeoObjSet::Add(std::shared_ptr<CZVDBGeoObj> const& obj) {
    if (!obj) return 0;
    m_vecObjs.push_back(obj);
    return 1;
}

int CZVDBGeoObjSet::Attach(std::vector<std::shared_ptr<CZVDBGeoObj>> const& objs, int n) {
    if (objs.empty() || n < 1) return 0;
    m_vecObjs.reserve(m_vecObjs.size() + objs.size());
    for (const auto& o : objs) {
        if (o) m_vecObjs.push_back(o);
    }
    return 1;
}

void CZVDBGeoObjSet::Release() {
    m_vecObjs.clear();
    m_vecObjs.shrink_to_fit();
}

size_t CZVDBGeoObjSet::GetMemSize() {
    size_t n = 0;
    for (const auto& o : m_vecObjs) {
        if (o) n += o->GetMemSize();
    }
    return n;
}

// ---- CZVDBGeoLayer

CZVDBGeoLayer::CZVDBGeoLayer() { m_arrObjSets.SetSize(0, kGrowBy); }

int CZVDBGeoLayer::GetData(CZVDBGeoObjSet**& sets) {
    int n = m_arrObjSets.GetSize();
    if (n > 0) sets = m_arrObjSets.GetData();
    return n;
}

int CZVDBGeoLayer::Add(CZVDBGeoObjSet* set) {
    if (!set) return 0;
    return m_arrObjSets.Add(set) >= 0 ? 1 : 0;
}

CZVDBGeoObjSet* CZVDBGeoLayer::AppendNewSet(int type, unsigned style) {
    CZVDBGeoObjSet* set = VNEW(CZVDBGeoObjSet);
    if (!set) return nullptr;
    set->m_nType = type;
    set->SetStyle(style);
    if (m_arrObjSets.Add(set) < 0) {
        VDelete(set);
        return nullptr;
    }
    return set;
}

int CZVDBGeoLayer::Add(EZVDBGeoObjType type, unsigned style, std::shared_ptr<CZVDBGeoObj> const& obj) {
    if (!obj) return 0;
    for (int i = 0; i < m_arrObjSets.GetSize(); ++i) {
        CZVDBGeoObjSet* s = m_arrObjSets[i];
        if (s && s->GetType() == type && s->GetStyle() == style) return s->Add(obj);
    }
    CZVDBGeoObjSet* s = AppendNewSet(type, style);
    if (!s) return 0;
    try {
        s->m_vecObjs.reserve(kTrafficSetRoom);
    } catch (std::bad_alloc const&) {
        // Add grows it as it needs.
    }
    return s->Add(obj);
}

int CZVDBGeoLayer::AddTraffic(EZVDBGeoObjType type, unsigned style, std::shared_ptr<CZVDBGeoObj> const& obj,
                              int group) {
    if (!obj) return 0;
    int n = m_arrObjSets.GetSize();
    if (group) {
        for (int i = 0; i < n; ++i) {
            CZVDBGeoObjSet* s = m_arrObjSets[i];
            if (s && s->GetType() == type && s->GetStyle() == style && !s->m_vecObjs.empty() &&
                s->m_vecObjs.front() && s->m_vecObjs.front()->m_cViewMask == obj->m_cViewMask) {
                return s->Add(obj);
            }
        }
    } else if (n > 0) {
        CZVDBGeoObjSet* last = m_arrObjSets[n - 1];
        if (last && last->GetType() == type && last->GetStyle() == style) return last->Add(obj);
    }
    CZVDBGeoObjSet* s = AppendNewSet(type, style);
    if (!s) return 0;
    try {
        s->m_vecObjs.reserve(kTrafficSetRoom);
    } catch (std::bad_alloc const&) {
        // Add grows it as it needs.
    }
    return s->Add(obj);
}

int CZVDBGeoLayer::AML(CZVDBGeoObjSet& set) {
    if (m_nType != 3 && m_nType != 6) return 0;
    if (m_arrObjSets.GetSize() == 0 && !AppendNewSet(m_nType, 0)) return 0;
    CZVDBGeoObjSet* first = m_arrObjSets[0];
    if (!first) return 0;
    for (const auto& o : set.m_vecObjs) first->Attach(o);
    return 1;
}

void CZVDBGeoLayer::Release() {
    m_nType = -1;
    for (int i = 0; i < m_arrObjSets.GetSize(); ++i) VDelete(m_arrObjSets[i]);
    m_arrObjSets.SetSize(0, kGrowBy);
}

size_t CZVDBGeoLayer::GetMemSize() {
    size_t n = sizeof(CZVDBGeoLayer) + sizeof(CZVDBGeoObjSet*) * static_cast<size_t>(m_arrObjSets.GetSize());
    for (int i = 0; i < m_arrObjSets.GetSize(); ++i) {
        if (m_arrObjSets[i]) n += m_arrObjSets[i]->GetMemSize();
    }
    return n;
}

// ---- CZVDBEntiy

CZVDBEntiy::CZVDBEntiy() { m_arrLayers.SetSize(0, kGrowBy); }

int CZVDBEntiy::Add(CZVDBGeoLayer* layer) {
    if (layer) m_arrLayers.Add(layer);
    return 1;
}

int CZVDBEntiy::Select(CVArray<CZVDBGeoLayer*>& out, bool (*role)(int)) {
    for (int i = 0; i < m_arrLayers.GetSize(); ++i) {
        CZVDBGeoLayer* l = m_arrLayers[i];
        if (l && role(l->m_nType)) out.Add(l);
    }
    return out.GetSize();
}

int CZVDBEntiy::GetBacks(CVArray<CZVDBGeoLayer*>& out) { return Select(out, ZVDBIsBackLayer); }
int CZVDBEntiy::GetRoads(CVArray<CZVDBGeoLayer*>& out) { return Select(out, ZVDBIsRoadLayer); }
int CZVDBEntiy::GetLabel(CVArray<CZVDBGeoLayer*>& out) { return Select(out, ZVDBIsLabelLayer); }

int CZVDBEntiy::GetLabel(EZVDBGeoLayerType type, CZVDBGeoLayer*& layer) {
    if (!ZVDBIsLabelLayer(type)) return 0;
    for (int i = 0; i < m_arrLayers.GetSize(); ++i) {
        CZVDBGeoLayer* l = m_arrLayers[i];
        if (l && l->m_nType == type) {
            layer = l;
            return 1;
        }
    }
    return 0;
}

int CZVDBEntiy::GetLabel(EZVDBGeoLayerType type, CZVDBGeoObjSet**& sets) {
    CZVDBGeoLayer* layer = nullptr;
    if (!GetLabel(type, layer)) return 0;
    return layer->GetData(sets);
}

CZVDBIndoorBuilding* CZVDBEntiy::GetIndoorBuilding(int i) {
    if (i < 0 || i >= m_arrIndoorBuildings.GetSize()) return nullptr;
    return m_arrIndoorBuildings[i];
}

int CZVDBEntiy::GetIndoorBuilding(CZVDBIndoorBuilding*& building) {
    if (m_arrIndoorBuildings.GetSize() == 0 || !m_arrIndoorBuildings[0]) return 0;
    building = m_arrIndoorBuildings[0];
    building->AddRef();
    return 1;
}

int CZVDBEntiy::SetIndoorBuilding(CZVDBIndoorBuilding* building) {
    if (!building) return 0;
    if (m_arrIndoorBuildings.Add(building) < 0) return 0;
    building->AddRef();
    return 1;
}

void CZVDBEntiy::Release() {
    m_bNoData = 0;
    for (int i = 0; i < m_arrLayers.GetSize(); ++i) VDelete(m_arrLayers[i]);
    m_arrLayers.SetSize(0, kGrowBy);
    for (int i = 0; i < m_arrIndoorBuildings.GetSize(); ++i) {
        if (m_arrIndoorBuildings[i]) m_arrIndoorBuildings[i]->Release();
    }
    m_arrIndoorBuildings.RemoveAll();
}

size_t CZVDBEntiy::GetMemSize() {
    size_t n = 4;
    for (int i = 0; i < m_arrIndoorBuildings.GetSize(); ++i) {
        if (m_arrIndoorBuildings[i]) n += m_arrIndoorBuildings[i]->GetMemSize();
        n += 4;
    }
    for (int i = 0; i < m_arrLayers.GetSize(); ++i) {
        if (m_arrLayers[i]) n += m_arrLayers[i]->GetMemSize();
        n += 4;
    }
    return n;
}

// ---- CZVDBEntiySet

CZVDBEntiySet::CZVDBEntiySet() {
    m_arrEntiys.SetSize(0, kGrowBy);
    m_arrOwned.SetSize(0, kGrowBy);
}

int CZVDBEntiySet::MixBound(CVRect const& r) {
    if (r.IsRectEmpty()) return 0;
    if (m_rcBound.IsRectEmpty()) {
        m_rcBound = r;
        return 1;
    }
    if (r.left < m_rcBound.left) m_rcBound.left = r.left;
    if (r.top > m_rcBound.top) m_rcBound.top = r.top;
    if (r.right > m_rcBound.right) m_rcBound.right = r.right;
    if (r.bottom < m_rcBound.bottom) m_rcBound.bottom = r.bottom;
    return 1;
}

int CZVDBEntiySet::Attach(CZVDBEntiy* entity) {
    if (!entity) return 0;
    if (!MixBound(entity->GetID().m_rcBound)) return 0;
    return m_arrEntiys.Add(entity) >= 0 ? 1 : 0;
}

int CZVDBEntiySet::Add(CZVDBEntiy* entity) {
    if (!entity || entity->GetID().m_rcBound.IsRectEmpty()) return 0;
    if (m_arrEntiys.Add(entity) < 0) return 0;
    if (m_arrOwned.Add(entity) < 0) {
        m_arrEntiys.SetSize(m_arrEntiys.GetSize() - 1);
        return 0;
    }
    MixBound(entity->GetID().m_rcBound);
    return 1;
}

int CZVDBEntiySet::InsertAt(int index, CZVDBEntiy* entity) {
    if (index < 0 || index > m_arrEntiys.GetSize() || !entity) return 0;
    if (entity->GetID().m_rcBound.IsRectEmpty()) return 0;
    if (!m_arrEntiys.InsertAt(index, entity)) return 0;
    if (m_arrOwned.Add(entity) < 0) {
        m_arrEntiys.RemoveAt(index);
        return 0;
    }
    MixBound(entity->GetID().m_rcBound);
    return 1;
}

void CZVDBEntiySet::Release() {
    m_nLevel = 0;
    m_rcBound.SetRectEmpty();
    m_arrEntiys.SetSize(0, kGrowBy);
    for (int i = 0; i < m_arrOwned.GetSize(); ++i) VDelete(m_arrOwned[i]);
    m_arrOwned.SetSize(0, kGrowBy);
    VDelete(m_pCopyBlock);
    m_pCopyBlock = nullptr;
}

}  // namespace _tavmo_framework
