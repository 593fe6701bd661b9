// CZVMDOffline: the offline city manager. It answers the host's offline-city
// actions (100, 101, 108, 200-215, 1000): directory search and hot cities,
// the user's cities (list, take on, start, update, suspend, remove, clean,
// batch start and suspension, size, import, progress interval), parses a
// city's latest-version reply for the download client (RstVersion) and
// applies version elements to the user records (action 203). It owns the
// download client and the package import, and shares the data source's
// storage reader and its mutex. Changes are told on the bus (65289: 0, 1,
// 2, 4, 9).
//
// Actions before Init and null arguments answer 0. A change whose save
// fails answers 0 and posts nothing; the change stays in memory. Removals go
// through the records' confined Remove (files only under the data root).
//
// Lock order: the user records' mutex, then the city directory's mutex or
// the storage reader's mutex. The hot cities' mutex and m_protocolMutex are
// taken alone. The download client (AddMisson, RemoveMission, Request...)
// and the package import are called with none of these held, so the
// client's order (its slot lock before the user records' mutex) holds. Bus
// messages are posted with no lock held.
//
// Threads: Init and destruction by the owner; actions from any thread;
// RstVersion on the download client's HTTP thread.
#pragma once

#include <atomic>

#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/offline/ZVMDFrame.h"
#include "app/map/basemap/offline/ZVMDOfflineImport.h"
#include "app/map/basemap/offline/ZVMDOfflineNet.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class IVProtocolInterface;

class CZVMDOffline {
public:
    enum : unsigned int { kMsgData = 65289 };

    CZVMDOffline();
    // Releases the protocol component, then Release().
    ~CZVMDOffline();
    CZVMDOffline(const CZVMDOffline&) = delete;
    CZVMDOffline& operator=(const CZVMDOffline&) = delete;

    // 1 ready; 0 for an empty directory or a null configuration, or (after
    // the import and the download client started) without the protocol
    // component. Unfinished downloads go to "ld" 8; complete ones not yet in
    // use start an import.
    int Init(const CVString& dataDir, const CVString& importDir, CZVDEDataCfg* cfg, CZVMDFrame* frame,
             CVMutex* frameMutex);
    int OnCommand(int action, void* arg, void** out);

    // Copies of the matching directory records into **out (null when none).
    int OnDircitySearch(CVString* text, CVArray<CZVDCDirectoryRecord>** out);
    // *out points into the directory (valid until it reloads).
    int OnDircityIDQuery(int id, CZVDCDirectoryRecord** out);
    // A copy into **out, or *out null; 1.
    int OnSDircityIDQuery(int id, CZVDCDirectorySearchRecord** out);
    int OnHotcityGetAll(CVArray<CZVDCDirectoryRecord>** out);
    int OnWifcityAddRcd(int id);
    int OnUsrcityGetAt(int id, CZVDCUserdatRecord** out);
    int OnUsrcityGetAll(CVArray<CZVDCUserdatRecord>** out);
    int OnUsrcityGetSize();
    int OnUsrcityAddRcd(int id);
    int TryReloadQuanguo();
    int OnUsrcityRefresh(CVArray<CZVDCUserdatElement>* elements);
    int OnUsrcitySuspend(int id);
    int OnUsrcityRemove(int id, int notify);
    int OnUsrcityClean();
    int OnUsrcityBeginLoad(int id);
    int OnUsrcityUpdate(int id);
    int OnUsrcityBatBegin(int kind);
    int OnUsrcityBatSuspend(int kind);
    int OnUsrcityMsgInterval(int ms);
    int OnOfflineReqSuspend();
    int OnOfflineReqResume();
    // A city's latest-version reply (framed): 0 and its elements, or -1.
    int RstVersion(char* data, unsigned int length, CVArray<CZVDCUserdatElement>& elements);
    int UpdateMapDirectoryFile();
    int UpdateSearchDirectoryFile();
    int UpdateHotFile();
    // Forgets the directories, the configuration and the storage reader.
    void Release();

    // Brings the local half of r to its server half before an update
    // (records' mutex held); removes the partial files of the updated
    // parts. True when the map mission's partial file was removed.
    bool PrepareUpdate(CZVDCUserdatRecord& r);

    CZVMDOfflineNet& Net() { return m_net; }
    CZVMDOfflineImport& Import() { return m_import; }

private:
    // Leaf ready or not: the record of a city taken on afresh.
    CZVDCUserdatRecord NewRecord(const CZVDCDirectoryRecord& leaf, const CZVDCDirectorySearchRecord& search);
    // Under the reader mutex: closes the open package when it is name.
    void ReleaseOpenPackage(const CVString& name);
    // Removes a stored record and its files; records' mutex held.
    int RemoveStored(int id);
    int RemoveDirectoryCity(int id, int notify);
    // Queues a fresh download of a list (type 2, 47 or 3) at the head: 1.
    int RefreshList(int type);
    CZVDEDataCfg* Cfg() const { return m_pDataCfg.load(); }

    CZVMDOfflineNet m_net;
    CVString m_strDataDir;
    CVString m_strImportDir;
    std::atomic<CZVDEDataCfg*> m_pDataCfg{nullptr};
    CZVMDOfflineImport m_import;
    CZVMDFrame* m_pFrame = nullptr;
    CVMutex* m_pFrameMutex = nullptr;
    // Guards m_pProtocol (a leaf: nothing is taken or called while held).
    CVMutex m_protocolMutex;
    // Guards the wifi log, which has no lock of its own (a leaf).
    CVMutex m_wifiMutex;
    IVProtocolInterface* m_pProtocol = nullptr;
};

}  // namespace _tavmo_framework
