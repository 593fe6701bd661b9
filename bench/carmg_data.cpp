// The MG overlay's SetData of one reply: 100 line items, each template with
// 5 placeholders filled with texts of about 20 characters (Chinese and
// Latin), on a 512 x 512 GL view with a collision control. The peer runs the
// same elements through the plain regex way of filling templates: one
// std::regex_replace per placeholder and letter (entries hold no "$"), then
// the same parse, item creation and placement. Budget: ours at least 10x
// faster.
#include <benchmark/benchmark.h>

#include <regex>
#include <string>
#include <vector>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/vcarmglayer/CarMGLayer.h"
#include "support/gl_program.h"
#include "support/navilabel/memory_style.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr int kSize = 512;
constexpr double kCx = 500000.0, kCy = 300000.0;
constexpr int kItems = 100, kPlaceholders = 5;

class PatternStyle : public navilabel::MemoryStyle {
public:
    std::string GetPatternDesParam(int id) override { return id == 1 ? pattern : std::string(); }
    std::string pattern;
};

struct World {
    World() {
        engine = benchgl::OpenEngine(surface, kSize, kSize);
        if (!engine) return;
        style.pattern =
            R"({"type":3,"line":0,"name":"r`1`","title":q`2`,"sub":q`3`,"note":"[r`4`]","tail":q`5`,)"
            R"("focus-pattern":"none","more":{"a":1,"b":[1,2,3]}})";
        layer = VNew<CarMGLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&style);
        collision.SetShowRect(CVRect(0, 0, kSize, kSize));
        layer->SetCollisionControl(&collision, 3);
        CVArray<CVBundle> list;
        for (int i = 0; i < kItems; ++i) {
            CVBundle b;
            b.SetInt(CVString("pattern"), 1);
            CVArray<CVString> contents;
            for (int k = 0; k < kPlaceholders; ++k)
                contents.Add(CVString(("Avenue 中文路名 " + std::to_string(i) + "/" + std::to_string(k)).c_str()));
            b.SetStringArray(CVString("contents"), contents);
            CVArray<double> pts;
            for (double v : {(kCx - 100 + i) * 100, kCy * 100, 0.0, (kCx + 100 + i) * 100, kCy * 100 + 500, 0.0})
                pts.Add(v);
            b.SetDoubleArray(CVString("points"), pts);
            b.SetDouble(CVString("idl"), i);
            list.Add(b);
        }
        reply.SetBundleArray(CVString("datas"), list);
        status.centerX = kCx;
        status.centerY = kCy;
        status.level = 18.0f;
        status.screenRect = CVRect(0, 0, kSize, kSize);
        const int half = kSize / 2;
        status.geoBound[0] = CVPoint(static_cast<int>(kCx) - half, static_cast<int>(kCy) - half);
        status.geoBound[1] = CVPoint(static_cast<int>(kCx) + half, static_cast<int>(kCy) - half);
        status.geoBound[2] = CVPoint(static_cast<int>(kCx) + half, static_cast<int>(kCy) + half);
        status.geoBound[3] = CVPoint(static_cast<int>(kCx) - half, static_cast<int>(kCy) + half);
        data.m_pOwnerLayer = layer;
        previous.m_pOwnerLayer = layer;
    }
    ~World() {
        data.Release();
        if (layer) layer->Release();
    }
    void Ours() {
        data.Release();
        masker.Clear();
        data.SetData(status, reply, previous, masker);
    }
    // The same elements with the templates filled by regular expressions.
    void Peer() {
        data.Release();
        masker.Clear();
        CVArray<CVBundle>* datas = reply.GetBundleArray(CVString("datas"));
        for (int i = 0; i < datas->GetSize(); ++i) {
            CVBundle& e = (*datas)[i];
            const CVArray<CVString>* contents = e.GetStringArray(CVString("contents"));
            std::string text = style.GetPatternDesParam(e.GetInt(CVString("pattern")));
            for (int n = 1; n <= contents->GetSize(); ++n) {
                const std::string escaped = CarMGData::EscapeEntry((*contents)[n - 1]);
                const std::string number = std::to_string(n);
                text = std::regex_replace(text, std::regex("q`" + number + "`"), "\"" + escaped + "\"");
                text = std::regex_replace(text, std::regex("r`" + number + "`"), escaped);
            }
            const CVArray<double>* v = e.GetDoubleArray(CVString("points"));
            std::vector<_VPoint3> points;
            for (int k = 0; k + 2 < v->GetSize(); k += 3)
                points.push_back(_VPoint3{static_cast<int>(v->GetAt(k)), static_cast<int>(v->GetAt(k + 1)),
                                          static_cast<int>(v->GetAt(k + 2))});
            cJSON* json = cJSON_Parse(text.c_str());
            CarMGData::MGData* item = CarMGData::MGData::Create(*layer, 0, static_cast<unsigned long long>(i), 0, 0, 0,
                                                                0, 0, std::string(), points, json);
            cJSON_Delete(json);
            if (item && item->Set(status, masker, nullptr))
                data.m_items.push_back(item);
            else
                CarMGData::MGData::Destroy(item);
        }
    }
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    PatternStyle style;
    CollisionControl collision;
    CarMGLayer* layer = nullptr;
    CVBundle reply;
    CMapStatus status;
    CarMGData data, previous;
    CLableMasker masker;
};

World& W() {
    static World* w = new World();
    return *w;
}

void BM_CarMGSetData_Ours(benchmark::State& state) {
    World& w = W();
    if (!w.engine) return state.SkipWithError("no GL");
    for (auto _ : state) w.Ours();
    state.counters["items"] = static_cast<double>(w.data.m_items.size());
}

void BM_CarMGSetData_Peer(benchmark::State& state) {
    World& w = W();
    if (!w.engine) return state.SkipWithError("no GL");
    for (auto _ : state) w.Peer();
    state.counters["items"] = static_cast<double>(w.data.m_items.size());
}

}  // namespace

BENCHMARK(BM_CarMGSetData_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CarMGSetData_Peer)->Unit(benchmark::kMicrosecond);
