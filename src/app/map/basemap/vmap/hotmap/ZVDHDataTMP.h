// CZVDHDataTMP: the online store of the heat-map tiles. Requests tiles by
// heat-map type and user id through a client of the HTTP client pool
// (204800-byte ranges until the server refuses them), files each arrived
// tile in the file store "HMTempdat" as a record and decodes a record on
// demand.
//
// Record (32-bit little-endian): data version, expiry (s), magic 35795780,
// no-data flag, then the image bytes, the default image or "tavmo". Shorter
// than 17 bytes or another magic: not a record. The store's data version is
// kept under the reserved key "hm_version" (4 bytes) and read at Init; a
// reply of another version clears the store and posts 65289/32/1.
//
// Images: the size is read first; above 512 x 512, or unreadable, nothing
// is decoded and the record is removed.
//
// Threads: Request, Query and IsExisted on the sub-engine's thread; Update,
// RstProc, RstParse and Resumed on the client's socket thread; CloudUpdate
// on the cloud component's. The request lock is taken before the storage
// lock; bus messages are posted after both are released; the client is
// cancelled and asked only without the request lock, except on its own
// thread (a call of it in flight may be waiting for the lock).
#pragma once

#include "app/base/datastorage/VDataStorageInterface.h"
#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vmap/satellite/ZVDDBinaryPackage.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_framework {

class CZVDHDataTMP : public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    static constexpr int kRequestType = 16;
    static constexpr int kReqTypeTiles = 26;
    static constexpr int kReqTypeCfg = 27;
    static constexpr int kRangeSize = 204800;
    static constexpr int kKeysPerUrl = 100;
    static constexpr int kMaxImageSide = 512;
    static constexpr unsigned kMaxTileBytes = 1u << 20;
    static constexpr unsigned kRecordMagic = 35795780u;
    static constexpr unsigned kHeadSize = 16;
    static constexpr int kKindNoData = -1;
    static constexpr unsigned kCfgWaitSecs = 10;

    CZVDHDataTMP();
    ~CZVDHDataTMP() override;
    CZVDHDataTMP(CZVDHDataTMP const&) = delete;
    CZVDHDataTMP& operator=(CZVDHDataTMP const&) = delete;

    // 1 when the storage opened; 0 for bad arguments or a failed open.
    int Init(const CVString& dir, const CVString& oldDir, CZVDEDataCfg* cfg, CZVDBBuffer* buffer, int s1, int s2,
             int s3);
    // 1 when a request was started (or there is no client), else 0.
    int Request(CZVDBID** ids, int count);
    // Request lock held by the caller.
    int Resumed();
    int Update(void* client, unsigned int event, void* data, unsigned int length,
               const _tavmo_vi::vi_map::tag_MessageExtParam& ext) override;
    int RstProc(unsigned int event, const void* data, unsigned int length, unsigned int requestId);
    // Request lock held; the two bus flags say what to post after unlocking.
    int RstParse(const char* data, unsigned length, int& cleared, int& stored);
    // found, expired and the id's version, expiry and kind word are set for a
    // record; with build an entity (one-element array, the caller's) or null.
    CZVDBEntiy* Query(CZVDBID* id, int& found, int& expired, int build);
    int IsExisted(const CZVDBID* id);
    // {"type":"heatmap","content":{"ver":n,"data":".."|"url":".."}}.
    int CloudUpdate(CVString& text, int& handled);
    int OnCommand(int action, void* in, void** out);
    int OnTemporyClean();
    int OnTemporySave();
    void Release();

    int HeatType() const { return m_nHeatType; }
    int CurrentVersion() const { return m_nCurVersion; }
    int SupportsRange() const { return m_bSupportRange; }
    // For tests: the package of the request in flight and its lock.
    CZVDHBinaryPackage& Package() { return m_package; }
    _tavmo_vi::CVMutex& RequestLock() { return m_reqLock; }
    unsigned RequestId() const { return m_nReqID; }
    IVDataStorageInterface* GetStorage() { return m_pStorage; }
    // The key of a tile: "%d_%d_%d_%d" (column, row, level capped at 17, type).
    static int TileKey(const CZVDBID& id, int type, CVString& key);
    // 1 when bytes hold a record head (at least 17 bytes and the magic).
    static int IsRecord(const unsigned char* bytes, unsigned length);

private:
    void Collect(CZVDBID* const* ids, int count, bool checkLoaded, CVString& keys, CVArray<CZVDBID>& taken,
                 int& level);
    // Request lock held: the ids' keys collected, the URL built and the
    // package refilled with the ids taken; 0 when none was taken.
    int Prepare(CZVDBID* const* ids, int count, bool checkLoaded, CVString& url);
    // Request lock held: a new request id of type (returned), the receive
    // buffer emptied.
    unsigned Begin(int type);
    // The GET of request id. Without the request lock from any thread but
    // the client's own (cancelling waits for the client's calls in flight).
    int Send(const CVString& url, unsigned id, int range);
    // On the client's thread, request lock held: Begin and Send.
    int Start(CVString& url);
    int BuildUrl(CVString& url, int level, const CVString& keys);
    // Storage lock held: the version kept under "hm_version", 0 when none.
    int StoredVersion();
    // Storage lock taken inside; cleared set when the version changed.
    int Store(const CVString& key, int version, int& cleared);

    CVString m_strTmpPath;
    CVString m_strOldTmpPath;
    CZVDEDataCfg* m_pCfg = nullptr;
    CZVDBBuffer* m_pBuffer = nullptr;
    _tavmo_vi::CVMutex m_reqLock;  // before m_storeLock
    int m_nHeatType = 0;
    CVString m_strUid;
    CZVDBBuffer m_recordBuffer;
    unsigned m_nCfgReqTime = 0;
    int m_nCurVersion = 0;
    int m_bSupportRange = 1;
    _tavmo_vi::vi_map::CVHttpClient* m_client = nullptr;
    IVHttpClientPoolInterface* m_pool = nullptr;
    unsigned m_nReqID = 0;
    int m_nReqType = -1;
    CZVDBBuffer m_recvBuffer;
    CZVDHBinaryPackage m_package;
    _tavmo_vi::CVMutex m_storeLock;
    IVDataStorageInterface* m_pStorage = nullptr;
};

}  // namespace _tavmo_framework
