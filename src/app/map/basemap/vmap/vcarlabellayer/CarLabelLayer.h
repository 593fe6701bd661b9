// CarLabelLayer: the typed callouts of the car-navigation view. Req sends the
// host "params" from the contexts of the current navigation mode (less the
// host's "backlist"), builds the spare buffer from the reply and swaps it
// in, also after a failed call (then nothing is shown); Draw draws the shown
// buffer in priority order; a click answers the topmost hit.
//
// A layer requests nothing until it sits in a view's draw list, which gives
// it the view's collision control and its group there.
//
// Threads: Req and ClearLayer on the map run loop; Draw on the GL thread;
// GetNearlyObjID on the caller's thread (never beside a Req that swaps).
// ClearLayer destroys the shown labels: the controller calls it under its
// draw lock, which every frame holds, so no Draw runs meanwhile. The host's
// callback is called with no lock of the layer held.
#pragma once

#include <atomic>
#include <map>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vmap/vcarlabellayer/CarLabelData.h"

class IVCarLabelLayerInterface : public CBaseLayer {
public:
    void SetFocus(unsigned int, int, _tavmo_vi::CVBundle&) override {}
    int GetNearlyObjID(_tavmo_vi::CVBundle&, CVPoint&, unsigned int) override { return 0; }
    using CBaseLayer::GetNearlyObjID;
};

class CarLabelLayer : public IVCarLabelLayerInterface {
public:
    static constexpr const char* kClassId = "tavmo_map_vcarlabellayer_0";
    static constexpr const char* kInterfaceId = "tavmo_map_vcarlabellayer_control";

    CarLabelLayer();
    ~CarLabelLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus& status) override;
    using CBaseLayer::Req;
    int GetNearlyObjID(_tavmo_vi::CVBundle& result, CVPoint& point, unsigned int radius) override;
    using IVCarLabelLayerInterface::GetNearlyObjID;
    void ClearLayer() override;
    void SetDataCallBackFunc(VLayerDataCallback callback) override {
        m_callback.store(callback, std::memory_order_release);
    }

    // Fills "params" of bundle from the contexts of the status's mode.
    void CollectReqParams(CMapStatus& status, _tavmo_vi::CVBundle& bundle);
    // The contexts of a navigation mode (empty for a mode without labels).
    const std::vector<CarLabelContext*>& Contexts(int mode) const;
    const std::vector<int>& Backlist() const { return m_backlist; }

private:
    void BuildContexts();
    void ReadBacklist(const _tavmo_vi::CVBundle& reply);

    std::atomic<VLayerDataCallback> m_callback{nullptr};
    CarLabelData m_buffers[2];
    std::map<int, std::vector<CarLabelContext*>> m_contexts;
    // Map run loop only.
    std::vector<int> m_backlist;
};
