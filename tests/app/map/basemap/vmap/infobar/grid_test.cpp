// The bar grid: block ids and keys of a rectangle, held to grid.py's bar
// table, and the sub-engine's id sets (nearest first, memoised).
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/infobar/ZVDEDataBar.h"
#include "bar_support.h"

using namespace _tavmo_framework;

namespace {

std::string BarKey(const CZVDBID& id) {
    CVString key;
    id.GetBarRID(key);
    return vitest::Narrow(key);
}

std::vector<CZVDBID> GridIds(int level, int l, int t, int r, int b) {
    CVRect rect(l, t, r, b);
    CZVDBBarIDArray ids;
    CCZVDEBARID_Query(static_cast<unsigned short>(level), &rect, ids, 0, 0);
    return std::vector<CZVDBID>(ids.GetData(), ids.GetData() + ids.GetSize());
}

tagQuadrangle Quad(int l, int t, int r, int b) { return tagQuadrangle{l, t, r, t, r, b, l, b}; }

}  // namespace

TEST(BarGrid, PointBlockAndKeyAcrossTheBand) {
    struct Case {
        int level;
        int ids;
        const char* key;
    };
    const Case cases[] = {{16, 1, "1188256000000"}, {18, 1, "1188256000000"}, {22, 1, "1188256000000"},
                          {2, 0, ""},  {23, 0, ""}};
    for (const Case& c : cases) {
        std::vector<CZVDBID> ids = GridIds(c.level, 1000, 1001, 1001, 1000);
        ASSERT_EQ(static_cast<size_t>(c.ids), ids.size()) << c.level;
        if (!c.ids) continue;
        const CZVDBID& id = ids[0];
        EXPECT_EQ(8256, id.m_nBlock1);
        EXPECT_EQ(0, id.m_nBlock2 + id.m_nBlock3 + id.m_nBlock4);
        EXPECT_EQ(18, id.m_cDataLevel);
        EXPECT_EQ(0, id.m_cLevelGroup);
        EXPECT_EQ(16, id.m_cGroupFirstLevel);
        EXPECT_EQ(c.level, id.m_cReqLevel);
        EXPECT_EQ(0x1000006, id.m_nIdKind);
        EXPECT_EQ(4, id.m_cIdClass);
        EXPECT_EQ(c.key, BarKey(id)) << c.level;
        EXPECT_TRUE(id.m_rcBound.left <= 1000 && id.m_rcBound.right > 1000 && id.m_rcBound.bottom <= 1000 &&
                    id.m_rcBound.top > 1000);
    }
}

TEST(BarGrid, SubEngineSetsAreNearestFirstAndMemoised) {
    CZVDEDataBar engine;
    // 3 x 2 blocks of 1024: the centre lies in the middle column's upper row.
    tagQuadrangle q = Quad(100, 1900, 2900, 10);
    CZVDEDataBar::IDArray ids;
    ASSERT_EQ(1, engine.GetIDSet(18, &q, ids, 0, nullptr));
    ASSERT_EQ(6, ids.GetSize());
    const CVPoint centre(1500, 955);
    for (int i = 1; i < ids.GetSize(); ++i)
        EXPECT_LE(CZVMTBARCallBack_Compare_ID(&ids[i - 1], &ids[i], &centre), 0) << i;
    EXPECT_TRUE(ids[0].m_rcBound.left <= 1500 && ids[0].m_rcBound.right > 1500 && ids[0].m_rcBound.bottom <= 955 &&
                ids[0].m_rcBound.top > 955);
    // A filled array is refused; the same view again gives the same set.
    EXPECT_EQ(0, engine.GetIDSet(18, &q, ids, 0, nullptr));
    CZVDEDataBar::IDArray again;
    ASSERT_EQ(1, engine.GetIDSet(18, &q, again, 0, nullptr));
    ASSERT_EQ(ids.GetSize(), again.GetSize());
    for (int i = 0; i < ids.GetSize(); ++i) EXPECT_EQ(BarKey(ids[i]), BarKey(again[i]));
    // Across the world's east edge both pieces give blocks.
    tagQuadrangle edge = Quad(20037000, 1000, 20038000, 0);
    CZVDEDataBar::IDArray split;
    ASSERT_EQ(1, engine.GetIDSet(18, &edge, split, 0, nullptr));
    bool west = false, east = false;
    for (int i = 0; i < split.GetSize(); ++i) {
        west = west || split[i].m_rcBound.left < 0;
        east = east || split[i].m_rcBound.right > 0;
    }
    EXPECT_TRUE(west && east);
    CZVDEDataBar::IDArray none;
    EXPECT_EQ(1, engine.IsExisted(none));
}

TEST(BarGrid, RandomRectanglesEqualGridPy) {
    std::mt19937 rng(185);
    std::uniform_int_distribution<int> level(1, 24), span(1, 40000), big(1, 3000000);
    std::uniform_int_distribution<int> at(-34000000, 34000000);
    std::ostringstream cases;
    std::vector<std::vector<CZVDBID>> ours;
    for (int i = 0; i < 300; ++i) {
        const int lv = level(rng);
        const int l = at(rng), b = at(rng);
        const int w = i % 3 ? span(rng) : big(rng), h = i % 3 ? span(rng) : big(rng);
        cases << "{\"level\":" << lv << ",\"rect\":[" << l << "," << b + h << "," << l + w << "," << b
              << "],\"format\":\"bar\"}\n";
        ours.push_back(GridIds(lv, l, b + h, l + w, b));
    }
    const std::string script = bartest::Source() + "/tools/tilegen/grid.py";
    ::TempDir dir;
    WriteFileBytes(dir / "cases", cases.str());
    const std::vector<std::string> lines = vitest::CommandLines("python3 " + bartest::Quote(script) +
                                                                " --batch < " + bartest::Quote(dir / "cases"));
    ASSERT_EQ(ours.size(), lines.size());
    int compared = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The ids as grid.py prints them: blocks, bound and the bar key.
        std::ostringstream mine;
        mine << "\"ids\":[";
        for (size_t k = 0; k < ours[i].size(); ++k) {
            const CZVDBID& id = ours[i][k];
            const CVRect& r = id.m_rcBound;
            mine << (k ? "," : "") << "{\"group\":" << int(id.m_cLevelGroup) << ",\"first\":"
                 << int(id.m_cGroupFirstLevel) << ",\"data\":" << int(id.m_cDataLevel) << ",\"req\":"
                 << int(id.m_cReqLevel) << ",\"view\":" << int(id.m_cViewLevel) << ",\"blocks\":[" << id.m_nBlock1
                 << "," << id.m_nBlock2 << "," << id.m_nBlock3 << "," << id.m_nBlock4 << "],\"bound\":[" << r.left
                 << "," << r.top << "," << r.right << "," << r.bottom << "],\"bar\":\"" << BarKey(id) << "\"}";
        }
        mine << "]";
        const size_t from = lines[i].find("\"ids\":[");
        ASSERT_NE(std::string::npos, from) << lines[i];
        std::string theirs = lines[i].substr(from);
        theirs = theirs.substr(0, theirs.size() - 1);  // the closing brace of the result
        EXPECT_EQ(mine.str(), theirs) << "case " << i;
        compared += !ours[i].empty();
    }
    EXPECT_GT(compared, 100);
}
