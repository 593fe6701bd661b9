// The route icon layer: the label-pass hook of the real POI mark layer, icon
// placement against a collision control and label masker, the host
// callbacks through the registry, clicks and failures. The layer works on a
// 512 x 512 camera looking straight down at level 18 (one world unit a
// pixel); the test is its run loop.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/HostCallbacks.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/icon_styles.h"
#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"
#include "app/map/basemap/vpoimarklayer/PoiMarkLayer.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "host/Jvm.h"
#include "support/carnavi/fake_layer_data_host.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/mapfakes/forwarding_render.h"
#include "support/vitest/process_tmp.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"

using _tavmo_framework::CollisionControl;
using carnavi::FakeLayerDataHost;

namespace {

constexpr int kView = 512;
constexpr int kOwner = 5;
constexpr double kCx = 1000000.0, kCy = 500000.0;

// World x100 of the point (dx, dy) world units from the centre.
std::string Pos(int dx, int dy) {
    return "\"x\":" + std::to_string(static_cast<long long>((kCx + dx) * 100)) +
           ",\"y\":" + std::to_string(static_cast<long long>((kCy + dy) * 100)) + ",\"z\":0";
}

// Screen map for clicks: one map unit a pixel, y down, centre in the middle.
class ClickMap : public BareMapbase {
public:
    CMapStatus GetMapStatus(int) override { return status; }
    int GeoPointToScrpt(CVPoint p, CVPoint& out) override {
        out = CVPoint(static_cast<int>(p.x - kCx) + kView / 2, kView / 2 - static_cast<int>(p.y - kCy));
        return 1;
    }
    int ScrPtToGeoPoint(CVPoint p, _VDPoint& out) override {
        out.x = kCx + (p.x - kView / 2);
        out.y = kCy + (kView / 2 - p.y);
        return 1;
    }
    void UpdateDrawFPS(double fps, int ms) override { fpsAsks.push_back({fps, ms}); }
    CMapStatus status;
    std::vector<std::pair<double, int>> fpsAsks;
};

struct Calls {
    std::vector<unsigned long long> stat;
    std::vector<long long> first;
};
Calls g_calls;
void StatCb(unsigned long long id) { g_calls.stat.push_back(id); }
void FirstCb(long long id) { g_calls.first.push_back(id); }

class RouteIconTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static host::GlSurface* surface = nullptr;
        if (!surface) {
            surface = new host::GlSurface();
            std::string error;
            ASSERT_TRUE(surface->Create(kView, kView, &error)) << error;
        }
        for (const char* n : {"cam.png", "inc.png", "light.png", "gate.png", "breath.png"})
            carnavitest::IconStyles::WriteImage(n, 200);
    }
    void SetUp() override {
        g_calls = Calls();
        FakeLayerDataHost::Get().Reset();
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kView, kView);
        ASSERT_TRUE(engine);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, 0.0f, 0.0f, 1.0f, false);
        for (int id : {100, 101, 102, 0, 50}) styles.Add(id, "cam.png");
        for (int id : {200, 201, 202, 203}) styles.Add(id, "inc.png");
        for (int id : {376, 1034}) styles.Add(id, "light.png");
        for (int id : {373, 374}) styles.Add(id, "gate.png");
        styles.Add(713, "breath.png");
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVRouteIconLayerFactory::CreateInstance(CVString(CRouteIconLayer::kInterfaceId), &out));
        layer = dynamic_cast<CRouteIconLayer*>(static_cast<CBaseLayer*>(out));
        ASSERT_NE(nullptr, layer);
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&styles);
        layer->SetDataCallBackFunc(FakeLayerDataHost::kCallback);
        layer->SetCollisionControl(&cc, kOwner);
        status.level = 18.0f;
        status.centerX = kCx;
        status.centerY = kCy;
        status.screenRect = CVRect(0, 0, kView, kView);
        status.naviStatus.words[1] = 1;
        map.status = status;
    }
    void TearDown() override {
        CVHostCallbacks::Unregister("routeicon", "cb");
        CVHostCallbacks::Unregister("routeicon", "statcb");
        if (layer) {
            layer->SetMapControl(nullptr);
            layer->Release();
        }
    }
    // One label pass answered with the JSON object body (without braces).
    int Pass(const std::string& body, int answer = 1) {
        CVBundle reply;
        EXPECT_TRUE(reply.InitWithString(CVString(("{" + body + "}").c_str()))) << body;
        return PassWith(reply, answer);
    }
    int PassWith(CVBundle reply, int answer = 1) {
        FakeLayerDataHost::Get().SetBundle(reply, 0, answer);
        masker.Clear();
        const int r = layer->CaluateMask(status, &masker, 1);
        int flag = 0;
        CVMutexLock lock(layer->DataControl().Mutex());
        layer->DataControl().GetShowData(status, flag);  // the draw's switch
        return r;
    }
    CRouteIconData& Shown() { return *layer->ShownData(); }
    std::vector<int> ShownStyles() {
        std::vector<int> s;
        for (const RouteIcon& i : Shown().icons) s.push_back(i.styleId);
        return s;
    }
    std::vector<int> ShownTags() {
        std::vector<int> s;
        for (const RouteIcon& i : Shown().icons) s.push_back(static_cast<int>(i.tag));
        for (const RouteIcon& i : Shown().dripIcons) s.push_back(static_cast<int>(i.tag));
        return s;
    }
    // The screen point of a world point of x100 coordinates.
    _VPointF2 Screen(const _VPoint3& p) {
        CoordinateTranslator t(status, engine);
        _VPointF2 s{0.0f, 0.0f};
        EXPECT_TRUE(t.WorldX100ToScreen(s, p));
        return s;
    }

    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    carnavitest::IconStyles styles;
    CollisionControl cc;
    CLableMasker masker;
    ClickMap map;
    CRouteIconLayer* layer = nullptr;
    CMapStatus status;
};

// ---- registry

TEST(HostCallbacks, FindAnswersOnlyTheCurrentTokenOfItsFamilyKeyAndSignature) {
    using Stat = void (*)(unsigned long long);
    using First = void (*)(long long);
    const void* h1 = CVHostCallbacks::Register("routeicon", "statcb", &StatCb);
    ASSERT_NE(nullptr, h1);
    EXPECT_NE(reinterpret_cast<const void*>(&StatCb), h1) << "a token, not the address";
    EXPECT_EQ(h1, CVHostCallbacks::Handle("routeicon", "statcb"));
    EXPECT_EQ(&StatCb, CVHostCallbacks::Find<Stat>("routeicon", "statcb", h1));
    const void* other = CVHostCallbacks::Register("carlabel", "statcb", &StatCb);
    struct Row {
        const char* what;
        const char* family;
        const void* handle;
    };
    const Row refused[] = {
        {"the function's address", "routeicon", reinterpret_cast<const void*>(&StatCb)},
        {"another family's token", "routeicon", other},
        {"null", "routeicon", nullptr},
    };
    for (const Row& r : refused)
        EXPECT_EQ(nullptr, CVHostCallbacks::Find<Stat>(r.family, "statcb", r.handle)) << r.what;
    EXPECT_EQ(nullptr, CVHostCallbacks::Find<First>("routeicon", "statcb", h1)) << "another signature";
    const void* h2 = CVHostCallbacks::Register("routeicon", "statcb", &StatCb);
    EXPECT_NE(h1, h2);
    EXPECT_EQ(nullptr, CVHostCallbacks::Find<Stat>("routeicon", "statcb", h1)) << "a stale token";
    EXPECT_EQ(&StatCb, CVHostCallbacks::Find<Stat>("routeicon", "statcb", h2));
    CVHostCallbacks::Unregister("routeicon", "statcb");
    CVHostCallbacks::Unregister("carlabel", "statcb");
    EXPECT_EQ(nullptr, CVHostCallbacks::Handle("routeicon", "statcb"));
    EXPECT_EQ(nullptr, CVHostCallbacks::Find<Stat>("routeicon", "statcb", h2));
}

// ---- the label-pass hook

class NoLabels : public IVMapDataengineInterface {};

TEST_F(RouteIconTest, APoiLayerRequestAsksTheHostOnceWithLevelAndVersion) {
    void* out = nullptr;
    ASSERT_EQ(V_S_OK,
              IVBasemappoiFactory::CreateInstance(CVString(_tavmo_framework::CPoiMarkLayer::kInterfaceId), &out));
    auto* poi = dynamic_cast<_tavmo_framework::CPoiMarkLayer*>(static_cast<CBaseLayer*>(out));
    ASSERT_NE(nullptr, poi);
    NoLabels labels;
    poi->SetRenderEngine(engine);
    poi->SetDataEngine(static_cast<IVMapDataengineInterface*>(&labels));
    PoiMarkExtElement e;  // as the controller hooks a "routeicon" layer
    e.calculateMask = &CBaseLayer::CaluateMask;
    e.submitMask = &CBaseLayer::SubmitMask;
    e.layer = layer;
    poi->AddPoiMarkExtLayer(e);
    ASSERT_TRUE(FakeLayerDataHost::Get().SetJson("{\"current_route_index\":0}"));
    status.level = 16.5f;
    poi->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    poi->SetDestMapStatus(status, 1);
    poi->Req(status);
    std::vector<FakeLayerDataHost::Request> asked = FakeLayerDataHost::Get().TakeRequests();
    ASSERT_EQ(1u, asked.size());
    const CVBundle* params = asked[0].bundle.GetBundle(CVString("params"));
    ASSERT_NE(nullptr, params);
    EXPECT_FLOAT_EQ(16.5f, params->GetFloat(CVString("level")));
    EXPECT_EQ(0, params->GetInt(CVString("version")));
    EXPECT_EQ(1, layer->DataControl().GetSwapStatus());

    layer->SetCollisionControl(nullptr, 0);
    poi->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    poi->Req(status);
    EXPECT_TRUE(FakeLayerDataHost::Get().TakeRequests().empty()) << "no collision control: nothing asked";
    EXPECT_EQ(0, layer->CaluateMask(status, &masker, 1));
    poi->RemovePoiMarkExtLayer(layer);
    poi->Release();
}

TEST_F(RouteIconTest, OutsideNavigationTheHostIsNotAskedAndTheLayersPlacesGo) {
    ASSERT_EQ(1, Pass("\"camera\":[{\"style\":100," + Pos(0, 0) + "}]"));
    ASSERT_EQ(1u, cc.GetMaskRects(kOwner).size());
    FakeLayerDataHost::Get().TakeRequests();
    status.naviStatus.words[1] = 0;
    EXPECT_EQ(0, Pass("\"camera\":[{\"style\":100," + Pos(0, 0) + "}]"));
    EXPECT_TRUE(FakeLayerDataHost::Get().TakeRequests().empty());
    EXPECT_TRUE(cc.GetMaskRects(kOwner).empty());
}

// ---- placement

TEST_F(RouteIconTest, IncidentsThatStandOnTheirPointArePlacedFirst) {
    std::string re;
    const int clicks[4] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i)
        re += std::string(i ? "," : "") + "{\"d\":" + std::to_string(i + 1) +
              ",\"s\":200,\"or\":1,\"click\":" + std::to_string(clicks[i]) + "," + Pos(-150 + 100 * i, 0) + "}";
    ASSERT_EQ(1, Pass("\"re\":[" + re + "]"));
    std::vector<int> order;
    for (const TrafficIncident& t : layer->Incidents()) order.push_back(t.d);
    EXPECT_EQ((std::vector<int>{2, 4, 1, 3}), order);
    EXPECT_EQ(2u, Shown().dripIcons.size());
    EXPECT_EQ(2u, Shown().icons.size());
}

TEST_F(RouteIconTest, CamerasShareTheCountWithConstructionButLightsGetTheirOwn) {
    std::string cams, sites, lights;
    for (int i = 0; i < 3; ++i) {
        cams += std::string(i ? "," : "") + "{\"style\":100," + Pos(-100 + 100 * i, 100) + "}";
        sites += std::string(i ? "," : "") + "{\"style\":50," + Pos(-100 + 100 * i, 0) + "}";
    }
    for (int i = 0; i < 4; ++i) lights += std::string(i ? "," : "") + "{" + Pos(-150 + 100 * i, -100) + "}";
    ASSERT_EQ(1, Pass("\"camera\":[" + cams + "],\"Construction\":[" + sites + "],\"light\":[" + lights + "]"));
    EXPECT_EQ((std::vector<int>{100, 100, 100, 376, 376, 376}), ShownStyles());
}

TEST_F(RouteIconTest, LightsAndGatesShowFromRoundedLevel15) {
    const std::string body = "\"light\":[{" + Pos(0, 0) + "}],\"entrances\":[" +
                             std::to_string(static_cast<long long>((kCx + 600) * 100)) + "," +
                             std::to_string(static_cast<long long>(kCy * 100)) + ",0],\"exits\":[" +
                             std::to_string(static_cast<long long>((kCx - 600) * 100)) + "," +
                             std::to_string(static_cast<long long>(kCy * 100)) + ",0]";
    struct Row {
        float level;
        std::vector<int> styles;
    };
    const Row rows[] = {{14.4f, {}}, {14.5f, {373, 374, 376}}};
    for (const Row& r : rows) {
        status.level = r.level;
        ASSERT_EQ(1, Pass(body));
        std::vector<int> got = ShownStyles();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(r.styles, got) << r.level;
    }
}

TEST_F(RouteIconTest, FlatPointListsNeedWholeTriples) {
    struct Row {
        std::string json;
        size_t points;
    };
    const Row rows[] = {
        {"[1,2,3,4,5,6]", 2}, {"[1,2,3,4,5,6,7]", 0}, {"[]", 0}, {"[1,2,3,4e12,5,6]", 0}, {"[1.9,-2.9,0]", 1}};
    for (const Row& r : rows) {
        CVBundle b;
        ASSERT_TRUE(b.InitWithString(CVString(("{\"v\":" + r.json + "}").c_str())));
        _tavmo_framework::VVector<_VPoint3> pts{_VPoint3{9, 9, 9}};
        CRouteIconLayer::ParseFlatPoints(b.GetDoubleArray(CVString("v")), pts);
        EXPECT_EQ(r.points, pts.size()) << r.json;
        if (r.json == "[1.9,-2.9,0]" && !pts.empty()) {
            EXPECT_EQ(-2, pts[0].y);
        }
    }
    CVArray<double> nan;
    nan.Add(std::numeric_limits<double>::quiet_NaN());
    nan.Add(1.0);
    nan.Add(2.0);
    _tavmo_framework::VVector<_VPoint3> pts;
    CRouteIconLayer::ParseFlatPoints(&nan, pts);
    EXPECT_TRUE(pts.empty());
}

TEST_F(RouteIconTest, CamerasTakeTheirSizeStyleAndTextByNavigationMode) {
    struct Row {
        int mode;
        float scale;
        int style;
        const char* text;
    };
    const Row rows[] = {{1, 1.0f, 100, "60"}, {2, 0.9f, 100, "60"}, {5, 1.0f, 0, ""}};
    for (const Row& r : rows) {
        status.naviStatus.words[1] = r.mode;
        ASSERT_EQ(1, Pass("\"camera\":[{\"style\":100,\"speed_limit\":60,\"uid\":77," + Pos(0, 0) + "}]"));
        ASSERT_EQ(1u, Shown().icons.size()) << r.mode;
        const RouteIcon& i = Shown().icons[0];
        EXPECT_FLOAT_EQ(r.scale, i.scale) << r.mode;
        EXPECT_EQ(r.style, i.styleId) << r.mode;
        EXPECT_EQ(CVString(r.text), i.text) << r.mode;
        EXPECT_EQ(77u, i.uid);
    }
}

TEST_F(RouteIconTest, ANewIconNeedsClearanceAnInheritedOneDoesNot) {
    ASSERT_EQ(1, Pass("\"camera\":[{\"style\":100," + Pos(0, 0) + "}]"));
    ASSERT_EQ(1u, Shown().icons.size());
    const auto mine = cc.GetMaskRects(kOwner);
    ASSERT_EQ(1u, mine.size());
    const CVRect icon = mine[0];
    // Another label 2 px right of the icon (its reservation holds the 3 px
    // clearance), owned by a stronger layer.
    cc.ForceMask(CVRect(icon.right - 3 + 2, icon.top, icon.right + 12, icon.bottom), 1, 0);
    ASSERT_EQ(1, Pass("\"camera\":[{\"style\":100," + Pos(0, 0) + "}]"));
    EXPECT_EQ(1u, Shown().icons.size()) << "inherited: no clearance";
    // A new icon (another style) at the same place is refused.
    ASSERT_EQ(1, Pass("\"camera\":[{\"style\":101," + Pos(0, 0) + "}]"));
    EXPECT_TRUE(Shown().icons.empty());
}

// ---- host callbacks

TEST_F(RouteIconTest, StatCallbackOncePerNewIncidentAndCbGetsTheFirstOnRoute) {
    CVBundle reply;
    const std::string re = "\"re\":[{\"d\":500,\"s\":200,\"or\":1,\"l\":1,\"idl\":3," + Pos(-100, 0) +
                           "},{\"d\":120,\"s\":201,\"or\":1,\"l\":1,\"idl\":9," + Pos(0, 0) +
                           "},{\"d\":120,\"s\":202,\"or\":1,\"l\":1,\"idl\":7," + Pos(100, 0) + "}]";
    ASSERT_TRUE(reply.InitWithString(CVString(("{" + re + "}").c_str())));
    reply.SetHandle(CVString("cb"), CVHostCallbacks::Register("routeicon", "cb", &FirstCb));
    reply.SetHandle(CVString("statcb"), CVHostCallbacks::Register("routeicon", "statcb", &StatCb));
    ASSERT_EQ(1, PassWith(reply));
    EXPECT_EQ((std::vector<unsigned long long>{3, 9, 7}), g_calls.stat);
    EXPECT_EQ((std::vector<long long>{7}), g_calls.first);
    ASSERT_EQ(1, PassWith(reply));
    EXPECT_EQ(3u, g_calls.stat.size()) << "inherited icons are not new";
    EXPECT_EQ(2u, g_calls.first.size());
}

TEST_F(RouteIconTest, HandlesThatAreNotCurrentRouteIconTokensAreNeverCalled) {
    const void* stale = CVHostCallbacks::Register("routeicon", "statcb", &StatCb);
    CVHostCallbacks::Register("routeicon", "statcb", &StatCb);
    const void* carlabel = CVHostCallbacks::Register("carlabel", "statcb", &StatCb);
    const void* handles[] = {reinterpret_cast<const void*>(&StatCb), stale, carlabel};
    for (const void* h : handles) {
        CVBundle reply;
        ASSERT_TRUE(
            reply.InitWithString(CVString(("{\"re\":[{\"d\":1,\"s\":200,\"or\":1," + Pos(0, 0) + "}]}").c_str())));
        reply.SetHandle(CVString("statcb"), h);
        layer->ClearLayer();
        layer->Draw(status, static_cast<DRAW_TYPE>(1));
        ASSERT_EQ(1, PassWith(reply));
        ASSERT_EQ(1u, Shown().icons.size());
    }
    EXPECT_TRUE(g_calls.stat.empty());
    CVHostCallbacks::Unregister("carlabel", "statcb");
}

// ---- clicks

TEST_F(RouteIconTest, ClicksAnswerTheNearestClickableIconStrictlyWithinTheRadius) {
    layer->SetMapControl(&map);
    // A drip icon at (-200, -40): its hit point lies 40 px above it.
    ASSERT_EQ(1, Pass("\"re\":[{\"d\":1,\"s\":200,\"or\":1,\"click\":1,\"clickable\":1,\"idl\":11," + Pos(-200, -40) +
                      "},{\"d\":2,\"s\":201,\"or\":1,\"clickable\":1,\"idl\":12,\"truck\":0," + Pos(0, 40) +
                      "},{\"d\":3,\"s\":202,\"or\":1,\"clickable\":0,\"idl\":13," + Pos(0, 1) +
                      "},{\"d\":4,\"s\":203,\"or\":1,\"clickable\":1,\"idl\":0," + Pos(20, 0) + "}]"));
    ASSERT_EQ(1u, Shown().dripIcons.size());
    ASSERT_EQ(3u, Shown().icons.size());
    struct Row {
        int px, py;
        unsigned radius;
        double in;  // 0: none
    };
    const Row rows[] = {
        {-200, 30, 50, 11},  // 30 from the drip icon's hit point, 200 from the icon
        {0, 0, 41, 12},      // the unclickable and the uid-0 icon are nearer
        {0, 0, 40, 0},       // exactly the radius: nothing
    };
    for (const Row& r : rows) {
        CVBundle result;
        result.SetInt(CVString("keep"), 1);
        CVPoint p(static_cast<int>(kCx) + r.px, static_cast<int>(kCy) + r.py);
        const int got = layer->GetNearlyObjID(result, p, r.radius);
        EXPECT_EQ(r.in != 0 ? 1 : 0, got) << r.px << "," << r.py;
        if (r.in != 0) {
            EXPECT_EQ(r.in, result.GetDouble(CVString("in")));
            EXPECT_FALSE(result.ContainsKey(CVString("keep")));
            EXPECT_TRUE(result.GetBool(CVString("navi")));
        } else {
            EXPECT_TRUE(result.ContainsKey(CVString("keep"))) << "unchanged";
        }
    }
}

TEST_F(RouteIconTest, ADripIconBeatsAnIconAtTheSameDistance) {
    layer->SetMapControl(&map);
    // The drip icon's hit point, 40 px above it, and the icon lie 10 from the click.
    ASSERT_EQ(1, Pass("\"re\":[{\"d\":2,\"s\":201,\"or\":1,\"clickable\":1,\"idl\":12," + Pos(10, 200) +
                      "},{\"d\":1,\"s\":200,\"or\":1,\"click\":1,\"clickable\":1,\"idl\":11," + Pos(-10, 160) + "}]"));
    CVBundle result;
    CVPoint p(static_cast<int>(kCx), static_cast<int>(kCy) + 200);
    ASSERT_EQ(1, layer->GetNearlyObjID(result, p, 100));
    EXPECT_EQ(11.0, result.GetDouble(CVString("in")));
}

TEST_F(RouteIconTest, AClickReportsTheIncidentOrTheDefaults) {
    layer->SetMapControl(&map);
    ASSERT_EQ(1, Pass("\"re\":[{\"d\":1,\"s\":200,\"or\":1,\"clickable\":1,\"idh\":2,\"idl\":5,\"truck\":1,\"vt\":1,"
                      "\"ridx\":3,\"jamIndex\":4,\"panourl\":\"p\"," +
                      Pos(0, 0) +
                      "}],"
                      "\"Construction\":[{\"style\":50,\"idh\":0,\"idl\":99," +
                      Pos(100, 0) + "}]"));
    CVBundle r;
    CVPoint p(static_cast<int>(kCx), static_cast<int>(kCy) + 5);
    ASSERT_EQ(1, layer->GetNearlyObjID(r, p, 60));
    const unsigned long long uid = (2ull << 32) | 5ull;
    EXPECT_EQ(static_cast<double>(uid), r.GetDouble(CVString("in")));
    EXPECT_EQ(2.0, r.GetDouble(CVString("idh")));
    EXPECT_EQ(5.0, r.GetDouble(CVString("idl")));
    char ud[32] = {0};
    ASSERT_GE(_tavmo_vi::FcryptUidCodec_encode(ud, 31, 2, 5), 0);
    ASSERT_NE(nullptr, r.GetString(CVString("ud")));
    EXPECT_EQ(CVString(ud), *r.GetString(CVString("ud")));
    EXPECT_EQ(6021, r.GetInt(CVString("ty")));
    EXPECT_EQ(1, r.GetInt(CVString("vt")));
    EXPECT_EQ(3, r.GetInt(CVString("ridx")));
    EXPECT_EQ(4, r.GetInt(CVString("jamIndex")));
    EXPECT_TRUE(r.ContainsKey(CVString("panourl")));

    CVBundle site;
    CVPoint q(static_cast<int>(kCx) + 100, static_cast<int>(kCy));
    ASSERT_EQ(1, layer->GetNearlyObjID(site, q, 10));
    EXPECT_EQ(99.0, site.GetDouble(CVString("in")));
    EXPECT_EQ(-1, site.GetInt(CVString("ridx")));
    EXPECT_EQ(-1, site.GetInt(CVString("jamIndex")));
    EXPECT_EQ(6016, site.GetInt(CVString("ty")));
    EXPECT_FALSE(site.ContainsKey(CVString("panourl")));
    EXPECT_FALSE(site.ContainsKey(CVString("roadname")));
    EXPECT_FALSE(site.ContainsKey(CVString("desc")));
}

TEST_F(RouteIconTest, WithoutRenderEngineAClickAnswersNothing) {
    layer->SetMapControl(&map);
    ASSERT_EQ(1, Pass("\"Construction\":[{\"style\":50,\"idl\":99," + Pos(0, 0) + "}]"));
    layer->SetRenderEngine(nullptr);
    CVBundle r;
    r.SetInt(CVString("keep"), 1);
    CVPoint p(static_cast<int>(kCx), static_cast<int>(kCy));
    EXPECT_EQ(0, layer->GetNearlyObjID(r, p, 10));
    EXPECT_EQ(1, r.GetInt(CVString("keep")));
}

// ---- failures

TEST_F(RouteIconTest, AFailedHostAnswerKeepsTheIconsAndTheirPlaces) {
    ASSERT_EQ(1, Pass("\"camera\":[{\"style\":100," + Pos(0, 0) + "}]"));
    ASSERT_EQ(1u, Shown().icons.size());
    const size_t places = cc.GetMaskRects(kOwner).size();
    ASSERT_EQ(1u, places);
    EXPECT_EQ(0, Pass("\"camera\":[]", 0));
    EXPECT_EQ(1u, Shown().icons.size());
    EXPECT_EQ(places, cc.GetMaskRects(kOwner).size());
}

TEST_F(RouteIconTest, NumbersThatAreNoNumbersGiveNoIdsAndNoPoints) {
    CVBundle reply, incident;
    CVArray<CVBundle> re;
    incident.SetDouble(CVString("idh"), std::numeric_limits<double>::quiet_NaN());
    incident.SetDouble(CVString("idl"), 5.0);
    incident.SetDouble(CVString("scale"), std::numeric_limits<double>::quiet_NaN());
    re.Add(incident);
    reply.SetBundleArray(CVString("re"), re);
    CVArray<double> gates;
    gates.Add(std::numeric_limits<double>::quiet_NaN());
    gates.Add(1.0);
    gates.Add(2.0);
    reply.SetDoubleArray(CVString("entrances"), gates);
    PassWith(reply);
    ASSERT_EQ(1u, layer->Incidents().size());
    EXPECT_EQ(0u, layer->Incidents()[0].uid);
    EXPECT_FLOAT_EQ(1.0f, layer->Incidents()[0].scale);
    EXPECT_TRUE(layer->Entrances().empty());
}

TEST_F(RouteIconTest, IncidentListsAreCutAtTheirBound) {
    CVBundle reply, incident;
    CVArray<CVBundle> re;
    for (int i = 0; i < CRouteIconLayer::kMaxIncidents + 5; ++i) {
        incident.SetInt(CVString("d"), i);
        re.Add(incident);
    }
    reply.SetBundleArray(CVString("re"), re);
    PassWith(reply);
    const auto incidents = layer->Incidents();
    ASSERT_EQ(static_cast<size_t>(CRouteIconLayer::kMaxIncidents), incidents.size());
    EXPECT_EQ(CRouteIconLayer::kMaxIncidents - 1, incidents.back().d) << "the first ones kept";
}

TEST_F(RouteIconTest, ClearLayerGivesBackEveryPlaceAndTexture) {
    ASSERT_EQ(
        1, Pass("\"camera\":[{\"style\":100," + Pos(0, 0) +
                "}],\"re\":[{\"d\":1,\"s\":200,\"or\":1,\"click\":1,\"clickable\":1,\"idl\":8," + Pos(100, 0) + "}]"));
    ASSERT_FALSE(cc.GetMaskRects(kOwner).empty());
    ASSERT_NE(nullptr, layer->GetImageFromGroup(Shown().icons[0].imageKey));
    EXPECT_LT(0, layer->GetImageFromGroup(Shown().icons[0].imageKey)->refCount);
    const CVString key = Shown().icons[0].imageKey;
    layer->SetMapControl(&map);
    CVBundle r;
    CVPoint p(static_cast<int>(kCx), static_cast<int>(kCy));
    ASSERT_EQ(1, layer->GetNearlyObjID(r, p, 500));
    layer->ClearLayer();
    EXPECT_TRUE(cc.GetMaskRects(kOwner).empty());
    EXPECT_EQ(0, layer->GetNearlyObjID(r, p, 500)) << "cleared icons answer no click";
    EXPECT_EQ(1u, Shown().icons.size()) << "the GL thread's buffer waits for its draw";
    layer->Draw(status, static_cast<DRAW_TYPE>(1));
    EXPECT_TRUE(Shown().icons.empty());
    ImageTextrueRes* res = layer->GetImageFromGroup(key);
    EXPECT_TRUE(res == nullptr || res->refCount == 0);
}

}  // namespace

// ---- frames

namespace {

// A size x size image of one premultiplied colour in the test's folder.
void WriteColour(const std::string& name, int size, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    host::Image img;
    img.width = img.height = size;
    img.rgba.clear();
    for (int i = 0; i < size * size; ++i) img.rgba.insert(img.rgba.end(), {r, g, b, a});
    ASSERT_TRUE(host::WritePng(vitest::ProcessTempDir() + "/" + name, img));
}

class RouteIconFrame : public RouteIconTest {
protected:
    void SetUp() override {
        RouteIconTest::SetUp();
        WriteColour("red.png", 8, 255, 0, 0, 255);
        WriteColour("half.png", 10, 0, 0, 96, 160);
        WriteColour("ink.png", 16, 0, 0, 0, 255);
        styles.Add(300, "red.png");
        styles.Add(301, "half.png");
        styles.Add(713, "ink.png");
    }
    // One frame of the passes on white, read back top row first.
    void Frame(std::initializer_list<int> passes) {
        std::shared_ptr<_tavmo_vi::Render> render = engine->getRender();
        ASSERT_TRUE(render->beginFrame(_tavmo_vi::eClearAll, 0xFFFFFFFFu, 1.0f, 0));
        for (int p : passes) layer->Draw(status, static_cast<DRAW_TYPE>(p));
        render->endFrame();
        Read();
    }
    // The frame buffer, top row first.
    void Read() {
        std::vector<uint8_t> rows(static_cast<size_t>(kView) * kView * 4);
        ASSERT_TRUE(engine->getRender()->getFrameBuffer(0, 0, kView, kView, rows.data()));
        frame.width = frame.height = kView;
        frame.rgba.resize(rows.size());
        for (int y = 0; y < kView; ++y)
            std::copy_n(&rows[static_cast<size_t>(kView - 1 - y) * kView * 4], kView * 4,
                        &frame.rgba[static_cast<size_t>(y) * kView * 4]);
    }
    // The frame's pixel at the screen point of the world point (dx, dy) + (ox, oy) px.
    uint32_t At(int dx, int dy, int ox = 0, int oy = 0) {
        const _VPointF2 s = Screen(_VPoint3{static_cast<int>((kCx + dx) * 100), static_cast<int>((kCy + dy) * 100), 0});
        return frame.At(static_cast<int>(s.x) + ox, static_cast<int>(s.y) + oy);
    }
    host::Image frame;
};

TEST_F(RouteIconFrame, PassTwoDrawsAnIconCentredOnItsPointInItsColours) {
    ASSERT_EQ(1, Pass("\"camera\":[{\"style\":300," + Pos(40, 30) + "}]"));
    Frame({1, 2});
    EXPECT_TRUE(host::PixelNear(At(40, 30), 0xFF0000FFu, 8)) << std::hex << At(40, 30);
    for (const auto& o : std::vector<std::pair<int, int>>{{-3, -3}, {3, 3}, {-3, 3}, {3, -3}})
        EXPECT_TRUE(host::PixelNear(At(40, 30, o.first, o.second), 0xFF0000FFu, 8)) << o.first << "," << o.second;
    for (const auto& o : std::vector<std::pair<int, int>>{{-6, 0}, {6, 0}, {0, -6}, {0, 6}})
        EXPECT_TRUE(host::PixelNear(At(40, 30, o.first, o.second), 0xFFFFFFFFu, 8)) << o.first << "," << o.second;
    Frame({3});
    EXPECT_TRUE(host::PixelNear(At(40, 30), 0xFFFFFFFFu, 8)) << "not an over-route icon";
}

// In a tilted and turned view the icon still faces the viewer: its whole
// 8 px square shows round its point, nothing beyond.
TEST_F(RouteIconFrame, AnIconFacesTheViewerInATiltedTurnedView) {
    ASSERT_EQ(1, Pass("\"camera\":[{\"style\":300," + Pos(40, 30) + "}]"));
    struct Row {
        float tilt, rotation;
    };
    for (const Row& r : {Row{-50.0f, 0.0f}, Row{-50.0f, 30.0f}, Row{0.0f, 45.0f}}) {
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, r.tilt, r.rotation, 1.0f, false);
        status.overlooking = r.tilt;
        status.rotation = r.rotation;
        Frame({2});
        for (int ox : {-3, 0, 3})
            for (int oy : {-3, 0, 3})
                EXPECT_TRUE(host::PixelNear(At(40, 30, ox, oy), 0xFF0000FFu, 8))
                    << r.tilt << "/" << r.rotation << " at " << ox << "," << oy << " " << std::hex
                    << At(40, 30, ox, oy);
        for (const auto& o : std::vector<std::pair<int, int>>{{-6, 0}, {6, 0}, {0, -6}, {0, 6}})
            EXPECT_TRUE(host::PixelNear(At(40, 30, o.first, o.second), 0xFFFFFFFFu, 8))
                << r.tilt << "/" << r.rotation << " at " << o.first << "," << o.second;
    }
}

TEST_F(RouteIconFrame, OverlappingOverRouteIconsPaintTheirOverlapOnce) {
    tagMapDisStyle* style = static_cast<tagMapDisStyle*>(styles.GetPointDrawParam(301));
    const CVString key("half.png_overlap");
    ASSERT_NE(nullptr, layer->AddTextrueToGroup(key, style, nullptr, layer->GetSceneMode()));
    RouteIcon a;
    a.imageKey = key;
    a.styleId = 301;
    a.overRoute = 1;
    a.position = _VPoint3{static_cast<int>(kCx * 100), static_cast<int>(kCy * 100), 0};
    RouteIcon b = a;
    b.position.x += 400;  // 4 px right: 6 px of overlap
    struct Row {
        bool stencil;
        bool same;
    };
    for (const Row& r : {Row{true, true}, Row{false, false}}) {
        std::shared_ptr<_tavmo_vi::Render> render = engine->getRender();
        ASSERT_TRUE(render->beginFrame(_tavmo_vi::eClearAll, 0xFFFFFFFFu, 1.0f, 0));
        layer->InitTexRenderStaus();
        layer->DrawIcon(status, a, r.stencil);
        layer->DrawIcon(status, b, r.stencil);
        render->endFrame();
        Read();
        const uint32_t single = At(0, 0, -3, 0), overlap = At(0, 0, 2, 0);
        EXPECT_NE(0xFFFFFFFFu, single);
        EXPECT_EQ(r.same, host::PixelNear(single, overlap, 2)) << std::hex << single << " " << overlap;
    }
}

TEST_F(RouteIconFrame, APopupCameraHidesWhileACameraLabelOfItsIdIsShown) {
    ASSERT_EQ(1, Pass("\"camera\":[{\"style\":300,\"popup\":true,\"uid\":4242," + Pos(0, 0) + "}]"));
    struct Row {
        bool label;
        uint32_t colour;
    };
    for (const Row& r : {Row{true, 0xFFFFFFFFu}, Row{false, 0xFF0000FFu}}) {
        if (r.label)
            cc.SetMapElement(_tavmo_framework::MAP_ELE_CAMERA, 4242ull);
        else
            cc.ClearMapElement(_tavmo_framework::MAP_ELE_CAMERA, 4242ull);
        Frame({2});
        EXPECT_TRUE(host::PixelNear(At(0, 0), r.colour, 8)) << r.label << " " << std::hex << At(0, 0);
    }
}

// The camera's limit drawn by the host's box raster: "60" in two 15.6 px
// cells of the speed font (26 px, #333333), centred on the icon.
TEST_F(RouteIconFrame, ACameraLimitShowsItsTextOverTheIcon) {
    ASSERT_NE(host::StartJvm(&_tavmo_vi::VAndroidOnLoad), nullptr) << host::JvmError();
    _tavmo_vi::vi_map::Init_FontRenderer();
    ASSERT_TRUE(_tavmo_vi::vi_map::IsFontRendererBound());
    ASSERT_EQ(1, Pass("\"camera\":[{\"style\":300,\"speed_limit\":60," + Pos(0, 0) + "}]"));
    ASSERT_EQ(1u, Shown().icons.size());
    ASSERT_EQ(CVString("60"), Shown().icons[0].text);
    // Without a texture loader the text is rendered at once.
    Frame({2});
    struct Row {
        int ox, oy;
        uint32_t colour;
    };
    const Row rows[] = {
        {-8, 6, 0x333333FFu},  // inside the box of "6", below the red icon
        {8, -6, 0x333333FFu},  // inside the box of "0"
        {-8, 0, 0x333333FFu},  // the text over the icon
        {0, 20, 0xFFFFFFFFu},  // below the text's bitmap
        {24, 0, 0xFFFFFFFFu},  // right of it
    };
    for (const Row& r : rows)
        EXPECT_TRUE(host::PixelNear(At(0, 0, r.ox, r.oy), r.colour, 8))
            << r.ox << "," << r.oy << " " << std::hex << At(0, 0, r.ox, r.oy);
}

// Icons of one pass share what the icon before them bound; a limit text drawn
// in between (another texture and program) must not carry over.
TEST_F(RouteIconFrame, AnIconDrawnAfterALimitTextShowsItsOwnImage) {
    ASSERT_NE(host::StartJvm(&_tavmo_vi::VAndroidOnLoad), nullptr) << host::JvmError();
    _tavmo_vi::vi_map::Init_FontRenderer();
    ASSERT_TRUE(_tavmo_vi::vi_map::IsFontRendererBound());
    // Pass 2 draws from the last icon to the first: the limit camera first.
    ASSERT_EQ(1, Pass("\"camera\":[{\"style\":300," + Pos(100, 0) + "},{\"style\":300,\"speed_limit\":60," +
                      Pos(-100, 0) + "}]"));
    ASSERT_EQ(2u, Shown().icons.size());
    ASSERT_TRUE(Shown().icons[0].text.IsEmpty());
    ASSERT_EQ(CVString("60"), Shown().icons[1].text);
    Frame({2});
    EXPECT_TRUE(host::PixelNear(At(-100, 0, -8, 0), 0x333333FFu, 8)) << std::hex << At(-100, 0, -8, 0);
    for (const auto& o : std::vector<std::pair<int, int>>{{0, 0}, {-3, -3}, {3, 3}})
        EXPECT_TRUE(host::PixelNear(At(100, 0, o.first, o.second), 0xFF0000FFu, 8))
            << o.first << "," << o.second << " " << std::hex << At(100, 0, o.first, o.second);
}

namespace {

// The view's Render, running a step once after the first draw call.
class AfterFirstDrawRender : public ForwardingRender {
public:
    AfterFirstDrawRender(std::shared_ptr<_tavmo_vi::Render> real, std::function<void()> step)
        : ForwardingRender(std::move(real)), m_step(std::move(step)) {}
    void drawPrimitves(_tavmo_vi::PrimitiveMode m, int f, int c) override {
        ForwardingRender::drawPrimitves(m, f, c);
        if (!m_step) return;
        std::function<void()> step = std::move(m_step);
        m_step = nullptr;
        step();
    }

private:
    std::function<void()> m_step;
};

// The engine's Render, to put the forwarding one in its place.
struct EngineRender : _tavmo_vi::RenderEngine {
    static std::shared_ptr<_tavmo_vi::Render>& Of(_tavmo_vi::RenderEngine& e) { return e.*(&EngineRender::m_render); }
};

}  // namespace

// Icons of one image key share its look-up within a pass; when the key's
// entry leaves the group mid-pass and a new image takes the key, the icons
// drawn after show the new image (the old entry is freed: ASan sees a use).
TEST_F(RouteIconFrame, AnIconDrawnAfterItsImageWasReplacedMidPassShowsTheNewImage) {
    WriteColour("blue.png", 8, 0, 0, 255, 255);
    styles.Add(302, "blue.png");
    // Pass 2 draws from the last icon to the first: the one at -100 first.
    ASSERT_EQ(1, Pass("\"camera\":[{\"style\":300," + Pos(100, 0) + "},{\"style\":300," + Pos(-100, 0) + "}]"));
    ASSERT_EQ(2u, Shown().icons.size());
    const CVString key = Shown().icons[0].imageKey;
    ASSERT_EQ(key, Shown().icons[1].imageKey);
    std::shared_ptr<_tavmo_vi::Render> real = engine->getRender();
    int replaced = 0;
    EngineRender::Of(*engine) = std::make_shared<AfterFirstDrawRender>(real, [&] {
        ImageTextrueRes* old = layer->GetImageFromGroup(key);
        if (!old) return;
        const int references = old->refCount;
        for (int i = 0; i < references; ++i) layer->ReleaseTextrueFromGroup(key);
        layer->ReleaseImageRes();
        auto* blue = static_cast<tagMapDisStyle*>(styles.GetPointDrawParam(302));
        for (int i = 0; i < references; ++i)
            if (layer->AddTextrueToGroup(key, blue, nullptr, layer->GetSceneMode())) ++replaced;
    });
    Frame({2});
    EngineRender::Of(*engine) = real;
    ASSERT_EQ(2, replaced);
    EXPECT_TRUE(host::PixelNear(At(-100, 0), 0xFF0000FFu, 8)) << std::hex << At(-100, 0);
    EXPECT_TRUE(host::PixelNear(At(100, 0), 0x0000FFFFu, 8)) << std::hex << At(100, 0);
    // And the next pass: the new image throughout.
    Frame({2});
    EXPECT_TRUE(host::PixelNear(At(-100, 0), 0x0000FFFFu, 8)) << std::hex << At(-100, 0);
}

// Icons of one image at different scales, in either drawing order: each
// shows its own size (8 px at 1, 16 px at 2).
TEST_F(RouteIconFrame, IconsOfOneImageAtTwoScalesEachShowTheirOwnSize) {
    ASSERT_EQ(1, Pass("\"camera\":[{\"style\":300," + Pos(100, 0) + "},{\"style\":300," + Pos(-100, 0) + "}]"));
    ASSERT_EQ(2u, Shown().icons.size());
    ASSERT_EQ(Shown().icons[0].imageKey, Shown().icons[1].imageKey);
    struct Row {
        float scales[2];  // of the icons at 100 and -100
    };
    for (const Row& r : {Row{{2.0f, 1.0f}}, Row{{1.0f, 2.0f}}}) {
        Shown().icons[0].scale = r.scales[0];
        Shown().icons[1].scale = r.scales[1];
        Frame({2});
        const int dx[2] = {100, -100};
        for (int i = 0; i < 2; ++i) {
            const uint32_t want = r.scales[i] > 1.0f ? 0xFF0000FFu : 0xFFFFFFFFu;
            EXPECT_TRUE(host::PixelNear(At(dx[i], 0, 6, 0), want, 8))
                << r.scales[0] << "/" << r.scales[1] << " at " << dx[i] << " " << std::hex << At(dx[i], 0, 6, 0);
            EXPECT_TRUE(host::PixelNear(At(dx[i], 0, 2, 0), 0xFF0000FFu, 8)) << dx[i];
        }
    }
}

TEST(RouteIconBreath, TheFadeFollowsTheBreathOf2100Ms) {
    struct Row {
        long long tick;
        float factor;
    };
    const Row rows[] = {{0, 0.2f},    {149, 0.2f},  {150, 0.3f},  {900, 1.0f},       {1199, 1.0f},
                        {1950, 0.2f}, {2099, 0.2f}, {2100, 0.2f}, {2100 + 900, 1.0f}};
    for (const Row& r : rows) EXPECT_FLOAT_EQ(r.factor, CRouteIconLayer::BreathFactor(r.tick)) << r.tick;
}

TEST_F(RouteIconFrame, TheFirstHighlightBreathesAndAsksForFrames) {
    layer->SetMapControl(&map);
    ASSERT_EQ(1, Pass("\"re\":[{\"d\":-1,\"b\":1,\"or\":1,\"s\":200," + Pos(-100, 0) +
                      "},{\"d\":40,\"b\":1,\"or\":1,\"s\":201," + Pos(60, 0) + "}]"));
    ASSERT_EQ(2u, Shown().breathIcons.size());
    EXPECT_EQ(40, Shown().breathIcons[0].d);
    _tavmo_vi::CVTestClock::Freeze();
    struct Row {
        long long phase;
        int grey;  // 255 * (1 - factor) over white
    };
    for (const Row& r : {Row{10, 204}, Row{1000, 0}}) {
        const long long now = V_GetTickCountLL();
        _tavmo_vi::CVTestClock::Advance(((r.phase - now % 2100) + 2100) % 2100);
        map.fpsAsks.clear();
        Frame({2});
        // Beside the incident icon, inside the 17.6 px highlight.
        EXPECT_NEAR(r.grey, host::Red(At(60, 0, 7, 0)), 3) << r.phase;
        EXPECT_NEAR(255, host::Red(At(-100, 0, 7, 0)), 3) << "only the first highlight";
        ASSERT_EQ(1u, map.fpsAsks.size());
        EXPECT_EQ(8.0, map.fpsAsks[0].first);
        EXPECT_EQ(1000, map.fpsAsks[0].second);
    }
    _tavmo_vi::CVTestClock::Reset();
    status.naviStatus.words[1] = 2;
    ASSERT_EQ(1, Pass("\"re\":[{\"d\":40,\"b\":1,\"or\":1,\"s\":201," + Pos(60, 0) + "}]"));
    EXPECT_TRUE(Shown().breathIcons.empty()) << "highlights in navigation mode 1 only";
}

}  // namespace
