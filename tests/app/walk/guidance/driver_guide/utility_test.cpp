#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_utility.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"

using namespace walk_navi;

namespace {

std::u16string U16(const CVString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.GetCStr()), static_cast<size_t>(s.GetLength()));
}

struct Range {
    unsigned start, count, line, type;
};

bool operator==(const Range& a, const _NE_StrSeparateIdx_t& b) {
    return a.start == b.unIdx && a.count == b.unWordCnt && a.line == b.unLineNo && b.bHighLight == 0 &&
           a.type == static_cast<unsigned>(b.enWordType);
}

}  // namespace

TEST(RGUtility, SpeakingTimes) {
    const unsigned times[] = {0, 0, 1, 1, 1, 2, 2, 2, 3};
    for (unsigned n = 0; n < sizeof times / sizeof times[0]; ++n)
        EXPECT_EQ(times[n], CRGUtility::GetTextSpeakTime(n)) << n;
    const struct {
        unsigned n, speed, dist;
        int sufficient;
    } cases[] = {{6, 0, 0, 1}, {6, 2, 4, 0}, {6, 2, 5, 0}, {6, 2, 6, 1}, {0, 3, 0, 0}, {0, 3, 3, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(c.sufficient, CRGUtility::IsSufficientTimeToPlay(c.n, c.speed, c.dist)) << c.n << " " << c.dist;
    EXPECT_EQ(6u, CRGUtility::GetActionSpeakDist(8, 2));
}

TEST(RGUtility, SpecialTurnKinds) {
    for (int k = 0; k < 50; ++k) {
        auto turn = static_cast<_RP_Turn_Kind_Enum>(k);
        EXPECT_EQ(k >= 33 && k <= 47, CRGUtility::IsComplex8DirectionTurn(turn) == 1) << k;
        bool two = k == 36 || k == 37 || k == 41 || k == 42 || k == 46 || k == 47;
        EXPECT_EQ(two, CRGUtility::IsWalkTwoOutlinkDirectionTurn(NE_NaviType_Walk, turn) == 1) << k;
        EXPECT_EQ(0, CRGUtility::IsWalkTwoOutlinkDirectionTurn(NE_NaviType_Cycle, turn)) << k;
    }
}

TEST(RGUtility, EllipsisShortensLongNames) {
    std::u16string ten(10, u'路');
    std::u16string hundred(100, u'路');
    std::u16string pair = std::u16string(7, u'a') + u"\xd83d\xde00" + u"bb";  // a pair at units 7 and 8
    const struct {
        std::u16string name;
        unsigned maxLen;
        std::u16string want;
    } cases[] = {
        {ten, 10, ten},
        {ten, 9, std::u16string(8, u'路') + u"@"},
        {hundred, 80, std::u16string(63, u'路') + u"@"},
        {hundred, 0, std::u16string(63, u'路') + u"@"},
        {ten, 0, ten + u"@"},
        {u"ab", 1, u"@"},
        {pair, 9, std::u16string(7, u'a') + u"@"},  // the cut would split the pair
        {pair, 10, pair.substr(0, 9) + u"@"},
    };
    for (const auto& c : cases) {
        CVString out("old");
        CRGUtility::AddEllipsisForName(reinterpret_cast<const unsigned short*>(c.name.c_str()), c.maxLen, out);
        EXPECT_EQ(c.want, U16(out)) << c.name.size() << "/" << c.maxLen;
    }
    CVString out("old");
    CRGUtility::AddEllipsisForName(nullptr, 5, out);
    EXPECT_EQ(u"old", U16(out));
}

TEST(RGUtility, SignWordsOfTurnsAndFacilities) {
    CVString s("x");
    CRGUtility::GenerateDirectionText(s, 45);
    CRGUtility::GenerateDirectionText(s, 180);
    EXPECT_EQ(u"x东北南", U16(s));

    const struct {
        int turn;
        _NE_NaviType_Enum type;
        const char16_t* eight;  // GetComplex8DirectionGuideText
        const char16_t* words;  // GetTrafficTrunText appended to "x"
    } turns[] = {
        {1, NE_NaviType_Walk, u"", u"x直行"},
        {10, NE_NaviType_Walk, u"", u"x直行"},
        {12, NE_NaviType_Walk, u"", u"x往回走"},
        {9, NE_NaviType_Walk, u"", u"x左前方直行"},
        {14, NE_NaviType_Walk, u"", u"x"},
        {48, NE_NaviType_Walk, u"", u"x"},
        {37, NE_NaviType_Walk, u"请沿右侧道路步行", u"x请沿右侧道路步行"},
        {36, NE_NaviType_Walk, u"请沿左侧道路步行", u"x请沿左侧道路步行"},
        {34, NE_NaviType_Walk, u"", u"x"},
        {34, NE_NaviType_Cycle, u"左转，并沿中间路口转弯", u"x左转，并沿中间路口转弯"},
        {42, NE_NaviType_EBike, u"右转，并靠最右侧路口转弯", u"x右转，并靠最右侧路口转弯"},
    };
    for (const auto& c : turns) {
        CVString eight("old");
        CRGUtility::GetComplex8DirectionGuideText(c.type, static_cast<_RP_Turn_Kind_Enum>(c.turn), eight);
        EXPECT_EQ(std::u16string(c.eight), U16(eight)) << c.turn;
        CVString words("x");
        CRGUtility::GetTrafficTrunText(c.type, static_cast<_RP_Turn_Kind_Enum>(c.turn), words);
        EXPECT_EQ(std::u16string(c.words), U16(words)) << c.turn;
    }
    CVString kept("old");
    CRGUtility::GetComplex8DirectionGuideText(static_cast<_NE_NaviType_Enum>(5), static_cast<_RP_Turn_Kind_Enum>(37),
                                              kept);
    EXPECT_EQ(u"old", U16(kept));

    const struct {
        int walk;
        const char16_t* facility;
        const char16_t* verb;
    } walks[] = {{1, u"天桥", u"上"}, {16, u"天桥", u"下"}, {12, u"地下通道", u"下"}, {19, u"地下通道", u"上"},
                 {3, u"公园", u"过"}, {6, u"轮渡", u"乘"},  {7, u"交通设施", u"过"},  {0, u"交通设施", u"过"}};
    for (const auto& c : walks) {
        CVString facility, verb;
        CRGUtility::GetTrafficText(static_cast<_RP_Walk_Kind_Enum>(c.walk), facility);
        CRGUtility::GetUseTrafficText(static_cast<_RP_Walk_Kind_Enum>(c.walk), verb);
        EXPECT_EQ(std::u16string(c.facility), U16(facility)) << c.walk;
        EXPECT_EQ(std::u16string(c.verb), U16(verb)) << c.walk;
    }
}

TEST(RGUtility, TurnGuideTextsWithTheirRanges) {
    struct Case {
        const char* name;
        _NE_NaviType_Enum type;
        int ring, light, turn, walk;
        bool secondCrossing;
        const char* road;
        int maxLen;
        const char16_t* text;
        std::vector<Range> ranges;
        int flag;  // road-name flag after the call (starts at 7)
    };
    const Case cases[] = {
        {"light", NE_NaviType_Walk, 0, 1, 6, 0, false, "", 30, u"红绿灯路口左转", {{0, 5, 0, 0}, {5, 2, 0, 3}}, 7},
        {"second crossing",
         NE_NaviType_Walk,
         0,
         0,
         6,
         0,
         true,
         "",
         30,
         u"第二个路口左转",
         {{0, 5, 0, 0}, {5, 2, 0, 3}},
         7},
        {"second crossing with light",
         NE_NaviType_Walk,
         0,
         1,
         6,
         0,
         true,
         "",
         30,
         u"红绿灯路口左转",
         {{0, 5, 0, 0}, {5, 2, 0, 3}},
         7},
        {"second crossing cycling",
         NE_NaviType_Cycle,
         0,
         0,
         6,
         0,
         true,
         "",
         30,
         u"路口左转",
         {{0, 2, 0, 0}, {2, 2, 0, 3}},
         7},
        {"walking 37", NE_NaviType_Walk, 0, 0, 37, 0, false, "", 30, u"请沿右侧道路步行", {{0, 8, 0, 3}}, 7},
        {"walking 34", NE_NaviType_Walk, 0, 0, 34, 0, false, "", 30, u"路口", {{0, 2, 0, 0}, {2, 0, 0, 3}}, 7},
        {"cycling 44",
         NE_NaviType_Cycle,
         0,
         0,
         44,
         0,
         false,
         "",
         30,
         u"路口沿中间道路直行",
         {{0, 2, 0, 0}, {2, 7, 0, 3}},
         7},
        {"side road named",
         NE_NaviType_Walk,
         0,
         0,
         29,
         0,
         false,
         "X",
         30,
         u"到右侧X继续向前",
         {{0, 1, 0, 3}, {1, 2, 0, 3}, {3, 1, 1, 5}, {4, 4, 1, 3}},
         0},
        {"side road unnamed",
         NE_NaviType_Walk,
         0,
         0,
         30,
         0,
         false,
         "",
         30,
         u"到左侧道路往回走",
         {{0, 1, 0, 3}, {1, 2, 0, 3}, {3, 2, 0, 3}, {5, 3, 0, 3}},
         7},
        {"side road shortened",
         NE_NaviType_Walk,
         0,
         0,
         28,
         0,
         false,
         "ABCDEFGH",
         12,
         u"到左侧ABCDE@继续向前",
         {{0, 1, 0, 3}, {1, 2, 0, 3}, {3, 6, 1, 5}, {9, 4, 1, 3}},
         0},
        {"park",
         NE_NaviType_Walk,
         0,
         0,
         10,
         3,
         false,
         "",
         30,
         u"向左过公园直行",
         {{0, 2, 0, 3}, {2, 1, 0, 0}, {3, 2, 0, 4}, {5, 2, 0, 3}},
         7},
        {"footbridge after a turn",
         NE_NaviType_Walk,
         0,
         0,
         3,
         1,
         false,
         "",
         30,
         u"上天桥右转",
         {{0, 0, 0, 3}, {0, 1, 0, 0}, {1, 2, 0, 4}, {3, 2, 0, 3}},
         7},
        {"turn before an underpass",
         NE_NaviType_Walk,
         0,
         0,
         3,
         12,
         false,
         "",
         30,
         u"右转下地下通道",
         {{0, 2, 0, 3}, {2, 1, 0, 0}, {3, 4, 0, 4}},
         7},
        {"footbridge to a side road",
         NE_NaviType_Walk,
         0,
         0,
         29,
         1,
         false,
         "Y",
         30,
         u"上天桥到右侧Y继续向前",
         {{0, 1, 0, 0}, {1, 2, 0, 4}, {3, 1, 1, 3}, {4, 2, 1, 3}, {6, 1, 1, 5}, {7, 4, 1, 3}},
         0},
        {"roundabout", NE_NaviType_Walk, 1, 1, 3, 1, false, "", 30, u"环岛右转", {{0, 2, 0, 4}, {2, 2, 0, 3}}, 7},
        {"roundabout back",
         NE_NaviType_Walk,
         1,
         0,
         31,
         0,
         false,
         "",
         30,
         u"环岛到右侧道路往回走",
         {{0, 2, 0, 4}, {2, 8, 0, 3}},
         7},
        {"roundabout other", NE_NaviType_Walk, 1, 0, 12, 0, false, "", 30, u"环岛", {{0, 2, 0, 4}}, 7},
        {"cross then right",
         NE_NaviType_Walk,
         0,
         0,
         11,
         0,
         false,
         "",
         30,
         u"右转过马路继续向前",
         {{0, 5, 0, 3}, {5, 4, 0, 3}},
         7},
        {"cross then left",
         NE_NaviType_Walk,
         0,
         0,
         26,
         0,
         false,
         "",
         30,
         u"过马路左转",
         {{0, 3, 0, 3}, {3, 2, 0, 3}},
         7},
        {"left across",
         NE_NaviType_Walk,
         0,
         0,
         16,
         0,
         false,
         "",
         30,
         u"左转过马路继续向前",
         {{0, 5, 0, 3}, {5, 4, 0, 3}},
         7},
        {"cross then back right",
         NE_NaviType_Walk,
         0,
         0,
         25,
         0,
         false,
         "",
         30,
         u"过马路右后方转",
         {{0, 3, 0, 3}, {3, 4, 0, 3}},
         7},
        {"nothing for 32", NE_NaviType_Walk, 0, 0, 32, 0, false, "", 30, u"", {}, 7},
    };
    for (const Case& c : cases) {
        CRGGuidePoint gp;
        if (c.secondCrossing) {
            gp.GetGPInfoRef().cross.fCrossNumToTurn = 2;
            gp.SetUseFCross(1);
        }
        CVString text;
        CVArray<_NE_StrSeparateIdx_t> ranges;
        int flag = 7;
        CRGUtility::GenerateTurnGuideText(
            gp, c.type, c.ring, c.light, c.maxLen, static_cast<_RP_Turn_Kind_Enum>(c.turn),
            static_cast<_RP_Walk_Kind_Enum>(c.walk), CVString(c.road), flag, text, ranges);
        EXPECT_EQ(std::u16string(c.text), U16(text)) << c.name;
        EXPECT_EQ(c.flag, flag) << c.name;
        ASSERT_EQ(static_cast<int>(c.ranges.size()), ranges.GetSize()) << c.name;
        for (int i = 0; i < ranges.GetSize(); ++i)
            EXPECT_TRUE(c.ranges[static_cast<size_t>(i)] == ranges[i]) << c.name << " " << i;
    }
}

TEST(RouteGuideUtility, GuideDistancesByRoad) {
    const struct {
        int width, level, walk, adjust, cycle;
    } cases[] = {{0, 7, 33, 0, 35}, {0, 0, 33, 0, 35},  {0, 8, 28, -5, 30}, {0, 9, 28, -5, 30}, {1, 9, 35, 0, 35},
                 {2, 0, 36, 5, 40}, {3, 0, 40, 10, 40}, {4, 8, 40, 10, 40}, {-1, 0, 40, 10, 40}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.walk, CRouteGuideWalkUtility::GetGuideDistByRoadwidthAndRoadlevel(c.width, c.level)) << c.width;
        EXPECT_EQ(c.adjust, CRouteGuideWalkUtility::GetAdjustDistByRoadwidthAndRoadlevel(c.width, c.level)) << c.width;
        EXPECT_EQ(c.cycle, CRouteGuideCycleUtility::GetGuideDistByRoadwidthAndRoadlevelForCycle(c.width, c.level))
            << c.width;
        EXPECT_EQ(40, CRouteGuideCycleUtility::GetGuideDistByRoadwidthAndRoadlevelForEcycle(c.width, c.level));
    }
}

