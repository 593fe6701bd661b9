// The dynamic map layer: creation and identity, style modes, focus, the
// data cycle (load wishes, rebuilds by level, hand-over to the shown
// buffer), taps in the ordinary and navigation scenes, and bad marks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "dynamicmap_layer_fixture.h"
#include "dynamicmap_world.h"

namespace dmlayertest {

using namespace dmlayer;

class DynamicLayer : public DynamicLayerTest {
protected:
    // The tapped item of "dataset", or null.
    const CVBundle* Tap(CVBundle& out, int x, int y) {
        CVPoint pt(x, y);
        if (layer->GetNearlyObjID(out, pt, 0) != 1) return nullptr;
        const CVArray<CVBundle>* items = out.GetBundleArray("dataset");
        return items && items->GetSize() == 1 ? &(*items)[0] : nullptr;
    }
    static std::string Str(const CVBundle& b, const char* key) {
        const CVString* s = b.GetString(key);
        return s ? U8(*s) : std::string("<none>");
    }
};

TEST_F(DynamicLayer, TheFactoryAnswersItsInterfaceOnly) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(IVDynamicMapLayerFactory::CreateInstance(CVString("tavmo_map_other_control"), &out),
              static_cast<VHRESULT>(0x80004001));
    EXPECT_EQ(out, nullptr);
    CMapStatus s;
    EXPECT_EQ(layer->Req(s), 0);
}

// A data engine without labels: the POI layer's pass only runs its extensions.
class NoLabels : public IVMapDataengineInterface {};

TEST_F(DynamicLayer, TheControllersComponentIsMaskedInsideThePoiLayersPass) {
    CVComServer::InitComServer();
    CVComServer::ComRegist(CVString("tavmo_map_vdynamicmaplayer_0"), &IVDynamicMapLayerFactory::CreateInstance);
    void* made = nullptr;
    ASSERT_EQ(CVComServer::ComCreateInstance(CVString("tavmo_map_vdynamicmaplayer_0"),
                                             CVString("tavmo_map_vdynamicmaplayer_control"), &made),
              0);
    auto* dyn = dynamic_cast<CDynamicMapLayer*>(static_cast<IVDynamicMapLayerInterface*>(made));
    ASSERT_NE(dyn, nullptr);
    dyn->Release();

    void* out = nullptr;
    ASSERT_EQ(IVBasemappoiFactory::CreateInstance(CVString("tavmo_map_vbasepoilayer_control"), &out), 0);
    auto* poi = dynamic_cast<IVBasemappoilayerInterface*>(static_cast<CBaseLayer*>(out));
    ASSERT_NE(poi, nullptr);
    NoLabels labels;
    poi->SetRenderEngine(engine);
    poi->AttachSytleMan(&style);
    poi->SetDataEngine(static_cast<IVMapDataengineInterface*>(&labels));
    Icon(7);
    Mark(0, 0, 7, "in-pass")->m_bForceShowIcon = 1;
    PoiMarkExtElement e;
    e.calculateMask = &CBaseLayer::CaluateMask;
    e.submitMask = &CBaseLayer::SubmitMask;
    e.layer = layer;
    poi->AddPoiMarkExtLayer(e);
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    poi->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    poi->SetDestMapStatus(status, 1);
    EXPECT_EQ(poi->Req(status), 1);
    EXPECT_EQ(host.calls, 1) << "the data pulled in the pass";
    EXPECT_EQ(layer->MaskPending(), 0) << "submitted by the POI layer";
    EXPECT_EQ(layer->Buffer(1)->m_mapMarkObj.size(), 1u);
    layer->Draw(status, DRAW_TYPE(0));
    ASSERT_NE(Obj("in-pass"), nullptr);
    poi->RemovePoiMarkExtLayer(layer);
    poi->SetMapControl(nullptr);
    poi->Release();
}

TEST_F(DynamicLayer, StyleModesSetTheSceneOfStyleLookups) {
    const int cases[][2] = {{8, 0}, {7, 0}, {10, 3}, {1, 1}, {9, 1}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        layer->SetStyleMode(static_cast<EMAPSTYLEMODE>(c[0]));
        EXPECT_EQ(static_cast<int>(layer->GetSceneMode()), c[1]);
    }
}

TEST_F(DynamicLayer, ANewFocusForcesALayoutTheSameFocusNothing) {
    CVBundle b;
    b.SetString("uid", CVString("u1"));
    layer->SetFocus(0, 0, b);
    EXPECT_EQ(layer->NeedRefresh(), 1);
    EXPECT_TRUE(layer->FocusScaleAnimating());
    EXPECT_EQ(layer->IsNeedLoadPrejudge(status), 1);
    EXPECT_TRUE(CModelDrawObj::IsFocused(CVString("u1")));
    masker.Clear();
    EXPECT_EQ(layer->CaluateMask(status, &masker, 0), 1);
    EXPECT_EQ(layer->NeedRefresh(), 0);
    layer->SetFocus(0, 0, b);
    EXPECT_EQ(layer->NeedRefresh(), 0);
    // Without "uid": an empty focus.
    CVBundle none;
    layer->SetFocus(0, 0, none);
    EXPECT_EQ(U8(layer->FocusUid()), "");
    EXPECT_EQ(layer->NeedRefresh(), 1);
}

TEST_F(DynamicLayer, WithoutALoadWishOrForceThePassDoesNothing) {
    masker.Clear();
    EXPECT_EQ(layer->CaluateMask(status, &masker, 0), 0);
    EXPECT_EQ(host.calls, 0);
    layer->SetDataCallBackFunc(nullptr);
    EXPECT_EQ(layer->CaluateMask(status, &masker, 1), 0);
    layer->Show(0);
    layer->SetDataCallBackFunc(&HostData::Callback);
    EXPECT_EQ(layer->CaluateMask(status, &masker, 1), 0);
}

TEST_F(DynamicLayer, WithoutNewDataTheLayoutIsRebuiltOnlyAfterALevelChange) {
    Icon(7);
    CVBundle b;
    CVArray<CVBundle> users;
    users.Add(UserMark(28, "u", 0, 0));
    b.SetBundleArray("usermap_data", users);
    host.Set(b);
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    Cycle();
    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(Shown().m_bRebuilt, 1);
    EXPECT_FLOAT_EQ(Shown().m_fDataLevel, 18.0f);
    struct Case {
        float level;
        int rebuilt;
        float dataLevel;
    };
    for (const Case& c : {Case{18.02f, 0, 18.0f}, Case{18.06f, 1, 18.06f}}) {
        SCOPED_TRACE(c.level);
        status.level = c.level;
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        Cycle();
        EXPECT_EQ(Shown().m_bRebuilt, c.rebuilt);
        EXPECT_FLOAT_EQ(Shown().m_fDataLevel, c.dataLevel);
    }
}

TEST_F(DynamicLayer, AServiceReplyFromTheCallbackIsLaidOutAndTapped) {
    Icon(71001);
    const std::string bytes = dmap_world::Fixture("reply_b1");
    ASSERT_FALSE(bytes.empty());
    void* block = CVMem::Allocate(bytes.size(), __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    std::memcpy(block, bytes.data(), bytes.size());
    CVBundle b;
    CVArray<CVBundle> blocks;
    blocks.SetSize(1);
    blocks[0].SetHandle("data", block);
    blocks[0].SetInt("len", static_cast<int>(bytes.size()));
    b.SetBundleArray("imge_ext", blocks);
    b.SetInt("scene", 2);
    host.Set(b);
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    Cycle();
    ASSERT_EQ(Shown().m_mapMarkObj.size(), 1u);
    const CPoiMarkObj* o = Shown().m_mapMarkObj.begin()->second;
    EXPECT_EQ(o->styleId, 71001);
    EXPECT_DOUBLE_EQ(o->x, 100.0);
    CVBundle out;
    const CVBundle* item = Tap(out, 100, 200);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetInt("ty"), 5000);
    EXPECT_EQ(Str(*item, "ud"), U8(o->buildingId));
    EXPECT_FALSE(o->buildingId.IsEmpty());
    EXPECT_FALSE(item->ContainsKey("puid"));
}

TEST_F(DynamicLayer, MarksShowAfterSubmitAndTheNextFrame) {
    Icon(7);
    Mark(0, 0, 7, "a")->m_bForceShowIcon = 1;
    masker.Clear();
    ASSERT_EQ(layer->CaluateMask(status, &masker, 1), 1);
    EXPECT_EQ(layer->MaskPending(), 1);
    EXPECT_EQ(layer->Buffer(2)->m_mapMarkObj.size(), 1u);
    EXPECT_TRUE(Shown().m_mapMarkObj.empty());
    layer->SubmitMask();
    EXPECT_EQ(layer->MaskPending(), 0);
    EXPECT_TRUE(Shown().m_mapMarkObj.empty());
    layer->Draw(status, DRAW_TYPE(0));
    EXPECT_EQ(Shown().m_mapMarkObj.size(), 1u);
}

TEST_F(DynamicLayer, ATapAnswersTheMarkAndFocusesItsModel) {
    Icon(7);
    Text("tap");
    sDMapPoiMarkData* m = Mark(3, 4, 7, "t1", "tap");
    m->m_nType = 28;
    m->m_strCode = CVString("ad");
    m->m_nStat1 = 3;
    layer->Manager().m_strQid = CVString("q9");
    Cycle();
    CVBundle out;
    const CVBundle* item = Tap(out, 3, 4);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetInt("ty"), 5000);
    EXPECT_EQ(item->GetInt("dis"), 0);
    EXPECT_EQ(Str(*item, "ud"), "t1");
    EXPECT_EQ(Str(*item, "tx"), "tap");
    EXPECT_EQ(item->GetInt("src"), 28);
    EXPECT_EQ(item->GetInt("x"), 3);
    EXPECT_EQ(item->GetInt("y"), 4);
    EXPECT_EQ(item->GetInt("style_id"), 7);
    EXPECT_NE(Str(*item, "geo"), "<none>");
    EXPECT_EQ(Str(*item, "qid"), "q9");
    EXPECT_EQ(item->GetHandle("layerid"), static_cast<void*>(layer));
    EXPECT_EQ(Str(*item, "ad_log"), "ad");
    EXPECT_EQ(item->GetInt("dy_src"), 3);
    EXPECT_FALSE(item->ContainsKey("dy_stge"));
    EXPECT_FALSE(item->ContainsKey("puid"));
    EXPECT_TRUE(CModelDrawObj::IsFocused(CVString("t1")));
    // Far away: nothing.
    CVBundle miss;
    EXPECT_EQ(Tap(miss, 400, 300), nullptr);
}

TEST_F(DynamicLayer, TheSceneShapesTheTapAnswer) {
    Icon(7);
    Mark(3, 4, 7, "t1", "")->m_bForceShowIcon = 1;
    layer->Manager().m_nScene = DMAP_SCENE_SEARCH;
    layer->Manager().m_strFocusUid = CVString("parent");
    Cycle();
    CVBundle out;
    const CVBundle* item = Tap(out, 3, 4);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Str(*item, "puid"), "parent");
    layer->Manager().m_nScene = DMAP_SCENE_NAVI;
    Cycle();
    CVBundle navi;
    CVPoint pt(3, 4);
    ASSERT_EQ(layer->GetNearlyObjID(navi, pt, 0), 1);
    EXPECT_EQ(navi.GetBundleArray("dataset"), nullptr);
    EXPECT_EQ(navi.GetInt("ty"), 6017);
    EXPECT_EQ(navi.GetInt("dis"), 0);
    EXPECT_EQ(Str(navi, "ud"), "t1");
    EXPECT_EQ(navi.GetInt("style_id"), 7);
    EXPECT_TRUE(navi.GetBool("navi"));
    EXPECT_NE(Str(navi, "geo").find("300,400"), std::string::npos) << Str(navi, "geo");
}

TEST_F(DynamicLayer, TheLastDrawnMarkWinsATapAndClustersLoseToMarks) {
    Icon(7);
    Icon(62033, 24, 24);
    Icon(71441, 24, 24);
    sDMapPoiMarkData* low = Mark(0, 0, 7, "low");
    low->m_nRank = 1;
    low->m_bForceShowIcon = 1;
    sDMapPoiMarkData* high = Mark(0, 0, 7, "high");
    high->m_nRank = 2;
    high->m_bForceShowIcon = 1;
    sDMapRankStyle s;
    s.m_nStyleId = 62033;
    s.m_nFromTo = (3 << 16) | 23;
    CDynamicDataManager::SetRankStyle(1, s);
    for (int i = 0; i < 2; ++i) {
        sDMapPoiMarkData* c = NewMark();
        c->m_nType = 13;
        c->m_strUid = CVString(i ? "c1" : "c0");
        layer->Manager().AddCollectMark(c);
    }
    Cycle();
    ASSERT_EQ(Shown().m_arrCollectObj.GetSize(), 1);
    CVBundle out;
    const CVBundle* item = Tap(out, 0, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Str(*item, "ud"), "high");
    layer->SetClickable(0);
    CVBundle none;
    CVPoint pt(0, 0);
    EXPECT_EQ(layer->GetNearlyObjID(none, pt, 0), 0);
}

TEST_F(DynamicLayer, BadMarksAreLeftOutOfTheLayout) {
    Icon(7);
    Text("ok");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Mark(nan, 0, 7, "nan", "ok")->m_bForceShowIcon = 1;
    Mark(0, inf, 7, "inf", "ok")->m_bForceShowIcon = 1;
    Mark(1e300, -1e300, 7, "huge", "ok")->m_bForceShowIcon = 1;
    sDMapPoiMarkData* upside = Mark(0, 0, 7, "levels", "ok");
    upside->m_byFromLevel = 20;
    upside->m_byToLevel = 10;
    Mark(0, 0, kBareStyle, "nostyle", "ok");
    Mark(0, 0, 7, "noname", "")->m_bForceShowIcon = 1;
    Mark(100, 0, 7, "good", "ok");
    // Collect marks with a NaN among them cluster without it.
    Icon(62033, 24, 24);
    Icon(71441, 24, 24);
    sDMapRankStyle s;
    s.m_nStyleId = 62033;
    s.m_nFromTo = (3 << 16) | 23;
    CDynamicDataManager::SetRankStyle(1, s);
    for (double x : {nan, 0.0, 5.0}) {
        sDMapPoiMarkData* c = NewMark();
        c->m_nType = 13;
        c->m_dX = x;
        layer->Manager().AddCollectMark(c);
    }
    Cycle();
    std::vector<std::string> shown;
    for (auto& e : Shown().m_mapMarkObj) shown.push_back(U8(e.second->buildingId));
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"good", "noname"}));
    ASSERT_EQ(layer->Manager().m_arrCluster.GetSize(), 1);
    EXPECT_EQ(layer->Manager().m_arrCluster[0]->m_nCount, 2);
    CVBundle out;
    EXPECT_EQ(Tap(out, 0, 0) != nullptr, true);
}

TEST_F(DynamicLayer, ClearLayerEmptiesEveryBufferAndTheFocus) {
    Icon(71353);  // the focus icon
    Mark(0, 0, 7, "a")->m_bForceShowIcon = 1;
    CVBundle b;
    b.SetString("uid", CVString("a"));
    layer->SetFocus(0, 0, b);
    Cycle();
    ASSERT_EQ(Shown().m_mapMarkObj.size(), 1u);
    layer->ClearLayer();
    EXPECT_TRUE(Shown().m_mapMarkObj.empty());
    EXPECT_EQ(U8(layer->FocusUid()), "");
    EXPECT_FALSE(CModelDrawObj::IsFocused(CVString("a")));
    std::lock_guard<std::mutex> g(ctl.lock);
    EXPECT_NE(std::find(ctl.updates.begin(), ctl.updates.end(), std::make_pair(65289u, 11u)), ctl.updates.end());
}

class HeightLayer : public IVBasemapPoiIndoorLayerInterface {
public:
    float GetPOIHeight(float, CVString&, _VDPoint&) override { return 7.5f; }
};

class FloorLayer : public IVBasemapIndoorLayerInterface {
public:
    void GetCurrentBidAndFloor(CVString& bid, CVString& floor) override {
        bid = CVString("B-1");
        floor = CVString("F2");
    }
};

TEST_F(DynamicLayer, HidingFiltersTheBarsBorderAndClearsTheModelFocus) {
    dmap_world::RecordingBarLayer bar;
    layer->Manager().m_strFocusUid = CVString("u1");
    CModelDrawObj::SetFocusUid(CVString("u1"));
    layer->Show(0);
    EXPECT_FALSE(CModelDrawObj::IsFocused(CVString("u1")));
    EXPECT_TRUE(bar.calls.empty());
    ctl.tagged["barlayer"] = &bar;
    layer->Show(0);
    EXPECT_EQ(bar.calls, (std::vector<std::pair<std::string, int>>{{"u1", 1}}));
    ctl.tagged.clear();
}

TEST_F(DynamicLayer, HeightsAndFloorsComeFromTheIndoorLayers) {
    CVString uid("u");
    _VDPoint pt{0, 0};
    CVString bid, floor;
    EXPECT_FLOAT_EQ(layer->GetPoiHeight(status, uid, pt), 0.0f);
    layer->GetCurrentFocusFloor(bid, floor);
    EXPECT_TRUE(bid.IsEmpty());
    HeightLayer heights;
    FloorLayer floors;
    ctl.tagged["poiindoormarklayer"] = &heights;
    ctl.tagged["indoorlayer"] = &floors;
    EXPECT_FLOAT_EQ(layer->GetPoiHeight(status, uid, pt), 7.5f);
    layer->GetCurrentFocusFloor(bid, floor);
    EXPECT_EQ(U8(bid), "B-1");
    EXPECT_EQ(U8(floor), "F2");
    ctl.tagged.clear();
}

}  // namespace dmlayertest
