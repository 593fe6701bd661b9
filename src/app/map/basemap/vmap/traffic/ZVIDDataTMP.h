// CZVIDDataTMP: the on-disk store of real-time traffic tiles. A traffic
// block reply, read through the package, is checked whole and then filed
// part by part under each tile's traffic cache key (GetITSCID): state parts
// in the state store "ITTempdatttt", shape parts in the shape store
// "ITTempdat" (both file key/value stores, mode "fifo"). A part of length -1
// files a 4-byte empty-tile marker (the filing time); other lengths of 0 or
// less keep the stored value. Query turns a stored record (16-byte head:
// time stamp, reserved, unpacked length D, packed length S; then a zlib
// stream of S bytes or D raw bytes) back into a tile entity. It also builds
// the request missions of current and forecast traffic.
//
// Threads: every call on a store is made under that store's mutex, never
// both at once; RstParse and the package under the owner's lock; Query on
// any thread.
#pragma once

#include "app/base/datastorage/VDataStorageInterface.h"
#include "app/map/basemap/dataengine/common/ZVDBMission.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vmap/traffic/ZVIDBinaryPackage.h"
#include "app/map/basemap/vmap/traffic/ZVIDCache.h"
#include "vi/vos/VLock.h"

namespace _tavmo_vi {
class CZVDBBuffer;
}

namespace _tavmo_framework {

class CZVDEDataCfg;
class CZVIDDataVMP;
class CZVIDDataTMPEntity;

enum EZVIDDataType { eZVIDDataShape = 1, eZVIDDataState = 2 };

class CZVIDDataTMP {
public:
    enum : int {
        kActionGetSize = 400,
        kActionClean = 401,
        kActionSave = 405,
        kActionCleanAll = 406,
        kMissionType = 13,
        kMaxKeys = 100,
        kMaxOutIds = 1000,
        kMsgData = 65289,
        kMsgCode = 21,
        kMarkerBytes = 4,
        kMarkerPeriod = 30,
    };
    // Records unpacking beyond this are refused.
    enum : unsigned { kMaxUnpacked = 4u << 20 };

    CZVIDDataTMP();
    virtual ~CZVIDDataTMP();
    CZVIDDataTMP(CZVIDDataTMP const&) = delete;
    CZVIDDataTMP& operator=(CZVIDDataTMP const&) = delete;

    // 0 for an empty directory, a null argument or a store that does not open.
    int Init(CVString const& dir, CVString const& secondDir, CZVDEDataCfg* cfg, _tavmo_vi::CZVDBBuffer* buffer,
             CZVIDCache* cache, int memSlots, int fileEntries, int fileBytes);
    void Release();
    int AttachDataVMP(CZVIDDataVMP* vmp);

    // 1: filed (and 65289 (21, 0) posted); 0: nothing filed or a write
    // failed; -1: refused, nothing filed.
    int RstParse(char* data, int len, int& unused);
    // A new entity (VNew, the caller owns it) or null; flag 1 for an empty tile.
    CZVDBEntiy* Query(CZVDBID* id, int type, int& flag);
    // The same with the id's key already formatted (GetITSCID).
    CZVDBEntiy* Query(CZVDBID* id, int type, int& flag, CVString const& key);
    // The shape entity as Query makes it for the merge: its objects' road
    // lines only (their statuses, which the merge never reads, skipped).
    CZVDBEntiy* QueryShapeLines(CZVDBID* id, int& flag, CVString const& key);
    // The tile's stored states decoded into ctx, to be read in place, and
    // sid the id Query's state entity would carry: 1. 0 when not stored, a
    // marker, undecodable or holding other layers: Query answers those.
    // Only the objects' statuses are kept (their lines skipped).
    int DecodeStates(CZVDBID* id, CVString const& key, CZVMDPBContex& ctx, CZVDBID& sid);
    int IsExisted(CZVDBID const* id);
    // A block of the engine's own format read into entity; 1 when it read
    // and its bound is the id's, else 0 (entity released).
    int ParserShapeData(CZVDBID* id, char const* data, int length, CZVIDDataTMPEntity* entity);

    int GetMission(CZVDBID** ids, int count, CVArray<CZVDBID>& out, CZVDBMission& mission);
    int GetResumedMission(CZVDBID* ids, int count, CVArray<CZVDBID>& out, CZVDBMission& mission);
    int GetPreMission(CZVDBID** ids, int count, int week, int hour, int minute, CVArray<CZVDBID>& out,
                      CZVDBMission& mission);
    int GetResumedPreMission(CZVDBID* ids, int count, int week, int hour, int minute, CVArray<CZVDBID>& out,
                             CZVDBMission& mission);

    int OnCommand(int action, void* arg, void* out);
    long long OnTemporyGetSize();
    int OnTemporySave();
    int OnTemporyClean();
    int CloseCache();
    int OpenCache();

    CZVIDBinaryPackage& GetPackage() { return m_package; }

private:
    struct Store {
        IVDataStorageInterface* handle = nullptr;
        CVMutex lock;
    };
    // A stored record (owned) and the unit it holds.
    struct Part {
        unsigned char* bytes = nullptr;
        char* inflated = nullptr;
        char const* payload = nullptr;
        unsigned length = 0;
        Part() = default;
        Part(Part const&) = delete;
        Part& operator=(Part const&) = delete;
        ~Part();
    };
    // id's record of type read: 1 with its unit in part, 2 for the empty
    // marker (id's version and period set), 0 when none is usable.
    int ReadStored(CZVDBID* id, int type, CVString const& key, Part& part);
    // Query keeping the objects' parts (kTrafficRoadLine, kTrafficRoadStatus).
    CZVDBEntiy* Read(CZVDBID* id, int type, int& flag, CVString const& key, unsigned parts);
    // One part of a unit; true when nothing was written or the write held.
    bool FilePart(Store& store, CVString const& key, char const* part, int length, uint32_t now, bool& wrote);
    void Drop(Store& store, CVString const& key);
    int EachStore(int (IVDataStorageInterface::*op)());
    template <class At>
    int BuildMission(At at, int count, bool forecast, int keyLimit, int week, int hour, int minute,
                     CVArray<CZVDBID>& out, CZVDBMission& mission);

    CVString m_strDir;
    CVString m_strSecondDir;
    CZVDEDataCfg* m_pCfg = nullptr;
    _tavmo_vi::CZVDBBuffer* m_pBuffer = nullptr;
    CZVIDCache* m_pCache = nullptr;
    CZVIDDataVMP* m_pVMP = nullptr;
    Store m_state;
    Store m_shape;
    CZVDBUrl m_url;
    CZVIDBinaryPackage m_package;
};

}  // namespace _tavmo_framework
