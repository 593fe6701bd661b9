// Traffic tile ids of a view against tools/tilegen/grid.py's traffic table,
// the 500-id cap, refused levels and offsets, and the nearest-first order.
#include <cJSON.h>
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "app/map/basemap/vmap/traffic/ZVIDBinaryPackage.h"
#include "app/map/basemap/vmap/traffic/ZVITMonitor.h"
#include "traffic_support.h"

using namespace _tavmo_framework;

namespace {

CVRect Rect(int l, int t, int r, int b) {
    CVRect x;
    x.left = l;
    x.top = t;
    x.right = r;
    x.bottom = b;
    return x;
}

std::string IdText(CZVDBID const& id) {
    CVString its, rid;
    id.GetITSCID(its);
    id.GetMapRID(rid);
    std::ostringstream o;
    o << int(id.m_cLevelGroup) << "/" << int(id.m_cGroupFirstLevel) << "/" << int(id.m_cDataLevel) << "/"
      << int(id.m_cReqLevel) << "/" << int(id.m_cViewLevel) << " [" << id.m_nBlock1 << "," << id.m_nBlock2 << ","
      << id.m_nBlock3 << "," << id.m_nBlock4 << "] (" << id.m_rcBound.left << "," << id.m_rcBound.top << ","
      << id.m_rcBound.right << "," << id.m_rcBound.bottom << ") " << traffictest::Narrow(its) << " "
      << traffictest::Narrow(rid);
    return o.str();
}

int Int(cJSON const* o, char const* k) { return cJSON_GetObjectItemCaseSensitive(o, k)->valueint; }

std::string PyIdText(cJSON const* id) {
    cJSON const* b = cJSON_GetObjectItemCaseSensitive(id, "blocks");
    cJSON const* r = cJSON_GetObjectItemCaseSensitive(id, "bound");
    std::ostringstream o;
    o << Int(id, "group") << "/" << Int(id, "first") << "/" << Int(id, "data") << "/" << Int(id, "req") << "/"
      << Int(id, "view") << " [" << cJSON_GetArrayItem(b, 0)->valueint << "," << cJSON_GetArrayItem(b, 1)->valueint
      << "," << cJSON_GetArrayItem(b, 2)->valueint << "," << cJSON_GetArrayItem(b, 3)->valueint << "] ("
      << cJSON_GetArrayItem(r, 0)->valueint << "," << cJSON_GetArrayItem(r, 1)->valueint << ","
      << cJSON_GetArrayItem(r, 2)->valueint << "," << cJSON_GetArrayItem(r, 3)->valueint << ") "
      << cJSON_GetObjectItemCaseSensitive(id, "its")->valuestring << " "
      << cJSON_GetObjectItemCaseSensitive(id, "rid")->valuestring;
    return o.str();
}

}  // namespace

TEST(TrafficGrid, RandomViewsGiveTheIdsOfTheReferenceGrid) {
    std::mt19937 rng(179);
    traffictest::TempDir dir;
    struct Case {
        int level;
        CVRect rect;
    };
    std::vector<Case> cases;
    std::string lines;
    for (int i = 0; i < 300; ++i) {
        int const level = 3 + int(rng() % 20);
        int64_t const cell = int64_t(1) << (27 - (level > 19 ? 19 : level));
        int64_t const w = 1 + int64_t(rng() % uint64_t(cell * 30)), h = 1 + int64_t(rng() % uint64_t(cell * 20));
        int64_t const half = int64_t(1) << 25;
        int64_t const l = -half - cell + int64_t(rng() % uint64_t(2 * half + 2 * cell));
        int64_t const b = -half - cell + int64_t(rng() % uint64_t(2 * half + 2 * cell));
        int64_t const r = l + w < INT32_MAX ? l + w : INT32_MAX, t = b + h < INT32_MAX ? b + h : INT32_MAX;
        cases.push_back({level, Rect(int(l), int(t), int(r), int(b))});
        std::ostringstream o;
        o << "{\"level\":" << level << ",\"rect\":[" << l << "," << t << "," << r << "," << b
          << "],\"format\":\"traffic\"}\n";
        lines += o.str();
    }
    traffictest::WriteAll(dir.Path() + "cases.jsonl", lines);
    std::vector<std::string> const answers = vitest::CommandLines(
        "python3 '" + traffictest::Root() + "/tools/tilegen/grid.py' --batch < '" + dir.Path() + "cases.jsonl'");
    ASSERT_EQ(cases.size(), answers.size());
    int nonEmpty = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + " level " + std::to_string(cases[i].level));
        CVArray<CZVDBID> ids;
        int const got = CZVIDID_Query(uint16_t(cases[i].level), &cases[i].rect, ids, 0);
        cJSON* py = cJSON_Parse(answers[i].c_str());
        ASSERT_NE(nullptr, py);
        cJSON const* pyIds = cJSON_GetObjectItemCaseSensitive(py, "ids");
        EXPECT_EQ(Int(py, "result"), got);
        ASSERT_EQ(cJSON_GetArraySize(pyIds), ids.GetSize());
        for (int k = 0; k < ids.GetSize(); ++k) {
            EXPECT_EQ(PyIdText(cJSON_GetArrayItem(pyIds, k)), IdText(ids[k]));
            EXPECT_EQ(1, ids[k].m_nIdKind);
            EXPECT_EQ(4, ids[k].m_cIdClass);
        }
        nonEmpty += got;
        cJSON_Delete(py);
    }
    EXPECT_GT(nonEmpty, 200);
}

TEST(TrafficGrid, WideViewStopsAtFiveHundredIdsBottomRowFirst) {
    CVRect const view = Rect(0, 20000, 100000, 0);
    CVArray<CZVDBID> ids;
    ASSERT_EQ(1, CZVIDID_Query(18, &view, ids, 0));
    ASSERT_EQ(500, ids.GetSize());
    EXPECT_EQ(0, ids[0].m_rcBound.bottom);
    EXPECT_EQ(0, ids[0].m_rcBound.left);
    for (int i = 1; i < ids.GetSize(); ++i) {
        CVRect const& a = ids[i - 1].m_rcBound;
        CVRect const& b = ids[i].m_rcBound;
        EXPECT_TRUE(a.bottom < b.bottom || (a.bottom == b.bottom && a.left < b.left)) << i;
    }
    // 196 cells a row: the cap falls in the third row.
    EXPECT_EQ(1024, ids[499].m_rcBound.bottom);
}

TEST(TrafficGrid, LevelsAndOffsetsOutsideTheTableGiveNothing) {
    CVRect const view = Rect(0, 100000, 100000, 0);
    struct {
        uint16_t level, offset;
        int want;
    } const table[] = {{2, 0, 0}, {23, 0, 0}, {3, 1, 0}, {4, 2, 0}, {6, 3, 0}, {4, 1, 1}, {3, 0, 1}, {22, 8, 1}};
    for (auto const& c : table) {
        CVArray<CZVDBID> ids;
        EXPECT_EQ(c.want, CZVIDID_Query(c.level, &view, ids, c.offset)) << c.level << "+" << c.offset;
        EXPECT_EQ(c.want != 0, ids.GetSize() > 0);
    }
    CVArray<CZVDBID> ids;
    CVRect const outside = Rect(40000000, 41000000, 41000000, 40000000);
    EXPECT_EQ(0, CZVIDID_Query(12, &outside, ids, 0));
    EXPECT_EQ(0, CZVIDID_Query(12, nullptr, ids, 0));
    CVArray<CZVDBID> level12, level13;
    ASSERT_EQ(1, CZVIDID_Query(12, &view, level12, 0));
    ASSERT_EQ(1, CZVIDID_Query(13, &view, level13, 0));
    EXPECT_EQ(3, level12[0].m_cLevelGroup);
    EXPECT_EQ(12, level13[0].m_cDataLevel);
}

TEST(TrafficGrid, OutBoundIsSnappedOutwardsAndMarginsWiden) {
    CVRect const world = ZVIDWorld();
    CVRect const view = Rect(100, 1000, 1000, 100);
    CVRect bound;
    CVArray<CZVDBID> ids;
    ZVIDLevelRow const& t = kZVIDLevelTable[0];
    ASSERT_EQ(1, CZVIDID_GetID(18, &view, 0, t.first, t.data, 18, &world, t.counts[0], t.counts[1], t.counts[2],
                               t.counts[3], t.counts[4], t.counts[5], t.counts[6], t.counts[7], ids, 0, &bound, 0));
    EXPECT_EQ(0, bound.left);
    EXPECT_EQ(0, bound.bottom);
    EXPECT_EQ(1024, bound.right);
    EXPECT_EQ(1024, bound.top);
    EXPECT_EQ(4, ids.GetSize());
    // One extra cell on each side: 4 x 4.
    ASSERT_EQ(1, CZVIDID_GetID(18, &view, 0, t.first, t.data, 18, &world, t.counts[0], t.counts[1], t.counts[2],
                               t.counts[3], t.counts[4], t.counts[5], t.counts[6], t.counts[7], ids, 0x01010101u,
                               nullptr, 7));
    EXPECT_EQ(16, ids.GetSize());
    EXPECT_EQ(-512, ids[0].m_rcBound.left);
    EXPECT_EQ(7u, ids[0].m_nSceneType);
    EXPECT_EQ(0, CZVIDID_GetID(18, &view, 0, t.first, t.data, 18, &world, 0, 1, 1, 1, 1, 1, 1, 1, ids, 0, nullptr,
                               0));
}

TEST(TrafficGrid, SingleDepthFormUsesAbsoluteColumnsAndRows) {
    CVRect const world = ZVIDWorld();
    CVRect const view = Rect(1100, 3000, 2500, 1100);
    CVArray<CZVDBID> ids;
    ASSERT_EQ(1, CZVIDID_GetID(16, &view, 1, 16, 17, 16, &world, 1024, 1024, ids));
    ASSERT_EQ(4, ids.GetSize());
    EXPECT_EQ(1024, ids[0].m_rcBound.left);
    EXPECT_EQ(16, ids[0].m_nIdKind);
    EXPECT_EQ(1, ids[0].m_nCol);
    EXPECT_EQ(1, ids[0].m_nRow);
    EXPECT_EQ(2, ids[3].m_nCol);
    EXPECT_EQ(2, ids[3].m_nRow);
}

TEST(TrafficGrid, NearestFirstOrdering) {
    CZVDBID a, b;
    a.m_rcBound = Rect(0, 10, 10, 0);      // centre (5, 5)
    b.m_rcBound = Rect(20, 30, 30, 20);    // centre (25, 25)
    int32_t const near_a[2] = {0, 0}, middle[2] = {15, 15};
    EXPECT_EQ(-1, CZVITCallBack_Compare_ID(&a, &b, near_a));
    EXPECT_EQ(1, CZVITCallBack_Compare_ID(&b, &a, near_a));
    EXPECT_EQ(0, CZVITCallBack_Compare_ID(&a, &b, middle));
    EXPECT_EQ(0, CZVITCallBack_Compare_ID(nullptr, &b, near_a));
    EXPECT_EQ(0, CZVITCallBack_Compare_ID(&a, &b, nullptr));
}
