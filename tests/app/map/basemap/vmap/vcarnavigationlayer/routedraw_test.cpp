// Route drawing of the car navigation layer, seen through the GL journal and
// the style ids its texture cache asks for: which routes each pass draws,
// their drawn styles, the strip calls per style run, and inconsistent routes.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "carnavi_fixture.h"
#include "icon_styles.h"
#include "support/gljournal/gl_journal.h"
#include "support/vitest/engine_lines.h"

using namespace carnavitest;
using namespace _tavmo_framework;

namespace {

// Icon styles for the drawn route ids, one grey image.
class RouteStyles : public IconStyles {
public:
    RouteStyles() {
        WriteImage("rd_route.png", 200);
        for (int id : {599, 602, 612, 615, 633, 634, 1042, 1043, 803, 652, 658, 659}) Add(id, "rd_route.png");
    }
};

// Two routes across the view's centre (1000000, 500000): route 0 of style
// 598 along y = 500000, route 1 of style 611 along y = 500100.
std::string TwoRoutes(int version, const std::string& extra = "") {
    return "{\"version\":" + std::to_string(version) +
           ",\"count\":2,"
           "\"shape_0\":[99900000,50000000,0,100000000,50000000,0,100100000,50000000,0],"
           "\"index_0\":[0,1,2],\"style_0\":[0,2,598],\"node_0\":[1,2,3,4],"
           "\"shape_1\":[99900000,50010000,0,100000000,50010000,0,100100000,50010000,0],"
           "\"index_1\":[0,1,2],\"style_1\":[0,2,611],\"node_1\":[1,2,3,4]" +
           extra + "}";
}

class RouteDraw : public CarNavi {
protected:
    void SetUp() override {
        CarNavi::SetUp();
        layer->AttachSytleMan(&styles);
        At(16.0f);
    }
    void TearDown() override {
        layer->ClearResCache();
        layer->AttachSytleMan(nullptr);
        CarNavi::TearDown();
    }
    CMapStatus Status(int mode, int night = 0) {
        CMapStatus s = C()->GetMapStatus(0);
        s.level = 16.0f;
        s.naviStatus.words[1] = mode;
        s.naviStatus.words[6] = night;
        return s;
    }
    // The strip calls of one pass.
    int Strips(const CMapStatus& status, int pass) {
        CMapStatus s = status;
        vitest::gl::StartRecording();
        layer->Draw(s, static_cast<DRAW_TYPE>(pass));
        return vitest::gl::Count(vitest::gl::StopRecording(), "glDrawArrays");
    }
    RouteStyles styles;
};

}  // namespace

TEST_F(RouteDraw, EachPassDrawsItsRoutesInTheirTableStyles) {
    ASSERT_EQ(1, Load(TwoRoutes(1)));
    const struct {
        int mode, night, pass;
        int strips;
        int asked;  // the drawn style id
    } rows[] = {
        {1, 0, 1, 1, 599},  // selected route 0, table 1011
        {1, 0, 3, 1, 615},  // route 1, table 1000
        {1, 1, 1, 1, 633},  // night: table 1111
        {1, 1, 3, 1, 640},  // no image for 640: asked, nothing drawn
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.mode) + "/" + std::to_string(r.night) + " pass " + std::to_string(r.pass));
        styles.asked.clear();
        const int strips = Strips(Status(r.mode, r.night), r.pass);
        EXPECT_EQ(1, styles.asked[r.asked]);
        if (r.asked == 640) {
            EXPECT_EQ(0, strips);
        } else {
            EXPECT_EQ(r.strips, strips);
        }
    }
    EXPECT_EQ(0, styles.asked[598]) << "the source id is never drawn in mode 1";
    EXPECT_EQ(0, styles.asked[602]) << "route 0 is the selected one";
}

TEST_F(RouteDraw, ModeThreeOrPreorderDrawsNothing) {
    ASSERT_EQ(1, Load(TwoRoutes(1)));
    EXPECT_EQ(1, Strips(Status(1), 1));
    for (int pass : {1, 3}) EXPECT_EQ(0, Strips(Status(3), pass)) << pass;
    ASSERT_EQ(1, Load(TwoRoutes(1, ",\"preorder\":true")));
    for (int pass : {1, 3}) EXPECT_EQ(0, Strips(Status(1), pass)) << pass;
}

TEST_F(RouteDraw, PreFinishDrawsOnlyStyle1042Stretches) {
    ASSERT_EQ(1, Load(TwoRoutes(1, ",\"pre_finish\":true")));
    styles.asked.clear();
    EXPECT_EQ(0, Strips(Status(1), 1)) << "598 maps to 0, which has no texture";
    EXPECT_EQ(0, styles.asked[599]);
}

TEST_F(RouteDraw, ALongSingleStyleRouteDrawsInRunsOf60000Vertices) {
    ASSERT_EQ(1, Load(TwoRoutes(1)));
    ASSERT_EQ(1, Strips(Status(1), 1));  // render resources ready
    CMapStatus s = Status(1);
    auto r = std::make_shared<RouteData>();
    r->origin = {1000000.0f, 500000.0f, 0.0f};
    const int points = 34999;
    for (int i = 0; i < points; ++i) {
        const float x = -875.0f + 0.05f * i;
        r->shapes.push_back({x, 0.0f, 0.0f});
        r->normals.push_back({0.0f, 1.0f, 0.0f});
        r->styles.push_back(598);
        r->distances.push_back(0.05f * i);
        const int x0 = static_cast<int>(std::floor(x - 0.05f)), x1 = static_cast<int>(std::ceil(x)) + 1;
        r->segmentRects.push_back(CVRect(x0, 1, x1, -1));
    }
    vitest::gl::StartRecording();
    layer->DrawRoute(s, r, 1, {}, 1.0f, {0});
    const auto journal = vitest::gl::StopRecording();
    // 35000 pairs: 70000 vertices, drawn as [0, 60000) and [59998, 70000).
    EXPECT_EQ(70000u, r->positionBuffer->getBufferLength() / 12);
    EXPECT_EQ(2, vitest::gl::Count(journal, "glDrawArrays"));
}
TEST_F(RouteDraw, InconsistentRoutesAreNotDrawnAndTheFirstIsReportedOnce) {
    ASSERT_EQ(1, Load(TwoRoutes(1)));
    ASSERT_EQ(1, Strips(Status(1), 1));  // render resources ready
    const bool before = CZCarNavigationLayer::RouteFaultLogged();
    vitest::EngineLines lines("Navi");
    CMapStatus s = Status(1);
    auto one = std::make_shared<RouteData>();
    one->shapes.push_back({0.0f, 0.0f, 0.0f});
    one->normals.push_back({0.0f, 1.0f, 0.0f});
    one->styles.push_back(598);
    auto mismatched = std::make_shared<RouteData>(*layer->ShownData()->routes[0]);
    mismatched->normals.pop_back();
    vitest::gl::StartRecording();
    layer->DrawRoute(s, one, 1, {}, 1.0f, {0});
    layer->DrawRoute(s, mismatched, 1, {}, 1.0f, {0});
    EXPECT_EQ(0, vitest::gl::Count(vitest::gl::StopRecording(), "glDrawArrays"));
    EXPECT_TRUE(CZCarNavigationLayer::RouteFaultLogged());
    const std::vector<std::string> got = lines.Take();
    if (!before) {
        ASSERT_EQ(1u, got.size()) << "one line for the whole process";
        EXPECT_NE(std::string::npos, got[0].find("route->shapes.size() = 1")) << got[0];
    } else {
        EXPECT_TRUE(got.empty()) << "an earlier fault of the process took the one line";
    }
    // The others are still drawn.
    EXPECT_EQ(1, Strips(Status(1), 3));
}

TEST_F(RouteDraw, XRayDrawsEachRunOncePerTypeWithThePolygonOffset) {
    ASSERT_EQ(1, Load(TwoRoutes(1, ",\"xray\":true,\"alpha\":0.3,\"factor\":-7,\"units\":-7")));
    ASSERT_EQ(1, Strips(Status(1), 1));
    CMapStatus s = Status(1);
    const std::shared_ptr<RouteData> route = layer->ShownData()->routes[0];
    vitest::gl::StartRecording();
    layer->DrawRoute(s, route, 1, {}, 1.0f, {0});
    const auto plain = vitest::gl::StopRecording();
    vitest::gl::StartRecording();
    layer->DrawRoute(s, route, 1, {}, 1.0f, {1, 2});
    const auto xray = vitest::gl::StopRecording();
    EXPECT_EQ(1, vitest::gl::Count(plain, "glDrawArrays"));
    EXPECT_EQ(2, vitest::gl::Count(xray, "glDrawArrays"));
    EXPECT_FALSE(vitest::gl::Contains(plain, "glPolygonOffset"));
    EXPECT_TRUE(vitest::gl::Contains(xray, "glPolygonOffset"));
}

TEST_F(RouteDraw, NodeMarksAskTheirMappedStyleOnlyInTheView) {
    // Route 0 (selected): 659 and 77 at the centre, 610 far outside the
    // view; route 1: 659 at the centre.
    const std::string nodes =
        "\"node_0\":[1000000,500000,0,659,1000000,500000,0,77,0,0,0,610],"
        "\"node_1\":[1000000,500100,0,659]";
    std::string reply = TwoRoutes(1);
    for (const char* old : {"\"node_0\":[1,2,3,4],", ",\"node_1\":[1,2,3,4]"}) reply.erase(reply.find(old), std::strlen(old));
    reply.insert(reply.size() - 1, "," + nodes);
    const struct {
        const char* name;
        const char* extra;
        int pass;
        std::map<int, int> asked;  // style id: times asked
    } rows[] = {
        {"selected", "", 1, {{658, 1}, {77, 1}, {659, 0}, {609, 0}, {610, 0}}},
        {"other", "", 3, {{659, 1}, {658, 0}}},
        {"pre-finish", ",\"pre_finish\":true", 1, {{658, 0}, {77, 0}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::string j = reply;
        j.insert(j.size() - 1, r.extra);
        ASSERT_EQ(1, Load(j));
        layer->ClearResCache();
        styles.asked.clear();
        Strips(Status(1), r.pass);
        for (const auto& [id, times] : r.asked) EXPECT_EQ(times, styles.asked[id]) << id;
    }
}
