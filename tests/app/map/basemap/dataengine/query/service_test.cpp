#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/dataengine/common/ZVMDID.h"
#include "app/map/basemap/dataengine/query/ZVMDBinaryPackage.h"
#include "service_support.h"
#include "support/vitest/text.h"

using namespace _tavmo_framework;
using unittest::DataService;
using unittest::UnitDir;

namespace {

struct Fetch {
    std::string body;
    long status = 0;
    CURLcode code = CURLE_OK;
    // Fed every chunk as it arrives (may be null).
    CZVMDBinaryPackage* package = nullptr;
    int earlyUnits = 0;  // chunks after which new units were complete
};

size_t OnData(char* data, size_t size, size_t n, void* user) {
    Fetch* f = static_cast<Fetch*>(user);
    f->body.append(data, size * n);
    if (f->package) {
        f->package->Read(f->body.data(), static_cast<unsigned>(f->body.size()), nullptr);
        if (f->package->IsHaveReadedData()) ++f->earlyUnits;
    }
    return size * n;
}

Fetch Get(const std::string& url, const char* range = nullptr, CZVMDBinaryPackage* package = nullptr) {
    Fetch f;
    f.package = package;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    if (range) curl_easy_setopt(curl, CURLOPT_RANGE, range);
    f.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &f.status);
    curl_easy_cleanup(curl);
    return f;
}

class LocalDataService : public unittest::UnitDirSuite {
protected:
    void SetUp() override {
        g_FormatVersion.store(4000);
        std::vector<CZVDBID> all = unittest::ViewIds();
        ASSERT_EQ(48u, all.size());
        m_ids.assign(all.begin() + 36, all.end());  // the last has no unit
    }
    void TearDown() override {
        CZVDBServiceHosts::Set(kVectorServiceHost, CVString());
        CZVDBServiceHosts::Set(kNewDomainHost, CVString());
    }

    // The engine's request URL of the twelve ids, against service.
    std::string Url(const DataService& service) {
        // Either domain's path, as the new-domain flag chooses.
        EXPECT_TRUE(CZVDBServiceHosts::Set(kVectorServiceHost, CVString(service.Host().c_str())));
        EXPECT_TRUE(CZVDBServiceHosts::Set(kNewDomainHost, CVString(service.Host().c_str())));
        CVString rids, versions;
        for (const CZVDBID& id : m_ids) {
            CVString rid;
            id.GetMapRID(rid);
            if (!rids.IsEmpty()) {
                rids += ",";
                versions += ",";
            }
            rids += rid;
            versions += "0";
        }
        CZVDBUrl builder;
        CVString url;
        EXPECT_EQ(1, builder.GetMapBlockUnit(url, rids, versions, 0));
        return vitest::Narrow(url);
    }

    std::vector<CZVDBID> m_ids;
};

TEST_F(LocalDataService, EngineUrlReturnsAReplyReadCompletely) {
    DataService service(s_units->Path());
    ASSERT_GT(service.Port(), 0);
    std::string url = Url(service);
    Fetch whole = Get(url);
    ASSERT_EQ(CURLE_OK, whole.code);
    ASSERT_EQ(200, whole.status);
    CZVMDBinaryPackage package;
    package.SetRequest(m_ids.data(), 12);
    package.Read(whole.body.data(), static_cast<unsigned>(whole.body.size()), nullptr);
    EXPECT_EQ(12, package.GetCompleteCount());
    for (int i = 0; i < 12; ++i) {
        unsigned length = 0;
        EXPECT_EQ(i != 11, package.GetUnit(i, length) != nullptr) << i;
    }
    EXPECT_EQ(-1, package.GetEntryLength(11));

    Fetch ranged = Get(url, "100-");
    ASSERT_EQ(CURLE_OK, ranged.code);
    EXPECT_EQ(206, ranged.status);
    EXPECT_EQ(whole.body.substr(100), ranged.body);
}

TEST_F(LocalDataService, StreamedChunksYieldUnitsBeforeTheEnd) {
    DataService service(s_units->Path(), {"--chunk", "1024", "--pause-ms", "5"});
    ASSERT_GT(service.Port(), 0);
    CZVMDBinaryPackage package;
    package.SetRequest(m_ids.data(), 12);
    Fetch f = Get(Url(service), nullptr, &package);
    ASSERT_EQ(CURLE_OK, f.code);
    EXPECT_EQ(12, package.GetCompleteCount());
    EXPECT_GT(f.earlyUnits, 1);
}

TEST_F(LocalDataService, CutConnectionLeavesOnlyWholeUnits) {
    DataService service(s_units->Path(), {"--cut-after", "3000"});
    ASSERT_GT(service.Port(), 0);
    CZVMDBinaryPackage package;
    package.SetRequest(m_ids.data(), 12);
    Fetch f = Get(Url(service), nullptr, &package);
    EXPECT_NE(CURLE_OK, f.code);
    EXPECT_LE(f.body.size(), 3000u);
    EXPECT_GT(package.GetCompleteCount(), 0);
    EXPECT_LT(package.GetCompleteCount(), 12);
}

}  // namespace
