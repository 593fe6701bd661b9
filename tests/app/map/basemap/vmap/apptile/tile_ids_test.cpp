// App tile ids of a view: the grid, the cap, the distance order, the edge
// split, the reference in tilegrid.py; and the small entity cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/apptile/ZVDEDataSDKTile.h"
#include "app/map/basemap/vmap/apptile/ZVDSTCache.h"
#include "app/map/basemap/vmap/apptile/ZVDSTDataTMP.h"
#include "app/map/basemap/vmap/apptile/ZVDSTID.h"
#include "support/vitest/command.h"
#include "vi/vos/VMem.h"
#include "vi/vos/storage/temp_dir.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVPoint;

namespace {

tagQuadrangle Quad(int l, int t, int r, int b) { return tagQuadrangle{l, b, l, t, r, t, r, b}; }

std::vector<CZVDBID> ViewIds(int level, int l, int t, int r, int b, int* result = nullptr) {
    CZVDEDataSDKTile engine;
    tagQuadrangle q = Quad(l, t, r, b);
    CVArray<CZVDBID> out;
    const int ok = engine.GetIDSet(static_cast<unsigned short>(level), &q, out, 0);
    if (result) *result = ok;
    std::vector<CZVDBID> ids;
    for (int i = 0; i < out.GetSize(); ++i) ids.push_back(out[i]);
    return ids;
}

long long KeyAround(const CZVDBID& id, int l, int t, int r, int b) {
    return CZVDSTID_DistanceKey(id, CVPoint(l + ((r - l) >> 1), b + ((t - b) >> 1)));
}

std::string TilegridScript() { return std::string(std::getenv("VI_SOURCE_DIR")) + "/tests/app/map/basemap/vmap/apptile/tilegrid.py"; }

}  // namespace

TEST(AppTileIds, OneTileAtLevel18CarriesTheGridFields) {
    int ok = 0;
    std::vector<CZVDBID> ids = ViewIds(18, 0, 256, 256, 0, &ok);
    ASSERT_EQ(1, ok);
    ASSERT_EQ(1u, ids.size());
    const CZVDBID& id = ids[0];
    EXPECT_EQ(16777232, id.m_nIdKind);
    EXPECT_EQ(4, id.m_cLevelGroup);
    EXPECT_EQ(18, id.m_cGroupFirstLevel);
    EXPECT_EQ(18, id.m_cDataLevel);
    EXPECT_EQ(18, id.m_cReqLevel);
    EXPECT_EQ(18, id.m_cViewLevel);
    EXPECT_EQ(0, id.m_nCol);
    EXPECT_EQ(0, id.m_nRow);
    EXPECT_EQ(0, id.m_rcBound.left);
    EXPECT_EQ(256, id.m_rcBound.top);
    EXPECT_EQ(256, id.m_rcBound.right);
    EXPECT_EQ(0, id.m_rcBound.bottom);
}

TEST(AppTileIds, FourTilesAroundTheOriginAtLevel22) {
    std::vector<CZVDBID> ids = ViewIds(22, -10, 10, 10, -10);
    ASSERT_EQ(4u, ids.size());
    std::vector<std::pair<int, int>> cells;
    for (const CZVDBID& id : ids) {
        cells.emplace_back(id.m_nCol, id.m_nRow);
        EXPECT_EQ(16, id.m_rcBound.right - id.m_rcBound.left);
        EXPECT_EQ(0, id.m_cLevelGroup);
    }
    std::sort(cells.begin(), cells.end());
    EXPECT_EQ((std::vector<std::pair<int, int>>{{-1, -1}, {-1, 0}, {0, -1}, {0, 0}}), cells);
}

TEST(AppTileIds, LevelsOutsideTheTableGiveNone) {
    for (int level : {0, 2, 23, 30}) {
        int ok = 1;
        EXPECT_TRUE(ViewIds(level, 0, 4096, 4096, 0, &ok).empty()) << level;
        EXPECT_EQ(0, ok) << level;
    }
    CVRect rect(0, 256, 256, 0);
    CVArray<CZVDBID> out;
    EXPECT_EQ(0, CZVDSTID_Query(3, &rect, out, 1));  // past the coarsest row
    EXPECT_EQ(1, CZVDSTID_Query(4, &rect, out, 1));
    EXPECT_EQ(3, out[0].m_cReqLevel);
    EXPECT_EQ(0, CZVDSTID_Query(18, nullptr, out, 0));
}

TEST(AppTileIds, AViewOfMoreThan500TilesKeepsTheWalksFirst500Sorted) {
    // 40 x 40 tiles of level 18: the walk stops after 12 rows and a half.
    const int l = 0, b = 0, r = 40 * 256, t = 40 * 256;
    std::vector<CZVDBID> ids = ViewIds(18, l, t, r, b);
    ASSERT_EQ(500u, ids.size());
    for (const CZVDBID& id : ids) {
        const int walkIndex = id.m_nRow * 40 + id.m_nCol;
        EXPECT_LT(walkIndex, 500) << id.m_nCol << "," << id.m_nRow;
    }
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_LE(KeyAround(ids[i - 1], l, t, r, b), KeyAround(ids[i], l, t, r, b)) << i;
}

TEST(AppTileIds, AViewAcrossTheEastEdgeIsSplit) {
    // Level 10 (tiles of 65536) from 60000 west of the east edge to 60000 beyond.
    const int l = 20037320 - 60000, r = 20037320 + 60000, b = 0, t = 65536;
    std::vector<CZVDBID> ids = ViewIds(10, l, t, r, b);
    ASSERT_FALSE(ids.empty());
    bool east = false, west = false;
    for (const CZVDBID& id : ids) {
        east = east || id.m_rcBound.left > 0;
        west = west || id.m_rcBound.right <= -20037028 + 65536 * 2;
    }
    EXPECT_TRUE(east);
    EXPECT_TRUE(west);  // the part beyond the edge, moved to the west side
}

TEST(AppTileIds, TheSameViewTwiceGivesTheCachedList) {
    CZVDEDataSDKTile engine;
    tagQuadrangle q = Quad(0, 1024, 1024, 0);
    CVArray<CZVDBID> first, second, notEmpty;
    ASSERT_EQ(1, engine.GetIDSet(18, &q, first, 0));
    ASSERT_EQ(1, engine.GetIDSet(18, &q, second, 0));
    ASSERT_EQ(first.GetSize(), second.GetSize());
    for (int i = 0; i < first.GetSize(); ++i) EXPECT_TRUE(first[i] == second[i]) << i;
    EXPECT_EQ(0, engine.GetIDSet(18, &q, second, 0));  // out must be empty
    EXPECT_EQ(0, engine.GetIDSet(18, nullptr, notEmpty, 0));
}

TEST(AppTileIds, TheReferenceAgreesOn200RandomViews) {
    std::mt19937 rng(165);
    TempDir dir;
    const std::string views = dir / "views.txt", expected = dir / "expected.txt";
    std::ostringstream ours, lines;
    int crossing = 0, capped = 0;
    for (int v = 0; v < 200; ++v) {
        const int level = 3 + static_cast<int>(rng() % 20);
        const long long size = 1LL << (26 - level);
        const long long w = size * (1 + static_cast<long long>(rng() % 30));
        const long long h = size * (1 + static_cast<long long>(rng() % 30)) + static_cast<long long>(rng() % 97);
        // Some views sit on an edge of the map.
        long long cx = static_cast<long long>(rng() % 40000000) - 20000000;
        if (v % 7 == 0) cx = 20037320;
        if (v % 11 == 0) cx = -20037028;
        const long long cy = static_cast<long long>(rng() % 30000000) - 15000000;
        long long l = std::max(cx - w / 2, -30000000LL), r = std::min(cx + w / 2 + 13, 30000000LL);
        long long b = std::max(cy - h / 2, -30000000LL), t = std::min(cy + h / 2, 30000000LL);
        crossing += l < -20037028 || r > 20037320;
        lines << level << ' ' << l << ' ' << t << ' ' << r << ' ' << b << '\n';
        int ok = 0;
        std::vector<CZVDBID> ids = ViewIds(level, static_cast<int>(l), static_cast<int>(t), static_cast<int>(r),
                                           static_cast<int>(b), &ok);
        if (!ok) {
            ours << "none\n";
            continue;
        }
        std::vector<std::tuple<long long, int, int>> keyed;
        for (size_t i = 0; i < ids.size(); ++i) {
            const long long k = KeyAround(ids[i], static_cast<int>(l), static_cast<int>(t), static_cast<int>(r),
                                          static_cast<int>(b));
            if (i > 0) {
                EXPECT_LE(std::get<0>(keyed.back()), k) << "view " << v;
            }
            keyed.emplace_back(k, ids[i].m_nCol, ids[i].m_nRow);
        }
        // Below the cap the kept ids are the whole view; at the cap, ties at
        // the cut may keep other ids with the same keys.
        const bool complete = ids.size() < 500;
        std::sort(keyed.begin(), keyed.end());
        ours << ids.size() << ' ';
        for (size_t i = 0; i < keyed.size(); ++i) ours << (i ? "," : "") << std::get<0>(keyed[i]);
        ours << '|';
        if (complete) {
            for (size_t i = 0; i < keyed.size(); ++i)
                ours << (i ? " " : "") << std::get<0>(keyed[i]) << ',' << std::get<1>(keyed[i]) << ','
                     << std::get<2>(keyed[i]);
        }
        ours << '\n';
        capped += ids.size() == 500;
    }
    EXPECT_GT(crossing, 20);
    EXPECT_GT(capped, 5);
    WriteFileBytes(views, lines.str());
    int status = -1;
    const std::string reference = RunCommand("python3 '" + TilegridScript() + "' ids '" + views + "'", &status);
    ASSERT_EQ(0, status);
    // Views at the cap are compared by their keys only.
    std::istringstream a(ours.str()), e(reference);
    std::string mine, theirs;
    int n = 0;
    while (std::getline(a, mine) && std::getline(e, theirs)) {
        if (mine.size() > 0 && mine.back() == '|') theirs = theirs.substr(0, theirs.find('|') + 1);
        EXPECT_EQ(theirs, mine) << "view " << n;
        ++n;
    }
    EXPECT_EQ(200, n);
}

TEST(AppTileCache, PushingPastTheCapacityDestroysTheOldest) {
    const long before = _tavmo_vi::CVMem::LiveBlocks();
    {
        CZVDSTCache cache;
        cache.Init(1);
        CZVDBID a, b;
        a.m_nCol = 1;
        b.m_nCol = 2;
        CZVDBEntiy* first = _tavmo_vi::VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
        CZVDBEntiy* second = _tavmo_vi::VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
        ASSERT_EQ(1, cache.Push(a, first));
        EXPECT_EQ(first, cache.Query(a));
        ASSERT_EQ(1, cache.Push(b, second));
        EXPECT_EQ(nullptr, cache.Query(a));  // destroyed
        EXPECT_EQ(second, cache.Query(b));
        EXPECT_EQ(1, cache.GetSize());
        EXPECT_EQ(0, cache.Push(a, nullptr));
        CZVDSTCache none;
        none.Init(0);
        CZVDBEntiy* third = _tavmo_vi::VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
        EXPECT_EQ(0, none.Push(a, third));  // stays the caller's
        _tavmo_vi::VDelete(third);
    }
    EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks());
}

TEST(AppTileCache, AQueryHitBecomesTheNewest) {
    CZVDSTCache cache;
    cache.Init(2);
    CZVDBID ids[3];
    for (int i = 0; i < 3; ++i) ids[i].m_nCol = i;
    CZVDBEntiy* e[3];
    for (int i = 0; i < 3; ++i) e[i] = _tavmo_vi::VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
    cache.Push(ids[0], e[0]);
    cache.Push(ids[1], e[1]);
    EXPECT_EQ(e[0], cache.Query(ids[0]));  // 0 is now the newest
    cache.Push(ids[2], e[2]);              // 1 goes
    EXPECT_EQ(nullptr, cache.Query(ids[1]));
    EXPECT_EQ(e[0], cache.Query(ids[0]));
    EXPECT_EQ(e[2], cache.Query(ids[2]));
}

// ---------------------------------------------------------------- texts

namespace {

CZVDBID TextTile(int z, int x, int y) {
    CZVDBID id;
    id.m_cReqLevel = static_cast<char>(z);
    id.m_nCol = x;
    id.m_nRow = y;
    return id;
}

// The last log line's text.
std::string LastLogText() {
    const std::vector<CVLogRecord> all = CVLogCapture::Records();
    return all.empty() ? std::string() : all.back().text;
}

}  // namespace

TEST(AppTileTexts, EveryPlaceholderOfTheTemplateTakesItsNumber) {
    struct Case {
        const char* tmpl;
        int z, x, y;
        const char* url;  // null: refused
    };
    const Case cases[] = {
        {"https://h/{z}/{x}/{y}.png", 18, 7, 9, "https://h/18/7/9.png"},
        {"https://h/{x}{y}{z}", 3, -1, 0, "https://h/-103"},
        {"https://h/{z}/{x}/{y}?a={x}&b={y}", 22, 12345678, -7, "https://h/22/12345678/-7?a=12345678&b=-7"},
        {"https://h/{{z}}/{x}/{y}", 5, 1, 2, "https://h/{5}/1/2"},
        {"https://h/{z/{x}/{y}}", 5, 1, 2, nullptr},
        {"https://h/{Z}/{x}/{y}", 5, 1, 2, nullptr},
        {"https://h/{z}/{x}/{y", 5, 1, 2, nullptr},
        {"https://h/{z}/{x}/{y}", 10, INT_MIN, INT_MAX, "https://h/10/-2147483648/2147483647"},
        {"https://h/\xc3\xa9/{z}/{x}/{y}", 4, 2, 3, "https://h/\xc3\xa9/4/2/3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpl);
        CVString url("unchanged");
        const int ok = CZVDSTDataTMP::TileUrl(CVString(c.tmpl), TextTile(c.z, c.x, c.y), url);
        EXPECT_EQ(c.url ? 1 : 0, ok);
        if (c.url) {
            EXPECT_EQ(0, url.Compare(CVString(c.url)));
        }
    }
}

TEST(AppTileTexts, TileAndUrlLogLinesReadAsTheyShould) {
    const std::string longPath(1500, 'p');
    struct Case {
        const char* what;
        std::function<void()> log;
        std::string line;
    };
    const Case cases[] = {
        {"tile", [] { CZVDSTPrintTileLog("read url tile data success: ", 18, 0, 0); },
         "read url tile data success: (zoom_x_y) = 18_0_0"},
        {"negative and extreme numbers", [] { CZVDSTPrintTileLog("t: ", 3, -12, INT_MIN); },
         "t: (zoom_x_y) = 3_-12_-2147483648"},
        {"a long prefix is cut at 191 bytes", [] { CZVDSTPrintTileLog(std::string(300, 'a').c_str(), 1, 2, 3); },
         std::string(191, 'a')},
        {"query and fragment dropped", [] { CZVDSTPrintUrlLog("u = ", CVString("https://h/t/1/2.png?key=S3CRET#f")); },
         "u = https://h/t/1/2.png"},
        {"fragment before a query", [] { CZVDSTPrintUrlLog("u = ", CVString("https://h/t#a?key=S3CRET")); },
         "u = https://h/t"},
        {"non-ASCII kept", [] { CZVDSTPrintUrlLog("u = ", CVString("https://h/\xc3\xa9t?k=1")); },
         "u = https://h/\xc3\xa9t"},
        {"longer than the line buffer kept whole",
         [&longPath] { CZVDSTPrintUrlLog("u = ", CVString(("https://h/" + longPath + "?k=S3CRET").c_str())); },
         "u = https://h/" + longPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVLogCapture::Clear();
        c.log();
        EXPECT_EQ(c.line, LastLogText());
    }
}
