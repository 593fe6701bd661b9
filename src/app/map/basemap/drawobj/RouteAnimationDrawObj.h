// CRouteAnimationDrawObj: the route-animation POIs of one tile (geo type
// 28). Each object becomes a point mark that travels along its path once or
// there and back in a given time, may turn with the path (and flip while it
// heads left), and shows an icon or a looping GIF. Drawing advances the
// animations; while one runs each draw asks the map for another frame.
//
// Units: paths and anchors in absolute map units (the marks use origin 0
// and level 18); headings in degrees counter-clockwise from the x axis.
// Threads: Calculate on the tile-loading thread, then draw and Release on
// the GL thread only.
// References: each icon group holds one on its key, each GIF item one on
// its GIF key, from Calculate until Release.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/basemap/drawobj/GIFFrameContext.h"
#include "app/map/basemap/drawobj/PoiMarkObj.h"
#include "vi/com/image/gif_loader.h"
#include "vi/com/image/vimage.h"

namespace _tavmo_framework {

class ZMSequentialAnimationGroup;

struct RouteAimationItem {
    int animType = 0;  // 0 one way, 1 there and back
    double pathLength = 0.0;
    int duration = 0;  // ms, of one way
    int rotateMode = 0;
    int flipOption = 0;
    std::shared_ptr<ZMSequentialAnimationGroup> animation;
    std::shared_ptr<CPoiMarkObj> mark;
    std::shared_ptr<std::vector<float>> distances;
    std::shared_ptr<std::vector<float>> headings;
    std::shared_ptr<std::vector<_VPointF3>> path;
    int gridX = 0;  // anchor x 10
    int gridY = 0;
    CVString gifKey;
    std::shared_ptr<_tavmo_vi::GIF_Loader> gifLoader;
};

struct RouteAimationGroup {
    CVString key;
    bool isGif = false;
    std::shared_ptr<_tavmo_vi::VImage> iconImage;
    std::vector<RouteAimationItem> items;
};

class CRouteAnimationDrawObj : public CDrawObj {
public:
    CRouteAnimationDrawObj();
    ~CRouteAnimationDrawObj() override;

    void Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order) override;
    void Calculate(CZVDBGeoLayer* geoLayer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void DrawRoutePOI(CMapStatus& status, const RouteAimationItem& item);
    void DrawGIFRoutePOI(CMapStatus& status, const RouteAimationItem& item);
    // Gives back the references and drops the groups and frame states.
    void Release();

    // The path's cumulative lengths and segment headings (the last repeated);
    // answers the path length. Fewer than two points: both empty, 0.
    static double BuildPathTables(const std::vector<_VPointF3>& path, std::vector<float>& distances,
                                  std::vector<float>& headings);
    // The point and heading at distance d along the path; false with fewer
    // than two distances.
    static bool PositionOnPath(const std::vector<float>& distances, const std::vector<float>& headings,
                               const std::vector<_VPointF3>& path, double d, _VDPoint3& position, float& heading);
    // The heading drawn for a path heading: by rotation mode, the return leg
    // turned by 180, normalised to (-180, 180); flip set when it points left
    // and the flip option is 1.
    static float DrawnHeading(float pathHeading, bool returnLeg, int rotateMode, float mapRotation, int flipOption,
                              bool& flip);

    const std::vector<RouteAimationGroup>& Groups() const { return m_groups; }
    const std::unordered_map<CVString, GIFFrameContext, CVStringHash>& FrameStates() const { return m_gifFrames; }

private:
    // The value of the running child and whether it is the return leg.
    static float CurrentValue(const RouteAimationItem& item, bool& returnLeg);
    // Advances, places, turns and draws the mark; posts a frame request while running.
    void PlaceAndDraw(CMapStatus& status, const RouteAimationItem& item);

    std::vector<RouteAimationGroup> m_groups;
    std::unordered_map<CVString, GIFFrameContext, CVStringHash> m_gifFrames;
    CPoiMarkBatch m_batch;  // the quads of a group's items
};

}  // namespace _tavmo_framework

using _tavmo_framework::CRouteAnimationDrawObj;
using _tavmo_framework::RouteAimationGroup;
using _tavmo_framework::RouteAimationItem;
