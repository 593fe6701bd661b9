// The host's speech, vibration and launch-time callbacks, registered through
// the navigation API and called by the voice queue's thread.
//
// Each registry holds one function (null clears it). Registries are atomic:
// a callback may be registered on a host thread while the voice thread reads
// it. The JNI bridge registers its speech and vibration entries when it sets
// the navigation up; until then nothing is heard and vibration does nothing.
//
// Threads: any thread.
#pragma once

#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "vi/vos/VString.h"

namespace walk_navi {

using _tavmo_vi::CVString;

typedef int (*NL_PlayTTSFunc)(CVString text, _NE_PlaySound_Type_Enum type);
typedef int (*NL_PlayTTSForManeuverFunc)(CVString text, _NE_PlaySound_Type_Enum type, _NE_Maneuver_Kind_Enum kind);
typedef int (*NL_PlayTTSWithPlaySoundInfoFunc)(CVString text, _NE_PlaySoundInfo_t info);
typedef void (*NL_VibrationFunc)();
typedef unsigned int (*NL_GetLaunchSystemTimeFunc)();

// Store func in its registry and answer 0; the handle is not read.
int NL_Guidance_RegisterTTS(void* handle, NL_PlayTTSFunc func);
int NL_Guidance_RegisterTTS(void* handle, NL_PlayTTSForManeuverFunc func);
int NL_Guidance_RegisterTTSWithPlaySoundInfo(void* handle, NL_PlayTTSWithPlaySoundInfoFunc func);
int NL_Guidance_RegisterVibration(void* handle, NL_VibrationFunc func);
int NL_Guidance_RegisterGetLaunchSystemTime(NL_GetLaunchSystemTimeFunc func);

}  // namespace walk_navi

// The text with its details to the info callback: its answer, or 3 when none
// is registered.
int NL_PlayTTSText(const walk_navi::CVString& text, const walk_navi::_NE_PlaySoundInfo_t& info);
// The three-argument callback when registered (the two-argument one is then
// not called), else the two-argument one; 3 when neither is registered.
int NL_PlayTTSText(walk_navi::CVString text, walk_navi::_NE_PlaySound_Type_Enum type,
                   walk_navi::_NE_Maneuver_Kind_Enum kind);
// Calls the vibration callback when one is registered.
void NL_Guidance_MobileVibration();
// The launch-time callback's answer; 0 when none is registered.
unsigned int NL_GetLaunchSystemTime();
