// The car extension layer's parking scene of carnavidemo: at the end of the
// walk's shape over Monaco at level 17.5 in navigation mode 1, a "carpkg"
// layer made by its class id answers with three parking places; the layer
// draws their icons and places their arc callouts (brand icon and name,
// cost, opening text). The scene's own small style engine gives the icons
// (brands 558 red, 559 green, 561 blue; the places grey) and callout styles
// 25-28 (a white bubble).
//
//   carnavidemo --parking --units DIR --shape SHAPE.csv OUT.png
//
// Prints the arcs shown and the pixels of each brand colour; exit status 0
// when three arcs are shown and each brand colour is in the frame, else 1.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionLayer.h"
#include "host/Image.h"
#include "host/Jvm.h"
#include "support/basemapframe/basemap_view.h"
#include "support/navilabel/label_style.h"

namespace {

constexpr float kParkingLevel = 17.5f;
double g_px = 0, g_py = 0;

struct Brand {
    int style;
    uint32_t rgba;
};
constexpr Brand kBrands[3] = {{558, 0xE02020FFu}, {559, 0x20C020FFu}, {561, 0x2040E0FFu}};

bool WriteSolid(const std::string& path, int w, int h, uint32_t rgba) {
    host::Image image;
    image.width = w;
    image.height = h;
    for (int i = 0; i < w * h; ++i)
        for (int shift : {24, 16, 8, 0}) image.rgba.push_back(static_cast<uint8_t>(rgba >> shift));
    return host::WritePng(path, image);
}

// The "geo" text of the point (dx, dy) pixels from the route's end (y down).
std::string Geo(int dx, int dy) {
    const double s = std::pow(2.0, 18.0 - kParkingLevel);
    return "{\"type\":1,\"parts\":[[" + std::to_string(std::llround((g_px + dx * s) * 100.0)) + "," +
           std::to_string(std::llround((g_py - dy * s) * 100.0)) + "]]}";
}

int ParkingData(CVBundle& b, unsigned long, void*&) {
    const struct {
        int dx, dy;
        const char* name;
        const char* cost;
    } places[3] = {{-170, -60, "Parking Condamine", "3.20"},
                   {150, -110, "Parking Port", "2.80"},
                   {20, 140, "Parking Casino", "4.00"}};
    CVArray<CVBundle> list;
    for (int i = 0; i < 3; ++i) {
        CVBundle e, pkg;
        e.SetString(CVString("geo"), CVString(Geo(places[i].dx, places[i].dy).c_str()));
        e.SetInt(CVString("in"), i);
        e.SetInt(CVString("ty"), 4);
        e.SetInt(CVString("nst"), 300);
        e.SetInt(CVString("fst"), 301);
        pkg.SetString(CVString("pkgarcname"), CVString(places[i].name));
        pkg.SetString(CVString("pkgarccost"), CVString(places[i].cost));
        pkg.SetString(CVString("pkgbusiness"), CVString("open 24 h"));
        pkg.SetInt(CVString("pkgbrandid"), kBrands[i].style);
        pkg.SetInt(CVString("pkgopenstatus"), 1);
        e.SetBundle(CVString("pkgarcinfo"), pkg);
        list.Add(e);
    }
    b.SetBundleArray(CVString("dataset"), list);
    return 1;
}

}  // namespace

int RunParkingScene(const std::string& units, double endX, double endY, const std::string& out,
                    bool (*write)(const std::string&, const host::Image&)) {
    g_px = endX;
    g_py = endY;
    char tmpl[] = "/tmp/carnavidemo_parking_XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) return 1;
    const std::string dir = made;
    navilabel::LabelStyle style(dir);
    bool pictures =
        WriteSolid(dir + "/place.png", 20, 16, 0x606060FFu) && WriteSolid(dir + "/bubble.png", 12, 12, 0xFFFFFFFFu);
    for (const Brand& br : kBrands)
        pictures = pictures && WriteSolid(dir + "/b" + std::to_string(br.style) + ".png", 16, 16, br.rgba);
    if (!pictures) {
        std::fprintf(stderr, "carnavidemo: no style pictures\n");
        return 1;
    }
    for (int id : {300, 301, 375, 370, 442, 547, 566, 575, 576, 577, 578, 1038, 1039, 533, 534, 265})
        style.AddPoint(id, "place.png");
    for (int id : {560, 562}) style.AddPoint(id, "place.png");
    static std::vector<std::string> names;
    for (const Brand& br : kBrands) {
        names.push_back("b" + std::to_string(br.style) + ".png");
        style.AddPoint(br.style, names.back().c_str());
    }
    style.AddPoint(900, "bubble.png");
    for (int id = 25; id <= 28; ++id) style.AddLabel(id, 900, 0, 0, 0, 4, 4, 4, 4);

    basemapframe::View view;
    basemapframe::Options o;
    o.units = units;
    const std::string error = view.Open(o);
    if (!error.empty()) {
        std::fprintf(stderr, "carnavidemo: the view does not open: %s\n", error.c_str());
        return 1;
    }
    using _tavmo_framework::CCarExtensionLayer;
    void* layerOut = nullptr;
    if (CVComServer::ComCreateInstance(CVString(CCarExtensionLayer::kClassId),
                                       CVString(CCarExtensionLayer::kInterfaceId), &layerOut) != V_S_OK ||
        !layerOut) {
        std::fprintf(stderr, "carnavidemo: no car extension layer for %s\n", CCarExtensionLayer::kClassId);
        return 1;
    }
    host::fake::SetString("vi/com/gdi/zgl/android/java/EnvDrawText.raster", "awt");
    auto* layer = static_cast<CCarExtensionLayer*>(static_cast<CBaseLayer*>(layerOut));
    layer->SetTag(CVString("carpkg"));
    layer->AttachSytleMan(&style);
    layer->SetDataCallBackFunc(&ParkingData);
    layer->SetMapControl(view.control);
    view.control->AddLayerDraw(layer, 0, CVString(""), 0);
    CNaviStatus navi;
    navi.words[1] = 1;
    navi.words[4] = 1;
    view.control->SetNaviStatus(navi);
    view.Look(g_px, g_py, kParkingLevel);
    basemapframe::Settled settled = view.Settle(200);
    CMapStatus status = view.control->GetMapStatus(0);
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    layer->Req(status);
    view.control->Update(39, 102, 0);
    if (settled.ok()) settled = view.Settle(200);
    if (!settled.ok()) std::fprintf(stderr, "carnavidemo: %s: %s\n", out.c_str(), settled.error.c_str());
    host::Image image;
    if (!view.Read(image) || !write(out, image)) {
        std::fprintf(stderr, "carnavidemo: cannot write %s\n", out.c_str());
        return 1;
    }
    int counts[3] = {0, 0, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int i = 0; i < 3; ++i)
                if (basemapframe::Near(image.At(x, y), kBrands[i].rgba >> 8, 12)) ++counts[i];
    auto* shown = static_cast<_tavmo_framework::CCarExtensionData*>(layer->DataControl().GetBufferData(DATA_SHOWN));
    const size_t arcs = shown ? shown->ArcLabels().size() : 0;
    std::printf("%s: level %g, %dx%d: %zu parking arcs shown; brand pixels red %d, green %d, blue %d\n", out.c_str(),
                kParkingLevel, image.width, image.height, arcs, counts[0], counts[1], counts[2]);
    view.Close();
    return arcs == 3 && counts[0] > 0 && counts[1] > 0 && counts[2] > 0 ? 0 : 1;
}
