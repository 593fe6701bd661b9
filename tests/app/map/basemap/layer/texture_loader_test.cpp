// The texture loader without a GL surface: icon tasks on the glyph worker,
// the ring and the cache across frames, clears during a load, and a layer
// that ends while its icon is loading.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/map/basemap/layer/loader_support.h"
#include "layer_support.h"
#include "support/vitest/wait.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/com/image/image_decoder.h"
#include "vi/vos/VLog.h"

namespace {

using loadertest::LoaderLayer;
using loadertest::RecordingStyle;

void WaitGlyphWorker() { _tavmo_vi::vi_map::CTextRenderer::getGlobalQueue().WaitAllTaskFinish(); }

class TextureLoader : public ::testing::Test {
protected:
    // The process-wide decoders are made on first use.
    static void SetUpTestSuite() { _tavmo_vi::ImageDecoderFactory::GetInstance(); }

    void SetUp() override {
        WaitGlyphWorker();
        char tmpl[] = "/tmp/vi_loader_XXXXXX";
        const char* made = mkdtemp(tmpl);
        ASSERT_NE(nullptr, made);
        dir = made;
        for (int i = 0; i < 101; ++i) ASSERT_TRUE(loadertest::WriteIcon(Icon(i), 2, 2, 0xFF0000FFu));
        style = new RecordingStyle(dir);
        control = NewControl();
        blocks = CVMem::LiveBlocks();
        layer = _tavmo_vi::VNew<LoaderLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->SetMapControl(control);
        layer->AttachSytleMan(style);
    }
    void TearDown() override {
        if (layer) layer->Release();
        style->OpenGate();
        WaitGlyphWorker();
        EXPECT_EQ(CVMem::LiveBlocks(), blocks) << "every texture, task and ring freed";
        DropControl(control);
        delete style;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string Icon(int i) const { return dir + "/i" + std::to_string(i) + ".png"; }
    static CVString Key(int i) { return CVString(("icon-" + std::to_string(i)).c_str()); }
    tagMapDisIconStyle Style(int i) {
        return loadertest::IconStyle(("i" + std::to_string(i) + ".png").c_str());
    }
    CTextureDataLoader* loader() { return layer->Loader(); }
    CVPtrRef<CTextureData> Load(int i, int take = 1) {
        tagMapDisIconStyle s = Style(i);
        return loader()->LoadData(Key(i), &s, nullptr, take, _tavmo_vi::vi_map::eTextAlignCenter);
    }
    // One frame of the layer's loader steps.
    void Frame() {
        layer->DrawBefore();
        layer->DrawAfter();
    }

    long blocks = 0;
    std::string dir;
    RecordingStyle* style = nullptr;
    RecordingControl* control = nullptr;
    LoaderLayer* layer = nullptr;
};

TEST_F(TextureLoader, OneTaskPerKeyOnTheGlyphWorkerAndTheDataAgesOut) {
    EXPECT_FALSE(Load(0));
    EXPECT_TRUE(loader()->IsRunning(Key(0)));
    EXPECT_FALSE(Load(0)) << "the second request waits for the same task";
    EXPECT_EQ(loader()->GetTaskCount(), 1);
    layer->DrawAfter();
    EXPECT_EQ(control->CountUpdates(39, 102), 1) << "textures on their way ask for a frame";
    WaitGlyphWorker();
    ASSERT_EQ(style->Threads().size(), 1u);
    EXPECT_EQ(style->Threads()[0].rfind("com.tavmo.task", 0), 0u) << style->Threads()[0];
    EXPECT_EQ(style->Scenes(), std::vector<int>{25});
    EXPECT_EQ(loader()->GetRingCount(), 1);

    layer->DrawBefore();  // frame n + 1: into the cache
    EXPECT_EQ(loader()->GetCacheCount(), 1);
    layer->DrawAfter();
    EXPECT_EQ(control->CountUpdates(39, 102), 1) << "nothing asked this frame";
    EXPECT_EQ(loader()->GetTaskCount(), 0) << "the finished task is forgotten";
    Frame();
    EXPECT_EQ(loader()->GetCacheCount(), 1);
    Frame();  // frame n + 3
    EXPECT_EQ(loader()->GetCacheCount(), 0) << "untaken data leaves at the third frame end";
    EXPECT_EQ(style->imageLoads.load(), 1);
}

TEST_F(TextureLoader, CacheHandsDataOverWithOrWithoutTaking) {
    Load(1);
    WaitGlyphWorker();
    layer->DrawBefore();
    layer->DrawAfter();
    layer->DrawBefore();
    layer->DrawAfter();  // age 2
    CVPtrRef<CTextureData> kept = Load(1, 0);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->m_nAge, 1) << "a look without taking makes it younger";
    EXPECT_TRUE(kept->m_strKey.IsEmpty());
    ASSERT_TRUE(kept->m_image);
    EXPECT_EQ(kept->m_image->GetWidth(), 2u);
    CVPtrRef<CTextureData> taken = Load(1);
    EXPECT_EQ(taken, kept);
    EXPECT_EQ(loader()->GetCacheCount(), 0);
    EXPECT_EQ(taken->GetRefCount(), 2) << "the cache's reference went to the caller";

    tagMapDisStyle line;
    line.nKind = MAPDIS_LINE;
    EXPECT_FALSE(loader()->LoadData(CVString("line"), &line, nullptr, 1, _tavmo_vi::vi_map::eTextAlignCenter));
    EXPECT_EQ(loader()->GetTaskCount(), 0) << "other kinds start nothing";
    EXPECT_EQ(loader()->EndRender(), 0);
}

TEST_F(TextureLoader, FullRingHoldsTheWorkerUntilTheNextFrame) {
    for (int i = 0; i < 101; ++i) Load(i);
    ASSERT_TRUE(vitest::WaitFor([&] { return style->imageLoads.load() == 101; }));
    ASSERT_TRUE(vitest::WaitFor([&] { return loader()->GetRingCount() == 100; }));
    EXPECT_TRUE(_tavmo_vi::vi_map::CTextRenderer::getGlobalQueue().IsBusy()) << "the worker waits for a slot";
    layer->DrawBefore();
    // The first slot taken wakes the worker, which may refill it while the
    // frame is still taking.
    EXPECT_GE(loader()->GetCacheCount(), 100);
    WaitGlyphWorker();
    layer->DrawAfter();
    layer->DrawBefore();
    EXPECT_EQ(loader()->GetCacheCount(), 101) << "the 101st got in";
    EXPECT_EQ(loader()->GetRingCount(), 0);
    EXPECT_TRUE(loader()->LoadData(Key(100), nullptr, nullptr, 1, _tavmo_vi::vi_map::eTextAlignCenter));
}

TEST_F(TextureLoader, ClearReleasesAWorkerWaitingForAFullRing) {
    for (int i = 0; i < 100; ++i) Load(i);
    ASSERT_TRUE(vitest::WaitFor([&] { return loader()->GetRingCount() == 100; }));
    style->CloseGate();
    Load(100);
    style->WaitForLoaders(1);
    CVLogCapture::Clear();
    style->OpenGate();  // the 101st finishes and waits for a slot
    layer->SetStyleMode(static_cast<EMAPSTYLEMODE>(2));
    WaitGlyphWorker();
    EXPECT_FALSE(CVLogCapture::Contains("finished texture dropped")) << "given up at the clear, not timed out";
    Frame();
    EXPECT_EQ(loader()->GetCacheCount(), 0);
    EXPECT_EQ(loader()->GetRingCount(), 0);
}

TEST_F(TextureLoader, StyleChangeDuringALoadDropsTheOldImage) {
    Load(2);
    WaitGlyphWorker();
    Frame();
    EXPECT_EQ(loader()->GetCacheCount(), 1);
    layer->SetStyleMode(static_cast<EMAPSTYLEMODE>(1));
    EXPECT_EQ(loader()->GetCacheCount(), 1) << "the same mode keeps the cache";

    style->CloseGate();
    Load(3);
    style->WaitForLoaders(1);
    layer->SetStyleMode(static_cast<EMAPSTYLEMODE>(2));
    EXPECT_EQ(loader()->GetCacheCount(), 0);
    EXPECT_EQ(loader()->GetTaskCount(), 0);
    EXPECT_FALSE(loader()->IsRunning(Key(3)));
    style->OpenGate();
    WaitGlyphWorker();
    Frame();
    EXPECT_EQ(loader()->GetCacheCount(), 0) << "the old style's image is never cached";
    EXPECT_FALSE(Load(3)) << "asked again: a new load";
    WaitGlyphWorker();
    EXPECT_EQ(style->imageLoads.load(), 3);
    layer->DrawBefore();
    EXPECT_TRUE(Load(3));

    layer->SetSceneMode(static_cast<EMAPSCENE>(4));
    Load(2);
    EXPECT_EQ(loader()->GetTaskCount(), 1);
    layer->SetSceneMode(static_cast<EMAPSCENE>(0));
    EXPECT_EQ(loader()->GetTaskCount(), 0) << "a new scene clears too";
}

TEST_F(TextureLoader, LayerEndedDuringALoadFreesEverything) {
    style->CloseGate();
    Load(4);
    Load(5);
    style->WaitForLoaders(1);
    layer->Release();
    layer = nullptr;
    style->OpenGate();
    WaitGlyphWorker();
    EXPECT_EQ(style->imageLoads.load(), 1) << "the queued task was cancelled before it ran";
}

}  // namespace
