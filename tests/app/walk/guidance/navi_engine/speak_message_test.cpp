#include <atomic>
#include <cstring>
#include <thread>

#include "generator_fixture.h"
#include "vi/vos/VMem.h"

namespace walk_navi {
namespace {

using _tavmo_vi::CVMem;
using _tavmo_vi::CVTestClock;
using SpeakMessages = GeneratorTest;

std::vector<std::u16string> Texts(const std::vector<RecordingSink::Call>& calls) {
    std::vector<std::u16string> out;
    for (const RecordingSink::Call& c : calls) out.push_back(c.text);
    return out;
}

TEST_F(SpeakMessages, WalkingStartNamesTheStartByDistance) {
    MakeRoute();
    struct Case {
        double south;
        const char16_t* text;
    } cases[] = {
        {10, u"步行导航开始请沿X向北出发"},
        {120, u"步行导航开始请走到X随后向北出发"},
    };
    for (const Case& c : cases) {
        _NE_GPS_Pos_t fix{};
        fix.pos = At(0, -c.south);
        fix.manualFlag = 1;
        m_peer->SetManualFix(fix);
        Mark();
        CNaviEngineControl::GenerateGuideStartSpeakMessage(E(), 0);
        std::vector<RecordingSink::Call> sounds = OfType(NE_OutMessage_PlaySound);
        ASSERT_EQ(sounds.size(), 1u) << c.south;
        EXPECT_EQ(sounds[0].text, c.text) << c.south;
        EXPECT_EQ(sounds[0].copy.content.playSound.playType, 1);
        EXPECT_EQ(sounds[0].copy.content.playSound.maneuverKind, 1);
        EXPECT_EQ(sounds[0].copy.content.playSound.notifyNPC, 1);
        EXPECT_EQ(sounds[0].copy.content.playSound.textLength, sounds[0].text.size() + 1);
    }
}

// Manual fixes come in on a caller's thread while the start prompt is built
// from the last of them: each prompt names the start by one whole fix.
TEST_F(SpeakMessages, StartPromptReadsTheManualFixWhileACallerSetsIt) {
    MakeRoute();
    std::atomic<bool> done{false};
    std::thread caller([&] {
        for (int i = 0; !done.load(); ++i) {
            _NE_GPS_Pos_t fix{};
            fix.pos = At(0, i % 2 == 0 ? -10 : -120);
            fix.manualFlag = 1;
            E()->TriggerGPSPosChange(fix);
        }
    });
    Mark();
    for (int i = 0; i < 40; ++i) CNaviEngineControl::GenerateGuideStartSpeakMessage(E(), 0);
    done.store(true);
    caller.join();
    for (const RecordingSink::Call& s : OfType(NE_OutMessage_PlaySound))
        EXPECT_TRUE(s.text == u"步行导航开始请沿X向北出发" || s.text == u"步行导航开始请走到X随后向北出发");
}

TEST_F(SpeakMessages, NoStartPromptWhenIndoorNavigationIsSupported) {
    MakeRoute();
    m_peer->SetSupportIndoor(1);
    Mark();
    CNaviEngineControl::GenerateGuideStartSpeakMessage(E(), 0);
    EXPECT_TRUE(Since().empty());
}

// A route whose end lies on the left of its last road, with building
// information for the destination.
void ArrivalRoute(walkroute::RouteBuilder& rb) {
    rb.Route()[0]->m_destDir = 1;
    _NE_RouteNode_t dest{};
    NE_CopyWideText(dest.buildingVoice, 100, reinterpret_cast<const unsigned short*>(u"B座"));
    rb.Route().SetDestNode(dest);
}

TEST_F(SpeakMessages, ArrivalTextsByNaviTypeAndSimulation) {
    MakeRoute(ArrivalRoute);
    struct Case {
        _NE_NaviType_Enum type;
        int simulated;
        const char16_t* text;
    } cases[] = {
        {NE_NaviType_Walk, 0, u"您已到达目的地,目的地在当前道路左侧,B座,步行导航结束."},
        {NE_NaviType_Walk, 1, u"您已到达目的地,目的地在当前道路左侧,B座,模拟引导结束."},
        {NE_NaviType_Cycle, 0, u"您已到达目的地,目的地在当前道路左侧,骑行导航结束."},
    };
    for (const Case& c : cases) {
        m_peer->SetNaviType(c.type);
        Mark();
        CNaviEngineControl::GenerateDestArriveSpeakMessage(E(), c.simulated);
        std::vector<RecordingSink::Call> sounds = OfType(NE_OutMessage_PlaySound);
        ASSERT_EQ(sounds.size(), 1u);
        EXPECT_EQ(sounds[0].text, c.text) << c.type << " " << c.simulated;
        EXPECT_EQ(sounds[0].copy.content.playSound.playType, 2);
        EXPECT_EQ(sounds[0].copy.content.playSound.maneuverKind, 33);
    }
}

TEST_F(SpeakMessages, SimulatedCyclingArrivalLeavesOutTheBuilding) {
    MakeRoute(ArrivalRoute);
    m_peer->SetNaviType(NE_NaviType_Cycle);
    Mark();
    CNaviEngineControl::GenerateDestArriveSpeakMessage(E(), 1);
    std::vector<RecordingSink::Call> sounds = OfType(NE_OutMessage_PlaySound);
    ASSERT_EQ(sounds.size(), 1u);
    const std::u16string end = u"模拟引导结束.";
    ASSERT_GE(sounds[0].text.size(), end.size());
    EXPECT_EQ(sounds[0].text.substr(sounds[0].text.size() - end.size()), end);
    EXPECT_EQ(sounds[0].text.find(u"B座"), std::u16string::npos);
}

TEST_F(SpeakMessages, NoArrivalPromptWithoutADestinationSide) {
    MakeRoute();
    Mark();
    CNaviEngineControl::GenerateDestArriveSpeakMessage(E(), 0);
    EXPECT_TRUE(Since().empty());
}

TEST_F(SpeakMessages, ReRouteSuccessSpeaksAtMostOnceIn30Seconds) {
    _NE_RoutePlan_Result_t result{};
    result.rerouteFlag = 1;
    struct Case {
        int gapSecs;
        size_t messages;
    } cases[] = {{29, 1}, {30, 2}};
    for (const Case& c : cases) {
        CVTestClock::Advance(1000 * 1000);
        Mark();
        CNaviEngineControl::GenerateReRouteSuccessSpeakMessage(E(), result);
        CVTestClock::Advance(1000LL * c.gapSecs);
        CNaviEngineControl::GenerateReRouteSuccessSpeakMessage(E(), result);
        std::vector<RecordingSink::Call> sounds = OfType(NE_OutMessage_PlaySound);
        ASSERT_EQ(sounds.size(), c.messages) << c.gapSecs;
        EXPECT_EQ(sounds[0].text, u"您已偏离路线,已为您重新规划路线.");
        EXPECT_EQ(sounds[0].copy.content.playSound.playType, 4);
        EXPECT_EQ(sounds[0].copy.content.playSound.notifyNPC, 0);
    }
}

TEST_F(SpeakMessages, ReRouteResultCodes) {
    struct Case {
        int reroute;
        unsigned code;
        const char16_t* text;  // null: no message
    } cases[] = {
        {1, 7, nullptr},
        {1, 0x80000008u, u"重新规划路线失败."},
        {1, 3, u"重新规划路线失败."},
        {1, 0, u"已为您重新规划路线."},
        {0, 0, nullptr},
    };
    for (const Case& c : cases) {
        _NE_RoutePlan_Result_t result{};
        result.rerouteFlag = c.reroute;
        result.result = static_cast<int>(c.code);
        Mark();
        CNaviEngineControl::GenerateRoutePlanResultSpeakMessage(E(), result);
        std::vector<RecordingSink::Call> sounds = OfType(NE_OutMessage_PlaySound);
        if (!c.text) {
            EXPECT_TRUE(sounds.empty()) << std::hex << c.code;
            continue;
        }
        ASSERT_EQ(sounds.size(), 1u) << std::hex << c.code;
        EXPECT_EQ(sounds[0].text, c.text);
        EXPECT_EQ(sounds[0].copy.content.playSound.playType, 4);
    }
}

TEST_F(SpeakMessages, EBicycleSpeedingNeedsThreeSecondsAndThenRests179) {
    // 11.1 m/s for a long time never speeds.
    Mark();
    for (int s = 0; s < 400; ++s) {
        CNaviEngineControl::GenerateEBicycleSpeedingSpeakMessage(E(), 11.1f);
        CVTestClock::Advance(1000);
    }
    EXPECT_TRUE(Since().empty());

    // 11.2 m/s from t = 0, one fix a second.
    std::vector<int> spokenAt;
    for (int t = 0; t <= 400; ++t) {
        Mark();
        CNaviEngineControl::GenerateEBicycleSpeedingSpeakMessage(E(), 11.2f);
        std::vector<RecordingSink::Call> sounds = OfType(NE_OutMessage_PlaySound);
        if (!sounds.empty()) {
            spokenAt.push_back(t);
            EXPECT_EQ(sounds[0].text, u"车速过快，请减速慢行.");
            EXPECT_EQ(sounds[0].copy.content.playSound.playType, 9);
        }
        CVTestClock::Advance(1000);
    }
    // First at 3 s; the next fast period starts at 4 s but may speak only
    // 180 s after the first voice, at 183 s, then at 363 s.
    EXPECT_EQ(spokenAt, (std::vector<int>{3, 183, 363}));
}

TEST_F(SpeakMessages, GuidanceSpeakEventsBecomePlaySounds) {
    CRGEvent* e = NewEvent(RG_Event_Speak);
    ASSERT_TRUE(e && e->GetImp());
    CRGEventImp& imp = *e->GetImp();
    unsigned short* voice = static_cast<unsigned short*>(NMalloc(10, __FILE__, __LINE__));
    const char16_t text[] = u"左转前行";
    std::memcpy(voice, text, 10);
    imp.speak.SetVoiceBuffer(voice, 9);
    imp.speak.actionDist = 120;
    imp.speak.gpDist = 150;
    imp.speak.vibrate = 1;
    imp.speak.soundMode = NE_SoundMode_Text;
    imp.maneuverKind = static_cast<_NE_Maneuver_Kind_Enum>(6);
    imp.clientBroadcastDist = 110;
    imp.serverBroadcastDist = 115;

    _Match_Result_t r{};
    r.clientBroadcastDist = -1;
    r.serverBroadcastDist = -1;
    Mark();
    CNaviEngineControl::GenerateSpeakMessage(E(), e, r);
    std::vector<RecordingSink::Call> sounds = OfType(NE_OutMessage_PlaySound);
    ASSERT_EQ(sounds.size(), 1u);
    const _NE_PlaySound_MessageContent_t& c = sounds[0].copy.content.playSound;
    EXPECT_EQ(c.textLength, 4u);
    EXPECT_EQ(sounds[0].text, u"左转前行");
    EXPECT_EQ(c.playType, 9);
    EXPECT_EQ(c.maneuverKind, 6);
    EXPECT_EQ(c.routeDist, 120);
    EXPECT_EQ(c.guidePointDist, 150);
    EXPECT_EQ(c.vibrate, 1);
    EXPECT_EQ(r.clientBroadcastDist, 110);
    EXPECT_EQ(r.serverBroadcastDist, 115);
    EXPECT_EQ(m_peer->GuideMessageSent(), 1);

    // Another kind gives no play sound.
    imp.kind = RG_Event_SimpleMapShow;
    Mark();
    CNaviEngineControl::GenerateSpeakMessage(E(), e, r);
    EXPECT_TRUE(OfType(NE_OutMessage_PlaySound).empty());
    NDelete(e);
}

TEST_F(SpeakMessages, FailedTextAllocationDropsTheMessage) {
    CRGEvent* e = NewEvent(RG_Event_Speak);
    ASSERT_TRUE(e && e->GetImp());
    unsigned short* voice = static_cast<unsigned short*>(NMalloc(8, __FILE__, __LINE__));
    std::memcpy(voice, u"前行", 6);
    e->GetImp()->speak.SetVoiceBuffer(voice, 6);
    _Match_Result_t r{};
    r.clientBroadcastDist = -1;
    Mark();
    // The first allocation copies the event's voice, the second is the text.
    CVMem::SetFailAfter(2);
    CNaviEngineControl::GenerateSpeakMessage(E(), e, r);
    CVMem::SetFailAfter(0);
    EXPECT_TRUE(Since().empty());
    EXPECT_EQ(r.clientBroadcastDist, -1);
    NDelete(e);  // the event is still the caller's to destroy; ASan checks the rest
}

TEST_F(SpeakMessages, EnginePromptTexts) {
    MakeRoute();
    m_peer->SetGuideStatus(NE_GuideStatus_Real);
    struct Case {
        void (*make)(CNaviEngineControl*);
        int playType;
        const char16_t* text;
    } cases[] = {
        {[](CNaviEngineControl* e) { CNaviEngineControl::GenerateGuideStopSpeakMessage(e, 0); }, 2, u"步行导航结束."},
        {[](CNaviEngineControl* e) { CNaviEngineControl::GenerateGuideStopSpeakMessage(e, 1); }, 2, u"模拟引导结束."},
        {CNaviEngineControl::GenerateFarawayRouteSpeakMessage, 3, u"您已偏离路线."},
        {CNaviEngineControl::GenerateYawSpeakMessage, 6, u"叮."},
        {[](CNaviEngineControl* e) { CNaviEngineControl::GenerateGPSStatusSpeakMessage(e, 1); }, 7, u"卫星信号正常."},
        {[](CNaviEngineControl* e) { CNaviEngineControl::GenerateGPSStatusSpeakMessage(e, 0); }, 8, u"卫星信号弱."},
        {CNaviEngineControl::GenerateOutdoorToIndoorSpeakMessage, 9, u"请先走近室内以开启室内导航"},
        {CNaviEngineControl::GenerateIndoorToOutdoorSpeakMessage, 9, u"室内导航结束，即将进入室外导航"},
        {CNaviEngineControl::GenerateIndoorYawSpeakMessage, 6, u"您已偏航，为您重新规划路线"},
        {[](CNaviEngineControl* e) { CNaviEngineControl::GenerateIndoorDestArriveSpeakMessage(e, 0); }, 2,
         u"室内导航结束."},
    };
    for (const Case& c : cases) {
        Mark();
        c.make(E());
        std::vector<RecordingSink::Call> sounds = OfType(NE_OutMessage_PlaySound);
        ASSERT_EQ(sounds.size(), 1u) << Texts(sounds).size();
        EXPECT_EQ(sounds[0].text, c.text);
        EXPECT_EQ(sounds[0].copy.content.playSound.playType, c.playType);
    }
    // GPS prompts only while guiding on real positions.
    m_peer->SetGuideStatus(NE_GuideStatus_Simulated);
    Mark();
    CNaviEngineControl::GenerateGPSStatusSpeakMessage(E(), 0);
    EXPECT_TRUE(Since().empty());
}

}  // namespace
}  // namespace walk_navi
