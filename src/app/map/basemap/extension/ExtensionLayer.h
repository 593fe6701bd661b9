// CExtensionLayer: the map layer made by tag for data the host hands over
// through a data callback (lines with styles, dashes and textures, surfaces,
// traffic). Its request step asks the callback for a bundle and reads it into
// the ready buffer, which the data control swaps in; the GL thread draws the
// shown buffer, rebuilding it when the rounded level changes; the hit test
// measures a tap against the shown lines in screen space. Road names of the
// bundle ("labelset") go to the route marks, a triple buffer of their own:
// the POI layer's mask step (CaluateMask) lays them out on the run loop and
// the draw step draws the shown ones along the route, with the moving marks.
//
// Threads: Req on "Map-runloop"; Draw and GetNearlyObjID on the GL thread;
// ClearLayer, SetDataCallBackFunc and SetFocus on any thread. The ready and
// spare buffers are touched only under the data control's lock, the shown one
// only on the GL thread; the highlight is guarded by its own lock (taken
// after the data control's, never while calling out).
#pragma once

#include <atomic>

#include "app/map/basemap/animation/RouteAnimation.h"
#include "app/map/basemap/extension/ExtensionData.h"
#include "app/map/basemap/extension/RouteMarkData.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "vi/com/render/render_matrix.h"
#include "vi/vos/VLock.h"

// The extension layers' interface: every operation has a default body (the
// mask operations' are CBaseLayer's).
class IVExtensionlayerInterface : public CLayerDefaults {
public:
    virtual void GetWalkARRouteDirection(float&, float&, float&) {}
    virtual void SetCarRotation(float&) {}
    virtual float GetCarRotation() { return 0.0f; }
};

namespace _tavmo_framework {

class CExtensionLayer : public IVExtensionlayerInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_vextensionlayer_control";
    // Distances are measured from here while nothing is hit.
    static constexpr double kNoHit = 268435455.0;

    CExtensionLayer();
    ~CExtensionLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus& status) override;
    using CBaseLayer::Req;
    int IsNeedLoadPrejudge(CMapStatus& status) override;
    int GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int radius) override;
    using CBaseLayer::GetNearlyObjID;
    // Empties the layer: the ready and spare buffers at once, the shown one
    // by a swap (its resources are freed by the next draw). The highlight
    // goes and the layer's labels leave the collision control.
    void ClearLayer() override;
    void SetDataCallBackFunc(VLayerDataCallback callback) override;
    void SetMapControl(IVMapbaseInterface* map) override;
    // The route marks' mask step (the POI layer's, on the run loop): lays
    // the pending (or, with force, the present) route marks out; 1 when it did.
    int CaluateMask(CMapStatus& status, CLableMasker* masker, int force) override;

    void DrawExtSurface(CExtensionData* data, CMapStatus& status);
    void DrawExtGeoElement(CExtensionData* data, CMapStatus& status, const CGeoElement3D* highlighted);
    // Hit test against the shown lines (map point, radius in pixels); 1 and
    // distance (screen units) on a hit.
    int GetNearlyObjIDLine(CVBundle& bundle, CVPoint& point, unsigned int radius, unsigned int& distance);
    void DrawFocusLineGeoElement(CGeoElement3D&, CExtensionData*, CMapStatus&) {}
    // Draws a road name glyph by glyph along its glyph points (GL thread).
    void DrawArc(sArcMark* mark, CMapStatus& status, unsigned int);
    // Steps, places and draws the point moves; asks for another frame while
    // one still runs (GL thread).
    void RunPointMove(CMapStatus& status, const PointMoveList& moves);
    void DrawTrackMove(CMapStatus& status, const TrackMoveList& moves);
    void UpdateTrackMovePoint(const TrackMoveList& moves, unsigned int index, const _VDPoint3& point);
    // The route-mark buffers (tests): shown, ready, building.
    CRouteMarkData* RouteMarks(EDATACONTROLTYPE which) {
        return static_cast<CRouteMarkData*>(m_routeMarkControl.GetBufferData(which));
    }
    CDataControl& RouteMarkControl() { return m_routeMarkControl; }

    // Runs f(route animation) under the animation lock; f must not call out.
    template <class F>
    auto WithRouteAnimation(F f) {
        CVMutexLock lock(m_animationLock);
        return f(m_routeAnimation);
    }
    // The highlighted element's "in" (-1: none).
    int HighlightId();
    // A copy of the focused element into out; false (out unchanged) when
    // none is focused (its "in" below 0). Any thread.
    bool FocusElement(CGeoElement3D& out);
    // Focuses a copy of element (its "in" below 0: none). Any thread.
    void SetFocusElement(const CGeoElement3D& element);
    float DataLevel() const { return m_fDataLevel.load(std::memory_order_acquire); }
    int MarksPresent() const { return m_nMarksPresent.load(); }
    int MarksPending() const { return m_nMarksPending.load(); }

protected:
    // The shown buffer for a frame (GL thread): switches a pending buffer in
    // and frees the one a ClearLayer took out of view; null when none.
    CExtensionData* ShownData(CMapStatus& status);
    VLayerDataCallback DataCallback() const { return m_pfnCallback.load(std::memory_order_acquire); }

private:
    // The drawn fraction of line i: the route animation's value while it runs.
    float LineFraction(int i);

    std::atomic<VLayerDataCallback> m_pfnCallback{nullptr};
    CGeoElement3D m_highlight;  // under m_highlightLock
    CVMutex m_highlightLock;
    CExtensionData m_data[3];
    CRouteMarkSource m_routeSource;  // the labels of this layer, shared by its route-mark buffers
    CRouteMarkData m_routeMarks[3];
    void* m_pCallbackContext = nullptr;
    CDataControl m_routeMarkControl;
    std::atomic<IVMapbaseInterface*> m_pMap{nullptr};
    std::atomic<int> m_nMarksPending{0};
    std::atomic<int> m_nFlag{0};
    std::atomic<int> m_nMarksPresent{0};
    std::atomic<unsigned char> m_cNewData{0};
    std::atomic<float> m_fDataLevel{0.0f};
    // Guards the route animation (set by the loader, stepped by the GL thread).
    // Order: after the data control's lock; nothing is called out under it.
    CVMutex m_animationLock;
    RouteAnimationManager m_routeAnimation;
    CVArray<float> m_animationValues;  // GL thread
    _tavmo_vi::RenderMatrix m_arcMatrix;  // GL thread
    // Set by ClearLayer: the next draw frees the buffer that was shown.
    std::atomic<int> m_nClearPending{0};
};

}  // namespace _tavmo_framework

using _tavmo_framework::CExtensionLayer;
