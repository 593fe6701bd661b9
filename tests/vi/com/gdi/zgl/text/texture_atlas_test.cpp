#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gljournal/gl_journal.h"
#include "host/GlSurface.h"
#include "vi/com/gdi/zgl/text/texture_atlas.h"
#include "vi/vos/VMem.h"

namespace {

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;
namespace journal = vitest::gl;

struct Block {
    int x, y, w, h;
    bool operator==(const Block& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

std::vector<Block> FreeList(const CTextureAtlas& atlas) {
    std::vector<Block> out;
    for (const atlas_block_s* b = atlas.freeList(); b != nullptr; b = b->next) out.push_back({b->x, b->y, b->width, b->height});
    return out;
}

std::string Text(const std::vector<Block>& blocks) {
    std::string s;
    for (const Block& b : blocks) s += "(" + std::to_string(b.x) + "," + std::to_string(b.y) + "," + std::to_string(b.w) + "," + std::to_string(b.h) + ")";
    return s;
}

TEST(TextureAtlas, FirstFitSplitsColumnsAndKeepsThemAheadOfTheTopRow) {
    CTextureAtlas atlas;
    ASSERT_TRUE(atlas.init(nullptr, eTextureFormatA8, 1024, 512, 83, true));
    EXPECT_FALSE(atlas.init(nullptr, eTextureFormatA8, 1024, 512, 83, true)) << "a second init";
    std::vector<unsigned char> bitmap(2000 * 30, 7);
    unsigned short x = 99, y = 99;
    ASSERT_TRUE(atlas.cacheBitmap(bitmap.data(), 8, 20, 30, x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(Text(FreeList(atlas)), "(0,30,20,482)(20,0,1004,512)");
    ASSERT_TRUE(atlas.cacheBitmap(bitmap.data(), 8, 18, 30, x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 30);
    EXPECT_EQ(Text(FreeList(atlas)), "(0,60,20,452)(20,0,1004,512)");
    EXPECT_EQ(atlas.pixels()[30 * 1024 + 17], 7);
    EXPECT_EQ(atlas.pixels()[30 * 1024 + 18], 0);

    // Wider than every free block: refused, nothing changes.
    const auto before = FreeList(atlas);
    const CVRect dirty = atlas.dirtyRect();
    EXPECT_FALSE(atlas.cacheBitmap(bitmap.data(), 8, 2000, 10, x, y));
    EXPECT_EQ(FreeList(atlas), before);
    EXPECT_EQ(atlas.bitmapCount(), 2u);
    EXPECT_EQ(atlas.dirtyRect().right, dirty.right);

    // Other refusals.
    EXPECT_FALSE(atlas.cacheBitmap(nullptr, 8, 4, 4, x, y));
    EXPECT_FALSE(atlas.cacheBitmap(bitmap.data(), 8, 0, 4, x, y));
    CTextureAtlas rgba;
    ASSERT_TRUE(rgba.init(nullptr, eTextureFormatRGBA8888, 64, 64, 4, true));
    EXPECT_FALSE(rgba.cacheBitmap(bitmap.data(), 8, 4, 4, x, y)) << "an RGBA atlas needs 32 bits";
    CTextureAtlas wrong;
    EXPECT_FALSE(wrong.init(nullptr, eTextureFormatRGB565, 64, 64, 4, true));
}

TEST(TextureAtlas, BlocksShrinkDownOrAcrossAndThinOnesAreDropped) {
    struct Case {
        int w, h;
        std::string after;
    };
    // One 40 x 40 free block each time.
    const Case cases[] = {
        {40, 20, ""},                  // whole width, half the height: width 0, dropped
        {40, 10, "(0,10,40,30)"},     // less than half as tall: moves down
        {10, 10, "(0,10,10,30)(10,0,30,40)"},
        {39, 30, ""},                  // one column left: too thin, dropped
    };
    for (const Case& c : cases) {
        CTextureAtlas atlas;
        ASSERT_TRUE(atlas.init(nullptr, eTextureFormatA8, 40, 40, 1, true));
        std::vector<unsigned char> bitmap(static_cast<size_t>(c.w) * c.h, 1);
        unsigned short x, y;
        ASSERT_TRUE(atlas.cacheBitmap(bitmap.data(), 8, c.w, c.h, x, y));
        EXPECT_EQ(Text(FreeList(atlas)), c.after) << c.w << "x" << c.h;
    }
}

TEST(TextureAtlas, BitmapsConvertToTheAtlasFormat) {
    CTextureAtlas atlas;
    ASSERT_TRUE(atlas.init(nullptr, eTextureFormatA8, 64, 64, 1, true));
    // 3 x 2 RGB rows padded to 12 bytes.
    const unsigned char rgb[24] = {30, 60, 90, 3, 3, 3, 255, 0, 0, 9, 9, 9,
                                   0, 0, 0, 6, 6, 6, 0, 255, 0, 9, 9, 9};
    atlas.copyBitmap(rgb, 24, 1, 1, 3, 2);
    EXPECT_EQ(atlas.pixels()[64 + 1], 60);
    EXPECT_EQ(atlas.pixels()[64 + 3], 85);
    EXPECT_EQ(atlas.pixels()[2 * 64 + 2], 6);
    EXPECT_EQ(atlas.pixels()[2 * 64 + 3], 85);
    const unsigned char rgba[8] = {1, 2, 3, 200, 4, 5, 6, 100};
    atlas.copyBitmap(rgba, 32, 10, 0, 2, 1);
    EXPECT_EQ(atlas.pixels()[10], 200);
    EXPECT_EQ(atlas.pixels()[11], 100);
    atlas.copyBitmap(rgba, 32, 63, 0, 2, 1);  // past the edge: nothing
    EXPECT_EQ(atlas.pixels()[63], 0);

    unsigned char* crop = atlas.cropBitmap(1, 1, 3, 2);
    ASSERT_NE(crop, nullptr);
    EXPECT_EQ(crop[2], 85);
    EXPECT_EQ(crop[4], 6);
    CVMem::Deallocate(crop);
    EXPECT_EQ(atlas.cropBitmap(60, 60, 8, 8), nullptr);
}

TEST(TextureAtlas, QuadsStopAtTheCapacity) {
    CTextureAtlas atlas;
    ASSERT_TRUE(atlas.init(nullptr, eTextureFormatA8, 64, 64, 2, true));
    float v[20];
    for (int i = 0; i < 20; ++i) v[i] = static_cast<float>(i);
    EXPECT_TRUE(atlas.addQuadEx(v, 0x11223344u, 0x55667788u, 2.5f));
    EXPECT_TRUE(atlas.addQuad(v, 0xAABBCCDDu));
    EXPECT_FALSE(atlas.addQuad(v, 0u));
    EXPECT_EQ(atlas.quadCount(), 2);
    EXPECT_EQ(atlas.positions()[3], 5.0f) << "second vertex x";
    EXPECT_EQ(atlas.texCoords()[2], 8.0f) << "second vertex u";
    EXPECT_EQ(atlas.colours()[3], 0x11223344u);
    EXPECT_EQ(atlas.borderColours()[0], 0x55667788u);
    EXPECT_EQ(atlas.borderWidths()[3], 2.5f);
    EXPECT_EQ(atlas.colours()[4], 0xAABBCCDDu);
    CTextureAtlas rgba;
    ASSERT_TRUE(rgba.init(nullptr, eTextureFormatRGBA8888, 64, 64, 2, true));
    EXPECT_FALSE(rgba.addQuadEx(v, 0, 0, 1.0f)) << "border data only on alpha atlases";
}

TEST(TextureAtlas, UploadsTheUnionOfChangesAndEverythingAfterARelease) {
    host::GlSurface surface;
    std::string error;
    ASSERT_TRUE(surface.Create(16, 16, &error)) << error;
    auto engine = RenderEngine::create(eRenderEngineOpenGLES, nullptr, 16, 16);
    ASSERT_TRUE(engine);
    CTextureAtlas atlas;
    ASSERT_TRUE(atlas.init(engine, eTextureFormatA8, 256, 128, 4, true));
    EXPECT_TRUE(atlas.upload()) << "nothing placed: nothing to do";
    EXPECT_FALSE(atlas.texture());

    std::vector<unsigned char> bitmap(32 * 32, 200);
    unsigned short x, y;
    ASSERT_TRUE(atlas.cacheBitmap(bitmap.data(), 8, 10, 12, x, y));
    journal::StartRecording();
    ASSERT_TRUE(atlas.upload());
    auto calls = journal::StopRecording();
    EXPECT_EQ(journal::Count(calls, "glTexImage2D"), 1);
    ASSERT_TRUE(atlas.texture());
    EXPECT_FALSE(atlas.isDirty());

    ASSERT_TRUE(atlas.cacheBitmap(bitmap.data(), 8, 7, 5, x, y));
    ASSERT_TRUE(atlas.cacheBitmap(bitmap.data(), 8, 9, 9, x, y));
    const CVRect dirty = atlas.dirtyRect();
    EXPECT_EQ(dirty.left, 0);
    EXPECT_EQ(dirty.top, 12);
    EXPECT_EQ(dirty.right, 9);
    EXPECT_EQ(dirty.bottom, 26);
    journal::StartRecording();
    ASSERT_TRUE(atlas.upload());
    calls = journal::StopRecording();
    EXPECT_EQ(journal::Count(calls, "glTexSubImage2D"), 1) << "one region for both bitmaps";
    EXPECT_EQ(journal::Count(calls, "glTexImage2D"), 0);
    EXPECT_EQ(atlas.dirtyRect().right, 0);

    atlas.releaseTexture();
    EXPECT_FALSE(atlas.texture());
    journal::StartRecording();
    ASSERT_TRUE(atlas.upload());
    calls = journal::StopRecording();
    EXPECT_EQ(journal::Count(calls, "glTexImage2D"), 1) << "recreated whole from the pixels";
    EXPECT_TRUE(atlas.texture()->isTextureValid());
    atlas.releaseTexture();
    engine.reset();
    surface.Destroy();
}

}  // namespace
