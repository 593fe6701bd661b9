#include "app/walk/guidance/trackrecord/walk_track_record_control.h"

#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {

using _tavmo_vi::CVMutex;
using _tavmo_vi::CVMutexLock;

CVNaviLogicTrackRecordControl* CVNaviLogicTrackRecordControl::m_pclThis = nullptr;

CVMutex& CVNaviLogicTrackRecordControl::Lock() {
    static CVMutex* lock = [] {
        CVMutex* m = new CVMutex;
        m->Create("TrackRecordControl", 0);
        return m;
    }();
    return *lock;
}

CVNaviLogicTrackRecordControl::CVNaviLogicTrackRecordControl() { Init(); }

CVNaviLogicTrackRecordControl::~CVNaviLogicTrackRecordControl() {
    CVMutexLock l(Lock());
    if (m_pclThis == this) m_pclThis = nullptr;
}

CVNaviLogicTrackRecordControl* CVNaviLogicTrackRecordControl::Shared() {
    CVMutexLock l(Lock());
    if (!m_pclThis) {
        m_pclThis = NNew<CVNaviLogicTrackRecordControl>(1, __FILE__, __LINE__);
        if (!m_pclThis) return nullptr;
        m_pclThis->m_refCount = 1;
    }
    return m_pclThis;
}

CVNaviLogicTrackRecordControl* CVNaviLogicTrackRecordControl::GetInstance() {
    CVMutexLock l(Lock());
    if (m_pclThis) {
        ++m_pclThis->m_refCount;
        return m_pclThis;
    }
    m_pclThis = NNew<CVNaviLogicTrackRecordControl>(1, __FILE__, __LINE__);
    if (m_pclThis) m_pclThis->m_refCount = 1;
    return m_pclThis;
}

CVNaviLogicTrackRecordControl* CVNaviLogicTrackRecordControl::PeekInstance() {
    CVMutexLock l(Lock());
    return m_pclThis;
}

int CVNaviLogicTrackRecordControl::RefCount() {
    CVMutexLock l(Lock());
    return m_refCount;
}

int CVNaviLogicTrackRecordControl::Release() {
    {
        CVMutexLock l(Lock());
        const int left = --m_refCount;
        if (left > 0) return left;
        if (m_pclThis == this) m_pclThis = nullptr;
    }
    NDelete(this);
    return 0;
}

int CVNaviLogicTrackRecordControl::Init() { return m_upload.Init(CVString()); }

void CVNaviLogicTrackRecordControl::StartUploadRecord(const CVBundle& params) { m_upload.StartUploadRecord(params); }

int CVNaviLogicTrackRecordControl::StopUploadRecord() { return m_upload.StopUploadRecord(nullptr); }

void NL_TrackRecord_StartUploadRecord(const CVBundle& params) {
    if (CVNaviLogicTrackRecordControl* c = CVNaviLogicTrackRecordControl::Shared()) c->StartUploadRecord(params);
}

int NL_TrackRecord_StopUploadRecord() {
    CVNaviLogicTrackRecordControl* c = CVNaviLogicTrackRecordControl::Shared();
    return c ? c->StopUploadRecord() : 0;
}

}  // namespace walk_navi
