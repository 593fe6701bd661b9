// The layout of one view: the overlook band, an inheriting and a creating
// pass that merge added intervened POIs, point labels and road names by
// rank, then the fading labels of the previous layout.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <typeinfo>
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
    CZVDBGeoObj* object = o.get();
    if (object == nullptr) return INT32_MIN;
    // Nearly always exactly of the class.
    auto* label = typeid(*object) == typeid(CZVDBGeoMPointLable) ? static_cast<const CZVDBGeoMPointLable*>(object)
                                                                 : dynamic_cast<const CZVDBGeoMPointLable*>(object);
    return label != nullptr ? label->GetRankbySceneType(scene) : INT32_MIN;
}

CZVDBGeoMArcLable* RoadLabel(CZVDBGeoObj* object) {
    if (object == nullptr) return nullptr;
    // Nearly always exactly of the class.
    return typeid(*object) == typeid(CZVDBGeoMArcLable) ? static_cast<CZVDBGeoMArcLable*>(object)
                                                        : dynamic_cast<CZVDBGeoMArcLable*>(object);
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

// The places a sort by descending rank (stable or not) of (rank, place)
// pairs gives objects of these ranks.
void SortedPlaces(const std::vector<int>& in, bool stable, std::vector<uint32_t>& order) {
    std::vector<std::pair<int, uint32_t>> ranked;
    ranked.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) ranked.emplace_back(in[i], static_cast<uint32_t>(i));
    auto higher = [](const std::pair<int, uint32_t>& a, const std::pair<int, uint32_t>& b) { return a.first > b.first; };
    if (stable) {
        std::stable_sort(ranked.begin(), ranked.end(), higher);
    } else {
        std::sort(ranked.begin(), ranked.end(), higher);
    }
    order.resize(ranked.size());
    for (size_t i = 0; i < ranked.size(); ++i) order[i] = ranked[i].second;
}

// The places a stable sort by descending rank gives objects of these ranks
// (order[i]: the place in the input of the i-th object of the output). A
// stable order is the only one of its kind: by rank, then by place. slots is
// scratch.
void StableRankOrder(const std::vector<int>& in, std::vector<uint32_t>& order, std::vector<uint8_t>& slots) {
    order.resize(in.size());
    slots.resize(in.size());
    // Few ranks, each its run of places; many go the way of a merge sort.
    // Each rank's number is found through a table of 64 entries, at most
    // half full, and kept for the second walk.
    constexpr size_t kFewRanks = 32;
    constexpr unsigned kTableBits = 6;
    int ranks[kFewRanks];
    size_t counts[kFewRanks] = {};
    uint8_t table[size_t{1} << kTableBits];
    std::memset(table, 0xff, sizeof(table));
    size_t distinct = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const int rank = in[i];
        unsigned at = (static_cast<uint32_t>(rank) * 0x9E3779B1u) >> (32 - kTableBits);
        while (table[at] != 0xff && ranks[table[at]] != rank) at = (at + 1) & ((1u << kTableBits) - 1);
        if (table[at] == 0xff) {
            if (distinct == kFewRanks) {
                SortedPlaces(in, true, order);
                return;
            }
            table[at] = static_cast<uint8_t>(distinct);
            ranks[distinct++] = rank;
        }
        slots[i] = table[at];
        ++counts[table[at]];
    }
    // Runs in descending rank: each rank's run starts after the higher ranks' runs.
    size_t start[kFewRanks];
    for (size_t r = 0; r < distinct; ++r) {
        start[r] = 0;
        for (size_t q = 0; q < distinct; ++q)
            if (ranks[q] > ranks[r]) start[r] += counts[q];
    }
    for (size_t i = 0; i < in.size(); ++i) order[start[slots[i]]++] = static_cast<uint32_t>(i);
}

// The places an unstable sort by descending rank gives objects of these
// ranks, and the ranks they were made for. The sort moves elements by the
// comparisons alone, so the places follow from the ranks and are the same
// whenever the ranks are.
struct RankOrder {
    std::vector<int> ranks;  // in input order
    std::vector<uint32_t> order;
    bool made = false;

    const std::vector<uint32_t>& Of(const std::vector<int>& in) {
        if (made && ranks == in) return order;
        made = false;
        SortedPlaces(in, false, order);
        ranks = in;
        made = true;
        return order;
    }
};

// Puts objs (with their ranks) in the order given; spare is room of empty
// entries, left so for the next reordering.
void Reorder(ObjList& objs, std::vector<int>& ranks, const std::vector<uint32_t>& order, ObjList& spare,
             std::vector<int>& spareRanks) {
    bool same = true;
    for (size_t i = 0; i < order.size() && same; ++i) same = order[i] == i;
    if (same) return;
    spare.resize(objs.size());
    spareRanks.resize(ranks.size());
    for (size_t i = 0; i < order.size(); ++i) {
        spare[i].swap(objs[order[i]]);
        spareRanks[i] = ranks[order[i]];
    }
    // The entries the objects left are empty.
    objs.swap(spare);
    ranks.swap(spareRanks);
}

// Fetches each object's rank once, in objs' order.
void RanksOf(const ObjList& objs, int scene, int (*rankOf)(const std::shared_ptr<CZVDBGeoObj>&, int),
             std::vector<int>& ranks) {
    ranks.resize(objs.size());
    for (size_t i = 0; i < objs.size(); ++i) ranks[i] = rankOf(objs[i], scene);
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

// Four units a step, the last step's units past the name left out, then
// mixed so that the low bits (the table's index) depend on every unit.
struct RoadGroupKeyHash {
    size_t operator()(const RoadGroupKey& k) const {
        uint64_t h = 0xcbf29ce484222325ULL ^ k.style ^ (static_cast<uint64_t>(k.length) << 32);
        int i = 0;
        for (; i + 4 <= k.length; i += 4) {
            uint64_t word = 0;
            std::memcpy(&word, k.units + i, sizeof(word));
            h = (h ^ word) * 0x100000001b3ULL;
        }
        if (i < k.length) {
            uint64_t word = 0;
            std::memcpy(&word, k.units + i, sizeof(unsigned short) * static_cast<size_t>(k.length - i));
            h = (h ^ word) * 0x100000001b3ULL;
        }
        h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
        h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
        return static_cast<size_t>(h ^ (h >> 31));
    }
};

// A road set's groups and what they were made from: each object's label
// style and stored name, in the order met.
struct RoadGroups {
    struct Key {
        bool road = false;  // a road label; the rest is zero otherwise
        unsigned int style = 0;
        unsigned short units[kRoadNameUnits] = {};
    };
    std::vector<Key> keys;
    bool made = false;
    unsigned int stamp = 0;  // changes whenever the groups are made anew
    // Each group's objects (places in the input) one group after another.
    std::vector<size_t> start;  // group g is members[start[g], start[g + 1])
    std::vector<size_t> members;
    std::vector<size_t> others;  // objects that are not road labels

    // Groups objs anew unless every object's key is the one met last. In the
    // same walk each road label takes the set's style and gives its rank
    // (ranks, in objs' order; the lowest int for other objects).
    void Of(const ObjList& objs, unsigned int setStyle, int scene, std::vector<int>& ranks) {
        bool same = made && keys.size() == objs.size();
        keys.resize(objs.size());
        ranks.resize(objs.size());
        for (size_t i = 0; i < objs.size(); ++i) {
            CZVDBGeoMArcLable* label = RoadLabel(objs[i].get());
            if (label != nullptr) {
                label->m_nStyle = setStyle;
                ranks[i] = label->GetRankbySceneType(scene);
            } else {
                ranks[i] = INT32_MIN;
            }
            Key& key = keys[i];
            // Compared in place: most layouts meet the keys the last one met.
            if (same && (label != nullptr ? key.road && key.style == label->m_nStyle &&
                                                SameRoadName(key.units, label->m_szName)
                                          : !key.road))
                continue;
            same = false;
            key = Key();
            if (label != nullptr) {
                key.road = true;
                key.style = label->m_nStyle;
                std::memcpy(key.units, label->m_szName, sizeof(key.units));
            }
        }
        if (same) return;
        made = false;
        Group();
        ++stamp;
        made = true;
    }

private:
    void Group() {
        // Groups by key, numbered in order of first appearance: an open table of
        // (hash, group) slots at most half full, each group's key kept once.
        struct Slot {
            size_t hash = 0;
            size_t group = SIZE_MAX;  // SIZE_MAX: empty
        };
        size_t capacity = 16;
        while (capacity < 2 * keys.size()) capacity *= 2;
        std::vector<Slot> index(capacity);
        std::vector<RoadGroupKey> groupKeys;
        std::vector<size_t> groupOf(keys.size(), SIZE_MAX);  // SIZE_MAX: not a road label
        std::vector<size_t> sizes;
        RoadGroupKey key;
        others.clear();
        for (size_t i = 0; i < keys.size(); ++i) {
            if (!keys[i].road) {
                others.push_back(i);
                continue;
            }
            key.style = keys[i].style;
            key.length = 0;
            while (key.length < kRoadNameMaxLength && keys[i].units[key.length] != 0) ++key.length;
            std::memcpy(key.units, keys[i].units, sizeof(key.units));  // read up to length only
            const size_t hash = RoadGroupKeyHash()(key);
            size_t at = hash & (capacity - 1);
            while (index[at].group != SIZE_MAX && !(index[at].hash == hash && groupKeys[index[at].group] == key))
                at = (at + 1) & (capacity - 1);
            if (index[at].group == SIZE_MAX) {
                index[at] = Slot{hash, sizes.size()};
                groupKeys.push_back(key);
                sizes.push_back(0);
            }
            groupOf[i] = index[at].group;
            ++sizes[index[at].group];
        }
        start.assign(sizes.size() + 1, 0);
        for (size_t g = 0; g < sizes.size(); ++g) start[g + 1] = start[g] + sizes[g];
        members.assign(start.back(), 0);
        std::vector<size_t> fill(start.begin(), start.end() - 1);
        for (size_t i = 0; i < keys.size(); ++i)
            if (groupOf[i] != SIZE_MAX) members[fill[groupOf[i]]++] = i;
    }
};

// A road set's order for one view: the places (in the set as handed out)
// in the order laid out and their ranks, and what they followed from besides
// the groups: the distances from the view centre of the members of groups of
// more than one (group by group) and the ranks in set order.
struct RoadOrder {
    bool made = false;
    std::vector<double> distances;
    std::vector<int> ranks;
    std::vector<uint32_t> places;
    std::vector<int> placedRanks;
};

// The rank order of a road set with each group of more than one in place
// order, made for one grouping and the ranks (in set order). The members of
// one group and rank form a run that sits where it does whatever the
// distances: a view's order is this one with each run filled in its group's
// nearest-first order.
struct RoadRuns {
    bool made = false;
    unsigned int groups = 0;  // the RoadGroups::stamp made for
    std::vector<int> ranks;   // in set order
    std::vector<uint32_t> places;
    std::vector<int> placedRanks;
    std::vector<uint32_t> several;   // the groups of more than one
    std::vector<uint32_t> runOf;     // of each member of those (group by group, by place in its group)
    std::vector<uint32_t> runStart;  // each run's first entry in places
};

// The order of the last view of the same groups.
struct RoadOrders {
    RoadOrder view;
    unsigned int groups = 0;  // the RoadGroups::stamp of the view
    RoadRuns runs;
    // Scratch of the ordering.
    std::vector<double> distances;
    std::vector<int> ranks;
    std::vector<std::pair<double, size_t>> by;
    std::vector<uint32_t> order;
    std::vector<uint32_t> places;
    std::vector<uint32_t> memberOf;  // of places: its member number, or UINT32_MAX
    std::vector<uint32_t> groupOf;   // of places: its group
    std::vector<uint32_t> at;        // each run's next entry
    std::vector<uint8_t> slots;
    // The last order by distance of the members of each group of more than
    // one (group by group, each member by its place in its group).
    std::vector<uint32_t> nearest;
};

// Makes orders.runs for groups and orders.ranks: a stable order by rank of
// the groups' members (in place order) group by group, then the others.
void MakeRoadRuns(const RoadGroups& groups, RoadOrders& orders) {
    RoadRuns& runs = orders.runs;
    runs.made = false;
    std::vector<uint32_t>& seq = orders.places;
    const size_t count = groups.keys.size();
    seq.resize(count);
    orders.memberOf.resize(count);
    orders.groupOf.resize(count);
    runs.several.clear();
    size_t i = 0, d = 0;  // d: of the members of groups of more than one
    for (size_t g = 0; g + 1 < groups.start.size(); ++g) {
        const size_t first = groups.start[g], end = groups.start[g + 1];
        const bool several = end - first > 1;
        if (several) runs.several.push_back(static_cast<uint32_t>(g));
        for (size_t k = first; k < end; ++k, ++i) {
            seq[i] = static_cast<uint32_t>(groups.members[k]);
            orders.memberOf[i] = several ? static_cast<uint32_t>(d++) : UINT32_MAX;
            orders.groupOf[i] = static_cast<uint32_t>(g);
        }
    }
    for (size_t o : groups.others) {
        seq[i] = static_cast<uint32_t>(o);
        orders.memberOf[i] = UINT32_MAX;
        orders.groupOf[i++] = UINT32_MAX;
    }
    std::vector<int>& ranks = runs.placedRanks;
    ranks.resize(count);
    for (size_t j = 0; j < count; ++j) ranks[j] = orders.ranks[seq[j]];
    // A stable order of objects already in rank order is the order they have.
    std::vector<uint32_t>& order = orders.order;
    if (std::is_sorted(ranks.begin(), ranks.end(), [](int a, int b) { return a > b; })) {
        order.resize(count);
        for (size_t j = 0; j < count; ++j) order[j] = static_cast<uint32_t>(j);
    } else {
        StableRankOrder(ranks, order, orders.slots);
    }
    runs.places.resize(count);
    runs.runOf.assign(d, 0);
    runs.runStart.clear();
    uint32_t lastGroup = UINT32_MAX;
    for (size_t j = 0; j < count; ++j) {
        const uint32_t from = order[j];
        runs.places[j] = seq[from];
        const int rank = orders.ranks[seq[from]];
        const uint32_t member = orders.memberOf[from];
        if (member != UINT32_MAX) {
            // A run is all of its group and rank, one after another.
            if (!(j > 0 && lastGroup == orders.groupOf[from] && ranks[j - 1] == rank))
                runs.runStart.push_back(static_cast<uint32_t>(j));
            runs.runOf[member] = static_cast<uint32_t>(runs.runStart.size() - 1);
        }
        lastGroup = member != UINT32_MAX ? orders.groupOf[from] : UINT32_MAX;
        ranks[j] = rank;
    }
    runs.groups = groups.stamp;
    runs.ranks = orders.ranks;
    runs.made = true;
}

// Works out view's order from groups, distances and ranks (in set order).
void MakeRoadOrder(const RoadGroups& groups, RoadOrders& orders, RoadOrder& view) {
    RoadRuns& runs = orders.runs;
    if (!(runs.made && runs.groups == groups.stamp && runs.ranks == orders.ranks)) MakeRoadRuns(groups, orders);
    std::vector<uint32_t>& places = view.places;
    places = runs.places;
    const std::vector<double>& distances = orders.distances;
    std::vector<uint32_t>& nearest = orders.nearest;
    const bool kept = nearest.size() == distances.size();
    if (!kept) nearest.assign(distances.size(), 0);
    std::vector<uint32_t>& at = orders.at;
    at = runs.runStart;
    size_t d = 0;  // of the distances
    for (const uint32_t g : runs.several) {
        const size_t first = groups.start[g], n = groups.start[g + 1] - first;
        // The group's last order holds while it names places of the group,
        // each strictly nearer than the next (so each place once): a sort by
        // distance gives that order and no other.
        bool held = kept;
        for (size_t j = 0; j < n && held; ++j)
            held = nearest[d + j] < n && (j == 0 || distances[d + nearest[d + j - 1]] < distances[d + nearest[d + j]]);
        if (!held) {
            std::vector<std::pair<double, size_t>>& by = orders.by;
            by.clear();
            for (size_t k = 0; k < n; ++k) by.emplace_back(distances[d + k], k);
            std::sort(by.begin(), by.end(), [](const std::pair<double, size_t>& a, const std::pair<double, size_t>& b) {
                return a.first < b.first;
            });
            for (size_t j = 0; j < n; ++j) nearest[d + j] = static_cast<uint32_t>(by[j].second);
        }
        // Nearest first within each of the group's runs.
        for (size_t j = 0; j < n; ++j) {
            const uint32_t k = nearest[d + j];
            places[at[runs.runOf[d + k]]++] = static_cast<uint32_t>(groups.members[first + k]);
        }
        d += n;
    }
    view.placedRanks = runs.placedRanks;
    view.distances = orders.distances;
    view.ranks = orders.ranks;
    view.made = true;
}

// Road names (each given the set's style) grouped by style, map style and
// name, nearest the view centre first within a group, then ordered by rank
// keeping that order; spare is room of empty entries, left so.
void OrderRoads(ObjList& objs, unsigned int setStyle, const CMapStatus& status, int scene, std::vector<int>& ranks,
                RoadGroups& groups, RoadOrders& orders, ObjList& spare) {
    groups.Of(objs, setStyle, scene, orders.ranks);
    if (groups.stamp != orders.groups) {
        orders.view.made = false;
        orders.groups = groups.stamp;
    }
    std::vector<double>& distances = orders.distances;
    distances.clear();
    for (size_t g = 0; g + 1 < groups.start.size(); ++g) {
        const size_t first = groups.start[g], end = groups.start[g + 1];
        if (end - first == 1) continue;
        for (size_t k = first; k < end; ++k) {
            auto* label = static_cast<CZVDBGeoMArcLable*>(objs[groups.members[k]].get());
            const int n = label->m_arrPos.GetSize();
            double distance = 0.0;
            if (n != 0) {
                const RoadLabPos& p = label->m_arrPos[n / 2];
                const double dx = static_cast<double>(p.x) - status.centerX;
                const double dy = static_cast<double>(p.y) - status.centerY;
                distance = dx * dx + dy * dy;
            }
            distances.push_back(distance);
        }
    }
    // The order follows from these alone: one made for them holds.
    if (!(orders.view.made && orders.view.distances == distances && orders.view.ranks == orders.ranks)) {
        orders.view.made = false;
        MakeRoadOrder(groups, orders, orders.view);
    }
    const RoadOrder& view = orders.view;
    bool same = true;
    for (size_t i = 0; i < view.places.size() && same; ++i) same = view.places[i] == i;
    if (!same) {
        spare.resize(objs.size());
        for (size_t i = 0; i < view.places.size(); ++i) spare[i].swap(objs[view.places[i]]);
        objs.swap(spare);
    }
    ranks = view.placedRanks;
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

// The steps of the last merge and the ranks they were made for: the sets'
// orders are the same frame after frame, and so are their ranks.
struct MergeOrder {
    std::vector<int> added, points, roads;
    std::vector<uint8_t> steps;
    bool made = false;

    const std::vector<uint8_t>& Of(const std::vector<int>& a, const std::vector<int>& p, const std::vector<int>& r) {
        if (made && a == added && p == points && r == roads) return steps;
        made = false;
        MergeByRank(a, p, r, steps);
        added = a;
        points = p;
        roads = r;
        made = true;
        return steps;
    }
};

}  // namespace

// The orders the label sets were last given and what they followed from.
struct CPOIData::OrderMemo {
    RankOrder points;
    RoadGroups groups;
    RoadOrders roads;
    MergeOrder merge;
    // Scratch of the reordering.
    // Room of empty entries the sets are reordered through, one a set.
    ObjList pointSpare, roadSpare;
    std::vector<int> spareRanks;
    // The room of the frame memos' lists, lent to each SetData.
    std::vector<int> pointRanks, roadRanks;
    std::vector<uint8_t> roadOutside;
    std::vector<FrameMemo::RoadNote> roadNotes;
};

void CPOIData::OrderMemoDelete::operator()(OrderMemo* memo) const { delete memo; }

void CPOIData::SetData(CPOIData* previous, CIntervePOIManager* manager, CZVDBEntiySet* entitySet,
                       CMapStatus& status, EMAPSTYLE style, EZVDELabelType labelType, int secondPass, int,
                       int intervened) {
    if (entitySet == nullptr || m_pOwnerLayer == nullptr || !m_pOwnerLayer->GetRenderEngine()) return;
    const LayoutCamera camera(m_pOwnerLayer);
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
            const PointLabelMemo memo(this);
            TakeNotes(previous);
            if (previous != nullptr && previous != this && !m_order) std::swap(m_order, previous->m_order);
            FrameMemo frame;
            frame.previous = previous;
            // The lists' room moves between the memo and the frame, emptied.
            auto lend = [&frame](OrderMemo& memo) {
                frame.pointRanks.swap(memo.pointRanks);
                frame.roadRanks.swap(memo.roadRanks);
                frame.roadOutside.swap(memo.roadOutside);
                frame.roadNotes.swap(memo.roadNotes);
                frame.pointRanks.clear();
                frame.roadRanks.clear();
                frame.roadOutside.clear();
                frame.roadNotes.clear();
            };
            if (m_order) lend(*m_order);
            m_frame = &frame;
            CalculateNew(previous, manager, &entities, status, style, 0, intervened);
            if (secondPass != 0) CalculateNew(nullptr, manager, &entities, status, style, 1, intervened);
            m_frame = nullptr;
            if (m_order) lend(*m_order);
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
        if (!m_order) m_order.reset(new (std::nothrow) OrderMemo);
        OrderMemo scratch;  // when there is no memory for the memo
        OrderMemo& memo = m_order ? *m_order : scratch;
        if (pointSet != nullptr) {
            DropAbsent(points);
            RanksOf(points, scene, PointRank, order.pointRanks);
            Reorder(points, order.pointRanks, memo.points.Of(order.pointRanks), memo.pointSpare, memo.spareRanks);
        }
        if (roadSet != nullptr) {
            DropAbsent(roads);
            OrderRoads(roads, roadSet->GetStyle(), status, scene, order.roadRanks, memo.groups, memo.roads,
                       memo.roadSpare);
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
    // Road labels the inheriting pass found wholly outside the laid-out area
    // are so in the creating pass of the same view.
    std::shared_ptr<_tavmo_vi::RenderCamera> keepCamera;
    const _tavmo_vi::RenderCamera* camera = m_frame != nullptr ? CameraFor(m_pOwnerLayer, keepCamera) : nullptr;
    bool skipOutside = false;
    if (camera != nullptr) {
        const LabelView view = LabelView::Of(*camera, status, m_LoaderMask.m_nOffset);
        if (pass == 0) {
            order.roadOutside.assign(roads.size(), 0);
            order.outsideView = view;
            order.roadNotes.assign(roads.size(), FrameMemo::RoadNote());
        } else {
            skipOutside = ordered && order.roadOutside.size() == roads.size() && order.outsideView == view;
        }
    }
    order.notesHold = skipOutside && order.roadNotes.size() == roads.size();
    CPOIData* before = m_frame != nullptr ? m_frame->previous : previous;
    std::unique_ptr<ArcAreaFilter> ownArea;  // made only when no pass keeps one
    order.camera = camera;
    order.area = camera != nullptr ? AreaFilter(camera, status, ownArea) : nullptr;

    // The sets hold no absent label (dropped when they were ordered, and
    // the passes leave them as they are); absent marks are passed over.
    added.erase(std::remove(added.begin(), added.end(), nullptr), added.end());
    std::vector<int> addedRanks(added.size());
    for (size_t k = 0; k < added.size(); ++k) addedRanks[k] = static_cast<int>(added[k]->rank);
    MergeOrder ownMerge;  // when there is no memory for the memo
    MergeOrder& merge = m_order ? m_order->merge : ownMerge;
    size_t i = 0, p = 0, r = 0;
    for (const uint8_t step : merge.Of(addedRanks, pointRanks, roadRanks)) {
        if (step == kStepRoad) {
            if (skipOutside && order.roadOutside[r] != 0) {
                // What laying it out would do before finding it outside.
                TakeTried(before);
                TakeArcKeys(before);
            } else {
                // The sets hold their labels for the whole layout.
                if (camera != nullptr) order.road = r;
                CalculateArcNew(previous, roads[r].get(), status, style, pass);
                order.road = SIZE_MAX;
            }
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
    order.area = nullptr;
}

}  // namespace _tavmo_framework
