// The traffic sub-engine over the real data engine facade and the local data
// service (dataservice.py --packages: "grid_ext/?qt=vtra" answers one unit
// a key, "?qt=etra" a city's events file). The city directory holds city
// 131 (real-time traffic and events) over the whole test area.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cJSON.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../traffic/traffic_support.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/dataengine/query/ZVDEQuery.h"
#include "app/map/basemap/vectordata/ZVDBReqContext.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vmap/traffic/ZVDEDataITS.h"
#include "support/vitest/data_service.h"
#include "support/vitest/journal.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

namespace trafficset {

using namespace _tavmo_framework;
using traffictest::ReadAll;
using traffictest::WriteAll;

constexpr int kCity = 131;

// One GET the service logged.
struct Get {
    std::string query;
    int status = 0;
    std::vector<std::string> keys;  // "c" of a vtra request
};

inline std::vector<std::string> Split(const std::string& text, char bar) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string s; std::getline(in, s, bar);)
        if (!s.empty()) out.push_back(s);
    return out;
}

inline std::string Param(const std::string& query, const std::string& name) {
    for (const std::string& kv : Split(query, '&'))
        if (kv.rfind(name + "=", 0) == 0) return kv.substr(name.size() + 1);
    return "";
}

// Counts 65289 (21, 0) of the bus; a posted marker flushes what came before.
class DataBus : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    ~DataBus() override { _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(this); }
    int Update(void*, unsigned int id, unsigned int a1, int a2) override {
        if (id == 65289) seen.Add(a2 == 0 ? a1 : 0);
        return 0;
    }
    int CountAfterFlush() {
        static unsigned marker = 7000;
        unsigned const mine = ++marker;
        _tavmo_vi::vi_map::CVMsg::PostMessage(65289, mine, 0, nullptr);
        vitest::WaitFor([&] {
            for (unsigned v : seen.Copy())
                if (v == mine) return true;
            return false;
        });
        int n = 0;
        for (unsigned v : seen.Take()) n += v == 21;
        return n;
    }
    vitest::Journal<unsigned> seen;
};

class TrafficSet : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CVComServer::InitComServer();
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
        ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::GlobalInit());
    }

    void SetUp() override {
        _tavmo_vi::CVTestClock::Reset();
        m_root = m_dir.Path();
        for (const char* d : {"cfg", "style", "idr", "vmp", "vmp/h", "tmp", "import", "past", "service",
                              "service/vtra", "service/etra"})
            mkdir((m_root + d).c_str(), 0755);
        const std::string src = traffictest::Root();
        WriteAll(m_root + "dir.json",
                 "{\"fver\":4000,\"dver\":17,\"records\":[{\"i\":131,\"n\":\"test city\",\"p\":\"testcity\",\"h\":"
                 "\"t\",\"l\":11,\"x\":5,\"y\":6,\"v\":3,\"s\":1000,\"bl\":-1000000,\"bt\":1000000,\"br\":1000000,"
                 "\"bb\":-1000000,\"its\":3,\"dom\":0,\"cl\":2}]}");
        ASSERT_EQ(0, std::system(("python3 '" + src + "/tools/citygen/citygen.py' cfg DVDirectory --json \"$(cat '" +
                                  m_root + "dir.json')\" --out '" + m_root + "cfg/'")
                                     .c_str()));
        vitest::StartServiceChild({"python3", src + "/tools/dataservice/dataservice.py", "--packages",
                                   m_root + "service/", "--log", m_root + "service.log"},
                                  "", m_pid, m_port);
        ASSERT_GT(m_port, 0);
        const CVString host(("http://127.0.0.1:" + std::to_string(m_port)).c_str());
        for (auto h : {kVectorServiceHost, kTrafficServiceHost, kNewDomainHost}) CZVDBServiceHosts::Set(h, host);
        ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::AttachAllMsgsObserver(&m_bus));
        m_ctx = std::make_shared<CZVDBReqContext>();
        CZVDBReqContext::SetCurrentContext(m_ctx);
        CVComServer::ComRegist(CVString(CZVDEQuery::kClassId), &IVMapDataengineFactory::CreateInstance);
        void* out = nullptr;
        CVComServer::ComCreateInstance(CVString(CZVDEQuery::kClassId), CVString(CZVDEQuery::kInterfaceId), &out);
        m_engine = static_cast<IVMapDataengineInterface*>(out);
        ASSERT_NE(nullptr, m_engine);
        ASSERT_EQ(1, m_engine->Init(Dir("cfg/"), Dir("style/"), Dir("idr/"), Dir("vmp/h/"), Dir("tmp/"), Dir("past/"),
                                    Dir("import/"), CVSize(1080, 1920), 1, 64 << 20, 32 << 20, 16 << 20, 8 << 20));
        Units(200, "[30, 70]", "[2, 1]", "[40, 60]", "[0, 2]");
    }
    void TearDown() override {
        Switch("its_hold=0");
        if (m_engine) m_engine->Release();
        m_engine = nullptr;
        vitest::StopServiceChild(m_pid);
        for (auto h : {kVectorServiceHost, kTrafficServiceHost, kNewDomainHost}) CZVDBServiceHosts::Set(h, CVString());
        _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(&m_bus);
        CZVDBReqContext::SetCurrentContext(nullptr);
        _tavmo_vi::CVTestClock::Reset();
    }

    CVString Dir(const std::string& sub) const { return CVString((m_root + sub).c_str()); }
    CZVDEQuery* Query() { return static_cast<CZVDEQuery*>(m_engine); }
    CZVDEDataITS* Its() { return static_cast<CZVDEDataITS*>(Query()->GetIts()); }
    CZVIDDataset& Set() { return Its()->Dataset(); }

    // The unit every key is answered with: two lines (0,0)-(100,0)-(100,100)
    // of road length 200 at level 18 scaled to the data level `level`, with
    // the two (end share, state) lists; set style 40.
    void Units(int length, const std::string& shares1, const std::string& states1, const std::string& shares2,
               const std::string& states2) {
        const std::string line = "road_line { view_mask: 255 point_data: \"\\x00\\x00\\xc8\\x00\\x00\\xc8\" "
                                 "width_codes: \"\\x00\\x00\" length: " +
                                 std::to_string(length) + " }";
        for (const char* part : {"state", "shape"}) {
            // Layer type 31 holds road lines, 32 their states.
            const std::string type = std::string(part) == "shape" ? "31" : "32";
            const std::string text = "data_version: 5\ncity_type_info { city_type: 131 status_version: 77 }\n"
                                     "geo_layer { type: " + type + " precision: 100 object_set { feature_id: 40\n"
                                     "  object { " + line + " road_status { end_percent: " + shares1 +
                                     " status: " + states1 + " } }\n  object { " + line +
                                     " road_status { end_percent: " + shares2 + " status: " + states2 + " } }\n} }\n";
            WriteAll(m_root + "unit.txtpb", text);
            const std::string bytes = traffictest::TrafficGen(m_root, "record --text '" + m_root + "unit.txtpb'");
            ASSERT_GT(bytes.size(), 16u);
            WriteAll(m_root + "service/vtra/" + part + ".bin", bytes);
        }
    }
    void Switch(const std::string& query) {
        const std::string cmd =
            "curl -s -o /dev/null 'http://127.0.0.1:" + std::to_string(m_port) + "/ctl?" + query + "'";
        ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
    }
    // The traffic GETs so far (arrivals of held requests have status 0).
    std::vector<Get> Gets(const char* qt = "qt=vtra") {
        std::vector<Get> out;
        const std::string text = ReadAll(m_root + "service.log");
        for (const std::string& line : Split(text, '\n')) {
            cJSON* j = cJSON_Parse(line.c_str());
            if (!j) continue;
            const cJSON* q = cJSON_GetObjectItem(j, "query");
            if (cJSON_IsString(q) && std::string(q->valuestring).find(qt) != std::string::npos) {
                Get g;
                g.query = q->valuestring;
                g.status = cJSON_GetObjectItem(j, "status")->valueint;
                g.keys = Split(Param(g.query, "c"), ',');
                out.push_back(g);
            }
            cJSON_Delete(j);
        }
        return out;
    }
    // Answered traffic GETs (held arrivals left out).
    std::vector<Get> Answered(const char* qt = "qt=vtra") {
        std::vector<Get> out;
        for (const Get& g : Gets(qt))
            if (g.status != 0) out.push_back(g);
        return out;
    }
    bool WaitAnswered(size_t n, const char* qt = "qt=vtra") {
        return vitest::WaitFor([&] { return Answered(qt).size() >= n; }, 30000);
    }
    // Until the dataset has handled n completed replies (their follow-ups sent).
    bool WaitDone(int n) {
        return vitest::WaitFor([&] { return Set().Completions() >= n; }, 30000);
    }
    // Held requests that arrived (logged with status 0).
    size_t Arrivals() { return Gets().size() - Answered().size(); }
    // Until n held requests arrived.
    bool WaitHeld(size_t n) {
        return vitest::WaitFor([&] { return Arrivals() >= n; }, 30000);
    }
    static std::vector<CZVDBID*> Ptrs(CVArray<CZVDBID>& ids, std::vector<int> const& at) {
        std::vector<CZVDBID*> out;
        for (int i : at) out.push_back(&ids[i]);
        return out;
    }

    static std::string Key(const CZVDBID& id) {
        CVString k;
        id.GetMapRID(k);
        return traffictest::Narrow(k);
    }
    static tagQuadrangle View(int l, int b, int r, int t) { return {l, b, l, t, r, t, r, b}; }
    int IdSet(tagQuadrangle q, CVArray<CZVDBID>& ids, int level = 15, int request = 1) {
        ids.RemoveAll();
        return m_engine->GetIDSet(ZVDE_QUERY_ITS, static_cast<unsigned short>(level), &q, ids, request, nullptr, 0,
                                  nullptr);
    }

    traffictest::TempDir m_dir;
    std::string m_root;
    pid_t m_pid = 0;
    int m_port = 0;
    DataBus m_bus;
    std::shared_ptr<CZVDBReqContext> m_ctx;
    IVMapDataengineInterface* m_engine = nullptr;
};

}  // namespace trafficset
