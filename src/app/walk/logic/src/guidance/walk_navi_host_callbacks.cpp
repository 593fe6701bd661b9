#include "app/walk/guidance/util/walk_navi_host_callbacks.h"

#include <atomic>

namespace walk_navi {
namespace {

std::atomic<NL_PlayTTSFunc> gWalkPlayTTSFunc{nullptr};
std::atomic<NL_PlayTTSForManeuverFunc> gWalkPlayTTSForManeuverFunc{nullptr};
std::atomic<NL_PlayTTSWithPlaySoundInfoFunc> gWalkPlayTTSWithPlaySoundInfo{nullptr};
std::atomic<NL_VibrationFunc> gWalkVibrationFunc{nullptr};
std::atomic<NL_GetLaunchSystemTimeFunc> gGetLaunchSystemTime{nullptr};

}  // namespace

int NL_Guidance_RegisterTTS(void*, NL_PlayTTSFunc func) {
    gWalkPlayTTSFunc.store(func);
    return 0;
}

int NL_Guidance_RegisterTTS(void*, NL_PlayTTSForManeuverFunc func) {
    gWalkPlayTTSForManeuverFunc.store(func);
    return 0;
}

int NL_Guidance_RegisterTTSWithPlaySoundInfo(void*, NL_PlayTTSWithPlaySoundInfoFunc func) {
    gWalkPlayTTSWithPlaySoundInfo.store(func);
    return 0;
}

int NL_Guidance_RegisterVibration(void*, NL_VibrationFunc func) {
    gWalkVibrationFunc.store(func);
    return 0;
}

int NL_Guidance_RegisterGetLaunchSystemTime(NL_GetLaunchSystemTimeFunc func) {
    gGetLaunchSystemTime.store(func);
    return 0;
}

}  // namespace walk_navi

int NL_PlayTTSText(const walk_navi::CVString& text, const walk_navi::_NE_PlaySoundInfo_t& info) {
    walk_navi::NL_PlayTTSWithPlaySoundInfoFunc f = walk_navi::gWalkPlayTTSWithPlaySoundInfo.load();
    return f ? f(text, info) : 3;
}

int NL_PlayTTSText(walk_navi::CVString text, walk_navi::_NE_PlaySound_Type_Enum type,
                   walk_navi::_NE_Maneuver_Kind_Enum kind) {
    if (walk_navi::NL_PlayTTSForManeuverFunc f = walk_navi::gWalkPlayTTSForManeuverFunc.load()) return f(text, type, kind);
    if (walk_navi::NL_PlayTTSFunc f = walk_navi::gWalkPlayTTSFunc.load()) return f(text, type);
    return 3;
}

void NL_Guidance_MobileVibration() {
    if (walk_navi::NL_VibrationFunc f = walk_navi::gWalkVibrationFunc.load()) f();
}

unsigned int NL_GetLaunchSystemTime() {
    walk_navi::NL_GetLaunchSystemTimeFunc f = walk_navi::gGetLaunchSystemTime.load();
    return f ? f() : 0;
}
