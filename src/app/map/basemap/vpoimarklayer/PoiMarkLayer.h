// CPoiMarkLayer: the base map's POI mark layer. Its requests lay the labels
// of the view out into the building CPOIData and swap it forward; it keeps
// the fades of the labels and the frames of GIF icons, answers taps, area
// and street-view queries, and hands the shown road names to screenshots.
//
// Threads: Req, SetDestMapStatus and the extension operations on the map run
// loop (or controller calls); the fades, GIF frames and re-masking on the GL
// thread; queries on the controller's threads, reading the shown buffer
// under the data control's lock.
#pragma once

#include <unordered_map>

#include "app/map/basemap/GIFFrameContext.h"
#include "app/map/basemap/animation/Interpolator.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapTypes.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"

namespace _tavmo_framework {

class CPoiMarkLayer : public IVBasemappoilayerInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_vbasepoilayer_control";
    static constexpr unsigned int kFadeMs = 200;

    CPoiMarkLayer();
    ~CPoiMarkLayer() override;
    CPoiMarkLayer(const CPoiMarkLayer&) = delete;
    CPoiMarkLayer& operator=(const CPoiMarkLayer&) = delete;

    VHRESULT QueryInterface(const CVString& id, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus& status) override;
    using CBaseLayer::Req;
    int GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int distance) override;
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override;
    void SetStyleMode(EMAPSTYLEMODE mode) override;
    int IsFullDrawInScreenRect(CMapStatus& status) override;
    void OnBackGround() override;
    // The icon-alignment offset of a point, y counting upward.
    void AdjustPOICenter(CVPoint& offset, _EIconAlignType align, ImageTextrueRes* icon, float k) override;
    void ShowSatelliteMap(int show, int) override;
    void AddPoiMarkExtLayer(PoiMarkExtElement& e) override;
    void RemovePoiMarkExtLayer(CBaseLayer* layer) override;
    void AddExtLayer(CBaseLayer* layer) override;
    // Gives back the reference AddExtLayer took.
    void RemoveExtLayer(CBaseLayer* layer);
    int GetBaseRoadName(const CMapStatus& status, navi_engine_map::_NE_Map_ScreenShot_ImageData_t& data) override;
    int GetPoiMarkData(CVBundle& result, CVRect& geoRect) override;
    void SetDestMapStatus(const CMapStatus& status, int force) override;
    void SetRecommendPOIScene(RECOMMEND_POI_SCENE scene) override;
    void ShowStreetMap(int open) override;
    int GetStreetPoiMessage(CVString& kind, CVString& uid, CVPoint& point) override;
    void EnablePOIAnimation(int enable) override;
    int BeyondMaxCreationPerFrame() const { return 0; }

    // Fades (GL thread). 1 while the fade of key runs; alpha receives the
    // value to draw with.
    int RunAlphaAnimation(CVMapStringToPtr& map, const CVString& key, float& alpha, int show);
    // Frees the records of map whose key is in neither keep map.
    void ClearAlphaAnimationValue(CVMapStringToPtr& map, CVMapStringToPtr& keep1, CVMapStringToPtr& keep2);
    void ReleaseAlphaAnimationValue();
    int SetAlphaAnimationValue(float& a);

    // GIF frames (GL thread). One step of the mark's animation: frame gets the
    // index to show; changed is set when it moved. 1 while still playing (a
    // frame was asked for).
    int StepGIFFrame(sPOIMark* mark, unsigned int& frame, int& changed);
    void RemoveUnusedGIFPoi(sPOIMark* mark);
    // Drops the GIF contexts made at another level than the rounded one.
    void RemoveGIFContextsNotAt(float level);
    int GIFContextCount() const { return static_cast<int>(m_mapGifFrame.size()); }

    // Screen rectangles of a placed mark (1 when computed).
    int GetPOIScreenRect(sPOIMark* mark, CVRect& iconRect, CVRect& textRect);
    // Hides (m_mapMaskedPoi) the labels of data that lose against stronger
    // ones at status.
    void MaskCurrentPOI(CMapStatus& status, CPOIData* data);
    // The closed outline of an area name's box in world units.
    int GetAOIBound(sAOIMark* mark, std::vector<_VDPoint>& points);

    // Road-name categories of label style ids; the number of entries.
    int InitRoadHashMap();

    // The destination status waits for the next request.
    int IsDestPending();
    int MapStyle() const { return m_mapStyle; }
    int ExtElementCount();
    int ExtLayerCount();

    CVMapStringToPtr m_mapPoiAlpha{10};
    CVMapStringToPtr m_mapArcAlpha{10};
    CVMapStringToInt m_mapMaskedPoi{10};

private:
    struct FadeRecord {
        float alpha;
        unsigned int start;
        int show;
    };

    bool NaviMode();
    // The shown buffer under the data control's lock, the lock held by the
    // caller's scope; null when none.
    CPOIData* ShownLocked();
    int CaluatePoiMarkExt(CMapStatus& status, int force, std::shared_ptr<_tavmo_vi::RenderCamera> camera);
    void SubmitPoiMarkExt();
    // The elements, each with a reference taken (give them back with
    // ReleaseElements).
    CVArray<PoiMarkExtElement> RetainElements();
    static void ReleaseElements(CVArray<PoiMarkExtElement>& elements);
    // The first placed mark of shown whose icon or text holds the screen point.
    sPOIMark* MarkAt(CPOIData* shown, int px, int py);
    bool Project(const CMapStatus& kept, double x, double y, int& sx, int& sy);
    static void FreeFades(CVMapStringToPtr& map);
    // The hit item bundle; false when the id does not encode.
    static bool BuildItem(CVBundle& item, unsigned int uid0, unsigned int uid1, int x, int y, const CVString& name,
                          CVString& idText);

    CVMapULongToULong* m_arrRoadHashMap = nullptr;
    float m_fMaskedLevel = 0.0f;
    int m_mapStyle = 0;
    int m_satelliteMode = 0;
    CPOIData m_arrPoiData[3];
    unsigned char m_bPoiAnimation = 1;
    AccelerationDecelerationInterpolator m_fadeOutInterp;
    AccelerationInterpolator m_fadeInInterp;
    // Order: m_extMutex, then the data control's lock; nothing is called out
    // under it.
    CVMutex m_extMutex;
    CVArray<PoiMarkExtElement> m_arrPoiMarkExt;
    CVArray<CBaseLayer*> m_arrExtLayer;
    float m_fLastDestLevel = 0.0f;
    // Leaf lock.
    CVMutex m_destMutex;
    CMapStatus m_destMapStatus;
    int m_bDestPending = 1;
    int m_bNoPoiDrawn = 1;
    std::unordered_map<CVString, GIFFrameContext, CVStringHash> m_mapGifFrame{10};
};

}  // namespace _tavmo_framework
