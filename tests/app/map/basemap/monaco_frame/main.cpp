// Monaco (data/osm/monaco.osm.pbf, converted once by the osmtiles tool at
// the start of the program) served by the local data service and drawn by
// a map view made as a host makes it, with the democity style pack. Probes
// are points of the extract (read with the tool's own reader) projected
// through the view's camera. Its own program: the conversion, the service
// and the view are one GoogleTest environment.
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "osm_extract.h"
#include "support/basemapframe/basemap_view.h"
#include "support/vitest/wait.h"
#include "vi/vos/storage/temp_dir.h"
#include "vi/vos/vsi/VMonitorVI.h"

using namespace basemapframe;

namespace {

constexpr int kWidth = 1080, kHeight = 1920;

// Monitor records as "type:action".
class Records : public CVMonitorObserver {
public:
    int AddRecordBegin(_ELogMonitorAction, _EMonitorType, long long, unsigned long*, int) override { return 0; }
    int AddRecordAppend(_ELogMonitorAction, _EMonitorType, long long, unsigned long*, int) override { return 0; }
    int AddRecordEnd(_ELogMonitorAction, _EMonitorType, long long, unsigned long*, int) override { return 0; }
    int AddRecord(_ELogMonitorAction, long long, const CVBundle&) override { return 0; }
    int AddLog(int type, int, long long, const CVString& action, const CVBundle*) override {
        std::string a;
        for (int i = 0; i < action.GetLength(); ++i) a += static_cast<char>(action.GetAt(i));
        std::lock_guard<std::mutex> l(lock);
        records.push_back(std::to_string(type) + ":" + a);
        return 1;
    }
    int Count(const std::string& r) {
        std::lock_guard<std::mutex> l(lock);
        return static_cast<int>(std::count(records.begin(), records.end(), r));
    }
    std::mutex lock;
    std::vector<std::string> records;
};

class MonacoEnv : public ::testing::Environment {
public:
    static MonacoEnv*& Get() {
        static MonacoEnv* env = nullptr;
        return env;
    }
    void SetUp() override {
        pack = Pack::Read(View::SourceDir() + "/tools/stylegen/packs/democity.json");
        int status = 0;
        const std::string out = units.path() + "/monaco";
        RunCommand(std::string("'") + OSMTILES_TOOL + "' '" + OSM_EXTRACT + "' '" + out + "' >/dev/null", &status);
        if (status != 0) {
            error = "osmtiles";
            return;
        }
        std::string why;
        if (!osmtiles::ReadExtract(OSM_EXTRACT, extract, why)) {
            error = "extract: " + why;
            return;
        }
        const osmtiles::MapPoint lo = osmtiles::ToMap(extract.box[0], extract.box[1]);
        const osmtiles::MapPoint hi = osmtiles::ToMap(extract.box[2], extract.box[3]);
        box[0] = static_cast<double>(lo.x);
        box[1] = static_cast<double>(lo.y);
        box[2] = static_cast<double>(hi.x);
        box[3] = static_cast<double>(hi.y);
        Options o;
        o.units = out;
        o.width = kWidth;
        o.height = kHeight;
        error = view.Open(o);
        CMonitorVI::GetInstance()->AttachMonitorObserver(&records);
    }
    void TearDown() override { view.Close(); }
    double CentreX() const { return (box[0] + box[2]) / 2; }
    double CentreY() const { return (box[1] + box[3]) / 2; }

    std::string error = "not set up";
    Pack pack;
    TempDir units;
    osmtiles::Extract extract;
    double box[4] = {0, 0, 0, 0};  // left, bottom, right, top (map units)
    Records& records = *new Records();  // the monitor keeps its observers
    View view;
};

struct Probe {
    std::string name;
    int cls = 0;
    float x = 0, y = 0;  // screen
};

float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float len = dx * dx + dy * dy;
    float t = len > 0 ? ((px - ax) * dx + (py - ay) * dy) / len : 0;
    t = std::max(0.0f, std::min(1.0f, t));
    const float ex = ax + t * dx - px, ey = ay + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

class BasemapMonaco : public ::testing::Test {
protected:
    void SetUp() override {
        env = MonacoEnv::Get();
        ASSERT_TRUE(env->error.empty()) << env->error;
    }
    void TearDown() override {
        if (HasFailure() && frame.width) {
            const char* dir = std::getenv("VI_BINARY_DIR");
            const std::string path = std::string(dir ? dir : ".") + "/basemap_monaco." +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
            if (host::WritePng(path, frame)) std::printf("frame kept: %s\n", path.c_str());
        }
    }
    // Draws until the view is settled (see View::Settle).
    ::testing::AssertionResult Settle() {
        const Settled r = env->view.Settle();
        if (r.ok()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << r.error;
    }
    // Every road's points on screen (y down); off-screen ones too.
    std::vector<std::vector<std::pair<float, float>>> ScreenRoads() {
        std::vector<std::vector<std::pair<float, float>>> out;
        for (const osmtiles::Road& r : env->extract.roads) {
            std::vector<std::pair<float, float>> pts;
            for (const osmtiles::MapPoint& p : r.points) {
                float sx = 0, sy = 0;
                if (!env->view.Project(static_cast<double>(p.x), static_cast<double>(p.y), 0, sx, sy)) sx = sy = -1e6f;
                pts.emplace_back(sx, sy);
            }
            out.push_back(std::move(pts));
        }
        return out;
    }
    // The three longest named ways of classes 1-5 with a probe: the middle of
    // their longest segment in the frame, at least 12 px from every other way.
    std::vector<Probe> StreetProbes() {
        const auto screen = ScreenRoads();
        const auto& roads = env->extract.roads;
        std::vector<size_t> order;
        std::vector<double> length(roads.size(), 0);
        for (size_t i = 0; i < roads.size(); ++i) {
            if (roads[i].roadClass < 1 || roads[i].roadClass > 5 || roads[i].name.empty()) continue;
            for (size_t k = 1; k < roads[i].points.size(); ++k)
                length[i] += std::hypot(static_cast<double>(roads[i].points[k].x - roads[i].points[k - 1].x),
                                        static_cast<double>(roads[i].points[k].y - roads[i].points[k - 1].y));
            order.push_back(i);
        }
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return length[a] > length[b]; });
        std::vector<Probe> probes;
        for (size_t i : order) {
            float best = 0;
            Probe probe;
            for (size_t k = 1; k < screen[i].size(); ++k) {
                const auto [ax, ay] = screen[i][k - 1];
                const auto [bx, by] = screen[i][k];
                const float mx = (ax + bx) / 2, my = (ay + by) / 2, seg = std::hypot(bx - ax, by - ay);
                if (seg <= best || mx < 20 || my < 20 || mx > kWidth - 20 || my > kHeight - 20) continue;
                bool clear = true;
                for (size_t j = 0; j < screen.size() && clear; ++j) {
                    if (j == i) continue;
                    for (size_t m = 1; m < screen[j].size() && clear; ++m)
                        clear = SegmentDistance(mx, my, screen[j][m - 1].first, screen[j][m - 1].second,
                                                screen[j][m].first, screen[j][m].second) >= 12.0f;
                }
                if (!clear) continue;
                best = seg;
                probe = {roads[i].name, roads[i].roadClass, mx, my};
            }
            if (best > 0) probes.push_back(probe);
            if (probes.size() == 3) break;
        }
        return probes;
    }
    // Settles and reads the frame with the POI layer hidden (label edges
    // share the grid texture's greys), then shows the layer again.
    ::testing::AssertionResult SettleAndReadWithoutLabels() {
        env->view.control->ShowLayers(4, 0);
        const Settled r = env->view.Settle();
        const bool read = env->view.Read(frame);
        env->view.control->ShowLayers(4, 1);
        if (!r.ok()) return ::testing::AssertionFailure() << r.error;
        if (!read) return ::testing::AssertionFailure() << "no frame read";
        return ::testing::AssertionSuccess();
    }
    // The extract's box on screen, clipped to the frame.
    Census BoxCensus() {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (!env->view.Project(env->box[0], env->box[3], 0, x0, y0) ||
            !env->view.Project(env->box[2], env->box[1], 0, x1, y1))
            return Census();
        return Count(frame, env->pack, static_cast<int>(x0) + 2, static_cast<int>(y0) + 2, static_cast<int>(x1) - 2,
                     static_cast<int>(y1) - 2);
    }
    MonacoEnv* env = nullptr;
    host::Image frame;
};

// With the service stopped after a frame, a pan to tiles never fetched shows
// the grid texture where they are missing and the monitor has the failed
// requests; with the service back, the next request fills them. First in
// the program, so that no earlier frame fetched the pan's tiles; the pan
// goes past the first view's width, so none of its tiles serves the second.
TEST_F(BasemapMonaco, WithTheServiceStoppedAPanShowsTheGridAndTheServiceBackFillsIt) {
    const double x = env->box[0] + (env->box[2] - env->box[0]) / 4, y = env->box[1] + (env->box[3] - env->box[1]) / 4;
    constexpr double kPan = 2000;  // px at level 18, a map unit each
    env->view.Look(x, y, 18.0f, 0.0f);
    ASSERT_TRUE(SettleAndReadWithoutLabels());
    const size_t askedBefore = env->view.ServedIds().size();
    env->view.StopService();
    const int failedBefore = env->records.Count("2220:mapload_error");
    env->view.Look(x + kPan, y, 18.0f, 0.0f);
    ASSERT_TRUE(SettleAndReadWithoutLabels()) << "nothing hangs";
    EXPECT_GT(Count(frame, env->pack, 0, 0, kWidth - 1, kHeight - 1).grid, 0)
        << "the grid where tiles are missing (tiles asked of the service: " << askedBefore << " before the stop, "
        << env->view.ServedIds().size() << " now)";
    // The failures are logged as the refused requests' events come, which a
    // loaded machine can deliver after the frame settled.
    EXPECT_TRUE(vitest::WaitFor([&] { return env->records.Count("2220:mapload_error") > failedBefore; }, 60000))
        << "the failed requests in the monitor";

    ASSERT_TRUE(env->view.StartService());
    env->view.Look(x + kPan + 1, y, 18.0f, 0.0f);
    ASSERT_TRUE(SettleAndReadWithoutLabels());
    EXPECT_EQ(0, BoxCensus().grid) << "the tiles filled once the service is back";
    EXPECT_GT(env->view.ServedIds().size(), askedBefore) << "the missing tiles asked again";
}

TEST_F(BasemapMonaco, AtLevel17EachProbeStreetShowsItsClassColourAndNoGridInTheBox) {
    env->view.Look(env->CentreX(), env->CentreY(), 17.0f, 0.0f);
    // Streets are probed with the POI layer hidden: no label over them.
    ASSERT_TRUE(SettleAndReadWithoutLabels());
    const std::vector<Probe> probes = StreetProbes();
    ASSERT_EQ(3u, probes.size()) << "three named streets of classes 1-5 in the view";
    for (const Probe& p : probes) {
        bool found = false;
        uint32_t seen = 0;
        // The centre line within a pixel of the projected point.
        for (int dy = -1; dy <= 1 && !found; ++dy)
            for (int dx = -1; dx <= 1 && !found; ++dx) {
                seen = frame.At(static_cast<int>(p.x) + dx, static_cast<int>(p.y) + dy);
                found = Near(seen, env->pack.roads[p.cls]);
            }
        EXPECT_TRUE(found) << p.name << " (class " << p.cls << ") at " << p.x << "," << p.y << ": " << Hex(seen);
    }
    const Census c = BoxCensus();
    EXPECT_GT(c.pixels, 0);
    EXPECT_EQ(0, c.grid) << "grid texture inside the extract's box";
}

TEST_F(BasemapMonaco, AtLevel17TheShownLayoutHoldsTwentyPois) {
    env->view.Look(env->CentreX(), env->CentreY(), 17.0f, 0.0f);
    ASSERT_TRUE(Settle());
    ASSERT_NE(nullptr, env->view.control->BasePoiLayer());
    EXPECT_GE(env->view.Shown().pois, 20);
}

// Road names rank by their road's class, so the larger streets' names win
// places against the POIs.
TEST_F(BasemapMonaco, AtLevel17TheShownLayoutHoldsFiveRoadNames) {
    env->view.Look(env->CentreX(), env->CentreY(), 17.0f, 0.0f);
    ASSERT_TRUE(Settle());
    EXPECT_GE(env->view.Shown().roadNames, 5);
}

TEST_F(BasemapMonaco, AtLevel18TiltedTheTallestBuildingInViewShowsItsRoof) {
    env->view.Look(env->CentreX(), env->CentreY(), 18.0f, -40.0f);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(env->view.Read(frame));
    const osmtiles::Building* tallest = nullptr;
    double cx = 0, cy = 0, z = 0;
    float sx = 0, sy = 0;
    for (const osmtiles::Building& b : env->extract.buildings) {
        if (b.points.size() < 3 || (tallest && b.metres <= tallest->metres)) continue;
        double x = 0, y = 0;
        for (const osmtiles::MapPoint& p : b.points) {
            x += static_cast<double>(p.x);
            y += static_cast<double>(p.y);
        }
        x /= static_cast<double>(b.points.size());
        y /= static_cast<double>(b.points.size());
        // Metres to map units, as the tool converts heights.
        const double h = b.metres / std::cos(b.latitude * M_PI / 180.0);
        float px = 0, py = 0;
        if (!env->view.Project(x, y, h, px, py) || px < 150 || py < 150 || px > kWidth - 150 || py > kHeight - 150)
            continue;
        tallest = &b;
        cx = x;
        cy = y;
        z = h;
        sx = px;
        sy = py;
    }
    ASSERT_NE(nullptr, tallest) << "a building in view";
    uint32_t px = 0;
    bool roof = false;
    for (int dy = -1; dy <= 1 && !roof; ++dy)
        for (int dx = -1; dx <= 1 && !roof; ++dx)
            roof = Near(px = frame.At(static_cast<int>(sx) + dx, static_cast<int>(sy) + dy), env->pack.roof);
    EXPECT_TRUE(roof) << tallest->metres << " m at " << sx << "," << sy << " (" << cx << ","
                                          << cy << "," << z << "): " << Hex(px);
}

// A 300-px pan brings the new tiles and settles with no grid texture left;
// back at the start and after a light recycle, the engine's live blocks are
// within 5 % of the first settled frame's.
TEST_F(BasemapMonaco, APanFetchesTheNewTilesAndPanningBackKeepsMemoryLevel) {
    env->view.Look(env->CentreX(), env->CentreY(), 17.0f, 0.0f);
    ASSERT_TRUE(Settle());
    const long first = _tavmo_vi::CVMem::LiveBlocks();
    const size_t asked = env->view.ServedIds().size();
    // 300 px at level 17: two map units a pixel.
    env->view.Look(env->CentreX() + 600, env->CentreY(), 17.0f, 0.0f);
    ASSERT_TRUE(SettleAndReadWithoutLabels());
    EXPECT_GT(env->view.ServedIds().size(), asked) << "the new tiles were asked for";
    const Census c = BoxCensus();
    EXPECT_GT(c.pixels, 0);
    EXPECT_EQ(0, c.grid) << "grid texture inside the extract's box after the pan";

    env->view.Look(env->CentreX(), env->CentreY(), 17.0f, 0.0f);
    ASSERT_TRUE(Settle());
    env->view.control->RecycleMemory(static_cast<MapRecycleMemoryLevel::Type>(0));
    ASSERT_TRUE(Settle());
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
    const long now = _tavmo_vi::CVMem::LiveBlocks();
    EXPECT_LE(now, first + first / 20) << "no growth beyond 5 %: first " << first << ", now " << now;
}

// A fresh view and the same view after a visit elsewhere in Monaco draw
// the same pixels: what a frame shows does not depend on the order its
// tiles arrived in.
TEST_F(BasemapMonaco, AFreshViewAndTheSameViewAfterAVisitElsewhereDrawAlike) {
    constexpr double kX = 825900, kY = 5424100;
    ASSERT_EQ("", env->view.Remake());
    env->view.Look(kX, kY, 18.0f, 0.0f);
    ASSERT_TRUE(SettleAndReadWithoutLabels());
    const host::Image fresh = frame;
    env->view.Look(env->box[0] + (env->box[2] - env->box[0]) / 4, env->box[1] + (env->box[3] - env->box[1]) / 4, 18.0f,
                   0.0f);
    ASSERT_TRUE(SettleAndReadWithoutLabels());
    env->view.Look(kX, kY, 18.0f, 0.0f);
    ASSERT_TRUE(SettleAndReadWithoutLabels());
    ASSERT_EQ(fresh.rgba.size(), frame.rgba.size());
    int differ = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) differ += fresh.At(x, y) != frame.At(x, y);
    EXPECT_EQ(0, differ) << "of " << frame.width * frame.height << " pixels";
}

// GL names of one kind alive in the current context, among the first
// 1 << 16 a context hands out.
int LiveGlNames(GLboolean (*is)(GLuint)) {
    int n = 0;
    for (GLuint name = 1; name < (1u << 16); ++name) n += is(name) == GL_TRUE;
    return n;
}

// Views made and released one after another on one GL context, as a host
// that keeps its context does: the programs and buffers alive after fifty
// are those alive after one.
TEST_F(BasemapMonaco, FiftyViewsOnOneContextLeaveTheProgramsAndBuffersOfOne) {
    constexpr int kViews = 50;
    int programs = 0, buffers = 0;
    for (int i = 1; i <= kViews; ++i) {
        ASSERT_EQ("", env->view.Remake()) << "view " << i;
        env->view.Look(env->CentreX() + 50 * (i % 5), env->CentreY(), 17.0f, 0.0f);
        ASSERT_TRUE(Settle()) << "view " << i;
        if (i == 1) {
            programs = LiveGlNames(glIsProgram);
            buffers = LiveGlNames(glIsBuffer);
        }
    }
    EXPECT_EQ(programs, LiveGlNames(glIsProgram));
    EXPECT_EQ(buffers, LiveGlNames(glIsBuffer));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    MonacoEnv::Get() = new MonacoEnv();
    ::testing::AddGlobalTestEnvironment(MonacoEnv::Get());
    return RUN_ALL_TESTS();
}
