// The route icon layer's scene of carnavidemo: over the routes of the main
// scene (same view, navigation mode 1), the layer made by its class id and
// added with the tag "routeicon" answers the base POI layer's label pass
// with icons on route 0's shape: a camera with a limit of 60 (style 1040),
// a traffic incident on the route (1041), a traffic light (376), an
// entrance (373) and an exit (374), in democity's colours.
//
//   carnavidemo --units DIR --shape SHAPE.csv OUT.png [LEVEL] --icons ICONS.png
//
// Prints how often the host was asked and, per icon, how many pixels
// around its point show its style's colour.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"
#include "support/basemapframe/basemap_view.h"

namespace {

struct IconPoint {
    const char* what;
    int style;
    double at;  // fraction of the shape's points
    _VPoint3 position{0, 0, 0};
};

std::vector<IconPoint> g_icons;
std::atomic<int> g_asked{0};

std::string Pos(const _VPoint3& p) {
    return "\"x\":" + std::to_string(p.x) + ",\"y\":" + std::to_string(p.y) + ",\"z\":0";
}

std::string Flat(const _VPoint3& p) { return std::to_string(p.x) + "," + std::to_string(p.y) + ",0"; }

// The host's answer to the label pass: g_icons[0] the camera, [1] the
// incident, [2] the light, [3] the entrance, [4] the exit.
int IconData(CVBundle& b, unsigned long, void*&) {
    ++g_asked;
    const std::string reply = "{\"current_route_index\":0,\"camera\":[{\"style\":1040,\"speed_limit\":60,\"uid\":7," +
                              Pos(g_icons[0].position) + "}],\"re\":[{\"d\":1,\"s\":1041,\"or\":1,\"clickable\":1," +
                              "\"idl\":11," + Pos(g_icons[1].position) + "}],\"light\":[{" + Pos(g_icons[2].position) +
                              "}],\"entrances\":[" + Flat(g_icons[3].position) + "],\"exits\":[" +
                              Flat(g_icons[4].position) + "]}";
    return b.InitWithString(CVString(reply.c_str())) ? 1 : 0;
}

}  // namespace

// Adds the route icon layer to view (the main scene's, routes shown) with
// icons on shape (map units) and writes out with write; true when every
// icon shows its style's colour (colour) around its point.
bool RouteIconFrame(basemapframe::View& view, const std::vector<std::pair<double, double>>& shape,
                    const std::string& out, bool (*colour)(int, unsigned int&),
                    bool (*write)(const std::string&, const host::Image&)) {
    g_icons = {{"camera", 1040, 0.35},
               {"incident", 1041, 0.5},
               {"light", 376, 0.65},
               {"entrance", 373, 0.54},
               {"exit", 374, 0.58}};
    const size_t n = shape.size();
    for (IconPoint& i : g_icons) {
        const auto& p = shape[std::min(n - 1, static_cast<size_t>(i.at * static_cast<double>(n - 1)))];
        i.position = _VPoint3{static_cast<int>(std::lround(p.first * 100.0)),
                              static_cast<int>(std::lround(p.second * 100.0)), 0};
    }
    void* made = nullptr;
    if (CVComServer::ComCreateInstance(CVString(CRouteIconLayer::kClassId), CVString(CRouteIconLayer::kInterfaceId),
                                       &made) != V_S_OK ||
        !made) {
        std::fprintf(stderr, "carnavidemo: no route icon layer for %s\n", CRouteIconLayer::kClassId);
        return false;
    }
    // The view owns the layer from here.
    auto* layer = static_cast<CRouteIconLayer*>(static_cast<CBaseLayer*>(made));
    layer->SetTag(CVString("routeicon"));
    layer->AttachSytleMan(view.control->GetStyle());
    layer->SetDataCallBackFunc(&IconData);
    layer->SetMapControl(view.control);
    view.control->AddLayerReq(layer, CVString(""), 0);
    // Pass 2 the icons, pass 3 the over-route ones: over the routes, under
    // the base POI layer's icons and names.
    view.control->AddLayerDraw(layer, 2, CVString("basepoi"), 1);
    view.control->AddLayerDraw(layer, 3, CVString("basepoi"), 1);
    // The base POI layer's next label pass asks the layer.
    view.control->Update(65289, 11, 0);
    basemapframe::Settled settled = view.Settle(200);
    if (!settled.ok()) std::fprintf(stderr, "carnavidemo: %s: %s\n", out.c_str(), settled.error.c_str());
    host::Image image;
    if (!view.Read(image) || !write(out, image)) {
        std::fprintf(stderr, "carnavidemo: cannot write %s\n", out.c_str());
        return false;
    }
    std::printf("%s: level %g, %d frames drawn, the host asked %d times\n", out.c_str(),
                view.control->GetMapStatus(0).level, settled.frames, g_asked.load());
    bool all = settled.ok() && g_asked > 0;
    for (const IconPoint& i : g_icons) {
        unsigned int rgb = 0;
        float sx = 0, sy = 0;
        int near = 0;
        if (colour(i.style, rgb) && view.Project(i.position.x / 100.0, i.position.y / 100.0, 0.0, sx, sy)) {
            // Centred on the point or standing on it.
            for (int y = static_cast<int>(sy) - 48; y <= static_cast<int>(sy) + 24; ++y)
                for (int x = static_cast<int>(sx) - 24; x <= static_cast<int>(sx) + 24; ++x)
                    if (x >= 0 && y >= 0 && x < image.width && y < image.height &&
                        basemapframe::Near(image.At(x, y), rgb, 12))
                        ++near;
        }
        std::printf("%s: %s (style %u) at (%.0f, %.0f): %d pixels of its colour\n", out.c_str(), i.what,
                    static_cast<unsigned>(i.style), sx, sy, near);
        all = all && near >= 100;
    }
    return all;
}
