#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sign_support.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

using namespace walk_navi;
using signtest::Utf8;

namespace {

CRGRanges Ranges(std::initializer_list<_NE_StrSeparateIdx_t> list) {
    CRGRanges out;
    for (const auto& r : list) out.Add(r);
    return out;
}

_NE_StrSeparateIdx_t R(unsigned idx, unsigned n, unsigned line = 0, unsigned hl = 0, unsigned type = 0) {
    return _NE_StrSeparateIdx_t{idx, n, line, hl, static_cast<_NE_Word_Type_Enum>(type)};
}

std::vector<std::vector<unsigned>> Flat(const CRGRanges& r) {
    std::vector<std::vector<unsigned>> out;
    for (int i = 0; i < r.GetSize(); ++i)
        out.push_back(
            {r[i].unIdx, r[i].unWordCnt, r[i].unLineNo, r[i].bHighLight, static_cast<unsigned>(r[i].enWordType)});
    return out;
}

struct ShownCase {
    const char* name;
    int routeKind;
    int maneuver;
    int insertDirect;
    const char16_t* guide;
    CRGRanges guideRanges;
    const char16_t* dist;
    CRGRanges distRanges;
    int fcrossNum;
    int fcrossDist;
    int guideDist;
    const char* text;
    std::vector<std::vector<unsigned>> ranges;
};

}  // namespace

TEST(SignAction, GuideTextJoinsDistanceAndManeuverByKind) {
    const CRGRanges turn = Ranges({R(0, 2, 0, 0, 3)});
    const CRGRanges dist = Ranges({R(0, 2, 0, 1, 1), R(2, 1, 0, 0, 2), R(3, 1)});
    const std::vector<ShownCase> cases = {
        {"crossing: distance line 0, turn moved to line 1",
         0,
         3,
         0,
         u"右转",
         turn,
         u"50米后",
         dist,
         1,
         0,
         50,
         "50米后右转",
         {{0, 2, 0, 1, 1}, {2, 1, 0, 0, 2}, {3, 1, 0, 0, 0}, {4, 2, 1, 0, 3}}},
        {"indoor sign: its text alone", 1, 3, 0, u"右转", turn, u"50米后", dist, 1, 0, 50, "右转", {{0, 2, 0, 0, 3}}},
        {"start: its text alone", 0, 1, 0, u"右转", turn, u"50米后", dist, 1, 0, 50, "右转", {{0, 2, 0, 0, 3}}},
        {"go-along: text then distance, lines kept",
         0,
         2,
         1,
         u"右转",
         turn,
         u"50米后",
         dist,
         1,
         0,
         50,
         "右转50米后",
         {{0, 2, 0, 0, 3}, {2, 2, 0, 1, 1}, {4, 1, 0, 0, 2}, {5, 1, 0, 0, 0}}},
        {"destination with distance",
         0,
         33,
         0,
         u"到达目的地",
         Ranges({R(0, 5)}),
         u"50米后",
         dist,
         1,
         0,
         50,
         "50米后到达目的地",
         {{0, 2, 0, 1, 1}, {2, 1, 0, 0, 2}, {3, 1, 0, 0, 0}, {4, 5, 1, 0, 0}}},
        {"destination without distance: near",
         0,
         33,
         0,
         u"到达目的地",
         Ranges({R(0, 5)}),
         u"",
         CRGRanges(),
         1,
         0,
         10,
         "到达目的地附近",
         {{0, 7, 0, 0, 0}}},
        {"door destination: only the last range widens",
         0,
         58,
         0,
         u"到达A座",
         Ranges({R(0, 2), R(2, 2, 0, 0, 5)}),
         u"",
         CRGRanges(),
         1,
         0,
         10,
         "到达A座附近",
         {{0, 2, 0, 0, 0}, {2, 4, 0, 0, 5}}},
        {"second crossing before the first one: its own wording",
         0,
         3,
         0,
         u"右转",
         turn,
         u"80米后",
         dist,
         2,
         40,
         80,
         "80米后第二个路口右转",
         {{0, 2, 0, 1, 1}, {2, 1, 0, 0, 2}, {3, 1, 0, 0, 0}, {4, 6, 1, 0, 3}}},
        {"second crossing once past the first: plain turn",
         0,
         3,
         0,
         u"右转",
         turn,
         u"40米后",
         dist,
         2,
         40,
         40,
         "40米后右转",
         {{0, 2, 0, 1, 1}, {2, 1, 0, 0, 2}, {3, 1, 0, 0, 0}, {4, 2, 1, 0, 3}}},
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRGSignAction a;
        a.SetRouteId(_RouteID_t{c.routeKind, 0});
        a.SetManeuverKind(static_cast<_NE_Maneuver_Kind_Enum>(c.maneuver));
        a.SetInsertDirectFlag(c.insertDirect);
        a.SetGuideText(CVString(c.guide), c.guideRanges);
        a.SetGuideDistText(CVString(c.dist), c.distRanges);
        a.SetFCrossGuideText(CVString(u"第二个路口右转"), Ranges({R(0, 6, 0, 0, 3)}));
        a.SetFCrossNumToTurn(c.fcrossNum);
        a.SetFCrossDistToTurn(c.fcrossDist);
        a.SetGuideDist(c.guideDist);
        CVString text(u"old");
        CRGRanges ranges;
        EXPECT_EQ(1, a.GetGuideText(text, ranges));
        EXPECT_EQ(c.text, Utf8(text));
        EXPECT_EQ(c.ranges, Flat(ranges));
    }
}

TEST(SignAction, ViaPOITextOnlyForGoAlongSigns) {
    CRGSignAction a;
    a.SetViaPOIGuideDistText(CVString(u"30米后"), Ranges({R(0, 2, 0, 1, 1), R(2, 1), R(3, 1)}));
    a.SetViaPOIGuideText(CVString(u"途经塔"), Ranges({R(0, 2), R(2, 1, 0, 0, 5)}));
    CVString text(u"kept");
    CRGRanges ranges = Ranges({R(9, 9)});
    a.GetViaPOIGuideText(text, ranges);
    EXPECT_EQ("kept", Utf8(text));
    EXPECT_EQ(1, ranges.GetSize());

    a.SetInsertDirectFlag(1);
    text.Empty();
    ranges.RemoveAll();
    a.GetViaPOIGuideText(text, ranges);
    EXPECT_EQ("30米后途经塔", Utf8(text));
    EXPECT_EQ((std::vector<std::vector<unsigned>>{
                  {0, 2, 0, 1, 1}, {2, 1, 0, 0, 0}, {3, 1, 0, 0, 0}, {4, 2, 0, 0, 0}, {6, 1, 0, 0, 5}}),
              Flat(ranges));
}

TEST(SignAction, ShapePointsComeFromTheCrossShapeOrTheGoAlongShape) {
    CRGSignAction a;
    _NE_CrossShape_t shape{};
    shape.pointCount = 2;
    shape.points[0] = _NE_Pos_t{1, 2};
    shape.points[1] = _NE_Pos_t{3, 4};
    a.SetCrossShape(shape);
    CVArray<_NE_Pos_t> direct;
    direct.Add(_NE_Pos_t{5, 6});
    a.SetDirectShape(direct);
    CVArray<_NE_Pos_t> out;
    a.GetShapePoints(out);
    ASSERT_EQ(2, out.GetSize());
    EXPECT_EQ(3, out[1].x);
    a.SetInsertDirectFlag(1);
    out.RemoveAll();
    a.GetShapePoints(out);
    ASSERT_EQ(1, out.GetSize());
    EXPECT_EQ(5, out[0].x);
}

namespace {

// A picture of n points, each told apart by seed.
_NE_CrossShape_t Picture(unsigned n, int seed) {
    _NE_CrossShape_t s{};
    s.pointCount = n;
    for (unsigned i = 0; i < n && i < 100; ++i) s.points[i] = _NE_Pos_t{seed * 1000.0 + i, -1.0 * i};
    s.scale = seed;
    s.unverifiedData = seed % 2;
    s.turnFlag = 1 - seed % 2;
    return s;
}

}  // namespace

// A sign's picture, given again and again: each time it holds what it was
// last given (never points left from a longer or shorter one), and copies
// out only those.
TEST(SignAction, CrossShapeHoldsExactlyTheLastPictureGiven) {
    struct Case {
        const char* name;
        std::vector<unsigned> counts;  // pictures given in turn
    };
    const Case cases[] = {
        {"none", {0}},
        {"one", {1}},
        {"all in place", {16}},
        {"one past the place", {17}},
        {"the most", {100}},
        {"more than the most", {130}},
        {"long then short", {100, 5}},
        {"short then long", {5, 100}},
        {"shrinking past the place", {40, 20}},
        {"growing its block", {20, 40}},
        {"in, out and in", {17, 16, 17, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRGSignAction a;
        int seed = 0;
        for (unsigned n : c.counts) {
            ++seed;
            const _NE_CrossShape_t given = Picture(n, seed);
            ASSERT_TRUE(a.SetCrossShape(given));
            const unsigned held = std::min(n, 100u);
            const CRGCrossShape& shape = a.CrossShape();
            ASSERT_EQ(n, shape.PointCount());
            ASSERT_EQ(held, shape.HeldCount());
            for (unsigned i = 0; i < held; ++i) ASSERT_EQ(given.points[i].x, shape.Points()[i].x) << n << " " << i;
            _NE_CrossShape_t out = Picture(100, 99);  // points past the copy keep these
            shape.CopyTo(out);
            EXPECT_EQ(n, out.pointCount);
            EXPECT_EQ(given.scale, out.scale);
            EXPECT_EQ(given.unverifiedData, out.unverifiedData);
            EXPECT_EQ(given.turnFlag, out.turnFlag);
            for (unsigned i = 0; i < 100; ++i)
                ASSERT_EQ(i < held ? given.points[i].x : 99000.0 + i, out.points[i].x) << n << " " << i;
            CVArray<_NE_Pos_t> listed;
            a.GetShapePoints(listed);
            ASSERT_EQ(static_cast<int>(held), listed.GetSize());
            if (held > 0) EXPECT_EQ(given.points[held - 1].x, listed[static_cast<int>(held) - 1].x);
        }
    }
}

// A picture whose points find no block leaves the sign without one; a
// picture held in place needs none.
TEST(SignAction, CrossShapeWithoutABlockForItsPointsIsEmpty) {
    struct Case {
        const char* name;
        unsigned before;  // points held when the allocation fails
        unsigned count;
        bool held;
    };
    const Case cases[] = {
        {"long, from none", 0, 50, false},
        {"longer than its block", 20, 50, false},
        {"within its block", 50, 30, true},
        {"in place", 50, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRGSignAction a;
        ASSERT_TRUE(a.SetCrossShape(Picture(c.before, 1)));
        _tavmo_vi::CVMem::SetFailAfter(1);
        const bool r = a.SetCrossShape(Picture(c.count, 2));
        _tavmo_vi::CVMem::SetFailAfter(0);
        EXPECT_EQ(c.held, r);
        EXPECT_EQ(c.held ? c.count : 0u, a.CrossShape().PointCount());
        if (c.held) EXPECT_EQ(2000.0 + c.count - 1, a.CrossShape().Points()[c.count - 1].x);
        EXPECT_EQ(c.held ? 2.0 : 0.0, a.CrossShape().Scale());
        // It takes a picture again once blocks can be had.
        ASSERT_TRUE(a.SetCrossShape(Picture(60, 3)));
        EXPECT_EQ(3059.0, a.CrossShape().Points()[59].x);
    }
}

TEST(SignAction, IsValidRepeatsAtMostEveryFiveSecondsUnlessTheDistanceChanges) {
    _tavmo_vi::CVTestClock::Freeze();
    CRGSignAction a;
    a.SetDistToNextGP(123);  // rounds to 120
    EXPECT_EQ(-1, a.GetFilterDistToNextGP());
    EXPECT_EQ(1, a.IsValid());
    EXPECT_EQ(120, a.GetFilterDistToNextGP());
    EXPECT_EQ(1, a.IsValid());  // first repeat: the last valid time was 0
    EXPECT_EQ(0, a.IsValid());
    _tavmo_vi::CVTestClock::Advance(5000);
    EXPECT_EQ(0, a.IsValid());  // exactly 5 s later still within
    _tavmo_vi::CVTestClock::Advance(1000);
    EXPECT_EQ(1, a.IsValid());
    EXPECT_EQ(0, a.IsValid());
    a.SetDistToNextGP(118);  // rounds to 110
    EXPECT_EQ(1, a.IsValid());
    EXPECT_EQ(110, a.GetFilterDistToNextGP());
    _tavmo_vi::CVTestClock::Reset();
}
