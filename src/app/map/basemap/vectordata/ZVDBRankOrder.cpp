// Rank ordering of label sets: POI labels (type 3) by rank and name, merged
// road labels (type 6) by their default rank.
#include <algorithm>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"

namespace _tavmo_framework {

namespace {

typedef std::shared_ptr<CZVDBGeoObj> Obj;

bool PoiBefore(const Obj& a, const Obj& b) {
    auto* x = static_cast<CZVDBGeoMPointLable*>(a.get());
    auto* y = static_cast<CZVDBGeoMPointLable*>(b.get());
    if (x->m_nRank != y->m_nRank) return x->m_nRank > y->m_nRank;
    return x->m_strName.Compare(y->m_strName) < 0;
}

bool ArcBefore(const Obj& a, const Obj& b) {
    return static_cast<CZVDBGeoMArcLable*>(a.get())->m_nRank > static_cast<CZVDBGeoMArcLable*>(b.get())->m_nRank;
}

// Labels of the class first, then other objects, then empty entries, each
// group in its own order; then the labels sorted.
template <class L>
void SortLabels(std::vector<Obj>& objs, bool (*before)(const Obj&, const Obj&)) {
    auto others = std::stable_partition(objs.begin(), objs.end(),
                                        [](const Obj& o) { return dynamic_cast<L*>(o.get()) != nullptr; });
    std::stable_partition(others, objs.end(), [](const Obj& o) { return o != nullptr; });
    std::sort(objs.begin(), others, before);
}

}  // namespace

int CZVDBGeoObjSet::SortByRank() {
    if (m_nType == ZVDB_OBJ_POINT_LABEL)
        SortLabels<CZVDBGeoMPointLable>(m_vecObjs, PoiBefore);
    else if (m_nType == ZVDB_OBJ_MERGED_ARC_LABEL)
        SortLabels<CZVDBGeoMArcLable>(m_vecObjs, ArcBefore);
    return 1;
}

int CZVDBGeoLayer::SortByRank() {
    if (m_nType != ZVDB_LAYER_POINT_LABEL && m_nType != ZVDB_LAYER_MERGED_ARC_LABEL) return 1;
    for (int i = m_arrObjSets.GetSize() - 1; i >= 0; --i)
        if (m_arrObjSets[i]) m_arrObjSets[i]->SortByRank();
    return 1;
}

int CZVDBEntiy::Sort() {
    for (int i = m_arrLayers.GetSize() - 1; i >= 0; --i)
        if (m_arrLayers[i]) m_arrLayers[i]->SortByRank();
    return 1;
}

int CZVBTCallBack_Compare_ARCRank(void const* a, void const* b) {
    if (!a || !b) return 0;
    auto* x = *static_cast<CZVDBGeoMArcLable* const*>(a);
    auto* y = *static_cast<CZVDBGeoMArcLable* const*>(b);
    if (!x || !y) return 0;
    if (x->m_nRank == y->m_nRank) return 0;
    return x->m_nRank > y->m_nRank ? -1 : 1;
}

int CZVBTCallBack_Compare_POIRank(void const* a, void const* b) {
    if (!a || !b) return 0;
    auto* x = *static_cast<CZVDBGeoMPointLable* const*>(a);
    auto* y = *static_cast<CZVDBGeoMPointLable* const*>(b);
    if (!x || !y) return 0;
    if (x->m_nRank != y->m_nRank) return x->m_nRank > y->m_nRank ? -1 : 1;
    return x->m_strName.Compare(y->m_strName);
}

}  // namespace _tavmo_framework
