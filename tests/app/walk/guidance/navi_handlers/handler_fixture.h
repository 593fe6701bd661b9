// A running engine whose commands run their handlers, planning through
// FakeSearchEngine against the local planning service on 127.0.0.1, with a
// RecordingSink and the test clock frozen.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/walk/guidance/util/walk_service_hosts.h"
#include "support/vitest/wait.h"
#include "support/walkengine/engine_fixture.h"
#include "support/walkengine/fake_search.h"
#include "support/walkroute/walk_service.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VTime.h"

namespace walk_navi {

class HandlerTest : public ::testing::Test {
protected:
    // Service options of the suite (a plan file or a graph).
    virtual std::vector<std::string> ServiceOptions() {
        return {"--plan", std::string(NAVI_HANDLERS_DIR) + "/mercator.bin", "--protoc", PROTOC_PATH};
    }

    void SetUp() override {
        _tavmo_vi::CVTestClock::Freeze();
        _tavmo_vi::vi_map::CVMsg::GlobalInit();
        CVComServer::InitComServer();
        FakeSearchEngine::Register();
        FakeSearchEngine::ClearUrls();
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_service.reset(new walkroute::WalkService(
            ServiceOptions(), std::string("/tmp/navi_handlers_") + info->name() + "_" + std::to_string(getpid()) + ".log"));
        CWalkServiceHosts::SetHost(CWalkServiceHosts::kNewer, m_service->Base().c_str());
        CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, m_service->Base().c_str());
        m_engine = CNaviEngineGuidanceIF::Create(LogicLayerConfig(m_sink));
        ASSERT_NE(m_engine, nullptr);
        m_sink.SetEngine(m_engine);
        m_peer.reset(new CNaviEngineControlPeer(m_engine));
        m_peer->SetDispatch(true);
        m_sink.SetPeer(m_peer.get());
        ASSERT_EQ(m_engine->Start(), 1);
    }
    void TearDown() override {
        if (m_engine) {
            m_peer->ReleaseThread();
            m_engine->Stop();
            m_sink.SetPeer(nullptr);
            m_peer.reset();
            CNaviEngineGuidanceIF::Release(m_engine);
        }
        m_service.reset();
        CWalkServiceHosts::SetHost(CWalkServiceHosts::kNewer, "");
        CWalkServiceHosts::SetHost(CWalkServiceHosts::kClassic, "");
        CVComServer::UnitComServer();
        _tavmo_vi::CVTestClock::Reset();
    }

    CNaviEngineControl* Engine() { return m_peer->Engine(); }

    // Waits until everything posted before is handled.
    void Drain() {
        _Navi_Message_t marker{};
        marker.kind = NC_Kind_StopGuide;
        marker.param = ++m_markers;
        Engine()->PostMessage(marker);
        ASSERT_TRUE(m_peer->WaitTakenMarker(marker.param));
    }

    std::vector<RecordingSink::Call> Calls() { return m_sink.Calls(); }
    size_t Mark() { return Calls().size(); }
    // Calls from index from on.
    std::vector<RecordingSink::Call> CallsSince(size_t from) {
        std::vector<RecordingSink::Call> all = Calls();
        if (from >= all.size()) return {};
        return std::vector<RecordingSink::Call>(all.begin() + static_cast<long>(from), all.end());
    }
    // Waits until a call since from matches pred.
    template <class P>
    bool WaitCall(size_t from, P pred, int ms = 15000) {
        return vitest::WaitFor(
            [&] {
                for (const RecordingSink::Call& c : CallsSince(from))
                    if (pred(c)) return true;
                return false;
            },
            ms);
    }
    static bool IsSync(const RecordingSink::Call& c, int op) {
        return c.type == NE_OutMessage_SyncCallResult && c.copy.content.words[0] == op;
    }
    static bool IsRefresh(const RecordingSink::Call& c, int kind) {
        return c.type == NE_OutMessage_MapRefresh && c.copy.content.mapRefresh.refreshKind == kind;
    }
    static bool IsState(const RecordingSink::Call& c, int s, int u) {
        return c.type == NE_OutMessage_NaviStateChange && c.copy.content.words[2] == s && c.copy.content.words[3] == u;
    }

    // A node at a GCJ-02 position.
    static _NE_RouteNode_t Node(double x, double y) {
        _NE_RouteNode_t n{};
        n.type = 1;
        n.pos = {x, y};
        return n;
    }
    // Plans from origin to destination through the given via nodes and
    // waits for the plan's sync call; the index of the first call after the
    // nodes were set.
    size_t PlanNodes(const std::vector<_NE_Pos_t>& points) {
        CVArray<_NE_RouteNode_t> nodes;
        for (const _NE_Pos_t& p : points) nodes.Add(Node(p.x, p.y));
        EXPECT_EQ(m_engine->SetNaviNodes(nodes), 1);
        const size_t from = Mark();
        EXPECT_EQ(CalcOnline(), 1);
        EXPECT_TRUE(WaitCall(from, [](const RecordingSink::Call& c) { return IsSync(c, 2); }));
        Drain();
        return from;
    }
    // Online plan request.
    int CalcOnline() {
        _NE_RouteData_ModeData_t md{};
        md.calcMode = 1;
        return m_engine->CalcRoute(md);
    }

    unsigned m_markers = 0;
    RecordingSink m_sink;
    CNaviEngineGuidanceIF* m_engine = nullptr;
    std::unique_ptr<CNaviEngineControlPeer> m_peer;
    std::unique_ptr<walkroute::WalkService> m_service;
};

}  // namespace walk_navi
