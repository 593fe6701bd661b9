// CPoiIndoorMarkLayer: the indoor POI labels (tag "poiindoormarklayer",
// scene 7) from level 17. The base POI layer's mask step calls CaluateMask
// (indoor labels are placed before the base POIs) and SubmitMask; Draw shows
// the shown generation as billboards raised with the focused building's
// floors, each label's icon scaling in after a staggered delay. Taps answer
// a bundle with "ty" 17, and GetPOIHeight the height of the last hit label.
//
// Threads: CaluateMask and SubmitMask on the map run loop; Draw on the GL
// thread; hit tests and GetPOIHeight on host threads under the controller's
// draw lock (which keeps Draw out). m_lock guards the focused building id,
// the last hit and the kept view; nothing is called out under it.
#pragma once

#include <atomic>
#include <mutex>

#include "app/map/basemap/animation/Interpolator.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/indoorpoi/PoiIndoorData.h"

namespace _tavmo_framework {

class CPoiIndoorMarkLayer : public IVBasemapPoiIndoorLayerInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_vbaseindoorpoilayer_control";
    static constexpr const char* kTag = "poiindoormarklayer";
    static constexpr int kScene = 7;
    static constexpr int kLabelQuery = 4112;
    static constexpr long long kScaleMs = 300;
    static constexpr long long kWaveMs = 50;

    CPoiIndoorMarkLayer();
    ~CPoiIndoorMarkLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override { DrawLabels(status, type); }
    int Req(CMapStatus&) override { return 0; }
    using CBaseLayer::Req;
    int IsNeedLoadPrejudge(CMapStatus& status) override { return CBaseLayer::IsNeedLoadPrejudge(status); }
    void ClearLayer() override;
    void SetSceneMode(EMAPSCENE) override {}

    int GetNearlyObjIDPrecisely(CVBundle& out, _VDPoint& point, unsigned int distance) override;
    int CaluateMask(CMapStatus& status, CLableMasker* masker, int force) override;
    void SubmitMask() override;
    float GetPOIHeight(float level, CVString& id, _VDPoint& point) override;

    // Draw's body: the data control's pending-swap status left.
    int DrawLabels(CMapStatus& status, DRAW_TYPE type);
    void DrawPOI(sIndoorPoiMark* mark, const CMapStatus& status, float scale, const CVString& focusBid);
    int RunScaleAnimation(const CVString& key, float& value, int enable, long long delay);
    int BeyondMaxCreationPerFrame();
    float GetPoiHeight(int floor, const _VDPoint& point, int focusKnown, int inFocus);
    int GetPOIScreenRect(const sIndoorPoiMark* mark, CVRect& icon, CVRect& text, int& hasIcon, int& hasText);

    // The generation in a buffer of the data control (0 shown, 1 ready, 2 building).
    CPOIIndoorData* Generation(int i) {
        return static_cast<CPOIIndoorData*>(m_dataControl.GetBufferData(static_cast<EDATACONTROLTYPE>(i)));
    }
    int ScaleRecordCount() const { return m_scaleRecords.GetCount(); }
    unsigned TexturesCreated() const { return m_created.load(std::memory_order_acquire); }
    int MaskPending() const { return m_maskPending; }

    int m_mapStyle = 16;

private:
    struct ScaleRecord {
        float value = 0.0f;
        long long start = 0;
    };
    // The indoor layer (tag "indoorlayer"), pinned by the caller's controller pin; null when absent.
    IVBasemapIndoorLayerInterface* IndoorLayer(IVMapbaseInterface* map) const;
    CVString FocusBid();
    void FreeScaleRecords(CPOIIndoorData* keep);
    _tavmo_vi::RenderCamera* Camera() const;

    std::atomic<unsigned> m_created{0};
    unsigned m_createLimit = 5;
    CPOIIndoorData m_data[3];
    int m_maskPending = 0;
    EaseBackOutInterpolator m_scaleCurve;
    CVMapStringToPtr m_scaleRecords{10};
    std::mutex m_lock;
    CVString m_lastHitId;
    float m_lastHitHeight = 0.0f;
    CVString m_focusBid;
    // The view last laid out: level, centre and tilt (for heights and hit tests).
    float m_keptLevel = 0.0f;
    double m_keptX = 0.0, m_keptY = 0.0;
    float m_keptOverlook = 0.0f;
};

}  // namespace _tavmo_framework
