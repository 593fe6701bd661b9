#include "app/walk/guidance/track_record/walk_track_record.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VDurableFile.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/android/VDeviceAPI.h"

namespace walk_navi {
namespace {

using _tavmo_vi::CVCMMap;
using _tavmo_vi::CVFile;
using _tavmo_vi::CVLog;
using _tavmo_vi::CVStartupDefaults;

// GCJ-02 degrees to "zq09mc" cut to integers; (0, 0) when the conversion fails.
void ToMercator(double lon, double lat, int32_t& x, int32_t& y) {
    double mx = 0, my = 0;
    if (!coordtrans("gcj02ll", "zq09mc", lon, lat, mx, my)) mx = my = 0;
    x = NE_Cut<int32_t>(mx);
    y = NE_Cut<int32_t>(my);
}

// One block of the exported writers: kind and count in host order, then the payload.
bool WriteBlock(CVFile& file, uint32_t kind, uint32_t count, const void* payload, unsigned bytes) {
    uint32_t head[2] = {kind, count};
    if (file.Write(head, sizeof head) != sizeof head) return false;
    return bytes == 0 || file.Write(payload, bytes) == bytes;
}

unsigned char* NewImage(int size) {
    // At least 512 zeroed bytes, and room for the cipher's zero padding.
    unsigned bytes = size <= 511 ? 512u : static_cast<unsigned>(size) + 7u;
    return static_cast<unsigned char*>(NMalloc(bytes, __FILE__, __LINE__));
}

}  // namespace

int WriteFileReplacing(const CVString& path, const void* data, unsigned n) {
    CVString temp = path;
    temp += ".tmp";
    const void* parts[] = {data};
    const unsigned sizes[] = {n};
    return VWriteFileDurably(path, temp, parts, sizes, 1) ? 1 : 0;
}

CTrackRecord::CTrackRecord() {
    std::memset(m_ring, 0, sizeof m_ring);
    std::memset(&m_lastPushed, 0, sizeof m_lastPushed);
    std::memset(m_writeCache, 0, sizeof m_writeCache);
    std::memset(m_fileName, 0, sizeof m_fileName);
    std::memset(&m_lastWritten, 0, sizeof m_lastWritten);
    m_recordsMutex.Create(reinterpret_cast<const unsigned short*>(u"TrackRecordMutex"));
    m_releaseMutex.Create(reinterpret_cast<const unsigned short*>(u"TrackRecordReleaseMutex"));
    m_idfs.SetSize(0, 10);
    m_records.SetSize(0, 96);
}

CTrackRecord::~CTrackRecord() {
    StopThread();
    m_idfs.RemoveAll();
}

void CTrackRecord::Release(CTrackRecord* record) {
    if (!record) return;
    record->StopThread();
    NDelete(record);
}

int CTrackRecord::Init(CVString) {
    m_stop = 0;
    m_recordsMutex.Lock();
    m_idfs.RemoveAll();
    m_recordsMutex.Unlock();
    CVString root;
    CVString folder;
    // Without a storage root nothing is written (never relative to the working folder).
    if (CNaviUtility::GetStoragePath(root)) {
        folder = root;
        folder += "trec/";
    }
    m_recordsMutex.Lock();
    m_records.RemoveAll();
    m_segments.RemoveAll();
    m_folder = folder;
    m_recordsMutex.Unlock();
    return 1;
}

int CTrackRecord::SetRouteInfo(int, int cityId, int routeLength, const _NE_RouteNode_t& start,
                               const _NE_RouteNode_t& end) {
    int sx = 0, sy = 0, ex = 0, ey = 0;
    ToMercator(start.pos.x, start.pos.y, sx, sy);
    ToMercator(end.pos.x, end.pos.y, ex, ey);
    m_recordsMutex.Lock();
    m_cityId = cityId;
    m_routeLength = routeLength;
    m_startX = sx;
    m_startY = sy;
    m_endX = ex;
    m_endY = ey;
    m_recordsMutex.Unlock();
    return 1;
}

void CTrackRecord::SetSessionid(const CVString& id) {
    m_recordsMutex.Lock();
    m_sessionId = id;
    m_recordsMutex.Unlock();
}

void CTrackRecord::GetSessionid(CVString& id) {
    m_recordsMutex.Lock();
    id = m_sessionId;
    m_recordsMutex.Unlock();
}

void CTrackRecord::AddIdf(CVString idf) {
    m_recordsMutex.Lock();
    m_idfs.Add(idf);
    m_recordsMutex.Unlock();
}

void CTrackRecord::SetTrackRecordValid(int valid) { m_valid.store(valid != 0 ? 1 : 0); }

int CTrackRecord::IsTrackRecordValid() { return m_valid.load(); }

void CTrackRecord::SetAvageSpeed(float speed) { m_avgSpeed.store(speed); }

void CTrackRecord::SetNaviType(_NE_NaviType_Enum type) {
    m_recordsMutex.Lock();
    m_naviType = type;
    m_recordsMutex.Unlock();
}

const char* CTrackRecord::TripTypeName(int type) {
    switch (type) {
        case NE_NaviType_Walk: return "walk";
        case NE_NaviType_Cycle: return "cycle";
        case NE_NaviType_EBike: return "ecycle";
        default: return "unknow";
    }
}

void CTrackRecord::MakeFileName(char (&name)[kFileNameSize], int type, int cityId, unsigned seconds) {
    CVString os;
    _tavmo_vi::vi_map::CVUtilsOS::GetOsTypeName(os);
    char osName[32] = {};
    int bytes = CVCMMap::UnicodeToUtf8(os, nullptr, 0);
    if (bytes > 0 && bytes < 31) CVCMMap::UnicodeToUtf8(os, osName, sizeof osName);
    std::snprintf(name, sizeof name, "f_%s_c_%d_v_%d_o_%s_t_%d", TripTypeName(type), cityId,
                  static_cast<int>(kFileVersion), osName, static_cast<int>(seconds));
}

int CTrackRecord::CreateUUid(unsigned seconds) {
    MakeFileName(m_fileName, m_naviType, m_cityId, seconds);
    m_fileSecond = seconds;
    return 1;
}

int CTrackRecord::StartTrackRecord(_NE_NaviType_Enum type) {
    m_endTime = 0;
    m_yawTime = m_startTime;
    m_yawCount = 0;
    m_yawFlag = 0;
    m_lastWriteType = 0;
    m_stop = 0;
    m_avgSpeed = 0;
    m_recordsMutex.Lock();
    m_naviType = type;
    m_ringIndex = m_ringCount = 0;
    m_writeCacheCount = 0;
    std::memset(&m_lastWritten, 0, sizeof m_lastWritten);
    std::memset(&m_lastPushed, 0, sizeof m_lastPushed);
    m_recordsMutex.Unlock();

    if (m_running) {
        m_releaseMutex.Lock();
        m_writeType = TR_Write_Original;
        m_releaseMutex.Unlock();
        return 1;
    }
    Join();  // a thread that ended on its own
    m_startTime = V_GetTimeSecs();
    m_recordsMutex.Lock();
    CreateUUid(m_startTime);
    Segment first{};
    std::memcpy(first.name, m_fileName, sizeof first.name);
    first.begin = 0;
    first.end = -1;
    m_segments.RemoveAll();
    m_segments.Add(first);
    m_recordsMutex.Unlock();
    m_releaseMutex.Lock();
    m_writeType = TR_Write_Original;
    m_releaseMutex.Unlock();
    m_running = 1;
    if (!CreateThread(&CTrackRecord::ThreadProc, this)) {
        m_running = 0;
        CVLog::Log(_tavmo_vi::kLogError, "CTrackRecord: the writer thread did not start");
    }
    return 1;
}

int CTrackRecord::AddOriginalGPSTrackPoint(const _NE_GPS_Pos_t& fix, const GPS_Pos_AddInfo& info) {
    if (!m_valid) return 0;
    _NE_BDMC_GPS_Pos_t r;
    std::memset(&r, 0, sizeof r);
    ToMercator(fix.pos.x, fix.pos.y, r.x, r.y);
    const _NE_Pos_t& second = FixSecondPos(fix);
    if (second.x != 0 || second.y != 0) ToMercator(second.x, second.y, r.secondX, r.secondY);
    ToMercator(info.matchedX, info.matchedY, r.matchedX, r.matchedY);
    r.accuracy = NE_Cut<int32_t>(fix.accuracy);
    r.time = static_cast<int32_t>(V_GetTimeSecs());
    r.speed = fix.speed > 0.001f ? NE_Cut<uint16_t>(static_cast<double>(fix.speed) * 100.0) : 0;
    r.direction = fix.course > 0.001f ? NE_Cut<uint16_t>(fix.course) : 0;
    r.altitude = NE_Cut<int16_t>(FixAltitude(fix));
    r.matchDistance = static_cast<uint16_t>(info.matchDistance);
    r.heading = NE_Cut<int16_t>(info.heading);
    r.planTime = static_cast<uint16_t>(info.planTime);
    r.matchValue = static_cast<uint8_t>(info.matchValue);
    r.extraValue = static_cast<uint8_t>(info.extraValue1);
    r.extraValue2 = FixHostValue2(fix);
    r.locationType = static_cast<uint8_t>(FixLocationType(fix));
    r.yawFlag = info.matchStatus == 3 ? 1 : 0;
    r.secondAccuracy = NE_Cut<int32_t>(FixSecondAccuracy(fix));
    r.naviMode = static_cast<uint8_t>(info.naviMode);
    r.matchStatus = static_cast<uint8_t>(info.matchStatus);
    r.clientAddDist = info.clientAddDist;
    r.serverAddDist = info.serverAddDist;
    if (FixLocationType(fix) == kLocationTypeDeadReckoning) {
        // The first position of a record is always the GPS side.
        std::swap(r.x, r.secondX);
        std::swap(r.y, r.secondY);
        std::swap(r.accuracy, r.secondAccuracy);
    }
    r.dx = NE_Cut<int16_t>(static_cast<double>(r.x) - r.matchedX);
    r.dy = NE_Cut<int16_t>(static_cast<double>(r.y) - r.matchedY);

    bool sealed = false;
    m_recordsMutex.Lock();
    int n = m_records.GetSize();
    if (!m_segments.IsEmpty()) {
        Segment& current = m_segments[m_segments.GetSize() - 1];
        if (n - current.begin >= kMaxFileRecords) {
            // The file is full: it keeps its records, the trip goes on in a
            // new file named with this second (never the name before it).
            unsigned now = V_GetTimeSecs();
            unsigned second = now > m_fileSecond ? now : m_fileSecond + 1;
            Segment next{};
            MakeFileName(next.name, m_naviType, m_cityId, second);
            next.begin = n;
            next.end = -1;
            if (m_segments.Add(next) >= 0) {
                m_segments[m_segments.GetSize() - 2].end = n;
                m_fileSecond = second;
                std::memcpy(m_fileName, next.name, sizeof m_fileName);
                sealed = true;
            }
        }
    }
    m_records.Add(r);  // out of memory: this record is skipped
    m_recordsMutex.Unlock();
    if (sealed) m_wake.SetEvent();
    return 1;
}

int CTrackRecord::StopTrackRecord(const _NE_TrackResult_t& result) {
    m_endTime = V_GetTimeSecs();
    m_result = result;
    WriteTrackRecords(TR_Write_Original);
    StopThread();
    return 1;
}

void CTrackRecord::StopThread() {
    m_stop = 1;
    m_wake.SetEvent();
    Join();  // bounded by the write in progress
    m_running = 0;
}

int CTrackRecord::WriteTrackRecords(int type) {
    ExchangeCacheRecords();
    if (m_running) {
        m_releaseMutex.Lock();
        m_writeType = type;
        if (type == TR_Write_Yaw || type == TR_Write_Exit) m_lastWriteType = type;
        m_releaseMutex.Unlock();
        m_wake.SetEvent();
    }
    m_lastWriteRequest = V_GetTimeSecs();
    return 1;
}

unsigned int CTrackRecord::ThreadProc(void* self) {
    static_cast<CTrackRecord*>(self)->Run();
    return 0;
}

void CTrackRecord::Run() {
    m_running = 1;
    for (;;) {
        if (m_wake.Wait(kWriteIntervalMs) == CNEvent::kFailed) {
            // No working event: pace the writes by sleeping, a stop ends it within 50 ms.
            for (int slept = 0; slept < kWriteIntervalMs && !m_stop; slept += 50) CVThread::Sleep(50);
        }
        // Read before the write: a stop comes after the last records, so this
        // write holds them all.
        int stopping = m_stop;
        m_releaseMutex.Lock();
        int type = m_writeType;
        m_releaseMutex.Unlock();
        if (type == TR_Write_Original) WriteOriginalRecords();
        if (stopping) break;
    }
    m_recordsMutex.Lock();
    m_records.RemoveAll();
    m_segments.RemoveAll();
    m_recordsMutex.Unlock();
    m_running = 0;
    m_stopEvent.SetEvent();
}

int CTrackRecord::WriteOriginalRecords() {
    m_recordsMutex.Lock();
    CVArray<Segment> segments(m_segments);
    m_recordsMutex.Unlock();
    int ok = 1;
    for (int i = 0; i < segments.GetSize(); ++i) {
        const Segment& s = segments[i];
        if (s.done) continue;  // a full file, written for the last time
        int written = WriteSegment(s);
        if (!written) ok = 0;
        if (written && s.end >= 0) {
            m_recordsMutex.Lock();
            if (i < m_segments.GetSize()) m_segments[i].done = 1;
            m_recordsMutex.Unlock();
        }
    }
    return ok;
}

int CTrackRecord::WriteSegment(const Segment& segment) {
    std::string key = CVStartupDefaults::GetKey(_tavmo_vi::VSK_WALK_TRACK_KEY);
    if (key.empty()) {
        if (!m_keyWarned) CVLog::Log(_tavmo_vi::kLogWarn, "CTrackRecord: no track key set, track file not written");
        m_keyWarned = true;
        return 0;
    }
    m_recordsMutex.Lock();
    int end = segment.end >= 0 ? segment.end : m_records.GetSize();
    int n = end - segment.begin;
    // A lone fix is no track, except as the rest of a trip whose first file is full.
    int least = segment.begin > 0 ? 1 : 2;
    if (n < least || n > kMaxFileRecords || m_folder.IsEmpty()) {
        m_recordsMutex.Unlock();
        return 0;
    }
    int size = ImageSize(n);
    unsigned char* image = NewImage(size);
    if (!image) {
        m_recordsMutex.Unlock();
        return 0;
    }
    BuildImage(image, m_naviType, m_sessionId, n, m_records.GetData() + segment.begin);
    CVString folder = m_folder;
    m_recordsMutex.Unlock();

    char* cipher = nullptr;
    int bytes = CNaviUtility::DesEncode(cipher, reinterpret_cast<const char*>(image), size, key.c_str(), 1);
    NFree(image);
    if (!cipher || bytes <= 0) {
        NDelete(cipher);
        return 0;
    }
    CVString path = folder;
    path += segment.name;
    bool ok = CVFile::CreateDirectory(folder) && WriteFileReplacing(path, cipher, static_cast<unsigned>(bytes));
    NDelete(cipher);
    return ok ? 1 : 0;
}

int CTrackRecord::WriteFixed32(unsigned char*& buf, uint32_t value) {
    for (int i = 0; i < 4; ++i) *buf++ = static_cast<unsigned char>(value >> (8 * i));
    return 1;
}

int CTrackRecord::WriteFixed16(unsigned char*& buf, uint16_t value) {
    *buf++ = static_cast<unsigned char>(value);
    *buf++ = static_cast<unsigned char>(value >> 8);
    return 1;
}

int CTrackRecord::WriteSFixed16(unsigned char*& buf, int16_t value) {
    return WriteFixed16(buf, static_cast<uint16_t>(value));
}

int CTrackRecord::WriteFileHeader(unsigned char*& buf) { return WriteFixed32(buf, kFileVersion); }

int CTrackRecord::WriteNaviType(unsigned char*& buf, int type) {
    return WriteFixed32(buf, static_cast<uint32_t>(type));
}

int CTrackRecord::WriteSessionid(unsigned char*& buf, const CVString& id) {
    std::memset(buf, 0, 40);
    const unsigned short* units = id;
    int needed = units ? CVCMMap::WideCharToMultiByte(0, units, -1, nullptr, 0) : 0;
    if (needed > 0) {
        char* text = static_cast<char*>(NMalloc(static_cast<unsigned>(needed), __FILE__, __LINE__));
        if (text && CVCMMap::WideCharToMultiByte(0, units, -1, text, needed) == needed)
            std::memcpy(buf, text, static_cast<size_t>(needed < 40 ? needed : 40));
        NFree(text);
    }
    buf += 40;
    return 1;
}

int CTrackRecord::WriteOneGPSV13(unsigned char*& buf, const _NE_BDMC_GPS_Pos_t& r) {
    WriteFixed32(buf, static_cast<uint32_t>(r.time));
    WriteFixed32(buf, static_cast<uint32_t>(r.y));
    WriteFixed32(buf, static_cast<uint32_t>(r.x));
    WriteFixed32(buf, static_cast<uint32_t>(r.accuracy));
    WriteFixed16(buf, r.speed);
    WriteFixed16(buf, r.direction);
    WriteFixed32(buf, static_cast<uint32_t>(r.matchedY));
    WriteFixed32(buf, static_cast<uint32_t>(r.matchedX));
    WriteSFixed16(buf, r.altitude);
    WriteFixed16(buf, r.matchDistance);
    WriteSFixed16(buf, r.heading);
    WriteFixed16(buf, r.planTime);
    *buf++ = r.matchValue;
    *buf++ = r.extraValue;
    *buf++ = r.locationType;
    *buf++ = r.yawFlag;
    WriteFixed32(buf, static_cast<uint32_t>(r.secondY));
    WriteFixed32(buf, static_cast<uint32_t>(r.secondX));
    WriteFixed32(buf, static_cast<uint32_t>(r.secondAccuracy));
    *buf++ = r.naviMode;
    *buf++ = r.matchStatus;
    WriteFixed32(buf, static_cast<uint32_t>(r.clientAddDist));
    WriteFixed32(buf, static_cast<uint32_t>(r.serverAddDist));
    return 1;
}

int CTrackRecord::WriteGPSSection(unsigned char*& buf, int n, const _NE_BDMC_GPS_Pos_t* records) {
    WriteFixed32(buf, 1);
    WriteFixed32(buf, static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i) WriteOneGPSV13(buf, records[i]);
    return 1;
}

void CTrackRecord::BuildImage(unsigned char* buf, int type, const CVString& session, int n,
                              const _NE_BDMC_GPS_Pos_t* records) {
    unsigned char* p = buf;
    WriteFileHeader(p);
    std::memset(p, 0, 28);
    p += 28;
    WriteNaviType(p, type);
    WriteSessionid(p, session);
    WriteGPSSection(p, n, records);
}

int CTrackRecord::GetUploadParamBundle(CVBundle& out) {
    CVString cuid, version, session, seInfo, idfs;
    GetCUID(cuid);
    GetAppVersion(version);
    GetSessionid(session);
    out.SetString(CVString("cuid"), cuid);
    out.SetString(CVString("appVersion"), version);
    out.SetString(CVString("sessionId"), session);
    m_recordsMutex.Lock();
    int cityId = m_cityId;
    seInfo.Format("{\"sp\":\"%d,%d\",\"ep\":\"%d,%d\"}", m_startX, m_startY, m_endX, m_endY);
    m_recordsMutex.Unlock();
    GenerateIdfJson(idfs);
    out.SetInt(CVString("cityId"), cityId);
    out.SetInt(CVString("tripStartTime"), static_cast<int>(m_startTime));
    out.SetInt(CVString("tripDistance"), m_result.distance);
    out.SetInt(CVString("avgSpeed"), m_result.avgSpeed100);
    out.SetString(CVString("seInfo"), seInfo);
    if (!idfs.IsEmpty()) out.SetString(CVString("idfArr"), idfs);
    out.SetString(CVString("tripType"), CVString(TripTypeName(m_naviType)));
    m_recordsMutex.Lock();
    CVString folder = m_folder;
    m_recordsMutex.Unlock();
    out.SetString(CVString("recordPath"), folder);
    return 1;
}

void CTrackRecord::GenerateIdfJson(CVString& out) {
    m_recordsMutex.Lock();
    CVArray<CVString> ids;
    ids.Copy(m_idfs);
    m_recordsMutex.Unlock();
    out = "{\"idfs\":[";
    for (int i = 0; i < ids.GetSize(); ++i) {
        if (i > 0) out += ',';
        out += '"';
        // Escaped, so that no identifier can end the string early.
        const CVString& idf = ids[i];
        const unsigned short* units = idf;
        for (int k = 0; k < idf.GetLength(); ++k) {
            unsigned short c = units[k];
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (c < 0x20) {
                CVString esc;
                esc.Format("\\u%04x", static_cast<unsigned>(c));
                out += esc;
            } else {
                out += c;
            }
        }
        out += '"';
    }
    out += "]}";
}

int CTrackRecord::GetPositoinInfoArray(int n, CVArray<_PositionInfo>& out) {
    int added = 0;
    m_recordsMutex.Lock();
    for (int i = m_records.GetSize() - 1; i >= 0 && added < n; --i) {
        const _NE_BDMC_GPS_Pos_t& r = m_records[i];
        _PositionInfo p{};
        p.scene = r.extraValue2;
        p.kind = r.locationType;
        p.x = r.x;
        p.y = r.y;
        p.radius = r.accuracy;
        p.time = static_cast<unsigned>(r.time);
        if (out.Add(p) < 0) break;
        ++added;
    }
    m_recordsMutex.Unlock();
    return added;
}

CVString CTrackRecord::GetFolder() {
    m_recordsMutex.Lock();
    CVString folder = m_folder;
    m_recordsMutex.Unlock();
    return folder;
}

void CTrackRecord::GetFileName(char (&name)[kFileNameSize]) {
    m_recordsMutex.Lock();
    std::memcpy(name, m_fileName, sizeof name);
    m_recordsMutex.Unlock();
}

// ---- The cache ring and the block writers (exported; nothing in the engine calls them) ----

int CTrackRecord::AddGPSTrackPoint(const _NE_GPS_Pos_t& fix, const _Match_Result_t& match) {
    if (!m_valid) return 0;
    int32_t x = 0, y = 0;
    ToMercator(fix.pos.x, fix.pos.y, x, y);
    int link = match.pos.totalShapeIdx;
    if (link >= 0 && link + 1 > m_maxLinkIdx) {
        m_maxLinkIdx = link + 1;
        m_maxLinkValue = NE_Cut<int>(match.pos.score);
    }
    unsigned now = V_GetTimeSecs();
    bool yaw = match.status == 3;
    m_recordsMutex.Lock();
    bool near = std::abs(static_cast<double>(x) - m_lastPushed.x) <= 5 &&
                std::abs(static_cast<double>(y) - m_lastPushed.y) <= 5;
    if (now >= m_yawTime + 90 && near && !yaw) {
        m_recordsMutex.Unlock();
        return 1;
    }
    _NE_BDMC_GPS_Pos_t r;
    std::memset(&r, 0, sizeof r);
    r.x = x;
    r.y = y;
    r.accuracy = NE_Cut<int32_t>(fix.accuracy);
    r.time = static_cast<int32_t>(now);
    r.matchStatus = static_cast<uint8_t>(match.status);
    m_recordsMutex.Unlock();
    PushGPSPoint(r);
    m_endTime = now;
    if (yaw && !m_yawFlag) {
        ++m_yawCount;
        m_yawFlag = 1;
        m_yawTime = now;
        WriteTrackRecords(TR_Write_Yaw);
    } else if (m_yawFlag) {
        m_recordsMutex.Lock();
        int count = m_ringCount;
        m_recordsMutex.Unlock();
        if (count >= 100) {
            m_yawFlag = 0;
            WriteTrackRecords(TR_Write_Exit);
        }
    }
    return 1;
}

void CTrackRecord::PushGPSPoint(const _NE_BDMC_GPS_Pos_t& record) {
    m_recordsMutex.Lock();
    if (m_ringIndex >= kRingSize) m_ringIndex = 0;
    m_ring[m_ringIndex++] = record;
    m_lastPushed = record;
    if (m_ringCount < kRingSize) ++m_ringCount;
    m_recordsMutex.Unlock();
}

void CTrackRecord::PushGPSPoint(int x, int y) {
    _NE_BDMC_GPS_Pos_t r;
    std::memset(&r, 0, sizeof r);
    r.x = x;
    r.y = y;
    PushGPSPoint(r);
}

void CTrackRecord::ExchangeCacheRecords() {
    m_recordsMutex.Lock();
    // Oldest first: when the ring is full its oldest record sits at the write index.
    int first = m_ringCount == kRingSize ? m_ringIndex % kRingSize : 0;
    for (int i = 0; i < m_ringCount; ++i) m_writeCache[i] = m_ring[(first + i) % kRingSize];
    m_writeCacheCount = m_ringCount;
    m_ringCount = 0;
    m_ringIndex = 0;
    m_recordsMutex.Unlock();
}

namespace {

// Kind 1: the write cache's raw records, only when there are at least two.
bool WriteRecordsBlock(CVFile& file, const CVArray<_NE_BDMC_GPS_Pos_t>& cache) {
    if (cache.GetSize() < 2) return true;
    return WriteBlock(file, 1, static_cast<uint32_t>(cache.GetSize()), cache.GetData(),
                      static_cast<unsigned>(sizeof(_NE_BDMC_GPS_Pos_t) * static_cast<size_t>(cache.GetSize())));
}

// Kind 3: at most max route-shape points around index center, as integer pairs.
bool WriteShapeBlock(CVFile& file, const CVArray<_NE_Pos_Ex_t>& shape, int center, int max) {
    int size = shape.GetSize();
    int begin = center - max / 2;
    if (begin + max > size) begin = size - max;
    if (begin < 0) begin = 0;
    int end = begin + max < size ? begin + max : size;
    CVArray<int32_t> points;
    for (int i = begin; i < end; ++i) {
        points.Add(shape[i].x);
        points.Add(shape[i].y);
    }
    return WriteBlock(file, 3, static_cast<uint32_t>(end - begin), points.GetData(),
                      static_cast<unsigned>(sizeof(int32_t) * static_cast<size_t>(points.GetSize())));
}

}  // namespace

bool CTrackRecord::TakeWriteCache(CVArray<_NE_BDMC_GPS_Pos_t>& cache) {
    int n = m_writeCacheCount;
    if (n < 2 || !cache.SetSize(n)) return false;
    std::memcpy(cache.GetData(), m_writeCache, sizeof(_NE_BDMC_GPS_Pos_t) * static_cast<size_t>(n));
    m_lastWritten = m_writeCache[n - 1];
    m_writeCacheCount = 0;
    return true;
}

int CTrackRecord::WriteHeaderRecords(CVFile& file) {
    CVArray<_NE_BDMC_GPS_Pos_t> cache;
    m_recordsMutex.Lock();
    TakeWriteCache(cache);
    int32_t trip[6] = {static_cast<int32_t>(m_startTime), m_startX, m_startY, m_endX, m_endY, m_routeLength};
    m_recordsMutex.Unlock();
    bool ok = WriteRecordsBlock(file, cache);
    return ok && WriteBlock(file, 2, 1, trip, sizeof trip) ? 1 : 0;
}

int CTrackRecord::WriteExitRecords(CVFile& file) {
    CVArray<_NE_BDMC_GPS_Pos_t> cache;
    m_recordsMutex.Lock();
    TakeWriteCache(cache);
    _NE_BDMC_GPS_Pos_t last = m_lastWritten;
    int routeLength = m_routeLength;
    m_recordsMutex.Unlock();
    bool ok = WriteRecordsBlock(file, cache);
    unsigned char summary[116];
    std::memcpy(summary, &last, sizeof last);
    unsigned now = V_GetTimeSecs();
    int32_t tail[10] = {static_cast<int32_t>(now),
                        static_cast<int32_t>(now - m_startTime),
                        m_result.distance,
                        m_result.naviDistance,
                        m_result.avgSpeed100,
                        m_result.fastSpeed100,
                        NE_Cut<int32_t>(100.0 * m_avgSpeed.load()),
                        routeLength,
                        m_maxLinkValue,
                        m_yawCount};
    std::memcpy(summary + sizeof last, tail, sizeof tail);
    ok = ok && WriteBlock(file, 32, 1, summary, sizeof summary);
    ok = ok && WriteShapeBlock(file, m_routeShape, m_maxLinkIdx - 1, 16);
    return ok ? 1 : 0;
}

int CTrackRecord::WriteYawRecords(CVFile& file) {
    bool ok = WriteShapeBlock(file, m_routeShape, m_maxLinkIdx - 1, 32);
    CVArray<_NE_BDMC_GPS_Pos_t> cache;
    m_recordsMutex.Lock();
    TakeWriteCache(cache);
    m_recordsMutex.Unlock();
    ok = ok && WriteRecordsBlock(file, cache);
    return ok ? 1 : 0;
}

int CTrackRecord::WriteNormalRecords(CVFile&) { return 1; }

void CTrackRecord::RemoveRouteData() { m_routeShape.RemoveAll(); }

}  // namespace walk_navi
