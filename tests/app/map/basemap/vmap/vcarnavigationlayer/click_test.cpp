// Taps on the car navigation layer (car, routes, jams of the selected route)
// on a 1080 x 1920 screen at level 18 (one world unit per pixel), and the
// jam index taken from the route replies.
#include <string>
#include <vector>

#include <future>
#include <random>

#include "app/map/basemap/vmap/VMapSchedule.h"
#include "car_fixture.h"
#include "support/carnavi/literal_click_walk.h"
#include "vi/com/util/crypt/VFcrypt.h"

using namespace carnavitest;
using namespace _tavmo_framework;

namespace {

constexpr int kTapCx = 1000000, kTapCy = 500000;

// Projects world points linearly onto a 1080 x 1920 screen centred on
// (kTapCx, kTapCy) at one world unit per pixel; its status has that bound.
class ClickMap : public CarMap {
public:
    int GeoPointToScrpt(CVPoint p, CVPoint& out) override {
        out = CVPoint(p.x - kTapCx + width / 2, 1920 / 2 - (p.y - kTapCy));
        return project;
    }
    CMapStatus GetMapStatus(int) override {
        CMapStatus s;
        s.level = 18.0f;
        s.centerX = kTapCx;
        s.centerY = kTapCy;
        s.screenRect = CVRect(0, 0, width, 1920);
        const int hw = width / 2, hh = 960;
        s.geoBound[0] = CVPoint(kTapCx - hw, kTapCy - hh);
        s.geoBound[1] = CVPoint(kTapCx - hw, kTapCy + hh);
        s.geoBound[2] = CVPoint(kTapCx + hw, kTapCy + hh);
        s.geoBound[3] = CVPoint(kTapCx + hw, kTapCy - hh);
        s.naviStatus = navi;
        return s;
    }
    int width = 1080;
    CNaviStatus navi;
};

// A route of points (world units) as reply keys of route i.
std::string ClickRouteKeys(int i, const std::vector<std::pair<int, int>>& pts) {
    const std::string n = std::to_string(i);
    std::string shape, index;
    for (size_t k = 0; k < pts.size(); ++k) {
        if (k) shape += ",", index += ",";
        shape += std::to_string(100LL * pts[k].first) + "," + std::to_string(100LL * pts[k].second) + ",0";
        index += std::to_string(k);
    }
    return ",\"shape_" + n + "\":[" + shape + "],\"index_" + n + "\":[" + index + "],\"style_" + n + "\":[0," +
           std::to_string(pts.size() - 1) + ",5],\"node_" + n + "\":[1,2,3,4]";
}

// 21 points 50 apart along y, from x = kTapCx - 500 (point 10 under the car).
std::vector<std::pair<int, int>> ClickLine(int y) {
    std::vector<std::pair<int, int>> p;
    for (int k = 0; k <= 20; ++k) p.push_back({kTapCx - 500 + 50 * k, y});
    return p;
}
int ClickX(int k) { return kTapCx - 500 + 50 * k; }

// Event ids as exact doubles.
constexpr unsigned long long kJamEvent1 = 0x0000000700000009ULL, kJamEvent2 = 0x000000123456789AULL;

int g_encodeCalls = 0;
int FailingEncoder(char*, int, unsigned int, unsigned int) {
    ++g_encodeCalls;
    return -1;
}

class CarClicks : public CarFrame {
protected:
    void SetUp() override {
        CarFrame::SetUp();
        if (HasFatalFailure()) return;
        layer->SetMapControl(&clicks);
        layer->Show(1);
        layer->SetClickable(1);
    }
    // A reply of route version with the routes, the selection and extra keys;
    // the shown buffer takes it.
    void LoadRoutes(int version, const std::vector<std::vector<std::pair<int, int>>>& routes, int current,
                const std::string& extra, int highlight = -1, int fast = -1) {
        // Past the fixture's own route version 1.
        std::string j = "{\"version\":" + std::to_string(100 + version) + ",\"count\":" + std::to_string(routes.size()) +
                        ",\"current_route_index\":" + std::to_string(current) +
                        ",\"highlight_route_index\":" + std::to_string(highlight) +
                        ",\"route_fast_idx\":" + std::to_string(fast);
        for (size_t i = 0; i < routes.size(); ++i) j += ClickRouteKeys(static_cast<int>(i), routes[i]);
        CVBundle reply;
        ASSERT_TRUE(reply.InitWithString(CVString((j + extra + "}").c_str())));
        // JSON has no empty number array: "ugc_<i>":"empty" stands for one.
        for (int i = 0; i < 3; ++i) {
            CVString key;
            key.Format("ugc_%d", i);
            if (reply.GetStringOr(key) == CVString("empty")) reply.SetDoubleArray(key, CVArray<double>());
        }
        ASSERT_EQ(1, Load(reply));
        DrawAt(18.0f, 3);
    }
    // One selected route along y = kTapCy carrying jams (and events), the car at
    // shape index car.
    // Each call is a new route version and (unless given) jam version.
    void JamRoute(const std::string& jams, const std::string& ugc, int car, int jamVersion = -1) {
        const int version = ++m_serial;
        LoadRoutes(version, {ClickLine(kTapCy)}, 0,
               ",\"jamVersion\":" + std::to_string(jamVersion < 0 ? version : jamVersion) + ",\"routeMD5_0\":\"md5-zero\",\"jam_0\":[" + jams +
                   "],\"ugc_0\":" + (ugc.empty() ? std::string("\"empty\"") : "[" + ugc + "]") + ",\"shape_indices\":[" + std::to_string(car) + "]");
    }
    int Tap(int x, int y, CVBundle& result) {
        CVPoint p(x, y);
        return layer->GetNearlyObjID(result, p, 0);
    }
    CVBundle Tapped(int x, int y) {
        CVBundle r;
        Tap(x, y, r);
        return r;
    }
    static int Int(const CVBundle& b, const char* key) { return b.GetInt(CVString(key)); }
    static bool Has(const CVBundle& b, const char* key) { return b.ContainsKey(CVString(key)); }

    ClickMap clicks;
    int m_serial = 1000;
};

TEST_F(CarClicks, TheToleranceIsFortyFivePixelsAboveAJamOfTheSelectedRoute) {
    JamRoute("2,18,7,55", "", 0, 3);
    struct Case {
        int dy;
        int hit;
    } const cases[] = {{40, 1}, {-40, 1}, {45, 1}, {50, 0}, {-50, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dy);
        CVBundle r;
        ASSERT_EQ(c.hit, Tap(ClickX(14) + 10, kTapCy + c.dy, r));
        if (!c.hit) {
            EXPECT_TRUE(r.IsEmpty());
            continue;
        }
        EXPECT_EQ(2, Int(r, "routeClickType"));
        EXPECT_EQ(1, Int(r, "eClickType"));
        EXPECT_EQ(0, Int(r, "ridx"));
        EXPECT_EQ(0, Int(r, "in"));
        EXPECT_EQ(0, Int(r, "nCurRouteIdx"));
        EXPECT_EQ(7, Int(r, "jamIndex"));
        EXPECT_EQ(55, Int(r, "vt"));
        EXPECT_EQ(3, Int(r, "jamVersion"));
        EXPECT_TRUE(r.GetStringOr(CVString("routeMD5")) == CVString("md5-zero"));
        EXPECT_TRUE(r.GetBool(CVString("navi")));
        EXPECT_EQ(10, Int(r, "ty"));
        EXPECT_FALSE(Has(r, "eventId"));
    }
    // Outside the jam the selected route answers nothing.
    EXPECT_EQ(0, Int(Tapped(ClickX(19) + 10, kTapCy + 10), "eClickType"));
    // Navigation mode 2 reports type 13.
    clicks.navi.words[1] = 2;
    EXPECT_EQ(13, Int(Tapped(ClickX(14), kTapCy + 10), "ty"));
}

TEST_F(CarClicks, RoutesAreTriedSelectedThenFastestThenInOrder) {
    const auto off = ClickLine(kTapCy + 600);  // the selected route, far from the taps
    struct Case {
        int fast;
        int in;
    } const cases[] = {{-1, 1}, {2, 2}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fast);
        LoadRoutes(10 + c.fast, {off, ClickLine(kTapCy), ClickLine(kTapCy)}, 0, "", -1, c.fast);
        const CVBundle r = Tapped(ClickX(14), kTapCy + 30);
        EXPECT_EQ(1, Int(r, "routeClickType"));
        EXPECT_EQ(1, Int(r, "eClickType"));
        EXPECT_EQ(c.in, Int(r, "in"));
        EXPECT_EQ(0, Int(r, "nCurRouteIdx"));
        EXPECT_FALSE(Has(r, "ridx"));
        EXPECT_TRUE(r.GetBool(CVString("navi")));
    }
    // A highlighted route is the selected one: route 1 then answers only
    // through its jams (none), route 2 takes the tap.
    LoadRoutes(20, {off, ClickLine(kTapCy), ClickLine(kTapCy)}, 0, "", 1, -1);
    EXPECT_EQ(2, Int(Tapped(ClickX(14), kTapCy + 30), "in"));
}

TEST_F(CarClicks, TheCarAnswersBeforeTheRoutesUnlessTheFourthWordIsSet) {
    styles.Add(393, 100, 80, Rgba{0, 200, 0, 255});
    LoadRoutes(1, {ClickLine(kTapCy + 600), ClickLine(kTapCy)}, 0, "");
    Frame(Status(1));  // the car's size
    ASSERT_EQ(100, car->CarSize().width);
    // The car stands at the view's centre, over route 1.
    CVBundle r = Tapped(kTapCx + 10, kTapCy + 10);
    EXPECT_EQ(2, Int(r, "eClickType"));
    EXPECT_EQ(10, Int(r, "ty"));
    EXPECT_TRUE(r.GetBool(CVString("navi")));
    EXPECT_FALSE(Has(r, "routeClickType"));
    clicks.navi.words[3] = 1;
    r = Tapped(kTapCx + 10, kTapCy + 10);
    EXPECT_EQ(1, Int(r, "eClickType"));
    EXPECT_EQ(1, Int(r, "routeClickType"));
}

TEST_F(CarClicks, TheFirstEventStillValidAtTheCarGivesTheValueAndItsId) {
    const std::string ugc = "7,100,5," + std::to_string(kJamEvent1) + ",7,200,12," + std::to_string(kJamEvent2);
    struct Case {
        int car;
        int vt;
        unsigned long long event;  // 0: none
    } const cases[] = {{3, 100, kJamEvent1}, {8, 200, kJamEvent2}, {15, 55, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.car);
        JamRoute("2,18,7,55", ugc, c.car);
        const CVBundle r = Tapped(ClickX(16) + 10, kTapCy + 20);
        ASSERT_EQ(2, Int(r, "routeClickType"));
        EXPECT_EQ(c.vt, Int(r, "vt"));
        if (!c.event) {
            EXPECT_FALSE(Has(r, "eventId"));
            continue;
        }
        const CVString* text = r.GetString(CVString("eventId"));
        ASSERT_NE(nullptr, text);
        std::string ascii;
        for (int i = 0; i < text->GetLength(); ++i) ascii += static_cast<char>(text->GetAt(i));
        unsigned int high = 0, low = 0;
        ASSERT_EQ(8, _tavmo_vi::FcryptUidCodec_decode(ascii.c_str(), high, low)) << ascii;
        EXPECT_EQ(c.event, (static_cast<unsigned long long>(high) << 32) | low);
    }
}

TEST_F(CarClicks, JamPartsBehindTheCarAreNotClickable) {
    struct Case {
        const char* jam;
        int car;
        int tapPoint;
        int hit;
    } const cases[] = {
        {"4,18,7,55", 5, 4, 1},   // segment 5 begins at point 4
        {"4,18,7,55", 6, 4, 0},   // segments up to 5 are behind the car
        {"4,18,7,55", 6, 12, 1},  // ahead of the car
        {"4,4,7,55", 3, 4, 1},    // the start point while the car is before it
        {"4,4,7,55", 4, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.jam) + " car " + std::to_string(c.car) + " tap " + std::to_string(c.tapPoint));
        JamRoute(c.jam, "", c.car);
        EXPECT_EQ(c.hit * 2, Int(Tapped(ClickX(c.tapPoint), kTapCy + 30), "routeClickType"));
    }
}

TEST_F(CarClicks, FailuresAnswerNoHitAndLeaveTheBundleAlone) {
    JamRoute("2,18,7,55", "7,100,20," + std::to_string(kJamEvent1), 0);
    CVBundle mine;
    mine.SetInt(CVString("kept"), 5);
    const CVBundle before = mine;
    // The codec fails.
    g_encodeCalls = 0;
    layer->SetUidEncoder(&FailingEncoder);
    EXPECT_EQ(0, Tap(ClickX(14), kTapCy + 20, mine));
    EXPECT_EQ(1, g_encodeCalls);
    EXPECT_TRUE(mine == before);
    layer->SetUidEncoder(&_tavmo_vi::FcryptUidCodec_encode);
    ASSERT_EQ(1, Tap(ClickX(14), kTapCy + 20, mine));
    mine = before;
    // A 40-pixel-wide view.
    clicks.width = 40;
    EXPECT_EQ(0, Tap(ClickX(10), kTapCy, mine));
    clicks.width = 1080;
    // The tap does not project.
    clicks.project = 0;
    EXPECT_EQ(0, Tap(ClickX(14), kTapCy + 20, mine));
    clicks.project = 1;
    // Not clickable, or hidden.
    layer->SetClickable(0);
    EXPECT_EQ(0, Tap(ClickX(14), kTapCy + 20, mine));
    layer->SetClickable(1);
    layer->Show(0);
    EXPECT_EQ(0, Tap(ClickX(14), kTapCy + 20, mine));
    layer->Show(1);
    EXPECT_TRUE(mine == before);
    // A jam with start above end ends the jam test, later jams included.
    JamRoute("10,5,1,1,2,18,7,55", "", 0, 4);
    EXPECT_EQ(0, Tap(ClickX(14), kTapCy + 20, mine));
    // So does one ending beyond the route.
    JamRoute("2,40,1,1,2,18,7,55", "", 0, 5);
    EXPECT_EQ(0, Tap(ClickX(14), kTapCy + 20, mine));
    // In navigation mode 1 with the fourth word set jams do not answer.
    JamRoute("2,18,7,55", "", 0, 6);
    clicks.navi.words[1] = 1;
    clicks.navi.words[3] = 1;
    EXPECT_EQ(0, Tap(ClickX(14), kTapCy + 20, mine));
    EXPECT_TRUE(mine == before);
}

TEST_F(CarClicks, LongRoutesAnswerAsTheLiteralWalk) {
    // Two winding routes of 3,000 points (5 to 300 units apart) through the
    // view: route 0 selected with a jam every 150 points, route 1 beside it.
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> turn(-0.6, 0.6), len(5.0, 300.0);
    std::vector<std::vector<std::pair<int, int>>> routes(2);
    std::vector<std::vector<_VPoint>> shapes(2);
    for (int r = 0; r < 2; ++r) {
        double x = kTapCx - 400 + 300 * r, y = kTapCy - 900, heading = 1.2;
        for (int i = 0; i < 3000; ++i) {
            routes[r].push_back({static_cast<int>(x), static_cast<int>(y)});
            shapes[r].push_back(_VPoint{static_cast<int>(x), static_cast<int>(y)});
            heading += turn(rng);
            // Kept near the view: turned back towards its centre when far.
            if (std::abs(x - kTapCx) > 3000 || std::abs(y - kTapCy) > 3000)
                heading = std::atan2(kTapCy - y, kTapCx - x);
            const double l = len(rng);
            x += l * std::cos(heading);
            y += l * std::sin(heading);
        }
    }
    std::string jams;
    std::vector<carnavi::LiteralJam> literal;
    for (int j = 0; j < 19; ++j) {
        const carnavi::LiteralJam lj{150 * j + 7, 150 * j + 120, j + 1};
        literal.push_back(lj);
        jams += (j ? "," : "") + std::to_string(lj.start) + "," + std::to_string(lj.end) + "," +
                std::to_string(lj.index) + ",0";
    }
    const int car = 40;
    LoadRoutes(500, routes, 0,
               ",\"jamVersion\":77,\"jam_0\":[" + jams + "],\"ugc_0\":\"empty\",\"shape_indices\":[" +
                   std::to_string(car) + "]");
    ASSERT_EQ(19u, layer->Jams(0).size());
    const CVRect bound(kTapCx - 540, kTapCy + 960, kTapCx + 540, kTapCy - 960);
    std::uniform_int_distribution<int> dx(-540, 540), dy(-960, 960), pick(0, 2999), off(-60, 60);
    int routeHits = 0, jamHits = 0;
    for (int t = 0; t < 400; ++t) {
        CVPoint tap(kTapCx + dx(rng), kTapCy + dy(rng));
        if (t % 2) {
            const _VPoint& p = shapes[static_cast<size_t>(t % 4 == 1)][static_cast<size_t>(pick(rng))];
            tap = CVPoint(p.x + off(rng), p.y + off(rng));
        }
        const CVRect tol(tap.x - 45, tap.y + 45, tap.x + 45, tap.y - 45);
        int want = carnavi::LiteralJams(shapes[0], literal, car, bound, tol, 20);
        int kind = want >= 0 ? 2 : 0;
        if (!kind && carnavi::LiteralRoute(shapes[1], bound, tol, 20)) kind = 1;
        SCOPED_TRACE(std::to_string(tap.x) + "," + std::to_string(tap.y));
        const CVBundle r = Tapped(tap.x, tap.y);
        ASSERT_EQ(kind, Int(r, "routeClickType"));
        if (kind == 2) EXPECT_EQ(want, Int(r, "jamIndex"));
        if (kind == 1) EXPECT_EQ(1, Int(r, "in"));
        routeHits += kind == 1, jamHits += kind == 2;
    }
    // Both kinds of answer were asked.
    EXPECT_GT(routeHits, 10);
    EXPECT_GT(jamHits, 10);
}

TEST_F(CarClicks, TheControllersPickAsksTheClickableLayer) {
    // Added to the view as a host adds it: the view's run loop asks for its
    // data, its frames switch the buffers in, its pick asks for the tap.
    CZCarNavigationLayer* added = MakeLayer(CZCarNavigationLayer::kClassId, CZCarNavigationLayer::kInterfaceId);
    ASSERT_NE(nullptr, added);
    added->AddRef();  // the test's own, past the view's removal
    const unsigned long handle = reinterpret_cast<unsigned long>(static_cast<CBaseLayer*>(added));
    std::string j = "{\"version\":3,\"count\":2,\"current_route_index\":0,\"highlight_route_index\":-1,"
                    "\"route_fast_idx\":-1" +
                    ClickRouteKeys(0, ClickLine(kTapCy + 150)) + ClickRouteKeys(1, ClickLine(kTapCy)) + "}";
    ASSERT_TRUE(Host().SetJson(j, handle));
    added->SetTag(CVString("carnaviroute"));
    added->SetMapControl(C());
    added->SetDataCallBackFunc(FakeLayerDataHost::kCallback);
    ASSERT_EQ(1, C()->AddLayerReq(added, CVString(""), 0));
    for (int pass = 1; pass <= 3; ++pass) ASSERT_EQ(1, C()->AddLayerDraw(added, pass, CVString(""), 0));
    added->Updata();
    ASSERT_TRUE(vitest::WaitFor([&] { return added->RouteVersion() == 3; }));
    C()->Draw();
    CVPoint screen;
    ASSERT_TRUE(C()->GeoPointToScrpt(CVPoint(ClickX(14), kTapCy + 10), screen));
    CVBundle result;
    // Not clickable: no answer.
    EXPECT_EQ(0, C()->GetNearlyObjID(0, screen, result, 0));
    C()->SetLayersClickable(handle, 1);
    ASSERT_EQ(1, C()->GetNearlyObjID(0, screen, result, 0));
    EXPECT_TRUE(result.GetBool(CVString("navi")));
    EXPECT_EQ(1, Int(result, "routeClickType"));
    EXPECT_EQ(1, Int(result, "in"));

    Host().SetBundle(CVBundle(), handle, 0);
    C()->RemoveLayer(handle);
    // Every task queued on the run loop before this one has run.
    std::promise<void> drained;
    CVMapSchedule::GetInstance()->RunLoopQueue()->Async([&] { drained.set_value(); }, "carnavi-click-test");
    drained.get_future().wait();
    EXPECT_EQ(0, added->Release());
}

// ---- the jam index

TEST_F(CarClicks, UgcGroupsAttachOnlyInJamOrder) {
    LoadRoutes(1, {ClickLine(kTapCy)}, 0,
           ",\"jamVersion\":2,\"jam_0\":[2,4,1,10,6,8,2,20,10,12,3,30],\"ugc_0\":[2,21,99,555,1,11,99,444]");
    const std::vector<RouteJamInfo> jams = layer->Jams(0);
    ASSERT_EQ(3u, jams.size());
    EXPECT_TRUE(jams[0].ugcEvents.empty());
    ASSERT_EQ(1u, jams[1].ugcEvents.size());
    EXPECT_EQ(21, jams[1].ugcEvents[0].vt);
    EXPECT_EQ(99, jams[1].ugcEvents[0].validToShapeIndex);
    EXPECT_EQ(555u, jams[1].ugcEvents[0].eventIdLow);
    EXPECT_TRUE(jams[2].ugcEvents.empty());
    for (const RouteJamInfo& j : jams) EXPECT_EQ(-1, j.eventIdHigh);
}

TEST_F(CarClicks, MalformedJamArraysLeaveTheRouteWithoutJams) {
    struct Case {
        const char* keys;
    } const cases[] = {
        {",\"jam_0\":[2,4,1,10,6,8],\"ugc_0\":\"empty\""},
        {",\"jam_0\":[2,4,1,10]"},
        {",\"jam_0\":[2,4,1,10],\"ugc_0\":[1,2,3]"},
        {",\"jam_0\":[2,4,1,1e12],\"ugc_0\":\"empty\""},
    };
    int version = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        LoadRoutes(version, {ClickLine(kTapCy)}, 0,
               ",\"jamVersion\":" + std::to_string(version) + ",\"routeMD5_0\":\"m\"" + c.keys);
        EXPECT_EQ(version, layer->JamVersion());
        EXPECT_TRUE(layer->Jams(0).empty());
        ASSERT_EQ(1u, layer->RouteMD5s().size());
        EXPECT_TRUE(layer->RouteMD5s()[0] == CVString("m"));
        ++version;
    }
}

TEST_F(CarClicks, TheHeldIndexStaysForTheSameVersionAndRouteCount) {
    LoadRoutes(1, {ClickLine(kTapCy)}, 0, ",\"jamVersion\":3,\"jam_0\":[2,4,1,10],\"ugc_0\":\"empty\"");
    ASSERT_EQ(1u, layer->Jams(0).size());
    // Same version, same route count: kept.
    LoadRoutes(1, {ClickLine(kTapCy)}, 0, ",\"jamVersion\":3,\"jam_0\":[2,4,1,10,6,8,2,20],\"ugc_0\":\"empty\"");
    EXPECT_EQ(1u, layer->Jams(0).size());
    // Same version, a new route model of two routes: replaced.
    LoadRoutes(2, {ClickLine(kTapCy), ClickLine(kTapCy + 100)}, 0,
           ",\"jamVersion\":3,\"jam_0\":[2,4,1,10,6,8,2,20],\"ugc_0\":\"empty\",\"jam_1\":[1,2,3,4],\"ugc_1\":\"empty\"");
    EXPECT_EQ(2u, layer->Jams(0).size());
    EXPECT_EQ(1u, layer->Jams(1).size());
    // A count beyond 16 routes is refused and the index stays.
    ASSERT_EQ(1, Load("{\"version\":102,\"jamVersion\":9,\"count\":17}"));
    EXPECT_EQ(3, layer->JamVersion());
    EXPECT_EQ(2u, layer->Jams(0).size());
    // Count 0: an empty index under the new version.
    ASSERT_EQ(1, Load("{\"version\":102,\"jamVersion\":10,\"count\":0}"));
    EXPECT_EQ(10, layer->JamVersion());
    EXPECT_TRUE(layer->Jams(0).empty());
    // ClearLayer forgets it.
    LoadRoutes(3, {ClickLine(kTapCy)}, 0, ",\"jamVersion\":11,\"jam_0\":[2,4,1,10],\"ugc_0\":\"empty\"");
    layer->ClearLayer();
    EXPECT_EQ(0, layer->JamVersion());
    EXPECT_TRUE(layer->Jams(0).empty());
}

}  // namespace
