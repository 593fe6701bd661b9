// The offline download client against the local data service: resumed
// packages, three slots and the queue, header restarts, failures, progress,
// suspend and resume, and list replies.
#include <cJSON.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/offline/ZVMDOfflineNet.h"
#include "app/comserver/VComServer.h"
#include "support/vitest/data_service.h"
#include "support/vitest/log_observer.h"
#include "support/vitest/text.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VUrlUtility.h"
#include "vi/vos/storage/temp_dir.h"
#include "vi/vos/vsi/VMonitorVI.h"

using namespace _tavmo_framework;
using _tavmo_vi::vi_map::CVHttpClient;
using _tavmo_vi::vi_map::CVMsg;

namespace {

constexpr int kMiB = 1 << 20;

// ---------------------------------------------------------------- recorders

// What observers saw, from any thread.
template <class T>
class Seen {
public:
    void Add(const T& v) {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_items.push_back(v);
    }
    std::vector<T> Copy() {
        std::lock_guard<std::mutex> lk(m_mutex);
        return m_items;
    }
    void Clear() {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_items.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<T> m_items;
};

struct Posted {
    int code;
    int value;
};

class BusRecorder : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    ~BusRecorder() override { CVMsg::DetachAllMsgsObserver(this); }
    int Update(void*, unsigned int id, unsigned int a1, int a2) override {
        if (id == CZVMDOfflineNet::kMsgData) seen.Add({static_cast<int>(a1), a2});
        return 0;
    }
    std::vector<Posted> Codes(int code) {
        std::vector<Posted> out;
        for (const Posted& p : seen.Copy())
            if (p.code == code) out.push_back(p);
        return out;
    }
    bool Saw(int code, int value) {
        for (const Posted& p : seen.Copy())
            if (p.code == code && p.value == value) return true;
        return false;
    }
    Seen<Posted> seen;
};

struct Stat {
    int type;
    std::string action;
    int err;
    int message;
    bool hasErr;
};

class MonitorRecorder : public vitest::LogObserver {
public:
    int AddLog(int type, int, long long, const CVString& action, const _tavmo_vi::CVBundle* b) override {
        const bool hasErr = b && b->ContainsKey(CVString("err"));
        stats.Add({type, vitest::Narrow(action), hasErr ? b->GetInt(CVString("err")) : 0,
                   b && b->ContainsKey(CVString("message")) ? b->GetInt(CVString("message")) : 0, hasErr});
        return 1;
    }
    bool SawErr(int err) {
        for (const Stat& s : stats.Copy())
            if (s.type == 2250 && s.action == "offlineMapData" && s.hasErr && s.err == err) return true;
        return false;
    }
    Seen<Stat> stats;
};

// Renames onto a name in a directory (every save of the user data).
class RenameCounter {
public:
    explicit RenameCounter(const std::string& dir) {
        m_fd = inotify_init1(IN_NONBLOCK);
        if (m_fd >= 0) inotify_add_watch(m_fd, dir.c_str(), IN_MOVED_TO);
    }
    ~RenameCounter() {
        if (m_fd >= 0) close(m_fd);
    }
    int Count(const std::string& name) {
        alignas(inotify_event) char buf[4096];
        ssize_t n;
        while ((n = read(m_fd, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                if (e->len && name == e->name) ++m_count;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return m_count;
    }

private:
    int m_fd = -1;
    int m_count = 0;
};

// ---------------------------------------------------------------- service log

struct LogLine {
    double start = 0, end = 0;
    std::string path, query, range;
    int status = 0;
    long long bytes = 0;
};

std::vector<LogLine> ReadLog(const std::string& path) {
    std::vector<LogLine> out;
    const std::string text = ReadFileBytes(path);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        cJSON* j = cJSON_Parse(text.substr(at, end - at).c_str());
        at = end + 1;
        if (!j) continue;
        LogLine l;
        auto str = [&](const char* k) {
            cJSON* v = cJSON_GetObjectItem(j, k);
            return v && v->valuestring ? std::string(v->valuestring) : std::string();
        };
        auto num = [&](const char* k) {
            cJSON* v = cJSON_GetObjectItem(j, k);
            return v ? v->valuedouble : 0.0;
        };
        l.start = num("start");
        l.end = num("t");
        l.path = str("path");
        l.query = str("query");
        l.range = str("Range");
        l.status = static_cast<int>(num("status"));
        l.bytes = static_cast<long long>(num("bytes"));
        cJSON_Delete(j);
        if (l.path != "/ctl") out.push_back(l);
    }
    return out;
}

std::string Bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

bool Exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

// Wall-clock seconds, as the service logs them.
double Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One city of the directory list (citygen keys).
std::string CityJson() {
    return "{\"i\":131,\"n\":\"Beijing\",\"p\":\"bj\",\"h\":\"x\",\"l\":11,\"x\":5,\"y\":6,\"v\":3,"
           "\"s\":1000,\"bl\":0,\"bt\":100,\"br\":100,\"bb\":0,\"its\":1,\"dom\":0,\"cl\":2}";
}

// ---------------------------------------------------------------- fixture

class OfflineNet : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        CVComServer::UnitComServer();
        CVComServer::InitComServer();
        CVHttpClient::StartSocketProc();
        CVHttpClient::ReqRunningEnable();
        ASSERT_TRUE(CVMsg::GlobalInit());
        // Version queries are signed.
        _tavmo_vi::CVUrlUtility::SetSignKey("offline-net-test");
    }
    static void TearDownTestSuite() { _tavmo_vi::CVUrlUtility::SetSignKey(""); }

    void SetUp() override { Prepare("run"); }
    void TearDown() override { Cleanup(); }

    // A data root under the temporary directory, the service over its
    // "service/" folder and the configuration engine over the rest.
    void Prepare(const std::string& name) {
        g_FormatVersion.store(4000);
        m_root = m_temp.path() + "/" + name + "/";
        mkdir(m_root.c_str(), 0755);
        m_packages = m_root + "service/";
        mkdir(m_packages.c_str(), 0755);
        for (const char* d : {"cfg/", "style/", "idr/", "vmp/", "vmp/h/", "tmp/"}) mkdir((m_root + d).c_str(), 0755);
        m_vmp = m_root + "vmp/";
        std::string src = std::getenv("VI_SOURCE_DIR") ? std::getenv("VI_SOURCE_DIR") : "";
        vitest::StartServiceChild({"python3", src + "/tools/dataservice/dataservice.py", "--packages", m_packages,
                                   "--log", LogPath()},
                                  "", m_pid, m_port);
        ASSERT_GT(m_port, 0);
        const CVString host(Host().c_str());
        for (EZVDBEndpoint e : {kOfflinePackageHost, kVectorFileHost, kClientServiceHost, kNewDomainHost, kOfflineSearchHost})
            ASSERT_TRUE(CZVDBServiceHosts::Set(e, host));
        CVString cfg((m_root + "cfg/").c_str()), style((m_root + "style/").c_str()), idr((m_root + "idr/").c_str()),
            vmp((m_root + "vmp/h/").c_str()), tmp((m_root + "tmp/").c_str());
        m_cfgOwned = std::make_unique<CZVDEDataCfg>();
        ASSERT_EQ(1, m_cfgOwned->Init(cfg, style, idr, vmp, tmp));
        m_bus.seen.Clear();
        m_monitor.stats.Clear();
        ASSERT_TRUE(CVMsg::AttachAllMsgsObserver(&m_bus));
        _tavmo_vi::CMonitorVI::GetInstance()->AttachMonitorObserver(&m_monitor);
    }

    void Cleanup() {
        m_net.reset();
        _tavmo_vi::CMonitorVI::GetInstance()->AttachMonitorObserver(nullptr);
        CVMsg::DetachAllMsgsObserver(&m_bus);
        for (EZVDBEndpoint e : {kOfflinePackageHost, kVectorFileHost, kClientServiceHost, kNewDomainHost, kOfflineSearchHost})
            CZVDBServiceHosts::Set(e, CVString());
        vitest::StopServiceChild(m_pid);
        m_pid = -1;
        m_cfgOwned.reset();
        g_FormatVersion.store(4000);
    }

    std::string Host() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string LogPath() const { return m_root + "service.log"; }
    std::vector<LogLine> Log() { return ReadLog(LogPath()); }
    std::vector<LogLine> PackageLog() {
        std::vector<LogLine> out;
        for (const LogLine& l : Log())
            if (l.query.find("qt=vCity") != std::string::npos) out.push_back(l);
        return out;
    }

    // Sets switches of the service (name=value&...).
    void Switch(const std::string& query) {
        std::string cmd = "curl -s -o /dev/null '" + Host() + "/ctl?" + query + "'";
        ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
    }

    // The service's city directory list: city 131 "bj" named "Beijing".
    void WriteDirectoryList() {
        std::string src = std::getenv("VI_SOURCE_DIR") ? std::getenv("VI_SOURCE_DIR") : "";
        const std::string cmd = "python3 '" + src + "/tools/citygen/citygen.py' cfg DVDirectory --json '" +
                                std::string("{\"dver\":9,\"records\":[") + CityJson() + "]}' --out '" +
                                m_packages + "'";
        ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
    }

    // A city package served as <id>.dat; returns its bytes.
    std::string Serve(int id, size_t size, unsigned seed = 1) {
        std::string body = Bytes(size, seed + static_cast<unsigned>(id));
        WriteFileBytes(m_packages + std::to_string(id) + ".dat", body);
        return body;
    }

    // A user record waiting for its map package (version 5, "ld" 2).
    void AddRecord(const std::string& lp, int id, int size) {
        CZVDCUserdatRecord r;
        r.local.cityId = id;
        r.server.cityId = id;
        r.local.packageName = CVString(lp.c_str());
        r.server.packageName = r.local.packageName;
        r.local.name = CVString(("old " + lp).c_str());
        r.server.name = r.local.name;
        r.local.currentVersion = 5;
        r.server.version = 5;
        r.local.size = size;
        r.local.patchSize = size;
        r.local.state = 2;
        r.format = 4000;
        CVMutexLock lk(cfg().m_userdat.mutex);
        cfg().m_userdat.Add(r);
    }

    void Start() {
        m_net = std::make_unique<CZVMDOfflineNet>();
        ASSERT_EQ(1, m_net->Init(CVString(m_vmp.c_str()), &cfg(), nullptr, nullptr, nullptr, nullptr));
        ASSERT_EQ(3, m_net->GetClientCount());
    }

    // Queues the city's next mission as the city manager does.
    void Add(const std::string& lp, int toHead = 0) {
        CZVDCUserdatRecord copy;
        {
            CVMutexLock lk(cfg().m_userdat.mutex);
            CZVDCUserdatRecord* r = cfg().m_userdat.GetAt(CVString(lp.c_str()));
            ASSERT_NE(nullptr, r) << lp;
            copy = *r;
        }
        ASSERT_EQ(1, m_net->AddMisson(&copy, toHead)) << lp;
    }

    CZVDCUserdatRecord Record(const std::string& lp) {
        CVMutexLock lk(cfg().m_userdat.mutex);
        CZVDCUserdatRecord* r = cfg().m_userdat.GetAt(CVString(lp.c_str()));
        return r ? *r : CZVDCUserdatRecord();
    }
    int State(const std::string& lp) { return Record(lp).local.state; }
    bool WaitState(const std::string& lp, int state, int ms = 20000) {
        return vitest::WaitFor([&] { return State(lp) == state; }, ms);
    }
    // The URL a slot keeps of the city's mission.
    std::string SlotUrl(const std::string& lp) {
        for (int i = 0; i < m_net->GetClientCount(); ++i) {
            CZVMDOfflineNet::NetClient_s* s = m_net->GetClient(i);
            CVMutexLock lk(s->m_mutex);
            for (CZVDBMission* m : {&s->m_mission, &s->m_prevMission})
                if (m->m_strName == CVString(lp.c_str())) return vitest::Narrow(m->m_strUrl);
        }
        return "";
    }

    ::TempDir m_temp;
    std::string m_root, m_packages, m_vmp;
    pid_t m_pid = -1;
    int m_port = 0;
    std::unique_ptr<CZVDEDataCfg> m_cfgOwned;
    CZVDEDataCfg& cfg() { return *m_cfgOwned; }
    BusRecorder m_bus;
    MonitorRecorder m_monitor;
    std::unique_ptr<CZVMDOfflineNet> m_net;
};

// ---------------------------------------------------------------- one package

TEST_F(OfflineNet, APartialPackageResumesWithARangeAndFinishesIntoTheServerCopy) {
    const std::string body = Serve(131, 3 * kMiB);
    WriteFileBytes(m_vmp + "bj.dat_seg", body.substr(0, kMiB));
    AddRecord("bj", 131, 3 * kMiB);
    Start();
    Add("bj");
    ASSERT_EQ(1, m_net->Request());
    ASSERT_TRUE(WaitState("bj", 10));

    const std::vector<LogLine> log = PackageLog();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(0u, log[0].range.rfind("bytes=1048576-", 0)) << log[0].range;
    EXPECT_NE(std::string::npos, log[0].query.find("Range=bytes%3D1048576-")) << log[0].query;
    EXPECT_EQ(body, ReadFileBytes(m_vmp + "bj.dat_svc"));
    EXPECT_FALSE(Exists(m_vmp + "bj.dat_seg"));
    const CZVDCUserdatRecord r = Record("bj");
    EXPECT_EQ(100, r.local.ratio);
    EXPECT_EQ(3 * kMiB, r.local.currentSize);

    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Saw(0, 131); }));
    const std::vector<Posted> progress = m_bus.Codes(8);
    ASSERT_FALSE(progress.empty());
    int last = -1;
    for (const Posted& p : progress) {
        EXPECT_EQ(131, p.value >> 8);
        EXPECT_GE(p.value & 0xFF, last);
        last = p.value & 0xFF;
    }
    // A chunk that finds the user list busy reports no progress, so the
    // last message may fall short of 100; the record says 100.
    EXPECT_LE(last, 100);
    // 12 then 0 after the last progress message.
    const std::vector<Posted> all = m_bus.seen.Copy();
    auto twelve = std::find_if(all.begin(), all.end(), [](const Posted& p) { return p.code == 12; });
    ASSERT_NE(all.end(), twelve);
    EXPECT_EQ(0, twelve->value);
    auto zero = std::find_if(twelve, all.end(), [](const Posted& p) { return p.code == 0 && p.value == 131; });
    EXPECT_NE(all.end(), zero);
    // The record on disk says the same.
    CZVDCUserdat stored;
    ASSERT_EQ(1, stored.Init(CVString((m_vmp + "h/").c_str()), CVString((m_root + "cfg/").c_str())));
    ASSERT_NE(nullptr, stored.GetAt(CVString("bj")));
    EXPECT_EQ(10, stored.GetAt(CVString("bj"))->local.state);
}

// ---------------------------------------------------------------- slots and queue

TEST_F(OfflineNet, FourCitiesRunThreeAtATimeAndACompleteSegmentNeedsNoRequest) {
    const char* names[] = {"c1", "c2", "c3", "c4"};
    for (int i = 0; i < 4; ++i) {
        Serve(200 + i, 256 * 1024);
        AddRecord(names[i], 200 + i, 256 * 1024);
    }
    const std::string whole = Serve(300, 64 * 1024);
    WriteFileBytes(m_vmp + "done.dat_seg", whole);
    AddRecord("done", 300, 64 * 1024);
    // Each package takes 16 chunks of 100 ms: the three slots start well
    // within the first one's 1.6 s, even on a loaded machine.
    Switch("chunk=16384&pause_ms=100");
    Start();
    for (const char* n : names) Add(n);
    ASSERT_EQ(1, m_net->Request());
    for (const char* n : names) ASSERT_TRUE(WaitState(n, 10)) << n;

    // The service logs a request once its body is sent.
    ASSERT_TRUE(vitest::WaitFor([&] { return PackageLog().size() == 4; }));
    std::vector<LogLine> log = PackageLog();
    std::sort(log.begin(), log.end(), [](const LogLine& a, const LogLine& b) { return a.start < b.start; });
    // The first three overlap; the fourth starts once one of them ended.
    const double firstEnd = std::min({log[0].end, log[1].end, log[2].end});
    EXPECT_LT(log[2].start, firstEnd);
    EXPECT_GE(log[3].start + 0.002, firstEnd);

    Add("done");
    m_net->Request();
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Saw(0, 300); }));
    EXPECT_EQ(10, State("done"));
    EXPECT_EQ(100, Record("done").local.ratio);
    EXPECT_EQ(whole, ReadFileBytes(m_vmp + "done.dat_svc"));
    EXPECT_EQ(4u, PackageLog().size());
}

TEST_F(OfflineNet, RemovingMissionsEmptiesTheQueueAndStopsRunningCities) {
    const char* names[] = {"c1", "c2", "c3", "c4"};
    for (int i = 0; i < 4; ++i) {
        Serve(200 + i, kMiB);
        AddRecord(names[i], 200 + i, kMiB);
    }
    Switch("chunk=16384&pause_ms=20");
    Start();
    for (const char* n : names) Add(n);
    ASSERT_EQ(1, m_net->Request());
    ASSERT_TRUE(vitest::WaitFor([&] { return Record("c1").local.ratio > 2 && Record("c3").local.ratio > 2; }));
    EXPECT_EQ(1, m_net->GetQueue().GetSize());
    ASSERT_EQ(1, m_net->RemoveMission(CVString("c4"), 4000));
    EXPECT_EQ(0, m_net->GetQueue().GetSize());
    ASSERT_EQ(1, m_net->RemoveMission(CVString("c1"), 4000));
    ASSERT_EQ(1, m_net->RemoveAllMission());
    // Nothing streams any more and nothing new is asked for.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<int> ratios;
    for (const char* n : names) ratios.push_back(Record(n).local.ratio);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ratios[i], Record(names[i]).local.ratio) << names[i];
    EXPECT_EQ(0, ratios[3]);
    for (const LogLine& l : Log()) EXPECT_EQ(std::string::npos, l.path.find("/203.dat")) << l.path;
}

// ---------------------------------------------------------------- restarts

TEST_F(OfflineNet, ServiceHeadersRestartOrFailTheDownload) {
    struct Case {
        const char* name;
        const char* switches;
        // A 1 MiB "_seg" is there first (a resumed range cannot carry a short error reply).
        bool partial;
        std::function<void(OfflineNet&, const std::string& body)> check;
    };
    const Case cases[] = {
        {"another data version", "ErrorCode=1&DataVersion=7", true,
         [](OfflineNet& t, const std::string& body) {
             ASSERT_TRUE(t.WaitState("bj", 10));
             // The resend keeps the range size of the first request: it may come in two ranges.
             std::vector<LogLine> log = t.PackageLog();
             ASSERT_GE(log.size(), 2u);
             std::sort(log.begin(), log.end(), [](const LogLine& a, const LogLine& b) { return a.start < b.start; });
             EXPECT_EQ(0u, log[0].range.rfind("bytes=1048576-", 0));
             EXPECT_NE(std::string::npos, log[0].query.find("&serv=5&"));
             EXPECT_EQ(0u, log[1].range.rfind("bytes=0-", 0)) << log[1].range;
             for (size_t i = 1; i < log.size(); ++i)
                 EXPECT_NE(std::string::npos, log[i].query.find("&serv=7&")) << log[i].query;
             EXPECT_EQ(7, t.Record("bj").local.currentVersion);
             EXPECT_EQ(body, ReadFileBytes(t.m_vmp + "bj.dat_svc"));
         }},
        {"another format", "FormatVersion=2000", true,
         [](OfflineNet& t, const std::string&) {
             ASSERT_TRUE(vitest::WaitFor([&] { return t.PackageLog().size() >= 2; }));
             ASSERT_TRUE(t.WaitState("bj", 10));
             EXPECT_EQ(2000, g_FormatVersion.load());
             EXPECT_NE(std::string::npos,
                       ReadFileBytes(t.m_root + "cfg/DVVersion.cfg").find("\"fv\":2000"));
             EXPECT_TRUE(vitest::WaitFor([&] { return t.m_bus.Saw(106, 0); }));
             const std::vector<LogLine> log = t.PackageLog();
             EXPECT_NE(std::string::npos, log[0].query.find("&fv=4000&"));
             EXPECT_NE(std::string::npos, log[1].query.find("&fv=2000&")) << log[1].query;
             EXPECT_EQ(2000, t.Record("bj").format);
         }},
        {"a short error reply", "error_bytes=100", false,
         [](OfflineNet& t, const std::string&) {
             ASSERT_TRUE(t.WaitState("bj", 6));
             ASSERT_TRUE(vitest::WaitFor([&] { return t.m_bus.Saw(10, 131); }));
             EXPECT_TRUE(t.m_monitor.SawErr(6));
             EXPECT_EQ(1u, t.PackageLog().size());
         }},
        {"a version gone", "status=404", true,
         [](OfflineNet& t, const std::string&) {
             // The latest-version query goes out next.
             ASSERT_TRUE(vitest::WaitFor([&] {
                 for (const LogLine& l : t.Log())
                     if (l.query.find("qt=vVer") != std::string::npos && l.query.find("c=131") != std::string::npos)
                         return true;
                 return false;
             })) << t.State("bj") << " " << t.Record("bj").local.currentVersion << " " << t.Log().size();
             const CZVDCUserdatRecord r = t.Record("bj");
             EXPECT_EQ(0, r.local.currentVersion);
             EXPECT_EQ(5, r.local.version);
             EXPECT_EQ(0, r.server.version);
             EXPECT_FALSE(Exists(t.m_vmp + "bj.dat_seg"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cleanup();
        Prepare(std::string("case") + std::to_string(&c - cases));
        const std::string body = Serve(131, 2 * kMiB);
        if (c.partial) WriteFileBytes(m_vmp + "bj.dat_seg", body.substr(0, kMiB));
        AddRecord("bj", 131, 2 * kMiB);
        Switch(c.switches);
        Start();
        Add("bj");
        ASSERT_EQ(1, m_net->Request());
        c.check(*this, body);
    }
}

TEST(OfflineNetUrl, RestartsSetOnlyTheExactParameter) {
    struct {
        const char* url;
        const char* name;
        int value;
        const char* want;
    } const cases[] = {
        {"http://h/1.dat.5-5?qt=vCity&c=1&v=5&serv=5&fv=4000&offsfv=1", "fv", 2000,
         "http://h/1.dat.5-5?qt=vCity&c=1&v=5&serv=5&fv=2000&offsfv=1"},
        {"http://h/x?offsfv=1&fv=4000", "fv", 2000, "http://h/x?offsfv=1&fv=2000"},
        {"http://h/x?serv=12&v=3", "serv", 0, "http://h/x?serv=0&v=3"},
        {"http://h/x?v=3&serv=", "serv", 9, "http://h/x?v=3&serv=9"},
        {"http://h/x?offsfv=1", "fv", 2000, "http://h/x?offsfv=1"},
        {"http://h/fv=3", "fv", 2000, "http://h/fv=3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.want, vitest::Narrow(ZVMDSetQueryParam(CVString(c.url), c.name, c.value))) << c.url;
}

// ---------------------------------------------------------------- failures

TEST_F(OfflineNet, AFailureThatEndsTheRequestBeforeItsSenderMarksTheCityStays) {
    Serve(131, 2 * kMiB);
    AddRecord("bj", 131, 2 * kMiB);
    Switch("error_bytes=100");
    Start();
    Add("bj");
    // The sender is held between its send and marking the city until the
    // short error reply has failed the city (a loaded machine's order).
    bool failedFirst = false;
    m_net->SetAfterSendHookForTest([&] { failedFirst = WaitState("bj", 6); });
    ASSERT_EQ(1, m_net->Request());
    m_net->SetAfterSendHookForTest(nullptr);
    ASSERT_TRUE(failedFirst);
    EXPECT_EQ(6, State("bj"));
    EXPECT_TRUE(vitest::WaitFor([&] { return m_bus.Saw(10, 131); }));
}

TEST_F(OfflineNet, ACutBodyFailsTheCityAndTheNextQueuedCityStarts) {
    const char* names[] = {"c1", "c2", "c3", "c4"};
    for (int i = 0; i < 4; ++i) {
        Serve(200 + i, kMiB);
        AddRecord(names[i], 200 + i, kMiB);
    }
    Switch("cut_after=300000");
    Start();
    for (const char* n : names) Add(n);
    ASSERT_EQ(1, m_net->Request());
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(WaitState(names[i], 6)) << names[i];
        ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Saw(10, 200 + i); })) << names[i];
    }
}

TEST_F(OfflineNet, ContentChangingBetweenRangesDropsThePartAndSetsServZero) {
    Serve(131, 2 * kMiB);
    // The record knows less than the service sends: the rest comes in further ranges.
    AddRecord("bj", 131, 300000);
    Switch("change=1");
    Start();
    Add("bj");
    ASSERT_EQ(1, m_net->Request());
    ASSERT_TRUE(vitest::WaitFor([&] { return SlotUrl("bj").find("&serv=0&") != std::string::npos; }))
        << SlotUrl("bj");
    const CZVDCUserdatRecord r = Record("bj");
    EXPECT_EQ(6, r.local.state);
    EXPECT_EQ(0, r.local.currentVersion);
    EXPECT_EQ(0, r.local.currentSize);
    EXPECT_FALSE(Exists(m_vmp + "bj.dat_seg"));
}

TEST_F(OfflineNet, AChunkThatCannotBeStoredGivesStateSevenAndMessagesZeroThenMinusOne) {
    Serve(131, kMiB);
    AddRecord("bj", 131, kMiB);
    mkdir((m_vmp + "bj.dat_seg").c_str(), 0755);
    Start();
    Add("bj");
    ASSERT_EQ(1, m_net->Request());
    ASSERT_TRUE(WaitState("bj", 7));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Saw(-1, 0); }));
    const std::vector<Posted> all = m_bus.seen.Copy();
    auto minus = std::find_if(all.begin(), all.end(), [](const Posted& p) { return p.code == -1; });
    ASSERT_NE(all.begin(), minus);
    EXPECT_EQ(0, (minus - 1)->code);
    EXPECT_EQ(131, (minus - 1)->value);
    EXPECT_TRUE(m_monitor.SawErr(7));
}

// ---------------------------------------------------------------- progress

TEST_F(OfflineNet, ProgressMessagesAndSavesFollowTheInterval) {
    struct {
        int interval;
    } const cases[] = {{0}, {500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        const std::string lp = "p" + std::to_string(c.interval);
        const int id = 400 + c.interval / 100;
        Serve(id, 640 * 1024);
        AddRecord(lp, id, 640 * 1024);
        Switch("chunk=16384&pause_ms=20");
        if (!m_net) Start();
        m_net->OnUsrcityMsgInterval(c.interval);
        m_bus.seen.Clear();
        RenameCounter saves(m_vmp);
        const auto began = std::chrono::steady_clock::now();
        Add(lp);
        ASSERT_EQ(1, m_net->Request());
        ASSERT_TRUE(WaitState(lp, 10));
        ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Saw(0, id); }));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const size_t eights = m_bus.Codes(8).size();
        const int saved = saves.Count("DVUserdat.cfg");
        if (c.interval == 0) {
            // 40 chunks of 16 KB; the client may join chunks that arrive together.
            EXPECT_GE(eights, 10u);
            // Sent, completed, finished: no save while the chunks stream.
            EXPECT_LE(saved, 3);
        } else {
            EXPECT_LE(eights, static_cast<size_t>(seconds * 1000 / c.interval) + 2);
            EXPECT_GE(eights, 1u);
            EXPECT_LE(saved, 3 + 1 + static_cast<int>(seconds * 1000 / (3 * c.interval)) + 1);
        }
    }
}

// ---------------------------------------------------------------- suspend

TEST_F(OfflineNet, SuspendStopsCitiesLetsListsThroughAndResumeContinuesWithRanges) {
    for (int i = 0; i < 2; ++i) {
        Serve(500 + i, kMiB);
        AddRecord(i ? "s2" : "s1", 500 + i, kMiB);
    }
    WriteDirectoryList();
    Switch("chunk=16384&pause_ms=20");
    Start();
    Add("s1");
    Add("s2");
    ASSERT_EQ(1, m_net->Request());
    ASSERT_TRUE(vitest::WaitFor([&] { return Record("s1").local.ratio > 5 && Record("s2").local.ratio > 5; }));
    m_bus.seen.Clear();

    CZVDBMission list;
    cfg().m_directory.GetMission(list);
    ASSERT_TRUE(list.IsValid());
    ASSERT_EQ(1, m_net->OnOfflineReqSuspend());
    ASSERT_EQ(1, m_net->AddMisson(list, 0));
    ASSERT_EQ(1, m_net->Request());
    EXPECT_EQ(3, State("s1"));
    EXPECT_EQ(3, State("s2"));
    // The bus delivers on its own thread.
    EXPECT_TRUE(vitest::WaitFor([&] { return m_bus.Saw(0, 500) && m_bus.Saw(0, 501); }));
    ASSERT_TRUE(vitest::WaitFor([&] {
        for (const LogLine& l : Log())
            if (l.query.find("c=cityidx") != std::string::npos) return true;
        return false;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(2, m_net->GetQueue().GetSize());
    const std::vector<Posted> posted = m_bus.seen.Copy();
    for (int id : {500, 501})
        EXPECT_EQ(1, std::count_if(posted.begin(), posted.end(),
                                   [id](const Posted& p) { return p.code == 0 && p.value == id; }))
            << id;
    const double resumed = Now();

    ASSERT_EQ(1, m_net->OnOfflineReqResume());
    ASSERT_TRUE(WaitState("s1", 10));
    ASSERT_TRUE(WaitState("s2", 10));
    ASSERT_TRUE(vitest::WaitFor([&] { return PackageLog().size() == 4; }));
    std::vector<LogLine> log = PackageLog();
    std::sort(log.begin(), log.end(), [](const LogLine& a, const LogLine& b) { return a.start < b.start; });
    // Two requests before the suspend, none while suspended, two resumed ranges after.
    EXPECT_LT(log[1].start, resumed);
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_GE(log[i].start + 0.002, resumed);
        EXPECT_EQ(std::string::npos, log[i].range.find("bytes=0-")) << log[i].range;
    }
}

// ---------------------------------------------------------------- lists

TEST_F(OfflineNet, ADirectoryListBecomesTheServerCopyAndRenamesCities) {
    AddRecord("bj", 131, 1000);
    WriteDirectoryList();
    cfg().m_version.server.c = 9;
    Start();
    CZVDBMission mission;
    cfg().m_directory.GetMission(mission);
    ASSERT_TRUE(mission.IsValid());
    ASSERT_EQ(1, m_net->AddMisson(mission, 0));
    ASSERT_EQ(1, m_net->Request());
    ASSERT_TRUE(vitest::WaitFor([&] { return Record("bj").local.name == CVString("Beijing"); }));
    EXPECT_TRUE(Record("bj").server.name == CVString("Beijing"));
    EXPECT_EQ(9, cfg().m_version.local.c);
    EXPECT_NE(std::string::npos, ReadFileBytes(m_root + "cfg/DVVersion.cfg").find("\"c\":9"));
    EXPECT_EQ(ReadFileBytes(m_packages + "DVDirectory.cfg"), ReadFileBytes(m_root + "cfg/DVDirectory.cfg"));
}

}  // namespace

namespace {

// ---------------------------------------------------------------- reply bounds

TEST_F(OfflineNet, ListRepliesAreKeptUpToSixteenMiBAndOlderRequestsAreDropped) {
    Start();
    CZVMDOfflineNet::NetClient_s slot;  // no client: status 0, no headers
    cfg().m_directory.GetMission(slot.m_mission);
    slot.m_nRequestId = 6;
    slot.m_buffer.Init(1024);
    std::string piece(kMiB, '{');
    EXPECT_EQ(-1, m_net->RstProc(slot, 1002, &piece[0], kMiB, 3));
    EXPECT_EQ(0u, slot.m_buffer.GetUsed());
    for (int i = 0; i < 16; ++i) ASSERT_EQ(0, m_net->RstProc(slot, 1002, &piece[0], kMiB, 6)) << i;
    EXPECT_EQ(16u * kMiB, slot.m_buffer.GetUsed());
    EXPECT_EQ(-1, m_net->RstProc(slot, 1002, &piece[0], 1, 6));
    EXPECT_EQ(0u, slot.m_buffer.GetUsed());
    // Nothing was stored as the list's server copy.
    EXPECT_FALSE(Exists(m_root + "cfg/DVDirectory.cfg_svc"));
}

}  // namespace
