// WalkCount keeps the statistics of one trip: the kept points (footmark
// points, or running-track points in simple-track mode), the distance
// covered, the distance walked along the route (held scrambled by
// EncryDouble), speeds, calories, altitude and climb. While a walk record is
// open a writer thread rewrites the trip's record file every 8 s and when
// woken: "<storage>/record/<md5 of the user id, or __guest__>/<name>_<secs>",
// the Base64 text of the DES encryption (key: setting VSK_WALK_DES_KEY) of a
// 13-key JSON object. Files are written under a temporary name and renamed
// over the old one, so a reader sees a whole snapshot or none.
//
// Obfuscation, not protection: the key is a setting, never logged.
//
// Times are wall-clock seconds (V_GetTimeSecs), speeds m/s, distances metres.
//
// Threads: the owning engine's thread calls every operation (the running
// engine serialises its calls under a lock of its own); the writer thread
// only reads, taking a snapshot under m_mutex. m_mutex is a leaf: nothing
// else is locked or called out while it is held.
#pragma once

#include <atomic>

#include "app/walk/guidance/track_record/walk_track_record_def.h"
#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/trackrecord/walk_count_def.h"
#include "app/walk/guidance/trackrecord/walk_speed_calc.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_factory.h"
#include "vi/vos/VEvent.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VThread.h"

namespace walk_navi {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;

class WalkCount {
public:
    enum { kWriteIntervalMs = 8000 };

    WalkCount();
    ~WalkCount();
    WalkCount(const WalkCount&) = delete;
    WalkCount& operator=(const WalkCount&) = delete;

    // A new trip: counters, points and calculators reset, the city kept. 1.
    int Start(int cityId);
    // Ends the trip (the end time frozen) and closes a walk record. 1.
    int Stop();
    int SetNaviType(_NE_NaviType_Enum type);
    int UseSimpleTrack(int simple);
    int SetCityId(int cityId);
    // User key := MD5 of the id; its result (0 for an empty id, key empty).
    int SetUserId(const CVString& userId);
    int setMatchRouteFlag(int onRoute);
    int SetRunningDuration(unsigned seconds);
    unsigned GetRunningDuration();

    // The gate: 0 with kept 0 when the fix is refused, else AddOnePointForTrack.
    int AddOnePoint(const _NE_GPS_Pos_t& fix, int& kept);
    // Counts one fix at now; kept := 1 when it became a kept point. 1.
    int AddOnePointForTrack(const _NE_GPS_Pos_t& fix, unsigned now, int& kept);
    double GetNaviDist();
    void AddNaviDist(double metres);
    // distance / (end - start), capped at the fastest speed; 0 over no time.
    float GetAverageSpeed();

    int GetTrackResult(_NE_TrackResult_t& out);
    int GetFootMarkData(_NE_FootMarkResult_t& out);
    int GetRunningTrackResult(_NE_RunningTrack_Result_t& out);
    // 0 and out untouched while stopped.
    int GetSpeedInfo(_NE_Speed_MessageContent_t& out);
    // Fills every field but routeDist. 1.
    int GetTravelData(_NE_TravelData_t& out);
    int GetWalkLogData(_NE_WalkCount_Log_t& out);
    // Appends the newest min(n, count) footmark points, newest first; how many.
    int GetPositoinInfoArray(int n, CVArray<_PositionInfo>& out);

    // Kilocalories of one step of seconds at speed (m/s).
    static float CalcWalkCalories(unsigned seconds, float speed);
    static float CalcRunningCalories(unsigned seconds, float speed);
    static float CalcCycleCalories(unsigned seconds, float speed);

    // Opens the walk record and starts the writer. 1.
    int StartWalkRecord(const CVString& userId, _NE_Pos_t start, _NE_Pos_t destination,
                        const CVString& requestTime);
    int InitNaviRecord(const CVString& userId);
    // "<storage>/record/<user>/<name>_<seconds>", the folder created: 1; 0 with
    // path unchanged when there is no storage or the folder cannot be made.
    int GetFilePath(CVString& path, const CVString& user, _NE_NaviType_Enum type);
    // Closes the record: the writer writes a last snapshot and ends.
    int StopWalkRecord();
    int StopNaviRecord();
    int RemoveAllData();

    // Asks the writer for a snapshot now instead of at its next 8-s turn.
    void WakeWriter() { m_wake.SetEvent(); }
    // For tests: the record file path.
    CVString GetRecordFilePath();
    bool IsWriterRunning() const { return m_writerRunning.load() != 0; }

private:
    // What the writer writes: taken under m_mutex.
    struct Snapshot {
        int started;
        int record;
        int onRoute;
        int distance;
        int naviDistance;
        int duration;
        int maxSpeed;
        int avgSpeed;
        unsigned startTime;
        int cityId;
        int naviType;
        CVString userKey;
        CVString requestTime;
        CVString path;
    };

    static unsigned int WriterProc(void* self);
    void WriteNaviRecord2File();
    void TakeSnapshot(Snapshot& s);
    // One snapshot to the file: 1 written.
    int WriteSnapshot(const Snapshot& s, const CVString& tuid);
    // Locked forms (m_mutex held).
    double NaviDistLocked() const;
    // A counted step of d metres in elapsed seconds at v: speeds, distance,
    // calories and walked distance; the metres counted.
    double CountStep(double d, unsigned elapsed, float v, int& marker);
    float AverageSpeedLocked(unsigned now) const;
    void ResetTrip();

    int m_started = 1;
    CVArray<_NE_FootMarkPoint_t> m_points;
    _NE_FootMarkPoint_t m_last{};
    // Guards every field the writer reads: the counters, flags, texts, the
    // walked distance and the record path. A leaf lock; the engine's plain
    // POSIX mutex, as every fix takes it.
    CNMutex m_mutex;
    unsigned m_startTime = 0;
    unsigned m_endTime = 0;
    int m_minInterval = 4;
    double m_distance = 0;
    float m_calories = 0;
    int m_naviType = NE_NaviType_Walk;
    CSpeedCalc m_speed;
    CAltitudeCalc m_altitude;
    _NE_Pos_t m_startPos{};
    _NE_Pos_t m_destPos{};
    double m_naviDist = 0;  // scrambled
    int m_record = 0;
    int m_onRoute = 1;
    int m_logRecord = 0;
    int m_logOnRoute = 0;
    float m_logSpeed = 0;
    int m_recordStartTime = 0;
    _tavmo_vi::CVThread m_writer;
    std::atomic<int> m_writerRunning{0};
    std::atomic<int> m_writerStop{0};  // the writer leaves after its next snapshot
    _tavmo_vi::CVEvent m_wake;
    _tavmo_vi::CVEvent m_stopped;
    CVString m_path;
    unsigned m_pathSeconds = 0;  // the seconds in the record file name
    int m_cityId = 0;
    CVString m_userKey;
    CVString m_requestTime;
    CVArray<_NE_RunningTrack_Point_t> m_trackPoints;
    int m_simpleTrack = 0;
    unsigned m_runningDuration = 0;
};

}  // namespace walk_navi
