// Composed labels on the GL surface: the nine-patch background per
// direction, texts inside their widgets, the stencil clip, scaling about the
// anchor, and the GL calls of a frame.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cstdio>
#include <string>

#include "gljournal/gl_journal.h"
#include "label_support.h"
#include "support/vitest/jvm.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"

namespace navilabel {
namespace {

namespace journal = vitest::gl;

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0x00FF00FFu, kBlue = 0x0000FFFFu;
constexpr uint32_t kYellow = 0xFFFF00FFu, kWhite = 0xFFFFFFFFu, kCyan = 0x00FFFFFFu;
constexpr uint32_t kMagenta = 0xFF00FFFFu, kGrey = 0x808080FFu, kOrange = 0xFF8000FFu;

constexpr int kGrid = 21;      // 24 x 24: 3 x 3 cells of 8 pixels
constexpr int kWhiteBg = 22;   // 24 x 24 white
constexpr int kBar = 23;       // 60 x 10 green
constexpr int kGridStyle = 200;   // margins 8, no offsets, arrow_dir 0
constexpr int kOffsetStyle = 202; // margins 8, offsets 4

class LabelDraw : public LabelFixture {
protected:
    void SetUp() override {
        LabelFixture::SetUp();
        WriteGrid("grid.png", 8, 8, 3, 3, {kRed, kGreen, kBlue, kYellow, kWhite, kCyan, kMagenta, kGrey, kOrange});
        WriteSolid("white.png", 24, 24, kWhite);
        WriteSolid("bar.png", 60, 10, kGreen);
        style->AddPoint(kGrid, "grid.png");
        style->AddPoint(kWhiteBg, "white.png");
        style->AddPoint(kBar, "bar.png");
        style->AddLabel(kGridStyle, kGrid, 0, 0, 0, 8, 8, 8, 8);
        style->AddLabel(201, kWhiteBg, 0, 0, 0, 8, 8, 8, 8);
        style->AddLabel(kOffsetStyle, kGrid, 0, 4, 4, 8, 8, 8, 8);
    }

    // A 56 x 40 label of the grid style: an empty 40 x 24 content area.
    LabelPtr GridLabel(int styleId, LabelDirection d) {
        LabelPtr label = NewLabel();
        EXPECT_EQ(1, label->AddColumnSpacing(40, 1, 0));
        EXPECT_EQ(1, label->AddRowSpacing(24, 1));
        EXPECT_EQ(1, label->SetLabelStyle(styleId, d));
        return label;
    }

    host::Image DrawFrame(CLabel& label, CMapStatus& s) {
        BeginFrame();
        label.Draw(s);
        return EndFrame();
    }

    static int CountNot(const host::Image& f, uint32_t colour) {
        int n = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) n += f.At(x, y) != colour ? 1 : 0;
        return n;
    }
};

struct Probe {
    int x, y;
    uint32_t colour;
};

void ExpectProbes(const host::Image& f, const std::vector<Probe>& probes, const char* what) {
    for (const Probe& p : probes) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", f.At(p.x, p.y));
        EXPECT_EQ(p.colour, f.At(p.x, p.y)) << what << " at " << p.x << "," << p.y << " got " << hex;
    }
}

TEST_F(LabelDraw, NinePatchPerDirection) {
    CMapStatus s = Status();
    // Above-right of (200, 300): drawn as stored, corners within the margins.
    LabelPtr label = GridLabel(kGridStyle, kLabelDirRightTop);
    label->SetShowPos(AnchorAt(s, 200, 300));
    ASSERT_EQ(CVRect(200, 260, 256, 300), label->GetRect(s));
    host::Image f = DrawFrame(*label, s);
    ExpectProbes(f,
                 {{203, 263, kRed}, {228, 263, kGreen}, {252, 263, kBlue}, {203, 280, kYellow}, {215, 270, kWhite},
                  {240, 290, kWhite}, {252, 280, kCyan}, {203, 296, kMagenta}, {228, 296, kGrey},
                  {252, 296, kOrange}, {198, 280, kClear}, {258, 280, kClear}, {228, 258, kClear}},
                 "direction 1");

    // Below-left of (300, 200), arrow_dir 0: mirrored and upside down.
    ASSERT_EQ(1, label->SetLabelStyle(kGridStyle, kLabelDirLeftBottom));
    label->SetShowPos(AnchorAt(s, 300, 200));
    ASSERT_EQ(CVRect(244, 200, 300, 240), label->GetRect(s));
    f = DrawFrame(*label, s);
    ExpectProbes(f,
                 {{247, 203, kOrange}, {272, 203, kGrey}, {296, 203, kMagenta}, {247, 220, kCyan},
                  {272, 220, kWhite}, {296, 220, kYellow}, {247, 236, kBlue}, {272, 236, kGreen}, {296, 236, kRed}},
                 "direction 2");

    // Render mode 1 draws nothing.
    label->SetRenderMode(1);
    f = DrawFrame(*label, s);
    EXPECT_EQ(0, CountNot(f, kClear));
}

TEST_F(LabelDraw, LabelAtWorldXZeroDraws) {
    CMapStatus s = Status(0.0, 100000.0);
    LabelPtr label = GridLabel(kGridStyle, kLabelDirRightBottom);
    _VPoint3 anchor = AnchorAt(s, 256, 256);
    anchor.x = 0;
    label->SetShowPos(anchor);
    const CVRect r = label->GetRect(s);
    ASSERT_NEAR(256, r.left, 1);
    const host::Image f = DrawFrame(*label, s);
    // Below the anchor with arrow_dir 0 the image is upside down.
    ExpectProbes(f, {{r.left + 3, r.top + 3, kMagenta}, {r.left + 28, r.top + 20, kWhite}}, "world x 0");
}

TEST_F(LabelDraw, ScaleKeepsTheAnchorPixel) {
    CMapStatus s = Status();
    LabelPtr label = GridLabel(kOffsetStyle, kLabelDirRightBottom);
    label->SetShowPos(AnchorAt(s, 200, 200));
    ASSERT_EQ(CVRect(196, 196, 252, 236), label->GetRect(s));
    host::Image f = DrawFrame(*label, s);
    // Below the anchor with arrow_dir 0 the image is upside down.
    ExpectProbes(f, {{197, 197, kMagenta}, {201, 201, kMagenta}, {246, 232, kBlue}}, "scale 1");
    label->SetScale(0.5f);
    f = DrawFrame(*label, s);
    // Top-left now at (198, 198), 28 x 20: the anchor stays under label point (4, 4).
    ExpectProbes(f, {{197, 197, kClear}, {201, 201, kMagenta}, {246, 232, kClear}, {222, 214, kBlue}}, "scale 0.5");
}

TEST_F(LabelDraw, StencilClipDrawsOnlyWhereBit0x10IsSet) {
    CMapStatus s = Status();
    LabelPtr label = NewLabel();
    ASSERT_EQ(1, label->AddIconContent(kBar, 1));
    ASSERT_EQ(1, label->SetLabelStyle(kGridStyle, kLabelDirRightTop));
    label->SetShowPos(AnchorAt(s, 228, 200));
    ASSERT_EQ(CVRect(228, 174, 304, 200), label->GetRect(s));
    const std::vector<Probe> left = {{231, 177, kRed}, {240, 187, kGreen}};
    const std::vector<Probe> right = {{300, 177, kBlue}, {290, 187, kGreen}};
    for (int clip : {0, 1}) {
        label->SetStencilClip(clip);
        BeginFrame();
        // Bit 0x10 on the left half of the view only.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, kSize / 2, kSize);
        glStencilMask(0xFF);
        glClearStencil(0x10);
        glClear(GL_STENCIL_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        label->Draw(s);
        const host::Image f = EndFrame();
        ExpectProbes(f, left, "left half");
        if (clip) {
            for (const Probe& p : right) EXPECT_EQ(kClear, f.At(p.x, p.y)) << p.x << "," << p.y;
        } else {
            ExpectProbes(f, right, "no clip");
        }
    }
}

TEST_F(LabelDraw, TextPixelsLieInsideTheTextWidget) {
    ASSERT_NE(nullptr, vitest::StartEngineJvm()) << host::JvmError();
    _tavmo_vi::vi_map::Init_FontRenderer();
    ASSERT_TRUE(_tavmo_vi::vi_map::IsFontRendererBound());
    tagMapDisFontStyle font;
    font.nKind = MAPDIS_FONT;
    font.nSize = 20;
    font.clrText = 0xFF0000FFu;  // opaque red
    style->fonts[40] = font;
    CMapStatus s = Status();
    LabelPtr label = NewLabel();
    ASSERT_EQ(1, label->AddColumnSpacing(10, 1, 0));
    ASSERT_EQ(1, label->AddTextContent(40, CVString("Exit 12"), 1));
    ASSERT_EQ(1, label->SetLabelStyle(201, kLabelDirRightTop));
    label->SetShowPos(AnchorAt(s, 100, 300));
    const CVRect r = label->GetRect(s);
    const host::Image f = DrawFrame(*label, s);
    const CWidget* text = label->GetRows()[0][0].widget;
    const CVRect inside(r.left + text->getPos().x, r.top + text->getPos().y,
                        r.left + text->getPos().x + text->width(), r.top + text->getPos().y + text->height());
    ASSERT_FALSE(inside.IsRectEmpty());
    int red = 0, stray = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            const uint32_t c = f.At(x, y);
            const bool reddish = (c >> 24) > 0xC0 && ((c >> 16) & 0xFF) < 0x80;
            if (!reddish) continue;
            (inside.PtInRect(x, y) ? red : stray)++;
        }
    }
    EXPECT_GT(red, 20);
    EXPECT_EQ(0, stray);
    EXPECT_EQ(kWhite, f.At(r.left + 9, r.top + 9)) << "the spacing shows the background";
}

bool CreatesGlObject(const std::vector<std::string>& calls) {
    for (const auto& c : calls)
        if (c.rfind("glGen", 0) == 0 || c.rfind("glCreate", 0) == 0) return true;
    return false;
}

int Draws(const std::vector<std::string>& calls) {
    int n = 0;
    for (const auto& c : calls) n += c.rfind("glDraw", 0) == 0 ? 1 : 0;
    return n;
}

TEST_F(LabelDraw, FrameIssuesThreeDrawsPlusOnePerContentAndNoNewObjects) {
    CMapStatus s = Status();
    LabelPtr label = NewLabel();
    ASSERT_EQ(1, label->AddIconContent(kBar, 1));
    ASSERT_EQ(1, label->AddIconContent(kBar, 2));
    ASSERT_EQ(1, label->SetLabelStyle(kGridStyle, kLabelDirRightTop));
    label->SetShowPos(AnchorAt(s, 200, 300));
    DrawFrame(*label, s);
    for (int clip : {0, 1}) {
        label->SetStencilClip(clip);
        BeginFrame();
        journal::StartRecording();
        label->Draw(s);
        const auto calls = journal::StopRecording();
        EndFrame();
        EXPECT_EQ(5, Draws(calls)) << "clip " << clip;
        EXPECT_FALSE(CreatesGlObject(calls)) << "clip " << clip;
    }
}

TEST_F(LabelDraw, MissingBackgroundDrawsNothing) {
    WriteGrid("gone.png", 8, 8, 3, 3, {kRed, kGreen, kBlue, kYellow, kWhite, kCyan, kMagenta, kGrey, kOrange});
    style->AddPoint(30, "gone.png");
    style->AddLabel(203, 30, 0, 0, 0, 8, 8, 8, 8);
    CMapStatus s = Status();
    LabelPtr label = NewLabel();
    ASSERT_EQ(1, label->AddIconContent(kBar, 1));
    ASSERT_EQ(1, label->SetLabelStyle(203, kLabelDirRightTop));
    label->SetShowPos(AnchorAt(s, 200, 300));
    // The image goes away with its file.
    std::remove((dir + "/gone.png").c_str());
    layer->ReleaseTextrueFromGroup(CVString("gone.png"));
    layer->ReleaseImageRes();
    BeginFrame();
    journal::StartRecording();
    label->Draw(s);
    const auto calls = journal::StopRecording();
    const host::Image f = EndFrame();
    EXPECT_EQ(0, Draws(calls));
    EXPECT_EQ(0, CountNot(f, kClear));
}

}  // namespace
}  // namespace navilabel
