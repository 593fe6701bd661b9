// CZVIDDataVMP: the offline city traffic files of the traffic dataset. It
// downloads one file per city (folder "traffic/" of the data directory,
// "<city>.dat_seg" while partial, "<city>.dat_svc" when complete) from the
// data service's "?qt=otra&c=<city>" over Wi-Fi only, resumes a partial file
// with "Range: bytes=<stored>-" and its stored "CheckCode", checks a
// finished file against the MD5 text in its header, records each city in
// the offline traffic configuration (at most kMaxCities; the least recently
// used one goes) and answers block reads from complete files.
//
// Missions: StartDownload(city) queues one (key: the city in decimal);
// StartDownload(0) starts the queue. The head mission leaves the queue once
// its file is complete and verified; a failing one is tried again up to
// kMaxRetries times, then dropped with a monitor line.
//
// Replies: a fresh request takes 200 (or 206 from byte 0), a resumed one
// only 206 whose Content-Range starts at the stored length and whose
// "CheckCode" (when given) is the stored one; anything else is refused
// before a byte is written (the rest of that reply is dropped, its end
// counts as a failure). A complete file failing its digest is deleted
// with its record. The client makes no repeats of its own: a repeat would
// send the same range again after its bytes were stored.
//
// Lock order: request mutex, then driver mutex, then configuration mutex
// (all recursive). Calls that wait for the client's events (CancelRequest)
// and Java calls (the Wi-Fi state) are made with no lock of this component
// held, except on the socket thread inside an event. Monitor records are
// made after the locks are released.
//
// Threads: the public operations from the caller's threads; Update (and
// RstProc, Request through it) on the HTTP socket thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/map/basemap/dataengine/common/ZVDBMission.h"
#include "app/map/basemap/vmap/traffic/ZVITOfflineFile.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"
#include "vi/vos/VZVDBBuffer.h"
#include "vi/vos/vsi/VHttpEvent.h"

namespace _tavmo_framework {

class CZVDEDataCfg;

class CZVIDDataVMP : public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    enum : int {
        kRequestType = 109,
        kTimeOutMs = 10000,
        kMaxCities = 5,
        kMaxRetries = 3,
        kSample = 204800,
        kWholeLimit = ZVITOfflineHeader::kBytes + 3 * kSample,
        kRangeBytes = 0x7FFFFFFF,
    };

    // Takes a client from the HTTP client pool (none when the pool cannot be made).
    CZVIDDataVMP();
    ~CZVIDDataVMP() override;
    CZVIDDataVMP(CZVIDDataVMP const&) = delete;
    CZVIDDataVMP& operator=(CZVIDDataVMP const&) = delete;

    // 0 for an empty path or a null cfg; folder = path + "traffic/".
    int Init(CVString const& path, CZVDEDataCfg* cfg);
    void Release();
    int OnCommand(int action, void* arg, void** out);

    // 1 with a CVMem copy of the block (the caller frees it), else 0.
    int GetKey(CVString& key, char*& data, int& length);
    void SetAvailable(int available) { m_nAvailable.store(available); }
    int IsAvailable() const { return m_nAvailable.load(); }

    // Enables downloads; 1 when the city has real-time traffic and was queued.
    int OnWifcityAddRcd(int city);
    int OnStartDownLoad(int city);
    // city != 0: queues its mission at the back (1; 0 without a URL, or
    // when it was queued already: it keeps one mission, now at the back);
    // 0: starts the head mission (Request).
    int StartDownload(int city);
    int OnStopDownload();
    int StopDownload();
    int GetOfflineFileFlag(int city);

    void UpdateVersion(CVMapULongToULong& versions);
    // Removes the files and records of cities whose geo version differs;
    // 1 when city's were removed or city has a record but no version entry.
    int HandleGeoVersionLow(CVMapULongToULong& versions, int city);
    void OnCleanOfflineData();

    int CleanOfflineFile();
    int CheckOfflineFileCount();
    int RemoveOfflineFile(int city);
    int RemoveTempFile(int city);
    int AddRecordToConfig();
    int ParseFileHeader(int city);
    // 1 when the complete file matches the digest in its header.
    int checkFileMD5(int city);
    // 1 when a request was sent.
    int Request();
    int RstProc(unsigned event, void* data, int length, unsigned requestId);
    int ReStartMission(int) { return 0; }
    int AddInterCityMission() { return 0; }

    int Update(void* client, unsigned int event, void* data, unsigned int length,
               _tavmo_vi::vi_map::tag_MessageExtParam const& ext) override;

    CZVDBMissionQueue& GetQueue() { return m_queue; }
    CVString const& GetFolder() const { return m_strFolder; }

private:
    enum class Next { kNone, kRequest };

    CVString FilePath(int city, char const* ext) const;
    // Request mutex held. The head mission copied, the queue unchanged.
    bool PeekHead(CZVDBMission& out);
    // Request mutex held. Counts a failed transfer; true when the mission
    // was dropped (its name in dropped).
    bool CountFailure(CVString& dropped);
    // Request mutex held. Whether the reply of the running request may be stored.
    bool ReplyAccepted();
    // Request mutex held. Refuses the running transfer: nothing more of it
    // is stored, and its end counts as a failure.
    void Refuse();
    // Removes the city's complete and partial files and its record.
    void Forget(int city);
    static void LogDropped(CVString const& name);

    CVString m_strFolder;
    // Guards the transfer state below (mission, buffer, header copy, the
    // counters) and the client's request settings.
    CVMutex m_requestMutex;
    _tavmo_vi::vi_map::CVHttpClient* m_pClient = nullptr;
    IVHttpClientPoolInterface* m_pPool = nullptr;
    _tavmo_vi::CZVDBBuffer m_buffer;
    CZVDBMissionQueue m_queue;
    CZVDBMission m_current;
    int m_nCity = 0;
    // Guards every call into the offline traffic configuration.
    CVMutex m_cfgMutex;
    CZVDEDataCfg* m_pCfg = nullptr;
    ZVITOfflineHeader m_header;
    // Set by the callers, read on the socket thread.
    std::atomic<int> m_nAvailable{1};
    std::atomic<int> m_bEnabled{0};
    std::atomic<int> m_nCurrentCity{-1};
    // Guards the file driver.
    CVMutex m_driverMutex;
    OfflineFileDriver m_driver;
    int m_bHeaderOnDisk = 0;
    // Offset the running request asked from, its check code, whether its
    // reply was checked, and the failed tries of the current mission.
    uint32_t m_nRequestFrom = 0;
    CVString m_strRequestCode;
    int m_bReplyChecked = 0;
    int m_nFailures = 0;
    int m_bSending = 0;
    // A transfer ended while its request was still being sent: ask again then.
    int m_bAskAfterSend = 0;
    int m_bRefused = 0;
    // The running request has had its end event.
    int m_bEnded = 0;
};

}  // namespace _tavmo_framework
