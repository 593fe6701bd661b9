// CZVIDDataset: the real-time traffic tiles of the traffic sub-engine. Views
// hand it the tile ids they miss (Request with ids); it keeps them pending,
// sends them as missions of at most kMaxIds ids, one GET in flight, checks
// each reply's "CheckCode" (exact lower-case MD5 hex; an empty code skips
// the check), files it in the temporary store, retries a failed reply once
// and asks again for the ids a short reply left out. Held tiles are built
// by merging the stored state part into the stored shape part (road lines
// cut into sections whose style is the set's style plus the state).
//
// A reply is processed at its completion event, after that event's bytes
// are appended (chunked replies carry no usable length). Event replies are
// parsed into the event store.
//
// Label entities made by QueryLable belong to the dataset until the next
// FreeLabels (the sub-engine calls it when it empties its entity set).
//
// Lock order: the dataset lock, then the tile cache's lock. The client is
// cancelled and sent to only with no lock of the dataset held.
//
// Threads: Request with ids, SetTime, OnCommand and the queries on the map
// run-loop thread; Update (RstProc, Repeated, Resumed) on the HTTP thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/base/logstatistics/LogEngine.h"
#include "app/map/basemap/dataengine/common/ZVDBMission.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBReqContext.h"
#include "app/map/basemap/vmap/traffic/ZVIDBinaryPackage.h"
#include "app/map/basemap/vmap/traffic/ZVIDCache.h"
#include "app/map/basemap/vmap/traffic/ZVIDDataEVT.h"
#include "app/map/basemap/vmap/traffic/ZVIDDataTMP.h"
#include "app/map/basemap/vmap/traffic/ZVIDDataVMP.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VZVDBBuffer.h"
#include "vi/vos/vsi/VHttpEvent.h"

namespace _tavmo_framework {

class CZVDEDataCfg;
class CZVDBGeoBArc;
class CZVDBGeoTrafficLineStatus;

class CZVIDDataset : public _tavmo_vi::vi_map::CVHttpEventObserver, public CCloudEventObserver {
public:
    enum : int {
        kRequestType = 18,
        kTimeOutMs = 10000,
        kMaxIds = 100,
        kBufferStep = 1024,
        kMsgData = 65289,
        kMsgCode = 21,
        kMaxBody = 16 << 20,
    };
    enum Result : int { kDone = 0, kBadDigest = 1, kShort = 2, kRejected = 3, kIgnored = 4 };

    CZVIDDataset();
    ~CZVIDDataset() override;
    CZVIDDataset(CZVIDDataset const&) = delete;
    CZVIDDataset& operator=(CZVIDDataset const&) = delete;

    int Init(CVString const& root, CVString const& vmpDir, CVString const& tmpDir, CVString const& name,
             CZVDEDataCfg* cfg, _tavmo_vi::CZVDBBuffer* buffer, int labelCache, int tileCache, int memSlots,
             int fileEntries, int fileBytes);
    void Release();

    int Request(std::shared_ptr<CZVDBReqContext> const& ctx, CZVDBID** ids, int count);
    int AdaptedEnqueueRequest();
    int Request();
    int Update(void* client, unsigned int event, void* data, unsigned int length,
               _tavmo_vi::vi_map::tag_MessageExtParam const& ext) override;
    int RstProc(unsigned event, void* data, int length, unsigned requestId, int parseEvents);
    int Repeated();
    int Resumed();
    int CloudUpdate(CVString& message, int& handled) override;
    void SetTime(int week, int hour, int minute);
    void GetTime(int& week, int& hour) const;
    int OnCommand(int action, void* in, void** out);
    void ShrinkCache(int size);
    // The tile cache holds at least a view of count tiles.
    void FitView(int count) { m_tileCache.FitView(count); }

    // Held tiles (the tile cache owns what these return).
    CZVDBEntiy* IsExisted(CZVDBID* id);
    CZVDBEntiy* QueryBacks(CZVDBID* id);
    CZVDBEntiy* QueryLable(CZVDBID* id);
    // The labels QueryLable handed out are destroyed.
    void FreeLabels();
    // A new merged tile (the caller owns it) or null; touches only its arguments.
    static CZVDBEntiy* MergeToEntiy(CZVDBEntiy* shape, CZVDBEntiy* state);
    // The same tile, each line's last section made of the shape's own line
    // (its points moved to the front): the shape is left fit only to delete.
    static CZVDBEntiy* MergeTakingShape(CZVDBEntiy* shape, CZVDBEntiy* state);
    // As MergeTakingShape with the states read in place from ctx's decoded
    // unit (CZVIDDataTMP::DecodeStates), sid and mark those of the state
    // entity.
    static CZVDBEntiy* MergeDecoded(CZVDBEntiy* shape, CZVMDPBContex& ctx, CZVDBID const& sid, int mark);

    int TakeDataChanged() { return m_bDataChanged.exchange(0); }
    int IsDataChanged() const { return m_bDataChanged.load(); }
    void ClearDataChanged() { m_bDataChanged.store(0); }
    int OpenCache() { return m_tmp.OpenCache(); }
    int CloseCache() { return m_tmp.CloseCache(); }

    // The temporary store (benchmarks file replies straight into it).
    CZVIDDataTMP& Store() { return m_tmp; }
    // Test views of the request state.
    int PendingCount();
    int HasClient() const { return m_pClient ? 1 : 0; }
    int Busy() { return IsBusy() ? 1 : 0; }
    // Completion events handled so far (their follow-up sent).
    int Completions() const { return m_nCompleted.load(); }

private:
    using ULock = CVMutexLock;
    static bool SameTile(CZVDBID const& a, CZVDBID const& b);
    // The client cancelled, with no dataset lock held by the caller.
    void Cancel();
    bool IsBusy() { return m_pClient && m_pClient->IsBusy(); }
    void SubmitEvent(CZVDBMission& mission);

    CZVDEDataCfg* m_pCfg = nullptr;
    _tavmo_vi::CZVDBBuffer* m_pBuffer = nullptr;
    CZVDBMissionQueue m_queue;
    CVMutex m_lock;
    IVHttpClientPoolInterface* m_pPool = nullptr;
    _tavmo_vi::vi_map::CVHttpClient* m_pClient = nullptr;
    unsigned m_nRequestId = 0;
    CZVDBMission m_current;
    int m_nRepeat = 1;
    std::string m_receive;  // the reply body so far (at most kMaxBody)
    CZVIDDataEVT m_evt;
    CZVIDDataTMP m_tmp;
    CZVIDDataVMP m_vmp;
    CZVIDCache m_labelCache;
    CZVIDCache m_tileCache;
    CVArray<CZVDBID> m_requested;
    int m_nWeek = 0, m_nHour = 0, m_nMinute = 0;
    CZVIDBCity2TimeStampMap m_cityMap;
    std::vector<CZVDBID> m_pending;
    std::vector<std::weak_ptr<CZVDBReqContext>> m_contexts;
    std::atomic<int> m_bDataChanged{0};
    std::atomic<int> m_nCompleted{0};
    int m_nErrorCode = 0;  // the HTTP thread's last reply result
    std::vector<CZVDBEntiy*> m_labels;
};

}  // namespace _tavmo_framework
