#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_voice.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "support/vitest/command.h"
#include "vi/vos/VMem.h"

using namespace walk_navi;
using _tavmo_vi::CVMem;

namespace {

std::string SourceRoot() {
    const char* src = std::getenv("VI_SOURCE_DIR");
    return src ? src : "../../../../..";
}

std::u16string VoiceU16(const CVString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.GetCStr()), static_cast<size_t>(s.GetLength()));
}

struct Expansion {
    int result;
    unsigned length;  // code units, the 0 included
    std::u16string text;
};

// GetVoice into a fresh buffer, checked for its terminating 0 and freed.
Expansion Expand(const CRGVCContainer& vc, const CVString& codes) {
    unsigned short* buf = nullptr;
    unsigned len = 0;
    Expansion e{vc.GetVoice(NE_SoundMode_Text, codes, &buf, &len), len, {}};
    if (buf != nullptr) {
        EXPECT_GT(len, 1u);
        EXPECT_EQ(0, buf[len - 1]);
        e.text.assign(reinterpret_cast<const char16_t*>(buf), len - 1);
        NFree(buf);
    }
    return e;
}

std::string Hex(const std::u16string& s) {
    if (s.empty()) return "-";
    std::string out;
    char b[8];
    for (char16_t c : s) {
        std::snprintf(b, sizeof b, "%04x", static_cast<unsigned>(c));
        out += b;
    }
    return out;
}

std::u16string FromHex(const std::string& h) {
    std::u16string s;
    if (h == "-") return s;
    for (size_t i = 0; i + 4 <= h.size(); i += 4)
        s += static_cast<char16_t>(std::strtoul(h.substr(i, 4).c_str(), nullptr, 16));
    return s;
}

std::string Line(const Expansion& e) {
    return std::to_string(e.result) + " " + std::to_string(e.length) + " " + Hex(e.text);
}

class VoiceTest : public ::testing::Test {
protected:
    std::u16string Say(const CVString& codes) { return Expand(vc, codes).text; }
    CRGVCContainer vc;
};

}  // namespace

TEST_F(VoiceTest, PhraseTableHoldsTheWordsAsWritten) {
    const struct {
        int code;
        const char16_t* phrase;
    } cases[] = {{0, u"沿"},
                 {26, u","},
                 {27, u"."},
                 {53, u"前方"},
                 {67, u"途径点"},
                 {68, u"骑形"},
                 {86, u"室内导航结束，即将进入室外导航"},
                 {100, u"千"},
                 {103, u"分钟"},
                 {108, u"经过"}};
    for (const auto& c : cases) {
        ASSERT_NE(nullptr, vc.GetPhrase(c.code));
        EXPECT_EQ(std::u16string(c.phrase), VoiceU16(*vc.GetPhrase(c.code))) << c.code;
    }
    for (int code = 0; code < RG_VC_Count; ++code) EXPECT_FALSE(vc.GetPhrase(code)->IsEmpty()) << code;
    EXPECT_EQ(nullptr, vc.GetPhrase(109));
    EXPECT_EQ(nullptr, vc.GetPhrase(-1));
}

TEST_F(VoiceTest, TextByVoiceCodeOnlyForItsFiveCodes) {
    const struct {
        int code;
        const char16_t* want;
    } cases[] = {{4, u"向"},    {5, u"出发"}, {12, u"方向"}, {79, u"请"},
                 {97, u"走到"}, {0, u"keep"}, {53, u"keep"}, {200, u"keep"}};
    for (const auto& c : cases) {
        CVString out(u"keep");
        vc.GetTextByVoiceCode(out, static_cast<_RG_VoiceCode_Enum>(c.code));
        EXPECT_EQ(std::u16string(c.want), VoiceU16(out)) << c.code;
    }
}

// Every row of the case file: GetVoice gives the file's result, length and
// text, and the reference expander gives the same.
TEST_F(VoiceTest, CaseFileAgreesWithGetVoiceAndTheReference) {
    const std::string file = SourceRoot() + "/tests/data/walk/voice_cases.tsv";
    std::ifstream in(file);
    ASSERT_TRUE(in.good()) << file;
    std::vector<std::string> ref =
        vitest::CommandLines("python3 " + SourceRoot() + "/tests/data/walk/expand_voice.py rows " + file);
    std::string raw;
    size_t row = 0;
    while (std::getline(in, raw)) {
        if (raw.empty() || raw[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(raw);
        std::string cell;
        while (std::getline(ss, cell, '\t')) f.push_back(cell);
        while (f.size() < 4) f.emplace_back();
        Expansion e = Expand(vc, CVString(f[0].c_str()));
        EXPECT_EQ(std::atoi(f[1].c_str()), e.result) << raw;
        EXPECT_EQ(static_cast<unsigned>(std::atoi(f[2].c_str())), e.length) << raw;
        EXPECT_EQ(VoiceU16(CVString(f[3].c_str())), e.text) << raw;
        ASSERT_LT(row, ref.size()) << "reference ended early";
        EXPECT_EQ(ref[row], Line(e)) << raw;
        ++row;
    }
    EXPECT_EQ(ref.size(), row);
    EXPECT_GE(row, 30u);
}

TEST_F(VoiceTest, SeededRandomStringsAgreeWithTheReference) {
    std::vector<std::string> lines =
        vitest::CommandLines("python3 " + SourceRoot() + "/tests/data/walk/expand_voice.py random 10000 82");
    ASSERT_EQ(10000u, lines.size());
    int bad = 0;
    for (const std::string& l : lines) {
        size_t sp = l.find(' ');
        std::u16string codes = FromHex(l.substr(0, sp));
        CVString s(reinterpret_cast<const unsigned short*>(codes.data()), static_cast<int>(codes.size()));
        Expansion e = Expand(vc, s);
        if (l.substr(sp + 1) != Line(e) && ++bad <= 5) ADD_FAILURE() << l << "\n ours: " << Line(e);
    }
    EXPECT_EQ(0, bad);
}

TEST_F(VoiceTest, LongTextsExpandWhole) {
    CVString codes;
    std::u16string want;
    for (int i = 0; i < 200; ++i) {
        CRGVCContainer::ConnectVoiceCode(codes, RG_VC_IndoorToOutdoor);
        want += u"室内导航结束，即将进入室外导航";
    }
    Expansion e = Expand(vc, codes);
    EXPECT_EQ(1, e.result);
    EXPECT_EQ(want.size() + 1, e.length);
    EXPECT_EQ(want, e.text);
}

TEST_F(VoiceTest, LiteralValuesAreCutAfter511Characters) {
    // 600 values of "65," cut at 511 characters: 170 whole values and a "6".
    CVString codes("<S:");
    for (int i = 0; i < 600; ++i) codes += "65,";
    codes += ">";
    Expansion e = Expand(vc, codes);
    ASSERT_EQ(1, e.result);
    EXPECT_EQ(std::u16string(170, u'A') + u'\x06', e.text);
}

TEST_F(VoiceTest, BadCallsAndFailuresAllocateNothing) {
    unsigned short sentinel = 0;
    unsigned short* buf = &sentinel;
    unsigned len = 77;
    EXPECT_EQ(4, vc.GetVoice(NE_SoundMode_Text, CVString("<C:1>"), nullptr, &len));
    EXPECT_EQ(4, vc.GetVoice(NE_SoundMode_Text, CVString("<C:1>"), &buf, nullptr));
    EXPECT_EQ(77u, len);
    for (int mode : {0, 2}) {
        EXPECT_EQ(2, vc.GetVoice(static_cast<_NE_SoundMode_Enum>(mode), CVString("<C:1>"), &buf, &len));
        EXPECT_EQ(&sentinel, buf);
        EXPECT_EQ(77u, len);
    }

    const long before = CVMem::LiveBlocks();
    EXPECT_EQ(2, vc.GetVoice(NE_SoundMode_Text, CVString("<S:65,70000>"), &buf, &len));
    EXPECT_EQ(&sentinel, buf);
    EXPECT_EQ(0u, len);
    EXPECT_EQ(1, vc.GetVoice(NE_SoundMode_Text, CVString(""), &buf, &len));
    EXPECT_EQ(&sentinel, buf);
    EXPECT_EQ(0u, len);
    EXPECT_EQ(before, CVMem::LiveBlocks());

    const CVString codes("<C:53>");
    const long withCodes = CVMem::LiveBlocks();
    CVMem::SetFailAfter(1);
    int rc = vc.GetVoice(NE_SoundMode_Text, codes, &buf, &len);
    CVMem::SetFailAfter(0);
    EXPECT_EQ(3, rc);
    EXPECT_EQ(nullptr, buf);
    EXPECT_EQ(0u, len);
    EXPECT_EQ(withCodes, CVMem::LiveBlocks());
}

TEST_F(VoiceTest, TokenWriters) {
    CVString s;
    CRGVCContainer::ConnectVoiceCode(s, RG_VC_Ahead);
    CRGVCContainer::ConnectSpecialStr(s, CVString("50"));
    CRGVCContainer::ConnectSpecialStr(s, CVString());
    CRGVCContainer::ConnectSpecialStr(s, CVString(u"中\xffff"));
    EXPECT_EQ(std::u16string(u"<C:53><S:53,48><S:><S:20013,65535>"), VoiceU16(s));
}

// Connectors, expanded: each case appends to a string that already holds a
// phrase, which stays in front.
TEST_F(VoiceTest, ConnectorsSpeakTheirPhrases) {
    _RG_GP_Construction_Info_t named{};
    named.name[0] = u'X';
    named.name[1] = u'路';
    _RG_GP_Construction_Info_t unnamed{};
    const unsigned short kMapPoint[] = {0x5730, 0x56fe, 0x4e0a, 0x7684, 0x70b9, 0};  // 地图上的点
    const unsigned short kGate[] = {'G', 'a', 't', 'e', 0};
    const unsigned short kEmpty[] = {0};
    auto dir = [](int side) { return static_cast<_Route_Dest_Dir_Enum>(side); };
    auto walk = [](int k) { return static_cast<_RP_Walk_Kind_Enum>(k); };
    auto turn = [](int k) { return static_cast<_RP_Turn_Kind_Enum>(k); };
    CRGGuidePoint gp;

    const struct {
        const char* name;
        std::function<void(CVString&)> connect;
        const char16_t* spoken;
    } cases[] = {
        {"north", [](CVString& s) { CRGVCContainer::ConnectDirection(s, 0); }, u"北"},
        {"east", [](CVString& s) { CRGVCContainer::ConnectDirection(s, 90); }, u"东"},
        {"south-west", [](CVString& s) { CRGVCContainer::ConnectDirection(s, 225); }, u"西南"},
        {"north-west", [](CVString& s) { CRGVCContainer::ConnectDirection(s, 337); }, u"西北"},
        {"footbridge", [&](CVString& s) { CRGVCContainer::ConnectWalkInfrastructure(s, walk(17)); }, u"天桥"},
        {"ferry 7", [&](CVString& s) { CRGVCContainer::ConnectWalkInfrastructure(s, walk(7)); }, u"轮渡"},
        {"no facility", [&](CVString& s) { CRGVCContainer::ConnectWalkInfrastructure(s, walk(8)); }, u""},
        {"go up", [&](CVString& s) { CRGVCContainer::ConnectWalkKindActionVoiceCode(walk(19), s); }, u"上"},
        {"go down", [&](CVString& s) { CRGVCContainer::ConnectWalkKindActionVoiceCode(walk(16), s); }, u"下"},
        {"take", [&](CVString& s) { CRGVCContainer::ConnectWalkKindActionVoiceCode(walk(6), s); }, u"乘"},
        {"cross", [&](CVString& s) { CRGVCContainer::ConnectWalkKindActionVoiceCode(walk(3), s); }, u"过"},
        {"insert 16", [&](CVString& s) { CRGVCContainer::ConnectWalkKindInsertDirectActionVoiceCode(walk(16), s); },
         u"天桥前行"},
        {"insert 18", [&](CVString& s) { CRGVCContainer::ConnectWalkKindInsertDirectActionVoiceCode(walk(18), s); },
         u"地下通道前行"},
        {"insert other", [&](CVString& s) { CRGVCContainer::ConnectWalkKindInsertDirectActionVoiceCode(walk(1), s); },
         u"当前道路前行"},
        {"maneuver 69",
         [](CVString& s) {
             CRGVCContainer::ConnectManeuverKindInsertDirectActionVoiceCode(static_cast<_NE_Maneuver_Kind_Enum>(69), s);
         },
         u"沿天桥前行"},
        {"maneuver 71",
         [](CVString& s) {
             CRGVCContainer::ConnectManeuverKindInsertDirectActionVoiceCode(static_cast<_NE_Maneuver_Kind_Enum>(71), s);
         },
         u"沿地下通道前行"},
        {"walking 37",
         [&](CVString& s) { CRGVCContainer::ConnectComplex8DirectorVoiceStr(NE_NaviType_Walk, turn(37), s); },
         u"请沿右侧步行"},
        {"walking 46",
         [&](CVString& s) { CRGVCContainer::ConnectComplex8DirectorVoiceStr(NE_NaviType_Walk, turn(46), s); },
         u"请沿左侧步行"},
        {"walking 34",
         [&](CVString& s) { CRGVCContainer::ConnectComplex8DirectorVoiceStr(NE_NaviType_Walk, turn(34), s); }, u""},
        {"cycling 34",
         [&](CVString& s) { CRGVCContainer::ConnectComplex8DirectorVoiceStr(NE_NaviType_Cycle, turn(34), s); },
         u"左转,并沿中间路口转弯"},
        {"e-bike 47",
         [&](CVString& s) { CRGVCContainer::ConnectComplex8DirectorVoiceStr(NE_NaviType_EBike, turn(47), s); },
         u"靠右侧道路直行"},
        {"other type",
         [&](CVString& s) {
             CRGVCContainer::ConnectComplex8DirectorVoiceStr(static_cast<_NE_NaviType_Enum>(3), turn(34), s);
         },
         u""},
        {"dest soon", [](CVString& s) { CRGVCContainer::ConnectDestVoiceStr(s); }, u"即将到达目的地"},
        {"dest side 3", [&](CVString& s) { CRGVCContainer::ConnectDestVoiceStr(s, nullptr, dir(3)); },
         u"到达目的地,目的地在当前道路"},
        {"dest named right", [&](CVString& s) { CRGVCContainer::ConnectDestVoiceStr(s, kGate, dir(2)); },
         u"到达目的地,目的地在Gate右侧"},
        {"dest empty ahead", [&](CVString& s) { CRGVCContainer::ConnectDestVoiceStr(s, kEmpty, dir(4)); },
         u"到达目的地,目的地在当前道路前方"},
        {"waypoint on the map", [&](CVString& s) { CRGVCContainer::ConnectWaypointVoiceStr(s, kMapPoint, dir(0)); },
         u"您已到达途径点附近,途径点在道路前方"},
        {"waypoint named left", [&](CVString& s) { CRGVCContainer::ConnectWaypointVoiceStr(s, kGate, dir(1)); },
         u"您已到达途径点Gate附近,途径点在道路左侧"},
        {"waypoint near", [&](CVString& s) { CRGVCContainer::ConnectWaypointVoiceStr(s, nullptr, dir(3)); },
         u"您已到达途径点附近,途径点在道路附近"},
        {"indoor dest door", [](CVString& s) { CRGVCContainer::ConnectDestIndoorDoorVoiceStr(s, CVString()); },
         u"您已到达目的地附近,请按室内路线步行,"},
        {"indoor dest named", [](CVString& s) { CRGVCContainer::ConnectDestIndoorDoorVoiceStr(s, CVString("B1")); },
         u"您已到达B1附近,请按室内路线步行,"},
        {"indoor start door", [](CVString& s) { CRGVCContainer::ConnectStartIndoorDoorVoiceStr(s, CVString()); },
         u"请步行到路线起点"},
        {"indoor start named", [](CVString& s) { CRGVCContainer::ConnectStartIndoorDoorVoiceStr(s, CVString("A")); },
         u"请步行到A"},
        {"construction named", [&](CVString& s) { CRGVCContainer::ConnectConstructionVoiceStr(s, named); },
         u"途经X路继续直行"},
        {"construction", [&](CVString& s) { CRGVCContainer::ConnectConstructionVoiceStr(s, unnamed); }, u"继续直行"},
        {"second crossing",
         [&](CVString& s) { EXPECT_EQ(1, CRGVCContainer::GeneralWalkFCrossAt30mVoiceString(&gp, s)); }, u"前方第二个"},
        {"second crossing without point",
         [](CVString& s) { EXPECT_EQ(0, CRGVCContainer::GeneralWalkFCrossAt30mVoiceString(nullptr, s)); }, u""},
    };
    for (const auto& c : cases) {
        CVString s;
        CRGVCContainer::ConnectVoiceCode(s, RG_VC_Chime);
        c.connect(s);
        EXPECT_EQ(u"叮" + std::u16string(c.spoken), Say(s)) << c.name;
    }
}

TEST_F(VoiceTest, CrossingPhrases) {
    const struct {
        int turn, walk, light, ring, lightSwitch;
        _NE_NaviType_Enum type;
        const char* road;
        const char16_t* spoken;
        int flag;  // the road-name flag after the call (it starts at 7)
    } cases[] = {
        {29, 0, 0, 0, 0, NE_NaviType_Walk, "", u"路口到右侧道路,随后继续向前", 7},
        {29, 0, 0, 0, 0, NE_NaviType_Walk, "X", u"路口到右侧X,随后继续向前", 0},
        {30, 0, 0, 0, 0, NE_NaviType_Walk, "", u"路口到左侧道路,随后往回走", 7},
        {6, 0, 1, 0, 1, NE_NaviType_Walk, "X", u"红绿灯路口左转", 7},
        {6, 0, 1, 0, 0, NE_NaviType_Walk, "", u"路口左转", 7},
        {6, 0, 0, 0, 1, NE_NaviType_Walk, "", u"路口左转", 7},
        {3, 0, 1, 1, 1, NE_NaviType_Walk, "", u"环岛右转", 7},
        {3, 1, 0, 0, 0, NE_NaviType_Walk, "", u"上天桥右转", 7},
        {3, 11, 0, 0, 0, NE_NaviType_Walk, "", u"右转上天桥", 7},
        {1, 7, 0, 0, 0, NE_NaviType_Walk, "", u"直行过轮渡", 7},
        {3, 7, 0, 0, 0, NE_NaviType_Walk, "", u"路口右转过轮渡", 7},
        {10, 0, 0, 0, 0, NE_NaviType_Walk, "", u"路口左转过马路,随后右转继续向前", 7},
        {10, 3, 0, 0, 0, NE_NaviType_Walk, "", u"左转过公园,随后右转继续向前", 7},
        {13, 0, 0, 0, 0, NE_NaviType_Walk, "", u"路口右转过马路往回走", 7},
        {16, 0, 0, 0, 0, NE_NaviType_Walk, "", u"路口左转过马路,继续向前", 7},
        {25, 0, 0, 0, 0, NE_NaviType_Walk, "", u"路口过马路,右后方转弯", 7},
        {26, 0, 0, 0, 0, NE_NaviType_Walk, "", u"路口过马路左转", 7},
        {37, 0, 1, 0, 1, NE_NaviType_Walk, "", u"请沿右侧步行", 7},
        {37, 0, 0, 0, 0, NE_NaviType_Cycle, "", u"路口左转,并靠最右侧路口转弯", 7},
        {32, 0, 0, 0, 0, NE_NaviType_Walk, "", u"路口", 7},
    };
    for (const auto& c : cases) {
        _RG_GP_Cross_Info_t cross{};
        cross.turnKind = c.turn;
        cross.walkKind = c.walk;
        cross.further[0] = c.light;
        cross.further[1] = c.ring;
        int flag = 7;
        CVString s;
        CRGVCContainer::ConnectCrossVoiceStr(s, cross, CVString(c.road), flag, 0, c.lightSwitch, c.type);
        EXPECT_EQ(std::u16string(c.spoken), Say(s)) << c.turn << "/" << c.walk;
        EXPECT_EQ(c.flag, flag) << c.turn << "/" << c.walk;
    }
}

TEST(RGSpeakAction, ExpandsItsPromptIntoTheContent) {
    CRGVCContainer vc;
    const long before = CVMem::LiveBlocks();
    {
        CRGSpeakAction* plain = NNew<CRGSpeakAction>(1, __FILE__, __LINE__);
        CRGSpeakAction* insert = NNew<CRGSpeakAction>(1, __FILE__, __LINE__);
        ASSERT_NE(nullptr, plain);
        ASSERT_NE(nullptr, insert);
        EXPECT_EQ(RG_Action_Speak, plain->GetActionKind());
        EXPECT_EQ(-1, plain->GetServerBroadcastPointAddDist());
        EXPECT_EQ(0, plain->GetType());
        EXPECT_EQ(0, plain->GetDestArriveActionFlag() | plain->GetVibrationFlag() | plain->IsInsertDirectFlag() |
                         plain->IsNeedSilent() | plain->GetNextSpeakPos() | plain->GetSoundLevel());

        CRGSpeakContent none;
        none.soundMode = NE_SoundMode_Text;
        EXPECT_EQ(4, plain->GetVoiceBuffer(none));

        for (CRGSpeakAction* a : {plain, insert}) {
            a->SetVoiceContainer(&vc);
            a->SetVoiceCodeString(CVString("<C:53>"));
            a->SetGuideDistText(CVString(u"500米"));
            a->SetAddDist(120);
            a->SetGPAddDist(150);
            a->SetVibrationFlag(1);
        }
        insert->SetInsertDirectFlag(1);

        CRGSpeakContent content;
        content.soundMode = NE_SoundMode_Text;
        EXPECT_EQ(1, plain->GetVoiceBuffer(content));
        ASSERT_NE(nullptr, content.voiceBuffer);
        EXPECT_EQ(6u, content.voiceLength);
        EXPECT_EQ(u"前方", std::u16string(reinterpret_cast<const char16_t*>(content.voiceBuffer)));
        EXPECT_EQ(120, content.actionDist);
        EXPECT_EQ(150, content.gpDist);
        EXPECT_EQ(1, content.vibrate);

        CRGSpeakContent inserted;
        inserted.soundMode = NE_SoundMode_Text;
        EXPECT_EQ(1, insert->GetVoiceBuffer(inserted));
        ASSERT_NE(nullptr, inserted.voiceBuffer);
        EXPECT_EQ(u"前方500米", std::u16string(reinterpret_cast<const char16_t*>(inserted.voiceBuffer)));
        EXPECT_EQ(14u, inserted.voiceLength);

        // An empty prompt replaces what the content held with nothing.
        plain->SetVoiceCodeString(CVString());
        EXPECT_EQ(1, plain->GetVoiceBuffer(content));
        EXPECT_EQ(nullptr, content.voiceBuffer);
        EXPECT_EQ(0u, content.voiceLength);

        inserted.soundMode = NE_SoundMode_None;
        EXPECT_EQ(2, insert->GetVoiceBuffer(inserted));
        EXPECT_EQ(0u, inserted.voiceLength);

        NDelete(plain);
        NDelete(insert);
    }
    EXPECT_EQ(before, CVMem::LiveBlocks());
}

TEST(RGSpeakAction, RenewedPromptReadsAsNewAndKeepsItsTextStorage) {
    CRGVCContainer vc;
    CRGSpeakPass pass;
    pass.addDist = 40;
    const long before = CVMem::LiveBlocks();
    {
        CRGSpeakAction fresh;
        CRGSpeakAction used;
        used.SetActionState(RG_ActionState_Ended);
        used.SetAddDist(120);
        used.SetGPAddDist(150);
        used.SetGPLength(7);
        used.SetStartTiming(30);
        used.SetStopTiming(-10);
        used.SetDistFromVehicle(80);
        used.SetOutLinkWidth(9.0f);
        used.SetRouteId(_RouteID_t{1, 2});
        used.SetBuildingId("B1", 2);
        used.SetFloorId("F2", 2);
        used.SetManeuverKind(static_cast<_NE_Maneuver_Kind_Enum>(3));
        used.SetHaveFacePoi(1);
        used.SetNotifyNPC(0);
        used.SetCross(1);
        used.SetWalkKind(static_cast<_RP_Walk_Kind_Enum>(4));
        used.SetInLinkName(CVString("R1"));
        used.SetVoiceContainer(&vc);
        used.SetVoiceCodeString(CVString("<C:53><C:53>"));
        used.SetGuideDistText(CVString(u"500米"));
        used.SetGuideText(CVString(u"前方路口右转"));
        used.SetDestArriveActionFlag(1);
        used.SetVibrationFlag(1);
        used.SetInsertDirectFlag(1);
        used.SetNextSpeakPos(60);
        used.SetNeedSilent(1);
        used.SetSoundLevel(static_cast<_NE_Sound_Level_Enum>(2));
        used.SetServerBroadcastPointAddDist(90);
        used.SetType(5);
        used.Follow(&pass);
        const unsigned short* guide = used.GetGuideText().GetCStr();
        const unsigned short* dist = used.GetGuideDistText().GetCStr();

        used.Renew();

        // Every reading of a new prompt, field by field.
        using Read = std::function<long long(const CRGSpeakAction&)>;
        const std::vector<std::pair<const char*, Read>> reads = {
            {"kind", [](const CRGSpeakAction& a) { return a.GetActionKind(); }},
            {"state", [](const CRGSpeakAction& a) { return a.GetActionState(); }},
            {"addDist", [](const CRGSpeakAction& a) { return a.GetAddDist(); }},
            {"gpAddDist", [](const CRGSpeakAction& a) { return a.GetGPAddDist(); }},
            {"gpLength", [](const CRGSpeakAction& a) { return a.GetGPLength(); }},
            {"start", [](const CRGSpeakAction& a) { return a.GetStartTiming(); }},
            {"stop", [](const CRGSpeakAction& a) { return a.GetStopTiming(); }},
            {"fromVehicle", [](const CRGSpeakAction& a) { return a.GetDistFromVehicle(); }},
            {"follows", [](const CRGSpeakAction& a) { return a.Follows() ? 1 : 0; }},
            {"width", [](const CRGSpeakAction& a) { return static_cast<long long>(a.GetOutLinkWidth() * 10); }},
            {"route", [](const CRGSpeakAction& a) { return a.GetRouteId().routeIdx * 10 + a.GetRouteId().routeKind; }},
            {"building",
             [](const CRGSpeakAction& a) {
                 char b[8];
                 a.GetBuildingId(b, 8);
                 return static_cast<long long>(std::strlen(b));
             }},
            {"floor",
             [](const CRGSpeakAction& a) {
                 char b[8];
                 a.GetFloorId(b, 8);
                 return static_cast<long long>(std::strlen(b));
             }},
            {"maneuver", [](const CRGSpeakAction& a) { return a.GetManeuverKind(); }},
            {"facePoi", [](const CRGSpeakAction& a) { return a.HaveFacePoi(); }},
            {"notifyNPC", [](const CRGSpeakAction& a) { return a.GetNotifyNPC(); }},
            {"cross", [](const CRGSpeakAction& a) { return a.IsCross(); }},
            {"walkKind", [](const CRGSpeakAction& a) { return a.GetWalkKind(); }},
            {"inLink", [](const CRGSpeakAction& a) { return a.GetInLinkName().GetLength(); }},
            {"codes", [](const CRGSpeakAction& a) { return a.GetVoiceCodeString().GetLength(); }},
            {"distText", [](const CRGSpeakAction& a) { return a.GetGuideDistText().GetLength(); }},
            {"guideText", [](const CRGSpeakAction& a) { return a.GetGuideText().GetLength(); }},
            {"destArrive", [](const CRGSpeakAction& a) { return a.GetDestArriveActionFlag(); }},
            {"vibrate", [](const CRGSpeakAction& a) { return a.GetVibrationFlag(); }},
            {"insertDirect", [](const CRGSpeakAction& a) { return a.IsInsertDirectFlag(); }},
            {"nextSpeakPos", [](const CRGSpeakAction& a) { return a.GetNextSpeakPos(); }},
            {"silent", [](const CRGSpeakAction& a) { return a.IsNeedSilent(); }},
            {"soundLevel", [](const CRGSpeakAction& a) { return a.GetSoundLevel(); }},
            {"serverBroadcast", [](const CRGSpeakAction& a) { return a.GetServerBroadcastPointAddDist(); }},
            {"type", [](const CRGSpeakAction& a) { return a.GetType(); }},
        };
        for (const auto& r : reads) EXPECT_EQ(r.second(fresh), r.second(used)) << r.first;
        CRGSpeakContent content;
        content.soundMode = NE_SoundMode_Text;
        EXPECT_EQ(4, used.GetVoiceBuffer(content)) << "no voice container";

        // The next prompt's shorter texts go into the storage kept.
        used.SetGuideText(CVString(u"右转"));
        used.SetGuideDistText(CVString(u"5米"));
        EXPECT_EQ(guide, used.GetGuideText().GetCStr());
        EXPECT_EQ(dist, used.GetGuideDistText().GetCStr());
        EXPECT_EQ(u"右转", VoiceU16(used.GetGuideText()));
        // An empty text keeps it too, and reads empty.
        used.SetGuideText(CVString());
        EXPECT_TRUE(used.GetGuideText().IsEmpty());
        EXPECT_EQ(guide, used.GetGuideText().GetCStr());
    }
    EXPECT_EQ(before, CVMem::LiveBlocks());
}
