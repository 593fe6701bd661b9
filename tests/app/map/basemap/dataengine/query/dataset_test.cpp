// The map dataset over a real city package, the local data service and the
// online store's file store: source order, freshness, requests, indoor views,
// threads and bad input.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/base/datastorage/VDataStorageInterface.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/dataengine/query/ZVMDDataset.h"
#include "app/map/basemap/offline/data_vmp_support.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/comserver/VComServer.h"
#include "service_support.h"
#include "support/vitest/text.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"

using namespace _tavmo_framework;
using _tavmo_vi::vi_map::CVHttpClient;

namespace {

// The engine's id (the interface header also declares a global one).
using _tavmo_framework::CZVDBID;

constexpr const char* kDatasetFile = "ZVMDDataset.cpp";

using unittest::Cid;
using unittest::Rid;

// A root with the city package "bj" and its record, the service over a unit
// directory (150 tiles, the last without a unit, the first with an indoor
// building of three floors) and a dataset over both.
class Dataset : public vmptest::SourceFixture {
protected:
    static void SetUpTestSuite() {
        s_units = new unittest::UnitDir(1, 4000, 7500, 5000, 3);
        ASSERT_TRUE(unittest::StartRuntime());
    }
    static void TearDownTestSuite() {
        delete s_units;
        s_units = nullptr;
    }

    void SetUp() override {
        vmptest::SourceFixture::SetUp();
        std::remove(LogPath().c_str());
        m_ids = unittest::ViewIds(7500, 5000);
        ASSERT_EQ(150u, m_ids.size());
        MakePackage("bj", vmptest::CitySpec());
        m_unit = vmptest::FirstUnitWithData(m_manifest);
        ASSERT_NE(nullptr, m_unit);
        WriteRecords("[" + vmptest::Record("bj", 131) + "]");
        CVString d1 = Dir("cfg/"), d2 = Dir("style/"), d3 = Dir("idr/"), d4 = Dir("vmp/h/"), d5 = Dir("tmp/");
        ASSERT_EQ(1, m_cfg.Init(d1, d2, d3, d4, d5));
        m_service = std::make_unique<unittest::DataService>(s_units->Path(),
                                                            std::vector<std::string>{"--key", "unit-key"});
        ASSERT_GT(m_service->Port(), 0);
        ASSERT_TRUE(CZVDBServiceHosts::Set(kVectorServiceHost, CVString(m_service->Host().c_str())));
        ASSERT_TRUE(CZVDBServiceHosts::Set(kNewDomainHost, CVString(m_service->Host().c_str())));
        m_ctx = std::make_shared<CZVDBReqContext>();
        m_offline0 = g_ulOfflineReqNum.load();
        m_online0 = g_ulOnCacheReqNum.load();
    }
    void TearDown() override {
        m_dataset.reset();
        m_service.reset();
        CZVDBServiceHosts::Set(kVectorServiceHost, CVString());
        CZVDBServiceHosts::Set(kNewDomainHost, CVString());
        vmptest::SourceFixture::TearDown();
    }

    // offline: a folder of the root, or a path as it stands when it starts with '!'.
    int Start(int capacity = 100, const std::string& offline = "vmp/h/") {
        const CVString offlinePath = offline[0] == '!' ? CVString(offline.c_str() + 1) : Dir(offline);
        m_dataset = std::make_unique<CZVMDDataset>();
        const CVString store = Dir("tmp/store/");
        return m_dataset->Init(Dir(""), offlinePath, store, store, Dir("import/"), &m_cfg, &m_buffer,
                               64, capacity, 10, 2000, 64 << 20);
    }
    CVString Dir(const std::string& sub) const { return CVString(Path(sub).c_str()); }

    // A service tile whose bound and level lead into the package's first unit.
    CZVDBID InBoth() const {
        CZVDBID id = m_ids[1];
        id.m_rcBound = vmptest::UnitRect(m_unit);
        id.m_cReqLevel = 12;
        return id;
    }

    static std::string LogPath() { return s_units->Path() + "/service.log"; }
    static std::string Log() { return unittest::ReadFile(LogPath()); }

    int Ask(std::vector<CZVDBID>& ids, EZVDBDescribe describe = kDescribeVectorMap) {
        std::vector<CZVDBID*> p;
        for (CZVDBID& id : ids) p.push_back(&id);
        return m_dataset->Request(m_ctx, p.data(), static_cast<int>(p.size()), describe);
    }
    // Requests the tiles and waits until the dataset can have every one.
    bool Fetch(std::vector<CZVDBID> ids) {
        if (Ask(ids) != 1) return false;
        return vitest::WaitFor(
            [&] {
                for (CZVDBID& id : ids) {
                    if (m_dataset->IsExisted(&id, kDescribeVectorMap, 0) != 1) return false;
                }
                return true;
            },
            20000);
    }

    // Runs f on a second store over the dataset's folder (the dataset's store
    // closed meanwhile).
    template <class F>
    void WithStoreFiles(F f) {
        ASSERT_EQ(1, m_dataset->OnCommand(static_cast<EZVDBAction>(CZVMDDataTMP::kCmdSave), nullptr, nullptr));
        ASSERT_EQ(1, m_dataset->OnlineStore().CloseCache());
        void* p = nullptr;
        ASSERT_EQ(_tavmo_vi::V_S_OK, IVDataStorageFactory::CreateInstance(CVString(kDataStorageFileInterfaceId), &p));
        IVDataStorageInterface* second = static_cast<IVDataStorageInterface*>(p);
        ASSERT_EQ(1, second->Open(Dir("tmp/store/"), CVString("DTTempdat"), CVString("fifo"), 10, 2000, 64 << 20));
        f(second);
        second->Release();
        ASSERT_EQ(1, m_dataset->OnlineStore().OpenCache());
    }

    unsigned Offline() const { return g_ulOfflineReqNum.load() - m_offline0; }
    unsigned Online() const { return g_ulOnCacheReqNum.load() - m_online0; }

    static inline unittest::UnitDir* s_units = nullptr;
    const cJSON* m_unit = nullptr;
    std::vector<CZVDBID> m_ids;
    std::unique_ptr<unittest::DataService> m_service;
    std::shared_ptr<CZVDBReqContext> m_ctx;
    std::unique_ptr<CZVMDDataset> m_dataset;
    unsigned m_offline0 = 0, m_online0 = 0;
};

// ---------------------------------------------------------------- sources

TEST_F(Dataset, CacheThenPackageThenOnlineStore) {
    ASSERT_EQ(1, Start());
    CZVDBID both = InBoth();
    EXPECT_EQ(1, m_dataset->IsExisted(&both, kDescribeVectorMap, 0));
    std::shared_ptr<CZVDBEntiy> packaged = m_dataset->Query(&both, kDescribeVectorMap, 0);
    ASSERT_TRUE(packaged);
    EXPECT_EQ(0, packaged->m_nOnlineMark);
    EXPECT_GT(packaged->GetSize(), 0);
    EXPECT_EQ(4, packaged->GetID().m_cIdClass);
    EXPECT_EQ(both.m_nBlock1, packaged->GetID().m_nBlock1);
    EXPECT_EQ(1u, Offline());
    EXPECT_EQ("", Log());

    // Cached under the reduced id: another version and view level hit it.
    CZVDBID other = both;
    other.m_nVersion = 77;
    other.m_cViewLevel = 15;
    EXPECT_EQ(packaged, m_dataset->Query(&other, kDescribeVectorMap, 1));
    EXPECT_EQ(packaged, m_dataset->Query(&both, kDescribeVectorMap, 0));
    EXPECT_EQ(1u, Offline());
    EXPECT_EQ(0u, Online());

    // Cache only: a tile not cached is not looked for anywhere else.
    CZVDBID onlineOnly = m_ids[2];
    EXPECT_FALSE(m_dataset->Query(&onlineOnly, kDescribeVectorMap, 1));
    EXPECT_EQ(0, m_dataset->IsExisted(&onlineOnly, kDescribeVectorMap, 1));
    EXPECT_EQ(1u, Offline());
    EXPECT_EQ(0u, Online());
    EXPECT_EQ("", Log());

    // Only online: fetched, decoded from the store, then cached.
    EXPECT_EQ(0, m_dataset->IsExisted(&onlineOnly, kDescribeVectorMap, 0));
    ASSERT_TRUE(Fetch({m_ids[2]}));
    EXPECT_NE(std::string::npos, Log().find(Rid(m_ids[2])));
    std::shared_ptr<CZVDBEntiy> online = m_dataset->Query(&onlineOnly, kDescribeVectorMap, 0);
    ASSERT_TRUE(online);
    EXPECT_EQ(1, online->m_nOnlineMark);
    EXPECT_EQ(1u, Online());
    EXPECT_EQ(online, m_dataset->Query(&onlineOnly, kDescribeVectorMap, 1));
    EXPECT_EQ(1u, Online());
    EXPECT_EQ(1u, Offline());


    // Trimmed away: the next query decodes the stored unit again.
    m_dataset->ShrinkCache(0);
    EXPECT_FALSE(m_dataset->Query(&onlineOnly, kDescribeVectorMap, 1));
    std::shared_ptr<CZVDBEntiy> again = m_dataset->Query(&onlineOnly, kDescribeVectorMap, 0);
    ASSERT_TRUE(again);
    EXPECT_NE(online, again);
    EXPECT_EQ(2u, Online());
}

// With the store closed, fetched tiles land in the online store's memory
// fallback; a query decodes one from there, caches it and drops its record.
TEST_F(Dataset, ATileFromTheFallbackIsCachedAndItsRecordDropped) {
    ASSERT_EQ(1, Start());
    CZVDBID id = m_ids[6], other = m_ids[7];
    ASSERT_EQ(1, m_dataset->OnlineStore().CloseCache());
    ASSERT_TRUE(Fetch({id, other}));
    std::shared_ptr<CZVDBEntiy> e = m_dataset->Query(&id, kDescribeVectorMap, 0);
    ASSERT_TRUE(e);
    EXPECT_EQ(1, e->m_nOnlineMark);
    EXPECT_EQ(1u, Online());
    EXPECT_EQ(e, m_dataset->Query(&id, kDescribeVectorMap, 1));
    // The queried tile's record is gone from the fallback; the other's is there.
    EXPECT_FALSE(m_dataset->OnlineStore().Query(&id));
    EXPECT_TRUE(m_dataset->OnlineStore().Query(&other));
    // Once the cache lets it go, nothing serves it without a new fetch.
    m_dataset->ShrinkCache(0);
    EXPECT_FALSE(m_dataset->Query(&id, kDescribeVectorMap, 0));
    EXPECT_EQ(1u, Online());
    ASSERT_EQ(1, m_dataset->OnlineStore().OpenCache());
}

TEST_F(Dataset, StaleOnlineEntityAnswersNoOnceWhileQueryKeepsIt) {
    ASSERT_EQ(1, Start());
    CZVDBID id = m_ids[3];
    ASSERT_TRUE(Fetch({id}));
    std::shared_ptr<CZVDBEntiy> e = m_dataset->Query(&id, kDescribeVectorMap, 0);
    ASSERT_TRUE(e);
    const unsigned stamp = e->m_nDataStamp.load();
    EXPECT_EQ(1, m_dataset->IsExisted(&id, kDescribeVectorMap, 0));

    m_cfg.m_version.Lock();
    m_cfg.m_version.local.v_online = static_cast<int>(stamp + 50);
    m_cfg.m_version.Unlock();
    EXPECT_EQ(0, m_dataset->IsExisted(&id, kDescribeVectorMap, 0));
    EXPECT_EQ(stamp + 50, e->m_nDataStamp.load());
    EXPECT_EQ(1, m_dataset->IsExisted(&id, kDescribeVectorMap, 0));
    EXPECT_EQ(e, m_dataset->Query(&id, kDescribeVectorMap, 0));

    // A package entity is never stale.
    CZVDBID both = InBoth();
    ASSERT_TRUE(m_dataset->Query(&both, kDescribeVectorMap, 0));
    m_cfg.m_version.Lock();
    m_cfg.m_version.local.v_online = static_cast<int>(stamp + 500);
    m_cfg.m_version.Unlock();
    EXPECT_EQ(1, m_dataset->IsExisted(&both, kDescribeVectorMap, 0));
}

TEST_F(Dataset, OnlyVectorMapRequestsReachTheService) {
    ASSERT_EQ(1, Start());
    std::vector<CZVDBID> ids = {m_ids[4], m_ids[5]};
    EXPECT_EQ(0, Ask(ids, kDescribeNone));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ("", Log());
    EXPECT_EQ(1, Ask(ids));
    ASSERT_TRUE(vitest::WaitFor([&] { return Log().find(Rid(m_ids[5])) != std::string::npos; }));
    EXPECT_NE(std::string::npos, Log().find(Rid(m_ids[4])));
}

TEST_F(Dataset, CommandsReachTheirComponents) {
    ASSERT_EQ(1, Start());
    ASSERT_TRUE(Fetch({m_ids[6]}));
    // 301: the store's size; 303 saves; other actions answer 0.
    EXPECT_EQ(1, m_dataset->OnCommand(static_cast<EZVDBAction>(303), nullptr, nullptr));
    EXPECT_GT(m_dataset->OnCommand(static_cast<EZVDBAction>(301), nullptr, nullptr), 0);
    EXPECT_EQ(0, m_dataset->OnCommand(static_cast<EZVDBAction>(299), nullptr, nullptr));
    EXPECT_EQ(0, m_dataset->OnCommand(static_cast<EZVDBAction>(642), nullptr, nullptr));
    EXPECT_EQ(-1, m_dataset->MsgProc(static_cast<EN_HTTP_REQ_TYPE>(0), 1, 2, 3));
    // 302 cleans the store: the tile is gone from it.
    EXPECT_EQ(1, m_dataset->OnCommand(static_cast<EZVDBAction>(302), nullptr, nullptr));
    CZVDBID id = m_ids[6];
    EXPECT_EQ(0, m_dataset->OnlineStore().IsExisted(&id));
}

// ---------------------------------------------------------------- indoor

class DatasetIndoor : public Dataset {
protected:
    void SetUp() override {
        Dataset::SetUp();
        ASSERT_EQ(1, Start());
        ASSERT_TRUE(Fetch({m_ids[0]}));
        CZVDBID base = m_ids[0];
        m_base = m_dataset->Query(&base, kDescribeVectorMap, 0);
        ASSERT_TRUE(m_base);
        ASSERT_EQ(1, m_base->GetIndoorBuildingCount());
        m_building = m_base->GetIndoorBuilding(0);
        ASSERT_EQ(3, m_building->GetFloorCount());
        m_indoorId = m_ids[0];
        m_indoorId.m_nIdKind = CZVMDDataset::kIndoorIdKind;
        m_indoorId.m_cViewLevel = 19;
    }
    void TearDown() override {
        m_base.reset();
        Dataset::TearDown();
    }

    // The floor's unit decoded directly, with its building.
    std::string FloorJson(const char* name) {
        for (int i = 0; i < m_building->GetFloorCount(); ++i) {
            CZVDBIndoorFloor* f = m_building->GetFloor(i);
            if (vitest::Narrow(f->m_strName) != name) continue;
            CZVDBEntiy e;
            CZVMDPBContex ctx;
            e.ReadIndoor(ctx, static_cast<const char*>(f->GetData()), f->GetDataSize());
            e.SetIndoorBuilding(m_building);
            return tiledump::EntityJson(e);
        }
        return "no floor";
    }
    void SetFloor(const char* floor) {
        CZVDBIndoorDes des;
        des.m_strBuildingId = m_building->GetDes().m_strBuildingId;
        des.m_strFloor = CVString(floor);
        EXPECT_EQ(0, m_dataset->OnCommand(static_cast<EZVDBAction>(642), &des, nullptr));
    }

    std::shared_ptr<CZVDBEntiy> m_base;
    CZVDBIndoorBuilding* m_building = nullptr;
    CZVDBID m_indoorId;
};

TEST_F(DatasetIndoor, DefaultFloorThenTheFloorSetForTheBuilding) {
    const long live0 = CVMem::LiveBlocksFrom(kDatasetFile);
    CVArray<CZVDBID> out;
    EXPECT_EQ(0, m_dataset->IsIndoorExisted(&m_indoorId, out));

    CZVDBIndoorCacheItem* item = nullptr;
    ASSERT_EQ(1, m_dataset->QueryIndoor(&m_indoorId, kDescribeVectorMap, item, 0));
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(2, item->GetRefCount());
    ASSERT_EQ(1, item->GetCount());
    CZVDBEntiy* floor = item->m_arrEntities[0];
    EXPECT_EQ("F1", vitest::Narrow(floor->GetID().m_strFloor));
    EXPECT_EQ(m_building->GetDes().m_strBuildingId, floor->GetID().m_strBuildingID);
    EXPECT_EQ(static_cast<uint32_t>(m_building->GetFloorNumber(CVString("F1"))), floor->GetID().m_nIndoorWord);
    EXPECT_EQ(19, floor->GetID().m_cViewLevel);
    EXPECT_GT(floor->GetSize(), 0);
    EXPECT_EQ(FloorJson("F1"), tiledump::EntityJson(*floor));
    EXPECT_EQ(m_building, floor->GetIndoorBuilding(0));

    ASSERT_EQ(1, m_dataset->IsIndoorExisted(&m_indoorId, out));
    ASSERT_EQ(1, out.GetSize());
    EXPECT_EQ(m_building->GetDes().m_strBuildingId, out[0].m_strBuildingID);
    EXPECT_EQ("F1", vitest::Narrow(out[0].m_strFloor));
    EXPECT_EQ(CZVMDDataset::kIndoorIdKind, out[0].m_nIdKind);

    // The item again: one more reference, re-stamped with the caller's id.
    CZVDBIndoorCacheItem* again = nullptr;
    m_indoorId.m_cViewLevel = 20;
    ASSERT_EQ(1, m_dataset->QueryIndoor(&m_indoorId, kDescribeVectorMap, again, 0));
    EXPECT_EQ(item, again);
    EXPECT_EQ(3, item->GetRefCount());
    EXPECT_EQ(20, floor->GetID().m_cViewLevel);
    EXPECT_EQ("F1", vitest::Narrow(floor->GetID().m_strFloor));
    EXPECT_EQ(2, again->Release());
    EXPECT_GT(CVMem::LiveBlocksFrom(kDatasetFile), live0);

    // F2 for the building: the maps are emptied, the map's hold released.
    SetFloor("F2");
    EXPECT_EQ(1, item->GetRefCount());
    EXPECT_EQ(0, m_dataset->IsIndoorExisted(&m_indoorId, out));
    EXPECT_EQ(0, item->Release());
    EXPECT_EQ(live0, CVMem::LiveBlocksFrom(kDatasetFile));

    CVString asked = m_building->GetDes().m_strBuildingId;
    m_dataset->OnCommand(static_cast<EZVDBAction>(645), &asked, nullptr);
    EXPECT_EQ("F2", vitest::Narrow(asked));
    CVString unknown("no-such-building");
    m_dataset->OnCommand(static_cast<EZVDBAction>(645), &unknown, nullptr);
    EXPECT_TRUE(unknown.IsEmpty());

    item = nullptr;
    ASSERT_EQ(1, m_dataset->QueryIndoor(&m_indoorId, kDescribeVectorMap, item, 0));
    ASSERT_NE(nullptr, item);
    EXPECT_EQ("F2", vitest::Narrow(item->m_arrEntities[0]->GetID().m_strFloor));
    EXPECT_EQ(FloorJson("F2"), tiledump::EntityJson(*item->m_arrEntities[0]));
    item->Release();

    // A floor the building lacks: the building alone.
    SetFloor("F9");
    item = nullptr;
    ASSERT_EQ(1, m_dataset->QueryIndoor(&m_indoorId, kDescribeVectorMap, item, 0));
    EXPECT_TRUE(item->m_arrEntities[0]->GetID().m_strFloor.IsEmpty());
    EXPECT_EQ(0, item->m_arrEntities[0]->GetSize());
    EXPECT_EQ(m_building, item->m_arrEntities[0]->GetIndoorBuilding(0));
    item->Release();
    m_dataset.reset();
    EXPECT_EQ(live0, CVMem::LiveBlocksFrom(kDatasetFile));
}

TEST_F(DatasetIndoor, NothingBuiltWithoutACachedBaseTile) {
    const long live0 = CVMem::LiveBlocksFrom(kDatasetFile);
    CZVDBID notCached = m_ids[7];
    notCached.m_nIdKind = CZVMDDataset::kIndoorIdKind;
    CZVDBIndoorCacheItem* item = nullptr;
    EXPECT_EQ(0, m_dataset->QueryIndoor(&notCached, kDescribeVectorMap, item, 0));
    EXPECT_EQ(nullptr, item);
    EXPECT_EQ(0, m_dataset->QueryIndoor(nullptr, kDescribeVectorMap, item, 0));
    EXPECT_EQ(live0, CVMem::LiveBlocksFrom(kDatasetFile));

    // Built ids are served only to indoor ids.
    ASSERT_EQ(1, m_dataset->QueryIndoor(&m_indoorId, kDescribeVectorMap, item, 0));
    item->Release();
    CVArray<CZVDBID> out;
    CZVDBID plain = m_ids[0];
    plain.m_nIdKind = 1;
    EXPECT_EQ(0, m_dataset->IsIndoorExisted(&plain, out));
    EXPECT_EQ(0, m_dataset->IsIndoorExisted(nullptr, out));
    EXPECT_EQ(1, m_dataset->IsIndoorExisted(&m_indoorId, out));
}

// ---------------------------------------------------------------- threads

TEST_F(Dataset, ThreadsQueryWhileTheStoreFillsAndItemsChangeHands) {
    ASSERT_EQ(1, Start());
    std::vector<CZVDBID> tiles(m_ids.begin(), m_ids.begin() + 50);
    ASSERT_EQ(1, Ask(tiles));
    std::atomic<int> served{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<bool> seen(tiles.size(), false);
            int mine = 0;
            while (!stop.load() && mine < static_cast<int>(tiles.size())) {
                for (size_t i = 0; i < tiles.size(); ++i) {
                    CZVDBID id = tiles[(i + static_cast<size_t>(t) * 7) % tiles.size()];
                    const size_t k = (i + static_cast<size_t>(t) * 7) % tiles.size();
                    m_dataset->IsExisted(&id, kDescribeVectorMap, 0);
                    std::shared_ptr<CZVDBEntiy> e = m_dataset->Query(&id, kDescribeVectorMap, 0);
                    if (e && !seen[k]) {
                        seen[k] = true;
                        ++mine;
                        EXPECT_GE(e->GetSize(), 0);
                    }
                }
            }
            served.fetch_add(mine);
        });
    }
    EXPECT_TRUE(vitest::WaitFor([&] { return served.load() == 4 * 50; }, 30000)) << served.load();
    stop.store(true);
    for (std::thread& t : threads) t.join();

    // An indoor item taken here, released on another thread, while a third
    // resets the floors.
    const long live0 = CVMem::LiveBlocksFrom(kDatasetFile);
    CZVDBID indoor = m_ids[0];
    indoor.m_nIdKind = CZVMDDataset::kIndoorIdKind;
    for (int round = 0; round < 20; ++round) {
        CZVDBIndoorCacheItem* item = nullptr;
        ASSERT_EQ(1, m_dataset->QueryIndoor(&indoor, kDescribeVectorMap, item, 0));
        std::thread releaser([item] { item->Release(); });
        std::thread resetter([&] {
            CZVDBIndoorDes des;
            des.m_strBuildingId = CVString("D-0");
            des.m_strFloor = CVString(round % 2 ? "F2" : "F3");
            m_dataset->OnCommand(static_cast<EZVDBAction>(642), &des, nullptr);
        });
        releaser.join();
        resetter.join();
    }
    EXPECT_EQ(live0, CVMem::LiveBlocksFrom(kDatasetFile));
}

TEST_F(Dataset, StaleEntityAnswersNoToOneOfManyThreads) {
    ASSERT_EQ(1, Start());
    CZVDBID id = m_ids[3];
    ASSERT_TRUE(Fetch({id}));
    std::shared_ptr<CZVDBEntiy> e = m_dataset->Query(&id, kDescribeVectorMap, 0);
    ASSERT_TRUE(e);
    m_cfg.m_version.Lock();
    m_cfg.m_version.local.v_online = static_cast<int>(e->m_nDataStamp.load() + 50);
    m_cfg.m_version.Unlock();
    std::atomic<int> noes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            CZVDBID mine = id;
            for (int i = 0; i < 100; ++i) {
                if (m_dataset->IsExisted(&mine, kDescribeVectorMap, 1) == 0) noes.fetch_add(1);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(1, noes.load());
}

// ---------------------------------------------------------------- bad input

TEST_F(Dataset, InitRefusesBadArgumentsAndLeavesTheDatasetReleased) {
    EXPECT_EQ(0, Start(100, "!ab"));
    CZVDBID both = InBoth();
    EXPECT_FALSE(m_dataset->Query(&both, kDescribeVectorMap, 0));
    EXPECT_EQ(0u, Offline());

    EXPECT_EQ(0, Start(-1));
    CZVDBID id = m_ids[8];
    EXPECT_FALSE(m_dataset->Query(&id, kDescribeVectorMap, 0));
    EXPECT_EQ(0, m_dataset->IsExisted(&id, kDescribeVectorMap, 0));
    EXPECT_FALSE(m_dataset->Query(nullptr, kDescribeVectorMap, 0));
    EXPECT_EQ(0, m_dataset->IsExisted(nullptr, kDescribeVectorMap, 0));

    CZVMDDataset dataset;
    const CVString store = Dir("tmp/store/");
    EXPECT_EQ(0, dataset.Init(CVString(), Dir("vmp/h/"), store, store, Dir("import/"), &m_cfg, &m_buffer, 64, 10, 10,
                              2000, 1 << 20));
    EXPECT_EQ(0, dataset.Init(Dir(""), Dir("vmp/h/"), store, store, Dir("import/"), nullptr, &m_buffer, 64, 10, 10,
                              2000, 1 << 20));
    EXPECT_EQ(0, dataset.Init(Dir(""), Dir("vmp/h/"), store, store, Dir("import/"), &m_cfg, nullptr, 64, 10, 10, 2000,
                              1 << 20));
    EXPECT_EQ(0, dataset.Init(Dir(""), Dir("vmp/h/"), store, store, Dir("import/"), &m_cfg, &m_buffer, -1, 10, 10,
                              2000, 1 << 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ("", Log());
}

TEST_F(Dataset, ACorruptStoredRecordFallsThroughAndGoes) {
    ASSERT_EQ(1, Start());
    CZVDBID id = m_ids[9];
    ASSERT_TRUE(Fetch({id}));
    const CVString key(Cid(id).c_str());
    WithStoreFiles([&](IVDataStorageInterface* store) {
        unsigned char* bytes = nullptr;
        unsigned int length = 0;
        ASSERT_TRUE(store->GetKey(key, bytes, length) && bytes);
        std::string record(reinterpret_cast<char*>(bytes), length);
        CVMem::Deallocate(bytes);
        for (size_t k = 16; k < record.size(); k += 5) record[k] = static_cast<char>(record[k] ^ 0x33);
        ASSERT_EQ(1, store->SetKey(key, reinterpret_cast<const unsigned char*>(record.data()),
                                   static_cast<unsigned>(record.size())));
    });
    EXPECT_FALSE(m_dataset->Query(&id, kDescribeVectorMap, 0));
    EXPECT_EQ(0u, Online());
    WithStoreFiles([&](IVDataStorageInterface* store) { EXPECT_EQ(0, store->IsExist(key)); });
    CZVDBID other = m_ids[10];
    EXPECT_FALSE(m_dataset->Query(&other, kDescribeVectorMap, 1));
}

}  // namespace
