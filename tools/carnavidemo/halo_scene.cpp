// carnavidemo --halo: the car 200 m along route 0 with its precision halo
// (style 1036, 120 units of uncertainty) and an ambulance (style 1052)
// reported 200 m behind it on the route, standing (speed 0). Writes the
// frame and prints how many pixels of the halo's ring show 1036's colour
// and how many around the ambulance's point 1052's; true when at least half
// of each do.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "support/basemapframe/basemap_view.h"
#include "vi/vos/VTime.h"

// The reply's "ambulance" (null: none); set by the scene, read by main's
// data callback.
std::atomic<const CVBundle*> g_ambulance{nullptr};

// Pixels within r0 ... r1 of (cx, cy) and how many are near rgb (main.cpp).
std::pair<int, int> RingCount(const host::Image& image, float cx, float cy, float r0, float r1, unsigned int rgb);

namespace {

constexpr double kCarAlong = 200.0, kBehind = 200.0, kPrecision = 120.0;
constexpr int kHaloStyle = 1036, kAmbulanceStyle = 1052;

// The point at distance d along shape (its last point beyond its end).
std::pair<double, double> Along(const std::vector<std::pair<double, double>>& shape, double d, size_t* segment) {
    for (size_t i = 1; i < shape.size(); ++i) {
        const double dx = shape[i].first - shape[i - 1].first, dy = shape[i].second - shape[i - 1].second;
        const double l = std::hypot(dx, dy);
        if (d <= l && l > 0.0) {
            *segment = i - 1;
            return {shape[i - 1].first + dx * d / l, shape[i - 1].second + dy * d / l};
        }
        d -= l;
    }
    *segment = shape.size() - 2;
    return shape.back();
}

}  // namespace

bool HaloFrame(basemapframe::View& view, CBaseLayer* layer, const std::vector<std::pair<double, double>>& shape,
               float level, bool carPassAdded, const std::string& out, bool (*colour)(int, unsigned int&),
               bool (*write)(const std::string&, const host::Image&)) {
    unsigned int halo = 0, ambulance = 0;
    auto* carLayer = dynamic_cast<CZCarNavigationLayer*>(layer);
    if (!carLayer || !colour(kHaloStyle, halo) || !colour(kAmbulanceStyle, ambulance)) {
        std::fprintf(stderr, "carnavidemo: no car layer or no style %d or %d\n", kHaloStyle, kAmbulanceStyle);
        return false;
    }
    size_t segment = 0, behindSegment = 0;
    const std::pair<double, double> car = Along(shape, kCarAlong, &segment);
    const std::pair<double, double> back = Along(shape, kCarAlong - kBehind, &behindSegment);
    CVBundle a;
    a.SetDouble(CVString("ms"), static_cast<double>(V_GetTimeMilliSecsLL()));
    a.SetInt(CVString("style"), kAmbulanceStyle);
    a.SetInt(CVString("x"), static_cast<int>(std::lround(back.first * 100.0)));
    a.SetInt(CVString("y"), static_cast<int>(std::lround(back.second * 100.0)));
    a.SetInt(CVString("z"), 0);
    a.SetInt(CVString("s"), 0);
    a.SetInt(CVString("e"), static_cast<int>(shape.size()) - 1);
    a.SetDouble(CVString("speed"), 0.0);
    g_ambulance.store(&a);
    if (!carPassAdded) view.control->AddLayerDraw(layer, 2, CVString("basepoi"), 0);
    view.Look(car.first, car.second, level);
    basemapframe::Settled settled = view.Settle(200);
    CMapStatus at = view.control->GetMapStatus(0);
    at.centerX = car.first;
    at.centerY = car.second;
    at.centerZ = 0.0;
    const std::pair<double, double>& next = shape[segment + 1];
    at.rotation = static_cast<float>(std::atan2(next.first - car.first, next.second - car.second) * 180.0 / M_PI);
    if (at.rotation < 0.0f) at.rotation += 360.0f;
    CVBundle position;
    position.SetBool(CVString("car_free"), true);
    position.SetDouble(CVString("car_prec"), kPrecision);
    position.SetInt(CVString("car_prec_lb"), 20);
    carLayer->SetNaviCarPos(at, 0, 0, position);
    layer->Updata();
    if (settled.ok()) settled = view.Settle(200);
    g_ambulance.store(nullptr);
    if (!settled.ok()) std::fprintf(stderr, "carnavidemo: %s: %s\n", out.c_str(), settled.error.c_str());
    host::Image image;
    float cx = 0, cy = 0, ax = 0, ay = 0;
    if (!view.Read(image) || !write(out, image)) {
        std::fprintf(stderr, "carnavidemo: cannot write %s\n", out.c_str());
        return false;
    }
    if (!view.Project(car.first, car.second, 0.0, cx, cy) || !view.Project(back.first, back.second, 0.0, ax, ay)) {
        std::fprintf(stderr, "carnavidemo: the car or the ambulance does not project\n");
        return false;
    }
    // The halo's radius in pixels (the uncertainty at the level); its ring
    // outside the speed logo's disc (44 px).
    const float r = static_cast<float>(kPrecision / std::pow(2.0, 18.0 - level));
    const std::pair<int, int> ring = RingCount(image, cx, cy, 0.8f * r, 0.9f * r, halo);
    const std::pair<int, int> mark = RingCount(image, ax, ay, 0.0f, 6.0f, ambulance);
    std::printf(
        "%s: car at (%.0f, %.0f), halo radius %.0f px: %d of %d ring pixels show style %d's colour; ambulance at "
        "(%.0f, %.0f): %d of %d pixels show style %d's\n",
        out.c_str(), cx, cy, r, ring.first, ring.second, kHaloStyle, ax, ay, mark.first, mark.second, kAmbulanceStyle);
    return settled.ok() && ring.first * 2 >= ring.second && mark.first * 2 >= mark.second;
}
