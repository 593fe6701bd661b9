#include <gtest/gtest.h>

#include <string>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_voice.h"
#include "app/walk/guidance/navi_control/walk_naviengine_guide_text.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"

using namespace walk_navi;

namespace {

std::string Narrow(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
    return out;
}

// Writes codes in the short form [n] for a phrase and {t} for a literal
// (ASCII literals only).
std::string Short(const CVString& codes) {
    std::string s = Narrow(codes), out;
    size_t i = 0;
    while (i < s.size()) {
        size_t end = s.find('>', i);
        if (s.compare(i, 3, "<C:") == 0) {
            out += "[" + s.substr(i + 3, end - i - 3) + "]";
        } else {
            out += "{";
            std::string values = s.substr(i + 3, end - i - 3);
            size_t p = 0;
            while (p < values.size()) {
                size_t comma = values.find(',', p);
                if (comma == std::string::npos) comma = values.size();
                out += static_cast<char>(std::stoi(values.substr(p, comma - p)));
                p = comma + 1;
            }
            out += "}";
        }
        i = end + 1;
    }
    return out;
}

_RG_GP_Start_Info_t Start(const char* name, int heading) {
    _RG_GP_Start_Info_t s{};
    for (int i = 0; name[i] != 0; ++i) s.startName[i] = static_cast<unsigned char>(name[i]);
    s.startDir = heading;
    return s;
}

}  // namespace

TEST(NaviEngineGuideText, StartInstruction) {
    const struct {
        _NE_NaviType_Enum type;
        int dist;
        const char* name;
        int heading;
        const char* codes;
    } cases[] = {
        {NE_NaviType_Walk, 10, "X", 0, "[73][79][0]{X}[4][19][5]"},
        {NE_NaviType_Walk, 120, "X", 0, "[73][79][97]{X}[7][4][19][5]"},
        {NE_NaviType_Walk, 30, "X", 90, "[73][79][0]{X}[4][16][5]"},
        {NE_NaviType_Walk, 31, "X", 90, "[73][79][97]{X}[7][4][16][5]"},
        {NE_NaviType_Walk, 31, "", 180, "[73][79][0][51][1][4][17][5]"},
        {NE_NaviType_Walk, 5, "", 270, "[73][79][0][51][1][4][18][5]"},
        {NE_NaviType_Cycle, 5, "X", 45, "[75][79][0]{X}[4][22][5]"},
        {NE_NaviType_EBike, 50, "", 315, "[75][79][0][51][1][4][24][5]"},
    };
    for (const auto& c : cases) {
        CVString text;
        CNaviEngineGuideText::BuildGuideStartVoiceText(0, c.type, c.dist, Start(c.name, c.heading), text);
        EXPECT_EQ(c.codes, Short(text)) << c.dist << " " << c.name;
    }

    // Spoken whole through the phrase table.
    CRGVCContainer vc;
    CVString text;
    CNaviEngineGuideText::BuildGuideStartVoiceText(0, NE_NaviType_Walk, 10, Start("X", 0), text);
    unsigned short* buf = nullptr;
    unsigned len = 0;
    ASSERT_EQ(1, vc.GetVoice(NE_SoundMode_Text, text, &buf, &len));
    EXPECT_EQ(u"步行导航开始请沿X向北出发", std::u16string(reinterpret_cast<const char16_t*>(buf)));
    NFree(buf);
}

TEST(NaviEngineGuideText, TripSummary) {
    const struct {
        unsigned secs, length;
        const char* codes;
    } cases[] = {
        {3700, 1549, "[26][98]{1.5}[100][101][26][99]{1}[102]{1}[103]"},
        {60, 1020, "[26][98]{1}[100][101][26][99]{1}[103]"},
        {3600, 0, "[26][98][26][99]{1}[102]"},
        {45, 0, "[26][98][26][99]{0}[103]"},
        {0, 0, "[26][98][26][99]"},
        {7260, 999, "[26][98]{990}[101][26][99]{2}[102]{1}[103]"},
        {120, 3, "[26][98][26][99]{2}[103]"},
        {60, 12345, "[26][98]{12.3}[100][101][26][99]{1}[103]"},
        {60, 4000000000u, "[26][98]{2000000}[100][101][26][99]{1}[103]"},
    };
    for (const auto& c : cases) {
        CVString text;
        CNaviEngineGuideText::BuildRoutePassedTimeAndLengthVoiceText(c.secs, c.length, text);
        EXPECT_EQ(c.codes, Short(text)) << c.secs << " " << c.length;
    }
}
