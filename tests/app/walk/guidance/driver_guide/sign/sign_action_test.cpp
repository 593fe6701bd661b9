#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sign_support.h"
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
