// The start of a route whose first step faces a point of interest: the
// start prompt and the start panel take the route guide's face-POI texts.
#include <string>
#include <vector>

#include "generator_fixture.h"

namespace walk_navi {
namespace {

using StartFacePoi = GeneratorTest;

struct FacePoiStart {
    const char* name;
    _NE_NaviType_Enum type;
    const char16_t* road;  // the first step's road name
    int passTime;          // seconds of the whole route
    const char16_t* prompt;
    const char16_t* panel;
    unsigned ranges;
    bool faceTime;  // the face-POI build time is set
};

TEST_F(StartFacePoi, PromptAndPanelComeFromTheRouteGuide) {
    const FacePoiStart cases[] = {
        {"road named", NE_NaviType_Walk, u"甲路", 600, u"请走到甲路向Tower方向出发,全程100米,预计10分钟",
         u"请走到甲路向Tower方向出发", 7, true},
        {"no road name, no time", NE_NaviType_Walk, u"", 0, u"请向Tower方向出发", u"请向Tower方向出发", 5, true},
        {"cycling", NE_NaviType_EBike, u"甲路", 600, nullptr, u"骑行导航开始", 1, false},
    };
    for (const FacePoiStart& c : cases) {
        m_peer->SetRoute(nullptr);
        NDelete(m_route);
        MakeRoute([&](walkroute::RouteBuilder& rb) {
            CRouteStep* first = rb.Route()[0]->GetStep(0);
            first->GetLink(0)->m_name = CVString(reinterpret_cast<const unsigned short*>(c.road));
            CGuideInfo* face = NNew<CGuideInfo>(1, __FILE__, __LINE__);
            face->m_guide.kind = kGuideFacePoi;
            face->m_guide.poi.linkIdx = 0;
            face->m_guide.poi.linkOffset = 30;
            NE_CopyWideText(face->m_guide.poi.name, 32, reinterpret_cast<const unsigned short*>(u"Tower"));
            first->AddGuideInfo(face);
            rb.Route().AddLength(0, c.passTime);
        });
        m_peer->SetNaviType(c.type);
        _NE_GPS_Pos_t fix{};
        fix.pos = At(0, -10);
        fix.manualFlag = 1;
        m_peer->SetManualFix(fix);
        Mark();
        CNaviEngineControl::GenerateGuideStartSpeakMessage(E(), 0);
        CNaviEngineControl::GenerateStartSimpleMapMessage(E());

        std::vector<RecordingSink::Call> sounds = OfType(NE_OutMessage_PlaySound);
        ASSERT_EQ(sounds.size(), 1u) << c.name;
        if (c.prompt) {
            EXPECT_EQ(sounds[0].text, c.prompt) << c.name;
        } else {
            EXPECT_EQ(sounds[0].text.find(u"Tower"), std::u16string::npos) << c.name;
        }
        EXPECT_EQ(m_peer->StartFacePoiTime(), c.faceTime ? V_GetTickCountEx() : 0u) << c.name;

        std::vector<RecordingSink::Call> panels = OfType(NE_OutMessage_SimpleMap);
        ASSERT_EQ(panels.size(), 1u) << c.name;
        const _NE_SimpleMap_MessageContent_t& m = panels[0].copy.content.simpleMap;
        EXPECT_EQ(Wide(m.usGuideText), c.panel) << c.name;
        ASSERT_EQ(m.guideSepCount, c.ranges) << c.name;
        EXPECT_EQ(m.simpleUpdateType, 1) << c.name;
        EXPECT_EQ(m.enGuideType, 1) << c.name;
        EXPECT_EQ(m.maneuverKind, 1) << c.name;
        if (c.faceTime) {
            // The POI's name is one highlighted name range.
            const unsigned at = static_cast<unsigned>(Wide(m.usGuideText).find(u"Tower"));
            const _NE_StrSeparateIdx_t& poi = m.guideSeps[c.ranges - 3];
            EXPECT_EQ(poi.unIdx, at) << c.name;
            EXPECT_EQ(poi.unWordCnt, 5u) << c.name;
            EXPECT_EQ(poi.bHighLight, 1u) << c.name;
            EXPECT_EQ(static_cast<unsigned>(poi.enWordType), 5u) << c.name;  // a name
        }
        m_peer->SetStartFacePoiTime(0);
    }
}

}  // namespace
}  // namespace walk_navi
