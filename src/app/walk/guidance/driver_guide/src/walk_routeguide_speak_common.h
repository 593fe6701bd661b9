// What the files of the speak writer share: guide-point kinds, limits and
// the helpers that read guide points and build voice codes.
#pragma once

#include "app/walk/guidance/driver_guide/src/walk_routeguide_speak_action_writer.h"

namespace walk_navi {
namespace speak_detail {

const _RG_GP_Kind_t kWalkKinds = RG_GP_Cross | RG_GP_Start | RG_GP_Dest | RG_GP_Construction;
const _RG_GP_Kind_t kCycleKinds = RG_GP_Cross | RG_GP_Start | RG_GP_Dest;
const _RG_GP_Kind_t kCrossFrontKinds = RG_GP_CrossFront;
const int kIndoorDoorPoiKind = 0x1001;
const int kPushCycleSoundLevel = 1000;
const int kPassedGPMargin = 30;  // an action ends once the walker is this far past its guide point
// Broadcast distances come from the planning service: kept within 0..1000 km
// so that sums of them never overflow.
const int kMaxBroadcastDist = 1000000;

int BoundedDist(int metres);
void Code(CVString& s, int code);
void Special(CVString& s, const CVString& text);
CVString Number(int n);
// "<n>米后" as one text.
CVString MetresAfter(int n);
// A zero-terminated name of a fixed field, at most cap units (cap fields
// from the route need not hold a terminator).
CVString FieldName(const unsigned short* name, int cap);
int EndOf(const CRGGuidePoint* gp);
_NE_Maneuver_Kind_Enum Maneuver(int k);
// The maneuver of a crossing's turn.
_NE_Maneuver_Kind_Enum CrossManeuver(const CRGGuidePoint* gp);
// The name of a destination's indoor door (kind 0x1001), empty otherwise.
CVString DestDoorName(const CRGGuidePoint* gp);

}  // namespace speak_detail
}  // namespace walk_navi
