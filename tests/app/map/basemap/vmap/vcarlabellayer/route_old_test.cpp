// The older route callouts: degrade and exceed reports in the requests, the
// screen's world bound, a failing route asking again at most once a second,
// taking over the whole callout rectangle, and clicks.
#include <cmath>

#include "route_fixture.h"

namespace carlabeltest {
namespace {

class OldRoutes : public RouteLabels {
protected:
    // Updata then only marks the layer (no run-loop request beside the test's).
    void SetUp() override {
        RouteLabels::SetUp();
        C()->SetBackgroundForTest(1);
    }
    void TearDown() override {
        C()->SetBackgroundForTest(0);
        RouteLabels::TearDown();
    }
    // A type-12 item of route r with candidate points at screen offsets.
    static std::string Old(int r, const std::vector<std::pair<int, int>>& offsets, float level,
                           const std::string& extra = "") {
        std::string pts;
        const double unit = std::pow(2.0, 18.0 - level);
        for (const auto& o : offsets) {
            if (!pts.empty()) pts += ",";
            pts += std::to_string(static_cast<long long>((kCx + o.first * unit) * 100)) + "," +
                   std::to_string(static_cast<long long>((kCy - o.second * unit) * 100));
        }
        return "{\"type\":12,\"priority\":" + std::to_string(r + 1) + ",\"routeIdx\":" + std::to_string(r) +
               ",\"curRouteIdx\":0,\"highlightIdx\":0,\"labelType\":0,\"content\":\"A\",\"labelIdx\":0,\"points\":[" +
               pts + "]" + extra + "}";
    }
    // The type-12 element of the last request (empty when none).
    CVBundle Element() {
        std::vector<carnavi::FakeLayerDataHost::Request> reqs = Host().TakeRequests();
        if (reqs.empty()) return CVBundle();
        const CVArray<CVBundle>* p = reqs.back().bundle.GetBundleArray(CVString("params"));
        for (int i = 0; p && i < p->GetSize(); ++i)
            if ((*p)[i].GetInt(CVString("type")) == kCarLabelRouteOld) return (*p)[i];
        return CVBundle();
    }
    std::vector<RouteLabelOld*> Labels(CMapStatus& s) { return ShownOf<RouteLabelOld>(s, kCarLabelRouteOld); }
};

TEST_F(OldRoutes, DegradeAndExceedAreReportedInTheNextRequests) {
    CMapStatus s = At(16.0f);
    Host().TakeRequests();
    // Route 1's callout has no place (its point is off screen): degraded.
    ASSERT_EQ(1, Load("{\"labels\":[" + Old(1, {{5000, 5000}}, 16.0f) + "]}", s));
    EXPECT_TRUE(Labels(s).empty());
    Host().TakeRequests();
    ASSERT_EQ(1, Load("{}", s));
    CVBundle e = Element();
    EXPECT_EQ(2, e.GetInt(CVString("degrade_route")));
    EXPECT_TRUE(e.GetBool(CVString("degrade_req")));
    EXPECT_TRUE(e.GetBool(CVString("label_recalclute")));
    EXPECT_EQ(0, e.GetInt(CVString("exceedRoutes")));

    // Routes outside 0 .. 7 keep no record.
    ASSERT_EQ(1, Load("{\"labels\":[" + Old(9, {{5000, 5000}}, 16.0f) + "," +
                          Old(-4, {{0, 0}}, 16.0f, ",\"degradeExceed\":true") + "]}",
                      s));
    EXPECT_EQ(0u, OldCtx().degradeRecord.count(9) + OldCtx().exceedRecord.count(-4));

    // The host cannot shorten it further: reported once, degrade cleared.
    ASSERT_EQ(1, Load("{\"labels\":[" + Old(1, {{0, 0}}, 16.0f, ",\"degradeExceed\":true") + "]}", s));
    EXPECT_TRUE(Labels(s).empty());
    struct Want {
        int exceed, degrade;
        bool req;
    } wants[] = {{2, 0, false}, {0, 0, false}};
    for (const Want& w : wants) {
        ASSERT_EQ(1, Load("{}", s));
        e = Element();
        EXPECT_EQ(w.exceed, e.GetInt(CVString("exceedRoutes")));
        EXPECT_EQ(w.degrade, e.GetInt(CVString("degrade_route")));
        EXPECT_EQ(w.req, e.GetBool(CVString("degrade_req")));
    }
}

TEST_F(OldRoutes, BoundTakesTheGeographicCornerWhereTheScreenDoesNotProject) {
    // An engine whose camera is gone projects nothing.
    std::shared_ptr<_tavmo_vi::RenderEngine> blind =
        _tavmo_vi::RenderEngine::create(static_cast<_tavmo_vi::eRender_Engine_Type>(0), nullptr, kSize, kSize);
    ASSERT_TRUE(blind);
    blind->m_camera.reset();
    struct Case {
        const char* what;
        std::shared_ptr<_tavmo_vi::RenderEngine> engine;
        int failed;
    } cases[] = {{"the view's engine", C()->GetRenderEngine(), 0}, {"no camera", blind, 4}};
    for (const Case& c : cases) {
        CMapStatus s = At(16.0f);
        layer->SetRenderEngine(c.engine);
        CVBundle params;
        ASSERT_EQ(1, OldCtx().GetReqParams(s, params)) << c.what;
        layer->SetRenderEngine(C()->GetRenderEngine());
        const CVArray<double>* bound = params.GetDoubleArray(CVString("bound"));
        ASSERT_NE(nullptr, bound) << c.what;
        ASSERT_EQ(8, bound->GetSize()) << c.what;
        CVRect show = Collision()->GetShowRect();
        if (show.IsRectEmpty()) show = s.screenRect;
        const _VPointF2 corners[4] = {{float(show.left), float(show.bottom)},
                                      {float(show.left), float(show.top)},
                                      {float(show.right), float(show.top)},
                                      {float(show.right), float(show.bottom)}};
        CoordinateTranslator t(s, c.engine);
        int failed = 0;
        for (int i = 0; i < 4; ++i) {
            _VPointF3 w{0, 0, 0};
            double x = s.geoBound[i].x, y = s.geoBound[i].y;
            if (t.ScreenToWorld(w, corners[i])) {
                x = w.x;
                y = w.y;
            } else {
                ++failed;
            }
            EXPECT_EQ(x, (*bound)[2 * i]) << c.what << " corner " << i;
            EXPECT_EQ(y, (*bound)[2 * i + 1]) << c.what << " corner " << i;
        }
        EXPECT_EQ(c.failed, failed) << c.what;
    }
}

TEST_F(OldRoutes, NightInModeTwoNeverPlacesAndAsksAgainAtMostOnceASecond) {
    _tavmo_vi::CVTestClock::Freeze();
    CNaviStatus night;
    night.words[6] = 1;
    CMapStatus s = At(16.0f, 2, night);
    const int asked = Context<RouteLabelOldContext>(2, kCarLabelRouteOld)->AskedAgain();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(1, Load("{\"labels\":[" + Old(2, {{0, 0}, {40, 40}}, 16.0f) + "]}", s));
        EXPECT_TRUE(Labels(s).empty());
        _tavmo_vi::CVTestClock::Advance(100);
    }
    const int more = Context<RouteLabelOldContext>(2, kCarLabelRouteOld)->AskedAgain() - asked;
    EXPECT_LE(more, 10);
    EXPECT_GE(more, 9);
    ASSERT_EQ(1, Load("{}", s));
    EXPECT_EQ(4, Element().GetInt(CVString("degrade_route")));
}

TEST_F(OldRoutes, TakeOverReservesTheWholeRectOutsideModeTwo) {
    CMapStatus s = At(16.0f);
    const std::string reply = "{\"labels\":[" + Old(0, {{0, 0}, {60, 60}}, 16.0f) + "]}";
    ASSERT_EQ(1, Load(reply, s));
    ASSERT_EQ(1u, Labels(s).size());
    ASSERT_EQ(1, Load(reply, s));
    std::vector<RouteLabelOld*> l = Labels(s);
    ASSERT_EQ(1u, l.size());
    ASSERT_EQ(1u, l[0]->maskIds.size());
    const CVRect whole = l[0]->callout->GetRect(s);
    bool found = false;
    for (const CVRect& r : Collision()->GetMaskRects(layer->GetCollisionOwner()))
        found = found || (r.left == whole.left && r.right == whole.right && r.top == whole.top &&
                          r.bottom == whole.bottom);
    EXPECT_TRUE(found);
    EXPECT_EQ(0, OldCtx().Degrade(0));
}

TEST_F(OldRoutes, ClickOnTheCalloutAnswersItsRoute) {
    struct Case {
        int mode, ty;
    } cases[] = {{1, 10}, {2, 13}};
    for (const Case& c : cases) {
        CMapStatus s = At(16.0f, c.mode);
        ASSERT_EQ(1, Load("{\"labels\":[" + Old(1, {{0, 0}}, 16.0f, ",\"highlightIdx\":1") + "]}", s));
        std::vector<RouteLabelOld*> l = Labels(s);
        ASSERT_EQ(1u, l.size()) << c.mode;
        C()->Draw();  // the controller's projection of this view
        CMapStatus now = C()->GetMapStatus(0);
        const CVRect r = l[0]->callout->GetRect(now);
        const double unit = std::pow(2.0, 18.0 - now.level);
        const int sx = (r.left + r.right) / 2, sy = (r.top + r.bottom) / 2;
        CVPoint hit(static_cast<int>(kCx + (sx - kSize / 2) * unit), static_cast<int>(kCy - (sy - kSize / 2) * unit));
        CVBundle answer;
        ASSERT_EQ(1, l[0]->GetNearlyObjID(answer, hit, 5)) << c.mode;
        EXPECT_EQ(1, answer.GetInt(CVString("in")));
        EXPECT_EQ(c.ty, answer.GetInt(CVString("ty")));
        EXPECT_EQ(1, answer.GetInt(CVString("labelClickType")));
        EXPECT_EQ(0, answer.GetInt(CVString("dis")));
        EXPECT_TRUE(answer.GetBool(CVString("navi")));
    }
}

}  // namespace
}  // namespace carlabeltest
