// CBarLayer: the focus info bar of a map view (tag "barlayer"). Each request
// loads the info-bar blocks of the view (query 0x1000006; entities the shown
// buffer holds are reused, the rest come through command 1303, indoor bars
// through 1305), chooses the eligible record of highest priority whose
// outline lies under the map centre, tells the host over the bus (65301: 1
// taken, 0 dropped, the controller as pointer) and builds the focus bar's
// border draw objects, pooled by level and uid. The host reads the bar's
// data, tests points against its outline and names bars whose border it
// draws itself (the filter; a change waits 800 ms before the update).
//
// Threads: Req, LoadMapData, UpdateBar and the filter task on the map run
// loop; Draw on the GL thread; GetMapBarData, IsPointInFocusBarBorder,
// SetAOIBorderFilter and ClearLayer on host threads. m_focusLock guards the
// focus pointer, m_filterLock the filter list and token, m_poolLock the
// pool and the styles logged as lacking; none is held while calling out of the layer.
#pragma once

#include <atomic>
#include <vector>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "app/map/basemap/vmap/infobar/ZVDBBarInfo.h"
#include "vi/vos/VLock.h"

namespace _tavmo_framework {

class CBarLayer;
class CDrawObj;

// The border draw objects of one bar at one level. Counted: one per buffer
// and one for the pool entry holding it; the last Drop destroys it.
class CBarDrawObjMan {
public:
    CBarDrawObjMan() = default;
    ~CBarDrawObjMan();
    CBarDrawObjMan(const CBarDrawObjMan&) = delete;
    CBarDrawObjMan& operator=(const CBarDrawObjMan&) = delete;

    void Hold() { m_nRef.fetch_add(1, std::memory_order_acq_rel); }
    static void Drop(CBarDrawObjMan* man);
    void Draw(CMapStatus& status);

    std::atomic<int> m_nRef{0};
    CVString m_strKey;
    CVString m_strUid;
    CVArray<CDrawObj*, CDrawObj*> m_arrObjs;
};

class CBarLayerData : public CBaseLayerData {
public:
    ~CBarLayerData() override { Release(); }
    void Release() override;
    // Builds (or takes from the pool) the border of record at the status
    // level; nothing for no layer, no record or a record without a border.
    void SetData(CBarLayer* layer, CMapStatus& status, CZVDBBarPoiInfo* record);

    CVArray<CZVDBID> m_arrIds;
    CVArray<CZVDBBarBlockEntity*, CZVDBBarBlockEntity*> m_arrEntities;
    CBarDrawObjMan* m_pHolder = nullptr;
};

class CBarLayer : public IVBarLayerInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_vbarlayer_control";
    static constexpr const char* kTag = "barlayer";
    static constexpr int kQueryType = 0x1000006;
    static constexpr int kCmdBlocks = 1303;
    static constexpr int kCmdIndoor = 1305;
    static constexpr unsigned kFocusMessage = 65301;
    static constexpr int kPoolCapacity = 16;
    static constexpr long long kFilterDelayMs = 800;
    static constexpr int kHitHalfSide = 25;

    CBarLayer();
    ~CBarLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus& status) override;
    using CLayerDefaults::Req;
    int IsNeedLoad(CMapStatus& status) override;
    void ClearLayer() override;

    int GetMapBarData(CVBundle& bundle) override;
    int IsPointInFocusBarBorder(_VDPoint& point, double distance) override;
    void SetAOIBorderFilter(CVString const& uid, int remove) override;
    virtual void UpdateBar(CMapStatus& status, CBarLayerData* data);

    int LoadMapData(CMapStatus& status, int requestFlag);
    static int HitTest(const CMapStatus& status, const CZVDBBarPoiInfo* record);
    // A holder with key moved to the front of the pool, or null.
    CBarDrawObjMan* GetFromPool(const CVString& key);
    void AddToPool(CBarDrawObjMan* holder);
    // True the first time style is reported lacking (it is then logged).
    bool FirstLackingStyle(unsigned style);

    static int _PtInPolygon(const _VDPoint& p, const _VDPoint* v, int n);
    static int _PtNearByPolygon(const _VDPoint& p, const _VDPoint* v, int n, double distance);
    static double _distance(const _VDPoint& a, const _VDPoint& b);
    static int RoundLevel(float level) {
        return level < 0.0f ? static_cast<int>(level - 0.5f) : static_cast<int>(level + 0.5f);
    }

    // For tests and the draw side.
    CBarLayerData& Buffer(int i) { return m_data[i]; }
    int PoolSize();
    CVString FocusUid();
    int FilterSize();
    long long PendingFilterToken();
    int BarLevel() const { return m_nBarLevel.load(std::memory_order_acquire); }

private:
    IVMapDataengineInterface* Engine() const { return static_cast<IVMapDataengineInterface*>(m_pDataEngine); }
    void PostFocus(unsigned arg);
    // Drops the focus bar (65301 with 0 when there was one).
    void DropFocus();
    int IsEligible(const CMapStatus& status, const CZVDBBarPoiInfo* record, const CVString& filterUid) const;
    void ApplyClear();
    // Sets the pending token to 0 when it still is token; 1 then.
    int ClearFilterToken(long long token);
    bool InFilter(const CVString& uid);

    std::atomic<int> m_nBarLevel{0};
    CZVDBBarPoiInfo* m_pFocus = nullptr;
    CVMutex m_focusLock;
    CBarLayerData m_data[3];
    CVMutex m_poolLock;
    std::vector<CBarDrawObjMan*> m_pool;  // most recently used first
    std::vector<unsigned> m_lackingStyles;  // border styles logged as lacking (under m_poolLock)
    std::vector<CVString> m_filter;
    CVSpinLock m_filterLock;
    long long m_llFilterToken = 0;
    std::atomic<int> m_clearPending{0};
};

}  // namespace _tavmo_framework

using _tavmo_framework::CBarDrawObjMan;
using _tavmo_framework::CBarLayer;
using _tavmo_framework::CBarLayerData;
