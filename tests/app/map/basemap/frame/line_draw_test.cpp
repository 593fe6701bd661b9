// Road lines in frames of the harness view: widths by level, halos under
// bodies, plain lines, pattern repeats, lost textures; and the width and
// model-matrix rules on the CPU.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/drawobj/ArrowLineDrawObj.h"
#include "app/map/basemap/drawobj/FootMarkLineDrawObj.h"
#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/drawobj/SingleTextureDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "support/drawharness/drawharness.h"
#include "support/drawharness/frame_suite.h"
#include "support/gljournal/gl_journal.h"

using namespace _tavmo_framework;
using drawharness::Frame;
using drawharness::TestDrawLayer;
using drawharness::View;

namespace {

std::shared_ptr<CZVDBGeoBArc> Arc(const std::vector<std::pair<float, float>>& xy, int width = 0,
                                  uint8_t mask = 255) {
    auto arc = std::make_shared<CZVDBGeoBArc>();
    arc->m_nLineAttr = static_cast<uint32_t>(width);
    arc->m_cViewMask = mask;
    const unsigned bytes = static_cast<unsigned>(sizeof(_VPointF3) * xy.size());
    arc->m_pDataF = static_cast<_VPointF3*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    arc->m_nLengthF = bytes;
    arc->m_nCount = static_cast<uint16_t>(xy.size());
    for (size_t i = 0; i < xy.size(); ++i) arc->m_pDataF[i] = _VPointF3{xy[i].first, xy[i].second, 0.0f};
    return arc;
}

// 0xRRGGBBAA of an opaque style colour word (red in the low byte).
uint32_t LinePixel(unsigned colour) {
    return ((colour & 0xFF) << 24) | (((colour >> 8) & 0xFF) << 16) | (((colour >> 16) & 0xFF) << 8) | 0xFF;
}

// Draws a draw object for its own status (centre local (512, 512) of a
// tile at origin (0, 0)), forwarding the pass switch.
class LineAt : public CDrawObj {
public:
    LineAt(CDrawObj* line, float level, double cx = 512.0, double cy = 512.0)
        : m_pLine(line), m_status(drawharness::Status(cx, cy, level)) {
        m_fOrder = line->m_fOrder;
        m_nGroupKey = line->m_nGroupKey;
    }
    void Draw(CMapStatus&, DRAW_TYPE type) override {
        ++draws;
        m_pLine->Draw(m_status, type);
    }
    bool SetHaloPass(int on) override { return m_pLine->SetHaloPass(on); }
    int draws = 0;

private:
    CDrawObj* m_pLine;
    CMapStatus m_status;
};

class RoadFrames : public drawharness::FrameSuite<RoadFrames> {
protected:
    void SetUp() override {
        FrameSuite::SetUp();
        if (layer) layer->SetHaloSwitch(0);
    }
    void TearDown() override {
        FrameSuite::TearDown();
        if (layer) layer->SetHaloSwitch(0);
    }
    // A keyed line object of one arc set in a level-18 tile at origin (0, 0).
    void Make(CLineDrawObj& line, int style, const std::vector<std::vector<std::pair<float, float>>>& arcs) {
        CZVDBGeoLayer geo;
        for (const auto& a : arcs) geo.Add(ZVDB_OBJ_ARC, static_cast<unsigned>(style), Arc(a));
        Make(line, geo);
    }
    void Make(CLineDrawObj& line, CZVDBGeoLayer& geo) { drawharness::MakeInTile(line, layer, geo, 7.0f); }
    // One frame with the object in the second pass (halo, then body).
    Frame* Draw(CDrawObj& line, float level, int* draws = nullptr, double cx = 512.0) {
        LineAt at(&line, level, cx);
        layer->Add(&at, 1);
        view->Draw();
        layer->Clear();
        if (draws) *draws = at.draws;
        return new Frame(view->surface);
    }
    // Rows of column x whose pixel is not the background, around local y 512.
    static int Band(const Frame& f, int x) {
        int n = 0;
        for (int y = 480; y < 544; ++y) n += f.Local(x, y) != drawharness::kMagenta;
        return n;
    }
    // Whether the vertical plain line at local x 512 shows at row y.
    static bool Vertical(const Frame& f, int y) {
        for (int x = 510; x <= 514; ++x) {
            if (f.Local(x, y) != drawharness::kMagenta) return true;
        }
        return false;
    }
};

TEST_F(RoadFrames, HaloRoadWidthFollowsTheLevelAndTheHaloSwitch) {
    CLineDrawObj road;
    Make(road, 21, {{{0, 512}, {1024, 512}}});
    ASSERT_EQ(1, road.m_arrHaloKeys.GetSize());
    const uint32_t body = LinePixel(drawharness::kWideBody), casing = LinePixel(drawharness::kWideCasing);
    {
        std::unique_ptr<Frame> f(Draw(road, 18.0f));
        ASSERT_TRUE(f->ok);
        EXPECT_NEAR(10, Band(*f, 512), 1) << "road width 10 at level 18";
        EXPECT_EQ(body, f->Local(512, 512)) << "the body in the middle";
        EXPECT_EQ(casing, f->Local(512, 508)) << "the halo at the edge";
        EXPECT_EQ(casing, f->Local(512, 515));
        EXPECT_EQ(drawharness::kMagenta, f->Local(512, 512 - 13));
        EXPECT_EQ(drawharness::kMagenta, f->Local(512, 512 + 13));
    }
    {
        std::unique_ptr<Frame> f(Draw(road, 18.5f));
        EXPECT_NEAR(15, Band(*f, 512), 1) << "halfway to 20 at level 19";
    }
    layer->SetHaloSwitch(1);
    {
        std::unique_ptr<Frame> f(Draw(road, 18.0f));
        EXPECT_EQ(body, f->Local(512, 512)) << "the body stays";
        EXPECT_EQ(drawharness::kMagenta, f->Local(512, 508)) << "no halo";
        EXPECT_EQ(drawharness::kMagenta, f->Local(512, 515));
    }
}

TEST_F(RoadFrames, PlainLinesDrawInTheHaloPassOnly) {
    CLineDrawObj plain;
    Make(plain, 10, {{{0, 512}, {1024, 512}}, {{512, 100}, {512, 300}}});
    ASSERT_EQ(1, plain.m_arrSimpleKeys.GetSize());
    {
        std::unique_ptr<Frame> f(Draw(plain, 18.0f));
        const int band = Band(*f, 700);
        EXPECT_GE(band, 1);
        EXPECT_LE(band, 2);
        bool seen = false;
        for (int y = 508; y < 516; ++y) seen |= f->Local(700, y) == LinePixel(drawharness::kPlainColour);
        EXPECT_TRUE(seen) << "the style colour as it is";
        EXPECT_TRUE(Vertical(*f, 200)) << "the second arc of the run";
    }
    // Body pass only: nothing.
    plain.SetHaloPass(0);
    class Once : public CDrawObj {
    public:
        explicit Once(CLineDrawObj* l) : m_pLine(l) { m_nGroupKey = 1; }
        void Draw(CMapStatus&, DRAW_TYPE type) override {
            CMapStatus s = drawharness::Status(512.0, 512.0, 18.0f);
            m_pLine->Draw(s, type);
        }
        CLineDrawObj* m_pLine;
    } once(&plain);
    layer->Add(&once, 1);
    view->Draw();
    layer->Clear();
    Frame f(view->surface);
    EXPECT_EQ(0, Band(f, 700));

    // A plain key past the end of the stream is skipped; the other draws.
    plain.SetHaloPass(1);
    tagDrawKey bad = plain.m_arrSimpleKeys[0];
    bad.nFirstVertex = 15;
    plain.m_arrSimpleKeys[0].nVertexCount = 10;
    plain.m_arrSimpleKeys.Add(bad);
    std::unique_ptr<Frame> g(Draw(plain, 18.0f));
    EXPECT_GE(Band(*g, 700), 1) << "the first arc";
    EXPECT_FALSE(Vertical(*g, 200)) << "20 vertices: 15 + 20 passes the end";
}

TEST_F(RoadFrames, PatternsRepeatByDistanceAndRebuildLostTextures) {
    CLineDrawObj dashes;
    Make(dashes, 19, {{{100, 512}, {900, 512}}});
    ASSERT_EQ(1, dashes.m_arrBodyKeys.GetSize());
    const uint32_t red = 0xFF0000FFu, blue = 0x0000FFFFu;
    auto changes = [](const Frame& f) {
        std::vector<int> at;
        for (int x = 200; x < 300; ++x) {
            if (f.Local(x, 512) != f.Local(x - 1, 512)) at.push_back(x);
        }
        return at;
    };
    {
        std::unique_ptr<Frame> f(Draw(dashes, 18.0f));
        EXPECT_TRUE(f->Local(204, 512) == red || f->Local(204, 512) == blue);
        const std::vector<int> at = changes(*f);
        ASSERT_GE(at.size(), 10u);
        for (size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(8, at[i] - at[i - 1], 1) << "every 8 px";
    }
    // The GPU textures go (context lost): the next frame rebuilds the
    // pattern from the group's image.
    layer->ResetImageRes();
    {
        std::unique_ptr<Frame> f(Draw(dashes, 18.0f));
        EXPECT_GE(changes(*f).size(), 10u) << "rebuilt";
    }

    // An entry gone from the group skips its key only; back, it draws again.
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_ARC, 19, Arc({{100, 512}, {900, 512}}));
    geo.Add(ZVDB_OBJ_ARC, 12, Arc({{100, 300}, {900, 300}}));
    CLineDrawObj both;
    Make(both, geo);
    ASSERT_EQ(2, both.m_arrBodyKeys.GetSize());
    const CVString texKey = both.m_arrBodyKeys[0].strTexKey;
    ASSERT_FALSE(texKey.IsEmpty());
    const int refs = layer->GetImageFromGroup(texKey)->refCount;
    for (int i = 0; i < refs; ++i) layer->ReleaseTextrueFromGroup(texKey);
    {
        std::unique_ptr<Frame> f(Draw(both, 18.0f));
        EXPECT_EQ(drawharness::kMagenta, f->Local(300, 512)) << "its entry is gone";
        EXPECT_NE(drawharness::kMagenta, f->Local(300, 300)) << "the other key draws";
    }
    for (int i = 0; i < refs; ++i) layer->AddTextrueToGroup(texKey, nullptr, nullptr, EMAPSCENE());
    {
        std::unique_ptr<Frame> f(Draw(both, 18.0f));
        EXPECT_NE(drawharness::kMagenta, f->Local(300, 512)) << "back";
    }

    // Option 2 shorter than one repeat (10 < 16 px): nothing.
    CLineDrawObj shortDash;
    Make(shortDash, 14, {{{500, 512}, {510, 512}}});
    ASSERT_EQ(1, shortDash.m_arrBodyKeys.GetSize());
    std::unique_ptr<Frame> f(Draw(shortDash, 18.0f));
    EXPECT_EQ(0, Band(*f, 505));
    // Three repeats (50 px) stop after 48.
    CLineDrawObj longer;
    Make(longer, 14, {{{500, 512}, {550, 512}}});
    std::unique_ptr<Frame> g(Draw(longer, 18.0f));
    EXPECT_NE(drawharness::kMagenta, g->Local(540, 512));
    EXPECT_EQ(drawharness::kMagenta, g->Local(549, 512)) << "no fourth repeat";
}

// Keys of every kind whose run passes the end of the streams (a stream
// shorter than its keys) are skipped: no draw call, no GL error, and the
// rest of the frame unchanged.
TEST_F(RoadFrames, KeysPastTheirStreamAreSkippedWithoutAGlError) {
    CVString pattern;
    const auto refs = [&] {
        ImageTextrueRes* res = layer->GetImageFromGroup(pattern);
        return res ? res->refCount : 0;
    };
    int made = 0;
    {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_ARC, 21, Arc({{0, 512}, {1024, 512}}));
        geo.Add(ZVDB_OBJ_ARC, 10, Arc({{512, 100}, {512, 300}}));
        geo.Add(ZVDB_OBJ_ARC, 19, Arc({{100, 800}, {900, 800}}));
        CLineDrawObj road;
        Make(road, geo);
        ASSERT_EQ(1, road.m_arrSimpleKeys.GetSize());
        ASSERT_EQ(1, road.m_arrHaloKeys.GetSize());
        ASSERT_EQ(2, road.m_arrBodyKeys.GetSize());
        pattern = road.m_arrBodyKeys[1].strTexKey;
        ASSERT_FALSE(pattern.IsEmpty());
        made = refs();
        const int vertices = static_cast<int>(road.m_pVertexData->m_pVertexBuffer->getBufferLength() / sizeof(_VPointF4));
        // The draws of one frame, GL errors before and after.
        auto frame = [&](int* draws) {
            while (glGetError() != GL_NO_ERROR) {
            }
            vitest::gl::StartRecording();
            std::unique_ptr<Frame> f(Draw(road, 18.0f));
            const std::vector<std::string> journal = vitest::gl::StopRecording();
            *draws = vitest::gl::Count(journal, "glDrawArrays");
            EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), glGetError());
            return f;
        };
        int want = 0;
        const std::unique_ptr<Frame> good = frame(&want);
        ASSERT_TRUE(good->ok);
        ASSERT_GE(want, 4) << "simple, halo and two body keys";
        const struct {
            int first, count;
            const char* what;
        } runs[] = {{vertices - 2, 4, "ends past the last vertex"},
                    {vertices, 1, "starts at the end"},
                    {-1, 4, "negative start"},
                    {0, 0x7FFFFFFF, "count overflows first + count"},
                    {0x7FFFFFFF, 2, "start overflows first + count"}};
        for (const auto& r : runs) {
            tagDrawKey simple = road.m_arrSimpleKeys[0];
            simple.nFirstVertex = r.first;
            simple.nVertexCount = r.count;
            road.m_arrSimpleKeys.Add(simple);
            for (auto* keys : {&road.m_arrHaloKeys, &road.m_arrBodyKeys}) {
                for (int i = keys->GetSize() - 1; i >= 0; --i) {
                    tagLineDrawKey bad = (*keys)[i];
                    bad.nFirst = r.first;
                    bad.nCount = r.count;
                    keys->Add(bad);
                }
            }
            int draws = 0;
            const std::unique_ptr<Frame> f = frame(&draws);
            EXPECT_EQ(want, draws) << r.what;
            EXPECT_TRUE(good->image.rgba == f->image.rgba) << r.what << ": the same picture";
            // The copies go again: each key returns one texture reference.
            road.m_arrSimpleKeys.SetSize(1);
            road.m_arrHaloKeys.SetSize(1);
            road.m_arrBodyKeys.SetSize(2);
        }
        EXPECT_EQ(made, refs()) << "the pattern key's reference only";
    }
    EXPECT_EQ(made - 1, refs()) << "texture references balanced";
}

std::shared_ptr<CZVDBGeoObj> Arrow(const std::vector<std::vector<std::pair<float, float>>>& lines, uint8_t mask = 255) {
    auto arrow = std::make_shared<CZVDBGeoBArcArrow>();
    arrow->m_cViewMask = mask;
    for (const auto& l : lines) arrow->m_vecArcs.push_back(Arc(l));
    return arrow;
}

TEST_F(RoadFrames, ArrowLinesRepeatTheirTexturePerLineOrPerSet) {
    const CVString dash("dash.png");
    const int before = layer->GetImageFromGroup(dash) ? layer->GetImageFromGroup(dash)->refCount : 0;
    {
        CZVDBGeoLayer geo;
        // Option bit 4: one key per polyline, whole repeats only.
        geo.Add(ZVDB_OBJ_ARC_ARROW, 14, Arrow({{{100, 600}, {150, 600}}, {{100, 400}, {200, 400}}, {{7, 7}}}));
        geo.Add(ZVDB_OBJ_ARC_ARROW, 14, Arrow({{{300, 300}, {400, 300}}}, 0x7F));  // hidden at these levels
        // Without it: every arrow of the set in one key, option 0.
        geo.Add(ZVDB_OBJ_ARC_ARROW, 19, Arrow({{{600, 100}, {700, 100}}}));
        geo.GetData()[geo.GetSize() - 1]->GetData().push_back(Arrow({{{600, 150}, {700, 150}}}));
        // A set whose polylines draw nothing, and one without a texture.
        auto* empty = VNew<CZVDBGeoObjSet>(1, __FILE__, __LINE__);
        empty->SetStyle(19);
        empty->GetData().push_back(Arrow({{{1, 1}}}));
        geo.Add(empty);
        geo.Add(ZVDB_OBJ_ARC_ARROW, 12, Arrow({{{0, 0}, {50, 50}}}));
        CArrowLineDrawObj arrows;
        Make(arrows, geo);
        EXPECT_EQ(18, arrows.m_nGroupKey);
        EXPECT_TRUE(arrows.m_strPtKey == "0_-1_18_18_1_0_1024_1024_0_7_arrow_PolyLine_pt");
        ASSERT_EQ(3, arrows.m_arrBodyKeys.GetSize());
        const tagLineDrawKey* k = &arrows.m_arrBodyKeys[0];
        EXPECT_EQ(2, k[0].sOption);
        EXPECT_EQ(50u, k[0].nLength);
        EXPECT_EQ(6, k[0].nCount);
        EXPECT_EQ(100u, k[1].nLength);
        EXPECT_EQ(0, k[2].sOption);
        EXPECT_EQ(12, k[2].nCount) << "both arrows of the set";
        EXPECT_FLOAT_EQ(5.0f, k[2].fWidth);
        EXPECT_TRUE(k[2].strTexKey == "dash.png");
        EXPECT_EQ(0u, k[2].nColor);
        EXPECT_EQ(before + 3, layer->GetImageFromGroup(dash)->refCount) << "one reference per key";
        ASSERT_TRUE(arrows.m_pVertexData && arrows.m_pVertexData->m_pVertexBuffer);

        std::unique_ptr<Frame> f(Draw(arrows, 18.0f));
        EXPECT_NE(drawharness::kMagenta, f->Local(140, 600)) << "within three repeats of 16 px";
        EXPECT_EQ(drawharness::kMagenta, f->Local(149, 600)) << "past floor(50 / 16) repeats";
        EXPECT_NE(drawharness::kMagenta, f->Local(190, 400));
        EXPECT_EQ(drawharness::kMagenta, f->Local(350, 300)) << "hidden arrow";
        EXPECT_NE(drawharness::kMagenta, f->Local(650, 150));
    }
    const int after = layer->GetImageFromGroup(dash) ? layer->GetImageFromGroup(dash)->refCount : 0;
    EXPECT_EQ(before, after) << "every reference returned, also of sets that drew nothing";
}

TEST_F(RoadFrames, SingleTextureSegmentsShowTheTextureOnceEach) {
    {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_ARC, 19, Arc({{100, 512}, {900, 512}}));
        CSingleTextureDrawObj one;
        Make(one, geo);
        EXPECT_EQ(19, one.m_nGroupKey);
        EXPECT_TRUE(one.m_strPtKey == "0_-1_18_18_1_0_1024_1024_0_7_singletex_PolyLine_pt");
        ASSERT_EQ(1, one.m_arrBodyKeys.GetSize());
        EXPECT_EQ(4, one.m_arrBodyKeys[0].sOption);
        std::unique_ptr<Frame> f(Draw(one, 18.0f));
        const uint32_t start = f->Local(110, 512), end = f->Local(890, 512);
        // Reddish and bluish: the sampler repeats along the line, so the
        // ends blend a little with the opposite row.
        EXPECT_GT(host::Red(start), host::Blue(start) + 80) << "the first row at the start";
        EXPECT_GT(host::Blue(end), host::Red(end) + 80) << "the last row at the end";
        EXPECT_EQ(0xFF0000FFu, f->Local(300, 512)) << "red up to the middle";
        EXPECT_EQ(0x0000FFFFu, f->Local(700, 512)) << "blue after it";
    }
    // Three points: nothing. Equal widths share a key; a width value
    // between them splits the run into three.
    const struct {
        std::vector<int> widths;
        int keys;
    } rows[] = {{{0, 0}, 1}, {{0, 40, 0}, 3}};
    for (const auto& r : rows) {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_ARC, 19, Arc({{10, 10}, {50, 90}, {90, 10}}));
        float y = 100.0f;
        for (int w : r.widths) {
            geo.Add(ZVDB_OBJ_ARC, 19, Arc({{100, y}, {300, y}}, w));
            y += 50.0f;
        }
        CSingleTextureDrawObj segs;
        Make(segs, geo);
        ASSERT_EQ(r.keys, segs.m_arrBodyKeys.GetSize());
        EXPECT_EQ(0, segs.m_arrBodyKeys[0].nFirst) << "the three-point line added nothing";
        if (r.keys == 3) {
            EXPECT_EQ(40, segs.m_arrBodyKeys[1].sExtraWidth);
            EXPECT_FLOAT_EQ(0.0f, segs.m_arrBodyKeys[1].fWidth) << "extra-width byte 0 of style 19";
            EXPECT_FLOAT_EQ(5.0f, segs.m_arrBodyKeys[2].fWidth);
        } else {
            EXPECT_EQ(12, segs.m_arrBodyKeys[0].nCount);
        }
    }
}

TEST_F(RoadFrames, FootmarksGrowInWidthAndOpacityWithTheirValue) {
    std::ifstream in(std::string(ROAD_FIXTURE_DIR) + "/footmarks.bin", std::ios::binary);
    const std::string tile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(tile.empty());
    CZVDBEntiy e;
    e.GetID().m_cDataLevel = 18;
    CZVMDPBContex* ctx = VNEW(CZVMDPBContex);
    ASSERT_EQ(static_cast<int>(tile.size()), e.ReadFootMark(*ctx, tile.data(), static_cast<unsigned>(tile.size()), 0,
                                                            nullptr));
    VDelete(ctx);
    ASSERT_GT(e.GetSize(), 0);
    _tavmo_framework::CZVDBID id;
    id.m_nIdKind = 1;
    id.m_cDataLevel = 18;
    id.m_rcBound = CVRect(0, 1024, 1024, 0);

    CFootMarkLineDrawObj tracks;
    EXPECT_EQ(4, tracks.m_nGroupKey);
    tracks.m_bDepthTest = 1;
    tracks.Init(_VDPoint{0.0, 0.0}, layer, 18, 9.0f);
    tracks.FormatVBOKey(&id, 18);
    EXPECT_TRUE(tracks.m_strPtKey == "18_1_0_1024_1024_0_9_PolyLine_pt");
    tracks.Calculate(e.GetData()[0], 18, EMAPSTYLEMODE(), EMAPSCENE());
    ASSERT_EQ(2, tracks.m_arrDrawKeys.GetSize()) << "the one-point track makes nothing";
    const tagLineDrawKey& faint = tracks.m_arrDrawKeys[0];
    const tagLineDrawKey& strong = tracks.m_arrDrawKeys[1];
    EXPECT_EQ(0x99F83143u, faint.nColor) << "no style: the default colour, alpha 1 | 153";
    EXPECT_FLOAT_EQ(1.7f, faint.fWidth);
    EXPECT_EQ(0xFFF83143u, strong.nColor);
    EXPECT_FLOAT_EQ(4.25f, strong.fWidth);
    EXPECT_EQ(40, strong.sExtraWidth);
    EXPECT_EQ(1, strong.sOption);
    ASSERT_TRUE(tracks.m_pVertexData && tracks.m_pVertexData->m_pVertexBuffer) << "shared: on the GPU";
    EXPECT_EQ(1, tracks.m_pVertexData->m_nRefCount);

    int draws = 0;
    std::unique_ptr<Frame> f(Draw(tracks, 18.0f, &draws));
    EXPECT_EQ(1, draws) << "no halo pass: drawn once in a group of key 4";
    EXPECT_FLOAT_EQ(-9.0f, tracks.m_stRenderStates.polygonOffsetUnits);
    const auto band = [&](int y0) {
        int n = 0;
        for (int y = y0 - 12; y < y0 + 12; ++y) n += f->Local(500, y) != drawharness::kMagenta;
        return n;
    };
    EXPECT_NEAR(3.4, band(400), 1.0);
    EXPECT_NEAR(8.5, band(600), 1.0);
    const uint32_t mid = f->Local(500, 400);
    // The colour over the background at 0.6 opacity: colour + 0.4 x magenta.
    EXPECT_NEAR(0x43 + 102, host::Red(mid), 3);
    EXPECT_NEAR(0x31, host::Green(mid), 3);
    EXPECT_EQ(255, host::Blue(mid));
    EXPECT_EQ(0x4331F8FFu, f->Local(500, 600)) << "opaque at 40";

    // A key whose run passes the end of the shared stream is skipped.
    const int vertices = static_cast<int>(tracks.m_pVertexData->m_pVertexBuffer->getBufferLength() / sizeof(_VPointF4));
    tagLineDrawKey past = strong;
    past.nFirst = vertices - 2;
    past.nCount = 0x7FFFFFFF;
    tracks.m_arrDrawKeys.Add(past);
    std::unique_ptr<Frame> g(Draw(tracks, 18.0f));
    EXPECT_TRUE(f->image.rgba == g->image.rgba) << "the same picture";
    tracks.m_arrDrawKeys.SetSize(2);

    CFootMarkLineDrawObj orphan;
    orphan.Calculate(e.GetData()[0], 18, EMAPSTYLEMODE(), EMAPSCENE());
    EXPECT_EQ(nullptr, orphan.m_pVertexData) << "no layer: nothing calculated";
}

TEST_F(RoadFrames, ATileBeyondTheMeridianDrawsShiftedByOneWorld) {
    CLineDrawObj road;
    Make(road, 12, {{{0, 512}, {1024, 512}}});
    road.Init(_VDPoint{-20036900.0, 0.0}, layer, 18, 7.0f);
    // Shifted by 40074348 the origin sits at 20037448: local x 512 is the
    // view's centre 20037960.
    std::unique_ptr<Frame> f(Draw(road, 18.0f, nullptr, 20037448.0 + 512.0));
    EXPECT_NE(drawharness::kMagenta, f->Local(512, 512));
    EXPECT_NE(drawharness::kMagenta, f->Local(100, 512));
    EXPECT_EQ(drawharness::kMagenta, f->Local(512, 530));
}

TEST(RoadLineWidth, LevelsInterpolateAndExtraWidthAdds) {
    CLineDrawObj line;
    tagLineDrawKey key;
    key.fWidth = 5.0f;
    key.bLevelInterp = 1;
    key.arrLevelWidth[11] = 6;
    key.arrLevelWidth[12] = 10;
    key.arrLevelWidth[13] = 20;
    key.arrLevelWidth[26] = 40;
    key.arrLevelWidth[27] = 50;
    CMapStatus s;
    const struct {
        float level, scale, want;
    } rows[] = {{12.0f, 1.0f, 5.0f}, {12.5f, 1.0f, 7.5f}, {12.5f, 0.5f, 3.75f}, {11.25f, 1.0f, 3.5f},
                {28.3f, 1.0f, 25.0f}, {27.0f, 1.0f, 25.0f}};
    for (const auto& r : rows) {
        s.level = r.level;
        EXPECT_FLOAT_EQ(r.want, line.GetLineWidth(key, s, r.scale)) << r.level;
    }
    // Asked again at the same level: a level width changed in between, or a
    // scale of the other sign, shows in the answer.
    s.level = 12.5f;
    EXPECT_FLOAT_EQ(7.5f, line.GetLineWidth(key, s, 1.0f));
    EXPECT_FLOAT_EQ(7.5f, line.GetLineWidth(key, s, 1.0f));
    key.arrLevelWidth[13] = 30;
    EXPECT_FLOAT_EQ(10.0f, line.GetLineWidth(key, s, 1.0f));
    EXPECT_FALSE(std::signbit(line.GetLineWidth(key, s, 0.0f)));
    EXPECT_TRUE(std::signbit(line.GetLineWidth(key, s, -0.0f)));
    key.arrLevelWidth[13] = 20;
    s.level = 9.0f;
    EXPECT_FLOAT_EQ(0.0f, line.GetLineWidth(key, s, 1.0f)) << "no layer: levels without a style are 0";
    EXPECT_EQ(0, key.arrLevelWidth[9]) << "looked up once, kept";
    key.bLevelInterp = 0;
    EXPECT_FLOAT_EQ(2.5f, line.GetLineWidth(key, s, 0.5f));
    key.sExtraWidth = 40;
    EXPECT_FLOAT_EQ(2.0f + 2.5f, line.GetLineWidth(key, s, 0.5f)) << "extra width / 20 added";
}

TEST(RoadLineMatrix, TruncatedOriginWrapsAcrossTheMeridian) {
    CLineDrawObj line;
    line.Init(_VDPoint{-20036900.7, 100.9}, nullptr, 18, 1.0f);
    CMapStatus s;
    s.level = 18.0f;
    s.centerX = 20037200.0;
    s.centerY = 0.0;
    _tavmo_vi::RenderMatrix m;
    line.TransfromMatirx(s, m);
    const float* a = m.getMatrix();
    EXPECT_NEAR(static_cast<float>(static_cast<int>(-20036900.7 + 40074348.0) - 20037200.0), a[12], 1e-2);
    EXPECT_NEAR(100.0f, a[13], 1e-4) << "the truncated origin";
    s.level = 17.0f;
    line.TransfromMatirx(s, m);
    EXPECT_FLOAT_EQ(0.5f, m.getMatrix()[0]);
}

}  // namespace
