// CZVDEDataBar: the info-bar data sub-engine (query type 0x1000006). It turns
// a view into the ids of the bar grid's blocks, nearest the view's centre
// first (at most 500; the last set is memoised by level and rectangle), asks
// its store for the missing ones, and answers action 1303 with the block
// entities of a list of ids; 1300-1302, 1304 and 1305 go to the dataset.
//
// Bar grid: the world is +-2^25 map units; each band of levels has one row
// of the table (kBarGrid) with a reference level and four subdivision
// steps; the finest step is the block. A block's key is GetBarRID: "1", the
// reference level and the four indices ("%1d%2d%4d%2d%2d%2d", blanks as 0).
//
// Threads: GetIDSet and GetBarInfo one at a time (m_lock), on the map's
// loading threads; the rest as the store allows.
#pragma once

#include "app/map/basemap/dataengine/query/ZVDBaseInterface.h"
#include "app/map/basemap/vmap/infobar/ZVDEBarDataTMP.h"
#include "vi/vos/VGeometry.h"

namespace _tavmo_framework {

struct CZVDEBarGridRow {
    unsigned short minLevel, maxLevel, refLevel;
    int counts[8];  // nx1, ny1, nx2, ny2, nx3, ny3, nx4, ny4
};
extern const CZVDEBarGridRow kBarGrid[8];

typedef CVArray<CZVDBID> CZVDBBarIDArray;
typedef CVArray<CZVDBBarBlockEntity*, CZVDBBarBlockEntity*> CZVDBBarBlockArray;

// The block ids of rect at level (flag and offset as the table walk allows);
// 1 when at least one id was made.
int CCZVDEBARID_Query(unsigned short level, const CVRect* rect, CZVDBBarIDArray& ids, unsigned short offset,
                      int flag);
int CCZVDEBARID_GetID(unsigned short level, const CVRect* rect, unsigned short row, unsigned short minLevel,
                      unsigned short refLevel, unsigned short idLevel, const CVRect* world, int nx1, int ny1, int nx2,
                      int ny2, int nx3, int ny3, int nx4, int ny4, CZVDBBarIDArray& ids);
// Nearer block centre (point: a CVPoint) first: -1, 0 or 1.
int CZVMTBARCallBack_Compare_ID(const void* a, const void* b, const void* point);

class CZVDEDataBar final : public IVZVDBaseInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_zvde_bar_engine";
    enum : int { kActionBarInfo = 1303, kMaxIds = 500 };

    CZVDEDataBar();
    ~CZVDEDataBar();
    CZVDEDataBar(const CZVDEDataBar&) = delete;
    CZVDEDataBar& operator=(const CZVDEDataBar&) = delete;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    int Init(const CVString& dir1, const CVString& dir2, const CVString& dir3, const CVString& dir4,
             CZVDEDataCfg* config, CZVDBBuffer* buffer, int a, int b, int c, int d, int e) override;
    int GetIDSet(unsigned short level, tagQuadrangle* area, IDArray& ids, int request, CVBundle* bundle) override;
    using IVZVDBaseInterface::GetIDSet;
    int IsExisted(IDArray& ids) override;
    int OnCommand(EZVDBAction action, void* in, void** out) override;
    void DataRelease() override;
    int OpenCache() override { return m_dataset.Store().OpenCache(); }
    int CloseCache() override { return m_dataset.Store().CloseCache(); }

    // Appends the entities of the stored blocks of ids (the caller owns
    // them); 1 when out is not empty afterwards.
    int GetBarInfo(CZVDBID* ids, int count, CZVDBBarBlockArray& out);
    int IsSupportOperation(unsigned short, const CVRect*) { return 1; }
    CZVDEBarDataset& Dataset() { return m_dataset; }

private:
    CZVDEDataCfg* m_pConfig = nullptr;
    unsigned short m_nCachedLevel = 0;  // m_lock
    CVRect m_rcCached;                  // m_lock
    CZVDBBarIDArray m_arrCached;        // m_lock
    CZVDBBuffer* m_pBuffer = nullptr;
    CZVDEBarDataset m_dataset;
    CVMutex m_lock;
};

}  // namespace _tavmo_framework
