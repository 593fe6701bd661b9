// The smart scale-level manager against the local data service, its tables
// written by smartlevelgen: a served table answers its level, a spoiled one
// is deleted, a table of another version is never stored.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "app/base/common/VBaseServices.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/vmap/smartlevel/SmartLevelManager.h"
#include "smartlevel_support.h"
#include "support/vitest/data_service.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VTime.h"
#include "vi/vos/storage/temp_dir.h"

using namespace _tavmo_framework;

class SmartLevelService : public ::testing::Test {
protected:
    static void SetUpTestSuite() { smartleveltest::StartServices(); }
    void TearDown() override {
        if (m_manager) m_manager->UpdateVersion(0, 0);
        m_service.reset();
        for (auto h : {kVectorServiceHost, kNewDomainHost}) CZVDBServiceHosts::Set(h, CVString());
        _tavmo_vi::CVTestClock::Reset();
    }
    // Serves grid 1000, version served, the table of cell X_12Y_67 made from scene.
    void Serve(const std::string& scene, int served) {
        const std::string folder = m_dir.path() + "/packages/smart_level/";
        ASSERT_EQ(0, std::system(("mkdir -p '" + folder + "'").c_str()));
        std::ofstream(folder + "tables.json") << "{\"grid\": 1000, \"version\": " << served << "}";
        std::ofstream(m_dir.path() + "/scene.json") << scene;
        ASSERT_EQ(0, std::system(("'" SMARTLEVELGEN_TOOL "' '" + m_dir.path() + "/scene.json' '" + folder +
                                  "X_12Y_67.bin'").c_str()));
        const std::string packages = m_dir.path() + "/packages";
        m_service = std::make_unique<vitest::DataService>(packages, std::vector<std::string>{"--packages", packages});
        ASSERT_TRUE(m_service->Port() > 0);
        for (auto h : {kVectorServiceHost, kNewDomainHost}) CZVDBServiceHosts::Set(h, CVString(m_service->Host().c_str()));
        m_root = m_dir.path() + "/smartLevel" + std::to_string(++m_round) + "/";
        _tavmo_vi::CVTestClock::Reset();
        m_manager = SmartLevelManager::GetInstance();
        ASSERT_NE(nullptr, m_manager);
        ASSERT_EQ(1, m_manager->init(CVString(m_root.c_str()), 1000, 3));
        m_manager->UpdateVersion(1000, 3);
    }
    bool Stored() const {
        struct stat st;
        return stat((m_root + "X_12Y_67.rs_svc").c_str(), &st) == 0;
    }

    ::TempDir m_dir;
    std::string m_root;
    std::unique_ptr<vitest::DataService> m_service;
    SmartLevelManager* m_manager = nullptr;
    int m_round = 0;
};

TEST_F(SmartLevelService, ServedTablesAnswerTheirLevelAndRefusedOnesLeaveNoFile) {
    struct Case {
        const char* name;
        const char* scene;
        int served;  // the version the service has
        int level;   // GetScaleLevel(12345, 67890) once the download ended
        bool stored;
    };
    const Case cases[] = {
        {"a served table; the first entry holding the pair wins",
         R"({"entries": [{"level": 9, "divisor": 100, "pairs": [[5, 5]]},
                         {"level": 16, "divisor": 100, "pairs": [[123, 678]]},
                         {"level": 17, "divisor": 100, "pairs": [[123, 678]]}]})",
         3, 16, true},
        {"a wrong digest: the file is deleted",
         R"({"entries": [{"level": 16, "divisor": 100, "pairs": [[123, 678]]}], "spoiled": true})", 3, -1, false},
        {"another version: 404, nothing stored", R"({"entries": [{"level": 16, "divisor": 100, "pairs": [[123, 678]]}]})",
         4, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.scene, c.served);
        EXPECT_EQ(-1, m_manager->GetScaleLevel(12345, 67890));
        ASSERT_TRUE(vitest::WaitFor([&] { return m_manager->PendingDownloads() == 0; }, 20000));
        EXPECT_EQ(c.level, m_manager->GetScaleLevel(12345, 67890));
        EXPECT_EQ(c.stored, Stored());
        TearDown();
    }
}
