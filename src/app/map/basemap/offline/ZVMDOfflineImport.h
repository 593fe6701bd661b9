// CZVMDOfflineImport: takes finished offline packages into use. A map
// package waits as "<lp>.dat_svc" in the data directory D (downloaded) or
// the import directory I (placed by the host); a search or "g" archive as
// "<lp>[.<parts>].zip_svc" in either. Archives are unpacked on the worker
// "OfflineUnZipThread" beside D (D up to "vmp"); a map package whose first
// byte is "*" is a patch, merged with D + lp + ".dat" first (the output in
// D + lp + ".dat.tmp" replaces the "_svc" file). Every package is checked
// (digest, head, header, info section, format), renamed over
// D + lp + ".dat" (the storage reader released first), and only then its
// city's user record is filled from the info section and the city directory
// and saved; the partial download D + lp + ".dat_seg" goes last. Packages
// and archives are opened in the directory they were found in.
//
// Bus (65289): 101 packages found in I, 102 packages in place so far, 6 end
// of the I pass, 0 a user record changed. Statistics: 2270 "offlineimport"
// {"sta", "cityid"} with the "net=" value of the parameter cache.
//
// Package names must match [A-Za-z0-9_-]{1,64}; others are skipped.
//
// Lock order: m_importMutex, then the city directory's lock or the user
// records' lock (never both), then the reader lock, then m_fileMutex.
// m_pendingMutex is taken before the user records' lock and alone
// otherwise. No observer or bus call runs under the user records' lock,
// the reader lock, m_fileMutex or m_pendingMutex.
//
// Threads: Init and destruction by the owner; OnUsrcityImport,
// OnUsrcityImportCancel and the checks from any thread. The destructor
// stops the worker after its current package and joins it.
#pragma once

#include <atomic>

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "app/base/logstatistics/VLogInterface.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/offline/ZVMDFrame.h"
#include "vi/vos/VEvent.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VThread.h"

namespace _tavmo_framework {

class CZVMDOfflineNet;

// Test seams; null members are skipped. Called with no lock of the import
// held except m_importMutex.
struct CZVMDImportHooks {
    // Before the verified package is renamed; false makes the rename fail.
    bool (*m_pfnRename)(void* context, const _tavmo_vi::CVString& from, const _tavmo_vi::CVString& to) = nullptr;
    // When a map package of a pass is looked at.
    void (*m_pfnPackage)(void* context, const _tavmo_vi::CVString& name) = nullptr;
    void* m_pContext = nullptr;
};

class CZVMDOfflineImport {
public:
    enum : int {
        kValid = 0,
        kInvalidOpen = -1,
        kInvalidData = -2,
    };
    enum : unsigned int {
        kMsgData = 65289,
        kCodeRecord = 0,
        kCodeImportEnd = 6,
        kCodeFound = 101,
        kCodeInPlace = 102,
        kLogType = 2270,
    };
    enum : unsigned int {
        kStaUnzipped = 0,
        kStaInUse = 1,
        kStaUnzipFailed = 2,
        kStaMergeFailed = 3,
        kStaDigestFailed = 4,
        kStaSaveFailed = 5,
    };

    CZVMDOfflineImport();
    ~CZVMDOfflineImport();
    CZVMDOfflineImport(const CZVMDOfflineImport&) = delete;
    CZVMDOfflineImport& operator=(const CZVMDOfflineImport&) = delete;

    // 0 when a directory is empty or cfg is null; else keeps all six, 1.
    int Init(const CVString& dataPath, const CVString& importPath, CZVDEDataCfg* cfg, CZVMDOfflineNet* net,
             CZVMDFrame* frame, _tavmo_vi::CVMutex* frameMutex);

    // Queues the archives of I and D and wakes the worker (created on the
    // first call), which then imports the map packages: from I first when
    // importDirPass is 1; delay 1 holds the worker 5 s before its next wait.
    int OnUsrcityImport(int importDirPass, int removeOnFail, int delay);
    // Lists the archives of I (useImportDir 1) or D; queues them (async 1,
    // once per city while one waits) or unpacks them at once. 0.
    int OnUsrcityImportZip(int useImportDir, int removeOnFail, int async);
    // Unpacks the archives (paths) and updates their cities; the number
    // unpacked.
    int OfflineUnZip(CVArray<CVString>& archives, int removeOnFail);
    static unsigned int OfflineUnZipThread(void* import);

    // One pass over the map packages of I (importDirPass 1, then D follows)
    // or D; the number taken into use.
    int OnUsrcityImportDat(int importDirPass, int removeOnFail);
    // Makes D (or I) + name + ".dat_svc" a whole package: 1 when it is one;
    // 0 when it is missing or its merge failed or was cancelled.
    int OnUsrcityMapMerge(const CVString& name, int importDir = 0);
    // 1 when the file's first 32 bytes are its content digest.
    int checkFileMd5(const CVString& path);
    // kValid (record filled from the info section), kInvalidOpen or
    // kInvalidData.
    int checkDataValid(const CVString& path, CZVDCUserdatRecord& record);
    // Names from the city directory, merged into the user data and saved:
    // 1, or 0 for a city the directory does not know or a failed save.
    int updateUserRecord(CZVDCUserdatRecord& record);
    // Resets the city's record after a failed import (kind 1: an archive).
    // A city whose package is in use ("lv" set, D + name + ".dat" present)
    // keeps it: state 4, versions and sizes kept, the download restarts
    // and the server half's state "sd" is 5.
    void CheckDataFail(const CVString& name, int kind);
    // Stops a merge of D + name + ".dat" and deletes its "_svc" and ".tmp".
    int OnUsrcityImportCancel(const CVString& name);
    void AddLog(unsigned int status, int cityId);

    // Archives waiting for the worker (tests).
    int PendingCount();
    static void SetHooks(const CZVMDImportHooks& hooks);

private:
    // Fills the local names of record from the directory city of its "si":
    // 1, or 0 when the directory does not know it.
    int FillFromDirectory(CZVDCUserdatRecord& record);
    // Merges a filled record into the store and saves it: 1, or 0.
    int MergeRecord(const CZVDCUserdatRecord& record);
    // Takes one verified package F of P into use; false ends the pass.
    bool TakeIntoUse(const CVString& file, const CVString& name, CZVDCUserdatRecord& record, int importDirPass,
                     int removeOnFail, int& count);
    void UpdateArchiveCity(const CVString& name, const CVArray<CVString>& files);
    void RemoveFile(const CVString& path);
    CVString NetworkType();
    void Pause(unsigned int ms);

    CZVMDOfflineNet* m_pNet = nullptr;
    CVString m_strDataPath;
    CZVDEDataCfg* m_pDataCfg = nullptr;
    CVString m_strImportPath;
    _tavmo_vi::CVMutex m_importMutex;
    _tavmo_vi::CVMutex m_fileMutex;
    CZVMDFrame* m_pFrame = nullptr;
    _tavmo_vi::CVMutex* m_pFrameMutex = nullptr;
    _tavmo_vi::CVThread m_unzipThread;
    CVArray<CVString> m_pendingZips;
    _tavmo_vi::CVMutex m_pendingMutex;
    _tavmo_vi::CVEvent m_pendingEvent;
    std::atomic<int> m_bRunning{1};
    std::atomic<int> m_bImportDirPass{0};
    std::atomic<int> m_bRemoveOnFail{0};
    std::atomic<int> m_bDelayStart{0};
    IVLogInterface* m_pLog = nullptr;
    IVCommonMemCacheInterface* m_pMemCache = nullptr;
};

}  // namespace _tavmo_framework
