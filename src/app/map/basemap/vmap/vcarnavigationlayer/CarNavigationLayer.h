// CZCarNavigationLayer: the main layer of the car-navigation view. It pulls
// the planned routes from the host through its data callback (Req, on the
// map run loop), keeps them as origin lists in hundredths of a world unit,
// builds drawable geometry per level key (RouteData, cached in routesCache:
// key 20 at every new version, other keys when a request first needs them)
// and hands a filled CZCarNavigationData to the GL thread through its data
// control, where Draw runs the three passes of the map frame.
//
// The factory serves "tavmo_map_vcarnavigationlayer_0" and
// "tavmo_minimap_vcarnavigationlayer_0"; a layer answers both control ids.
// Made under a "tavmo_minimap_" id it carries the minimap flag.
//
// Every new route version hands the shapes to the view's collision control
// (so label layers test against the routes); ClearLayer empties them.
//
// Threads: Req, ClearLayer and SetNaviCarPos on "Map-runloop"; Draw and
// InitRenderResources on the GL thread. The route model (origin lists,
// shape indices' owner, the cache's writer) belongs to the run loop; the
// cache, the start points and the shape indices are shared under their own
// mutexes, never held together; the data control's mutex is outermost. The
// host's callback, the collision control and the message bus are called
// with none of the layer's locks held. Flags read by both threads are
// atomics.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/basemap/layer/GeoElement.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNaviCarDrawObj.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationJams.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationRoute.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/GuideArrowData.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/TextureResCache.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VTempl.h"

class CZCarNavigationLayer;

// The speed number texture keys of one layer's data buffers, most recent
// first, at most kCapacity; each key holds one reference on the layer's image
// group. Any thread (own mutex; no call out under it).
class SpeedTextureKeys {
public:
    static constexpr int kCapacity = 20;
    bool Holds(const CVString& key) const;
    // key to the front (added when not held); when the list was full, the
    // last key leaves into evicted and true is returned.
    bool Touch(const CVString& key, CVString* evicted);
    // Empties the list; its keys, most recent first.
    std::vector<CVString> Take();
    std::vector<CVString> Keys() const;

private:
    mutable std::mutex m_mutex;
    std::vector<CVString> m_keys;
};

// One data buffer of the layer: what one request hands to the drawer.
class CZCarNavigationData : public CBaseLayerData {
public:
    ~CZCarNavigationData() override;
    // Takes the current route index and the point-style textures of the
    // car marks (397, 770 or 772 by the style variant, 403); 0.
    int SetData(int routeIndex, CVBundle& reply, CMapStatus& status, CVArray<_VPoint, _VPoint&>* startPoints,
                int redAbove);
    // Gives back the textures the buffer took (and the speed number
    // textures of the layer) and empties it.
    void Release() override;
    // The texture of the speed number "carspeed_<v>_red" above redAbove, else
    // "_blue" (v: speed as an int, 0 outside 0 ... 1000) is made or kept.
    void CreateCarLogoSpeedNumTextureRes(int redAbove);

    int currentRouteIndex = -1;
    int highlightRouteIndex = -1;
    int fastRouteIndex = -1;
    _tavmo_framework::RouteList routes;
    int routeVersion = 0;
    int drawEndReported = 0;
    double freeCarPosition[3] = {0.0, 0.0, 0.0};
    // The layer's guide arrow when the buffer was filled (null: none).
    _tavmo_framework::GuideArrowPtr guideArrow;
    // The car inputs of the reply's "carbundle" (GetNaviCarPositionData):
    // speed in km/h, the GPS flag, the speed limit and the hide and mode flags.
    double speed = 0.0;
    int gps = 1;
    float speedLimit = 99999.0f;
    int speedHide = 0;
    int compassHide = 0;
    int carHide = 0;
    int vdrMode = 0;
    int useIpoCar = 0;
    // Reads the car inputs of reply's "carbundle"; without one they stay.
    void GetNaviCarPositionData(CVBundle& reply);
    // The layer's speed number keys (set by the layer).
    SpeedTextureKeys* speedKeys = nullptr;

    // Guidance line: the reply's "guidanceline" element ("geo" of at most
    // kMaxGuidancePoints points) and its band geometry.
    static constexpr int kMaxGuidancePoints = 16384;
    void GetNaviGuidanceLineData(CVBundle& reply);
    void CalculateLine(CMapStatus& status);
    // Empties the four guidance geometry arrays.
    void ClearGuidanceGeometry();
    CDataset3D guidanceDataset;
    CVArray<_VPointF3, _VPointF3&> guidanceVertices;
    CVArray<float, float> guidanceTexCoords;
    CVArray<unsigned short, unsigned short> guidanceIndices;
    CVArray<tagDrawKey> guidanceDrawKeys;
    // The group key of the car-to-start texture this buffer took (GL thread,
    // at most once per fill; given back with the fill's textures).
    CVString carToStartKey;

    // The texture-group keys the last fill took, in order.
    const _tavmo_framework::VVector<CVString>& TextureKeys() const { return m_textureKeys; }

private:
    void ReleaseTextures();
    // The texture-group keys SetData referenced, each released once.
    _tavmo_framework::VVector<CVString> m_textureKeys;
};

class CZCarNavigationLayer : public IVCarNavigationInterface {
public:
    static constexpr const char* kClassId = "tavmo_map_vcarnavigationlayer_0";
    static constexpr const char* kMinimapClassId = "tavmo_minimap_vcarnavigationlayer_0";
    static constexpr const char* kInterfaceId = "tavmo_map_vcarnavigationlayer_control";
    static constexpr const char* kMinimapInterfaceId = "tavmo_minimap_vcarnavigationlayer_control";
    static constexpr const char* kMinimapPrefix = "tavmo_minimap_";
    // Replies announcing more routes than this are refused whole.
    static constexpr int kMaxRoutes = 16;
    // The message posted when a route animation ends or is skipped.
    static constexpr unsigned int kAnimationEndMessage = 789;

    CZCarNavigationLayer();
    ~CZCarNavigationLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    virtual VHRESULT QueryInstance(const CVString& iid, void** out);

    void Draw(CMapStatus& status, DRAW_TYPE pass) override;
    int Req(CMapStatus& status) override;
    using CBaseLayer::Req;
    void SetFocus(unsigned int, int, CVBundle&) override {}
    // A tap at point (world units): the car, a route or a jam of the
    // selected route; 1 with result filled ("navi" true), else 0 (result
    // untouched). Any thread.
    int GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int) override;
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override;
    void Show(int shown) override;
    void SetDataCallBackFunc(VLayerDataCallback callback) override;

    int GetNavigationLayerCarPosition(CMapStatus& status, _VPointF3& pos) override;
    int SetNaviCarPos(CMapStatus& status, int a, unsigned int b, CVBundle& bundle) override;
    int SetCarImageToMap(unsigned int width, unsigned int height, unsigned char* data, unsigned int length,
                         unsigned int format) override;
    void ClearCarImage() override;
    void SetAnimationGlobalSwitch(int on) override;
    // Gives back the textures of the style cache, then the car's.
    void ClearResCache() override;
    // The car (null when it could not be made).
    CNaviCarDrawObj* Car() { return m_car; }
    // Style ids as ready textures of this layer's image group.
    TextureResCache& TexCache() { return m_texCache; }

    // 1 when the point lies in r, edges included.
    virtual int PointInRect(const CVRect& r, const _VPoint& p);
    // The style of a passed route part: 803 for 660 and 1042, 1130 for
    // 1126, 651 else; styleId itself while "bgray" is off.
    int Unhighlight(int styleId) const;

    // 1 when the reply carried a new route version (the model was rebuilt).
    int ParseMRouteData(CMapStatus& status, CVBundle& reply);
    int UpdateMCurrentShapeIndices(CVBundle& bundle);
    // Caller holds the "CurrentShapeIndices" mutex.
    int UpdateCurrentShapeIndex(int route, int index);
    // Builds every route for the level key around origin into the cache.
    void CalculateMRoute(int levelKey, _VPointF3 origin);
    // One route's geometry; null only without memory.
    std::shared_ptr<_tavmo_framework::RouteData> CalculateRoute(
        int level, _VPointF3 origin, const _tavmo_framework::VVector<_VPoint3>& shape, const _tavmo_framework::VVector<int>& indices,
        const _tavmo_framework::VVector<_tavmo_framework::RouteSegmentStyle>& ranges);
    // Steps 9-11 of the geometry: the vertices of points and their payloads
    // (shape index, style) appended to route.
    static void EmitVertices(_tavmo_framework::RouteData& route, const _tavmo_framework::VVector<_VPointF3>& points,
                             const _tavmo_framework::VVector<std::pair<int, int>>& payloads);

    // Route styles. The table key: 1000 x mode, + 100 in mode 1 at night
    // (styleIndex), + 11 for the selected route.
    static int RouteTableKey(const CMapStatus& status, int selected);
    // The drawn style of style under the table key (unchanged without entry).
    int MapRouteStyle(int tableKey, int style) const;
    // The drawn style of a selected route's node mark (unchanged without entry).
    int MapNodeStyle(int style) const;
    // Builds route's vertex buffers for vertices first ... last at the
    // status's level, reaching half the stretch beyond last (GL thread); 0
    // when the stretch is not the route's or no buffer can be made.
    int BuildRouteBuffers(const CMapStatus& status, _tavmo_framework::RouteData& route, int first, int last);

    // Route drawing (GL thread): the selected route of data when
    // selectedPass is 1, the others when it is 0, once per draw type
    // (0 plain, 1 visible, 2 hidden).
    void DrawRoute(CZCarNavigationData* data, CMapStatus& status, int selectedPass, const std::vector<int>& types);
    // One route as textured strips, one call per style run.
    void DrawRoute(CMapStatus& status, const std::shared_ptr<_tavmo_framework::RouteData>& route, int selectedRoute,
                   const _tavmo_framework::VVector<int>& shapeIndices, float animationProgress,
                   const std::vector<int>& types);
    // One route's node marks as screen-facing quads of their image size; the
    // selected route's styles through the node table.
    void DrawRouteNode(CMapStatus& status, const std::shared_ptr<_tavmo_framework::RouteData>& route, int selectedRoute,
                       const std::vector<int>& types);
    // Whether the process's one line about an inconsistent selected route went out.
    static bool RouteFaultLogged();
    // The most vertices one strip call draws.
    static constexpr int kMaxRunVertices = 60000;

    // Route animation (GL thread). Advances the progress of routeCount routes,
    // selected growing first; 1 when the routes are drawn, 0 without routes
    // or with selected outside them.
    int RunRouteAnimation(CMapStatus& status, int routeCount, int selected);
    // Moves route's head to progress (0 ... 1) of its line; 0 for a null route.
    int InterpolateAnimationPoint(CMapStatus& status, const std::shared_ptr<_tavmo_framework::RouteData>& route,
                                  float progress);
    // Moves route's head to the car's pass point ((0, 0) without a car object).
    int ProjectPassPoint(const _tavmo_framework::VVector<int>& shapeIndices,
                         const std::shared_ptr<_tavmo_framework::RouteData>& route);
    // Puts the head pair between route vertices segment and segment + 1 at
    // fraction, moving only the pairs between the old and the new place; 0 for
    // a null route, a fraction outside [0, 1] or buffers that do not hold the
    // route's pairs.
    static int AdjustInterpolationPoint(const std::shared_ptr<_tavmo_framework::RouteData>& route, int segment,
                                        float fraction);
    // The segment and fraction at progress of route's line (clamped to its
    // buffered vertices).
    static void AnimationSegment(const _tavmo_framework::RouteData& route, float progress, int* segment,
                                 float* fraction);
    // The progress per route of the shown buffer (GL thread).
    const std::vector<float>& AnimationProgress() const { return m_routeAnimationProgress; }
    // The animation's timing: the selected route grows over kSelectedGrowMs,
    // the others over kOtherGrowMs after their delay; all end by kAnimationMs.
    static constexpr long long kSelectedGrowMs = 250;
    static constexpr long long kOtherGrowMs = 200;
    static constexpr long long kAnimationMs = 550;

    // The end of a route animation: disarms the trigger and posts 789 (0, 0).
    // Run loop, no lock held.
    void EndRouteAnimation();

    // The band of a two-point line (any other count: nothing): a lone
    // leading vertex when vertices is empty, then two vertex pairs with u
    // across, v = length / textureLength along, and two triangles.
    static void CreateCarToStartPointPolyLineTextrueFixedListSF(
        CVArray<_VPointF3, _VPointF3&>& vertices, CVArray<float, float>& texCoords,
        CVArray<unsigned short, unsigned short>& indices, const _VPointF3* points, unsigned int count,
        float textureLength, float width);

    // Pass 2 of navigation mode 1 (GL thread, inside Draw): the band from the
    // car to the current route's start in free mode, and the band from the
    // car to the guidance line's end; 1 when drawn.
    int DrawCarToRouteStartLine(CMapStatus status);
    int DrawStartToEndPointLine(CMapStatus status);
    // The car-to-start texture: this image of the layer's group, else point style 603.
    static constexpr const char* kCarToStartImage = "carnavi/route/car2setout.png";
    static constexpr int kCarToStartStyle = 603;

    // Inspection (any thread unless noted).
    int RouteVersion() const { return m_routeVersion.load(std::memory_order_acquire); }
    int CurrentRouteIndex() const { return m_currentRouteIndex.load(std::memory_order_acquire); }
    int HighlightRouteIndex() const { return m_highlightRouteIndex.load(std::memory_order_acquire); }
    int AnimationRunning() const { return m_routeAnimationRunning.load(std::memory_order_acquire); }
    int AnimationArmed() const { return m_routeAnimationArmed.load(std::memory_order_acquire); }
    int XRay() const { return m_xray.load(std::memory_order_acquire); }
    int FreeMode() const { return m_freeMode.load(std::memory_order_acquire); }
    float ReqLevel() const { return m_reqLevel; }
    // Run loop: the origin lists.
    const _tavmo_framework::VVector<_tavmo_framework::VVector<_VPoint3>>& OriginShapes() const { return m_originShapes; }
    const _tavmo_framework::VVector<_tavmo_framework::VVector<int>>& OriginIndices() const { return m_originIndices; }
    const _tavmo_framework::VVector<_tavmo_framework::VVector<_tavmo_framework::RouteSegmentStyle>>& OriginStyles() const {
        return m_originStyles;
    }
    const _tavmo_framework::VVector<_tavmo_framework::VVector<_tavmo_framework::RouteNodeStyle>>& OriginNodes() const {
        return m_originNodes;
    }
    // Copies under their mutexes.
    CVArray<_VPoint, _VPoint&> StartPoints(int route);
    _tavmo_framework::VVector<int> ShapeIndices(int route);
    std::vector<int> CachedKeys();
    _tavmo_framework::RouteList CachedRoutes(int key);
    // Runs of CalculateMRoute so far.
    int BuildCount() const { return m_buildCount.load(std::memory_order_acquire); }
    // GL thread: the shown buffer (null before the first switch).
    CZCarNavigationData* ShownData();
    int RenderReady() const { return m_renderReady; }
    // The render state sets, in the order of the table (GL thread).
    enum RenderSet {
        kRoutePlain, kRouteHidden, kRouteVisible,
        kArrowPlain, kArrowHidden, kArrowVisible,
        kShadowPlain, kShadowHidden, kShadowVisible,
        kNodePlain, kNodeHidden, kNodeVisible,
        kOverlay, kRenderSetCount
    };
    const _tavmo_vi::RenderStates& States(int set) const { return m_states[set]; }
    // The draw types of the last pass (GL thread): [0], or [1, 2] for x-ray.
    const std::vector<int>& LastDrawTypes() const { return m_lastDrawTypes; }

    // The speed number texture keys of the data buffers.
    SpeedTextureKeys& SpeedKeys() { return m_speedKeys; }

    // Guide arrow. The client's centre line (world units x 100) becomes the
    // current arrow; an empty list removes it at the next recomputation;
    // without memory the current arrow stays.
    void SetGuideArrowShape(const std::vector<_VPoint3>& points) override;
    // Run loop: the outline of the current arrow for the nearest integer
    // level, computed into a fresh record that replaces the current one
    // (unless a new shape came meanwhile); nothing in a mode other than 1.
    void CalculateGuideArrow(CMapStatus& status);
    // The outline of a smoothed centre line: two entries per segment of
    // 0.01 or more, a fan of joint copies stepping 15 degrees where the line
    // turns by more than 20.
    void SmoothGuideArrow(CMapStatus& status, const _tavmo_framework::VVector<_VPointF3>& points,
                          _tavmo_framework::VVector<_VPointF3>& positions, _tavmo_framework::VVector<_VPointF3>& normals);
    // The kept indices of shape (tolerance 1 world unit); the stride of the
    // first scan (1 below 1000 points, else the fast root of the count).
    static int SimplifyGuideArrowShape(const _tavmo_framework::VVector<_VPointF3>& shape,
                                       _tavmo_framework::VVector<int>& kept);
    // GL thread: rebuilds the strips when the level moved by 0.01 or more;
    // empties them in modes other than 1, at pre-finish or in the minimap.
    void CalculateGuideArrowSurfaces(CMapStatus& status, const _tavmo_framework::GuideArrowPtr& arrow);
    using Positions = _tavmo_framework::VVector<_VPointF3>;
    using Surface = _tavmo_framework::GuideArrowTextureSurface;
    // Each builder's strip takes reuse's buffers, rewritten in place, when
    // their sizes fit (reuse keeps none then), else new buffers.
    Surface CalculateGuideArrowTopSurface(CMapStatus& status, const Positions& p, const Positions& n,
                                          Surface* reuse = nullptr);
    Surface CalculateGuideArrowLeftSideSurface(CMapStatus& status, const Positions& p, const Positions& n,
                                               Surface* reuse = nullptr);
    Surface CalculateGuideArrowRightSideSurface(CMapStatus& status, const Positions& p, const Positions& n,
                                                Surface* reuse = nullptr);
    Surface CalculateGuideArrowBackSideSurface(CMapStatus& status, const Positions& p, const Positions& n,
                                               Surface* reuse = nullptr);
    Surface CalculateGuideArrowLeftArrowBackSideSurface(CMapStatus& status, const Positions& p, const Positions& n,
                                                        Surface* reuse = nullptr);
    Surface CalculateGuideArrowRightArrowBackSideSurface(CMapStatus& status, const Positions& p, const Positions& n,
                                                         Surface* reuse = nullptr);
    Surface CalculateGuideArrowLeftArrowSideSurface(CMapStatus& status, const Positions& p, const Positions& n,
                                                    Surface* reuse = nullptr);
    Surface CalculateGuideArrowRightArrowSideSurface(CMapStatus& status, const Positions& p, const Positions& n,
                                                     Surface* reuse = nullptr);
    Surface CalculateGuideArrowShadowSurface(CMapStatus& status, const Positions& p, const Positions& n,
                                             Surface* reuse = nullptr);
    // Draws one strip once per pass (shadow 1: the shadow's state set).
    void DrawGuideArrowTextureSurface(CMapStatus& status, const _VPointF3& origin, const Surface& surface,
                                      const std::vector<int>& types, unsigned stencil, int shadow);
    void DrawGuideArrow(CMapStatus& status, const _tavmo_framework::GuideArrowPtr& arrow, const std::vector<int>& types);
    void DrawGuideArrowShadows(CMapStatus& status, const _tavmo_framework::GuideArrowPtr& arrow,
                               const std::vector<int>& types);
    // The current arrow (a copy under "GuideArrowMutex").
    _tavmo_framework::GuideArrowPtr GuideArrow();
    // Outline computations so far.
    int GuideArrowOutlines() const { return m_guideArrowOutlines.load(std::memory_order_acquire); }

    // ---- clicks and the jam index (CarNavigationClick.cpp)
    using IVCarNavigationInterface::GetClickEvent;
    int GetClickEvent(const CMapStatus& status, const CVPoint& screenPoint, const CVPoint& worldPoint,
                      CVBundle& result);
    // One route (0 ... 2); the selected one answers through its jams only.
    int CheckEachRoadClickEvent(const _tavmo_framework::ClickRoutes& routes, const CMapStatus& status,
                                const CVPoint& worldPoint, unsigned int routeIndex, CVBundle& result);
    int CheckJamClickEvent(const _tavmo_framework::ClickRoutes& routes, const CMapStatus& status, int routeIndex,
                           CVRect& tolerance, int step, CVBundle& result);
    // Run loop: 1 when the bundle's index replaced the held one.
    int ParseMJamIndexData(CMapStatus& status, CVBundle& bundle);
    static constexpr int kMaxJamRoutes = 16;
    // Segments per box of the tap walk's blocks.
    static constexpr int kClickBlock = 64;
    // Fills the block boxes of route r from its start points (origin mutex held).
    void BuildClickBlocks(int r);
    // The shown buffer's route indices (any thread).
    _tavmo_framework::ClickRoutes ShownClickRoutes();
    // Copies under "LayerOriginDataMutex".
    int JamVersion();
    std::vector<CVString> RouteMD5s();
    std::vector<_tavmo_framework::RouteJamInfo> Jams(int route);
    // The event id codec (FcryptUidCodec_encode unless a test sets another).
    using UidEncoder = int (*)(char* out, int outSize, unsigned int first, unsigned int second);
    void SetUidEncoder(UidEncoder encoder) { m_uidEncoder.store(encoder, std::memory_order_release); }

    // ---- ambulance, forecast car and precision halo (CarNavigationMarks.cpp)
    // Run loop: the reply's "ambulance" (1 when present) and "fore_car".
    int ParseAmbulanceData(CMapStatus& status, CVBundle& reply);
    // 1 when the ambulance was placed on route (its distance along it).
    int ProjectAmbulancePoint(std::shared_ptr<_tavmo_framework::RouteData> route);
    int ParseRCFCarData(CMapStatus& status, CVBundle& reply);
    // GL thread, pass 2: 1 when drawn.
    int DrawAmbulance(CMapStatus& status);
    int DrawRCFCar(CMapStatus& status);
    int DrawPrecisionHalo(CMapStatus& status);
    // A text overlay nothing calls: request time, draw time and frame rate.
    int DrawTime(CMapStatus& status);
    // The local time as "YYYY-MM-DD hh:mm:ss.mmm".
    static CVString GetTimeString();
    // Heading in degrees of (dx, dy) by the fast arctangent.
    static float AmbulanceHeading(float dx, float dy);
    struct AmbulanceState {
        int style = 0;
        long long time = 0;  // ms of V_GetTimeMilliSecsLL; 0: none
        float position[3] = {0.0f, 0.0f, 0.0f};
        int startIndex = 0;
        int endIndex = 0;
        double speed = 0.0;
        double distance = -1.0;  // along the current route; below 0: not placed
    };
    AmbulanceState Ambulance();
    int ForecastCarValid() const { return m_forecastCarValid.load(std::memory_order_acquire); }
    // The route at the current index of the newest level key (null: none).
    std::shared_ptr<_tavmo_framework::RouteData> CurrentCachedRoute();
    // The radius (pixels) of the last halo drawn (GL thread).
    float LastHaloRadius() const { return m_lastHaloRadius; }

private:
    int GetDrawNavigationData(CMapStatus& status);
    // The loaded car-to-start texture of data, its group reference taken once.
    ImageTextrueRes* CarToStartTexture(CZCarNavigationData& data);
    // One auxiliary band under the overlay states: positions relative to the
    // map centre in world units, colour (r, g, b, 1) times the texture.
    int DrawAuxiliaryBand(const CMapStatus& status, const CVArray<_VPointF3, _VPointF3&>& vertices,
                          const CVArray<float, float>& texCoords,
                          const CVArray<unsigned short, unsigned short>& indices,
                          const std::shared_ptr<_tavmo_vi::RenderTexture>& texture, const float colour[3]);
    // One textured quad of half size (hw, hh) under the model matrix.
    void DrawMarkQuad(const ImageTextrueRes& res, float hw, float hh, bool wholeTexture);
    // The model matrix at world point (x, y, z) relative to the map centre,
    // turned to face the screen, then by turn degrees about z.
    void MarkModel(const CMapStatus& status, double x, double y, double z, float turn);
    void InitRouteStyleIDMap();
    void InitRenderResources();
    // Hands the origin shapes (empty: none) to the view's collision control.
    void PublishRouteShapes(bool empty);
    bool TrafficShown();
    static void PostAnimationEnd();
    // Version 0, indices -1, no origin lists (run loop).
    void ResetRouteModel();

    // Before the buffers: their destruction releases into it.
    SpeedTextureKeys m_speedKeys;
    CZCarNavigationData m_dataA;
    CZCarNavigationData m_dataB;
    CZCarNavigationData* m_drawData = nullptr;  // GL thread, during a pass
    // Set by ClearLayer: the GL thread releases its shown buffer first thing.
    std::atomic<int> m_releaseShown{0};
    // Guards m_routeStartPoints.
    CVMutex m_originMutex;
    CVArray<_VPoint, _VPoint&> m_routeStartPoints[3];
    // Per route the box of each kClickBlock segments of its start points
    // (block b: points b x kClickBlock ... (b + 1) x kClickBlock).
    std::vector<CVRect> m_routeBlockBoxes[3];
    float m_reqLevel = 0.0f;
    // Guards m_routesCache.
    CVMutex m_cacheMutex;
    std::map<int, _tavmo_framework::RouteList, std::less<int>,
             VSTLAllocator<std::pair<const int, _tavmo_framework::RouteList>>>
        m_routesCache;
    std::atomic<int> m_buildCount{0};
    std::atomic<int> m_freeMode{0};
    CVMutex m_guideArrowMutex;
    // Guarded by m_guideArrowMutex.
    _tavmo_framework::GuideArrowPtr m_guideArrow;
    std::atomic<int> m_guideArrowOutlines{0};
    // GL thread: the arrow's sampler (the default descriptor).
    std::shared_ptr<_tavmo_vi::TextureSampler> m_arrowSampler;
    std::atomic<int> m_routeVersion{0};
    std::atomic<int> m_currentRouteIndex{-1};
    std::atomic<int> m_highlightRouteIndex{-1};
    // Run loop only.
    _tavmo_framework::VVector<_tavmo_framework::VVector<_VPoint3>> m_originShapes;
    _tavmo_framework::VVector<_tavmo_framework::VVector<int>> m_originIndices;
    _tavmo_framework::VVector<_tavmo_framework::VVector<_tavmo_framework::RouteSegmentStyle>> m_originStyles;
    _tavmo_framework::VVector<_tavmo_framework::VVector<_tavmo_framework::RouteNodeStyle>> m_originNodes;
    // Guarded by m_originMutex (written on the run loop only).
    int m_jamVersion = 0;
    std::vector<CVString> m_routeMD5List;
    std::vector<std::vector<_tavmo_framework::RouteJamInfo>> m_routeJamList;
    std::atomic<UidEncoder> m_uidEncoder{&_tavmo_vi::FcryptUidCodec_encode};
    std::atomic<int> m_preFinish{0};
    int m_speedRedAbove = 500;
    // Guards m_currentShapeIndices.
    CVMutex m_shapeIndicesMutex;
    _tavmo_framework::VVector<_tavmo_framework::VVector<int>> m_currentShapeIndices;
    std::atomic<long long> m_routeAnimationStartTime{0};
    std::atomic<int> m_routeAnimationRunning{0};
    std::atomic<int> m_routeAnimationArmed{1};
    std::vector<float> m_routeAnimationProgress;  // GL thread
    // Filled once by the constructor, read only afterwards.
    std::map<int, std::map<int, int>> m_routeStyleIdMap;
    std::map<int, int> m_nodeStyleIdMap;
    // Set by ParseMRouteData: Req posts 789 once its locks are released.
    std::atomic<int> m_postAnimationEnd{0};
    std::atomic<int> m_xray{0};
    std::atomic<float> m_xrayAlpha{0.3f};
    std::atomic<float> m_xrayOffsetFactor{-7.0f};
    std::atomic<float> m_xrayOffsetUnits{-7.0f};
    std::atomic<int> m_preOrder{0};
    CVMutex m_ambulanceMutex;
    // Guarded by m_ambulanceMutex.
    AmbulanceState m_ambulance;
    std::atomic<int> m_forecastX{0}, m_forecastY{0}, m_forecastZ{0};
    std::atomic<float> m_forecastDirection{0.0f};
    // GL thread.
    _tavmo_vi::RenderMatrix m_markModel;
    float m_lastHaloRadius = 0.0f;
    int m_timeFrames = 0;
    long long m_timeRateAt = 0;
    double m_timeRate = 0.0;
    std::atomic<float> m_carPrecision{0.0f};
    std::atomic<int> m_carFree{0};
    std::atomic<int> m_carPrecisionLevel{0};
    std::atomic<int> m_forecastCarValid{0};
    std::atomic<int> m_showStartEnd{1};
    std::atomic<int> m_grayPassed{1};
    std::atomic<VLayerDataCallback> m_callback{nullptr};
    void* m_callbackOut = nullptr;  // run loop
    // GL thread.
    _tavmo_vi::RenderStates m_states[kRenderSetCount];
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_nodePositions;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_nodeTexCoords;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_mvpUniform;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_colourUniform;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_nodeUniform;
    // Linear; the route's repeats v, the node's clamps both.
    std::shared_ptr<_tavmo_vi::TextureSampler> m_routeSampler;
    std::shared_ptr<_tavmo_vi::TextureSampler> m_nodeSampler;
    // The model matrix of a route or node draw, kept: a new one allocates.
    _tavmo_vi::RenderMatrix m_model;
    int m_renderReady = 0;
    std::vector<int> m_lastDrawTypes;
    // The car is drawn in one plain pass.
    const std::vector<int> m_carDrawTypes{0};
    TextureResCache m_texCache{this};
    CNaviCarDrawObj* m_car = nullptr;
};
