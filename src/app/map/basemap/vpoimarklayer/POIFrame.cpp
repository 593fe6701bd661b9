// The layout of one view: the overlook band, an inheriting and a creating
// pass that merge added intervened POIs, point labels and road names by
// rank, then the fading labels of the previous layout.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/PoiLayerShared.h"
#include "app/map/basemap/vpoimarklayer/POIDataInternal.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

using namespace poilayer;

using ObjList = std::vector<std::shared_ptr<CZVDBGeoObj>>;

int PointRank(const std::shared_ptr<CZVDBGeoObj>& o, int scene) {
    auto* label = dynamic_cast<const CZVDBGeoMPointLable*>(o.get());
    return label != nullptr ? label->GetRankbySceneType(scene) : INT32_MIN;
}

// The first object set of the first entity that has a layer of the type.
CZVDBGeoObjSet* FirstSet(CVArray<CZVDBEntiy*>* entities, EZVDBGeoLayerType type) {
    for (int i = 0; entities != nullptr && i < entities->GetSize(); ++i) {
        CZVDBEntiy* entity = (*entities)[i];
        CZVDBGeoLayer* layer = nullptr;
        if (entity == nullptr || !entity->GetLabel(type, layer) || layer == nullptr) continue;
        return layer->GetSize() > 0 ? layer->GetData()[0] : nullptr;
    }
    return nullptr;
}

// Point labels by descending rank (ties in no kept order); ranks: theirs in
// the new order.
void OrderPoints(ObjList& objs, int scene, std::vector<int>& ranks) {
    std::vector<std::pair<int, uint32_t>> ranked;
    ranked.reserve(objs.size());
    for (size_t i = 0; i < objs.size(); ++i) ranked.emplace_back(PointRank(objs[i], scene), static_cast<uint32_t>(i));
    std::sort(ranked.begin(), ranked.end(),
              [](const std::pair<int, uint32_t>& a, const std::pair<int, uint32_t>& b) { return a.first > b.first; });
    ObjList sorted(objs.size());
    ranks.resize(objs.size());
    for (size_t i = 0; i < ranked.size(); ++i) {
        sorted[i].swap(objs[ranked[i].second]);
        ranks[i] = ranked[i].first;
    }
    objs.swap(sorted);
}

void DropAbsent(ObjList& objs) {
    objs.erase(std::remove_if(objs.begin(), objs.end(), [](const std::shared_ptr<CZVDBGeoObj>& o) { return !o; }),
               objs.end());
}

// A road name's group: its label style and stored name (the map style is
// the same for every label of one ordering).
struct RoadGroupKey {
    unsigned int style = 0;
    int length = 0;
    unsigned short units[kRoadNameMaxLength] = {};
    bool operator==(const RoadGroupKey& o) const {
        return style == o.style && length == o.length && std::equal(units, units + length, o.units);
    }
};

struct RoadGroupKeyHash {
    size_t operator()(const RoadGroupKey& k) const {
        uint64_t h = 0xcbf29ce484222325ULL ^ k.style;
        for (int i = 0; i < k.length; ++i) h = (h ^ k.units[i]) * 0x100000001b3ULL;
        return static_cast<size_t>(h ^ (h >> 32));
    }
};

// Road names (each given the set's style) grouped by style and name in the
// order the groups first appear, nearest the view centre first within a
// group (their middle positions), then ordered by rank keeping that order;
// ranks: the objects' ranks in the new order (the lowest int for objects
// that are not road labels).
void OrderRoads(ObjList& objs, unsigned int setStyle, const CMapStatus& status, int scene, std::vector<int>& ranks) {
    const size_t count = objs.size();
    std::vector<int> rankOf(count, INT32_MIN);
    std::unordered_map<RoadGroupKey, size_t, RoadGroupKeyHash> groupOf;
    groupOf.reserve(count);
    // (group, distance, index) of every road name: one list sorted stably,
    // rather than a list per group.
    struct Member {
        size_t group;
        double distance;
        size_t index;
    };
    std::vector<Member> members;
    members.reserve(count);
    std::vector<size_t> others;
    for (size_t i = 0; i < count; ++i) {
        auto* label = dynamic_cast<CZVDBGeoMArcLable*>(objs[i].get());
        if (label == nullptr) {
            others.push_back(i);
            continue;
        }
        label->m_nStyle = setStyle;
        rankOf[i] = label->GetRankbySceneType(scene);
        RoadGroupKey key;
        key.style = label->m_nStyle;
        while (key.length < kRoadNameMaxLength && label->m_szName[key.length] != 0) ++key.length;
        std::copy(label->m_szName, label->m_szName + key.length, key.units);
        const size_t group = groupOf.emplace(key, groupOf.size()).first->second;
        double distance = 0.0;
        const int n = label->m_arrPos.GetSize();
        if (n > 0) {
            const RoadLabPos& p = label->m_arrPos[n / 2];
            const double dx = static_cast<double>(p.x) - status.centerX;
            const double dy = static_cast<double>(p.y) - status.centerY;
            distance = dx * dx + dy * dy;
        }
        members.push_back(Member{group, distance, i});
    }
    std::stable_sort(members.begin(), members.end(), [](const Member& x, const Member& y) {
        return x.group != y.group ? x.group < y.group : x.distance < y.distance;
    });
    std::vector<size_t> order;
    order.reserve(count);
    for (const Member& m : members) order.push_back(m.index);
    order.insert(order.end(), others.begin(), others.end());
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return rankOf[x] > rankOf[y]; });
    ObjList sorted(count);
    ranks.resize(count);
    for (size_t i = 0; i < count; ++i) {
        sorted[i].swap(objs[order[i]]);
        ranks[i] = rankOf[order[i]];
    }
    objs.swap(sorted);
}

// The kinds of label the merge by rank meets in turn.
enum MergeStep : uint8_t { kStepAdded, kStepPoint, kStepRoad };

// The merge by rank of intervened marks, point labels and road names, each
// list in its order with no absent entry: the kinds met in turn. Ties go to
// the intervened mark first, then to the point label.
void MergeByRank(const std::vector<int>& added, const std::vector<int>& points, const std::vector<int>& roads,
                 std::vector<uint8_t>& steps) {
    steps.clear();
    steps.reserve(added.size() + points.size() + roads.size());
    size_t i = 0, p = 0, r = 0;
    while (i < added.size() || p < points.size() || r < roads.size()) {
        const int pointRank = p < points.size() ? points[p] : -1;
        const int roadRank = r < roads.size() ? roads[r] : -2;
        const int addedRank = i < added.size() ? added[i] : -3;
        if (i < added.size() && addedRank >= pointRank && addedRank >= roadRank) {
            steps.push_back(kStepAdded);
            ++i;
        } else if (r < roads.size() && (pointRank < addedRank || pointRank < roadRank || p >= points.size())) {
            steps.push_back(kStepRoad);
            ++r;
        } else if (p < points.size()) {
            steps.push_back(kStepPoint);
            ++p;
        } else {
            // Only intervened marks below the sentinel ranks remain.
            steps.push_back(kStepAdded);
            ++i;
        }
    }
}

}  // namespace

void CPOIData::SetData(CPOIData* previous, CIntervePOIManager* manager, CZVDBEntiySet* entitySet,
                       CMapStatus& status, EMAPSTYLE style, EZVDELabelType labelType, int secondPass, int,
                       int intervened) {
    if (entitySet == nullptr || m_pOwnerLayer == nullptr || !m_pOwnerLayer->GetRenderEngine()) return;
    const int top = status.screenRect.top;
    CVArray<CZVDBEntiy*>& entities = entitySet->GetData();
    auto overlookBand = [&status]() {
        const float theta = static_cast<float>(status.overlooking * kPi / 180.0);
        status.screenRect.top = static_cast<int>((1.0 - std::cos(static_cast<double>(theta))) *
                                                 static_cast<double>(status.screenRect.Height()) * 0.5);
    };
    switch (static_cast<int>(labelType)) {
        case ZVDE_LABEL_ALL: {
            overlookBand();
            TakeNotes(previous);
            FrameMemo frame;
            frame.previous = previous;
            m_frame = &frame;
            CalculateNew(previous, manager, &entities, status, style, 0, intervened);
            if (secondPass != 0) CalculateNew(nullptr, manager, &entities, status, style, 1, intervened);
            m_frame = nullptr;
            if (m_bKeepMissed) {
                CalculateMissPOI(previous, status);
                CalculateMissARC(previous, status);
            }
            InheritArcTextDirection(previous);
            m_status = status;
            break;
        }
        case ZVDE_LABEL_POI:
            overlookBand();
            if (previous != nullptr && RoundHalfAway(previous->m_fLevel) == RoundHalfAway(status.level))
                CopyArcData(previous);
            for (int i = 0; i < entities.GetSize(); ++i)
                CalculatePOI(previous, manager, entities[i], status, style, 1, intervened);
            break;
        case ZVDE_LABEL_ARC:
            overlookBand();
            CopyPOIData(previous);
            for (int i = 0; i < entities.GetSize(); ++i) CalculateArc(previous, entities[i], status, style, 1);
            break;
        default:
            break;
    }
    status.screenRect.top = top;
}

void CPOIData::CalculateNew(CPOIData* previous, CIntervePOIManager* manager, CVArray<CZVDBEntiy*>* entities,
                            CMapStatus& status, EMAPSTYLE style, int pass, int intervened) {
    std::vector<sPOIMark*> added;
    if (manager != nullptr && intervened != 0) {
        manager->GetAllAddPOIMark(added);
        std::sort(added.begin(), added.end(), [](const sPOIMark* a, const sPOIMark* b) {
            const unsigned int ra = a != nullptr ? a->rank : 0u;
            const unsigned int rb = b != nullptr ? b->rank : 0u;
            return ra > rb;
        });
    }
    CZVDBGeoObjSet* pointSet = FirstSet(entities, ZVDB_LAYER_POINT_LABEL);
    CZVDBGeoObjSet* roadSet = FirstSet(entities, ZVDB_LAYER_MERGED_ARC_LABEL);
    IVStyleInterface* styleIf = m_pOwnerLayer != nullptr ? m_pOwnerLayer->GetStyle() : nullptr;
    const int scene = styleIf != nullptr ? styleIf->GetMapSceneAttr() : 0;

    static ObjList none;
    ObjList& points = pointSet != nullptr ? pointSet->GetData() : none;
    ObjList& roads = roadSet != nullptr ? roadSet->GetData() : none;
    // The second pass of a SetData finds the sets as the first left them.
    FrameMemo own;
    FrameMemo& order = m_frame != nullptr ? *m_frame : own;
    const bool ordered = order.ranked && order.points == pointSet && order.roads == roadSet &&
                         order.pointCount == points.size() && order.roadCount == roads.size();
    if (!ordered) {
        if (pointSet != nullptr) {
            DropAbsent(points);
            OrderPoints(points, scene, order.pointRanks);
        }
        if (roadSet != nullptr) {
            DropAbsent(roads);
            OrderRoads(roads, roadSet->GetStyle(), status, scene, order.roadRanks);
        }
        order.ranked = true;
        order.points = pointSet;
        order.roads = roadSet;
        order.pointCount = points.size();
        order.roadCount = roads.size();
    }
    const std::vector<int>& pointRanks = order.pointRanks;
    const std::vector<int>& roadRanks = order.roadRanks;
    const PassScope facts(this, status);
    std::shared_ptr<_tavmo_vi::RenderCamera> keepCamera;
    order.camera = m_frame != nullptr ? CameraFor(m_pOwnerLayer, keepCamera) : nullptr;

    // The sets hold no absent label (dropped when they were ordered, and
    // the passes leave them as they are); absent marks are passed over.
    added.erase(std::remove(added.begin(), added.end(), nullptr), added.end());
    std::vector<int> addedRanks(added.size());
    for (size_t k = 0; k < added.size(); ++k) addedRanks[k] = static_cast<int>(added[k]->rank);
    std::vector<uint8_t> steps;
    MergeByRank(addedRanks, pointRanks, roadRanks, steps);
    size_t i = 0, p = 0, r = 0;
    for (const uint8_t step : steps) {
        if (step == kStepRoad) {
            // The sets hold their labels for the whole layout.
            CalculateArcNew(previous, roads[r].get(), status, style, pass);
            ++r;
        } else if (step == kStepPoint) {
            CZVDBGeoObj* label = points[p].get();
            if (!IsExcludePOI(label)) CalculatePOINew(previous, label, manager, status, style, pass, intervened);
            ++p;
        } else {
            CalculateInterAddPOI(previous, added[i], status, style, pass);
            ++i;
        }
    }
    order.camera = nullptr;
}

}  // namespace _tavmo_framework
