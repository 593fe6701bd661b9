// Tile ids: data keys against make_keys.py's printf texts, comparison,
// copying, reset and the same-request tests.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "app/map/basemap/vectordata/ZVDBID.h"
#include "vi/vos/VCMMap.h"

namespace vd_id {

using namespace _tavmo_framework;

namespace {

struct KeyCase {
    const char* name;
    int version, levelGroup, dataLevel, reqLevel, b1, b2, b3, b4, col, row, keyFlag;
    const char* building;
    const char* floor;
    const char* subMap;
    int n;
    const char* builder;
    const char* expected;
};

const KeyCase kKeyCases[] = {
#include "expected_keys.inc"
};

std::string Utf8(const CVString& s) {
    char buf[256] = {0};
    CVCMMap::UnicodeToUtf8(s, buf, sizeof(buf));
    return buf;
}

CZVDBID MakeId(const KeyCase& c) {
    CZVDBID id;
    id.m_nVersion = c.version;
    id.m_cLevelGroup = static_cast<int8_t>(c.levelGroup);
    id.m_cDataLevel = static_cast<int8_t>(c.dataLevel);
    id.m_cReqLevel = static_cast<int8_t>(c.reqLevel);
    id.m_nBlock1 = c.b1;
    id.m_nBlock2 = c.b2;
    id.m_nBlock3 = c.b3;
    id.m_nBlock4 = c.b4;
    id.m_nCol = c.col;
    id.m_nRow = c.row;
    id.m_nKeyFlag = static_cast<uint32_t>(c.keyFlag);
    id.m_strBuildingID = c.building;
    id.m_strFloor = c.floor;
    id.m_strSubMapID = c.subMap;
    return id;
}

std::string Build(const CZVDBID& id, const std::string& builder, int n) {
    using Fn = int (CZVDBID::*)(CVString&) const;
    static const std::pair<const char*, Fn> kPlain[] = {
        {"GetMapRID", &CZVDBID::GetMapRID},
        {"GetMapCID", &CZVDBID::GetMapCID},
        {"GetVer", &CZVDBID::GetVer},
        {"GetIDRRID", &CZVDBID::GetIDRRID},
        {"GetIDRCID", &CZVDBID::GetIDRCID},
        {"GetIDRCIDWithoutBidFloor", &CZVDBID::GetIDRCIDWithoutBidFloor},
        {"GetIDRBlockUnitKey", &CZVDBID::GetIDRBlockUnitKey},
        {"GetIDRDesCID", &CZVDBID::GetIDRDesCID},
        {"GetIDRDesRID", &CZVDBID::GetIDRDesRID},
        {"GetITSRID", &CZVDBID::GetITSRID},
        {"GetITSCID", &CZVDBID::GetITSCID},
        {"GetDOMRID", &CZVDBID::GetDOMRID},
        {"GetDOMCID", &CZVDBID::GetDOMCID},
        {"GetFootMarkRID", &CZVDBID::GetFootMarkRID},
        {"GetFootMarkCID", &CZVDBID::GetFootMarkCID},
        {"GetSSGRID", &CZVDBID::GetSSGRID},
        {"GetSSGCID", &CZVDBID::GetSSGCID},
        {"GetSSDMID", &CZVDBID::GetSSDMID},
        {"GetSSDRID", &CZVDBID::GetSSDRID},
        {"GetSSDCID", &CZVDBID::GetSSDCID},
        {"GetIDMRID", &CZVDBID::GetIDMRID},
        {"GetIDMCID", &CZVDBID::GetIDMCID},
        {"GetBarRID", &CZVDBID::GetBarRID},
    };
    CVString key("stale text");
    int rc = 0;
    if (builder == "GetHeatMapID") {
        rc = id.GetHeatMapID(key, n);
    } else if (builder == "GetMistMapID") {
        rc = id.GetMistMapID(key, n);
    } else {
        for (const auto& p : kPlain) {
            if (builder == p.first) rc = (id.*p.second)(key);
        }
    }
    EXPECT_EQ(rc, 1) << builder;
    return Utf8(key);
}

TEST(ZVDBIDKeys, MatchPrintfTexts) {
    for (const KeyCase& c : kKeyCases) {
        CZVDBID id = MakeId(c);
        EXPECT_EQ(Build(id, c.builder, c.n), c.expected) << c.name << " " << c.builder;
    }
}

// The list builders append the same texts after what the list holds.
TEST(ZVDBIDKeys, AppendedListTextsMatchTheKeyBuilders) {
    for (const KeyCase& c : kKeyCases) {
        const std::string builder = c.builder;
        if (builder != "GetMapRID" && builder != "GetVer") continue;
        CZVDBID id = MakeId(c);
        std::string list = "1 2,";
        if (builder == "GetMapRID") {
            id.AppendMapRID(list);
        } else {
            id.AppendVer(list);
        }
        EXPECT_EQ(list, std::string("1 2,") + c.expected) << c.name << " " << c.builder;
    }
}

// Block keys of values a field is too narrow for, or negative anywhere:
// the printf text with its padding spaces turned to '0'.
TEST(ZVDBIDKeys, BlockKeysOfWideAndNegativeNumbers) {
    struct Case {
        int level, b1, b2, b3, b4, keyFlag;
    };
    const Case cases[] = {
        {3, -7, 5, 6, 7, 0},                  // "00-7" in the four-wide field
        {-9, 12345, -45, 100, -100, 5},       // every field over its width or signed
        {0, INT32_MIN, INT32_MAX, -1, 0, 1},  // the ends of int
        {20, 0, 0, 0, INT32_MIN, -3},
    };
    const auto filled = [](const char* form, auto... v) {
        char text[128];
        const int n = std::snprintf(text, sizeof(text), form, v...);
        std::string out(text, static_cast<size_t>(n));
        for (char& ch : out) ch = ch == ' ' ? '0' : ch;
        return out;
    };
    for (const Case& c : cases) {
        const KeyCase k{"edge", 0, c.level, 0, c.level, c.b1, c.b2, c.b3, c.b4, 0, 0, c.keyFlag, "", "", "", 0, "", ""};
        const CZVDBID id = MakeId(k);
        const std::string rid = filled("%1d%2d%4d%2d%2d%2d", 1, c.level, c.b1, c.b2, c.b3, c.b4);
        const std::string cid =
            filled("%1d%2d%4d%2d%2d%2d%1d", 1, c.level, c.b1, c.b2, c.b3, c.b4, c.keyFlag != 0 ? 1 : 0);
        EXPECT_EQ(Build(id, "GetMapRID", 0), rid) << c.b1;
        EXPECT_EQ(Build(id, "GetMapCID", 0), cid) << c.b1;
        std::string list = "x,";
        id.AppendMapRID(list);
        EXPECT_EQ(list, "x," + rid) << c.b1;
    }
}

TEST(ZVDBIDKeys, FreshIdAndVersionTexts) {
    CZVDBID id;
    EXPECT_EQ(id.m_cLevelGroup, -1);
    EXPECT_EQ(id.m_cViewLevel, -1);
    EXPECT_EQ(id.m_nQueryType, -1);
    EXPECT_TRUE(id.m_rcBound.IsRectEmpty());
    EXPECT_EQ(Build(id, "GetMapCID", 0), "1-100000000000");
    id.m_nITSVer = 42;
    id.m_nITDVer = -7;
    CVString key;
    id.GetITSVer(key);
    EXPECT_EQ(Utf8(key), "42");
    id.GetITDVer(key);
    EXPECT_EQ(Utf8(key), "-7");
}

// An id with every compared field set away from its reset value.
CZVDBID Populated() {
    CZVDBID id;
    id.m_nVersion = 3;
    id.m_nITSVer = 4;
    id.m_nITDVer = 5;
    id.m_nITPeriod = 6;
    id.m_nIdKind = 1;
    id.m_cIdClass = 4;
    id.m_cLevelGroup = 2;
    id.m_cGroupFirstLevel = 15;
    id.m_cDataLevel = 16;
    id.m_cReqLevel = 17;
    id.m_cViewLevel = 17;
    id.m_cDrawLevel = 17;
    id.m_nBlock1 = 100;
    id.m_nBlock2 = 1;
    id.m_nBlock3 = 2;
    id.m_nBlock4 = 3;
    id.m_nCol = 8;
    id.m_nRow = 9;
    id.m_strSubMapID = "sub";
    id.m_rcBound.SetRect(0, 10, 10, 0);
    id.m_strSpare = "spare";
    id.m_nSpare = 77;
    id.m_strBuildingID = "b1";
    id.m_strFloor = "F2";
    id.m_nKeyFlag = 1;
    id.m_nQueryType = 4112;
    id.m_mapKV.SetAt(1, 10);
    id.m_nIndoorWord = 5;
    id.m_nSceneType = 2;
    return id;
}

TEST(ZVDBIDCompare, IgnoredAndComparedFields) {
    const CZVDBID base = Populated();
    struct Change {
        const char* field;
        std::function<void(CZVDBID&)> apply;
        bool stillEqual;
    };
    const Change changes[] = {
        {"traffic status version", [](CZVDBID& x) { x.m_nITSVer = 99; }, true},
        {"view level", [](CZVDBID& x) { x.m_cViewLevel = 3; }, true},
        {"spare word", [](CZVDBID& x) { x.m_nSpare = 1; }, true},
        {"key flag", [](CZVDBID& x) { x.m_nKeyFlag = 0; }, true},
        {"query type", [](CZVDBID& x) { x.m_nQueryType = 1; }, true},
        {"table", [](CZVDBID& x) { x.m_mapKV.SetAt(2, 20); }, true},
        {"indoor word", [](CZVDBID& x) { x.m_nIndoorWord = 0; }, true},
        {"scene type", [](CZVDBID& x) { x.m_nSceneType = 9; }, true},
        {"version", [](CZVDBID& x) { x.m_nVersion = 0; }, false},
        {"traffic data version", [](CZVDBID& x) { x.m_nITDVer = 0; }, false},
        {"traffic period", [](CZVDBID& x) { x.m_nITPeriod = 0; }, false},
        {"id kind", [](CZVDBID& x) { x.m_nIdKind = 4112; }, false},
        {"level group", [](CZVDBID& x) { x.m_cLevelGroup = -1; }, false},
        {"draw level", [](CZVDBID& x) { x.m_cDrawLevel = 0; }, false},
        {"block 4", [](CZVDBID& x) { x.m_nBlock4 = 0; }, false},
        {"row", [](CZVDBID& x) { x.m_nRow = 0; }, false},
        {"sub-map id", [](CZVDBID& x) { x.m_strSubMapID = "other"; }, false},
        {"bound", [](CZVDBID& x) { x.m_rcBound.bottom = -1; }, false},
        {"spare text", [](CZVDBID& x) { x.m_strSpare = ""; }, false},
        {"building id", [](CZVDBID& x) { x.m_strBuildingID = "b2"; }, false},
        {"floor", [](CZVDBID& x) { x.m_strFloor = "F3"; }, false},
    };
    for (const Change& c : changes) {
        CZVDBID other;
        other = base;
        ASSERT_TRUE(other == base) << c.field;
        c.apply(other);
        EXPECT_EQ(other == base, c.stillEqual) << c.field;
        EXPECT_EQ(other != base, !c.stillEqual) << c.field;
    }
}

TEST(ZVDBIDCopy, CopyDropsSpareTextAndTableAssignKeepsThem) {
    const CZVDBID src = Populated();
    CZVDBID copied(src);
    EXPECT_TRUE(copied.m_strSpare.IsEmpty());
    EXPECT_TRUE(copied.m_mapKV.IsEmpty());
    EXPECT_EQ(copied.m_strBuildingID.Compare(src.m_strBuildingID), 0);
    EXPECT_EQ(copied.m_nKeyFlag, 1u);
    EXPECT_FALSE(copied == src);  // the spare text is compared

    CZVDBID assigned;
    assigned.m_mapKV.SetAt(1, 99);  // overwritten by the source's entry
    assigned.m_mapKV.SetAt(7, 70);  // kept: the source lacks it
    assigned = src;
    EXPECT_TRUE(assigned == src);
    EXPECT_EQ(assigned.m_strSpare.Compare(src.m_strSpare), 0);
    unsigned long v = 0;
    EXPECT_TRUE(assigned.m_mapKV.Lookup(1, v));
    EXPECT_EQ(v, 10u);
    EXPECT_TRUE(assigned.m_mapKV.Lookup(7, v));
    EXPECT_EQ(v, 70u);

    CZVDBID& self = assigned;
    assigned = self;
    EXPECT_TRUE(assigned == src);
}

// Empty texts are skipped on assignment: a text must still follow its source
// both ways (filled over empty, empty over filled).
TEST(ZVDBIDCopy, AssignedTextsFollowTheSourceEitherWay) {
    struct Text {
        const char* field;
        CVString CZVDBID::*member;
    };
    const Text texts[] = {
        {"sub-map id", &CZVDBID::m_strSubMapID},
        {"spare text", &CZVDBID::m_strSpare},
        {"building id", &CZVDBID::m_strBuildingID},
        {"floor", &CZVDBID::m_strFloor},
    };
    const CZVDBID filled = Populated();
    const CZVDBID empty;
    for (const Text& t : texts) {
        CZVDBID id = Populated();
        id = empty;
        EXPECT_TRUE((id.*t.member).IsEmpty()) << t.field;
        id = filled;
        EXPECT_EQ((id.*t.member).Compare(filled.*t.member), 0) << t.field;
        id = filled;  // filled over the same text
        EXPECT_EQ((id.*t.member).Compare(filled.*t.member), 0) << t.field;
    }
    CZVDBID id = Populated();
    id = empty;
    EXPECT_TRUE(id == empty);
}

TEST(ZVDBIDCopy, ReleaseKeepsSubMapSpareTableAndScene) {
    CZVDBID id = Populated();
    id.Release();
    EXPECT_EQ(id.m_nVersion, 0);
    EXPECT_EQ(id.m_cLevelGroup, -1);
    EXPECT_EQ(id.m_nQueryType, -1);
    EXPECT_TRUE(id.m_strBuildingID.IsEmpty());
    EXPECT_TRUE(id.m_strFloor.IsEmpty());
    EXPECT_TRUE(id.m_rcBound.IsRectNull());
    EXPECT_EQ(id.m_nSpare, 0u);
    EXPECT_FALSE(id.m_strSubMapID.IsEmpty());
    EXPECT_FALSE(id.m_strSpare.IsEmpty());
    EXPECT_FALSE(id.m_mapKV.IsEmpty());
    EXPECT_EQ(id.m_nSceneType, 2u);
}

TEST(ZVDBIDSameRequest, EachKindComparesItsFields) {
    using Test = bool (CZVDBID::*)(CZVDBID const*) const;
    struct Row {
        const char* test;
        Test fn;
        std::function<void(CZVDBID&)> ignored;  // still the same request
        std::function<void(CZVDBID&)> compared; // no longer the same
    };
    const Row rows[] = {
        {"map", &CZVDBID::IsEMapRID, [](CZVDBID& x) { x.m_cReqLevel = 1; }, [](CZVDBID& x) { x.m_nBlock3 = 0; }},
        {"map version", &CZVDBID::IsEMapRID, [](CZVDBID& x) { x.m_nCol = 1; }, [](CZVDBID& x) { x.m_nVersion = 0; }},
        {"traffic", &CZVDBID::IsEITSRID, [](CZVDBID& x) { x.m_nBlock1 = 0; }, [](CZVDBID& x) { x.m_nITSVer = 0; }},
        {"traffic period", &CZVDBID::IsEITSRID, [](CZVDBID& x) { x.m_cDataLevel = 0; },
         [](CZVDBID& x) { x.m_nITPeriod = 0; }},
        {"dom", &CZVDBID::IsEDOMRID, [](CZVDBID& x) { x.m_nBlock1 = 0; }, [](CZVDBID& x) { x.m_cReqLevel = 0; }},
        {"footmark", &CZVDBID::IsEFootMarkID, [](CZVDBID& x) { x.m_nVersion = 0; },
         [](CZVDBID& x) { x.m_cDataLevel = 0; }},
        {"street grid", &CZVDBID::IsESSGRID, [](CZVDBID& x) { x.m_cDataLevel = 0; }, [](CZVDBID& x) { x.m_nCol = 0; }},
        {"indoor map", &CZVDBID::IsEIDMRID, [](CZVDBID& x) { x.m_strFloor = ""; },
         [](CZVDBID& x) { x.m_cDataLevel = 0; }},
        {"indoor", &CZVDBID::IsEIDRRID, [](CZVDBID& x) { x.m_cDataLevel = 0; },
         [](CZVDBID& x) { x.m_strFloor = "F9"; }},
        {"indoor building", &CZVDBID::IsEIDRRID, [](CZVDBID& x) { x.m_nCol = 0; },
         [](CZVDBID& x) { x.m_strBuildingID = "b9"; }},
        {"street data", &CZVDBID::IsESSDRID, [](CZVDBID& x) { x.m_nVersion = 0; },
         [](CZVDBID& x) { x.m_nIdKind = 0; }},
        {"street data map", &CZVDBID::IsESSDRID, [](CZVDBID& x) { x.m_nBlock1 = 0; },
         [](CZVDBID& x) { x.m_strSubMapID = "x"; }},
    };
    const CZVDBID base = Populated();
    for (const Row& r : rows) {
        EXPECT_FALSE((base.*r.fn)(nullptr)) << r.test;
        EXPECT_TRUE((base.*r.fn)(&base)) << r.test;
        CZVDBID a(base);
        r.ignored(a);
        EXPECT_TRUE((base.*r.fn)(&a)) << r.test;
        CZVDBID b(base);
        r.compared(b);
        EXPECT_FALSE((base.*r.fn)(&b)) << r.test;
    }
}

}  // namespace

}  // namespace vd_id
