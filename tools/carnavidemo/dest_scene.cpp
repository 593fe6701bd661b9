// The destination-name and jam-band scene of carnavidemo: over the routes of
// the main scene (same view, navigation mode 1), a route icon layer made by
// its class id answers the base POI layer's label pass with the destination
// name "Musée Océanographique" at route 0's end ("dn") and a jam of two
// pieces over a stretch of it ("jr", 62 % to 78 % of the shape). The scene's
// style answers the view's style for everything but the destination-name
// font 61180 and the jam line styles 501 and 502, whose textures are red and
// dark-red stripes made in memory.
//
//   carnavidemo --units DIR --shape SHAPE.csv OUT.png [LEVEL] --dest DEST.png
//
// Prints how many pixels below the end show the name's colour and how many
// shape points of the jam stretch show a stripe colour.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"
#include "support/basemapframe/basemap_view.h"

namespace {

constexpr unsigned int kNameColour = 0x1A237E;  // the name's text
constexpr unsigned int kStripeA = 0xE01010, kStripeB = 0x801010;
const char* const kStripeImage = "demo_jam_stripe.png";

std::vector<std::pair<double, double>> g_destShape;
std::atomic<int> g_destAsked{0};

// The view's style, with the scene's font and jam lines.
class DestSceneStyle : public IVStyleInterface {
public:
    explicit DestSceneStyle(IVStyleInterface* base) : m_base(base) {
        m_font.nKind = MAPDIS_FONT;
        m_font.nSize = 22;
        m_font.nWeight = 1;
        m_font.nHaloWidth = 3;
        // Alpha in the top byte, red in the lowest.
        m_font.clrText = 0xFF000000u | ((kNameColour & 0xFF) << 16) | (kNameColour & 0xFF00) | (kNameColour >> 16);
        m_font.clrHalo = 0xFFFFFFFFu;
        m_line.nKind = MAPDIS_LINE;
        m_line.strImage = CVString(kStripeImage);
    }
    void* GetResParam(unsigned int id, unsigned int level, EMAPDISSTYLE kind, EMAPSCENE scene) override {
        if (kind == MAPDIS_FONT && id == 61180) return &m_font;
        if (kind == MAPDIS_LINE && (id == 501 || id == 502)) return &m_line;
        return m_base->GetResParam(id, level, kind, scene);
    }
    int LoadImage(const CVString& name, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE scene) override {
        if (name != CVString(kStripeImage)) return m_base->LoadImage(name, image, scene);
        // 8 x 32: rows alternate the two stripe colours every 8 (v runs along the band).
        if (!image) image = std::make_shared<_tavmo_vi::VImage>();
        image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, 8, 32);
        image->AllocPixels();
        unsigned char* px = image->GetPixels();
        if (!px) return 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 8; ++x) {
                const unsigned int c = (y / 8) % 2 ? kStripeB : kStripeA;
                unsigned char* p = px + (y * 8 + x) * 4;
                p[0] = static_cast<unsigned char>(c >> 16);
                p[1] = static_cast<unsigned char>(c >> 8);
                p[2] = static_cast<unsigned char>(c);
                p[3] = 255;
            }
        return 1;
    }
    void* GetPointDrawParam(int id) override { return m_base->GetPointDrawParam(id); }
    void* GetFontDrawParam(int id) override { return m_base->GetFontDrawParam(id); }
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE s, unsigned int l) override {
        return m_base->GetBackGroundColorByLevel(s, l);
    }
    int LoadXml(const CVString& n, unsigned char** out, EMAPSCENE s) override { return m_base->LoadXml(n, out, s); }
    bool DecodeImageSize(const CVString& n, int& w, int& h, EMAPSCENE s) override {
        return m_base->DecodeImageSize(n, w, h, s);
    }
    int LoadGIFImage(tagMapDisGifStyle* g, EMAPSCENE s) override { return m_base->LoadGIFImage(g, s); }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString& n, EMAPSCENE s) override {
        return m_base->GetGifLoader(n, s);
    }
    void ReleaseUnusedGIF(EMAPSCENE s) override { m_base->ReleaseUnusedGIF(s); }
    bool LoadData(const CVString& n, std::vector<unsigned char>& out) override { return m_base->LoadData(n, out); }

private:
    IVStyleInterface* m_base;
    tagMapDisFontStyle m_font;
    tagMapDisLineStyle m_line;
};

_VPoint3 X100(const std::pair<double, double>& p) {
    return _VPoint3{static_cast<int>(std::lround(p.first * 100.0)), static_cast<int>(std::lround(p.second * 100.0)), 0};
}

// The jam: shape points from 62 % to 70 % (style 501), then to 78 % (502).
std::string JamPart(size_t from, size_t to) {
    std::string p = "{\\\"type\\\":2,\\\"parts\\\":[[";
    for (size_t i = from; i <= to; ++i) {
        const _VPoint3 q = X100(g_destShape[i]);
        p += (i == from ? "" : ",") + std::to_string(q.x) + "," + std::to_string(q.y);
    }
    return p + "]]}";
}

size_t At(double fraction) {
    return std::min(g_destShape.size() - 1, static_cast<size_t>(fraction * static_cast<double>(g_destShape.size() - 1)));
}

int DestData(CVBundle& b, unsigned long, void*&) {
    ++g_destAsked;
    const _VPoint3 end = X100(g_destShape.back());
    const std::string reply = "{\"current_route_index\":0,\"dn\":{\"n\":\"Mus\\u00e9e Oc\\u00e9anographique\",\"x\":" +
                              std::to_string(end.x) + ",\"y\":" + std::to_string(end.y) +
                              ",\"z\":0},\"jr\":[{\"id\":1,\"l\":[{\"t\":501,\"p\":\"" + JamPart(At(0.62), At(0.70)) +
                              "\"},{\"t\":502,\"p\":\"" + JamPart(At(0.70), At(0.78)) + "\"}]}]}";
    return b.InitWithString(CVString(reply.c_str())) ? 1 : 0;
}

}  // namespace

// Adds the scene's route icon layer to view, looks at route 0's end at
// level and writes out with write; true when the name and the jam show.
bool DestJamFrame(basemapframe::View& view, const std::vector<std::pair<double, double>>& shape, float level,
                  const std::string& out, bool (*write)(const std::string&, const host::Image&)) {
    g_destShape = shape;
    if (g_destShape.size() < 8) return false;
    void* made = nullptr;
    if (CVComServer::ComCreateInstance(CVString(CRouteIconLayer::kClassId), CVString(CRouteIconLayer::kInterfaceId),
                                       &made) != V_S_OK ||
        !made) {
        std::fprintf(stderr, "carnavidemo: no route icon layer for %s\n", CRouteIconLayer::kClassId);
        return false;
    }
    static DestSceneStyle* style = new DestSceneStyle(view.control->GetStyle());
    // The view owns the layer from here.
    auto* layer = static_cast<CRouteIconLayer*>(static_cast<CBaseLayer*>(made));
    layer->SetTag(CVString("routeicon"));
    layer->AttachSytleMan(style);
    layer->SetDataCallBackFunc(&DestData);
    layer->SetMapControl(view.control);
    view.control->AddLayerReq(layer, CVString(""), 0);
    // Pass 1 the jam bands over the routes, pass 2 the name.
    view.control->AddLayerDraw(layer, 1, CVString("basepoi"), 1);
    view.control->AddLayerDraw(layer, 2, CVString("basepoi"), 1);
    // Between the jam's middle and the route's end.
    const auto& mid = g_destShape[At(0.70)];
    const auto& end = g_destShape.back();
    view.Look((mid.first + end.first) / 2, (mid.second + end.second) / 2, level);
    view.control->Update(65289, 11, 0);
    basemapframe::Settled settled = view.Settle(200);
    if (!settled.ok()) std::fprintf(stderr, "carnavidemo: %s: %s\n", out.c_str(), settled.error.c_str());
    host::Image image;
    if (!view.Read(image) || !write(out, image)) {
        std::fprintf(stderr, "carnavidemo: cannot write %s\n", out.c_str());
        return false;
    }
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < image.width && y < image.height; };
    int name = 0;
    float sx = 0, sy = 0;
    if (view.Project(end.first, end.second, 0.0, sx, sy))
        for (int y = static_cast<int>(sy); y <= static_cast<int>(sy) + 40; ++y)
            for (int x = static_cast<int>(sx) - 160; x <= static_cast<int>(sx) + 160; ++x)
                if (inside(x, y) && basemapframe::Near(image.At(x, y), kNameColour, 40)) ++name;
    int jamShown = 0, jamInside = 0;
    for (size_t i = At(0.62) + 1; i < At(0.78); ++i) {
        float px = 0, py = 0;
        if (!view.Project(g_destShape[i].first, g_destShape[i].second, 0.0, px, py)) continue;
        const int x = static_cast<int>(std::lround(px)), y = static_cast<int>(std::lround(py));
        if (!inside(x, y)) continue;
        ++jamInside;
        const uint32_t p = image.At(x, y);
        if (basemapframe::Near(p, kStripeA, 30) || basemapframe::Near(p, kStripeB, 30)) ++jamShown;
    }
    std::printf("%s: level %g, %d frames drawn, the host asked %d times: %d pixels below the end (%.0f, %.0f) show "
                "the name's colour, %d of %d jam points in the frame a stripe colour\n",
                out.c_str(), level, settled.frames, g_destAsked.load(), name, sx, sy, jamShown, jamInside);
    return settled.ok() && name >= 40 && jamInside > 0 && jamShown * 10 >= jamInside * 8;
}
