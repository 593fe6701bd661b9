// Tile ids of a view against tools/tilegen/grid.py, written from the grid
// tables alone, plus the cases the map engine relies on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/dataengine/common/ZVMDID.h"
#include "support/vitest/command.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr int kHalf = 1 << 25;

struct Case {
    int level;
    CVRect rect;
    int coarser;
    int skip;
    unsigned margins[4];
    int keyFlag;
    int format;
};

std::string Utf8(CVString const& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += char(s[i]);
    return out;
}

std::string Json(CVRect const& r) {
    std::ostringstream o;
    o << "[" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "]";
    return o.str();
}

std::string CaseJson(Case const& c, CVPoint const& p) {
    std::ostringstream o;
    o << "{\"level\":" << c.level << ",\"rect\":" << Json(c.rect) << ",\"coarser\":" << c.coarser
      << ",\"skip\":" << c.skip << ",\"margins\":[" << c.margins[0] << "," << c.margins[1] << "," << c.margins[2]
      << "," << c.margins[3] << "],\"key_flag\":" << c.keyFlag << ",\"format\":" << c.format << ",\"point\":["
      << p.x << "," << p.y << "]}";
    return o.str();
}

int64_t Distance(CVPoint const& p, CVRect const& r) {
    int64_t cx = int64_t(r.left) + ((int64_t(r.right) - r.left) >> 1);
    int64_t cy = int64_t(r.bottom) + ((int64_t(r.top) - r.bottom) >> 1);
    return std::llabs(p.x - cx) + std::llabs(p.y - cy);
}

// The engine's answer in the text grid.py prints, ids sorted with the sorter.
std::string ResultJson(int result, CVRect const& aligned, CVArray<CZVDBID>& ids, CVPoint p) {
    std::ostringstream o;
    o << "{\"result\":" << result << ",\"aligned\":" << (result ? Json(aligned) : std::string("null"))
      << ",\"ids\":[";
    for (int i = 0; i < ids.GetSize(); ++i) {
        CZVDBID const& id = ids[i];
        CVString rid, cid;
        id.GetMapRID(rid);
        id.GetMapCID(cid);
        o << (i ? "," : "") << "{\"group\":" << int(id.m_cLevelGroup) << ",\"first\":" << int(id.m_cGroupFirstLevel)
          << ",\"data\":" << int(id.m_cDataLevel) << ",\"req\":" << int(id.m_cReqLevel)
          << ",\"view\":" << int(id.m_cViewLevel) << ",\"blocks\":[" << id.m_nBlock1 << "," << id.m_nBlock2 << ","
          << id.m_nBlock3 << "," << id.m_nBlock4 << "],\"bound\":" << Json(id.m_rcBound) << ",\"rid\":\""
          << Utf8(rid) << "\",\"cid\":\"" << Utf8(cid) << "\"}";
    }
    o << "],\"distances\":[";
    if (ids.GetSize() > 0) {
        CZVMTQSorter sorter;
        sorter.QSort(ids.GetData(), unsigned(ids.GetSize()), sizeof(CZVDBID), &p, CZVMTCallBack_Compare_ID);
    }
    for (int i = 0; i < ids.GetSize(); ++i) o << (i ? "," : "") << Distance(p, ids[i].m_rcBound);
    o << "]}";
    return o.str();
}

std::string EngineJson(Case const& c, CVPoint p) {
    CVArray<CZVDBID> ids;
    CVRect aligned(0, 0, 0, 0);
    unsigned packed = 0;
    PackSide(packed, c.margins[0], c.margins[1], c.margins[2], c.margins[3]);
    CVRect rect = c.rect;
    int result = CZVMDID_Query(static_cast<unsigned short>(c.level), &rect, ids, static_cast<unsigned short>(c.coarser),
                               c.skip, packed, &aligned, c.keyFlag, c.format == 2000);
    return ResultJson(result, aligned, ids, p);
}

std::vector<std::string> RunGridPy(std::vector<std::string> const& cases) {
    char const* src = std::getenv("VI_SOURCE_DIR");
    std::string root = src ? src : "../../../../../..";
    std::string in = testing::TempDir() + std::to_string(getpid()) + "_grid_cases.jsonl";
    std::ofstream(in) << [&] {
        std::string all;
        for (auto const& c : cases) all += c + "\n";
        return all;
    }();
    return vitest::CommandLines("python3 " + root + "/tools/tilegen/grid.py --batch < " + in);
}

// A random view at levels 3 to 22 spanning from a few units to a few tiles
// of its level, its corner up to edge units past the world's, margins below
// marginCount on a third of the sides, coarser rows, skipping, key flags
// and both tables.
Case RandomCase(std::mt19937& rng, int edge, unsigned marginCount) {
    Case c{};
    c.level = 3 + int(rng() % 20);
    int span = int(rng() % (1u << (28 - c.level))) + 1;
    int x = int(rng() % (2u * kHalf + 2u * unsigned(edge))) - kHalf - edge;
    int y = int(rng() % (2u * kHalf + 2u * unsigned(edge))) - kHalf - edge;
    int h = int(rng() % unsigned(span)) + 1;
    c.rect = CVRect(x, y + h, x + span, y);
    c.coarser = (rng() % 4 == 0) ? 1 : 0;
    c.skip = (rng() % 4 == 0) ? 1 : 0;
    for (unsigned& m : c.margins) m = (rng() % 3 == 0) ? rng() % marginCount : 0;
    c.keyFlag = int(rng() % 2);
    c.format = (rng() % 2) ? 2000 : 4000;
    return c;
}

TEST(TileIdTest, EqualsGridOracleForRandomViews) {
    std::mt19937 rng(20261215);
    std::vector<Case> cases;
    std::vector<CVPoint> points;
    for (int i = 0; i < 500; ++i) {
        // Some crossing the world's edge.
        Case const c = RandomCase(rng, 4096, 3);
        cases.push_back(c);
        points.emplace_back(c.rect.left + c.rect.Width() / 3, c.rect.bottom + c.rect.Height() / 2);
    }
    std::vector<std::string> in;
    for (size_t i = 0; i < cases.size(); ++i) in.push_back(CaseJson(cases[i], points[i]));
    std::vector<std::string> expected = RunGridPy(in);
    ASSERT_EQ(expected.size(), cases.size()) << "grid.py did not answer every case (VI_SOURCE_DIR set?)";
    int produced = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string got = EngineJson(cases[i], points[i]);
        produced += got.rfind("{\"result\":1", 0) == 0;
        ASSERT_EQ(got, expected[i]) << "case " << in[i];
    }
    EXPECT_GT(produced, 300);
}

struct QueryRow {
    char const* name;
    int level;
    CVRect rect;
    int coarser;
    int skip;
    int format2000;
    int result;
    int group;     // of the first id
    int reqLevel;  // of the first id
};

TEST(TileIdTest, LevelGroupsAndCoarserRows) {
    QueryRow const rows[] = {
        {"level 2 is in no group", 2, CVRect(0, 100, 100, 0), 0, 0, 0, 0, 0, 0},
        {"level 23 is in no group", 23, CVRect(0, 100, 100, 0), 0, 0, 1, 0, 0, 0},
        {"level 3 takes the last row (4000)", 3, CVRect(0, 100, 100, 0), 0, 0, 0, 1, 8, 3},
        {"level 3 takes the last row (2000)", 3, CVRect(0, 100, 100, 0), 0, 0, 1, 1, 7, 3},
        {"level 16 in table 4000", 16, CVRect(0, 100, 100, 0), 0, 0, 0, 1, 1, 16},
        {"level 16 in table 2000", 16, CVRect(0, 100, 100, 0), 0, 0, 1, 1, 0, 16},
        {"coarser 1 from 18", 18, CVRect(0, 100, 100, 0), 1, 1, 0, 1, 1, 17},
        {"skip own group at its first level", 18, CVRect(0, 100, 100, 0), 0, 1, 0, 0, 0, 0},
        {"skip own group inside the group", 19, CVRect(0, 100, 100, 0), 0, 1, 0, 1, 0, 19},
        {"coarser beyond the last row", 3, CVRect(0, 100, 100, 0), 1, 0, 0, 0, 0, 0},
        {"empty rect", 18, CVRect(5, 100, 5, 0), 0, 0, 0, 0, 0, 0},
        {"upside-down rect", 18, CVRect(0, 0, 100, 100), 0, 0, 0, 0, 0, 0},
        {"outside the world", 18, CVRect(kHalf + 10, 100, kHalf + 20, 0), 0, 0, 0, 0, 0, 0},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        CVArray<CZVDBID> ids;
        CVRect rect = r.rect;
        ASSERT_EQ(CZVMDID_Query(static_cast<unsigned short>(r.level), &rect, ids, static_cast<unsigned short>(r.coarser),
                                r.skip, 0, nullptr, 0, r.format2000),
                  r.result);
        if (!r.result) continue;
        EXPECT_EQ(ids[0].m_cLevelGroup, r.group);
        EXPECT_EQ(ids[0].m_cReqLevel, r.reqLevel);
        EXPECT_EQ(ids[0].m_cViewLevel, r.level);
        EXPECT_EQ(ids[0].m_nIdKind, 1);
        EXPECT_EQ(ids[0].m_cIdClass, 4);
    }
    CVArray<CZVDBID> ids;
    EXPECT_EQ(CZVMDID_Query(18, nullptr, ids, 0, 0, 0, nullptr, 0, 0), 0);
}

TEST(TileIdTest, AlignedTilesMarginsAndCap) {
    CVArray<CZVDBID> ids;
    CVRect rect(1, 513, 513, 1), aligned;
    ASSERT_EQ(CZVMDID_Query(18, &rect, ids, 0, 0, 0, &aligned, 0, 0), 1);
    EXPECT_EQ(ids.GetSize(), 4);
    EXPECT_EQ(aligned, CVRect(0, 1024, 1024, 0));

    // An exactly aligned tile yields itself only; margins 1 add a ring of eight.
    CVRect tile(0, 512, 512, 0);
    ASSERT_EQ(CZVMDID_Query(18, &tile, ids, 0, 0, 0, nullptr, 0, 0), 1);
    EXPECT_EQ(ids.GetSize(), 1);
    unsigned m = 0;
    PackSide(m, 1, 1, 1, 1);
    ASSERT_EQ(CZVMDID_Query(18, &tile, ids, 0, 0, m, nullptr, 0, 0), 1);
    EXPECT_EQ(ids.GetSize(), 9);
    EXPECT_EQ(ids[0].m_rcBound, CVRect(-512, 0, 0, -512));

    // Margins reach beyond the world's edge.
    CVRect corner(kHalf - 512, kHalf, kHalf, kHalf - 512);
    ASSERT_EQ(CZVMDID_Query(18, &corner, ids, 0, 0, m, nullptr, 0, 0), 1);
    EXPECT_EQ(ids.GetSize(), 9);
    EXPECT_EQ(ids[8].m_rcBound.right, kHalf + 512);

    // 30 x 30 tiles: the first 500, southern rows first.
    CVRect big(0, 30 * 512, 30 * 512, 0);
    ASSERT_EQ(CZVMDID_Query(18, &big, ids, 0, 0, 0, nullptr, 0, 0), 1);
    ASSERT_EQ(ids.GetSize(), 500);
    EXPECT_EQ(ids[0].m_rcBound, CVRect(0, 512, 512, 0));
    EXPECT_EQ(ids[499].m_rcBound.bottom, 16 * 512);
    EXPECT_EQ(ids[499].m_rcBound.left, 19 * 512);

    // The widest margins on the coarsest grid stay inside the int range.
    PackSide(m, 255, 255, 255, 255);
    CVRect any(0, 100, 100, 0);
    ASSERT_EQ(CZVMDID_Query(3, &any, ids, 0, 0, m, nullptr, 0, 0), 1);
    for (int i = 0; i < ids.GetSize(); ++i) EXPECT_LT(ids[i].m_rcBound.left, ids[i].m_rcBound.right);
}

TEST(TileIdTest, ReusedArrayHoldsOnlyFreshIds) {
    CVArray<CZVDBID> ids, fresh;
    CVRect big(0, 30 * 512, 30 * 512, 0), small(0, 1024, 1024, 0);
    ASSERT_EQ(CZVMDID_Query(18, &big, ids, 0, 0, 0, nullptr, 0, 0), 1);
    for (int i = 0; i < ids.GetSize(); ++i) {
        ids[i].m_nVersion = 7;
        ids[i].m_strSubMapID = CVString("old");
        ids[i].m_mapKV.SetAt(1, 2);
    }
    ASSERT_EQ(CZVMDID_Query(16, &small, ids, 0, 0, 0, nullptr, 1, 0), 1);
    ASSERT_EQ(CZVMDID_Query(16, &small, fresh, 0, 0, 0, nullptr, 1, 0), 1);
    ASSERT_EQ(ids.GetSize(), fresh.GetSize());
    for (int i = 0; i < ids.GetSize(); ++i) {
        EXPECT_TRUE(ids[i] == fresh[i]);
        EXPECT_EQ(ids[i].m_nVersion, 0);
        EXPECT_TRUE(ids[i].m_strSubMapID.IsEmpty());
        EXPECT_EQ(ids[i].m_mapKV.GetCount(), 0);
        EXPECT_EQ(ids[i].m_nKeyFlag, 1u);
    }
    CVRect outside(kHalf + 10, 100, kHalf + 20, 0);
    EXPECT_EQ(CZVMDID_Query(18, &outside, ids, 0, 0, 0, nullptr, 0, 0), 0);
}

// Worlds cut into odd counts, off the origin, with margins reaching past
// their edges: divisions that are no shifts, of offsets of either sign.
TEST(TileIdTest, ExplicitGridsEqualGridOracle) {
    std::mt19937 rng(20261216);
    std::vector<std::string> in;
    std::vector<std::string> got;
    int produced = 0;
    for (int i = 0; i < 200; ++i) {
        int counts[8];
        for (int& n : counts) n = 1 + int(rng() % 7);
        int const wl = int(rng() % 200001) - 100000, wb = int(rng() % 200001) - 100000;
        int const ww = 5000 + int(rng() % 400000), wh = 5000 + int(rng() % 400000);
        CVRect world(wl, wb + wh, wl + ww, wb);
        int const x = wl - 2000 + int(rng() % unsigned(ww + 4000)), y = wb - 2000 + int(rng() % unsigned(wh + 4000));
        // Up to a few tiles across.
        int const tileW = ww / (counts[0] * counts[2] * counts[4] * counts[6]) + 1;
        int const tileH = wh / (counts[1] * counts[3] * counts[5] * counts[7]) + 1;
        int const span = 1 + int(rng() % unsigned(5 * tileW)), h = 1 + int(rng() % unsigned(5 * tileH));
        CVRect rect(x, y + h, x + span, y);
        unsigned m[4];
        for (unsigned& v : m) v = rng() % 3;
        unsigned packed = 0;
        PackSide(packed, m[0], m[1], m[2], m[3]);
        int const keyFlag = int(rng() % 2);
        CVPoint p(x + span / 2, y + h / 3);
        std::ostringstream c;
        c << "{\"level\":7,\"rect\":" << Json(rect) << ",\"margins\":[" << m[0] << "," << m[1] << "," << m[2] << ","
          << m[3] << "],\"key_flag\":" << keyFlag << ",\"point\":[" << p.x << "," << p.y << "],\"grid\":{\"world\":"
          << Json(world) << ",\"counts\":[";
        for (int k = 0; k < 8; ++k) c << (k ? "," : "") << counts[k];
        c << "],\"group\":2,\"first\":6,\"data\":7,\"req\":7}}";
        in.push_back(c.str());
        CVArray<CZVDBID> ids;
        CVRect aligned(0, 0, 0, 0);
        int const result = CZVMDID_GetID(7, &rect, 2, 6, 7, 7, &world, counts[0], counts[1], counts[2], counts[3],
                                         counts[4], counts[5], counts[6], counts[7], ids, packed, &aligned, keyFlag);
        got.push_back(ResultJson(result, aligned, ids, p));
        produced += result;
    }
    std::vector<std::string> expected = RunGridPy(in);
    ASSERT_EQ(expected.size(), in.size()) << "grid.py did not answer every case (VI_SOURCE_DIR set?)";
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "case " << in[i];
    EXPECT_GT(produced, 150);
}

// Every field, those operator== leaves out included.
void ExpectSameId(CZVDBID const& a, CZVDBID const& b) {
    EXPECT_EQ(a.m_nVersion, b.m_nVersion);
    EXPECT_EQ(a.m_nITSVer, b.m_nITSVer);
    EXPECT_EQ(a.m_nITDVer, b.m_nITDVer);
    EXPECT_EQ(a.m_nITPeriod, b.m_nITPeriod);
    EXPECT_EQ(a.m_nIdKind, b.m_nIdKind);
    EXPECT_EQ(a.m_cIdClass, b.m_cIdClass);
    EXPECT_EQ(a.m_cLevelGroup, b.m_cLevelGroup);
    EXPECT_EQ(a.m_cGroupFirstLevel, b.m_cGroupFirstLevel);
    EXPECT_EQ(a.m_cDataLevel, b.m_cDataLevel);
    EXPECT_EQ(a.m_cReqLevel, b.m_cReqLevel);
    EXPECT_EQ(a.m_cViewLevel, b.m_cViewLevel);
    EXPECT_EQ(a.m_cDrawLevel, b.m_cDrawLevel);
    EXPECT_EQ(a.m_nBlock1, b.m_nBlock1);
    EXPECT_EQ(a.m_nBlock2, b.m_nBlock2);
    EXPECT_EQ(a.m_nBlock3, b.m_nBlock3);
    EXPECT_EQ(a.m_nBlock4, b.m_nBlock4);
    EXPECT_EQ(a.m_nCol, b.m_nCol);
    EXPECT_EQ(a.m_nRow, b.m_nRow);
    EXPECT_TRUE(a.m_strSubMapID == b.m_strSubMapID);
    EXPECT_EQ(a.m_rcBound, b.m_rcBound);
    EXPECT_TRUE(a.m_strSpare == b.m_strSpare);
    EXPECT_EQ(a.m_nSpare, b.m_nSpare);
    EXPECT_TRUE(a.m_strBuildingID == b.m_strBuildingID);
    EXPECT_TRUE(a.m_strFloor == b.m_strFloor);
    EXPECT_EQ(a.m_nKeyFlag, b.m_nKeyFlag);
    EXPECT_EQ(a.m_nQueryType, b.m_nQueryType);
    EXPECT_EQ(a.m_mapKV.GetCount(), b.m_mapKV.GetCount());
    EXPECT_EQ(a.m_nIndoorWord, b.m_nIndoorWord);
    EXPECT_EQ(a.m_nSceneType, b.m_nSceneType);
}

// A reused array is overwritten in place: every field of a reused id, those
// operator== leaves out included, ends as in an id made fresh.
TEST(TileIdTest, ReusedIdsEqualFreshOnesInEveryField) {
    CVArray<CZVDBID> ids, fresh;
    CVRect rect(0, 8 * 512, 8 * 512, 0);
    ASSERT_EQ(CZVMDID_Query(18, &rect, ids, 0, 0, 0, nullptr, 0, 0), 1);
    for (int i = 0; i < ids.GetSize(); ++i) {
        CZVDBID& id = ids[i];
        id.m_nVersion = id.m_nITSVer = id.m_nITDVer = id.m_nITPeriod = 9;
        id.m_nIdKind = 4112;
        id.m_cIdClass = id.m_cLevelGroup = id.m_cGroupFirstLevel = id.m_cDataLevel = 9;
        id.m_cReqLevel = id.m_cViewLevel = id.m_cDrawLevel = 9;
        id.m_nBlock1 = id.m_nBlock2 = id.m_nBlock3 = id.m_nBlock4 = id.m_nCol = id.m_nRow = 9;
        id.m_strSubMapID = CVString("sub");
        id.m_rcBound = CVRect(9, 9, 9, 9);
        id.m_strSpare = CVString("spare");
        id.m_nSpare = 9;
        id.m_strBuildingID = CVString("building");
        id.m_strFloor = CVString("F1");
        id.m_nKeyFlag = 9;
        id.m_nQueryType = 9;
        id.m_mapKV.SetAt(1, 2);
        id.m_nIndoorWord = 9;
        id.m_nSceneType = 9;
    }
    CVRect small(512, 3 * 512, 3 * 512, 512);
    ASSERT_EQ(CZVMDID_Query(18, &small, ids, 0, 0, 0, nullptr, 1, 0), 1);
    ASSERT_EQ(CZVMDID_Query(18, &small, fresh, 0, 0, 0, nullptr, 1, 0), 1);
    ASSERT_EQ(ids.GetSize(), 4);
    ASSERT_EQ(fresh.GetSize(), 4);
    for (int i = 0; i < ids.GetSize(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameId(ids[i], fresh[i]);
    }
}

// Once the array has its storage, a view and its order take no allocation
// (the query with the sorter, and the query made in order): the next CVMem
// allocation is set to fail, and it is still the probe's.
TEST(TileIdTest, ReusedViewAndSortTakeNoAllocation) {
    CVRect rect(1000, 40 * 512, 20 * 512, 0);
    CVPoint p(5000, 9000);
    for (bool const nearest : {false, true}) {
        SCOPED_TRACE(nearest ? "made in order" : "query and sorter");
        CVArray<CZVDBID> ids;
        auto view = [&] {
            if (nearest) {
                ASSERT_EQ(CZVMDID_QueryNearest(18, &rect, ids, p, 0, 0, 0, nullptr, 0, 0), 1);
                return;
            }
            ASSERT_EQ(CZVMDID_Query(18, &rect, ids, 0, 0, 0, nullptr, 0, 0), 1);
            CZVMTQSorter().QSort(ids.GetData(), unsigned(ids.GetSize()), sizeof(CZVDBID), &p,
                                 CZVMTCallBack_Compare_ID);
        };
        view();
        int const tiles = ids.GetSize();
        _tavmo_vi::CVMem::SetFailAfter(1);
        view();
        void* probe = _tavmo_vi::CVMem::Allocate(1, __FILE__, __LINE__);
        _tavmo_vi::CVMem::SetFailAfter(0);
        _tavmo_vi::CVMem::Deallocate(probe);
        EXPECT_EQ(probe, nullptr) << "the view allocated";
        EXPECT_EQ(ids.GetSize(), tiles);
        for (int i = 1; i < ids.GetSize(); ++i)
            ASSERT_LE(Distance(p, ids[i - 1].m_rcBound), Distance(p, ids[i].m_rcBound));
    }
}

// When the array cannot grow to a whole view, the ids it holds are
// overwritten and nothing past them: the view's first ids, or its nearest.
TEST(TileIdTest, FailedGrowthFillsTheIdsTheArrayHolds) {
    CVRect rect(0, 6 * 512, 6 * 512, 0);
    CVPoint const p(4 * 512 + 7, 2 * 512 + 100);
    for (bool const nearest : {false, true}) {
        SCOPED_TRACE(nearest ? "nearest first" : "in order");
        auto view = [&](CVArray<CZVDBID>& ids) {
            return nearest ? CZVMDID_QueryNearest(18, &rect, ids, p, 0, 0, 0, nullptr, 1, 0)
                           : CZVMDID_Query(18, &rect, ids, 0, 0, 0, nullptr, 1, 0);
        };
        CVArray<CZVDBID> whole, held;
        ASSERT_EQ(view(whole), 1);
        ASSERT_EQ(whole.GetSize(), 36);
        ASSERT_TRUE(held.SetSize(4));  // storage for exactly four
        held[2].m_strFloor = CVString("F3");
        _tavmo_vi::CVMem::SetFailAfter(1);
        int const result = view(held);
        _tavmo_vi::CVMem::SetFailAfter(0);
        EXPECT_EQ(result, 1);
        ASSERT_EQ(held.GetSize(), 4);
        for (int i = 0; i < held.GetSize(); ++i) {
            SCOPED_TRACE(i);
            ExpectSameId(held[i], whole[i]);
        }
    }
}

// Ids made in distance order are the query's ids, stably sorted by distance,
// in every field, whether the array is fresh or held an earlier view (with
// changed fields): random views with margins and coarser rows in both
// tables, views past 500 tiles, margins past the world's edge and past the
// int range, points inside, beside and far from the view.
TEST(TileIdTest, NearestFirstIsTheQueryStablySortedByDistance) {
    std::mt19937 rng(20261217);
    std::vector<Case> cases;
    std::vector<CVPoint> points;
    for (int i = 0; i < 400; ++i) {
        Case const c = RandomCase(rng, 0, 4);
        cases.push_back(c);
        int const x = c.rect.left, y = c.rect.bottom, span = c.rect.Width(), h = c.rect.Height();
        switch (i % 3) {
            case 0: points.emplace_back(x + span / 2, y + h / 2); break;
            case 1: points.emplace_back(x + span / 3, y - h); break;
            default: points.emplace_back(int(rng() % (2u * kHalf)) - kHalf, int(rng() % (2u * kHalf)) - kHalf);
        }
    }
    Case const fixed[] = {
        {18, CVRect(0, 30 * 512, 30 * 512, 0), 0, 0, {0, 0, 0, 0}, 0, 4000},           // 900 tiles: the first 500
        {18, CVRect(100, 512 * 600, 200, 0), 0, 0, {0, 0, 0, 0}, 0, 4000},             // one column of 600
        {18, CVRect(kHalf - 512, kHalf, kHalf, kHalf - 512), 0, 0, {1, 1, 1, 1}, 1, 4000},  // past the corner
        {3, CVRect(0, 100, 100, 0), 0, 0, {255, 255, 255, 255}, 0, 4000},              // past the int range
        {5, CVRect(-4000000, 8000000, 5000000, -7000000), 0, 0, {0, 0, 0, 0}, 0, 2000},
    };
    for (Case const& c : fixed) {
        cases.push_back(c);
        points.emplace_back(c.rect.left + 7, c.rect.bottom + 1000);
    }
    // Cut short at 500 tiles, the point mid-view: the ids kept are still the
    // query's first 500, not the nearest rows and columns.
    cases.push_back({18, CVRect(0, 30 * 512, 30 * 512, 0), 0, 0, {0, 0, 0, 0}, 0, 4000});
    points.emplace_back(15 * 512 + 100, 15 * 512 + 300);
    CVArray<CZVDBID> reused;
    int produced = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        Case const& c = cases[i];
        CVPoint const p = points[i];
        SCOPED_TRACE(CaseJson(c, p));
        unsigned packed = 0;
        PackSide(packed, c.margins[0], c.margins[1], c.margins[2], c.margins[3]);
        auto const level = static_cast<unsigned short>(c.level), coarser = static_cast<unsigned short>(c.coarser);
        for (int k = 0; k < reused.GetSize(); ++k) {  // fields a view never sets
            reused[k].m_nVersion = 5;
            reused[k].m_strFloor = CVString("F2");
            reused[k].m_mapKV.SetAt(3, 4);
            reused[k].m_nQueryType = 7;
        }
        CVArray<CZVDBID> fresh, query, queryReused;
        queryReused.Copy(reused);
        CVRect rect = c.rect, qAligned(1, 2, 3, 4);
        int const want = CZVMDID_Query(level, &rect, query, coarser, c.skip, packed, &qAligned, c.keyFlag,
                                       c.format == 2000);
        ASSERT_EQ(CZVMDID_Query(level, &rect, queryReused, coarser, c.skip, packed, nullptr, c.keyFlag,
                                c.format == 2000),
                  want);
        // The query's ids by distance, equal distances in the query's order;
        // with no ids the array is left as the query leaves it.
        auto expectNearest = [&](CVArray<CZVDBID>& into, CVArray<CZVDBID>& byQuery) {
            CVRect aligned(1, 2, 3, 4);
            ASSERT_EQ(CZVMDID_QueryNearest(level, &rect, into, p, coarser, c.skip, packed, &aligned, c.keyFlag,
                                           c.format == 2000),
                      want);
            EXPECT_EQ(aligned, qAligned);
            ASSERT_EQ(into.GetSize(), byQuery.GetSize());
            std::vector<int> order(size_t(byQuery.GetSize()));
            for (size_t k = 0; k < order.size(); ++k) order[k] = int(k);
            if (want) {
                std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                    return Distance(p, byQuery[a].m_rcBound) < Distance(p, byQuery[b].m_rcBound);
                });
            }
            for (int k = 0; k < into.GetSize() && !::testing::Test::HasFailure(); ++k) {
                SCOPED_TRACE(k);
                ExpectSameId(into[k], byQuery[order[size_t(k)]]);
            }
        };
        expectNearest(fresh, query);
        expectNearest(reused, queryReused);
        if (::testing::Test::HasFailure()) return;
        produced += want;
    }
    EXPECT_GT(produced, 250);
}

TEST(TileIdTest, PackSideRoundTripAndCompare) {
    unsigned packed = 0, l, t, r, b;
    PackSide(packed, 1, 2, 3, 255);
    EXPECT_EQ(packed, 0x010203FFu);
    UnPackSide(packed, l, t, r, b);
    EXPECT_EQ(l, 1u);
    EXPECT_EQ(t, 2u);
    EXPECT_EQ(r, 3u);
    EXPECT_EQ(b, 255u);

    CZVDBID a, c, d;
    a.m_rcBound = CVRect(0, 10, 10, 0);    // centre (5, 5)
    c.m_rcBound = CVRect(10, 10, 20, 0);   // centre (15, 5)
    d.m_rcBound = CVRect(-10, 20, 0, 10);  // centre (-5, 15)
    CVPoint p(5, 5), mid(5, 10);
    EXPECT_EQ(CZVMTCallBack_Compare_ID(&a, &c, &p), -1);
    EXPECT_EQ(CZVMTCallBack_Compare_ID(&c, &a, &p), 1);
    EXPECT_EQ(CZVMTCallBack_Compare_ID(&c, &d, &mid), 0);  // both 15 away
    EXPECT_EQ(CZVMTCallBack_Compare_ID(&a, nullptr, &p), 0);
    EXPECT_EQ(CZVMTCallBack_Compare_ID(&a, &c, nullptr), 0);
}

}  // namespace
