// ExtLineDrawObj: the polyline elements of one extension data set as GPU
// strips (plain, textured, connected runs and, through its CDashLine, dashed
// lines), drawn up to a fraction of their length, one element highlighted,
// and the position and heading at a fraction of the route for markers.
//
// Units: element points are integer map units; the scale argument is
// 2^(18 - level) map units per pixel. Headings are degrees clockwise from
// north (north is 360). Accumulated lengths become fractions 0..1 once the
// object is complete. Strips are uploaded in batches of at most 65,535
// vertices; draw keys count indices in one running index space.
//
// Threads: the calculation operations on the loading side while the data
// set is built, the draw and query operations on the GL thread while it is
// shown; the layer's buffers keep the two apart and the object takes no
// lock. The layer is not owned and must outlive the object.
#pragma once

#include <memory>
#include <vector>

#include "app/map/basemap/extension/DrawBase.h"
#include "app/map/basemap/extension/ExtDraw.h"
#include "app/map/basemap/extension/ExtDrawKey.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/GeoElement.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class ExtDrawObj {
public:
    ExtDrawObj() = default;
    ExtDrawObj(const ExtDrawObj&) = delete;
    ExtDrawObj& operator=(const ExtDrawObj&) = delete;
    virtual ~ExtDrawObj() = default;
    virtual void Draw(CMapStatus& status, float fraction) = 0;
    virtual void SetBaseLayer(CBaseLayer* layer) { m_pLayer = layer; }

protected:
    CBaseLayer* m_pLayer = nullptr;
};

// Five-point quadratic smoothing of x and y (end formulas at both ends);
// four or fewer points are copied. out is resized to in's size.
void CurveSmooth(const std::vector<_VPointF3>& in, std::vector<_VPointF3>& out);

class ExtLineDrawObj : public ExtDrawObj {
public:
    // Indices per draw call of one key.
    static constexpr int kChunkIndices = 30000;
    // Points of a densified pair: those further apart than this in x or y.
    static constexpr int kDensifyDistance = 300000;

    ExtLineDrawObj();
    ~ExtLineDrawObj() override;

    void SetBaseLayer(CBaseLayer* layer) override;
    // Frees the building data and the dash line; what drawing needs stays.
    void Release();

    // The full path (taken from points by exchange) and the simplified,
    // smoothed path for markers; tolerance in map units.
    void SetShapePoint(CVArray<_VPointF3>& points, float tolerance);
    // An element whose parts each start with an origin followed by offsets.
    void CalculateLine(CGeoElement3D& element, float scale);
    // An element of a connected run, or a plain strip built at once.
    void CalculateConnectLine(CGeoElement3D& element, float scale, int& newLine, int& dashMode, int continues,
                              float startLength);
    void SetDashLineData(CMapStatus& status, CGeoElement3D& element, int continueRun, double startDistance,
                         double totalLength);
    void GenerateDash();
    // Builds what the run still holds, normalises the lengths and uploads.
    void CalculateAll(int dashMode, float unused);
    void SetStartLength(float v) { m_fStartLength = v; }
    void SetEndLength(float v) { m_fEndLength = v; }
    CVArray<_VPoint3>& GetLineArray() { return m_arrLine; }
    float GetTextureLen() const { return m_fTextureLength; }
    float GetLineWidth() const { return m_fLineWidth; }

    // Draws the keys up to fraction; with highlighted, only its keys with
    // its focus look.
    void DrawLineElement(CMapStatus& status, const CGeoElement3D* highlighted, float fraction);
    void Draw(CMapStatus& status, float fraction) override;
    // Position and heading (degrees) at fraction of the smoothed path;
    // nothing written without a path.
    void GetCurrentPoint(float fraction, _VDPoint3& position, float& heading) const;
    // Position at fraction of the full path; 0 with fewer than two points.
    int GetPathPoint(float fraction, _VDPoint3& position) const;

    // What the object holds (tests and the benchmark read it).
    const CVArray<tagExtLayerDrawKey>& Keys() const { return m_arrDrawKey; }
    const ExtStripBuilder& Strips() const { return m_builder; }
    const std::vector<ExtStripBatch>& Batches() const { return m_batches; }
    const std::vector<_VPointF3>& SmoothedPath() const { return m_smoothed; }
    const std::vector<float>& Headings() const { return m_headings; }
    const CVArray<_VPointF3>& FullPath() const { return m_arrFullPath; }
    CDashLine* DashLine() { return m_pDashLine; }
    int KeyedIndexTotal() const { return m_nKeyedIndices; }

private:
    // Builds the collected run (repeat builder in dash mode 1, else fixed,
    // by sections when there are any) and empties it.
    void BuildCollected(int dashMode, bool final);
    // Inserts points between far-apart pairs of part (scale below 10).
    static void Densify(CVArray<_VPoint3>& part);
    void AppendKey(const float colour[4], const CVString& record, const CVString& texture, const CVString& focus,
                   const CVString& overlay, int count, int elementId);

    CDashLine* m_pDashLine = nullptr;
    int m_bNormalised = 0;
    float m_fStartLength = 0.0f;
    float m_fEndLength = 1.0f;
    CVArray<float> m_arrSectionStart;
    CVArray<tagExtLayerDrawKey> m_arrDrawKey;
    std::vector<_VPointF3> m_smoothed;
    std::vector<float> m_smoothedLengths;
    std::vector<float> m_headings;  // radians clockwise from north
    CVArray<_VPointF3> m_arrFullPath;
    CVArray<float> m_arrFullLengths;
    float m_fUnused = 0.0f;
    float m_fFullLength = 0.0f;
    float m_fSmoothedLength = 0.0f;
    CVArray<_VPoint3> m_arrLine;
    float m_fLineWidth = 0.0f;
    float m_fTextureLength = 0.0f;
    int m_nKeyedIndices = 0;
    int m_nRunGlobal = 0;  // keyed index total where the collected run begins
    CVArray<int> m_arrSectionEnd;
    CVArray<float> m_arrSectionWidth;
    CVArray<_VPoint3> m_arrKeyOrigin;
    ExtStripBuilder m_builder;
    std::vector<ExtStripBatch> m_batches;
    _tavmo_vi::RenderStates m_states;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_vertexUniform;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_fragmentUniform;
};

}  // namespace _tavmo_framework
