// CDynamicDataManager: the store of the dynamic map layer. Marks of named
// blocks, default (unnamed) marks, user marks, collect marks and their
// clusters, geometry layers named and unnamed, the scene, focus uid, query
// id, force-show setting and the indoor floor and building of the data; and
// the process-wide rank styles by 16-bit key.
//
// Ownership: the manager owns every mark, cluster, named array and geometry
// layer it holds; getters hand out pointers valid until the next removal or
// release.
//
// Threads: m_mutex guards the collect marks, clusters and changed flag (no
// other lock is taken under it); m_lock the floor and building id; the rank
// styles have a mutex of their own (taken alone). The rest belongs to the
// layer's data pass (the map run loop).
#pragma once

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vmap/dynamicmap/DynamicMapTypes.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"

namespace _tavmo_framework {

typedef CVArray<CZVDBGeoLayer*> CDMapGeoLayerArray;

class CDynamicDataManager {
public:
    CDynamicDataManager();
    ~CDynamicDataManager();
    CDynamicDataManager(const CDynamicDataManager&) = delete;
    CDynamicDataManager& operator=(const CDynamicDataManager&) = delete;

    void SetPoiFloorAndBID(const CVString& floor, const CVString& bid);
    void GetPoiFloorAndBID(CVString& floor, CVString& bid);

    // Removal kinds 1-9; 1 when something was or may have been removed.
    int RemoveData(int kind, const CVString& key);
    // Frees named, default and user marks and all geometry; collect state stays.
    void Release();
    static void ReleasePOIMarkData(CDMapMarkArray& marks);
    static void ReleaseGeoLayer(CZVDBGeoLayer* layer);
    static void ReleaseGeoLayers(CDMapGeoLayerArray& layers);
    static void RemoveCollectData(sDMapCollectData* cluster);

    void GetCollectData(CDMapMarkArray& marks, CDMapClusterArray& clusters, int& changed);
    void SetCollectData(const CDMapMarkArray& marks, const CDMapClusterArray& clusters, int changed);
    // Appends a type-13 user mark under m_mutex (taken over; freed when it
    // cannot be stored).
    void AddCollectMark(sDMapPoiMarkData* mark);

    void GetAllData(const CVString& key, CDMapMarkArray& out);
    static void GetSearchPOIData(const CVString& key, CDMapMarkArray* in, CDMapMarkArray& out);

    // Stores the named arrays (taken over; an earlier array under the name is
    // freed with its content). An empty array is freed instead.
    void SetBlockMarks(const CVString& name, CDMapMarkArray* marks);
    void SetBlockGeoLayers(const CVString& name, CDMapGeoLayerArray* layers);

    // Rank styles: a key's entry takes the values (force-show stays 1).
    static void SetRankStyle(unsigned short key, const sDMapRankStyle& values);
    static bool GetRankStyle(unsigned short key, sDMapRankStyle& out);
    // Frees every rank style (tests and leak checks only; never the engine).
    static void ClearRankStyles();
    static void ApplyRankStyle(const sDMapRankStyle& style, sDMapPoiMarkData& mark);

    int m_nScene = 0;
    CVString m_strFocusUid;
    CVString m_strQid;
    int m_nShowForce = 0;
    CDMapMarkArray m_arrDefault;
    CDMapMarkArray m_arrUser;
    CDMapMarkArray m_arrCollect;
    CDMapClusterArray m_arrCluster;
    int m_bCollectChanged = 0;
    CVMutex m_mutex;
    CVMapStringToPtr m_mapMarks;  // name -> CDMapMarkArray (VNew)
    CDMapGeoLayerArray m_arrGeoLayers;
    CVMapStringToPtr m_mapGeoLayers;  // name -> CDMapGeoLayerArray (VNew)
    CVString m_strBid;
    CVString m_strFloor;
    CVSpinLock m_lock;

private:
    void RemoveUserTypes(int fromType, int toType);
    void RemoveAllCollect();
    static void FreeMarkArray(CDMapMarkArray* marks);
    static void FreeGeoArray(CDMapGeoLayerArray* layers);
};

}  // namespace _tavmo_framework
