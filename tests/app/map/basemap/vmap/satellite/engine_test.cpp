// The satellite-image sub-engine over its dataset and store (recording HTTP
// engine, real file store): view listings nearest first and split at the
// world edge, requests of missing tiles, coarser stand-ins, loaded tiles as
// entity sets of copies, the memory cache's limit plus one, and the factory.
#include <gtest/gtest.h>

#include <set>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/dataengine/query/ZVDEQuery.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/satellite/ZVDEDataDOM.h"
#include "sat_fakes.h"

using namespace _tavmo_framework;
using sattest::CountingStore;
using sattest::FakeEngine;

namespace {

tagQuadrangle DomQuad(int l, int t, int r, int b) { return tagQuadrangle{l, t, r, t, r, b, l, b}; }

std::vector<std::string> DomUrlKeys(const std::string& url) {
    std::vector<std::string> keys;
    const size_t at = url.find("&c=");
    if (at == std::string::npos) return keys;
    std::string list = url.substr(at + 3);
    list = list.substr(0, list.find('&'));
    size_t from = 0;
    while (from <= list.size()) {
        const size_t comma = list.find(',', from);
        keys.push_back(list.substr(from, comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return keys;
}

class SatelliteEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sattest::RegisterFakes(); }
    static void TearDownTestSuite() { sattest::ForgetHost(); }

    void SetUp() override {
        CountingStore::Reset();
        void* out = nullptr;
        ASSERT_EQ(_tavmo_vi::V_S_OK, IVZVDEDomFactory::CreateInstance(CVString(CZVDEDataDOM::kInterfaceId), &out));
        m_dom = static_cast<CZVDEDataDOM*>(static_cast<IVZVDBaseInterface*>(out));
        m_engine = FakeEngine::s_live;
        m_buffer.Init(64);
        ASSERT_EQ(1, m_dom->Init(CVString("p"), CVString("q"), CVString((m_dir.Path() + "dom/").c_str()), CVString(),
                                 &m_cfg, &m_buffer, 0, 1, 2, 2000, 0x7FFFFFFF));
        EXPECT_EQ(1, m_dom->IsInitOK());
    }
    void TearDown() override {
        if (m_dom) {
            EXPECT_EQ(0, m_dom->Release());
        }
    }

    // Streams a reply of units for the request in flight.
    void Answer(const std::vector<std::string>& units) {
        const auto sent = m_engine->Sent();
        ASSERT_FALSE(sent.empty());
        const std::string reply = sattest::Reply(units);
        CHttpReqProtocol record;
        record.m_nReqTag = 15;
        record.SetReqResult(const_cast<char*>(reply.data()), int(reply.size()));
        m_dom->Dataset().m_tmp.Update(HTTP_CB_DONE, record, sent.back().id);
    }
    // Stores a tile through a request of its own.
    void StoreTile(CZVDBID id, const std::string& bytes) {
        CZVDBID* list[1] = {&id};
        ASSERT_EQ(1, m_dom->Dataset().Request(list, 1));
        Answer({bytes});
        ASSERT_EQ(1, m_dom->Dataset().IsExisted(&id));
    }
    const std::string& Png() {
        if (m_png.empty()) m_png = sattest::Tile(m_dir.Path(), "t.png", "--kind png --color 60,120,180");
        return m_png;
    }

    sattest::TempDir m_dir;
    CZVDEDataCfg m_cfg;
    _tavmo_vi::CZVDBBuffer m_buffer;
    CZVDEDataDOM* m_dom = nullptr;
    FakeEngine* m_engine = nullptr;
    std::string m_png;
};

}  // namespace

TEST_F(SatelliteEngine, InterfaceAndInitRefuseWhatTheyDoNotServe) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(_tavmo_vi::V_E_NOTIMPL, m_dom->QueryInterface(CVString("tavmo_map_zvde_hem_engine"), &out));
    EXPECT_EQ(reinterpret_cast<void*>(0x1), out);
    EXPECT_EQ(_tavmo_vi::V_E_NOTIMPL, IVZVDEDomFactory::CreateInstance(CVString("other"), &out));
    const CVString dir((m_dir.Path() + "x/").c_str());
    EXPECT_EQ(0, m_dom->Init(CVString(), CVString("q"), dir, CVString(), &m_cfg, &m_buffer, 0, 1, 2, 2000, 0));
    EXPECT_EQ(0, m_dom->Init(CVString("p"), CVString("q"), dir, CVString(), nullptr, &m_buffer, 0, 1, 2, 2000, 0));
    EXPECT_EQ(0, m_dom->Init(CVString("p"), CVString("q"), dir, CVString(), &m_cfg, nullptr, 0, 1, 2, 2000, 0));
    EXPECT_EQ(0, m_dom->Init(CVString("p"), CVString("q"), dir, CVString(), &m_cfg, &m_buffer, -1, 1, 2, 2000, 0));
    // The map data engine's base factory forwards the satellite id here.
    void* made = nullptr;
    ASSERT_EQ(_tavmo_vi::V_S_OK,
              IVZVDEBaseFactory::CreateInstance(CVString("tavmo_map_zvde_dom_engine"), &made));
    auto* other = static_cast<IVZVDBaseInterface*>(made);
    EXPECT_NE(nullptr, dynamic_cast<CZVDEDataDOM*>(other));
    EXPECT_EQ(0, other->Release());
}

TEST_F(SatelliteEngine, ViewIdsComeNearestFirstAndMissingOnesAreRequestedNearestFirst) {
    tagQuadrangle quad = DomQuad(0, 1280, 1280, 0);
    CVArray<CZVDBID> out;
    out.Add(CZVDBID());
    EXPECT_EQ(0, m_dom->GetIDSet(20, &quad, out, 1, nullptr));  // out not empty: left as it is
    EXPECT_EQ(1, out.GetSize());
    out.RemoveAll();
    ASSERT_EQ(1, m_dom->GetIDSet(20, &quad, out, 1, nullptr));
    ASSERT_EQ(100, out.GetSize());
    int32_t centre[2] = {640, 640};
    for (int i = 1; i < out.GetSize(); ++i)
        EXPECT_LE(CZVDTCallBack_Compare_ID(&out[i - 1], &out[i], centre), 0) << i;
    auto sent = m_engine->Sent();
    ASSERT_EQ(1u, sent.size());
    const std::vector<std::string> keys = DomUrlKeys(sent[0].url);
    ASSERT_EQ(100u, keys.size());
    for (int i = 0; i < 100; ++i) {
        CVString k;
        out[i].GetDOMRID(k);
        EXPECT_EQ(sattest::Narrow(k), keys[size_t(i)]) << i;
    }
    // The same view again: the same ids; the tiles in flight are not asked again.
    CVArray<CZVDBID> again;
    ASSERT_EQ(1, m_dom->GetIDSet(20, &quad, again, 1, nullptr));
    ASSERT_EQ(100, again.GetSize());
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(again[i] == out[i]);
    EXPECT_EQ(1u, m_engine->Sent().size());
    // Stored tiles are not asked for.
    Answer(std::vector<std::string>(100, "bytes"));
    CVArray<CZVDBID> third;
    tagQuadrangle moved = DomQuad(0, 1280, 1408, 0);
    ASSERT_EQ(1, m_dom->GetIDSet(20, &moved, third, 1, nullptr));
    ASSERT_EQ(2u, m_engine->Sent().size());
    EXPECT_EQ(10u, DomUrlKeys(m_engine->Sent()[1].url).size());
}

TEST_F(SatelliteEngine, ViewsAcrossTheWorldEdgeListBothSidesAndWideViewsKeepTheNearestFiveHundred) {
    // The east/west edge of the map's Mercator world, where views wrap.
    const int half = kWorldMaxX;
    tagQuadrangle edge = DomQuad(half - 640, 640, half + 640, 0);
    CVArray<CZVDBID> out;
    ASSERT_EQ(1, m_dom->GetIDSet(20, &edge, out, 0, nullptr));
    int east = 0, west = 0;
    for (int i = 0; i < out.GetSize(); ++i) (out[i].m_rcBound.left < 0 ? west : east) += 1;
    CVArray<CZVDBID> eastIds, westIds;
    const CVRect eastPart(half - 640, 640, half, 0), westPart(kWorldMinX, 640, kWorldMinX + 640, 0);
    ASSERT_EQ(1, CZVDDID_Query(20, &eastPart, eastIds, 0));
    ASSERT_EQ(1, CZVDDID_Query(20, &westPart, westIds, 0));
    EXPECT_EQ(eastIds.GetSize(), east);
    EXPECT_EQ(westIds.GetSize(), west);
    EXPECT_GE(west, 25);
    int32_t centre[2] = {half, 320};
    for (int i = 1; i < out.GetSize(); ++i)
        EXPECT_LE(CZVDTCallBack_Compare_ID(&out[i - 1], &out[i], centre), 0) << i;
    EXPECT_EQ(0u, m_engine->Sent().size());  // request 0: nothing asked

    tagQuadrangle wide = DomQuad(0, 12800, 12800, 0);  // 100 x 100 tiles
    CVArray<CZVDBID> many;
    ASSERT_EQ(1, m_dom->GetIDSet(20, &wide, many, 0, nullptr));
    ASSERT_EQ(500, many.GetSize());
    for (int i = 0; i < many.GetSize(); ++i) EXPECT_LT(many[i].m_rcBound.bottom, 5 * 128 + 1) << i;

    // Split at the world edge: the nearest 500 of both listings of 500, by
    // plain distance from the centre (on the east side): the east listing.
    tagQuadrangle split = DomQuad(half - 12800, 12800, half + 12800, 0);
    CVArray<CZVDBID> both, eastList;
    ASSERT_EQ(1, m_dom->GetIDSet(20, &split, both, 0, nullptr));
    ASSERT_EQ(500, both.GetSize());
    const CVRect eastWide(half - 12800, 12800, half, 0);
    ASSERT_EQ(1, CZVDDID_Query(20, &eastWide, eastList, 0));
    std::set<std::string> eastKeys;
    for (int i = 0; i < eastList.GetSize(); ++i) {
        CVString k;
        eastList[i].GetDOMCID(k);
        eastKeys.insert(sattest::Narrow(k));
    }
    for (int i = 0; i < both.GetSize(); ++i) {
        CVString k;
        both[i].GetDOMCID(k);
        EXPECT_EQ(1u, eastKeys.count(sattest::Narrow(k))) << i;
    }
}

TEST_F(SatelliteEngine, CoarserStandInsAreNamedOnceCoarsestFirstAndNeverMoreThanTwenty) {
    // A stored level-18 tile (offset 1 from level 19/20's row) covering four missing tiles.
    CVArray<CZVDBID> coarse;
    const CVRect first(0, 256, 256, 0);
    ASSERT_EQ(1, CZVDDID_Query(20, &first, coarse, 1));
    ASSERT_EQ(1, coarse.GetSize());
    StoreTile(coarse[0], Png());
    tagQuadrangle quad = DomQuad(0, 256, 256, 0);
    CVArray<CZVDBID> tiles, out;
    ASSERT_EQ(1, m_dom->GetIDSet(20, &quad, tiles, 0, nullptr));
    ASSERT_EQ(4, tiles.GetSize());
    ASSERT_EQ(1, m_dom->GetIDTab(20, &quad, tiles, out, nullptr));
    ASSERT_EQ(1, out.GetSize());
    EXPECT_TRUE(out[0].IsEDOMRID(&coarse[0]));
    EXPECT_EQ(18, out[0].m_cReqLevel);
    EXPECT_EQ(256, out[0].m_rcBound.right - out[0].m_rcBound.left);

    // A coarser tile stored two rows further down comes first.
    CVArray<CZVDBID> coarser;
    const CVRect far(2048, 1024, 3072, 0);
    ASSERT_EQ(1, CZVDDID_Query(20, &far, coarser, 3));
    StoreTile(coarser[0], Png());
    CVArray<CZVDBID> mixed;
    mixed.Append(tiles);
    CVArray<CZVDBID> farTiles;
    ASSERT_EQ(1, CZVDDID_Query(20, &far, farTiles, 0));
    mixed.Add(farTiles[0]);
    ASSERT_EQ(1, m_dom->GetIDTab(20, &quad, mixed, out, nullptr));
    ASSERT_EQ(2, out.GetSize());
    EXPECT_EQ(16, out[0].m_cReqLevel);
    EXPECT_EQ(18, out[1].m_cReqLevel);

    // 30 stored stand-ins under 30 missing tiles: at most 20 named.
    CVArray<CZVDBID> spread;
    for (int i = 0; i < 30; ++i) {
        const CVRect r(1024 * i, 1024 * 40 + 256, 1024 * i + 256, 1024 * 40);
        CVArray<CZVDBID> c, t;
        ASSERT_EQ(1, CZVDDID_Query(20, &r, c, 1));
        StoreTile(c[0], "x");
        ASSERT_EQ(1, CZVDDID_Query(20, &r, t, 0));
        spread.Add(t[0]);
    }
    ASSERT_EQ(1, m_dom->GetIDTab(20, &quad, spread, out, nullptr));
    EXPECT_EQ(20, out.GetSize());
    CVArray<CZVDBID> none;
    EXPECT_EQ(1, m_dom->GetIDTab(20, &quad, none, out, nullptr));
    EXPECT_EQ(0, out.GetSize());
    EXPECT_EQ(0, m_dom->GetIDTab(20, nullptr, spread, out, nullptr));
}

TEST_F(SatelliteEngine, LoadedTilesComeAsSetsOfCopiesAndTheCacheHoldsItsLimitPlusOne) {
    tagQuadrangle quad = DomQuad(0, 384, 128, 0);
    CVArray<CZVDBID> ids;
    ASSERT_EQ(1, m_dom->GetIDSet(20, &quad, ids, 0, nullptr));
    ASSERT_EQ(3, ids.GetSize());
    CZVDBEntiySet* set = nullptr;
    EXPECT_EQ(0, m_dom->GetBacks(ids.GetData(), ids.GetSize(), set));
    EXPECT_EQ(nullptr, set);
    for (int i = 0; i < 3; ++i) StoreTile(ids[i], Png());
    ASSERT_EQ(1, m_dom->GetBacks(ids.GetData(), ids.GetSize(), set));
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(3, set->GetData().GetSize());
    EXPECT_EQ(20, set->GetLevel());
    EXPECT_EQ(CVRect(0, 384, 128, 0), set->GetBound());
    // Limit 1: the cache keeps two of the three.
    CZVDDCache& cache = m_dom->Dataset().m_cache;
    EXPECT_EQ(2, cache.GetCount());
    EXPECT_EQ(0, cache.IsExisted(&ids[0]));
    EXPECT_EQ(1, cache.IsExisted(&ids[2]));
    VDelete(set);

    CZVDDCache own;
    own.Init(1);
    CZVDBID a = ids[0], b = ids[1], c = ids[2];
    EXPECT_EQ(0, own.Push(a, nullptr));
    EXPECT_EQ(1, own.Push(a, VNew<CZVDBEntiy>(1, __FILE__, __LINE__)));
    EXPECT_EQ(1, own.Push(b, VNew<CZVDBEntiy>(1, __FILE__, __LINE__)));
    EXPECT_EQ(2, own.GetCount());
    EXPECT_EQ(1, own.Push(c, VNew<CZVDBEntiy>(1, __FILE__, __LINE__)));
    EXPECT_EQ(2, own.GetCount());
    EXPECT_EQ(nullptr, own.Query(a));
    EXPECT_NE(nullptr, own.Query(c));
    CZVDDCache none;
    none.Init(0);
    CZVDBEntiy* refused = VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
    EXPECT_EQ(0, none.Push(a, refused));
    VDelete(refused);
    // A clean through the engine empties store and cache.
    EXPECT_EQ(1, m_dom->OnCommand(EZVDBAction(501), nullptr, nullptr));
    EXPECT_EQ(0, m_dom->Dataset().IsExisted(&ids[2]));
    EXPECT_EQ(0, m_dom->OnCommand(EZVDBAction(400), nullptr, nullptr));
}

TEST_F(SatelliteEngine, AWholeCycleGivesEveryBlockBack) {
    // A view requested, answered, loaded and handed out, the engine released;
    // the second cycle is counted (the first makes what lives with the process).
    auto cycle = [this](int row) {
        void* out = nullptr;
        ASSERT_EQ(_tavmo_vi::V_S_OK, IVZVDEDomFactory::CreateInstance(CVString(CZVDEDataDOM::kInterfaceId), &out));
        auto* dom = static_cast<CZVDEDataDOM*>(static_cast<IVZVDBaseInterface*>(out));
        FakeEngine* engine = FakeEngine::s_live;
        ASSERT_EQ(1, dom->Init(CVString("p"), CVString("q"), CVString((m_dir.Path() + "cycle/").c_str()), CVString(),
                               &m_cfg, &m_buffer, 0, 1, 2, 2000, 0x7FFFFFFF));
        tagQuadrangle quad = DomQuad(0, 128 * (row + 2), 256, 128 * row);
        CVArray<CZVDBID> ids;
        ASSERT_EQ(1, dom->GetIDSet(20, &quad, ids, 1, nullptr));
        const std::string reply = sattest::Reply(std::vector<std::string>(size_t(ids.GetSize()), Png()));
        CHttpReqProtocol record;
        record.m_nReqTag = 15;
        record.SetReqResult(const_cast<char*>(reply.data()), int(reply.size()));
        dom->Dataset().m_tmp.Update(HTTP_CB_DONE, record, engine->Sent().back().id);
        CZVDBEntiySet* set = nullptr;
        ASSERT_EQ(1, dom->GetBacks(ids.GetData(), ids.GetSize(), set));
        EXPECT_EQ(ids.GetSize(), set->GetData().GetSize());
        VDelete(set);
        EXPECT_EQ(0, dom->Release());
    };
    Png();
    cycle(10);
    const long blocks = _tavmo_vi::CVMem::LiveBlocks();
    cycle(20);
    EXPECT_EQ(blocks, _tavmo_vi::CVMem::LiveBlocks());
}
