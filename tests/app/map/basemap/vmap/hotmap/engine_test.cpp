// The heat-map sub-engine over its store and the local data service: which
// tiles of a view are fetched (missing or expired ones only), the memory
// cache's identity and limit, the entity set it hands out, and the refused
// mist map.
#include <cJSON.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/hotmap/ZVDEDataHEM.h"
#include "support/vitest/command.h"
#include "support/vitest/data_service.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"
#include "vi/vos/storage/temp_dir.h"

using namespace _tavmo_framework;

namespace {

std::string EngineRecord(unsigned version, unsigned expiry, unsigned noData, const std::string& body) {
    std::string s;
    for (unsigned w : {version, expiry, CZVDHDataTMP::kRecordMagic, noData})
        for (int i = 0; i < 4; ++i) s += static_cast<char>(w >> (8 * i));
    return s + body;
}

tagQuadrangle EngineView(int x, int y, int half) {
    return tagQuadrangle{x - half, y - half, x - half, y + half, x + half, y + half, x + half, y - half};
}

class HeatEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CVComServer::UnitComServer();
        CVComServer::InitComServer();
        ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::GlobalInit());
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
    }
    void SetUp() override {
        const std::string scene = m_dir / "scene";
        vitest::CommandOutput("mkdir -p '" + scene + "'");
        const char* src = std::getenv("VI_SOURCE_DIR");
        vitest::CommandOutput("python3 '" + std::string(src ? src : "") +
                              "/tools/dataservice/domgen.py' tile --kind png --color 255,0,0 --out '" + scene +
                              "/red.png'");
        m_png = ReadFileBytes(scene + "/red.png");
        ASSERT_GT(m_png.size(), 8u);
        WriteFileBytes(m_dir / "manifest.json", "{\"format\": 4000, \"units\": {}}");
        m_service = std::make_unique<vitest::DataService>(m_dir.path(), std::vector<std::string>{"--dom", scene});
        ASSERT_GT(m_service->Port(), 0);
        ASSERT_TRUE(CZVDBServiceHosts::Set(kClientServiceHost, CVString(m_service->Host().c_str())));
        m_buffer.Init(64);
        void* out = nullptr;
        ASSERT_EQ(0, IVZVDEHemFactory::CreateInstance(CVString(CZVDEDataHEM::kInterfaceId), &out));
        m_engine = static_cast<CZVDEDataHEM*>(static_cast<IVZVDBaseInterface*>(out));
        ASSERT_EQ(1, m_engine->Init(CVString("cfg"), CVString("vmp"), CVString((m_dir / "hm/").c_str()), CVString(),
                                    &m_cfg, &m_buffer, 0, 1, 2, 2000, 0x7FFFFFFF));
        int type = 2;
        CVString uid("u");
        void* holder = &uid;
        m_engine->OnCommand(static_cast<EZVDBAction>(803), &type, &holder);
    }
    void TearDown() override {
        if (m_engine) m_engine->Release();
        CVTestClock::Reset();
        CZVDBServiceHosts::Set(kClientServiceHost, CVString());
    }
    // The ids of the view, listed without fetching.
    CVArray<CZVDBID> List(tagQuadrangle view) {
        CVArray<CZVDBID> ids;
        EXPECT_EQ(1, m_engine->GetIDSet(17, &view, ids, 0, nullptr));
        return ids;
    }
    void Put(const CZVDBID& id, const std::string& record) {
        CVString key;
        ASSERT_TRUE(CZVDHDataTMP::TileKey(id, 2, key));
        ASSERT_TRUE(m_engine->Dataset().m_tmp.GetStorage()->SetKey(
            key, reinterpret_cast<const unsigned char*>(record.data()), static_cast<unsigned>(record.size())));
    }
    size_t Asked() {
        size_t n = 0;
        for (const std::string& line : vitest::CommandLines("cat '" + (m_dir / "service.log") + "' 2>/dev/null"))
            if (line.find("qt=heatmap") != std::string::npos) ++n;
        return n;
    }
    // Asked ids arrive (or not) through the socket thread: waits for the
    // service to have logged want requests.
    bool AskedReaches(size_t want) {
        for (int i = 0; i < 2000 && Asked() < want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Asked() >= want;
    }

    ::TempDir m_dir;
    std::string m_png;
    std::unique_ptr<vitest::DataService> m_service;
    CZVDEDataCfg m_cfg;
    _tavmo_vi::CZVDBBuffer m_buffer;
    CZVDEDataHEM* m_engine = nullptr;
};

}  // namespace

TEST(HeatEngineIds, AnswersItsOwnIdOnlyAndNoMistMapIsBuilt) {
    CZVDEDataHEM* engine = _tavmo_vi::VNew<CZVDEDataHEM>(1, __FILE__, __LINE__);
    engine->AddRef();
    struct Case {
        const char* iid;
        VHRESULT want;
    } cases[] = {{"tavmo_map_zvde_hem_engine", 0}, {"tavmo_map_zvde_dom_engine", _tavmo_vi::V_E_NOTIMPL}, {"", _tavmo_vi::V_E_NOTIMPL}};
    for (const Case& c : cases) {
        void* out = nullptr;
        EXPECT_EQ(c.want, engine->QueryInterface(CVString(c.iid), &out)) << c.iid;
        EXPECT_EQ(c.want == 0, out != nullptr) << c.iid;
        if (out) engine->Release();
        void* mist = &cases;
        EXPECT_EQ(_tavmo_vi::V_E_NOTIMPL, IVMistmapFactory::CreateInstance(CVString(c.iid), &mist));
        EXPECT_EQ(static_cast<void*>(&cases), mist);
    }
    EXPECT_EQ(0, engine->OpenCache());
    EXPECT_EQ(0, engine->CloseCache());
    engine->Release();
}

TEST(HeatEngineIds, CacheFindsATileWhateverItsExpiryAndKeepsItsLimit) {
    CZVDBID id;
    id.m_nCol = 3;
    id.m_nRow = 4;
    id.m_nVersion = 7;
    id.m_nIdKind = 0x1000001;
    struct Case {
        const char* what;
        void (*change)(CZVDBID&);
        bool found;
    } cases[] = {{"same", [](CZVDBID&) {}, true},
                 {"other expiry", [](CZVDBID& i) { i.m_nSpare = 99; }, true},
                 {"other version", [](CZVDBID& i) { i.m_nVersion = 8; }, false},
                 {"no heat map", [](CZVDBID& i) { i.m_nIdKind = -1; }, false}};
    const long before = _tavmo_vi::CVMem::LiveBlocks();
    {
        CZVDHCache cache;
        cache.Init(1);
        EXPECT_EQ(0, cache.Push(id, nullptr));
        CZVDBEntiy* first = _tavmo_vi::VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
        ASSERT_EQ(1, cache.Push(id, first));
        for (const Case& c : cases) {
            CZVDBID asked = id;
            c.change(asked);
            EXPECT_EQ(c.found, cache.Query(asked) == first) << c.what;
        }
        CZVDBID other = id;
        other.m_nCol = 5;
        CZVDBEntiy* second = _tavmo_vi::VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
        ASSERT_EQ(1, cache.Push(other, second));
        EXPECT_EQ(1, cache.GetCount());
        EXPECT_EQ(nullptr, cache.Query(id));
        EXPECT_EQ(second, cache.Query(other));
        CZVDHCache none;
        none.Init(0);
        CZVDBEntiy third;
        EXPECT_EQ(0, none.Push(id, &third));  // refused: the caller keeps it
    }
    EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks());
}

TEST_F(HeatEngine, StoredTilesAreNotFetchedUntilTheyExpire) {
    CVTestClock::Freeze();
    const tagQuadrangle view = EngineView(1 << 20, 1 << 20, 600);
    CVArray<CZVDBID> ids = List(view);
    ASSERT_GT(ids.GetSize(), 0);
    const unsigned expiry = V_GetTimeSecs() + 100;
    for (int i = 0; i < ids.GetSize(); ++i) Put(ids[i], EngineRecord(3, expiry, 0, m_png));

    // Another view first, so the asked one is listed afresh.
    CVArray<CZVDBID> elsewhere = List(EngineView(-(1 << 22), 1 << 22, 600));
    for (int round = 0; round < 2; ++round) {
        CVArray<CZVDBID> asked;
        tagQuadrangle v = view;
        ASSERT_EQ(1, m_engine->GetIDSet(17, &v, asked, 1, nullptr)) << round;
        ASSERT_EQ(ids.GetSize(), asked.GetSize());
        EXPECT_EQ(3, asked[0].m_nVersion);
        EXPECT_EQ(expiry, asked[0].m_nSpare);
        CZVDBEntiySet* set = nullptr;
        ASSERT_EQ(1, m_engine->GetBacks(&asked[0], 1, set)) << "the tile is also cached now";
    }
    EXPECT_EQ(0u, Asked());

    CVTestClock::Advance(200 * 1000);
    CVArray<CZVDBID> again;
    tagQuadrangle v = view;
    ASSERT_EQ(1, m_engine->GetIDSet(17, &v, again, 1, nullptr));
    EXPECT_TRUE(AskedReaches(1)) << "expired tiles are fetched again";
}

TEST_F(HeatEngine, GetBacksHandsOutOneSetOfCopiesThatGetIDTabEmpties) {
    CVArray<CZVDBID> ids = List(EngineView(1 << 20, 1 << 20, 600));
    ASSERT_GE(ids.GetSize(), 2);
    const unsigned expiry = V_GetTimeSecs() + 1000;
    Put(ids[0], EngineRecord(3, expiry, 0, m_png));
    Put(ids[1], EngineRecord(3, expiry, 1, "tavmo"));

    // Cache limit 1: the second query evicts the first tile, whose copy stays.
    CZVDBEntiySet* first = nullptr;
    ASSERT_EQ(1, m_engine->GetBacks(&ids[0], 2, first));
    ASSERT_EQ(2, first->GetData().GetSize());
    EXPECT_EQ(1, m_engine->Dataset().m_cache.GetCount());
    EXPECT_EQ(1, first->GetData()[0]->GetSize());
    EXPECT_EQ(0, first->GetData()[1]->GetSize()) << "a tile without heat map has no layers";
    EXPECT_EQ(-1, first->GetData()[1]->m_id.m_nIdKind);

    CZVDBEntiySet* second = nullptr;
    ASSERT_EQ(1, m_engine->GetBacks(&ids[1], 1, second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(1, second->GetData().GetSize());

    CVArray<CZVDBID> coarse;
    tagQuadrangle v = EngineView(1 << 20, 1 << 20, 600);
    ASSERT_EQ(1, m_engine->GetIDTab(17, &v, ids, coarse, nullptr));
    EXPECT_EQ(0, second->GetData().GetSize());

    CZVDBEntiySet* none = &*second;
    EXPECT_EQ(0, m_engine->GetBacks(nullptr, 1, none));
    EXPECT_EQ(0, m_engine->GetBacks(&ids[0], 0, none));
    EXPECT_EQ(0, m_engine->GetBacks(&ids[2 < ids.GetSize() ? 2 : 0], 0, none));
}

TEST_F(HeatEngine, ANewTypeEmptiesTheMemoryCache) {
    CVArray<CZVDBID> ids = List(EngineView(1 << 20, 1 << 20, 600));
    Put(ids[0], EngineRecord(3, V_GetTimeSecs() + 1000, 0, m_png));
    CZVDBEntiySet* set = nullptr;
    ASSERT_EQ(1, m_engine->GetBacks(&ids[0], 1, set));
    EXPECT_EQ(1, m_engine->Dataset().m_cache.GetCount());
    int same = 2;
    m_engine->OnCommand(static_cast<EZVDBAction>(803), &same, nullptr);
    EXPECT_EQ(1, m_engine->Dataset().m_cache.GetCount());
    int other = 5;
    m_engine->OnCommand(static_cast<EZVDBAction>(803), &other, nullptr);
    EXPECT_EQ(0, m_engine->Dataset().m_cache.GetCount());
    EXPECT_EQ(0, m_engine->GetBacks(&ids[0], 1, set)) << "keys carry the type";
}
