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
// Not owned: the configuration and the buffer given to Init (they outlive
// the source). Owned: the storage reader, the mission queue, the worker and
// one client lent by the HTTP client pool (returned at destruction).
//
// Lock order: the mission mutex, then the user records' mutex, then the
// version lock. The reader mutex, the pending-list mutex, the universal-pack
// mutex and the import mutex are each taken with no other lock of this
// class; IsExisted and Query never hold the reader and the records' mutex
// together. Nothing is called out (bus, observers) while any is held.
//
// Threads: Init and destruction by the owner; IsExisted, Query, OnCommand,
// ContentUpdate, CheckMapMission and the bus Update from any thread.
#pragma once

#include <atomic>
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
    CZVMDDataVMP();
    // Stops the worker (within about 1 s), returns the client, releases.
    ~CZVMDDataVMP() override;
    CZVMDDataVMP(const CZVMDDataVMP&) = delete;
    CZVMDDataVMP& operator=(const CZVMDDataVMP&) = delete;

    // Events of this source's client; the replies are not processed yet (0).
    int Update(void* client, unsigned int event, void* data, unsigned int len,
               const _tavmo_vi::vi_map::tag_MessageExtParam& ext) override;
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
    int StyleResMissionCountForTest() const { return m_nStyleResMissionCnt.load(); }
    _tavmo_vi::CVMutex& ReaderMutexForTest() { return m_frameMutex; }
    CZVMDOffline& OfflineForTest() { return m_offline; }
    static CVString SmartLevelDirectory(const CVString& dataDir);

private:
    // Dispatches the head mission. Sending and reply processing are not part
    // of this source yet: nothing is sent and the queue keeps its missions (0).
    int Request() { return 0; }
    // The folder holding the data directory's "vmp/" component, or empty.
    static CVString TargetOf(const CVString& dataDir);
    // Whether name is an archive name this source unpacks.
    static bool IsArchiveName(const CVString& name);
    int QueueAssetMissions(CVArray<CVString>* names);
    int QueueOfflineVersionMission();
    int QueueUniversalMission();
    // One archive unpacked into target: 1, or 0 (nothing left extracted).
    int UnzipOne(const CVString& archive, const CVString& target, int removeOnFailure);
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
    int m_nRequestCounter = 0;
    CZVDBMission m_currentMission;

    // Taken by OnUsrcityImport.
    _tavmo_vi::CVMutex m_importMutex;
    std::atomic<int> m_nOLMapSetUpdate{1};

    _tavmo_vi::CVThread m_worker;
    // Guards m_arrPending.
    _tavmo_vi::CVMutex m_pendingMutex;
    CVArray<CVString> m_arrPending;
    // Manual reset: set while archives may be pending.
    _tavmo_vi::CVEvent m_wakeEvent;
    std::atomic<int> m_nRun{1};

    // Destroyed first of the members: its download client stops before the
    // reader and the directories go.
    CZVMDOffline m_offline;
};

}  // namespace _tavmo_framework
