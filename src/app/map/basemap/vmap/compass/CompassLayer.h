// CCompassLayer: the "compass" layer of a map view. The host hands screen
// positions through the layer data callback ("dataset" of {"x", "y",
// "hidetime"}); each entry becomes a background record (point style 60) and
// a needle record (point style 30), drawn as textured quads while the map is
// rotated or tilted and faded out over a second once it is level and
// north-up again. Taps on a compass answer {"dis": 0, "ty": 19, "tx":
// "Compass"}, faded or not.
//
// Threads: Req on "Map-runloop"; Draw on the GL thread; the hit tests,
// ClearLayer and SetDataCallBackFunc on any thread. Both buffers are touched
// only under the data control's lock (Draw holds it while it draws the two
// quads of each compass); the callback is called with no lock held.
#pragma once

#include <atomic>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

// One drawn icon of a compass: its background or its needle.
struct tagCompassDrawParam {
    int x = 0;  // icon centre, pixels from the view's left edge
    int y = 0;  // icon centre, pixels from the view's top edge (downwards)
    CVString icon_name;
    CVString texture_key;  // the style's texture key once the texture is in the group
    int style_id = 0;      // 0: no texture
    int width = 0;         // pixels
    int height = 0;
    int hidetime = 0;  // tick (ms) at which the fade-out started
    int duration = 0;
    float alpha = 0.0f;
    int is_background = 0;
    // 1 while this record fades out (its start tick is set); each compass
    // keeps its own, so every compass of the layer fades.
    int fading = 0;
};

class CCompassData : public CBaseLayerData {
public:
    static constexpr int kBackgroundStyle = 60;
    static constexpr int kNeedleStyle = 30;
    // Entries of "dataset" read at most; the rest are left out.
    static constexpr int kMaxCompasses = 64;

    ~CCompassData() override;

    // Replaces the records from bundle's "dataset" (no change without it);
    // textures of the style ids go into the owner layer's group.
    void SetData(CVBundle& bundle, CMapStatus& status);
    CVArray<tagCompassDrawParam>& GetData() { return m_records; }
    // Gives the records' textures back and empties the records.
    void Release() override;

private:
    CVArray<tagCompassDrawParam> m_records;
};

class CCompassLayer : public IVCompasslayerInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_vcompasslayer_control";
    // Tolerance of "rotated" and of a zero opacity.
    static constexpr double kAngleEpsilon = 1e-6;
    // Ticks of the fade: the first level frame counts as kFadeLead into it.
    static constexpr unsigned int kFadeMs = 1000;
    static constexpr unsigned int kFadeLead = 200;

    CCompassLayer();
    ~CCompassLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus& status) override;
    using CBaseLayer::Req;
    void SetFocus(unsigned int, int, CVBundle&) override {}
    // Hit test of a map point (projected with the kept status' centre).
    int GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int arg) override;
    // Hit test of a screen point.
    int GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int arg, CVPoint& screen) override;
    void ClearLayer() override;
    // A null callback is ignored: the previous one stays.
    void SetDataCallBackFunc(VLayerDataCallback callback) override;

    // One record's drawing (GL thread, data control's lock held).
    void DrawCompassParam(tagCompassDrawParam& record, CMapStatus& status);
    void DrawCompassBackGroundParam(tagCompassDrawParam& record, CMapStatus& status);

    // Whether screen lies in the square of an entry (half its larger side
    // times the DPI scale around its centre), and the answer to a hit.
    static bool HitsEntry(const CVArray<tagCompassDrawParam>& entries, const CVPoint& screen, float dpiScale);
    static void FillHitResult(CVBundle& result);
    // Whether status counts as rotated or tilted.
    static bool IsRotated(const CMapStatus& status);
    // Runs f(shown records) under the data control's lock (tests).
    template <class F>
    void WithShownRecords(F f) {
        CVMutexLock lock(m_dataControl.Mutex());
        auto* shown = static_cast<CCompassData*>(m_dataControl.GetBufferData(DATA_SHOWN));
        if (shown) f(shown->GetData());
    }

private:
    void DrawRecord(tagCompassDrawParam& record, CMapStatus& status, bool needle);
    // The screen-point hit test over the shown records; lock taken inside.
    int HitScreen(CVBundle& result, const CVPoint& screen, const CMapStatus& kept);

    std::atomic<VLayerDataCallback> m_pfnCallback{nullptr};
    void* m_pCallbackContext = nullptr;  // handed to the callback, never read here (run loop)
    CCompassData m_data[2];
};

}  // namespace _tavmo_framework

using _tavmo_framework::CCompassData;
using _tavmo_framework::CCompassLayer;
using _tavmo_framework::tagCompassDrawParam;
