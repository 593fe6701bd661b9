// CDynamicMapLayer: the dynamic map layer (tags "dynamicmap" and
// "dynamiclimit"). The base POI layer's mask step calls CaluateMask, which
// pulls the host's data through the layer data callback into the store,
// clusters the collect marks and lays out every mark in the shared label
// masker before the base POIs; SubmitMask publishes the layout, which the
// next GetShowData brings into view. Taps answer the mark's bundle ("ty"
// 5000 by default) or, in the navigation scene, the flat form "ty" 6017.
//
// Threads: CaluateMask, SubmitMask, ClearLayer and Show on the map run loop;
// Draw on the GL thread; SetFocus and hit tests on host threads (the hit
// test reads the shown buffer under the controller's layer lock).
// m_focusMutex guards the focus uid and the hit test's copy of the store's
// scene texts; nothing is called out under it.
#pragma once

#include <atomic>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/dynamicmap/DynamicMapData.h"

namespace _tavmo_framework {

class CDynamicMapLayer : public IVDynamicMapLayerInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_vdynamicmaplayer_control";

    CDynamicMapLayer();
    ~CDynamicMapLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override { DrawMarks(status, type); }
    int Req(CMapStatus&) override { return 0; }
    using CBaseLayer::Req;
    int IsNeedLoadPrejudge(CMapStatus& status) override;
    void SetFocus(unsigned int, int, CVBundle& bundle) override;
    int GetNearlyObjID(CVBundle& out, CVPoint& pt, unsigned int) override;
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override;
    void Show(int show) override;
    void SetDataCallBackFunc(VLayerDataCallback cb) override { m_pfnDataCallBack.store(cb); }
    void SetStyleMode(EMAPSTYLEMODE mode) override;
    int CaluateMask(CMapStatus& status, CLableMasker* masker, int force) override;
    void SubmitMask() override;

    // Brings a published layout into view; the pending-switch state left.
    // (Drawing the marks is the frame's part, not built here.)
    int DrawMarks(CMapStatus& status, DRAW_TYPE type);
    float GetPoiHeight(CMapStatus& status, CVString& uid, _VDPoint& pt);
    void GetCurrentFocusFloor(CVString& bid, CVString& floor);
    // The mark's rectangles in the view of the last layout.
    int GetPOIScreenRect(CPoiMarkObj* mark, CVRect& r1, CVRect& r2);

    // The layout in a buffer of the data control (0 shown, 1 ready, 2 building).
    CDynamicMapData* Buffer(int i) {
        return static_cast<CDynamicMapData*>(m_dataControl.GetBufferData(static_cast<EDATACONTROLTYPE>(i)));
    }
    CDynamicDataManager& Manager() { return m_dataManager; }
    CVString FocusUid();
    int NeedRefresh() const { return m_bNeedRefresh.load(); }
    int MaskPending() const { return m_bMaskPending; }
    bool FocusScaleAnimating() const { return m_bFocusScaleAnimating.load(); }
    void* m_pCallBackUserData = nullptr;

private:
    // Clears the 3D model highlights.
    static void ClearModelFocus();

    std::atomic<VLayerDataCallback> m_pfnDataCallBack{nullptr};
    CDynamicDataManager m_dataManager;
    CDynamicMapData m_arrMapData[3];
    std::atomic<int> m_bNeedRefresh{0};
    int m_bMaskPending = 0;
    CVString m_strFocusUid;
    // The view, and the store's scene, "ud" and "qid" texts, as the last
    // layout saw them, for hit tests on host threads (both belong to the run loop).
    int m_nHitScene = 0;
    CMapStatus m_hitStatus;
    CVString m_strHitUd;
    CVString m_strHitQid;
    CVMutex m_focusMutex;
    std::atomic<bool> m_bFocusScaleAnimating{false};
};

}  // namespace _tavmo_framework
