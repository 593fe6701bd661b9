// The satellite-image and heat-map grids against tools/tilegen/grid.py, the
// row choice of levels and level offsets, the 500-id cap, the distance
// order, both block packages reading replies whole, in pieces and hostile,
// and the receive buffer the store feeds them from.
#include <cJSON.h>
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

#include "app/map/basemap/vmap/satellite/ZVDDBinaryPackage.h"
#include "app/map/basemap/vmap/satellite/ZVDDDataTMP.h"
#include "satellite_support.h"

using namespace _tavmo_framework;
using sattest::PutInt;

namespace {

std::string SatIdText(CZVDBID const& id) {
    std::ostringstream o;
    o << int(id.m_cLevelGroup) << "/" << int(id.m_cGroupFirstLevel) << "/" << int(id.m_cDataLevel) << "/"
      << int(id.m_cReqLevel) << "/" << int(id.m_cViewLevel) << " " << id.m_nCol << "," << id.m_nRow << " ("
      << id.m_rcBound.left << "," << id.m_rcBound.top << "," << id.m_rcBound.right << "," << id.m_rcBound.bottom
      << ")";
    return o.str();
}

int SatInt(cJSON const* o, char const* k) { return cJSON_GetObjectItemCaseSensitive(o, k)->valueint; }

std::string SatPyText(cJSON const* id) {
    cJSON const* r = cJSON_GetObjectItemCaseSensitive(id, "bound");
    std::ostringstream o;
    o << SatInt(id, "grid") << "/" << SatInt(id, "min") << "/" << SatInt(id, "data") << "/" << SatInt(id, "key")
      << "/" << SatInt(id, "req") << " " << SatInt(id, "col") << "," << SatInt(id, "row") << " ("
      << cJSON_GetArrayItem(r, 0)->valueint << "," << cJSON_GetArrayItem(r, 1)->valueint << ","
      << cJSON_GetArrayItem(r, 2)->valueint << "," << cJSON_GetArrayItem(r, 3)->valueint << ")";
    return o.str();
}

using QueryFn = int (*)(uint16_t, CVRect const*, CVArray<CZVDBID>&, uint16_t);

struct GridTable {
    const char* format;
    QueryFn query;
    int32_t kind;
};

const GridTable kSatTables[] = {{"dom", &CZVDDID_Query, 256}, {"hem", &CZVDHID_Query, 0x1000001}};

}  // namespace

TEST(SatelliteGrid, RandomViewsGiveTheIdsOfTheReferenceGridForBothTables) {
    for (GridTable const& table : kSatTables) {
        SCOPED_TRACE(table.format);
        std::mt19937 rng(183);
        sattest::TempDir dir;
        struct Case {
            int level, offset;
            CVRect rect;
        };
        std::vector<Case> cases;
        std::string lines;
        for (int i = 0; i < 300; ++i) {
            const int level = 2 + int(rng() % 21);
            const int offset = int(rng() % 4);
            const int64_t cell = int64_t(1) << (26 - (level > 19 ? 19 : level < 3 ? 3 : level));
            const int64_t w = 1 + int64_t(rng() % uint64_t(cell * 30)), h = 1 + int64_t(rng() % uint64_t(cell * 20));
            const int64_t half = int64_t(1) << 25;
            const int64_t l = -half - cell + int64_t(rng() % uint64_t(2 * half + 2 * cell));
            const int64_t b = -half - cell + int64_t(rng() % uint64_t(2 * half + 2 * cell));
            const int64_t r = l + w < INT32_MAX ? l + w : INT32_MAX, t = b + h < INT32_MAX ? b + h : INT32_MAX;
            cases.push_back({level, offset, CVRect(int(l), int(t), int(r), int(b))});
            std::ostringstream o;
            o << "{\"level\":" << level << ",\"coarser\":" << offset << ",\"rect\":[" << l << "," << t << "," << r
              << "," << b << "],\"format\":\"" << table.format << "\"}\n";
            lines += o.str();
        }
        sattest::WriteAll(dir.Path() + "cases.jsonl", lines);
        const std::vector<std::string> answers =
            vitest::CommandLines(sattest::Tool("tilegen/grid.py") + "--batch < '" + dir.Path() + "cases.jsonl'");
        ASSERT_EQ(cases.size(), answers.size());
        int nonEmpty = 0;
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE("case " + std::to_string(i) + " level " + std::to_string(cases[i].level));
            CVArray<CZVDBID> ids;
            const int got = table.query(uint16_t(cases[i].level), &cases[i].rect, ids, uint16_t(cases[i].offset));
            cJSON* py = cJSON_Parse(answers[i].c_str());
            ASSERT_NE(nullptr, py);
            cJSON const* pyIds = cJSON_GetObjectItemCaseSensitive(py, "ids");
            EXPECT_EQ(SatInt(py, "result"), got);
            ASSERT_EQ(cJSON_GetArraySize(pyIds), ids.GetSize());
            for (int k = 0; k < ids.GetSize(); ++k) {
                EXPECT_EQ(SatPyText(cJSON_GetArrayItem(pyIds, k)), SatIdText(ids[k]));
                EXPECT_EQ(table.kind, ids[k].m_nIdKind);
            }
            nonEmpty += got;
            cJSON_Delete(py);
        }
        EXPECT_GT(nonEmpty, 150);
    }
}

TEST(SatelliteGrid, LevelsAndOffsetsPickTheirRowSideAndKeyLevel) {
    struct Case {
        QueryFn query;
        int level, offset, result, side, keyLevel, dataLevel;
    };
    const Case cases[] = {
        {&CZVDDID_Query, 20, 0, 1, 128, 20, 19},     {&CZVDDID_Query, 19, 0, 1, 128, 19, 19},
        {&CZVDDID_Query, 18, 0, 1, 256, 18, 18},     {&CZVDDID_Query, 18, 2, 1, 1024, 16, 16},
        {&CZVDDID_Query, 3, 0, 1, 8388608, 3, 3},    {&CZVDDID_Query, 21, 0, 0, 0, 0, 0},
        {&CZVDDID_Query, 2, 0, 0, 0, 0, 0},          {&CZVDDID_Query, 4, 2, 0, 0, 0, 0},
        {&CZVDDID_Query, 20, 0xFFFF, 0, 0, 0, 0},    {&CZVDHID_Query, 21, 0, 1, 512, 21, 17},
        {&CZVDHID_Query, 17, 1, 1, 1024, 16, 16},    {&CZVDHID_Query, 22, 0, 0, 0, 0, 0},
        {&CZVDHID_Query, 3, 1, 0, 0, 0, 0},
    };
    const CVRect view(1000, 2000, 1001, 1999);
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + " offset " + std::to_string(c.offset));
        CVArray<CZVDBID> ids;
        ASSERT_EQ(c.result, c.query(uint16_t(c.level), &view, ids, uint16_t(c.offset)));
        if (!c.result) continue;
        ASSERT_EQ(1, ids.GetSize());
        EXPECT_EQ(c.side, ids[0].m_rcBound.right - ids[0].m_rcBound.left);
        EXPECT_EQ(c.side, ids[0].m_rcBound.top - ids[0].m_rcBound.bottom);
        EXPECT_EQ(c.keyLevel, ids[0].m_cReqLevel);
        EXPECT_EQ(c.dataLevel, ids[0].m_cDataLevel);
        EXPECT_EQ(c.level, ids[0].m_cViewLevel);
        EXPECT_TRUE(ids[0].m_rcBound.left <= 1000 && 1000 < ids[0].m_rcBound.right);
    }
}

TEST(SatelliteGrid, WideViewsStopAtFiveHundredFromTheSouthWestAndTouchingViewsListNothing) {
    CVArray<CZVDBID> ids;
    const CVRect wide(0, 20000, 100000, 0);  // 391 tiles a row at level 18
    ASSERT_EQ(1, CZVDDID_Query(18, &wide, ids, 0));
    ASSERT_EQ(500, ids.GetSize());
    EXPECT_EQ(0, ids[0].m_rcBound.left);
    EXPECT_EQ(0, ids[0].m_rcBound.bottom);
    EXPECT_EQ(256, ids[499].m_rcBound.bottom);
    for (int i = 1; i < ids.GetSize(); ++i) {
        const CVRect& a = ids[i - 1].m_rcBound;
        const CVRect& b = ids[i].m_rcBound;
        EXPECT_TRUE(a.bottom < b.bottom || (a.bottom == b.bottom && a.left < b.left)) << i;
    }
    // Wider than the world: clipped to it.
    const CVRect world(-(1 << 26), 1 << 26, 1 << 26, -(1 << 26));
    ASSERT_EQ(1, CZVDDID_Query(3, &world, ids, 0));
    EXPECT_EQ(64, ids.GetSize());
    EXPECT_EQ(-(1 << 25), ids[0].m_rcBound.left);
    // Touching the world's edges from outside: out is emptied, nothing listed.
    const CVRect touching[] = {CVRect(1 << 25, 10, (1 << 25) + 50, 0), CVRect(-(1 << 25) - 50, 10, -(1 << 25), 0),
                               CVRect(0, -(1 << 25), 10, -(1 << 25) - 40), CVRect(0, (1 << 25) + 40, 10, 1 << 25)};
    for (const CVRect& t : touching) {
        CVArray<CZVDBID> out;
        out.Add(CZVDBID());
        EXPECT_EQ(0, CZVDDID_Query(18, &t, out, 0));
        EXPECT_EQ(0, out.GetSize());
    }
    // Missing the world: out untouched.
    CVArray<CZVDBID> kept;
    kept.Add(CZVDBID());
    const CVRect outside((1 << 25) + 1, 10, (1 << 25) + 50, 0);
    EXPECT_EQ(0, CZVDDID_Query(18, &outside, kept, 0));
    EXPECT_EQ(1, kept.GetSize());
}

TEST(SatelliteGrid, CompareOrdersByCentreDistanceAndSortPutsTheNearestFirst) {
    CVArray<CZVDBID> ids;
    const CVRect view(0, 1280, 1280, 0);
    ASSERT_EQ(1, CZVDDID_Query(20, &view, ids, 0));
    int32_t point[2] = {640, 640};
    EXPECT_EQ(0, CZVDTCallBack_Compare_ID(&ids[0], &ids[99], point));  // opposite corners
    EXPECT_EQ(-1, CZVDTCallBack_Compare_ID(&ids[44], &ids[0], point));
    EXPECT_EQ(1, CZVDHTCallBack_Compare_ID(&ids[0], &ids[44], point));
    EXPECT_EQ(0, CZVDTCallBack_Compare_ID(nullptr, &ids[0], point));
    EXPECT_EQ(0, CZVDTCallBack_Compare_ID(&ids[0], &ids[1], nullptr));
    ZVDDSortNearest(ids, 640, 640);
    ASSERT_EQ(100, ids.GetSize());
    for (int i = 1; i < ids.GetSize(); ++i)
        EXPECT_LE(CZVDTCallBack_Compare_ID(&ids[i - 1], &ids[i], point), 0) << i;
    // One of the four tiles around the centre comes first, a corner last.
    EXPECT_TRUE(ids[0].m_rcBound.left == 512 || ids[0].m_rcBound.left == 640);
    EXPECT_TRUE(ids[0].m_rcBound.bottom == 512 || ids[0].m_rcBound.bottom == 640);
    EXPECT_TRUE(ids[99].m_rcBound.left == 0 || ids[99].m_rcBound.left == 1152);
}

namespace {

// A package with n requested tiles of level 20 at (i, 0).
template <class Package>
void Request(Package& p, int n) {
    p.Release();
    for (int i = 0; i < n; ++i) {
        CZVDBID id;
        id.Init();
        id.m_nIdKind = 256;
        id.m_cReqLevel = 20;
        id.m_nCol = i;
        p.Add(id);
    }
    p.m_nReqCount = n;
}

}  // namespace

TEST(SatellitePackage, PiecesCompleteUnitsOneAfterAnotherAndNameThemBetweenPreAndCur) {
    const std::string reply = sattest::Reply({std::string(150, 'a'), "", std::string(90, 'c'), std::string(40, 'd')});
    CZVDDBinaryPackage p;
    Request(p, 4);
    std::vector<int> completedAt(4, -1);
    for (size_t got = 1; got <= reply.size(); ++got) {
        const int before = p.m_nCurParse;
        EXPECT_EQ(got, p.Read(reply.data(), unsigned(got)));
        if (got < 40) {
            EXPECT_EQ(0, p.m_nRstCount);  // head not complete: nothing read
            continue;
        }
        EXPECT_EQ(before, p.m_nPreParse);
        EXPECT_EQ(p.m_nCurParse > before ? 1 : 0, p.IsHaveReadedData());
        for (int u = p.m_nPreParse; u < p.m_nCurParse; ++u) completedAt[size_t(u)] = int(got);
        for (int u = 0; u < p.m_nCurParse; ++u)
            if (p.m_nUnitSize[u] > 0) {
                ASSERT_NE(nullptr, p.m_pUnitData[u]);
                EXPECT_LE(p.m_pUnitData[u] + p.m_nUnitSize[u], reply.data() + got);
            }
    }
    // Unit 1 is empty: it arrives with unit 0.
    EXPECT_EQ((std::vector<int>{40 + 150, 40 + 150, 40 + 240, 40 + 280}), completedAt);
    EXPECT_EQ(1, p.IsHaveInvalidIdx());
    EXPECT_EQ(1, p.IsHaveLoadedData(&p[3]));
    EXPECT_EQ(std::string(40, 'd'), std::string(p.m_pUnitData[3], 40));
    EXPECT_EQ(0, p.IsHaveLoadedData(nullptr));
    EXPECT_EQ(0, p.IsHaveSendedData(nullptr));
}

TEST(SatellitePackage, HostileHeadsCompleteNothingAndFormNoPointerOutsideTheBytes) {
    const std::string good = sattest::Reply({std::string(30, 'a'), std::string(30, 'b')});
    struct Case {
        const char* name;
        size_t at;
        int32_t value;
    };
    const Case cases[] = {
        {"nFlagSize -1", 0, -1},
        {"nFlagSize 0x7FFFFFF0", 0, 0x7FFFFFF0},
        {"nFlagSize shorter than the directory", 0, 12},
        {"more units than ids", 4, 3},
        {"negative unit count", 4, -2},
        {"offset past the body", 8, 1000},
        {"offset near the int limit", 8, 0x7FFFFFF0},
        {"length near the int limit", 12, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reply = good;
        PutInt(reply, c.at, c.value);
        CZVDDBinaryPackage p;
        Request(p, 2);
        for (size_t got = 1; got <= reply.size(); got += 7) p.Read(reply.data(), unsigned(got));
        p.Read(reply.data(), unsigned(reply.size()));
        EXPECT_EQ(0, p.m_nCurParse);
        EXPECT_EQ(0, p.IsHaveReadedData());
        for (int u = 0; u < 2; ++u) {
            if (!p.m_pUnitData[u]) continue;
            EXPECT_GE(p.m_pUnitData[u], reply.data());
            EXPECT_LE(p.m_pUnitData[u] + p.m_nUnitSize[u], reply.data() + reply.size());
        }
    }
    // A negative offset: no bytes, yet the unit counts as arrived.
    std::string reply = good;
    PutInt(reply, 8, -5);
    CZVDDBinaryPackage p;
    Request(p, 2);
    p.Read(reply.data(), unsigned(reply.size()));
    EXPECT_EQ(2, p.m_nCurParse);
    EXPECT_EQ(nullptr, p.m_pUnitData[0]);
    EXPECT_NE(nullptr, p.m_pUnitData[1]);
}

TEST(SatellitePackage, ZeroUnitsCompleteNothingAndNoRequestReadsNothing) {
    const std::string empty = sattest::Reply({});
    CZVDDBinaryPackage p;
    Request(p, 3);
    p.Read(empty.data(), unsigned(empty.size()));
    EXPECT_EQ(1, p.IsHeadRead());
    EXPECT_EQ(0, p.m_nPreParse);
    EXPECT_EQ(0, p.m_nCurParse);
    EXPECT_EQ(0, p.IsHaveReadedData());
    const std::string one = sattest::Reply({"x"});
    CZVDDBinaryPackage idle;
    idle.Read(one.data(), unsigned(one.size()));
    EXPECT_EQ(0, idle.m_nRstCount);
    EXPECT_EQ(0, idle.m_nCurParse);
}

TEST(SatellitePackage, HeatMapHeadCarriesVersionAndValidityAndItsDirectoryAtSixteen) {
    sattest::TempDir dir;
    sattest::WriteAll(dir.Path() + "a.bin", std::string(20, 'a'));
    sattest::WriteAll(dir.Path() + "b.bin", std::string(10, 'b'));
    vitest::CommandOutput(sattest::Tool("dataservice/domgen.py") + "reply --heat 7,600 --tiles '" + dir.Path() +
                          "a.bin',-,'" + dir.Path() + "b.bin' --out '" + dir.Path() + "r.bin'");
    const std::string reply = sattest::ReadAll(dir.Path() + "r.bin");
    ASSERT_EQ(size_t(16 + 24 + 30), reply.size());
    CZVDHBinaryPackage p;
    Request(p, 3);
    p.Read(reply.data(), 15);
    EXPECT_EQ(0, p.m_nDataVersion);
    p.Read(reply.data(), 59);
    EXPECT_EQ(7, p.m_nDataVersion);
    EXPECT_EQ(0, p.m_nCurParse);
    p.Read(reply.data(), 60);
    EXPECT_EQ(600, p.m_nValidTime);
    EXPECT_EQ(2, p.m_nCurParse);
    p.Read(reply.data(), unsigned(reply.size()));
    EXPECT_EQ(3, p.m_nCurParse);
    EXPECT_EQ(std::string(10, 'b'), std::string(p.m_pUnitData[2], 10));
    p.Release();
    EXPECT_EQ(7, p.m_nDataVersion);  // kept until the next Read
    // The satellite package reading the same bytes takes the version for a count.
    CZVDDBinaryPackage dom;
    Request(dom, 3);
    dom.Read(reply.data(), unsigned(reply.size()));
    EXPECT_EQ(0, dom.m_nCurParse);
}

TEST(SatelliteReceiveBuffer, PiecesGrowItByDoublingAndTheAnnouncedReplyIsReservedOnce) {
    // Appended 100 bytes at a time, the buffer moves a few times, not once a piece.
    CZVDBBuffer grown;
    grown.Init(1024);
    std::set<const void*> blocks;
    const std::string piece(100, 'p');
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(1, CZVDDDataTMP::AppendBytes(grown, piece.data(), unsigned(piece.size())));
        blocks.insert(grown.GetData());
    }
    EXPECT_EQ(100000u, grown.GetUsed());
    EXPECT_LE(blocks.size(), 10u);

    // Once the directory is read, room for the whole reply: later pieces stay put.
    const std::string reply = sattest::Reply({std::string(30000, 'a'), std::string(50000, 'b')});
    CZVDDBinaryPackage p;
    Request(p, 2);
    CZVDBBuffer buffer;
    buffer.Init(1024);
    std::set<const void*> after;
    for (size_t at = 0; at < reply.size(); at += 500) {
        CZVDDDataTMP::AppendBytes(buffer, reply.data() + at, unsigned(std::min<size_t>(500, reply.size() - at)));
        p.Read(static_cast<const char*>(buffer.GetData()), buffer.GetUsed());
        CZVDDDataTMP::ReserveReply(buffer, p);
        if (p.IsHeadRead()) after.insert(buffer.GetData());
    }
    EXPECT_EQ(int64_t(reply.size()), p.DirectoryLength());
    EXPECT_EQ(1u, after.size());
    EXPECT_EQ(2, p.m_nCurParse);
    EXPECT_EQ(std::string(50000, 'b'), std::string(p.m_pUnitData[1], 50000));
    // A directory announcing more than the reservation bound reserves nothing.
    std::string huge = sattest::Reply({"x"});
    sattest::PutInt(huge, 12, 0x7FFFFFF0);
    CZVDDBinaryPackage q;
    Request(q, 1);
    CZVDBBuffer small;
    small.Init(64);
    CZVDDDataTMP::AppendBytes(small, huge.data(), unsigned(huge.size()));
    q.Read(static_cast<const char*>(small.GetData()), small.GetUsed());
    ASSERT_EQ(1, q.IsHeadRead());
    CZVDDDataTMP::ReserveReply(small, q);
    EXPECT_LT(small.GetSize(), 4096u);
}
