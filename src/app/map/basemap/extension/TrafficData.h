// TrafficData: the traffic state along the routes of an extension layer.
// Each road is a chain of links with a traffic style each; a road is drawn
// as one smoothed, textured strip whose sections take the texture of their
// link's style (GetResParam kind 1 at the rounded level).
//
// The "traffic" JSON: an array of route objects, each with "road" (array of
// objects with "links": array of {"points": [x0, y0, dx1, dy1, ...], "style":
// n > 0}). Elements of the wrong type are skipped at their level; a link
// with an odd "points" length, no positive style or no point is dropped.
//
// Units: map Mercator units; strips are relative to the first point of the
// first road that has one, in batches of at most 65,535 vertices.
//
// Threads: no lock of its own; the owner serialises all calls. CalculateRoute
// on the loading side, Draw on the GL thread. The layer is not owned.
#pragma once

#include <memory>
#include <vector>

#include "app/map/basemap/extension/ExtDrawKey.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class TrafficData {
public:
    struct RouteTraffic {
        CVArray<CVArray<_VPointF3>*> m_arrLink;  // owned
        CVArray<uint32_t> m_arrStyle;           // parallel to m_arrLink
    };

    TrafficData() = default;
    ~TrafficData();
    TrafficData(const TrafficData&) = delete;
    TrafficData& operator=(const TrafficData&) = delete;

    void SetBaseLayer(CBaseLayer* layer) { m_pBaseLayer = layer; }
    // Appends the roads of root (an array); anything else adds nothing.
    void ParserTrafficJSONData(const cJSON* root);
    // 0 (nothing changed) when src holds no road; else replaces the roads
    // with a copy of src's and answers 1. Buffers and keys are not copied.
    int CopySrcData(const TrafficData& src);
    // Removes a link's first point equal to the previous link's last one.
    void RemoveSamePoint();
    // Rebuilds strips, keys and buffers for the view's rounded level.
    void CalculateRoute(CMapStatus& status);
    // 0 without keys, layer or engine; else draws and answers 1.
    int Draw(CMapStatus& status, DRAW_TYPE type);
    // Frees every road, then ReleaseData.
    void Release();
    // Drops the buffers and the keys; render states stay.
    void ReleaseData();

    const CVArray<RouteTraffic>& Roads() const { return m_arrRouteTraffic; }
    const CVArray<tagExtLayerDrawKey>& Keys() const { return m_arrDrawKey; }
    const std::vector<ExtStripBatch>& Batches() const { return m_batches; }
    const float* Origin() const { return m_origin; }
    // Indices the strips of the last calculation hold, over all batches.
    int IndexTotal() const { return m_nIndexTotal; }

private:
    CVArray<RouteTraffic> m_arrRouteTraffic;
    std::vector<ExtStripBatch> m_batches;
    CVArray<tagExtLayerDrawKey> m_arrDrawKey;
    CVArray<tagMapDisIconStyle> m_arrIconStyle;  // kept empty
    CBaseLayer* m_pBaseLayer = nullptr;
    float m_origin[3] = {0.0f, 0.0f, 0.0f};
    CVArray<_VPointF3> m_arrPoint;  // kept empty
    _tavmo_vi::RenderStates m_renderStates;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_mvpUniform;
    int m_nIndexTotal = 0;
};

}  // namespace _tavmo_framework
