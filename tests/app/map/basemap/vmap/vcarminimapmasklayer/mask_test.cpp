// The minimap mask layer on an 800 x 480 surface cleared to grey at alpha
// 0.3: the mask image of point style 967 (white left half, black at alpha
// 0.5 right half) turns the left black and takes the image's alpha; without
// the style every pixel keeps its colour with alpha 1.
#include <gtest/gtest.h>

#include <string>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/vcarminimapmasklayer/CarMinimapMaskLayer.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/icon_styles.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "support/vitest/process_tmp.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VMem.h"

namespace {

constexpr int kW = 800, kH = 480;
constexpr unsigned kClear = 0x4D808080u;  // (0.5, 0.5, 0.5, 0.3), red in the low byte

void WriteMask(const std::string& name) {
    host::Image m;
    m.width = m.height = 64;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool left = x < 32;
            const unsigned char c = left ? 255 : 0, a = left ? 255 : 128;
            m.rgba.insert(m.rgba.end(), {c, c, c, a});
        }
    ASSERT_TRUE(host::WritePng(vitest::ProcessTempDir() + "/" + name, m));
}

class MinimapMask : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static host::GlSurface* surface = nullptr;
        if (!surface) {
            surface = new host::GlSurface();
            std::string error;
            ASSERT_TRUE(surface->Create(kW, kH, &error)) << error;
            WriteMask("mask967.png");
        }
        s_surface = surface;
    }
    void SetUp() override {
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kW, kH);
        ASSERT_TRUE(engine);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kW, kH, 0.0f, 0.0f, 1.0f, false);
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVCarMinimapMaskLayerFactory::CreateInstance(CVString(CarMinimapMaskLayer::kInterfaceId), &out));
        layer = dynamic_cast<CarMinimapMaskLayer*>(static_cast<CBaseLayer*>(out));
        ASSERT_NE(nullptr, layer);
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&styles);
        status.screenRect = CVRect(0, 0, kW, kH);
    }
    void TearDown() override {
        if (layer) layer->Release();
    }
    host::Image Frame() {
        engine->getRender()->beginFrame(_tavmo_vi::eClearAll, kClear, 1.0f, 0);
        layer->Draw(status, static_cast<DRAW_TYPE>(0));
        host::Image frame;
        EXPECT_TRUE(s_surface->ReadFrame(frame));
        engine->getRender()->endFrame();
        return frame;
    }
    int MaskRefs() {
        ImageTextrueRes* res = layer->GetImageFromGroup(CVString("mask967.png"));
        return res ? res->refCount : 0;
    }

    static inline host::GlSurface* s_surface = nullptr;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    carnavitest::IconStyles styles;
    CarMinimapMaskLayer* layer = nullptr;
    CMapStatus status;
};

bool Near(uint32_t px, uint32_t want) { return host::PixelNear(px, want, 3); }

TEST_F(MinimapMask, WhiteOfTheImageTurnsBlackAndThePictureTakesItsAlpha) {
    styles.Add(CarMinimapMaskLayer::kMaskStyle, "mask967.png");
    const host::Image f = Frame();
    struct Probe {
        int x, y;
        uint32_t want;
    } const probes[] = {
        {5, 5, 0x000000FFu},        {200, 240, 0x000000FFu}, {390, 470, 0x000000FFu},
        {410, 5, 0x80808080u},      {600, 240, 0x80808080u}, {795, 475, 0x80808080u},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(Near(f.At(p.x, p.y), p.want)) << p.x << "," << p.y << " " << std::hex << f.At(p.x, p.y);
    EXPECT_FALSE(layer->MaskTextureName().IsEmpty());
    auto* shared = static_cast<tagMapDisIconStyle*>(styles.GetPointDrawParam(CarMinimapMaskLayer::kMaskStyle));
    EXPECT_EQ(1, shared->nOne) << "the style engine's own record keeps its premultiplied flag";
    EXPECT_EQ(1, MaskRefs());
    Frame();
    EXPECT_EQ(1, MaskRefs()) << "a resolved mask is not added again";
}

TEST_F(MinimapMask, WithoutTheStyleEveryPixelKeepsItsColourWithAlphaOne) {
    const host::Image f = Frame();
    for (int x : {0, 200, 399, 400, 799})
        for (int y : {0, 240, 479}) EXPECT_TRUE(Near(f.At(x, y), 0x808080FFu)) << x << "," << y;
    EXPECT_TRUE(layer->MaskTextureName().IsEmpty());
    EXPECT_EQ(1, layer->RenderReady());
}

TEST_F(MinimapMask, ClearLayerForgetsTheImageAndItsReferenceAtTheNextDraw) {
    styles.Add(CarMinimapMaskLayer::kMaskStyle, "mask967.png");
    Frame();
    ASSERT_EQ(1, MaskRefs());
    for (int i = 0; i < 3; ++i) {
        layer->ClearLayer();
        const host::Image f = Frame();
        EXPECT_TRUE(Near(f.At(100, 100), 0x000000FFu));
        EXPECT_EQ(1, MaskRefs()) << "the forgotten name gave its reference back";
    }
}

TEST_F(MinimapMask, RectangleHalvesTheViewWithoutRounding) {
    status.screenRect = CVRect(0, 0, 801, 480);
    _VPointF3 p[4];
    _VPointF2 t[4];
    CarMinimapMaskLayer::Rectangle(status, p, t);
    const _VPointF3 want[4] = {{-400.5f, -240.0f, 0.0f}, {400.5f, -240.0f, 0.0f}, {-400.5f, 240.0f, 0.0f}, {400.5f, 240.0f, 0.0f}};
    const _VPointF2 uv[4] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(want[i].x, p[i].x) << i;
        EXPECT_FLOAT_EQ(want[i].y, p[i].y) << i;
        EXPECT_FLOAT_EQ(uv[i].x, t[i].x) << i;
        EXPECT_FLOAT_EQ(uv[i].y, t[i].y) << i;
    }
}

TEST_F(MinimapMask, ReqAsksNothingAndAnotherInterfaceIsRefused) {
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    EXPECT_EQ(0, layer->Req(status));
    EXPECT_EQ(CBaseLayer::LOAD_NONE, layer->GetNeedLoadState());
    CVBundle hit;
    CVPoint pt(0, 0);
    EXPECT_EQ(0, layer->GetNearlyObjID(hit, pt, 10));

    const long before = _tavmo_vi::CVMem::LiveBlocks();
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001),
              IVCarMinimapMaskLayerFactory::CreateInstance(CVString("tavmo_map_vcarnavigationlayer_control"), &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks()) << "the refused layer is destroyed";
}

}  // namespace
