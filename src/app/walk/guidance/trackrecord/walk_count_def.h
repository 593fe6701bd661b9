// Records of the trip statistics (WalkCount): kept points and the results
// the engines read for the host.
//
// Speeds in m/s, distances in metres, times in wall-clock seconds, positions
// GCJ-02 degrees unless a field says otherwise.
//
// Threads: plain values, except the results holding arrays (one thread at a
// time may change one).
#pragma once

#include <cstdint>

#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "vi/vos/VTempl.h"

namespace walk_navi {

// One kept point of a trip.
struct _NE_FootMarkPoint_t {
    double x;
    double y;
    unsigned time;
    float speed;  // of the step that ended here; 0 for the first point
    double accuracy;
    float angle;      // always 0
    double distance;  // counted for the step that ended here
    int32_t hostValue;  // the fix's second host value
    int32_t locationType;
    int32_t onRoute;  // the step was added to the walked distance
};

// A kept point in running mode.
struct _NE_RunningTrack_Point_t {
    double x;
    double y;
};

struct _NE_Speed_MessageContent_t {
    float curSpeed;
    float avgSpeed;
    float fastSpeed;
};

// The statistics' part of the travel data; the walking engine fills routeDist.
struct _NE_TravelData_t {
    float curSpeed;
    float fastSpeed;
    float avgSpeed;
    float calorie;   // whole values
    float altitude;
    float altitudeDiff;
    float distance;
    unsigned seconds;  // now - start time
    int naviDistance;  // walked along the route, whole metres
    int routeDist;
};

struct _NE_FootMarkResult_t {
    _tavmo_vi::CVArray<_NE_FootMarkPoint_t> points;
    float calorie;
    float avgSpeed;
    float fastSpeed;
    double distance;
    unsigned time;
    double naviDistance;
};

struct _NE_RunningTrack_Result_t {
    _tavmo_vi::CVArray<_NE_RunningTrack_Point_t> points;
    float calorie;
    float avgSpeed;
    float fastSpeed;
    double distance;
    unsigned time;
};

// The walk log: the statistics' snapshot while the walked distance is
// short, the record start and the trip's two ends.
struct _NE_WalkCount_Log_t {
    int32_t recordFlag;
    int32_t onRouteFlag;
    float speed;
    int32_t recordStartTime;
    double startX;
    double startY;
    double endX;
    double endY;
};

}  // namespace walk_navi
