// Models in real frames of the map view (drawharness), fetched from a model
// cache and drawn as the car icon draws them: a draw object of the view's
// layer calls ModelManager::GetModel and Model::Draw. The style pack holds
// model description 1 (a blue cube) and, at point 1037, a yellow image.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "app/map/basemap/common/Model/ModelManager.h"
#include "app/map/basemap/common/Model/ObjModel.h"
#include "gljournal/gl_journal.h"
#include "support/drawharness/drawharness.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTime.h"
#include "vi/vos/storage/temp_dir.h"

using namespace _tavmo_framework;
using drawharness::Frame;
using drawharness::TestDrawLayer;
using drawharness::View;

namespace {

// Model units to world units: the cube (1 unit) covers kScale world units.
constexpr float kScale = 200.0f;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The car icon's part: fetch the model of its description and draw it at
// (x, y) world units from the view centre, scaled.
class CarIcon : public CDrawObj {
public:
    CarIcon(CBaseLayer* layer, ModelData d, int shadowFlag) : data(std::move(d)), shadow(shadowFlag), m_owner(layer) {
        m_fOrder = 10.0f;
        m_nGroupKey = 1;
    }
    void Draw(CMapStatus& status, DRAW_TYPE) override {
        model = cache->GetModel(status, m_owner, data);
        _tavmo_vi::RenderMatrix matrix;
        matrix.setTranslatef(x, y, 0.0f);
        matrix.setScalef(kScale, kScale, kScale);
        if (journal) vitest::gl::StartRecording();
        result = model ? model->Draw(status, m_owner, shadow, matrix) : false;
        if (journal) calls = vitest::gl::StopRecording();
        ++draws;
    }
    ModelManager* cache = nullptr;
    ModelData data;
    int shadow = 0;
    float x = 0.0f, y = 0.0f;
    bool journal = false;
    Model* model = nullptr;
    bool result = false;
    int draws = 0;
    std::vector<std::string> calls;

private:
    CBaseLayer* m_owner;
};

struct Rgb {
    int r, g, b;
};
Rgb Split(uint32_t pixel) {
    return Rgb{static_cast<int>(pixel >> 24), static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF)};
}

class ModelFrame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The pack's extension tables: points 1 to 1037 (1037 shows image 77),
        // image 77, model description 1, and their files.
        pack = new TempDir();
        std::string points = "[";
        for (int i = 1; i <= 1037; ++i)
            points += (i > 1 ? "," : "") + std::string("{\"id\":") + std::to_string(i) +
                      ",\"srcID\":" + (i == 1037 ? "77" : "0") + "}";
        points += "]";
        WriteFileBytes(*pack / "point.sty", points);
        WriteFileBytes(*pack / "line.sty", "[]");
        WriteFileBytes(*pack / "imgres.cfg", R"([{"id":77,"src":"/car_skin.png"}])");
        WriteFileBytes(*pack / "model.sty", R"([{"id":1,"obj":"/builtin.obj","mtl":"/builtin.mtl"}])");
        WriteFileBytes(*pack / "builtin.obj", ReadText("data/cube.obj"));
        WriteFileBytes(*pack / "builtin.mtl", "newmtl red\nKd 0 0 1\n");
        host::Image skin;
        skin.width = skin.height = 8;
        skin.rgba.clear();
        for (int i = 0; i < 64; ++i) skin.rgba.insert(skin.rgba.end(), {0xFF, 0xFF, 0x00, 0xFF});
        ASSERT_TRUE(host::WritePng(*pack / "car_skin.png", skin));
        for (const char* f : {"point.sty", "line.sty", "imgres.cfg", "model.sty", "builtin.obj", "builtin.mtl",
                              "car_skin.png"})
            View::PackEntries().push_back(std::string(f) + "=" + (*pack / f));
    }
    void SetUp() override {
        view = View::Get();
        ASSERT_NE(view, nullptr) << View::Error();
        if (!layer) {
            layer = _tavmo_vi::VNew<TestDrawLayer>(1, __FILE__, __LINE__, 1);
            ASSERT_NE(layer, nullptr);
            ASSERT_EQ(1, view->AddLayer(layer));
            layer->AttachSytleMan(view->control->GetStyle());
        }
        layer->Clear();
        ASSERT_NE(nullptr, layer->GetStyle());
        ASSERT_TRUE(layer->GetRenderEngine());
    }
    void TearDown() override {
        if (layer) layer->Clear();
        CVTestClock::Reset();
    }
    // One frame with the icons.
    void DrawFrame(std::initializer_list<CarIcon*> icons) {
        layer->Clear();
        for (CarIcon* icon : icons) layer->Add(icon);
        view->Draw();
        layer->Clear();
    }
    // Screen pixels of the footprint of a cube at world (x, y): its centre
    // and a point well inside.
    View* view = nullptr;
    static TestDrawLayer* layer;
    static TempDir* pack;
};

TestDrawLayer* ModelFrame::layer = nullptr;
TempDir* ModelFrame::pack = nullptr;

// Bounding box of the pixels that are not the background.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, n = 0;
};
Box Covered(const Frame& f, uint32_t background) {
    Box b;
    for (int y = 0; y < drawharness::kSize; ++y)
        for (int x = 0; x < drawharness::kSize; ++x)
            if (f.At(x, y) != background) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
                ++b.n;
            }
    return b;
}

}  // namespace

TEST_F(ModelFrame, ARedCubeDrawsLitInItsFootprint) {
    ModelManager cache;
    CarIcon icon(layer, ModelData{"data", "cube.obj", "", 1}, 0);
    icon.cache = &cache;
    DrawFrame({&icon});
    ASSERT_NE(nullptr, icon.model);
    ASSERT_EQ(1u, icon.model->Meshes().size());
    EXPECT_TRUE(icon.result);
    Frame frame(view->surface);
    ASSERT_TRUE(frame.ok);
    const Box box = Covered(frame, drawharness::kMagenta);
    ASSERT_GT(box.n, 100) << "the cube covers pixels";
    std::printf("cube box %d %d %d %d n %d\n", box.x0, box.y0, box.x1, box.y1, box.n);
    const Rgb c = Split(frame.At((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2));
    EXPECT_GE(c.r, 229);
    EXPECT_NEAR(0, c.g, 3);
    EXPECT_NEAR(0, c.b, 3);
}

TEST_F(ModelFrame, TheShadowDarkensEachPixelOnce) {
    ModelManager cache;
    Model* model = nullptr;
    // DrawShadow alone, two cubes overlapping by half.
    class Shadows : public CDrawObj {
    public:
        void Draw(CMapStatus& status, DRAW_TYPE) override {
            for (float x : {0.0f, 100.0f}) {
                _tavmo_vi::RenderMatrix matrix;
                matrix.setTranslatef(x, 0.0f, 0.0f);
                matrix.setScalef(kScale, kScale, kScale);
                results.push_back(model->DrawShadow(status, owner, matrix));
            }
        }
        Model* model = nullptr;
        CBaseLayer* owner = nullptr;
        std::vector<bool> results;
    } shadows;
    CMapStatus status = drawharness::Status();
    model = cache.GetModel(status, layer, ModelData{"data", "cube.obj", "", 1});
    shadows.model = model;
    shadows.owner = layer;
    shadows.m_fOrder = 10.0f;
    shadows.m_nGroupKey = 1;
    layer->Clear();
    layer->Add(&shadows);
    view->Draw();
    layer->Clear();
    ASSERT_EQ((std::vector<bool>{true, true}), shadows.results);
    Frame frame(view->surface);
    const Box box = Covered(frame, drawharness::kMagenta);
    ASSERT_GT(box.n, 100);
    std::printf("shadow box %d %d %d %d n %d\n", box.x0, box.y0, box.x1, box.y1, box.n);
    const int cy = (box.y0 + box.y1) / 2;
    // Left cube only, the overlap, right cube only.
    for (int x : {box.x0 + (box.x1 - box.x0) / 6, (box.x0 + box.x1) / 2, box.x1 - (box.x1 - box.x0) / 6}) {
        const Rgb c = Split(frame.At(x, cy));
        EXPECT_NEAR(179, c.r, 3) << x;
        EXPECT_NEAR(0, c.g, 3) << x;
        EXPECT_NEAR(179, c.b, 3) << x;
    }
}
