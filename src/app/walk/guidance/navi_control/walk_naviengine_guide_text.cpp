#include "app/walk/guidance/navi_control/walk_naviengine_guide_text.h"

#include "app/walk/guidance/driver_guide/src/walk_routeguide_voice.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"

namespace walk_navi {

namespace {

// Lengths beyond this are summarised as this (a whole-metre count in an int).
constexpr unsigned kMaxLength = 2000000000u;

void Code(CVString& s, _RG_VoiceCode_Enum c) { CRGVCContainer::ConnectVoiceCode(s, c); }

void Number(CVString& s, int a) {
    CVString n;
    n.Format("%d", a);
    CRGVCContainer::ConnectSpecialStr(s, n);
}

}  // namespace

void CNaviEngineGuideText::BuildGuideStartVoiceText(int, _NE_NaviType_Enum naviType, int dist,
                                                    const _RG_GP_Start_Info_t& start, CVString& text) {
    unsigned n = 0;
    while (n < sizeof start.startName / sizeof start.startName[0] && start.startName[n] != 0) ++n;
    const CVString name(start.startName, static_cast<int>(n));

    Code(text, naviType == NE_NaviType_Walk ? RG_VC_WalkStart : RG_VC_CycleStart);
    Code(text, RG_VC_Please);
    if (dist > 30) {
        if (!name.IsEmpty()) {
            Code(text, RG_VC_WalkTo);
            CRGVCContainer::ConnectSpecialStr(text, name);
            Code(text, RG_VC_Then);
        } else {
            Code(text, RG_VC_Along);
            Code(text, RG_VC_Current);
            Code(text, RG_VC_Road);
        }
    } else {
        Code(text, RG_VC_Along);
        if (!name.IsEmpty()) {
            CRGVCContainer::ConnectSpecialStr(text, name);
        } else {
            Code(text, RG_VC_Current);
            Code(text, RG_VC_Road);
        }
    }
    Code(text, RG_VC_Towards);
    CRGVCContainer::ConnectDirection(text, start.startDir);
    Code(text, RG_VC_SetOff);
}

void CNaviEngineGuideText::BuildRoutePassedTimeAndLengthVoiceText(unsigned secs, unsigned length, CVString& text) {
    Code(text, RG_VC_Comma);
    Code(text, RG_VC_WholeTrip);
    int d = 0;
    CNaviUtility::AdjustDist(static_cast<int>(length < kMaxLength ? length : kMaxLength), &d);
    if (d >= 1000) {
        int k = d / 1000;
        int r = d % 1000;
        if (r >= 100) {
            CVString n;
            n.Format("%d.%d", k, r / 100);
            CRGVCContainer::ConnectSpecialStr(text, n);
        } else {
            Number(text, k);
        }
        Code(text, RG_VC_Thousand);
        Code(text, RG_VC_Metres);
    } else if (d >= 1) {
        Number(text, d);
        Code(text, RG_VC_Metres);
    }
    Code(text, RG_VC_Comma);
    Code(text, RG_VC_Estimated);
    if (secs >= 3600) {
        Number(text, static_cast<int>(secs / 3600));
        Code(text, RG_VC_Hours);
        if ((secs % 3600) / 60 != 0) {
            Number(text, static_cast<int>((secs % 3600) / 60));
            Code(text, RG_VC_Minutes);
        }
    } else if (secs >= 1) {
        Number(text, static_cast<int>(secs / 60));
        Code(text, RG_VC_Minutes);
    }
}

}  // namespace walk_navi
