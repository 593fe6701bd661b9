// An engine whose generators are called from the test thread on a route
// built with RouteBuilder: a 50 m step north from the start "X", then a
// 50 m step east to the end node. The engine thread stays idle.
#pragma once

#include <string>
#include <vector>

#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "support/walkengine/engine_fixture.h"
#include "support/walkroute/route_builder.h"
#include "vi/vos/VTime.h"

namespace walk_navi {

class GeneratorTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        _tavmo_vi::CVTestClock::Freeze();
    }
    void TearDown() override {
        if (m_peer) m_peer->SetRoute(nullptr);
        EngineTest::TearDown();
        NDelete(m_route);
        _tavmo_vi::CVTestClock::Reset();
    }

    // Builds the route (legs, steps, nodes as described above); extra lets a
    // test change the builder's route before Finish.
    template <typename F>
    void MakeRoute(F extra) {
        walkroute::RouteBuilder rb;
        rb.AddLeg();
        rb.AddStep();
        rb.AddLink({{0, 0}, {0, 50}});
        rb.AddStep();
        rb.AddLink({{0, 50}, {50, 50}});
        _NE_RouteNode_t start{};
        start.pos = rb.At(0, 0);
        NE_CopyWideText(start.name, 128, reinterpret_cast<const unsigned short*>(u"X"));
        rb.Route().SetStartNode(start);
        _NE_RouteNode_t end{};
        end.pos = rb.At(50, 50);
        rb.Route().SetEndNode(end);
        extra(rb);
        m_route = rb.Finish();
        m_peer->SetRoute(m_route);
    }
    void MakeRoute() {
        MakeRoute([](walkroute::RouteBuilder&) {});
    }
    static _NE_Pos_t At(double east, double north) { return walkroute::RouteBuilder().At(east, north); }

    // Calls made since the last Mark().
    std::vector<RecordingSink::Call> Since() {
        std::vector<RecordingSink::Call> all = m_sink.Calls();
        return std::vector<RecordingSink::Call>(all.begin() + static_cast<long>(m_mark), all.end());
    }
    void Mark() { m_mark = m_sink.Calls().size(); }
    std::vector<RecordingSink::Call> OfType(int type) {
        std::vector<RecordingSink::Call> out;
        for (const RecordingSink::Call& c : Since())
            if (c.type == type) out.push_back(c);
        return out;
    }

    CNaviEngineControl* E() { return m_peer->Engine(); }

    CRoute* m_route = nullptr;
    size_t m_mark = 0;
};

// An event of kind with its record; the caller NDeletes it.
inline CRGEvent* NewEvent(_RG_EventKind_Enum kind) {
    CRGEvent* e = NNew<CRGEvent>(1, __FILE__, __LINE__);
    if (e && e->GetImp()) e->GetImp()->kind = kind;
    return e;
}

inline std::u16string Wide(const unsigned short* text) {
    std::u16string s;
    for (; text && *text; ++text) s += char16_t(*text);
    return s;
}

}  // namespace walk_navi
