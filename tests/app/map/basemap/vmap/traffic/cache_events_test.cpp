// The traffic memory cache, the events store, the city time stamps, the
// package's progress queries and the parse-error report.
#include <gtest/gtest.h>

#include <string>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vmap/traffic/ZVIDBinaryPackage.h"
#include "app/map/basemap/vmap/traffic/ZVIDDataEVT.h"
#include "app/map/basemap/vmap/traffic/ZVITMonitor.h"
#include "support/vitest/journal.h"
#include "support/vitest/log_observer.h"
#include "support/vitest/wait.h"
#include "traffic_support.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"
#include "vi/vos/VZVDBBuffer.h"
#include "vi/vos/vsi/VMonitorVI.h"

using namespace _tavmo_framework;
using _tavmo_vi::vi_map::CVMsg;

namespace {

CZVDBID Tile(int block) {
    CZVDBID id;
    id.m_cDataLevel = 19;
    id.m_nBlock1 = block;
    return id;
}

CZVDBEntiy* Entity(int mark) {
    CZVDBEntiy* e = VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
    e->GetID().m_nVersion = mark;
    return e;
}

// Events reply of a city with n labels (each its own title).
std::string Events(int city, int n, char const* interval = nullptr, char const* result = "0") {
    std::string s = std::string("{\"result\":\"") + result + "\",\"time\":1700000000,\"city_code\":\"" +
                    std::to_string(city) + "\",\"content\":[";
    for (int i = 0; i < n; ++i) {
        if (i) s += ",";
        s += "{\"title\":\"jam " + std::to_string(i) +
             "\",\"des\":\"slow\",\"geo\":\"1|1000,2000\",\"type\":\"2\",\"style\":1,\"starttime\":1,\"endtime\":2}";
    }
    s += "]";
    if (interval) s += std::string(",\"Interval\":\"") + interval + "\"";
    return s + "}";
}

class EventBus : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    ~EventBus() override { CVMsg::DetachAllMsgsObserver(this); }
    int Update(void*, unsigned int id, unsigned int a1, int a2) override {
        if (id == 65289 && a1 == 21 && a2 == 0) seen.Add(1);
        return 0;
    }
    vitest::Journal<int> seen;
};

struct Record221 {
    int sta, cnt;
};

class RecordLog : public vitest::LogObserver {
public:
    int AddLog(int, int, long long, const CVString&, const _tavmo_vi::CVBundle*) override { return 1; }
    int AddRecord(_ELogMonitorAction action, long long, const _tavmo_vi::CVBundle& b) override {
        if (int(action) == 221) seen.Add({b.GetInt(CVString("sta")), b.GetInt(CVString("cnt"))});
        return 1;
    }
    vitest::Journal<Record221> seen;
};

}  // namespace

TEST(TrafficCache, EvictsOnePerPushBeyondTheCapacity) {
    CZVIDCache cache;
    EXPECT_EQ(0, cache.Push(Tile(1), Entity(1))) << "capacity 0 refuses";
    ASSERT_EQ(1, cache.Init(3));
    for (int i = 1; i <= 4; ++i) ASSERT_EQ(1, cache.Push(Tile(i), Entity(i)));
    EXPECT_EQ(4, cache.GetCount());
    for (int i = 1; i <= 4; ++i) EXPECT_NE(nullptr, cache.Query(Tile(i))) << i;
    ASSERT_EQ(1, cache.Push(Tile(5), Entity(5)));
    EXPECT_EQ(nullptr, cache.Query(Tile(1)));
    EXPECT_EQ(4, cache.GetCount());
    ASSERT_EQ(1, cache.Push(Tile(6), Entity(6)));
    EXPECT_EQ(nullptr, cache.Query(Tile(2)));
    EXPECT_NE(nullptr, cache.Query(Tile(3)));
    EXPECT_EQ(1, cache.IsExisted(&static_cast<CZVDBID const&>(Tile(6))));
    EXPECT_EQ(0, cache.Push(Tile(7), nullptr));
    cache.ShrinkSize(10);
    EXPECT_EQ(4, cache.GetCount());
    cache.ShrinkSize(0);
    EXPECT_EQ(0, cache.GetCount());
}

TEST(TrafficCache, AViewLargerThanTheCapacityStaysHeldWhole) {
    CZVIDCache cache;
    ASSERT_EQ(1, cache.Init(3));
    cache.FitView(8);
    for (int i = 1; i <= 8; ++i) ASSERT_EQ(1, cache.Push(Tile(i), Entity(i)));
    for (int i = 1; i <= 8; ++i) EXPECT_NE(nullptr, cache.Query(Tile(i))) << i;
    // A smaller view: the capacity is Init's again, one eviction a push.
    cache.FitView(2);
    ASSERT_EQ(1, cache.Push(Tile(9), Entity(9)));
    EXPECT_EQ(nullptr, cache.Query(Tile(1)));
    EXPECT_EQ(8, cache.GetCount());
    CZVIDCache none;
    none.FitView(8);
    CZVDBEntiy* refused = Entity(0);
    EXPECT_EQ(0, none.Push(Tile(1), refused)) << "capacity 0 still refuses";
    VDelete(refused);
}

TEST(TrafficCache, TwicePushedTileAnswersAndLosesTheNewerFirst) {
    CZVIDCache cache;
    cache.Init(5);
    CZVDBEntiy* refused = Entity(0);
    CZVIDCache none;
    EXPECT_EQ(0, none.Push(Tile(9), refused));
    VDelete(refused);
    cache.Push(Tile(1), Entity(10));
    cache.Push(Tile(1), Entity(20));
    ASSERT_NE(nullptr, cache.Query(Tile(1)));
    EXPECT_EQ(20, cache.Query(Tile(1))->GetID().m_nVersion);
    EXPECT_EQ(1, cache.Remove(Tile(1)));
    ASSERT_NE(nullptr, cache.Query(Tile(1)));
    EXPECT_EQ(10, cache.Query(Tile(1))->GetID().m_nVersion);
    EXPECT_EQ(1, cache.Remove(Tile(1)));
    EXPECT_EQ(0, cache.Remove(Tile(1)));
}

class TrafficEvents : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CVComServer::UnitComServer();
        CVComServer::InitComServer();
        ASSERT_TRUE(CVMsg::GlobalInit());
    }
    void SetUp() override {
        ASSERT_EQ(1, m_evt.Init(CVString("events"), &m_cfg, &m_buffer, 0, &m_cache));
        ASSERT_TRUE(CVMsg::AttachAllMsgsObserver(&m_bus));
    }
    void TearDown() override { CVMsg::DetachAllMsgsObserver(&m_bus); }
    int Store(int city, std::string const& json) {
        int err = 0;
        return m_evt.RstParse(CVString(std::to_string(city).c_str()), json.data(), int(json.size()), err);
    }

    CZVDEDataCfg m_cfg;
    _tavmo_vi::CZVDBBuffer m_buffer;
    CZVIDCache m_cache;
    CZVIDDataEVT m_evt;
    EventBus m_bus;
};

TEST_F(TrafficEvents, RepliesAreStoredPerCityAndRefreshed) {
    EXPECT_EQ(300, m_evt.OnEVTIntervalGet());
    ASSERT_EQ(0, Store(131, Events(131, 2, "5")));
    EXPECT_EQ(300, m_evt.OnEVTIntervalGet());
    ASSERT_EQ(0, Store(131, Events(131, 1, "7")));
    EXPECT_EQ(420, m_evt.OnCommand(CZVIDDataEVT::kActionInterval, CVString(), nullptr));
    EXPECT_EQ(1, m_evt.GetCount()) << "the city's element is replaced";
    EXPECT_TRUE(m_bus.seen.WaitSize(2));
    CZVIDDataEVTElement got;
    ASSERT_EQ(1, m_evt.Query(131, got));
    EXPECT_EQ(1u, got.m_labels.size());
    EXPECT_EQ(1700000000, got.m_nTime);

    // "1": the receive time is refreshed, nothing else is stored.
    _tavmo_vi::CVTestClock::Advance(5000);
    EXPECT_EQ(-1, Store(131, "{\"result\":\"1\"}"));
    _tavmo_vi::CVTestClock::Advance(-5000);
    CZVIDDataEVTElement again;
    ASSERT_EQ(1, m_evt.Query(131, again));
    EXPECT_GE(again.m_nRecvTime, got.m_nRecvTime + 4);
    EXPECT_EQ(1u, again.m_labels.size());

    // Capacity 0: a second city drops the first.
    ASSERT_EQ(0, Store(289, Events(289, 0)));
    EXPECT_EQ(1, m_evt.GetCount());
    EXPECT_EQ(0, m_evt.Query(131, got));
    EXPECT_EQ(1, m_evt.Query(289, got));
    EXPECT_TRUE(got.m_labels.empty());
    EXPECT_EQ(0, m_evt.Query(-1, got));
}

TEST_F(TrafficEvents, MalformedRepliesKeepWhatWasStored) {
    ASSERT_EQ(0, Store(131, Events(131, 1)));
    struct {
        char const* name;
        std::string json;
        int err;
    } const table[] = {
        {"not json", "{{{", 3},
        {"failure", "{\"result\":\"-1\"}", 3},
        {"other result", "{\"result\":\"2\"}", 3},
        {"number result", "{\"result\":0}", 3},
        {"time as text", "{\"result\":\"0\",\"time\":\"1\",\"city_code\":\"131\",\"content\":[]}", 3},
        {"no content", "{\"result\":\"0\",\"time\":1,\"city_code\":\"131\"}", 3},
        {"label not an object", "{\"result\":\"0\",\"time\":1,\"city_code\":\"131\",\"content\":[3]}", 3},
        {"label refused", "{\"result\":\"0\",\"time\":1,\"city_code\":\"131\",\"content\":[{}]}", 3},
    };
    for (auto const& c : table) {
        int err = 0;
        EXPECT_EQ(-1, m_evt.RstParse(CVString("131"), c.json.data(), int(c.json.size()), err)) << c.name;
        EXPECT_EQ(c.err, err) << c.name;
        CZVIDDataEVTElement got;
        ASSERT_EQ(1, m_evt.Query(131, got)) << c.name;
        EXPECT_EQ(1u, got.m_labels.size()) << c.name;
    }
    int err = 0;
    EXPECT_EQ(-1, m_evt.RstParse(CVString(), "{}", 2, err));
    EXPECT_EQ(-1, m_evt.RstParse(CVString("1"), nullptr, 2, err));
}

TEST_F(TrafficEvents, LabelLookupByName) {
    ASSERT_EQ(0, Store(131, Events(131, 2)));
    CZVIDDataEVTElement got;
    ASSERT_EQ(1, m_evt.Query(131, got));
    ASSERT_EQ(2u, got.m_labels.size());
    CVString const name(got.m_labels[1]->m_szId);
    ASSERT_GT(name.GetLength(), 30);
    CZVDBGeoMEventLable* label = nullptr;
    ASSERT_EQ(1, m_evt.OnCommand(CZVIDDataEVT::kActionGetAt, name, &label));
    ASSERT_NE(nullptr, label);
    EXPECT_EQ("jam 1", traffictest::Narrow(label->m_strTitle));
    struct {
        char const* name;
        std::string text;
    } const refused[] = {
        {"30 characters", std::string("131_") + std::string(26, 'a')},
        {"no bar", std::string(40, '1')},
        {"leading bar", "_" + std::string(40, '1')},
        {"city prefix over 31", std::string(32, '1') + "_" + std::string(10, 'a')},
        {"unknown label", "131_" + std::string(27, 'f')},
        {"unknown city", "132_" + std::string(27, 'f')},
    };
    for (auto const& c : refused) {
        label = nullptr;
        EXPECT_EQ(0, m_evt.OnEventGetAt(&static_cast<CVString const&>(CVString(c.text.c_str())), &label)) << c.name;
        EXPECT_EQ(nullptr, label) << c.name;
    }
    EXPECT_EQ(0, m_evt.OnEventGetAt(nullptr, &label));
    EXPECT_EQ(0, m_evt.OnCommand(999, name, &label));
}

TEST_F(TrafficEvents, MissionNamesTheCity) {
    CZVDBServiceHosts::Set(kTrafficServiceHost, CVString("http://127.0.0.1:9"));
    CZVDBServiceHosts::Set(kNewDomainHost, CVString("http://127.0.0.1:9"));
    CZVIDDataEVT evt;
    CZVDBMission m;
    ASSERT_EQ(1, evt.GetMission(131, CVString("123"), m));
    EXPECT_EQ(12, m.m_nType);
    EXPECT_EQ("131", traffictest::Narrow(m.m_strName));
    std::string const url = traffictest::Narrow(m.m_strUrl);
    EXPECT_NE(std::string::npos, url.find("qt=etra&c=131&time=123")) << url;
    EXPECT_EQ(0, evt.GetMission(-1, CVString(), m));
    CZVDBServiceHosts::Set(kTrafficServiceHost, CVString());
    CZVDBServiceHosts::Set(kNewDomainHost, CVString());
}

TEST(TrafficCityStamps, FirstAndNewerStampsAreRememberedOlderOnesExpire) {
    CZVIDBCity2TimeStampMap stamps;
    uint32_t newest = 0;
    EXPECT_EQ(0, stamps.IsExist(7001));
    EXPECT_EQ(0, stamps.IsDataExpired(7001, 100, newest));
    EXPECT_EQ(1, stamps.IsExist(7001));
    EXPECT_EQ(1, stamps.IsDataExpired(7001, 99, newest));
    EXPECT_EQ(100u, newest);
    EXPECT_EQ(0, stamps.IsDataExpired(7001, 150, newest));
    EXPECT_EQ(1, stamps.IsDataExpired(7001, 120, newest));
    EXPECT_EQ(150u, newest);
    EXPECT_EQ(0, stamps.UpdateCity2TimeStamp(7001, 150));
    EXPECT_EQ(1, stamps.UpdateCity2TimeStamp(7001, 50));
    EXPECT_EQ(1, stamps.UpdateCity2ShapeTimeStamp(7001, 50));
    EXPECT_EQ(0, stamps.UpdateCity2ShapeTimeStamp(7001, 50));
    EXPECT_EQ(1, stamps.RemoveFromCity2TimeStamp(7001));
    EXPECT_EQ(0, stamps.IsExist(7001));
}

TEST(TrafficCityStamps, TheSharedTableLivesWhileAHandleDoes) {
    int const base = CZVIDBCity2TimeStampMap::References();
    {
        CZVIDBCity2TimeStampMap a;
        a.UpdateCity2TimeStamp(7002, 5);
        {
            CZVIDBinaryPackage p;  // holds a handle of its own
            CZVIDBCity2TimeStampMap b;
            EXPECT_EQ(base + 3, CZVIDBCity2TimeStampMap::References());
            EXPECT_EQ(1, b.IsExist(7002));
        }
        EXPECT_EQ(base + 1, CZVIDBCity2TimeStampMap::References());
    }
    EXPECT_EQ(base, CZVIDBCity2TimeStampMap::References());
    if (base == 0) {
        CZVIDBCity2TimeStampMap fresh;
        EXPECT_EQ(0, fresh.IsExist(7002)) << "a new table after the last handle went";
    }
}

TEST(TrafficPackage, ProgressQueries) {
    CZVIDBinaryPackage p;
    CZVDBID a = Tile(1), b = Tile(2);
    b.m_nCol = 5;
    p.Add(a);
    p.Add(b);
    EXPECT_EQ(0, p.IsHaveSendedData(&a)) << "the requested count is not set";
    p.m_nReqCount = 2;
    EXPECT_EQ(1, p.IsHaveSendedData(&a));
    CZVDBID c = Tile(3);
    c.m_nCol = 9;
    EXPECT_EQ(0, p.IsHaveSendedData(&c));
    EXPECT_EQ(0, p.IsHaveSendedData(nullptr));
    p.m_nUnitCount = 2;
    p.m_nProcessed = 1;
    EXPECT_EQ(1, p.IsHaveLoadedData(&a));
    EXPECT_EQ(0, p.IsHaveLoadedData(&b));
    EXPECT_EQ(1, p.IsHaveReadedData());
    EXPECT_EQ(1, p.IsHaveInvalidIdx());
    p.m_aValid[0] = 1;
    EXPECT_EQ(0, p.IsHaveInvalidIdx());
    p.Release();
    EXPECT_EQ(0, p.GetSize());
    EXPECT_EQ(0, p.IsHaveReadedData());
}

TEST(TrafficPackage, ReadRecordsPartsAndKeepsTheFirstCount) {
    std::string reply(8 + 8 * 2 + 16 + 20, '\0');
    traffictest::PutInt(reply, 0, 2);
    traffictest::PutInt(reply, 4, 1);
    traffictest::PutInt(reply, 8, -1);   // tile 0: empty state
    traffictest::PutInt(reply, 12, 16);  // tile 0: shape 16 bytes
    traffictest::PutInt(reply, 16, 20);  // tile 1: state 20 bytes
    traffictest::PutInt(reply, 20, 0);
    CZVIDBinaryPackage p;
    p.Add(Tile(1));
    p.Add(Tile(2));
    p.m_nReqCount = 2;
    uint32_t const before = V_GetTimeSecs();
    ASSERT_EQ(int(reply.size()), p.Read(&reply[0], int(reply.size())));
    EXPECT_EQ(1, p.IsWhole());
    EXPECT_EQ(-1, p.m_aStateLen[0]);
    EXPECT_EQ(&reply[24], p.m_aShapeAddr[0]);
    EXPECT_EQ(&reply[40], p.m_aStateAddr[1]);
    EXPECT_GE(uint32_t(traffictest::GetInt(reply, 40)), before);
    EXPECT_EQ(0, traffictest::GetInt(reply, 24)) << "shape parts are not stamped";
    // A second reply keeps the first count; the one-part layout cut short answers 0.
    std::string one(8 + 4, '\0');
    traffictest::PutInt(one, 0, 7);
    traffictest::PutInt(one, 4, 1);
    EXPECT_EQ(int(one.size()), p.Read(&one[0], int(one.size())));
    EXPECT_EQ(2, p.m_nUnitCount);
    p.Release();
    p.Add(Tile(1));
    p.m_nReqCount = 1;
    traffictest::PutInt(one, 4, 0);
    EXPECT_EQ(0, p.Read(&one[0], int(one.size())));
    EXPECT_EQ(0, p.IsWhole());
}

TEST(TrafficMonitor, ParseErrorsAreReportedOncePerInterval) {
    RecordLog log;
    _tavmo_vi::CMonitorVI::GetInstance()->AttachMonitorObserver(&log);
    _tavmo_vi::CVTestClock::Freeze();
    LogMonitorIts::mStateErrorLastLogTime.store(V_GetTimeSecs());
    LogMonitorIts::mStateParseErrorTime.store(3);
    _tavmo_vi::CVTestClock::Advance(45000);
    LogMonitorIts::log_its();
    EXPECT_EQ(0u, log.seen.Size());
    EXPECT_EQ(3, LogMonitorIts::mStateParseErrorTime.load());
    _tavmo_vi::CVTestClock::Advance(1000);
    LogMonitorIts::log_its();
    ASSERT_TRUE(log.seen.WaitSize(1));
    std::vector<Record221> const seen = log.seen.Take();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(1101, seen[0].sta);
    EXPECT_EQ(3, seen[0].cnt);
    EXPECT_EQ(0, LogMonitorIts::mStateParseErrorTime.load());
    LogMonitorIts::log_its();
    EXPECT_EQ(0u, log.seen.Size());
    _tavmo_vi::CVTestClock::Reset();
    _tavmo_vi::CMonitorVI::GetInstance()->AttachMonitorObserver(nullptr);
}
