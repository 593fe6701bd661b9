// The car label layer's scene of carnavidemo: over Monaco's middle at level
// 17.5 in navigation mode 1, the layer made by its class id answers with an
// enter-road label (a road name beside a road across the view), a
// traffic-sign label (a 16 x 16 red icon), a jam callout on a jam ahead of
// the car (its description over distance, a 12 x 12 green icon and time), a
// speed camera above the road (its limit in a round sign with two captions),
// a route callout on each of two routes (the recommended one blue, two rows
// with a separator) and a traffic light counting down 15 seconds (red, green
// and blue lights, "15", the texts "Left" and "Ahead"), a construction
// callout on the recommended route ("Roadworks | 350米"), a guide callout
// ("Left" and a 28 x 28 blue turn icon) at a turn ahead, and, from a
// second layer asked in navigation mode 5, the destination callout at route
// 0's end (the name in two rows and a purple arrival chip). The labels' styles
// come from a small style engine of the scene (label styles 10, 19, 20, 68,
// 3, 4, 89 and the jam's 43-60 a white callout, 1, 2 a blue one, fonts 1, 5,
// 8-19, 39, 47-49, 67, 68, icon 12 the red sign, 849 the green jam icon, 938 the
// round sign, 965 a grey separator, 901 the turn icon, 962 the chip, fonts
// 40, 45, 50 and label style 69; the traffic light's set of
// support/navilabel).
//
//   carnavidemo --labels --units DIR OUT.png
//
// Prints the labels shown, the sign's red, the jam icon's green, the
// light's green, the turn icon's blue and the chip's purple pixels; exit
// status 0 when the nine labels and the destination are shown and the frame
// holds all five colours, else 1.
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
    const std::string camera =
        "{\"type\":1,\"priority\":3,\"style\":0,\"speed_limit\":50,\"camera_type\":1,"
        "\"add_dist\":300,\"uid\":4001,\"texts\":[\"Speed camera\",\"300 m\"],\"x\":" +
        std::to_string(X(-250)) + ",\"y\":" + std::to_string(Y(-60)) + ",\"z\":0}";
    // A jam along Boulevard Louis II (screen offsets of the road in the
    // frame of this view).
    std::string jamShape;
    const int louis[][2] = {{-492, 53}, {-332, 31}, {-172, 8}, {-12, -39}};
    for (const auto& p : louis) {
        if (!jamShape.empty()) jamShape += ",";
        jamShape += std::to_string(X(p[0])) + "," + std::to_string(Y(p[1])) + ",0";
    }
    const std::string jam =
        "{\"type\":3,\"priority\":4,\"version\":1,\"routeIdx\":0,\"jamIndex\":1,\"offset\":40,\"shape\":[" + jamShape +
        "],\"condition\":[3,43],\"routeMD5\":\"monaco\",\"text\":\"拥堵\",\"jamInfo\":\"Boulevard Louis "
        "II\",\"dist\":1500,\"time\":12000,\"index\":20,\"bExpand\":true}";
    // Two routes across the view; each item carries both routes' positions.
    std::string positions = "\"pos_ver\":1,\"route_cnt\":2";
    for (int r = 0; r < 2; ++r) {
        const std::string y = std::to_string(Y(r == 0 ? -40 : 40));
        positions += ",\"postions_" + std::to_string(r) + "\":[" + std::to_string(X(-250)) + "," + y + ",0,0,0," +
                     std::to_string(X(250)) + "," + y + ",0,0,0],\"segs_" + std::to_string(r) + "\":[0,1]";
    }
    const std::string routes[2] = {
        "{\"type\":4,\"priority\":5,\"routeIdx\":0,\"curRouteIdx\":0,\"highlightIdx\":0,\"labelType\":0,"
        "\"content\":\"Recommended$12 min|3.4 km\"," +
            positions + "}",
        "{\"type\":4,\"priority\":6,\"routeIdx\":1,\"curRouteIdx\":0,\"highlightIdx\":0,\"labelType\":1,"
        "\"content\":\"+2 min$3.1 km\"," +
            positions + "}"};
    const long long now = static_cast<long long>(V_GetTimeSecs());
    const std::string light = "{\"type\":11,\"priority\":7,\"cityID\":1,\"id\":\"tl\",\"iid\":1,\"p\":[" +
                              std::to_string(X(180)) + "," + std::to_string(Y(-150)) + ",0],\"expire\":" +
                              std::to_string(now + 600) + ",\"lights\":[0,1,2,2,3,3],\"cdc\":1,\"cdte\":" +
                              std::to_string(now + 15) + ",\"texts\":[\"Left\",\"Ahead\"]}";
    const std::string works = "{\"type\":14,\"priority\":8,\"cityID\":1,\"version\":1,\"offset\":0,\"index\":-1,"
                              "\"shape\":[" + std::to_string(X(-250)) + "," + std::to_string(Y(-40)) + ",0," +
                              std::to_string(X(250)) + "," + std::to_string(Y(-40)) +
                              ",0],\"text\":\"Roadworks\",\"dist\":350,\"idl\":77}";
    const std::string guide = "{\"type\":7,\"priority\":9,\"turndir\":901,\"content\":\"Left\",\"x\":" +
                              std::to_string(X(200)) + ",\"y\":" + std::to_string(Y(90)) + ",\"z\":0}";
    return b.InitWithString(CVString(("{\"labels\":[" + road + "," + sign + "," + camera + "," + jam + "," + routes[0] +
                                      "," + routes[1] + "," + light + "," + works + "," + guide + "]}")
                                         .c_str()))
               ? 1
               : 0;
}

// The destination at route 0's end, for the layer asked in mode 5.
int DestData(CVBundle& b, unsigned long, void*&) {
    const std::string dest = "{\"labels\":[{\"type\":9,\"priority\":1,\"n\":\"Musée\\\\Océanographique\","
                             "\"e\":\"12 min\",\"x\":" +
                             std::to_string(X(250)) + ",\"y\":" + std::to_string(Y(-40)) + ",\"z\":0}]}";
    return b.InitWithString(CVString(dest.c_str())) ? 1 : 0;
}

CarLabelLayer* MakeLabelLayer(IVStyleInterface* style, VLayerDataCallback data, CVMapControl* control) {
    void* made = nullptr;
    if (CVComServer::ComCreateInstance(CVString(CarLabelLayer::kClassId), CVString(CarLabelLayer::kInterfaceId),
                                       &made) != V_S_OK ||
        !made)
        return nullptr;
    auto* layer = static_cast<CarLabelLayer*>(static_cast<CBaseLayer*>(made));
    layer->SetTag(CVString("carlabel"));
    layer->AttachSytleMan(style);
    layer->SetDataCallBackFunc(data);
    layer->SetMapControl(control);
    // In the draw list only: the view gives the collision control and the
    // frames; the scene itself is the layer's run loop (one request).
    control->AddLayerDraw(layer, 1, CVString(""), 0);
    return layer;
}

// A w x w round speed sign: a red ring around white, transparent outside.
bool RoundSign(const std::string& dir, const char* name, int w) {
    host::Image image;
    image.width = image.height = w;
    const double c = (w - 1) / 2.0, outer = w / 2.0, inner = outer * 0.78;
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = std::hypot(x - c, y - c);
            const uint32_t rgba = d > outer ? 0u : d > inner ? 0xE02020FFu : 0xFFFFFFFFu;
            for (int shift : {24, 16, 8, 0}) image.rgba.push_back(static_cast<uint8_t>(rgba >> shift));
        }
    return host::WritePng(dir + "/" + name, image);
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
        !Solid(dir, "bubble.png", 40, 24, 0xFFFFFFFFu).empty() || !RoundSign(dir, "speed.png", 44) ||
        !Solid(dir, "jam.png", 12, 12, 0x00FF00FFu).empty() || !Solid(dir, "blue.png", 40, 24, 0x99CCFFFFu).empty() ||
        !Solid(dir, "sep.png", 2, 16, 0x808080FFu).empty() || !Solid(dir, "turn.png", 200, 200, 0x1040FFFFu).empty() ||
        !Solid(dir, "chip.png", 110, 28, 0x8000FFFFu).empty()) {
        std::fprintf(stderr, "carnavidemo: no style pictures\n");
        return 1;
    }
    navilabel::LabelStyle style(dir);
    style.AddPoint(12, "sign.png");
    style.AddPoint(90, "bubble.png");
    style.AddPoint(938, "speed.png");
    style.AddPoint(849, "jam.png");
    style.AddPoint(91, "blue.png");
    style.AddPoint(965, "sep.png");
    style.AddPoint(901, "turn.png");
    style.AddPoint(962, "chip.png");
    for (int id = 43; id <= 60; ++id) style.AddLabel(id, 90, 1, 10, 4, 4, 4, 4, 10);
    for (int id : {10, 19, 20, 68, 69, 89}) style.AddLabel(id, 90, 1, 10, 4, 4, 4, 4, 10);
    for (int id : {1, 2}) style.AddLabel(id, 91, 1, 4, 4, 12, 12, 12, 12);
    for (int id : {3, 4}) style.AddLabel(id, 90, 1, 4, 4, 12, 12, 12, 12);
    tagMapDisFontStyle font;
    font.nKind = MAPDIS_FONT;
    font.nSize = 18;
    font.clrText = 0xFF202020u;  // alpha in the top byte, red in the lowest
    for (int id : {1, 5, 16, 17, 18, 19, 39, 40, 45, 47, 48, 50, 67, 68}) style.fonts[id] = font;
    for (int id = 8; id <= 15; ++id) style.fonts[id] = font;
    font.nSize = 20;
    font.nWeight = 1;
    style.fonts[49] = font;  // the speed limit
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
    host::fake::SetString("vi/com/gdi/zgl/android/java/EnvDrawText.raster", "awt");
    // The destination's layer first: its reservation keeps the others away.
    CarLabelLayer* destLayer = MakeLabelLayer(&style, &DestData, view.control);
    CarLabelLayer* layer = destLayer ? MakeLabelLayer(&style, &LabelData, view.control) : nullptr;
    if (!layer) {
        std::fprintf(stderr, "carnavidemo: no car label layer for %s\n", CarLabelLayer::kClassId);
        return 1;
    }
    view.Look(g_cx, g_cy, kLevel);
    basemapframe::Settled settled = view.Settle(200);
    // Navigation mode 1 in the controller's status once the map is drawn (in
    // driving mode the controller puts off tile requests): the frames draw
    // the traffic light only then.
    CNaviStatus navi;
    navi.words[1] = 1;
    view.control->SetNaviStatus(navi);
    CMapStatus status = view.control->GetMapStatus(0);
    status.naviStatus.words[1] = 5;
    destLayer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    destLayer->Req(status);
    status.naviStatus.words[1] = 1;
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    layer->Req(status);
    view.control->Update(39, 102, 0);
    if (settled.ok()) settled = view.Settle(200);
    // A running countdown asks a frame a second: that alone is no failure.
    if (!settled.ok() && settled.error.find("a frame is asked") == std::string::npos)
        std::fprintf(stderr, "carnavidemo: %s: %s\n", out.c_str(), settled.error.c_str());
    host::Image image;
    if (!view.Read(image) || !host::WritePng(out, image)) {
        std::fprintf(stderr, "carnavidemo: cannot write %s\n", out.c_str());
        return 1;
    }
    int red = 0, green = 0, light = 0, turn = 0, chip = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint32_t p = image.At(x, y);
            const int r = static_cast<int>(p >> 24), g = static_cast<int>((p >> 16) & 0xFF),
                      bl = static_cast<int>((p >> 8) & 0xFF);
            red += r > 200 && g < 60 && bl < 60 ? 1 : 0;
            green += g > 200 && r < 60 && bl < 60 ? 1 : 0;
            light += navilabel::Near(p, navilabel::kLightGreen) ? 1 : 0;
            turn += navilabel::Near(p, 0x1040FFFFu) ? 1 : 0;
            chip += navilabel::Near(p, 0x8000FFFFu) ? 1 : 0;
        }
    CMapStatus s = view.control->GetMapStatus(0);
    int wait = 0;
    auto* shown = static_cast<CarLabelData*>(layer->DataControl().GetShowData(s, wait));
    const size_t labels = shown ? shown->Labels().size() : 0;
    auto* destShown = static_cast<CarLabelData*>(destLayer->DataControl().GetShowData(s, wait));
    const size_t dests = destShown ? destShown->Labels().size() : 0;
    std::printf(
        "%s: level %g, %dx%d: %d requests, %zu labels shown (enter-road, traffic sign, speed camera, jam, two route "
        "callouts, traffic light, construction, guide) and %zu destination, %d red sign pixels, %d green jam icon pixels, %d green "
        "light pixels, %d blue turn icon pixels, %d purple chip pixels\n",
        out.c_str(), kLevel, image.width, image.height, g_calls.load(), labels, dests, red, green, light, turn, chip);
    view.Close();
    return labels == 9 && dests == 1 && red > 0 && green > 0 && light > 0 && turn > 0 && chip > 0 ? 0 : 1;
}
