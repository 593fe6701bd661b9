// The object factory (type code -> class, copies through the class's own
// assignment) and the deep copies of sets, layers, entities and entity sets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../../../../tools/tiledump/entity_json.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVDBGeoBuilding3D.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vectordata/ZVDBGeoObjFactory.h"
#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "tile_fixture.h"
#include "unit_writer.h"
#include "vi/vos/VMem.h"

namespace vd_factory {

using namespace _tavmo_framework;
using namespace _tavmo_vi;

namespace {

typedef std::shared_ptr<CZVDBGeoObj> Obj;

uint32_t InUse() { return ZVDBMemoryPool<CZVDBGeoBArc>::GetInstance()->GetStats().inUse; }

// A road line read from a one-object unit.
std::shared_ptr<CZVDBGeoBArc> ReadArc(uint32_t viewMask = 0xFF) {
    CZVMDPBContex ctx;
    std::string unit = tw::Unit({tw::Layer(4, {tw::Set(1, {tw::RoadObj(viewMask)})})});
    EXPECT_EQ(ctx.ParseBlockUnit(unit.data(), static_cast<int>(unit.size())), 1);
    auto arc = std::dynamic_pointer_cast<CZVDBGeoBArc>(CZVDBGeoObjSet::ConstructGeoObject(ZVDB_OBJ_ARC));
    EXPECT_TRUE(arc);
    EXPECT_EQ(arc->Read(ctx), 1);
    return arc;
}

// The dense tile read into an entity.
void ReadDense(CZVDBEntiy& e) {
    CZVMDPBContex ctx;
    std::string unit = LoadUnit("dense_all.bin");
    ASSERT_FALSE(unit.empty());
    ASSERT_EQ(e.Read(ctx, unit.data(), static_cast<unsigned>(unit.size()), 4000, 0), static_cast<int>(unit.size()));
}

template <class T>
bool Is(CZVDBGeoObj* o) {
    return dynamic_cast<T*>(o) != nullptr;
}

TEST(GeoObjFactory, CodesGiveTheirClassesOrNothing) {
    struct Case {
        int code;
        bool (*is)(CZVDBGeoObj*);  // null: nothing
    };
    const Case cases[] = {{3, Is<CZVDBGeoMPointLable>},
                          {4, Is<CZVDBGeoBArc>},
                          {5, Is<CZVDBGeoBArcLable>},
                          {6, Is<CZVDBGeoMArcLable>},
                          {7, Is<CZVDBGeoBRegion2D>},
                          {8, Is<CZVDBGeoBRegion3D>},
                          {9, Is<CZVDBGeoImage>},
                          {10, Is<CZVDBGeoMEventLable>},
                          {12, Is<CZVDBGeoBArc3D>},
                          {13, Is<CZVDBGeoBArc3DLable>},
                          {16, Is<CZVDBGeoBBorderRegion2D>},
                          {17, Is<CZVDBGeoBPointAngle>},
                          {18, Is<CZVDBGeoBArcArrow>},
                          {19, Is<CZVDBGeoBArcSingleTexture>},
                          {20, Is<CZVDBGeoRoadGradient>},
                          {23, Is<CZVDBGeoBRegion2D>},
                          {24, Is<CZVDBGeoBridgePier>},
                          {25, Is<CZVDBGeoBuilding3D>},
                          {26, Is<CZVDBGeoTunnel>},
                          {27, Is<CZVDBGeoBillboard>},
                          {28, Is<CZVDBGeoRouteAnimation>},
                          {29, Is<CZVDBGeoTextureLayer>},
                          {30, Is<CZVDBIsolationLine>},
                          {31, Is<CZVDBGeoBArc>},
                          {32, Is<CZVDBGeoTrafficLineStatus>},
                          {34, Is<CZVDBGeoBArc>},
                          {-1, nullptr},
                          {0, nullptr},
                          {1, nullptr},
                          {2, nullptr},
                          {11, nullptr},
                          {14, nullptr},
                          {15, nullptr},
                          {21, nullptr},
                          {22, nullptr},
                          {33, nullptr},
                          {35, nullptr},
                          {1000, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Obj o = CZVDBGeoObjSet::ConstructGeoObject(static_cast<EZVDBGeoObjType>(c.code));
        EXPECT_EQ(ZVDBHasGeoObjClass(c.code), c.is != nullptr);
        if (c.is) {
            ASSERT_TRUE(o);
            EXPECT_TRUE(c.is(o.get()));
            // A fresh object copies into its own class.
            Obj copy = CZVDBGeoObjSet::CopyConstructGeoObject(static_cast<EZVDBGeoObjType>(c.code), o);
            ASSERT_TRUE(copy);
            EXPECT_TRUE(c.is(copy.get()));
            EXPECT_NE(copy, o);
        } else {
            EXPECT_FALSE(o);
        }
        EXPECT_FALSE(CZVDBGeoObjSet::CopyConstructGeoObject(static_cast<EZVDBGeoObjType>(c.code), Obj()));
    }
}

TEST(GeoObjFactory, ObjectsComeFromThePoolAndGoBack) {
    const uint32_t before = InUse();
    {
        Obj a = CZVDBGeoObjSet::ConstructGeoObject(ZVDB_OBJ_ARC);
        Obj b = CZVDBGeoObjSet::ConstructGeoObject(ZVDB_OBJ_TRAFFIC_LINE);
        EXPECT_EQ(InUse(), before + 2);
    }
    EXPECT_EQ(InUse(), before);
}

TEST(GeoObjFactory, CopyIsIndependentAndRefusesOtherClasses) {
    std::shared_ptr<CZVDBGeoBArc> src = ReadArc(0xC0);
    src->m_nTimeId = 42;
    Obj copy = CZVDBGeoObjSet::CopyConstructGeoObject(ZVDB_OBJ_ARC, src);
    auto arc = std::dynamic_pointer_cast<CZVDBGeoBArc>(copy);
    ASSERT_TRUE(arc);
    ASSERT_EQ(arc->GetCount(), 3);
    EXPECT_NE(arc->GetDataF(), src->GetDataF());
    EXPECT_EQ(arc->m_cViewMask, 0xC0);
    EXPECT_EQ(arc->m_nTimeId, 42u);
    EXPECT_FLOAT_EQ(arc->GetDataF()[2].y, src->GetDataF()[2].y);
    src.reset();  // the copy keeps its own points
    EXPECT_FLOAT_EQ(arc->GetDataF()[1].x, 1.5f);

    // A source of another class (a region or an arrow is no arc; a plain arc
    // is no single-texture line) gives nothing and takes nothing from the pool.
    Obj region = CZVDBGeoObjSet::ConstructGeoObject(ZVDB_OBJ_REGION);
    Obj arrow = CZVDBGeoObjSet::ConstructGeoObject(ZVDB_OBJ_ARC_ARROW);
    const uint32_t before = InUse();
    EXPECT_FALSE(CZVDBGeoObjSet::CopyConstructGeoObject(ZVDB_OBJ_ARC, region));
    EXPECT_FALSE(CZVDBGeoObjSet::CopyConstructGeoObject(ZVDB_OBJ_ARC, arrow));
    EXPECT_EQ(InUse(), before);
    EXPECT_FALSE(CZVDBGeoObjSet::CopyConstructGeoObject(ZVDB_OBJ_SINGLE_TEXTURE, copy));
    EXPECT_FALSE(CZVDBGeoObjSet::CopyConstructGeoObject(static_cast<EZVDBGeoObjType>(33), copy));
}

TEST(DeepCopy, SetLayerEntityAndEntitySet) {
    CZVDBGeoObjSet set;
    set.Init(ZVDB_OBJ_ARC);
    set.SetStyle(7);
    set.Add(ReadArc());
    set.GetData().push_back(Obj());  // a thinned-out entry
    set.Add(ReadArc(0x0F));

    CZVDBGeoObjSet setCopy(set);
    EXPECT_EQ(setCopy.GetType(), ZVDB_OBJ_ARC);
    EXPECT_EQ(setCopy.GetStyle(), 7u);
    ASSERT_EQ(setCopy.GetData().size(), 2u);
    EXPECT_NE(setCopy.GetData()[0], set.GetData()[0]);
    EXPECT_EQ(setCopy.GetData()[1]->m_cViewMask, 0x0F);

    CZVDBGeoLayer layer;
    layer.m_nType = 4;
    layer.m_nDrawOrder = 3;
    layer.m_nBorder = 5;
    layer.m_nLayerExt = 1ull << 40;
    layer.m_nDrawFlag = 1;
    ASSERT_EQ(layer.Add(set), 1);
    ASSERT_EQ(layer.Add(setCopy), 1);
    CZVDBGeoLayer layerCopy(layer);
    EXPECT_EQ(layerCopy.m_nType, 4);
    EXPECT_EQ(layerCopy.m_nDrawOrder, 3u);
    EXPECT_EQ(layerCopy.m_nBorder, 5);
    EXPECT_EQ(layerCopy.m_nLayerExt, 1ull << 40);
    EXPECT_EQ(layerCopy.m_nDrawFlag, 1);
    ASSERT_EQ(layerCopy.GetSize(), 2);
    EXPECT_NE(layerCopy.GetData()[0], layer.GetData()[0]);

    CZVDBEntiy e;
    e.m_bNoData = 1;
    e.m_nOnlineMark = 1;
    e.m_nDataStamp = 99;
    e.GetID().m_rcBound = CVRect(0, 10, 10, 0);
    ASSERT_EQ(e.Add(layer), 1);
    layer.m_nType = 7;
    ASSERT_EQ(e.AddHead(layer), 1);
    ASSERT_EQ(e.GetSize(), 2);
    EXPECT_EQ(e.GetData()[0]->m_nType, 7);
    EXPECT_EQ(e.GetData()[1]->m_nType, 4);
    CZVDBIndoorBuilding* building = VNEW(CZVDBIndoorBuilding);
    ASSERT_TRUE(building);
    e.SetIndoorBuilding(building);

    CZVDBEntiy eCopy(e);
    EXPECT_EQ(eCopy.m_bNoData, 1);
    EXPECT_EQ(eCopy.m_nOnlineMark, 1);
    EXPECT_EQ(eCopy.m_nDataStamp.load(), 99u);
    EXPECT_EQ(eCopy.GetID().m_rcBound, e.GetID().m_rcBound);
    EXPECT_EQ(tiledump::EntityJson(eCopy), tiledump::EntityJson(e));
    EXPECT_EQ(eCopy.GetIndoorBuilding(0), building);
    EXPECT_EQ(building->GetRefCount(), 2);

    CZVDBEntiySet es;
    es.SetLevel(17);
    ASSERT_EQ(es.Add(e), 1);
    ASSERT_EQ(es.Add(eCopy), 1);
    EXPECT_EQ(building->GetRefCount(), 4);
    CZVDBEntiySet esCopy(es);
    EXPECT_EQ(esCopy.GetLevel(), 17);
    EXPECT_EQ(esCopy.GetBound(), es.GetBound());
    ASSERT_EQ(esCopy.GetData().GetSize(), 2);
    EXPECT_NE(esCopy.GetData()[0], es.GetData()[0]);
    EXPECT_EQ(tiledump::EntityJson(*esCopy.GetData()[1]), tiledump::EntityJson(e));
    EXPECT_EQ(building->GetRefCount(), 6);
    const CZVDBEntiySet& same = esCopy;
    esCopy = same;  // unchanged
    EXPECT_EQ(esCopy.GetData().GetSize(), 2);
    esCopy.Release();
    es.Release();
    EXPECT_EQ(building->GetRefCount(), 2);

    // An entity without an id bound is refused by the set, and its copy freed.
    CZVDBEntiy unbound;
    EXPECT_EQ(es.Add(unbound), 0);
    EXPECT_EQ(es.GetData().GetSize(), 0);
}

TEST(DeepCopy, NullEntriesAndFailedCopiesLeaveTargetsEmpty) {
    // A null layer: no layers, buildings shared all the same.
    CZVDBEntiy e;
    CZVDBGeoLayer* layer = VNEW(CZVDBGeoLayer);
    layer->m_nType = 4;
    e.Add(layer);
    e.GetData().Add(nullptr);
    CZVDBIndoorBuilding* building = VNEW(CZVDBIndoorBuilding);
    e.SetIndoorBuilding(building);
    CZVDBEntiy copy(e);
    EXPECT_EQ(copy.GetSize(), 0);
    EXPECT_EQ(copy.GetIndoorBuildingCount(), 1);
    EXPECT_EQ(building->GetRefCount(), 2);

    // A set holding an object the factory cannot copy for its type.
    CZVDBGeoObjSet odd;
    odd.Init(ZVDB_OBJ_SINGLE_TEXTURE);
    odd.Add(ReadArc());
    CZVDBGeoObjSet oddCopy(odd);
    EXPECT_TRUE(oddCopy.GetData().empty());
    CZVDBGeoLayer l2;
    l2.m_nType = 19;
    l2.Add(odd);  // refused: the copy would be empty
    EXPECT_EQ(l2.GetSize(), 0);

    // Every allocation of a dense entity's copy failing in turn: the copy is
    // whole or empty, never partial, and nothing leaks.
    CZVDBEntiy dense;
    ReadDense(dense);
    const std::string want = tiledump::EntityJson(dense);
    const long live = CVMem::LiveBlocks();
    for (long fail = 1; fail < 200; fail += 7) {
        CVMem::SetFailAfter(fail);
        CZVDBEntiy* c = VNEW(CZVDBEntiy);
        if (c) *c = dense;
        CVMem::SetFailAfter(0);
        if (c) {
            EXPECT_TRUE(c->GetSize() == 0 || tiledump::EntityJson(*c) == want) << fail;
            VDelete(c);
        }
        EXPECT_EQ(CVMem::LiveBlocks(), live) << fail;
    }
}

TEST(DeepCopy, DenseEntityPrintsTheSameAndOutlivesItsSource) {
    CZVDBEntiy* src = VNEW(CZVDBEntiy);
    ReadDense(*src);
    ASSERT_GT(src->GetSize(), 0);
    const std::string want = tiledump::EntityJson(*src);
    CZVDBEntiy* copy = VNEW(CZVDBEntiy);
    *copy = *src;
    EXPECT_EQ(tiledump::EntityJson(*copy), want);
    VDelete(copy);  // the source stays intact (ASan would see a freed point array)
    EXPECT_EQ(tiledump::EntityJson(*src), want);
    CZVDBEntiy second(*src);
    VDelete(src);
    EXPECT_EQ(tiledump::EntityJson(second), want);
}

}  // namespace

}  // namespace vd_factory
