// Records of track recording: one recorded fix (_NE_BDMC_GPS_Pos_t), the
// engine's add-info that comes with each fix (GPS_Pos_AddInfo), the trip
// result the engine hands over at the end (_NE_TrackResult_t), and named
// access to the fix fields that the logic layer fills for the recorders.
//
// Positions of a record are "zq09mc" Mercator metres cut to integers.
//
// Threads: plain values; one thread at a time may change a record.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "app/walk/guidance/util/walk_naviengine_def.h"

namespace walk_navi {

// The trip result of one guidance: speeds in hundredths of m/s, metres.
struct _NE_TrackResult_t {
    int avgSpeed100;
    int fastSpeed100;
    int distance;
    int naviDistance;
};

// One recorded fix, 76 bytes in memory.
struct _NE_BDMC_GPS_Pos_t {
    int32_t x;  // the GPS side (see AddOriginalGPSTrackPoint)
    int32_t y;
    int32_t accuracy;  // metres
    int32_t time;      // seconds
    uint16_t speed;    // m/s x 100
    uint16_t direction;
    int16_t dx;  // x - matched x
    int16_t dy;
    int32_t matchedX;
    int32_t matchedY;
    int16_t altitude;
    uint16_t matchDistance;
    int16_t heading;
    uint16_t planTime;  // ms
    uint8_t matchValue;
    uint8_t extraValue;  // low byte of the fix's first host value
    uint8_t pad1[2];
    int32_t extraValue2;
    uint8_t locationType;  // 9: dead reckoning
    uint8_t yawFlag;
    uint8_t pad2[2];
    int32_t secondX;
    int32_t secondY;
    int32_t secondAccuracy;
    uint8_t pad3;
    uint8_t naviMode;
    uint8_t matchStatus;
    uint8_t pad4;
    int32_t clientAddDist;
    int32_t serverAddDist;
};

// The engine's add-info of one fix: fourteen 32-bit words.
struct GPS_Pos_AddInfo {
    float heading;
    int32_t extraValue1;
    int32_t planTime;  // ms, given once after a route planning
    int32_t yaw;       // match status is 3
    int32_t matchValue;
    int32_t matchDistance;
    double matchedX;  // GCJ-02 degrees
    double matchedY;
    int32_t naviMode;
    int32_t matchStatus;
    int32_t clientAddDist;
    int32_t serverAddDist;
};

static_assert(sizeof(_NE_BDMC_GPS_Pos_t) == 76, "a recorded fix is 76 bytes");
static_assert(sizeof(GPS_Pos_AddInfo) == 56, "fourteen 32-bit words");
static_assert(std::is_trivially_copyable<_NE_BDMC_GPS_Pos_t>::value, "plain record");
static_assert(std::is_trivially_copyable<GPS_Pos_AddInfo>::value, "plain record");

// The fix fields as the logic layer fills them for the recorders: altitude
// in the fourth reading, the two host values in the source words, the
// location type in the source kind, and the second position with its
// accuracy (a float kept in the substitute word).
constexpr int kLocationTypeDeadReckoning = 9;
inline float FixAltitude(const _NE_GPS_Pos_t& fix) { return fix.fourth; }
inline int FixHostValue1(const _NE_GPS_Pos_t& fix) { return fix.sourceWords[0]; }
inline int FixHostValue2(const _NE_GPS_Pos_t& fix) { return fix.sourceWords[1]; }
inline int FixLocationType(const _NE_GPS_Pos_t& fix) { return fix.sourceKind; }
inline const _NE_Pos_t& FixSecondPos(const _NE_GPS_Pos_t& fix) { return fix.substitutePos; }
inline float FixSecondAccuracy(const _NE_GPS_Pos_t& fix) {
    float a;
    std::memcpy(&a, &fix.substituteWord, sizeof a);
    return a;
}
inline void SetFixSecondAccuracy(_NE_GPS_Pos_t& fix, float accuracy) {
    std::memcpy(&fix.substituteWord, &accuracy, sizeof accuracy);
}

// v truncated toward zero into T: NaN gives 0, a value beyond T's range its
// nearest end (fix fields and statistics come from the host's numbers).
template <class T>
T NE_Cut(double v) {
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

}  // namespace walk_navi
