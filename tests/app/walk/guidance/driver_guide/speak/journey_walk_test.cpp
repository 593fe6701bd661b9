#include <gtest/gtest.h>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_voice.h"
#include "support/walkguide/journey_walk.h"
#include "support/walkroute/route_builder.h"
#include "vi/vos/VMem.h"

using namespace walk_navi;
using walkguide::JourneyWalk;
using walkroute::RouteBuilder;

namespace {

// Queues one prompt (前方) anchored at `at`, speaking during the 10 m after
// it, and reports the prompts in state 1.
class OnePromptWriter : public CRGActionWriter {
public:
    explicit OnePromptWriter(int at) : m_at(at) {}
    int MakeAction(const _RG_JourneyProgress_t*) override {
        if (m_made) return 1;
        m_made = 1;
        CRGSpeakAction* a = NNew<CRGSpeakAction>(1, __FILE__, __LINE__);
        a->SetVoiceContainer(&m_vc);
        CVString codes;
        CRGVCContainer::ConnectVoiceCode(codes, RG_VC_Ahead);
        a->SetVoiceCodeString(codes);
        a->SetAddDist(m_at);
        a->SetGPAddDist(m_at + 10);
        a->SetStopTiming(-10);
        a->SetManeuverKind(static_cast<_NE_Maneuver_Kind_Enum>(7));
        return SaveGP(a, nullptr);
    }
    int UpdateAction(const _RG_JourneyProgress_t* p) override {
        for (int i = 0; i < GetQueue()->GetCount(); ++i) {
            CRGAction* a = (*GetQueue())[i];
            int d = a->GetAddDist() - p->addDist;
            if (a->GetActionState() == RG_ActionState_Waiting && d < 0 && d > a->GetStopTiming()) {
                a->SetActionState(RG_ActionState_Due);
            } else if (a->GetActionState() == RG_ActionState_Due) {
                a->SetActionState(RG_ActionState_Ended);
            }
        }
        return 1;
    }
    int GetActiveActionCount() override {
        int n = 0;
        for (int i = 0; i < GetQueue()->GetCount(); ++i) n += (*GetQueue())[i]->GetActionState() == RG_ActionState_Due;
        return n;
    }
    int GetActiveAction(int i, CRGAction** out) override {
        for (int k = 0; k < GetQueue()->GetCount(); ++k) {
            if ((*GetQueue())[k]->GetActionState() == RG_ActionState_Due && i-- == 0) {
                *out = (*GetQueue())[k];
                return 1;
            }
        }
        return 2;
    }

private:
    int m_at;
    int m_made = 0;
    CRGVCContainer m_vc;
};

CRoute* StraightRoute(double metres) {
    RouteBuilder b;
    b.AddLeg();
    b.AddStep(1);
    b.AddLink({{0, 0}, {0, metres}})->m_length = metres;
    return b.Finish();
}

}  // namespace

TEST(JourneyWalk, StepsByOneMetreAndRecordsTheSpokenTextOnce) {
    long live = _tavmo_vi::CVMem::LiveBlocks();
    {
        CRoute* route = StraightRoute(200);
        CRGConfig config;
        {
            JourneyWalk walk(route, NNew<OnePromptWriter>(1, __FILE__, __LINE__, 50), nullptr, config);
            ASSERT_EQ(1, walk.Start());
            walk.WalkTo(100);
            EXPECT_EQ(101, walk.Passes());
            EXPECT_EQ(100, walk.Position());
            EXPECT_EQ(1, walk.Progress().onRoute);
            EXPECT_EQ(100, walk.Progress().addDist);
            walk.WalkToEnd();
            EXPECT_EQ(NE_GuideSubStatus_PartArrived, walk.Progress().guideSubStatus);
            EXPECT_EQ(200, walk.Position());
            EXPECT_EQ("dist,text,maneuver,sound,state\n51,\"前方\",7,0,1\n", walk.Csv());
            ASSERT_EQ(1u, walk.Rows().size());
            EXPECT_EQ(1, walk.Rows()[0].expand);
        }
        NDelete(route);
    }
    EXPECT_EQ(live, _tavmo_vi::CVMem::LiveBlocks());
}
