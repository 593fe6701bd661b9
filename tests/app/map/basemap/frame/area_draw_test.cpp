// Filled areas and road gradients in frames of the harness view: the fade
// below the start level, scrolling water, tiled patterns and their
// fall-backs, gradient ramps, sharing by key, the world-edge clamp, tiles
// past one buffer's vertex limit and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/map/basemap/drawobj/RoadGradientDrawObj.h"
#include "app/map/basemap/drawobj/SurfaceDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/DrawProperties.h"
#include "support/drawharness/drawharness.h"
#include "support/drawharness/frame_suite.h"
#include "support/gljournal/gl_journal.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_framework;
using drawharness::Frame;
using drawharness::TestDrawLayer;
using drawharness::View;

namespace {

using Ring = std::vector<std::pair<float, float>>;

template <class T>
void Fill(T& obj, const Ring& xy) {
    const size_t n = xy.size() + 1;  // closed
    const unsigned bytes = static_cast<unsigned>(sizeof(_VPointF3) * (n + 1));
    obj.m_pDataF = static_cast<_VPointF3*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    obj.m_nLengthF = bytes;
    obj.m_nCount = static_cast<uint16_t>(n);
    for (size_t i = 0; i < xy.size(); ++i) obj.m_pDataF[i] = _VPointF3{xy[i].first, xy[i].second, 0.0f};
    obj.m_pDataF[xy.size()] = obj.m_pDataF[0];
}

std::shared_ptr<CZVDBGeoBRegion2D> Region(const Ring& xy, uint16_t startLevel = 18) {
    auto r = std::make_shared<CZVDBGeoBRegion2D>();
    Fill(*r, xy);
    r->m_nGroup = startLevel;
    return r;
}

Ring Square(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

std::shared_ptr<CZVDBGeoRoadGradient> Gradient(const Ring& xy, float x0, float y0, float x1, float y1) {
    auto g = std::make_shared<CZVDBGeoRoadGradient>();
    Fill(*g, xy);
    g->m_fAxisX0 = x0;
    g->m_fAxisY0 = y0;
    g->m_fAxisX1 = x1;
    g->m_fAxisY1 = y1;
    g->m_nGradientValue0 = 35;
    g->m_nGradientValue1 = 36;
    return g;
}

// 0xRRGGBBAA of an opaque style colour word (red in the low byte).
uint32_t Pixel(unsigned colour) {
    return ((colour & 0xFF) << 24) | (((colour >> 8) & 0xFF) << 16) | (((colour >> 16) & 0xFF) << 8) | 0xFF;
}

bool Near(uint32_t pixel, int r, int g, int b, int tolerance = 3) {
    return std::abs(static_cast<int>(pixel >> 24) - r) <= tolerance &&
           std::abs(static_cast<int>((pixel >> 16) & 0xFF) - g) <= tolerance &&
           std::abs(static_cast<int>((pixel >> 8) & 0xFF) - b) <= tolerance;
}

// Draws an object for its own status, centred on (cx, cy).
class At : public CDrawObj {
public:
    At(CDrawObj* obj, float level, double cx, double cy) : m_pObj(obj), m_status(drawharness::Status(cx, cy, level)) {
        m_fOrder = obj->m_fOrder;
        m_nGroupKey = obj->m_nGroupKey;
    }
    void Draw(CMapStatus& status, DRAW_TYPE type) override {
        m_status.noDeferredDraw = status.noDeferredDraw;
        m_pObj->Draw(m_status, type);
    }

private:
    CDrawObj* m_pObj;
    CMapStatus m_status;
};

class AreaFrames : public drawharness::FrameSuite<AreaFrames> {
protected:
    // Init, key, Calculate of a level-18 tile at the bound's bottom left.
    // The draw order (part of the cache key) is new for every call unless
    // given, so objects of different tests never share their data.
    void Make(CDrawObj& obj, CZVDBGeoLayer& geo, const CVRect& bound = CVRect(0, 1024, 1024, 0), float order = -1.0f) {
        static int next = 100;
        drawharness::MakeInTile(obj, layer, geo, order >= 0.0f ? order : static_cast<float>(next++), bound);
    }
    void MakeArea(CSurfaceDrawObj& obj, int style, const Ring& ring, uint16_t startLevel = 18) {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, static_cast<unsigned>(style), Region(ring, startLevel));
        Make(obj, geo);
    }
    // One frame with the object in the second pass, centred on the tile's
    // local (512, 512) unless told otherwise.
    std::unique_ptr<Frame> Draw(CDrawObj& obj, float level, double cx = 512.0, double cy = 512.0) {
        At at(&obj, level, cx, cy);
        layer->Add(&at, 1);
        view->Draw();
        layer->Clear();
        return std::unique_ptr<Frame>(new Frame(view->surface));
    }
    static int Refs(const char* name) {
        ImageTextrueRes* res = layer->GetImageFromGroup(CVString(name));
        return res ? res->refCount : 0;
    }
};

TEST_F(AreaFrames, PlainAreasFadeInHalfALevelBelowTheirStartLevel) {
    CSurfaceDrawObj area;
    MakeArea(area, 30, Square(256, 256, 768, 768), 18);
    ASSERT_EQ(1, area.m_arrDrawKeys.GetSize());
    {
        auto f = Draw(area, 18.0f);
        EXPECT_EQ(Pixel(drawharness::kAreaColour), f->Centre());
        EXPECT_EQ(drawharness::kMagenta, f->Local(100, 100));
    }
    {
        auto f = Draw(area, 17.75f);
        EXPECT_TRUE(Near(f->Centre(), 128, 64, 255)) << std::hex << f->Centre();
    }
    {
        auto f = Draw(area, 17.5f);
        EXPECT_EQ(drawharness::kMagenta, f->Centre());
    }
}

TEST_F(AreaFrames, WaterScrollsWithTheWaveParameters) {
    CSurfaceDrawObj water;
    MakeArea(water, 31, Square(256, 256, 768, 768));
    ASSERT_EQ(1, water.m_arrDrawKeys.GetSize());
    _tavmo_vi::CVTestClock::Freeze();
    auto a = Draw(water, 18.0f);
    _tavmo_vi::CVTestClock::Advance(2000);
    auto b = Draw(water, 18.0f);
    _tavmo_vi::CVTestClock::Reset();
    int inside = 0, outside = 0;
    for (int y = 0; y < drawharness::kSize; y += 4) {
        for (int x = 0; x < drawharness::kSize; x += 4) {
            const bool in = x > 260 && x < 764 && y > 260 && y < 764;
            const bool out = x < 250 || x > 774 || y < 250 || y > 774;
            if (a->Local(x, y) == b->Local(x, y)) continue;
            inside += in;
            outside += out;
        }
    }
    EXPECT_GT(inside, 0) << "the texture moved";
    EXPECT_EQ(0, outside);
    EXPECT_NE(drawharness::kMagenta, a->Centre());

    WaterWaveParams wave;
    wave.UpdateAt(1000, 18.0f);
    EXPECT_FLOAT_EQ(1.0f / 512.0f, wave.amplitude);
}

TEST_F(AreaFrames, PatternsRepeatByTheTileWidthAndFallBackWhenMissing) {
    CSurfaceDrawObj pattern;
    MakeArea(pattern, 32, Square(256, 256, 768, 768));
    ASSERT_EQ(1, pattern.m_arrDrawKeys.GetSize());
    {
        // 32 / 1024 per unit: one 2 x 2 checker every 32 px, 16 px a cell.
        auto f = Draw(pattern, 18.0f);
        const uint32_t a = f->Local(264, 264), b = f->Local(280, 264);
        EXPECT_NE(a, b);
        // Grey levels of the two cells, blurred a little by the linear filter.
        EXPECT_TRUE(Near(a, 0, 0, 0, 24) || Near(a, 255, 255, 255, 24)) << std::hex << a;
        EXPECT_TRUE(Near(b, 0, 0, 0, 24) || Near(b, 255, 255, 255, 24)) << std::hex << b;
        EXPECT_GT(std::abs(static_cast<int>(a >> 24) - static_cast<int>(b >> 24)), 200);
        const int ar = static_cast<int>(a >> 24);
        EXPECT_TRUE(Near(f->Local(296, 264), ar, ar, ar)) << "period 32";
        EXPECT_TRUE(Near(f->Local(280, 280), ar, ar, ar)) << "the diagonal cell";
    }
    // The first pass draws every area plain.
    {
        At at(&pattern, 18.0f, 512.0, 512.0);
        layer->Add(&at, 0);
        view->Draw();
        layer->Clear();
        Frame f(view->surface);
        EXPECT_EQ(Pixel(drawharness::kAreaColour), f.Local(264, 264));
    }
    CSurfaceDrawObj water, plain;
    MakeArea(water, 33, Square(256, 256, 768, 768));
    MakeArea(plain, 34, Square(256, 256, 768, 768));
    {
        auto f = Draw(water, 18.0f);
        int changes = 0;
        for (int x = 300; x < 700; ++x) changes += f->Local(x, 512) != f->Local(x - 1, 512);
        EXPECT_GT(changes, 4) << "striped water";
    }
    {
        auto f = Draw(plain, 18.0f);
        EXPECT_EQ(Pixel(drawharness::kAreaColour), f->Centre());
    }
}

TEST_F(AreaFrames, GradientsRampBetweenTheirStylesAlongTheAxis) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_ROAD_GRADIENT, 0, Gradient(Square(0, 256, 1024, 768), 0, 512, 1024, 512));
    geo.Add(ZVDB_OBJ_ROAD_GRADIENT, 0, Gradient(Square(0, 800, 1024, 900), 100, 850, 100, 850));
    CRoadGradientDrawObj ramp;
    Make(ramp, geo);
    ASSERT_NE(nullptr, ramp.m_pVertexData);
    EXPECT_EQ(1, ramp.m_pVertexData->m_arrKeys.GetSize()) << "start = end is left out";
    auto f = Draw(ramp, 18.0f);
    EXPECT_TRUE(Near(f->Local(256, 512), 191, 0, 64)) << std::hex << f->Local(256, 512);
    EXPECT_TRUE(Near(f->Local(512, 512), 128, 0, 128)) << std::hex << f->Local(512, 512);
    EXPECT_EQ(drawharness::kMagenta, f->Local(512, 850));

    // Depth tested: in front of the frame's road surfaces.
    CRoadGradientDrawObj raised;
    raised.m_bDepthTest = 1;
    raised.m_bNoDepthWrite = 1;
    Make(raised, geo);
    DrawProperties::ResetMaxRoadSurfaceStyleNumber();
    DrawProperties::UpdateMaxRoadSurfaceStyleNumber(2);
    CMapStatus status = drawharness::Status(512, 512, 18.0f);
    raised.Draw(status, DRAW_TYPE());
    EXPECT_FLOAT_EQ(-9.0f, raised.m_stStates.polygonOffsetUnits);
    DrawProperties::ResetMaxRoadSurfaceStyleNumber();
}

TEST_F(AreaFrames, OneKeyTriangulatesOnceAndTheWorldEdgeClampsACopy) {
    CZVDBGeoLayer geo;
    geo.Add(ZVDB_OBJ_REGION, 30, Region(Square(0, 0, 1024, 1024)));
    CSurfaceDrawObj first, second;
    Make(first, geo, CVRect(0, 1024, 1024, 0), 7.0f);
    Make(second, geo, CVRect(0, 1024, 1024, 0), 7.0f);
    ASSERT_NE(nullptr, first.m_pVertexData);
    EXPECT_EQ(first.m_pVertexData, second.m_pVertexData);
    EXPECT_EQ(2, first.m_pVertexData->m_nRefCount);

    // A tile across x = 20,037,320: the area ends on that line.
    const int left = 20037320 - 512;
    const CVRect bound(left, 1024, left + 1024, 0);
    auto region = Region(Square(0, 0, 1024, 1024));
    const std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(region->m_pDataF),
                                            reinterpret_cast<unsigned char*>(region->m_pDataF) + region->m_nLengthF);
    CZVDBGeoLayer edge;
    edge.Add(ZVDB_OBJ_REGION, 30, region);
    CSurfaceDrawObj clamped;
    Make(clamped, edge, bound);
    EXPECT_EQ(0, std::memcmp(before.data(), region->m_pDataF, before.size())) << "the tile's points stay";
    auto f = Draw(clamped, 18.0f, left + 512.0, 512.0);
    EXPECT_EQ(Pixel(drawharness::kAreaColour), f->Local(400, 512));
    EXPECT_EQ(drawharness::kMagenta, f->Local(600, 512));
}

TEST_F(AreaFrames, ATileBeyondOneBufferContinuesInTheNext) {
    // 1,200 rings of 67 points: 80,400 vertices.
    CZVDBGeoLayer geo;
    for (int i = 0; i < 1200; ++i) {
        const float cx = 12.0f + 25.0f * static_cast<float>(i % 40), cy = 12.0f + 25.0f * static_cast<float>(i / 40);
        Ring ring;
        for (int k = 0; k < 67; ++k) {
            const double a = 2.0 * M_PI * k / 67.0;
            ring.push_back(
                {cx + 10.0f * static_cast<float>(std::cos(a)), cy + 10.0f * static_cast<float>(std::sin(a))});
        }
        geo.Add(ZVDB_OBJ_REGION, 30, Region(ring));
    }
    CSurfaceDrawObj dense;
    Make(dense, geo);
    ASSERT_NE(nullptr, dense.m_pVertexData);
    ASSERT_GE(dense.m_pVertexData->m_vecChunks.size(), 2u);
    EXPECT_NE(dense.m_pVertexData->m_vecChunks[0].pIndexBuffer, dense.m_pVertexData->m_vecChunks[1].pIndexBuffer);
    EXPECT_EQ(2, dense.m_arrDrawKeys.GetSize());
    {
        CMapStatus status = drawharness::Status(512, 512, 18.0f);
        vitest::gl::StartRecording();
        dense.Draw(status, DRAW_TYPE());
        const std::vector<std::string> journal = vitest::gl::StopRecording();
        EXPECT_EQ(2, vitest::gl::Count(journal, "glDrawElements") + vitest::gl::Count(journal, "glDrawRangeElements"))
            << "one draw per chunk";
        EXPECT_GE(vitest::gl::Count(journal, "glBindBuffer"), 2) << "two index buffers";
    }
    auto f = Draw(dense, 18.0f);
    EXPECT_EQ(Pixel(drawharness::kAreaColour), f->Local(12, 12)) << "first area";
    EXPECT_EQ(Pixel(drawharness::kAreaColour), f->Local(12 + 25 * 39, 12 + 25 * 29)) << "last area";
}

TEST_F(AreaFrames, BadRingsAndUnstyledSetsAddNothing) {
    const int checkerRefs = Refs("checker.png"), waterRefs = Refs("waterstripe.png");
    {
        CZVDBGeoLayer geo;
        geo.Add(ZVDB_OBJ_REGION, 30, Region({{100, 100}, {200, 200}}));
        geo.Add(ZVDB_OBJ_REGION, 30, Region({{300, 300}, {400, 400}, {400, 300}, {300, 400}}));  // bow-tie
        geo.Add(ZVDB_OBJ_REGION, 30, Region(Square(600, 600, 700, 700)));
        geo.Add(ZVDB_OBJ_REGION, 99, Region(Square(600, 100, 700, 200)));
        geo.Add(ZVDB_OBJ_REGION, 32, Region(Square(800, 800, 900, 900)));
        geo.Add(ZVDB_OBJ_REGION, 33, Region(Square(800, 100, 900, 200)));
        CSurfaceDrawObj area;
        Make(area, geo);
        ASSERT_NE(nullptr, area.m_pVertexData);
        ASSERT_EQ(4, area.m_pVertexData->m_arrKeys.GetSize());
        EXPECT_EQ(6, area.m_pVertexData->m_arrKeys[0].nIndexCount) << "only the square";
        EXPECT_EQ(3, area.m_arrDrawKeys.GetSize()) << "style 99 is unknown";
        EXPECT_EQ(checkerRefs + 1, Refs("checker.png"));
        EXPECT_EQ(waterRefs + 1, Refs("waterstripe.png"));
        auto f = Draw(area, 18.0f);
        EXPECT_EQ(Pixel(drawharness::kAreaColour), f->Local(650, 650));
        EXPECT_EQ(drawharness::kMagenta, f->Local(350, 320));
        EXPECT_EQ(drawharness::kMagenta, f->Local(650, 150));
        EXPECT_EQ(drawharness::kMagenta, f->Local(150, 150));
    }
    EXPECT_EQ(checkerRefs, Refs("checker.png"));
    EXPECT_EQ(waterRefs, Refs("waterstripe.png"));
}

TEST(AreaRing, SimplifiesInHundredthsAndClampsAtBothWorldEdges) {
    std::vector<_VPointF3> out;
    const _VPointF3 square[] = {{0, 0, 0}, {1024, 0, 0}, {1024, 1024, 0}, {0, 1024, 0}, {0, 0, 0}};
    const CVRect west(-20037028 - 512, 1024, -20037028 + 512, 0);
    ASSERT_TRUE(CSurfaceDrawObj::PrepareRing(square, 5, false, 18, west, 18, out));
    EXPECT_FLOAT_EQ(512.0f, out[0].x);
    EXPECT_FLOAT_EQ(1024.0f, out[1].x);
    // A far tile: relative hundredths fit; the collinear mid point goes.
    const _VPointF3 line[] = {{0, 0, 0}, {500, 0.001f, 0}, {1000, 0, 0}, {1000, 1000, 0}, {0, 0, 0}};
    const CVRect far(2000000000 / 100 - 1, 1024, 2000000000 / 100 + 1023, 0);
    ASSERT_TRUE(CSurfaceDrawObj::PrepareRing(line, 5, true, 18, far, 18, out));
    EXPECT_EQ(4u, out.size());
    const _VPointF3 huge[] = {{0, 0, 0}, {3e7f, 0, 0}, {3e7f, 3e7f, 0}, {0, 0, 0}};
    EXPECT_FALSE(CSurfaceDrawObj::PrepareRing(huge, 4, true, 18, CVRect(0, 1024, 1024, 0), 18, out));
}

// Pairwise reference: any two non-neighbouring edges that touch.
bool CrossesByPairs(const std::vector<_VPointF3>& p) {
    const size_t n = p.size();
    auto side = [](const _VPointF3& a, const _VPointF3& b, const _VPointF3& c) {
        const double v = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
        return v > 0 ? 1 : (v < 0 ? -1 : 0);
    };
    auto within = [](const _VPointF3& a, const _VPointF3& b, const _VPointF3& c) {
        return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
               c.y <= std::max(a.y, b.y);
    };
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;
            const _VPointF3 &a = p[i], &b = p[i + 1], &c = p[j], &d = p[(j + 1) % n];
            const int s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
            if (s1 * s2 < 0 && s3 * s4 < 0) return true;
            if ((s1 == 0 && within(a, b, c)) || (s2 == 0 && within(a, b, d)) || (s3 == 0 && within(c, d, a)) ||
                (s4 == 0 && within(c, d, b)))
                return true;
        }
    }
    return false;
}

std::vector<_VPointF3> Points(const Ring& ring) {
    std::vector<_VPointF3> p;
    for (const auto& q : ring) p.push_back(_VPointF3{q.first, q.second, 0.0f});
    return p;
}

TEST(AreaRing, SelfCrossingTable) {
    std::vector<_VPointF3> star, twice;
    for (int k = 0; k < 20; ++k) {
        const double a = 2.0 * M_PI * k / 20, r = k % 2 ? 7.0 : 10.0;
        star.push_back(_VPointF3{float(100 + r * std::cos(a)), float(100 + r * std::sin(a)), 0.0f});
        // Around the centre twice, every edge turning the same way.
        const double b = 4.0 * M_PI * k / 20, rr = 10.0 + 0.5 * k;
        twice.push_back(_VPointF3{float(100 + rr * std::cos(b)), float(100 + rr * std::sin(b)), 0.0f});
    }
    struct Case {
        const char* name;
        std::vector<_VPointF3> ring;
        bool crosses;
    };
    const Case cases[] = {
        {"square, closed", Points({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}), false},
        {"star", star, false},
        {"star clockwise", std::vector<_VPointF3>(star.rbegin(), star.rend()), false},
        {"pentagram", Points({{10, 0}, {-8.09f, 5.88f}, {3.09f, -9.51f}, {3.09f, 9.51f}, {-8.09f, -5.88f}}), true},
        {"around twice", twice, true},
        {"C shape, mean outside", Points({{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 8}, {10, 8}, {10, 10}, {0, 10}}), false},
        {"bow-tie", Points({{0, 0}, {10, 10}, {10, 0}, {0, 10}}), true},
        {"corner on an edge", Points({{0, 0}, {10, 0}, {10, 10}, {5, 0}, {0, 10}}), true},
        {"repeated corner", Points({{0, 0}, {10, 0}, {10, 10}, {5, 5}, {10, 10}, {0, 10}}), true},
        {"triangle", Points({{0, 0}, {10, 0}, {0, 10}}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.crosses, CSurfaceDrawObj::RingCrossesItself(c.ring.data(), static_cast<unsigned>(c.ring.size())))
            << c.name;
    }
    // Random rings, mostly crossing, and star-shaped ones with two corners
    // swapped now and then, against the pairwise reference.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> at(0.0f, 100.0f), unit(0.0f, 1.0f);
    int crossing = 0, simple = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<_VPointF3> ring;
        const int n = 4 + round % 12;
        if (round % 2) {
            for (int k = 0; k < n; ++k) ring.push_back(_VPointF3{at(rng), at(rng), 0.0f});
        } else {
            for (int k = 0; k < n; ++k) {
                const double a = 2.0 * M_PI * (k + 0.8 * unit(rng)) / n, r = 5.0 + 40.0 * unit(rng);
                ring.push_back(_VPointF3{float(50 + r * std::cos(a)), float(50 + r * std::sin(a)), 0.0f});
            }
            if (round % 8 == 0) std::swap(ring[1], ring[n / 2]);
        }
        const bool want = CrossesByPairs(ring);
        (want ? crossing : simple)++;
        EXPECT_EQ(want, CSurfaceDrawObj::RingCrossesItself(ring.data(), static_cast<unsigned>(ring.size())))
            << "round " << round;
    }
    EXPECT_GT(crossing, 50);
    EXPECT_GT(simple, 50);
}

}  // namespace
