// CZVDDDataTMP: the online store of the satellite-image tiles. Requests the
// missing tiles through the HTTP engine (requester tag 15, the reply handed
// over chunk by chunk), files each tile's image bytes in the file store
// "DMTempdat" as soon as its last byte has arrived, and decodes a stored
// image into a tile entity (RGB565 for RGBA32 and RGB24 pictures).
//
// Images: the size is read from the header first; above 512 x 512, or
// unreadable, nothing is decoded and the entry is removed (logged). A unit
// above 1 MiB is not stored.
//
// Threads: Request on a layer's thread; Update, RstProc, RstParse and
// Resumed on the HTTP engine's thread; Query and IsExisted on the threads
// that ask for tiles. Locks: the request lock (request fields, receive
// buffer, package) is taken before the storage lock (every storage call);
// the bus message is posted after both are released. The request lock is
// held while the engine is asked to start a request, so a reply cannot be
// looked at before its request id is known.
#pragma once

#include "app/base/datastorage/VDataStorageInterface.h"
#include "app/base/httpengine/VHttpEngine.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vmap/satellite/ZVDDBinaryPackage.h"
#include "app/map/basemap/vmap/satellite/ZVDDCache.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_framework {

class CZVDDDataTMP : public Delegate {
public:
    static constexpr int kRequesterTag = 15;
    static constexpr int kReqTypeDom = 11;
    static constexpr int kKeysPerUrl = 100;
    static constexpr int kMaxImageSide = 512;
    static constexpr unsigned kMaxTileBytes = 1u << 20;

    CZVDDDataTMP();
    ~CZVDDDataTMP() override;
    CZVDDDataTMP(CZVDDDataTMP const&) = delete;
    CZVDDDataTMP& operator=(CZVDDDataTMP const&) = delete;

    // The storage's Open result (0 also for bad arguments).
    int Init(const CVString& dir, const CVString& oldDir, CZVDEDataCfg* cfg, CZVDBBuffer* buffer, CZVDDCache* cache,
             int s1, int s2, int s3);
    // 1 when a request was started; 0 without an engine.
    int Request(CZVDBID** ids, int count);
    // Request lock held by the caller.
    int Resumed();
    int Update(unsigned int event, CHttpReqProtocol& protocol, int requestId) override;
    int RstProc(CHttpReqProtocol& protocol, int requestId);
    // Request lock held; posted is set when a tile was stored.
    int RstParse(const char* data, unsigned length, int& posted);
    // A new entity (one-element array, the caller's), or null.
    CZVDBEntiy* Query(const CZVDBID* id);
    int IsExisted(const CZVDBID* id);
    int OnCommand(int action, void* in, void** out);
    long long OnTemporyGetSize();
    int OnTemporySave();
    int OnTemporyClean();
    int OpenCache();
    int CloseCache();
    void Release();

    // Appends a piece of a reply, the buffer growing by doubling; 0 when it
    // cannot grow (the bytes so far stay).
    static int AppendBytes(CZVDBBuffer& buffer, const char* data, unsigned length);
    // Once the package has read the directory: room for the whole reply it
    // announces (at most kMaxReplyReserve), so later pieces are not moved.
    static void ReserveReply(CZVDBBuffer& buffer, const CZVDDBinaryPackage& package);
    static constexpr int64_t kMaxReplyReserve = int64_t(32) << 20;

    // For tests: the package of the request in flight (request lock held).
    CZVDDBinaryPackage& Package() { return m_package; }
    _tavmo_vi::CVMutex& RequestLock() { return m_reqLock; }
    int RequestId() const { return m_nReqID; }

private:
    // Keys of the first 100 ids and the ids taken, walking from the end;
    // checkLoaded skips ids whose unit has arrived. The key level of the
    // last id taken goes to level.
    void Collect(CZVDBID* const* ids, int count, bool checkLoaded, CVString& keys, CVArray<CZVDBID>& taken,
                 int& level);
    // Request lock held: fills the package and starts the transfer.
    int Start(CVArray<CZVDBID>& taken, const CVString& url);
    // Storage lock taken inside.
    int Store(const CVString& key, const unsigned char* bytes, unsigned length);
    void ForgetDecodeError(const CVString& key);

    CVString m_strTmpPath;
    CVString m_strOldTmpPath;
    CZVDEDataCfg* m_pCfg = nullptr;
    CZVDDCache* m_pCache = nullptr;
    CZVDBBuffer* m_pBuffer = nullptr;
    _tavmo_vi::CVMutex m_reqLock;  // before m_storeLock
    IVHttpEngineInterface* m_pEngine = nullptr;
    CHttpReqProtocol m_protocol;
    int m_nReqID = 0;
    int m_nReqType = -1;
    CZVDBBuffer m_recvBuffer;
    CZVDDBinaryPackage m_package;
    _tavmo_vi::CVMutex m_storeLock;
    IVDataStorageInterface* m_pStorage = nullptr;
    CZVDBUrl m_url;
};

}  // namespace _tavmo_framework
