#include "app/walk/guidance/trackrecord/walk_count.h"

#include <cmath>
#include <cstring>
#include <string>

#include "app/walk/guidance/track_record/walk_track_record.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VGeoAlgo.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VTime.h"

namespace walk_navi {
namespace {

using _tavmo_vi::CVBundle;
using _tavmo_vi::CVCMMap;
using _tavmo_vi::CVFile;
using _tavmo_vi::CVLog;
using _tavmo_vi::CVStartupDefaults;

const double kStartNaviDist = 1.012;  // what the walked distance reads after a start

int MinInterval(int type) {
    switch (type) {
        case NE_NaviType_Cycle: return 3;
        case NE_NaviType_EBike: return 1;
        case NE_NaviType_Running: return 2;
        default: return 4;
    }
}

const char* RecordName(int type) {
    switch (type) {
        case NE_NaviType_Walk: return "walknavi";
        case NE_NaviType_Running: return "running";
        default: return "cycleplan";
    }
}

// A step at v counts toward the walked distance.
bool CountsTowardRoute(int type, float v) {
    switch (type) {
        case NE_NaviType_Walk: return v < 3.0f;
        case NE_NaviType_Cycle:
        case NE_NaviType_EBike: return v < 15.0f;
        default: return false;
    }
}

struct Band {
    float upTo;  // the band holds speeds up to (or below) this
    float rate;  // kcal an hour
};

// Walking and running by km/h, upper bounds inclusive; cycling by m/s, exclusive.
const Band kWalkBands[] = {{2, 50}, {3, 144}, {6, 258}, {9, 555}, {11, 655}, {13, 700}, {19, 415}, {INFINITY, 655}};
const Band kRunBands[] = {{2, 50}, {3, 144}, {6, 258}, {9, 563}, {11, 750}, {13, 900}, {INFINITY, 910}};
const Band kCycleBands[] = {{2.2f, 56},  {4.4f, 238},   {5.3f, 362},  {6.1f, 486},     {7.2f, 602},
                            {8.9f, 750}, {11.1f, 1080}, {13.3f, 2100}, {INFINITY, 3300}};

template <size_t N>
float Rate(const Band (&bands)[N], float k, bool inclusive) {
    for (const Band& b : bands) {
        if (inclusive ? k <= b.upTo : k < b.upTo) return b.rate;
    }
    return 0;  // not a number
}

float Kcal(unsigned seconds, float rate) { return static_cast<float>(seconds) * rate / 3600.0f; }

}  // namespace

WalkCount::WalkCount() {
    m_mutex.Create(reinterpret_cast<const unsigned short*>(u"WalkCountMutex"));
    m_wake.CreateEvent(1);
    m_stopped.CreateEvent(1);
    m_points.SetSize(0, 60);
    m_naviDist = EncryDouble(kStartNaviDist);
}

WalkCount::~WalkCount() {
    m_simpleTrack = 0;
    Stop();
    RemoveAllData();
}

void WalkCount::ResetTrip() {
    m_startTime = m_endTime = 0;
    m_calories = 0;
    m_distance = 0;
    std::memset(&m_last, 0, sizeof m_last);
    m_onRoute = 0;
    m_naviDist = EncryDouble(kStartNaviDist);
    m_speed.Init();
    m_altitude.Init();
    m_started = 1;
}

int WalkCount::Start(int cityId) {
    {
        CNLocked lock(m_mutex);
        ResetTrip();
        m_cityId = cityId;
    }
    RemoveAllData();
    return 1;
}

int WalkCount::Stop() {
    {
        CNLocked lock(m_mutex);
        m_started = 0;
        if (m_endTime == 0) m_endTime = V_GetTimeSecs();
        m_record = 0;
    }
    StopWalkRecord();
    return 1;
}

int WalkCount::SetNaviType(_NE_NaviType_Enum type) {
    CNLocked lock(m_mutex);
    m_naviType = type;
    m_minInterval = MinInterval(type);
    m_speed.SetNaviType(type);
    return 1;
}

int WalkCount::UseSimpleTrack(int simple) {
    m_simpleTrack = simple;
    return 1;
}

int WalkCount::SetCityId(int cityId) {
    CNLocked lock(m_mutex);
    m_cityId = cityId;
    return 1;
}

int WalkCount::SetUserId(const CVString& userId) {
    CVString key;
    int ok = CNaviUtility::MD5Encrypt(userId, key);
    CNLocked lock(m_mutex);
    m_userKey = key;
    return ok;
}

int WalkCount::setMatchRouteFlag(int onRoute) {
    CNLocked lock(m_mutex);
    m_onRoute = onRoute;
    return 1;
}

int WalkCount::SetRunningDuration(unsigned seconds) {
    CNLocked lock(m_mutex);
    m_runningDuration = seconds;
    return 1;
}

unsigned WalkCount::GetRunningDuration() {
    CNLocked lock(m_mutex);
    return m_runningDuration;
}

int WalkCount::AddOnePoint(const _NE_GPS_Pos_t& fix, int& kept) {
    {
        CNLocked lock(m_mutex);
        bool refuse = !m_started && !m_record;
        unsigned now = V_GetTimeSecs();
        if (!refuse && m_startTime == 0) {
            m_startTime = now;  // the first fix after a start only starts the clock
            refuse = true;
        }
        long long delay = m_naviType == NE_NaviType_Running ? 2 : 7;
        if (m_last.time == 0 && static_cast<long long>(now) - m_startTime < delay) refuse = true;
        // A position that is not a number would spoil every counter: refused like a bad accuracy.
        if (!(fix.accuracy <= 100.0f) || !std::isfinite(fix.pos.x) || !std::isfinite(fix.pos.y)) refuse = true;
        if (refuse) {
            kept = 0;
            return 0;
        }
    }
    return AddOnePointForTrack(fix, V_GetTimeSecs(), kept);
}

int WalkCount::AddOnePointForTrack(const _NE_GPS_Pos_t& fix, unsigned now, int& kept) {
    CNLocked lock(m_mutex);
    float stepSpeed = 0;
    double stepDist = 0;
    int marker = 0;
    bool keep = true;
    if (m_last.x != 0 && m_last.y != 0) {
        double d = getDistanceByLL(m_last.x, m_last.y, fix.pos.x, fix.pos.y);
        unsigned elapsed = now - m_last.time;
        if (d < 5.0 || now < m_last.time + static_cast<unsigned>(m_minInterval)) {
            // Not kept; a slow step still lets the current speed decay while the user stands.
            keep = false;
            if (elapsed > 0) {
                float v = static_cast<float>(d / elapsed);
                if (v < 1.0f) m_speed.AddOneSpeed(v);
            }
        } else {
            stepSpeed = static_cast<float>(d / elapsed);
            stepDist = CountStep(d, elapsed, stepSpeed, marker);
        }
    }
    if (keep) {
        m_last.x = fix.pos.x;
        m_last.y = fix.pos.y;
        m_last.time = now;
        m_last.speed = stepSpeed;
        m_last.accuracy = fix.accuracy;
        m_last.angle = 0;
        m_last.distance = stepDist;
        m_last.hostValue = FixHostValue2(fix);
        m_last.locationType = FixLocationType(fix);
        m_last.onRoute = marker;
        m_endTime = now;
        kept = 1;
        if (m_simpleTrack) {
            _NE_RunningTrack_Point_t p{m_last.x, m_last.y};
            m_trackPoints.Add(p);  // out of memory: only the last point keeps it
        } else {
            m_points.Add(m_last);
        }
    }
    // An altitude that is not a finite number would stay in the samples: left out.
    float altitude = FixAltitude(fix);
    if ((m_naviType == NE_NaviType_Cycle || m_naviType == NE_NaviType_EBike) && altitude > 1.0f &&
        std::isfinite(altitude))
        m_altitude.AddOneAltitude(altitude, fix.accuracy);
    return 1;
}

double WalkCount::CountStep(double d, unsigned elapsed, float v, int& marker) {
    m_speed.AddOneSpeed(v);
    // Never more than the fastest speed allows: a jump of the fix adds little.
    float reach = static_cast<float>(elapsed) * m_speed.GetFastSpeed();
    double s = d < reach ? d : reach;
    m_distance += s;
    switch (m_naviType) {
        case NE_NaviType_Walk: m_calories += CalcWalkCalories(elapsed, v); break;
        case NE_NaviType_Running: m_calories += CalcRunningCalories(elapsed, v); break;
        case NE_NaviType_Cycle: m_calories += CalcCycleCalories(elapsed, v); break;
        case NE_NaviType_EBike: m_calories = 0; break;
        default: break;
    }
    if (CountsTowardRoute(m_naviType, v) && m_record && m_onRoute) {
        m_naviDist = EncryDouble(DecryDouble(m_naviDist) + s);
        marker = 1;
    } else {
        marker = 0;
        if (NaviDistLocked() < 100.0) {
            m_logSpeed = v;
            m_logRecord = m_record;
            m_logOnRoute = m_onRoute;
        }
    }
    return s;
}

double WalkCount::NaviDistLocked() const { return DecryDouble(m_naviDist); }

double WalkCount::GetNaviDist() {
    CNLocked lock(m_mutex);
    return NaviDistLocked();
}

void WalkCount::AddNaviDist(double metres) {
    CNLocked lock(m_mutex);
    m_naviDist = EncryDouble(DecryDouble(m_naviDist) + metres);
}

float WalkCount::AverageSpeedLocked(unsigned now) const {
    unsigned end = m_endTime ? m_endTime : now;
    if (end <= m_startTime) return 0;  // no time: no average
    float avg = static_cast<float>(m_distance / (end - m_startTime));
    float fastest = m_speed.GetFastSpeed();
    return avg > fastest ? fastest : avg;
}

float WalkCount::GetAverageSpeed() {
    CNLocked lock(m_mutex);
    return AverageSpeedLocked(V_GetTimeSecs());
}

int WalkCount::GetTrackResult(_NE_TrackResult_t& out) {
    CNLocked lock(m_mutex);
    out.avgSpeed100 = NE_Cut<int>(AverageSpeedLocked(V_GetTimeSecs()) * 100.0);
    out.fastSpeed100 = NE_Cut<int>(m_speed.GetFastSpeed() * 100.0);
    out.distance = NE_Cut<int>(m_distance);
    out.naviDistance = NE_Cut<int>(NaviDistLocked());
    return 1;
}

namespace {

// The shared part of the footmark and running-track results.
template <class R>
void FillTrip(R& out, unsigned start, unsigned end, double distance, float fastest, float calories) {
    out.time = end - start;
    // A stop in the first fix's second: no time, no average.
    out.avgSpeed = end > start ? static_cast<float>(distance / (end - start)) : 0.0f;
    out.fastSpeed = fastest > out.avgSpeed ? fastest : out.avgSpeed;
    out.calorie = calories;
    out.distance = distance;
}

template <class P>
void CopyPoints(const CVArray<P>& from, CVArray<P>& to) {
    if (from.IsEmpty()) {
        to.RemoveAll();
        return;
    }
    to.Copy(from);
}

}  // namespace

int WalkCount::GetFootMarkData(_NE_FootMarkResult_t& out) {
    CNLocked lock(m_mutex);
    unsigned end = m_endTime ? m_endTime : V_GetTimeSecs();
    FillTrip(out, m_startTime, end, m_distance, m_speed.GetFastSpeed(), m_calories);
    out.naviDistance = NaviDistLocked();
    CopyPoints(m_points, out.points);
    return 1;
}

int WalkCount::GetRunningTrackResult(_NE_RunningTrack_Result_t& out) {
    CNLocked lock(m_mutex);
    unsigned end = m_endTime ? m_endTime : V_GetTimeSecs();
    FillTrip(out, m_startTime, end, m_distance, m_speed.GetFastSpeed(), m_calories);
    CopyPoints(m_trackPoints, out.points);
    return 1;
}

int WalkCount::GetSpeedInfo(_NE_Speed_MessageContent_t& out) {
    CNLocked lock(m_mutex);
    if (!m_started) return 0;
    out.curSpeed = m_speed.GetCurrentSpeed();
    out.avgSpeed = AverageSpeedLocked(V_GetTimeSecs());
    out.fastSpeed = m_speed.GetFastSpeed();
    return 1;
}

int WalkCount::GetTravelData(_NE_TravelData_t& out) {
    CNLocked lock(m_mutex);
    unsigned now = V_GetTimeSecs();
    out.curSpeed = m_speed.GetCurrentSpeed();
    out.fastSpeed = m_speed.GetFastSpeed();
    out.avgSpeed = AverageSpeedLocked(now);
    out.calorie = static_cast<float>(NE_Cut<int>(m_calories));
    out.altitude = static_cast<float>(NE_Cut<int>(m_altitude.GetCurrentAltitude()));
    out.altitudeDiff = static_cast<float>(NE_Cut<int>(m_altitude.GetAltitudeDiff()));
    out.distance = static_cast<float>(NE_Cut<int>(m_distance));
    out.seconds = now - m_startTime;
    out.naviDistance = NE_Cut<int>(NaviDistLocked());
    return 1;
}

int WalkCount::GetWalkLogData(_NE_WalkCount_Log_t& out) {
    CNLocked lock(m_mutex);
    out.recordFlag = m_logRecord;
    out.onRouteFlag = m_logOnRoute;
    out.speed = m_logSpeed;
    out.recordStartTime = m_recordStartTime;
    out.startX = m_startPos.x;
    out.startY = m_startPos.y;
    out.endX = m_destPos.x;
    out.endY = m_destPos.y;
    if (m_points.GetSize() >= 2) {
        const _NE_FootMarkPoint_t& first = m_points[0];
        const _NE_FootMarkPoint_t& last = m_points[m_points.GetSize() - 1];
        coordtrans("gcj02ll", "zq09mc", first.x, first.y, out.startX, out.startY);
        coordtrans("gcj02ll", "zq09mc", last.x, last.y, out.endX, out.endY);
    }
    return 1;
}

int WalkCount::GetPositoinInfoArray(int n, CVArray<_PositionInfo>& out) {
    int added = 0;
    for (int i = m_points.GetSize() - 1; i >= 0 && added < n; --i) {
        const _NE_FootMarkPoint_t& p = m_points[i];
        _PositionInfo info{};
        info.scene = p.hostValue;
        info.kind = p.locationType;
        info.x = p.x;
        info.y = p.y;
        info.radius = NE_Cut<int>(p.accuracy);
        info.time = p.time;
        if (out.Add(info) < 0) break;
        ++added;
    }
    return added;
}

float WalkCount::CalcWalkCalories(unsigned seconds, float speed) {
    return Kcal(seconds, Rate(kWalkBands, 3.6f * speed, true));
}

float WalkCount::CalcRunningCalories(unsigned seconds, float speed) {
    return Kcal(seconds, Rate(kRunBands, 3.6f * speed, true));
}

float WalkCount::CalcCycleCalories(unsigned seconds, float speed) {
    return Kcal(seconds, Rate(kCycleBands, speed, false));
}

int WalkCount::StartWalkRecord(const CVString& userId, _NE_Pos_t start, _NE_Pos_t destination,
                               const CVString& requestTime) {
    {
        CNLocked lock(m_mutex);
        m_record = 1;
        m_started = 1;
        m_onRoute = 1;
        m_recordStartTime = static_cast<int>(V_GetTimeSecs());
        m_startPos = start;
        m_destPos = destination;
        m_requestTime = requestTime;
    }
    return InitNaviRecord(userId);
}

int WalkCount::InitNaviRecord(const CVString& userId) {
    SetUserId(userId);
    CVString user;
    int type;
    {
        CNLocked lock(m_mutex);
        user = m_userKey.IsEmpty() ? CVString("__guest__") : m_userKey;
        type = m_naviType;
        m_pathSeconds = V_GetTimeSecs();
    }
    CVString path;
    if (GetFilePath(path, user, static_cast<_NE_NaviType_Enum>(type))) {
        CNLocked lock(m_mutex);
        m_path = path;
    }
    if (!m_writerRunning) {
        m_writer.Join();  // a writer that ended on its own
        m_writerStop = 0;
        m_writerRunning = 1;
        if (!m_writer.CreateThread(&WalkCount::WriterProc, this)) {
            m_writerRunning = 0;
            CVLog::Log(_tavmo_vi::kLogError, "WalkCount: the record writer did not start");
        }
    }
    return 1;
}

int WalkCount::GetFilePath(CVString& path, const CVString& user, _NE_NaviType_Enum type) {
    CVString root;
    if (!CNaviUtility::GetStoragePath(root)) return 0;
    CVString folder = root;
    folder += "record/";
    folder += user;
    folder += "/";
    if (!CVFile::CreateDirectory(folder)) {
        CVLog::Log(_tavmo_vi::kLogWarn, "WalkCount: the record folder cannot be made");
        return 0;
    }
    unsigned seconds;
    {
        CNLocked lock(m_mutex);
        seconds = m_pathSeconds;
    }
    CVString name;
    name.Format("%s_%u", RecordName(type), seconds);
    path = folder;
    path += name;
    return 1;
}

int WalkCount::StopWalkRecord() {
    {
        CNLocked lock(m_mutex);
        m_record = 0;
    }
    return StopNaviRecord();
}

int WalkCount::StopNaviRecord() {
    if (m_writer.GetHandle()) {
        m_writerStop = 1;
        m_wake.SetEvent();
        m_writer.Join();  // bounded by the write in progress
        m_wake.ResetEvent();
        m_stopped.ResetEvent();
    }
    m_writerRunning = 0;
    return 1;
}

int WalkCount::RemoveAllData() {
    m_points.RemoveAll();
    m_trackPoints.RemoveAll();
    return 1;
}

CVString WalkCount::GetRecordFilePath() {
    CNLocked lock(m_mutex);
    return m_path;
}

unsigned int WalkCount::WriterProc(void* self) {
    static_cast<WalkCount*>(self)->WriteNaviRecord2File();
    return 0;
}

void WalkCount::TakeSnapshot(Snapshot& s) {
    CNLocked lock(m_mutex);
    unsigned now = V_GetTimeSecs();
    bool running = m_naviType == NE_NaviType_Running;
    s.started = m_started;
    s.record = m_record;
    s.onRoute = m_onRoute;
    s.distance = NE_Cut<int>(m_distance);
    s.naviDistance = running ? NE_Cut<int>(m_distance) : NE_Cut<int>(NaviDistLocked());
    s.duration = running ? static_cast<int>(m_runningDuration) : static_cast<int>(now - m_startTime);
    s.maxSpeed = NE_Cut<int>(m_speed.GetFastSpeed());
    s.avgSpeed = NE_Cut<int>(AverageSpeedLocked(now));
    s.startTime = m_startTime;
    s.cityId = m_cityId;
    s.naviType = m_naviType;
    s.userKey = m_userKey;
    s.requestTime = m_requestTime;
    s.path = m_path;
}

void WalkCount::WriteNaviRecord2File() {
    unsigned secs = 0, ms = 0;
    V_GetTimeMilliSecs(secs, ms);
    CVString tuid;
    tuid.Format("%d.%d", static_cast<int>(secs), static_cast<int>(ms));
    for (;;) {
        m_wake.Wait(kWriteIntervalMs);
        Snapshot s;
        TakeSnapshot(s);
        if (!s.started) break;
        if (s.path.IsEmpty()) {
            // The folder could not be made before: try again.
            CVString user = s.userKey.IsEmpty() ? CVString("__guest__") : s.userKey;
            if (GetFilePath(s.path, user, static_cast<_NE_NaviType_Enum>(s.naviType))) {
                CNLocked lock(m_mutex);
                m_path = s.path;
            }
        }
        WriteSnapshot(s, tuid);
        if (!s.record) break;
        if (m_writerStop) {
            // A stop that came after the snapshot was taken: the file ends
            // with the state at the stop (the record closed).
            Snapshot last;
            TakeSnapshot(last);
            if (last.started && !last.record) WriteSnapshot(last, tuid);
            break;
        }
    }
    m_writerRunning = 0;
    m_stopped.SetEvent();
}

int WalkCount::WriteSnapshot(const Snapshot& s, const CVString& tuid) {
    if (s.path.IsEmpty()) return 0;
    std::string key = CVStartupDefaults::GetKey(_tavmo_vi::VSK_WALK_DES_KEY);
    if (key.empty()) {
        CVLog::Log(_tavmo_vi::kLogWarn, "WalkCount: no record key set, record file not written");
        return 0;
    }
    CVBundle bundle;
    bundle.SetString(CVString("tuid"), tuid);
    bundle.SetString(CVString("usrid"), s.userKey);
    bundle.SetInt(CVString("city"), s.cityId);
    bundle.SetInt(CVString("distance"), s.distance);
    bundle.SetString(CVString("reqtime"), s.requestTime);
    bundle.SetInt(CVString("fgpstm"), static_cast<int>(s.startTime));
    bundle.SetInt(CVString("recordopen"), s.record ? 1 : 0);
    bundle.SetInt(CVString("onroute"), s.onRoute ? 1 : 0);
    bundle.SetInt(CVString("navidis"), s.naviDistance);
    bundle.SetInt(CVString("duration"), s.duration);
    bundle.SetInt(CVString("max_speed"), s.maxSpeed);
    bundle.SetInt(CVString("avg_speed"), s.avgSpeed);
    bundle.SetString(CVString("source"), CVString(RecordName(s.naviType)));
    CVString json;
    if (!bundle.SerializeToString(json)) return 0;
    char* text = CVCMMap::ToString(CVCMMap::kCodePageSystem, json);
    if (!text) return 0;
    char* b64 = nullptr;
    int ok = CNaviUtility::DesAndBase64Encode(&b64, text, static_cast<int>(std::strlen(text)), key.c_str());
    _tavmo_vi::CVMem::Deallocate(text);
    if (!ok || !b64) return 0;
    int written = WriteFileReplacing(s.path, b64, static_cast<unsigned>(std::strlen(b64)));
    NDelete(b64);
    return written;
}

}  // namespace walk_navi
