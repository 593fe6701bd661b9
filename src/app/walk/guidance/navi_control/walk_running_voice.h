// Running prompts: progress prompts about distance, time, targets and
// personal records (CRunningAccompanyVoice) and coaching prompts about
// warming up and pace (CRunningSugVoice). Both answer plain texts; the
// running engine wraps them into voice code strings.
//
// Threads: one object per run, used by the running engine's thread only.
#pragma once

#include "vi/vos/VString.h"

namespace walk_navi {

using _tavmo_vi::CVString;

// The runner's history as the running engine is configured with it.
struct _RE_RunningHistory_t {
    unsigned longestDist;      // metres
    unsigned longestDuration;  // seconds
    unsigned targetDist;       // metres
};

// A whole kilometre reached during a run.
struct _RE_IntegerKm_t {
    unsigned km;
    unsigned secs;
};

class CRunningAccompanyVoice {
public:
    CRunningAccompanyVoice() = default;
    virtual ~CRunningAccompanyVoice() = default;

    // Takes the three history values; the progress of the run is kept.
    void Init(const _RE_RunningHistory_t& history);
    // The first prompt due for a run of dist metres in secs seconds: 1 with
    // it in text, else 0 (text untouched). Each prompt but the kilometre one
    // is said once per run.
    int GenerateVoiceCodeStr(unsigned secs, unsigned dist, CVString& text);

    int GenerateCompletedTargetVoiceCodeStr(unsigned dist, CVString& text);
    int GenerateIntegerKmVoiceCodeStr(unsigned secs, unsigned dist, CVString& text);
    int GenerateExceedHistoryDurationVoiceCodeStr(unsigned secs, CVString& text);
    int GenerateExceedHistoryDistVoiceCodeStr(unsigned dist, CVString& text);
    int GenerateCompletedHarlfTargetDistVoiceCodeStr(unsigned secs, unsigned dist, CVString& text);
    int GenerateBeforeTargetDistance500mVoiceCodeStr(unsigned dist, CVString& text);
    static int GenerateStopRunningVoiceStr(CVString& text);
    static int GenerateGPSTerminateVoiceStr(CVString& text);

    // Replace text; 0 leaves it as it was. 999 -> 999米, 1999 -> 1.9公里.
    static void FormatDistStr(unsigned metres, CVString& text);
    // 3725 -> 1小时2分5秒; 60 -> 1分0秒.
    static void FormatHMSTime(unsigned secs, CVString& text);
    static void FormatMSTime(unsigned secs, CVString& text);
    static int IsPlayCompleted(const _RE_IntegerKm_t&) { return 0; }

private:
    unsigned m_longestDist = 0;
    unsigned m_longestDuration = 0;
    unsigned m_targetDist = 0;
    unsigned m_lastKm = 0;
    unsigned m_lastKmSecs = 0;
    int m_exceedDistSaid = 0;
    int m_exceedDurationSaid = 0;
    int m_halfTargetSaid = 0;
    int m_before500Said = 0;
    int m_targetSaid = 0;
};

class CRunningSugVoice {
public:
    CRunningSugVoice() = default;
    virtual ~CRunningSugVoice() = default;

    // The whole-minute prompt if one is due, else the slow-pace prompt (pace
    // in minutes per kilometre): 1 with it in text, else 0.
    int GenerateVoiceStr(unsigned secs, float pace, CVString& text);
    int GenerateIntegerMinuteVoiceStr(unsigned secs, CVString& text);
    // At most every 180 s while the pace is above 16 minutes per kilometre.
    int GeneratefAvgPaceLowVoiceStr(unsigned secs, float pace, CVString& text);
    static int GenerateStartRunningVoiceStr(CVString& text);

private:
    unsigned m_lastSlowPaceSecs = 30;
    unsigned m_lastMinute = 0;
};

}  // namespace walk_navi
