// The speak writer's shared helpers.
#include "app/walk/guidance/driver_guide/src/walk_routeguide_speak_common.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_utility.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"

namespace walk_navi {
namespace speak_detail {

int BoundedDist(int metres) { return std::min(std::max(metres, 0), kMaxBroadcastDist); }

void Code(CVString& s, int code) { CRGVCContainer::ConnectVoiceCode(s, static_cast<_RG_VoiceCode_Enum>(code)); }

void Special(CVString& s, const CVString& text) { CRGVCContainer::ConnectSpecialStr(s, text); }

CVString Number(int n) {
    CVString s;
    s.Format("%d", n);
    return s;
}

CVString MetresAfter(int n) {
    CVString s = Number(n);
    s += CVString(u"米后");
    return s;
}

CVString FieldName(const unsigned short* name, int cap) {
    int n = 0;
    while (n < cap && name[n] != 0) ++n;
    return CVString(name, n);
}

int EndOf(const CRGGuidePoint* gp) { return gp->GetAddDist() + gp->GetLength(); }

_NE_Maneuver_Kind_Enum Maneuver(int k) { return static_cast<_NE_Maneuver_Kind_Enum>(k); }

_NE_Maneuver_Kind_Enum CrossManeuver(const CRGGuidePoint* gp) {
    const _RG_GP_Cross_Info_t* c = gp->GetCrossInfo();
    _RP_Turn_Kind_Enum turn = static_cast<_RP_Turn_Kind_Enum>(c->turnKind);
    _RP_Walk_Kind_Enum walk = static_cast<_RP_Walk_Kind_Enum>(c->walkKind);
    _NE_Maneuver_Kind_Enum out = NE_Maneuver_None;
    CNaviUtility::ChangeGuideCode(turn, walk, c->further[1], out);
    return out;
}

CVString DestDoorName(const CRGGuidePoint* gp) {
    _NE_ConnectedPoi_t poi{};
    const CRoute* route = gp->GetRoute();
    if (route == nullptr || route->GetDestIndoorConnnetedPoi(poi) != 1 || poi.type != kIndoorDoorPoiKind) {
        return CVString();
    }
    return FieldName(poi.name, 64);
}

}  // namespace speak_detail
}  // namespace walk_navi
