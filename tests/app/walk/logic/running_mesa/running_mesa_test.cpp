// The running layers drawn by a real map view on the offscreen GL surface.
// A folder of its own: the recorded suites register fake layers under the
// real class ids, which would stand in for the real ones in this process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <string>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/logic/src/running/walk_running_api.h"
#include "support/basemapframe/basemap_view.h"
#include "support/walkengine/running_peer.h"

namespace runningmesatest {
namespace {

constexpr double kLon = 7.4200;
constexpr double kLat = 43.7300;
constexpr double kDegreesPerMetre = 1.0 / 111195.0;
constexpr int kSize = 256;

walk_navi::_NLG_GPS_Data FixAt(double metresNorth) {
    walk_navi::_NLG_GPS_Data f{};
    f.longitude = kLon;
    f.latitude = kLat + metresNorth * kDegreesPerMetre;
    f.speed = 3.0f;
    f.accuracy = 8.0f;
    return f;
}

// Pixels that differ between two frames in the box of half-size r around (x, y).
int Changed(const host::Image& a, const host::Image& b, float x, float y, int r) {
    int n = 0;
    for (int py = static_cast<int>(y) - r; py <= static_cast<int>(y) + r; ++py)
        for (int px = static_cast<int>(x) - r; px <= static_cast<int>(x) + r; ++px)
            if (a.At(px, py) != b.At(px, py)) ++n;
    return n;
}

// The run line ("walktrack") and its start mark ("walktracknode") change the frame.
TEST(RunningModeOnMesa, TheRunLineAndItsStartShow) {
    char dir[] = "/tmp/running_mesa_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // No tile units: the base map stays a plain background.
    {
        std::ofstream manifest(std::string(dir) + "/manifest.json");
        manifest << "{\"format\": 4000, \"units\": {}}";
    }
    basemapframe::View view;
    basemapframe::Options o;
    o.units = dir;
    o.width = o.height = kSize;
    ASSERT_EQ(view.Open(o), "");
    // The clock runs: the view's delayed work (a layout at rest) is due in
    // clock time. Advancing it spaces the fixes for the record.
    walk_navi::_NE_Pos_t start{kLon, kLat};
    ASSERT_TRUE(walk_navi::CoordSysChange_LL2MC100Ex(start));
    view.Look(start.x / 100.0, start.y / 100.0 + 20.0, 18.0f);
    ASSERT_TRUE(view.Settle().ok());
    host::Image before;
    ASSERT_TRUE(view.Read(before));

    ASSERT_EQ(walk_navi::NL_RunningEngine_Create(view.control), 0);
    walk_navi::_NL_RunningConfig_t config{};
    ASSERT_EQ(walk_navi::NL_RunningEngine_Init(config), 0);
    ASSERT_NE(walk_navi::Running_Control_Get(), nullptr);
    walk_navi::CRunningEngineControlPeer peer(walk_navi::Running_Control_Get()->Engine());
    ASSERT_EQ(walk_navi::NL_RunningEngine_StartRecord(), 0);
    // The first fix starts the record's clock; each later one is drawn.
    for (int i = 0; i <= 8; ++i) {
        _tavmo_vi::CVTestClock::Advance(2000);
        ASSERT_EQ(walk_navi::NL_RunningEngine_TriggerGPSDataChange(FixAt(8.0 * i), walk_navi::_NE_CoordsType_Enum(3)), 0);
        ASSERT_TRUE(peer.Drain());
    }

    walk_navi::_NE_Pos_t mid{kLon, kLat + 32.0 * kDegreesPerMetre};
    walk_navi::_NE_Pos_t first{kLon, kLat + 8.0 * kDegreesPerMetre};
    ASSERT_TRUE(walk_navi::CoordSysChange_LL2MC100Ex(mid));
    ASSERT_TRUE(walk_navi::CoordSysChange_LL2MC100Ex(first));
    float mx = 0, my = 0, fx = 0, fy = 0;
    ASSERT_TRUE(view.Project(mid.x / 100.0, mid.y / 100.0, 0, mx, my));
    ASSERT_TRUE(view.Project(first.x / 100.0, first.y / 100.0, 0, fx, fy));
    ASSERT_TRUE(view.Settle().ok());
    host::Image after;
    ASSERT_TRUE(view.Read(after));
    EXPECT_GT(Changed(before, after, mx, my, 3), 0) << "the run line";
    EXPECT_GT(Changed(before, after, fx, fy, 6), 0) << "the start";
    EXPECT_EQ(walk_navi::NL_RunningEngine_Release(), 0);
    ASSERT_TRUE(view.Settle().ok());
    host::Image cleared;
    ASSERT_TRUE(view.Read(cleared));
    EXPECT_EQ(Changed(before, cleared, mx, my, 3), 0);
    _tavmo_vi::CVTestClock::Reset();
    view.Close();
    EXPECT_EQ(std::system((std::string("rm -rf '") + dir + "'").c_str()), 0);
}

}  // namespace
}  // namespace runningmesatest
