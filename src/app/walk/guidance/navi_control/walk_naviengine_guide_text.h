// The two voice texts of the start of guidance that the engine composes
// itself: the start instruction and the trip summary, as voice code strings.
//
// Threads: stateless; any thread.
#pragma once

#include "app/walk/guidance/driver_guide/src/walk_routeguide_def.h"
#include "vi/vos/VString.h"

namespace walk_navi {

using _tavmo_vi::CVString;

class CNaviEngineGuideText {
public:
    virtual ~CNaviEngineGuideText() = default;

    // Appends the start instruction: navigation starts, then how to reach
    // the route start (dist metres away, named by start's start name) and the
    // heading to set off in. The first argument is not used.
    static void BuildGuideStartVoiceText(int unused, _NE_NaviType_Enum naviType, int dist,
                                         const _RG_GP_Start_Info_t& start, CVString& text);
    // Appends the trip summary of a route of length metres and secs seconds.
    static void BuildRoutePassedTimeAndLengthVoiceText(unsigned secs, unsigned length, CVString& text);
};

}  // namespace walk_navi
