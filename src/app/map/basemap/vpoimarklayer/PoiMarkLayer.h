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

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include "app/map/basemap/drawobj/GIFFrameContext.h"
#include "app/map/basemap/animation/Interpolator.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapTypes.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/com/render/batch_renderer_queue.h"
#include "vi/com/render/render_matrix.h"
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

    // Frame drawing (GL thread). Draw answers nothing; DrawFrame gives the
    // pass's answer: 0 without an engine or while hidden, 1 after the area
    // names, else 1 while a finished layout could not be swapped in yet.
    int DrawFrame(CMapStatus& status, DRAW_TYPE type);
    int DrawAllAOIMarks(const std::vector<sAOIMark*>& marks, CMapStatus& status, DRAW_TYPE type);
    void DrawAOI(CMapStatus& status, sAOIMark* mark);
    int GetTextGlyphsAndStyle(sAOIMark* mark, std::vector<_tavmo_vi::vi_map::glyph_info_t*>& glyphs,
                              _tavmo_vi::vi_map::font_style_t& style);
    // Whether a world point projects into the view (32 px wider once POIs
    // were drawn).
    int PtInWindow(float x, float y, float z, const CMapStatus& status);

    // One placed POI mark (m_strCurKey, m_bCurShow set by the caller).
    void DrawPOI(sPOIMark* mark, CMapStatus& status, unsigned int);
    void DrawPOIAdapt(sPOIMark* mark, CMapStatus& status, unsigned int);
    // An icon set on entry is the entry found already for the icon key.
    // iconLoaded, when given, tells whether the icon's texture answered valid.
    int GetPOITexture(sPOIMark* mark, tagMapDisIconStyle* iconStyle, _tavmo_vi::GIF_Loader* gif,
                      ImageTextrueRes*& icon, ImageTextrueRes*& textImage,
                      std::vector<_tavmo_vi::vi_map::glyph_info_t*>& glyphs,
                      bool* iconLoaded = nullptr);
    int GetTagPOITexture(sPOIMark* mark, tagMapDisIconStyle* tagStyle, ImageTextrueRes*& tagIcon,
                         ImageTextrueRes*& tagText, std::vector<_tavmo_vi::vi_map::glyph_info_t*>& tagGlyphs);
    int GetTextGlyphs(sPOIMark* mark, std::vector<_tavmo_vi::vi_map::glyph_info_t*>& glyphs);
    int GetTagTextGlyphs(sPOIMark* mark, std::vector<_tavmo_vi::vi_map::glyph_info_t*>& glyphs);
    int GetPoiFontStyle(sPOIMark* mark, _tavmo_vi::vi_map::font_style_t& style);
    int GetTagPoiFontStyle(sPOIMark* mark, _tavmo_vi::vi_map::font_style_t& style);

    // One road name (along its road, or as a plate with an icon key).
    void DrawArcNew(sArcMark* mark, CMapStatus& status, unsigned int);
    void DrawBaseArc(sArcMark* mark, CMapStatus& status, _VPointF3& anchor, _VPointF3*& positions, float* angles,
                     int count);
    void DrawLable(sArcMark* mark, CMapStatus& status, unsigned int);
    void DrawLableAdapt(sArcMark* mark, CMapStatus& status, unsigned int);
    int GetArcFontStyle(sArcMark* mark, _tavmo_vi::vi_map::font_style_t& style);
    int GetTextGlyphs(sArcMark* mark, std::vector<_tavmo_vi::vi_map::glyph_info_t*>& glyphs);
    int GetArcTexture(sArcMark* mark, tagMapDisIconStyle* iconStyle, ImageTextrueRes*& icon, ImageTextrueRes*& text,
                      std::vector<_tavmo_vi::vi_map::glyph_info_t*>& glyphs);

    // The label being drawn and whether it is to be visible. A frame points
    // m_pCurKey at the key in the shown layout (no copy); other callers set
    // m_strCurKey.
    CVString m_strCurKey;
    const CVString* m_pCurKey = nullptr;
    const CVString& CurKey() const { return m_pCurKey ? *m_pCurKey : m_strCurKey; }
    int m_bCurShow = 1;
    // Set while a frame draws the placed marks of the shown layout, which
    // hold a reference on each of their texture keys.
    int m_bCurHolds = 0;
    int m_bGlyphMissing = 0;

    // Fades (GL thread). 1 while the fade of key runs; alpha receives the
    // value to draw with. Inside a frame the frame's clock is used, else the
    // clock is read for the call.
    int RunAlphaAnimation(CVMapStringToPtr& map, const CVString& key, float& alpha, int show);
    // The time fades are stepped to and whether fades are off (navigation
    // following the car): read once for a frame of many labels.
    struct FadeClock {
        unsigned int now = 0;
        int noFade = 0;
    };
    FadeClock ReadFadeClock();
    int RunAlphaAnimation(CVMapStringToPtr& map, const CVString& key, float& alpha, int show,
                          const FadeClock& clock);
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
    // The shown layout's placed POIs and road names, how many layouts the
    // drawing has shown so far, and whether a layout waits for the view to
    // rest (its request is posted and has not run yet).
    struct ShownLayout {
        int pois = 0;
        int roadNames = 0;
        unsigned int layouts = 0;
        bool restPending = false;
    };
    ShownLayout GetShownLayout();
    // The shown layout's placed labels (CPOIData::PlacedLabels) at the status
    // it was laid out for.
    std::vector<sPlacedLabel> GetPlacedLabels();
    int ExtElementCount();
    int ExtLayerCount();

    CVMapStringToPtr m_mapPoiAlpha{10};
    CVMapStringToPtr m_mapArcAlpha{10};
    CVMapStringToInt m_mapMaskedPoi{10};

protected:
    // Every road name goes through here to the text renderer, its glyphs in
    // drawing order; placed (null: none) is kept with the name.
    virtual void RenderArcGlyphs(_tavmo_vi::vi_map::CTextRenderer& text,
                                 const _tavmo_vi::vi_map::CTextRenderer::GlyphSpot* spots, size_t count,
                                 const _tavmo_vi::vi_map::font_style_t& style, float alpha, const float* matrix,
                                 _tavmo_vi::vi_map::CTextRenderer::PlacedSpots* placed) {
        text.renderSpots(spots, count, style, alpha, matrix, placed);
    }

private:
    // A label's fade (VNew blocks in the fade maps).
    struct FadeRecord {
        float alpha = 0.0f;
        unsigned int start = 0;
        int show = 0;
        size_t keyHash = 0;      // the fade map's hash of the record's key
    };
    // For a mark holding a reference on its icon key: the entry the key
    // noted, while that entry has not left the image group (it is then still
    // the group's entry under the key, and referenced), else null.
    ImageTextrueRes* HeldIconOf(const sPOIMark* mark) const;
    // The record of key in map, else null.
    static FadeRecord* FindFade(CVMapStringToPtr& map, const CVString& key);
    // One fade step of key whose record (null: none yet, then made) was
    // found in map; answers as RunAlphaAnimation.
    int StepFade(CVMapStringToPtr& map, const CVString& key, FadeRecord*& record, float& alpha, int show,
                 const FadeClock& clock);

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

    // Drawing state (GL thread).
    // Font style fields of a display font style; 0 without one.
    int FillFontStyle(unsigned int styleId, unsigned int level, unsigned char sdfSize,
                      _tavmo_vi::vi_map::font_style_t& style);
    tagMapDisIconStyle* IconStyle(unsigned int styleId, unsigned int level, EMAPSCENE scene);
    // The style's record for the key.
    void* StyleRecord(unsigned int styleId, unsigned int level, EMAPDISSTYLE kind, EMAPSCENE scene);
    void FrameRequest();
    // The frame's camera (no hold taken), else the engine's (held in hold);
    // null without one.
    _tavmo_vi::RenderCamera* CameraForDrawing(std::shared_ptr<_tavmo_vi::RenderEngine>& hold) {
        return m_pFrameCamera ? m_pFrameCamera : EngineCamera(hold);
    }
    _tavmo_vi::RenderCamera* EngineCamera(std::shared_ptr<_tavmo_vi::RenderEngine>& hold);
    // The mark's fade of this frame, its record found before (null: none,
    // then made); 0 when it is faded out.
    int FadePoi(sPOIMark* mark, float& alpha, FadeRecord*& record);
    void PoiBillboard(const sPOIMark* mark, const CMapStatus& status, _tavmo_vi::RenderCamera& camera,
                      ImageTextrueRes* icon, float* M);
    // Quads of a nine-patch icon around the box (x0, y0)..(x1, y1).
    void QueueNinePatch(ImageTextrueRes* icon, const tagMapDisIconStyle* style, float x0, float y0, float x1,
                        float y1, float alpha, const float* matrix, unsigned long colour);
    _tavmo_vi::vi_map::CBatchRendererQueue m_iconQueue;
    _tavmo_vi::vi_map::CBatchRendererQueue m_overlayQueue;
    const CPOIData* m_pLastShown = nullptr;
    std::atomic<unsigned int> m_nLayoutsShown{0};
    // The clock and fade switch read once per frame (m_bInFrame set).
    int m_bInFrame = 0;
    FadeClock m_frameClock;
    EMAPSCENE m_themeScene = EMAPSCENE(0);
    _tavmo_vi::vi_map::CTextRenderer* m_pFrameText = nullptr;
    _tavmo_vi::RenderCamera* m_pFrameCamera = nullptr;
    // Reused glyph lists and matrix of one mark.
    std::vector<_tavmo_vi::vi_map::glyph_info_t*> m_glyphs;
    std::vector<_tavmo_vi::vi_map::glyph_info_t*> m_tagGlyphs;
    // Font styles the glyph look-ups of the mark filled.
    _tavmo_vi::vi_map::font_style_t m_markFont;
    _tavmo_vi::vi_map::font_style_t m_markTagFont;
    _tavmo_vi::RenderMatrix m_arcMatrix;
    // A road name's glyph spots, reused.
    std::vector<_tavmo_vi::vi_map::CTextRenderer::GlyphSpot> m_arcSpots;
};

}  // namespace _tavmo_framework
