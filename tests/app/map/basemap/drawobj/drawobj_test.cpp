// The draw-object framework: scene order and passes, fade-in, vertex-data
// sharing, keys and masks, and the per-tile containers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/drawobj/SceneManger.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/DrawProperties.h"
#include "support/drawharness/tile_build.h"
#include "support/mapfakes/mapfakes.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_framework;

namespace {

typedef std::vector<std::string> Log;

// Records each draw as "name:pass:type"; the pass hooks are optional.
class Probe : public CDrawObj {
public:
    Probe(Log* log, const char* name, float order, int key, bool halo = false, bool depth = false)
        : m_log(log), m_name(name), m_bHasHalo(halo), m_bHasDepth(depth) {
        m_fOrder = order;
        m_nGroupKey = key;
    }
    void Draw(CMapStatus&, DRAW_TYPE type) override {
        std::string pass = "draw";
        if (m_bHasHalo) pass = m_nHalo ? "halo" : "body";
        if (m_bHasDepth) pass = m_nDepth ? "depth" : "colour";
        m_log->push_back(m_name + ":" + pass + ":" + std::to_string(static_cast<int>(type)));
    }
    bool SetHaloPass(int on) override {
        if (!m_bHasHalo) return false;
        m_nHalo = on;
        return true;
    }
    bool SetDepthPass(int on) override {
        if (!m_bHasDepth) return false;
        m_nDepth = on;
        return true;
    }
    bool IsNoDepthPass() const override { return m_bNoDepth; }
    bool m_bNoDepth = false;

private:
    Log* m_log;
    std::string m_name;
    bool m_bHasHalo;
    bool m_bHasDepth;
    int m_nHalo = 1;
    int m_nDepth = 1;
};

DRAW_TYPE Type(int t) { return static_cast<DRAW_TYPE>(t); }

TEST(SceneManger, GroupsByOrderWithinAMillionthAndByKey) {
    Log log;
    Probe a(&log, "a", 5.0f, 1), b(&log, "b", 5.0000001f, 1), c(&log, "c", 5.0f, 1), d(&log, "d", 5.0f, 2),
        e(&log, "e", 4.0f, 2);
    CSceneManger m;
    EXPECT_EQ(0, m.AttachDrawObj(nullptr));
    for (CDrawObj* o : {static_cast<CDrawObj*>(&a), static_cast<CDrawObj*>(&b), static_cast<CDrawObj*>(&c)})
        EXPECT_EQ(1, m.AttachDrawObj(o));
    ASSERT_EQ(1, m.GetGroupCount());
    EXPECT_EQ(3u, m.GetGroup(0).m_arrDrawObjs.size());
    m.AttachDrawObj(&d);  // equal order, another key: after the group
    m.AttachDrawObj(&e);
    ASSERT_EQ(3, m.GetGroupCount());
    EXPECT_EQ(4.0f, m.GetGroup(0).m_fOrder);
    EXPECT_EQ(1, m.GetGroup(1).m_nGroupKey);
    EXPECT_EQ(2, m.GetGroup(2).m_nGroupKey);
    CMapStatus status;
    status.noDeferredDraw = 0;
    m.Draw(status, Type(0));
    EXPECT_EQ((Log{"e:draw:0", "a:draw:0", "b:draw:0", "c:draw:0", "d:draw:0"}), log);

    // A prepared group of order 0.0 goes before a group of -1.0.
    CSceneManger n;
    Probe minus(&log, "m", -1.0f, 1);
    n.AttachDrawObj(&minus);
    CDrawObjLayer zero;
    zero.m_fOrder = 0.0f;
    zero.m_nGroupKey = 7;
    zero.m_arrDrawObjs.push_back(&a);
    EXPECT_EQ(1, n.AttachDrawLayer(zero));
    CDrawObjLayer two;
    two.m_fOrder = -1.0f;
    two.m_nGroupKey = 1;
    // Never merged: before the first greater order, here the 0.0 group.
    n.AttachDrawLayer(two);
    ASSERT_EQ(3, n.GetGroupCount());
    EXPECT_EQ(0u, n.GetGroup(0).m_arrDrawObjs.size());
    EXPECT_EQ(7, n.GetGroup(1).m_nGroupKey);
    EXPECT_EQ(1u, n.GetGroup(2).m_arrDrawObjs.size());
    EXPECT_EQ(-1.0f, n.GetGroup(2).m_fOrder);
}

// Objects of equal draw order from two tiles, attached in every order the
// tiles could arrive in, draw alike: groups by key, a group's objects by
// tile; objects that are not tile data keep their attach order after them.
TEST(SceneManger, EqualOrdersDrawByKeyAndTileWhateverTheArrival) {
    Log log;
    Probe areaA(&log, "area@A", 0.0f, 7), areaB(&log, "area@B", 0.0f, 7), roadA(&log, "road@A", 0.0f, 4),
        roadB(&log, "road@B", 0.0f, 4), ext1(&log, "ext1", 0.0f, 4), ext2(&log, "ext2", 0.0f, 4);
    CZVDBID a, b;
    a.m_rcBound = CVRect(-256, 512, 0, 256);
    b.m_rcBound = CVRect(0, 512, 256, 256);
    for (Probe* p : {&areaA, &roadA}) p->m_nDataKey = CDrawObj::TileDataKey(a);
    for (Probe* p : {&areaB, &roadB}) p->m_nDataKey = CDrawObj::TileDataKey(b);
    const Log expected{"road@A:draw:0", "road@B:draw:0", "ext1:draw:0", "ext2:draw:0", "area@A:draw:0",
                       "area@B:draw:0"};
    const std::vector<std::vector<Probe*>> arrivals = {
        {&areaA, &areaB, &roadA, &roadB, &ext1, &ext2},  // tile A first, areas first
        {&roadB, &areaB, &roadA, &areaA, &ext1, &ext2},  // tile B first, most recently used first
        {&areaB, &ext1, &roadB, &areaA, &ext2, &roadA},  // other layers' objects in between
    };
    CMapStatus status;
    status.noDeferredDraw = 0;
    for (size_t i = 0; i < arrivals.size(); ++i) {
        log.clear();
        CSceneManger m;
        for (Probe* p : arrivals[i]) m.AttachDrawObj(p);
        m.Draw(status, Type(0));
        EXPECT_EQ(expected, log) << "arrival " << i;
    }
}

TEST(SceneManger, RoadLinesDrawHalosBeforeBodiesAndHousesDepthBeforeColour) {
    Log log;
    Probe l1(&log, "l1", 3.0f, 4, true), l2(&log, "l2", 3.0f, 4, true), plain(&log, "p", 3.0f, 4);
    Probe h1(&log, "h1", 9.0f, 8, false, true), h2(&log, "h2", 9.0f, 8, false, true), h3(&log, "h3", 9.0f, 8, false, true);
    h2.m_bNoDepth = true;
    CSceneManger m;
    for (CDrawObj* o : std::vector<CDrawObj*>{&l1, &l2, &plain, &h1, &h2, &h3}) m.AttachDrawObj(o);
    CMapStatus status;
    status.noDeferredDraw = 0;
    m.Draw(status, Type(1));
    EXPECT_EQ((Log{"l1:halo:1", "l2:halo:1", "p:draw:1", "l1:body:1", "l2:body:1", "h1:depth:1", "h3:depth:1",
                   "h1:colour:1", "h2:colour:1", "h3:colour:1"}),
              log)
        << "a key-4 object without a halo pass draws once; h2 gets no depth pass";
    log.clear();
    for (int key : {16, 31}) {
        CSceneManger k;
        Probe x(&log, "x", 1.0f, key, true);
        k.AttachDrawObj(&x);
        k.Draw(status, Type(0));
    }
    EXPECT_EQ((Log{"x:halo:0", "x:body:0", "x:halo:0", "x:body:0"}), log);
}

TEST(SceneManger, DeferredObjectsDrawAgainBeforeTheBoundaryOrAtTheEnd) {
    struct Case {
        bool boundary;
        int noDeferred;
        Log want;
    } cases[] = {
        {true, 0, {"d:draw:0", "a:draw:0", "d:draw:3", "top:draw:0", "z:draw:0"}},
        {false, 0, {"d:draw:0", "a:draw:0", "d:draw:3"}},
        {true, 1, {"d:draw:0", "a:draw:0", "top:draw:0", "z:draw:0"}},
    };
    for (const Case& c : cases) {
        Log log;
        Probe d(&log, "d", 100.0f, 1), a(&log, "a", 200.0f, 1), top(&log, "top", 16000.0f, 1),
            z(&log, "z", 17000.0f, 1);
        d.m_bDeferred = true;
        CSceneManger m;
        m.AttachDrawObj(&d);
        m.AttachDrawObj(&a);
        if (c.boundary) {
            m.AttachDrawObj(&top);
            m.AttachDrawObj(&z);
        }
        CMapStatus status;
        status.noDeferredDraw = c.noDeferred;
        m.Draw(status, Type(0));
        EXPECT_EQ(c.want, log) << c.boundary << c.noDeferred;
    }
    // A deferred object of a group at the boundary draws again before the next group.
    Log log;
    Probe top(&log, "top", 16000.0f, 1), z(&log, "z", 17000.0f, 1);
    top.m_bDeferred = true;
    CSceneManger m;
    m.AttachDrawObj(&top);
    m.AttachDrawObj(&z);
    CMapStatus status;
    status.noDeferredDraw = 0;
    m.Draw(status, Type(0));
    EXPECT_EQ((Log{"top:draw:0", "top:draw:3", "z:draw:0"}), log);
}

TEST(SceneManger, NullEntriesAreSkippedAndClearStartsAFreshFrame) {
    Log log;
    Probe a(&log, "a", 1.0f, 1), b(&log, "b", 2.0f, 1);
    CSceneManger m;
    CDrawObjLayer g;
    g.m_fOrder = 1.0f;
    g.m_nGroupKey = 4;
    g.m_arrDrawObjs = {nullptr, &a, nullptr};
    m.AttachDrawLayer(g);
    CMapStatus status;
    status.noDeferredDraw = 0;
    m.Draw(status, Type(0));
    EXPECT_EQ((Log{"a:draw:0"}), log);
    m.Clear();
    EXPECT_EQ(0, m.GetGroupCount());
    m.Draw(status, Type(0));
    m.AttachDrawObj(&b);
    m.Draw(status, Type(0));
    EXPECT_EQ((Log{"a:draw:0", "b:draw:0"}), log);
}

// A controller that counts redraw requests (39, 102, 0).
class CountingMap : public IVMapbaseInterface {
public:
    int Update(unsigned int id, unsigned int a, int b) override {
        if (id == 39 && a == 102 && b == 0) ++redraws;
        return 0;
    }
    void SetNaviStatus(CNaviStatus const&) override {}
    void UpdateAnimalEndStatus(CMapStatus&, CMapStatus&, int) override {}
    int IsNaviMode() override { return 0; }
    int SetScreenShotParam(navi_engine_map::_NE_Map_ScreenShot_Param_t const&) override { return 0; }
    int GetScreenShotImage(navi_engine_map::_NE_Map_ScreenShot_Image_t&) override { return 0; }
    int GetAnimationType() override { return 0; }
    void StartRecordTime(navi_engine_map::_NE_Map_FunctionId_Enum) override {}
    int GetIntervalTime(navi_engine_map::_NE_Map_FunctionId_Enum) override { return 0; }
    void RemoveTimerId(navi_engine_map::_NE_Map_FunctionId_Enum) override {}
    void StopAllAnimation() override {}
    float GetDpiScale() const override { return 1.0f; }
    void InitRenderEngine(_tavmo_vi::eRender_Engine_Type, void*, int, int) override {}
    void OnResize(int, int) override {}
    std::shared_ptr<_tavmo_vi::RenderCamera> GetCurrentCamera() const override { return nullptr; }
    int redraws = 0;
};

// A style answering a settable scene attribute.
class AttrStyle : public IVStyleInterface {
public:
    int GetMapSceneAttr() override { return attr; }
    tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override { return {}; }
    int LoadXml(const CVString&, unsigned char**, EMAPSCENE) override { return 0; }
    bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) override { return false; }
    int LoadImage(const CVString&, std::shared_ptr<_tavmo_vi::VImage>&, EMAPSCENE) override { return 0; }
    int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) override { return 0; }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) override { return nullptr; }
    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }
    int attr = 0;
};

std::shared_ptr<_tavmo_vi::VImage> Picture(int size) {
    auto image = std::make_shared<_tavmo_vi::VImage>();
    image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, size, size);
    if (size > 0) image->AllocPixels();
    return image;
}

typedef mapfakes::FakeLayerT<CBaseLayer> TestLayer;

class DrawObjTest : public ::testing::Test {
protected:
    void SetUp() override {
        layer = VNew<TestLayer>(1, __FILE__, __LINE__);
        ASSERT_NE(layer, nullptr);
        layer->AddRef();
        layer->SetMapControl(&map);
        layer->AttachSytleMan(&style);
    }
    void TearDown() override {
        layer->SetMapControl(nullptr);
        layer->Release();
        CVTestClock::Reset();
    }
    CountingMap map;
    AttrStyle style;
    TestLayer* layer = nullptr;
};

TEST_F(DrawObjTest, FadeInStartsAtFortyPercentAndEndsAfterHalfASecond) {
    for (long long wrapAt : {0LL, 1LL}) {
        CVTestClock::Reset();
        if (wrapAt) {
            // The tick wraps between the two steps.
            const long long now = V_GetTickCountLL();
            CVTestClock::SetOffset(0x100000000LL - (now & 0xFFFFFFFFLL) - 300);
        }
        CVTestClock::Freeze();
        Log log;
        Probe p(&log, "p", 1.0f, 1);
        p.Init(_VDPoint{0.0, 0.0}, layer, 15, 1.0f);
        map.redraws = 0;
        p.UpateAnimation();
        EXPECT_NEAR(p.m_fAlpha, 0.40f, 0.01f);
        EXPECT_EQ(1, map.redraws);
        CVTestClock::Advance(501);
        p.UpateAnimation();
        EXPECT_EQ(1.0f, p.m_fAlpha) << "wrap " << wrapAt;
        EXPECT_EQ(1, map.redraws) << "no request at the end";
        p.UpateAnimation();
        EXPECT_EQ(1, map.redraws);
    }
    Probe orphan(nullptr, "o", 1.0f, 1);
    orphan.UpateAnimation();  // no layer: no request, still fades
    EXPECT_GT(orphan.m_fAlpha, 0.0f);
}

// Vertex data counting how often it was built.
struct TestVertexData : CVertexDataBase {
    static int built;
    static int destroyed;
    TestVertexData() { ++built; }
    ~TestVertexData() override { ++destroyed; }
};
int TestVertexData::built = 0;
int TestVertexData::destroyed = 0;

class Shared : public CDrawObj {
public:
    explicit Shared(const char* key) : m_strKey(key) {}
    ~Shared() override { Release(); }
    void Release() { DropVertexData(m_strKey, m_pData); }
    void Calculate(CZVDBGeoLayer*, unsigned int, EMAPSTYLEMODE, EMAPSCENE) override {
        Release();
        m_pData = TakeVertexData(m_strKey, [] { return static_cast<CVertexDataBase*>(new TestVertexData()); });
    }
    void Draw(CMapStatus&, DRAW_TYPE) override { drawn += m_pData != nullptr; }
    CVString m_strKey;
    CVertexDataBase* m_pData = nullptr;
    int drawn = 0;
};

TEST_F(DrawObjTest, SharedVertexDataIsBuiltOnceAndSweptAfterTheLastRelease) {
    TestVertexData::built = TestVertexData::destroyed = 0;
    const long live = CVMem::LiveBlocks();
    CMapStatus status;
    auto* a = VNew<Shared>(1, __FILE__, __LINE__, "15_7_1_2_3_4_3_surface_pt");
    auto* b = VNew<Shared>(1, __FILE__, __LINE__, "15_7_1_2_3_4_3_surface_pt");
    a->Init(_VDPoint{0.0, 0.0}, layer, 15, 3.0f);
    b->Init(_VDPoint{0.0, 0.0}, layer, 15, 3.0f);
    a->Calculate(nullptr, 15, EMAPSTYLEMODE(), EMAPSCENE());
    b->Calculate(nullptr, 15, EMAPSTYLEMODE(), EMAPSCENE());
    EXPECT_EQ(1, TestVertexData::built);
    ASSERT_EQ(a->m_pData, b->m_pData);
    EXPECT_EQ(2, a->m_pData->m_nRefCount);
    a->Calculate(nullptr, 15, EMAPSTYLEMODE(), EMAPSCENE());
    EXPECT_EQ(2, a->m_pData->m_nRefCount) << "a second Calculate releases its first reference";
    a->Draw(status, Type(0));
    b->Draw(status, Type(0));
    EXPECT_EQ(1, a->drawn);
    EXPECT_EQ(1, b->drawn);
    CVertexDataBase* data = b->m_pData;
    VDelete(a);
    b->Draw(status, Type(0));
    EXPECT_EQ(2, b->drawn);
    EXPECT_EQ(1, data->m_nRefCount);
    VDelete(b);
    EXPECT_EQ(0, layer->RetainVertexData(CVString("15_7_1_2_3_4_3_surface_pt"))->m_nRefCount - 1)
        << "the entry waits at 0";
    layer->ReleaseVertexData(CVString("15_7_1_2_3_4_3_surface_pt"));
    // The purge sweeps it, here with an entry in the image group.
    ASSERT_NE(nullptr, layer->AddImageToGroup(CVString("icon"), Picture(2)));
    layer->ReleaseImageRes();
    EXPECT_EQ(nullptr, layer->RetainVertexData(CVString("15_7_1_2_3_4_3_surface_pt")));
    EXPECT_EQ(1, TestVertexData::destroyed) << "swept";
    layer->ReleaseTextrueFromGroup(CVString("icon"));
    layer->ReleaseImageRes();
    EXPECT_EQ(live, CVMem::LiveBlocks()) << "the shared data's memory is back";

    // Without a key the object owns its data.
    Shared own("");
    own.Calculate(nullptr, 15, EMAPSTYLEMODE(), EMAPSCENE());
    ASSERT_NE(own.m_pData, nullptr);
    EXPECT_EQ(0, own.m_pData->m_nRefCount);
    own.Release();
    EXPECT_EQ(2, TestVertexData::destroyed) << "its own data is deleted";
}

struct TestKey {
    unsigned int mask = 0;
    std::vector<SceneTracer>* tracers = nullptr;
    ~TestKey() { VDelete(tracers); }
};

TEST_F(DrawObjTest, KeysMasksAndTracers) {
    _tavmo_framework::CZVDBID id;
    id.m_cDataLevel = 15;
    id.m_nIdKind = 7;
    id.m_rcBound = CVRect(100, 300, 200, 400);
    CVString key;
    CDrawObj::FormatShortKey(key, id, 3.7f, "_roadsurf");
    EXPECT_TRUE(key == "15_7_100_200_300_400_3_roadsurf");
    CDrawObj::FormatShortKey(key, id, 4.2f, "_roadsurf");
    EXPECT_TRUE(key == "15_7_100_200_300_400_4_roadsurf") << "orders differ only in the last field";
    _tavmo_framework::CZVDBID fresh;
    fresh.m_cDrawLevel = 16;
    fresh.m_cDataLevel = 15;
    fresh.m_nIdKind = 1;
    CDrawObj::FormatLongKey(key, fresh, 17, 2.0f, "_PolyLine_pt");
    EXPECT_TRUE(key == "16_-1_15_17_1_0_0_0_0_2_PolyLine_pt");

    const struct {
        int show, level, mask;
        bool drawn;
    } masks[] = {{10, 10, 255, true}, {3, 10, 255, true}, {11, 10, 255, false}, {2, 10, 255, false},
                 {10, 10, 0x7F, false}, {3, 10, 1, true}, {10, 10, 0x1FF & ~0x80, false}};
    for (const auto& c : masks)
        EXPECT_EQ(c.drawn, CDrawObj::IsLevelVisible(c.mask, c.show, c.level)) << c.show << "-" << c.level;

    Log log;
    Probe p(&log, "p", 1.0f, 1);
    EXPECT_EQ(9, p.GetSceneTracer(9, nullptr)) << "no layer";
    p.Init(_VDPoint{0.0, 0.0}, layer, 15, 1.0f);
    std::vector<SceneTracer> tracers;
    EXPECT_EQ(9, p.GetSceneTracer(9, &tracers));
    tracers = {{3, 1}, {4, 2}, {4, 5}};
    style.attr = 4;
    EXPECT_EQ(2, p.GetSceneTracer(9, &tracers)) << "the first match wins";
    style.attr = 6;
    EXPECT_EQ(9, p.GetSceneTracer(9, &tracers));

    TestKey k;
    CVArray<Scene_attr> attrs;
    attrs.Add(Scene_attr{4, 0, 0x11});
    attrs.Add(Scene_attr{6, 0, 0x22});
    SetTracer(k, 0x7Fu, &attrs);
    ASSERT_NE(k.tracers, nullptr);
    EXPECT_EQ(2u, k.tracers->size());
    EXPECT_EQ(0x22, (*k.tracers)[1].nMask);
    SetTracer(k, 0x3Fu, nullptr);
    EXPECT_EQ(0x3Fu, k.mask);
    EXPECT_EQ(2u, k.tracers->size()) << "null keeps the tracers";
    CVArray<Scene_attr> none;
    SetTracer(k, 1u, &none);
    EXPECT_TRUE(k.tracers->empty());

    DrawProperties::ResetMaxRoadSurfaceStyleNumber();
    EXPECT_EQ(3, DrawProperties::GetOrderForRoadLines());
    DrawProperties::UpdateMaxRoadSurfaceStyleNumber(5);
    DrawProperties::UpdateMaxRoadSurfaceStyleNumber(2);
    EXPECT_EQ(8, DrawProperties::GetOrderForRoadLines());
    EXPECT_EQ(6, DrawProperties::GetOrderForRoadGradient());
    EXPECT_EQ(0, DrawProperties::GetOrderForRoadBorder());
    EXPECT_EQ(-3.0f, DrawProperties::GetPolygonOffsetUnit(nullptr));
    DrawProperties::ResetMaxRoadSurfaceStyleNumber();
}

// Counts its destructions.
class Counted : public CDrawObj {
public:
    explicit Counted(int* count) : m_pCount(count) {}
    ~Counted() override { ++*m_pCount; }
    void Draw(CMapStatus&, DRAW_TYPE) override {}
    int* m_pCount;
};

std::shared_ptr<CZVDBGeoObj> ImageObj(std::shared_ptr<_tavmo_vi::VImage> image, short x, short y) {
    auto obj = std::make_shared<CZVDBGeoImage>();
    obj->SetImage(image);
    obj->m_nParamA = x;
    obj->m_nParamB = y;
    return obj;
}

TEST_F(DrawObjTest, ContainerDestroysItsObjectsAndBuildingOnce) {
    int destroyed = 0;
    auto* man = VNew<GridDrawLayerMan>(1, __FILE__, __LINE__);
    ASSERT_NE(man, nullptr);
    EXPECT_EQ(0, man->IsEmpty());
    EXPECT_EQ(0, man->GetRef());
    for (int i = 0; i < 3; ++i) man->m_arrDrawObjs.Add(VNew<Counted>(1, __FILE__, __LINE__, &destroyed));
    auto* building = VNew<CZVDBIndoorBuilding>(1, __FILE__, __LINE__);
    building->AddRef();
    building->AddRef();
    man->m_pIndoorBuilding = building;
    man->m_arrGridDrawObjs.Add(VNew<GridDrawObj>(1, __FILE__, __LINE__));
    man->IncreaseRef();
    man->DecreaseRef();
    man->DecreaseRef();
    EXPECT_EQ(-1, man->GetRef()) << "never destroys";
    man->ReleaseData();
    man->ReleaseData();
    EXPECT_EQ(3, destroyed);
    EXPECT_EQ(1, building->GetRefCount());
    VDelete(man);
    EXPECT_EQ(3, destroyed);
    EXPECT_EQ(1, building->GetRefCount()) << "released once";
    building->Release();
}

TEST_F(DrawObjTest, GridImagesKeyedPerTileAndReleasedOnlyWhenAdded) {
    _tavmo_framework::CZVDBID id;
    id.m_nIdKind = GridDrawObj::kTileKind;
    id.m_cDataLevel = 15;
    id.m_nCol = 3;
    id.m_nRow = 7;
    id.m_strSubMapID = CVString("a");
    CVString key;
    GridDrawObj::FormatImageKey(key, id, 0);
    EXPECT_TRUE(key == "15_65537_3_7_a");
    GridDrawObj::FormatImageKey(key, id, 2);
    EXPECT_TRUE(key == "15_65537_3_7_a#2");
    _tavmo_framework::CZVDBID other;
    other.m_nIdKind = 2;
    other.m_cDataLevel = 12;
    other.m_rcBound = CVRect(1, 3, 2, 4);
    GridDrawObj::FormatImageKey(key, other, 0);
    EXPECT_TRUE(key == "12_2_1_2_3_4");

    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_IMAGE, 0, ImageObj(Picture(4), 10, 20));
    geo.Add(ZVDB_OBJ_IMAGE, 0, ImageObj(nullptr, 0, 0));
    geo.Add(ZVDB_OBJ_IMAGE, 0, std::make_shared<CZVDBGeoTunnel>());  // a foreign type
    geo.GetData()[0]->m_vecObjs.push_back(nullptr);
    geo.Add(ZVDB_OBJ_IMAGE, 0, ImageObj(Picture(4), 30, 40));
    {
        GridDrawObj grid;
        grid.m_pLayer = layer;
        grid.m_nType = GridDrawObj::kImageLayer;
        grid.CalculateGridImage(&id, &geo, 15);
        ASSERT_EQ(2, grid.m_arrImages.GetSize()) << "no picture, a foreign type, a null entry: skipped";
        EXPECT_EQ(10, grid.m_arrImages[0]->sX);
        EXPECT_EQ(40, grid.m_arrImages[1]->sY);
        EXPECT_TRUE(grid.m_arrImages[1]->strKey == "15_65537_3_7_a#1");
        ASSERT_NE(layer->GetImageFromGroup(CVString("15_65537_3_7_a")), nullptr);
        EXPECT_NE(layer->GetImageFromGroup(CVString("15_65537_3_7_a")), layer->GetImageFromGroup(CVString("15_65537_3_7_a#1")));

        // A zero-size picture: the failed add is not released later.
        GridDrawObj broken;
        broken.m_pLayer = layer;
        CZVDBGeoLayer bad;
        bad.Add(ZVDB_OBJ_IMAGE, 0, ImageObj(Picture(0), 0, 0));
        other.m_nIdKind = GridDrawObj::kTileKind;
        other.m_nCol = 3;
        other.m_nRow = 7;
        other.m_cDataLevel = 15;
        other.m_strSubMapID = CVString("a");
        broken.CalculateGridImage(&other, &bad, 15);
        ASSERT_EQ(1, broken.m_arrImages.GetSize());
        broken.ReleaseData();
        EXPECT_EQ(1, layer->GetImageFromGroup(CVString("15_65537_3_7_a"))->refCount) << "others' counts stay";
        broken.ReleaseData();
    }
    EXPECT_EQ(nullptr, layer->GetImageFromGroup(CVString("15_65537_3_7_a"))) << "released at destruction";

    GridDrawObj nothing;
    nothing.CalculateGridImage(nullptr, &geo, 15);
    nothing.CalculateGridImage(&id, nullptr, 15);
    EXPECT_EQ(0, nothing.m_arrImages.GetSize());
}

// The model matrix maps a vertex v (units of the object's level) to
// t + k * v; t moves across the 180 degree meridian with the view centre.
TEST(DrawObjMatrix, WrapsAcrossTheMeridianThenTranslatesAndScales) {
    const struct {
        double originX, originY, centreX, centreY;
        float statusLevel;
        unsigned objectLevel;
        float tx, ty, k;
    } rows[] = {
        {1024.0, 2048.0, 0.0, 0.0, 18.0f, 18, 1024.0f, 2048.0f, 1.0f},
        {1024.0, -2048.0, 0.0, 0.0, 16.0f, 18, 256.0f, -512.0f, 0.25f},
        {0.0, 0.0, 0.0, 0.0, 17.0f, 15, 0.0f, 0.0f, 4.0f},
        // Origin west of -10018514, centre east of 10018660: one world east.
        {-20037000.0, 0.0, 20037000.0, 0.0, 18.0f, 18, 348.0f, 0.0f, 1.0f},
        // And the other way round.
        {20037000.0, 0.0, -20037000.0, 0.0, 18.0f, 18, -348.0f, 0.0f, 1.0f},
        // Both bounds are strict: no wrap at the bound itself.
        {-10018514.0, 0.0, 10018661.0, 0.0, 4.0f, 4, static_cast<float>((-10018514.0 - 10018661.0) / 16384.0), 0.0f,
         1.0f},
        {-10018515.0, 0.0, 10018660.0, 0.0, 4.0f, 4, static_cast<float>((-10018515.0 - 10018660.0) / 16384.0), 0.0f,
         1.0f},
    };
    for (const auto& r : rows) {
        Probe obj(nullptr, "m", 0.0f, 0);
        obj.Init(_VDPoint{r.originX, r.originY}, nullptr, r.objectLevel, 0.0f);
        CMapStatus status;
        status.centerX = r.centreX;
        status.centerY = r.centreY;
        status.level = r.statusLevel;
        _tavmo_vi::RenderMatrix m;
        m.setTranslatef(5.0f, 5.0f, 5.0f);  // a stale matrix is replaced
        obj.GetModelMatrix(status, m);
        const float* a = m.getMatrix();
        const std::string row = std::to_string(r.originX) + " / " + std::to_string(r.centreX);
        EXPECT_NEAR(r.tx, a[12], 1e-3) << row;
        EXPECT_NEAR(r.ty, a[13], 1e-3) << row;
        EXPECT_FLOAT_EQ(0.0f, a[14]) << row;
        EXPECT_FLOAT_EQ(r.k, a[0]) << row;
        EXPECT_FLOAT_EQ(r.k, a[5]) << row;
        EXPECT_FLOAT_EQ(r.k, a[10]) << row;
    }
    EXPECT_DOUBLE_EQ(-20037000.0 + 20037028.0 + 20037320.0, CDrawObj::WrapOriginX(-20037000.0, 10018661.0));
    EXPECT_DOUBLE_EQ(-20037028.0 - (20037320.0 - 20037000.0), CDrawObj::WrapOriginX(20037000.0, -10018515.0));
    EXPECT_DOUBLE_EQ(-20037000.0, CDrawObj::WrapOriginX(-20037000.0, 10018660.0));
}

// Records the creation steps as it sees them.
class Built : public CDrawObj {
public:
    explicit Built(std::vector<std::string>* log) : m_log(log) {}
    void Draw(CMapStatus&, DRAW_TYPE) override {}
    void Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order) override {
        CDrawObj::Init(origin, layer, level, order);
        Note("init " + std::to_string(static_cast<int>(origin.x)) + "," + std::to_string(static_cast<int>(origin.y)) +
             " level " + std::to_string(level) + " order " + std::to_string(static_cast<int>(order)) + " depth " +
             std::to_string(m_bDepthTest) + std::to_string(m_bNoDepthWrite));
    }
    void FormatVBOKey(_tavmo_framework::CZVDBID*, int level) override { Note("key " + std::to_string(level)); }
    void Calculate(CZVDBGeoLayer* geo, unsigned int level, EMAPSTYLEMODE, EMAPSCENE) override {
        Note("calc " + std::to_string(level) + " type " + std::to_string(geo ? geo->m_nType : -1));
    }

private:
    void Note(const std::string& step) { m_log->push_back(step + " group " + std::to_string(m_nGroupKey)); }
    std::vector<std::string>* m_log;
};

TEST_F(DrawObjTest, TileBuildRunsTheCreationSequencePerGeoLayer) {
    CZVDBEntiy entity;
    _tavmo_framework::CZVDBID id;
    id.m_cGroupFirstLevel = 14;
    id.m_cDataLevel = 15;
    id.m_cReqLevel = 16;
    id.m_rcBound = CVRect(1000, 9000, 3000, 7000);
    entity.SetID(id);
    for (int type : {4, 9, 15, 20}) {
        auto* geo = VNew<CZVDBGeoLayer>(1, __FILE__, __LINE__);
        ASSERT_NE(geo, nullptr);
        geo->m_nType = type;
        geo->m_nDrawOrder = static_cast<uint32_t>(type * 10);
        entity.Add(geo);
    }
    std::vector<std::string> log;
    drawharness::TileBuildDriver driver(layer, [&log](int type) -> CDrawObj* {
        return type == 9 ? nullptr : VNew<Built>(1, __FILE__, __LINE__, &log);
    });
    GridDrawLayerMan tile;
    EXPECT_EQ(3, driver.Build(entity, tile)) << "no object for type 9";
    ASSERT_EQ(3, tile.m_arrDrawObjs.GetSize());
    // Objects take the level of the tile's coordinate space: its data level.
    const std::vector<std::string> want = {
        "init 1000,7000 level 15 order 40 depth 00 group -1", "key 15 group -1", "calc 15 type 4 group 4",
        "init 1000,7000 level 15 order 150 depth 10 group -1", "key 15 group -1", "calc 15 type 15 group 15",
        "init 1000,7000 level 15 order 200 depth 11 group -1", "key 15 group -1", "calc 15 type 20 group 20",
    };
    EXPECT_EQ(want, log);
    EXPECT_EQ(layer, tile.m_arrDrawObjs[0]->m_pLayer);

    // Built for the current map level: rounded half away from zero and kept
    // as the display level.
    log.clear();
    GridDrawLayerMan current;
    EXPECT_EQ(3, driver.Build(entity, current, 16.5f));
    EXPECT_EQ("key 17 group -1", log.at(1));
    EXPECT_EQ("calc 17 type 4 group 4", log.at(2));
    EXPECT_EQ(17, entity.GetID().m_cViewLevel);
    EXPECT_EQ(17, entity.GetID().m_cDrawLevel);
}

}  // namespace
