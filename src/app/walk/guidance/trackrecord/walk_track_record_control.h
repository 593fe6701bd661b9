// CVNaviLogicTrackRecordControl: the single owner of the track-file uploader.
// The flat functions NL_TrackRecord_StartUploadRecord and
// NL_TrackRecord_StopUploadRecord create it on first use and count it once;
// it then lives until the process ends (or a holder's Release drops the
// last reference).
//
// Threads: any thread. m_lock guards only the instance and its count; the
// uploader has its own locking. Nothing is called while m_lock is held.
#pragma once

#include "app/walk/guidance/trackrecord/walk_track_record_upload.h"
#include "vi/vos/VLock.h"

namespace walk_navi {

class CVNaviLogicTrackRecordControl {
public:
    CVNaviLogicTrackRecordControl();
    virtual ~CVNaviLogicTrackRecordControl();
    CVNaviLogicTrackRecordControl(const CVNaviLogicTrackRecordControl&) = delete;
    CVNaviLogicTrackRecordControl& operator=(const CVNaviLogicTrackRecordControl&) = delete;

    // The instance, made when there is none, with one more reference; null
    // when it cannot be made.
    static CVNaviLogicTrackRecordControl* GetInstance();
    // The instance, made (and counted once) when there is none; no further
    // reference for an existing one.
    static CVNaviLogicTrackRecordControl* Shared();
    // Drops one reference; the count left (the instance goes at 0).
    int Release();

    // The uploader's Init with an empty text. 1.
    int Init();
    void StartUploadRecord(const CVBundle& params);
    int StopUploadRecord();

    // For tests: the instance (null when none) and its count.
    static CVNaviLogicTrackRecordControl* PeekInstance();
    int RefCount();
    CTrackRecordUpload& Uploader() { return m_upload; }

private:
    int m_refCount = 0;  // m_lock
    CTrackRecordUpload m_upload;

    // The class lock (m_lock): made on first use, never destroyed.
    static _tavmo_vi::CVMutex& Lock();

    static CVNaviLogicTrackRecordControl* m_pclThis;  // m_lock
};

// The flat track-upload API.
void NL_TrackRecord_StartUploadRecord(const CVBundle& params);
// The uploader's stop (1); 0 when no instance can be made.
int NL_TrackRecord_StopUploadRecord();

}  // namespace walk_navi
