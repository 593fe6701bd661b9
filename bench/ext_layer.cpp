// Extension layer data. Rows (the argument is the map level, 12-19):
//   BM_SetData_Ours  SetData of a 5,000-point line in a "render_json" text
//                    (read, reduced, smoothed, line object built; no engine,
//                    so nothing is uploaded)
//   BM_SetData_Peer  the text converted to UTF-8 and parsed with cJSON, the
//                    geometry text read and reduced with smooth_dp
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "app/map/basemap/extension/ExtensionData.h"
#include "app/map/basemap/extension/ExtensionLayer.h"
#include "support/vitest/fake_style.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VGeoAlgo.h"
#include "vi/vos/VJson.h"

using namespace _tavmo_framework;

namespace {

constexpr int kRoutePoints = 5000;

// Line style 171: red, width 4, no texture.
class BenchStyle : public vitest::FakeStyleEngine {
public:
    BenchStyle() : vitest::FakeStyleEngine("/tmp") {
        m_line.nId = 171;
        m_line.clrLine = 0xFF0000FFu;
        m_line.nWeight = 4;
    }
    void* GetLineDrawParam(int id) override { return id == 171 ? &m_line : nullptr; }

private:
    _tavmo_vi::tagLineStyle m_line{};
};

std::string GeoText() {
    std::string s = "{\"type\":2,\"parts\":[[";
    for (int i = 0; i < kRoutePoints; ++i) {
        const long long x = 1200000000LL + i * 4000LL;
        const long long y = 400000000LL + std::lround(30000.0 * std::sin(i * 0.05));
        s += (i ? "," : "") + std::to_string(x) + "," + std::to_string(y);
    }
    return s + "]]}";
}

const CVString& RenderJson() {
    static const CVString text = [] {
        std::string geo = GeoText(), escaped;
        for (char c : geo) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
        return CVString(("{\"dataset\":[{\"geo\":\"" + escaped + "\",\"nst\":171,\"ty\":0}]}").c_str());
    }();
    return text;
}

CExtensionLayer* Layer() {
    static CExtensionLayer* layer = [] {
        auto* l = _tavmo_vi::VNew<CExtensionLayer>(1, __FILE__, __LINE__);
        l->AddRef();
        l->AttachSytleMan(new BenchStyle());
        return l;
    }();
    return layer;
}

CMapStatus Status(int level) {
    CMapStatus s;
    s.level = static_cast<float>(level);
    s.dpiScale = 1.0f;
    return s;
}

void BM_SetData_Ours(benchmark::State& state) {
    CExtensionData data;
    data.Init(Layer());
    CVBundle bundle;
    bundle.SetString(CVString("render_json"), RenderJson());
    CMapStatus status = Status(static_cast<int>(state.range(0)));
    int points = 0;
    for (auto _ : state) {
        data.Release();
        if (!data.SetData(bundle, status)) state.SkipWithError("not read");
        points = data.GetData().m_elements[0].m_geoPt3D.GetPointCount();
    }
    state.counters["points"] = points;
    state.counters["strip"] = data.LineVertices().GetSize();
}

void BM_SetData_Peer(benchmark::State& state) {
    const CVString& text = RenderJson();
    const int level = static_cast<int>(state.range(0));
    int points = 0;
    for (auto _ : state) {
        const int need = _tavmo_vi::CVCMMap::WideCharToMultiByte(65001, text, text.GetLength(), nullptr, 0);
        std::string utf8(static_cast<size_t>(need), '\0');
        _tavmo_vi::CVCMMap::WideCharToMultiByte(65001, text, text.GetLength(), &utf8[0], need);
        cJSON* root = cJSON_Parse(utf8.c_str(), 1);
        const cJSON* item = cJSON_GetArrayItem(cJSON_GetObjectItem(root, "dataset"), 0);
        CComplexPt geo, reduced;
        CComplexPt::JsonToComplexPt(CVString(cJSON_GetObjectItem(item, "geo")->valuestring), geo);
        smooth_dp(geo, std::min(level, 18), reduced, 0);
        points = reduced.GetPointCount();
        cJSON_Delete(root);
    }
    state.counters["points"] = points;
}

BENCHMARK(BM_SetData_Ours)->DenseRange(12, 19)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetData_Peer)->DenseRange(12, 19)->Unit(benchmark::kMillisecond);

}  // namespace
