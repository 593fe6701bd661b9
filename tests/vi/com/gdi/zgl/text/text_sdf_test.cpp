// Distance-field glyph images against a brute-force exact transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/vitest/jvm.h"
#include "vi/com/gdi/zgl/text/text_sdf.h"
#include "vi/vos/VMem.h"

namespace {

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;

// The same outline rule, exact nearest distances, the same sign, clamped 2x2
// means and byte mapping.
std::vector<int> ReferenceField(const unsigned char* mask, int w, int h, float spread) {
    auto inside = [&](int x, int y) { return mask[y * w + x] >= 128; };
    std::vector<std::pair<int, int>> outline;
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x) {
            const bool in = inside(x, y);
            if (in != inside(x - 1, y) || in != inside(x + 1, y) || in != inside(x, y - 1) || in != inside(x, y + 1))
                outline.push_back({x, y});
        }
    const float diagonal = std::sqrt(static_cast<float>(w * w + h * h));
    std::vector<float> d(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float best = diagonal;
            for (const auto& o : outline) {
                const float dx = static_cast<float>(x - o.first), dy = static_cast<float>(y - o.second);
                best = std::min(best, std::sqrt(dx * dx + dy * dy));
            }
            d[static_cast<size_t>(y) * w + x] = inside(x, y) ? best : -best;
        }
    const int ow = (w + 1) / 2, oh = (h + 1) / 2;
    std::vector<int> out(static_cast<size_t>(ow) * oh);
    for (int by = 0; by < oh; ++by)
        for (int bx = 0; bx < ow; ++bx) {
            float sum = 0;
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j)
                    sum += d[static_cast<size_t>(std::min(by * 2 + i, h - 1)) * w + std::min(bx * 2 + j, w - 1)];
            const float v = std::max(-spread, std::min(spread, sum / 4));
            out[static_cast<size_t>(by) * ow + bx] = static_cast<int>((v / spread + 1.0f) * 0.5f * 255.0f);
        }
    return out;
}

TEST(TextSdf, DistancesOfOffsets) {
    struct Case {
        int dx, dy;
        float expected;
    };
    const Case cases[] = {{0, -5, 5}, {-7, 0, 7}, {3, 4, 5}, {1, 1, 1.4142135f}, {30, 40, 50}, {-15, 20, 25}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(SDFDistance(c.dx, c.dy), c.expected) << c.dx << "," << c.dy;
}

TEST(TextSdf, ResamplingHalvesWithCeilingAndRepeatsTheLastColumnAndRow) {
    const int w = 41, h = 31;
    std::vector<float> grid(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) grid[static_cast<size_t>(y) * w + x] = static_cast<float>(x + 100 * y);
    int ow = 0, oh = 0;
    float* out = CreateResampledData(grid.data(), w, h, 2, ow, oh);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(ow, 21);
    EXPECT_EQ(oh, 16);
    EXPECT_FLOAT_EQ(out[0], 0.5f + 50.0f);
    EXPECT_FLOAT_EQ(out[20], 40.0f + 50.0f) << "the last column averages column 40 with itself";
    EXPECT_FLOAT_EQ(out[15 * 21], 0.5f + 3000.0f) << "the last row averages row 30 with itself";
    CVMem::Deallocate(out);
    EXPECT_EQ(CreateResampledData(nullptr, w, h, 2, ow, oh), nullptr);
    EXPECT_EQ(CreateResampledData(grid.data(), w, h, 0, ow, oh), nullptr);
}

TEST(TextSdf, SyntheticMaskMatchesTheExactTransform) {
    // A ring and a diagonal bar: curved and slanted outlines.
    const int w = 64, h = 48;
    std::vector<unsigned char> mask(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float r = std::hypot(x - 24.0f, y - 24.0f);
            if ((r > 8 && r < 17) || std::abs((x - 40) - (y - 10)) < 4) mask[static_cast<size_t>(y) * w + x] = 255;
        }
    CVSize size;
    unsigned char* field = DistanceFieldFromMask(mask.data(), w, h, 6.0f, size);
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(size, CVSize(32, 24));
    const std::vector<int> reference = ReferenceField(mask.data(), w, h, 6.0f);
    int worst = 0;
    for (int by = 1; by < size.cy - 1; ++by)
        for (int bx = 1; bx < size.cx - 1; ++bx)
            worst = std::max(worst, std::abs(field[by * size.cx + bx] - reference[static_cast<size_t>(by) * size.cx + bx]));
    EXPECT_LE(worst, 6);
    ReleaseFontImage(field);

    // No spread: every byte 0.
    field = DistanceFieldFromMask(mask.data(), w, h, 0.0f, size);
    ASSERT_NE(field, nullptr);
    for (int i = 0; i < size.cx * size.cy; ++i) ASSERT_EQ(field[i], 0);
    ReleaseFontImage(field);
}

class TextSdfJava : public vitest::JvmFrameTest {
protected:
    void SetUp() override {
        vitest::JvmFrameTest::SetUp();
        Init_FontRenderer();
        host::fake::Reset();
    }
};

TEST_F(TextSdfJava, GlyphFieldIsHalfTheMaskAndCloseToTheExactTransform) {
    const unsigned short a[2] = {'A', 0};
    tagFontStyle style;
    style.fontSize = 50;
    int mw = 0, mh = 0;
    unsigned char* mask = GenTextAlphaImage(a, 1, 100, 0, 0, mw, mh);
    ASSERT_NE(mask, nullptr);
    CVSize size;
    unsigned char* field = CreateTextSDFImage(a, 1, style, size, eTextAlignCenter);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(size, CVSize((mw + 1) / 2, (mh + 1) / 2));
    const float spread = 0.5f * 60.0f;  // half the width of "!" at size 100
    const std::vector<int> reference = ReferenceField(mask, mw, mh, spread);
    int worst = 0, inside = 0;
    for (int by = 2; by < size.cy - 2; ++by)
        for (int bx = 2; bx < size.cx - 2; ++bx) {
            const int got = field[by * size.cx + bx];
            worst = std::max(worst, std::abs(got - reference[static_cast<size_t>(by) * size.cx + bx]));
            inside += got > 127 ? 1 : 0;
        }
    EXPECT_LE(worst, 6);
    EXPECT_GT(inside, 0);
    ReleaseFontImage(field);
    ReleaseFontImage(mask);

    // A space has no outline: everything lies far outside.
    const unsigned short space[2] = {' ', 0};
    field = CreateTextSDFImage(space, 1, style, size, eTextAlignCenter);
    ASSERT_NE(field, nullptr);
    for (int i = 0; i < size.cx * size.cy; ++i) ASSERT_EQ(field[i], 0) << i;
    ReleaseFontImage(field);

    EXPECT_EQ(CreateTextSDFImage(nullptr, 1, style, size, eTextAlignCenter), nullptr);
    EXPECT_EQ(CreateTextSDFImage(a, 0, style, size, eTextAlignCenter), nullptr);
}

}  // namespace
