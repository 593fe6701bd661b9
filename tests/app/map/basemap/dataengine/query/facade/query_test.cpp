// The map data engine as the controller sees it: the component, Init and its
// failure records, routing of the queries to the real map sub-engine over the
// local data service and to fake sub-engines of the families not built yet,
// the commands and the low-memory mode.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/dataengine/query/ZVDEDataMap.h"
#include "app/map/basemap/dataengine/query/ZVDEDataNavi.h"
#include "app/map/basemap/dataengine/query/ZVDEQuery.h"
#include "app/map/basemap/dataengine/query/service_support.h"
#include "app/map/basemap/offline/data_vmp_support.h"
#include "app/map/basemap/vectordata/ZVDBReqContext.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/satellite/ZVDEDataDOM.h"
#include "app/map/basemap/vmap/traffic/ZVDEDataITS.h"
#include "support/datafakes/datafakes.h"
#include "support/mapfakes/mapfakes.h"
#include "support/vitest/engine_lines.h"
#include "support/vitest/log_observer.h"
#include "support/vitest/text.h"
#include "support/vitest/wait.h"
#include "vi/vos/vsi/VMonitorVI.h"

using namespace _tavmo_framework;
using datafakes::Fake;

namespace {

using IDArray = CVArray<CZVDBID>;

constexpr const char* kDom = "tavmo_map_zvde_dom_engine";
constexpr const char* kIts = "tavmo_map_zvde_its_engine";
constexpr const char* kBar = "tavmo_map_zvde_bar_engine";

// Monitor records of the type the engine reports its Init failures with.
class RecordingObserver : public vitest::LogObserver {
public:
    struct Record {
        int type = 0;
        std::string action;
        CVBundle params;
    };
    int AddLog(int type, int, long long, const CVString& action, const CVBundle* params) override {
        std::function<void()> then;
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_records.push_back({type, vitest::Narrow(action), params ? *params : CVBundle()});
            then = m_then;
        }
        if (then) then();
        return 1;
    }
    // Run on the reporting thread after each record is kept.
    void Then(std::function<void()> fn) {
        std::lock_guard<std::mutex> lk(m_lock);
        m_then = std::move(fn);
    }
    std::vector<Record> Take() {
        std::lock_guard<std::mutex> lk(m_lock);
        std::vector<Record> out;
        out.swap(m_records);
        return out;
    }

private:
    std::mutex m_lock;
    std::vector<Record> m_records;
    std::function<void()> m_then;
};

tagQuadrangle Quad(const CVRect& r) { return {r.left, r.bottom, r.left, r.top, r.right, r.top, r.right, r.bottom}; }

CZVDBID DomId(int n) {
    CZVDBID id;
    id.m_nIdKind = 256;
    id.m_nCol = n;
    return id;
}

class Facade : public vmptest::SourceFixture {
protected:
    // One service for the suite: it keeps nothing between requests.
    static void SetUpTestSuite() {
        s_units = new unittest::UnitDir(1);
        ASSERT_TRUE(unittest::StartRuntime());
        std::remove(LogPath().c_str());
        s_service = new unittest::DataService(s_units->Path(), std::vector<std::string>{"--key", "unit-key"});
    }
    static void TearDownTestSuite() {
        delete s_service;
        s_service = nullptr;
        delete s_units;
        s_units = nullptr;
    }

    void SetUp() override {
        vmptest::SourceFixture::SetUp();
        CVComServer::UnitComServer();
        CVComServer::InitComServer();
        ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString(CZVDEQuery::kClassId),
                                                  &IVMapDataengineFactory::CreateInstance));
        ASSERT_GT(s_service->Port(), 0);
        ASSERT_TRUE(CZVDBServiceHosts::Set(kVectorServiceHost, CVString(s_service->Host().c_str())));
        ASSERT_TRUE(CZVDBServiceHosts::Set(kNewDomainHost, CVString(s_service->Host().c_str())));
        m_ctx = std::make_shared<CZVDBReqContext>();
        CZVDBReqContext::SetCurrentContext(m_ctx);
        m_monitor = CMonitorVI::GetInstance();
        m_monitor->AttachMonitorObserver(&m_records);
    }
    void TearDown() override {
        if (m_engine) {
            EXPECT_EQ(0, m_engine->Release());
        }
        m_engine = nullptr;
        datafakes::ResetFakes();
        m_monitor->AttachMonitorObserver(nullptr);
        CMonitorVI::ReleaseInstance();
        CZVDBReqContext::SetCurrentContext(nullptr);
        CZVDBServiceHosts::Set(kVectorServiceHost, CVString());
        CZVDBServiceHosts::Set(kNewDomainHost, CVString());
        vmptest::SourceFixture::TearDown();
    }

    // The engine through the registry, as the controller makes it.
    IVMapDataengineInterface* Create() {
        void* out = nullptr;
        EXPECT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(CZVDEQuery::kClassId),
                                                         CVString(CZVDEQuery::kInterfaceId), &out));
        return static_cast<IVMapDataengineInterface*>(out);
    }
    int Init(IVMapDataengineInterface* e, const std::string& import = "import/", const std::string& style = "style/",
             int cx = 1080, int cy = 1920) {
        return e->Init(Dir("cfg/"), style.empty() ? CVString() : Dir(style), Dir("idr/"), Dir("vmp/h/"),
                       Dir("tmp/"), Dir("past/"), import.empty() ? CVString() : Dir(import), CVSize(cx, cy), 1,
                       64 << 20, 32 << 20, 16 << 20, 8 << 20);
    }
    void StartWithFakes() {
        ASSERT_TRUE(datafakes::RegisterFakes());
        m_engine = Create();
        ASSERT_NE(nullptr, m_engine);
        ASSERT_EQ(1, Init(m_engine));
    }
    CZVDEDataMap* Map() { return dynamic_cast<CZVDEDataMap*>(m_engine->GetMap()); }

    static std::string LogPath() { return s_units->Path() + "/service.log"; }
    static int Asked() {
        std::string log = unittest::ReadFile(LogPath());
        int n = 0;
        for (char c : log) n += c == '\n';
        return n;
    }
    // The view of the unit directory: level 18 over [0, 4000] x [0, 3000].
    static tagQuadrangle View() { return Quad(CVRect(0, 3000, 4000, 0)); }

    static inline unittest::UnitDir* s_units = nullptr;
    static inline unittest::DataService* s_service = nullptr;
    std::shared_ptr<CZVDBReqContext> m_ctx;
    CMonitorVI* m_monitor = nullptr;
    RecordingObserver m_records;
    IVMapDataengineInterface* m_engine = nullptr;
};

// ---------------------------------------------------------------- component

TEST_F(Facade, RegistryHandsOutOneInstanceForItsInterfaceOnly) {
    IVMapDataengineInterface* a = Create();
    IVMapDataengineInterface* b = Create();
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(static_cast<IVMapDataengineInterface*>(CZVDEQuery::GetInstance()), a);

    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001),
              CVComServer::ComCreateInstance(CVString(CZVDEQuery::kClassId), CVString("tavmo_map_other"), &out));
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001),
              IVMapDataengineFactory::CreateInstance(CVString(CZVDEQuery::kInterfaceId), nullptr));
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001), a->QueryInterface(CVString("tavmo_map_other"), &out));

    EXPECT_EQ(1, b->Release());
    EXPECT_EQ(0, a->Release());
    // The last release ends the instance; the next creation makes a fresh one
    // that starts without sub-engines.
    m_engine = Create();
    ASSERT_NE(nullptr, m_engine);
    EXPECT_EQ(nullptr, m_engine->GetMap());
}

TEST_F(Facade, SubEngineFactoryServesTheMapAndSatelliteAndRefusesFamiliesNotBuilt) {
    void* out = nullptr;
    ASSERT_EQ(V_S_OK, IVZVDEBaseFactory::CreateInstance(CVString("tavmo_map_zvde_map_engine"), &out));
    auto* map = static_cast<IVZVDBaseInterface*>(out);
    ASSERT_NE(nullptr, dynamic_cast<CZVDEDataMap*>(map));
    EXPECT_EQ(0, map->Release());
    ASSERT_EQ(V_S_OK, IVZVDEBaseFactory::CreateInstance(CVString(kDom), &out));
    auto* dom = static_cast<IVZVDBaseInterface*>(out);
    ASSERT_NE(nullptr, dynamic_cast<CZVDEDataDOM*>(dom));
    EXPECT_EQ(0, dom->Release());
    // The traffic family is built: its id gets its engine.
    out = nullptr;
    ASSERT_EQ(V_S_OK, IVZVDEBaseFactory::CreateInstance(CVString(kIts), &out));
    auto* its = static_cast<IVZVDBaseInterface*>(out);
    ASSERT_NE(nullptr, dynamic_cast<CZVDEDataITS*>(its));
    EXPECT_EQ(0, its->Release());
    // So is the heat-map family.
    out = nullptr;
    ASSERT_EQ(V_S_OK, IVZVDEBaseFactory::CreateInstance(CVString("tavmo_map_zvde_hem_engine"), &out));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(0, static_cast<IVZVDBaseInterface*>(out)->Release());
    out = nullptr;
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001), IVZVDEBaseFactory::CreateInstance(CVString("other"), &out));
    EXPECT_EQ(nullptr, out);
    // The info-bar family is built.
    out = nullptr;
    ASSERT_EQ(V_S_OK, IVZVDEBaseFactory::CreateInstance(CVString(kBar), &out));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(0, static_cast<IVZVDBaseInterface*>(out)->Release());
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001),
              IVZVDEBaseFactory::CreateInstance(CVString("tavmo_map_zvde_map_engine"), nullptr));
}

TEST_F(Facade, MapControllerGetsThisEngine) {
    // The layers and the style are fakes; the data engine is ours (registered first).
    mapfakes::Register();
    CVComServer::ComRegist(CVString(CVMapControl::kClassId), &IVMapbaseFactory::CreateInstance);
    CVMapSchedule* sched = CVMapSchedule::GetInstance();
    ASSERT_TRUE(vitest::WaitFor([&] { return sched->RunLoopQueue() != nullptr; }, 20000));
    void* out = nullptr;
    ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId),
                                                     CVString(CVMapControl::kInterfaceId), &out));
    auto* control = static_cast<CVMapControl*>(static_cast<IVMapbaseInterface*>(out));
    EXPECT_EQ(static_cast<IVMapDataengineInterface*>(CZVDEQuery::GetInstance()), CVMapControl::DataEngine());
    EXPECT_EQ(0, control->Release());
    sched->WorkerQueue()->WaitAllTaskFinish();
    EXPECT_EQ(nullptr, CVMapControl::DataEngine());
}

// ---------------------------------------------------------------- Init

TEST_F(Facade, InitRefusesMissingPathsWithARecordAndKeepsWhatItHad) {
    StartWithFakes();
    IVZVDBaseInterface* map = m_engine->GetMap();
    ASSERT_NE(nullptr, map);
    m_records.Take();

    struct Case {
        const char* name;
        std::string import, style;
        int cx;
        int pos;
    };
    const Case cases[] = {
        {"empty import root", "", "style/", 1080, 0},
        {"no view width", "import/", "style/", 0, 0},
        {"empty style root", "import/", "", 1080, 1},
    };
    for (const Case& k : cases) {
        vitest::EngineLines lines;
        EXPECT_EQ(0, Init(m_engine, k.import, k.style, k.cx)) << k.name;
        const std::vector<std::string> taken = lines.Take();
        EXPECT_TRUE(vitest::EngineLines::Has(taken, "CZVDEQuery::Init 0")) << k.name;
        std::vector<RecordingObserver::Record> records = m_records.Take();
        ASSERT_EQ(1u, records.size()) << k.name;
        EXPECT_EQ(2280, records[0].type);
        EXPECT_EQ("zvdequery_init", records[0].action);
        EXPECT_EQ(k.pos, records[0].params.GetInt(CVString("pos"))) << k.name;
        if (k.pos == 0) {
            EXPECT_TRUE(vitest::EngineLines::Has(taken, "strCFGDataRoot = " + Path("cfg/"))) << k.name;
            EXPECT_TRUE(vitest::EngineLines::Has(taken, "szView.cx = " + std::to_string(k.cx))) << k.name;
            EXPECT_EQ(vitest::Narrow(Dir("cfg/")),
                      vitest::Narrow(records[0].params.GetStringOr(CVString("strCFGDataRoot"))));
            EXPECT_EQ(k.import.empty(), records[0].params.GetStringOr(CVString("strImportRoot")).IsEmpty());
            EXPECT_EQ(k.cx, records[0].params.GetInt(CVString("szView_cx")));
        } else {
            EXPECT_TRUE(vitest::EngineLines::Has(taken, "CZVDEQuery::Init 1")) << k.name;
            EXPECT_TRUE(records[0].params.ContainsKey(CVString("strSytleResRoot")));
        }
        // Nothing was released.
        EXPECT_EQ(map, m_engine->GetMap()) << k.name;
        EXPECT_EQ(1, map->IsInitOK()) << k.name;
    }
}

TEST_F(Facade, AnObserverOfAnInitFailureMayQueryTheEngine) {
    StartWithFakes();
    IVZVDBaseInterface* map = m_engine->GetMap();
    m_records.Take();
    IVZVDBaseInterface* seen = nullptr;
    m_records.Then([&] { seen = m_engine->GetMap(); });
    vitest::FinishOrExit("an engine query from the Init failure's observer", 60000,
                         [&] { EXPECT_EQ(0, Init(m_engine, "")); });
    m_records.Then(nullptr);
    EXPECT_EQ(1u, m_records.Take().size());
    EXPECT_EQ(map, seen);
}

TEST_F(Facade, InitFailingAtTheIconStoreReleasesEverything) {
    StartWithFakes();
    ASSERT_NE(nullptr, m_engine->GetNavi());
    m_records.Take();
    // The temporary root lies under a file: the icon store's folder cannot be made.
    WriteFileBytes(Path("tmpfile"), "x");
    vitest::EngineLines lines;
    EXPECT_EQ(0, m_engine->Init(Dir("cfg/"), Dir("style/"), Dir("idr/"), Dir("vmp/h/"), Dir("tmpfile/icons/"),
                                Dir("past/"), Dir("import/"), CVSize(1080, 1920), 1, 1, 1, 1, 1));
    EXPECT_TRUE(vitest::EngineLines::Has(lines.Take(), "CZVDEQuery::Init 5"));
    std::vector<RecordingObserver::Record> records = m_records.Take();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(5, records[0].params.GetInt(CVString("pos")));
    EXPECT_EQ(nullptr, m_engine->GetMap());
    EXPECT_EQ(nullptr, m_engine->GetNavi());
    EXPECT_EQ(-1, m_engine->OnCommand(static_cast<EZVDBAction>(1400), nullptr, nullptr));
    tagQuadrangle q = View();
    IDArray ids;
    EXPECT_EQ(0, m_engine->GetIDSet(ZVDE_QUERY_MAP, 18, &q, ids, 0, nullptr, 0, nullptr));
    // The next good Init builds everything again.
    EXPECT_EQ(1, Init(m_engine));
    EXPECT_NE(nullptr, m_engine->GetMap());
}

TEST_F(Facade, InitWithoutTheFakesServesTheMapAndTheSatelliteImages) {
    m_engine = Create();
    ASSERT_EQ(1, Init(m_engine));
    ASSERT_NE(nullptr, Map());
    EXPECT_EQ(1, Map()->IsInitOK());
    ASSERT_NE(nullptr, m_engine->GetDom());
    EXPECT_NE(nullptr, m_engine->GetIts());
    tagQuadrangle q = View();
    IDArray ids;
    // Initialised on first use; no satellite host is set, so nothing is requested.
    EXPECT_EQ(1, m_engine->GetIDSet(static_cast<EZVDEQueryType>(256), 18, &q, ids, 1, nullptr, 0, nullptr));
    EXPECT_GT(ids.GetSize(), 0);
    EXPECT_EQ(1, m_engine->GetDom()->IsInitOK());
    for (int i = 0; i < ids.GetSize(); ++i) EXPECT_EQ(256, ids[i].m_nIdKind);
    IDArray mapIds;
    EXPECT_EQ(1, m_engine->GetIDSet(ZVDE_QUERY_MAP, 18, &q, mapIds, 0, nullptr, 0, nullptr));
    // Traffic commands reach the traffic engine.
    EXPECT_NE(-1, m_engine->OnCommand(static_cast<EZVDBAction>(400), nullptr, nullptr));
}

TEST_F(Facade, LowMemoryModeBeforeInitHalvesTheMapCache) {
    struct Case {
        int low;
        int cx, cy;
    };
    // 1080 x 1920: w = 4 * 2 + 4 = 12, h = 7 * 2 + 4 = 18.
    const Case cases[] = {{0, 1080, 1920}, {1, 1080, 1920}, {1, 255, 255}};
    for (const Case& k : cases) {
        m_engine = Create();
        m_engine->SetLowMemoryMode(k.low);
        ASSERT_EQ(1, Init(m_engine, "import/", "style/", k.cx, k.cy));
        const int w = (k.cx >> 8) * 2 + 4, h = (k.cy >> 8) * 2 + 4;
        EXPECT_EQ(k.low ? (w * h) >> 1 : w * h, Map()->Dataset().Cache().GetCapacity()) << k.low << " " << k.cx;
        // Set later it waits for the next Init.
        m_engine->SetLowMemoryMode(!k.low);
        EXPECT_EQ(k.low ? (w * h) >> 1 : w * h, Map()->Dataset().Cache().GetCapacity());
        EXPECT_EQ(0, m_engine->Release());
        m_engine = nullptr;
    }
}

// ---------------------------------------------------------------- routing

TEST_F(Facade, MapQueriesReachTheMapSubEngineAndItsService) {
    StartWithFakes();
    tagQuadrangle q = View();
    IDArray ids;
    const int asked = Asked();
    ASSERT_EQ(1, m_engine->GetIDSet(ZVDE_QUERY_MAP, 18, &q, ids, 1, nullptr, 0, nullptr));
    ASSERT_EQ(static_cast<int>(unittest::ViewIds().size()), ids.GetSize());
    for (int i = 0; i < ids.GetSize(); ++i) EXPECT_EQ(1, ids[i].m_nQueryType);
    // The missing tiles were asked for.
    EXPECT_TRUE(vitest::WaitFor([&] { return Asked() > asked; }, 20000));
    // Once stored, every tile but the one without a unit can be had.
    IDArray present;
    for (int i = 0; i + 1 < ids.GetSize(); ++i) present.Add(ids[i]);
    ASSERT_TRUE(vitest::WaitFor([&] { return m_engine->IsExisted(ZVDE_QUERY_MAP, present) == 1; }, 20000));
    CZVDBEntiySet* set = m_engine->GetBacks(ZVDE_QUERY_MAP, present.GetData(), present.GetSize(), nullptr);
    ASSERT_NE(nullptr, set);
    EXPECT_GT(set->GetData().GetSize(), 0);
    VDelete(set);

    // Label types: all, POI and road names are the map sub-engine's answers
    // for the view's tiles (its own result set, refilled by each call).
    IDArray viewIds;
    ASSERT_EQ(1, Map()->GetIDSet(18, &q, viewIds, 0, nullptr));
    for (EZVDELabelType t : {ZVDE_LABEL_ALL, ZVDE_LABEL_POI, ZVDE_LABEL_ARC}) {
        CZVDBEntiySet* ours = m_engine->GetLable(ZVDE_QUERY_MAP, 18, &q, t, nullptr);
        CZVDBEntiySet* direct = nullptr;
        const int r = t == ZVDE_LABEL_ALL   ? Map()->GetLable(viewIds.GetData(), viewIds.GetSize(), direct)
                      : t == ZVDE_LABEL_POI ? Map()->GetLBPoi(viewIds.GetData(), viewIds.GetSize(), direct)
                                            : Map()->GetLBArc(viewIds.GetData(), viewIds.GetSize(), direct);
        EXPECT_EQ(r ? direct : nullptr, ours) << t;
    }
    EXPECT_EQ(nullptr, m_engine->GetLable(ZVDE_QUERY_MAP, 18, &q, ZVDE_LABEL_INVALID, nullptr));
    EXPECT_EQ(nullptr, m_engine->GetLable(ZVDE_QUERY_ITS, 18, &q, ZVDE_LABEL_EVENT, nullptr));
}

// The map and indoor id queries hand the map sub-engine their margins and
// type: each view (a new one each time, as the last view's ids are kept)
// takes in the tiles of its margins, and each id holds the query's type.
TEST_F(Facade, MapIdQueriesTakeTheirMarginsAndType) {
    StartWithFakes();
    const struct {
        const char* name;
        EZVDEQueryType type;
        unsigned expand;
    } cases[] = {
        {"no margins", ZVDE_QUERY_MAP, 0},
        {"margins of one tile", ZVDE_QUERY_MAP, 1},
        {"margins of three tiles", ZVDE_QUERY_MAP, 3},
        {"margins beyond a byte", ZVDE_QUERY_MAP, 40000},
        {"indoor without margins", ZVDE_QUERY_INDOOR, 0},
        {"indoor with margins", ZVDE_QUERY_INDOOR, 2},
    };
    std::vector<int> counts;
    int x = 1600;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Four tiles, well apart from the last view.
        tagQuadrangle q = Quad(CVRect(x, 1800, x + 800, 1200));
        x += 400000;
        IDArray ids;
        ASSERT_EQ(1, m_engine->GetIDSet(c.type, 18, &q, ids, 0, nullptr, c.expand, nullptr));
        for (int i = 0; i < ids.GetSize(); ++i) EXPECT_EQ(static_cast<int>(c.type), ids[i].m_nQueryType);
        counts.push_back(ids.GetSize());
    }
    // The first view has no pan; the others take a tile more on the side
    // panned to even without margins.
    EXPECT_EQ(counts[0], 4);
    EXPECT_GT(counts[1], counts[0]);
    EXPECT_GT(counts[2], counts[1]);
    EXPECT_GT(counts[3], counts[2]);
    EXPECT_EQ(counts[4], 6);
    EXPECT_GT(counts[5], counts[4]);
}

TEST_F(Facade, BadArgumentsAndUnservedTypesAnswerNothing) {
    StartWithFakes();
    tagQuadrangle q = View();
    tagQuadrangle flat = Quad(CVRect(0, 100, 0, 0));
    IDArray ids, out;
    EXPECT_EQ(0, m_engine->GetIDSet(ZVDE_QUERY_INVALID, 18, &q, ids, 0, nullptr, 0, nullptr));
    EXPECT_EQ(0, m_engine->GetIDSet(ZVDE_QUERY_MAP, 18, nullptr, ids, 0, nullptr, 0, nullptr));
    EXPECT_EQ(0, m_engine->GetIDSet(ZVDE_QUERY_MAP, 18, &flat, ids, 0, nullptr, 0, nullptr));
    EXPECT_EQ(0, m_engine->GetIDSet(static_cast<EZVDEQueryType>(12345), 18, &q, ids, 0, nullptr, 0, nullptr));
    EXPECT_EQ(0, ids.GetSize());

    ASSERT_EQ(1, m_engine->GetIDSet(ZVDE_QUERY_MAP, 18, &q, ids, 0, nullptr, 0, nullptr));
    EXPECT_EQ(0, m_engine->GetIDTab(ZVDE_QUERY_INDOOR, 18, &q, ids, out, nullptr));
    EXPECT_EQ(nullptr, m_engine->GetBacks(ZVDE_QUERY_MAP, nullptr, 1, nullptr));
    EXPECT_EQ(nullptr, m_engine->GetBacks(ZVDE_QUERY_MAP, ids.GetData(), 0, nullptr));
    EXPECT_EQ(nullptr, m_engine->GetBacks(ZVDE_QUERY_INVALID, ids.GetData(), 1, nullptr));
    // The info-bar sub-engine exists but serves no backs.
    EXPECT_EQ(nullptr, m_engine->GetBacks(ZVDE_QUERY_BAR, ids.GetData(), 1, nullptr));
    EXPECT_EQ(0, Fake(kBar)->Count("GetBacks"));
    EXPECT_EQ(0, m_engine->IsExisted(ZVDE_QUERY_INDOOR, ids));  // the indoor slot stays empty
    EXPECT_EQ(0, m_engine->IsExisted(ZVDE_QUERY_DOM, ids));
    EXPECT_EQ(0, m_engine->GetIDThumb(ZVDE_QUERY_DOM, 18, &q, out, 4));
}

TEST_F(Facade, SatelliteSubEngineStartsOnItsFirstRequest) {
    StartWithFakes();
    datafakes::FakeSubEngine* dom = Fake(kDom);
    ASSERT_NE(nullptr, dom);
    EXPECT_EQ(0, dom->Count("Init"));
    dom->ids = {DomId(1), DomId(2)};
    tagQuadrangle q = View();
    IDArray ids;
    ASSERT_EQ(1, m_engine->GetIDSet(ZVDE_QUERY_DOM, 18, &q, ids, 1, nullptr, 0, nullptr));
    EXPECT_EQ(1, dom->Count("Init"));
    const int expected[5] = {0, 1, 2, 2000, 32 << 20};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(expected[i], dom->initParams[i]) << i;
    EXPECT_EQ(2, ids.GetSize());
    // Later requests find it ready.
    IDArray again;
    m_engine->GetIDSet(ZVDE_QUERY_DOM, 18, &q, again, 1, nullptr, 0, nullptr);
    EXPECT_EQ(1, dom->Count("Init"));

    // A sub-engine that cannot start fails the request and is tried again.
    datafakes::FakeSubEngine* its = Fake(kIts);
    its->initResult = 0;
    IDArray none;
    EXPECT_EQ(0, m_engine->GetIDSet(ZVDE_QUERY_ITS, 18, &q, none, 1, nullptr, 0, nullptr));
    EXPECT_EQ(0, m_engine->GetIDSet(ZVDE_QUERY_ITS, 18, &q, none, 1, nullptr, 0, nullptr));
    EXPECT_EQ(2, its->Count("Init"));
    EXPECT_EQ(0, its->Count("GetIDSet"));
}

TEST_F(Facade, SatelliteWithRoadsPutsSatelliteIdsFirstAndRoutesBacksByIdKind) {
    StartWithFakes();
    datafakes::FakeSubEngine* dom = Fake(kDom);
    dom->ids = {DomId(1), DomId(2), DomId(3)};
    tagQuadrangle q = View();
    IDArray ids;
    ASSERT_EQ(1, m_engine->GetIDSet(ZVDE_QUERY_DOM_MAP, 18, &q, ids, 0, nullptr, 0, nullptr));
    const int mapCount = static_cast<int>(unittest::ViewIds().size());
    ASSERT_EQ(3 + mapCount, ids.GetSize());
    for (int i = 0; i < ids.GetSize(); ++i) {
        EXPECT_EQ(257, ids[i].m_nQueryType) << i;
        EXPECT_EQ(i < 3 ? 256 : 1, ids[i].m_nIdKind) << i;
    }
    // Satellite tiles go to the satellite sub-engine; map tiles to the roads.
    CZVDBEntiySet* set = m_engine->GetBacks(ZVDE_QUERY_DOM_MAP, ids.GetData(), 2, nullptr);
    EXPECT_NE(nullptr, set);
    VDelete(set);
    EXPECT_EQ(1, dom->Count("GetBacks"));
    CZVDBID other;
    other.m_nIdKind = 16;
    EXPECT_EQ(nullptr, m_engine->GetBacks(ZVDE_QUERY_DOM_MAP, &other, 1, nullptr));
    EXPECT_EQ(1, dom->Count("GetBacks"));

    // The coarser-tile table takes only the satellite ids.
    IDArray out;
    dom->ids = {DomId(9)};
    ASSERT_EQ(1, m_engine->GetIDTab(ZVDE_QUERY_DOM_MAP, 18, &q, ids, out, nullptr));
    EXPECT_EQ(1, out.GetSize());
    const std::vector<datafakes::FakeSubEngine::Call> calls = dom->Calls();
    EXPECT_EQ("GetIDTab", calls.back().name);
    EXPECT_EQ(3, calls.back().arg);
    IDArray empty;
    EXPECT_EQ(1, m_engine->GetIDTab(ZVDE_QUERY_DOM_MAP, 18, &q, empty, out, nullptr));
    EXPECT_EQ(0, out.GetSize());
}

// ---------------------------------------------------------------- commands

TEST_F(Facade, CommandsReachTheirHandlers) {
    m_engine = Create();
    EXPECT_EQ(-1, m_engine->OnCommand(static_cast<EZVDBAction>(1400), nullptr, nullptr));  // before Init
    EXPECT_EQ(-1, m_engine->OnCommand(static_cast<EZVDBAction>(301), nullptr, nullptr));
    EXPECT_EQ(0, m_engine->Release());
    m_engine = nullptr;

    StartWithFakes();
    // 301: the online store's size, as the dataset answers it.
    EXPECT_EQ(Map()->Dataset().OnCommand(static_cast<EZVDBAction>(301), nullptr, nullptr),
              m_engine->OnCommand(static_cast<EZVDBAction>(301), nullptr, nullptr));
    // 642 / 645: a building's default floor is kept and looked up.
    CZVDBIndoorDes des;
    des.m_strBuildingId = CVString("b1");
    des.m_strFloor = CVString("F3");
    m_engine->OnCommand(static_cast<EZVDBAction>(642), &des, nullptr);
    CVString building("b1");
    m_engine->OnCommand(static_cast<EZVDBAction>(645), &building, nullptr);
    EXPECT_EQ("F3", vitest::Narrow(building));

    // 1400 to 1402: the label icons (no store component registered here: 0).
    ASSERT_NE(nullptr, m_engine->GetNavi());
    EXPECT_EQ(0, m_engine->OnCommand(ZVDB_ACTION_LABELICON_LENGTH, nullptr, nullptr));

    // 103 to 119: the data configuration engine (109 hands out its city directory).
    CZVDCDirectory* directory = nullptr;
    m_engine->OnCommand(static_cast<EZVDBAction>(109), nullptr, reinterpret_cast<void**>(&directory));
    EXPECT_NE(nullptr, directory);
    EXPECT_NE(-1, m_engine->OnCommand(static_cast<EZVDBAction>(103), nullptr, nullptr));

    // Traffic commands reach the traffic fake (started on the way); 102 goes
    // to it first and then to the map.
    datafakes::FakeSubEngine* its = Fake(kIts);
    EXPECT_EQ(7, m_engine->OnCommand(static_cast<EZVDBAction>(400), nullptr, nullptr));
    EXPECT_EQ(1, its->Count("Init"));
    m_engine->OnCommand(static_cast<EZVDBAction>(102), nullptr, nullptr);
    EXPECT_EQ(102, its->Calls().back().arg);
    EXPECT_EQ(7, m_engine->OnCommand(static_cast<EZVDBAction>(1300), nullptr, nullptr));  // info bars
    for (int action : {-1, 99, 403, 904, 1403, 1500, 1602, 99999}) {
        EXPECT_EQ(-1, m_engine->OnCommand(static_cast<EZVDBAction>(action), nullptr, nullptr)) << action;
    }
    EXPECT_EQ(-1, m_engine->OnCommand(static_cast<EZVDBAction>(900), nullptr, nullptr));  // no mist engine
}

TEST_F(Facade, CacheControlAsksEveryStartedSubEngine) {
    StartWithFakes();
    datafakes::FakeSubEngine* its = Fake(kIts);
    // Traffic not started: only resumed, never closed.
    m_engine->CloseCache();
    EXPECT_EQ(0, its->Count("CloseCache"));
    EXPECT_EQ(2, m_engine->ResumeCache() & 2);
    EXPECT_EQ(1, its->Count("OpenCache"));
    m_engine->OnCommand(static_cast<EZVDBAction>(400), nullptr, nullptr);
    EXPECT_EQ(4, m_engine->CloseCache() & 4);
    EXPECT_EQ(1, its->Count("CloseCache"));
}

}  // namespace
