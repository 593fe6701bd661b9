// The heat-map store against the local data service through the pooled HTTP
// client: the stored record and its request, data versions across a restart,
// expiry and tiles without heat map, and hostile records and images.
#include <cJSON.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vmap/hotmap/ZVDHDataTMP.h"
#include "support/vitest/command.h"
#include "support/vitest/data_service.h"
#include "support/vitest/journal.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"
#include "vi/vos/storage/temp_dir.h"

using namespace _tavmo_framework;

namespace {

std::string HeatTool(const std::string& args) {
    const char* src = std::getenv("VI_SOURCE_DIR");
    return vitest::CommandOutput("python3 '" + std::string(src ? src : "") + "/tools/dataservice/domgen.py' " + args);
}

struct HeatPost {
    unsigned a1;
    int a2;
};

class HeatBus : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    HeatBus() { _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(65289, this); }
    ~HeatBus() override { _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(this); }
    int Update(void*, unsigned int id, unsigned int a1, int a2) override {
        if (id == 65289) seen.Add({a1, a2});
        return 0;
    }
    // The (32, n) posts delivered before a marker posted now.
    std::vector<int> HeatPostsAfterFlush() {
        static unsigned marker = 9100;
        const unsigned mine = ++marker;
        _tavmo_vi::vi_map::CVMsg::PostMessage(65289, mine, 0, nullptr);
        vitest::WaitFor([&] {
            for (const HeatPost& p : seen.Copy())
                if (p.a1 == mine) return true;
            return false;
        });
        std::vector<int> out;
        for (const HeatPost& p : seen.Take())
            if (p.a1 == 32) out.push_back(p.a2);
        return out;
    }
    vitest::Journal<HeatPost> seen;
};

unsigned LeWord(const std::string& s, size_t at) {
    return unsigned(uint8_t(s[at])) | unsigned(uint8_t(s[at + 1])) << 8 | unsigned(uint8_t(s[at + 2])) << 16 |
           unsigned(uint8_t(s[at + 3])) << 24;
}

CZVDBID HeatId(int col, int row, int level = 17) {
    CZVDBID id;
    id.m_nCol = col;
    id.m_nRow = row;
    id.m_cReqLevel = static_cast<int8_t>(level);
    return id;
}

class HeatStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CVComServer::UnitComServer();
        CVComServer::InitComServer();
        ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::GlobalInit());
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
    }
    void SetUp() override {
        m_scene = m_dir / "scene";
        vitest::CommandOutput("mkdir -p '" + m_scene + "'");
        HeatTool("tile --kind png --color 255,0,0 --out '" + m_scene + "/heat_2_17_12_34.png'");
        m_png = ReadFileBytes(m_scene + "/heat_2_17_12_34.png");
        ASSERT_GT(m_png.size(), 8u);
        for (const char* other : {"heat_2_17_13_34.png", "heat_2_17_14_34.png"})
            WriteFileBytes(m_scene + "/" + other, m_png);
        WriteFileBytes(m_dir / "manifest.json", "{\"format\": 4000, \"units\": {}}");
        m_service = std::make_unique<vitest::DataService>(m_dir.path(), std::vector<std::string>{"--dom", m_scene});
        ASSERT_GT(m_service->Port(), 0);
        ASSERT_TRUE(CZVDBServiceHosts::Set(kClientServiceHost, CVString(m_service->Host().c_str())));
        m_buffer.Init(64);
        Open();
    }
    void TearDown() override {
        m_tmp.reset();
        CVTestClock::Reset();
        CZVDBServiceHosts::Set(kClientServiceHost, CVString());
    }
    void Open() {
        m_tmp.reset();
        m_tmp = std::make_unique<CZVDHDataTMP>();
        ASSERT_EQ(1, m_tmp->Init(CVString((m_dir / "hm/").c_str()), CVString(), &m_cfg, &m_buffer, 2, 2000,
                                 0x7FFFFFFF));
        int type = 2;
        CVString uid("a&b#");
        void* holder = &uid;
        m_tmp->OnCommand(803, &type, &holder);
    }
    // Requests the ids and waits until all are stored.
    bool Fetch(std::vector<CZVDBID> ids) {
        std::vector<CZVDBID*> at;
        for (CZVDBID& id : ids) at.push_back(&id);
        const int started = m_tmp->Request(at.data(), static_cast<int>(at.size()));
        EXPECT_EQ(1, started);
        if (started != 1) return false;
        return vitest::WaitFor([&] {
            for (CZVDBID& id : ids)
                if (!m_tmp->IsExisted(&id)) return false;
            return true;
        });
    }
    std::string Stored(const std::string& key) {
        unsigned char* bytes = nullptr;
        unsigned length = 0;
        if (!m_tmp->GetStorage()->GetKey(CVString(key.c_str()), bytes, length) || !bytes) return "";
        std::string out(reinterpret_cast<char*>(bytes), length);
        _tavmo_vi::CVMem::Deallocate(bytes);
        return out;
    }
    void Put(const std::string& key, const std::string& bytes) {
        ASSERT_TRUE(m_tmp->GetStorage()->SetKey(CVString(key.c_str()),
                                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                                static_cast<unsigned>(bytes.size())));
    }
    std::vector<std::string> Queries() {
        std::vector<std::string> out;
        for (const std::string& line : vitest::CommandLines("cat '" + (m_dir / "service.log") + "'")) {
            cJSON* o = cJSON_Parse(line.c_str());
            cJSON* q = o ? cJSON_GetObjectItemCaseSensitive(o, "query") : nullptr;
            if (q && cJSON_IsString(q)) out.push_back(q->valuestring);
            cJSON_Delete(o);
        }
        return out;
    }

    ::TempDir m_dir;
    std::string m_scene, m_png;
    std::unique_ptr<vitest::DataService> m_service;
    CZVDEDataCfg m_cfg;
    _tavmo_vi::CZVDBBuffer m_buffer;
    HeatBus m_bus;
    std::unique_ptr<CZVDHDataTMP> m_tmp;
};

std::string Head(unsigned version, unsigned expiry, unsigned magic, unsigned noData) {
    std::string s;
    for (unsigned w : {version, expiry, magic, noData})
        for (int i = 0; i < 4; ++i) s += static_cast<char>(w >> (8 * i));
    return s;
}

}  // namespace

TEST_F(HeatStore, ReplyStoresAVersionedRecordAskedByTypeAndEncodedUid) {
    const unsigned before = V_GetTimeSecs();
    ASSERT_TRUE(Fetch({HeatId(12, 34)}));
    const std::string record = Stored("12_34_17_2");
    ASSERT_EQ(16 + m_png.size(), record.size());
    EXPECT_EQ(1u, LeWord(record, 0));
    EXPECT_GE(LeWord(record, 4), before + 3600);
    EXPECT_LE(LeWord(record, 4), V_GetTimeSecs() + 3600);
    EXPECT_EQ(std::string("\x44\x33\x22\x02", 4), record.substr(8, 4));
    EXPECT_EQ(0u, LeWord(record, 12));
    EXPECT_EQ(m_png, record.substr(16));
    const std::vector<std::string> asked = Queries();
    ASSERT_EQ(1u, asked.size());
    EXPECT_NE(std::string::npos, asked[0].find("qt=heatmap&l=17&type=2&c=12_34&uid=a%26b%23")) << asked[0];
    EXPECT_EQ(std::vector<int>({1, 0}), m_bus.HeatPostsAfterFlush());  // first version known, then stored

    // Level above 17 asks and keys at 17.
    CZVDBID deep = HeatId(13, 34, 19);
    int found = 0, expired = 0;
    ASSERT_TRUE(Fetch({deep}));
    CZVDBEntiy* e = m_tmp->Query(&deep, found, expired, 1);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(1, found);
    EXPECT_EQ(0x1000001, deep.m_nIdKind);
    ASSERT_EQ(1, e->GetSize());
    EXPECT_EQ(ZVDB_LAYER_IMAGE, e->GetData()[0]->m_nType);
    _tavmo_vi::VDelete(e);
    EXPECT_FALSE(Stored("13_34_17_2").empty());
}

TEST_F(HeatStore, DataVersionSurvivesARestartAndANewOneClearsTheStore) {
    ASSERT_TRUE(m_service->Switch("heat_version=5"));
    ASSERT_TRUE(Fetch({HeatId(12, 34)}));
    m_bus.HeatPostsAfterFlush();
    Open();
    EXPECT_EQ(5, m_tmp->CurrentVersion());
    ASSERT_TRUE(Fetch({HeatId(13, 34)}));
    EXPECT_EQ(std::vector<int>({0}), m_bus.HeatPostsAfterFlush());
    EXPECT_FALSE(Stored("12_34_17_2").empty());

    ASSERT_TRUE(m_service->Switch("heat_version=6"));
    ASSERT_TRUE(Fetch({HeatId(14, 34)}));
    EXPECT_EQ(std::vector<int>({1, 0}), m_bus.HeatPostsAfterFlush());
    EXPECT_TRUE(Stored("12_34_17_2").empty());
    EXPECT_TRUE(Stored("13_34_17_2").empty());
    EXPECT_EQ(6u, LeWord(Stored("14_34_17_2"), 0));
    EXPECT_EQ(6, m_tmp->CurrentVersion());
}

TEST_F(HeatStore, ExpiryAndTilesWithoutHeatMap) {
    ASSERT_TRUE(m_service->Switch("heat_valid=60"));
    CVTestClock::Freeze();
    CZVDBID id = HeatId(12, 34);
    ASSERT_TRUE(Fetch({id}));
    int found = 0, expired = 0;
    EXPECT_EQ(nullptr, m_tmp->Query(&id, found, expired, 0));
    EXPECT_EQ(1, found);
    EXPECT_EQ(0, expired);
    CVTestClock::Advance(61000);
    found = 0;
    CZVDBEntiy* e = m_tmp->Query(&id, found, expired, 1);
    EXPECT_EQ(1, expired);
    ASSERT_NE(nullptr, e);  // an expired tile still shows
    _tavmo_vi::VDelete(e);

    // A unit of 0 bytes: the 21-byte record ending "tavmo" and an entity without layers.
    CZVDBID empty = HeatId(40, 34);
    ASSERT_TRUE(Fetch({empty}));
    const std::string record = Stored("40_34_17_2");
    ASSERT_EQ(21u, record.size());
    EXPECT_EQ(1u, LeWord(record, 12));
    EXPECT_EQ("tavmo", record.substr(16));
    found = expired = 0;
    e = m_tmp->Query(&empty, found, expired, 1);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(0, e->GetSize());
    EXPECT_EQ(-1, empty.m_nIdKind);
    _tavmo_vi::VDelete(e);
}

TEST_F(HeatStore, HostileRecordsAndImagesAreNotDecoded) {
    // A PNG head announcing 65535 x 65535.
    std::string huge = m_png;
    for (int i = 16; i < 24; ++i) huge[i] = static_cast<char>(i % 4 < 2 ? 0 : 0xff);
    const unsigned later = V_GetTimeSecs() + 100;
    const struct {
        const char* name;
        std::string bytes;
        bool kept;  // short and foreign records stay; undecodable ones go
    } cases[] = {
        {"sixteen bytes", Head(1, later, 35795780u, 0), true},
        {"another magic", Head(1, later, 35795781u, 0) + m_png, true},
        {"huge image", Head(1, later, 35795780u, 0) + huge, false},
        {"not an image", Head(1, later, 35795780u, 0) + "garbage bytes", false},
    };
    int col = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CZVDBID id = HeatId(col++, 1);
        CVString key;
        CZVDHDataTMP::TileKey(id, 2, key);
        std::string k;
        for (int i = 0; i < key.GetLength(); ++i) k += static_cast<char>(key[i]);
        Put(k, c.bytes);
        int found = 0, expired = 0;
        EXPECT_EQ(nullptr, m_tmp->Query(&id, found, expired, 1));
        EXPECT_EQ(c.kept ? 0 : 1, found);
        EXPECT_EQ(c.kept ? 1 : 0, m_tmp->IsExisted(&id));
    }
}

TEST_F(HeatStore, RefusedRangesAreTurnedOffForLaterRequests) {
    ASSERT_EQ(1, m_tmp->SupportsRange());
    _tavmo_vi::vi_map::tag_MessageExtParam ext{0, CZVDHDataTMP::kRequestType, m_tmp->RequestId()};
    EXPECT_EQ(1, m_tmp->Update(nullptr, 1008, nullptr, 0, ext));
    EXPECT_EQ(0, m_tmp->SupportsRange());
    ext.requestType = 15;  // another requester's event is not taken
    EXPECT_EQ(0, m_tmp->Update(nullptr, 1008, nullptr, 0, ext));
    ASSERT_TRUE(Fetch({HeatId(12, 34)}));
}

TEST_F(HeatStore, CloudNoticesReplaceTheConfigurationAndFollowOnlySafeAddresses) {
    const struct {
        const char* name;
        const char* text;
        int answer, handled, version;
    } steps[] = {
        {"unreadable", "not json", 0, 0, 0},
        {"another topic", "{\"type\":\"log\",\"content\":{\"ver\":3}}", 0, 0, 0},
        {"no content", "{\"type\":\"heatmap\"}", 1, 1, 0},
        {"configuration text", "{\"type\":\"heatmap\",\"content\":{\"ver\":3,\"data\":\"{\\\"ver\\\":3,\\\"cities\\\":[]}\"}}",
         1, 1, 3},
        {"no newer version", "{\"type\":\"heatmap\",\"content\":{\"ver\":3,\"data\":\"{\\\"ver\\\":9,\\\"cities\\\":[]}\"}}",
         1, 1, 3},
        {"plain http elsewhere", "{\"type\":\"heatmap\",\"content\":{\"ver\":4,\"url\":\"http://example.com/hm.cfg\"}}", 1,
         1, 3},
    };
    const unsigned requestId = m_tmp->RequestId();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        CVString text(s.text);
        int handled = 0;
        EXPECT_EQ(s.answer, m_tmp->CloudUpdate(text, handled));
        EXPECT_EQ(s.handled, handled);
        EXPECT_EQ(s.version, m_cfg.m_hemCfg.GetVersion());
    }
    EXPECT_EQ(requestId, m_tmp->RequestId());  // nothing was fetched
}
