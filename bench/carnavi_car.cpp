// The navigation car. Rows:
//   BM_ProjectCar_Ours / _Peer   ProjectCarPosition on a route of 100,000
//                                vertices (the window of the car's shape
//                                indices, found by two binary searches)
//                                beside a brute-force nearest-segment scan
//                                of the whole route with std::sqrt; both
//                                answer the same segment. Budget: >= 100x.
//   BM_CarFrame_Ours / _Peer     one car frame of the speed logo and the
//                                compass (nine textured quads) on a render
//                                engine that leaves the GPU out, beside the
//                                nine bare DrawTexture calls it makes.
//                                Budget: <= 1.3x the bare calls; counters:
//                                allocations (operator new, CVMem blocks)
//                                per frame after the first.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "support/counting_new.h"
#include "support/counting_render.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr int kVertices = 100000;

// A winding route of kVertices vertices 5 units apart, shape index i / 2.
std::shared_ptr<RouteData> LongRoute() {
    auto r = std::make_shared<RouteData>();
    double x = 0.0, y = 0.0, heading = 0.0;
    for (int i = 0; i < kVertices; ++i) {
        heading += std::sin(i * 0.01) * 0.05;
        x += 5.0 * std::cos(heading);
        y += 5.0 * std::sin(heading);
        r->shapes.push_back(_VPointF3{static_cast<float>(x), static_cast<float>(y), 0.0f});
        r->shapeIndices.push_back(i / 2);
    }
    return r;
}

// The nearest segment of the whole route, plain.
int BruteNearest(const RouteData& r, float px, float py) {
    double best = std::numeric_limits<double>::max();
    int k = 0;
    for (size_t j = 0; j + 1 < r.shapes.size(); ++j) {
        const _VPointF3 &a = r.shapes[j], &c = r.shapes[j + 1];
        const double dx = c.x - a.x, dy = c.y - a.y, l = dx * dx + dy * dy;
        double u = l > 0.0 ? ((px - a.x) * dx + (py - a.y) * dy) / l : 0.0;
        u = u < 0.0 ? 0.0 : (u > 1.0 ? 1.0 : u);
        const double ex = a.x + u * dx - px, ey = a.y + u * dy - py, d = std::sqrt(ex * ex + ey * ey);
        if (d < best) {
            best = d;
            k = static_cast<int>(j);
        }
    }
    return k;
}

// A car layer on the counting engine: icons of 24 x 24 for every point
// style, fonts 60-63, and the text textures held ready under their keys.
class CarStyle : public IVStyleInterface {
public:
    CarStyle() {
        for (int i = 0; i < 4; ++i) {
            fonts[i].nKind = MAPDIS_FONT;
            fonts[i].nSize = 20;
            fonts[i].nId = 60 + i;
        }
    }
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override { return {}; }
    int LoadXml(const CVString&, unsigned char**, EMAPSCENE) override { return 0; }
    bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) override { return false; }
    int LoadImage(const CVString&, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE) override {
        image = Image();
        return 1;
    }
    int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) override { return 0; }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) override { return nullptr; }
    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }
    void* GetPointDrawParam(int id) override {
        tagMapDisIconStyle& s = icons[id];
        if (s.strImage.IsEmpty()) {
            s.nId = id;
            s.strImage = CVString(("icon_" + std::to_string(id)).c_str());
        }
        return &s;
    }
    void* GetFontDrawParam(int id) override { return id >= 60 && id <= 63 ? &fonts[id - 60] : nullptr; }
    static std::shared_ptr<_tavmo_vi::VImage> Image() {
        auto image = std::make_shared<_tavmo_vi::VImage>();
        image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, 24, 24);
        image->AllocPixels();
        std::memset(image->GetPixels(), 0xFF, 24 * 24 * 4);
        return image;
    }
    std::map<int, tagMapDisIconStyle> icons;
    tagMapDisFontStyle fonts[4];
};

struct CarWorld {
    std::shared_ptr<benchsupport::CountingEngine> engine = std::make_shared<benchsupport::CountingEngine>();
    CarStyle style;
    CZCarNavigationLayer layer;
    CZCarNavigationData data;
    CMapStatus status;
    CarWorld() {
        layer.SetRenderEngine(engine);
        layer.AttachSytleMan(&style);
        data.m_pOwnerLayer = &layer;
        data.gps = 1;
        data.speed = 65.7;
        data.speedLimit = 60.0f;
        status.level = 18.0f;
        status.naviStatus.words[1] = 1;
        // The text textures (no text raster here): ready entries under their keys.
        const char* letters[4] = {"\xe4\xb8\x9c", "\xe5\x8d\x97", "\xe8\xa5\xbf", "\xe5\x8c\x97"};
        std::vector<CVString> keys{CVString("carspeed_65_red")};
        for (int i = 0; i < 4; ++i) keys.push_back(style.fonts[i == 3 ? 0 : 1].GetKey(CVString(letters[i]), 0));
        for (const CVString& key : keys) {
            layer.AddImageToGroup(key, CarStyle::Image());
            layer.AttachImageToGroup(key, CarStyle::Image(), false);
        }
        layer.Car()->SetDrawTypes({0});
    }
    ~CarWorld() { layer.ClearResCache(); }
};

void BM_ProjectCar_Ours(benchmark::State& state) {
    const std::shared_ptr<RouteData> route = LongRoute();
    CNaviCarDrawObj car;
    VVector<int> indices;
    indices.push_back(25000);
    indices.push_back(25001);
    const _VPointF3 at = route->shapes[50001];
    const _VPointF3 point{at.x + 1.0f, at.y + 2.0f, 0.0f};
    const int brute = BruteNearest(*route, point.x, point.y);
    int segment = 0;
    for (auto _ : state) {
        const std::pair<int, float> p = car.ProjectPosition(point, route, indices);
        segment = p.first;
        benchmark::DoNotOptimize(segment);
    }
    if (segment != brute) state.SkipWithError("the window's answer differs from the scan's");
}
BENCHMARK(BM_ProjectCar_Ours);

void BM_ProjectCar_Peer(benchmark::State& state) {
    const std::shared_ptr<RouteData> route = LongRoute();
    const _VPointF3 at = route->shapes[50001];
    for (auto _ : state) benchmark::DoNotOptimize(BruteNearest(*route, at.x + 1.0f, at.y + 2.0f));
}
BENCHMARK(BM_ProjectCar_Peer);

void BM_CarFrame_Ours(benchmark::State& state) {
    CarWorld w;
    CNaviCarDrawObj* car = w.layer.Car();
    car->Draw(&w.data, w.status);  // the first frame makes its textures
    w.engine->counts.Clear();
    const long news = g_news.load();
    const long blocks = _tavmo_vi::CVMem::LiveBlocks();
    long frames = 0;
    for (auto _ : state) {
        car->Draw(&w.data, w.status);
        ++frames;
    }
    state.counters["draws_per_frame"] = static_cast<double>(w.engine->counts.draws) / static_cast<double>(frames);
    state.counters["news_per_frame"] = static_cast<double>(g_news.load() - news) / static_cast<double>(frames);
    state.counters["blocks_left"] = static_cast<double>(_tavmo_vi::CVMem::LiveBlocks() - blocks);
    if (car->CarLogoStatus() != 1) state.SkipWithError("no speed logo drawn");
}
BENCHMARK(BM_CarFrame_Ours);

void BM_CarFrame_Peer(benchmark::State& state) {
    CarWorld w;
    CNaviCarDrawObj* car = w.layer.Car();
    car->Draw(&w.data, w.status);
    const std::shared_ptr<_tavmo_vi::RenderTexture> texture = w.layer.GetImageFromGroup(CVString("carspeed_65_red"))->texture;
    const _VPointF3 positions[4] = {{-12, -12, 0}, {-12, 12, 0}, {12, -12, 0}, {12, 12, 0}};
    const _VPointF2 texCoords[4] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    float mvp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (auto _ : state)
        for (int i = 0; i < 9; ++i) car->DrawTexture(texture, positions, texCoords, 4, 1.0f, mvp);
}
BENCHMARK(BM_CarFrame_Peer);

}  // namespace
