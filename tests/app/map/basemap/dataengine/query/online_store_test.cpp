// The online store against the local data service: batches, streaming,
// TLS, reply marks, versions, requesters, failures and bad data.
#include <cJSON.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../../../../../tools/tiledump/entity_json.h"
#include "app/base/datastorage/VDataStorageInterface.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/dataengine/query/ZVMDDataTMP.h"
#include "vi/vos/VTime.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/comserver/VComServer.h"
#include "service_support.h"
#include "support/vitest/journal.h"
#include "support/vitest/log_observer.h"
#include "support/vitest/loopback_server.h"
#include "support/vitest/text.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/vsi/VMonitorVI.h"

using namespace _tavmo_framework;
using _tavmo_vi::vi_map::CVHttpClient;
using _tavmo_vi::vi_map::CVMsg;
using unittest::DataService;
using unittest::ReadFile;

namespace {

constexpr const char* kKey = "online-store-key";

// ---------------------------------------------------------------- the store

// The file store, forwarded; SetKey fails, or waits for the gate, on
// demand. Registered under the file store's class id before the online
// store is built.
class WrapStore final : public IVDataStorageInterface {
public:
    explicit WrapStore(IVDataStorageInterface* inner) : m_inner(inner) {}
    ~WrapStore() = default;

    int Release() override {
        m_inner->Release();
        VDelete(this);
        return 0;
    }
    int AddRef() override { return m_inner->AddRef(); }
    int Open(const CVString& d, const CVString& n, const CVString& m, int a, int b, int c) override {
        return m_inner->Open(d, n, m, a, b, c);
    }
    int Close() override { return m_inner->Close(); }
    int Open() override { return m_inner->Open(); }
    int SetKey(const CVString& key, const unsigned char* bytes, unsigned int length) override {
        {
            std::unique_lock<std::mutex> lock(s_gateLock);
            s_gate.wait(lock, [] { return !s_hold; });
        }
        if (s_failSetKey.load()) return 0;
        return m_inner->SetKey(key, bytes, length);
    }
    // While held, every SetKey waits.
    static void Hold(bool on) {
        std::lock_guard<std::mutex> lock(s_gateLock);
        s_hold = on;
        s_gate.notify_all();
    }
    int GetKey(const CVString& key, unsigned char*& bytes, unsigned int& length) override {
        return m_inner->GetKey(key, bytes, length);
    }
    int IsExist(const CVString& key) override { return m_inner->IsExist(key); }
    int Remove(const CVString& key) override { return m_inner->Remove(key); }
    int Clear() override { return m_inner->Clear(); }
    long long GetLength() override { return m_inner->GetLength(); }
    int GetCount() override { return m_inner->GetCount(); }
    int Flush() override { return m_inner->Flush(); }

    static VHRESULT Create(const CVString& iid, void** out) {
        void* inner = nullptr;
        const VHRESULT st = IVDataStorageFactory::CreateInstance(iid, &inner);
        if (st != _tavmo_vi::V_S_OK || !inner) return st;
        WrapStore* w = _tavmo_vi::VNew<WrapStore>(1, __FILE__, __LINE__, static_cast<IVDataStorageInterface*>(inner));
        *out = static_cast<IVDataStorageInterface*>(w);
        s_last.store(w);
        return _tavmo_vi::V_S_OK;
    }

    static inline std::atomic<bool> s_failSetKey{false};
    static inline std::atomic<WrapStore*> s_last{nullptr};
    static inline std::mutex s_gateLock;
    static inline std::condition_variable s_gate;
    static inline bool s_hold = false;

private:
    IVDataStorageInterface* m_inner;
};

// ---------------------------------------------------------------- observers

struct Posted {
    unsigned id, a1;
    int a2;
};

class BusRecorder : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    ~BusRecorder() override { CVMsg::DetachAllMsgsObserver(this); }
    int Update(void*, unsigned int id, unsigned int a1, int a2) override {
        if (id == CZVMDDataTMP::kMsgData || id == CZVMDDataTMP::kMsgRequest) seen.Add({id, a1, a2});
        return 0;
    }
    bool Saw(unsigned id, unsigned a1, int a2) {
        for (const Posted& p : seen.Copy())
            if (p.id == id && p.a1 == a1 && p.a2 == a2) return true;
        return false;
    }
    int Count(unsigned id, unsigned a1) {
        int n = 0;
        for (const Posted& p : seen.Copy()) n += p.id == id && p.a1 == a1;
        return n;
    }
    // The first 2082 of a failure event, or 0.
    unsigned Failure() {
        for (const Posted& p : seen.Copy())
            if (p.id == CZVMDDataTMP::kMsgRequest && p.a1 >= 1004 && p.a1 <= 1019) return p.a1;
        return 0;
    }
    vitest::Journal<Posted> seen;
};

struct Logged {
    int type;
    std::string action;
    bool hasPlace;
    int msg;
    float lv, x, y;
};

class MonitorRecorder : public vitest::LogObserver {
public:
    int AddLog(int type, int, long long, const CVString& action, const _tavmo_vi::CVBundle* b) override {
        const bool place = b && b->ContainsKey(CVString("lv")) && b->ContainsKey(CVString("x")) &&
                           b->ContainsKey(CVString("y"));
        logs.Add({type, vitest::Narrow(action), place, b ? b->GetInt(CVString("msg")) : 0,
                  place ? b->GetFloat(CVString("lv")) : 0.0f, place ? b->GetFloat(CVString("x")) : 0.0f,
                  place ? b->GetFloat(CVString("y")) : 0.0f});
        return 1;
    }
    vitest::Journal<Logged> logs;
};

// ---------------------------------------------------------------- fixture

std::string StoreRid(const CZVDBID& id) {
    CVString rid;
    id.GetMapRID(rid);
    return vitest::Narrow(rid);
}

std::string StoreCid(const CZVDBID& id) {
    CVString cid;
    id.GetMapCID(cid);
    return vitest::Narrow(cid);
}

struct LogLine {
    std::vector<std::string> c, v;
    bool cut = false;
};

// 150 tiles of level 18 over [0, 7500] x [0, 5000]; the last has no unit.
// One service for the suite: each test sets its switches and a mark of its
// own, and reads only the log lines of its mark.
class OnlineStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_units = new unittest::UnitDir(1, 4000, 7500, 5000);
        CVComServer::UnitComServer();
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString(kDataStorageFileClassId), &WrapStore::Create);
        CVHttpClient::StartSocketProc();
        CVHttpClient::ReqRunningEnable();
        ASSERT_TRUE(CVMsg::GlobalInit());
        s_service = new DataService(s_units->Path(), {"--key", kKey});
    }
    static void TearDownTestSuite() {
        delete s_service;
        s_service = nullptr;
        delete s_units;
        s_units = nullptr;
    }

    void SetUp() override {
        g_FormatVersion.store(4000);
        ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY, kKey));
        m_ids = unittest::ViewIds(7500, 5000);
        ASSERT_EQ(150u, m_ids.size());
        ASSERT_GT(s_service->Port(), 0);
        NewMark();
        ASSERT_TRUE(s_service->Switch("reset=1&mark=" + s_mark));
        WrapStore::s_failSetKey.store(false);
        m_folder = m_temp.path() + "/tmp/";
        ASSERT_EQ(1, m_version.Init(CVString((m_temp.path() + "/").c_str()), CVString("/tmp/")));
        ASSERT_TRUE(CVMsg::AttachAllMsgsObserver(&m_bus));
        _tavmo_vi::CMonitorVI::GetInstance()->AttachMonitorObserver(&m_monitor);
        m_ctx = std::make_shared<CZVDBReqContext>();
    }
    void TearDown() override {
        WrapStore::Hold(false);
        m_store.reset();
        _tavmo_vi::CMonitorVI::GetInstance()->AttachMonitorObserver(nullptr);
        CVMsg::DetachAllMsgsObserver(&m_bus);
        CZVDBServiceHosts::Set(kVectorServiceHost, CVString());
        CZVDBServiceHosts::Set(kNewDomainHost, CVString());
        _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY);
    }

    // A store online against host.
    void Start(const std::string& host, const std::string& previous = "") {
        ASSERT_TRUE(CZVDBServiceHosts::Set(kVectorServiceHost, CVString(host.c_str())));
        ASSERT_TRUE(CZVDBServiceHosts::Set(kNewDomainHost, CVString(host.c_str())));
        m_store = std::make_unique<CZVMDDataTMP>();
        m_store->SetOnline(1);
        ASSERT_EQ(1, m_store->Init(CVString(m_folder.c_str()), CVString(previous.c_str()), &m_version, &m_buffer, 10,
                                   2000, 64 << 20));
        m_inner = WrapStore::s_last.load();
        ASSERT_NE(nullptr, m_inner);
    }

    // The suite's service with these switches ("chunk=256&pause_ms=50"...)
    // and a store online against it.
    void Serve(const std::string& switches = "") {
        if (!switches.empty()) {
            ASSERT_TRUE(s_service->Switch(switches));
        }
        Start(s_service->Host());
    }
    // Later requests are logged under a new mark: Log() sees only them.
    static void NewMark() { s_mark = "t" + std::to_string(++s_marks); }

    static std::string LogPath() { return s_units->Path() + "/service.log"; }
    // The requests the service saw under the current mark (their first ranges).
    static std::vector<LogLine> Log() {
        std::vector<LogLine> out;
        const std::string text = ReadFile(LogPath());
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            cJSON* j = cJSON_Parse(text.substr(at, end - at).c_str());
            at = end + 1;
            if (!j) continue;
            LogLine line;
            for (const char* field : {"c", "v"}) {
                cJSON* arr = cJSON_GetObjectItem(j, field);
                for (cJSON* e = arr ? arr->child : nullptr; e; e = e->next) {
                    (field[0] == 'c' ? line.c : line.v).push_back(e->valuestring ? e->valuestring : "");
                }
            }
            cJSON* mark = cJSON_GetObjectItem(j, "mark");
            if (!cJSON_IsString(mark) || s_mark != mark->valuestring) {
                cJSON_Delete(j);
                continue;
            }
            cJSON* cut = cJSON_GetObjectItem(j, "cut");
            line.cut = cut && cJSON_IsTrue(cut);
            cJSON* range = cJSON_GetObjectItem(j, "range");
            const bool first = !range || !range->child || range->child->valueint == 0;
            cJSON_Delete(j);
            // A reply over the range size comes in several ranges: one line each.
            if (first) out.push_back(line);
        }
        return out;
    }

    int Ask(const std::shared_ptr<CZVDBReqContext>& ctx, std::vector<CZVDBID>& ids) {
        std::vector<CZVDBID*> p;
        for (CZVDBID& id : ids) p.push_back(&id);
        return m_store->Request(ctx, p.data(), static_cast<int>(p.size()));
    }
    int Ask(std::vector<CZVDBID>& ids) { return Ask(m_ctx, ids); }

    std::vector<CZVDBID> Ids(int from, int to) { return {m_ids.begin() + from, m_ids.begin() + to}; }

    // Fetches ids (a few, one reply; the service's switches) with the
    // store's writes held until the request is over: its ids no longer in
    // flight, all of them waiting for the worker.
    void FetchWithWritesHeld(std::vector<CZVDBID>& ids, const std::string& switches = "") {
        Serve(switches);
        ASSERT_TRUE(m_store);
        WrapStore::Hold(true);
        ASSERT_EQ(1, Ask(ids));
        const int n = static_cast<int>(ids.size());
        ASSERT_TRUE(
            vitest::WaitFor([&] { return m_store->GetStoreBacklog() >= 1 && m_store->GetInFlightCount() == n; }, 20000))
            << m_store->GetInFlightCount();
    }

    bool Existed(const CZVDBID& id) {
        CZVDBID copy = id;
        return m_store->IsExisted(&copy) == 1;
    }
    int CountExisted(const std::vector<CZVDBID>& ids) {
        int n = 0;
        for (const CZVDBID& id : ids) n += Existed(id);
        return n;
    }
    bool WaitExisted(const std::vector<CZVDBID>& ids, int ms = 20000) {
        return vitest::WaitFor([&] { return CountExisted(ids) == static_cast<int>(ids.size()); }, ms);
    }

    // The raw record of a tile in the file store.
    std::string Record(const CZVDBID& id) {
        unsigned char* bytes = nullptr;
        unsigned int length = 0;
        if (!m_inner->GetKey(CVString(StoreCid(id).c_str()), bytes, length) || !bytes) return "";
        std::string out(reinterpret_cast<char*>(bytes), length);
        CVMem::Deallocate(bytes);
        return out;
    }

    // The tile's file decoded directly.
    static std::string Direct(const CZVDBID& id) {
        const std::string bytes = ReadFile(s_units->Path() + "/" + StoreCid(id) + ".pb");
        CZVDBEntiy e;
        CZVMDPBContex ctx;
        ctx.SetBound(id.m_rcBound);
        EXPECT_EQ(static_cast<int>(bytes.size()),
                  e.Read(ctx, bytes.data(), static_cast<unsigned>(bytes.size()), 4000, 0));
        return tiledump::EntityJson(e);
    }

    static inline unittest::UnitDir* s_units = nullptr;
    static inline DataService* s_service = nullptr;
    static inline int s_marks = 0;
    static inline std::string s_mark;
    ::TempDir m_temp;
    std::string m_folder;
    CZVDCVersion m_version;
    CZVDBBuffer m_buffer;
    BusRecorder m_bus;
    MonitorRecorder m_monitor;
    std::shared_ptr<CZVDBReqContext> m_ctx;
    std::vector<CZVDBID> m_ids;
    std::unique_ptr<CZVMDDataTMP> m_store;
    WrapStore* m_inner = nullptr;
};

std::vector<std::string> Rids(const std::vector<CZVDBID>& ids, int from, int to, bool reversed) {
    std::vector<std::string> out;
    if (reversed) {
        for (int i = to - 1; i >= from; --i) out.push_back(StoreRid(ids[static_cast<size_t>(i)]));
    } else {
        for (int i = from; i < to; ++i) out.push_back(StoreRid(ids[static_cast<size_t>(i)]));
    }
    return out;
}

// ---------------------------------------------------------------- batches

TEST_F(OnlineStore, OneHundredFiftyTilesGoInTwoBatchesAndDecodeAsTheirFiles) {
    Serve();
    ASSERT_TRUE(m_store);
    g_ulOnlinesReqNum.store(0);
    ASSERT_EQ(1, Ask(m_ids));
    ASSERT_TRUE(WaitExisted(m_ids));
    // Every entry taken in counts, the no-data one too.
    EXPECT_TRUE(vitest::WaitFor([&] { return g_ulOnlinesReqNum.load() == 150u; })) << g_ulOnlinesReqNum.load();

    // New ids go to the front, the front goes first: the last 100 collected,
    // then the other 50, after the first reply.
    // A reply's line is logged once it has gone out.
    ASSERT_TRUE(vitest::WaitFor([&] { return Log().size() >= 2; })) << ReadFile(LogPath());
    const std::vector<LogLine> log = Log();
    ASSERT_EQ(2u, log.size()) << ReadFile(LogPath());
    EXPECT_EQ(Rids(m_ids, 50, 150, true), log[0].c);
    EXPECT_EQ(Rids(m_ids, 0, 50, true), log[1].c);
    EXPECT_TRUE(vitest::WaitFor([&] { return m_bus.Saw(65289, 11, 1); }));

    for (const CZVDBID& id : m_ids) {
        std::shared_ptr<CZVDBEntiy> e = m_store->Query(&id);
        ASSERT_TRUE(e) << StoreRid(id);
        if (&id == &m_ids.back()) {
            EXPECT_EQ(1, e->m_bNoData);
        } else {
            EXPECT_EQ(Direct(id), tiledump::EntityJson(*e)) << StoreRid(id);
        }
    }

    // The records are in the files: a second store over the folder reads them.
    EXPECT_EQ(1, m_store->OnCommand(CZVMDDataTMP::kCmdSave, nullptr, nullptr));
    EXPECT_GT(m_store->OnCommand(CZVMDDataTMP::kCmdGetSize, nullptr, nullptr), 0);
    ASSERT_EQ(1, m_store->CloseCache());
    void* p = nullptr;
    ASSERT_EQ(_tavmo_vi::V_S_OK, IVDataStorageFactory::CreateInstance(CVString(kDataStorageFileInterfaceId), &p));
    IVDataStorageInterface* second = static_cast<IVDataStorageInterface*>(p);
    ASSERT_EQ(1, second->Open(CVString(m_folder.c_str()), CVString("DTTempdat"), CVString("fifo"), 10, 2000, 64 << 20));
    EXPECT_EQ(150, second->GetCount());
    for (const CZVDBID& id : m_ids) EXPECT_EQ(1, second->IsExist(CVString(StoreCid(id).c_str()))) << StoreCid(id);
    second->Release();
    EXPECT_EQ(1, m_store->OpenCache());
}

TEST_F(OnlineStore, StreamedUnitsAreQueryableBeforeTheReplyEnds) {
    Serve("chunk=1024&pause_ms=20");
    ASSERT_TRUE(m_store);
    std::vector<CZVDBID> ids = Ids(0, 100);
    ASSERT_EQ(1, Ask(ids));
    // ids[99] leads the request.
    ASSERT_TRUE(vitest::WaitFor([&] { return m_store->Query(&ids[99]) != nullptr; }, 20000));
    EXPECT_TRUE(Log().empty()) << "the service logs a request once it has sent it";
    EXPECT_FALSE(Existed(ids[0]));
    ASSERT_TRUE(WaitExisted(ids));
}

TEST_F(OnlineStore, FetchesOverTlsAndStoresNothingFromAnUntrustedPeer) {
    static vitest::TestPki pki;
    const std::string cert = m_temp.path() + "/cert.pem", key = m_temp.path() + "/key.pem";
    auto writePair = [&](const vitest::TlsLeaf& leaf) {
        FILE* f = std::fopen(cert.c_str(), "w");
        ASSERT_NE(nullptr, f);
        PEM_write_X509(f, leaf.cert);
        std::fclose(f);
        f = std::fopen(key.c_str(), "w");
        ASSERT_NE(nullptr, f);
        PEM_write_PrivateKey(f, leaf.key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
    };
    ASSERT_EQ(1, CVHttpClient::SetCAFile(pki.CaFile().c_str()));
    std::vector<CZVDBID> ids = Ids(0, 20);
    {
        writePair(pki.Localhost());
        DataService service(s_units->Path(), {"--key", kKey, "--tls-cert", cert, "--tls-key", key});
        ASSERT_GT(service.Port(), 0);
        Start("https://localhost:" + std::to_string(service.Port()));
        ASSERT_EQ(1, Ask(ids));
        ASSERT_TRUE(WaitExisted(ids));
        EXPECT_EQ(Direct(ids[3]), tiledump::EntityJson(*m_store->Query(&ids[3])));
        m_store.reset();
    }
    std::vector<CZVDBID> others = Ids(20, 40);
    writePair(pki.Untrusted());
    DataService service(s_units->Path(), {"--key", kKey, "--tls-cert", cert, "--tls-key", key});
    ASSERT_GT(service.Port(), 0);
    Start("https://localhost:" + std::to_string(service.Port()));
    m_bus.seen.Take();
    ASSERT_EQ(1, Ask(others));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Failure() != 0; }, 20000));
    EXPECT_EQ(0, CountExisted(others));
    for (const CZVDBID& id : others) EXPECT_EQ("", Record(id));
}

TEST_F(OnlineStore, CleanEmptiesTheStoreAndDeletesThePreviousFoldersStoreFiles) {
    const std::string previous = m_temp.path() + "/old/";
    ASSERT_TRUE(CVFile::CreateDirectory(CVString(previous.c_str())));
    const std::vector<std::string> leftovers = {"DTTempidx.tmp", "DTTempdat.tmp", "DTTempdat.sdb"};
    for (const std::string& name : leftovers) std::ofstream(previous + name) << "old";
    std::ofstream(previous + "other.dat") << "kept";
    Start(s_service->Host(), previous);
    ASSERT_TRUE(m_store);
    std::vector<CZVDBID> ids = Ids(0, 3);
    ASSERT_EQ(1, Ask(ids));
    ASSERT_TRUE(WaitExisted(ids));

    EXPECT_EQ(1, m_store->OnCommand(CZVMDDataTMP::kCmdClean, nullptr, nullptr));
    EXPECT_EQ(0, CountExisted(ids));
    EXPECT_FALSE(m_store->Query(&ids[0]));
    for (const std::string& name : leftovers) EXPECT_FALSE(CVFile::IsFileExist(CVString((previous + name).c_str())));
    EXPECT_EQ("kept", ReadFile(previous + "other.dat"));
}

// ---------------------------------------------------------------- marks and versions

TEST_F(OnlineStore, NoDataAndUnchangedEntries) {
    Serve();
    ASSERT_TRUE(m_store);
    std::vector<CZVDBID> ids = {m_ids[10], m_ids[149]};  // the last has no unit
    ASSERT_EQ(1, Ask(ids));
    ASSERT_TRUE(WaitExisted(ids));
    // Stored is not over: the request ends before the stale tile is asked again.
    ASSERT_TRUE(vitest::WaitFor([&] { return m_store->GetInFlightCount() == 0; }));
    EXPECT_EQ(std::string(1, '\0'), Record(m_ids[149]));
    std::shared_ptr<CZVDBEntiy> none = m_store->Query(&m_ids[149]);
    ASSERT_TRUE(none);
    EXPECT_EQ(1, none->m_bNoData);

    // The online version moves past the stamp: stale, the id takes the stamp.
    const std::string before = Record(m_ids[10]);
    uint32_t stamp = 0;
    std::memcpy(&stamp, before.data(), 4);
    EXPECT_EQ(110u, stamp);
    m_version.local.v_online = 500;
    CZVDBID stale = m_ids[10];
    EXPECT_EQ(0, m_store->IsExisted(&stale));
    EXPECT_EQ(110, stale.m_nVersion);
    EXPECT_EQ(1, Existed(m_ids[149])) << "the no-data marker has no stamp";

    // Asked with the stamp, the service answers "unchanged": the record takes
    // the online version and keeps its bytes.
    std::vector<CZVDBID> again = {stale};
    ASSERT_EQ(1, Ask(again));
    ASSERT_TRUE(vitest::WaitFor([&] { return Existed(m_ids[10]) && Log().size() >= 2; }, 20000));
    const std::vector<LogLine> log = Log();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(std::vector<std::string>{"110"}, log[1].v);
    const std::string after = Record(m_ids[10]);
    ASSERT_EQ(before.size(), after.size());
    std::memcpy(&stamp, after.data(), 4);
    EXPECT_EQ(500u, stamp);
    EXPECT_EQ(before.substr(4), after.substr(4));
    EXPECT_EQ(Direct(m_ids[10]), tiledump::EntityJson(*m_store->Query(&m_ids[10])));
}

TEST_F(OnlineStore, StampsAboveTheLimitAreStaleAndUpdateFlagZeroTestsKeysOnly) {
    Serve();
    ASSERT_TRUE(m_store);
    std::vector<CZVDBID> ids = Ids(0, 2);
    ASSERT_EQ(1, Ask(ids));
    ASSERT_TRUE(WaitExisted(ids));
    m_version.local.v_online = 1;
    std::string record = Record(ids[0]);
    const uint32_t huge = CZVMDDataTMP::kMaxStamp + 1;
    std::memcpy(&record[0], &huge, 4);
    const CVString key(StoreCid(ids[0]).c_str());
    ASSERT_EQ(1, m_inner->SetKey(key, reinterpret_cast<const unsigned char*>(record.data()),
                                 static_cast<unsigned>(record.size())));
    CZVDBID id = ids[0];
    EXPECT_EQ(0, m_store->IsExisted(&id));
    EXPECT_EQ(0, id.m_nVersion);
    EXPECT_TRUE(Existed(ids[1]));

    // Update flag 0: the key alone decides, stale or not, and for the key
    // without its flag too.
    int zero = 0;
    ASSERT_EQ(1, m_store->OnCommand(CZVMDDataTMP::kCmdSetUpdate, &zero, nullptr));
    m_version.local.v_online = 100000;
    EXPECT_TRUE(Existed(ids[0]));
    EXPECT_TRUE(Existed(ids[1]));
    CZVDBID flagged = ids[1];
    flagged.m_nKeyFlag = 1;
    EXPECT_TRUE(Existed(flagged));
    EXPECT_FALSE(Existed(m_ids[5]));
    ASSERT_TRUE(m_store->Query(&flagged));
}

// ---------------------------------------------------------------- requesters

TEST_F(OnlineStore, RepeatingTheLastRequestWhileIdleClearsIt) {
    // Held replies keep the first request in flight for the second ask.
    Serve("hold_ms=300");
    ASSERT_TRUE(m_store);
    std::vector<CZVDBID> ids = Ids(0, 5);
    ASSERT_EQ(1, Ask(ids));
    ASSERT_EQ(1, Ask(ids));  // in flight: kept
    EXPECT_EQ(5u, m_ctx->GetLastRequest().size());
    ASSERT_TRUE(WaitExisted(ids));
    // Once the client is idle, the same request clears the last one.
    ASSERT_TRUE(vitest::WaitFor([&] { return Ask(ids) == 1 && m_ctx->GetLastRequest().empty(); }));
    // The service logs a reply after sending it.
    ASSERT_TRUE(vitest::WaitFor([&] { return !Log().empty(); }));
    EXPECT_EQ(1u, Log().size());
    // Cleared only once the request's end has been taken in, so this ask
    // collects the tiles again and sends them.
    ASSERT_EQ(1, Ask(ids));
    ASSERT_TRUE(vitest::WaitFor([&] { return Log().size() >= 2; }, 20000)) << ReadFile(LogPath());
    EXPECT_EQ(Rids(ids, 0, 5, true), Log()[1].c);
    EXPECT_EQ(0, m_store->Request());
}

// Every end of the request in flight frees its tiles for another ask; a
// piece of data or the end of an older request does not.
struct RequestEnd {
    unsigned event;
    bool current;  // of the request in flight, else of the one before
    bool freed;
};

void PrintTo(const RequestEnd& c, std::ostream* os) { *os << "event " << c.event << (c.current ? "" : " of the request before"); }

class OnlineStoreEnd : public OnlineStore, public ::testing::WithParamInterface<RequestEnd> {};

TEST_P(OnlineStoreEnd, FreesTheTilesOfTheRequestInFlight) {
    const RequestEnd c = GetParam();
    Serve("chunk=256&pause_ms=200");
    ASSERT_TRUE(m_store);
    std::vector<CZVDBID> ids = Ids(0, 4);
    ASSERT_EQ(1, Ask(ids));
    ASSERT_EQ(0, m_store->GetPendingCount()) << "sent";
    _tavmo_vi::vi_map::tag_MessageExtParam ext{};
    ext.requestId = m_store->GetRequestId() - (c.current ? 0 : 1);
    m_store->Update(nullptr, c.event, nullptr, 0, ext);
    // Another requester wants the same tiles: collected again only if freed
    // (the client is still busy, so they wait).
    auto other = std::make_shared<CZVDBReqContext>();
    ASSERT_EQ(1, Ask(other, ids));
    EXPECT_EQ(c.freed ? 4 : 0, m_store->GetPendingCount());
}

INSTANTIATE_TEST_SUITE_P(
    Events, OnlineStoreEnd,
    ::testing::Values(RequestEnd{_tavmo_vi::vi_map::HTTP_EVENT_NO_MEMORY, true, true},
                      RequestEnd{_tavmo_vi::vi_map::HTTP_EVENT_CHUNK_MISMATCH, true, true},
                      RequestEnd{_tavmo_vi::vi_map::HTTP_EVENT_CONNECT_TIMEOUT, true, true},
                      RequestEnd{_tavmo_vi::vi_map::HTTP_EVENT_RECV_TIMEOUT, true, true},
                      RequestEnd{_tavmo_vi::vi_map::HTTP_EVENT_TLS_TIMEOUT, true, true},
                      RequestEnd{_tavmo_vi::vi_map::HTTP_EVENT_REDIRECT, true, true},
                      RequestEnd{_tavmo_vi::vi_map::HTTP_EVENT_FAILED, true, true},
                      RequestEnd{_tavmo_vi::vi_map::HTTP_EVENT_DATA, true, false},
                      RequestEnd{_tavmo_vi::vi_map::HTTP_EVENT_RECV_TIMEOUT, false, false}));

TEST_F(OnlineStore, DroppingMostOfTheRequestInFlightCancelsItAndResendsTheRestFirst) {
    Serve("chunk=256&pause_ms=50");
    ASSERT_TRUE(m_store);
    std::vector<CZVDBID> first = Ids(0, 10);
    ASSERT_EQ(1, Ask(first));
    const unsigned sent = m_store->GetRequestId();
    // Keeps 3 of the 10 in flight and asks for 4 more.
    std::vector<CZVDBID> next = Ids(0, 3);
    for (int i = 20; i < 24; ++i) next.push_back(m_ids[static_cast<size_t>(i)]);
    ASSERT_EQ(1, Ask(next));
    EXPECT_GT(m_store->GetRequestId(), sent);
    std::vector<std::string> want = Rids(m_ids, 0, 3, false);
    for (const std::string& r : Rids(m_ids, 20, 24, true)) want.push_back(r);
    ASSERT_TRUE(WaitExisted(next)) << ReadFile(LogPath());
    // The service logs a request once it has answered it.
    EXPECT_TRUE(vitest::WaitFor([&] {
        for (const LogLine& l : Log())
            if (l.c == want) return true;
        return false;
    })) << ReadFile(LogPath());
    EXPECT_EQ(0, CountExisted(Ids(3, 10)));
}

TEST_F(OnlineStore, ATileTwoRequestersWantStaysPendingWhenOneDropsIt) {
    Serve("chunk=256&pause_ms=50");
    ASSERT_TRUE(m_store);
    auto a = m_ctx;
    auto b = std::make_shared<CZVDBReqContext>();
    std::vector<CZVDBID> busy = Ids(0, 10);
    ASSERT_EQ(1, Ask(a, busy));  // in flight for a while
    std::vector<CZVDBID> shared = Ids(30, 36);
    ASSERT_EQ(1, Ask(b, shared));
    ASSERT_EQ(6, m_store->GetPendingCount());
    std::vector<CZVDBID> both = Ids(0, 10);
    both.insert(both.end(), shared.begin(), shared.end());
    ASSERT_EQ(1, Ask(a, both));
    EXPECT_EQ(6, m_store->GetPendingCount()) << "pending tiles are not collected twice";
    std::vector<CZVDBID> other = {m_ids[36]};
    ASSERT_EQ(1, Ask(b, other));
    EXPECT_EQ(7, m_store->GetPendingCount()) << "a still wants 30..35";
    ASSERT_EQ(1, Ask(a, busy));
    EXPECT_EQ(1, m_store->GetPendingCount()) << "nobody wants 30..35";

    // A chunk of an older request is not taken.
    const unsigned current = m_store->GetRequestId();
    const char junk[16] = {};
    EXPECT_EQ(-1, m_store->RstProc(1002, junk, sizeof(junk), current - 1));
    EXPECT_EQ(-1, m_store->RstProc(1002, junk, sizeof(junk), current + 1));
    ASSERT_TRUE(WaitExisted(busy));
    ASSERT_TRUE(WaitExisted(other));
    EXPECT_EQ(0, CountExisted(shared));
}

// ---------------------------------------------------------------- the store's worker

// Units arrived but not yet stored (the store's writes held): still work in
// flight, not asked again, and a requester repeating itself is not cleared.
TEST_F(OnlineStore, UnitsWaitingToBeStoredCountInFlightAndAreNotAskedAgain) {
    std::vector<CZVDBID> ids = Ids(0, 5);
    ASSERT_NO_FATAL_FAILURE(FetchWithWritesHeld(ids));
    ASSERT_EQ(1, Ask(ids));
    EXPECT_EQ(5u, m_ctx->GetLastRequest().size()) << "not idle while units wait to be stored";
    auto other = std::make_shared<CZVDBReqContext>();
    ASSERT_EQ(1, Ask(other, ids));
    EXPECT_EQ(0, m_store->GetPendingCount());
    EXPECT_EQ(5, m_store->GetInFlightCount()) << "asked again";

    WrapStore::Hold(false);
    ASSERT_TRUE(WaitExisted(ids));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_store->GetInFlightCount() == 0 && m_store->GetStoreBacklog() == 0; }));
    EXPECT_TRUE(vitest::WaitFor([&] { return m_bus.Saw(65289, 11, 1); }));
    ASSERT_TRUE(vitest::WaitFor([&] { return !Log().empty(); }));
    EXPECT_EQ(1u, Log().size()) << ReadFile(LogPath());
}

// More passes than the worker's backlog holds: the reply waits for room and
// every unit is stored once the writes go on.
TEST_F(OnlineStore, AFullStoreBacklogHoldsTheReplyAndLosesNoUnit) {
    Serve("chunk=512&pause_ms=10");
    ASSERT_TRUE(m_store);
    WrapStore::Hold(true);
    std::vector<CZVDBID> ids = Ids(0, 100);
    ASSERT_EQ(1, Ask(ids));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_store->GetStoreBacklog() >= CZVMDDataTMP::kMaxBacklog; }, 30000))
        << m_store->GetStoreBacklog();
    // The client's thread waits for room: the backlog stays at the cap while
    // the rest of the reply keeps coming.
    EXPECT_FALSE(vitest::WaitFor([&] { return m_store->GetStoreBacklog() > CZVMDDataTMP::kMaxBacklog; }, 300))
        << m_store->GetStoreBacklog();
    EXPECT_GT(m_store->GetInFlightCount(), 0);

    WrapStore::Hold(false);
    ASSERT_TRUE(WaitExisted(ids, 30000));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_store->GetInFlightCount() == 0 && m_store->GetStoreBacklog() == 0; }));
    ASSERT_TRUE(vitest::WaitFor([&] { return !Log().empty(); }));
    EXPECT_EQ(1u, Log().size()) << ReadFile(LogPath());
}

// Passes that wait while the worker stores are stored together afterwards:
// one batch, one 65289, instead of one each.
TEST_F(OnlineStore, PassesWaitingForTheWorkerAreStoredAsOneBatch) {
    // Every unit of the reply completes in a chunk of its own: one pass
    // each; the worker holds the first one's write.
    std::vector<CZVDBID> ids = Ids(0, 5);
    ASSERT_NO_FATAL_FAILURE(FetchWithWritesHeld(ids, "chunk=256&pause_ms=20"));
    ASSERT_EQ(5, m_store->GetStoreBacklog());

    WrapStore::Hold(false);
    ASSERT_TRUE(WaitExisted(ids));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_store->GetStoreBacklog() == 0; }));
    // Posted after the store's posts, so seen after them.
    ASSERT_TRUE(CVMsg::PostMessage(CZVMDDataTMP::kMsgRequest, 9999, 0, nullptr));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Saw(CZVMDDataTMP::kMsgRequest, 9999, 0); }));
    EXPECT_EQ(2, m_bus.Count(65289, 11)) << "the held pass, then the four that waited";
    for (const CZVDBID& id : ids) EXPECT_EQ(Direct(id), tiledump::EntityJson(*m_store->Query(&id))) << StoreRid(id);
}

// A clean drops what waits for the worker: nothing of it comes back, and
// the tiles asked again are fetched anew.
TEST_F(OnlineStore, CleanDropsUnitsWaitingToBeStored) {
    std::vector<CZVDBID> ids = Ids(0, 5);
    ASSERT_NO_FATAL_FAILURE(FetchWithWritesHeld(ids));
    // The worker holds the store while its write waits: the clean waits too,
    // once it has dropped the waiting units.
    int cleaned = 0;
    std::thread clean([&] { cleaned = m_store->OnCommand(CZVMDDataTMP::kCmdClean, nullptr, nullptr); });
    const bool dropped = vitest::WaitFor([&] { return m_store->GetInFlightCount() == 0; }, 20000);
    WrapStore::Hold(false);
    clean.join();
    ASSERT_TRUE(dropped);
    EXPECT_EQ(1, cleaned);
    ASSERT_TRUE(vitest::WaitFor([&] { return m_store->GetStoreBacklog() == 0; }));
    EXPECT_EQ(0, CountExisted(ids));
    for (const CZVDBID& id : ids) EXPECT_EQ("", Record(id));

    auto other = std::make_shared<CZVDBReqContext>();
    ASSERT_EQ(1, Ask(other, ids));
    ASSERT_TRUE(WaitExisted(ids));
    ASSERT_TRUE(vitest::WaitFor([&] { return Log().size() >= 2; }));
    EXPECT_EQ(2u, Log().size());
}

// ---------------------------------------------------------------- failures

TEST_F(OnlineStore, ACutReplyKeepsTheUnitsCompleteBeforeTheCut) {
    std::vector<CZVDBID> ids = Ids(0, 20);
    std::vector<CZVDBID> order(ids.rbegin(), ids.rend());  // as requested
    std::string rids;
    for (const CZVDBID& id : order) rids += (rids.empty() ? "" : ",") + StoreRid(id);
    const std::string reply = s_units->WriteReply(rids, std::string("--key ") + kKey);
    const unsigned cut = 5000;
    ASSERT_GT(reply.size(), cut);
    // The units whose last byte comes before the cut.
    std::vector<CZVDBID> whole, rest;
    uint64_t offset = 4 + 8 * order.size();
    for (size_t i = 0; i < order.size(); ++i) {
        int32_t n = 0;
        std::memcpy(&n, reply.data() + 4 + 8 * i, 4);
        offset += n > 0 ? static_cast<uint64_t>(n) : 0;
        (offset <= cut ? whole : rest).push_back(order[i]);
    }
    ASSERT_FALSE(whole.empty());
    ASSERT_FALSE(rest.empty());

    {
        Serve("cut_after=" + std::to_string(cut));
        ASSERT_TRUE(m_store);
        ASSERT_EQ(1, Ask(ids));
        ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Failure() != 0; }, 20000)) << ReadFile(LogPath());
        ASSERT_TRUE(WaitExisted(whole));
        EXPECT_EQ(0, CountExisted(rest));
        ASSERT_TRUE(vitest::WaitFor([&] {
            for (const Logged& l : m_monitor.logs.Copy())
                if (l.type == 2220 && l.action == "mapload_error" && l.hasPlace) return true;
            return false;
        }));
        // The place is the first tile of the request: the last one asked.
        const CZVDBID& first = ids.back();
        for (const Logged& l : m_monitor.logs.Copy()) {
            if (l.action == "mapload_error") {
                EXPECT_EQ(static_cast<int>(m_bus.Failure()), l.msg);
                if (!l.hasPlace) continue;
                EXPECT_EQ(static_cast<float>(first.m_cViewLevel), l.lv);
                EXPECT_FLOAT_EQ((static_cast<float>(first.m_rcBound.left) + first.m_rcBound.right) / 2, l.x);
                EXPECT_FLOAT_EQ((static_cast<float>(first.m_rcBound.top) + first.m_rcBound.bottom) / 2, l.y);
            }
        }
    }
    // The next request of the missing tiles fetches them.
    NewMark();
    ASSERT_TRUE(s_service->Switch("reset=1&mark=" + s_mark));
    ASSERT_EQ(1, Ask(rest));
    ASSERT_TRUE(WaitExisted(rest));
    ASSERT_TRUE(vitest::WaitFor([&] { return !Log().empty(); }));
    ASSERT_EQ(1u, Log().size());
    EXPECT_EQ(rest.size(), Log()[0].c.size());
}

TEST_F(OnlineStore, TilesPendingWhenARequestFailsGoOutWithTheNextAsk) {
    Serve("cut_after=5000&chunk=256&pause_ms=50");
    ASSERT_TRUE(m_store);
    std::vector<CZVDBID> first = Ids(0, 20);
    ASSERT_EQ(1, Ask(first));
    auto other = std::make_shared<CZVDBReqContext>();
    std::vector<CZVDBID> waiting = Ids(30, 32);
    ASSERT_EQ(1, Ask(other, waiting));
    ASSERT_EQ(2, m_store->GetPendingCount()) << "the cut request is still in flight";
    // Cut, and its rest refused: the request failed.
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Failure() != 0; }, 20000)) << ReadFile(LogPath());
    ASSERT_TRUE(s_service->Switch("cut_after="));
    // The other requester asks the same again, as layers do on every frame.
    ASSERT_TRUE(vitest::WaitFor([&] {
        Ask(other, waiting);
        return CountExisted(waiting) == 2;
    }, 20000)) << ReadFile(LogPath());
    EXPECT_EQ(0, m_store->GetPendingCount());
}

// A server that refuses ranges (400; a 200 would be the whole body, taken
// as such by the client).
TEST_F(OnlineStore, ARefusedRangeIsRepeatedOnce) {
    Serve("no_ranges=2");
    ASSERT_TRUE(m_store);
    std::vector<CZVDBID> ids = Ids(0, 5);
    ASSERT_EQ(1, Ask(ids));
    // Refused, repeated, refused again: over.
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Count(2082, 1008) >= 2; }, 20000)) << ReadFile(LogPath());
    EXPECT_EQ(0, CountExisted(ids));
    // Other tiles asked for afterwards go out after any further repeat would
    // have: once they are in, the log holds everything sent before them.
    ASSERT_TRUE(s_service->Switch("no_ranges=0"));
    std::vector<CZVDBID> later = Ids(10, 12);
    ASSERT_EQ(1, Ask(later));
    ASSERT_TRUE(WaitExisted(later));
    ASSERT_TRUE(vitest::WaitFor([&] { return Log().size() >= 3; })) << ReadFile(LogPath());
    const std::vector<LogLine> log = Log();
    ASSERT_EQ(3u, log.size()) << ReadFile(LogPath());
    EXPECT_EQ(Rids(ids, 0, 5, true), log[0].c);
    EXPECT_EQ(Rids(ids, 0, 5, true), log[1].c);
    EXPECT_EQ(Rids(later, 0, 2, true), log[2].c);
    EXPECT_EQ(2, m_bus.Count(2082, 1008));
    EXPECT_EQ(0, CountExisted(ids));

    // At most eight values a probe.
    EXPECT_EQ(0, _tavmo_vi::__LogMonitorBegin(_tavmo_vi::LOG_MONITOR_MAPLOAD, _tavmo_vi::MONITOR_TYPE_SPAN, 1, 9, 1ul,
                                              2ul, 3ul, 4ul, 5ul, 6ul, 7ul, 8ul, 9ul));
    EXPECT_EQ(1, _tavmo_vi::__LogMonitorBegin(_tavmo_vi::LOG_MONITOR_MAPLOAD, _tavmo_vi::MONITOR_TYPE_SPAN, 1, 8, 1ul,
                                              2ul, 3ul, 4ul, 5ul, 6ul, 7ul, 8ul));
}

// ---------------------------------------------------------------- bad data

TEST_F(OnlineStore, BadUnitsAreNotStoredAndBrokenRecordsGo) {
    std::vector<CZVDBID> ids = Ids(0, 10);
    Serve("corrupt_zlib=" + StoreCid(ids[2]) + "&oversize_head=" + StoreCid(ids[5]));
    ASSERT_TRUE(m_store);
    ASSERT_EQ(1, Ask(ids));
    std::vector<CZVDBID> good;
    for (size_t i = 0; i < ids.size(); ++i)
        if (i != 2 && i != 5) good.push_back(ids[i]);
    ASSERT_TRUE(WaitExisted(good));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_store->Request() == 0 && Log().size() == 1; }));
    EXPECT_FALSE(Existed(ids[2]));
    EXPECT_FALSE(Existed(ids[5]));
    EXPECT_EQ("", Record(ids[2]));
    EXPECT_EQ("", Record(ids[5]));

    // A record spoiled in the store: an empty query, and it is gone.
    std::string record = Record(good[0]);
    for (size_t k = 16; k < record.size(); k += 5) record[k] = static_cast<char>(record[k] ^ 0x33);
    const CVString key(StoreCid(good[0]).c_str());
    ASSERT_EQ(1, m_inner->SetKey(key, reinterpret_cast<const unsigned char*>(record.data()),
                                 static_cast<unsigned>(record.size())));
    EXPECT_FALSE(m_store->Query(&good[0]));
    EXPECT_EQ(0, m_inner->IsExist(key));
    EXPECT_TRUE(m_store->Query(&good[1]));

    // Writes failing: every unit lands in the memory fallback.
    WrapStore::s_failSetKey.store(true);
    std::vector<CZVDBID> more = Ids(40, 46);
    ASSERT_EQ(1, Ask(more));
    ASSERT_TRUE(WaitExisted(more));
    for (const CZVDBID& id : more) {
        EXPECT_EQ("", Record(id));
        std::shared_ptr<CZVDBEntiy> e = m_store->Query(&id);
        ASSERT_TRUE(e);
        EXPECT_EQ(Direct(id), tiledump::EntityJson(*e));
    }
    EXPECT_EQ(1, m_store->RemoveMemCache(&more[0]));
    EXPECT_FALSE(m_store->Query(&more[0]));
}

// A tile asked again whose new unit comes spoiled: the unit is refused and
// the tile's earlier good record stays in place, still decoded.
TEST_F(OnlineStore, ASpoiledUnitLeavesTheEarlierGoodRecord) {
    Serve();
    ASSERT_TRUE(m_store);
    std::vector<CZVDBID> ids = {m_ids[10]};
    ASSERT_EQ(1, Ask(ids));
    ASSERT_TRUE(WaitExisted(ids));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_store->GetInFlightCount() == 0; }));
    const std::string before = Record(m_ids[10]);
    ASSERT_FALSE(before.empty());

    NewMark();
    ASSERT_TRUE(s_service->Switch("corrupt_zlib=" + StoreCid(m_ids[10]) + "&mark=" + s_mark));
    std::vector<CZVDBID> again = {m_ids[10]};
    ASSERT_EQ(1, Ask(std::make_shared<CZVDBReqContext>(), again));
    ASSERT_TRUE(vitest::WaitFor([&] { return Log().size() == 1 && m_store->GetInFlightCount() == 0; }))
        << ReadFile(LogPath());
    EXPECT_EQ(before, Record(m_ids[10]));
    std::shared_ptr<CZVDBEntiy> e = m_store->Query(&m_ids[10]);
    ASSERT_TRUE(e);
    EXPECT_EQ(Direct(m_ids[10]), tiledump::EntityJson(*e));
}

// A long reply: bad units in its first, middle and last parts are all
// caught, the good ones around them are stored intact, and the bad tiles
// can be asked for again.
TEST_F(OnlineStore, BadUnitsAnywhereInALongReplyAreCaught) {
    std::vector<CZVDBID> ids = Ids(0, 64);
    const std::vector<size_t> corrupt = {0, 21, 63}, oversize = {12, 40};
    std::string corruptKeys, oversizeKeys;
    for (size_t i : corrupt) corruptKeys += (corruptKeys.empty() ? "" : ",") + StoreCid(ids[i]);
    for (size_t i : oversize) oversizeKeys += (oversizeKeys.empty() ? "" : ",") + StoreCid(ids[i]);
    Serve("corrupt_zlib=" + corruptKeys + "&oversize_head=" + oversizeKeys);
    ASSERT_TRUE(m_store);
    ASSERT_EQ(1, Ask(ids));
    std::vector<CZVDBID> good, bad;
    for (size_t i = 0; i < ids.size(); ++i) {
        const bool spoiled =
            std::count(corrupt.begin(), corrupt.end(), i) + std::count(oversize.begin(), oversize.end(), i) != 0;
        (spoiled ? bad : good).push_back(ids[i]);
    }
    ASSERT_TRUE(WaitExisted(good)) << ReadFile(LogPath());
    ASSERT_TRUE(vitest::WaitFor([&] { return m_store->GetInFlightCount() == 0; }));
    for (const CZVDBID& id : bad) {
        EXPECT_FALSE(Existed(id)) << StoreCid(id);
        EXPECT_EQ("", Record(id)) << StoreCid(id);
    }
    for (const CZVDBID& id : good) {
        std::shared_ptr<CZVDBEntiy> e = m_store->Query(&id);
        ASSERT_TRUE(e) << StoreCid(id);
        EXPECT_EQ(Direct(id), tiledump::EntityJson(*e)) << StoreCid(id);
    }

    // A layer asks again for the tiles it still lacks: once their first
    // wait is over, the bad ones go out.
    CVTestClock::Advance(CZVMDDataTMP::kFirstBackoffMs);
    NewMark();
    ASSERT_TRUE(s_service->Switch("mark=" + s_mark));
    std::vector<CZVDBID> lacking;
    for (const CZVDBID& id : ids)
        if (!Existed(id)) lacking.push_back(id);
    auto again = std::make_shared<CZVDBReqContext>();
    ASSERT_EQ(1, Ask(again, lacking));
    ASSERT_TRUE(vitest::WaitFor([&] { return Log().size() == 1 && m_store->GetInFlightCount() == 0; }))
        << ReadFile(LogPath());
    std::vector<std::string> asked = Log()[0].c, expected;
    for (const CZVDBID& id : bad) expected.push_back(StoreRid(id));
    std::sort(asked.begin(), asked.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, asked);
}

// A layer asks every 250 ms of a frozen clock for the tiles it lacks: a
// spoiled tile is asked after waits of 1, 2, 4, 8, 16 and 32 s, so 6 times
// in 60 s; once a good reply came, a new refusal waits 1 s again.
TEST_F(OnlineStore, ASpoiledTileBacksOffDoublingAndAGoodReplyEndsIt) {
    std::vector<CZVDBID> ids = Ids(0, 3);
    const CZVDBID spoiled = ids[1];
    Serve("corrupt_zlib=" + StoreCid(spoiled));
    ASSERT_TRUE(m_store);
    CVTestClock::Freeze();
    struct Thaw {
        ~Thaw() { CVTestClock::Unfreeze(); }
    } thaw;
    const auto asked = [&] {
        int n = 0;
        for (const LogLine& line : Log()) n += static_cast<int>(std::count(line.c.begin(), line.c.end(), StoreRid(spoiled)));
        return n;
    };
    // One pass of a layer: a fresh ask for what it lacks, then the store idle.
    const auto pass = [&](const std::vector<CZVDBID>& wanted) {
        std::vector<CZVDBID> lacking;
        for (const CZVDBID& id : wanted)
            if (!Existed(id)) lacking.push_back(id);
        if (!lacking.empty()) Ask(std::make_shared<CZVDBReqContext>(), lacking);
        return vitest::WaitFor([&] { return m_store->GetInFlightCount() == 0 && m_store->GetPendingCount() == 0; }, 20000);
    };
    constexpr int kStepMs = 250;
    for (int t = 0; t < 60000; t += kStepMs) {
        ASSERT_TRUE(pass(ids)) << "at " << t << " ms";
        CVTestClock::Advance(kStepMs);
    }
    EXPECT_TRUE(Existed(ids[0]) && Existed(ids[2]));
    EXPECT_FALSE(Existed(spoiled));
    EXPECT_EQ(6, asked()) << ReadFile(LogPath());

    // The service mends the tile: it is stored at its next turn.
    NewMark();
    ASSERT_TRUE(s_service->Switch("reset=1&mark=" + s_mark));
    CVTestClock::Advance(CZVMDDataTMP::kMaxBackoffMs);
    ASSERT_TRUE(pass(ids));
    ASSERT_TRUE(WaitExisted(ids));
    // Spoiled again: the first wait is 1 s again, not the capped one.
    NewMark();
    ASSERT_TRUE(s_service->Switch("corrupt_zlib=" + StoreCid(spoiled) + "&mark=" + s_mark));
    std::vector<CZVDBID> again = {spoiled};
    Ask(std::make_shared<CZVDBReqContext>(), again);
    ASSERT_TRUE(vitest::WaitFor([&] { return m_store->GetInFlightCount() == 0 && asked() == 1; }, 20000));
    CVTestClock::Advance(CZVMDDataTMP::kFirstBackoffMs);
    Ask(std::make_shared<CZVDBReqContext>(), again);
    EXPECT_TRUE(vitest::WaitFor([&] { return m_store->GetInFlightCount() == 0 && asked() == 2; }, 20000))
        << ReadFile(LogPath());
}

TEST(OnlineStoreInit, RefusesMissingPartsAndStaysQuietOffline) {
    CVComServer::InitComServer();
    TempDir temp;
    CZVDCVersion version;
    CZVDBBuffer buffer;
    CZVMDDataTMP store;
    const CVString folder((temp.path() + "/made/").c_str());
    EXPECT_EQ(0, store.Init(CVString(), CVString(), &version, &buffer, 10, 10, 1000));
    EXPECT_EQ(0, store.Init(folder, CVString(), nullptr, &buffer, 10, 10, 1000));
    EXPECT_EQ(0, store.Init(folder, CVString(), &version, nullptr, 10, 10, 1000));
    EXPECT_EQ(0, store.Init(folder, CVString(), &version, &buffer, 10, 10, 1000)) << "offline";
    EXPECT_TRUE(CVFile::IsDirectoryExist(folder));
    EXPECT_EQ(0, store.Request(std::make_shared<CZVDBReqContext>(), nullptr, 3));
    EXPECT_EQ(0, store.Request());
    EXPECT_EQ(0, store.IsExisted(nullptr));
    EXPECT_FALSE(store.Query(nullptr));
    EXPECT_EQ(0, store.OnCommand(299, nullptr, nullptr));
    EXPECT_EQ(0, store.OnCommand(CZVMDDataTMP::kCmdSetUpdate, nullptr, nullptr));
}

}  // namespace
