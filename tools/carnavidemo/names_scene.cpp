// The road-name scene of carnavidemo: over the routes of the main scene, a
// route icon layer made by its class id (tag "routeicon") answers the base
// POI layer's label pass with three road names on route 0, the named steps
// of a walk's route text nearest the middle of each third of the shape,
// each over that third; the layer fits them glyph by glyph along the route.
//
//   carnavidemo --units DIR --shape SHAPE.csv OUT.png [LEVEL] --names NAMES.png ROUTE.txt
//
// Prints every name shown with its glyph count and how far its glyph
// centres lie from the route's projection; fails when none is shown or a
// glyph lies more than 4 px off the route.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"
#include "support/basemapframe/basemap_view.h"

namespace {

struct Step {
    std::string name;
    double from, to;  // metres along the walk
};

std::vector<Step> g_steps;
std::vector<std::string> g_names;
std::vector<_VPoint3> g_nameShape;
std::atomic<int> g_namesAsked{0};

// The steps of a walkroute text ("NN. NAME   DIST m  then ..."), unnamed
// ways left out.
std::vector<Step> ReadSteps(const std::string& path) {
    std::vector<Step> out;
    std::ifstream in(path);
    std::string line;
    double at = 0.0;
    while (std::getline(in, line)) {
        const size_t dot = line.find(". ");
        const size_t m = line.find(" m  then");
        if (dot == std::string::npos || m == std::string::npos || dot > 4) continue;
        size_t numberAt = line.find_last_of(' ', m - 1);
        if (numberAt == std::string::npos || numberAt <= dot) continue;
        const double metres = std::atof(line.c_str() + numberAt + 1);
        std::string name = line.substr(dot + 2, numberAt - dot - 2);
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty() && name[0] != '(') out.push_back({name, at, at + metres});
        at += metres;
    }
    return out;
}

// The named step nearest to metre m.
std::string NameNear(double m) {
    const Step* best = nullptr;
    double gap = 0.0;
    for (const Step& s : g_steps) {
        const double d = m < s.from ? s.from - m : (m > s.to ? m - s.to : 0.0);
        if (!best || d < gap) best = &s, gap = d;
    }
    return best ? best->name : std::string();
}

void AddPoints(CVBundle& b, const std::string& key, const std::vector<_VPoint3>& shape) {
    CVArray<double> a;
    for (const _VPoint3& p : shape) {
        a.Add(p.x);
        a.Add(p.y);
        a.Add(p.z);
    }
    b.SetDoubleArray(CVString(key.c_str()), a);
}

// Route 0 the shape with the three names over its thirds; route 1 the
// shifted copy without names.
int NameData(CVBundle& b, unsigned long, void*&) {
    ++g_namesAsked;
    b.SetInt(CVString("current_route_index"), 0);
    b.SetInt(CVString("highlight_route_index"), 0);
    b.SetInt(CVString("version"), 1);
    b.SetInt(CVString("route_count"), 1);
    AddPoints(b, "shape_0", g_nameShape);
    CVArray<CVString> names;
    CVArray<double> index;
    const int last = static_cast<int>(g_nameShape.size()) - 1;
    for (size_t k = 0; k < g_names.size(); ++k) {
        names.Add(CVString(g_names[k].c_str()));
        index.Add(static_cast<double>(last * static_cast<int>(k) / 3));
        index.Add(static_cast<double>(last * static_cast<int>(k + 1) / 3));
    }
    b.SetStringArray(CVString("name_0"), names);
    b.SetDoubleArray(CVString("index_0"), index);
    return 1;
}

float DistanceToSegment(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay, q = dx * dx + dy * dy;
    float t = q > 0.0f ? ((px - ax) * dx + (py - ay) * dy) / q : 0.0f;
    t = std::max(0.0f, std::min(1.0f, t));
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

}  // namespace

// Adds the road-name layer to view over shape (map units) with the names of
// the route text routeText, settles at level 17 and writes out with write;
// true when at least one name shows and every shown glyph lies on the route.
bool RouteNameFrame(basemapframe::View& view, const std::vector<std::pair<double, double>>& shape,
                    const std::string& routeText, const std::string& out,
                    bool (*write)(const std::string&, const host::Image&)) {
    g_steps = ReadSteps(routeText);
    if (g_steps.empty() || shape.size() < 4) {
        std::fprintf(stderr, "carnavidemo: %s holds no named step\n", routeText.c_str());
        return false;
    }
    const double total = g_steps.back().to;
    g_names.clear();
    for (int k = 0; k < 3; ++k) g_names.push_back(NameNear(total * (2 * k + 1) / 6.0));
    g_nameShape.clear();
    for (const auto& p : shape)
        g_nameShape.push_back(_VPoint3{static_cast<int>(std::lround(p.first * 100.0)),
                                       static_cast<int>(std::lround(p.second * 100.0)), 0});
    void* made = nullptr;
    if (CVComServer::ComCreateInstance(CVString(CRouteIconLayer::kClassId), CVString(CRouteIconLayer::kInterfaceId),
                                       &made) != V_S_OK ||
        !made) {
        std::fprintf(stderr, "carnavidemo: no route icon layer for %s\n", CRouteIconLayer::kClassId);
        return false;
    }
    auto* layer = static_cast<CRouteIconLayer*>(static_cast<CBaseLayer*>(made));
    layer->SetTag(CVString("routeicon"));
    layer->AttachSytleMan(view.control->GetStyle());
    layer->SetDataCallBackFunc(&NameData);
    layer->SetMapControl(view.control);
    view.control->AddLayerReq(layer, CVString(""), 0);
    view.control->AddLayerDraw(layer, 2, CVString("basepoi"), 1);
    double x0 = shape[0].first, x1 = x0, y0 = shape[0].second, y1 = y0;
    for (const auto& p : shape)
        x0 = std::min(x0, p.first), x1 = std::max(x1, p.first), y0 = std::min(y0, p.second),
        y1 = std::max(y1, p.second);
    view.Look((x0 + x1) / 2, (y0 + y1) / 2, 17.0f);
    view.control->Update(65289, 11, 0);
    basemapframe::Settled settled = view.Settle(200);
    if (!settled.ok()) std::fprintf(stderr, "carnavidemo: %s: %s\n", out.c_str(), settled.error.c_str());
    host::Image image;
    if (!view.Read(image) || !write(out, image)) {
        std::fprintf(stderr, "carnavidemo: cannot write %s\n", out.c_str());
        return false;
    }
    std::printf("%s: level %g, the host asked %d times; names %s | %s | %s\n", out.c_str(),
                view.control->GetMapStatus(0).level, g_namesAsked.load(), g_names[0].c_str(), g_names[1].c_str(),
                g_names[2].c_str());
    std::vector<std::pair<float, float>> route;
    for (const auto& p : shape) {
        float sx = 0, sy = 0;
        if (view.Project(p.first, p.second, 0.0, sx, sy)) route.emplace_back(sx, sy);
    }
    int shown = 0;
    bool onRoute = route.size() >= 2;
    CRouteIconData* data = layer->ShownData();
    if (data)
        for (const auto& entry : data->routeNameArcs) {
            const _tavmo_framework::sArcMark& arc = entry.second;
            float worst = 0.0f;
            for (int j = 0; j < arc.glyphPos.GetSize(); ++j) {
                float sx = 0, sy = 0;
                if (!view.Project(arc.anchorX + arc.glyphPos[j].x, arc.anchorY + arc.glyphPos[j].y, 0.0, sx, sy)) {
                    worst = 1e9f;
                    continue;
                }
                float best = 1e9f;
                for (size_t k = 1; k < route.size(); ++k)
                    best = std::min(best, DistanceToSegment(sx, sy, route[k - 1].first, route[k - 1].second,
                                                            route[k].first, route[k].second));
                worst = std::max(worst, best);
            }
            std::string text;
            for (int c = 0; c < arc.text.GetLength(); ++c) {
                const unsigned short u = arc.text[c];
                text += u < 128 ? static_cast<char>(u) : '?';
            }
            std::printf("%s: \"%s\": %d glyphs, at most %.1f px off the route\n", out.c_str(), text.c_str(),
                        arc.glyphPos.GetSize(), worst);
            ++shown;
            onRoute = onRoute && worst <= 4.0f;
        }
    std::printf("%s: %d of 3 names shown\n", out.c_str(), shown);
    return settled.ok() && shown > 0 && onRoute;
}
