// The smart scale-level manager against a loopback service: cell keys and
// table look-ups, one download per cell bound to its request id, the
// controller's GetScaleLevel, refused replies and files and their retry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/base/common/VBaseServices.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/smartlevel/SmartLevelManager.h"
#include "smartlevel_support.h"
#include "support/smartlevel/table_file.h"
#include "support/vitest/held_http_server.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"
#include "vi/vos/storage/temp_dir.h"

using namespace _tavmo_framework;
using smartlevel::Entry;
using vitest::held::HttpReply;
using vitest::held::HttpRequest;

namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The query parameter name of a request path, or "".
std::string QueryValue(const std::string& path, const std::string& name) {
    const size_t q = path.find('?');
    if (q == std::string::npos) return "";
    const std::string query = "&" + path.substr(q + 1);
    const size_t at = query.find("&" + name + "=");
    if (at == std::string::npos) return "";
    const size_t from = at + name.size() + 2;
    return query.substr(from, query.find('&', from) - from);
}

}  // namespace

class SmartLevel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { smartleveltest::StartServices(); }
    void SetUp() override {
        _tavmo_vi::CVTestClock::Reset();
        m_root = m_dir.path() + "/smartLevel/";
        m_server = std::make_unique<vitest::held::HttpServer>([this](const HttpRequest& r) { return Serve(r); });
        for (auto h : {kVectorServiceHost, kNewDomainHost}) CZVDBServiceHosts::Set(h, CVString(m_server->Url("").c_str()));
        m_manager = SmartLevelManager::GetInstance();
        ASSERT_NE(nullptr, m_manager);
        ASSERT_EQ(1, m_manager->init(CVString(m_root.c_str()), 1000, 3));
        m_manager->UpdateVersion(1000, 3);
    }
    void TearDown() override {
        m_manager->UpdateVersion(0, 0);
        m_server->Release();
        m_server.reset();
        for (auto h : {kVectorServiceHost, kNewDomainHost}) CZVDBServiceHosts::Set(h, CVString());
        _tavmo_vi::CVTestClock::Reset();
    }

    // What the service answers for a request: the table of its cell.
    HttpReply Serve(const HttpRequest& r) {
        std::lock_guard<std::mutex> g(m_lock);
        HttpReply reply;
        reply.status = m_status;
        reply.hold = m_hold;
        const std::string x = QueryValue(r.path, "x");
        auto it = m_tables.find(x);
        reply.body = std::make_shared<std::string>(it == m_tables.end() ? std::string() : it->second);
        return reply;
    }
    void Table(int x, const std::string& bytes) {
        std::lock_guard<std::mutex> g(m_lock);
        m_tables[std::to_string(x)] = bytes;
    }
    void Hold(bool on) {
        std::lock_guard<std::mutex> g(m_lock);
        m_hold = on;
    }
    void Status(int status) {
        std::lock_guard<std::mutex> g(m_lock);
        m_status = status;
    }
    bool WaitIdle() {
        return vitest::WaitFor([&] { return m_manager->PendingDownloads() == 0; }, 20000);
    }
    bool WaitRequests(size_t n) {
        return vitest::WaitFor([&] { return m_server->RequestCount() >= n; }, 20000);
    }
    std::string File(const char* key) const { return m_root + key + ".rs_svc"; }

    ::TempDir m_dir;
    std::string m_root;
    std::unique_ptr<vitest::held::HttpServer> m_server;
    SmartLevelManager* m_manager = nullptr;
    std::mutex m_lock;
    std::map<std::string, std::string> m_tables;
    int m_status = 200;
    bool m_hold = false;
};

TEST_F(SmartLevel, CellKeysAndTableLookups) {
    EXPECT_EQ("X_12Y_67", SmartLevelManager::CellKey(12345, 67890, 1000));
    // Unsigned quotients: -1 is 4294967295.
    EXPECT_EQ("X_4294967Y_0", SmartLevelManager::CellKey(-1, 5, 1000));

    struct Case {
        const char* name;
        std::vector<Entry> entries;
        int x, y, level;
    };
    const Case cases[] = {
        {"empty table", {}, 10, 20, -1},
        {"one entry", {{15, 10, {{1, 2}}}}, 10, 20, 15},
        {"the first entry holding the pair wins", {{15, 10, {{1, 2}}}, {17, 10, {{1, 2}}}}, 12, 25, 15},
        {"a divisor of 0 or less is skipped", {{14, 0, {{1, 2}}}, {13, -10, {{-1, -2}}}, {16, 10, {{1, 2}}}}, 10, 20,
         16},
        {"signed quotients", {{12, 10, {{-1, -2}}}}, -15, -25, 12},
        {"no entry holds the pair", {{15, 10, {{1, 2}}}}, 30, 20, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.path() + "/probe.rs_svc";
        std::ofstream(path, std::ios::binary) << smartlevel::Table(c.entries);
        std::vector<_tavmo_vi::RoaringMap> table;
        ASSERT_TRUE(_tavmo_vi::loadRoaringFromFile(path.c_str(), table));
        EXPECT_EQ(c.level, SmartLevelManager::findLevelInRoaringMap(c.x, c.y, table));
    }
}

TEST_F(SmartLevel, AMissingCellIsAskedOnceAndThenAnsweredFromItsTable) {
    // Grid 1000: (12345, 67890) lies in X_12Y_67; pairs of divisor 100.
    Table(12345, smartlevel::Table({{9, 100, {{5, 5}}}, {16, 100, {{123, 678}}}, {17, 100, {{123, 678}}}}));
    Hold(true);
    EXPECT_EQ(-1, m_manager->GetScaleLevel(12345, 67890));
    ASSERT_TRUE(WaitRequests(1));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(-1, m_manager->GetScaleLevel(12345 + i % 7, 67890));
    EXPECT_EQ(1u, m_server->RequestCount());
    const std::string path = m_server->requests()[0].path;
    // The newer client domain serves it under "pic/newvector/".
    EXPECT_EQ(0u, path.find("/pic/newvector/smart_level/?x=12345&y=67890&version=3&")) << path;
    EXPECT_NE(std::string::npos, path.find("ctm=")) << "common parameters: " << path;
    EXPECT_EQ(std::string::npos, path.find("&&")) << path;

    m_server->Release();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(FileExists(File("X_12Y_67")));
    EXPECT_EQ(16, m_manager->GetScaleLevel(12345, 67890));
    EXPECT_EQ(1, m_manager->LoadedCells());
    // The same through a controller, which asks the table init installed.
    CVMapControl* control = VNew<CVMapControl>(1, __FILE__, __LINE__);
    ASSERT_NE(nullptr, control);
    EXPECT_EQ(16, static_cast<IVMapbaseInterface*>(control)->GetScaleLevel(12399, 67899));
    EXPECT_EQ(-1, control->GetScaleLevel(12500, 67500)) << "(125, 675) is in no entry";
    CVMapControl::RemoveMapControl(control);
    EXPECT_EQ(1u, m_server->RequestCount());
}

TEST_F(SmartLevel, AnEmptyTableAnswersFromMemoryWithoutAskingAgain) {
    // A length word of 32: a valid, empty table.
    std::string empty;
    smartlevel::PutWord(empty, 32);
    std::ofstream(File("X_1Y_2"), std::ios::binary) << empty;
    EXPECT_EQ(-1, m_manager->GetScaleLevel(1500, 2500));
    EXPECT_EQ(1, m_manager->LoadedCells());
    EXPECT_EQ(-1, m_manager->GetScaleLevel(1999, 2000));
    EXPECT_EQ(0, m_manager->PendingDownloads());
    EXPECT_EQ(0u, m_server->RequestCount());
}

TEST_F(SmartLevel, UnconfiguredManagersAnswerMinusOneWithoutAsking) {
    m_manager->UpdateVersion(0, 3);
    EXPECT_EQ(-1, m_manager->GetScaleLevel(12345, 67890));
    EXPECT_EQ(0, m_manager->PendingDownloads());
    m_manager->UpdateVersion(1000, 3);
    CZVDBServiceHosts::Set(kNewDomainHost, CVString());
    EXPECT_EQ(-1, m_manager->GetScaleLevel(12345, 67890));
    EXPECT_EQ(0, m_manager->PendingDownloads());
    EXPECT_EQ(0u, m_server->RequestCount());
}

TEST_F(SmartLevel, RefusedFilesAreDeletedAndAskedForAgainAfterThirtySeconds) {
    Table(12345, smartlevel::Table({{16, 100, {{123, 678}}}}, true));
    EXPECT_EQ(-1, m_manager->GetScaleLevel(12345, 67890));
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(FileExists(File("X_12Y_67")));
    // The clocks stand still from here: only Advance moves them.
    _tavmo_vi::CVTestClock::Freeze();
    // The digest is wrong: the file goes on its first load.
    EXPECT_EQ(-1, m_manager->GetScaleLevel(12345, 67890));
    EXPECT_FALSE(FileExists(File("X_12Y_67")));
    Table(12345, smartlevel::Table({{16, 100, {{123, 678}}}}));
    _tavmo_vi::CVTestClock::Advance(29999);
    EXPECT_EQ(-1, m_manager->GetScaleLevel(12345, 67890));
    EXPECT_EQ(0, m_manager->PendingDownloads());
    EXPECT_EQ(1u, m_server->RequestCount());
    _tavmo_vi::CVTestClock::Advance(1);
    EXPECT_EQ(-1, m_manager->GetScaleLevel(12345, 67890));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(2u, m_server->RequestCount());
    EXPECT_EQ(16, m_manager->GetScaleLevel(12345, 67890));
}

TEST_F(SmartLevel, OnlyStatusesTwoHundredAndTwoHundredSixStore) {
    struct Case {
        int status;
        bool stored;
    } const cases[] = {{404, false}, {500, false}, {200, true}, {206, true}};
    int x = 12345;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        x += 1000;
        Table(x, smartlevel::Table({{15, 100, {{x / 100, 678}}}}));
        Status(c.status);
        const size_t before = m_server->RequestCount();
        EXPECT_EQ(-1, m_manager->GetScaleLevel(x, 67890));
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(before + 1, m_server->RequestCount());
        const std::string key = SmartLevelManager::CellKey(x, 67890, 1000);
        EXPECT_EQ(c.stored, FileExists(File(key.c_str())));
        EXPECT_FALSE(FileExists(m_root + key + ".rs_seg"));
        EXPECT_EQ(c.stored ? 15 : -1, m_manager->GetScaleLevel(x, 67890));
        // A refused cell is not asked again at once.
        EXPECT_EQ(0, m_manager->PendingDownloads());
    }
}

TEST_F(SmartLevel, AReplyLandsOnlyInTheFileOfTheCellItWasAskedFor) {
    Table(12345, smartlevel::Table({{15, 100, {{123, 678}}}}));
    Table(22345, smartlevel::Table({{18, 100, {{223, 678}}}}));
    Hold(true);
    EXPECT_EQ(-1, m_manager->GetScaleLevel(12345, 67890));
    ASSERT_TRUE(WaitRequests(1));
    // B is asked while A's reply is held.
    EXPECT_EQ(-1, m_manager->GetScaleLevel(22345, 67890));
    EXPECT_EQ(2, m_manager->PendingDownloads());
    m_server->ReleaseOne();
    ASSERT_TRUE(WaitRequests(2));
    EXPECT_EQ(std::string::npos, m_server->requests()[0].path.find("x=22345"));
    EXPECT_NE(std::string::npos, m_server->requests()[1].path.find("x=22345"));
    EXPECT_TRUE(vitest::WaitFor([&] { return FileExists(File("X_12Y_67")); }));
    EXPECT_FALSE(FileExists(File("X_22Y_67")));
    m_server->ReleaseOne();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(smartlevel::Table({{15, 100, {{123, 678}}}}), ReadBytes(File("X_12Y_67")));
    EXPECT_EQ(smartlevel::Table({{18, 100, {{223, 678}}}}), ReadBytes(File("X_22Y_67")));
    EXPECT_EQ(15, m_manager->GetScaleLevel(12345, 67890));
    EXPECT_EQ(18, m_manager->GetScaleLevel(22345, 67890));
}

TEST_F(SmartLevel, EventsOfOtherRequestsAreIgnoredAndStatusZeroStoresNothing) {
    Table(12345, smartlevel::Table({{15, 100, {{123, 678}}}}));
    Hold(true);
    EXPECT_EQ(-1, m_manager->GetScaleLevel(12345, 67890));
    ASSERT_TRUE(WaitRequests(1));
    const unsigned running = m_manager->RunningRequest();
    ASSERT_NE(0u, running);
    _tavmo_vi::vi_map::tag_MessageExtParam ext;
    ext.requestType = SmartLevelManager::kRequestType;
    std::string table = smartlevel::Table({{15, 100, {{123, 678}}}});
    struct Case {
        const char* name;
        void* client;
        int type;
        unsigned id;
    } const cases[] = {
        {"another request id", m_manager->Client(), SmartLevelManager::kRequestType, running + 1},
        {"another request type", m_manager->Client(), 18, running},
        {"another client", nullptr, SmartLevelManager::kRequestType, running},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ext.requestType = c.type;
        ext.requestId = c.id;
        EXPECT_EQ(1, m_manager->Update(c.client, SmartLevelManager::kEventDone, &table[0],
                                       static_cast<unsigned>(table.size()), ext));
        EXPECT_EQ(running, m_manager->RunningRequest());
        EXPECT_FALSE(FileExists(File("X_12Y_67")));
    }
    // The end of its own request while no reply head came (status 0).
    ext.requestType = SmartLevelManager::kRequestType;
    ext.requestId = running;
    EXPECT_EQ(1, m_manager->Update(m_manager->Client(), SmartLevelManager::kEventDone, &table[0],
                                   static_cast<unsigned>(table.size()), ext));
    EXPECT_EQ(0, m_manager->PendingDownloads());
    EXPECT_FALSE(FileExists(File("X_12Y_67")));
    EXPECT_FALSE(FileExists(m_root + "X_12Y_67.rs_seg"));
    m_server->Release();
    // Asked again only after 30 s.
    EXPECT_EQ(-1, m_manager->GetScaleLevel(12345, 67890));
    EXPECT_EQ(0, m_manager->PendingDownloads());
    Hold(false);
    _tavmo_vi::CVTestClock::Advance(SmartLevelManager::kRetryMs);
    EXPECT_EQ(-1, m_manager->GetScaleLevel(12345, 67890));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(15, m_manager->GetScaleLevel(12345, 67890));
}

TEST_F(SmartLevel, UpdateVersionForgetsTablesAndAsksWithTheNewVersion) {
    Table(12345, smartlevel::Table({{15, 100, {{123, 678}}}}));
    EXPECT_EQ(-1, m_manager->GetScaleLevel(12345, 67890));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(15, m_manager->GetScaleLevel(12345, 67890));
    m_manager->UpdateVersion(1000, 4);
    EXPECT_FALSE(FileExists(File("X_12Y_67")));
    EXPECT_EQ(0, m_manager->LoadedCells());
    // Without the newer domain the vector service's own address serves.
    _tavmo_vi::vi_map::CVHttpClient::SetNewDomainEnable(0);
    EXPECT_EQ(-1, m_manager->GetScaleLevel(12345, 67890));
    _tavmo_vi::vi_map::CVHttpClient::SetNewDomainEnable(1);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(2u, m_server->RequestCount());
    EXPECT_EQ(0u, m_server->requests()[1].path.find("/smart_level/?x=12345&y=67890&version=4&"));
    EXPECT_EQ(15, m_manager->GetScaleLevel(12345, 67890));
}

TEST_F(SmartLevel, ADownloadOfTheOldVersionStoresNothing) {
    Table(12345, smartlevel::Table({{15, 100, {{123, 678}}}}));
    Hold(true);
    EXPECT_EQ(-1, m_manager->GetScaleLevel(12345, 67890));
    ASSERT_TRUE(WaitRequests(1));
    m_manager->UpdateVersion(1000, 5);
    EXPECT_EQ(0, m_manager->PendingDownloads());
    m_server->Release();
    Hold(false);
    // The new version's request goes out; only its reply is stored.
    EXPECT_EQ(-1, m_manager->GetScaleLevel(12345, 67890));
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(2u, m_server->RequestCount());
    EXPECT_EQ("5", QueryValue(m_server->requests()[1].path, "version"));
    EXPECT_EQ(15, m_manager->GetScaleLevel(12345, 67890));
}
