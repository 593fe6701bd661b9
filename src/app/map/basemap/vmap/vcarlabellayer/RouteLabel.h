// The route labels (type 4): one callout per route of the plan, anchored at
// a candidate point of its route, with the host's text and icons. The
// context keeps the reply's route indices, style tables, icon URLs, a cache
// of decoded icons and the candidate positions along each route; a label
// takes over its predecessor's place or places itself (a normal pass off
// the highlighted route and the guide arrow, then a fallback pass).
//
// The pieces both route label types share live here too: the style tables,
// the icon URLs and image cache, and the content parser (a row plan).
//
// Content: the first "$" splits row 2 (before) from row 1 (after); with a
// "$" the first "|" of row 1 puts a separator icon between its parts; a
// "[kind&fallback]" piece is an icon fetched by URL, else its fallback text.
//
// Threads: the context and the placement on the map run loop; Draw and the
// show version on the GL thread; the icon cache is locked.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/vcarlabellayer/CarLabel.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VLruCache.h"

namespace _tavmo_vi {
class VImage;
}
namespace _tavmo_framework {
class CLabel;
}

namespace routelabel {

struct StringLess {
    bool operator()(const CVString& a, const CVString& b) const { return a.Compare(b) < 0; }
};
using IconUrls = std::map<CVString, CVString, StringLess>;

// Style tables by scene and key; a missing entry is 0 (no style).
struct StyleTable {
    std::map<int, std::map<int, int>> byScene;
    int Get(int scene, int key) const;
    // keys[i] -> ids[i] in scene.
    void Set(int scene, std::initializer_list<int> keys, int id);
};

// One step of a callout's contents, in the order they are added.
struct Step {
    enum Kind { kText, kIcon, kStyleIcon, kColumnSpacing, kRowSpacing };
    Kind kind = kText;
    int row = 1;
    // kText: text style; kIcon: the text style of the fallback; kStyleIcon:
    // icon style; spacings: the spacing.
    int style = 0;
    // kStyleIcon: the icon style tried when style is refused (0 none).
    int fallbackStyle = 0;
    // kText: the text; kIcon: the icon kind.
    CVString text;
    // kIcon: the text shown when no icon is there.
    CVString fallback;
};

// Text styles of a callout: first row, second row, the part after "|" of
// row 1 (0 where the scene has none; the content then needing it fails).
struct Fonts {
    int first = 0;
    int second = 0;
    int afterSeparator = 0;
};

// The contents of content (see the file comment) after an optional badge
// (badgeStyle 0: none); separatorStyle and 849 for the separator icon.
// False when a part needs a text style of 0.
bool PlanContent(const CVString& content, const Fonts& fonts, int badgeStyle, int separatorStyle,
                 std::vector<Step>& out);

// Decoded icons by name: the decoded image of icon bytes, RGB24 made RGB565
// and grey with alpha RGBA32; images above kMaxSide on a side are refused
// before decoding. The cache keeps kCapacity images, least recently used
// leaving first.
class IconImages {
public:
    static constexpr unsigned kMaxSide = 256;
    static constexpr size_t kCapacity = 64;
    IconImages();
    IconImages(const IconImages&) = delete;
    IconImages& operator=(const IconImages&) = delete;

    static std::shared_ptr<_tavmo_vi::VImage> LoadPngImage(const CVString& name, const std::string& data);
    // The cached image of name, else data decoded (and cached); null on failure.
    std::shared_ptr<_tavmo_vi::VImage> GetIconStyle(const CVString& name, const std::string& data);
    void Clear();
    size_t Size();

private:
    _tavmo_vi::CVMutex m_lock;
    _tavmo_vi::LruCache<CVString, std::shared_ptr<_tavmo_vi::VImage>, CVStringHash> m_images;
};

// What both route label contexts hold beside the base: styles, URLs, icons
// and the degrade and exceed records.
class RouteLabelShared {
public:
    RouteLabelShared();
    virtual ~RouteLabelShared() = default;

    // "urls" of a new "version" (pairs of name and URL; a name keeps its
    // first URL): 1, or 0 for a missing or odd list (nothing changes).
    // version is updated in place.
    int ReadUrls(const _tavmo_vi::CVBundle& item, int& version);
    // The URL of icon kind for the style index and kind of label; empty when
    // none. "all_" + kind, or the day/night recommended/unrecommended name.
    CVString IconUrl(const CVString& kind, int styleIndex, int recommended) const;
    // 965 when recommended, else 966; kept as the separator style.
    int SpliterStyleID(int recommended);

    static std::shared_ptr<_tavmo_vi::VImage> LoadPngImage(const CVString& name, const std::string& data) {
        return IconImages::LoadPngImage(name, data);
    }
    std::shared_ptr<_tavmo_vi::VImage> GetIconStyle(const CVString& name, const std::string& data) {
        return icons.GetIconStyle(name, data);
    }

    int Degrade(int route) const;
    int Exceed(int route) const;

    // Lookups both types share (scenes 0 normal, 1 push, 2 slight).
    int PushLabelStyleID(int styleIndex, int direction) const;
    int LabelFontStyleID(int styleIndex, int recommended, int row) const;
    int PushLabelFontStyleID(int styleIndex, int recommended, int row) const;
    int SlightLabelFontStyleID(int styleIndex, int recommended, int row) const;
    int IndexIconStyleID(int recommended, int labelIndex) const;
    // The row plan of content in scene (badge: the route-number badge of
    // scene 2 first); false when a style it needs is missing.
    bool PlanCallout(int scene, int styleIndex, int recommended, bool badge, int labelIndex, const CVString& content,
                     std::vector<Step>& out);
    int SlightLabelStyleID(int breath, int styleIndex, int recommended, int direction) const;
    // The label style of a scene (0 for none).
    int SceneLabelStyle(int scene, int breath, int styleIndex, int recommended, int direction) const;
    // Scene 0's label style (the types differ in its breath term).
    virtual int NormalLabelStyle(int breath, int styleIndex, int recommended, int direction) const = 0;

protected:
    // The entries both types' tables hold.
    void SetupSharedStyles();

public:

    StyleTable labelStyles;
    StyleTable fontStyles;
    StyleTable indexIconStyles;
    IconUrls iconUrls;
    IconImages icons;
    std::map<int, int> degradeRecord;
    std::map<int, int> exceedRecord;
    int secondTextStyle = 39;
    int separatorStyle = 849;
};

// Adds plan to callout; icon steps through urls, the layer's navigation
// data engine and icons, else their fallback text. False on a refused step.
bool BuildContents(_tavmo_framework::CLabel& callout, const std::vector<Step>& plan, RouteLabelShared& shared,
                   CBaseLayer& layer, int styleIndex, int recommended);

// The breath callout's alpha at tick t (ms): 14 steps of 150 ms.
float BreathAlpha(unsigned int t);

// The string under key ("" when absent).
CVString ReadString(const _tavmo_vi::CVBundle& item, const char* key);
// The callout margin: 10 pixels at the status's DPI scale.
int Margin(const CMapStatus& status);
// The content rectangle grown by the margin on all sides (through
// translator when given, see carlabel::RectOf).
CVRect GrownContentRect(CMapStatus& status, _tavmo_framework::CLabel& callout,
                        CoordinateTranslator* translator = nullptr);
// A click on callout: 1 and the answer keys when the map point falls on it.
int ClickAnswer(CBaseLayer& layer, _tavmo_framework::CLabel* callout, CVPoint& point, int route, int currentRoute,
                int mode, _tavmo_vi::CVBundle& result);
// The route index formatted with "%d".
CVString RouteKey(int route);
// Removes every id from the layer's collision control; ids emptied.
void RemoveMasks(CBaseLayer& layer, std::vector<int>& ids);
// The collision tests of a callout rectangle: display bound and UI views
// (for directions 1 and 3, with narrow, its left two thirds only), the car,
// with guideArrow the guide arrow, then the masks. 1 when free.
int TestRect(CBaseLayer& layer, CMapStatus& status, const CVRect& rect, int direction, bool narrow, bool guideArrow);
// Reserves rect in the layer's group; its id into ids. False when refused.
bool Reserve(CBaseLayer& layer, const CVRect& rect, std::vector<int>& ids);
// Sets a label style (0: failure) and the anchor.
int ApplyStyle(_tavmo_framework::CLabel* callout, int style, int direction, _VPoint3 anchor);
// The new callout of the shared plan and contents; null on failure.
_tavmo_framework::CLabel* MakeCallout(CBaseLayer& layer, const std::vector<Step>& plan, RouteLabelShared& shared,
                                      int styleIndex, int recommended);

}  // namespace routelabel

enum RouteLabelScene : int {
    kRouteSceneNormal = 0,
    kRouteScenePush = 1,
    kRouteSceneSlight = 2,
};

class RouteLabelContext : public CarLabelContext, public routelabel::RouteLabelShared {
public:
    // Bounds on host input.
    static constexpr int kMaxRoutes = 8;
    static constexpr size_t kMaxCandidates = 4096;

    struct LabelPos {
        int shapeIndex;
        int segmentIndex;
        int hostIndex;
        float weight;
        int distance;
        uint8_t routeMask;
    };
    struct LabelPosSeg {
        std::vector<LabelPos> candidates;
    };
    using LabelPosInfo = std::vector<LabelPosSeg>;
    struct LabelPosCache {
        int cursor = 0;
        std::vector<LabelPos> candidates;
    };

    explicit RouteLabelContext(CBaseLayer& layer);

    int GetReqParams(CMapStatus& status, _tavmo_vi::CVBundle& params) override;
    void Reset() override;
    int Update(_tavmo_vi::CVBundle& item) override;
    int UpdateShowVersion() override;

    int UpdateIconUrls(_tavmo_vi::CVBundle& item);
    // Routes outside 0 .. kMaxRoutes - 1 are not recorded.
    void SetDegrade(int route, int value) {
        if (route >= 0 && route < kMaxRoutes) degradeRecord[route] = value;
    }
    void SetExceed(int route, int value);

    int LabelStyleID(int breath, int styleIndex, int recommended, int direction) const;
    int NormalLabelStyle(int breath, int styleIndex, int recommended, int direction) const override {
        return LabelStyleID(breath, styleIndex, recommended, direction);
    }

    // Candidate positions.
    void UpdateLabelPos(const _tavmo_vi::CVBundle& item);
    static int SmoothLabelPos(const LabelPosSeg& segment, int gap, LabelPosCache& cache);
    bool CalculateLabelPos(int level, int route);
    int GetLabelPos(const CMapStatus& status, const std::vector<_VPoint3>& polygon, int level, int route,
                    int minHostIndex, _VPoint3& out);
    int ResetLabelPos(const CMapStatus& status, int full);
    bool IsLabelPosUpdate(int route) const;
    // 1 / (the bit-level inverse square root of dx² + dy²), single precision.
    static float RouteLength(float dx, float dy);

    int PositionVersion() const { return m_posVersion.load(std::memory_order_acquire); }
    int CurrentRoute() const { return m_currentRoute; }
    int HighlightRoute() const { return m_highlight; }
    int FastRoute() const { return m_fastRoute; }
    const std::vector<std::vector<_VPoint3>>& RouteShapes() const { return m_routeShapes; }
    const std::map<int, LabelPosInfo>& PositionInfo() const { return m_posInfo; }
    int LevelGap(int level) const;
    int LevelWeight(int level) const;

private:
    void SetupStyles();
    // Reads route r into the shape and information; false on a malformed route.
    bool ReadRoute(const _tavmo_vi::CVBundle& item, int r);

    // Written on the map run loop, read by UpdateShowVersion on the GL thread.
    std::atomic<int> m_posVersion{0};
    std::atomic<int> m_shownPosVersion{0};
    int m_currentRoute = -1;
    int m_highlight = -1;
    int m_fastRoute = -1;
    std::vector<std::vector<_VPoint3>> m_routeShapes;
    std::map<int, LabelPosInfo> m_posInfo;
    std::map<int, std::map<int, LabelPosCache>> m_posCache;
    std::map<int, int> m_levelGap;
    std::map<int, int> m_levelWeight;
};

// What both route callout types share: the item's route keys, the callout
// and its breathing copy, their reservations, building, styling, drawing
// and the click answer.
class RouteCalloutLabel : public CarLabel {
public:
    static constexpr int kColumnSpacing = 5;

    RouteCalloutLabel(int type, int priority, CarLabelContext& context, routelabel::RouteLabelShared& shared);
    ~RouteCalloutLabel() override;

    int GetNearlyObjID(_tavmo_vi::CVBundle& result, CVPoint& point, unsigned int radius) override;
    void ForgetMasks() override { maskIds.clear(); }

    CVString Key() const { return routelabel::RouteKey(routeIndex); }
    // The row plan of content for the label's scene; false when a style is missing.
    bool Plan(int styleIndex, int recommended, const CVString& content, std::vector<routelabel::Step>& out);
    _tavmo_framework::CLabel* CreateLabel(int styleIndex, int recommended, const CVString& content);
    int Relocate(_tavmo_framework::CLabel* callout, int styleIndex, int recommended, int direction, _VPoint3 anchor,
                 int breath) const;
    int CollisionTestSlight(CMapStatus& status, const CVRect& rect, int direction);

    std::vector<int> maskIds;
    int routeIndex = -1;
    int labelIndex = -1;
    int highlightIndex = -1;
    int currentRoute = -1;
    int breath = 0;
    // Scene 2's route-number badge.
    int showIndex = 1;
    int labelKind = -1;
    CVString content;
    int scene = -1;
    _VPoint3 anchor{0, 0, 0};
    int direction = -1;
    // The navigation mode of SetData (the click answer's "ty").
    int naviMode = 0;
    _tavmo_framework::CLabel* callout = nullptr;
    _tavmo_framework::CLabel* breathCallout = nullptr;

protected:
    int Recommended() const { return labelKind == 0 ? 1 : 0; }
    void RemoveMasks();
    // Reserves rect; false when refused.
    bool Reserve(const CVRect& rect);
    // The breathing copy when pulse is set (a refused copy is left out).
    void MakeBreathCallout(int styleIndex, bool pulse);
    // Draws the copy at its pulsing alpha (keeping the map drawing, with
    // rate at 8 fps) when pulse is set, then the callout; 0 without one.
    int DrawCallouts(CMapStatus& status, bool pulse, bool rate);
    // A candidate place that passed the collision tests.
    struct Recorded {
        CVRect content, arrow;
        _VPoint3 anchor;
        int direction;
    };
    // Reserves content, and arrow too with both; a candidate abandoned on
    // the way gives its reservation back at once.
    bool ReserveCandidate(const CVRect& content, const CVRect& arrow, bool both);
    // widget shown at (at, dir); 1.
    int Place(_tavmo_framework::CLabel* widget, _VPoint3 at, int dir);
    // The recorded candidates in the collision control's order for the
    // highlighted route: the first that relocates and reserves is placed.
    int PlaceInOrder(CMapStatus& status, _tavmo_framework::CLabel* widget, const std::vector<Recorded>& recorded,
                     int styleIndex, bool both);
    // Takes over previous's kind, direction, anchor and creation time with
    // widget as the callout.
    void Adopt(const RouteCalloutLabel& previous, _tavmo_framework::CLabel* widget);
    // Gives back the reservations made so far and destroys widget; 0.
    int Abandon(_tavmo_framework::CLabel* widget);
    // Reads the keys both types share and the scene's inputs.
    void ReadItem(const _tavmo_vi::CVBundle& item, CMapStatus& status);
    // False when the full view's "fullViewLevel" − 1 is above the level.
    static bool FullViewAllows(const _tavmo_vi::CVBundle& item, const CMapStatus& status);

    routelabel::RouteLabelShared& m_shared;
};

class RouteLabel : public RouteCalloutLabel {
public:
    RouteLabel(int priority, CarLabelContext& context);

    int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous) override;
    int Draw(CMapStatus& status) override;

    int CollisionTest(CMapStatus& status, const CVRect& rect, int direction);
    std::vector<CVRect> GetRects(CMapStatus& status, _tavmo_framework::CLabel* callout) const;
    int CalculatePlace(CMapStatus& status, int fallback);
    int Put(CMapStatus& status);
    int Inherit(CMapStatus& status, const RouteLabel& previous);
    bool ContentUpdate(const RouteLabel& previous) const;

    int grayShapeIndex = -1;
    std::vector<_VPoint3> anchors;
    std::vector<_VPoint3> fallbackAnchors;
    int positionVersion = 0;

private:
    RouteLabelContext& Context() const { return *static_cast<RouteLabelContext*>(context); }
};
