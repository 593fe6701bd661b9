// Rank ordering of label sets: POI labels by rank then name, merged road
// labels by signed rank, empty and foreign entries at the back, and which
// sets and layers are sorted at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"

namespace vd_rankorder {

using namespace _tavmo_framework;

namespace {

typedef std::shared_ptr<CZVDBGeoObj> Obj;

Obj Poi(int rank, const char* name) {
    auto* p = new CZVDBGeoMPointLable;
    p->m_nRank = uint16_t(rank);
    p->m_strName = name;
    return Obj(p);
}

Obj Road(int rank) {
    auto* l = new CZVDBGeoMArcLable;
    l->m_nRank = rank;
    return Obj(l);
}

// One letter per entry: the POI's name, the road's rank as a digit ('-'
// for -1), '_' for an empty entry, '?' for an object of another kind.
std::string Order(CZVDBGeoObjSet& set) {
    std::string s;
    for (auto& o : set.GetData()) {
        if (!o) {
            s += '_';
        } else if (auto* p = dynamic_cast<CZVDBGeoMPointLable*>(o.get())) {
            s += char(p->m_strName.GetAt(0));
        } else if (auto* l = dynamic_cast<CZVDBGeoMArcLable*>(o.get())) {
            s += l->m_nRank < 0 ? '-' : char('0' + l->m_nRank);
        } else {
            s += '?';
        }
    }
    return s;
}

CZVDBGeoObjSet* MakeSet(int type, const std::vector<Obj>& objs) {
    CZVDBGeoObjSet* set = VNEW(CZVDBGeoObjSet);
    set->Init(EZVDBGeoObjType(type));
    for (auto& o : objs) set->GetData().push_back(o);
    return set;
}

TEST(RankOrder, SetsByType) {
    Obj arc(new CZVDBGeoBArc);
    struct Case {
        std::string name;
        int type;
        std::vector<Obj> objs;
        std::string want;
    } cases[] = {
        {"rank, then name", 3, {Poi(5, "b"), Poi(9, "c"), Poi(5, "a")}, "cab"},
        {"unsigned POI ranks", 3, {Poi(1, "l"), Poi(65535, "h")}, "hl"},
        {"equal ranks and names", 3, {Poi(2, "x"), Poi(2, "x")}, "xx"},
        {"signed road ranks", 6, {Road(0), Road(-1), Road(7), Road(3)}, "730-"},
        {"empty entries go last", 6, {nullptr, Road(1), nullptr, Road(4), nullptr}, "41___"},
        {"foreign entries before the empty ones", 6, {nullptr, Poi(9, "p"), Road(1), arc, Road(2)}, "21p?_"},
        {"POI set with a road label", 3, {Road(9), Poi(1, "a"), Poi(3, "b")}, "ba9"},
        {"lines keep their order", 4, {Road(1), nullptr, Road(5)}, "1_5"},
        {"one object", 6, {Road(2)}, "2"},
        {"no objects", 3, {}, ""},
    };
    for (auto& c : cases) {
        CZVDBGeoObjSet* set = MakeSet(c.type, c.objs);
        EXPECT_EQ(set->SortByRank(), 1) << c.name;
        EXPECT_EQ(Order(*set), c.want) << c.name;
        EXPECT_EQ(set->GetData().size(), c.objs.size()) << c.name;
        VDelete(set);
    }
}

TEST(RankOrder, LayersAndEntities) {
    struct Case {
        std::string name;
        int layerType, setType;
        std::string want;
    } cases[] = {
        {"label layer", 6, 6, "51"},
        {"POI layer holding a road set: the set's type decides", 3, 6, "51"},
        {"line layer", 4, 6, "15"},
        {"road-label layer", 5, 6, "15"},
    };
    for (auto& c : cases) {
        CZVDBEntiy entity;
        entity.m_arrLayers.Add(nullptr);  // skipped
        CZVDBGeoLayer* layer = VNEW(CZVDBGeoLayer);
        layer->m_nType = c.layerType;
        layer->Add(MakeSet(c.setType, {Road(1), Road(5)}));
        layer->Add(MakeSet(c.setType, {Road(1), Road(5)}));
        entity.Add(layer);
        EXPECT_EQ(entity.Sort(), 1) << c.name;
        EXPECT_EQ(Order(*layer->GetData()[0]), c.want) << c.name;
        EXPECT_EQ(Order(*layer->GetData()[1]), c.want) << c.name;
    }
    CZVDBEntiy empty;
    EXPECT_EQ(empty.Sort(), 1);
    CZVDBGeoLayer noSets;
    noSets.m_nType = 3;
    EXPECT_EQ(noSets.SortByRank(), 1);
}

TEST(RankOrder, CompareCallbacks) {
    auto* hi = new CZVDBGeoMArcLable;
    auto* lo = new CZVDBGeoMArcLable;
    Obj keepHi(hi), keepLo(lo);
    hi->m_nRank = 0;
    lo->m_nRank = -1;
    CZVDBGeoMArcLable* none = nullptr;
    EXPECT_EQ(CZVBTCallBack_Compare_ARCRank(&hi, &lo), -1);
    EXPECT_EQ(CZVBTCallBack_Compare_ARCRank(&lo, &hi), 1);
    EXPECT_EQ(CZVBTCallBack_Compare_ARCRank(&hi, &hi), 0);
    EXPECT_EQ(CZVBTCallBack_Compare_ARCRank(&hi, &none), 0);
    EXPECT_EQ(CZVBTCallBack_Compare_ARCRank(nullptr, &hi), 0);

    Obj a = Poi(5, "a"), b = Poi(5, "b"), top = Poi(65535, "z");
    auto* pa = static_cast<CZVDBGeoMPointLable*>(a.get());
    auto* pb = static_cast<CZVDBGeoMPointLable*>(b.get());
    auto* pt = static_cast<CZVDBGeoMPointLable*>(top.get());
    EXPECT_EQ(CZVBTCallBack_Compare_POIRank(&pt, &pa), -1);
    EXPECT_EQ(CZVBTCallBack_Compare_POIRank(&pa, &pt), 1);
    EXPECT_LT(CZVBTCallBack_Compare_POIRank(&pa, &pb), 0);
    EXPECT_GT(CZVBTCallBack_Compare_POIRank(&pb, &pa), 0);
    EXPECT_EQ(CZVBTCallBack_Compare_POIRank(&pa, nullptr), 0);
}

}  // namespace

}  // namespace vd_rankorder
