// CZVMDDataVMP: the offline vector-map data source of the map data engine.
// It answers whether the user's offline packages hold a tile (IsExisted,
// never waiting for a lock) and the tile's decoded entity (Query, decoding
// outside the reader lock), takes the offline data actions and the bus
// messages 96 and 65289/107, queues the data-update missions (asset files,
// offline data versions, the universal resource pack of a content update,
// the periodic checks of CheckMapMission) and unpacks city archives on its
// worker thread "OfflineUnZipThread".
//
// Directories: the data directory ends in "vmp/" (packages: data directory +
// name + ".dat"); the folder holding it receives unpacked archives and
// "smartLevel/". Archives are "<lp>.zip_svc" or "<lp>.<parts>.zip_svc", lp of
// [A-Za-z0-9_-], found in the data or the import directory and opened there.
// A content update's URL is taken only as https, or http to a loopback host.
//
// Update missions run one at a time on the source's client (request type
// 13): Request sends the next, the client's events store the reply with the
// mission's own storage, hand it to the record that owns it and post 65289
// (13, 14, 51, 109). A style or pack key "mode_<n>/<name>" lives in that
// theme folder of the style root. Configuration replies are kept in memory
// up to kMaxReply bytes; packs stream to disk. A send that fails, or a
// request that fails before any reply, is tried up to kMaxTries times.
//
// Not owned: the configuration and the buffer given to Init (they outlive
// the source). Owned: the storage reader, the mission queue, the worker and
// one client lent by the HTTP client pool (returned at destruction).
//
// Lock order: the mission mutex, then the user records' mutex, then the
// city directory's mutex or the version lock (RstProc holds the mission
// mutex for a whole reply; no client call that waits is made under it). The reader mutex, the pending-list mutex, the universal-pack
// mutex and the import mutex are each taken with no other lock of this
// class; IsExisted and Query never hold the reader and the records' mutex
// together. Nothing is called out (bus, observers) while any is held.
//
// Threads: Init and destruction by the owner; IsExisted, Query, OnCommand,
// ContentUpdate, CheckMapMission, Request and the bus Update from any
// thread; the client's Update (and RstProc) on the HTTP socket thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/dataengine/common/ZVDBMission.h"
#include "app/map/basemap/offline/ZVMDFrame.h"
#include "app/map/basemap/offline/ZVMDOffline.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VEvent.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VThread.h"
#include "vi/vos/VZVDBBuffer.h"
#include "vi/vos/vsi/VHttpEvent.h"

namespace _tavmo_framework {

class CZVMDDataVMP : public _tavmo_vi::vi_map::CVHttpEventObserver, public _tavmo_vi::vi_map::CVMsgObserver {
public:
    static constexpr int kRequestType = 13;
    static constexpr unsigned kMaxReply = 16u << 20;
    static constexpr int kMaxTries = 3;

    CZVMDDataVMP();
    // Stops the worker (within about 1 s), returns the client, releases.
    ~CZVMDDataVMP() override;
    CZVMDDataVMP(const CZVMDDataVMP&) = delete;
    CZVMDDataVMP& operator=(const CZVMDDataVMP&) = delete;

    // Events of this source's client: 0 for another request type, else 1.
    int Update(void* client, unsigned int event, void* data, unsigned int len,
               const _tavmo_vi::vi_map::tag_MessageExtParam& ext) override;
    // Sends the next mission: 1 sent (or no client), 0 nothing sent.
    int Request();
    // Sends the current mission again, once per Request: 1 sent, 0 not.
    int Repeated();
    // Stores and processes a chunk (1002) or the end (1003) of the current
    // request: 0; -1 for another request id, the mutex not taken, a reply
    // over kMaxReply or a buffer that cannot grow.
    int RstProc(unsigned int event, void* data, int len, unsigned int requestId);
    // Event 3010 with a source that has a configuration: queues the offline
    // data and asset version checks and dispatches.
    static void CheckMapUpdate(unsigned int event, void* source);
    // Bus: 96 answers InitZAVEEngine; 65289 with 107 and 0 queues the named
    // asset files (data: CVArray<CVString>*) as action 120 does: 1. Else 0.
    int Update(void* data, unsigned int msgId, unsigned int arg1, int arg2) override;
    // The first accepted "ver"/"url" of a content bundle queues the universal
    // resource pack once per source life. 1.
    virtual int ContentUpdate(_tavmo_vi::CVBundle& content);

    // 1 ready; 0 for an empty directory, a null configuration or buffer, or
    // a reader that does not start (then released).
    int Init(CVString& dataDir, CVString& importDir, CZVDEDataCfg* cfg, _tavmo_vi::CZVDBBuffer* buffer,
             int cacheCapacity);
    // Non-zero when a package holds data for the unit rect at level.
    int IsExisted(unsigned short level, CVRect* rect, int* out, EZVDBDescribe kind);
    // The unit's decoded entity; empty when no package answers.
    std::shared_ptr<CZVDBEntiy> Query(unsigned short level, CVRect* rect, EZVDBDescribe kind);
    // 120, 216, 217, 1506; the city actions (100, 101, 108, 200-215, 1000)
    // go to the city manager; 0 for the rest.
    int OnCommand(EZVDBAction action, void* arg, void** out);
    int OnOLMapSetUpdate(int flag);
    int InitZAVEEngine() { return 1; }

    // Queued and completed asset missions; a count never goes below 0.
    int IncreaseStyleResMissionCnt();
    int IncreaseIDRStyleResMissionCnt();
    int GetStyleResMissionCnt();
    int GetIDRStyleResMissionCnt();

    // Hands the archives of the import (non-zero) or the data directory to
    // the worker (async) or unpacks them here. 0.
    int OnUsrcityImportZip(int useImportDir, int removeOnFailure, int async);
    // Unpacks the archives (paths, or names in the data directory) beside
    // "vmp/"; the number unpacked. Each is removed once unpacked, and on
    // failure with removeOnFailure.
    int OfflineUnZip(CVArray<CVString>& archives, int removeOnFailure);
    // The worker; 0 when stopped, (unsigned)-1 for a null source.
    static unsigned int OfflineUnZipThread(void* source);
    // Scans both directories for the worker and ends the import pass: 0
    // (1 when the import mutex cannot be taken).
    int OnUsrcityImport(int userImport, int removeOnFailure);

    // Queues the periodic checks (offline data versions, versions and
    // assets, bar data, indoor) and marks offline packages present.
    void CheckMapMission(CZVDEDataCfg* cfg);

    // Closes the reader, forgets the configuration and the buffer.
    void Release();

    // Set by the dataset before each Query.
    std::atomic<int> m_nDecodeOption{0};

    // Tests: the queue itself, the counters unchanged, the smart-level folder.
    CZVDBMissionQueue& MissionQueueForTest() { return m_missionQueue; }
    // While held, Request sends nothing and the queue keeps its missions.
    void HoldRequestsForTest(bool hold) { m_bHoldForTest = hold; }
    // Called on the dispatching thread after each send, before the dispatch
    // ends (null: none).
    void SetAfterSendHookForTest(std::function<void()> hook);
    int RequestCounterForTest();
    // Makes m the current mission of a new request (nothing is sent) and
    // empties the reply buffer; the request id.
    unsigned StartMissionForTest(const CZVDBMission& m);
    int IDRStyleResMissionCountForTest() const { return m_nIDRStyleResMissionCnt.load(); }
    int StyleResMissionCountForTest() const { return m_nStyleResMissionCnt.load(); }
    _tavmo_vi::CVMutex& ReaderMutexForTest() { return m_frameMutex; }
    CZVMDOffline& OfflineForTest() { return m_offline; }
    // Called on the unpacking worker after each wake-up, before it looks at
    // the run flag and the pending archives (null: none).
    void SetWorkerWakeHookForTest(std::function<void()> hook);
    // What the destructor does before it joins the worker: clears the run
    // flag and the pending archives, wakes the worker.
    void SignalStopForTest() { SignalStop(); }
    static CVString SmartLevelDirectory(const CVString& dataDir);

private:
    // What a reply asks for once the mission mutex is released.
    struct After {
        bool cancel = false;
        int posts[4][2] = {};
        intptr_t pointers[4] = {};
        int postCount = 0;
        void Post(int code, intptr_t pointer) {
            if (postCount < 4) {
                posts[postCount][0] = code;
                pointers[postCount++] = pointer;
            }
        }
    };
    // Mission mutex held.
    int RstProcLocked(unsigned event, char* data, int len, After& after);
    // Styles and packs: stores the chunk or the end, takes the file in.
    void StoreFile(unsigned event, char* data, int len, bool accepted, After& after);
    void TakeAssetVersions(char* body, int len);
    // Removes the mission's partial file and queues it (at the head or tail).
    void QueueFresh(CZVDBMission& mission, bool head);
    void TakeOfflineVersions(char* body, int len);
    void TakeIndoorVersions(char* body, int len, After& after);
    void TakeList(char* body, int len, After& after);
    // One style/pack (or indoor) mission is over: posts 13 (14) when the
    // count came back to 0. Once per request.
    void MissionDone(After& after);
    // Prepares the client and sends; 1 sent (or no client). No lock held.
    int Send(const CZVDBMission& mission, unsigned id);
    // A failure event of the current request.
    void Failed(unsigned event, unsigned requestId);
    void Mismatch(unsigned requestId);
    // Where a mission's files live (empty when unknown).
    CVString DirOf(int type);
    static void Flush(const After& after);
    // The folder holding the data directory's "vmp/" component, or empty.
    static CVString TargetOf(const CVString& dataDir);
    // Whether name is an archive name this source unpacks.
    static bool IsArchiveName(const CVString& name);
    int QueueAssetMissions(CVArray<CVString>* names);
    int QueueOfflineVersionMission();
    int QueueUniversalMission();
    // One archive unpacked into target: 1, or 0 (nothing left extracted).
    int UnzipOne(const CVString& archive, const CVString& target, int removeOnFailure);
    void SignalStop();
    void StopWorker();

    // Guards m_strUniversalUrl.
    _tavmo_vi::CVMutex m_universalMutex;
    CVString m_strUniversalUrl;
    std::atomic<int> m_bUniversalContent{0};

    // Guards the two directories and the buffer (set by Init, emptied by
    // Release, read by the worker).
    _tavmo_vi::CVMutex m_dirMutex;
    CVString m_strDataDir;
    CVString m_strImportDir;
    _tavmo_vi::CZVDBBuffer* m_pBuffer = nullptr;
    std::atomic<CZVDEDataCfg*> m_pDataCfg{nullptr};

    // Guards m_frame.
    _tavmo_vi::CVMutex m_frameMutex;
    CZVMDFrame m_frame;

    CZVDBMissionQueue m_missionQueue;
    std::atomic<int> m_nStyleResMissionCnt{0};
    std::atomic<int> m_nIDRStyleResMissionCnt{0};
    // Held around building and queueing missions (the first lock of the order).
    _tavmo_vi::CVMutex m_missionMutex;

    _tavmo_vi::vi_map::CVHttpClient* m_pHttpClient = nullptr;
    IVHttpClientPoolInterface* m_pHttpPool = nullptr;
    bool m_bObserving = false;  // attached to the client (owner's thread)
    // Guarded by m_missionMutex: the dispatch state and the reply buffer.
    int m_nRequestCounter = 0;
    CZVDBMission m_currentMission;
    int m_nTries = 0;             // sends of the current mission
    bool m_bCountedDone = false;  // the current mission was counted as over
    bool m_bDispatching = false;
    bool m_bRequestAgain = false;  // a Request came while dispatching
    std::function<void()> m_afterSendForTest;
    int m_bRepeated = 0;
    // A mission to send before the queue's head, and its sends so far.
    CZVDBMission m_retryMission;
    int m_nRetryTries = 0;
    bool m_bRetryIsResend = false;    // sent again after a content change
    bool m_bCurrentIsResend = false;
    // The mission a 1006 ended (1009 may follow it) and its request id.
    CZVDBMission m_failedMission;
    int m_nFailedRequestId = -1;
    _tavmo_vi::CZVDBBuffer m_recvBuffer;
    std::atomic<bool> m_bHoldForTest{false};

    // Taken by OnUsrcityImport.
    _tavmo_vi::CVMutex m_importMutex;
    std::atomic<int> m_nOLMapSetUpdate{1};

    _tavmo_vi::CVThread m_worker;
    // Guards m_arrPending, the run flag's clearing and the worker's reset of
    // the wake event, so a stop is never reset away.
    _tavmo_vi::CVMutex m_pendingMutex;
    CVArray<CVString> m_arrPending;
    std::function<void()> m_workerWakeForTest;
    // Manual reset: set while archives may be pending or a stop is asked.
    _tavmo_vi::CVEvent m_wakeEvent;
    std::atomic<int> m_nRun{1};

    // Destroyed first of the members: its download client stops before the
    // reader and the directories go.
    CZVMDOffline m_offline;
};

}  // namespace _tavmo_framework
