// MockLayer: plain coloured markers the host hands over through its data
// callback: points and segments in map coordinates ("ps", "ls") and in screen
// pixels ("sps", "sls"), one draw call per item, blending off. Two
// MockLayerData buffers in the data control.
//
// Units: world items in the map's own coordinates (those of the status
// centre); screen items in pixels; sizes in pixels (times the DPI scale).
// Threads: Req on the map run loop (the host is asked with no lock held; the
// spare buffer is emptied and filled under the data-control lock); Draw on the
// GL thread (the shown items are copied under that lock, then drawn);
// SetDataCallBackFunc and ClearLayer on the host's threads.
#pragma once

#include <atomic>
#include <memory>

#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "vi/com/render/render_types.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VTempl.h"

// The mock layer's operations: SetFocus and GetNearlyObjID do nothing.
class IVMockLayerInterface : public CLayerDefaults {};

namespace _tavmo_framework {

template <class Shape>
struct MockItem {
    Shape shape;
    unsigned int colour = 0;  // 0xAABBGGRR
    int size = 0;             // pixels: the square's side, or a line's width (not drawn)
};
using MockPoint3 = MockItem<_VPoint3>;
using MockLine = MockItem<_VLine>;
using MockPoint = MockItem<_VPoint>;

class MockLayerData : public CBaseLayerData {
public:
    // Items of one list read from one reply at most; a longer list is refused.
    static constexpr int kMaxItems = 16384;

    MockLayerData();
    ~MockLayerData() override;
    MockLayerData(const MockLayerData&) = delete;
    MockLayerData& operator=(const MockLayerData&) = delete;

    // Appends the items of "ps", "ls", "sps" and "sls"; a list of the wrong
    // length or too long is skipped, and so is an item with a value not
    // finite or outside its integer range.
    void SetData(CVBundle& bundle);
    // Empties the four lists and frees their storage.
    void Release() override;

    CVArray<MockPoint3> worldPoints;
    CVArray<MockLine> worldLines;
    CVArray<MockPoint> screenPoints;
    CVArray<MockLine> screenLines;
};

class MockLayer : public IVMockLayerInterface {
public:
    static constexpr const char* kClassId = "tavmo_map_mocklayer_0";
    static constexpr const char* kInterfaceId = "tavmo_map_mocklayer_control";

    MockLayer();
    ~MockLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus& status) override;
    using CBaseLayer::Req;
    void ClearLayer() override;
    void SetDataCallBackFunc(VLayerDataCallback fn) override;

    // One item at once (GL thread).
    void DrawPoint(CMapStatus& status, _VPoint3 point, unsigned long colour, int size);
    void DrawLine(CMapStatus& status, _VLine line, unsigned long colour, int width);
    void DrawScreenPoint(CMapStatus& status, _VPoint point, unsigned long colour, int size);
    void DrawScreenLine(CMapStatus& status, _VLine line, unsigned long colour, int width);

private:
    // Applies the states, the matrix (2D for screen items) and the colour,
    // then draws count vertices of three floats.
    void DrawItem(bool screen, unsigned long colour, const float* vertices, int count,
                  _tavmo_vi::PrimitiveMode mode);

    MockLayerData m_buffers[2];
    std::atomic<VLayerDataCallback> m_callback{nullptr};
    _tavmo_vi::RenderStates m_states;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_matrixUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_colourUniforms;
};

}  // namespace _tavmo_framework
