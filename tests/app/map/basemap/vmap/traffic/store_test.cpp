// The traffic temporary store over the real file store in a temporary
// directory: filing replies of both layouts, reading tiles back, hostile
// replies and records, the request missions and the commands.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "../../../../../../tools/tiledump/entity_json.h"
#include "app/base/datastorage/VDataStorageInterface.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/basemap/vmap/traffic/ZVIDDataTMP.h"
#include "support/vitest/engine_lines.h"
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
using traffictest::GetInt;
using traffictest::PutInt;

namespace {

struct StorePosted {
    unsigned id, a1;
    int a2;
};

class StoreBus : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    ~StoreBus() override { CVMsg::DetachAllMsgsObserver(this); }
    int Update(void*, unsigned int id, unsigned int a1, int a2) override {
        if (id == 65289) seen.Add({id, a1, a2});
        return 0;
    }
    // Posts a marker and waits for it: everything posted before has arrived.
    int CountAfterFlush(unsigned a1) {
        static unsigned marker = 5000;
        unsigned const mine = ++marker;
        CVMsg::PostMessage(65289, mine, 0, nullptr);
        vitest::WaitFor([&] {
            for (StorePosted const& p : seen.Copy())
                if (p.a1 == mine) return true;
            return false;
        });
        int n = 0;
        for (StorePosted const& p : seen.Take()) n += p.a1 == a1 && p.a2 == 0;
        return n;
    }
    vitest::Journal<StorePosted> seen;
};

// Refusal lines of the monitor since the last call.
int Refusals(vitest::EngineLines& lines) {
    int n = 0;
    for (std::string const& l : lines.Take()) n += l.find("m_reciver read failed1") != std::string::npos;
    return n;
}

// The file store, forwarded; the write numbered s_failWrite (counted from
// 0 since it was set) fails. Registered under the file store's class id.
class TrafficFailStore final : public IVDataStorageInterface {
public:
    explicit TrafficFailStore(IVDataStorageInterface* inner) : m_inner(inner) {}
    ~TrafficFailStore() = default;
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
        if (s_writes.fetch_add(1) == s_failWrite.load()) return 0;
        return m_inner->SetKey(key, bytes, length);
    }
    int GetKey(const CVString& key, unsigned char*& bytes, unsigned int& length) override {
        return m_inner->GetKey(key, bytes, length);
    }
    int IsExist(const CVString& key) override { return m_inner->IsExist(key); }
    int Remove(const CVString& key) override { return m_inner->Remove(key); }
    int Clear() override { return m_inner->Clear(); }
    long long GetLength() override { return m_inner->GetLength(); }
    int Flush() override { return m_inner->Flush(); }

    static VHRESULT Create(const CVString& iid, void** out) {
        void* inner = nullptr;
        VHRESULT const st = IVDataStorageFactory::CreateInstance(iid, &inner);
        if (st != _tavmo_vi::V_S_OK || !inner) return st;
        *out = static_cast<IVDataStorageInterface*>(_tavmo_vi::VNew<TrafficFailStore>(
            1, __FILE__, __LINE__, static_cast<IVDataStorageInterface*>(inner)));
        return _tavmo_vi::V_S_OK;
    }
    static void FailWrite(int n) {
        s_writes.store(0);
        s_failWrite.store(n);
    }

    static inline std::atomic<int> s_writes{0};
    static inline std::atomic<int> s_failWrite{-1};

private:
    IVDataStorageInterface* m_inner;
};

class TrafficStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CVComServer::UnitComServer();
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString(kDataStorageFileClassId), &TrafficFailStore::Create);
        ASSERT_TRUE(CVMsg::GlobalInit());
        // The URL builder reads the hosts when the store is made.
        ASSERT_TRUE(CZVDBServiceHosts::Set(kVectorServiceHost, CVString("http://127.0.0.1:9")));
        ASSERT_TRUE(CZVDBServiceHosts::Set(kTrafficServiceHost, CVString("http://127.0.0.1:9")));
        ASSERT_TRUE(CZVDBServiceHosts::Set(kNewDomainHost, CVString("http://127.0.0.1:9")));
    }
    static void TearDownTestSuite() {
        CZVDBServiceHosts::Set(kVectorServiceHost, CVString());
        CZVDBServiceHosts::Set(kTrafficServiceHost, CVString());
        CZVDBServiceHosts::Set(kNewDomainHost, CVString());
    }

    void SetUp() override {
        m_state = traffictest::Root() + "/tests/app/map/protocol/data/traffic.txtpb";
        ASSERT_EQ(1, m_tmp.Init(CVString(m_dir.Path().c_str()), CVString(m_dir.Path().c_str()), &m_cfg, &m_buffer,
                                &m_cache, 64, 64, -1));
        ASSERT_TRUE(CVMsg::AttachAllMsgsObserver(&m_bus));
        CVRect view;
        view.left = 0;
        view.bottom = 0;
        view.right = 1500;
        view.top = 500;
        CVArray<CZVDBID> all;
        ASSERT_EQ(1, CZVIDID_Query(18, &view, all, 0));
        ASSERT_EQ(3, all.GetSize());
        for (int i = 0; i < 3; ++i) m_ids.push_back(all[i]);
    }
    void TearDown() override {
        TrafficFailStore::FailWrite(-1);
        CVMsg::DetachAllMsgsObserver(&m_bus);
    }

    // The request in flight: the first n of the three ids (more ids repeat).
    void Request(int n) {
        CZVIDBinaryPackage& p = m_tmp.GetPackage();
        p.Release();
        for (int i = 0; i < n; ++i) p.Add(m_ids[size_t(i) % m_ids.size()]);
        p.m_nReqCount = n;
    }
    std::string Part(bool zlib, int stamp = 0) {
        return std::string("{\"file\":\"") + m_state + "\",\"zlib\":" + (zlib ? "true" : "false") +
               ",\"stamp\":" + std::to_string(stamp) + "}";
    }
    std::string Reply(std::string const& scene) { return traffictest::Reply(m_dir.Path(), scene); }
    // The decoded tile of the unit, as tiledump prints it.
    std::string Expected(CZVDBID const& id) {
        std::string unit = traffictest::TrafficGen(m_dir.Path(), "unit --text '" + m_state + "'");
        CZVMDPBContex ctx;
        ctx.SetBound(id.m_rcBound);
        CZVDBEntiy e;
        e.SetID(id);
        EXPECT_GT(e.ReadTraffic(ctx, unit.data(), unsigned(unit.size()), 0, &e.GetID()), 0);
        return tiledump::EntityJson(e);
    }
    // Query's answer as tiledump prints it; "null" without one.
    std::string Read(CZVDBID id, int type, int* flag = nullptr, CZVDBID* idOut = nullptr) {
        int f = 0;
        CZVDBEntiy* e = m_tmp.Query(&id, type, f);
        if (flag) *flag = f;
        if (idOut) *idOut = id;
        if (!e) return "null";
        std::string const text = tiledump::EntityJson(*e);
        VDelete(e);
        return text;
    }
    int Parse(std::string reply) {
        int unused = 0;
        return m_tmp.RstParse(reply.empty() ? nullptr : &reply[0], int(reply.size()), unused);
    }
    // A record put straight into the store of that type.
    void PutRecord(CZVDBID const& id, int type, std::string const& record) {
        IVDataStorageInterface* s = OpenRaw(type == eZVIDDataShape ? "ITTempdat" : "ITTempdatttt");
        ASSERT_NE(nullptr, s);
        CVString key;
        id.GetITSCID(key);
        m_tmp.CloseCache();
        s->Open();
        ASSERT_EQ(1, s->SetKey(key, reinterpret_cast<unsigned char const*>(record.data()), unsigned(record.size())));
        s->Close();
        s->Release();
        m_tmp.OpenCache();
    }
    bool Stored(CZVDBID const& id, int type) {
        m_tmp.CloseCache();
        IVDataStorageInterface* s = OpenRaw(type == eZVIDDataShape ? "ITTempdat" : "ITTempdatttt");
        CVString key;
        id.GetITSCID(key);
        bool const there = s && s->Open() && s->IsExist(key);
        if (s) {
            s->Close();
            s->Release();
        }
        m_tmp.OpenCache();
        return there;
    }
    IVDataStorageInterface* OpenRaw(char const* name) {
        void* out = nullptr;
        if (IVDataStorageFactory::CreateInstance(CVString(kDataStorageFileInterfaceId), &out) != _tavmo_vi::V_S_OK)
            return nullptr;
        auto* s = static_cast<IVDataStorageInterface*>(out);
        s->Open(CVString(m_dir.Path().c_str()), CVString(name), CVString("fifo"), 64, 64, -1);
        s->Close();
        return s;
    }

    traffictest::TempDir m_dir;
    std::string m_state;
    CZVDEDataCfg m_cfg;
    _tavmo_vi::CZVDBBuffer m_buffer;
    CZVIDCache m_cache;
    CZVIDDataTMP m_tmp;
    StoreBus m_bus;
    vitest::EngineLines m_lines;
    std::vector<CZVDBID> m_ids;
};

}  // namespace

TEST_F(TrafficStore, ThreeTileReplyIsFiledAndReadBack) {
    Request(3);
    std::string const reply = Reply("{\"layout\":2,\"tiles\":[{\"state\":" + Part(false) + ",\"shape\":" +
                                    Part(false) + "},{\"state\":-1,\"shape\":" + Part(true) + "},{\"state\":" +
                                    Part(true) + ",\"shape\":" + Part(true) + "}]}");
    ASSERT_GT(reply.size(), 64u);
    uint32_t const before = V_GetTimeSecs();
    EXPECT_EQ(1, Parse(reply));
    uint32_t const after = V_GetTimeSecs();
    EXPECT_EQ(3, m_tmp.GetPackage().m_nProcessed);
    EXPECT_EQ(1, m_bus.CountAfterFlush(21));
    EXPECT_EQ(0, Refusals(m_lines));

    for (int t : {0, 2}) {
        std::string const want = Expected(m_ids[size_t(t)]);
        EXPECT_NE(std::string::npos, want.find("\"sets\"")) << want;
        EXPECT_EQ(want, Read(m_ids[size_t(t)], eZVIDDataShape)) << t;
        CZVDBID got;
        EXPECT_EQ(want, Read(m_ids[size_t(t)], eZVIDDataState, nullptr, &got)) << t;
        // The state record carries the receive time.
        EXPECT_GE(uint32_t(got.m_nVersion), before);
        EXPECT_LE(uint32_t(got.m_nVersion), after);
    }
    int flag = 0;
    CZVDBID empty;
    CZVDBEntiy blank;
    EXPECT_EQ(tiledump::EntityJson(blank), Read(m_ids[1], eZVIDDataState, &flag, &empty));
    EXPECT_EQ(1, flag);
    EXPECT_EQ(30, empty.m_nITPeriod);
    EXPECT_GE(uint32_t(empty.m_nVersion), before);
    EXPECT_LE(uint32_t(empty.m_nVersion), after);
    EXPECT_EQ(Expected(m_ids[1]), Read(m_ids[1], eZVIDDataShape));
    EXPECT_EQ("null", Read(m_ids[0], 3));
    EXPECT_EQ(1, m_tmp.IsExisted(&m_ids[0]));
}

TEST_F(TrafficStore, UnchangedCodesKeepStoredPartsAndOnePartRepliesTouchOnlyStates) {
    Request(3);
    ASSERT_EQ(1, Parse(Reply("{\"tiles\":[{\"state\":" + Part(false) + ",\"shape\":" + Part(true) +
                             "},{\"state\":" + Part(false) + "},{\"state\":" + Part(true) + "}]}")));
    std::string const want = Expected(m_ids[0]);
    // Lengths 0 and -2 keep both parts; nothing written answers 0.
    Request(3);
    std::string keep = Reply("{\"tiles\":[{\"state\":0,\"shape\":0},{\"state\":0},{\"state\":0}]}");
    PutInt(keep, 8, -2);
    PutInt(keep, 12, -2);
    EXPECT_EQ(0, Parse(keep));
    EXPECT_EQ(want, Read(m_ids[0], eZVIDDataState));
    EXPECT_EQ(want, Read(m_ids[0], eZVIDDataShape));
    // One-part layout: tile 0's state becomes empty, its shape stays.
    Request(3);
    EXPECT_EQ(1, Parse(Reply("{\"layout\":1,\"tiles\":[{\"state\":-1},{\"state\":0},{\"state\":0}]}")));
    int flag = 0;
    Read(m_ids[0], eZVIDDataState, &flag);
    EXPECT_EQ(1, flag);
    EXPECT_EQ(want, Read(m_ids[0], eZVIDDataShape));
    EXPECT_EQ(want, Read(m_ids[1], eZVIDDataState));
    EXPECT_EQ("null", Read(m_ids[1], eZVIDDataShape));
}

TEST_F(TrafficStore, HostileRepliesAreRefusedWhole) {
    Request(3);
    std::string const good = Reply("{\"tiles\":[{\"state\":" + Part(false) + ",\"shape\":" + Part(false) +
                                   "},{\"state\":" + Part(true) + "},{\"state\":" + Part(true) + "}]}");
    ASSERT_EQ(1, Parse(good));
    EXPECT_EQ(1, m_bus.CountAfterFlush(21));
    std::string const want = Expected(m_ids[0]);
    std::string const replacing =
        Reply("{\"tiles\":[{\"state\":-1,\"shape\":-1},{\"state\":-1,\"shape\":-1},{\"state\":-1,\"shape\":-1}]}");

    std::string many = replacing;
    PutInt(many, 0, 1001);
    std::string cut = replacing.substr(0, 8 + 8 * 2);
    std::string past = good;
    PutInt(past, 8 + 8 * 2 + 4, GetInt(past, 8 + 8 * 2 + 4) + 1);  // tile 2's shape part, 1 byte too long
    std::string tiny = good;
    int32_t const first = GetInt(tiny, 8);
    PutInt(tiny, 8, 3);  // state part of 3 bytes
    PutInt(tiny, 8 + 8 * 1, GetInt(tiny, 8 + 8) + first - 3);
    std::string fourUnits =
        Reply("{\"tiles\":[{\"state\":-1},{\"state\":-1},{\"state\":-1},{\"state\":-1}]}");
    struct {
        char const* name;
        std::string const* reply;
    } const table[] = {{"1001 units", &many},
                       {"cut directory", &cut},
                       {"part past the end", &past},
                       {"3-byte state part", &tiny},
                       {"4 units for 3 ids", &fourUnits}};
    m_lines.Take();
    for (auto const& c : table) {
        SCOPED_TRACE(c.name);
        Request(3);
        EXPECT_EQ(-1, Parse(*c.reply));
        EXPECT_EQ(1, Refusals(m_lines));
        EXPECT_EQ(0, m_bus.CountAfterFlush(21));
        EXPECT_EQ(want, Read(m_ids[0], eZVIDDataState));
        EXPECT_EQ(want, Read(m_ids[0], eZVIDDataShape));
    }
}

// Any failed write, not only the last one, answers 0 without the message;
// the tile whose write failed keeps its old value.
TEST_F(TrafficStore, AFailedWriteAnswersZeroAndKeepsTheOldTile) {
    Request(3);
    ASSERT_EQ(1, Parse(Reply("{\"tiles\":[{\"state\":" + Part(false) + ",\"shape\":" + Part(false) +
                             "},{\"state\":-1},{\"state\":-1}]}")));
    EXPECT_EQ(1, m_bus.CountAfterFlush(21));
    std::string const want = Expected(m_ids[0]);
    Request(3);
    // Writes in order: tile 0 shape, tile 0 state, tile 1 state, tile 2 state.
    TrafficFailStore::FailWrite(0);
    EXPECT_EQ(0, Parse(Reply("{\"tiles\":[{\"state\":-1,\"shape\":-1},{\"state\":-1},{\"state\":-1}]}")));
    TrafficFailStore::FailWrite(-1);
    EXPECT_EQ(0, m_bus.CountAfterFlush(21));
    EXPECT_EQ(want, Read(m_ids[0], eZVIDDataShape));
    int flag = 0;
    Read(m_ids[0], eZVIDDataState, &flag);
    EXPECT_EQ(1, flag) << "the writes that held are filed";
}

TEST_F(TrafficStore, HostileRecordsReadAsAbsentAndAreDeleted) {
    std::string const unit = traffictest::TrafficGen(m_dir.Path(), "unit --text '" + m_state + "'");
    std::string const packed = traffictest::TrafficGen(m_dir.Path(), "record --zlib --text '" + m_state + "'");
    auto head = [](uint32_t d, uint32_t s) {
        std::string h(16, '\0');
        PutInt(h, 8, int32_t(d));
        PutInt(h, 12, int32_t(s));
        return h;
    };
    std::string shortInflate = packed;
    PutInt(shortInflate, 8, GetInt(packed, 8) + 10);  // inflates to fewer bytes than declared
    struct {
        char const* name;
        std::string record;
        bool kept;
    } const table[] = {
        {"huge unpacked length", head(0x7FFFFFFF, 20) + std::string(20, 'x'), false},
        {"huge raw length", head(0x7FFFFFFF, 0) + unit, false},
        {"packed length past the record", head(5000, 4000) + std::string(100, 'x'), false},
        {"stream inflating short", shortInflate, false},
        {"garbage stream", head(500, 100) + std::string(100, 'x'), false},
        {"short head", std::string(9, 'x'), false},
        {"packed not smaller", head(50, 50) + std::string(50, 'x'), true},
    };
    for (auto const& c : table) {
        SCOPED_TRACE(c.name);
        PutRecord(m_ids[0], eZVIDDataShape, c.record);
        EXPECT_EQ("null", Read(m_ids[0], eZVIDDataShape));
        if (CVMem::KeepsLiveTable()) {
            EXPECT_EQ(0, CVMem::LiveBlocksFrom("traffic/ZVIDDataTMP.cpp"));
        }
        EXPECT_EQ(c.kept, Stored(m_ids[0], eZVIDDataShape));
    }
}

// A sound stream that would inflate to one byte over the limit is not
// inflated; one of exactly the limit is (its zero bytes decode to nothing).
TEST_F(TrafficStore, StreamsOverTheUnpackedLimitAreNotInflated) {
    auto record = [](size_t n) {
        std::string const zeros(n, '\0');
        uLongf packed = compressBound(uLong(n));
        std::string out(16 + packed, '\0');
        EXPECT_EQ(Z_OK, compress(reinterpret_cast<Bytef*>(&out[16]), &packed,
                                 reinterpret_cast<Bytef const*>(zeros.data()), uLong(n)));
        out.resize(16 + packed);
        PutInt(out, 8, int32_t(n));
        PutInt(out, 12, int32_t(packed));
        return out;
    };
    PutRecord(m_ids[0], eZVIDDataShape, record((4u << 20) + 1));
    PutRecord(m_ids[1], eZVIDDataShape, record(4u << 20));
    EXPECT_EQ("null", Read(m_ids[0], eZVIDDataShape));
    EXPECT_FALSE(Stored(m_ids[0], eZVIDDataShape));
    EXPECT_NE("null", Read(m_ids[1], eZVIDDataShape));
    EXPECT_TRUE(Stored(m_ids[1], eZVIDDataShape));
}

TEST_F(TrafficStore, CurrentTrafficMissionsListKeysNewestFirst) {
    std::vector<CZVDBID> many;
    CVRect view;
    view.left = 0;
    view.bottom = 0;
    view.right = 512 * 40;
    view.top = 512 * 30;
    CVArray<CZVDBID> all;
    ASSERT_EQ(1, CZVIDID_Query(18, &view, all, 0));
    ASSERT_EQ(500, all.GetSize());
    for (int i = 0; i < 1200; ++i) {
        CZVDBID id = all[i % 500];
        id.m_nITSVer = i;
        id.m_nITDVer = 7;
        many.push_back(id);
    }
    std::vector<CZVDBID*> ptrs;
    for (CZVDBID& id : many) ptrs.push_back(&id);

    CVArray<CZVDBID> out;
    CZVDBMission m;
    ASSERT_EQ(1, m_tmp.GetMission(ptrs.data(), 3, out, m));
    EXPECT_EQ(13, m.m_nType);
    EXPECT_EQ("ITSBack", traffictest::Narrow(m.m_strName));
    CVString k0, k1, k2;
    many[0].GetMapRID(k0);
    many[1].GetMapRID(k1);
    many[2].GetMapRID(k2);
    std::string const url = traffictest::Narrow(m.m_strUrl);
    std::string const keys = traffictest::Narrow(k2) + "," + traffictest::Narrow(k1) + "," + traffictest::Narrow(k0);
    EXPECT_NE(std::string::npos, url.find("qt=vtra")) << url;
    EXPECT_NE(std::string::npos, url.find("c=" + keys)) << url;
    EXPECT_NE(std::string::npos, url.find("statusv=2,1,0")) << url;
    EXPECT_NE(std::string::npos, url.find("roadv=7,7,7")) << url;
    ASSERT_EQ(3, out.GetSize());
    EXPECT_EQ(2, out[0].m_nITSVer);
    EXPECT_EQ(0, out[2].m_nITSVer);

    auto keysIn = [](std::string const& u, char const* name, char sep) {
        size_t at = u.find(name);
        if (at == std::string::npos) return 0;
        size_t end = u.find('&', at + 1);
        std::string list = u.substr(at, end == std::string::npos ? std::string::npos : end - at);
        return int(std::count(list.begin(), list.end(), sep)) + 1;
    };
    struct {
        int count, keys, ids;
    } const sizes[] = {{150, 100, 150}, {1200, 100, 1000}};
    for (auto const& c : sizes) {
        CVArray<CZVDBID> o;
        CZVDBMission mm;
        ASSERT_EQ(1, m_tmp.GetMission(ptrs.data(), c.count, o, mm));
        EXPECT_EQ(c.keys, keysIn(traffictest::Narrow(mm.m_strUrl), "&c=", ',')) << c.count;
        EXPECT_EQ(c.ids, o.GetSize());
        CVArray<CZVDBID> r;
        CZVDBMission rm;
        ASSERT_EQ(1, m_tmp.GetResumedMission(many.data(), c.count, r, rm));
        auto request = [](CZVDBMission const& x) {
            std::string const u = traffictest::Narrow(x.m_strUrl);
            return u.substr(0, u.find("&mb="));  // the common parameters carry the time
        };
        EXPECT_EQ(request(mm), request(rm));
    }
    CVArray<CZVDBID> none;
    EXPECT_EQ(0, m_tmp.GetMission(ptrs.data(), 0, none, m));
    std::vector<CZVDBID*> nulls(3, nullptr);
    EXPECT_EQ(0, m_tmp.GetMission(nulls.data(), 3, none, m));
}

TEST_F(TrafficStore, ForecastMissionsNameIdsInFlight) {
    Request(3);
    CVArray<CZVDBID> out;
    CZVDBMission m;
    ASSERT_EQ(1, m_tmp.GetResumedPreMission(m_ids.data(), 3, 2, 8, 30, out, m));
    std::string const url = traffictest::Narrow(m.m_strUrl);
    CVString k0, k2;
    m_ids[0].GetMapRID(k0);
    m_ids[2].GetMapRID(k2);
    EXPECT_NE(std::string::npos, url.find("qt=pvtra")) << url;
    EXPECT_NE(std::string::npos, url.find("week=2&hour=8&min=30")) << url;
    EXPECT_NE(std::string::npos, url.find(traffictest::Narrow(k2) + "%7C")) << url;
    EXPECT_NE(std::string::npos, url.find(traffictest::Narrow(k0))) << url;
    EXPECT_EQ(3, out.GetSize());
    EXPECT_EQ(13, m.m_nType);
    std::vector<CZVDBID*> ptrs{&m_ids[0], &m_ids[1]};
    CVArray<CZVDBID> o2;
    ASSERT_EQ(1, m_tmp.GetPreMission(ptrs.data(), 2, 1, 0, 0, o2, m));
    EXPECT_EQ(2, o2.GetSize());
}

TEST_F(TrafficStore, CommandsCleanSaveAndSize) {
    Request(3);
    ASSERT_EQ(1, Parse(Reply("{\"tiles\":[{\"state\":" + Part(false) + ",\"shape\":" + Part(false) +
                             "},{\"state\":-1},{\"state\":-1}]}")));
    EXPECT_EQ(1, m_tmp.OnCommand(CZVIDDataTMP::kActionSave, nullptr, nullptr));
    EXPECT_GT(m_tmp.OnCommand(CZVIDDataTMP::kActionGetSize, nullptr, nullptr), 0);
    EXPECT_EQ(1, m_tmp.OnCommand(CZVIDDataTMP::kActionClean, nullptr, nullptr));
    EXPECT_EQ("null", Read(m_ids[0], eZVIDDataState));
    EXPECT_EQ("null", Read(m_ids[0], eZVIDDataShape));
    EXPECT_EQ(0, m_tmp.OnCommand(999, nullptr, nullptr));
}

TEST(TrafficStoreInit, RefusesBadArgumentsAndUnopenableStores) {
    CVComServer::UnitComServer();
    CVComServer::InitComServer();
    CZVDEDataCfg cfg;
    _tavmo_vi::CZVDBBuffer buffer;
    CZVIDCache cache;
    CZVIDDataTMP tmp;
    traffictest::TempDir dir;
    CVString const path(dir.Path().c_str());
    EXPECT_EQ(0, tmp.Init(CVString(), path, &cfg, &buffer, &cache, 8, 8, -1));
    EXPECT_EQ(0, tmp.Init(path, path, nullptr, &buffer, &cache, 8, 8, -1));
    EXPECT_EQ(0, tmp.Init(path, path, &cfg, nullptr, &cache, 8, 8, -1));
    EXPECT_EQ(0, tmp.Init(path, path, &cfg, &buffer, nullptr, 8, 8, -1));
    // A plain file where the store's directory should be.
    traffictest::WriteAll(dir.Path() + "blocked", "x");
    EXPECT_EQ(0, tmp.Init(CVString((dir.Path() + "blocked/").c_str()), path, &cfg, &buffer, &cache, 8, 8, -1));
    EXPECT_EQ(1, tmp.Init(path, path, &cfg, &buffer, &cache, 8, 8, -1));
}
