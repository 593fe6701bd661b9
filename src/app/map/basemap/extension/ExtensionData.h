// CExtensionData: one buffer of what an extension layer draws. SetData reads
// the layer's data bundle (native keys, a "render_json" text or a "traffic"
// text) into source elements, then builds the drawn elements for the map
// level (point reduction, Bezier smoothing), one line object for every line,
// one surface object per surface part, the surface border strips and a copy
// of the line strip.
//
// Units: element points are hundredths of a map unit; drawn elements, strips
// and objects are in map units. Levels are rounded half away from zero.
//
// Threads: no lock of its own. The layer fills one buffer on its loading
// thread (under its data control's lock) while its GL thread draws another;
// the layer is not owned and must outlive the buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/map/basemap/drawobj/PoiMarkObj.h"
#include "app/map/basemap/drawobj/SurfaceDrawObj.h"
#include "app/map/basemap/extension/ExtLineDrawObj.h"
#include "app/map/basemap/extension/ExtText.h"
#include "app/map/basemap/extension/MoveAnimation.h"
#include "app/map/basemap/extension/TrafficData.h"
#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/layer/GeoElement.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/style/StyleExtension.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class CExtensionLayer;


// One border strip key: colour, texture names, its index range, element id.
struct tagExtBorderKey {
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    CVString strTexture;
    CVString strTexture2;
    int nFirstIndex = 0;
    int nIndexCount = 0;
    int nElementId = 0;
};

class CExtensionData : public CBaseLayerData {
public:
    // Largest text a bundle may hand over ("render_json", "traffic"), in characters.
    static constexpr int kMaxTextLength = kMaxBundleTextLength;

    CExtensionData();
    ~CExtensionData() override;
    CExtensionData(const CExtensionData&) = delete;
    CExtensionData& operator=(const CExtensionData&) = delete;

    // Binds the buffer (and its traffic) to layer; finds the layer's route
    // animation when it is an extension layer.
    void Init(CBaseLayer* layer);
    CDataset3D& GetData() { return m_computed; }
    const tagDataset& Source() const { return m_source; }

    // Reads bundle and computes it for status. 1 when a form was read; 0 when
    // a text did not convert or parse or a "dataset" item was bad: nothing
    // is then kept and nothing computed.
    int SetData(CVBundle& bundle, CMapStatus& status);
    void CalculateGeoElement(CMapStatus& status);
    void CalculateRoute(CMapStatus& status);
    void DrawTraffic(CMapStatus& status, DRAW_TYPE type);
    void Release() override;

    void SmoothData(CMapStatus& status);
    void BezierSoomthLine(CMapStatus& status, int bezierKind);
    void CalculateDrawObj(CMapStatus& status);

    // Takes the source data of other (elements, car, indoor flag, traffic
    // roads) and computes them for status; the layer's level rebuild.
    void RebuildFrom(const CExtensionData& other, CMapStatus& status);

    // What the buffer holds (the layer, tests, the benchmark).
    int SmoothLevel() const { return m_nSmoothLevel; }
    int NewDataFlag() const { return m_nNewData; }
    void SetNewDataFlag(int v) { m_nNewData = v; }
    int IsIndoor() const { return m_nIndoor; }
    uint64_t CarId() const { return m_carId; }
    int CarStatus() const { return m_nCarStatus; }
    TrafficData& Traffic() { return m_traffic; }
    const CVArray<ExtLineDrawObj*>& LineObjects() const { return m_arrLineObj; }
    const CVArray<CSurfaceDrawObj*>& SurfaceObjects() const { return m_arrSurfaceObj; }
    const CVArray<tagExtBorderKey>& BorderKeys() const { return m_arrBorderKey; }
    const _tavmo_vi::vi_map::IndexArray& BorderIndices() const { return m_arrBorderIndex; }
    const _tavmo_vi::vi_map::VertexArray& LineVertices() const { return m_arrLineVertex; }
    const CVArray<tagExtLayerDrawKey>& LineKeys() const { return m_arrLineKey; }
    // The copied line strip's triangle indices and texture coordinates (two per vertex).
    const _tavmo_vi::vi_map::IndexArray& LineIndices() const { return m_arrLineIndex; }
    const _tavmo_vi::vi_map::FloatArray& LineTexCoords() const { return m_arrTexCoord; }
    // The marks of the point elements, one per point, in element order.
    const std::vector<std::shared_ptr<CPoiMarkObj>>& Marks() const { return m_marks; }
    // Draws the marks (the GL thread), the quads of one texture together.
    void DrawMarks(CMapStatus& status);
    // The moving marks of the bundle, shared with a buffer rebuilt from this one.
    const PointMoveList& PointMoves() const { return m_pointMoves; }
    const TrackMoveList& TrackMoves() const { return m_trackMoves; }

    // Largest path of a point move, in points.
    static constexpr int kMaxMovePoints = 65536;
    // One point move or track move of an element ("pointMove", "trackMove"),
    // as a JSON object or a bundle. A complete point move is started and
    // kept; anything else yields nothing.
    void GetJsonPointMovePara(const cJSON* item);
    void GetBundlePointMovePara(const CVBundle* item);
    void GetJsonTrackMovePara(const cJSON* item);
    void GetBundleTrackMovePara(const CVBundle* item);

private:
    bool ReadJson(const CVString& text);
    bool ReadTraffic(const CVString& text);
    void ReadNative(CVBundle& bundle);
    // One element from its keys; json marks the JSON form's defaults.
    // object: the item as JSON (JSON form), for its moves.
    void ReadElement(const CVBundle& item, bool json, const cJSON* object, CVArray<CGeoElement>& out);
    // Fills, measures, marks, starts and keeps a point move.
    void KeepPointMove(std::shared_ptr<PointMoveAnimationPara> move);
    // Stops the point moves and empties both move lists.
    void ReleaseMoves();
    void PutGeoPointToExtPoi(CGeoElement& element, CMapStatus& status);
    // The mark of a point element at point at (hundredths of a map unit);
    // with a layer, its icon and text registered there.
    std::shared_ptr<CPoiMarkObj> MakePointMark(const Attribute& attr, const _VPoint& at, int level);
    void CalculateSurface(CGeoElement3D& element, float zoom);
    void CalculateCurrentSurface(CGeoElement3D& element, float zoom, CMapStatus& status);
    void SurfaceWithColour(CGeoElement3D& element, float zoom, const uint32_t* fill);
    void CalculateSurfaceBorder(CGeoElement3D& element, float zoom, _tavmo_vi::tagLineStyle* style);
    void CopyLineStrip(int dashMode);
    void ReleaseTexturesOf(const CGeoElement3D& element, bool icons);
    void DestroyDrawObjects();
    // Empties the surface and border strips, the route-texture polyline,
    // sections and screen points, clears the dash line and destroys the
    // draw objects.
    void EmptyGeometry();

    tagDataset m_source;
    CDataset3D m_computed;
    int m_nSmoothLevel = 0;
    int m_nNewData = 0;
    _tavmo_vi::vi_map::VertexArray m_arrLineVertex;
    _tavmo_vi::vi_map::IndexArray m_arrLineIndex;
    CVArray<tagExtLayerDrawKey> m_arrLineKey;
    _tavmo_vi::vi_map::VertexArray m_arrBorderVertex;
    _tavmo_vi::vi_map::IndexArray m_arrBorderIndex;
    CVArray<_VPoint3> m_arrBorderFirst;
    CVArray<tagExtBorderKey> m_arrBorderKey;
    _tavmo_vi::vi_map::VertexArray m_arrFillVertex;
    _tavmo_vi::vi_map::IndexArray m_arrFillIndex;
    CVArray<_VPoint3> m_arrFillFirst;
    CVArray<int> m_arrSurfaceType;
    _tavmo_vi::vi_map::FloatArray m_arrTexCoord;
    CVArray<_VPoint3> m_arrRoutePolyline;
    float m_fRouteWidth = 0.0f;
    float m_fTextureLength = 0.0f;
    float m_fSpare = 0.0f;
    uint64_t m_carId = 0;
    int m_nCarStatus = 0;
    CVArray<_VPointF2> m_arrScreenPoint;
    _VDPoint3 m_work[3] = {};
    int m_nIndoor = 0;
    CVArray<int> m_arrSectionEnd;
    CVArray<float> m_arrSectionWidth;
    CDashLine* m_pDashLine = nullptr;
    int m_nReset = 0;
    TrafficData m_traffic;
    CVArray<ExtLineDrawObj*> m_arrLineObj;  // owned
    CVArray<CSurfaceDrawObj*> m_arrSurfaceObj;  // owned
    // Shared with a buffer rebuilt from this one; a mark is destroyed by the
    // thread that drops its last holder (its references go back under the
    // layer's group lock).
    std::vector<std::shared_ptr<CPoiMarkObj>> m_marks;
    CPoiMarkBatch m_markBatch;  // the GL thread's
    PointMoveList m_pointMoves;
    TrackMoveList m_trackMoves;
    CExtensionLayer* m_pExtLayer = nullptr;  // the owner, when it is an extension layer
};

}  // namespace _tavmo_framework
