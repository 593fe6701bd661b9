// The map sub-engine over the local data service serving 6 x 9 level-19
// tiles (make_view_area.py): view ids against grid.py, reuse and margins,
// thinned backs, roads, merged labels, coarser stand-ins, indoor views,
// threads and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../../../../../tools/tiledump/entity_json.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/dataengine/query/ZVDEDataMap.h"
#include "app/map/basemap/offline/data_vmp_support.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/comserver/VComServer.h"
#include "service_support.h"
#include "support/vitest/text.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMsg.h"

using namespace _tavmo_framework;
using _tavmo_vi::vi_map::CVHttpClient;

namespace {

using _tavmo_framework::CZVDBID;
using _tavmo_framework::CZVDBEntiySet;
using IDArray = CVArray<CZVDBID>;

constexpr int kX0 = 2048000, kY0 = 512000, kSize = 512;

using unittest::Cid;
using unittest::Rid;

std::vector<std::string> Cids(const IDArray& ids) {
    std::vector<std::string> out;
    for (int i = 0; i < ids.GetSize(); ++i) out.push_back(Cid(ids[i]));
    return out;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

long long Distance(const CVRect& r, const CVPoint& p) {
    long long cx = r.left + ((static_cast<long long>(r.right) - r.left) >> 1);
    long long cy = r.bottom + ((static_cast<long long>(r.top) - r.bottom) >> 1);
    return std::llabs(p.x - cx) + std::llabs(p.y - cy);
}

tagQuadrangle Quad(const CVRect& r) { return {r.left, r.bottom, r.left, r.top, r.right, r.top, r.right, r.bottom}; }

// A view of w x h map units centred on (cx, cy).
CVRect View(int cx, int cy, int w, int h) { return CVRect(cx - w / 2, cy + h / 2, cx + w / 2, cy - h / 2); }

// The names of an entity's POI labels, checking that it holds one layer of
// type 3 with one set ordered by rank (highest first).
std::set<std::string> PoiNamesByRank(CZVDBEntiy* e) {
    std::set<std::string> names;
    EXPECT_EQ(1, e->GetSize());
    if (e->GetSize() != 1) return names;
    CZVDBGeoLayer* layer = e->GetData()[0];
    EXPECT_EQ(3, layer->m_nType);
    EXPECT_EQ(1, layer->GetSize());
    if (layer->GetSize() != 1) return names;
    std::vector<unsigned> ranks;
    for (auto& obj : layer->m_arrObjSets[0]->m_vecObjs) {
        auto* poi = dynamic_cast<CZVDBGeoMPointLable*>(obj.get());
        if (!poi) continue;  // thinned away
        ranks.push_back(poi->m_nRank);
        names.insert(tiledump::Utf8(poi->m_strName));
    }
    EXPECT_TRUE(std::is_sorted(ranks.rbegin(), ranks.rend()));
    return names;
}

// grid.py's answer: the store keys and, with a point, the sorted distances.
struct GridAnswer {
    std::vector<std::string> cids;
    std::vector<long long> distances;
};

GridAnswer Grid(int level, const CVRect& r, const std::string& margins = "0,0,0,0", const CVPoint* p = nullptr,
                int keyFlag = 0, int coarser = 0) {
    std::string cmd = "python3 " + unittest::Quote(unittest::Source() + "/tools/tilegen/grid.py") + " --level " +
                      std::to_string(level) + " --rect " + std::to_string(r.left) + "," + std::to_string(r.top) +
                      "," + std::to_string(r.right) + "," + std::to_string(r.bottom) + " --margins " + margins +
                      " --key-flag " + std::to_string(keyFlag) + " --coarser " + std::to_string(coarser) +
                      (coarser ? " --skip-own-group" : "");
    if (p) cmd += " --point " + std::to_string(p->x) + "," + std::to_string(p->y);
    GridAnswer out;
    cJSON* j = cJSON_Parse(unittest::Run(cmd).c_str());
    EXPECT_NE(nullptr, j) << cmd;
    if (!j) return out;
    const cJSON* ids = cJSON_GetObjectItemCaseSensitive(j, "ids");
    const cJSON* it = nullptr;
    cJSON_ArrayForEach(it, ids) out.cids.push_back(cJSON_GetObjectItemCaseSensitive(it, "cid")->valuestring);
    cJSON_ArrayForEach(it, cJSON_GetObjectItemCaseSensitive(j, "distances")) {
        out.distances.push_back(static_cast<long long>(it->valuedouble));
    }
    cJSON_Delete(j);
    return out;
}

// The area's tiles as make_view_area.py lists them.
struct AreaTile {
    int col = 0, row = 0;
    std::string cid, rid, kind;
};

class MapEngine : public vmptest::SourceFixture {
protected:
    static void SetUpTestSuite() {
        s_temp = new ::TempDir();
        s_units = s_temp->path();
        int rc = 0;
        std::string json = unittest::Run(
            "python3 " +
                unittest::Quote(unittest::Source() + "/tests/app/map/basemap/dataengine/query/make_view_area.py") +
                " " + unittest::Quote(s_units),
            &rc);
        ASSERT_EQ(0, rc) << json;
        cJSON* j = cJSON_Parse(json.c_str());
        ASSERT_NE(nullptr, j);
        const cJSON* it = nullptr;
        s_tiles = new std::vector<AreaTile>();
        cJSON_ArrayForEach(it, cJSON_GetObjectItemCaseSensitive(j, "tiles")) {
            AreaTile t;
            t.col = cJSON_GetObjectItemCaseSensitive(it, "col")->valueint;
            t.row = cJSON_GetObjectItemCaseSensitive(it, "row")->valueint;
            t.cid = cJSON_GetObjectItemCaseSensitive(it, "cid")->valuestring;
            t.rid = cJSON_GetObjectItemCaseSensitive(it, "rid")->valuestring;
            t.kind = cJSON_GetObjectItemCaseSensitive(it, "kind")->valuestring;
            s_tiles->push_back(t);
        }
        cJSON_Delete(j);
        ASSERT_TRUE(unittest::StartRuntime());
    }
    static void TearDownTestSuite() {
        delete s_tiles;
        s_tiles = nullptr;
        delete s_temp;
        s_temp = nullptr;
    }

    void SetUp() override {
        vmptest::SourceFixture::SetUp();
        std::remove(LogPath().c_str());
        CVString d1 = Dir("cfg/"), d2 = Dir("style/"), d3 = Dir("idr/"), d4 = Dir("vmp/h/"), d5 = Dir("tmp/");
        ASSERT_EQ(1, m_cfg.Init(d1, d2, d3, d4, d5));
        m_service = std::make_unique<unittest::DataService>(s_units, std::vector<std::string>{"--key", "unit-key"});
        ASSERT_GT(m_service->Port(), 0);
        ASSERT_TRUE(CZVDBServiceHosts::Set(kVectorServiceHost, CVString(m_service->Host().c_str())));
        ASSERT_TRUE(CZVDBServiceHosts::Set(kNewDomainHost, CVString(m_service->Host().c_str())));
        m_ctx = std::make_shared<CZVDBReqContext>();
        CZVDBReqContext::SetCurrentContext(m_ctx);
        m_engine = CZVDEDataMap::Create();
        m_engine->AddRef();
        ASSERT_EQ(1, Start(*m_engine));
    }
    void TearDown() override {
        if (m_engine) {
            EXPECT_EQ(0, m_engine->Release());
        }
        m_engine = nullptr;
        CZVDBReqContext::SetCurrentContext(nullptr);
        m_service.reset();
        CZVDBServiceHosts::Set(kVectorServiceHost, CVString());
        CZVDBServiceHosts::Set(kNewDomainHost, CVString());
        vmptest::SourceFixture::TearDown();
    }

    int Start(CZVDEDataMap& e, int capacity = 200) {
        return e.Init(Dir(""), Dir("vmp/h/"), Dir("tmp/store/"), Dir("import/"), &m_cfg, &m_buffer, 64, capacity, 10,
                      2000, 64 << 20);
    }

    static std::string LogPath() { return s_units + "/service.log"; }
    // Request keys in the order the service was asked for them.
    static std::vector<std::string> Asked() {
        std::vector<std::string> out;
        std::string log = unittest::ReadFile(LogPath());
        size_t pos = 0;
        while (pos < log.size()) {
            size_t end = log.find('\n', pos);
            if (end == std::string::npos) end = log.size();
            cJSON* j = cJSON_Parse(log.substr(pos, end - pos).c_str());
            const cJSON* it = nullptr;
            cJSON_ArrayForEach(it, cJSON_GetObjectItemCaseSensitive(j, "c")) out.push_back(it->valuestring);
            cJSON_Delete(j);
            pos = end + 1;
        }
        return out;
    }

    static CVPoint AreaCentre() { return CVPoint(kX0 + 3 * kSize, kY0 + 9 * kSize / 2); }
    // The tile at (col, row) as a level-19 view's id.
    static CZVDBID TileId(int col, int row, int level = 19) {
        CVRect r(kX0 + col * kSize + 1, kY0 + (row + 1) * kSize - 1, kX0 + (col + 1) * kSize - 1, kY0 + row * kSize + 1);
        IDArray ids;
        CZVMDID_Query(static_cast<unsigned short>(level), &r, ids, 0, 0, 0, nullptr, 0, 0);
        EXPECT_EQ(1, ids.GetSize());
        return ids.GetSize() ? ids[0] : CZVDBID();
    }
    static const AreaTile& Tile(const std::string& kind) {
        for (const AreaTile& t : *s_tiles) {
            if (t.kind == kind) return t;
        }
        return s_tiles->front();
    }

    // Asks for every tile of the area and waits until each can be had.
    void FetchArea(int level = 19) {
        IDArray ids;
        CVRect all(kX0, kY0 + 9 * kSize, kX0 + 6 * kSize, kY0);
        tagQuadrangle q = Quad(all);
        ASSERT_EQ(1, m_engine->GetIDSet(static_cast<unsigned short>(level), &q, ids, 1, nullptr));
        ASSERT_EQ(54, ids.GetSize());
        ASSERT_TRUE(vitest::WaitFor([&] { return m_engine->IsExisted(ids) == 1; }, 20000));
    }
    // Loads the tiles into the memory cache.
    void Load(std::vector<CZVDBID> ids) {
        CZVDBEntiySet* set = nullptr;
        ASSERT_EQ(1, m_engine->GetBacks(ids.data(), static_cast<int>(ids.size()), set));
        VDelete(set);
    }

    // The unit of the tile read directly, thinned as tiledump --level does,
    // keeping the layers of the given types.
    static std::string Direct(const CZVDBID& id, std::set<int> types) {
        std::string bytes = unittest::ReadFile(s_units + "/" + Cid(id) + ".pb");
        CZVDBEntiy e;
        CZVMDPBContex ctx;
        e.Read(ctx, bytes.data(), static_cast<unsigned>(bytes.size()), 4000, 0);
        e.SetID(id);
        CZVDBBuffer buffer;
        e.Rare(&buffer);
        CVArray<CZVDBGeoLayer*>& layers = e.GetData();
        for (int i = layers.GetSize() - 1; i >= 0; --i) {
            if (!types.count(layers[i]->m_nType)) {
                VDelete(layers[i]);
                layers.RemoveAt(i);
            }
        }
        return tiledump::EntityJson(e);
    }

    static inline ::TempDir* s_temp = nullptr;
    static inline std::string s_units;
    static inline std::vector<AreaTile>* s_tiles = nullptr;
    std::unique_ptr<unittest::DataService> m_service;
    std::shared_ptr<CZVDBReqContext> m_ctx;
    CZVDEDataMap* m_engine = nullptr;
};

// ---------------------------------------------------------------- view ids

TEST_F(MapEngine, ViewIdsAreTheGridsNearestFirstAndMissingOnesReachTheServiceNearestFirst) {
    const CVPoint c = AreaCentre();
    const CVRect view = View(c.x, c.y, 1080, 1920);
    tagQuadrangle q = Quad(view);
    IDArray ids;
    ASSERT_EQ(1, m_engine->GetIDSet(18, &q, ids, 1, nullptr));
    GridAnswer grid = Grid(18, view, "0,0,0,0", &c);
    EXPECT_EQ(Sorted(grid.cids), Sorted(Cids(ids)));
    std::vector<long long> ours;
    for (int i = 0; i < ids.GetSize(); ++i) ours.push_back(Distance(ids[i].m_rcBound, c));
    EXPECT_EQ(grid.distances, ours);  // non-decreasing: nearest first

    std::vector<std::string> rids;
    for (int i = 0; i < ids.GetSize(); ++i) rids.push_back(Rid(ids[i]));
    ASSERT_TRUE(vitest::WaitFor([&] { return Asked().size() >= rids.size(); }, 20000));
    EXPECT_EQ(rids, Asked());

    // An array that holds ids already is left alone.
    IDArray again = ids;
    EXPECT_EQ(0, m_engine->GetIDSet(18, &q, again, 1, nullptr));
    EXPECT_EQ(Cids(ids), Cids(again));
}

TEST_F(MapEngine, RepeatedViewIsReusedUntilTheNaviFlagChanges) {
    const CVPoint c = AreaCentre();
    tagQuadrangle q = Quad(View(c.x, c.y, 1080, 1920));
    IDArray first, second, third;
    ASSERT_EQ(1, m_engine->GetIDSet(18, &q, first, 0, nullptr));
    const unsigned computed = m_engine->IdComputations();
    ASSERT_EQ(1, m_engine->GetIDSet(18, &q, second, 0, nullptr));
    EXPECT_EQ(computed, m_engine->IdComputations());
    EXPECT_EQ(Cids(first), Cids(second));

    m_engine->SetNaviReq(1);
    ASSERT_EQ(1, m_engine->GetIDSet(18, &q, third, 0, nullptr));
    EXPECT_EQ(computed + 1, m_engine->IdComputations());
    ASSERT_EQ(first.GetSize(), third.GetSize());
    EXPECT_EQ(1u, third[0].m_nKeyFlag);
}

TEST_F(MapEngine, SharedViewIdsAreTheKeptSetWhileTheViewStays) {
    const CVPoint c = AreaCentre();
    tagQuadrangle q = Quad(View(c.x, c.y, 1080, 1920));
    IDArray copied;
    ASSERT_EQ(1, m_engine->GetIDSet(18, &q, copied, 0, nullptr));
    const unsigned computed = m_engine->IdComputations();
    CZVDEDataMap::SharedIDs first, second;
    ASSERT_EQ(1, m_engine->GetSharedIDSet(18, &q, first, 0, nullptr));
    ASSERT_EQ(1, m_engine->GetSharedIDSet(18, &q, second, 0, nullptr));
    EXPECT_EQ(computed, m_engine->IdComputations());
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(Cids(copied), Cids(*first));

    // Requests may stamp versions into ids: the caller gets a set of its own.
    CZVDEDataMap::SharedIDs requested;
    ASSERT_EQ(1, m_engine->GetSharedIDSet(18, &q, requested, 1, nullptr));
    EXPECT_NE(first.get(), requested.get());
    EXPECT_EQ(Cids(copied), Cids(*requested));
    EXPECT_EQ(computed, m_engine->IdComputations());
    std::vector<std::string> rids;
    for (int i = 0; i < requested->GetSize(); ++i) rids.push_back(Rid((*requested)[i]));
    ASSERT_TRUE(vitest::WaitFor([&] { return Asked().size() >= rids.size(); }, 20000));
    EXPECT_EQ(rids, Asked());

    // Another navigation flag: a new set; the one handed out before stays as it was.
    m_engine->SetNaviReq(1);
    CZVDEDataMap::SharedIDs third;
    ASSERT_EQ(1, m_engine->GetSharedIDSet(18, &q, third, 0, nullptr));
    EXPECT_EQ(computed + 1, m_engine->IdComputations());
    EXPECT_NE(first.get(), third.get());
    EXPECT_EQ(Cids(copied), Cids(*first));
    EXPECT_EQ(0u, (*first)[0].m_nKeyFlag);
    EXPECT_EQ(1u, (*third)[0].m_nKeyFlag);
    IDArray afterwards;
    ASSERT_EQ(1, m_engine->GetIDSet(18, &q, afterwards, 0, nullptr));
    EXPECT_EQ(computed + 1, m_engine->IdComputations());
    EXPECT_EQ(1u, afterwards[0].m_nKeyFlag);
}

TEST_F(MapEngine, PanAddsTilesOnItsSideAndZoomAddsNone) {
    struct Case {
        const char* name;
        int dx, dy;  // pan of the second view
        unsigned short level2;
        int expand;
        const char* margins;  // of the second view: left, top, right, bottom
    };
    const Case cases[] = {
        {"east, expand 0", 200, 0, 18, 0, "0,0,1,0"},
        {"south, expand 0", 0, -300, 18, 0, "0,0,0,1"},
        {"north-west, expand 0", -200, 300, 18, 0, "1,1,0,0"},
        {"east, expand 2", 200, 0, 18, 2, "2,2,2,2"},
        {"small pan: none", 50, 50, 18, 0, "0,0,0,0"},
        {"zoom: none", 0, 0, 19, 0, "0,0,0,0"},
    };
    const CVPoint c = AreaCentre();
    for (const Case& k : cases) {
        CZVDEDataMap* e = CZVDEDataMap::Create();
        e->AddRef();
        ASSERT_EQ(1, Start(*e)) << k.name;
        CVBundle params;
        params.SetInt(CVString(CZVDEDataMap::kParamExpand), k.expand);
        tagQuadrangle q1 = Quad(View(c.x, c.y, 1080, 1920));
        const CVRect second = View(c.x + k.dx, c.y + k.dy, 1080, 1920);
        tagQuadrangle q2 = Quad(second);
        IDArray a, b;
        ASSERT_EQ(1, e->GetIDSet(18, &q1, a, 0, &params)) << k.name;
        ASSERT_EQ(1, e->GetIDSet(k.level2, &q2, b, 0, &params)) << k.name;
        EXPECT_EQ(Sorted(Grid(k.level2, second, k.margins).cids), Sorted(Cids(b))) << k.name;
        EXPECT_EQ(0, e->Release());
    }
}

TEST_F(MapEngine, ViewOfMoreThan500TilesKeepsTheNearest) {
    // Views on tile edges of level 18 past 500 tiles; the grid alone would
    // stop at the southern 500. A narrow view needs windows grown several
    // times before they hold 500 tiles.
    struct Shape {
        int cols, rows;
    };
    for (const Shape shape : {Shape{40, 30}, Shape{2, 700}}) {
        SCOPED_TRACE(std::to_string(shape.cols) + " x " + std::to_string(shape.rows));
        const CVPoint c(kX0 + 3 * kSize, kY0 + 4 * kSize);
        const CVRect view = View(c.x, c.y, shape.cols * kSize, shape.rows * kSize);
        tagQuadrangle q = Quad(view);
        IDArray ids;
        ASSERT_EQ(1, m_engine->GetIDSet(18, &q, ids, 0, nullptr));
        ASSERT_EQ(500, ids.GetSize());
        // Every tile of the view, by its distance: ours are the 500 nearest.
        std::vector<long long> all;
        const int band = (500 / shape.cols) * kSize;
        for (int y = view.bottom; y < view.top; y += band) {
            CVRect part(view.left, std::min(view.top, y + band), view.right, y);
            for (long long d : Grid(18, part, "0,0,0,0", &c).distances) all.push_back(d);
        }
        std::sort(all.begin(), all.end());
        ASSERT_GT(all.size(), 1000u);
        all.resize(500);
        std::vector<long long> ours;
        for (int i = 0; i < ids.GetSize(); ++i) ours.push_back(Distance(ids[i].m_rcBound, c));
        EXPECT_EQ(all, ours);
        const std::vector<std::string> cids = Cids(ids);
        EXPECT_EQ(500u, std::set<std::string>(cids.begin(), cids.end()).size());
    }
}

// ---------------------------------------------------------------- backs and roads

TEST_F(MapEngine, BacksHoldTheThinnedBackLayersOfEachTile) {
    std::vector<CZVDBID> ids = {TileId(0, 0, 18), TileId(2, 1, 18), TileId(5, 2, 18)};
    CZVDBEntiySet* set = nullptr;
    // Nothing fetched yet: no set.
    EXPECT_EQ(0, m_engine->GetBacks(ids.data(), 3, set));
    EXPECT_EQ(nullptr, set);

    FetchArea();
    for (unsigned short level : {19, 18}) {
        ids = {TileId(0, 0, level), TileId(2, 1, level), TileId(5, 2, level)};
        ASSERT_EQ(1, m_engine->GetBacks(ids.data(), 3, set)) << level;
        ASSERT_EQ(3, set->GetData().GetSize());
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(Direct(ids[i], {4, 7, 8}), tiledump::EntityJson(*set->GetData()[i])) << level << " " << i;
        }
        // The tile without a unit: marked, without layers.
        EXPECT_EQ(1, set->GetData()[2]->m_bNoData);
        EXPECT_EQ(0, set->GetData()[2]->GetSize());
        EXPECT_EQ(level, set->GetLevel());
        VDelete(set);
        set = nullptr;
    }
    // Level 18 keeps fewer points than the data level.
    ids = {TileId(2, 1, 19), TileId(2, 1, 18)};
    EXPECT_NE(Direct(ids[0], {8}), Direct(ids[1], {8}));
}

TEST_F(MapEngine, RoadsStartWithAnEmptyImageLayer) {
    FetchArea();
    std::vector<CZVDBID> ids = {TileId(0, 0), TileId(1, 4)};
    CZVDBEntiySet* set = nullptr;
    ASSERT_EQ(1, m_engine->GetRoads(ids.data(), 2, set));
    ASSERT_EQ(2, set->GetData().GetSize());
    for (int i = 0; i < 2; ++i) {
        CZVDBEntiy* e = set->GetData()[i];
        ASSERT_EQ(2, e->GetSize());
        EXPECT_EQ(9, e->GetData()[0]->m_nType);
        EXPECT_EQ(0, e->GetData()[0]->GetSize());
        EXPECT_EQ(4, e->GetData()[1]->m_nType);
    }
    VDelete(set);
}

// ---------------------------------------------------------------- labels

TEST_F(MapEngine, LabelsMergeRoadNamesAcrossTilesAndOrderPoisByRank) {
    FetchArea();
    std::vector<CZVDBID> pair = {TileId(0, 0), TileId(1, 0)};
    CZVDBEntiySet* set = nullptr;
    // Not in the memory cache: no labels, though the store has the tiles.
    EXPECT_EQ(0, m_engine->GetLable(pair.data(), 2, set));
    Load(pair);
    ASSERT_EQ(1, m_engine->GetLable(pair.data(), 2, set));
    ASSERT_EQ(2, set->GetData().GetSize());
    CZVDBEntiy* roads = set->GetData()[0];
    CZVDBEntiy* pois = set->GetData()[1];
    ASSERT_EQ(1, roads->GetSize());
    EXPECT_EQ(6, roads->GetData()[0]->m_nType);
    ASSERT_EQ(1, roads->GetData()[0]->GetSize());
    bool exact = false;
    for (auto& obj : roads->GetData()[0]->m_arrObjSets[0]->m_vecObjs) {
        auto* label = dynamic_cast<CZVDBGeoMArcLable*>(obj.get());
        ASSERT_NE(nullptr, label);
        if (CVString(label->m_szName) == CVString("Exact")) {
            exact = true;
            EXPECT_EQ(8, label->GetCount());
        }
    }
    EXPECT_TRUE(exact);

    // Both tiles' POIs seen at level 19 (the fourth of each only there).
    EXPECT_EQ(8u, PoiNamesByRank(pois).size());

    // Each partial query hands out its kind only.
    ASSERT_EQ(1, m_engine->GetLBPoi(pair.data(), 2, set));
    ASSERT_EQ(1, set->GetData().GetSize());
    EXPECT_EQ(3, set->GetData()[0]->GetData()[0]->m_nType);
    ASSERT_EQ(1, m_engine->GetLBArc(pair.data(), 2, set));
    ASSERT_EQ(1, set->GetData().GetSize());
    EXPECT_EQ(6, set->GetData()[0]->GetData()[0]->m_nType);
}

// The labels of a view through the shared ids equal the label calls on the
// view's ids stamped as the facade stamps them, for every kind and query
// type (the indoor one included), the scene type set; a repeated view copies
// no id, a changed view, query type or navigation flag copies them again.
TEST_F(MapEngine, ViewLabelsEqualTheLabelCallsOnStampedIdsAndARepeatedViewCopiesNone) {
    FetchArea();
    m_engine->SetSceneType(2);
    const CVPoint c = AreaCentre();
    const AreaTile& building = Tile("indoor");
    const CVRect views[] = {
        View(c.x, c.y, 1080, 1920),
        View(kX0 + building.col * kSize + kSize / 2, kY0 + building.row * kSize + kSize / 2, kSize + 200, kSize + 200),
    };
    for (const CVRect& r : views) {
        tagQuadrangle q = Quad(r);
        IDArray view;
        ASSERT_EQ(1, m_engine->GetIDSet(19, &q, view, 0, nullptr));
        Load(std::vector<CZVDBID>(view.GetData(), view.GetData() + view.GetSize()));
    }
    using Kind = CZVDEDataMap::LabelKind;
    // Each entity with the query and scene types its id was given.
    auto json = [](int r, CZVDBEntiySet* set) {
        if (!r) return std::string("none");
        std::string out;
        for (int i = 0; i < set->GetData().GetSize(); ++i) {
            CZVDBEntiy& e = *set->GetData()[i];
            out += tiledump::EntityJson(e) + " query " + std::to_string(e.GetID().m_nQueryType) + " scene " +
                   std::to_string(e.GetID().m_nSceneType) + "\n";
        }
        return out;
    };
    // The label call on a copy of the view's ids, stamped.
    auto direct = [&](tagQuadrangle& q, int type, Kind kind) {
        IDArray ids;
        if (!m_engine->GetIDSet(19, &q, ids, 0, nullptr)) return std::string("no ids");
        for (int i = 0; type >= 0 && i < ids.GetSize(); ++i) ids[i].m_nQueryType = type;
        CZVDBEntiySet* set = nullptr;
        const int r = kind == Kind::kAll      ? m_engine->GetLable(ids.GetData(), ids.GetSize(), set)
                      : kind == Kind::kPoints ? m_engine->GetLBPoi(ids.GetData(), ids.GetSize(), set)
                                              : m_engine->GetLBArc(ids.GetData(), ids.GetSize(), set);
        return json(r, set);
    };
    auto viewed = [&](tagQuadrangle& q, int type, Kind kind) {
        CZVDBEntiySet* set = nullptr;
        const int r = m_engine->GetViewLabels(19, &q, type, kind, set);
        return json(r, set);
    };
    struct Row {
        const char* name;
        int view;
        int type;
        Kind kind;
    };
    const Row rows[] = {
        {"map, all", 0, 1, Kind::kAll},
        {"map, points", 0, 1, Kind::kPoints},
        {"map, roads after all", 0, 1, Kind::kRoads},
        {"all again", 0, 1, Kind::kAll},
        {"ids as made, roads", 0, -1, Kind::kRoads},
        {"ids as made, points", 0, -1, Kind::kPoints},
        {"indoor, all", 1, CZVDEDataMap::kIndoorQueryType, Kind::kAll},
        {"indoor view as map, all", 1, 1, Kind::kAll},
        {"first view, roads", 0, 1, Kind::kRoads},
    };
    for (const Row& row : rows) {
        tagQuadrangle q = Quad(views[row.view]);
        const std::string want = direct(q, row.type, row.kind);
        if (row.view == 0 && row.kind == Kind::kAll) {
            EXPECT_NE("none", want) << row.name;
        }
        EXPECT_EQ(want, viewed(q, row.type, row.kind)) << row.name;
    }

    // Copies: one per change of view, query type or navigation flag.
    tagQuadrangle q = Quad(views[0]);
    ASSERT_NE("none", viewed(q, 1, Kind::kAll));
    IDArray ids;
    ASSERT_EQ(1, m_engine->GetIDSet(19, &q, ids, 0, nullptr));
    const unsigned copies = m_engine->LabelIdCopies(), computed = m_engine->IdComputations();
    for (Kind kind : {Kind::kAll, Kind::kPoints, Kind::kRoads, Kind::kAll}) viewed(q, 1, kind);
    EXPECT_EQ(ids.GetSize(), m_engine->ViewLabelIds(19, &q, 1));
    EXPECT_EQ(copies, m_engine->LabelIdCopies());
    EXPECT_EQ(computed, m_engine->IdComputations());
    viewed(q, -1, Kind::kAll);
    EXPECT_EQ(copies + 1, m_engine->LabelIdCopies());
    m_engine->SetNaviReq(1);
    EXPECT_EQ(direct(q, 1, Kind::kAll), viewed(q, 1, Kind::kAll));
    EXPECT_EQ(copies + 2, m_engine->LabelIdCopies());
    tagQuadrangle other = Quad(views[1]);
    EXPECT_EQ(direct(other, 1, Kind::kRoads), viewed(other, 1, Kind::kRoads));
    EXPECT_EQ(copies + 3, m_engine->LabelIdCopies());
    m_engine->SetNaviReq(0);
}

// The labels of a view are made once and handed out again, in the order
// they were made in, while the view's tiles (in whatever order) and the
// memory cache stay (indoor label calls between included); a tile stored or
// dropped, or another map label call, makes the next call collect them afresh.
TEST_F(MapEngine, ViewLabelsAreKeptUntilTheCachedTilesChange) {
    FetchArea();
    using Kind = CZVDEDataMap::LabelKind;
    // Around the corner of four tiles; the pan stays within the same four.
    const CVPoint corner(kX0 + 3 * kSize, kY0 + 4 * kSize);
    const int side = kSize * 3 / 2;
    tagQuadrangle here = Quad(View(corner.x, corner.y, side, side));
    tagQuadrangle panned = Quad(View(corner.x + side / 12, corner.y, side, side));
    IDArray ids, pannedIds;
    ASSERT_EQ(1, m_engine->GetIDSet(19, &here, ids, 0, nullptr));
    ASSERT_EQ(1, m_engine->GetIDSet(19, &panned, pannedIds, 0, nullptr));
    ASSERT_EQ(4, ids.GetSize());
    ASSERT_EQ(4, pannedIds.GetSize());
    // Three of the four tiles in memory.
    Load(std::vector<CZVDBID>(ids.GetData(), ids.GetData() + 3));

    // Calls fn with each object list of set, in order.
    auto forLists = [](CZVDBEntiySet* set, const auto& fn) {
        for (int e = 0; set && e < set->GetData().GetSize(); ++e)
            for (CZVDBGeoLayer* layer : set->GetData()[e]->GetData())
                for (int k = 0; k < layer->GetSize(); ++k) fn(layer->GetData()[k]->GetData());
    };
    // Every label's name (or its kind), set by set, in order.
    auto names = [&](CZVDBEntiySet* set) {
        std::vector<std::string> out;
        forLists(set, [&](std::vector<std::shared_ptr<CZVDBGeoObj>>& objs) {
            for (auto& obj : objs) {
                if (auto* poi = dynamic_cast<CZVDBGeoMPointLable*>(obj.get()))
                    out.push_back(tiledump::Utf8(poi->m_strName));
                else if (auto* arc = dynamic_cast<CZVDBGeoMArcLable*>(obj.get()))
                    out.push_back(tiledump::Utf8(CVString(arc->m_szName)));
                else
                    out.push_back("?");
            }
            out.push_back("|");
        });
        return out;
    };
    // The label call on the view's ids, as GetViewLabels stamps them.
    auto direct = [&](tagQuadrangle& q) {
        IDArray view;
        EXPECT_EQ(1, m_engine->GetIDSet(19, &q, view, 0, nullptr));
        for (int i = 0; i < view.GetSize(); ++i) view[i].m_nQueryType = 1;
        CZVDBEntiySet* set = nullptr;
        return m_engine->GetLable(view.GetData(), view.GetSize(), set) ? names(set) : std::vector<std::string>();
    };
    struct Step {
        const char* name;
        std::function<void()> before;  // what happens before the call
        tagQuadrangle* view;
        Kind kind;
        bool kept;
    };
    CZVDBEntiySet* last = nullptr;
    ASSERT_EQ(1, m_engine->GetViewLabels(19, &here, 1, Kind::kAll, last));
    std::vector<std::string> made = names(last);  // the kept set as it was made
    const unsigned copies = m_engine->LabelIdCopies();
    const Step steps[] = {
        {"same view", [] {}, &here, Kind::kAll, true},
        {"the caller reordered the sets",
         [&] {
             forLists(last, [](std::vector<std::shared_ptr<CZVDBGeoObj>>& objs) {
                 std::reverse(objs.begin(), objs.end());
             });
         },
         &here, Kind::kAll, true},
        {"the caller dropped a label of each set and repeated another",
         [&] {
             forLists(last, [](std::vector<std::shared_ptr<CZVDBGeoObj>>& objs) {
                 if (objs.empty()) return;
                 objs.pop_back();
                 if (objs.size() > 1) objs[0] = objs[1];
             });
         },
         &here, Kind::kAll, true},
        {"the caller repeated a label in place of another",
         [&] {
             forLists(last, [](std::vector<std::shared_ptr<CZVDBGeoObj>>& objs) {
                 if (objs.size() > 1) objs[0] = objs[1];
             });
         },
         &here, Kind::kAll, true},
        {"the caller exchanged labels between sets",
         [&] {
             std::vector<std::shared_ptr<CZVDBGeoObj>>* first = nullptr;
             forLists(last, [&](std::vector<std::shared_ptr<CZVDBGeoObj>>& objs) {
                 if (objs.empty()) return;
                 if (first) std::swap(first->front(), objs.front());
                 first = &objs;
             });
             ASSERT_NE(nullptr, first);
         },
         &here, Kind::kAll, true},
        {"the caller left the sets as handed out", [] {}, &here, Kind::kAll, true},
        {"panned within the tiles", [] {}, &panned, Kind::kAll, true},
        {"back", [] {}, &here, Kind::kAll, true},
        {"the fourth tile stored", [&] { Load({ids[3]}); }, &here, Kind::kAll, false},
        {"nothing changed since", [] {}, &panned, Kind::kAll, true},
        {"tiles dropped", [&] { m_engine->RecycleMemory(2); }, &here, Kind::kAll, false},
        {"an indoor view's labels asked for between",
         [&] {
             CZVDBEntiySet* indoor = nullptr;
             m_engine->GetViewLabels(19, &here, CZVDEDataMap::kIndoorQueryType, Kind::kAll, indoor);
         },
         &here, Kind::kAll, true},
        {"an indoor label call between",
         [&] {
             IDArray view;
             ASSERT_EQ(1, m_engine->GetIDSet(19, &here, view, 0, nullptr));
             for (int i = 0; i < view.GetSize(); ++i) view[i].m_nQueryType = CZVDEDataMap::kIndoorQueryType;
             CZVDBEntiySet* indoor = nullptr;
             m_engine->GetLable(view.GetData(), view.GetSize(), indoor);
         },
         &here, Kind::kAll, true},
        {"another label call between", [&] { direct(here); }, &here, Kind::kAll, false},
        {"points asked for", [] {}, &here, Kind::kPoints, false},
        {"points again", [] {}, &here, Kind::kPoints, true},
        {"all again", [] {}, &here, Kind::kAll, false},
    };
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    for (const Step& step : steps) {
        step.before();
        const unsigned reuses = m_engine->LabelReuses();
        CZVDBEntiySet* set = nullptr;
        ASSERT_EQ(1, m_engine->GetViewLabels(19, step.view, 1, step.kind, set)) << step.name;
        const std::vector<std::string> got = names(set);
        EXPECT_EQ(step.kept, m_engine->LabelReuses() == reuses + 1) << step.name;
        if (step.kept) {
            EXPECT_EQ(made, got) << step.name;
        }
        if (step.kind == Kind::kAll) {
            // The labels the tiles in memory hold now (a label call of its
            // own: the set is made again for the next step).
            EXPECT_EQ(sorted(direct(*step.view)), sorted(got)) << step.name;
            ASSERT_EQ(1, m_engine->GetViewLabels(19, step.view, 1, step.kind, last)) << step.name;
        } else {
            last = set;
        }
        made = names(last);
        EXPECT_FALSE(made.empty()) << step.name;
    }
    // The panned view's ids were the same: never copied again.
    EXPECT_EQ(copies, m_engine->LabelIdCopies());
}

// ---------------------------------------------------------------- stand-ins and indoor

TEST_F(MapEngine, IdTabGivesAvailableCoarserTilesAndIsExistedOfNothingIsYes) {
    IDArray none;
    EXPECT_EQ(1, m_engine->IsExisted(none));

    const CVPoint c = AreaCentre();
    tagQuadrangle q = Quad(View(c.x, c.y, 1080, 1920));
    IDArray view, tab;
    ASSERT_EQ(1, m_engine->GetIDSet(19, &q, view, 0, nullptr));
    EXPECT_EQ(0, m_engine->IsExisted(view));
    // No coarser tile is available: none stands in.
    ASSERT_EQ(1, m_engine->GetIDTab(19, &q, view, tab, nullptr));
    EXPECT_EQ(0, tab.GetSize());
    IDArray thumb;
    ASSERT_EQ(1, m_engine->GetIDThumb(19, &q, thumb, 0));
    EXPECT_EQ(0, thumb.GetSize());

    // The level-17 tiles around the area, fetched (none has a unit: each
    // comes back marked as without data, which is available too).
    const CVRect wide = View(c.x, c.y, 40 * kSize, 40 * kSize);
    tagQuadrangle qw = Quad(wide);
    IDArray coarse;
    ASSERT_EQ(1, m_engine->GetIDSet(17, &qw, coarse, 1, nullptr));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_engine->IsExisted(coarse) == 1; }, 20000));
    const std::vector<std::string> known = Sorted(Cids(coarse));

    IDArray fine;
    ASSERT_EQ(1, m_engine->GetIDSet(19, &qw, fine, 0, nullptr));
    ASSERT_EQ(500, fine.GetSize());
    ASSERT_EQ(1, m_engine->GetIDTab(19, &qw, fine, tab, nullptr));
    EXPECT_EQ(20, tab.GetSize());
    for (int i = 0; i < tab.GetSize(); ++i) {
        EXPECT_TRUE(std::binary_search(known.begin(), known.end(), Cid(tab[i])));
        EXPECT_EQ(17, tab[i].m_cReqLevel);
    }
    thumb.RemoveAll();
    ASSERT_EQ(1, m_engine->GetIDThumb(19, &q, thumb, 0));
    EXPECT_GT(thumb.GetSize(), 0);
    EXPECT_LE(thumb.GetSize(), 20);
}

TEST_F(MapEngine, IndoorQueryTypeReplacesTheBuildingTileByItsFloors) {
    FetchArea();
    const AreaTile& indoor = Tile("indoor");
    CZVDBID base = TileId(indoor.col, indoor.row);
    Load({base});
    // The indoor view of the tile: the default floor's entity.
    CZVDBID asked = base;
    asked.m_nQueryType = CZVDEDataMap::kIndoorQueryType;
    CZVDBEntiySet* set = nullptr;
    ASSERT_EQ(1, m_engine->GetBacks(&asked, 1, set));
    ASSERT_EQ(1, set->GetData().GetSize());
    CZVDBEntiy* floor = set->GetData()[0];
    EXPECT_EQ(CVString("F1"), floor->GetID().m_strFloor);
    EXPECT_GT(floor->GetSize(), 0);
    // The floor's POIs, its two sets merged into one, by rank.
    ASSERT_EQ(1, m_engine->GetLable(&asked, 1, set));
    ASSERT_EQ(1, set->GetData().GetSize());
    EXPECT_EQ((std::set<std::string>{"F1-0", "F1-1", "F1-2"}), PoiNamesByRank(set->GetData()[0]));
    // Indoor backs again: the floor handed out anew.
    ASSERT_EQ(1, m_engine->GetBacks(&asked, 1, set));
    EXPECT_EQ(CVString("F1"), set->GetData()[0]->GetID().m_strFloor);

    CVBundle params;
    params.SetInt(CVString(CZVDEDataMap::kParamQueryType), CZVDEDataMap::kIndoorQueryType);
    CVRect r(kX0 + indoor.col * kSize - 100, kY0 + (indoor.row + 1) * kSize + 100,
             kX0 + (indoor.col + 1) * kSize + 100, kY0 + indoor.row * kSize - 100);
    tagQuadrangle q = Quad(r);
    IDArray ids;
    ASSERT_EQ(1, m_engine->GetIDSet(19, &q, ids, 0, &params));
    // The shared form gives the same ids in a set of the caller's own.
    CZVDEDataMap::SharedIDs shared, kept;
    ASSERT_EQ(1, m_engine->GetSharedIDSet(19, &q, shared, 0, &params));
    ASSERT_EQ(1, m_engine->GetSharedIDSet(19, &q, kept, 0, nullptr));
    EXPECT_EQ(Cids(ids), Cids(*shared));
    const std::vector<std::string> keptCids = Cids(*kept);
    EXPECT_NE(keptCids.end(), std::find(keptCids.begin(), keptCids.end(), Cid(base)));
    IDArray floors;
    CZVDBID probe = base;
    probe.m_nIdKind = CZVMDDataset::kIndoorIdKind;
    ASSERT_EQ(1, m_engine->Dataset().IsIndoorExisted(&probe, floors));
    ASSERT_GT(floors.GetSize(), 0);
    // The neighbours (with a margin: the view moved), then the building
    // tile's indoor ids.
    const int others = ids.GetSize() - floors.GetSize();
    ASSERT_GE(others, 8);
    const std::string baseCid = Cid(base);
    for (int i = 0; i < others; ++i) {
        EXPECT_EQ(1, ids[i].m_nIdKind);
        EXPECT_NE(baseCid, Cid(ids[i]));
    }
    for (int i = 0; i < floors.GetSize(); ++i) {
        const CZVDBID& got = ids[others + i];
        EXPECT_EQ(CZVMDDataset::kIndoorIdKind, got.m_nIdKind);
        EXPECT_EQ(base.m_nBlock4, got.m_nBlock4);
        EXPECT_EQ(floors[i].m_strBuildingID, got.m_strBuildingID);
        EXPECT_EQ(floors[i].m_strFloor, got.m_strFloor);
    }
}

// ---------------------------------------------------------------- threads

TEST_F(MapEngine, BacksOnFourThreadsAndLabelsOnThreeMatchOneThread) {
    FetchArea();
    const CVPoint c = AreaCentre();
    tagQuadrangle q = Quad(View(c.x, c.y, 1080, 1920));
    IDArray view;
    ASSERT_EQ(1, m_engine->GetIDSet(19, &q, view, 0, nullptr));
    std::vector<CZVDBID> ids(view.GetData(), view.GetData() + view.GetSize());
    Load(ids);
    const int n = static_cast<int>(ids.size());
    auto labelsJson = [&](std::vector<CZVDBID> own) {
        CZVDBEntiySet* set = nullptr;
        if (!m_engine->GetLable(own.data(), n, set)) return std::string("none");
        std::string out;
        for (int i = 0; i < set->GetData().GetSize(); ++i) out += tiledump::EntityJson(*set->GetData()[i]);
        return out;
    };
    auto backsJson = [&](std::vector<CZVDBID> own) {
        CZVDBEntiySet* set = nullptr;
        if (!m_engine->GetBacks(own.data(), n, set)) return std::string("none");
        std::string out;
        for (int i = 0; i < set->GetData().GetSize(); ++i) out += tiledump::EntityJson(*set->GetData()[i]);
        VDelete(set);
        return out;
    };
    const std::string labels = labelsJson(ids), backs = backsJson(ids);
    ASSERT_NE("none", labels);

    std::atomic<int> bad{0};
    // First overlapping label calls, unread; then label calls each read
    // before the next (a label set stays valid until the next label call).
    std::mutex reading;
    for (bool read : {false, true}) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int k = 0; k < 4; ++k) bad += backsJson(ids) != backs ? 1 : 0;
            });
        }
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, read] {
                for (int k = 0; k < 5; ++k) {
                    if (read) {
                        std::lock_guard<std::mutex> lock(reading);
                        bad += labelsJson(ids) != labels ? 1 : 0;
                    } else {
                        std::vector<CZVDBID> own = ids;
                        CZVDBEntiySet* set = nullptr;
                        m_engine->GetLable(own.data(), n, set);
                    }
                }
            });
        }
        // The same labels through the view, which alternates with a zoom
        // out: the kept ids and the label ids are made again each time.
        threads.emplace_back([&, read] {
            for (int k = 0; k < 6; ++k) {
                const bool zoomed = k % 2 == 1;
                CZVDBEntiySet* set = nullptr;
                if (!read || zoomed) {
                    std::unique_lock<std::mutex> lock(reading, std::defer_lock);
                    if (read) lock.lock();
                    m_engine->GetViewLabels(zoomed ? 18 : 19, &q, -1, CZVDEDataMap::LabelKind::kAll, set);
                    continue;
                }
                std::lock_guard<std::mutex> lock(reading);
                std::string got = "none";
                if (m_engine->GetViewLabels(19, &q, -1, CZVDEDataMap::LabelKind::kAll, set)) {
                    got.clear();
                    for (int i = 0; i < set->GetData().GetSize(); ++i) got += tiledump::EntityJson(*set->GetData()[i]);
                }
                bad += got != labels ? 1 : 0;
            }
        });
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(0, bad.load());
    EXPECT_EQ(labels, labelsJson(ids));
}

TEST_F(MapEngine, SharedViewIdsOnFourThreadsStayWholeWhileTheKeptSetChanges) {
    // Two zooms about one centre: each is computed afresh after the other,
    // so every thread keeps replacing the kept set while others read theirs.
    const CVPoint c = AreaCentre();
    tagQuadrangle q = Quad(View(c.x, c.y, 1080, 1920));
    std::vector<std::string> expected[2];
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < 2; ++k) {
            IDArray ids;
            ASSERT_EQ(1, m_engine->GetIDSet(static_cast<unsigned short>(17 + k), &q, ids, 0, nullptr));
            expected[k] = Cids(ids);
        }
    }
    ASSERT_NE(expected[0], expected[1]);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            CZVDEDataMap::SharedIDs held[2];
            for (int i = 0; i < 40; ++i) {
                const int k = (i + t) % 2;
                CZVDEDataMap::SharedIDs now;
                if (!m_engine->GetSharedIDSet(static_cast<unsigned short>(17 + k), &q, now, 0, nullptr)) ++bad;
                held[k] = now;
                for (int j = 0; j < 2; ++j) bad += held[j] && Cids(*held[j]) != expected[j] ? 1 : 0;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, bad.load());
}

// ---------------------------------------------------------------- bad input

TEST_F(MapEngine, BadInputAnswersZero) {
    CZVDBEntiySet* set = nullptr;
    CZVDBID id = TileId(0, 0);
    using Query = int (CZVDEDataMap::*)(CZVDBID*, int, CZVDBEntiySet*&);
    for (Query f : {static_cast<Query>(&CZVDEDataMap::GetBacks), static_cast<Query>(&CZVDEDataMap::GetLable),
                    static_cast<Query>(&CZVDEDataMap::GetRoads), static_cast<Query>(&CZVDEDataMap::GetLBPoi),
                    static_cast<Query>(&CZVDEDataMap::GetLBArc), static_cast<Query>(&CZVDEDataMap::GetIndoorBacks),
                    static_cast<Query>(&CZVDEDataMap::GetIndoorLabel)}) {
        EXPECT_EQ(0, (m_engine->*f)(nullptr, 1, set));
        EXPECT_EQ(0, (m_engine->*f)(&id, 0, set));
        EXPECT_EQ(nullptr, set);
    }
    IDArray out;
    tagQuadrangle flat = {0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, m_engine->GetIDSet(18, nullptr, out, 0, nullptr));
    EXPECT_EQ(0, m_engine->GetIDSet(18, &flat, out, 0, nullptr));
    CZVDEDataMap::SharedIDs held = std::make_shared<const IDArray>();
    const IDArray* before = held.get();
    EXPECT_EQ(0, m_engine->GetSharedIDSet(18, nullptr, held, 0, nullptr));
    EXPECT_EQ(0, m_engine->GetSharedIDSet(18, &flat, held, 0, nullptr));
    EXPECT_EQ(before, held.get());
    EXPECT_EQ(0, m_engine->GetIDThumb(18, &flat, out, 0));
    EXPECT_EQ(0, m_engine->GetIDTab(18, &flat, out, out, nullptr));

    struct Case {
        const char* name;
        const char* cfgRoot;
        int p1, p2;
        bool cfg;
    };
    const Case cases[] = {
        {"empty configuration root", "", 64, 200, true},
        {"negative first capacity", "cfg/", -1, 200, true},
        {"negative second capacity", "cfg/", 64, -1, true},
        {"no configuration", "cfg/", 64, 200, false},
    };
    for (const Case& k : cases) {
        CZVDEDataMap* e = CZVDEDataMap::Create();
        e->AddRef();
        const CVString root = k.cfgRoot[0] ? Dir(k.cfgRoot) : CVString();
        EXPECT_EQ(0, e->Init(root, Dir("vmp/h/"), Dir("tmp/store2/"), Dir("import/"), k.cfg ? &m_cfg : nullptr,
                             &m_buffer, k.p1, k.p2, 10, 2000, 64 << 20))
            << k.name;
        EXPECT_EQ(0, e->IsInitOK()) << k.name;
        CZVDBID probe = id;
        EXPECT_EQ(0, e->Dataset().IsExisted(&probe, kDescribeVectorMap, 0)) << k.name;
        EXPECT_EQ(0, e->Release());
    }
    EXPECT_EQ(1, m_engine->IsInitOK());
}

TEST_F(MapEngine, InterfaceAndStatistics) {
    void* p = nullptr;
    EXPECT_NE(0, m_engine->QueryInterface(CVString("other"), &p));
    EXPECT_EQ(nullptr, p);
    ASSERT_EQ(0, m_engine->QueryInterface(CVString(CZVDEDataMap::kInterfaceId), &p));
    EXPECT_EQ(m_engine, p);
    EXPECT_EQ(1, m_engine->Release());

    int hasOffline = -1;
    unsigned offline = 9, online = 0, cache = 9;
    EXPECT_EQ(1, CZVMTStatistics_info_log(hasOffline, offline, online, cache));
    EXPECT_EQ(0, hasOffline);
    const CVPoint c = AreaCentre();
    tagQuadrangle q = Quad(View(c.x, c.y, 1080, 1920));
    IDArray ids;
    ASSERT_EQ(1, m_engine->GetIDSet(18, &q, ids, 1, nullptr));
    // The online count is of reply entries taken in: one for each tile asked.
    unsigned entries = 0;
    ASSERT_TRUE(vitest::WaitFor([&] {
        EXPECT_EQ(1, CZVMTStatistics_info_log(hasOffline, offline, online, cache));
        entries += online;
        return entries >= static_cast<unsigned>(ids.GetSize()) && m_engine->IsExisted(ids) == 1;
    }, 20000));
    EXPECT_EQ(1, CZVMTStatistics_info_log(hasOffline, offline, online, cache));
    entries += online;
    EXPECT_EQ(static_cast<unsigned>(ids.GetSize()), entries);
    EXPECT_EQ(1, CZVMTStatistics_info_log(hasOffline, offline, online, cache));
    EXPECT_EQ(0u, online + offline + cache);
}

}  // namespace
