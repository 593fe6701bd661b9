// Models in real frames of the map view (drawharness), fetched from a model
// cache and drawn as the car icon draws them: a draw object of the view's
// layer calls ModelManager::GetModel and Model::Draw. The style pack holds
// model description 1 (a blue cube) and, at point 1037, a yellow image.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <memory>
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
        if (pack) return;  // once for both suites
        static TempDir dir;
        pack = &dir;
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

// The cube of kScale world units at the view centre covers pixels 412 to 611
// on the ground (one world unit is one pixel at level 18); its lit top, nearer
// the camera, a little more.
constexpr int kFootprint0 = 420, kFootprint1 = 604;

void ExpectColourIn(const Frame& frame, int x0, int x1, int y0, int y1, Rgb want, int tolerance, const char* what) {
    int bad = 0;
    for (int y = y0; y <= y1; y += 4)
        for (int x = x0; x <= x1; x += 4) {
            const Rgb c = Split(frame.At(x, y));
            if (std::abs(c.r - want.r) > tolerance || std::abs(c.g - want.g) > tolerance ||
                std::abs(c.b - want.b) > tolerance) {
                if (++bad <= 3)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << c.r << ", " << c.g << ", " << c.b;
            }
        }
    EXPECT_EQ(0, bad) << what;
}

TEST_F(ModelFrame, ARedCubeDrawsLitInItsFootprint) {
    ModelManager cache;
    CarIcon icon(layer, ModelData{"data", "cube.obj", "", 1}, 0);
    icon.cache = &cache;
    icon.journal = true;
    DrawFrame({&icon});
    ASSERT_NE(nullptr, icon.model);
    ASSERT_EQ(1u, icon.model->Meshes().size());
    EXPECT_TRUE(icon.result);
    EXPECT_FALSE(vitest::gl::Contains(icon.calls, "glStencilFunc")) << "no shadow asked for";
    const Mesh copy = icon.model->Meshes()[0];
    EXPECT_TRUE(copy.ResourcesReady()) << "a copy shares the GPU resources of its mesh";
    Frame frame(view->surface);
    ASSERT_TRUE(frame.ok);
    // Red >= 229 (ambient 0.9 of the diffuse red plus the light), no green or blue.
    for (int y = kFootprint0; y <= kFootprint1; y += 4)
        for (int x = kFootprint0; x <= kFootprint1; x += 4) {
            const Rgb c = Split(frame.At(x, y));
            ASSERT_GE(c.r, 229) << x << ", " << y;
            ASSERT_NEAR(0, c.g, 3) << x << ", " << y;
            ASSERT_NEAR(0, c.b, 3) << x << ", " << y;
        }
    EXPECT_EQ(drawharness::kMagenta, frame.At(380, 512)) << "the map beside it";
    EXPECT_EQ(drawharness::kMagenta, frame.At(512, 640));
}

TEST_F(ModelFrame, TheShadowDarkensEachPixelOnce) {
    ModelManager cache;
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
    shadows.model = cache.GetModel(status, layer, ModelData{"data", "cube.obj", "", 1});
    shadows.owner = layer;
    shadows.m_fOrder = 10.0f;
    shadows.m_nGroupKey = 1;
    layer->Clear();
    layer->Add(&shadows);
    view->Draw();
    layer->Clear();
    ASSERT_EQ((std::vector<bool>{true, true}), shadows.results);
    Frame frame(view->surface);
    // 0.3 black over magenta, once, also where the two overlap.
    ExpectColourIn(frame, 416, 707, 416, 607, Rgb{179, 0, 179}, 3, "shadows");
    const Box box = Covered(frame, drawharness::kMagenta);
    EXPECT_EQ(300 * 200, box.n) << "the two footprints and nothing else";
}

TEST_F(ModelFrame, WithTheShadowFlagTheShadowComesFirstThenADepthClearThenTheMeshes) {
    ModelManager cache;
    CarIcon icon(layer, ModelData{"data", "cube.obj", "", 1}, 1);
    icon.cache = &cache;
    icon.journal = true;
    DrawFrame({&icon});
    EXPECT_TRUE(icon.result);
    const std::vector<std::string>& j = icon.calls;
    auto first = [&](const char* name) { return std::find(j.begin(), j.end(), name) - j.begin(); };
    auto last = [&](const char* name) { return j.rend() - std::find(j.rbegin(), j.rend(), name) - 1; };
    const long clear = first("glClear");
    ASSERT_LT(clear, static_cast<long>(j.size())) << "a depth clear";
    EXPECT_EQ(1, vitest::gl::Count(j, "glClear"));
    EXPECT_LT(first("glStencilFunc"), first("glDrawArrays")) << "the shadow's stencil test";
    EXPECT_LT(first("glDrawArrays"), clear) << "the shadow before the clear";
    EXPECT_GT(last("glDrawArrays"), clear) << "the mesh after it";
    EXPECT_EQ(2, vitest::gl::Count(j, "glDrawArrays"));
    Frame frame(view->surface);
    const Rgb c = Split(frame.At(512, 512));
    EXPECT_GE(c.r, 229) << "the cube over its shadow";
}

TEST_F(ModelFrame, ATexturedMeshDrawsItsColourThenTheStyleImage) {
    auto cache = std::make_unique<ModelManager>();
    CarIcon icon(layer, ModelData{"data", "textured.obj", "", 1}, 0);
    icon.cache = cache.get();
    icon.journal = true;
    for (int i = 0; i < 20 && !icon.result; ++i) DrawFrame({&icon});
    ASSERT_TRUE(icon.result) << "the texture pass drew";
    ASSERT_EQ("car_skin.png", icon.model->Meshes()[0].TextureName(1));
    EXPECT_EQ(2, vitest::gl::Count(icon.calls, "glDrawArrays")) << "the colour, then the texture";
    Frame frame(view->surface);
    ExpectColourIn(frame, kFootprint0, kFootprint1, kFootprint0, kFootprint1, Rgb{255, 255, 0}, 3, "style 1037's image");
    EXPECT_TRUE(layer->GetImageFromGroup(CVString("car_skin.png"))) << "the mesh holds its image entry";
    cache.reset();
    EXPECT_FALSE(layer->GetImageFromGroup(CVString("car_skin.png"))) << "and gives it back when it dies";
}

TEST_F(ModelFrame, AModelWithoutMeshesDrawsNothing) {
    ModelManager cache;
    for (int shadow : {1, 0}) {
        CarIcon icon(layer, ModelData{"data", "missing.obj", "", 1}, shadow);
        icon.cache = &cache;
        icon.journal = true;
        DrawFrame({&icon});
        ASSERT_NE(nullptr, icon.model);
        EXPECT_TRUE(icon.model->Meshes().empty());
        EXPECT_FALSE(icon.result) << shadow;
        EXPECT_EQ(shadow ? 0 : 1, vitest::gl::Count(icon.calls, "glClear")) << "the depth clear only without shadow";
        EXPECT_EQ(0, vitest::gl::Count(icon.calls, "glDrawArrays"));
    }
    // A mesh drawn without a layer, or one without an engine, draws nothing
    // and keeps no resources.
    ObjModel model;
    ASSERT_TRUE(model.Load("data", "cube.obj"));
    Mesh mesh = model.Meshes()[0];
    CMapStatus status = drawharness::Status();
    EXPECT_FALSE(mesh.Draw(status, nullptr, 0, _tavmo_vi::RenderMatrix()));
    mapfakes::FakeLayerT<CBaseLayer>* bare = _tavmo_vi::VNew<mapfakes::FakeLayerT<CBaseLayer>>(1, __FILE__, __LINE__);
    EXPECT_FALSE(mesh.Draw(status, bare, 1, _tavmo_vi::RenderMatrix()));
    EXPECT_FALSE(mesh.ResourcesReady());
    _tavmo_vi::VDelete(bare);
    EXPECT_EQ(1037, Mesh::GetTextureStyleID(""));
    EXPECT_EQ(1037, Mesh::GetTextureStyleID("wheel.png"));
}

// The cache as the car icon uses it.
using ModelCache = ModelFrame;

TEST_F(ModelCache, AnEmptyDescriptionGivesTheBuiltInModelOnce) {
    ModelManager cache;
    CarIcon icon(layer, ModelData{}, 0);
    icon.cache = &cache;
    DrawFrame({&icon});
    Model* builtIn = icon.model;
    ASSERT_NE(nullptr, builtIn);
    ASSERT_EQ(1u, builtIn->Meshes().size()) << "model description 1 of the style";
    EXPECT_FLOAT_EQ(1.0f, builtIn->Meshes()[0].Diffuse()[2]) << "its material text: blue";
    EXPECT_TRUE(icon.result);
    Frame frame(view->surface);
    const Rgb c = Split(frame.At(512, 512));
    EXPECT_GE(c.b, 229);
    EXPECT_NEAR(0, c.r, 3);
    DrawFrame({&icon});
    EXPECT_EQ(builtIn, icon.model) << "the same object again";
    CMapStatus status = drawharness::Status();
    EXPECT_EQ(builtIn, cache.GetModel(status, layer, ModelData{"elsewhere", "car.obj", "", 7})) << "type 7 too";
    EXPECT_EQ(1, cache.Loads()) << "loaded once";
    EXPECT_EQ(1u, cache.Size());
}

TEST_F(ModelCache, ACacheGivesItsMemoryBack) {
    const long blocks = _tavmo_vi::CVMem::LiveBlocksOfThread();
    {
        ModelManager cache;
        CMapStatus status = drawharness::Status();
        EXPECT_EQ(1u, cache.GetModel(status, layer, ModelData{})->Meshes().size());
        EXPECT_EQ(1u, cache.GetModel(status, layer, ModelData{"data", "cube.obj", "", 1})->Meshes().size());
        EXPECT_TRUE(cache.GetModel(status, layer, ModelData{"data", "missing.bin", "", 2})->Meshes().empty());
    }
    EXPECT_EQ(blocks, _tavmo_vi::CVMem::LiveBlocksOfThread());
    { ModelManager unused; }
    EXPECT_EQ(blocks, _tavmo_vi::CVMem::LiveBlocksOfThread());
}

TEST_F(ModelCache, DescriptionsDifferingInFileGiveTwoModels) {
    ModelManager cache;
    CMapStatus status = drawharness::Status();
    Model* cube = cache.GetModel(status, layer, ModelData{"data", "cube.obj", "", 1});
    Model* quad = cache.GetModel(status, layer, ModelData{"data", "quad.obj", "", 1});
    ASSERT_NE(cube, quad);
    EXPECT_EQ(36u, cube->Meshes()[0].Positions().size());
    EXPECT_EQ(6u, quad->Meshes()[0].Positions().size());
    EXPECT_EQ(quad, cache.GetModel(status, layer, ModelData{"data", "quad.obj", "", 1}));
    Model* withMaterial = cache.GetModel(status, layer, ModelData{"data", "quad.obj", "cube.mtl", 1});
    EXPECT_NE(quad, withMaterial) << "the material file is part of the key";
    // Type 1 with empty names is not the built-in model's entry.
    Model* empty = cache.GetModel(status, layer, ModelData{"", "", "", 1});
    EXPECT_TRUE(empty->Meshes().empty());
    EXPECT_NE(empty, cache.GetModel(status, layer, ModelData{}));
    EXPECT_EQ(5u, cache.Size());
}

TEST_F(ModelCache, AFailedLoadIsRetriedAtMostOnceASecond) {
    TempDir dir;
    const long blocks = _tavmo_vi::CVMem::LiveBlocksOfThread();
    {
        CVTestClock::Freeze();
        ModelManager cache;
        CMapStatus status = drawharness::Status();
        const ModelData data{dir.path(), "late.obj", "", 1};
        Model* first = cache.GetModel(status, layer, data);
        ASSERT_NE(nullptr, first);
        EXPECT_TRUE(first->Meshes().empty());
        EXPECT_EQ(INT_MAX, first->Extent().left);
        EXPECT_FLOAT_EQ(0.0f, first->Height());
        for (int i = 0; i < 5; ++i) EXPECT_EQ(first, cache.GetModel(status, layer, data));
        EXPECT_EQ(1, cache.Loads()) << "not every call";
        CVTestClock::Advance(999);
        EXPECT_EQ(first, cache.GetModel(status, layer, data));
        EXPECT_EQ(1, cache.Loads());
        CVTestClock::Advance(1);
        EXPECT_EQ(first, cache.GetModel(status, layer, data)) << "failed again: the same empty model";
        EXPECT_EQ(2, cache.Loads());
        EXPECT_EQ(first, cache.GetModel(status, layer, data));
        EXPECT_EQ(2, cache.Loads());

        WriteFileBytes(dir / "late.obj", ReadText("data/cube.obj"));
        CVTestClock::Advance(1000);
        Model* loaded = cache.GetModel(status, layer, data);
        EXPECT_NE(first, loaded);
        EXPECT_EQ(1u, loaded->Meshes().size());
        EXPECT_EQ(3, cache.Loads());
        EXPECT_TRUE(first->Meshes().empty()) << "the replaced model stays valid";
        CVTestClock::Advance(5000);
        EXPECT_EQ(loaded, cache.GetModel(status, layer, data));
        EXPECT_EQ(3, cache.Loads()) << "a loaded model is never loaded again";
    }
    EXPECT_EQ(blocks, _tavmo_vi::CVMem::LiveBlocksOfThread()) << "CVMem back";
}
