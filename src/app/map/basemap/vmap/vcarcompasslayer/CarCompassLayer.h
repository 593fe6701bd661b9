// CCarCompassLayer: the compass of the car navigation view (and its
// minimap). The host pulls screen positions into the layer through the data
// callback ("dataset" of {"x", "y", "hidetime"}); each becomes a dial
// (point style 60, not drawn) and a needle (point style 372) lying in the
// map plane at that screen point, turning and tilting with the map. A tap in
// a dial's or needle's box answers {"dis": 0, "ty": 19, "tx": "Compass"}.
// A minimap layer keeps its textures under "minimap_" + image name.
//
// Threads: Req on "Map-runloop" (the callback is called with no lock held);
// Draw on the GL thread; GetNearlyObjID and ClearLayer on any thread. Both
// data sets are touched only under the data control's lock.
#pragma once

#include <atomic>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/compass/CompassLayer.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

// One scale entry; kept for consumers outside this layer.
struct tagScaleDrawParam {
    int x = 0;
    int y = 0;
    float factor = 1.0f;
    float length = 60.0f;
    CVString text;
    int level = 0;
};

// The interface adds nothing to the layer defaults.
class IVCarCompasslayerInterface : public CLayerDefaults {};

class CCarCompassData : public CBaseLayerData {
public:
    static constexpr int kDialStyle = 60;
    static constexpr int kNeedleStyle = 372;
    // Elements of "dataset" read at most.
    static constexpr int kMaxCompasses = 64;

    ~CCarCompassData() override;
    // Rebuilds the entries from "dataset" (no change without it); textures
    // under "minimap_" + image name when minimap is set.
    void SetData(CVBundle& bundle, CMapStatus& status, int minimap);
    CVArray<tagCompassDrawParam>& GetData() { return m_compasses; }
    CVArray<tagScaleDrawParam>& GetScaleData() { return m_scales; }
    // Gives back the references this set took and empties the compass entries.
    void Release() override;

private:
    CVArray<tagCompassDrawParam> m_compasses;
    CVArray<tagScaleDrawParam> m_scales;
    std::vector<CVString> m_taken;  // group keys referenced, one per reference
};

class CCarCompassLayer : public IVCarCompasslayerInterface {
public:
    static constexpr const char* kClassId = "tavmo_map_vcarcompasslayer_0";
    static constexpr const char* kInterfaceId = "tavmo_map_vcarcompasslayer_control";
    static constexpr const char* kMinimapPrefix = "minimap_";

    CCarCompassLayer();
    ~CCarCompassLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus& status) override;
    using CBaseLayer::Req;
    void SetFocus(unsigned int, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int arg) override;
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override;
    // A null callback is ignored.
    void SetDataCallBackFunc(VLayerDataCallback callback) override;

    // One entry (GL thread, data control's lock held).
    void DrawCompassParam(tagCompassDrawParam& entry, CMapStatus& status);

    int ScreenDpi() const { return m_dpi; }
    // Runs f(shown data set) under the data control's lock (tests).
    template <class F>
    void WithShown(F f) {
        CVMutexLock lock(m_dataControl.Mutex());
        if (auto* shown = static_cast<CCarCompassData*>(m_dataControl.GetBufferData(DATA_SHOWN))) f(*shown);
    }

private:
    std::atomic<VLayerDataCallback> m_callback{nullptr};
    void* m_dataHandle = nullptr;  // handed to the callback (run loop)
    int m_dpi = 0;
    CCarCompassData m_data[2];
};
