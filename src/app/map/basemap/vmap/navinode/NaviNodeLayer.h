// CNaviNodeLayer: the "navinode" layer of a walk. An extension layer (its
// request, parsing, focus and hit test are CExtensionLayer's) that draws the
// walk's nodes itself: the guide line with an arrow head at its end, icons
// (upright, flat, scaled, turned by their direction) and a coloured arc
// around the compass icon (style type 60, "compass_dir" degrees clockwise
// from the top). While the last line element carries "scanview" true the
// layer draws as a plain extension layer and asks for its data every frame.
//
// Units: node points are map units; icon and arc sizes pixels.
//
// Threads: Req on "Map-runloop" (it rebuilds the line when the rounded level
// changes, by asking the callback again); Draw on the GL thread, which only
// reads the shown buffer (the arrays it uploads are its own copies). The
// compass width is written by the GL thread and read from any thread.
#pragma once

#include <atomic>
#include <climits>
#include <memory>

#include "app/map/basemap/extension/ExtensionLayer.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

// The width (pixels) in which any view last drew a compass icon.
float GetCompassWidth();

// The guide line a frame draws: the data's arrays or a caller's.
struct NaviGuideLine {
    const _VPointF3* vertices = nullptr;
    int vertexCount = 0;
    const unsigned short* indices = nullptr;
    int indexCount = 0;
    const float* texCoords = nullptr;  // two per vertex
    int texCoordCount = 0;
    const tagExtLayerDrawKey* keys = nullptr;
    int keyCount = 0;
};

class CNaviNodeLayer : public CExtensionLayer {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_vnavinodelayer_control";
    // Below this level no guide line is drawn.
    static constexpr float kMinLineLevel = 9.0f;
    static constexpr int kCircleSegments = 60;
    // The arc's vertex buffer holds kCircleSegments + 1 vertices: two per
    // step of 360 / kCircleSegments degrees, so at most this many degrees.
    static constexpr int kMaxArcDegrees = 180;
    // Directions above this mean "none".
    static constexpr unsigned int kMaxDirection = 360;
    // The style types the drawing tells apart.
    enum { kStyleArc = 60, kStyleCompass = 19, kStyleScaled = 8, kStyleUpright1 = 1, kStyleUpright2 = 2 };

    CNaviNodeLayer();
    ~CNaviNodeLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    // The extension layer's request; when the rounded level differs from the
    // one the shown line was built for, the data is asked for again.
    int Req(CMapStatus& status) override;
    using CBaseLayer::Req;

    void DrawLineGeoElement(CExtensionData* data, CMapStatus& status);
    // Draws line; elements (for the keys' element ids) may be empty.
    void DrawGuideLine(const NaviGuideLine& line, const CVArray<CGeoElement3D>& elements, CMapStatus& status);
    void DrawPointGeoElement(const CGeoElement3D& element, CMapStatus& status, int focused);
    // Makes what is missing of the arc's GPU objects; 1 when all exist.
    int InitCircleHandles();

    // count unsigned shorts: the following count arguments cut to 16 bits.
    static std::unique_ptr<unsigned short[]> AddTriangleIndice(int count, ...);
    // Appends the arrow head at the end of the line of count vertices (the
    // last two are the sides of its end) to the empty arrays; 0 when count < 4.
    static int PrepareArrowData(const _VPointF3* line, int count, CVArray<_VPointF3>& vertices,
                                CVArray<unsigned short>& indices, CVArray<float>& texCoords);
    int PrepareArrowData(CExtensionData* data, CVArray<_VPointF3>& vertices, CVArray<unsigned short>& indices,
                         CVArray<float>& texCoords);
    // The arc's triangle strip for dir degrees (clamped to +-kMaxArcDegrees)
    // of outer radius r and width w into out (kCircleSegments + 1 vertices);
    // the vertex count written, 0 for dir 0.
    static int ArcStrip(int dir, float r, float w, _VPointF3* out);
    // The width of this layer's last compass icon (0 before the first).
    float CompassWidth() const { return m_fCompassWidth.load(std::memory_order_acquire); }

private:
    bool IsFocused(const CGeoElement3D& element, int geometryType) const;

    // The arc's GPU objects (GL thread).
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_circleColorUniform;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_circleVertexBuffer;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_circleMvpUniform;
    _tavmo_vi::RenderStates m_circleStates;
    int m_circleSegments = kCircleSegments;
    std::atomic<float> m_fCompassWidth{0.0f};
    // The rounded level of the last data taken (run loop).
    int m_nBuiltLevel = INT_MIN;
    // The focused element of the frame being drawn (GL thread).
    CGeoElement3D m_frameFocus;
    bool m_bFrameFocus = false;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CNaviNodeLayer;
