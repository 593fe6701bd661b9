// Extension line geometry: CDrawBase (name and map status), CLine (the
// points, runs and GPU resources of a line, and a solid textured variant)
// and CDashLine (a dotted route: one textured square per dash, revealed up
// to a drawn fraction of the route's length).
//
// Map units: integer Mercator units; a width in pixels becomes map units
// times 2^(18 - level). Dashes are stored in batches of at most 16,383
// dashes (65,535 vertices), each with its own origin.
//
// Calling order: SetMapStatus, SetData per element, GenerateTriangleVertex
// (loading side), then DrawTriangle every frame (GL thread); Clear before
// reuse. The owner serialises all calls; the line takes no lock. The layer
// is not owned and must outlive the line's use of it.
#pragma once

#include <memory>
#include <vector>

#include "app/map/basemap/extension/ExtDrawKey.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/GeoElement.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/style/StyleExtension.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

// Point styles the extension lines take their default textures from.
constexpr int kDashTextureStyle = 311;
constexpr int kSmoothTextureStyle = 315;
constexpr int kArrowTextureStyle = 316;

// The point style id that names a line style's texture (0: none).
int LineTextureStyleId(const _tavmo_vi::tagLineStyle& style);

// The colour word and width in pixels of an element: its line style ("nst")
// or, without one, its own "color" and "width". False when "nst" names no
// line style. textureStyle gets the line style's texture style id (0 for an
// element of its own colour).
bool ElementLineLook(CBaseLayer* layer, const CGeoElement3D& element, uint32_t& colour, int& width,
                     int& textureStyle);

class CDrawBase {
public:
    CDrawBase() = default;
    CDrawBase(const CDrawBase&) = delete;
    CDrawBase& operator=(const CDrawBase&) = delete;

    virtual _tavmo_vi::CVString toString() { return m_strName; }
    virtual void GenerateTriangleVertex() {}
    virtual void DrawTriangle(CBaseLayer*, CMapStatus&) {}
    virtual void Clear() {}

    void SetMapStatus(CMapStatus& status) { m_mapStatus = status; }

protected:
    ~CDrawBase() = default;  // owners destroy the concrete class

    _tavmo_vi::CVString m_strName;
    CMapStatus m_mapStatus;
};

class CLine : public CDrawBase {
public:
    CLine() = default;

    void GenerateTriangleVertex() override;
    void DrawTriangle(CBaseLayer* layer, CMapStatus& status) override;
    // Empties the keys, points and runs and drops the batches; render states
    // and uniform buffers stay.
    void Clear() override;
    // Solid variant: appends one element, one key per element.
    virtual void SetData(CGeoElement3D& element, CBaseLayer* layer, int continueRun);

    void SetLayer(CBaseLayer* layer) { m_pLayer = layer; }
    // Angle of (x0,y0)->(x1,y1) minus that of (x0,y0)->(x2,y2), in degrees,
    // each by atan(dy / dx) (90 or -90 when |dx| < 1e-7).
    static float GetRotateAngle(int x0, int y0, int x1, int y1, int x2, int y2);

    const CVArray<_VPoint3>& Points() const { return m_arrPoint; }
    const CVArray<int>& RunStarts() const { return m_arrRunStart; }
    const CVArray<tagExtLayerDrawKey>& Keys() const { return m_arrDrawKey; }
    const std::vector<ExtStripBatch>& Batches() const { return m_batches; }
    float HalfWidth() const { return m_fHalfWidth; }
    float TextureLength() const { return m_fTextureLength; }

protected:
    ~CLine() = default;
    // Appends the parts of element's polyline, leaving out a first point
    // equal to the last stored one; the number of points appended.
    int AppendParts(const CGeoElement3D& element);

    CVArray<tagExtLayerDrawKey> m_arrDrawKey;
    CVArray<_VPoint3> m_arrPoint;
    float m_fHalfWidth = 0.0f;
    float m_fTextureLength = 0.0f;
    int m_nDataSize = 0;
    CVArray<int> m_arrRunStart;
    // Of the solid variant: the first point of each element's key.
    CVArray<int> m_arrKeyPoint;
    std::vector<ExtStripBatch> m_batches;
    CBaseLayer* m_pLayer = nullptr;
    _VPointF3 m_origin = {0.0f, 0.0f, 0.0f};
    _tavmo_vi::RenderStates m_lineStates;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_mvpUniform;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_colorUniform;
};

// One dash as its two end points (z 0).
struct ExtDash {
    _VPointF3 p1;
    _VPointF3 p2;
};

// Dash placement over points with runs breaking at runStarts (indices of
// first points of later runs; a run starting at 1 is no break) for dash
// length q > 0: the dashes in order, and for each run break the index of its
// first dash point (2 per dash) mapped to the run's number (1-based). At
// most maxDashes dashes are placed.
void PlaceDashes(const CVArray<_VPoint3>& points, const CVArray<int>& runStarts, float q, std::vector<ExtDash>& dashes,
                 std::vector<std::pair<int, int>>& runBreaks, size_t maxDashes);

class CDashLine final : public CLine {
public:
    // Dashes a line keeps at most; more are left out with a log line.
    static constexpr size_t kMaxDashes = 1u << 20;
    // Dashes per batch: the origin and four vertices per dash stay below 65,536.
    static constexpr int kDashesPerBatch = (kMaxBatchVertices - 1) / 4;

    CDashLine() = default;
    ~CDashLine() = default;

    using CLine::SetData;
    // Appends one element. continueRun 0 starts a new run at startDistance;
    // totalLength is the route length the progress is divided by. A dash
    // length that is 0, negative or not finite skips the element.
    void SetData(CGeoElement3D& element, CBaseLayer* layer, int continueRun, double startDistance,
                 double totalLength);
    void GenerateTriangleVertex() override;
    using CLine::DrawTriangle;
    // Draws the dashes whose progress is at most progress.
    virtual void DrawTriangle(CBaseLayer* layer, CMapStatus& status, float progress);
    void Clear() override;

    const tagExtLayerDrawKey& DashKey() const { return m_dashKey; }
    double TotalLength() const { return m_dTotalLength; }
    // Progress of every vertex of the batches, in order (tests read it).
    const std::vector<float>& Progress() const { return m_progress; }
    // Dashes of the last generation.
    size_t DashCount() const { return m_nDashes; }

private:
    tagExtLayerDrawKey m_dashKey;
    CVArray<double> m_arrRunDistance;
    double m_dTotalLength = 1.0;
    _tavmo_vi::RenderStates m_dashStates;
    std::vector<float> m_progress;
    size_t m_nDashes = 0;
};

}  // namespace _tavmo_framework
