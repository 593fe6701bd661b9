// The info-bar suites' helpers: replies written by tools/dataservice/bargen.py,
// the data service in its package mode (bar and indoor-guide routes), a bus
// watch for 65289/105 and a store opened in a temporary directory.
//
// Threads: the test thread; the bus watch is fed on the bus thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/vmap/infobar/ZVDEBarDataTMP.h"
#include "support/vitest/command.h"
#include "support/vitest/data_service.h"
#include "support/vitest/journal.h"
#include "support/vitest/text.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VZVDBBuffer.h"
#include "vi/vos/storage/temp_dir.h"

namespace bartest {

constexpr char kSignKey[] = "bar-test-key";

inline std::string Source() {
    const char* src = std::getenv("VI_SOURCE_DIR");
    return src ? src : "";
}

inline std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A framed reply of bargen.py for spec (JSON) and its options.
inline std::string MakeReply(const std::string& spec, const std::string& options = "") {
    ::TempDir dir;
    const std::string out = dir / "reply.bin";
    vitest::CommandOutput("python3 " + Quote(Source() + "/tools/dataservice/bargen.py") + " " + Quote(out) +
                          " --json " + Quote(spec) + " " + options);
    std::string bytes = ReadFileBytes(out);
    EXPECT_FALSE(bytes.empty()) << spec;
    return bytes;
}

// python3 evaluating expr over the lines of stdin: one answer line.
inline std::string Python(const std::string& program, const std::string& input) {
    ::TempDir dir;
    WriteFileBytes(dir / "in", input);
    return vitest::CommandAnswer("python3 -c " + Quote(program) + " < " + Quote(dir / "in"));
}

struct Posted {
    unsigned id, a1;
    int a2;
};

// Every 65289 message the bus delivers.
class BarBus : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    BarBus() { _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(65289, this); }
    ~BarBus() override { _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(this); }
    int Update(void*, unsigned int id, unsigned int a1, int a2) override {
        if (id == 65289) seen.Add({id, a1, a2});
        return 0;
    }
    // Posts a marker and waits for it; then the count of (105, 1) seen.
    int BarCount() {
        static unsigned marker = 7000;
        const unsigned mine = ++marker;
        _tavmo_vi::vi_map::CVMsg::PostMessage(65289, mine, 0, nullptr);
        vitest::WaitFor([&] {
            for (const Posted& p : seen.Copy())
                if (p.a1 == mine) return true;
            return false;
        });
        int n = 0;
        for (const Posted& p : seen.Take()) n += p.a1 == 105 && p.a2 == 1;
        return n;
    }
    vitest::Journal<Posted> seen;
};

// The runtime (registry, socket thread, bus), the sign key, service hosts
// and a store of the configured info-bar version 7 in a temporary directory.
class BarStoreSuite : public ::testing::Test {
protected:
    void SetUp() override {
        _tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_URL_SIGN_KEY, kSignKey);
        CVComServer::UnitComServer();
        CVComServer::InitComServer();
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
        ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::GlobalInit());
        m_bus = std::make_unique<BarBus>();
        m_cfg = VNEW(_tavmo_framework::CZVDEDataCfg);
        m_cfg->m_version.local.bardataver = 7;
        m_live = CVMem::LiveBlocks();
    }
    void TearDown() override {
        m_store.reset();
        m_service.reset();
        m_bus.reset();
        VDelete(m_cfg);
        for (int i = 0; i < _tavmo_framework::kEndpointCount; ++i)
            _tavmo_framework::CZVDBServiceHosts::Set(_tavmo_framework::EZVDBEndpoint(i), CVString());
        _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_URL_SIGN_KEY);
        CVComServer::UnitComServer();
    }
    // Starts the service over the test directory and points the hosts at it.
    void StartService() {
        m_service = std::make_unique<vitest::DataService>(
            m_dir.path(), std::vector<std::string>{"--packages", m_dir.path(), "--key", kSignKey});
        ASSERT_GT(m_service->Port(), 0);
        const CVString host(m_service->Host().c_str());
        for (auto e : {_tavmo_framework::kClientServiceHost, _tavmo_framework::kNewDomainHost,
                       _tavmo_framework::kIndoorSearchHost})
            ASSERT_TRUE(_tavmo_framework::CZVDBServiceHosts::Set(e, host));
    }
    void OpenStore() {
        m_store = std::make_unique<_tavmo_framework::CZVDEBarDataTMP>();
        m_store->SetStoreMode(1);
        ASSERT_EQ(1, m_store->Init(CVString((m_dir.path() + "/store/").c_str()), CVString(), m_cfg, &m_buffer, 2,
                                   2000, 1 << 24));
    }
    // The service's log lines (JSON) for requests whose query holds text.
    std::vector<std::string> Logged(const std::string& text) {
        std::vector<std::string> out;
        for (const std::string& line : vitest::CommandLines("cat " + Quote(m_dir / "service.log")))
            if (line.find(text) != std::string::npos) out.push_back(line);
        return out;
    }

    ::TempDir m_dir;
    std::unique_ptr<BarBus> m_bus;
    std::unique_ptr<vitest::DataService> m_service;
    _tavmo_framework::CZVDEDataCfg* m_cfg = nullptr;
    _tavmo_vi::CZVDBBuffer m_buffer;
    std::unique_ptr<_tavmo_framework::CZVDEBarDataTMP> m_store;
    long m_live = 0;
};

}  // namespace bartest
