// Placement pinned to recorded outcomes: the labels the layout places (kind,
// key, screen box rounded to 0.5 px) and the order of the masker's
// reservations, for the dense tilegen tile after 0, 1 and 20 pans and for
// Monaco drawn by a map view at levels 15, 17 and 18 (tilted 40 degrees).
// The recorded outcomes are the files in pinned/ beside this file;
// VI_PINNED_RECORD=1 writes them afresh instead of comparing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/PoiMarkLayer.h"
#include "poi_test_kit.h"
#include "support/basemapframe/basemap_view.h"
#include "support/vitest/text.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMem.h"
#include "vi/vos/storage/temp_dir.h"

namespace {

std::string PinnedHalf(float v) {
    char s[32];
    std::snprintf(s, sizeof s, "%.1f", std::round(v * 2.0f) / 2.0f);
    return s;
}

// The outcome of one layout as lines: the masker's reservations in its order
// ("mask <kind> <key> <box>": point for a placed point label's key, road for a
// road name's keyless reservation, other for anything else), then the placed
// labels by kind and key ("<kind> <key> <box>").
std::vector<std::string> PinnedOutcome(const std::vector<_tavmo_framework::sPlacedLabel>& placed) {
    static const char* const kKinds[] = {"point", "road", "area"};
    std::vector<std::string> lines;
    for (const sMaskResult* r : _tavmo_framework::CPOIData::m_LoaderMask.Results()) {
        std::string kind = "other";
        if (r->key.IsEmpty()) {
            kind = "road";
        } else {
            for (const auto& l : placed)
                if (l.kind == _tavmo_framework::sPlacedLabel::POINT && l.key == r->key) kind = "point";
        }
        int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        for (int i = 0; i < r->rectCount || i == 0; ++i) {
            const CVRect& c = r->Rects()[i];
            left = std::min(left, c.left);
            top = std::min(top, c.top);
            right = std::max(right, c.right);
            bottom = std::max(bottom, c.bottom);
        }
        lines.push_back("mask " + kind + " " + vitest::Utf8(r->key) + " " + std::to_string(left) + " " +
                        std::to_string(top) + " " + std::to_string(right) + " " + std::to_string(bottom));
    }
    for (const auto& l : placed)
        lines.push_back(std::string(kKinds[l.kind]) + " " + vitest::Utf8(l.key) + " " + PinnedHalf(l.left) + " " +
                        PinnedHalf(l.top) + " " + PinnedHalf(l.right) + " " + PinnedHalf(l.bottom));
    return lines;
}

// Compares lines with the recorded file name (or records them).
void PinnedCompare(const std::string& name, const std::vector<std::string>& lines) {
    const std::string path = std::string(PINNED_DIR) + "/" + name + ".txt";
    const char* record = std::getenv("VI_PINNED_RECORD");
    if (record && std::string(record) == "1") {
        std::ofstream out(path);
        for (const std::string& l : lines) out << l << "\n";
        ASSERT_TRUE(out.good()) << path;
        return;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << "no recorded outcome " << path;
    std::vector<std::string> want;
    for (std::string l; std::getline(in, l);) want.push_back(l);
    // A recording of nothing pins nothing.
    EXPECT_FALSE(want.empty()) << path;
    for (size_t i = 0; i < std::max(want.size(), lines.size()); ++i) {
        const std::string w = i < want.size() ? want[i] : "(none)";
        const std::string g = i < lines.size() ? lines[i] : "(none)";
        if (w != g) {
            ADD_FAILURE() << name << " line " << i + 1 << ": recorded \"" << w << "\", now \"" << g << "\"";
            return;
        }
    }
}

// The dense fixture's styles: 10 a 40 x 40 icon with a 12-px font.
class PinnedStyle : public poitest::StubStyle {
public:
    PinnedStyle() { poitest::IconTen(icon, font); }
    void* GetResParam(unsigned int id, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        if (id == 10 && kind == MAPDIS_ICON) return &icon;
        if (id == 10 && kind == MAPDIS_FONT) return &font;
        return nullptr;
    }
    tagMapDisIconStyle icon;
    tagMapDisFontStyle font;
};

// Monaco served and drawn by one view for the suite's Monaco cases.
struct PinnedMonaco {
    std::string error;
    TempDir units;
    double box[4] = {0, 0, 0, 0};
    basemapframe::View view;

    PinnedMonaco() {
        const std::string out = units.path() + "/monaco";
        int status = 0;
        RunCommand(std::string("'") + OSMTILES_TOOL + "' '" + OSM_EXTRACT + "' '" + out + "' >/dev/null",
                                 &status);
        if (status != 0 || !basemapframe::ReadManifestBox(out, box)) {
            error = "osmtiles";
            return;
        }
        basemapframe::Options o;
        o.units = out;
        o.width = 1024;
        o.height = 768;
        error = view.Open(o);
    }
    ~PinnedMonaco() { view.Close(); }
};

class PinnedPlacement : public ::testing::Test {
protected:
    static PinnedMonaco*& Monaco() {
        static PinnedMonaco* monaco = nullptr;
        return monaco;
    }
    static void TearDownTestSuite() {
        delete Monaco();
        Monaco() = nullptr;
        _tavmo_framework::CPOIData::m_LoaderMask.Clear();
    }
};

// The dense tile (200 icon POIs, 40 map units apart, falling rank) laid out
// on a flat 512-px view, each layout inheriting from the one before, while
// the view pans by (7, 3) px.
TEST_F(PinnedPlacement, DenseTileAfterPans) {
    using _tavmo_framework::CPOIData;
    constexpr int kView = 512;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine =
        _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kView, kView);
    ASSERT_TRUE(engine);
    engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, 0.0f, 0.0f, 1.0f, false);
    PinnedStyle style;
    auto* layer = VNEW(poitest::GroupLayer);
    ASSERT_NE(layer, nullptr);
    layer->SetRenderEngine(engine);
    layer->AttachSytleMan(&style);
    CPOIData* data[2] = {VNEW(CPOIData), VNEW(CPOIData)};
    ASSERT_TRUE(data[0] && data[1]);
    for (CPOIData* d : data) d->m_pOwnerLayer = layer;

    const std::string path = std::string(POI_FIXTURE_DIR) + "/dense.bin";
    std::ifstream in(path, std::ios::binary);
    const std::string unit((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    _tavmo_framework::CZVDBEntiy entity;
    _tavmo_framework::CZVMDPBContex ctx;
    ctx.SetBound(CVRect(0, 8192, 8192, 0));
    ASSERT_GT(entity.Read(ctx, unit.data(), static_cast<unsigned>(unit.size()), 4000, 0), 0) << path;
    entity.GetID().m_rcBound = CVRect(0, 8192, 8192, 0);
    _tavmo_framework::CZVDBEntiySet set;
    ASSERT_TRUE(set.Attach(&entity));

    CPOIData::m_LoaderMask.Clear();
    CPOIData::m_LoaderMask.m_nOffset = 256;
    CPOIData::m_intervePOIManager.Clear();
    CMapStatus status;
    status.level = 18.0f;
    status.screenRect = CVRect(0, 0, kView, kView);
    double wx = 0.0, wy = 0.0;
    ASSERT_TRUE(engine->m_camera->screen2World(30, 30, wx, wy));
    status.centerX = 100 - wx;
    status.centerY = 100 - wy;
    CPOIData* before = nullptr;
    for (int pans = 0, layout = 0; pans <= 20; ++layout) {
        CPOIData* now = data[layout % 2];
        now->Release();
        CPOIData::m_LoaderMask.Clear();
        now->SetData(before, &CPOIData::m_intervePOIManager, &set, status, static_cast<EMAPSTYLE>(1), ZVDE_LABEL_ALL,
                     1, 0, 1);
        if (pans == 0 || pans == 1 || pans == 20)
            PinnedCompare("dense_" + std::to_string(pans), PinnedOutcome(now->PlacedLabels(status, engine->m_camera)));
        before = now;
        status.centerX += 7;
        status.centerY += 3;
        ++pans;
    }
    for (CPOIData* d : data) d->Release();
    CPOIData::m_LoaderMask.Clear();
    CPOIData::m_intervePOIManager.Clear();
    EXPECT_EQ(layer->Held(), std::vector<std::string>());
    for (CPOIData* d : data) _tavmo_vi::VDelete(d);
    _tavmo_vi::VDelete(layer);
}

// Monaco at the demo's frames, the view settled on each.
TEST_F(PinnedPlacement, MonacoFrames) {
    if (!Monaco()) Monaco() = new PinnedMonaco();
    PinnedMonaco& m = *Monaco();
    ASSERT_TRUE(m.error.empty()) << m.error;
    struct Frame {
        float level, tilt;
    };
    for (const Frame f : {Frame{15.0f, 0.0f}, Frame{17.0f, 0.0f}, Frame{18.0f, 40.0f}}) {
        const std::string name = "monaco_" + std::to_string(static_cast<int>(f.level));
        SCOPED_TRACE(name);
        m.view.Look((m.box[0] + m.box[2]) / 2, (m.box[1] + m.box[3]) / 2, f.level, -f.tilt);
        const basemapframe::Settled settled = m.view.Settle();
        ASSERT_TRUE(settled.ok()) << settled.error;
        auto* poi = dynamic_cast<_tavmo_framework::CPoiMarkLayer*>(m.view.control->BasePoiLayer());
        ASSERT_NE(poi, nullptr);
        PinnedCompare(name, PinnedOutcome(poi->GetPlacedLabels()));
    }
}

}  // namespace
