// CZVDEBarDataTMP: the info-bar store. Blocks of the bar grid and POI
// records come from the info-bar service as one signed GET per batch of
// missing blocks (at most 100 keys in the URL, 500 ids in flight, one
// request at a time); the reply, a framed protocol reply holding one Bar
// message, is checked and parsed once when it has fully arrived. Blocks go to
// the file store "BARTempdat" under their key with a 16-byte head (version,
// kind 2, payload length, 0; little-endian), POI records under "UID_" + uid.
// Only blocks whose key is one of the ids in flight are stored, and only POI
// records that a stored block of the same reply lists. An error reply starts
// a back-off of a random 0-179 s (V_GetTimeSecs) before the next request.
//
// The store also keeps the indoor state: the focused building (action 1304),
// the indoor guide records the guide service answered (one request per
// building, through CZVDEIndoorGuideRequester) and the bar pool of indoor
// bars it built (action 1305), newest first, at most 30.
//
// Locks: m_requestLock (request fields, package, reply buffer) may be held
// while m_storageLock (file store, POI cache) is taken, never the reverse;
// m_indoorLock (recursive: indoor fields, guide records, pool) is taken
// alone. No lock of the store is held while an HTTP client is called or a
// message posted.
//
// Threads: Request, Query, IsExisted and the commands on the map's loading
// threads; Update and the guide replies on the HTTP socket thread.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "app/base/datastorage/VDataStorageInterface.h"
#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/vectordata/ZVDBIndoorBuilding.h"
#include "app/map/basemap/vmap/infobar/ZVDBBarInfo.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_framework {

class CZVDEDataCfg;
class CZVDEBarDataTMP;
class IVProtocolInterface;

// What action 1304 hands in: the focused building's indoor description with
// its guide fields (the indoor layer leaves them at their defaults; the guide
// service's answer fills them).
using CZVDEIndoorBarDes = CZVDBIndoorDes;

// Sets up a client of the store or the guide requester (keep-alive, request
// type 111, 10 s time-out, no ranges, no gzip) and attaches observer.
void CZVDEBarSetUpClient(_tavmo_vi::vi_map::CVHttpClient* client, _tavmo_vi::vi_map::CVHttpEventObserver* observer);
// A range refusal (event 1008) of request id: under lock, the first one of
// the current request (serial) marks it repeated and empties its reply; true
// when the caller is to repeat the request.
bool CZVDEBarTakeRepeat(CVMutex& lock, unsigned id, const unsigned& serial, int& repeated, std::string& reply);

// One answer of the indoor guide service.
struct CZVDEIndoorGuide {
    int m_nSupport = 0;
    CVString m_strIconUrl;
    CVString m_strName;
    CVString m_strActionType;
    CVString m_strAction;
    CVString m_strMpoiType;
    CVString m_strType;
};

// The 5 most recently used POI records read from the file store (each holds
// one reference); the front is the newest.
class CZVDEBarPoiCache {
public:
    enum : int { kEntries = 5 };
    CZVDEBarPoiCache() = default;
    ~CZVDEBarPoiCache() { Clear(); }
    CZVDEBarPoiCache(const CZVDEBarPoiCache&) = delete;
    CZVDEBarPoiCache& operator=(const CZVDEBarPoiCache&) = delete;

    // Inserts at the front (no search) with one reference; the sixth entry
    // is released.
    void Put(const CVString& key, CZVDBBarPoiInfo* poi);
    // The record (no reference added), moved to the front; null on a miss.
    CZVDBBarPoiInfo* Get(const CVString& key);
    void Clear();
    int Size() const { return static_cast<int>(m_entries.size()); }

private:
    std::vector<std::pair<CVString, CZVDBBarPoiInfo*>> m_entries;
};

class CZVDEIndoorGuideRequester : public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    CZVDEIndoorGuideRequester();
    ~CZVDEIndoorGuideRequester() override;
    CZVDEIndoorGuideRequester(const CZVDEIndoorGuideRequester&) = delete;
    CZVDEIndoorGuideRequester& operator=(const CZVDEIndoorGuideRequester&) = delete;

    // Takes a client of the pool (once) and serves owner.
    void Init(CZVDEBarDataTMP* owner);
    void Unint();
    // 1 when sent or without a client; 0 for an empty id, no URL or a refusal.
    int RequestIndoorGuide(const CVString& buildingId);
    int Update(void* client, unsigned int event, void* data, unsigned int length,
               const _tavmo_vi::vi_map::tag_MessageExtParam& ext) override;

private:
    CZVDEBarDataTMP* m_owner = nullptr;  // m_lock
    _tavmo_vi::vi_map::CVHttpClient* m_client = nullptr;
    IVHttpClientPoolInterface* m_pool = nullptr;
    CVMutex m_lock;
    unsigned m_requestSerial = 0;  // m_lock
    int m_repeated = 0;            // m_lock
    std::string m_reply;           // m_lock
    CZVDBUrl m_url;
};

class CZVDEBarDataTMP : public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    enum : int {
        kActionGetSize = 1300,
        kActionClean = 1301,
        kActionSave = 1302,
        kActionIndoorGuide = 1304,
        kActionIndoorBar = 1305,
        kRequestType = 111,
        kRequestKind = 7,
        kTimeOutMs = 10000,
        kRangeChunk = 204800,
        kUrlKeys = 100,
        kMaxIds = 500,
        kBackoffRange = 180,
        kPoolSize = 30,
        kHead = 16,
        kBlockKind = 2,
        kMsgData = 65289,
        kMsgBar = 105,
        kSaveWaitMs = 2000,
    };
    // A reply longer than this is dropped whole.
    enum : unsigned { kMaxReplyBytes = 16u << 20 };

    CZVDEBarDataTMP();
    ~CZVDEBarDataTMP() override;
    CZVDEBarDataTMP(const CZVDEBarDataTMP&) = delete;
    CZVDEBarDataTMP& operator=(const CZVDEBarDataTMP&) = delete;

    // 1 when ready: the directory made, the file store opened with (a, b,
    // c), the client set up and the protocol component made (storeMode 1).
    int Init(const CVString& directory, const CVString& cleanDir, CZVDEDataCfg* config, CZVDBBuffer* buffer, int a,
             int b, int c);
    int Release();

    // Requests the missing blocks among ids (walked from the last); 1 when a
    // request went out, 0 otherwise (also without a client or during the
    // back-off).
    int Request(CZVDBID** ids, int count);
    // 1 when the block is stored and current (its stored version is written
    // into id); a broken record is removed.
    int IsExisted(CZVDBID* id);
    // A new block entity (VNEW, the caller owns it) with its POI records, or
    // null; an outdated, broken or incomplete block is removed.
    CZVDBBarBlockEntity* Query(const CZVDBID* id);
    // Fills block's records from its uids; 1 when every one was found.
    int LoadBarPoiinfo(CZVDBBarBlockEntity* block);

    int Update(void* client, unsigned int event, void* data, unsigned int length,
               const _tavmo_vi::vi_map::tag_MessageExtParam& ext) override;
    // Appends a body chunk of the current request; -1 for a foreign request
    // or a reply over kMaxReplyBytes.
    int RstProc(unsigned event, const void* data, unsigned length, unsigned requestId);
    // Files a whole reply (ids in flight: the package's). 0 when taken, -1
    // when refused (error set from the reply's "error" when it has one).
    int RstParse(const void* data, int length, int& error);

    int OnCommand(int action, void* in, void** out);
    int OnTemporySetUpdate(int flag);
    long long OnTemporyGetSize();
    int OnTemporyClean();
    int OnTemporySave();
    int OpenCache();
    int CloseCache();

    // Bar pool.
    void AddBarInfoToPool(CZVDBBarPoiInfo* poi);
    // With one reference added for the caller; null when not pooled.
    CZVDBBarPoiInfo* GetBarInfoFromPool(const CVString& uid);
    int ClearPool();
    int PoolSize();

    // Indoor.
    int RequestIndoorGuide(void* description);
    int RequestIndoorBarInfo(void* in, void** out);
    int AddIndoorBarInfo(CZVDBBarBlockEntity* block);
    int RstIndoorGuideParse(const char* data, int length);
    void RstIndoorGuideRequestError();

    // Makes ids the request in flight (its reply is parsed at its end) and
    // answers the request id its events must carry.
    unsigned MarkInFlight(CZVDBID* const* ids, int count);

    // Test and harness hooks: the store mode (1 online), the random source of
    // the back-off, the package of the request in flight, the time the back-off
    // ends (0: none).
    void SetStoreMode(int mode) { m_nStoreMode = mode; }
    void SetRandomSource(long (*random)()) { m_random = random ? random : &DefaultRandom; }
    CZVDEBarBinaryPackage& GetPackage() { return m_package; }
    // Whether id is in the request in flight, read under the request lock
    // (the socket thread changes the package).
    int IsInFlight(const CZVDBID* id);
    unsigned BackoffEnd();
    IVDataStorageInterface* GetStorage() { return m_storage; }

private:
    static long DefaultRandom();
    // A block record's header fields; false when too short or of another kind.
    static bool ReadHead(const unsigned char* data, unsigned length, uint32_t& version, uint32_t& payload);
    // The configuration's info-bar data version (0 without one).
    uint32_t DataVersion() const;
    bool IsCurrent(uint32_t version) const;
    void ApplyGuide(const CZVDEIndoorGuide& guide);  // m_indoorLock
    CZVDBBarPoiInfo* BuildIndoorBar();               // m_indoorLock

    int m_nStoreMode = 0;
    CVString m_strDataDirectory;
    CVString m_strCleanDirectory;
    CZVDEDataCfg* m_pConfig = nullptr;
    CZVDBBuffer* m_pSharedBuffer = nullptr;
    std::atomic<int> m_nCheckVersions{1};

    CVMutex m_requestLock;
    _tavmo_vi::vi_map::CVHttpClient* m_client = nullptr;
    IVHttpClientPoolInterface* m_pool = nullptr;
    unsigned m_requestSerial = 0;  // m_requestLock
    int m_requestKind = -1;        // m_requestLock
    int m_repeated = 0;            // m_requestLock
    std::string m_reply;           // m_requestLock
    bool m_replyOver = false;      // m_requestLock: the reply passed kMaxReplyBytes
    CZVDEBarBinaryPackage m_package;  // m_requestLock
    unsigned m_backoffStart = 0;      // m_requestLock
    unsigned m_backoffSeconds = 0;    // m_requestLock
    long (*m_random)() = &DefaultRandom;
    CZVDBUrl m_url;                   // m_requestLock

    CVMutex m_storageLock;
    IVDataStorageInterface* m_storage = nullptr;  // m_storageLock
    CZVDEBarPoiCache m_poiCache;                  // m_storageLock
    IVProtocolInterface* m_protocol = nullptr;

    CZVDEIndoorGuideRequester m_guideRequester;
    CVMutex m_indoorLock;
    CZVDEIndoorBarDes m_focused;                                    // m_indoorLock
    std::vector<std::pair<CVString, CZVDEIndoorGuide>> m_guides;  // m_indoorLock
    CVString m_strPendingGuide;                                     // m_indoorLock
    std::vector<CZVDBBarPoiInfo*> m_barPool;                        // m_indoorLock
};

// The dataset of the info-bar sub-engine: one online store.
class CZVDEBarDataset {
public:
    CZVDEBarDataset() { m_store.SetStoreMode(1); }
    virtual ~CZVDEBarDataset() { Release(); }
    CZVDEBarDataset(const CZVDEBarDataset&) = delete;
    CZVDEBarDataset& operator=(const CZVDEBarDataset&) = delete;

    int Init(const CVString& s1, const CVString& s2, const CVString& s3, const CVString& s4, const CVString& s5,
             CZVDEDataCfg* config, CZVDBBuffer* buffer, int a, int b, int c, int d, int e);
    int Request(CZVDBID** ids, int count, int kind) { return kind == 1 ? m_store.Request(ids, count) : 0; }
    int IsExisted(CZVDBID* id, int kind, int) { return id && kind == 1 && m_store.IsExisted(id) ? 1 : 0; }
    CZVDBBarBlockEntity* Query(const CZVDBID* id, int /*kind*/) { return id ? m_store.Query(id) : nullptr; }
    int OnCommand(int action, void* in, void** out);
    void Release() { m_store.Release(); }
    CZVDEBarDataTMP& Store() { return m_store; }

private:
    CZVDEBarDataTMP m_store;
};

}  // namespace _tavmo_framework
