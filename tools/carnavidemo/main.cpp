// carnavidemo: the car navigation layer's routes over Monaco as a host draws
// them. Serves a unit directory with the local data service on loopback,
// opens a map view (the real controller, data engine, democity style and
// tile layer) on an offscreen GL surface, makes the car navigation layer by
// its class id and answers its data callback with a walk's shape as route 0
// and a copy shifted north-west as route 1, in navigation mode 1 (day):
//
//   carnavidemo --units DIR --shape SHAPE.csv OUT.png [LEVEL] [--car CAR.png]
//               [--icons ICONS.png]   (the route icons, icons_scene.cpp)
//               [--names NAMES.png ROUTE.txt]   (road names, names_scene.cpp)
//               [--dest DEST.png]     (destination name and jam band, dest_scene.cpp)
//               [--halo HALO.png]     (halo and ambulance, halo_scene.cpp)
//               [--arrow ARROW.png]   (guide arrow and guidance bands, arrow_scene.cpp)
//   carnavidemo --labels --units DIR OUT.png   (the car labels, labels_scene.cpp)
//   carnavidemo --mg --units DIR OUT.png   (an MG POI and line, mg_scene.cpp)
//   carnavidemo --parking --units DIR --shape SHAPE.csv OUT.png   (parking arcs at
//               the shape's end, parking_scene.cpp)
//   carnavidemo --nodes --units DIR --shape SHAPE.csv OUT.png     (start, way point and
//               destination icons, nodes_scene.cpp)
//   SHAPE.csv: lon,lat per line (GCJ-02), as replay_trace --shape writes it
//
// The view looks at the middle of the shape at LEVEL (17). Writes OUT.png
// with the manifest's attribution as its Copyright text and prints how many
// shape points inside the frame show style 599's colour (the selected route
// in mode 1). With --car, then looks at the shape's start and writes CAR.png:
// the car placed there, heading along the first segment, with a GPS fix at
// 18.25 m/s under a limit of 60 km/h: the red speed logo (base 1027, arrow
// 407, plate 409, "65") and the compass dial 1028 with its four letters; it
// prints how many pixels near the car show 1027's colour and how many on the
// dial's circle show 1028's. Exit status: 0 when at least 90 % of the route
// points do and both car counts pass, 1 when not or the view or a frame
// fails, 2 on a usage error.
#include <cjson/cJSON.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "support/basemapframe/basemap_view.h"

extern std::atomic<const CVBundle*> g_ambulance;
extern std::atomic<const CVBundle*> g_guidance;

namespace {

constexpr int kWidth = 1024, kHeight = 768;
// Route 1's offset from route 0 (north-west, across the walk's course), map
// units: about two band widths apart at level 17.
constexpr double kShiftX = -80.0, kShiftY = 80.0;

struct Point {
    double x, y;  // map units
};

std::vector<Point> g_shape;
// Whether the host's answer carries the car's data.
bool g_withCar = false;
constexpr double kCarSpeed = 18.25, kCarLimit = 60.0;  // m/s, km/h

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The shape in map units; empty when the file has fewer than two points or
// a line that does not convert.
std::vector<Point> ReadShape(const std::string& path) {
    std::vector<Point> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        double lon = 0, lat = 0;
        if (line.empty()) continue;
        Point p{};
        if (std::sscanf(line.c_str(), "%lf,%lf", &lon, &lat) != 2 ||
            walk_navi::coordtrans("gcj02ll", "zq09mc", lon, lat, p.x, p.y) != 1 || !std::isfinite(p.x) ||
            !std::isfinite(p.y))
            return {};
        out.push_back(p);
    }
    if (out.size() < 2) out.clear();
    return out;
}

void AddArray(CVBundle& b, const std::string& key, const std::vector<double>& values) {
    CVArray<double> a;
    for (double v : values) a.Add(v);
    b.SetDoubleArray(CVString(key.c_str()), a);
}

// The host's answer: version 1, route 0 the shape (style 598, a node mark of
// style 659 at its end), route 1 the shifted copy (611), shapes in hundredths.
int RouteData(CVBundle& b, unsigned long, void*&) {
    b.SetInt(CVString("version"), 1);
    b.SetInt(CVString("count"), 2);
    b.SetInt(CVString("current_route_index"), 0);
    b.SetInt(CVString("highlight_route_index"), 0);
    const int n = static_cast<int>(g_shape.size());
    for (int r = 0; r < 2; ++r) {
        std::vector<double> shape, index;
        for (int i = 0; i < n; ++i) {
            shape.insert(shape.end(), {std::round((g_shape[i].x + r * kShiftX) * 100.0),
                                       std::round((g_shape[i].y + r * kShiftY) * 100.0), 0.0});
            index.push_back(i);
        }
        const std::string k = std::to_string(r);
        AddArray(b, "shape_" + k, shape);
        AddArray(b, "index_" + k, index);
        AddArray(b, "style_" + k, {0.0, n - 1.0, r == 0 ? 598.0 : 611.0});
        AddArray(b, "node_" + k, {g_shape.back().x + r * kShiftX, g_shape.back().y + r * kShiftY, 0.0, 659.0});
    }
    if (const CVBundle* a = g_ambulance.load()) b.SetBundle(CVString("ambulance"), *a);
    if (g_withCar) {
        CVBundle car;
        car.SetFloat(CVString("originvel"), static_cast<float>(kCarSpeed));
        car.SetBool(CVString("gps"), true);
        car.SetFloat(CVString("speed_limit"), static_cast<float>(kCarLimit));
        b.SetBundle(CVString("carbundle"), car);
    }
    if (const CVBundle* g = g_guidance.load()) {
        for (const char* key : {"guidanceline", "carbundle"})
            if (const CVBundle* v = g->GetBundle(CVString(key))) b.SetBundle(CVString(key), *v);
        b.SetBool(CVString("free_flag"), true);
        b.SetBool(CVString("start_end"), true);
    }
    return 1;
}

const std::string& Pack() {
    static const std::string pack = ReadText(std::string(VI_SOURCE_TREE) + "/tools/stylegen/packs/democity.json");
    return pack;
}

// 0xRRGGBB of the democity pack's "walk" point style id; false without one.
bool PointColour(int id, unsigned int& rgb) {
    cJSON* j = cJSON_Parse(Pack().c_str());
    cJSON* p =
        cJSON_GetObjectItem(cJSON_GetObjectItem(cJSON_GetObjectItem(j, "walk"), "points"), std::to_string(id).c_str());
    const char* colour = cJSON_GetStringValue(cJSON_GetObjectItem(p, "colour"));
    const bool ok = colour && colour[0] == '#';
    if (ok) rgb = basemapframe::Rgb(colour);
    cJSON_Delete(j);
    return ok;
}

std::string Attribution(const std::string& units) {
    cJSON* j = cJSON_Parse(ReadText(units + "/manifest.json").c_str());
    const char* a = cJSON_GetStringValue(cJSON_GetObjectItem(j, "attribution"));
    std::string out = a ? a : "";
    cJSON_Delete(j);
    return out;
}

// UTF-8 text as Latin-1 (the text chunk's encoding), '?' for what it lacks.
std::string Latin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else if ((c & 0xC0) != 0x80) {
            out += '?';
        }
    }
    return out;
}

// Writes image as PNG with a "Copyright" text chunk (Latin-1) after the header chunk.
bool WritePngWithText(const std::string& path, const host::Image& image, const std::string& text) {
    if (!host::WritePng(path, image)) return false;
    std::string data = ReadText(path);
    const size_t at = 8 + 4 + 4 + 13 + 4;  // signature, then the header chunk
    if (data.size() < at) return false;
    const std::string body = "tEXt" + std::string("Copyright", 10) + Latin1(text);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    auto be = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    data.insert(at, be(static_cast<uint32_t>(body.size() - 4)) + body + be(static_cast<uint32_t>(crc)));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: carnavidemo --units DIR --shape SHAPE.csv OUT.png [LEVEL] [--car CAR.png] [--icons ICONS.png]\n"
        "                   [--names NAMES.png ROUTE.txt] [--dest DEST.png] [--halo HALO.png] [--arrow ARROW.png]\n"
        "       carnavidemo --labels --units DIR OUT.png\n"
        "       carnavidemo --mg --units DIR OUT.png\n"
        "       carnavidemo --parking --units DIR --shape SHAPE.csv OUT.png\n"
        "       carnavidemo --nodes --units DIR --shape SHAPE.csv OUT.png\n");
    return 2;
}

}  // namespace

// (Also used by halo_scene.cpp.)
uint32_t PixelAt(const host::Image& image, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * image.width + x) * 4;
    return (uint32_t{image.rgba[i]} << 24) | (uint32_t{image.rgba[i + 1]} << 16) | (uint32_t{image.rgba[i + 2]} << 8) |
           image.rgba[i + 3];
}

// Pixels of image within the ring r0 <= d <= r1 around (cx, cy), and how
// many of them are near rgb.
std::pair<int, int> RingCount(const host::Image& image, float cx, float cy, float r0, float r1, unsigned int rgb) {
    int all = 0, near = 0;
    for (int y = static_cast<int>(cy - r1); y <= static_cast<int>(cy + r1) + 1; ++y)
        for (int x = static_cast<int>(cx - r1); x <= static_cast<int>(cx + r1) + 1; ++x) {
            const float d = std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy);
            if (d < r0 || d > r1 || x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
            ++all;
            if (basemapframe::Near(PixelAt(image, x, y), rgb, 12)) ++near;
        }
    return {near, all};
}

namespace {

// The car at the shape's start, heading along its first segment, free of
// the map centre; the view looks at it. Writes out; true when the logo's
// base and the compass dial show their colours around the car's point.
bool CarFrame(basemapframe::View& view, CBaseLayer* layer, float level, const std::string& out,
              const std::string& attribution) {
    unsigned int base = 0, dial = 0;
    if (!PointColour(1027, base) || !PointColour(1028, dial)) {
        std::fprintf(stderr, "carnavidemo: the democity pack has no style 1027 or 1028\n");
        return false;
    }
    const Point start = g_shape[0], next = g_shape[1];
    g_withCar = true;
    view.control->AddLayerDraw(layer, 2, CVString("basepoi"), 0);
    view.Look(start.x, start.y, level);
    basemapframe::Settled settled = view.Settle(200);
    CMapStatus car = view.control->GetMapStatus(0);
    car.centerX = start.x;
    car.centerY = start.y;
    car.centerZ = 0.0;
    // Degrees clockwise from north.
    car.rotation = static_cast<float>(std::atan2(next.x - start.x, next.y - start.y) * 180.0 / M_PI);
    if (car.rotation < 0.0f) car.rotation += 360.0f;
    CVBundle position;
    position.SetBool(CVString("car_free"), true);
    auto* carLayer = dynamic_cast<CZCarNavigationLayer*>(layer);
    if (!carLayer) return false;
    carLayer->SetNaviCarPos(car, 0, 0, position);
    layer->Updata();
    if (settled.ok()) settled = view.Settle(200);
    if (!settled.ok()) std::fprintf(stderr, "carnavidemo: %s: %s\n", out.c_str(), settled.error.c_str());
    host::Image image;
    float sx = 0, sy = 0;
    if (!view.Read(image) || !WritePngWithText(out, image, attribution)) {
        std::fprintf(stderr, "carnavidemo: cannot write %s\n", out.c_str());
        return false;
    }
    if (!view.Project(start.x, start.y, 0.0, sx, sy)) {
        std::fprintf(stderr, "carnavidemo: the shape's start does not project\n");
        return false;
    }
    // The base disc (88 px drawn at 1 / 1.1, a 2 px rim) outside the speed
    // number; the dial's rim (176 px, 11 px wide).
    const std::pair<int, int> logo = RingCount(image, sx, sy, 31.0f, 37.0f, base);
    const std::pair<int, int> rim = RingCount(image, sx, sy, 79.0f, 86.0f, dial);
    std::printf(
        "%s: car at (%.0f, %.0f) heading %.0f: %d of %d pixels around it show style 1027's colour, "
        "%d of %d on the dial's circle style 1028's\n",
        out.c_str(), sx, sy, car.rotation, logo.first, logo.second, rim.first, rim.second);
    return settled.ok() && logo.first * 2 >= logo.second && rim.first * 2 >= rim.second;
}

std::string g_attribution;

bool WriteWithAttribution(const std::string& path, const host::Image& image) {
    return WritePngWithText(path, image, g_attribution);
}

}  // namespace

bool RouteIconFrame(basemapframe::View& view, const std::vector<std::pair<double, double>>& shape,
                    const std::string& out, bool (*colour)(int, unsigned int&),
                    bool (*write)(const std::string&, const host::Image&));

int RunLabelScene(const std::string& units, const std::string& out);
int RunMGScene(const std::string& units, const std::string& out,
               bool (*write)(const std::string&, const host::Image&));
int RunParkingScene(const std::string& units, double endX, double endY, const std::string& out,
                    bool (*write)(const std::string&, const host::Image&));
int RunNodesScene(const std::string& units, const std::vector<std::pair<double, double>>& shape,
                  const std::string& out, bool (*write)(const std::string&, const host::Image&));

bool RouteNameFrame(basemapframe::View& view, const std::vector<std::pair<double, double>>& shape,
                    const std::string& routeText, const std::string& out,
                    bool (*write)(const std::string&, const host::Image&));

bool DestJamFrame(basemapframe::View& view, const std::vector<std::pair<double, double>>& shape, float level,
                  const std::string& out, bool (*write)(const std::string&, const host::Image&));

bool HaloFrame(basemapframe::View& view, CBaseLayer* layer, const std::vector<std::pair<double, double>>& shape,
               float level, bool carPassAdded, const std::string& out, bool (*colour)(int, unsigned int&),
               bool (*write)(const std::string&, const host::Image&));

bool ArrowFrame(basemapframe::View& view, CBaseLayer* layer, const std::vector<std::pair<double, double>>& shape,
                bool pass2Added, const std::string& out, bool (*colour)(int, unsigned int&),
                bool (*write)(const std::string&, const host::Image&));

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--labels" && std::string(argv[2]) == "--units") {
        if (!std::getenv("VI_SOURCE_DIR")) setenv("VI_SOURCE_DIR", VI_SOURCE_TREE, 1);
        return RunLabelScene(argv[3], argv[4]);
    }
    if (argc == 5 && std::string(argv[1]) == "--mg" && std::string(argv[2]) == "--units") {
        if (!std::getenv("VI_SOURCE_DIR")) setenv("VI_SOURCE_DIR", VI_SOURCE_TREE, 1);
        g_attribution = Attribution(argv[3]);
        return RunMGScene(argv[3], argv[4], &WriteWithAttribution);
    }
    if (argc == 7 && std::string(argv[1]) == "--parking" && std::string(argv[2]) == "--units" &&
        std::string(argv[4]) == "--shape") {
        if (!std::getenv("VI_SOURCE_DIR")) setenv("VI_SOURCE_DIR", VI_SOURCE_TREE, 1);
        g_shape = ReadShape(argv[5]);
        if (g_shape.empty()) return Usage();
        g_attribution = Attribution(argv[3]);
        return RunParkingScene(argv[3], g_shape.back().x, g_shape.back().y, argv[6], &WriteWithAttribution);
    }
    if (argc == 7 && std::string(argv[1]) == "--nodes" && std::string(argv[2]) == "--units" &&
        std::string(argv[4]) == "--shape") {
        if (!std::getenv("VI_SOURCE_DIR")) setenv("VI_SOURCE_DIR", VI_SOURCE_TREE, 1);
        g_shape = ReadShape(argv[5]);
        if (g_shape.empty()) return Usage();
        g_attribution = Attribution(argv[3]);
        std::vector<std::pair<double, double>> shape;
        for (const auto& p : g_shape) shape.emplace_back(p.x, p.y);
        return RunNodesScene(argv[3], shape, argv[6], &WriteWithAttribution);
    }
    if (argc < 6 || std::string(argv[1]) != "--units" || std::string(argv[3]) != "--shape") return Usage();
    const std::string units = argv[2], out = argv[5];
    float level = 17.0f;
    std::string carOut, iconsOut, namesOut, namesRoute, destOut, haloOut, arrowOut;
    int at = 6;
    if (at < argc && std::string(argv[at]) != "--car" && std::string(argv[at]) != "--icons" &&
        std::string(argv[at]) != "--names" && std::string(argv[at]) != "--dest" && std::string(argv[at]) != "--halo" &&
        std::string(argv[at]) != "--arrow") {
        if (std::sscanf(argv[at], "%f", &level) != 1 || !(level >= 3.0f && level <= 21.0f)) return Usage();
        ++at;
    }
    if (at + 1 < argc && std::string(argv[at]) == "--car") carOut = argv[at + 1], at += 2;
    if (at + 1 < argc && std::string(argv[at]) == "--icons") iconsOut = argv[at + 1], at += 2;
    if (at + 2 < argc && std::string(argv[at]) == "--names")
        namesOut = argv[at + 1], namesRoute = argv[at + 2], at += 3;
    if (at + 1 < argc && std::string(argv[at]) == "--dest") destOut = argv[at + 1], at += 2;
    if (at + 1 < argc && std::string(argv[at]) == "--halo") haloOut = argv[at + 1], at += 2;
    if (at + 1 < argc && std::string(argv[at]) == "--arrow") arrowOut = argv[at + 1], at += 2;
    if (at != argc) return Usage();
    if (!std::getenv("VI_SOURCE_DIR")) setenv("VI_SOURCE_DIR", VI_SOURCE_TREE, 1);
    g_shape = ReadShape(argv[4]);
    if (g_shape.empty()) {
        std::fprintf(stderr, "carnavidemo: %s holds no shape of two or more GCJ-02 points\n", argv[4]);
        return 1;
    }
    unsigned int routeColour = 0;
    if (!PointColour(599, routeColour)) {
        std::fprintf(stderr, "carnavidemo: the democity pack has no style 599\n");
        return 1;
    }

    basemapframe::View view;
    basemapframe::Options o;
    o.units = units;
    o.width = kWidth;
    o.height = kHeight;
    const std::string error = view.Open(o);
    if (!error.empty()) {
        std::fprintf(stderr, "carnavidemo: the view does not open: %s\n", error.c_str());
        return 1;
    }
    void* made = nullptr;
    if (CVComServer::ComCreateInstance(CVString(CZCarNavigationLayer::kClassId),
                                       CVString(CZCarNavigationLayer::kInterfaceId), &made) != V_S_OK ||
        !made) {
        std::fprintf(stderr, "carnavidemo: no car navigation layer for %s\n", CZCarNavigationLayer::kClassId);
        return 1;
    }
    // Real letters for a person to read.
    host::fake::SetString("vi/com/gdi/zgl/android/java/EnvDrawText.raster", "awt");
    // The view owns the layer from here.
    auto* layer = static_cast<CBaseLayer*>(made);
    layer->SetTag(CVString("carnaviroute"));
    layer->AttachSytleMan(view.control->GetStyle());
    layer->SetDataCallBackFunc(&RouteData);
    layer->SetMapControl(view.control);
    view.control->AddLayerReq(layer, CVString(""), 0);
    // Pass 1 the selected route, then pass 3 the others: a route's strip
    // leaves its stencil bit, so the route drawn first stays on top where
    // routes meet. Both under the base POI layer's icons and names.
    view.control->AddLayerDraw(layer, 1, CVString("basepoi"), 1);
    view.control->AddLayerDraw(layer, 3, CVString("basepoi"), 1);
    double x0 = g_shape[0].x, x1 = x0, y0 = g_shape[0].y, y1 = y0;
    for (const Point& p : g_shape)
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    view.Look((x0 + x1) / 2, (y0 + y1) / 2, level);
    basemapframe::Settled settled = view.Settle(200);
    // Navigation mode 1 in free view: the view is the host's, not the car's
    // (requests go out as the view changes, with no driving delay).
    CNaviStatus navi;
    navi.words[1] = 1;
    navi.words[4] = 1;
    view.control->SetNaviStatus(navi);
    layer->Updata();
    if (settled.ok()) settled = view.Settle(200);
    if (!settled.ok()) std::fprintf(stderr, "carnavidemo: %s: %s\n", out.c_str(), settled.error.c_str());
    host::Image image;
    if (!view.Read(image) || !WritePngWithText(out, image, Attribution(units))) {
        std::fprintf(stderr, "carnavidemo: cannot write %s\n", out.c_str());
        return 1;
    }
    int inside = 0, shown = 0;
    for (const Point& p : g_shape) {
        float sx = 0, sy = 0;
        if (!view.Project(p.x, p.y, 0.0, sx, sy)) continue;
        const int px = static_cast<int>(std::lround(sx)), py = static_cast<int>(std::lround(sy));
        if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
        ++inside;
        if (basemapframe::Near(PixelAt(image, px, py), routeColour, 12)) ++shown;
    }
    std::printf("%s: level %g, %dx%d, %d frames drawn: %d of %d shape points in the frame show style 599's colour\n",
                out.c_str(), level, image.width, image.height, settled.frames, shown, inside);
    const bool routeShown = inside > 0 && shown * 10 >= inside * 9;
    g_attribution = Attribution(units);
    std::vector<std::pair<double, double>> shape;
    for (const Point& p : g_shape) shape.emplace_back(p.x, p.y);
    const bool iconsShown =
        iconsOut.empty() || RouteIconFrame(view, shape, iconsOut, &PointColour, &WriteWithAttribution);
    const bool namesShown =
        namesOut.empty() || RouteNameFrame(view, shape, namesRoute, namesOut, &WriteWithAttribution);
    const bool destShown = destOut.empty() || DestJamFrame(view, shape, level, destOut, &WriteWithAttribution);
    const bool carShown = carOut.empty() || CarFrame(view, layer, level, carOut, Attribution(units));
    const bool haloShown =
        haloOut.empty() || HaloFrame(view, layer, shape, level, !carOut.empty(), haloOut, &PointColour, &WriteWithAttribution);
    const bool arrowShown = arrowOut.empty() || ArrowFrame(view, layer, shape, !carOut.empty() || !haloOut.empty(),
                                                           arrowOut, &PointColour, &WriteWithAttribution);
    view.Close();
    return routeShown && iconsShown && namesShown && destShown && carShown && haloShown && arrowShown ? 0 : 1;
}
