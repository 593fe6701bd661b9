// CZVMDOfflineNet: the download client of the offline city data. It keeps a
// queue of missions (city lists, a city's latest-version query, a city's map
// or search package), runs up to three requests at a time on clients lent
// by the HTTP client pool, streams packages into dir + "lp" + ext + "_seg",
// resumes them with "Range" requests, finishes them into "_svc", keeps the
// city's user record (state, sizes, progress) current, restarts a download
// when the service announces another data version or format, and reports
// on the bus (65289: 0, 8, 10, 12, 106, -1) and to the monitor (2250
// "offlineMapData").
//
// Outside values: list and version replies are kept up to kMaxListReply
// bytes (more fails the request); reply headers are read as decimal
// integers; a format is taken only as 2000 or 4000. URLs reach the log only
// through VRedactUrl.
//
// Lock order: a slot's lock, then the user records' mutex, then the city
// directory's mutex (list reply) or the version lock (format switch) or the
// frame lock (short error reply). The user records' mutex is never held
// while a slot's lock is taken; the chunk path and the city lookup of
// Update only try it (time-out 0). The slot locks are recursive: the reply
// handler starts the slot's next mission in its own hold. No client call
// that waits for an event (CancelRequest, DetachHttpEventObserver) is made
// under a slot's lock from a thread other than the socket thread.
// Callers must not hold the user records' mutex when they call in.
//
// Bus messages, statistics records and log-monitor probes are collected
// while any lock of this client is held and sent when the outermost call
// returns, in order.
//
// Threads: the city manager calls in from its threads; Update (and through
// it RstProc, Request and Repeated) runs on the HTTP socket thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/dataengine/common/ZVDBMission.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VZVDBBuffer.h"
#include "vi/vos/vsi/VHttpEvent.h"

namespace _tavmo_framework {

class CZVMDOfflineImport;
class CZVMDOffline;
class CZVMDFrame;

class CZVMDOfflineNet : public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    // The request type of every event of this client's requests.
    static constexpr int kRequestType = 13;
    static constexpr int kSlotCount = 3;
    // Largest list or version reply kept in memory.
    static constexpr unsigned kMaxListReply = 16u << 20;
    static constexpr unsigned kMsgData = 65289;

    // One connection slot.
    struct NetClient_s {
        NetClient_s();
        // Hands a client still held back to the pool.
        ~NetClient_s();
        NetClient_s(const NetClient_s&) = delete;
        NetClient_s& operator=(const NetClient_s&) = delete;

        // 1 when the slot has a client and that client is busy.
        int IsBusy();
        // Cancels the client's request; the slot keeps its mission.
        void Cancel();

        _tavmo_vi::vi_map::CVHttpClient* m_pHttpClient = nullptr;
        CVMutex m_mutex;
        _tavmo_vi::CZVDBBuffer m_buffer;
        CZVDBMission m_mission;
        int m_bRepeated = 0;
        int m_bRequesting = 0;
        unsigned m_nLastRatioTick = 0;
        int m_nRequestId = 0;
        // The mission taken before the current one and its request id: a
        // failure event may still name it after the next one started.
        CZVDBMission m_prevMission;
        int m_nPrevRequestId = -1;
        // The last request of this slot whose end came (event 1003 or later,
        // or a failure that cancelled it from a chunk): a reply may end
        // before its sender marks the city as downloading.
        int m_nEndedRequestId = -1;
    };

    // Creates the pool component (registered under its class id first).
    CZVMDOfflineNet();
    // Returns every client to the pool, frees the slots and the queue.
    ~CZVMDOfflineNet() override;
    CZVMDOfflineNet(const CZVMDOfflineNet&) = delete;
    CZVMDOfflineNet& operator=(const CZVMDOfflineNet&) = delete;

    // 0 for an empty path or a null configuration. Without a pool: 1, no
    // slots. Else three slots, each with a lent client when the pool had one.
    int Init(const CVString& dataPath, CZVDEDataCfg* cfg, CZVMDOfflineImport* import, CZVMDOffline* offline,
             CZVMDFrame* frame, CVMutex* frameMutex);
    // Cancels the slots running the same key (same type, or a city type)
    // and queues a copy at the head (toHead) or tail; starts nothing.
    int AddMisson(CZVDBMission& mission, int toHead);
    // Queues the city's next mission: its version query when no version is
    // chosen yet, else its unfinished package. 0 for null.
    int AddMisson(CZVDCUserdatRecord* record, int toHead);
    // Queues the city's unfinished map package, else its unfinished search
    // package; 0 for null or when nothing is unfinished.
    int AddOfflineMission(CZVDCUserdatRecord* record, int toHead);
    int RemoveMission(const CVString& packageName, int format);
    int RemoveMission(CZVDCDirectoryRecord* record);
    int RemoveAllMission();
    // Starts the next mission on every idle slot; 1 when one started.
    int Request();
    int Request(NetClient_s& slot, int force);
    // Tests: called on the dispatching thread right after a slot's send,
    // before the city is marked as downloading (null: none).
    void SetAfterSendHookForTest(std::function<void()> hook);
    int Repeated(NetClient_s& slot, int force);
    int Repeated();
    // A chunk (1002) or a whole reply (1003) of the slot's request; -1 for a
    // lock not taken, an older request's event or a buffer that cannot
    // grow; 0 otherwise.
    int RstProc(NetClient_s& slot, unsigned event, void* data, int length, unsigned requestId);
    int Update(void* client, unsigned int event, void* data, unsigned int length,
               const _tavmo_vi::vi_map::tag_MessageExtParam& param) override;
    // City downloads stop ("ld" 3) and wait at the head of the queue; lists go on.
    int OnOfflineReqSuspend();
    // The cities the suspend stopped go back to "ld" 2 (a request for a
    // city in state 3 is cancelled), then the queue runs again.
    int OnOfflineReqResume();
    int OnUsrcityMsgInterval(int ms);
    // Forgets the data path and the configuration engine.
    void Release();
    // Detaches from every slot's client (waiting for an event being
    // handled): no event reaches this client afterwards. No lock held.
    void StopEvents();

    // For callers that inspect the slots (tests, the city manager).
    int GetClientCount() const { return m_nClientCount; }
    NetClient_s* GetClient(int i) { return i >= 0 && i < m_nClientCount ? &m_pClients[i] : nullptr; }
    CZVDBMissionQueue& GetQueue() { return m_missionQueue; }

private:
    enum class Take { kSend, kNext, kNone };

    // Reply handlers; slot lock held.
    void ListReply(NetClient_s& slot, unsigned event, char* data, int length, int status);
    void VersionReply(NetClient_s& slot, unsigned event, char* data, int length, int status);
    void PackageReply(NetClient_s& slot, unsigned event, char* data, int length, int status);
    void PackageChunk(NetClient_s& slot, char* data, int length, int status);
    void PackageComplete(NetClient_s& slot, char* data, int length, int status);
    void ProgressStep(NetClient_s& slot, int cityId, int ratio);
    // The reply's versions against the city's record: a restart (format
    // first, then data version) or no record end the reply (false); else
    // "lcurv" and "sv" take a data version and kind is the city's.
    bool TakeVersions(NetClient_s& slot, unsigned event, int errorCode, int dataVersion, bool formatChanged,
                      EOfflineDataType& kind);
    // Failure procedures of the city packages.
    // Sets the slot's city to state and saves the records; its city id, or
    // -1 without the city's record.
    int SaveCityState(const NetClient_s& slot, int state);
    void FailState6(NetClient_s& slot, unsigned event);
    void FailStore(NetClient_s& slot, unsigned event);
    // FailState6, then the request is cancelled and the next one started.
    void EndWithFailure(NetClient_s& slot, unsigned event);
    // User records' mutex held on entry, released on return.
    void DataVersionRestart(NetClient_s& slot, CZVDCUserdatRecord* record, unsigned event, int dataVersion);
    void FormatRestart(NetClient_s& slot, CZVDCUserdatRecord* record);
    void ShortFormatSwitch(NetClient_s& slot, int total, int format);
    // g_FormatVersion = format, saved with the version file, message 106.
    void SwitchFormat(int format);
    void VersionFailure(NetClient_s& slot);
    void FailureEvent(NetClient_s& slot, unsigned event, unsigned requestId);
    void Event1009(NetClient_s& slot, unsigned requestId);

    // Directory of a list mission's owner (empty for other types).
    CVString ListDir(int type);
    // The city's data kind ("ldt"; 0 without a record). User records' mutex taken.
    EOfflineDataType KindOf(const CVString& key);
    int ReplyStatus(NetClient_s& slot);
    int64_t ReplyTotal(NetClient_s& slot);
    int HeaderInt(NetClient_s& slot, const char* name);
    NetClient_s* SlotOf(void* client);
    // Runs a per-slot operation on every slot that is not busy; 1 when one answered 1.
    int EachIdle(int (CZVMDOfflineNet::*run)(NetClient_s&, int));
    // After a city request went out: "ld" 1 and saved, or the request
    // cancelled (a failed save; with keepSuspended, a missing record or "ld" 3).
    void MarkSent(NetClient_s& slot, int requestId, const CVString& key, bool keepSuspended);
    // Sends the mission with the client; 1 when sent (or no client).
    int Send(NetClient_s& slot, const CVString& url, int requestId);
    // The slot's mission (current, or the one before when requestId names
    // that one) for an ending event; null for an event of neither.
    CZVDBMission* MissionOf(NetClient_s& slot, unsigned requestId);

    NetClient_s* m_pClients = nullptr;
    int m_nClientCount = 0;
    CVString m_strDataPath;
    CZVDEDataCfg* m_pDataCfg = nullptr;
    IVHttpClientPoolInterface* m_pHttpPool = nullptr;
    CZVDBMissionQueue m_missionQueue;
    std::atomic<int> m_nMsgInterval{0};
    std::atomic<unsigned> m_nLastSaveTick{0};
    std::atomic<int> m_bNeedSave{1};
    CZVMDOfflineImport* m_pImport = nullptr;
    CZVMDFrame* m_pFrame = nullptr;
    CVMutex* m_pFrameMutex = nullptr;
    CZVMDOffline* m_pOffline = nullptr;
    // Package names of the cities OnOfflineReqSuspend stopped; resuming
    // takes them out of state 3 again. A leaf lock: nothing else is taken
    // while it is held.
    CVMutex m_suspendedLock;
    CVArray<CVString> m_arrSuspended;
    std::mutex m_hookLock;  // leaf: guards m_afterSendForTest
    std::function<void()> m_afterSendForTest;
};

// The URL with the value of its query parameter name set to value (the
// exact name: "fv" does not touch "offsfv"); unchanged when absent.
CVString ZVMDSetQueryParam(const CVString& url, const char* name, int value);

}  // namespace _tavmo_framework
