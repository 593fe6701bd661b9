// Icons and texts loaded off the GL thread by a layer of a registry-made map
// controller, drawn on a 256 x 256 offscreen GL surface, with texts
// rasterised by the host's EnvDrawText (box raster) on the glyph worker.
// The first frame of the process only clears: the suite draws it first.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/map/basemap/layer/loader_support.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "host/GlSurface.h"
#include "host/Jvm.h"
#include "support/mapfakes/mapfakes.h"
#include "support/vitest/wait.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/vos/VLog.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"

namespace {

using namespace _tavmo_vi;
using loadertest::LoaderLayer;
using loadertest::RecordingStyle;

constexpr int kSize = 256;
const char kDrawText[] = "vi/com/gdi/zgl/android/java/EnvDrawText.drawTextExt";

void WaitGlyphWorker() { vi_map::CTextRenderer::getGlobalQueue().WaitAllTaskFinish(); }

struct World {
    host::GlSurface surface;
    CVMapControl* control = nullptr;
    std::string dir;
    RecordingStyle* style = nullptr;
};

World& W() {
    static World* w = new World();
    return *w;
}

class TextureFrame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(host::StartJvm(&_tavmo_vi::VAndroidOnLoad), nullptr) << host::JvmError();
        vi_map::Init_FontRenderer();
        ASSERT_TRUE(vi_map::IsFontRendererBound());
        mapfakes::S().gridColour = 0xFFFFFFFFu;  // a white clear colour
        mapfakes::S().quiet = 1;
        std::string error;
        ASSERT_TRUE(W().surface.Create(kSize, kSize, &error)) << error;
        W().control = mapfakes::MakeView(kSize);
        ASSERT_TRUE(W().control);
        W().control->InitRenderEngine(static_cast<eRender_Engine_Type>(0), nullptr, kSize, kSize);
        ASSERT_TRUE(W().control->GetRenderEngine());
        W().control->OnResume();
        W().control->Draw();  // the first frame of the process only clears

        char tmpl[] = "/tmp/vi_texframe_XXXXXX";
        const char* made = mkdtemp(tmpl);
        ASSERT_NE(nullptr, made);
        W().dir = made;
        ASSERT_TRUE(loadertest::WriteIcon(W().dir + "/a.png", 32, 32, 0xFF0000FFu));
        for (int i = 0; i < 101; ++i)
            ASSERT_TRUE(loadertest::WriteIcon(W().dir + "/i" + std::to_string(i) + ".png", 2, 2, 0x00FF00FFu));
        W().style = new RecordingStyle(W().dir);
    }

    void SetUp() override {
        ASSERT_TRUE(W().control);
        host::fake::Reset();
        GlRender()->setDisplayDensity(1.0f);
    }

    void TearDown() override {
        for (LoaderLayer* l : layers)
            if (l->GetMapControl()) c()->RemoveLayer(reinterpret_cast<unsigned long>(l));
        std::promise<void> removed;
        c()->Invoke([&] { removed.set_value(); }, "test");
        removed.get_future().wait();
        for (LoaderLayer* l : layers) l->Release();
        WaitGlyphWorker();
    }

    static CVMapControl* c() { return W().control; }
    static std::shared_ptr<_tavmo_vi::Render> GlRender() { return c()->GetRenderEngine()->getRender(); }

    // A layer of the view, drawn last.
    LoaderLayer* AddLayer() {
        LoaderLayer* l = VNew<LoaderLayer>(1, __FILE__, __LINE__);
        l->AddRef();  // ours
        l->AddRef();  // the one the layer list takes over
        EXPECT_EQ(1, c()->AddLayerReq(l, CVString(""), 0));
        EXPECT_EQ(1, c()->AddLayerDraw(l, 0, CVString(""), 0));
        l->SetMapControl(c());
        l->AttachSytleMan(W().style);
        layers.push_back(l);
        return l;
    }
    // A layer outside the view.
    LoaderLayer* LooseLayer() {
        LoaderLayer* l = VNew<LoaderLayer>(1, __FILE__, __LINE__);
        l->AddRef();
        l->AttachSytleMan(W().style);
        layers.push_back(l);
        return l;
    }

    static host::Image Read() {
        host::Image img;
        EXPECT_TRUE(W().surface.ReadFrame(img));
        return img;
    }
    // Pixels of the view (y up) in the box that are near colour (0xRRGGBBAA).
    static int Count(const host::Image& img, int x0, int y0, int x1, int y1, uint32_t colour) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += host::PixelNear(img.At(x, kSize - 1 - y), colour, 8) ? 1 : 0;
        return n;
    }

    static tagMapDisFontStyle Font(int size, int halo) {
        tagMapDisFontStyle f;
        f.nKind = MAPDIS_FONT;
        f.nSize = static_cast<uint8_t>(size);
        f.nHaloWidth = static_cast<uint8_t>(halo);
        f.clrText = 0xFFFF0000u;        // blue
        f.clrHalo = 0xFF00FF00u;        // green
        f.clrBackground = 0x00000000u;  // transparent
        return f;
    }

    std::vector<LoaderLayer*> layers;
};

TEST_F(TextureFrame, IconShowsInTheFrameAfterItsLoad) {
    LoaderLayer* layer = AddLayer();
    tagMapDisIconStyle icon = loadertest::IconStyle("a.png");
    layer->AddIconEntry(CVString("icon-a"));
    layer->attachesPerFrame = 2;
    layer->items.push_back({CVString("icon-a"), &icon, nullptr, false, 100, 100});
    const int loads = W().style->imageLoads.load();

    EXPECT_EQ(1, c()->Draw()) << "frame 1 asks for another frame";
    host::Image first = Read();
    EXPECT_EQ(0, Count(first, 100, 100, 132, 132, 0xFF0000FFu)) << "no red yet";
    EXPECT_EQ(kSize * kSize, Count(first, 0, 0, kSize, kSize, 0xFFFFFFFFu));
    WaitGlyphWorker();
    EXPECT_EQ(W().style->imageLoads.load(), loads + 1) << "two attaches, one load";
    ASSERT_FALSE(W().style->Threads().empty());
    EXPECT_EQ(W().style->Threads().back().rfind("com.tavmo.task", 0), 0u) << "loaded on the glyph worker";

    c()->Draw();
    host::Image second = Read();
    EXPECT_EQ(32 * 32, Count(second, 100, 100, 132, 132, 0xFF0000FFu)) << "the red square in place";
    EXPECT_EQ(0, Count(second, 0, 0, 100, kSize, 0xFF0000FFu));
    EXPECT_EQ(0, Count(second, 132, 0, kSize, kSize, 0xFF0000FFu));
    EXPECT_EQ(W().style->imageLoads.load(), loads + 1);
    EXPECT_EQ(0, layer->Loader()->GetTaskCount());
}

TEST_F(TextureFrame, TextIsRasterisedAtTheDensityOnTheGlyphWorker) {
    GlRender()->setDisplayDensity(2.0f);
    LoaderLayer* layer = AddLayer();
    tagMapDisFontStyle ab = Font(12, 1);
    ab.clrBackground = 0x01020304u;
    tagMapDisFontStyle wide = Font(12, 0);
    const CVString textAb("Ab"), textWide("Abcdefg");
    ASSERT_TRUE(layer->AddTextrueToGroup(CVString("text-ab"), &ab, &textAb, LoaderLayer::kScene));
    ASSERT_TRUE(layer->AddTextrueToGroup(CVString("wide-up"), &wide, &textWide, LoaderLayer::kScene));
    ASSERT_TRUE(layer->AddTextrueToGroup(CVString("wide-down"), &wide, &textWide, LoaderLayer::kScene));
    layer->items.push_back({CVString("text-ab"), &ab, &textAb, false, 20, 20});
    layer->items.push_back({CVString("wide-up"), &wide, &textWide, false, 20, 120});
    layer->items.push_back({CVString("wide-down"), &wide, &textWide, true, 20, 180});

    EXPECT_EQ(1, c()->Draw());
    WaitGlyphWorker();
    const std::vector<std::string> calls = host::fake::TakeCalls();
    auto java = [](unsigned int colour) { return std::to_string(static_cast<int>(vi_map::ToJavaColor(colour))); };
    const std::string abCall = std::string(kDrawText) + "(Ab,24,0," + java(ab.clrText) + "," + java(ab.clrHalo) +
                               "," + java(ab.clrBackground) + ",2,0)";
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), abCall)) << "size and halo times 2, colours in order";
    EXPECT_EQ(2, std::count_if(calls.begin(), calls.end(), [](const std::string& s) {
                  return s.rfind(std::string(kDrawText) + "(Abcdefg,24,", 0) == 0;
              }));

    c()->Draw();
    ImageTextrueRes* up = layer->GetImageFromGroup(CVString("wide-up"));
    ImageTextrueRes* down = layer->GetImageFromGroup(CVString("wide-down"));
    ASSERT_TRUE(up && up->texture && down && down->texture);
    EXPECT_EQ(up->width, 51u) << "101 px at density 2, rounded up";
    EXPECT_EQ(down->width, 50u) << "the text-position form truncates";
    EXPECT_EQ(up->height, 12u);
    host::Image img = Read();
    EXPECT_GT(Count(img, 20, 20, 60, 48, 0x0000FFFFu), 100) << "the blue text of Ab";
    EXPECT_GT(Count(img, 20, 20, 60, 48, 0x00FF00FFu), 10) << "its green halo";
    EXPECT_GT(Count(img, 20, 120, 122, 144, 0x0000FFFFu), 500);

    // A request without a text rasterises its key.
    tagMapDisFontStyle plain = Font(10, 0);
    EXPECT_FALSE(layer->Loader()->LoadData(CVString("KeyText"), &plain, nullptr, 1, vi_map::eTextAlignCenter));
    WaitGlyphWorker();
    const std::vector<std::string> keyCalls = host::fake::TakeCalls();
    ASSERT_EQ(1u, keyCalls.size());
    EXPECT_EQ(0u, keyCalls[0].rfind(std::string(kDrawText) + "(KeyText,20,", 0)) << keyCalls[0];
}

TEST_F(TextureFrame, FullRingDropsAfterTwoHundredMsAndTheWorkerMovesOn) {
    LoaderLayer* icons = LooseLayer();
    LoaderLayer* texts = LooseLayer();
    CVLogCapture::Clear();
    std::vector<tagMapDisIconStyle> styles;
    for (int i = 0; i < 101; ++i) styles.push_back(loadertest::IconStyle(("i" + std::to_string(i) + ".png").c_str()));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 101; ++i)
        icons->Loader()->LoadData(CVString(("icon-" + std::to_string(i)).c_str()), &styles[i], nullptr, 1,
                                  vi_map::eTextAlignCenter);
    tagMapDisFontStyle font = Font(10, 0);
    const CVString hello("Hello");
    EXPECT_FALSE(texts->Loader()->LoadData(CVString("hello"), &font, &hello, 1, vi_map::eTextAlignCenter));

    ASSERT_TRUE(vitest::WaitFor([&] { return texts->Loader()->GetRingCount() == 1; }, 20000))
        << "the other layer's text is served";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(icons->Loader()->GetRingCount(), 100);
    EXPECT_TRUE(CVLogCapture::Contains("finished texture dropped"));

    icons->DrawBefore();
    icons->DrawAfter();
    EXPECT_EQ(icons->Loader()->GetCacheCount(), 100);
    const CVString last("icon-100");
    EXPECT_FALSE(icons->Loader()->IsRunning(last)) << "the dropped item's task is over";
    EXPECT_FALSE(icons->Loader()->LoadData(last, &styles[100], nullptr, 1, vi_map::eTextAlignCenter));
    WaitGlyphWorker();
    icons->DrawBefore();
    EXPECT_TRUE(icons->Loader()->LoadData(last, &styles[100], nullptr, 1, vi_map::eTextAlignCenter))
        << "asked again, loaded again";
    texts->DrawBefore();
    EXPECT_TRUE(texts->Loader()->LoadData(CVString("hello"), &font, &hello, 1, vi_map::eTextAlignCenter));
}

}  // namespace
