// carnavidemo --arrow: level 18 over route 0's first turn. The guide arrow
// is set from the route's points 50 units before the turn to 40 after it
// (SetGuideArrowShape); the car (its speed logo and compass hidden) stands
// 120 units left of the route 60 units before the turn, in free mode, with a
// guidance line (line style 219) from it to the route 100 units before the
// turn. The frame shows the
// arrow (top 456, walls 455, shadow 454), the car-to-start band (603) from
// the car towards the route's start and the start-to-end band along the
// guidance line. Prints how many pixels on the arrow's projected axis show
// style 456's colour and how many on the car-to-start band's first 100 units
// 603's; true when at least 80 % and half of them do.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "support/basemapframe/basemap_view.h"

// The reply's "guidanceline" and "carbundle", in free mode with "start_end"
// (null: none); set by the scene, read by main's data callback.
std::atomic<const CVBundle*> g_guidance{nullptr};

uint32_t PixelAt(const host::Image& image, int x, int y);

namespace {

using Shape = std::vector<std::pair<double, double>>;

constexpr float kArrowLevel = 18.0f;
constexpr double kBefore = 50.0, kAfter = 40.0, kCarBefore = 60.0, kCarAside = 120.0, kJoinBefore = 100.0;
// The top's height at level 18 (world units).
constexpr double kTopHeight = 15.0;

struct Walk {
    std::vector<double> at;  // distance of each shape point from the start
    const Shape* shape;
    explicit Walk(const Shape& s) : shape(&s) {
        at.push_back(0.0);
        for (size_t i = 1; i < s.size(); ++i)
            at.push_back(at.back() + std::hypot(s[i].first - s[i - 1].first, s[i].second - s[i - 1].second));
    }
    // The point at distance d (clamped to the shape).
    std::pair<double, double> Point(double d) const {
        const Shape& s = *shape;
        for (size_t i = 1; i < s.size(); ++i) {
            if (d > at[i] && i + 1 < s.size()) continue;
            const double l = at[i] - at[i - 1], t = l > 0.0 ? std::min(1.0, std::max(0.0, (d - at[i - 1]) / l)) : 0.0;
            return {s[i - 1].first + t * (s[i].first - s[i - 1].first),
                    s[i - 1].second + t * (s[i].second - s[i - 1].second)};
        }
        return s.back();
    }
};

double Heading(std::pair<double, double> a, std::pair<double, double> b) {
    return std::atan2(b.second - a.second, b.first - a.first);
}

// The distance of the first shape point, at least kJoinBefore + 10 from the
// start, where the course 30 units before and after it turns by 40 degrees
// or more; below 0 when none does.
double FirstTurn(const Walk& w) {
    for (size_t i = 1; i + 1 < w.shape->size(); ++i) {
        const double d = w.at[i];
        if (d < kJoinBefore + 10.0 || d + 30.0 > w.at.back()) continue;
        double turn = Heading(w.Point(d), w.Point(d + 30.0)) - Heading(w.Point(d - 30.0), w.Point(d));
        turn = std::remainder(turn, 2.0 * M_PI);
        if (std::fabs(turn) >= 40.0 * M_PI / 180.0) return d;
    }
    return -1.0;
}

// Pixels of the segment a-b (map units, at height z) sampled every 2 units,
// and how many are near rgb.
std::pair<int, int> SegmentCount(basemapframe::View& view, const host::Image& image, std::pair<double, double> a,
                                 std::pair<double, double> b, double z, unsigned int rgb) {
    int all = 0, near = 0;
    const double l = std::hypot(b.first - a.first, b.second - a.second);
    for (double t = 0.0; t <= l; t += 2.0) {
        float sx = 0, sy = 0;
        const double f = l > 0.0 ? t / l : 0.0;
        if (!view.Project(a.first + f * (b.first - a.first), a.second + f * (b.second - a.second), z, sx, sy)) continue;
        const int x = static_cast<int>(std::lround(sx)), y = static_cast<int>(std::lround(sy));
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
        ++all;
        if (basemapframe::Near(PixelAt(image, x, y), rgb, 12)) ++near;
    }
    return {near, all};
}

std::string GeoText(const std::vector<std::pair<double, double>>& points) {
    std::string j = "{\"type\":2,\"parts\":[[";
    for (size_t i = 0; i < points.size(); ++i) {
        char xy[64];
        std::snprintf(xy, sizeof(xy), "%s%.0f,%.0f", i ? "," : "", points[i].first * 100.0, points[i].second * 100.0);
        j += xy;
    }
    return j + "]]}";
}

}  // namespace

bool ArrowFrame(basemapframe::View& view, CBaseLayer* layer, const Shape& shape, bool pass2Added,
                const std::string& out, bool (*colour)(int, unsigned int&),
                bool (*write)(const std::string&, const host::Image&)) {
    unsigned int top = 0, band = 0;
    auto* carLayer = dynamic_cast<CZCarNavigationLayer*>(layer);
    if (!carLayer || !colour(456, top) || !colour(603, band)) {
        std::fprintf(stderr, "carnavidemo: no car layer or no style 456 or 603\n");
        return false;
    }
    const Walk w(shape);
    const double turn = FirstTurn(w);
    if (turn < 0.0) {
        std::fprintf(stderr, "carnavidemo: the shape has no turn %.0f units or more from its start\n",
                     kJoinBefore + 10);
        return false;
    }
    // The arrow: the route's points around the turn, world units x 100.
    std::vector<_VPoint3> arrow;
    std::vector<std::pair<double, double>> axis;
    axis.push_back(w.Point(turn - kBefore));
    for (size_t i = 0; i < shape.size(); ++i)
        if (w.at[i] > turn - kBefore && w.at[i] < turn + kAfter) axis.push_back(shape[i]);
    axis.push_back(w.Point(turn + kAfter));
    for (const auto& p : axis)
        arrow.push_back(_VPoint3{static_cast<int>(std::lround(p.first * 100.0)),
                                 static_cast<int>(std::lround(p.second * 100.0)), 0});
    carLayer->SetGuideArrowShape(arrow);
    // The car beside the route, heading along it; the guidance line back to it.
    const std::pair<double, double> onRoute = w.Point(turn - kCarBefore), ahead = w.Point(turn - kCarBefore + 10.0);
    const double h = Heading(onRoute, ahead);
    const std::pair<double, double> car{onRoute.first - kCarAside * std::sin(h),
                                        onRoute.second + kCarAside * std::cos(h)};
    const std::pair<double, double> join = w.Point(turn - kJoinBefore);
    CVBundle line, carData, extra;
    line.SetString(CVString("geo"), CVString(GeoText({car, join}).c_str()));
    line.SetInt(CVString("nst"), 219);
    line.SetInt(CVString("fst"), 0);
    carData.SetBool(CVString("speed_hide"), true);
    carData.SetBool(CVString("compass_hide"), true);
    extra.SetBundle(CVString("guidanceline"), line);
    extra.SetBundle(CVString("carbundle"), carData);
    g_guidance.store(&extra);
    if (!pass2Added) view.control->AddLayerDraw(layer, 2, CVString("basepoi"), 0);
    const std::pair<double, double> at = w.Point(turn);
    view.Look(at.first, at.second, kArrowLevel);
    basemapframe::Settled settled = view.Settle(200);
    CMapStatus s = view.control->GetMapStatus(0);
    s.centerX = car.first;
    s.centerY = car.second;
    s.centerZ = 0.0;
    // Degrees clockwise from north.
    s.rotation = static_cast<float>(90.0 - h * 180.0 / M_PI);
    if (s.rotation < 0.0f) s.rotation += 360.0f;
    CVBundle position;
    position.SetBool(CVString("car_free"), true);
    carLayer->SetNaviCarPos(s, 0, 0, position);
    layer->Updata();
    if (settled.ok()) settled = view.Settle(200);
    g_guidance.store(nullptr);
    if (!settled.ok()) std::fprintf(stderr, "carnavidemo: %s: %s\n", out.c_str(), settled.error.c_str());
    host::Image image;
    if (!view.Read(image) || !write(out, image)) {
        std::fprintf(stderr, "carnavidemo: cannot write %s\n", out.c_str());
        return false;
    }
    // The axis without its last 5 units at either end; the band's first 100
    // units from the car towards the route's start (its middle line).
    int onAxis = 0, axisAll = 0;
    for (size_t i = 1; i < axis.size(); ++i) {
        std::pair<double, double> a = axis[i - 1], b = axis[i];
        if (i == 1) a = w.Point(turn - kBefore + 5.0);
        if (i + 1 == axis.size()) b = w.Point(turn + kAfter - 5.0);
        const std::pair<int, int> c = SegmentCount(view, image, a, b, kTopHeight, top);
        onAxis += c.first, axisAll += c.second;
    }
    const std::pair<double, double> start = shape.front();
    const double toStart = std::hypot(start.first - car.first, start.second - car.second);
    // The point d units from the car towards the route's start.
    auto toward = [&](double d) {
        const double f = toStart > 0.0 ? std::min(1.0, d / toStart) : 0.0;
        return std::make_pair(car.first + f * (start.first - car.first), car.second + f * (start.second - car.second));
    };
    // Past the car's own picture (30 units).
    const std::pair<double, double> bandStart = toward(30.0), bandEnd = toward(100.0);
    const std::pair<int, int> onBand = SegmentCount(view, image, bandStart, bandEnd, 0.0, band);
    std::printf(
        "%s: level %g at the first turn (%.0f units along the route): %d of %d pixels on the arrow's axis show style "
        "456's colour; %d of %d on the car-to-start band style 603's\n",
        out.c_str(), kArrowLevel, turn, onAxis, axisAll, onBand.first, onBand.second);
    return settled.ok() && axisAll > 0 && onAxis * 10 >= axisAll * 8 && onBand.second > 0 &&
           onBand.first * 2 >= onBand.second;
}
