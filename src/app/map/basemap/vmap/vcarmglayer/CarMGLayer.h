// CarMGLayer: the MG overlay, a layer a host creates by class id and tags
// "carmg". Its items arrive during the POI layer's label pass (CaluateMask,
// with that pass's masker), are placed there, drawn on the GL thread and
// answer taps. Two CarMGData buffers in the data control.
//
// Threads: CaluateMask on the POI layer's mask thread (the host is asked with
// no lock held; the rebuild runs under the build lock, outside the
// data-control lock, on the buffer whose swap it cancelled); Draw on the GL
// thread and GetNearlyObjID on the tap's thread, each reading the shown
// buffer under the data-control lock; ClearLayer on the host's threads under
// both locks. Order: build lock, then data-control lock.
#pragma once

#include <atomic>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/vcarmglayer/CarMGData.h"
#include "vi/vos/VLock.h"

// The MG overlay's operations beyond the layer's: the mask step.
class IVCarMGLayerInterface : public CLayerDefaults {
public:
    int CaluateMask(CMapStatus&, CLableMasker*, int) override { return 0; }
    void SubmitMask() override {}
};

namespace _tavmo_framework {

class CarMGLayer : public IVCarMGLayerInterface {
public:
    static constexpr const char* kClassId = "tavmo_map_vcarmglayer_0";
    static constexpr const char* kInterfaceId = "tavmo_map_vcarmglayer_control";

    CarMGLayer();
    ~CarMGLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus&) override { return 0; }
    using CBaseLayer::Req;
    int GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int threshold) override;
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override;
    void SetDataCallBackFunc(VLayerDataCallback fn) override;
    int CaluateMask(CMapStatus& status, CLableMasker* masker, int force) override;
    void SubmitMask() override {}

private:
    CarMGData m_buffers[2];
    std::atomic<VLayerDataCallback> m_callback{nullptr};
    CVMutex m_buildLock;
};

}  // namespace _tavmo_framework
