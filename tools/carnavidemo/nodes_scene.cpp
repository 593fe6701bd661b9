// The route node scene of carnavidemo: the walk's shape over Monaco in
// navigation mode 2, with a "carnode" route node layer made by its class id.
// Its host answers three nodes: the start (style 375) at the shape's first
// point, a way point (style 380, type 1240) at its middle and the
// destination (style 370) at its last point. The start and the way point
// take the scene style's icons (a green and a blue disk, the way point with
// the dark delete marker beside it in mode 1); the destination takes the
// host's own image (a red disk handed to the DIY image store).
//
//   carnavidemo --nodes --units DIR --shape SHAPE.csv OUT.png
//
// Prints where each colour's pixels centre against the node's projected
// point; exit status 0 when all three sit within 3 px of theirs, else 1.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CarNaviNodeLayer.h"
#include "host/Image.h"
#include "host/Jvm.h"
#include "support/basemapframe/basemap_view.h"
#include "support/navilabel/label_style.h"

using _tavmo_framework::CCarNaviNodeLayer;

namespace {

struct Node {
    double x, y;
    int style, type;
    uint32_t rgba;
    const char* name;
};
std::vector<Node> g_nodes;

// A disk of colour rgba with a white rim, d pixels across.
bool WriteDisk(const std::string& path, int d, uint32_t rgba) {
    host::Image image;
    image.width = d;
    image.height = d;
    const double r = d / 2.0;
    for (int y = 0; y < d; ++y)
        for (int x = 0; x < d; ++x) {
            const double dist = std::hypot(x + 0.5 - r, y + 0.5 - r);
            const uint32_t c = dist > r ? 0u : dist > r - 3 ? 0xFFFFFFFFu : rgba;
            for (int shift : {24, 16, 8, 0}) image.rgba.push_back(static_cast<uint8_t>(c >> shift));
        }
    return host::WritePng(path, image);
}

std::string Geo(double x, double y) {
    return "{\"type\":1,\"parts\":[[" + std::to_string(std::llround(x * 100.0)) + "," +
           std::to_string(std::llround(y * 100.0)) + "]]}";
}

int NodeData(CVBundle& b, unsigned long, void*&) {
    CVArray<CVBundle> list;
    for (size_t i = 0; i < g_nodes.size(); ++i) {
        CVBundle e;
        e.SetString(CVString("geo"), CVString(Geo(g_nodes[i].x, g_nodes[i].y).c_str()));
        e.SetInt(CVString("in"), static_cast<int>(i));
        e.SetInt(CVString("ty"), g_nodes[i].type);
        e.SetInt(CVString("nst"), g_nodes[i].style);
        e.SetInt(CVString("fst"), 0);
        list.Add(e);
    }
    b.SetBundleArray(CVString("dataset"), list);
    return 1;
}

}  // namespace

int RunNodesScene(const std::string& units, const std::vector<std::pair<double, double>>& shape,
                  const std::string& out, bool (*write)(const std::string&, const host::Image&)) {
    if (shape.size() < 3) return 1;
    const auto& a = shape.front();
    const auto& m = shape[shape.size() / 2];
    const auto& z = shape.back();
    g_nodes = {{a.first, a.second, 375, 3, 0x20B040FFu, "start"},
               {m.first, m.second, 380, 1240, 0x2060E0FFu, "way point"},
               {z.first, z.second, 370, 3, 0xE02020FFu, "destination"}};
    char tmpl[] = "/tmp/carnavidemo_nodes_XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) return 1;
    const std::string dir = made;
    navilabel::LabelStyle style(dir);
    if (!WriteDisk(dir + "/start.png", 36, g_nodes[0].rgba) || !WriteDisk(dir + "/way.png", 28, g_nodes[1].rgba) ||
        !WriteDisk(dir + "/dest.png", 36, 0x808080FFu) || !WriteDisk(dir + "/user.png", 40, g_nodes[2].rgba) ||
        !WriteDisk(dir + "/delete.png", 16, 0x404040FFu)) {
        std::fprintf(stderr, "carnavidemo: no style pictures\n");
        return 1;
    }
    style.AddPoint(375, "start.png");
    style.AddPoint(380, "way.png");
    style.AddPoint(370, "dest.png");
    style.AddPoint(CCarNaviNodeLayer::kDeleteMarkerStyle, "delete.png");

    basemapframe::View view;
    basemapframe::Options o;
    o.units = units;
    const std::string error = view.Open(o);
    if (!error.empty()) {
        std::fprintf(stderr, "carnavidemo: the view does not open: %s\n", error.c_str());
        return 1;
    }
    // The host's own destination image, and the node switches.
    NaviDIYImageManager* store = NaviDIYImageManager::getInstance();
    std::ifstream in(dir + "/user.png", std::ios::binary);
    std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (png.empty() || store->SetImageSource(1, 1, png.data(), static_cast<unsigned>(png.size()), 1,
                                             NaviDIYImageManager::DESTPOINTKEY) != 1) {
        std::fprintf(stderr, "carnavidemo: the image store refused the destination image\n");
        return 1;
    }
    for (const CVString& key :
         {NaviDIYImageManager::STARTPOINTKEY, NaviDIYImageManager::DESTPOINTKEY, NaviDIYImageManager::WAYPOINTKEY})
        store->SetImageFlag(key, 1);

    void* layerOut = nullptr;
    if (CVComServer::ComCreateInstance(CVString(CCarNaviNodeLayer::kClassId), CVString(CCarNaviNodeLayer::kInterfaceId),
                                       &layerOut) != V_S_OK ||
        !layerOut) {
        std::fprintf(stderr, "carnavidemo: no route node layer for %s\n", CCarNaviNodeLayer::kClassId);
        return 1;
    }
    host::fake::SetString("vi/com/gdi/zgl/android/java/EnvDrawText.raster", "awt");
    auto* layer = static_cast<CCarNaviNodeLayer*>(static_cast<CBaseLayer*>(layerOut));
    layer->SetTag(CVString("carnode"));
    layer->AttachSytleMan(&style);
    layer->SetDataCallBackFunc(&NodeData);
    layer->SetMapControl(view.control);
    view.control->AddLayerDraw(layer, 0, CVString(""), 0);
    CNaviStatus navi;
    navi.words[1] = 1;
    navi.words[4] = 1;   // free view: the camera stays where the scene puts it
    navi.words[11] = 1;  // the start icon shows in mode 1 with this word
    view.control->SetNaviStatus(navi);
    // A level at which the whole shape fits in 70 % of the frame.
    double l = 1e30, t = -1e30, r = -1e30, btm = 1e30;
    for (const auto& p : shape) {
        l = std::min(l, p.first), r = std::max(r, p.first);
        btm = std::min(btm, p.second), t = std::max(t, p.second);
    }
    const double span = std::max((r - l) / (0.7 * o.width), (t - btm) / (0.7 * o.height));
    const float level = static_cast<float>(std::min(18.0, 18.0 - std::log2(std::max(span, 1e-6))));
    view.Look((l + r) / 2, (t + btm) / 2, level);
    basemapframe::Settled settled = view.Settle(200);
    CMapStatus status = view.control->GetMapStatus(0);
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    layer->Req(status);
    view.control->Update(39, 102, 0);
    if (settled.ok()) settled = view.Settle(200);
    if (!settled.ok()) std::fprintf(stderr, "carnavidemo: %s: %s\n", out.c_str(), settled.error.c_str());
    host::Image image;
    const bool read = view.Read(image) && write(out, image);
    if (!read) std::fprintf(stderr, "carnavidemo: cannot write %s\n", out.c_str());
    bool placed = read;
    std::printf("%s: level %.2f, %dx%d\n", out.c_str(), level, image.width, image.height);
    for (const Node& n : g_nodes) {
        float px = 0, py = 0;
        const bool projected = view.Project(n.x, n.y, 0.0, px, py);
        // The centre of the node colour's pixels within 40 px of its point.
        double sx = 0, sy = 0;
        int count = 0;
        for (int y = static_cast<int>(py) - 40; projected && y <= static_cast<int>(py) + 40; ++y)
            for (int x = static_cast<int>(px) - 40; x <= static_cast<int>(px) + 40; ++x)
                if (x >= 0 && y >= 0 && x < image.width && y < image.height &&
                    basemapframe::Near(image.At(x, y), n.rgba >> 8, 12))
                    sx += x, sy += y, ++count;
        const bool ok = count > 100 && std::hypot(sx / count - px, sy / count - py) <= 3.0;
        std::printf("  %s: %d pixels centred at (%.0f, %.0f), the node projects to (%.0f, %.0f)%s\n", n.name, count,
                    count ? sx / count : 0.0, count ? sy / count : 0.0, px, py, ok ? "" : ": NOT SHOWN");
        placed = placed && ok;
    }
    view.Close();
    return placed ? 0 : 1;
}
