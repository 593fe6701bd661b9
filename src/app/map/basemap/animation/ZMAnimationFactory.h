// ZMAnimationFactory: static builders of map-status animations. The
// single-value builders make one named animation per status component
// (centre, offsets, rotation, level, overlooking); the duration functions
// raise a duration to what a change demands.
//
// Units: durations in milliseconds; points in map units; angles in degrees.
// Ownership: a builder returns a new animation (its class's CVMem new) that the caller
// owns, normally handing it to a group at once; null when there is nothing
// to animate or the allocation fails.
// Threads: any thread; the factory holds no state.
#pragma once

#include "app/map/basemap/animation/ZMEasingCurve.h"
#include "app/map/basemap/animation/ZMParallelAnimationGroup.h"
#include "app/map/basemap/animation/ZMPropertyAnimation.h"
#include "app/map/basemap/animation/ZMSequentialAnimationGroup.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

// The names by which a map-status animation finds its children.
extern const _tavmo_vi::CVString CENTER;         // "center"
extern const _tavmo_vi::CVString OFFSET;         // "offset"
extern const _tavmo_vi::CVString SCREEN_OFFSET;  // "screenoffset"
extern const _tavmo_vi::CVString ROTATE;         // "rotate"
extern const _tavmo_vi::CVString LEVEL;          // "level"
extern const _tavmo_vi::CVString OVERLOOKING;    // "overlooking"

class ZMAnimationFactory {
public:
    ZMAnimationFactory() = delete;

    // Null when x and y differ by at most 1e-7 (z is not compared).
    static ZMMoveAnimation* BuildCenterAnimation(_VDPoint3 start, _VDPoint3 end, unsigned int duration,
                                                 ZMEasingCurve curve);
    static ZMMoveAnimation* BuildOffsetAnimation(_VPointF2 start, _VPointF2 end, unsigned int duration,
                                                 ZMEasingCurve curve);
    static ZMMoveAnimation* BuildScreenOffsetAnimation(_VPointF2 start, _VPointF2 end, unsigned int duration,
                                                       ZMEasingCurve curve);
    // The shorter way round: the end value may lie outside 0 .. 360.
    static ZMPropertyAnimation* BuildRotateAnimation(float start, float end, unsigned int duration,
                                                     ZMEasingCurve curve);
    static ZMPropertyAnimation* BuildLevelAnimation(float start, float end, unsigned int duration,
                                                    ZMEasingCurve curve);
    static ZMPropertyAnimation* BuildOverLookingAnimation(float start, float end, unsigned int duration,
                                                          ZMEasingCurve curve);

    // Status-to-status trees: a parallel group of the named children that
    // change. The fling after a drag writes the status it reaches into end;
    // null for speed 0, equal points or a null map.
    static ZMParallelAnimationGroup* BuildDragAnimation(CMapStatus& start, CMapStatus& end, _VDPoint from,
                                                        _VDPoint to, unsigned int speed, unsigned int duration,
                                                        IVMapbaseInterface* map);
    // Null for a null map; equal statuses give an empty group.
    static ZMParallelAnimationGroup* BuildLocalizerAnimation(CMapStatus& start, CMapStatus& end,
                                                             unsigned int duration, IVMapbaseInterface* map);
    // Null for a null map or equal statuses (IsEqualMapBound).
    static ZMParallelAnimationGroup* BuildExitNaviAnimation(CMapStatus& start, CMapStatus& end,
                                                            unsigned int duration, IVMapbaseInterface* map);
    static ZMParallelAnimationGroup* BuildBaseMapAnimation(CMapStatus& start, CMapStatus& end,
                                                           unsigned int duration, IVMapbaseInterface* map);

    // Typed trees of navigation and the car scene. Types 0x10000100 (arc),
    // 0x10001000 (overview), 0x10010000 (POI); any other value is a bit set
    // for the navigation tree: 0x1 centre, 0x10 rotation, 0x100
    // overlooking, 0x1000 level. Null for a null map or camera, and when
    // an off-screen end lies more than one level above the fitting level
    // (unless the bundle holds "transPosBundle").
    static ZMAbstractAnimation* BuildAnimationByType(CMapStatus& start, CMapStatus& end, int type,
                                                     unsigned int duration, CVBundle& bundle,
                                                     IVMapbaseInterface* map);
    // The centre may follow "transPosBundle"/"pos": "shapecount" points of
    // "shapepoints" (x, y, z); fewer than 3 x count values give null.
    static ZMParallelAnimationGroup* BuildNaviAnimation(CMapStatus& start, CMapStatus& end, int type,
                                                        unsigned int duration, CVBundle& bundle);
    static ZMSequentialAnimationGroup* BuildViewAllAnimation(CMapStatus& start, CMapStatus& end, int type,
                                                             unsigned int duration, CVBundle& bundle);
    // Zooms straight to the end level.
    static ZMSequentialAnimationGroup* BuildAnimationArc(CMapStatus& start, CMapStatus& end, int type,
                                                         unsigned int duration, CVBundle& bundle,
                                                         IVMapbaseInterface* map);
    static ZMSequentialAnimationGroup* BuildAnimationPoi(CMapStatus& start, CMapStatus& end, int type,
                                                         unsigned int duration, CVBundle& bundle,
                                                         IVMapbaseInterface* map);
    // kind 1: a parallel group, 2: a sequential one.
    static ZMAnimationGroup* BuildAnimationGroup(CMapStatus& start, CMapStatus& end, unsigned int duration, int type,
                                                 ZMEasingCurve::Type curve, int kind);
    // Lowers (or raises) level for an arc to an off-screen end; false when
    // the end centre is on screen or there is no map or camera.
    static bool CalculateArcLevel(CMapStatus& start, CMapStatus& end, double& level, IVMapbaseInterface* map);

    // Raise duration to the change's demand; true when it was raised.
    // The level demand is capped at 5000 ms.
    static bool AnimationTimeIntervalForLevel(float from, float to, int& duration, int rate);
    static bool AnimationTimeIntervalForAngle(float from, float to, int& duration, int rate);
    // Planar distance only (z is ignored).
    static bool AnimationTimeIntervalForPos(_VDPoint3 from, _VDPoint3 to, int& duration, int rate);
};

}  // namespace _tavmo_framework
