// The car label layer's scene of carnavidemo: over Monaco's middle at level
// 17.5 in navigation mode 1, the layer made by its class id answers with an
// enter-road label (a road name beside a road across the view), a
// traffic-sign label (a 16 x 16 red icon) and a traffic light counting down
// 15 seconds (red, green and blue lights, "15", the texts "Left" and
// "Ahead"). The labels' styles come from a small style engine of the scene
// (label styles 10, 19 and 20 a white callout, font 5, icon 12 the red
// sign; the traffic light's set of support/navilabel).
//
//   carnavidemo --labels --units DIR OUT.png
//
// Prints the labels shown, the sign's red pixels and the light's green
// ones; exit status 0 when the three labels are shown and the frame holds
// red and green, else 1.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/vcarlabellayer/CarLabelLayer.h"
#include "host/Image.h"
#include "host/Jvm.h"
#include "support/basemapframe/basemap_view.h"
#include "support/navilabel/label_style.h"
#include "support/navilabel/traffic_light_styles.h"
#include "vi/vos/VTime.h"

namespace {

constexpr float kLevel = 17.5f;
double g_cx = 0, g_cy = 0;
std::atomic<int> g_calls{0};

std::string Solid(const std::string& dir, const char* name, int w, int h, uint32_t rgba) {
    host::Image image;
    image.width = w;
    image.height = h;
    for (int i = 0; i < w * h; ++i)
        for (int shift : {24, 16, 8, 0}) image.rgba.push_back(static_cast<uint8_t>(rgba >> shift));
    return host::WritePng(dir + "/" + name, image) ? "" : name;
}

// World x100 of the screen offset (dx, dy) pixels from the centre (y down).
long long X(int dx) { return std::llround((g_cx + dx * std::pow(2.0, 18.0 - kLevel)) * 100.0); }
long long Y(int dy) { return std::llround((g_cy - dy * std::pow(2.0, 18.0 - kLevel)) * 100.0); }

int LabelData(CVBundle& b, unsigned long, void*&) {
    ++g_calls;
    const std::string road =
        "{\"type\":2,\"priority\":1,\"version\":1,\"cityID\":1,\"name\":\"Boulevard Albert 1er\","
        "\"shape\":[" +
        std::to_string(X(-300)) + "," + std::to_string(Y(120)) + ",0," + std::to_string(X(300)) + "," +
        std::to_string(Y(120)) + ",0]}";
    const std::string sign = "{\"type\":5,\"priority\":2,\"style\":12,\"x\":" + std::to_string(X(120)) +
                             ",\"y\":" + std::to_string(Y(-100)) + ",\"z\":0}";
    const long long now = static_cast<long long>(V_GetTimeSecs());
    const std::string light = "{\"type\":11,\"priority\":3,\"cityID\":1,\"id\":\"tl\",\"iid\":1,\"p\":[" +
                              std::to_string(X(-160)) + "," + std::to_string(Y(-40)) + ",0],\"expire\":" +
                              std::to_string(now + 600) + ",\"lights\":[0,1,2,2,3,3],\"cdc\":1,\"cdte\":" +
                              std::to_string(now + 15) + ",\"texts\":[\"Left\",\"Ahead\"]}";
    return b.InitWithString(CVString(("{\"labels\":[" + road + "," + sign + "," + light + "]}").c_str())) ? 1 : 0;
}

}  // namespace

int RunLabelScene(const std::string& units, const std::string& out) {
    double box[4];
    if (!basemapframe::ReadManifestBox(units, box)) {
        std::fprintf(stderr, "carnavidemo: %s/manifest.json has no bbox\n", units.c_str());
        return 1;
    }
    g_cx = (box[0] + box[2]) / 2;
    g_cy = (box[1] + box[3]) / 2;
    char tmpl[] = "/tmp/carnavidemo_labels_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir || !Solid(dir, "sign.png", 16, 16, 0xFF0000FFu).empty() ||
        !Solid(dir, "bubble.png", 40, 24, 0xFFFFFFFFu).empty()) {
        std::fprintf(stderr, "carnavidemo: no style pictures\n");
        return 1;
    }
    navilabel::LabelStyle style(dir);
    style.AddPoint(12, "sign.png");
    style.AddPoint(90, "bubble.png");
    for (int id : {10, 19, 20}) style.AddLabel(id, 90, 1, 10, 4, 4, 4, 4, 10);
    tagMapDisFontStyle font;
    font.nKind = MAPDIS_FONT;
    font.nSize = 18;
    font.clrText = 0xFF202020u;  // alpha in the top byte, red in the lowest
    style.fonts[5] = font;
    if (!navilabel::AddTrafficLightStyles(style, dir)) {
        std::fprintf(stderr, "carnavidemo: no traffic-light pictures\n");
        return 1;
    }

    basemapframe::View view;
    basemapframe::Options o;
    o.units = units;
    const std::string error = view.Open(o);
    if (!error.empty()) {
        std::fprintf(stderr, "carnavidemo: the view does not open: %s\n", error.c_str());
        return 1;
    }
    void* made = nullptr;
    if (CVComServer::ComCreateInstance(CVString(CarLabelLayer::kClassId), CVString(CarLabelLayer::kInterfaceId),
                                       &made) != V_S_OK ||
        !made) {
        std::fprintf(stderr, "carnavidemo: no car label layer for %s\n", CarLabelLayer::kClassId);
        return 1;
    }
    host::fake::SetString("vi/com/gdi/zgl/android/java/EnvDrawText.raster", "awt");
    auto* layer = static_cast<CarLabelLayer*>(static_cast<CBaseLayer*>(made));
    layer->SetTag(CVString("carlabel"));
    layer->AttachSytleMan(&style);
    layer->SetDataCallBackFunc(&LabelData);
    layer->SetMapControl(view.control);
    // In the draw list only: the view gives the collision control and the
    // frames; the scene itself is the layer's run loop (one request).
    view.control->AddLayerDraw(layer, 1, CVString(""), 0);
    // Navigation mode 1 in the controller's status: the frames draw the
    // traffic light only then.
    CNaviStatus navi;
    navi.words[1] = 1;
    view.control->SetNaviStatus(navi);
    view.Look(g_cx, g_cy, kLevel);
    basemapframe::Settled settled = view.Settle(200);
    CMapStatus status = view.control->GetMapStatus(0);
    status.naviStatus.words[1] = 1;
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    layer->Req(status);
    view.control->Update(39, 102, 0);
    if (settled.ok()) settled = view.Settle(200);
    if (!settled.ok()) std::fprintf(stderr, "carnavidemo: %s: %s\n", out.c_str(), settled.error.c_str());
    host::Image image;
    if (!view.Read(image) || !host::WritePng(out, image)) {
        std::fprintf(stderr, "carnavidemo: cannot write %s\n", out.c_str());
        return 1;
    }
    int red = 0, green = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint32_t p = image.At(x, y);
            red += (p >> 24) > 200 && ((p >> 16) & 0xFF) < 60 && ((p >> 8) & 0xFF) < 60 ? 1 : 0;
            green += navilabel::Near(p, navilabel::kLightGreen) ? 1 : 0;
        }
    CMapStatus s = view.control->GetMapStatus(0);
    int wait = 0;
    auto* shown = static_cast<CarLabelData*>(layer->DataControl().GetShowData(s, wait));
    const size_t labels = shown ? shown->Labels().size() : 0;
    std::printf(
        "%s: level %g, %dx%d: %d requests, %zu labels shown (enter-road, traffic sign, traffic light), %d red "
        "pixels, %d green light pixels\n",
        out.c_str(), kLevel, image.width, image.height, g_calls.load(), labels, red, green);
    view.Close();
    return labels == 3 && red > 0 && green > 0 ? 0 : 1;
}
