// CZVDEDataSDKTile: the app tile data engine of one app tile layer. It turns
// a view into app tile ids (levels 3 to 22, at most 500, nearest the view's
// centre first, split where the view crosses the map's west or east edge),
// answers ids with decoded tiles through its data set and, for URL tiles,
// queues the missing ones for download.
//
// Ownership: owned by its layer; the entity set GetBacks hands out lists
// entities of the data set's memory cache (valid until the next GetBacks).
//
// Threads: Init, Release and OnCommand on the thread that sets the layer up
// or cleans it; GetIDSet, GetIDTab and GetBacks on the map run loop, one at a
// time; SetSDKTileData on the pusher's thread (the data set locks it).
#pragma once

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vmap/VMapTypes.h"
#include "app/map/basemap/vmap/apptile/ZVDSTDataSet.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

class CZVDEDataSDKTile {
public:
    CZVDEDataSDKTile();
    ~CZVDEDataSDKTile();
    CZVDEDataSDKTile(const CZVDEDataSDKTile&) = delete;
    CZVDEDataSDKTile& operator=(const CZVDEDataSDKTile&) = delete;

    // 1 when the data set accepts; for data source 1 root and url must not be empty.
    int Init(const CVString& root, const CVString& url, int datasource, int storeMax);
    void Release();
    void SetDataCallBackFunc(VLayerDataCallback fn);
    void SetTileLayerID(unsigned long id);

    // The ids of view at level into an empty out (cached for an unchanged
    // level and bounding box); with request set and data source 1 the
    // missing ones are queued, farthest first. 0 for a null or empty view, a
    // non-empty out, or a view without ids.
    int GetIDSet(unsigned short level, tagQuadrangle* view, CVArray<CZVDBID>& out, int request);
    // Coarser tiles (1 to 3 levels up) that the data set has and that cover
    // missing ones, coarsest first (at most 20).
    int GetIDTab(unsigned short level, tagQuadrangle* view, CVArray<CZVDBID>& missing, CVArray<CZVDBID>& out);
    // The entities of ids in the engine's entity set; 1 when it holds one.
    int GetBacks(CZVDBID* ids, int count, CZVDBEntiySet*& out);

    void SetSDKTileData(CVBundle& bundle) { m_dataSet.SetSDKTileData(bundle); }
    int OnCommand(EZVDSTAction action, void* param, void** out) { return m_dataSet.OnCommand(action, param, out); }

    CZVDSTDataSet& GetDataSet() { return m_dataSet; }

private:
    unsigned short m_cachedLevel = 0;
    CVRect m_cachedBox;
    CVArray<CZVDBID> m_cachedIds;
    CZVDBEntiySet m_entitySet;
    CZVDSTDataSet m_dataSet;
    int m_datasource = 0;
    VLayerDataCallback m_callback = nullptr;
    unsigned long m_layerId = 0;
};

}  // namespace _tavmo_framework
