// CTrackRecord records the track of one guided walk or ride for upload: every
// located fix becomes a 76-byte record, and a thread of its own rewrites the
// trip's track file every 8 s (and when woken): a plain image of an 84-byte
// header and one 62-byte item per record, version 13, DES-ECB-encrypted as a
// whole with the track key (setting VSK_WALK_TRACK_KEY; while it is empty
// nothing is written). Files go to "<storage>/trec/" under a temporary name
// and are renamed over the old one, so a reader sees a whole image or none.
// A file holds at most 3600 records: the next fix starts a new file named
// with the second it starts, with the same session and trip fields.
//
// Obfuscation, not protection: the key is a setting, never logged.
//
// Threads: the engine's thread calls most operations, the route's reply side
// sets the route's trip fields and identifiers, the host the valid flag and
// speed; the recorder's thread only writes. Lock order: m_recordsMutex and m_releaseMutex are never held
// together; no callout is made under either.
//
// Memory: made with NNew, ended with Release (which waits for the thread).
#pragma once

#include <atomic>

#include "app/walk/guidance/route_plan/src/walk_routeplan_factory.h"
#include "app/walk/guidance/track_record/walk_track_record_def.h"
#include "app/walk/guidance/util/android/walk_navi_event.h"
#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VThread.h"

namespace _tavmo_vi {
class CVFile;
}

namespace walk_navi {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVBundle;
using _tavmo_vi::CVString;

// What the thread writes when woken: 5 the whole image.
enum _TR_Write_Type_Enum : int {
    TR_Write_None = 0,
    TR_Write_Yaw = 3,
    TR_Write_Exit = 4,
    TR_Write_Original = 5,
};

// Writes n bytes as the whole file at path: into "<path>.tmp", synced, then
// renamed over path and the folder synced, so a reader (also after a power
// cut) sees the old file or the new one. 1, or 0 with path as it was.
int WriteFileReplacing(const CVString& path, const void* data, unsigned n);

class CTrackRecord : public _tavmo_vi::CVThread {
public:
    enum {
        kFileVersion = 13,
        kHeaderBytes = 84,
        kItemBytes = 62,
        kMaxFileRecords = 3600,
        kRingSize = 200,
        kWriteIntervalMs = 8000,
        kFileNameSize = 128,
    };

    CTrackRecord();
    ~CTrackRecord() override;
    CTrackRecord(const CTrackRecord&) = delete;
    CTrackRecord& operator=(const CTrackRecord&) = delete;

    // null: nothing. Stops a running thread (waiting for its write), then
    // destroys the recorder and frees its NNew block.
    static void Release(CTrackRecord* record);

    // Empties the route identifiers and the records; the folder becomes the
    // storage path + "trec/" (the argument is not used). 1.
    int Init(CVString folder);
    // Keeps the city and route length and the two nodes' positions in
    // "zq09mc" cut to integers; the first argument is not used. 1.
    int SetRouteInfo(int unused, int cityId, int routeLength, const _NE_RouteNode_t& start,
                     const _NE_RouteNode_t& end);
    void SetSessionid(const CVString& id);
    void GetSessionid(CVString& id);
    void AddIdf(CVString idf);
    void SetTrackRecordValid(int valid);
    int IsTrackRecordValid();
    void SetAvageSpeed(float speed);
    void SetNaviType(_NE_NaviType_Enum type);

    // Clears the trip, keeps the type; when the thread is not running, takes
    // the start time, names the file and starts the thread. 1.
    int StartTrackRecord(_NE_NaviType_Enum type);
    // 0 while not valid; else appends one record (1, also when memory runs out).
    int AddOriginalGPSTrackPoint(const _NE_GPS_Pos_t& fix, const GPS_Pos_AddInfo& info);
    // Keeps the end time and the result, has the thread write the file a last
    // time and waits for it to end (one write at most). 1.
    int StopTrackRecord(const _NE_TrackResult_t& result);
    // Sets the upload parameters of the trip (see GenerateIdfJson). 1.
    int GetUploadParamBundle(CVBundle& out);
    // {"idfs":["a","b"]}; the identifiers are kept.
    void GenerateIdfJson(CVString& out);
    // Appends the newest min(n, count) records, newest first; how many.
    int GetPositoinInfoArray(int n, CVArray<_PositionInfo>& out);

    // Exported block writers nothing in the engine calls: the cache ring,
    // filled by AddGPSTrackPoint, and blocks of a 32-bit kind and count in
    // host order followed by their payload.
    int AddGPSTrackPoint(const _NE_GPS_Pos_t& fix, const _Match_Result_t& match);
    void PushGPSPoint(const _NE_BDMC_GPS_Pos_t& record);
    void PushGPSPoint(int x, int y);
    void ExchangeCacheRecords();
    int WriteTrackRecords(int type);
    int WriteHeaderRecords(_tavmo_vi::CVFile& file);
    int WriteExitRecords(_tavmo_vi::CVFile& file);
    int WriteYawRecords(_tavmo_vi::CVFile& file);
    int WriteNormalRecords(_tavmo_vi::CVFile& file);
    void RemoveRouteData();

    // Little-endian writers of the image; each advances buf and returns 1.
    static int WriteFixed32(unsigned char*& buf, uint32_t value);
    static int WriteFixed16(unsigned char*& buf, uint16_t value);
    static int WriteSFixed16(unsigned char*& buf, int16_t value);
    static int WriteFileHeader(unsigned char*& buf);
    static int WriteNaviType(unsigned char*& buf, int type);
    // The 40-byte session id field: the id's 8-bit text with its zero, cut at 40.
    static int WriteSessionid(unsigned char*& buf, const CVString& id);
    static int WriteOneGPSV13(unsigned char*& buf, const _NE_BDMC_GPS_Pos_t& record);
    static int WriteGPSSection(unsigned char*& buf, int n, const _NE_BDMC_GPS_Pos_t* records);
    // The plain image of n records: header and items; its byte count.
    static int ImageSize(int n) { return kHeaderBytes + kItemBytes * n; }
    static void BuildImage(unsigned char* buf, int type, const CVString& session, int n,
                           const _NE_BDMC_GPS_Pos_t* records);

    // "walk", "cycle", "ecycle" or "unknow".
    static const char* TripTypeName(int type);
    // The file name of a trip: "f_<trip type>_c_<city>_v_13_o_<os>_t_<seconds>".
    static void MakeFileName(char (&name)[kFileNameSize], int type, int cityId, unsigned seconds);

    // For tests: the folder and the current file name.
    CVString GetFolder();
    void GetFileName(char (&name)[kFileNameSize]);
    bool IsThreadRunning() const { return m_running.load() != 0; }

private:
    // Records [begin, end) of m_records belong to the file named name; end -1
    // while the file is the current one; done once a full file is written.
    struct Segment {
        char name[kFileNameSize];
        int begin;
        int end;
        int done;
    };

    static unsigned int ThreadProc(void* self);
    void Run();
    // Writes the image of one segment; 1 written, 0 skipped or failed.
    int WriteSegment(const Segment& segment);
    // Records lock held: moves two or more write-cache records into cache.
    bool TakeWriteCache(CVArray<_NE_BDMC_GPS_Pos_t>& cache);
    int WriteOriginalRecords();
    void StopThread();
    int CreateUUid(unsigned seconds);

    CNEvent m_wake;
    CNEvent m_stopEvent;
    std::atomic<int> m_stop{0};
    CVArray<_NE_Pos_Ex_t> m_routeShape;  // nothing fills it: the writers read it
    unsigned m_yawTime = 0;
    unsigned m_startTime = 0;
    unsigned m_endTime = 0;
    std::atomic<float> m_avgSpeed{0};
    int m_routeLength = 0;
    int m_naviType = 0;

    // The cache ring and the write cache: guarded by m_recordsMutex.
    _NE_BDMC_GPS_Pos_t m_ring[kRingSize];
    int m_ringIndex = 0;
    int m_ringCount = 0;
    _NE_BDMC_GPS_Pos_t m_lastPushed;
    _NE_BDMC_GPS_Pos_t m_writeCache[kRingSize];
    int m_writeCacheCount = 0;

    // The route's trip fields and m_idfs: guarded by m_recordsMutex.
    int m_cityId = 0;
    int m_startX = 0;
    int m_startY = 0;
    int m_endX = 0;
    int m_endY = 0;
    char m_fileName[kFileNameSize];
    unsigned m_fileSecond = 0;  // the seconds in m_fileName
    int m_yawCount = 0;
    int m_yawFlag = 0;
    _NE_BDMC_GPS_Pos_t m_lastWritten;
    int m_maxLinkIdx = 0;
    int m_maxLinkValue = 0;

    std::atomic<int> m_running{0};
    // Guards m_records, m_segments, the ring and the write cache, the trip
    // fields, the identifiers and the session id. Never held with m_releaseMutex.
    CNMutex m_recordsMutex;
    // Guards the write type. Never held with m_recordsMutex.
    CNMutex m_releaseMutex;
    int m_writeType = 0;
    int m_lastWriteType = 0;
    CVString m_folder;
    unsigned m_lastWriteRequest = 0;
    _NE_TrackResult_t m_result{};
    std::atomic<int> m_valid{0};
    CVString m_sessionId;
    CVArray<CVString> m_idfs;
    CVArray<_NE_BDMC_GPS_Pos_t> m_records;
    CVArray<Segment> m_segments;
    bool m_keyWarned = false;  // thread only
};

}  // namespace walk_navi
