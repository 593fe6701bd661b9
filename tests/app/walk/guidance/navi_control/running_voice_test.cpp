#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/walk/guidance/navi_control/walk_running_voice.h"

using namespace walk_navi;

namespace {

std::u16string U16(const CVString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.GetCStr()), static_cast<size_t>(s.GetLength()));
}

// The prompts of a run sampled at (secs, dist) fixes; "" where none.
std::vector<std::u16string> Speak(CRunningAccompanyVoice& v, const std::vector<std::pair<unsigned, unsigned>>& fixes) {
    std::vector<std::u16string> said;
    for (const auto& f : fixes) {
        CVString text("old");
        said.push_back(v.GenerateVoiceCodeStr(f.first, f.second, text) ? U16(text) : u"");
        if (said.back().empty()) {
            EXPECT_EQ(u"old", U16(text));
        }
    }
    return said;
}

}  // namespace

TEST(RunningVoice, Formatters) {
    const struct {
        unsigned value;
        const char16_t* dist;
        const char16_t* hms;
        const char16_t* ms;
    } cases[] = {
        {0, u"old", u"old", u"old"},
        {60, u"60米", u"1分0秒", u"1分0秒"},
        {999, u"999米", u"16分39秒", u"16分39秒"},
        {1000, u"1公里", u"16分40秒", u"16分40秒"},
        {1050, u"1.0公里", u"17分30秒", u"17分30秒"},
        {1999, u"1.9公里", u"33分19秒", u"33分19秒"},
        {3725, u"3.7公里", u"1小时2分5秒", u"62分5秒"},
        {7200, u"7.2公里", u"2小时0分0秒", u"120分0秒"},
    };
    for (const auto& c : cases) {
        CVString d("old"), hms("old"), ms("old");
        CRunningAccompanyVoice::FormatDistStr(c.value, d);
        CRunningAccompanyVoice::FormatHMSTime(c.value, hms);
        CRunningAccompanyVoice::FormatMSTime(c.value, ms);
        EXPECT_EQ(std::u16string(c.dist), U16(d)) << c.value;
        EXPECT_EQ(std::u16string(c.hms), U16(hms)) << c.value;
        EXPECT_EQ(std::u16string(c.ms), U16(ms)) << c.value;
    }
}

TEST(RunningVoice, WholeKilometres) {
    CRunningAccompanyVoice v;
    EXPECT_EQ((std::vector<std::u16string>{u"", u"您已经跑步1公里,用时5分0秒,最近一公里用时5分0秒,加油", u"",
                                           u"您已经跑步2公里,用时9分30秒,最近一公里用时4分30秒,加油",
                                           u"您已经跑步4公里,用时20分0秒,最近一公里用时10分30秒,加油"}),
              Speak(v, {{200, 999}, {300, 1000}, {400, 1500}, {570, 2000}, {1200, 4100}}));
}

TEST(RunningVoice, TargetPromptsComeOnceInOrder) {
    CRunningAccompanyVoice v;
    v.Init(_RE_RunningHistory_t{0, 0, 5000});
    // Kilometre prompts are taken before each target fix so only the target ones remain there.
    std::vector<std::u16string> said = Speak(v, {{100, 1000},
                                                 {200, 2000},
                                                 {300, 2501},
                                                 {310, 2600},
                                                 {400, 3000},
                                                 {500, 4000},
                                                 {600, 4501},
                                                 {700, 4600},
                                                 {800, 5001},
                                                 {810, 5002}});
    EXPECT_EQ(u"您已经完成目标5公里的移半,用时5分0秒继续加油!", said[2]);
    EXPECT_EQ(u"", said[3]);
    EXPECT_EQ(u"距离目标5公里还有五百米,坚持住!", said[6]);
    EXPECT_EQ(u"", said[7]);
    EXPECT_EQ(u"恭喜您,完成5公里跑", said[8]);
    // The kilometre reached at the completion fix follows at the next one.
    EXPECT_EQ(u"您已经跑步5公里,用时13分30秒,最近一公里用时5分10秒,加油", said[9]);
}

TEST(RunningVoice, ShortTargetsHaveNo500mPrompt) {
    for (unsigned target : {500u, 400u}) {
        CRunningAccompanyVoice v;
        v.Init(_RE_RunningHistory_t{0, 0, target});
        CVString text;
        for (unsigned d = 1; d < target; d += 7) EXPECT_EQ(0, v.GenerateBeforeTargetDistance500mVoiceCodeStr(d, text));
        EXPECT_EQ(0, v.GenerateBeforeTargetDistance500mVoiceCodeStr(100000, text));
    }
}

TEST(RunningVoice, PersonalRecords) {
    CRunningAccompanyVoice v;
    v.Init(_RE_RunningHistory_t{800, 300, 0});
    EXPECT_EQ((std::vector<std::u16string>{u"", u"您已经超过自己最长跑步时间5分0秒,继续加油",
                                           u"您已经超过自己最长跑步距离800米!继续加油", u""}),
              Speak(v, {{300, 800}, {301, 801}, {302, 802}, {400, 900}}));
}

TEST(RunningVoice, FixedTexts) {
    CVString t;
    EXPECT_EQ(1, CRunningAccompanyVoice::GenerateStopRunningVoiceStr(t));
    EXPECT_EQ(u"跑步结束,放松移下吧", U16(t));
    EXPECT_EQ(1, CRunningAccompanyVoice::GenerateGPSTerminateVoiceStr(t));
    EXPECT_EQ(u"卫星信号弱，数据记录可能不及时", U16(t));
    EXPECT_EQ(1, CRunningSugVoice::GenerateStartRunningVoiceStr(t));
    EXPECT_EQ(u"首先开始3分钟慢跑热身,请放慢速度,保持均匀的呼吸", U16(t));
    EXPECT_EQ(0, CRunningAccompanyVoice::IsPlayCompleted(_RE_IntegerKm_t{1, 300}));
}

TEST(RunningVoice, CoachingMinutes) {
    CRunningSugVoice v;
    const struct {
        unsigned secs;
        const char16_t* text;  // "" for no prompt
    } steps[] = {{0, u""},
                 {59, u""},
                 {60, u"活动下脖子,肩膀,手臂,可以更好的热身"},
                 {119, u""},
                 {120, u"微微出汗了吧,这就达到热身的目的啦"},
                 {240, u""},  // 3 is skipped, 4 has no text
                 {200, u""},
                 {300, u"注意调整呼吸,可使用两步意呼,两步意吸的方式"},
                 {480, u"适当放低重心,减少弹跳,保护膝盖,可以跑得更远"},
                 {900, u"感觉小腿酸胀的话,可以适当加快步频"},
                 {1080, u"加强呼吸,调整步速,坚持下去,就不会这么难受啦"}};
    for (const auto& s : steps) {
        CVString text;
        int rc = v.GenerateIntegerMinuteVoiceStr(s.secs, text);
        EXPECT_EQ(s.text[0] != 0, rc == 1) << s.secs;
        EXPECT_EQ(std::u16string(s.text), U16(text)) << s.secs;
    }
}

TEST(RunningVoice, SlowPaceAtMostEvery180Seconds) {
    const char16_t* kSlow = u"速度慢没关系,但不要停下来";
    CRunningSugVoice v;
    const struct {
        unsigned secs;
        float pace;
        bool said;
    } steps[] = {{209, 20.0f, false}, {210, 16.0f, false}, {210, 16.1f, true},
                 {389, 16.1f, false}, {390, 16.1f, true},  {600, 10.0f, false}};
    for (const auto& s : steps) {
        CVString text;
        EXPECT_EQ(s.said ? 1 : 0, v.GeneratefAvgPaceLowVoiceStr(s.secs, s.pace, text)) << s.secs;
        EXPECT_EQ(s.said ? std::u16string(kSlow) : u"", U16(text)) << s.secs;
    }

    // The minute prompt takes precedence; the slow pace follows on a later call.
    CRunningSugVoice both;
    CVString text;
    EXPECT_EQ(1, both.GenerateVoiceStr(60, 20.0f, text));
    EXPECT_EQ(u"活动下脖子,肩膀,手臂,可以更好的热身", U16(text));
    EXPECT_EQ(1, both.GenerateVoiceStr(215, 20.0f, text));
    EXPECT_EQ(u"热身完毕,可以适当加快速度啦", U16(text));
    EXPECT_EQ(1, both.GenerateVoiceStr(215, 20.0f, text));
    EXPECT_EQ(std::u16string(kSlow), U16(text));
}
