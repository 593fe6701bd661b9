// CZVDSTDataTMP: the download store of URL app tiles. Tiles missing from the
// file store wait in a queue (at most kMaxQueue, index 0 next) and go to 20
// download clients CZVDSTDataTMPClient, each with a keep-alive HTTP client of
// the pool; a reply is stored raw in the file store ("sdktile<md5 of the
// template>" under the root) under "sdktile_<z>_<x>_<y>", posts 65289/2081
// once, and is decoded to RGB565 when the data engine asks (Query).
//
// Templates: "https://" (plain "http://" only to a loopback host) with all of
// "{x}", "{y}" and "{z}"; logged URLs lose their query. Replies over
// kSDKTileMaxReplyBytes, and replies with a status outside 2xx, fail.
//
// Failures (ms of V_GetTickCountLL, moved by CVTestClock): a tile's failures
// 1 to 4 are retried by the same client after 1, 2, 4, 8 x kRetryUnitMs;
// the fifth sends the tile to the end of the queue. kPauseAfterFailures
// failures in a row over all clients pause every start for kPauseMs; a
// success ends both. The store is flushed at most once per flush interval
// (kFlushIntervalMs; 0: after every stored tile) and at Release.
//
// A helper thread ("sdktile-pump") between Init and Release writes the
// replies the clients hand over (all waiting ones in one batch of the file
// store, then one 65289/2081 per stored tile), starts due retries and
// flushes; HTTP event threads never write the store. The end of a download
// starts the next queued tile on the thread that reports it. A client goes
// on at once while at most kMaxWaitingReplies replies (kMaxWaitingBytes)
// wait, else once its reply is written.
//
// Locks: m_queueLock (queue, the client list, every client's tile, retry
// and failure fields, the failure count, the pause) may be held while
// m_pumpLock (the helper's flags, the count of starts in progress, the
// waiting replies) is taken, never the reverse; m_storeLock (every
// file-store call) and each client's receive lock are taken alone. No
// lock is held while an HTTP client is called, a message posted or the
// helper joined.
//
// Threads: Init, Release and the store commands on the thread that sets up or
// cleans the layer; Request(ids), Query and IsExisted on the map run loop;
// Request() there, on the helper and on the clients' event threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/base/datastorage/VDataStorageInterface.h"
#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBID.h"
#include "app/map/basemap/vmap/apptile/ZVDSTCache.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_framework {

enum EZVDSTDownloadState { ZVDST_DOWNLOAD_FAILED = 0, ZVDST_DOWNLOAD_SUCCEEDED = 1 };
enum EZVDSTAction { ZVDST_ACTION_GET_SIZE = 0, ZVDST_ACTION_CLEAN = 1, ZVDST_ACTION_SAVE = 2 };

class CZVDSTDataTMP;

class CZVDSTDataTMPClient : public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    enum : int { kRequestType = 2001, kTimeOutMs = 10000, kRangeChunk = 204800 };

    // Takes one HTTP client from the pool component (none when the pool is
    // not registered: Request then always answers 0).
    CZVDSTDataTMPClient();
    // Detaches from the HTTP client (waiting for an event being delivered on
    // another thread), cancels it and hands it back to the pool.
    ~CZVDSTDataTMPClient() override;
    CZVDSTDataTMPClient(const CZVDSTDataTMPClient&) = delete;
    CZVDSTDataTMPClient& operator=(const CZVDSTDataTMPClient&) = delete;

    int Init(const CVString& url, IVDataStorageInterface* store, CVMutex* storeLock, CZVDSTDataTMP* owner);
    // Starts the GET of tile, which the owner made this client's tile when it
    // reserved it (0 for another tile). 1 when the request went out.
    int Request(const CZVDBID& tile);
    // The tile's URL from the template; 0 when the template lacks a placeholder.
    int GetTileUrlString(CVString& url) const;
    int GetTileCacheID(CVString& key) const;

    // Events of this client's current request (type 2001, the current request
    // number); 1 when taken.
    int Update(void* client, unsigned int event, void* data, unsigned int length,
               const _tavmo_vi::vi_map::tag_MessageExtParam& ext) override;
    // A body chunk: appended up to kSDKTileMaxReplyBytes. 0, or -1 for a
    // stale request or a buffer that cannot grow.
    int RstProc(unsigned event, const void* data, unsigned length, unsigned requestId, void* client);
    // Hands a whole reply to the owner's writer (*handed 1), which stores it
    // and ends the download. 0, or -1 for an empty key.
    int RstParse(const void* data, unsigned length, int& handed);
    // The same, handing the bytes over.
    int RstParse(std::string&& body, int& handed);
    // Restarts the last request without ranges; the new busy value.
    int Resumed();

    // 1 from the owner's reservation until the download ends (retry waits included).
    int IsBusy() const { return m_busy.load(); }
    unsigned GetRequestNumber() const { return m_requestNumber.load(); }
    // The tile of the current or last download (owner's queue lock held).
    const CZVDBID& GetTile() const { return m_tile; }

private:
    friend class CZVDSTDataTMP;

    void Finish(EZVDSTDownloadState state);
    void ResetReceive();

    CVString m_url;
    CZVDBID m_tile;                        // set by the owner while reserving
    int m_tileFailures = 0;                // owner's queue lock: this tile's failures in a row
    long long m_retryAt = 0;               // owner's queue lock: start again at (ms), 0: none
    unsigned m_generation = 0;             // the owner's clean generation at the start
    std::atomic<int> m_busy{0};
    std::atomic<unsigned> m_requestNumber{0};
    CZVDSTDataTMP* m_owner = nullptr;
    int m_rangeFlag = 0;
    _tavmo_vi::vi_map::CVHttpClient* m_client = nullptr;
    IVHttpClientPoolInterface* m_pool = nullptr;
    CVMutex m_recvLock;  // guards the receive buffer and the over-cap mark
    CZVDBBuffer m_recv;  // the reply so far; its storage serves the next reply
    unsigned m_received = 0;
    bool m_overCap = false;
};

class CZVDSTDataTMP {
public:
    enum : int { kClients = 20, kMaxQueue = 80 };
    enum : int { kRetryUnitMs = 250, kMaxTileFailures = 5, kPauseAfterFailures = 5, kPauseMs = 10000 };
    enum : int { kFlushIntervalMs = 1000, kSaveLockMs = 2000 };
    // Replies (and bytes) that may wait for the writer while their clients go
    // on. The bytes bound the memory; the count is set well above what 20
    // clients fetch during one commit of the file store, so a slow sync of
    // the disk does not hold the clients back.
    enum : int { kMaxWaitingReplies = 1024, kMaxWaitingBytes = 8 << 20 };
    enum : unsigned { kMsgData = 65289, kMsgDataArg = 2081 };

    // Registers the file store's factory unless its id is known and creates
    // the file store component.
    CZVDSTDataTMP();
    // Release, then the file store component.
    ~CZVDSTDataTMP();
    CZVDSTDataTMP(const CZVDSTDataTMP&) = delete;
    CZVDSTDataTMP& operator=(const CZVDSTDataTMP&) = delete;

    // Releases what an earlier Init made; checks the template, makes the
    // root, opens "<root>/" + "sdktile<md5>" with (a, b, storeMax) and makes
    // the clients and the helper thread. 0 for an empty root, a null cache or
    // a refused template.
    int Init(const CVString& root, const CVString& url, CZVDSTCache* cache, int a, int b, int storeMax);
    // Stops the helper, ends every download, destroys the clients, empties
    // the queue and flushes what was stored since the last flush. The
    // template and the open store stay.
    void Release();

    // Queues ids (see the queue rules) and starts what idle clients can take.
    // 0 for no list or n <= 0.
    int Request(CZVDBID** ids, int n);
    int Request(CZVDBID* id) { return Request(&id, 1); }
    // Starts queued tiles on idle clients and due retries. 1 when a request went out.
    int Request();

    // A client's download ended (its HTTP event thread, or the writer).
    void DownloadComplete(EZVDSTDownloadState state, CZVDSTDataTMPClient* client);
    // A client's whole reply, copied for the writer. 1 when taken (0 while
    // closing, or for a reply that is empty or over the cap).
    int HandReply(CZVDSTDataTMPClient* client, const void* data, unsigned length);
    // The same, taking the bytes over.
    int HandReply(CZVDSTDataTMPClient* client, std::string&& bytes);

    // Stores a reply of tile as it arrived (replacing an older one) unless the
    // store was cleaned after generation or the reply is empty or over the
    // cap. 1 when the store took it.
    int KeepReply(const CZVDBID& tile, unsigned generation, const void* data, unsigned length);
    unsigned GetGeneration() const { return m_generation.load(); }
    // The stored reply of id decoded to RGB565 in a new entity (the caller
    // owns it); a reply that does not decode within the caps is removed.
    CZVDBEntiy* Query(const CZVDBID* id);
    int IsExisted(const CZVDBID* id);
    int GetTileCacheID(const CZVDBID& id, CVString& key) const;
    int GetTileUrlString(const CZVDBID& id, CVString& url) const;
    // A template's URL of id; 0 when the template lacks a placeholder.
    static int TileUrl(const CVString& tmpl, const CZVDBID& id, CVString& url);

    int OnCommand(EZVDSTAction action, void* param, void** out);
    long long OnTemporyGetSize();
    // Empties the queue, the file store and the memory cache; replies of
    // downloads started before are not stored.
    int OnTemporyClean();
    int OnTemporySave();

    // 0: flush after every stored tile (kept for comparison).
    void SetFlushInterval(int ms) { m_flushIntervalMs.store(ms); }
    // The store's name for a template ("sdktile" and 32 hex digits); empty
    // when the digest cannot be made.
    static CVString StoreName(const CVString& url);
    // Whether a template may be used (scheme, host, placeholders).
    static bool IsUsableTemplate(const CVString& url);
    // The template's text for logs: the query dropped.
    static CVString LogUrl(const CVString& url);

    // For tests: the queue (and its length), whether starts are paused, the
    // failures in a row, the clients, the stored key count.
    std::vector<CZVDBID> GetQueue();
    size_t GetQueueLength();
    bool IsPaused();
    int GetFailureCount();
    std::vector<CZVDSTDataTMPClient*> GetClients();
    int GetStoredCount();

    // The helper's step: waiting replies written, due retries, queued
    // starts, a due flush; the ms until the next timed step, -1 when none.
    long long Pump();

private:
    friend class CZVDSTDataTMPClient;

    struct Start {
        CZVDSTDataTMPClient* client;
        CZVDBID tile;
    };
    struct Reply {
        CZVDSTDataTMPClient* client;
        CZVDBID tile;
        unsigned generation;
        std::string bytes;
        bool completed;  // the client's download ended when it was handed over
    };
    // Writes the waiting replies (helper thread).
    void WriteReplies();
    static bool SameTile(const CZVDBID& a, const CZVDBID& b);
    // Queue lock held.
    void TrimQueue();
    // A tile was stored (the client's thread): flush now or mark for later.
    void Stored();
    void Wake();
    void PumpThread();
    void StopPump();

    CVString m_url;
    CVString m_root;
    CZVDSTCache* m_cache = nullptr;

    CVMutex m_queueLock;
    std::deque<CZVDBID> m_queue;                   // m_queueLock (a deque: ids are heavy to shift)
    std::vector<CZVDSTDataTMPClient*> m_clients;   // m_queueLock; owned
    int m_failures = 0;                            // m_queueLock: failed downloads in a row
    long long m_pauseUntil = 0;                    // m_queueLock: no start before (ms)
    bool m_closing = true;                         // m_queueLock: no start while set

    CVMutex m_storeLock;
    IVDataStorageInterface* m_store = nullptr;  // m_storeLock
    std::atomic<unsigned> m_generation{0};      // raised by OnTemporyClean under m_storeLock
    std::atomic<bool> m_dirty{false};           // stored since the last flush
    std::atomic<long long> m_lastFlush{0};
    std::atomic<int> m_flushIntervalMs{kFlushIntervalMs};

    std::mutex m_pumpLock;
    std::condition_variable m_pumpChanged;
    bool m_pumpStop = false;  // m_pumpLock
    bool m_pumpWake = false;  // m_pumpLock
    int m_starting = 0;       // m_pumpLock: starts being made without the queue lock
    std::deque<Reply> m_replies;   // m_pumpLock: handed over, not written yet (never moved)
    size_t m_replyBytes = 0;       // m_pumpLock: their bytes
    std::thread m_pump;
};

}  // namespace _tavmo_framework
