// Hill-shade rasters: decoded from tile bytes (RGB24 into RGB565), faded
// at both ends of their level range, drawn only where their red is at most
// 0.99, one image per raster of a tile, and bad bytes refused.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/map/basemap/drawobj/TextureLayerDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "host/Image.h"
#include "support/vitest/process_tmp.h"
#include "tiledraw_fixture.h"
#include "vi/vos/VLog.h"

namespace tiledrawtest {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The RGB PNG of make_hillshade.py, written now and checked with libpng:
// 256 x 256, colour type 2. Empty when either fails.
const Bytes& RgbPng() {
    static const Bytes bytes = [] {
        const std::string path = vitest::ProcessTempDir() + "/hillshade_rgb.png";
        const std::string command = std::string("python3 ") + TILEDRAW_SOURCE_DIR + "/make_hillshade.py '" + path + "'";
        if (std::system(command.c_str()) != 0) return Bytes();
        Bytes png = ReadFile(path);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        const bool ok = png.size() > 25 && png[25] == 2 &&
                        png_image_begin_read_from_memory(&image, png.data(), png.size()) && image.width == 256 &&
                        image.height == 256 && image.format == PNG_FORMAT_RGB;
        png_image_free(&image);
        return ok ? png : Bytes();
    }();
    return bytes;
}

// An RGBA PNG of 256 x 256 whose upper half is top and lower half bottom
// (0xRRGGBBAA), written by the host.
Bytes RgbaPng(uint32_t top, uint32_t bottom) {
    host::Image image;
    image.width = image.height = 256;
    for (int y = 0; y < 256; ++y) {
        const uint32_t c = y < 128 ? top : bottom;
        for (int x = 0; x < 256; ++x)
            for (int k = 0; k < 4; ++k) image.rgba.push_back(static_cast<uint8_t>(c >> (24 - 8 * k)));
    }
    static int n = 0;
    const std::string path = vitest::ProcessTempDir() + "/hillshade_rgba_" + std::to_string(n++) + ".png";
    return host::WritePng(path, image) ? ReadFile(path) : Bytes();
}

std::shared_ptr<CZVDBGeoObj> Raster(const Bytes& bytes, uint8_t maxLevel = 20, uint8_t opacity = 255) {
    auto r = std::make_shared<CZVDBGeoTextureLayer>();
    r->m_pData = std::make_shared<Bytes>(bytes);
    r->m_cOpacity = opacity;
    r->m_cMinLevel = 10;
    r->m_cMaxLevel = maxLevel;
    return r;
}

// A PNG header announcing w x h RGB pixels, with no pixels.
Bytes HugeHeader(uint32_t w, uint32_t h) {
    Bytes ihdr = {'I', 'H', 'D', 'R'};
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<uint8_t>(v >> s));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    uLong crc = crc32(0, ihdr.data(), static_cast<uInt>(ihdr.size()));
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
    png.insert(png.end(), ihdr.begin(), ihdr.end());
    for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<uint8_t>(crc >> s));
    return png;
}

// Lines of the "dem" tag whose text is exactly text.
int Logged(const std::string& text) {
    int n = 0;
    for (const CVLogRecord& r : CVLogCapture::Records()) n += r.tag == "dem" && r.text == text;
    return n;
}

TEST(HillShadeOpacity, FadesOverHalfALevelAtBothEnds) {
    const float o = 0.8f, m = 12.0f, M = 16.0f;
    struct Case {
        float level, opacity;
    };
    for (const Case& c : {Case{11.0f, 0.0f}, Case{m - 0.5f, 0.0f}, Case{m - 0.25f, o / 2}, Case{m, o}, Case{14.0f, o},
                          Case{M, o}, Case{M + 0.25f, o / 2}, Case{M + 0.5f, 0.0f}, Case{17.0f, 0.0f}}) {
        EXPECT_NEAR(c.opacity, CTextureLayerDrawObj::Opacity(c.level, o, m, M), 1e-6f) << "level " << c.level;
    }
}

TEST(HillShadeDecode, RgbBecomesRgb565AndRgbaStays) {
    ASSERT_FALSE(RgbPng().empty()) << "python3 or libpng";
    auto rgb = CTextureLayerDrawObj::DecodeRaster(RgbPng().data(), RgbPng().size());
    ASSERT_TRUE(rgb);
    EXPECT_EQ(_tavmo_vi::ImagePixelFormat::RGB565, rgb->GetFormat());
    EXPECT_EQ(7, static_cast<int>(rgb->GetFormat()));
    EXPECT_EQ(256u, rgb->GetWidth());
    const Bytes rgba = RgbaPng(0x404040FFu, 0xFF0000FFu);
    auto kept = CTextureLayerDrawObj::DecodeRaster(rgba.data(), rgba.size());
    ASSERT_TRUE(kept);
    EXPECT_EQ(_tavmo_vi::ImagePixelFormat::RGBA32, kept->GetFormat());
}

TEST(HillShadeDecode, BadBytesAreRefusedAndLogged) {
    ASSERT_FALSE(RgbPng().empty());
    Bytes random(4096);
    uint32_t seed = 12345;
    for (uint8_t& b : random) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    struct Case {
        Bytes bytes;
        const char* log;
        const char* why;
    };
    // The announced sizes are refused from the header, before any decoding.
    const Case cases[] = {
        {HugeHeader(65535, 65535), "65535 x 65535 refused", "65535 x 65535 announced"},
        {HugeHeader(2049, 16), "2049 x 16 refused", "one side past 2048"},
        {Bytes(RgbPng().begin(), RgbPng().begin() + RgbPng().size() / 2), "does not decode", "truncated"},
        {random, "does not decode", "random bytes"},
    };
    for (const Case& c : cases) {
        CVLogCapture::Clear();
        EXPECT_FALSE(CTextureLayerDrawObj::DecodeRaster(c.bytes.data(), c.bytes.size())) << c.why;
        EXPECT_TRUE(CVLogCapture::Contains(c.log, "dem")) << c.why;
    }
}

using HillShade = TileDrawTest;

TEST_F(HillShade, ARasterEndingBelowTheTilesLevelGivesNoItem) {
    ASSERT_FALSE(RgbPng().empty());
    for (uint8_t maxLevel : {17, 18}) {
        CZVDBGeoLayer geo;
        geo.Add(Set(1, {Raster(RgbPng(), maxLevel)}));
        CTextureLayerDrawObj obj;
        Make(obj, geo);
        EXPECT_EQ(maxLevel == 18 ? 1u : 0u, obj.Items().size()) << int(maxLevel);
    }
}

TEST_F(HillShade, DarkensTheMapOnlyWhereItsRedIsAtMostPoint99) {
    ASSERT_FALSE(RgbPng().empty());
    CZVDBGeoLayer geo;
    geo.Add(Set(1, {Raster(RgbPng())}));
    CTextureLayerDrawObj obj;
    Make(obj, geo);
    ASSERT_EQ(1u, obj.Items().size());
    const CMapStatus status = Status();
    auto plain = Draw({}, status);
    auto frame = Draw({&obj}, status);
    int lx = 0, ly = 0, rx = 0, ry = 0;
    ASSERT_TRUE(Project(status, 384, 512, 0, lx, ly));
    ASSERT_TRUE(Project(status, 640, 512, 0, rx, ry));
    EXPECT_EQ(plain->Local(lx, ly), frame->Local(lx, ly)) << "red above 0.99: left out";
    EXPECT_TRUE(Near(frame->Local(rx, ry), 0x3A3C3AFFu, 4)) << std::hex << frame->Local(rx, ry);
}

TEST_F(HillShade, TwoRastersOfATileDrawTheirOwnImagesAndABuildAgainHitsTheCache) {
    const Bytes upper = RgbaPng(0x404040FFu, 0xFF0000FFu);
    const Bytes lower = RgbaPng(0xFF0000FFu, 0x0000C8FFu);
    CZVDBGeoLayer geo;
    geo.Add(Set(1, {Raster(upper), Raster(lower)}));
    CVLogCapture::Clear();
    CTextureLayerDrawObj obj;
    Make(obj, geo);
    ASSERT_EQ(2u, obj.Items().size());
    EXPECT_FALSE(obj.Items()[0].key == obj.Items()[1].key);
    EXPECT_EQ(2, Logged("not hit cache"));
    EXPECT_EQ(0, Logged("hit cache"));
    const CMapStatus status = Status();
    auto frame = Draw({&obj}, status);
    int x = 0, y = 0;
    ASSERT_TRUE(Project(status, 512, 768, 0, x, y));
    EXPECT_TRUE(Near(frame->Local(x, y), 0x404040FFu, 4)) << "the first raster's upper half";
    ASSERT_TRUE(Project(status, 512, 256, 0, x, y));
    EXPECT_TRUE(Near(frame->Local(x, y), 0x0000C8FFu, 4)) << "the second raster's lower half";

    // The same tile built again takes both images from the group.
    CVLogCapture::Clear();
    CTextureLayerDrawObj again;
    Make(again, geo);
    ASSERT_EQ(2u, again.Items().size());
    EXPECT_EQ(obj.Items()[1].image, again.Items()[1].image);
    EXPECT_EQ(2, Logged("hit cache"));
    EXPECT_EQ(0, Logged("not hit cache"));
}

TEST_F(HillShade, BadRasterBytesGiveNoItemAndTheOthersStay) {
    ASSERT_FALSE(RgbPng().empty());
    CZVDBGeoLayer geo;
    geo.Add(Set(1, {Raster(HugeHeader(65535, 65535)), Raster(Bytes{1, 2, 3}), Raster(Bytes()), Raster(RgbPng())}));
    CVLogCapture::Clear();
    CTextureLayerDrawObj obj;
    Make(obj, geo);
    ASSERT_EQ(1u, obj.Items().size());
    EXPECT_TRUE(CVLogCapture::Contains("refused", "dem"));
    EXPECT_TRUE(CVLogCapture::Contains("does not decode", "dem"));
}

}  // namespace
}  // namespace tiledrawtest
