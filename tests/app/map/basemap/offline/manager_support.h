// Shared by the offline city manager suites: the data source over a scratch
// root whose city directory has the whole country (1, "quanguo"), a
// province (2) with cities 5 ("city5") and 6 ("city6"), and 9999
// ("world"); the local data service over root/service/ answering the
// version queries and serving citygen packages as <id>.dat; a recorder of
// message 65289.
//
// Threads: the test thread; the recorder from any thread.
#pragma once

#include <cJSON.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/offline/ZVMDOffline.h"
#include "app/map/basemap/offline/data_messages.h"
#include "app/map/basemap/offline/data_vmp_support.h"
#include "app/comserver/VComServer.h"
#include "support/vitest/data_service.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VUrlUtility.h"
#include "vi/vos/VUtf8.h"

namespace managertest {

using datacfgtest::Citygen;
using datacfgtest::Quote;
using datacfgtest::ReadFile;
using datacfgtest::WriteFile;

using Bus = offlinetest::DataMessages;

inline std::string City(int id, const std::string& p, int size, const std::string& children = "") {
    return "{\"i\":" + std::to_string(id) + ",\"n\":\"" + p + " name\",\"p\":\"" + p +
           "\",\"h\":\"h\",\"l\":11,\"x\":5,\"y\":6,\"v\":3,\"s\":" + std::to_string(size) +
           ",\"bl\":12900000,\"bt\":4865536,\"br\":12965536,\"bb\":4800000,\"its\":1,\"dom\":0,\"cl\":2" +
           (children.empty() ? "" : ",\"c\":[" + children + "]") + "}";
}

// A citygen package of city id and version over the data source's place.
inline std::string PackageSpec(int id, int version) {
    return "{\"city\": " + std::to_string(id) + ", \"version\": " + std::to_string(version) +
           R"(, "index_bound": [12900000, 4800000, 12965536, 4865536], "min_level": 11, "max_level": 17,
        "layers": [{"data_level": 15, "span": 7, "dims": [1, 1, 1, 1, 2, 2, 2, 2]}],
        "units": {"seeds": 3, "objects": )" +
           std::to_string(4 + id % 5) + "}}";
}

class ManagerFixture : public vmptest::SourceFixture {
protected:
    static void SetUpTestSuite() {
        CVComServer::InitComServer();
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
        _tavmo_vi::vi_map::CVMsg::GlobalInit();
        _tavmo_vi::CVUrlUtility::SetSignKey("offline-manager-test");
    }
    static void TearDownTestSuite() { _tavmo_vi::CVUrlUtility::SetSignKey(""); }

    void SetUp() override {
        SourceFixture::SetUp();
        mkdir(Path("service").c_str(), 0755);
        ASSERT_TRUE(Citygen("cfg DVDirectory --json " +
                            Quote("{\"dver\":1,\"records\":[" + City(1, "quanguo", 3000) + "," +
                                  City(2, "province", 0, City(5, "city5", 2000) + "," + City(6, "city6", 2000)) +
                                  "," + City(9999, "world", 1000) + "]}") +
                            " --out " + Quote(Path("cfg"))));
        const std::string src = std::getenv("VI_SOURCE_DIR") ? std::getenv("VI_SOURCE_DIR") : "";
        vitest::StartServiceChild({"python3", src + "/tools/dataservice/dataservice.py", "--packages",
                                   Path("service/"), "--log", Path("service.log")},
                                  "", m_pid, m_port);
        ASSERT_GT(m_port, 0);
        const CVString host(("http://127.0.0.1:" + std::to_string(m_port)).c_str());
        for (_tavmo_framework::EZVDBEndpoint e : kHosts) ASSERT_TRUE(_tavmo_framework::CZVDBServiceHosts::Set(e, host));
        ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::AttachMsgObserver(65289, &m_bus));
    }
    void TearDown() override {
        m_source.reset();
        _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(&m_bus);
        for (_tavmo_framework::EZVDBEndpoint e : kHosts) _tavmo_framework::CZVDBServiceHosts::Set(e, CVString());
        vitest::StopServiceChild(m_pid);
        SourceFixture::TearDown();
    }

    // The package of city id served as service/<id>.dat (made once per run).
    void Serve(int id, int version = 1) {
        static std::vector<std::pair<std::string, std::string>> made;
        const std::string spec = PackageSpec(id, version);
        for (const auto& m : made) {
            if (m.first == spec) {
                WriteFile(Path("service/" + std::to_string(id) + ".dat"), m.second);
                return;
            }
        }
        const std::string out = Path("service/" + std::to_string(id) + ".dat");
        ASSERT_TRUE(Citygen("dat --json " + Quote(spec) + " --out " + Quote(out) +
                            " --unit-key unit-key --block-key block-key"));
        made.emplace_back(spec, ReadFile(out));
    }
    // Switches of the service (name=value&...).
    void Switch(const std::string& query) {
        const std::string cmd =
            "curl -s -o /dev/null 'http://127.0.0.1:" + std::to_string(m_port) + "/ctl?" + query + "'";
        ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
    }
    // Query strings of the service's log whose query holds what.
    std::vector<std::string> Logged(const std::string& what, std::vector<std::string>* ranges = nullptr) {
        std::vector<std::string> out;
        const std::string text = ReadFile(Path("service.log"));
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            cJSON* j = cJSON_Parse(text.substr(at, end - at).c_str());
            at = end + 1;
            if (!j) continue;
            const cJSON* q = cJSON_GetObjectItem(j, "query");
            const cJSON* r = cJSON_GetObjectItem(j, "Range");
            if (cJSON_IsString(q) && std::string(q->valuestring).find(what) != std::string::npos) {
                out.push_back(q->valuestring);
                if (ranges) ranges->push_back(cJSON_IsString(r) ? r->valuestring : "");
            }
            cJSON_Delete(j);
        }
        return out;
    }

    _tavmo_framework::CZVMDOffline& Manager() { return m_source->OfflineForTest(); }
    int Act(int action, int value) { return m_source->OnCommand(static_cast<EZVDBAction>(action), &value, nullptr); }

    _tavmo_framework::CZVDCUserdatRecord Record(int id) {
        CVMutexLock lock(m_cfg.m_userdat.mutex);
        _tavmo_framework::CZVDCUserdatRecord* r = m_cfg.m_userdat.GetAt(id);
        return r ? *r : _tavmo_framework::CZVDCUserdatRecord();
    }
    bool Has(int id) {
        CVMutexLock lock(m_cfg.m_userdat.mutex);
        return m_cfg.m_userdat.GetAt(id) != nullptr;
    }
    int State(int id) { return Record(id).local.state; }
    // What a failed wait shows: city states, the queue, each slot.
    std::string Why(std::initializer_list<int> ids) {
        std::string out = "states:";
        for (int id : ids) out += " " + std::to_string(id) + "=" + std::to_string(State(id));
        _tavmo_framework::CZVMDOfflineNet& net = Manager().Net();
        out += "; queued " + std::to_string(net.GetQueue().GetSize());
        for (int i = 0; i < net.GetClientCount(); ++i) {
            _tavmo_framework::CZVMDOfflineNet::NetClient_s* slot = net.GetClient(i);
            CVMutexLock lk(slot->m_mutex);
            out += "; slot " + std::to_string(i) + (slot->IsBusy() ? " busy" : " idle") + " req " +
                   std::to_string(slot->m_nRequestId) + " type " + std::to_string(slot->m_mission.m_nType) + " " +
                   _tavmo_vi::VUtf8(slot->m_mission.m_strName);
        }
        return out + "\n" + ReadFile(Path("service.log"));
    }
    bool WaitState(int id, int state, int ms = 30000) {
        return vitest::WaitFor([&] { return State(id) == state; }, ms);
    }
    // Puts a record straight into the store (and saves it).
    void Put(const _tavmo_framework::CZVDCUserdatRecord& r) {
        CVMutexLock lock(m_cfg.m_userdat.mutex);
        m_cfg.m_userdat.Add(r);
        m_cfg.m_userdat.Save();
    }
    // A city downloading its map package of bytes from version 0 to 1.
    static _tavmo_framework::CZVDCUserdatRecord Downloading(int id, const char* lp, int bytes) {
        _tavmo_framework::CZVDCUserdatRecord r;
        r.local.cityId = r.server.cityId = id;
        r.local.packageName = r.server.packageName = CVString(lp);
        r.local.name = r.server.name = CVString(lp);
        r.local.currentVersion = 1;
        r.server.version = 1;
        r.local.size = r.local.patchSize = bytes;
        r.local.state = 2;
        r.format = 4000;
        return r;
    }

    static constexpr _tavmo_framework::EZVDBEndpoint kHosts[] = {
        _tavmo_framework::kOfflinePackageHost, _tavmo_framework::kClientServiceHost,
        _tavmo_framework::kNewDomainHost, _tavmo_framework::kOfflineSearchHost, _tavmo_framework::kVectorFileHost};
    Bus m_bus;
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace managertest
