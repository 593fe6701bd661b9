// CZVDEDataMap: the base-map sub-engine. It turns a view into the ids of the
// tiles to show (with pan margins, nearest the view centre first, missing
// tiles requested at once), hands out the decoded entities of those tiles
// (back layers thinned for the view level, road layers, merged labels ordered
// by rank) and the indoor views of tiles that hold indoor buildings, all
// through its dataset (memory cache, offline packages, online store).
//
// Ownership: a set from GetBacks or GetRoads is the caller's. The label and
// indoor operations (GetLable, GetLBPoi, GetLBArc, GetIndoorBacks,
// GetIndoorLabel) and GetIDTab / GetIDThumb refill the sub-engine's own
// result set: a set they hand out stays valid until the next of them.
//
// Locks: m_viewLock guards the last view (level, bound, ids) and is taken
// alone, around pure computation. m_mapLock serialises the label and indoor
// operations, GetIDTab and action 642 of OnCommand; the dataset's own locks
// nest inside it. Nothing outside the engine is called under either.
//
// Threads: the layers' threads; GetBacks, GetRoads and GetIDSet may run on
// several at once.
#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "app/map/basemap/dataengine/query/ZVDBaseInterface.h"
#include "app/map/basemap/dataengine/query/ZVMDDataset.h"
#include "app/map/basemap/vectordata/ZVDTLableMerger.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VLock.h"

namespace _tavmo_framework {

// Hands out whether offline packages exist and the three request counters,
// then sets the counters to 0. Returns 1.
int CZVMTStatistics_info_log(int& hasOffline, unsigned& offlineCount, unsigned& onlineCount, unsigned& cacheCount);

class CZVDEDataMap final : public IVZVDBaseInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_zvde_map_engine";
    // Keys of the GetIDSet parameters.
    static constexpr const char* kParamExpand = "param_Expand";
    static constexpr const char* kParamQueryType = "param_QueryType";
    static constexpr int kIndoorQueryType = 4112;
    static constexpr int kMaxViewIds = 500;
    static constexpr int kMaxRequestIds = 500;
    static constexpr int kMaxTabIds = 20;

    CZVDEDataMap();
    ~CZVDEDataMap();
    CZVDEDataMap(const CZVDEDataMap&) = delete;
    CZVDEDataMap& operator=(const CZVDEDataMap&) = delete;
    // Made with VNEW; Release at count 0 destroys it.
    static CZVDEDataMap* Create();

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;

    // 0 for an empty configuration, offline or temporary root, a null
    // configuration or buffer, or a negative p1 or p2 (nothing changes then).
    int Init(const CVString& cfgRoot, const CVString& vmpRoot, const CVString& tmpRoot, const CVString& tmpPastRoot,
             CZVDEDataCfg* cfg, CZVDBBuffer* buffer, int p1, int p2, int p3, int p4, int p5) override;

    // The ids of the view, nearest its centre first (at most 500); "out" must
    // be empty. With request set, the missing tiles are asked for.
    int GetIDSet(unsigned short level, tagQuadrangle* corners, IDArray& out, int request, CVBundle* params) override;
    using IVZVDBaseInterface::GetIDSet;
    // GetIDSet with the two parameters as values: expand for kParamExpand
    // and queryType for kParamQueryType (0 for each where a bundle lacks it).
    int GetIDSetOf(unsigned short level, tagQuadrangle* corners, IDArray& out, int request, int expand, int queryType);
    // A set of ids nobody changes; it stays valid while the caller holds it.
    using SharedIDs = std::shared_ptr<const IDArray>;
    // GetIDSet handing out a shared set instead of copies: a repeated view
    // hands out the kept set itself. With the indoor query type or request
    // set the caller gets a set of its own (both change ids). out is
    // replaced; 0 (out unchanged) where GetIDSet answers 0.
    int GetSharedIDSet(unsigned short level, tagQuadrangle* corners, SharedIDs& out, int request, CVBundle* params);
    int IsExisted(IDArray& ids) override;
    int GetIDThumb(unsigned short level, tagQuadrangle* corners, IDArray& out, int n) override;
    int GetIDTab(unsigned short level, tagQuadrangle* corners, IDArray& in, IDArray& out, CVBundle* params) override;

    int GetBacks(CZVDBID* ids, int n, CZVDBEntiySet*& out) override;
    int GetLable(CZVDBID* ids, int n, CZVDBEntiySet*& out) override;
    int GetRoads(CZVDBID* ids, int n, CZVDBEntiySet*& out);
    int GetLBPoi(CZVDBID* ids, int n, CZVDBEntiySet*& out);
    int GetLBArc(CZVDBID* ids, int n, CZVDBEntiySet*& out);
    int GetIndoorBacks(CZVDBID* ids, int n, CZVDBEntiySet*& out);
    int GetIndoorLabel(CZVDBID* ids, int n, CZVDBEntiySet*& out);

    // Which label operation GetViewLabels runs.
    enum class LabelKind { kAll, kPoints, kRoads };
    // A label operation over the ids of the view of corners, each id
    // stamped with queryType (left as made when negative): kAll as GetLable
    // (GetIndoorLabel for the indoor query type), kPoints as GetLBPoi,
    // kRoads as GetLBArc. The ids come from the shared set; the stamped
    // copy the label operations take is kept and made again only when the
    // view's ids or the type change, so a repeated view copies no id. 0 when
    // the view has no ids. While the ids, kind, scene type and the memory
    // cache's content stay as the last call of this kind found them (indoor
    // aside), the set made then is handed out again, its object sets back in
    // the order they were made in (a caller may sort them in place).
    int GetViewLabels(unsigned short level, tagQuadrangle* corners, int queryType, LabelKind kind,
                      CZVDBEntiySet*& out);
    // The first step of GetViewLabels alone: the label ids of the view made
    // ready; their count, 0 for none. When they are made again, the last
    // handed-out label set is released (as by a label operation).
    int ViewLabelIds(unsigned short level, tagQuadrangle* corners, int queryType);

    int OnCommand(EZVDBAction action, void* param, void** out) override;
    int MsgProc(EN_HTTP_REQ_TYPE type, unsigned arg1, unsigned arg2, int arg3);
    void CheckMapMission(CZVDEDataCfg* cfg);
    void DataRelease() override;
    void ReleaseCacheData() override;
    int OpenCache() override;
    int CloseCache() override;
    void SetNaviReq(int v) override;
    void SetSceneType(int v) override;
    void RecycleMemory(int n) override;

    CZVMDDataset& Dataset() { return m_dataset; }
    // Times the ids of a view were computed afresh (not reused).
    unsigned IdComputations() const { return m_nIdComputations.load(std::memory_order_relaxed); }
    // Times GetViewLabels copied a view's ids for the label operations.
    unsigned LabelIdCopies() const { return m_nLabelIdCopies.load(std::memory_order_relaxed); }
    // Times GetViewLabels handed out the labels it had made before.
    unsigned LabelReuses() const { return m_nLabelReuses.load(std::memory_order_relaxed); }

private:
    // m_mapLock held: the result set, both label entities and the merger.
    void ReleaseResultsLocked();
    // m_mapLock held: one reference of each held indoor item dropped.
    void ReleaseIndoorItemsLocked();
    // m_mapLock held: the indoor label results, their labels and items.
    void ReleaseIndoorLabelsLocked();
    // The ids of the view of corners with expand margins (kept to 0..255);
    // 0 for no view or no ids.
    int ViewIds(unsigned short level, tagQuadrangle* corners, int expand, SharedIDs& ids);
    // The view's ids, the kept ones when the view is the last one; 0 for none.
    int ComputeViewIds(unsigned short level, const CVRect& bound, int expand, SharedIDs& out);
    // The indoor query type's replacement and the requests of missing tiles.
    void FinishViewIds(IDArray& out, bool indoorQuery, int request);
    // The ids of one part of a view with its margins; beyond 500 tiles the
    // ones nearest centre (at least 500 of them). nearestFirst: out is
    // ordered by distance from centre already.
    int QueryPart(unsigned short level, const CVRect& rect, unsigned margins, const CVPoint& centre, int navi,
                  IDArray& out, bool& nearestFirst);
    // m_mapLock held: the bodies of GetLable, GetLBPoi, GetLBArc and GetIndoor.
    int LableLocked(CZVDBID* ids, int n, CZVDBEntiySet*& out);
    int LBPoiLocked(CZVDBID* ids, int n, CZVDBEntiySet*& out);
    int LBArcLocked(CZVDBID* ids, int n, CZVDBEntiySet*& out);
    int IndoorLocked(CZVDBID* ids, int n, bool labels, CZVDBEntiySet*& out);
    // m_mapLock held: makes m_labelIds the ids of view stamped with
    // queryType (releasing the results first), or keeps them when view and
    // type are the last ones. sceneStamped: the next operation stamps the scene type
    // (otherwise the view's own is restored). False when out of memory.
    bool LabelIdsLocked(const SharedIDs& view, int queryType, bool sceneStamped);
    // m_mapLock held: whether the result set was made by GetViewLabels for
    // kind over the tiles the cache held at generation (the label ids are
    // the view's already); then its object sets are put back in order.
    bool KeptLabelsHold(LabelKind kind, unsigned generation);
    // m_mapLock held: the result set (answer result) as made for kind.
    void KeepLabels(LabelKind kind, int result, unsigned generation);
    // m_mapLock held: point and road labels of the cached tiles of ids.
    void CollectLabelsLocked(CZVDBID* ids, int n, bool points, bool roads, bool stampScene);
    // m_mapLock held: thins, sorts and attaches the point-label entity when it has layers.
    bool AttachPointLabelsLocked();
    // GetBacks and GetRoads.
    int CopyLayers(CZVDBID* ids, int n, bool roads, CZVDBEntiySet*& out);
    int GetIndoor(CZVDBID* ids, int n, bool labels, CZVDBEntiySet*& out);

    std::atomic<CZVDEDataCfg*> m_pDataCfg{nullptr};
    unsigned short m_nLastLevel = 0;  // m_viewLock
    CVRect m_rcLastBound;             // m_viewLock
    SharedIDs m_lastIds;              // m_viewLock; never changed once kept
    IDArray m_arrIndoorIds;           // m_mapLock
    CZVDBEntiySet m_resultSet;        // m_mapLock
    CZVDBEntiy m_pointLabels;         // m_mapLock
    CVArray<CZVDBEntiy*> m_arrIndoorLabels;  // m_mapLock, owned
    // m_mapLock: the indoor label calls' results, apart from m_resultSet, so
    // that an indoor label layer asking each frame leaves the map's view
    // labels kept.
    CZVDBEntiySet m_indoorLabelSet;
    CVArray<CZVDBIndoorCacheItem*> m_arrIndoorLabelItems;  // m_mapLock, one reference each
    CZVDBEntiy m_roadLabels;          // m_mapLock
    CZVDTLableMerger m_merger;        // m_mapLock; its records point into the label ids
    SharedIDs m_labelView;            // m_mapLock: the view m_labelIds were copied from
    IDArray m_labelIds;               // m_mapLock
    int m_nLabelQueryType = -1;       // m_mapLock
    bool m_bLabelScenesStamped = false;  // m_mapLock
    // m_mapLock: what the result set was last made from by GetViewLabels,
    // and each object set's order as made; invalid once the results go.
    struct LabelMemo {
        bool valid = false;
        LabelKind kind = LabelKind::kAll;
        int result = 0;
        unsigned generation = 0;
        int scene = 0;
        // Each object set of the result with its objects as made.
        struct KeptSet {
            KeptSet(CZVDBGeoObjSet* s, const std::vector<std::shared_ptr<CZVDBGeoObj>>& objs);
            CZVDBGeoObjSet* set;
            std::vector<std::shared_ptr<CZVDBGeoObj>> made;
            // Open table of each made object's first place + 1, by address.
            std::vector<uint32_t> places;
            // Room of empty entries, left so for the next restore.
            std::vector<std::shared_ptr<CZVDBGeoObj>> spare;
            // Puts the set back in its made order: by moving its own objects
            // when it holds each of them once, by copying otherwise.
            void Restore();
        };
        std::vector<KeptSet> sets;
    };
    LabelMemo m_labelMemo;
    std::atomic<CZVDBBuffer*> m_pBuffer{nullptr};
    CZVMDDataset m_dataset;
    CVArray<CZVDBIndoorCacheItem*> m_arrIndoorItems;  // m_mapLock, one reference each
    // Taken first; the dataset's locks nest inside. Never taken with m_viewLock.
    CVMutex m_mapLock;
    // Taken alone.
    CVMutex m_viewLock;
    std::atomic<int> m_nNaviRequest{0};
    std::atomic<int> m_nSceneType{0};
    std::atomic<unsigned> m_nIdComputations{0};
    std::atomic<unsigned> m_nLabelIdCopies{0};
    std::atomic<unsigned> m_nLabelReuses{0};
};

}  // namespace _tavmo_framework
