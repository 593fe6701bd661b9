// CRouteIconLayer: what lies along the planned routes of the car-navigation
// view: camera, construction, traffic-light, entrance and exit icons and the
// traffic incidents with their breathing highlight. The layer is an
// extension of the POI mark layer's label pass: CaluateMask asks the host for
// the layer data, places every icon against the view's collision control and
// the shared label masker into the ready CRouteIconData, and marks a swap.
// Draw shows icons in passes 2 (under the route's labels) and 3 (over-route
// icons, each pixel painted once through the stencil); a tap answers the
// nearest clickable icon.
//
// Host callbacks: the reply's handles "cb" and "statcb" are looked up in
// CVHostCallbacks (family "routeicon") and called after the pass with none of
// the layer's locks held; other handles are ignored.
//
// Units: icon positions in hundredths of a world unit; rectangles in screen
// pixels.
// Threads: CaluateMask and ClearLayer on "Map-runloop"; Draw on the GL
// thread; GetNearlyObjID on the click's thread; SetGuideArrowShape any. The
// data control's mutex, the layer mutex and the incident mutex are never
// held together.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/navi/NaviShapes.h"
#include "app/map/basemap/vpoimarklayer/ArcMark.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMem.h"

class CLableMasker;
class CRouteIconLayer;
class CoordinateTranslator;
struct tagMapDisFontStyle;
namespace _tavmo_vi {
namespace vi_map {
class CTextureRenderer;
}
}  // namespace _tavmo_vi

// The data callback's layer side, shared by the route layers.
class IVRouteLayerInterface : public CBaseLayer {
public:
    void SetFocus(unsigned int, int, CVBundle&) override {}
    void SetDataCallBackFunc(VLayerDataCallback callback) override {
        dataCallback.store(callback, std::memory_order_release);
    }

protected:
    std::atomic<VLayerDataCallback> dataCallback{nullptr};
};

class IVRouteIconLayerInterface : public IVRouteLayerInterface {
public:
    virtual void SetGuideArrowShape(const std::vector<_VPoint3>&) {}
};

// One placed icon.
struct RouteIcon {
    CVString imageKey;
    int styleId = 0;
    _VPoint3 position{0, 0, 0};
    unsigned int tag = 0xFFFFFFFFu;
    unsigned long long uid = 0;
    float scale = 1.0f;
    CVString text;
    int overRoute = 0;
    int alwaysShow = 1;
    int clickable = 0;
};

// Same icon: style, tag and position agree (uid takes no part).
bool SameIconPred(const RouteIcon& a, int styleId, unsigned int tag, const _VPoint3& position);

struct TrafficIncident {
    int d = 0;
    int breathing = 0;
    _VPoint3 position{0, 0, 0};
    unsigned long long uid = 0;
    int vt = 0;
    int styleId = 0;
    int l = 0;
    int tw = 0;
    int t = 0;
    int routeRelation = 0;
    int routeIndex = -1;
    float scale = 1.0f;
    int jamIndex = -1;
    int jamVersion = 0;
    int click = 0;
    CVString routeMD5;
    int explain = 0;
    int passed = 0;
    int truck = 0;
    int clickable = 0;
    CVString panoUrl;
    CVString routeName;
    CVString desc;
};

struct RouteUgcBreathIcon {
    CVString imageKey;
    int styleId = 713;
    _VPoint3 position{0, 0, 0};
    int d = 0;
    unsigned long long uid = 0;
};

// What one pass tells the host once the layer's locks are gone: the ids of
// incidents shown for the first time, and the first on-route incident.
struct RouteIconReports {
    _tavmo_framework::VVector<unsigned long long> shown;
    bool hasFirst = false;
    long long first = 0;
};

// One icon's placement arguments.
struct IconPlacement {
    unsigned long long uid = 0;
    _VPoint3 position{0, 0, 0};
    unsigned int tag = 0xFFFFFFFFu;
    int styleId = 0;
    unsigned int priority = 0;
    int routeRelation = 1;
    float scale = 1.0f;
    int anchorBottom = 0;
    int skipRouteTest = 0;
    CVString text;
    int alwaysShow = 1;
    int clickable = 0;
};

// The road names along the routes, parsed from the reply and kept while its
// "version" holds. Shapes in hundredths of a world unit.
struct RouteNameCache {
    struct Name {
        int routeIndex = 0;
        CVString text;
        int startIndex = 0;
        int endIndex = 0;
        int pathLevel = 0;  // level path was built for; 0: none
        float length = 0.0f;
        CVRect bounds;
        bool boundsKnown = false;  // a straight road's bounds are empty yet known
        std::vector<_VPoint3> path;  // the stretch, from its far end back
    };
    static constexpr int kMaxRoutes = 32;
    int version = 0;
    std::vector<std::vector<_VPoint3>> shapes;
    std::vector<std::vector<Name>> names;
    int smoothLevel = 0;
    std::vector<std::vector<_VPoint3>> smoothedShapes;
    std::vector<std::vector<int>> smoothedIndices;
};

// Texts by length, then by their code units: most look-ups of arc keys and
// road names decide on the lengths, the rest compare whole buffers.
struct ByLengthThenUnits {
    bool operator()(const CVString& a, const CVString& b) const {
        const int na = a.GetLength(), nb = b.GetLength();
        if (na != nb) return na < nb;
        return na > 0 && std::memcmp(a.GetCStr(), b.GetCStr(), static_cast<size_t>(na) * sizeof(unsigned short)) < 0;
    }
};
// Route-name arcs by key ("route_start_" and the font key of the text).
using RouteNameArcs = std::map<CVString, _tavmo_framework::sArcMark, ByLengthThenUnits>;
// A position on a polyline: segment s (from 1) and fraction t.
using RoutePosition = std::pair<int, float>;
using ScreenPolyline = std::vector<_VPointF2>;

// One jam along the routes: its road pieces, each a line style and a shape
// (hundredths of a map unit).
struct TrafficJamRoad {
    struct RoadInfo {
        int type = 0;
        CComplexPt shape;
    };
    unsigned long long id = 0;
    std::vector<RoadInfo> roads;
};

// One jam's band on the GPU: positions relative to origin (map units),
// texture coordinates and triangle indices of indexType (16 or 32 bits).
struct TrafficJamRoadDrawInfo {
    std::shared_ptr<_tavmo_vi::VertexBuffer> texCoordBuffer;
    std::shared_ptr<_tavmo_vi::VertexBuffer> indexBuffer;
    std::shared_ptr<_tavmo_vi::VertexBuffer> positionBuffer;
    float origin[3] = {0.0f, 0.0f, 0.0f};
    _tavmo_vi::IndexType indexType = _tavmo_vi::eIndexUInt16;
};

using JamIndexArray32 = CVArray<unsigned int, unsigned int>;

// The host's lead point ("lead_point"): a named place kept in sight.
struct LeadPointInfo {
    CVString name;
    _VPoint3 carPosition{0, 0, 0};
    _VPoint3 position{0, 0, 0};
    int showLabel = 0;
};

// The lead point's three marks; each key holds one reference while set.
// The font is a copy of the style's record.
struct LeadPointName {
    CVString textureKey;
    tagMapDisFontStyle fontStyle;
    CVString name;
    _VPoint3 position{0, 0, 0};
};
struct LeadPointPopup {
    CVString imageKey;
    int styleId = 0;
    _VPoint3 position{0, 0, 0};
};
// corner: 0 upper right, 1 upper left, 2 lower left, 3 lower right of the anchor.
struct LeadPointLabel {
    CVString bubbleKey;
    int bubbleStyleId = 0;
    CVString iconKey;
    int iconStyleId = 0;
    CVString textKey;
    tagMapDisFontStyle fontStyle;
    CVString name;
    int anchorX = 0, anchorY = 0;
    int corner = 0;
};

// A destination name from "dn" (position in hundredths of a world unit).
struct DestNameInfo {
    _VPoint3 position{0, 0, 0};
    CVString name;
    int shifted = 0;  // no key sets it: 0
};

// A placed destination name; holds one reference on textureKey. side: 0
// right of the point, 1 left (navigation mode 1: 0, below the point).
struct DestNameDrawInfo {
    int fontId = 61180;
    CVString textureKey;
    CVString name;
    int side = 0;
    int level = 0;
    _VPoint3 position{0, 0, 0};
    int shifted = 0;
};

// One data buffer of the layer.
class CRouteIconData : public CBaseLayerData {
public:
    ~CRouteIconData() override;
    void Release() override;

    // Fills this (emptied) buffer; previousIcons are the shown buffer's.
    void SetData(CMapStatus& status, CVBundle& reply, int currentRoute, int highlightRoute,
                 const _tavmo_framework::VVector<TrafficIncident>& incidents,
                 const _tavmo_framework::VVector<_VPoint3>& entrances, const _tavmo_framework::VVector<_VPoint3>& exits,
                 CLableMasker* masker, const _tavmo_framework::VVector<RouteIcon>& previousIcons,
                 const std::vector<_VPoint3>& guideArrowShape, RouteIconReports& reports,
                 RouteNameCache* routeNames = nullptr, const RouteNameArcs* previousArcs = nullptr);

    // 1 when placed. TryInherit takes no clearance.
    int PutIcon(CMapStatus& status, const IconPlacement& p, CLableMasker* masker);
    int TryInherit(CMapStatus& status, const IconPlacement& p, CLableMasker* masker);

    void SetTrafficIncidentIconData(CMapStatus& status, const _tavmo_framework::VVector<TrafficIncident>& incidents,
                                    CLableMasker* masker, const _tavmo_framework::VVector<RouteIcon>& previousIcons,
                                    RouteIconReports& reports);
    void SetCameraIconData(CMapStatus& status, const CVArray<CVBundle>* cameras, int& remaining, CLableMasker* masker,
                           const _tavmo_framework::VVector<RouteIcon>& previousIcons);
    void SetConstructionIconData(CMapStatus& status, const CVArray<CVBundle>* sites, int& remaining,
                                 CLableMasker* masker, const _tavmo_framework::VVector<RouteIcon>& previousIcons);
    void SetTrafficLightIconData(CMapStatus& status, const CVBundle& reply, int& remaining, CLableMasker* masker,
                                 const _tavmo_framework::VVector<RouteIcon>& previousIcons);
    void SetEntranceExitIconData(CMapStatus& status, const _tavmo_framework::VVector<_VPoint3>& entrances,
                                 const _tavmo_framework::VVector<_VPoint3>& exits, CLableMasker* masker,
                                 const _tavmo_framework::VVector<RouteIcon>& previousIcons);
    void MaskGuideArrow(CMapStatus& status, const std::vector<_VPoint3>& shape, CLableMasker* masker);
    int PutUgcBreathIcon(CMapStatus& status, const TrafficIncident& incident);

    // ---- road names (glyphs in screen pixels; labelArea is half-open, as
    // CVRect::PtInRect, and a glyph box lies in it when its edges do)
    // Returns the number of routes.
    int SetRouteNameData(CMapStatus& status, RouteNameCache& cache, const RouteNameArcs& previousArcs);
    static void SmoothMRouteShape(const CMapStatus& status, RouteNameCache& cache);
    void CalculateRouteName(CMapStatus& status, int routeIndex, int emphasized, RouteNameCache& cache,
                            const RouteNameArcs& previousArcs);
    static int RouteNameInScreen(const std::vector<_VPoint3>& shape, RouteNameCache::Name& name, const CVRect& area);
    static int RouteNameTooShort(const CMapStatus& status, const std::vector<_VPoint3>& shape,
                                 RouteNameCache::Name& name, const tagMapDisFontStyle* style);
    static void UpdateRouteNameShapeCache(RouteNameCache::Name& name, int level, const tagMapDisFontStyle* style,
                                          const std::vector<_VPoint3>& shape, const std::vector<_VPoint3>& smoothed,
                                          const std::vector<int>& smoothedIndices);
    static RoutePosition ProjectPointToSmoothedRoute(const _VPoint3& point, int shapeIndex,
                                                     const std::vector<_VPoint3>& smoothed,
                                                     const std::vector<int>& smoothedIndices);
    static RoutePosition StepForward(int s, float t, float d, const std::vector<_VPoint3>& polyline);
    static RoutePosition StepBackward(int s, float t, float d, const std::vector<_VPoint3>& polyline);
    std::vector<ScreenPolyline> ProjectRouteNameShape(CMapStatus& status, const std::vector<_VPoint3>& path);
    std::vector<ScreenPolyline> ClipRouteNameShapeSeg(const ScreenPolyline& polyline) const;
    std::vector<ScreenPolyline> ClipRouteNameShapeSegs(const std::vector<ScreenPolyline>& polylines) const;
    int CalculateRouteNameArc(CMapStatus& status, const RouteNameCache::Name& name, int styleId,
                              unsigned int priority, const RouteNameArcs& previousArcs, int emphasized);
    int InheritRouteNameArc(CMapStatus& status, const RouteNameCache::Name& name, int styleId,
                            unsigned int priority, const RouteNameArcs& previousArcs, int emphasized);
    virtual int CalculateArc(CMapStatus& status, _tavmo_framework::sArcMark& arc, const ScreenPolyline& polyline,
                             int emphasized, float minCosine);
    int InheritArc(CMapStatus& status, _tavmo_framework::sArcMark& arc, const _tavmo_framework::sArcMark& previous,
                   const ScreenPolyline& polyline, int emphasized);
    static float CharAngle(int i, float t, float h, const ScreenPolyline& polyline);
    int CheckEndBlankMask(CMapStatus& status, const _VPointF2& p, const _VPointF2& q, float size);
    static std::pair<_VPointF2, _VPointF2> ClipLine(_VPointF2 a, _VPointF2 b, const CVRect& r);
    // The arc key of a name in a font style.
    static CVString RouteNameKey(const RouteNameCache::Name& name, const tagMapDisFontStyle& style);
    // The same into key, its buffer reused when it holds enough; false
    // (key emptied) when no memory.
    static bool RouteNameKey(const RouteNameCache::Name& name, const tagMapDisFontStyle& style, CVString& key);
    // Glyph screen positions to world points relative to origin (the seam a
    // test makes fail); 1 when every point converted.
    virtual int GlyphsToWorld(CoordinateTranslator& translator, const ScreenPolyline& screen, _VPointF3 origin,
                              std::vector<_VPointF3>& world);

    // Rebuilds the jam bands and their keys (one key per shape part) for the
    // status; nothing without the owner layer or its render engine.
    void CalculJamRouteLine(CMapStatus& status, const _tavmo_framework::VVector<TrafficJamRoad>& jams);
    // The lead point's name, popup and edge label (navigation mode 1).
    void SetLeadPointData(CMapStatus& status, CVBundle& bundle, CLableMasker* masker);
    void SetLeadPointNameData(CMapStatus& status, LeadPointInfo& info, CLableMasker* masker);
    void SetLeadPointPopupData(CMapStatus& status, LeadPointInfo& info);
    void SetLeadPointLabelData(CMapStatus& status, LeadPointInfo& info);

    // Destination names: kept where the shown set placed them when it can,
    // else placed afresh.
    void SetDestNameData(CMapStatus& status, const _tavmo_framework::VVector<DestNameInfo>& names,
                         CLableMasker* masker, const std::vector<DestNameDrawInfo>& previous);
    int InheritDestName(CMapStatus& status, const std::vector<DestNameDrawInfo>& previous, CLableMasker* masker,
                        const DestNameInfo& info);
    int PutDestName(CMapStatus& status, CLableMasker* masker, const DestNameInfo& info);
    static CVString DestNameKey(const CMapStatus& status, int side, const DestNameInfo& info);

    // Half the band width at level, map units: the band is 8 px wide up to
    // level 10 and 0.8 x level px above.
    static float JamHalfWidth(float level);
    // Appends the textured band of the polyline: v grows by one per
    // textureLength, snapped back to the fraction snap at inner points that
    // land between snap and 1 - snap. 4N - 3 vertices and 12N - 18 indices
    // for N points into fresh arrays; nothing when the indices cannot hold
    // the vertices.
    static void CreatePolyLineTextrueFixedListSF(_tavmo_vi::vi_map::VertexArray& vertices,
                                                 _tavmo_vi::vi_map::FloatArray& texCoords,
                                                 _tavmo_vi::vi_map::IndexArray& indices, const _VPoint* points,
                                                 unsigned count, float textureLength, float halfWidth, float snap);
    static void CreatePolyLineTextrueFixedListSF(_tavmo_vi::vi_map::VertexArray& vertices,
                                                 _tavmo_vi::vi_map::FloatArray& texCoords, JamIndexArray32& indices,
                                                 const _VPoint* points, unsigned count, float textureLength,
                                                 float halfWidth, float snap);

    _tavmo_framework::VVector<RouteIcon> icons;
    _tavmo_framework::VVector<RouteIcon> dripIcons;
    _tavmo_framework::VVector<RouteUgcBreathIcon> breathIcons;
    int breathIconCounter = 0;
    int routeNameVersion = 0;
    CVRect labelArea;
    // One entry of each per jam with pieces, in jam order.
    std::vector<TrafficJamRoadDrawInfo> jamRoadDrawInfos;
    std::vector<std::vector<tagDrawKey>> jamDrawKeys;
    std::vector<DestNameDrawInfo> destNameDrawInfos;
    LeadPointName leadPointName;
    LeadPointPopup leadPointPopup;
    LeadPointLabel leadPointLabel;
    int currentRouteIndex = -1;
    int emphasizedRouteIndex = -1;
    CLableMasker* masker = nullptr;
    std::set<CVString, ByLengthThenUnits> placedRouteNames;
    RouteNameArcs routeNameArcs;

private:
    CRouteIconLayer* Owner() const;
    tagMapDisFontStyle* FontStyle(int styleId, float level) const;
    // Enters arc under key, which holds the texture reference just taken.
    void EnterArc(const CVString& key, const _tavmo_framework::sArcMark& arc);
    // Reserves the glyphs at screen (world conversion first: a failure
    // reserves nothing) and fills the arc's geometry.
    int CommitArc(CMapStatus& status, CoordinateTranslator& translator, _tavmo_framework::sArcMark& arc,
                  const ScreenPolyline& screen, const std::vector<float>& angles);
    // Glyph placement along polyline from (i, t); restarts only when
    // allowed; 1 with the positions and angles of every glyph.
    int FitGlyphs(CMapStatus& status, CoordinateTranslator& translator, const _tavmo_framework::sArcMark& arc,
                  const std::shared_ptr<_tavmo_vi::RenderEngine>& engine, const ScreenPolyline& polyline, int i,
                  float t, int emphasized, float minCosine, bool restarts, ScreenPolyline& screen,
                  std::vector<float>& angles);
    // Half the glyph box of size at p; 0 when there is none.
    static float GlyphHalf(const CoordinateTranslator& translator, const CMapStatus& status, float size,
                           const _VPointF2& p);
    // The glyph box of size at p: half size h and rectangle.
    static float GlyphBox(const CoordinateTranslator& translator, const CMapStatus& status, float size,
                          const _VPointF2& p, CVRect& rect);
    // A glyph box that lies in labelArea, is free and (emphasized 0) off the
    // emphasized route (engine: the caller's, taken once a name).
    int GlyphFree(CMapStatus& status, const CVRect& rect, int emphasized,
                  const std::shared_ptr<_tavmo_vi::RenderEngine>& engine);
    // The translator of the pass SetRouteNameData runs for status (one
    // camera copy a pass, not one a fit: the inherited pass's budget), else
    // one made in own.
    CoordinateTranslator& Translator(CMapStatus& status, const std::shared_ptr<_tavmo_vi::RenderEngine>& engine,
                                     std::optional<CoordinateTranslator>& own);
    CoordinateTranslator* m_passTranslator = nullptr;
    const CMapStatus* m_passStatus = nullptr;
    // Scratch of InheritRouteNameArc: an inherited pass allocates only its
    // arc copies.
    ScreenPolyline m_inheritScreen;
    std::vector<CVRect> m_glyphRects;  // and of CommitArc
    CVString m_inheritKey;
    // InheritRouteNameArc in the font style of its route.
    int InheritNameArc(CMapStatus& status, const RouteNameCache::Name& name, tagMapDisFontStyle& style,
                       unsigned int priority, const RouteNameArcs& previousArcs, int emphasized);
    // RouteNameTooShort with the level's 2^(18 - level), once a route.
    static float LevelScale(float level);
    static int TooShortAtScale(float scale, const std::vector<_VPoint3>& shape, RouteNameCache::Name& name,
                               const tagMapDisFontStyle* style);
    // Forced reservations of one name's glyph boxes, in order.
    void ReserveGlyphs(_tavmo_framework::CollisionControl& cc, const std::vector<CVRect>& rects, const CVString& key,
                       unsigned int priority);
    // CheckEndBlankMask with the pass's translator.
    int EndBlankFree(CMapStatus& status, const CoordinateTranslator& translator, const _VPointF2& p,
                     const _VPointF2& q, float size);
    // Inherits when previousIcons hold the icon, else puts it.
    int Place(CMapStatus& status, const IconPlacement& p, CLableMasker* masker,
              const _tavmo_framework::VVector<RouteIcon>& previousIcons);
    int PutOrInherit(CMapStatus& status, const IconPlacement& p, CLableMasker* masker, int clearance);
};

class CRouteIconLayer : public IVRouteIconLayerInterface {
public:
    static constexpr const char* kClassId = "tavmo_map_vrouteicon_0";
    static constexpr const char* kInterfaceId = "tavmo_map_vrouteicon_control";
    static constexpr const char* kCallbackFamily = "routeicon";
    // "re" beyond this many incidents is cut.
    static constexpr int kMaxIncidents = 1000;
    // Flat point lists beyond this many values are refused.
    static constexpr int kMaxFlatValues = 3 * 4096;
    // "jr" beyond this many jams, a jam beyond this many pieces and a jam
    // line beyond this many points are cut.
    static constexpr int kMaxJams = 256;
    static constexpr int kMaxJamPieces = 256;
    static constexpr int kMaxJamLinePoints = 1 << 18;

    CRouteIconLayer();
    ~CRouteIconLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus&) override { return 0; }
    using CBaseLayer::Req;
    int GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int radius) override;
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override;
    void SetGuideArrowShape(const std::vector<_VPoint3>& shape) override;
    int CaluateMask(CMapStatus& status, CLableMasker* masker, int force) override;
    void SubmitMask() override {}

    int NeedShow(const CMapStatus& status) const;
    static int FillReqParams(CVBundle& request, const CMapStatus& status, int version);
    int ParseRouteIndex(const CVBundle& reply);
    // Replaces the road-name cache on a new "version"; 0 when the reply's
    // route count is negative or above RouteNameCache::kMaxRoutes.
    int ParseMRouteNameData(CVBundle& reply);
    // One road-name arc (GL thread); unused: the layer passes 0.
    void DrawArc(_tavmo_framework::sArcMark* arc, CMapStatus& status, unsigned int unused);
    // The direction vote of an arc at rotation: the character drawn at each
    // glyph position (reversed when the winning quarter reads backwards);
    // returns the turn added to every glyph (0, -90, -180 or -270).
    static int ArcDrawOrder(const _tavmo_framework::sArcMark& arc, float rotation, std::vector<int>& characters);
    const RouteNameCache& RouteNames() const { return m_routeNameCache; }
    // Rebuilds the incidents from "re" (null: none), sorted "click" first.
    void ParseTrafficIncidents(const CVArray<CVBundle>* incidents);
    // One point per (x, y, z) triple; empty unless the count is a multiple of
    // 3 and every value fits an int.
    static void ParseFlatPoints(const CVArray<double>* values, _tavmo_framework::VVector<_VPoint3>& points);
    // Replaces the jams from "jr" (null: none); run loop.
    void ParseJamRouteInfos(const CVArray<CVBundle>* entries);
    const _tavmo_framework::VVector<TrafficJamRoad>& JamRoads() const { return m_jamRoads; }
    // Rebuilds the destination names from "dn" (null: none); run loop.
    void ParseDestName(CMapStatus& status, const CVBundle* dn);
    const _tavmo_framework::VVector<DestNameInfo>& DestNames() const { return m_destNames; }
    // The shown buffer of the pass in progress (run loop, during CaluateMask), else null.
    CRouteIconData* PassShown() const { return m_passShown; }

    void InitTexRenderStaus();
    // One textured quad of count corners (around the quad); corners and
    // texCoords are left as given.
    void DrawTexture(const std::shared_ptr<_tavmo_vi::RenderTexture>& texture, const _VPointF3* corners,
                     const _VPointF2* texCoords, int count, int alphaTest, bool stencil, const float* mvp);
    void DrawIcon(CMapStatus& status, const RouteIcon& icon, bool pass3);
    void DrawDrip(CMapStatus& status, const RouteIcon& icon);
    void DrawBreathIcon(CMapStatus& status, const _tavmo_framework::VVector<RouteUgcBreathIcon>& breathIcons);
    // The fade of the breathing highlight at tick (ms).
    static float BreathFactor(long long tick);
    // One jam band, each key with its line style's texture (pass 1).
    void DrawJamRouteLine(CMapStatus& status, const TrafficJamRoadDrawInfo& info, const std::vector<tagDrawKey>& keys);
    void DrawDestName(CMapStatus& status, const DestNameDrawInfo& info);
    void DrawLeadPointName(CMapStatus& status, LeadPointName const& name);
    void DrawLeadPointPopup(CMapStatus& status, LeadPointPopup const& popup);
    void DrawLeadPointLabel(CMapStatus& status, LeadPointLabel const& label);

    // Inspection.
    _tavmo_framework::VVector<TrafficIncident> Incidents();
    _tavmo_framework::VVector<_VPoint3> Entrances() const { return m_entrances; }
    _tavmo_framework::VVector<_VPoint3> Exits() const { return m_exits; }
    int CurrentRouteIndex() const { return m_currentRouteIndex; }
    int HighlightRouteIndex() const { return m_highlightRouteIndex; }
    std::vector<_VPoint3> GuideArrowShape();
    // The buffer Draw shows; GL thread.
    CRouteIconData* ShownData();
    int RenderReady() const { return m_renderReady; }

private:
    // Runs the host's request; 0 when it or a parse failed.
    int Request(CMapStatus& status, const void** cb, const void** statcb);
    void Report(const RouteIconReports& reports, const void* cb, const void* statcb);
    // What every icon of one view shares: the camera's viewport and
    // projection type, the world scale of the level, projection x view, and
    // that times the view's turn (rotation, tilt).
    struct IconView {
        float viewport[4];
        _tavmo_vi::ProjectionType type;
        double inverseScale = 1.0;  // 1 / 2^(18 - level)
        float viewProjection[16];
        float turned[16];
        // The screen point of the clip point c (x, y, z, w), as the camera's
        // world2Screen; false outside the depth range.
        bool ToScreen(const float* c, float& sx, float& sy) const;
    };
    // Render states and fragment uniforms of DrawTexture; false when the
    // uniforms cannot be made.
    bool BindStates(_tavmo_vi::RenderEngine& engine, _tavmo_vi::Render& render, const _tavmo_vi::RenderStates& states,
                    int alphaTest, bool stencil);
    static bool MakeIconView(const CMapStatus& status, _tavmo_vi::RenderEngine& engine, IconView& view);
    // The MVP of a quad facing the viewer at position; false off screen.
    bool ModelAt(CMapStatus& status, const _VPoint3& position, float* mvp);
    // The group's entry under key with its texture made; null else. In an
    // icon run, *slot (when given) takes the entry's slot of the run's table
    // (-1: none).
    ImageTextrueRes* IconTexture(const CVString& key, int styleId, int* slot = nullptr);
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> TextureRenderer();

    CVMutex m_layerMutex;  // guards m_guideArrowShape
    _tavmo_framework::VVector<TrafficIncident> m_incidents;
    _tavmo_framework::VVector<_VPoint3> m_entrances;
    _tavmo_framework::VVector<_VPoint3> m_exits;
    _tavmo_framework::VVector<TrafficJamRoad> m_jamRoads;  // run loop; swapped in under m_incidentMutex
    _tavmo_framework::VVector<DestNameInfo> m_destNames;   // run loop; swapped in under m_incidentMutex
    CRouteIconData* m_passShown = nullptr;                 // run loop
    std::shared_ptr<_tavmo_vi::TextureSampler> m_jamSampler;  // GL thread
    tagMapDisIconStyle m_jamImage;                            // GL thread
    std::vector<_VPoint3> m_guideArrowShape;
    _tavmo_vi::RenderStates m_plainStates, m_plainStencilStates, m_alphaTestStates, m_alphaTestStencilStates;
    int m_renderReady = 0;  // GL thread
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_mvpUniforms, m_colorUniforms, m_alphaTestUniforms;
    CVMutex m_incidentMutex;  // guards m_incidents
    int m_currentRouteIndex = 0;
    int m_highlightRouteIndex = -1;
    RouteNameCache m_routeNameCache;  // run loop
    std::shared_ptr<_tavmo_vi::TextureSampler> m_sampler;  // GL thread
    _tavmo_vi::RenderMatrix m_model;                       // GL thread: one icon's model
    // GL thread, during a pass of Draw (which holds them).
    _tavmo_vi::RenderEngine* m_drawEngine = nullptr;
    _tavmo_vi::Render* m_drawRender = nullptr;
    const IconView* m_passView = nullptr;  // the view of the pass in progress
    // In an icon run of a pass, what DrawTexture last bound; forgotten when
    // anything else draws or makes a texture in between.
    struct IconBinding {
        bool run = false;
        const _tavmo_vi::RenderStates* states = nullptr;
        const _tavmo_vi::RenderTexture* texture = nullptr;
        void Forget() {
            states = nullptr;
            texture = nullptr;
        }
    };
    IconBinding m_bound;
    // In an icon run of a pass, the entries IconTexture found for the run's
    // keys (the icons' own strings), while the group's epoch stays where it
    // was when they were found: no entry left or lost its last reference.
    // Each with the flat quad last drawn of it and what it was made of.
    struct PassImages {
        static constexpr int kSize = 8;
        struct Quad {
            bool made = false;
            unsigned int sizes[4];  // width, height, texture width and height
            float scale;
            _VPointF3 corners[4];
            _VPointF2 texCoords[4];
        };
        bool run = false;
        unsigned int epoch = 0;
        int count = 0;
        const CVString* keys[kSize];
        ImageTextrueRes* entries[kSize];
        Quad quads[kSize];
        void Start(bool on) {
            run = on;
            count = 0;
        }
        // The slot's quad of res at scale, made again when either changed.
        const Quad& QuadAt(int slot, const ImageTextrueRes& res, float scale);
    };
    PassImages m_passImages;
    // Keys the GL thread added (text textures, highlights): one reference each.
    std::vector<CVString> m_textKeys;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> m_ownTextureRenderer;
    CVBundle m_reply;  // run loop: the reply of the pass
    // Set by ClearLayer: the GL thread empties its shown buffer first thing.
    std::atomic<int> m_releaseShown{0};
    CRouteIconData m_dataA;
    CRouteIconData m_dataB;
};
