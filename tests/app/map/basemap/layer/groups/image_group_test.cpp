// The layer's image group against a real OpenGL ES engine on a surfaceless
// EGL context: shared entries and the purge, textures built from images, style
// icons, GIF frames and text, and loads that run outside the group lock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/layer/layer_support.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "vi/com/image/gif_builder.h"
#include "vi/com/render/opengl_es/gl_render_texture.h"
#include "vi/vos/VMem.h"
#include "support/vitest/fake_style.h"
#include "support/vitest/jvm.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"

namespace {

using namespace _tavmo_vi;

constexpr EMAPSCENE kScene = static_cast<EMAPSCENE>(0);

// Texels (0, 0)-(w, h) of a texture, bottom row first, 4 bytes each.
std::vector<uint8_t> ReadTexels(const std::shared_ptr<RenderTexture>& texture, int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    auto* gl = dynamic_cast<GLRenderTexture*>(texture.get());
    if (!gl || gl->getGLName() == 0) {
        ADD_FAILURE() << "no GL texture";
        return px;
    }
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl->getGLName(), 0);
    EXPECT_EQ(static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE), glCheckFramebufferStatus(GL_FRAMEBUFFER));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    return px;
}

uint32_t Texel(const std::vector<uint8_t>& px, int w, int x, int y) {
    const uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// An image owning a malloc block of exactly its pixel bytes.
std::shared_ptr<VImage> ExactImage(ImagePixelFormat format, unsigned w, unsigned h, const std::vector<uint8_t>& bytes) {
    auto image = std::make_shared<VImage>();
    void* block = std::malloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    image->SetImageInfo(format, w, h, block, std::free, nullptr);
    return image;
}

// One step of an epoch table: what it does and whether the epoch moves.
struct EpochStep {
    const char* what;
    std::function<void()> run;
    bool moves;
};

void ExpectEpochSteps(const std::vector<EpochStep>& steps, const std::function<unsigned()>& epoch) {
    for (const EpochStep& step : steps) {
        const unsigned before = epoch();
        step.run();
        EXPECT_EQ(step.moves, epoch() != before) << step.what;
    }
}

class ImageGroup : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vi_groups_XXXXXX";
        const char* made = mkdtemp(tmpl);
        ASSERT_NE(nullptr, made);
        dir = made;
        style = std::make_unique<vitest::FakeStyleEngine>(dir);
        std::string error;
        ASSERT_TRUE(surface.Create(32, 32, &error)) << error;
        engine = RenderEngine::create(eRenderEngineOpenGLES, nullptr, 32, 32);
        ASSERT_TRUE(engine);
        layer = _tavmo_vi::VNew<TestLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(style.get());
    }

    void TearDown() override {
        if (layer) layer->Release();
        engine.reset();
        surface.Destroy();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // A PNG of w x h pixels of one colour (0xRRGGBBAA) in the style directory.
    void WriteIcon(const std::string& name, int w, int h, uint32_t colour) {
        host::Image image;
        image.width = w;
        image.height = h;
        for (int i = 0; i < w * h; ++i) {
            for (int shift : {24, 16, 8, 0}) image.rgba.push_back(static_cast<uint8_t>(colour >> shift));
        }
        std::string error;
        ASSERT_TRUE(host::WritePng(dir + "/" + name, image, &error)) << error;
    }

    static tagMapDisIconStyle Icon(const char* name) {
        tagMapDisIconStyle s;
        s.nKind = MAPDIS_ICON;
        s.strImage = CVString(name);
        return s;
    }

    std::string dir;
    std::unique_ptr<vitest::FakeStyleEngine> style;
    host::GlSurface surface;
    std::shared_ptr<RenderEngine> engine;
    TestLayer* layer = nullptr;
};

TEST_F(ImageGroup, SharedEntryStaysAtZeroUntilThePurge) {
    CVString key("icon-1");
    auto image = ExactImage(ImagePixelFormat::RGBA32, 2, 2, std::vector<uint8_t>(16, 0x80));
    // Warm the group's table so that the live-block count compares entries only.
    layer->AddImageToGroup(key, image);
    layer->ReleaseTextrueFromGroup(key);
    layer->ReleaseImageRes();
    const long live = CVMem::LiveBlocks();

    ImageTextrueRes* first = layer->AddImageToGroup(key, image);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, layer->AddImageToGroup(key, image));
    EXPECT_EQ(2, first->refCount);
    EXPECT_EQ(nullptr, first->texture);  // adding builds no texture
    EXPECT_EQ(first, layer->GetImageFromGroup(key));
    for (int i = 0; i < 3; ++i) layer->ReleaseTextrueFromGroup(key);
    EXPECT_EQ(0, first->refCount);
    EXPECT_EQ(nullptr, layer->GetImageFromGroup(key));
    // Still stored: an add revives it.
    EXPECT_EQ(first, layer->AddImageToGroup(key, image));
    EXPECT_EQ(1, first->refCount);
    layer->ReleaseTextrueFromGroup(key);
    EXPECT_GT(CVMem::LiveBlocks(), live);
    layer->ReleaseImageRes();
    EXPECT_EQ(live, CVMem::LiveBlocks());
    EXPECT_EQ(nullptr, layer->AttachImageToGroup(key, image, false));

    // Refused: empty key, no image, an empty image.
    EXPECT_EQ(nullptr, layer->AddImageToGroup(CVString(), image));
    EXPECT_EQ(nullptr, layer->AddImageToGroup(key, nullptr));
    EXPECT_EQ(nullptr, layer->AddImageToGroup(key, std::make_shared<VImage>()));
    EXPECT_EQ(live, CVMem::LiveBlocks());
}

// A purge that cannot copy a key to remove its entry by leaves the entry in
// the group, whole, for the next purge.
TEST_F(ImageGroup, APurgeWithoutMemoryForAKeyLeavesTheEntryForTheNextPurge) {
    CVString key("purged-late");
    auto image = ExactImage(ImagePixelFormat::RGBA32, 2, 2, std::vector<uint8_t>(16, 0x80));
    layer->AddImageToGroup(key, image);
    layer->ReleaseTextrueFromGroup(key);
    layer->ReleaseImageRes();
    const long live = CVMem::LiveBlocks();

    ImageTextrueRes* entry = layer->AddImageToGroup(key, image);
    ASSERT_NE(nullptr, entry);
    layer->ReleaseTextrueFromGroup(key);
    CVMem::SetFailAfter(1);
    layer->ReleaseImageRes();
    CVMem::SetFailAfter(0);
    EXPECT_EQ(entry, layer->AddImageToGroup(key, image)) << "the entry stayed, alive";
    EXPECT_EQ(1, entry->refCount);
    layer->ReleaseTextrueFromGroup(key);
    layer->ReleaseImageRes();
    EXPECT_EQ(live, CVMem::LiveBlocks());
}

// The epoch moves exactly when an answer of GetImageFromGroup may change
// from an entry to null or to another entry (holders of entries keep them
// while it stands still).
TEST_F(ImageGroup, TheEpochMovesWhenAnEntryLosesItsLastReferenceOrLeaves) {
    auto image = ExactImage(ImagePixelFormat::RGBA32, 2, 2, std::vector<uint8_t>(16, 0x80));
    CVString a("epoch-a"), b("epoch-b");
    const std::vector<EpochStep> steps = {
        {"a new key", [&] { layer->AddImageToGroup(a, image); }, false},
        {"one more reference", [&] { layer->AddImageToGroup(a, image); }, false},
        {"a texture built", [&] { layer->AttachImageToGroup(a, image, false); }, false},
        {"a reference of two given back", [&] { layer->ReleaseTextrueFromGroup(a); }, false},
        {"a purge with nothing at zero", [&] { layer->ReleaseImageRes(); }, false},
        {"the last reference given back", [&] { layer->ReleaseTextrueFromGroup(a); }, true},
        {"a give-back at zero", [&] { layer->ReleaseTextrueFromGroup(a); }, false},
        {"a second key", [&] { layer->AddImageToGroup(b, image); }, false},
        {"textures dropped", [&] { layer->ResetImageRes(); }, false},
        {"a purge removing the entry at zero", [&] { layer->ReleaseImageRes(); }, true},
        {"the key added again", [&] { layer->AddImageToGroup(a, image); }, false},
        {"an unknown key given back", [&] { layer->ReleaseTextrueFromGroup(CVString("none")); }, false},
    };
    ExpectEpochSteps(steps, [&] { return layer->ImageGroupEpoch(); });
    layer->ReleaseTextrueFromGroup(a);
    layer->ReleaseTextrueFromGroup(b);
}

// The size epoch moves exactly when sizes read for a key may no longer be
// its sizes: an entry left, or an entry's width or height changed.
TEST_F(ImageGroup, TheSizeEpochMovesWhenAnEntryLeavesOrChangesSize) {
    auto image = ExactImage(ImagePixelFormat::RGBA32, 2, 2, std::vector<uint8_t>(16, 0x80));
    WriteIcon("grow.png", 5, 3, 0x3366ccff);
    tagMapDisIconStyle grow = Icon("grow.png");
    CVString a("size-a"), pin("size-pin");
    const std::vector<EpochStep> steps = {
        {"a new key", [&] { layer->AddImageToGroup(a, image); }, false},
        {"one more reference", [&] { layer->AddImageToGroup(a, image); }, false},
        {"a texture built", [&] { layer->AttachImageToGroup(a, image, false); }, false},
        {"an icon added", [&] { layer->AddTextrueToGroup(pin, &grow, nullptr, kScene); }, false},
        {"the icon attached at its size", [&] { layer->AttachTextrueToGroup(pin, &grow, nullptr, kScene); }, false},
        {"the icon file redrawn larger and attached again",
         [&] {
             WriteIcon("grow.png", 7, 6, 0x3366ccff);
             layer->ResetGLHandleByKey(pin);
             layer->AttachTextrueToGroup(pin, &grow, nullptr, kScene);
         },
         true},
        {"attached again at the same size",
         [&] {
             layer->ResetGLHandleByKey(pin);
             layer->AttachTextrueToGroup(pin, &grow, nullptr, kScene);
         },
         false},
        {"every reference given back",
         [&] {
             for (int i = 0; i < 2; ++i) layer->ReleaseTextrueFromGroup(a);
             layer->ReleaseTextrueFromGroup(pin);
         },
         false},
        {"textures dropped", [&] { layer->ResetImageRes(); }, false},
        {"a purge removing the entries at zero", [&] { layer->ReleaseImageRes(); }, true},
        {"a purge with nothing at zero", [&] { layer->ReleaseImageRes(); }, false},
        {"the key added again", [&] { layer->AddImageToGroup(a, image); }, false},
    };
    ExpectEpochSteps(steps, [&] { return layer->ImageSizeEpoch(); });
    const ImageTextrueRes* e = layer->GetImageFromGroup(a);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(2u, e->width);
    layer->ReleaseTextrueFromGroup(a);
}

// Sizes read for some keys stay known as theirs across moves of the size
// epoch made for other keys; a key whose entry left (even when made again
// alike) or changed size makes them unknown, as do more moves than the
// group can tell apart.
TEST_F(ImageGroup, SizesReadForKeysStayKnownUntilOneOfThemLeavesOrChangesSize) {
    tagMapDisIconStyle watchedIcon = Icon("watched.png"), otherIcon = Icon("other.png");
    CVString watched("watched"), other("other");
    const CVString none;
    // An icon entry with its texture, at zero as a refused label leaves it.
    auto attached = [&](const CVString& key, tagMapDisIconStyle& icon) {
        ASSERT_NE(nullptr, layer->AddTextrueToGroup(key, &icon, nullptr, kScene));
        ASSERT_NE(nullptr, layer->AttachTextrueToGroup(key, &icon, nullptr, kScene));
        layer->ReleaseTextrueFromGroup(key);
    };
    auto resized = [&](CVString& key, tagMapDisIconStyle& icon, const char* file, int w, int h) {
        WriteIcon(file, w, h, 0x3366ccff);
        layer->ResetGLHandleByKey(key);
        ASSERT_NE(nullptr, layer->AttachTextrueToGroup(key, &icon, nullptr, kScene));
    };
    // Holding only its sizes, the watched entry outlives the swap.
    auto stays = [&] { layer->ResetGLHandleByKey(watched); };
    std::vector<CVString> many;
    for (int i = 0; i < 200; ++i) many.push_back(CVString(("many-" + std::to_string(i)).c_str()));
    struct Case {
        const char* what;
        std::function<void()> run;
        bool moves;  // the size epoch
        bool kept;
    };
    const std::vector<Case> cases = {
        {"nothing done", [] {}, false, true},
        {"another key left on the swap",
         [&] {
             stays();
             layer->TrimImageRes();
         },
         true, true},
        {"another key resized", [&] { resized(other, otherIcon, "other.png", 9, 9); }, true, true},
        {"the key attached again at its size", [&] { resized(watched, watchedIcon, "watched.png", 5, 3); }, false,
         true},
        {"textures dropped and attached again at their sizes (a style reload)",
         [&] {
             layer->ResetImageRes();
             resized(watched, watchedIcon, "watched.png", 5, 3);
             resized(other, otherIcon, "other.png", 8, 8);
         },
         false, true},
        {"the key resized", [&] { resized(watched, watchedIcon, "watched.png", 7, 6); }, true, false},
        {"textures dropped and attached again at other sizes (a style reload)",
         [&] {
             layer->ResetImageRes();
             resized(watched, watchedIcon, "watched.png", 4, 4);
         },
         true, false},
        {"the key left on the swap and was made again alike",
         [&] {
             layer->TrimImageRes();
             attached(watched, watchedIcon);
         },
         true, false},
        {"the key left on the swap and was made again larger",
         [&] {
             layer->TrimImageRes();
             WriteIcon("watched.png", 6, 5, 0x3366ccff);
             attached(watched, watchedIcon);
         },
         true, false},
        {"the group dropped", [&] { layer->ReleaseImageRes(); }, true, false},
        {"many other keys left",
         [&] {
             auto image = ExactImage(ImagePixelFormat::RGBA32, 2, 2, std::vector<uint8_t>(16, 0x80));
             for (const CVString& key : many) {
                 layer->AddImageToGroup(key, image);
                 layer->ReleaseTextrueFromGroup(key);
             }
             stays();
             layer->TrimImageRes();
         },
         true, false},
    };
    // A log of moves as a layout keeps it: read again once the epoch moved.
    CBaseLayer::ImageSizeMoves moves;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteIcon("watched.png", 5, 3, 0x3366ccff);
        WriteIcon("other.png", 8, 8, 0x3366ccff);
        attached(watched, watchedIcon);
        attached(other, otherIcon);
        const CVString* keys[] = {&watched, &none};
        unsigned int sizes[4];
        size_t hashes[2];
        unsigned int epoch = layer->ImageSizeEpoch();
        ASSERT_TRUE(layer->ImageSizes(keys, 2, sizes, hashes));
        EXPECT_EQ(5u, sizes[0]);
        layer->ReadImageSizeMoves(moves);
        c.run();
        // Asked on the layout's thread, with the lock and from the log.
        const unsigned int read = epoch;
        unsigned int fromLog = epoch;
        bool logged = false;
        const bool kept = std::async(std::launch::async, [&] {
                              logged = layer->ImageSizesKept(moves, &fromLog, hashes, 2);
                              return layer->ImageSizesKept(&epoch, hashes, 2);
                          }).get();
        EXPECT_EQ(c.moves, read != layer->ImageSizeEpoch());
        EXPECT_EQ(c.kept, kept);
        EXPECT_EQ(kept, logged);
        EXPECT_EQ(epoch, fromLog);
        if (kept) {
            EXPECT_EQ(layer->ImageSizeEpoch(), epoch);
            unsigned int now[4];
            EXPECT_TRUE(layer->ImageSizes(keys, 2, now, nullptr));
            EXPECT_EQ(std::vector<unsigned int>(sizes, sizes + 4), std::vector<unsigned int>(now, now + 4));
        } else {
            EXPECT_EQ(read, epoch);
        }
        layer->ReleaseImageRes();
    }
}

// A buffer swap frees what holds pixels or vertex data at zero; measured
// text at zero stays, unmoved, for the next layout while there is no more of
// it than the bound; RecycleMemory frees it.
TEST_F(ImageGroup, ASwapKeepsMeasuredTextAtZeroWithinABoundAndFreesTheRest) {
    ASSERT_NE(nullptr, vitest::StartEngineJvm()) << host::JvmError();
    tagMapDisFontStyle font;
    font.nKind = MAPDIS_FONT;
    font.nSize = 15;
    const CVString text("Rue"), measured("measured"), pictured("pictured"), vertices("vertices");
    auto image = ExactImage(ImagePixelFormat::RGBA32, 2, 2, std::vector<uint8_t>(16, 0x80));
    auto present = [&](const CVString& key) {
        const CVString* keys[] = {&key};
        unsigned int sizes[2];
        return layer->ImageSizes(keys, 1, sizes);
    };
    auto hasVertices = [&] {
        CVertexDataBase* d = layer->RetainVertexData(vertices);
        if (d) layer->ReleaseVertexData(vertices);
        return d != nullptr;
    };
    // Measured keys beyond the first: m0, m1, ...
    std::vector<CVString> more;
    auto addMeasured = [&](int count) {
        for (int i = 0; i < count; ++i) {
            more.push_back(CVString(("m" + std::to_string(more.size())).c_str()));
            ASSERT_NE(nullptr, layer->AddTextrueToGroup(more.back(), &font, &text, kScene));
            layer->ReleaseTextrueFromGroup(more.back());
        }
    };
    ASSERT_NE(nullptr, layer->AddTextrueToGroup(measured, &font, &text, kScene));
    ASSERT_NE(nullptr, layer->AddImageToGroup(pictured, image));
    ASSERT_NE(nullptr, layer->AddVertexData(vertices, new CVertexDataBase));
    const int bound = CBaseLayer::kKeptSizedEntries;
    // What the swap after each step leaves, and whether it moves the size epoch.
    struct Step {
        const char* what;
        std::function<void()> run;
        bool measured, pictured, vertices, sizesMove;
    };
    const std::vector<Step> steps = {
        {"everything referenced", [] {}, true, true, true, false},
        {"the text's and the image's references given back",
         [&] {
             layer->ReleaseTextrueFromGroup(measured);
             layer->ReleaseTextrueFromGroup(pictured);
         },
         true, false, true, true},
        {"the measured text taken and given back again",
         [&] {
             ASSERT_NE(nullptr, layer->AddTextrueToGroup(measured, &font, &text, kScene));
             layer->ReleaseTextrueFromGroup(measured);
         },
         true, false, true, false},
        {"the vertex data given back", [&] { layer->ReleaseVertexData(vertices); }, true, false, false, false},
        {"a texture attached to the measured text at zero",
         [&] { ASSERT_NE(nullptr, layer->AttachImageToGroup(measured, image, false)); }, false, false, false, true},
        {"the measured text added again, up to the bound at zero",
         [&] {
             ASSERT_NE(nullptr, layer->AddTextrueToGroup(measured, &font, &text, kScene));
             layer->ReleaseTextrueFromGroup(measured);
             addMeasured(bound - 1);
         },
         true, false, false, false},
        {"one more past the bound", [&] { addMeasured(1); }, false, false, false, true},
        {"measured text at zero, then memory recycled",
         [&] {
             ASSERT_NE(nullptr, layer->AddTextrueToGroup(measured, &font, &text, kScene));
             layer->ReleaseTextrueFromGroup(measured);
             layer->TrimImageRes();
             ASSERT_TRUE(present(measured));
             layer->RecycleMemory(0);
         },
         false, false, false, false},
    };
    for (const Step& step : steps) {
        step.run();
        const unsigned int sizes = layer->ImageSizeEpoch();
        layer->TrimImageRes();
        EXPECT_EQ(step.measured, present(measured)) << step.what;
        EXPECT_EQ(step.pictured, present(pictured)) << step.what;
        EXPECT_EQ(step.vertices, hasVertices()) << step.what;
        if (!more.empty()) {
            EXPECT_EQ(step.measured, present(more.front())) << step.what;
            EXPECT_EQ(step.measured, present(more.back())) << step.what;
        }
        EXPECT_EQ(step.sizesMove, sizes != layer->ImageSizeEpoch()) << step.what;
    }
    layer->ReleaseImageRes();
}

TEST_F(ImageGroup, ImagesAttachAsTexturesOfTheirFormat) {
    struct Case {
        ImagePixelFormat format;
        unsigned w, h;
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> texels;  // bottom row first, 0xRRGGBBAA
    } cases[] = {
        // Three bytes a pixel, odd width: goes up as RGBA with alpha 255.
        {ImagePixelFormat::RGB24, 3, 2, {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         {0x0a141eff, 0x28323cff, 0x46505aff, 0x010203ff, 0x040506ff, 0x070809ff}},
        {ImagePixelFormat::RGBA32, 1, 2, {255, 0, 0, 255, 0, 0, 255, 128}, {0xff0000ff, 0x0000ff80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        CVString key("img");
        auto image = ExactImage(c.format, c.w, c.h, c.bytes);
        ImageTextrueRes* e = layer->AddImageToGroup(key, image);
        ASSERT_NE(nullptr, e);
        ASSERT_EQ(e, layer->AttachImageToGroup(key, image, false));
        ASSERT_NE(nullptr, e->texture);
        EXPECT_EQ(eTextureFormatRGBA8888, e->texture->getFormat());
        const auto px = ReadTexels(e->texture, static_cast<int>(c.w), static_cast<int>(c.h));
        for (size_t i = 0; i < c.texels.size(); ++i) {
            EXPECT_EQ(c.texels[i], Texel(px, static_cast<int>(c.w), static_cast<int>(i % c.w),
                                         static_cast<int>(i / c.w)))
                << i;
        }
        layer->ReleaseTextrueFromGroup(key);
        layer->ReleaseImageRes();
    }

    // Sizes: powers of two only when the engine needs them.
    TextureDescriptor d;
    auto rgb = ExactImage(ImagePixelFormat::RGB24, 3, 5, std::vector<uint8_t>(45));
    ImageHelper::ConvertImageToTextureDes(*rgb, false, d);
    EXPECT_EQ(4u, d.width);
    EXPECT_EQ(8u, d.height);
    EXPECT_EQ(eTextureFormatRGBA8888, d.format);
    ImageHelper::ConvertImageToTextureDes(*rgb, true, d);
    EXPECT_EQ(3u, d.width);
    EXPECT_EQ(5u, d.height);

    ImageTextrueRes built;
    layer->BuildTextureWithImage(rgb, &built);
    EXPECT_EQ(3u, built.width);
    ASSERT_NE(nullptr, built.texture);
    EXPECT_EQ(engine->isSupportsNPOT() ? 3u : 4u, built.texture->getWidth());

    // An image without a known pixel format makes no texture and leaves the entry alone.
    CVString key("keep");
    auto good = ExactImage(ImagePixelFormat::RGBA32, 1, 1, {1, 2, 3, 4});
    ImageTextrueRes* e = layer->AddImageToGroup(key, good);
    ASSERT_EQ(e, layer->AttachImageToGroup(key, good, false));
    auto texture = e->texture;
    auto unknown = std::make_shared<VImage>(static_cast<ImagePixelFormat>(9), 1, 1, good->GetPixels());
    EXPECT_EQ(nullptr, layer->AttachImageToGroup(key, unknown, false));
    EXPECT_EQ(texture, e->texture);
    // Without a render engine nothing attaches.
    layer->SetRenderEngine(nullptr);
    EXPECT_EQ(nullptr, layer->AttachImageToGroup(key, good, false));
    EXPECT_EQ(nullptr, layer->AddTextrueToGroup(key, nullptr, nullptr, kScene));
}

TEST_F(ImageGroup, StyleIconsLoadOnceAndRebuildAfterReset) {
    WriteIcon("pin.png", 5, 3, 0x3366ccff);
    tagMapDisIconStyle pin = Icon("pin.png");
    CVString key("pin");
    ImageTextrueRes* e = layer->AddTextrueToGroup(key, &pin, nullptr, kScene);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(5u, e->width);
    EXPECT_EQ(3u, e->height);
    EXPECT_EQ(e, layer->AddTextrueToGroup(key, &pin, nullptr, kScene));
    EXPECT_EQ(2, e->refCount);
    EXPECT_EQ(1, style->imageLoads.load());
    EXPECT_EQ(nullptr, e->texture);

    ASSERT_EQ(e, layer->AttachTextrueToGroup(key, &pin, nullptr, kScene));
    ASSERT_NE(nullptr, e->texture);
    EXPECT_EQ(0x3366ccffu, Texel(ReadTexels(e->texture, 5, 3), 5, 4, 2));
    EXPECT_EQ(1, style->imageLoads.load());  // built from the kept image

    // Context lost: the texture goes, the kept image rebuilds it.
    layer->ResetImageRes();
    EXPECT_EQ(nullptr, e->texture);
    ASSERT_EQ(e, layer->AttachTextrueToGroup(key, &pin, nullptr, kScene));
    EXPECT_NE(nullptr, e->texture);
    EXPECT_EQ(1, style->imageLoads.load());
    // Texture and image dropped: the attach loads the icon again.
    layer->ResetGLHandleByKey(key);
    EXPECT_EQ(nullptr, e->image);
    ASSERT_EQ(e, layer->AttachTextrueToGroup(key, &pin, nullptr, kScene));
    EXPECT_EQ(0x3366ccffu, Texel(ReadTexels(e->texture, 5, 3), 5, 0, 0));
    EXPECT_EQ(2, style->imageLoads.load());

    // A missing file adds nothing; other kinds are refused.
    tagMapDisIconStyle missing = Icon("missing.png");
    EXPECT_EQ(nullptr, layer->AddTextrueToGroup(CVString("missing"), &missing, nullptr, kScene));
    EXPECT_EQ(nullptr, layer->GetImageFromGroup(CVString("missing")));
    tagMapDisStyle line;
    line.nKind = MAPDIS_LINE;
    EXPECT_EQ(nullptr, layer->AddTextrueToGroup(CVString("line"), &line, nullptr, kScene));
    EXPECT_EQ(nullptr, layer->AttachTextrueToGroup(CVString("absent"), &pin, nullptr, kScene));
}

// A reference taken or given back through a noted entry is the one the key
// alone would take or give back, whatever the group went through since the
// entry was noted.
TEST_F(ImageGroup, ANotedEntryCountsAsItsKeyWould) {
    WriteIcon("pin.png", 2, 2, 0x3366ccff);
    WriteIcon("other.png", 3, 3, 0x3366ccff);
    tagMapDisIconStyle pin = Icon("pin.png");
    tagMapDisIconStyle other = Icon("other.png");
    const CVString key("pin"), otherKey("other");
    TestLayer* second = _tavmo_vi::VNew<TestLayer>(1, __FILE__, __LINE__);
    second->AddRef();
    second->SetRenderEngine(engine);
    second->AttachSytleMan(style.get());
    auto emptyGroup = [&](TestLayer* l) {
        while (l->GetImageFromGroup(key) != nullptr) l->ReleaseTextrueFromGroup(key);
        while (l->GetImageFromGroup(otherKey) != nullptr) l->ReleaseTextrueFromGroup(otherKey);
        l->ReleaseImageRes();
    };
    auto purgeKey = [&] {
        layer->ReleaseTextrueFromGroup(key);
        layer->ReleaseImageRes();
    };
    struct Case {
        const char* between;
        std::function<void(ImageEntryRef&)> run;
        int count;  // the key's count after the reference
    };
    const std::vector<Case> cases = {
        // First, while both groups still stand at the same epoch.
        {"noted in another layer",
         [&](ImageEntryRef& ref) { second->AddTextrueToGroup(key, &pin, nullptr, kScene, &ref); }, 2},
        {"nothing", [](ImageEntryRef&) {}, 2},
        {"another key's last reference given back",
         [&](ImageEntryRef&) {
             layer->AddTextrueToGroup(otherKey, &other, nullptr, kScene);
             layer->ReleaseTextrueFromGroup(otherKey);
         },
         2},
        {"textures dropped", [&](ImageEntryRef&) { layer->ResetImageRes(); }, 2},
        {"the key's last reference given back", [&](ImageEntryRef&) { layer->ReleaseTextrueFromGroup(key); }, 1},
        {"the key given back and purged", [&](ImageEntryRef&) { purgeKey(); }, 1},
        {"the key purged and added again",
         [&](ImageEntryRef&) {
             purgeKey();
             layer->AddTextrueToGroup(key, &pin, nullptr, kScene);
         },
         2},
    };
    // Taken or given back alone, or together with another key's fresh
    // reference under one hold of the group lock (a ref that no longer names
    // its entry takes nothing together: the key alone takes it then).
    enum class Way { kTake, kGiveBack, kTakeTogether, kGiveBackTogether };
    ASSERT_EQ(second->ImageGroupEpoch(), layer->ImageGroupEpoch());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.between);
        for (const Way way : {Way::kTake, Way::kGiveBack, Way::kTakeTogether, Way::kGiveBackTogether}) {
            SCOPED_TRACE(static_cast<int>(way));
            ImageEntryRef ref;
            ASSERT_NE(nullptr, layer->AddTextrueToGroup(key, &pin, nullptr, kScene, &ref));
            c.run(ref);
            const bool together = way == Way::kTakeTogether || way == Way::kGiveBackTogether;
            ImageEntryRef otherRef;
            ImageTextrueRes* others = nullptr;
            if (together) {
                others = layer->AddTextrueToGroup(otherKey, &other, nullptr, kScene, &otherRef);
                ASSERT_NE(nullptr, others);
            }
            if (way == Way::kGiveBack || way == Way::kGiveBackTogether) {
                // One more reference by key, then one given back through the old ref.
                ImageTextrueRes* e = layer->AddTextrueToGroup(key, &pin, nullptr, kScene);
                ASSERT_NE(nullptr, e);
                if (together) {
                    const CVString* keys[2] = {&otherKey, &key};
                    const ImageEntryRef* refs[2] = {&otherRef, &ref};
                    layer->ReleaseTextruesFromGroup(keys, refs, 2);
                    EXPECT_EQ(0, others->refCount);
                } else {
                    layer->ReleaseTextrueFromGroup(key, ref);
                }
                EXPECT_EQ(c.count - 1, e->refCount);
            } else {
                ImageTextrueRes* got = nullptr;
                if (together) {
                    const ImageEntryRef* refs[2] = {&otherRef, &ref};
                    ImageTextrueRes* out[2] = {others, others};  // every slot is written
                    layer->RetainNotedEntries(refs, 2, out);
                    EXPECT_EQ(others, out[0]);
                    EXPECT_EQ(2, others->refCount);
                    got = out[1] != nullptr ? out[1] : layer->AddTextrueToGroup(key, &pin, nullptr, kScene, &ref);
                } else {
                    got = layer->AddTextrueToGroup(key, &pin, nullptr, kScene, &ref);
                }
                ASSERT_NE(nullptr, got);
                EXPECT_EQ(got, layer->GetImageFromGroup(key));
                EXPECT_EQ(c.count, got->refCount);
                EXPECT_EQ(got, ref.entry) << "the ref names the entry referenced";
            }
            if (ImageTextrueRes* theirs = second->GetImageFromGroup(key)) {
                EXPECT_EQ(1, theirs->refCount);
            }
            emptyGroup(layer);
            emptyGroup(second);
        }
    }

    // Without an engine nothing is referenced and the ref is emptied.
    ImageEntryRef ref;
    ImageTextrueRes* e = layer->AddTextrueToGroup(key, &pin, nullptr, kScene, &ref);
    ASSERT_NE(nullptr, e);
    layer->SetRenderEngine(nullptr);
    const ImageEntryRef* refs[1] = {&ref};
    ImageTextrueRes* out[1] = {e};
    layer->RetainNotedEntries(refs, 1, out);
    EXPECT_EQ(nullptr, out[0]);
    EXPECT_EQ(nullptr, layer->AddTextrueToGroup(key, &pin, nullptr, kScene, &ref));
    EXPECT_EQ(nullptr, ref.entry);
    EXPECT_EQ(1, e->refCount);
    layer->SetRenderEngine(engine);
    emptyGroup(layer);
    second->Release();
}

// A ref names its entry until the entry leaves the group: losing the last
// reference (which moves ImageGroupEpoch) does not end it, as the entry at
// zero stays the key's until the purge.
TEST_F(ImageGroup, ARefNamesItsEntryUntilTheEntryLeaves) {
    WriteIcon("pin.png", 2, 2, 0x3366ccff);
    WriteIcon("other.png", 3, 3, 0x3366ccff);
    tagMapDisIconStyle pin = Icon("pin.png");
    tagMapDisIconStyle other = Icon("other.png");
    const CVString key("pin"), otherKey("other");
    ImageEntryRef ref;
    ImageTextrueRes* entry = layer->AddTextrueToGroup(key, &pin, nullptr, kScene, &ref);
    ASSERT_NE(nullptr, entry);
    ASSERT_NE(nullptr, layer->AddTextrueToGroup(otherKey, &other, nullptr, kScene));
    struct Step {
        const char* what;
        std::function<void()> run;
        bool names;
    };
    const std::vector<Step> steps = {
        {"one more reference by key", [&] { layer->AddTextrueToGroup(key, &pin, nullptr, kScene); }, true},
        {"another key's last reference given back", [&] { layer->ReleaseTextrueFromGroup(otherKey); }, true},
        {"textures dropped", [&] { layer->ResetImageRes(); }, true},
        {"the key's last reference given back",
         [&] {
             const unsigned before = layer->ImageGroupEpoch();
             layer->ReleaseTextrueFromGroup(key, ref);
             layer->ReleaseTextrueFromGroup(key, ref);
             EXPECT_EQ(0, entry->refCount);
             EXPECT_EQ(nullptr, layer->GetImageFromGroup(key));
             EXPECT_NE(before, layer->ImageGroupEpoch()) << "answers of GetImageFromGroup changed";
         },
         true},
        {"taken again through the ref at zero",
         [&] {
             EXPECT_EQ(entry, layer->AddTextrueToGroup(key, &pin, nullptr, kScene, &ref));
             EXPECT_EQ(1, entry->refCount);
             EXPECT_EQ(entry, layer->GetImageFromGroup(key));
         },
         true},
        {"given back and purged",
         [&] {
             layer->ReleaseTextrueFromGroup(key, ref);
             layer->ReleaseImageRes();
         },
         false},
        {"the key added again", [&] { layer->AddTextrueToGroup(key, &pin, nullptr, kScene); }, false},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(step.names, layer->MayStillName(ref)) << step.what;
    }

    // A fresh ref on the new entry names it; none, or another layer's, names nothing.
    ImageEntryRef fresh;
    ASSERT_NE(nullptr, layer->AddTextrueToGroup(key, &pin, nullptr, kScene, &fresh));
    EXPECT_TRUE(layer->MayStillName(fresh));
    EXPECT_FALSE(layer->MayStillName(ImageEntryRef()));
    TestLayer* second = _tavmo_vi::VNew<TestLayer>(1, __FILE__, __LINE__);
    second->AddRef();
    EXPECT_FALSE(second->MayStillName(fresh));
    second->Release();
    layer->ReleaseTextrueFromGroup(key, fresh);
    layer->ReleaseTextrueFromGroup(key);
    layer->ReleaseImageRes();
    EXPECT_EQ(nullptr, layer->GetImageFromGroup(key));
}

TEST_F(ImageGroup, LoadsRunOutsideTheGroupLockAndOneEntryWins) {
    WriteIcon("slow.png", 4, 4, 0xff0000ff);
    tagMapDisIconStyle slow = Icon("slow.png");
    CVString key("slow");
    auto warm = ExactImage(ImagePixelFormat::RGBA32, 1, 1, {1, 2, 3, 4});
    layer->AddImageToGroup(key, warm);
    layer->ReleaseTextrueFromGroup(key);
    layer->ReleaseImageRes();
    const long live = CVMem::LiveBlocks();

    style->CloseGate();
    auto add = [&] { return layer->AddTextrueToGroup(key, &slow, nullptr, kScene); };
    auto a = std::async(std::launch::async, add);
    auto b = std::async(std::launch::async, add);
    style->WaitForLoaders(2);
    // Both loads are in the style engine: the group stays usable.
    EXPECT_NE(nullptr, layer->AddImageToGroup(CVString("other"), warm));
    EXPECT_EQ(nullptr, layer->GetImageFromGroup(key));
    style->OpenGate();
    ImageTextrueRes* ea = a.get();
    ImageTextrueRes* eb = b.get();
    ASSERT_NE(nullptr, ea);
    EXPECT_EQ(ea, eb);
    EXPECT_EQ(2, ea->refCount);
    EXPECT_EQ(2, style->imageLoads.load());
    layer->ReleaseTextrueFromGroup(key);
    layer->ReleaseTextrueFromGroup(key);
    layer->ReleaseTextrueFromGroup(CVString("other"));
    layer->ReleaseImageRes();
    EXPECT_EQ(live, CVMem::LiveBlocks());  // the losing entry was freed too
}

TEST_F(ImageGroup, GifFramesAttachByIndex) {
    const std::vector<giftest::Rgb> table = {{255, 0, 0}, {0, 255, 0}};
    giftest::Image red, green;
    red.width = green.width = 3;
    red.height = green.height = 2;
    red.indices.assign(6, 0);
    green.indices.assign(6, 1);
    red.disposal = green.disposal = 1;
    std::ofstream(dir + "/blink.gif", std::ios::binary) << giftest::Build(3, 2, table, {red, green});
    tagMapDisGifStyle blink;
    blink.nKind = MAPDIS_GIF;
    blink.strImage = CVString("blink.gif");

    CVString key("blink");
    ImageTextrueRes* e = layer->AddTextrueToGroup(key, &blink, nullptr, kScene);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(3u, e->width);
    EXPECT_EQ(2u, e->height);
    EXPECT_EQ(nullptr, e->image);
    EXPECT_EQ(e, layer->AddTextrueToGroup(key, &blink, nullptr, kScene));
    EXPECT_EQ(2, style->gifLoads.load());

    auto gif = style->GetGifLoader(blink.strImage, kScene);
    ASSERT_EQ(e, layer->AttachGIFImageToGroup(key, gif.get(), 1));
    ASSERT_NE(nullptr, e->texture);
    EXPECT_EQ(0x00ff00ffu, Texel(ReadTexels(e->texture, 3, 2), 3, 2, 1));
    auto texture = e->texture;
    EXPECT_EQ(nullptr, layer->AttachGIFImageToGroup(key, gif.get(), 2));
    EXPECT_EQ(texture, e->texture);
    EXPECT_EQ(nullptr, layer->AttachGIFImageToGroup(CVString("absent"), gif.get(), 0));

    tagMapDisGifStyle none;
    none.nKind = MAPDIS_GIF;
    none.strImage = CVString("none.gif");
    EXPECT_EQ(nullptr, layer->AddTextrueToGroup(CVString("none"), &none, nullptr, kScene));
}

// Text entries measure and render through the engine's font bridge on the
// host VM (the host's box raster: every unit advances 0.6 x the font size,
// one font size high, the halo width as margin).
TEST_F(ImageGroup, TextEntriesTakeMeasuredAndRenderedSizesFromTheFontBridge) {
    ASSERT_NE(nullptr, vitest::StartEngineJvm()) << host::JvmError();
    vi_map::Init_FontRenderer();
    ASSERT_TRUE(vi_map::IsFontRendererBound());
    tagMapDisFontStyle font;
    font.nKind = MAPDIS_FONT;
    font.nSize = 15;
    font.nHaloWidth = 3;
    font.clrText = 0xFF0000FFu;  // opaque red
    CVString text("Main Street");
    CVString key("label");
    ImageTextrueRes* e = layer->AddTextrueToGroup(key, &font, &text, kScene);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(99u, e->width) << "11 units of 9";
    EXPECT_EQ(15u, e->height);
    // No text: the entry comes back unchanged.
    EXPECT_EQ(e, layer->AttachTextrueToGroup(key, &font, nullptr, kScene));
    EXPECT_EQ(nullptr, e->texture);

    // Rendered at 1.5 times: size 22, halo 4; the sizes come back in units,
    // rounded up by the plain attach and cut by the one with a position.
    engine->getRender()->setDisplayDensity(1.5f);
    int px[4] = {0, 0, 0, 0};
    ASSERT_TRUE(vi_map::CreateFontTextrue(engine, static_cast<const unsigned short*>(text), 22, 0, &px[0], &px[1],
                                          &px[2], &px[3], 0xFF0000FFu, 0, 0, 4, 0));
    ASSERT_EQ(e, layer->AttachTextrueToGroup(key, &font, &text, kScene));
    ASSERT_NE(nullptr, e->texture);
    unsigned int ImageTextrueRes::*fields[] = {&ImageTextrueRes::width, &ImageTextrueRes::height,
                                               &ImageTextrueRes::textureWidth, &ImageTextrueRes::textureHeight};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<unsigned int>(std::ceil(px[i] / 1.5f)), e->*fields[i]) << i << " of " << px[i];
    EXPECT_NE(std::ceil(px[0] / 1.5f), std::floor(px[0] / 1.5f)) << px[0] << ": the width tells the roundings apart";
    // The text's boxes are in the texture.
    const std::vector<uint8_t> texels = ReadTexels(e->texture, px[2], px[3]);
    int inked = 0;
    for (size_t i = 3; i < texels.size(); i += 4) inked += texels[i] != 0;
    EXPECT_GT(inked, px[0]);
    ASSERT_EQ(e, layer->AttachTextrueToGroupWithTextPos(key, &font, &text, kScene, 1));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<unsigned int>(px[i] / 1.5f), e->*fields[i]) << i << " of " << px[i];
}

}  // namespace
