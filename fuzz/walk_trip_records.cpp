// The walking recorders over fixes from the input (the host's numbers,
// NaN and infinities included). Input: a navigation-type byte, then fixes of
// 30 bytes: seconds since the previous fix (1 byte), a flags byte (bit 0:
// the position is a raw double and a raw float (16 bytes) instead of two
// 16-bit offsets of 1e-5 degree and 12 bytes of padding; bit 1: dead-reckoned; bit 2: a second position), the offsets or
// doubles, accuracy, altitude and speed as raw floats.
// Properties: the trip statistics stay finite and consistent (the kept
// points' step distances add up to the distance, the distance never falls,
// the average never passes the fastest speed, the walked distance never
// falls below its start); every fix the track recorder takes comes back,
// newest first, with its location type and host value.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/walk/guidance/track_record/walk_track_record.h"
#include "app/walk/guidance/trackrecord/walk_count.h"
#include "support/fuzz_check.h"
#include "vi/vos/VTime.h"

using namespace walk_navi;

namespace {

template <class T>
T Take(const uint8_t*& p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

bool Finite(double v) { return std::isfinite(v); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 30 * 2000) return 0;
    const int type = data[0] % 5;
    CVTestClock::Reset();
    CVTestClock::Freeze();
    WalkCount wc;
    wc.SetNaviType(static_cast<_NE_NaviType_Enum>(type));
    wc.Start(131);
    CTrackRecord* rec = NNew<CTrackRecord>(1, __FILE__, __LINE__);
    if (!rec) return 0;
    rec->SetTrackRecordValid(1);

    double lastDistance = 0;
    int taken = 0;
    for (const uint8_t* p = data + 1; p + 30 <= data + size;) {
        CVTestClock::Advance(1000LL * Take<uint8_t>(p));
        uint8_t flags = Take<uint8_t>(p);
        _NE_GPS_Pos_t fix{};
        if (flags & 1) {
            fix.pos.x = Take<double>(p);
            fix.pos.y = Take<float>(p);  // a float's range is wide enough to leave the globe
            p += 4;
        } else {
            fix.pos.x = 116.4 + Take<int16_t>(p) * 1e-5;
            fix.pos.y = 39.9 + Take<int16_t>(p) * 1e-5;
            p += 12;
        }
        fix.accuracy = Take<float>(p);
        fix.fourth = Take<float>(p);
        fix.speed = fix.course = Take<float>(p);
        fix.sourceKind = flags & 2 ? kLocationTypeDeadReckoning : 1;
        fix.sourceWords[1] = taken;
        if (flags & 4) fix.substitutePos = {fix.pos.y, fix.pos.x};
        SetFixSecondAccuracy(fix, fix.speed);

        int kept = 0;
        wc.AddOnePoint(fix, kept);
        GPS_Pos_AddInfo info{};
        info.heading = fix.speed;
        info.matchedX = fix.pos.x;
        info.matchedY = fix.pos.y;
        rec->AddOriginalGPSTrackPoint(fix, info);
        ++taken;

        _NE_FootMarkResult_t r;
        wc.GetFootMarkData(r);
        double sum = 0;
        for (int i = 0; i < r.points.GetSize(); ++i) sum += r.points[i].distance;
        FUZZ_CHECK(Finite(r.distance) && Finite(r.calorie) && r.calorie >= 0);
        FUZZ_CHECK(std::fabs(sum - r.distance) <= 1e-6 * (1 + r.distance));
        FUZZ_CHECK(r.distance >= lastDistance);
        lastDistance = r.distance;
        _NE_Speed_MessageContent_t speed{};
        FUZZ_CHECK(wc.GetSpeedInfo(speed) == 1);
        FUZZ_CHECK(Finite(speed.curSpeed) && Finite(speed.fastSpeed) && Finite(speed.avgSpeed));
        FUZZ_CHECK(speed.avgSpeed >= 0 && speed.avgSpeed <= speed.fastSpeed && speed.fastSpeed <= 30.001f);  // 30 with the rounding of a mean
        double walked = wc.GetNaviDist();
        FUZZ_CHECK(Finite(walked) && walked >= 1.012 - 1e-9);
        _NE_TravelData_t travel{};
        wc.GetTravelData(travel);
        FUZZ_CHECK(Finite(travel.altitude) && Finite(travel.altitudeDiff) && travel.altitudeDiff >= 0);
    }

    CVArray<_PositionInfo> recent;
    FUZZ_CHECK(rec->GetPositoinInfoArray(taken + 5, recent) == taken);
    for (int i = 0; i < recent.GetSize(); ++i) {
        FUZZ_CHECK(recent[i].scene == taken - 1 - i);  // newest first
        FUZZ_CHECK(recent[i].kind == 1 || recent[i].kind == kLocationTypeDeadReckoning);
    }
    CTrackRecord::Release(rec);
    CVTestClock::Reset();
    return 0;
}
