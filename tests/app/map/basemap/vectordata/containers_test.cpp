// Tile model containers: geo-object fields and scene masks, the packed value
// stream, layer roles, set placement, bounds and ownership of entity sets.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "vi/vos/VMem.h"

namespace vd_containers {

using namespace _tavmo_framework;

namespace {

pb_vevedu_vectordata_SceneMessage Scene(int type, unsigned mask, unsigned rank = 0) {
    pb_vevedu_vectordata_SceneMessage m{};
    m.has_scene_type = true;
    m.scene_type = type;
    m.has_view_mask = true;
    m.view_mask = mask;
    m.has_rank = true;
    m.rank = rank;
    return m;
}

std::shared_ptr<CZVDBGeoObj> Obj(uint8_t mask = 255) {
    auto o = std::make_shared<CZVDBGeoObj>();
    o->m_cViewMask = mask;
    return o;
}

TEST(ZVDBGeoObj, FreshObjectAndSceneMasks) {
    CZVDBGeoObj o;
    EXPECT_EQ(o.GetObjType(), 0xFFFF);
    EXPECT_EQ(o.GetViewMaskBySceneType(3), 255);
    EXPECT_EQ(o.GetSceneAttr(), nullptr);

    CZVDBSceneMsgArray scenes;
    for (auto m : {Scene(1, 0x0F, 5), Scene(1, 0xF0), Scene(4, 0x1FF)}) scenes.Add(m);
    o.m_cViewMask = 0x3C;
    o.SetSceneAttr(&scenes);
    EXPECT_EQ(o.GetViewMaskBySceneType(1), 0x0F);  // first match
    EXPECT_EQ(o.GetViewMaskBySceneType(2), 0x3C);  // own byte
    EXPECT_EQ(o.GetViewMaskBySceneType(4), 0xFF);  // low 8 bits
    ASSERT_NE(o.GetSceneAttr(), nullptr);
    EXPECT_EQ((*o.GetSceneAttr())[0].rank, 5u);
    size_t withScenes = o.GetMemSize();

    CZVDBGeoObj copy(o);  // deep copy of the scene list
    o.SetSceneAttr(nullptr);
    EXPECT_EQ(copy.GetViewMaskBySceneType(1), 0x0F);
    EXPECT_EQ(copy.GetMemSize(), withScenes);

    CZVDBSceneMsgArray none;
    o.SetSceneAttr(&none);
    ASSERT_NE(o.GetSceneAttr(), nullptr);
    EXPECT_EQ(o.GetSceneAttr()->GetSize(), 0);
    EXPECT_EQ(o.GetViewMaskBySceneType(1), 0x3C);
    EXPECT_LT(o.GetMemSize(), withScenes);
}

TEST(ZVDBGeoObj, ViewMaskLevels) {
    struct Row {
        unsigned mask;
        int first, req;
        bool visible;
    };
    const Row rows[] = {
        {0x80, 15, 15, true},   // bit 7: the group's first level
        {0x80, 15, 16, false},
        {0x40, 15, 16, true},
        {0x01, 15, 22, true},   // bit 0
        {0xFF, 15, 23, false},  // bit -1: nothing
        {0xFF, 15, 14, false},  // bit 8: nothing
        {0xFFFFFFFFu, 0, 40, false},
        {0xFFFFFFFFu, 40, 0, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CZVDBGeoObj::IsVisibleAtLevel(r.mask, r.first, r.req), r.visible)
            << r.mask << " " << r.first << " " << r.req;
    }
}

TEST(ZVDBGeoObj, DecodeIndexedPoints) {
    struct Row {
        const char* name;
        std::vector<unsigned char> codes;
        int codeBits;  // -1: eight per code byte
        std::vector<unsigned char> values;
        int capacity;
        std::vector<unsigned> expected;
    };
    const Row rows[] = {
        {"all widths", {0x1B}, -1, {1, 2, 0, 3, 0, 0, 4, 0, 0, 0}, 4, {1, 2, 3, 4}},
        {"values used up", {0x1B}, -1, {1, 0, 1}, 4, {1, 256}},
        {"4-byte value with 2 bytes left", {0xC0}, -1, {0xAA, 0xBB}, 4, {}},
        {"stops before a short value", {0x30}, -1, {7, 0xFF, 0xFF}, 4, {7}},
        {"second code byte", {0x00, 0x40}, -1, {1, 2, 3, 4, 0x34, 0x12}, 8, {1, 2, 3, 4, 0x1234}},
        {"code bits bound the count", {0x00}, 4, {9, 8, 7, 6}, 4, {9, 8}},
        {"capacity bounds the count", {0x00}, -1, {9, 8, 7, 6}, 3, {9, 8, 7}},
        {"little endian 4 bytes", {0xC0}, -1, {0x78, 0x56, 0x34, 0x12}, 4, {0x12345678u}},
        {"no code bits", {0x00}, 0, {1, 2}, 4, {}},
        {"no value bytes", {0x00}, -1, {}, 4, {}},
    };
    for (const Row& r : rows) {
        std::vector<unsigned char> values = r.values;  // exact size: ASan sees any overread
        std::vector<unsigned char> codes = r.codes;
        std::vector<unsigned> out(static_cast<size_t>(r.capacity) + 1, 0xDEADBEEF);
        int bits = r.codeBits < 0 ? static_cast<int>(8 * codes.size()) : r.codeBits;
        int n = CZVDBGeoObj::DecodeIndexedPoints(values.empty() ? nullptr : values.data(),
                                                 static_cast<int>(values.size()), codes.data(), bits, out.data(),
                                                 r.capacity);
        ASSERT_EQ(n, static_cast<int>(r.expected.size())) << r.name;
        for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], r.expected[i]) << r.name << " value " << i;
        EXPECT_EQ(out[n], 0xDEADBEEF) << r.name;
    }
}

CZVDBGeoLayer* NewLayer(int type) {
    CZVDBGeoLayer* l = VNEW(CZVDBGeoLayer);
    l->m_nType = type;
    return l;
}

std::vector<int> Types(const CVArray<CZVDBGeoLayer*>& a) {
    std::vector<int> t;
    for (int i = 0; i < a.GetSize(); ++i) t.push_back(a[i]->m_nType);
    return t;
}

TEST(ZVDBEntiy, RoleSelectors) {
    CZVDBEntiy e;
    for (int t : {3, 4, 5, 9, 21, 31, 32}) e.Add(NewLayer(t));
    e.Add(nullptr);
    EXPECT_EQ(e.GetSize(), 7);

    CVArray<CZVDBGeoLayer*> backs, roads, labels;
    EXPECT_EQ(e.GetBacks(backs), 3);
    EXPECT_EQ(Types(backs), (std::vector<int>{4, 9, 31}));
    EXPECT_EQ(e.GetRoads(roads), 1);
    EXPECT_EQ(Types(roads), (std::vector<int>{4}));
    EXPECT_EQ(e.GetLabel(labels), 2);
    EXPECT_EQ(Types(labels), (std::vector<int>{3, 5}));
    EXPECT_EQ(e.GetBacks(labels), 5);  // appends to what is there

    CZVDBGeoLayer* found = nullptr;
    EXPECT_EQ(e.GetLabel(ZVDB_LAYER_ARC, found), 0);  // 4 is not a label type
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(e.GetLabel(ZVDB_LAYER_MERGED_ARC_LABEL, found), 0);
    ASSERT_EQ(e.GetLabel(ZVDB_LAYER_ARC_LABEL, found), 1);
    EXPECT_EQ(found->m_nType, 5);
    found->Add(ZVDB_OBJ_ARC_LABEL, 1, Obj());
    found->Add(ZVDB_OBJ_ARC_LABEL, 2, Obj());
    CZVDBGeoObjSet** sets = nullptr;
    EXPECT_EQ(e.GetLabel(ZVDB_LAYER_ARC_LABEL, sets), 2);
    ASSERT_NE(sets, nullptr);
    EXPECT_EQ(sets[1]->GetStyle(), 2u);
}

TEST(ZVDBGeoLayer, AddPlacesByTypeAndStyle) {
    CZVDBGeoLayer layer;
    layer.m_nType = 5;
    EXPECT_EQ(layer.Add(ZVDB_OBJ_ARC_LABEL, 7, nullptr), 0);
    EXPECT_EQ(layer.GetSize(), 0);
    EXPECT_EQ(layer.Add(ZVDB_OBJ_ARC_LABEL, 8, Obj()), 1);
    EXPECT_EQ(layer.Attach(ZVDB_OBJ_ARC_LABEL, 7, Obj()), 1);  // no (5, 7) yet: new set
    EXPECT_EQ(layer.Add(ZVDB_OBJ_ARC_LABEL, 7, Obj()), 1);
    ASSERT_EQ(layer.GetSize(), 2);
    EXPECT_EQ(layer.GetData()[0]->GetData().size(), 1u);
    EXPECT_EQ(layer.GetData()[1]->GetStyle(), 7u);
    EXPECT_EQ(layer.GetData()[1]->GetData().size(), 2u);

    layer.Release();
    EXPECT_EQ(layer.m_nType, -1);
    CZVDBGeoObjSet** sets = nullptr;
    EXPECT_EQ(layer.GetData(sets), 0);
    EXPECT_EQ(sets, nullptr);
}

TEST(ZVDBGeoLayer, AddTrafficRunsAndGroups) {
    CZVDBGeoLayer plain;
    plain.AddTraffic(ZVDB_OBJ_TRAFFIC_LINE, 1, Obj(), 0);
    plain.AddTraffic(ZVDB_OBJ_TRAFFIC_LINE, 2, Obj(), 0);
    plain.AddTraffic(ZVDB_OBJ_TRAFFIC_LINE, 1, Obj(), 0);  // only the last set counts
    plain.AddTraffic(ZVDB_OBJ_TRAFFIC_LINE, 1, Obj(), 0);
    ASSERT_EQ(plain.GetSize(), 3);
    EXPECT_EQ(plain.GetData()[2]->GetStyle(), 1u);
    EXPECT_EQ(plain.GetData()[2]->GetData().size(), 2u);
    EXPECT_EQ(plain.AddTraffic(ZVDB_OBJ_TRAFFIC_LINE, 1, nullptr, 0), 0);

    CZVDBGeoLayer grouped;
    grouped.AddTraffic(ZVDB_OBJ_TRAFFIC_LINE, 1, Obj(0x0F), 1);
    grouped.AddTraffic(ZVDB_OBJ_TRAFFIC_LINE, 1, Obj(0xF0), 1);  // other mask: new set
    grouped.AddTraffic(ZVDB_OBJ_TRAFFIC_LINE, 2, Obj(0x0F), 1);
    grouped.AddTraffic(ZVDB_OBJ_TRAFFIC_LINE, 1, Obj(0x0F), 1);  // joins the first
    ASSERT_EQ(grouped.GetSize(), 3);
    EXPECT_EQ(grouped.GetData()[0]->GetData().size(), 2u);
    EXPECT_EQ(grouped.GetData()[1]->GetData().size(), 1u);
}

TEST(ZVDBGeoLayer, AMLGathersIntoTheFirstSet) {
    CZVDBGeoObjSet merged;
    merged.Init(ZVDB_OBJ_MERGED_ARC_LABEL);
    auto shared = Obj();
    merged.Add(shared);
    merged.Add(Obj());

    CZVDBGeoLayer roads;
    roads.m_nType = 4;
    EXPECT_EQ(roads.AML(merged), 0);
    EXPECT_EQ(roads.GetSize(), 0);

    CZVDBGeoLayer labels;
    labels.m_nType = 6;
    EXPECT_EQ(labels.AML(merged), 1);
    ASSERT_EQ(labels.GetSize(), 1);
    EXPECT_EQ(labels.GetData()[0]->GetType(), 6);
    labels.Add(ZVDB_OBJ_POINT_LABEL, 3, Obj());
    EXPECT_EQ(labels.AML(merged), 1);
    EXPECT_EQ(labels.GetSize(), 2);
    EXPECT_EQ(labels.GetData()[0]->GetData().size(), 4u);
    EXPECT_EQ(shared.use_count(), 4);  // merged set, twice in the layer, here
}

TEST(ZVDBGeoObjSet, AttachVectorAndRelease) {
    CZVDBGeoObjSet set;
    set.Init(ZVDB_OBJ_ARC);
    set.SetStyle(9);
    std::vector<std::shared_ptr<CZVDBGeoObj>> objs{Obj(), nullptr, Obj()};
    EXPECT_EQ(set.Attach(objs, 0), 0);
    EXPECT_EQ(set.Attach({}, 5), 0);
    EXPECT_EQ(set.Attach(objs, 1), 1);  // n only gates the call
    EXPECT_EQ(set.GetData().size(), 2u);
    EXPECT_EQ(set.Add(nullptr), 0);
    EXPECT_EQ(set.GetMemSize(), 2 * objs[0]->GetMemSize());
    set.Release();
    EXPECT_TRUE(set.GetData().empty());
    EXPECT_EQ(set.GetType(), ZVDB_OBJ_ARC);
    EXPECT_EQ(set.GetStyle(), 9u);
    EXPECT_EQ(objs[0].use_count(), 1);
    EXPECT_EQ(set.GetMemSize(), 0u);
}

TEST(ZVDBEntiy, MemSize) {
    CZVDBEntiy e;
    EXPECT_EQ(e.GetMemSize(), 4u);
    CZVDBGeoLayer* l = NewLayer(4);
    size_t emptyLayer = l->GetMemSize();
    EXPECT_EQ(emptyLayer, sizeof(CZVDBGeoLayer));
    l->Add(ZVDB_OBJ_ARC, 1, Obj());
    size_t oneObj = Obj()->GetMemSize();
    e.Add(l);
    EXPECT_EQ(e.GetMemSize(), 4 + sizeof(CZVDBGeoLayer) + sizeof(void*) + oneObj + 4);
}

CZVDBEntiy* NewEntity(int l, int t, int r, int b) {
    CZVDBEntiy* e = VNEW(CZVDBEntiy);
    e->m_id.m_rcBound.SetRect(l, t, r, b);
    return e;
}

TEST(ZVDBEntiySet, MixBound) {
    CZVDBEntiySet set;
    EXPECT_EQ(set.IsValid(), 0);
    EXPECT_EQ(set.MixBound(CVRect(5, 5, 5, 0)), 0);  // empty
    EXPECT_EQ(set.MixBound(CVRect(0, 15, 20, 0)), 1);
    EXPECT_EQ(set.MixBound(CVRect(10, 20, 30, 5)), 1);
    CVRect b = set.GetBound();
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.top, 20);
    EXPECT_EQ(b.right, 30);
    EXPECT_EQ(b.bottom, 0);
    EXPECT_EQ(set.MixBound(CVRect()), 0);
    EXPECT_EQ(set.GetBound().right, 30);
    EXPECT_EQ(set.IsValid(), 1);
}

TEST(ZVDBEntiySet, InsertAtBounds) {
    CZVDBEntiySet set;
    CZVDBEntiy* a = NewEntity(0, 10, 10, 0);
    CZVDBEntiy* b = NewEntity(10, 10, 20, 0);
    CZVDBEntiy* c = NewEntity(-10, 30, 0, 10);
    ASSERT_EQ(set.Add(a), 1);
    EXPECT_EQ(set.InsertAt(2, b), 0);
    EXPECT_EQ(set.InsertAt(-1, b), 0);
    EXPECT_EQ(set.GetData().GetSize(), 1);
    EXPECT_EQ(set.GetBound().right, 10);
    EXPECT_EQ(set.InsertAt(1, b), 1);  // at the count: appends
    EXPECT_EQ(set.InsertAt(0, c), 1);
    ASSERT_EQ(set.GetData().GetSize(), 3);
    EXPECT_EQ(set.GetData()[0], c);
    EXPECT_EQ(set.GetData()[1], a);
    EXPECT_EQ(set.GetData()[2], b);
    EXPECT_EQ(set.GetBound().left, -10);
    EXPECT_EQ(set.GetBound().top, 30);

    CZVDBEntiy* emptyBound = NewEntity(0, 0, 0, 0);
    EXPECT_EQ(set.InsertAt(0, emptyBound), 0);
    EXPECT_EQ(set.Attach(emptyBound), 0);
    EXPECT_EQ(set.Add(emptyBound), 0);
    EXPECT_EQ(set.InsertAt(0, nullptr), 0);
    VDelete(emptyBound);
}

TEST(ZVDBEntiySet, ReleaseFreesOwnedNotAttached) {
    long before = CVMem::LiveBlocks();
    CZVDBEntiy* attached = NewEntity(0, 10, 10, 0);
    attached->Add(NewLayer(4));
    {
        CZVDBEntiySet set;
        CZVDBEntiy* owned = NewEntity(10, 10, 20, 0);
        owned->Add(NewLayer(7));
        ASSERT_EQ(set.Attach(attached), 1);
        ASSERT_EQ(set.Add(owned), 1);
        set.SetLevel(16);
        long withBoth = CVMem::LiveBlocks();
        set.Release();
        EXPECT_LT(CVMem::LiveBlocks(), withBoth);
        EXPECT_EQ(set.GetLevel(), 0);
        EXPECT_EQ(set.IsValid(), 0);
        EXPECT_EQ(set.GetData().GetSize(), 0);
        // The attached entity is intact and still owns its layer.
        EXPECT_EQ(attached->GetSize(), 1);
        EXPECT_EQ(attached->GetData()[0]->m_nType, 4);
        ASSERT_EQ(set.Attach(attached), 1);  // and once more through the destructor
    }
    EXPECT_EQ(attached->GetSize(), 1);
    VDelete(attached);
    EXPECT_EQ(CVMem::LiveBlocks(), before);
}

TEST(ZVDBEntiy, IndoorBuildingReferences) {
    long before = CVMem::LiveBlocks();
    CZVDBIndoorBuilding* b = VNEW(CZVDBIndoorBuilding);
    {
        CZVDBEntiy e1;
        CZVDBEntiy e2;
        EXPECT_EQ(e1.SetIndoorBuilding(nullptr), 0);
        EXPECT_EQ(e1.GetIndoorBuilding(-1), nullptr);
        CZVDBIndoorBuilding* got = nullptr;
        EXPECT_EQ(e1.GetIndoorBuilding(got), 0);
        ASSERT_EQ(e1.SetIndoorBuilding(b), 1);
        ASSERT_EQ(e2.SetIndoorBuilding(b), 1);
        EXPECT_EQ(b->GetRefCount(), 2);
        EXPECT_EQ(e1.GetIndoorBuildingCount(), 1);
        EXPECT_EQ(e1.GetIndoorBuilding(0), b);
        EXPECT_EQ(e1.GetIndoorBuilding(1), nullptr);
        ASSERT_EQ(e1.GetIndoorBuilding(got), 1);
        EXPECT_EQ(b->GetRefCount(), 3);
        got->Release();
        e1.Release();
        EXPECT_EQ(e1.GetIndoorBuildingCount(), 0);
        EXPECT_EQ(b->GetRefCount(), 1);
        EXPECT_GT(b->GetMemSize(), 0u);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), before);  // the last holder destroyed it
}

TEST(ZVDBEntiy, ReleaseKeepsIdMarkAndStamp) {
    CZVDBEntiy e;
    e.m_bNoData = 1;
    e.m_nOnlineMark = 1;
    e.m_nDataStamp = 77;
    e.m_id.m_nBlock1 = 5;
    e.Add(NewLayer(4));
    e.Release();
    EXPECT_EQ(e.m_bNoData, 0);
    EXPECT_EQ(e.GetSize(), 0);
    EXPECT_EQ(e.m_nOnlineMark, 1);
    EXPECT_EQ(e.m_nDataStamp.load(), 77u);
    EXPECT_EQ(e.GetID().m_nBlock1, 5);
}

}  // namespace

}  // namespace vd_containers
