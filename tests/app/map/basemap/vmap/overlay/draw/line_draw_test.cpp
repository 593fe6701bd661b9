#include <gtest/gtest.h>

#include "app/map/basemap/vmap/overlay/OverlayLineDraw.h"
#include "draw_world.h"

namespace overlaydraw {
namespace {

constexpr double kCx = 500000, kCy = 300000;

CVBundle SolidLine(const std::string& id, const std::vector<std::pair<double, double>>& pts, int width,
                   int join = 0, int cap = 0) {
    // The host places a line at its first point.
    CVBundle b = Item(kOverlayPolyline, id, pts[0].first, pts[0].second);
    Points(b, pts);
    b.SetInt(S("width"), width);
    b.SetInt(S("lineJoinType"), join);
    b.SetInt(S("lineCapType"), cap);
    return b;
}

// Width in pixels of the red run crossing column col near row.
int RedHeightAt(const host::Image& img, int col, int row) {
    return RunOnCol(img, col, row - 40, row + 40, kRed);
}

TEST(OverlayLineDraw, SolidLineHasItsWidthAtEveryLevelWithCapsAndJoins) {
    OVERLAY_WORLD(w);
    Layer l;
    l.Add(SolidLine("flat", {{kCx - 300, kCy}, {kCx + 300, kCy}}, 8));
    for (float level : {17.f, 18.f, 19.f}) {
        host::Image img = w->Frame(l.layer, kCx, kCy, level);
        Probe p(kCx, kCy, level);
        const int row = p.Row(kCy);
        for (double x : {-100.0, 0.0, 100.0}) {
            EXPECT_EQ(At(img, p.Col(kCx + x), row), kRed) << level << " " << x;
            EXPECT_NEAR(RedHeightAt(img, p.Col(kCx + x), row), 8, 1) << level << " " << x;
            EXPECT_NE(At(img, p.Col(kCx + x), row - 10), kRed) << level;
            EXPECT_NE(At(img, p.Col(kCx + x), row + 10), kRed) << level;
        }
        KeepOnFailure(img, "solid");
    }

    // Round caps reach half the width past each end; without caps nothing does.
    Layer capped;
    capped.Add(SolidLine("round", {{kCx - 100, kCy}, {kCx + 100, kCy}}, 8, 0, 1));
    host::Image img = w->Frame(capped.layer, kCx, kCy, 18.f);
    Probe p(kCx, kCy, 18.f);
    const int row = p.Row(kCy);
    EXPECT_EQ(At(img, p.Col(kCx + 102), row), kRed);
    EXPECT_EQ(At(img, p.Col(kCx - 103), row), kRed);
    EXPECT_NE(At(img, p.Col(kCx + 106), row), kRed);
    Layer butt;
    butt.Add(SolidLine("butt", {{kCx - 100, kCy}, {kCx + 100, kCy}}, 8, 0, 0));
    img = w->Frame(butt.layer, kCx, kCy, 18.f);
    EXPECT_NE(At(img, p.Col(kCx + 102), row), kRed);
    EXPECT_EQ(At(img, p.Col(kCx + 98), row), kRed);

    // A right angle at (kCx, kCy): east, then north. The outer corner
    // (south-east of the joint) is filled by a miter, left empty by a bevel.
    struct Case {
        int join;
        bool cornerFilled;
    } cases[] = {{1, true}, {0, false}};
    for (const Case& c : cases) {
        Layer bent;
        bent.Add(SolidLine("bent", {{kCx - 100, kCy}, {kCx, kCy}, {kCx, kCy + 100}}, 20, c.join));
        img = w->Frame(bent.layer, kCx, kCy, 18.f);
        EXPECT_EQ(At(img, p.Col(kCx - 50), row), kRed) << c.join;
        EXPECT_EQ(At(img, p.Col(kCx), p.Row(kCy + 50)), kRed) << c.join;
        EXPECT_EQ(At(img, p.Col(kCx + 8), p.Row(kCy - 8)) == kRed, c.cornerFilled) << c.join;
        KeepOnFailure(img, "join" + std::to_string(c.join));
    }
}

TEST(OverlayLineDraw, SolidLinesUploadOncePerItemAndMatchSegmentUploads) {
    OVERLAY_WORLD(w);
    Layer l;
    std::vector<std::pair<double, double>> zigzag;
    for (int i = 0; i < 20; ++i) zigzag.push_back({kCx - 300 + 30 * i, kCy + (i % 2 ? 40 : -40)});
    l.Add(SolidLine("zig", zigzag, 6, 2, 1));
    host::Image batched = w->Frame(l.layer, kCx, kCy, 18.f);
    const std::vector<Draw> one = w->engine->render->draws;
    const int oneBuffers = w->engine->render->buffers;
    SetOverlayLinePerSegmentUploads(true);
    host::Image split = w->Frame(l.layer, kCx, kCy, 18.f);
    const std::vector<Draw> many = w->engine->render->draws;
    const int manyBuffers = w->engine->render->buffers;
    SetOverlayLinePerSegmentUploads(false);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(many.size(), 19u);
    EXPECT_EQ(oneBuffers, 3);
    EXPECT_EQ(manyBuffers, 3 * 19);
    EXPECT_LT(one[0].maxIndex, one[0].vertices);
    EXPECT_GT(CountIn(batched, kRed), 1000);
    EXPECT_EQ(batched.rgba, split.rgba);
    KeepOnFailure(batched, "zig");
}

// Round joins on a sharp zigzag make hundreds of vertices per segment: the
// line passes 65,535 vertices several times, each batch is cut before the
// segment that would not fit, and the frame equals one draw per segment.
TEST(OverlayLineDraw, SolidLinePastOneBatchIsCutBetweenSegments) {
    OVERLAY_WORLD(w);
    std::vector<std::pair<double, double>> pts(400);
    for (size_t i = 0; i < pts.size(); ++i) pts[i] = {kCx - 450 + 2.25 * i, kCy + (i % 2 ? 40 : -40)};
    Layer l;
    l.Add(SolidLine("long", pts, 6, 2, 1));
    // The frame and its draws with the given uploads.
    auto frame = [&](bool perSegment, std::vector<Draw>& draws) {
        SetOverlayLinePerSegmentUploads(perSegment);
        host::Image img = w->Frame(l.layer, kCx, kCy, 18.f);
        SetOverlayLinePerSegmentUploads(false);
        draws = w->engine->render->draws;
        return img;
    };
    std::vector<Draw> batches, segments;
    const host::Image batched = frame(false, batches);
    const host::Image split = frame(true, segments);
    ASSERT_GE(batches.size(), 3u);
    EXPECT_EQ(segments.size(), 399u);
    long batchedIndices = 0, segmentIndices = 0;
    for (const Draw& d : batches) {
        EXPECT_LE(d.vertices, 65535);
        EXPECT_EQ(d.count, d.vertices);
        EXPECT_LT(d.maxIndex, d.vertices);
        batchedIndices += d.count;
    }
    for (const Draw& d : segments) segmentIndices += d.count;
    EXPECT_EQ(batchedIndices, segmentIndices);
    EXPECT_EQ(batched.rgba, split.rgba);
    Probe p(kCx, kCy, 18.f);
    EXPECT_EQ(At(batched, p.Col(kCx - 450), p.Row(kCy - 40)), kRed);
    EXPECT_EQ(At(batched, p.Col(kCx - 450 + 2.25 * 399), p.Row(kCy + 40)), kRed);
    KeepOnFailure(batched, "long");
}

TEST(OverlayLineDraw, VariantTableAndCulling) {
    OVERLAY_WORLD(w);
    // Off the view: skipped unless the line says it crosses the date line.
    for (int cross : {0, 1}) {
        Layer l;
        CVBundle b = SolidLine("far", {{kCx + 5000, kCy}, {kCx + 5200, kCy}}, 8);
        b.SetInt(S("lineDirectionCross180"), cross);
        l.Add(b);
        w->Frame(l.layer, kCx, kCy, 18.f);
        EXPECT_EQ(w->engine->render->draws.size(), cross ? 1u : 0u) << cross;
    }
    // The default texture with clamp/clamp, tinted by color with custom 0,
    // white with custom 1.
    for (int custom : {0, 1}) {
        Layer l;
        CVBundle b = SolidLine("plain", {{kCx - 100, kCy}, {kCx + 100, kCy}}, 8);
        b.SetInt(S("custom"), custom);
        l.Add(b);
        host::Image img = w->Frame(l.layer, kCx, kCy, 18.f);
        ASSERT_EQ(w->engine->render->draws.size(), 1u);
        const Draw& d = w->engine->render->draws[0];
        EXPECT_EQ(d.texture, w->view->control->GetDefaultTexture().get());
        EXPECT_EQ(d.wrapS, 0);
        EXPECT_EQ(d.wrapT, 0);
        Probe p(kCx, kCy, 18.f);
        EXPECT_EQ(At(img, p.Col(kCx), p.Row(kCy)), custom ? kWhitePx : kRed) << custom;
    }
}

}  // namespace
}  // namespace overlaydraw
