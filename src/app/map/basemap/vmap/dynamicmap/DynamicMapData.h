// CDynamicMapData: layer data of the dynamic map layer, and the way data
// enter its store: SetData applies a host bundle (scene, removals, focus uid,
// floor, service replies under "imge_ext", user marks under
// "usermap_data"); Parse files one DynamicResultMessage; ParseBlockUnitMessage
// turns block units into marks and geometry layers; CalParkTime writes a
// park start time as a text.
//
// Host blocks: each "imge_ext" element's "data" is a CVMem block the engine
// takes over and frees; it is parsed only when "len" (its byte length) is in
// 1..16 MiB. A "cb" release function from the bundle is never called.
//
// The mark layout (DynamicMapLayout.cpp): CaluateMask turns the store's
// marks and clusters into mark objects masked against the shared label
// masker (forced icons first, then clusters, then marks, each label at its
// first free side), reusing the textures and sides of the buffer on show.
// Clustering of collect marks: DynamicMapCollect.cpp.
//
// Threads: the map run loop (the layer's data pass); SetData calls the bar
// layer and the model statics holding no lock of its own. The layout's
// objects are read by the GL thread and hit tests once the buffer is shown.
#pragma once

#include <map>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/vmap/dynamicmap/DynamicDataManager.h"
#include "vi/vos/VBundle.h"

class CLableMasker;
namespace _tavmo_vi {
class RenderCamera;
}

namespace _tavmo_framework {

struct StreamedMarks;

// Key of a laid-out mark: by rank, then by key text.
struct sSortedMapKey {
    CVString strKey;
    int nRank = 0;
    bool operator<(const sSortedMapKey& o) const {
        if (nRank != o.nRank) return nRank < o.nRank;
        return strKey.Compare(o.strKey) < 0;
    }
};

typedef std::map<sSortedMapKey, CPoiMarkObj*> CDMapMarkObjMap;

// Clustering inputs of one pass: radii in pixels, the level and what the
// new clusters' start ticks are.
struct sDMapCollectParams {
    float rMark = 0;
    float rCluster = 0;
    float level = 0;
    uint32_t tick = 0;
    int changed = 0;
};

class CDynamicMapData : public CBaseLayerData {
public:
    // Largest reply taken from a host block.
    static constexpr long long kMaxReplyBytes = 16LL << 20;

    CDynamicMapData() = default;
    ~CDynamicMapData() override;
    CDynamicMapData(const CDynamicMapData&) = delete;
    CDynamicMapData& operator=(const CDynamicMapData&) = delete;

    // The owning layer and the store it shares with the other buffers.
    void Init(CBaseLayer* layer, CDynamicDataManager* manager);
    void Release() override;

    // Does nothing before Init.
    void SetData(CVBundle& bundle);
    // Files one reply into the store; a reply that does not decode changes nothing.
    void Parse(const void* buffer, int length, int scene);
    // Reads the units' marks (and geometry, when layers is not null).
    void ParseBlockUnitMessage(_tavmo_vi::CVPbDynBlockUnitArray* units, CDMapMarkArray* marks,
                               CDMapGeoLayerArray* layers);
    // "已停留…" from a note holding a start time in epoch seconds.
    static void CalParkTime(CVString& note);
    // A user mark's name or note with the label renderer's line break "\".
    static CVString ShapeText(const CVString& text);

    CDynamicDataManager* GetManager() const { return m_pManager; }
    // Asks the owning dynamic map layer for the image of url; 0 without one.
    int DownloadImage(const CVString& url) const;

    // Icon style of the focused mark when its record gives none.
    static unsigned int g_FocusIconStyleID;

    // Clustering. isImpact: 1 when the marks collide at level.
    static int isImpact(sDMapPoiMarkData* a, sDMapPoiMarkData* b, float ra, float rb, float level);
    void CaluateCollectRadius(float& markRadius, float& clusterRadius, CMapStatus& status);
    void CalNewCollectData(CMapStatus& status, CDMapMarkArray& marks, CDMapClusterArray& clusters,
                           sDMapCollectData* cluster, float rMark, float rCluster);
    int CaluateCollectAnim(CMapStatus& status, CDMapMarkArray& marks, CDMapClusterArray& clusters, int keepOutside);
    // Steps 6-8 of the clustering: marks (taken out of the list when they
    // join) grouped into new clusters appended to clusters. Candidate pairs
    // come from a grid of merge-diameter cells; pairwise walks every pair
    // (the reference). Both give the same clusters.
    static void GroupMarks(CDMapMarkArray& marks, CDMapClusterArray& clusters, const sDMapCollectParams& p,
                           bool pairwise = false);

    // Placement.
    int Mask(_VPointF2* pts, unsigned int count, CMapStatus& status, CLableMasker* masker, int pad,
             const CVString& key, unsigned int extra, int overlap, unsigned int priority, int evict, EPOIPOS side,
             int keep);
    int POIMask(_VPointF2& anchor, EPOIPOS& pos, ImageTextrueRes* icon, ImageTextrueRes* text, ImageTextrueRes* tag,
                CMapStatus& status, CLableMasker* masker, int spacing, const CVString& key, unsigned int extra,
                unsigned int priority, int fixed, int forceIcon, _EIconAlignType& align, int keep, float scale);
    int IconForceMask(CMapStatus& status, CLableMasker* masker, CVString& focusUid, sDMapPoiMarkData* mark);
    void AdjustPOICenter(_VPointF2& pt, _EIconAlignType align, ImageTextrueRes* res, float scale);

    // The layout pass on this (building) buffer; prev is the buffer on show.
    int CaluateMask(CDynamicMapData* prev, CMapStatus& status, CLableMasker* masker, CVString& focusUid,
                    int updateType);
    void CaluateCollectMask(CDMapClusterArray& clusters, CMapStatus& status, CLableMasker* masker,
                            CVString& focusUid);
    void CheckInsertMap(CDMapMarkObjMap& map, sSortedMapKey& key, CPoiMarkObj*& obj);
    int PkDefeat(CLableMasker* masker, const CVString& key, int priority) override;
    // Frees one mark object (null is ignored).
    static void ReleasePOIMark(CPoiMarkObj* obj);
    // The height of a mark's point from the indoor POI layer of owner's controller; 0 without one.
    static float PoiHeight(CBaseLayer* owner, CMapStatus& status, CVString& uid, _VDPoint& pt);
    // The record copy a mark object holds, back as a record.
    static void ObjToRecord(const CPoiMarkObj& obj, sDMapPoiMarkData& out);
    static void RecordToObj(const sDMapPoiMarkData& mark, CPoiMarkObj& obj);

    CDMapMarkObjMap m_mapMarkObj;
    CVArray<CPoiCollectObj*> m_arrCollectObj;

    float m_fDataLevel = 0;
    int m_bRebuilt = 1;
    float m_fRotation = 0;
    float m_fOverlooking = 0;
    float m_fLevel = 0;

private:
    // The layer's render engine camera, or null.
    _tavmo_vi::RenderCamera* Camera() const;
    // The camera scale at a screen point (the scale factor times the tilt's 2D scale).
    float ScreenScale(_tavmo_vi::RenderCamera* camera, const _VPointF2& at, const CMapStatus& status) const;
    // Projects a map point at height z to the screen; false when outside the grown screen.
    bool OnScreen(_tavmo_vi::RenderCamera* camera, const CMapStatus& status, const CLableMasker* masker, double x,
                  double y, float z, _VPointF2& out) const;
    void FreeLayout();
    void ReadUnits(_tavmo_vi::CVPbDynBlockUnitArray* units, CDMapMarkArray* marks, CDMapGeoLayerArray* layers,
                   StreamedMarks* streamed);
    void ApplyUserMarks(const CVArray<CVBundle>& elements);
    void ReadGeometry(const ::_GeoLayerMessage& layer, CDMapGeoLayerArray& out);

    CDynamicDataManager* m_pManager = nullptr;
};

}  // namespace _tavmo_framework
