// CZVMDDataTMP: the online temporary store of map block units.
//
// Fetches from the data service the units of tiles found nowhere else: the
// tile ids of every requester are batched (at most kMaxBatch a request, one
// request in flight over one pooled HTTP client), the reply is indexed as its
// chunks arrive and the units each chunk completes (a pass) are handed, as
// one copy, to the store's worker, which checks them and stores them under
// their tiles' GetMapCID in the key/value store "DTTempdat"; a batch of
// passes that stored something posts 65289 (11, 1) so that the layers ask
// again. Units whose store write fails are kept in a memory fallback.
// Query decodes a stored unit.
//
// The worker (one thread for every store of the process) takes a store's
// waiting passes in the order they arrived, checks their units, takes the
// passes that arrived during that check too and writes them all as one
// batch of the file store (one commit, one 65289). Of each store, at most
// kMaxBacklog passes (and kMaxBacklogBytes) wait for it: the client's thread
// waits for room rather than drop a unit. Tiles handed to the worker count
// as in flight until stored: they are not asked again meanwhile.
//
// A record is a unit as received, its first word the deciphered stamp
// raised to the online data version ("v_online"): stamp, format, unpacked
// size, packed size (16-byte head, the format/size words enciphered in data
// format 4000), then the packed (zlib) or raw unit. The one-byte record 0
// marks a tile without data.
//
// Locks, in this order and never reversed: m_reqLock (pending list,
// requesters, reply buffer, request id and state, the ids in flight and
// being stored, the package), then m_storeLock (every store call), then the
// memory fallback's own lock; m_reqLock before the package's table locks and
// before the version record's lock. m_backlogLock (the worker's backlog) is
// taken alone. No lock is held while a request is sent or cancelled, a
// message is posted, the monitor is called or the worker is waited for.
//
// Threads: Request, IsExisted and Query on the layers' threads; Update,
// RstProc, RstParse and Resumed on the client's socket thread; Request()
// on both; the check of replies and the store writes on the store's worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/base/datastorage/VDataStorageInterface.h"
#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/map/basemap/datacfg/ZVDCVersion.h"
#include "app/map/basemap/dataengine/query/ZVMDBinaryPackage.h"
#include "app/map/basemap/dataengine/query/ZVMDDataMemCache.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBID.h"
#include "app/map/basemap/vectordata/ZVDBReqContext.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VTaskQueue.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_framework {

class CZVMDDataVMP;

// Entries of block-unit replies taken in by the online store (units, "no
// data" and "unchanged" alike), read and reset by the engine statistics.
extern std::atomic<unsigned> g_ulOnlinesReqNum;

class CZVMDDataTMP : public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    enum : unsigned { kHeadBytes = 16, kMaxUnpacked = 16u << 20, kNoDataLength = 1 };
    enum : int { kMaxBatch = 100, kStateBlockUnit = 7 };
    // A reply body beyond this is refused (the request ends as failed).
    enum : unsigned { kMaxReply = 64u << 20 };
    // Passes, and their bytes, that may wait for the store's worker; a pass
    // alone may be larger.
    enum : int { kMaxBacklog = 32 };
    enum : unsigned { kMaxBacklogBytes = 8u << 20 };
    // A tile whose unit the check refused is not asked again before its wait
    // ends: kFirstBackoffMs, doubled with each refusal in a row up to
    // kMaxBackoffMs (monotonic clock); a good reply of the tile ends it. At
    // most kMaxBackoffTiles tiles wait at once.
    enum : int { kFirstBackoffMs = 1000, kMaxBackoffMs = 60000, kMaxBackoffTiles = 4096 };
    // Commands of OnCommand.
    enum : int { kCmdSetUpdate = 300, kCmdGetSize = 301, kCmdClean = 302, kCmdSave = 303 };
    // Status messages.
    enum : unsigned { kMsgData = 65289, kMsgDataStored = 11, kMsgRequest = 2082, kMonitorLog = 2220 };

    // Creates the store ("tavmo_base_datastorage_file_0") and takes a client
    // of the pool ("tavmo_base_httpclientpool_0"); both factories are
    // registered here unless an id is registered already.
    CZVMDDataTMP();
    ~CZVMDDataTMP() override;
    CZVMDDataTMP(const CZVMDDataTMP&) = delete;
    CZVMDDataTMP& operator=(const CZVMDDataTMP&) = delete;

    // Keeps the folder (made when missing), the previous folder, the
    // version record and the buffer; opens the store and prepares the
    // client. 0 for an empty folder, a null record or buffer, or while the
    // store is not online.
    int Init(const CVString& folder, const CVString& previous, CZVDCVersion* version, CZVDBBuffer* buffer,
             int memSlots, int fileEntries, int fileBytes);
    // Empties the folder, drops the buffer, update flag 1.
    void Release();

    // Set by the owning dataset: only an online store requests and stores.
    void SetOnline(int on) { m_online.store(on); }
    int IsOnline() const { return m_online.load(); }
    // Sent as the URL's scene type.
    void SetNaviRequest(int on) { m_naviRequest.store(on); }
    // The owner's offline source, kept beside the store (not owned). 0 for null.
    int AttachDataVMP(CZVMDDataVMP* source) {
        if (!source) return 0;
        m_dataVMP.store(source);
        return 1;
    }

    // kCmdSetUpdate: update flag = *(int*)param (1); kCmdGetSize: the store's
    // bytes; kCmdClean: clears the store and the previous folder's files (and
    // passes still waiting for the worker); kCmdSave: flushes the store once
    // the worker stored what it had (each wait within 2000 ms). Others 0.
    int OnCommand(int action, void* param, void** out);

    // A requester's tiles: new ones go to the front of the pending list and
    // are sent; tiles it no longer wants leave the list (or cancel the
    // request in flight when more than half of it is unwanted). 0 for no ids.
    int Request(const std::shared_ptr<CZVDBReqContext>& ctx, CZVDBID** ids, int count);
    // Sends up to kMaxBatch pending tiles (front first) when the client is
    // idle. 1 when a request went out.
    int Request();
    // Asks for the ids of the request in flight that its reply left out. 1
    // when a request went out.
    int Resumed();

    // The client's events (socket thread). Always 1.
    int Update(void* client, unsigned int event, void* data, unsigned int len,
               const _tavmo_vi::vi_map::tag_MessageExtParam& ext) override;
    // A chunk (1002) or the end (1003) of request reqId. -1 when not taken.
    // Waits while the worker's backlog is full.
    int RstProc(unsigned event, const void* data, unsigned length, unsigned reqId);
    // Copies the units completed in the reply so far into the pass for the
    // store's worker (request lock held). -1 for no bytes.
    int RstParse(const char* bytes, unsigned length, int& unused);

    // 1 when a fresh unit (or the no-data marker) of the tile is stored. A
    // stale one sets id->m_nVersion to its stamp, so the next request asks
    // whether it changed; a record of a foreign format is removed.
    int IsExisted(CZVDBID* id);
    // The stored unit of the tile decoded; empty when none. A record that
    // fails to inflate or decode is removed.
    std::shared_ptr<CZVDBEntiy> Query(const CZVDBID* id);
    int RemoveMemCache(const CZVDBID* id);
    int CloseCache();
    int OpenCache();
    // 2082 for 1003 and 1004..1019; the failures also go to the monitor.
    void AddInternationalLog(unsigned event);

    unsigned GetRequestId();
    int GetPendingCount();
    // Tiles of the request in flight, plus tiles handed to the store's
    // worker and not stored yet: 0 once nothing is left to do.
    int GetInFlightCount();
    // Passes waiting for (or being stored by) the store's worker.
    int GetStoreBacklog();

    enum class RecordState {
        kEntity,  // decoded
        kEmpty,   // not a unit this engine reads (unknown format, bad sizes): kept
        kBroken,  // cut short, fails to inflate or to decode: to be removed
    };

    // Turns a unit of a reply (at least a head long) into its record in
    // place: the first word becomes the deciphered stamp, raised to the
    // online data version when lower. False, unit untouched, when the unit's
    // format is not the current data format `format`.
    static bool PrepareUnit(char* unit, unsigned length, unsigned format, unsigned onlineVersion);

    enum class Freshness {
        kFresh,       // a no-data marker, or stamped at or above the online version
        kStale,       // older than the online version: ask again with *stamp
        kUnreadable,  // bad sizes: not fresh, kept
        kForeign,     // not a format this engine reads: to be removed
    };
    // Stamps above this count as 0 (always stale).
    enum : unsigned { kMaxStamp = 1000000000u };

    // Judges a stored record (its head deciphered in place; the caller's copy)
    // against the current online data version; *stamp receives its stamp.
    static Freshness JudgeRecord(char* record, unsigned length, unsigned format, unsigned onlineVersion,
                                 unsigned* stamp);

    // Decodes a record (deciphered in place; the caller's copy) for the
    // tile id in data format `format` (2000/4000 as the service sends).
    // An entity, or null with *state saying whether to drop the record.
    static std::shared_ptr<CZVDBEntiy> DecodeRecord(const CZVDBID& id, char* record, unsigned length,
                                                    unsigned format, RecordState* state);

    // Whether a reply unit (format `format`, as received) is sound enough to
    // store: its sizes fit and its packed body inflates to the unpacked size
    // (a copy in scratch is inflated; the unit is left as it is).
    static bool CheckUnit(const char* unit, unsigned length, unsigned format, std::vector<char>& scratch);

private:
    // The body of a record deciphered in place: plain bytes (the record's or
    // the thread's shared buffer) and their length.
    static RecordState Unpack(char* record, unsigned length, unsigned format, const char** bytes, unsigned* unpacked,
                              unsigned* unitFormat);

    // Complete entries of a reply handed to the store's worker: copies of
    // the units, in reply order.
    struct Pass {
        struct Entry {
            CZVDBID id;
            int kind = 0;  // the entry's length (> 0 a unit) or its mark
            size_t offset = 0;
            unsigned length = 0;
        };
        std::vector<Entry> entries;
        std::vector<char> bytes;
        unsigned generation = 0;
        bool last = false;  // the reply lists every tile asked: storing ends the monitor span
        bool judged = false;  // checked for the current store: refused entries back off
        bool written = false;  // the store took one of its entries
        int level = 0;
        unsigned format = 0, online = 0;  // as the pass was handed over
        std::vector<CVString> keys;       // of the entries, set by the check
    };
    // Checks the entries of a pass: their keys, and the units deciphered
    // and inflated (a copy) and made records; an entry that fails is not
    // kept. No keys when the check cannot run.
    static void CheckEntries(Pass& pass);
    // Waits for room in the backlog and queues the pass (no lock held).
    void Hand(std::shared_ptr<Pass> pass);
    // The worker: stores the passes waiting, then reports them.
    void StoreWaiting();
    // Moves the passes waiting for the worker to the end of passes.
    void TakeWaiting(std::vector<std::shared_ptr<Pass>>& passes);
    // Checks a pass for the current store (no lock held): judged when the
    // check ran.
    void CheckPass(Pass& pass);
    // Stores what passed the check of the passes (one hold of the store lock,
    // one file-store batch); true when the store took any.
    bool Keep(const std::vector<std::shared_ptr<Pass>>& passes);
    // The pass's tiles no longer wait for the worker; of a judged pass, the
    // refused ones back off and the others' backoff ends.
    void Forget(const Pass& pass);
    // Request lock held: whether the tile waits out a backoff at now.
    bool BackedOff(const CZVDBID& id, long long now);
    // Request lock held: one more refusal of the tile (refused) or its end.
    void Judge(const CZVDBID& id, bool refused, long long now);
    // Store lock held: writes one record (fallback on failure). True when
    // the store took it.
    bool Put(const CVString& key, const char* data, unsigned length);
    // Waits until the worker's backlog is empty; false after ms.
    bool Drain(int ms);

    // A batch ready to send: its URL, id and first view level.
    struct Send {
        CVString url;
        unsigned reqId = 0;
        int level = 0;
    };
    // Request lock held: makes the taken ids the request in flight.
    bool Prepare(std::vector<CZVDBID>& taken, int scene, Send& send);
    // Request(); cancelled: the client was just cancelled, so its busy
    // state is not asked.
    int SendPending(bool cancelled);
    // Sends a prepared batch (no lock held). 1 when it went out.
    int Dispatch(const Send& send);
    unsigned OnlineVersion();
    static bool Key(const CZVDBID& id, CVString& key);
    // Store lock held: the record of key from the store or the fallback.
    bool Fetch(const CVString& key, char*& data, unsigned& length);
    // Removes key from the store and the fallback.
    void Drop(const CVString& key);
    void Monitor(bool begin, int level);

    std::atomic<int> m_online{0};
    std::atomic<int> m_naviRequest{0};
    std::atomic<CZVMDDataVMP*> m_dataVMP{nullptr};
    CVString m_folder;
    CVString m_previous;
    CZVDCVersion* m_version = nullptr;
    CZVDBBuffer* m_buffer = nullptr;
    std::atomic<int> m_update{1};

    CVMutex m_reqLock;
    _tavmo_vi::vi_map::CVHttpClient* m_client = nullptr;
    IVHttpClientPoolInterface* m_pool = nullptr;
    unsigned m_reqId = 0;          // m_reqLock
    int m_reqState = -1;           // m_reqLock
    int m_repeated = 0;            // m_reqLock
    bool m_sending = false;        // m_reqLock: a request is being sent or cancelled
    CZVDBBuffer m_reply;           // m_reqLock
    CZVMDBinaryPackage m_package;  // m_reqLock
    std::vector<CZVDBID> m_inFlight;  // m_reqLock: the ids of the request in flight
    std::list<CZVDBID> m_pending;     // m_reqLock
    std::vector<std::weak_ptr<CZVDBReqContext>> m_requesters;  // m_reqLock
    // m_reqLock: set by RstParse, acted on after the lock is released.
    bool m_resume = false;
    std::shared_ptr<Pass> m_pass;  // m_reqLock: the pass being filled
    struct Storing {
        CZVDBID id;
        unsigned generation;
    };
    std::vector<Storing> m_storing;         // m_reqLock: tiles handed to the worker
    struct Backoff {
        int refusals = 0;
        long long until = 0;
    };
    std::map<std::string, Backoff> m_backoff;  // m_reqLock: by the tile's map RID
    std::atomic<unsigned> m_generation{0};  // raised by kCmdClean

    CVMutex m_storeLock;
    IVDataStorageInterface* m_store = nullptr;  // m_storeLock
    CZVMDDataMemCache m_memCache;

    std::mutex m_backlogLock;
    std::condition_variable m_backlogChanged;
    int m_backlog = 0;          // m_backlogLock: passes queued or being stored
    int m_jobs = 0;             // m_backlogLock: worker calls queued or running
    std::vector<std::shared_ptr<Pass>> m_waiting;  // m_backlogLock: handed, not taken yet
    size_t m_backlogBytes = 0;  // m_backlogLock
    bool m_closing = false;     // m_backlogLock: no more passes are taken
};

}  // namespace _tavmo_framework
