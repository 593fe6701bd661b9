#include "app/walk/guidance/navi_control/walk_running_voice.h"

namespace walk_navi {

namespace {

constexpr unsigned kSlowPaceRepeatSecs = 180;
constexpr float kSlowPace = 16.0f;  // minutes per kilometre

CVString Decimal(unsigned v) {
    CVString s;
    s.Format("%u", v);
    return s;
}

}  // namespace

void CRunningAccompanyVoice::Init(const _RE_RunningHistory_t& history) {
    m_longestDist = history.longestDist;
    m_longestDuration = history.longestDuration;
    m_targetDist = history.targetDist;
}

int CRunningAccompanyVoice::GenerateVoiceCodeStr(unsigned secs, unsigned dist, CVString& text) {
    if (GenerateCompletedTargetVoiceCodeStr(dist, text)) return 1;
    if (GenerateIntegerKmVoiceCodeStr(secs, dist, text)) return 1;
    if (GenerateExceedHistoryDurationVoiceCodeStr(secs, text)) return 1;
    if (GenerateExceedHistoryDistVoiceCodeStr(dist, text)) return 1;
    if (GenerateCompletedHarlfTargetDistVoiceCodeStr(secs, dist, text)) return 1;
    return GenerateBeforeTargetDistance500mVoiceCodeStr(dist, text);
}

int CRunningAccompanyVoice::GenerateCompletedTargetVoiceCodeStr(unsigned dist, CVString& text) {
    if (m_targetSaid || m_targetDist == 0 || dist <= m_targetDist) return 0;
    CVString d;
    FormatDistStr(m_targetDist, d);
    text = CVString(u"恭喜您,完成");
    text += d;
    text += CVString(u"跑");
    m_targetSaid = 1;
    return 1;
}

int CRunningAccompanyVoice::GenerateIntegerKmVoiceCodeStr(unsigned secs, unsigned dist, CVString& text) {
    unsigned k = dist / 1000;
    if (k <= m_lastKm) return 0;
    CVString total, last;
    FormatHMSTime(secs, total);
    FormatHMSTime(secs - m_lastKmSecs, last);
    text = CVString(u"您已经跑步");
    text += Decimal(k);
    text += CVString(u"公里,用时");
    text += total;
    text += CVString(u",最近一公里用时");
    text += last;
    text += CVString(u",加油");
    m_lastKm = k;
    m_lastKmSecs = secs;
    return 1;
}

int CRunningAccompanyVoice::GenerateExceedHistoryDurationVoiceCodeStr(unsigned secs, CVString& text) {
    if (m_exceedDurationSaid || m_longestDuration == 0 || secs <= m_longestDuration) return 0;
    CVString t;
    FormatHMSTime(m_longestDuration, t);
    text = CVString(u"您已经超过自己最长跑步时间");
    text += t;
    text += CVString(u",继续加油");
    m_exceedDurationSaid = 1;
    return 1;
}

int CRunningAccompanyVoice::GenerateExceedHistoryDistVoiceCodeStr(unsigned dist, CVString& text) {
    if (m_exceedDistSaid || m_longestDist == 0 || dist <= m_longestDist) return 0;
    CVString d;
    FormatDistStr(m_longestDist, d);
    text = CVString(u"您已经超过自己最长跑步距离");
    text += d;
    text += CVString(u"!继续加油");
    m_exceedDistSaid = 1;
    return 1;
}

int CRunningAccompanyVoice::GenerateCompletedHarlfTargetDistVoiceCodeStr(unsigned secs, unsigned dist, CVString& text) {
    if (m_halfTargetSaid || m_targetDist < 2 || dist <= m_targetDist / 2) return 0;
    CVString d, t;
    FormatDistStr(m_targetDist, d);
    FormatHMSTime(secs, t);
    text = CVString(u"您已经完成目标");
    text += d;
    text += CVString(u"的移半,用时");
    text += t;
    text += CVString(u"继续加油!");
    m_halfTargetSaid = 1;
    return 1;
}

int CRunningAccompanyVoice::GenerateBeforeTargetDistance500mVoiceCodeStr(unsigned dist, CVString& text) {
    const unsigned before = m_targetDist - 500u;  // wraps for targets below 500 m
    if (m_before500Said || m_targetDist <= 500 || before == 0 || dist <= before) return 0;
    CVString d;
    FormatDistStr(m_targetDist, d);
    text = CVString(u"距离目标");
    text += d;
    text += CVString(u"还有五百米,坚持住!");
    m_before500Said = 1;
    return 1;
}

int CRunningAccompanyVoice::GenerateStopRunningVoiceStr(CVString& text) {
    text = CVString(u"跑步结束,放松移下吧");
    return 1;
}

int CRunningAccompanyVoice::GenerateGPSTerminateVoiceStr(CVString& text) {
    text = CVString(u"卫星信号弱，数据记录可能不及时");
    return 1;
}

void CRunningAccompanyVoice::FormatDistStr(unsigned m, CVString& text) {
    if (m == 0) return;
    CVString s;
    if (m < 1000) {
        s.Format("%u", m);
        s += CVString(u"米");
    } else {
        if (m % 1000 != 0) {
            s.Format("%u.%u", m / 1000, (m % 1000) / 100);
        } else {
            s.Format("%u", m / 1000);
        }
        s += CVString(u"公里");
    }
    text = s;
}

void CRunningAccompanyVoice::FormatHMSTime(unsigned secs, CVString& text) {
    if (secs == 0) return;
    CVString s;
    if (secs / 3600 != 0) {
        s += Decimal(secs / 3600);
        s += CVString(u"小时");
    }
    s += Decimal((secs % 3600) / 60);
    s += CVString(u"分");
    s += Decimal(secs % 60);
    s += CVString(u"秒");
    text = s;
}

void CRunningAccompanyVoice::FormatMSTime(unsigned secs, CVString& text) {
    if (secs == 0) return;
    CVString s = Decimal(secs / 60);
    s += CVString(u"分");
    s += Decimal(secs % 60);
    s += CVString(u"秒");
    text = s;
}

int CRunningSugVoice::GenerateVoiceStr(unsigned secs, float pace, CVString& text) {
    if (GenerateIntegerMinuteVoiceStr(secs, text)) return 1;
    return GeneratefAvgPaceLowVoiceStr(secs, pace, text);
}

int CRunningSugVoice::GenerateIntegerMinuteVoiceStr(unsigned secs, CVString& text) {
    const unsigned m = secs / 60;
    if (secs == 0 || m <= m_lastMinute) return 0;
    m_lastMinute = m;
    const char16_t* words = nullptr;
    switch (m) {
        case 1:
            words = u"活动下脖子,肩膀,手臂,可以更好的热身";
            break;
        case 2:
            words = u"微微出汗了吧,这就达到热身的目的啦";
            break;
        case 3:
            words = u"热身完毕,可以适当加快速度啦";
            break;
        case 5:
            words = u"注意调整呼吸,可使用两步意呼,两步意吸的方式";
            break;
        case 8:
            words = u"适当放低重心,减少弹跳,保护膝盖,可以跑得更远";
            break;
        case 15:
            words = u"感觉小腿酸胀的话,可以适当加快步频";
            break;
        case 18:
            words = u"加强呼吸,调整步速,坚持下去,就不会这么难受啦";
            break;
        default:
            return 0;
    }
    text = CVString(words);
    return 1;
}

int CRunningSugVoice::GeneratefAvgPaceLowVoiceStr(unsigned secs, float pace, CVString& text) {
    if (!(pace > kSlowPace)) return 0;
    if (static_cast<unsigned long long>(secs) <
        static_cast<unsigned long long>(m_lastSlowPaceSecs) + kSlowPaceRepeatSecs)
        return 0;
    m_lastSlowPaceSecs = secs;
    text = CVString(u"速度慢没关系,但不要停下来");
    return 1;
}

int CRunningSugVoice::GenerateStartRunningVoiceStr(CVString& text) {
    text = CVString(u"首先开始3分钟慢跑热身,请放慢速度,保持均匀的呼吸");
    return 1;
}

}  // namespace walk_navi
