// The MG overlay's scene of carnavidemo: over Monaco at level 17 in
// navigation mode 1, a "carmg" layer made by its class id and hooked into
// the view's label pass answers with two items whose looks come from JSON
// templates of the scene's style: a POI (a red 24 px pin with the name
// "Casino" right of it) on the Place du Casino and a blue line (width 6)
// along Boulevard Princesse Charlotte to Avenue de la Costa.
//
//   carnavidemo --mg --units DIR OUT.png
//
// Prints the items placed and the pixels of the pin's and the line's
// colours; exit status 0 when both items stand and show, else 1.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/vcarmglayer/CarMGLayer.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "host/Image.h"
#include "host/Jvm.h"
#include "support/basemapframe/basemap_view.h"
#include "support/navilabel/label_style.h"

namespace {

constexpr float kMGLevel = 17.0f;
constexpr uint32_t kPin = 0xE02020FFu, kLine = 0x2050E0FFu;  // RGBA
constexpr int kPinStyle = 700, kFontStyle = 701, kLineStyle = 702;

class MGSceneStyle : public navilabel::LabelStyle {
public:
    using navilabel::LabelStyle::LabelStyle;
    std::string GetPatternDesParam(int id) override {
        if (id == 1)
            return R"({"type":1,"image":700,"font":701,"text":q`1`,"text-aligns":[4,12],"focus-pattern":2})";
        if (id == 3) return R"({"type":3,"line":702})";
        return std::string();
    }
};

bool WritePin(const std::string& path) {
    host::Image image;
    image.width = image.height = 24;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const double d = std::hypot(x - 11.5, y - 11.5);
            const uint32_t c = d <= 11.5 ? (d >= 9.0 ? 0xFFFFFFFFu : kPin) : 0u;
            for (int shift : {24, 16, 8, 0}) image.rgba.push_back(static_cast<uint8_t>(c >> shift));
        }
    return host::WritePng(path, image);
}

// Map units of a WGS-84 (GCJ-02 outside China) point.
bool Map(double lon, double lat, double& x, double& y) {
    return walk_navi::coordtrans("gcj02ll", "zq09mc", lon, lat, x, y) == 1 && std::isfinite(x) && std::isfinite(y);
}

std::vector<double> g_casino, g_line;  // hundredths of map units, x y z triples

int MGData(CVBundle& b, unsigned long, void*&) {
    CVArray<CVBundle> list;
    auto add = [&](int pattern, const std::vector<double>& points, const char* text, int id) {
        CVBundle e;
        e.SetInt(CVString("pattern"), pattern);
        CVArray<double> pts;
        for (double v : points) pts.Add(v);
        e.SetDoubleArray(CVString("points"), pts);
        CVArray<CVString> contents;
        if (text) contents.Add(CVString(text));
        e.SetStringArray(CVString("contents"), contents);
        e.SetDouble(CVString("idl"), id);
        e.SetString(CVString("ext"), CVString("demo"));
        list.Add(e);
    };
    add(3, g_line, nullptr, 2);
    add(1, g_casino, "Casino", 1);
    b.SetBundleArray(CVString("datas"), list);
    return 1;
}

}  // namespace

int RunMGScene(const std::string& units, const std::string& out,
               bool (*write)(const std::string&, const host::Image&)) {
    double cx = 0, cy = 0;
    const double line[][2] = {{7.4230, 43.7395}, {7.4262, 43.7405}, {7.4290, 43.7415}, {7.4315, 43.7430}};
    if (!Map(7.42795, 43.73925, cx, cy)) return 1;
    g_casino = {std::round(cx * 100), std::round(cy * 100), 0};
    for (const auto& p : line) {
        double x = 0, y = 0;
        if (!Map(p[0], p[1], x, y)) return 1;
        g_line.insert(g_line.end(), {std::round(x * 100), std::round(y * 100), 0});
    }
    char tmpl[] = "/tmp/carnavidemo_mg_XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) return 1;
    const std::string dir = made;
    if (!WritePin(dir + "/pin.png")) return 1;
    MGSceneStyle style(dir);
    style.AddPoint(kPinStyle, "pin.png");
    tagMapDisFontStyle font;
    font.nId = kFontStyle;
    font.nKind = MAPDIS_FONT;
    font.nSize = 18;
    font.clrText = 0xFF202020u;
    style.fonts[kFontStyle] = font;
    // 0xAABBGGRR.
    style.AddLine(kLineStyle, 0xFFE05020u, 6);

    basemapframe::View view;
    basemapframe::Options o;
    o.units = units;
    const std::string error = view.Open(o);
    if (!error.empty()) {
        std::fprintf(stderr, "carnavidemo: the view does not open: %s\n", error.c_str());
        return 1;
    }
    using _tavmo_framework::CarMGLayer;
    void* layerOut = nullptr;
    if (CVComServer::ComCreateInstance(CVString(CarMGLayer::kClassId), CVString(CarMGLayer::kInterfaceId),
                                       &layerOut) != V_S_OK ||
        !layerOut) {
        std::fprintf(stderr, "carnavidemo: no MG overlay for %s\n", CarMGLayer::kClassId);
        return 1;
    }
    host::fake::SetString("vi/com/gdi/zgl/android/java/EnvDrawText.raster", "awt");
    auto* layer = static_cast<CarMGLayer*>(static_cast<CBaseLayer*>(layerOut));
    layer->SetTag(CVString("carmg"));
    layer->AttachSytleMan(&style);
    layer->SetDataCallBackFunc(&MGData);
    layer->SetMapControl(view.control);
    // Tagged "carmg", the view hooks it into the POI layer's label pass.
    view.control->AddLayerReq(layer, CVString(""), 0);
    view.control->AddLayerDraw(layer, 0, CVString(""), 0);
    CNaviStatus navi;
    navi.words[1] = 1;
    navi.words[4] = 1;
    view.control->SetNaviStatus(navi);
    view.Look(cx, cy, kMGLevel);
    basemapframe::Settled settled = view.Settle(200);
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    view.control->Update(39, 102, 0);
    if (settled.ok()) settled = view.Settle(200);
    if (!settled.ok()) std::fprintf(stderr, "carnavidemo: %s: %s\n", out.c_str(), settled.error.c_str());
    host::Image image;
    if (!view.Read(image) || !write(out, image)) {
        std::fprintf(stderr, "carnavidemo: cannot write %s\n", out.c_str());
        return 1;
    }
    int pin = 0, blue = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            if (basemapframe::Near(image.At(x, y), kPin >> 8, 12)) ++pin;
            if (basemapframe::Near(image.At(x, y), kLine >> 8, 12)) ++blue;
        }
    auto* shown = static_cast<_tavmo_framework::CarMGData*>(layer->DataControl().GetBufferData(DATA_SHOWN));
    const size_t items = shown ? shown->m_items.size() : 0;
    std::printf("%s: level %g, %dx%d: %zu MG items placed; pin pixels %d, line pixels %d\n", out.c_str(), kMGLevel,
                image.width, image.height, items, pin, blue);
    view.Close();
    return items == 2 && pin > 0 && blue > 0 ? 0 : 1;
}
