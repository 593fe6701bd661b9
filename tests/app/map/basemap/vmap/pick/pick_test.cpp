// Picking, pointer events, focus and pop-ups of a registry-made controller on
// a 256 x 256 GL surface, with scripted test layers; the indoor and AR
// conversions and the AR route's direction.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "support/mapfakes/mapfakes.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"

using namespace _tavmo_vi;
using namespace mapfakes;

namespace {

constexpr int kSize = 256;
constexpr double kCx = 12958000.0, kCy = 4825000.0;

struct World {
    host::GlSurface surface;
    CVMapControl* control = nullptr;
};

World& W() {
    static World* w = new World();
    return *w;
}

void Look(CVMapControl* c, float level, float tilt = 0.0f) {
    CMapStatus s;
    s.centerX = kCx;
    s.centerY = kCy;
    s.level = level;
    s.overlooking = tilt;
    s.screenRect = CVRect(0, 0, kSize, kSize);
    c->SetCurrentStatus(s);
    std::shared_ptr<RenderCamera> cam = c->GetCurrentCamera();
    ASSERT_TRUE(cam);
    const float power = static_cast<float>(std::pow(2.0, static_cast<double>(18.0f - level)));
    cam->setCameraParams(_VPointF2{0, 0}, tilt, 0.0f, 1.0f / power, false);
}

CVBundle Who(const char* who) {
    CVBundle b;
    b.SetString(CVString("who"), CVString(who));
    return b;
}
CVBundle Navi(const char* who, int dis) {
    CVBundle b = Who(who);
    b.SetBool(CVString("navi"), true);
    b.SetInt(CVString("dis"), dis);
    return b;
}
CVBundle Dataset(const char* who, std::vector<std::pair<int, int>> candidates) {
    CVBundle b = Who(who);
    CVArray<CVBundle> set;
    for (auto& c : candidates) {
        CVBundle x;
        x.SetInt(CVString("dis"), c.first);
        x.SetInt(CVString("ty"), c.second);
        set.Add(x);
    }
    b.SetBundleArray(CVString("dataset"), set);
    return b;
}
CVBundle Mcar(const char* who, int dis) {
    CVBundle b = Who(who);
    CVBundle m;
    m.SetInt(CVString("dis"), dis);
    b.SetBundle(CVString("mcar"), m);
    return b;
}

std::string WhoOf(const CVBundle& b) {
    const CVString* s = b.GetString(CVString("who"));
    std::string out;
    if (s)
        for (int i = 0; i < s->GetLength(); ++i) out += static_cast<char>(s->GetAt(i));
    return out;
}

std::vector<std::string> TakePicks() {
    std::lock_guard<std::mutex> g(S().lock);
    std::vector<std::string> out;
    out.swap(S().picks);
    return out;
}

void Script(const std::string& tag, int answer, const CVBundle& b) {
    std::lock_guard<std::mutex> g(S().lock);
    S().hits[tag] = State::Hit{answer, b};
}

// The layers the controller makes from their own components stand in as
// scripted layers.
MAPFAKES_FACTORY(SdkFactory, FakeLayer, "tavmo_map_vsdklayer_0", "tavmo_map_vsdklayer_control", "sdk")
MAPFAKES_FACTORY(CompassFactory, FakeLayer, "tavmo_map_vcompasslayer_0", "tavmo_map_vcompasslayer_control", "compass")
MAPFAKES_FACTORY(WalkArRouteFactory, FakeWalkArLayer, "tavmo_map_walkarroutelayer_0",
                 "tavmo_map_walkarroutelayer_control", "walkarroute")

class Pick : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString("tavmo_map_vbaseindoorlayer_0"), &ScriptedIndoorFactory);
        CVComServer::ComRegist(CVString("tavmo_map_vbaseindoorpoilayer_0"), &ScriptedIndoorPoiFactory);
        CVComServer::ComRegist(CVString("tavmo_map_vextensionlayer_0"), &WalkArExtensionFactory);
        CVComServer::ComRegist(CVString("tavmo_map_vsdklayer_0"), &SdkFactory);
        CVComServer::ComRegist(CVString("tavmo_map_vcompasslayer_0"), &CompassFactory);
        CVComServer::ComRegist(CVString("tavmo_map_walkarroutelayer_0"), &WalkArRouteFactory);
        std::string error;
        ASSERT_TRUE(W().surface.Create(kSize, kSize, &error)) << error;
        W().control = MakeView(kSize);
        ASSERT_NE(nullptr, W().control);
        W().control->InitRenderEngine(static_cast<eRender_Engine_Type>(0), nullptr, kSize, kSize);
        W().control->OnResume();
        W().control->Draw();
        S().quiet.store(0);
    }
    void SetUp() override {
        Look(C(), 18.0f);
        {
            std::lock_guard<std::mutex> g(S().lock);
            S().hits.clear();
            S().popups.clear();
        }
        TakePicks();
    }
    void TearDown() override {
        for (unsigned long id : added) C()->RemoveLayer(id);
        added.clear();
        Drain();
    }
    // Waits until every task queued on the map run loop before now has run.
    static void Drain() {
        std::promise<void> done;
        CVMapSchedule::GetInstance()->RunLoopQueue()->Async([&] { done.set_value(); }, "test");
        done.get_future().wait();
    }
    CVMapControl* C() { return W().control; }
    unsigned long Add(const char* tag, bool atHead = false) {
        const unsigned long id = atHead ? C()->InsertLayerAt(0, nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0,
                                                             CVString(tag))
                                        : C()->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0, CVString(tag));
        EXPECT_NE(0ul, id) << tag;
        added.push_back(id);
        return id;
    }
    int PickAll(CVBundle& result, CVPoint p = CVPoint(128, 128)) { return C()->GetNearlyObjID(~0ul, p, result, 0); }
    std::vector<unsigned long> added;
};

TEST_F(Pick, IndoorPoiConversionTakesTheHeightByLevel) {
    {
        std::lock_guard<std::mutex> g(S().lock);
        const double o[4] = {kCx - 10, kCy - 10, kCx + 10, kCy + 10};
        std::copy(o, o + 4, S().outline);
    }
    std::shared_ptr<RenderCamera> cam = C()->GetCurrentCamera();
    struct Case {
        float level;
        double x;
        bool raised;
    } cases[] = {
        {17.5f, kCx + 50, true},   // whole level 18: always the height
        {19.0f, kCx + 5, true},    // inside the upper outlines
        {19.0f, kCx + 50, false},  // outside them
        {17.4f, kCx + 5, false},
    };
    for (const Case& c : cases) {
        Look(C(), c.level, -40.0f);
        _VDPoint3 p{c.x, kCy, 30.0};
        _VDPoint out{0, 0};
        ASSERT_EQ(1, C()->GeoPointToScrpt4IndoorPOI(p, out)) << c.level;
        float sx = 0, sy = 0;
        ASSERT_TRUE(cam->world2Screen(static_cast<float>(c.x - kCx), 0.0f, c.raised ? 30.0f : 0.0f, sx, sy));
        EXPECT_FLOAT_EQ(sx, static_cast<float>(out.x)) << c.level << " " << c.x;
        EXPECT_FLOAT_EQ(sy, static_cast<float>(out.y)) << c.level << " " << c.x;
        float fx = 0, fy = 0;
        ASSERT_TRUE(cam->world2Screen(static_cast<float>(c.x - kCx), 0.0f, c.raised ? 0.0f : 30.0f, fx, fy));
        EXPECT_NE(fy, static_cast<float>(out.y)) << "the height must show at " << c.level;
    }
}

TEST_F(Pick, WalkArConversionFallsBackFromTheRightEdge) {
    Look(C(), 18.0f);
    _VDPoint out{0, 0};
    std::shared_ptr<RenderCamera> cam = C()->GetCurrentCamera();
    float sx = 0, sy = 0;
    const bool ahead = cam->world2ScreenForWalkAR(10.0f, 10.0f, 0.0f, sx, sy);
    EXPECT_EQ(ahead ? 1 : 0, C()->GeoPointToScrptForWalkAR(_VDPoint{kCx + 10, kCy + 10}, out));
    // Points far off in every direction under steep views: some lie behind.
    const CVRect rect = C()->GetDrawStatus().screenRect;
    int behind = 0;
    for (float tilt : {-45.0f, -60.0f, -75.0f, -85.0f})
    for (double dx : {-1e6, -2e3, 0.0, 2e3, 1e6})
        for (double dy : {-1e6, -2e3, -50.0, 2e3, 1e6}) {
            Look(C(), 18.0f, tilt);
            float fx = 0, fy = 0;
            if (cam->world2ScreenForWalkAR(static_cast<float>(dx), static_cast<float>(dy), 0.0f, fx, fy)) continue;
            ++behind;
            out = _VDPoint{7, 7};
            EXPECT_EQ(0, C()->GeoPointToScrptForWalkAR(_VDPoint{kCx + dx, kCy + dy}, out));
            const double want = rect.left <= fx && fx <= rect.right ? static_cast<double>(fx) - rect.right : 0.0;
            EXPECT_DOUBLE_EQ(want, out.x);
            EXPECT_DOUBLE_EQ(fy, out.y);
        }
    EXPECT_GT(behind, 0) << "the test needs a point behind the AR camera";
}

TEST_F(Pick, WalkArRouteDirectionComesFromTheWalkArRouteLayerOnly) {
    {
        std::lock_guard<std::mutex> g(S().lock);
        S().arDirection[0] = 1.5f;
        S().arDirection[1] = -2.0f;
        S().arDirection[2] = 3.25f;
    }
    const unsigned long other = Add("walkroute");
    const unsigned long route = Add("walkarroute");
    float a = 9, b = 9, c = 9;
    C()->GetWalkARRouteDirection(other, a, b, c);
    EXPECT_EQ(9, a) << "another tag leaves them";
    C()->GetWalkARRouteDirection(12345, a, b, c);
    EXPECT_EQ(9, b) << "an unknown id leaves them";
    C()->GetWalkARRouteDirection(route, a, b, c);
    EXPECT_EQ(1.5f, a);
    EXPECT_EQ(-2.0f, b);
    EXPECT_EQ(3.25f, c);
}

TEST_F(Pick, MultiLayerRanking) {
    struct Layer {
        const char* tag;
        CVBundle hit;
        bool atHead;
    };
    struct Case {
        const char* name;
        std::vector<Layer> layers;
        int answer;
        const char* winner;  // "" for the result untouched
    };
    const Case cases[] = {
        {"the route takes best 20 whatever its distance",
         {{"x1", Navi("x1", 30), false}, {"carnaviroute", Navi("route", 500), false}, {"x3", Navi("x3", 21), false}},
         1, "route"},
        {"a later navi hit of 20 replaces the route",
         {{"carnaviroute", Navi("route", 500), false}, {"x2", Navi("x2", 20), false}}, 1, "x2"},
        {"routeicon first keeps the route out",
         {{"routeicon", Navi("icon", 5), false}, {"carnaviroute", Navi("route", 1), false}}, 1, "icon"},
        {"carpkg first keeps the route out",
         {{"carpkg", Navi("pkg", 50), false}, {"carnaviroute", Navi("route", 1), false}}, 1, "pkg"},
        {"carnavinode first keeps the route out",
         {{"carnavinode", Navi("node", 50), false}, {"carnaviroute", Navi("route", 1), false}}, 1, "node"},
        {"carmg first keeps the route out",
         {{"carmg", Navi("mg", 50), false}, {"carnaviroute", Navi("route", 1), false}}, 1, "mg"},
        {"a nearer dataset candidate beats later ones",
         {{"d1", Dataset("d1", {{0, 1}}), false}, {"d2", Dataset("d2", {{3, 1}}), false}}, 1, "d1"},
        {"dataset ties go to the later candidate",
         {{"d1", Dataset("d1", {{4, 1}}), false}, {"d2", Dataset("d2", {{4, 1}}), false}}, 1, "d2"},
        {"the last candidate within the best decides",
         {{"d1", Dataset("d1", {{4, 1}}), false}, {"d2", Dataset("d2", {{2, 1}, {9, 1}}), false}}, 1, "d2"},
        {"with the route focused a base POI lowers the best without winning",
         {{"carnaviroute", Navi("route", 500), true},
          {"basepoi", Dataset("poi", {{10, 1}}), false},
          {"d3", Dataset("d3", {{15, 1}}), false}},
         1, "route"},
        {"mcar wins without moving the best",
         {{"m", Mcar("m", 5), false}, {"d1", Dataset("d1", {{7, 1}}), false}}, 1, "d1"},
        {"mcar farther than the best loses",
         {{"d1", Dataset("d1", {{3, 1}}), false}, {"m", Mcar("m", 5), false}}, 1, "d1"},
        {"after a type-6002 candidate mcar no longer ranks",
         {{"t", Dataset("t", {{3, 6002}}), false}, {"m", Mcar("m", 0), false}}, 1, "t"},
        {"a hit without ranking keys leaves the answer", {{"z", Who("z"), false}}, 0, ""},
    };
    for (const Case& c : cases) {
        for (const Layer& l : c.layers) {
            if (std::string(l.tag) != "basepoi") Add(l.tag, l.atHead);
            Script(l.tag, 1, l.hit);
        }
        CVBundle result = Who("before");
        EXPECT_EQ(c.answer, PickAll(result)) << c.name;
        std::string tags;
        CVArray<CBaseLayer*, CBaseLayer*> list = C()->LayerListSnapshot();
        for (int i = 0; i < list.GetSize(); ++i) {
            const CVString t = list[i]->GetTag();
            for (int k = 0; k < t.GetLength(); ++k) tags += static_cast<char>(t.GetAt(k));
            tags += " ";
        }
        EXPECT_EQ(std::string(*c.winner ? c.winner : "before"), WhoOf(result)) << c.name << ": " << tags;
        TearDown();
        SetUp();
    }
}

TEST_F(Pick, TheRouteLayerSetsTheNaviLimitLevelEvenWhenItLoses) {
    IVMapbaseInterface* d = C()->CreateDuplicate();
    ASSERT_NE(nullptr, d);
    auto* dup = static_cast<CVMapControl*>(d);
    dup->InitRenderEngine(static_cast<eRender_Engine_Type>(0), nullptr, kSize, kSize);
    Look(dup, 18.0f);
    ASSERT_NE(0, dup->GetNaviLimitLevel());
    const unsigned long a = dup->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0, CVString("routeicon"));
    const unsigned long b = dup->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0, CVString("carnaviroute"));
    Script("routeicon", 1, Navi("icon", 5));
    Script("carnaviroute", 1, Navi("route", 1));
    CVBundle result;
    CVPoint p(128, 128);
    EXPECT_EQ(1, dup->GetNearlyObjID(~0ul, p, result, 0));
    EXPECT_EQ("icon", WhoOf(result));
    EXPECT_EQ(0, dup->GetNaviLimitLevel());
    dup->RemoveLayer(a);
    dup->RemoveLayer(b);
    d->Release();
}

TEST_F(Pick, LayersGetTheirOwnPoints) {
    const unsigned long ground = Add("android_ground");
    const unsigned long world = Add("worldlayer");
    Add("compass");
    Script("compass4", 0, CVBundle());
    CVBundle result;
    CVPoint p(100, 60);
    _VDPoint w{0, 0};
    ASSERT_EQ(1, C()->ScrPtToGeoPoint(p, w));
    const std::string wp = std::to_string(static_cast<int>(w.x)) + "," + std::to_string(static_cast<int>(w.y));
    PickAll(result, p);
    const std::vector<std::string> picks = TakePicks();
    auto has = [&](const std::string& e) { return std::find(picks.begin(), picks.end(), e) != picks.end(); };
    EXPECT_TRUE(has("pick:android_ground:100,60"));
    EXPECT_TRUE(has("pick:worldlayer:" + wp));
    EXPECT_TRUE(has("pick4:compass:" + wp)) << "the four-argument form first";
    EXPECT_TRUE(has("pick:compass:" + wp));
    // One layer asked alone.
    EXPECT_EQ(0, C()->GetNearlyObjID(ground, p, result, 0));
    EXPECT_EQ(std::vector<std::string>{"pick:android_ground:100,60"}, TakePicks());
    EXPECT_EQ(0, C()->GetNearlyObjID(world, p, result, 0));
    EXPECT_EQ(std::vector<std::string>{"pick:worldlayer:" + wp}, TakePicks());
}

TEST_F(Pick, AFailedConversionSkipsTheLayersThatNeedAWorldPoint) {
    const unsigned long world = Add("worldlayer");
    Add("android_sdk");
    Script("worldlayer", 1, Dataset("world", {{1, 1}}));
    // A camera of scale 0 cannot invert any pixel.
    CVPoint sky(128, 0);
    _VDPoint w{0, 0};
    C()->GetCurrentCamera()->setCameraParams(_VPointF2{0, 0}, 0.0f, 0.0f, 0.0f, false);
    ASSERT_EQ(0, C()->ScrPtToGeoPoint(sky, w));
    TakePicks();
    CVBundle result;
    EXPECT_EQ(0, PickAll(result, sky));
    EXPECT_EQ(0, C()->GetNearlyObjID(world, sky, result, 0));
    bool askedWorld = false, askedSdk = false;
    for (const std::string& e : TakePicks()) {
        askedWorld |= e.rfind("pick:worldlayer", 0) == 0;
        askedSdk |= e.rfind("pick:android_sdk:128,0", 0) == 0;
    }
    EXPECT_FALSE(askedWorld);
    EXPECT_TRUE(askedSdk) << "screen-point layers are still asked";
    EXPECT_TRUE(result.IsEmpty());
}

TEST_F(Pick, ATapOnTheMarkersPixelReturnsItsBundle) {
    // The marker layer draws its square 40 units east of the centre; a tap on
    // its pixels picks it, a tap beside the square does not.
    const unsigned long id = Add("marker");
    auto* marker = dynamic_cast<FakeWalkArLayer*>(reinterpret_cast<CBaseLayer*>(id));
    ASSERT_NE(nullptr, marker);
    marker->ShowMarker(kCx + 40, kCy);
    C()->Draw();
    host::Image frame;
    ASSERT_TRUE(W().surface.ReadFrame(frame));
    float x = 0, y = 0;
    int count = 0;
    ASSERT_TRUE(FindMarker(frame, x, y, count));
    EXPECT_EQ(64, count) << "an 8 x 8 square";
    _VDPoint px{0, 0};
    ASSERT_EQ(1, C()->GeoPointToScrpt(_VDPoint{kCx + 40, kCy}, px));
    EXPECT_NEAR(px.x, x, 1.0) << "drawn where the conversion puts its world point";
    EXPECT_NEAR(px.y, y, 1.0);

    struct Case {
        int dx, dy;
        bool hit;
    };
    const Case cases[] = {{0, 0, true}, {3, -3, true}, {-3, 3, true}, {7, 0, false}, {0, -7, false}};
    for (const Case& k : cases) {
        CVPoint tap(static_cast<int>(x) + k.dx, static_cast<int>(y) + k.dy);
        CVBundle result;
        TakePicks();
        const int all = PickAll(result, tap);
        EXPECT_EQ(k.hit, all == 1 && WhoOf(result) == "marker") << k.dx << "," << k.dy;
        CVBundle one;
        EXPECT_EQ(k.hit ? 1 : 0, C()->GetNearlyObjID(id, tap, one, 0)) << k.dx << "," << k.dy;
        if (k.hit) {
            EXPECT_EQ("marker", WhoOf(one));
        }
    }
    marker->HideMarker();
}

TEST_F(Pick, IndoorPoiPicksGoToThePreciseTestWhileShown) {
    const unsigned long id = C()->GetLayerIDByTag(CVString("poiindoormarklayer"));
    ASSERT_NE(0ul, id);
    Script("precise", 1, Who("indoor"));
    CVBundle result;
    CVPoint p(128, 128);
    C()->ShowLayers(id, 1);
    EXPECT_EQ(1, C()->GetNearlyObjID(id, p, result, 0));
    EXPECT_EQ("indoor", WhoOf(result));
    C()->ShowLayers(id, 0);
    result.Clear();
    EXPECT_EQ(0, C()->GetNearlyObjID(id, p, result, 0));
    EXPECT_TRUE(result.IsEmpty());
    C()->ShowLayers(id, 1);
}

TEST_F(Pick, AnotherViewAnimatingRefusesPicksAndEvents) {
    IVMapbaseInterface* d = C()->CreateDuplicate();
    ASSERT_NE(nullptr, d);
    auto* dup = static_cast<CVMapControl*>(d);
    Add("x1");
    Script("x1", 1, Navi("x1", 1));
    CMapStatus s = dup->GetMapStatus(0);
    s.centerX += 1000;
    dup->SetMapStatus(s, 1, 5000, 0);
    ASSERT_EQ(1, dup->IsAnimationRunning());
    CVBundle result = Who("before");
    EXPECT_EQ(0, PickAll(result));
    EXPECT_EQ("before", WhoOf(result));
    C()->MouseEvent(1, 2, 3);
    EXPECT_TRUE(TakePicks().empty());
    dup->StopAnimation();
    EXPECT_EQ(1, PickAll(result));
    d->Release();
}

TEST_F(Pick, AFrameHoldingTheDrawLockMakesThePickGiveUpAfterASecond) {
    Add("x1");
    Script("x1", 1, Navi("x1", 1));
    S().drawSleepMs.store(1500);
    std::thread frame([&] { C()->Draw(); });
    for (int i = 0; i < 500 && S().sleepingDraws.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    S().drawSleepMs.store(0);
    ASSERT_GT(S().sleepingDraws.load(), 0) << "the frame must be drawing";
    CVBundle result;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, PickAll(result));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    frame.join();
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 1450);
    EXPECT_EQ(1, PickAll(result)) << "after the frame";
}

TEST_F(Pick, MouseEventsFocusAndPopups) {
    const unsigned long a = Add("ma");
    const unsigned long b = Add("mb");
    const unsigned long hidden = Add("mc");
    C()->ShowLayers(hidden, 0);
    C()->MouseEvent(4, 5, 6);
    std::vector<std::string> mice;
    for (const std::string& e : TakePicks())
        if (e.rfind("mouse:m", 0) == 0) mice.push_back(e);
    EXPECT_EQ((std::vector<std::string>{"mouse:ma:4,5,6", "mouse:mb:4,5,6"}), mice) << "shown layers, in list order";
    CVBundle focus;
    C()->SetFocus(b, 7, 8, focus);
    EXPECT_EQ(std::vector<std::string>{"focus:mb:7,8"}, TakePicks());
    C()->SetFocus(12345, 7, 8, focus);
    EXPECT_TRUE(TakePicks().empty());
    {
        std::lock_guard<std::mutex> g(S().lock);
        S().popups["ma"] = 3;
    }
    CMapStatus s = C()->GetMapStatus(0);
    CVPoint p(1, 1);
    EXPECT_EQ(3, C()->IsPressedOnPopup(s, p, a));
    EXPECT_EQ(0, C()->IsPressedOnPopup(s, p, b));
    EXPECT_EQ(0, C()->IsPressedOnPopup(s, p, 0));
    // A freed layer's address is never dereferenced.
    const unsigned long gone = Add("gone");
    C()->RemoveLayer(gone);
    added.pop_back();
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
    EXPECT_EQ(0, C()->IsPressedOnPopup(s, p, gone));
}

}  // namespace
