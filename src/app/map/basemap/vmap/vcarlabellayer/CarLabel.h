// CarLabel and CarLabelContext: the base classes of the typed callouts of the
// car label layer. A context (one per label type and navigation mode, owned
// by the layer) keeps what a type holds from one request to the next; a label
// (one per reply item, owned by a data buffer) is placed when it is made,
// drawn from the shown buffer and destroyed with its buffer's next refill.
//
// Threads: labels are made on the map run loop and drawn on the GL thread;
// a context's Update and GetReqParams run on the run loop, NeedStatistic and
// UpdateShowVersion on the GL thread, so the fields both touch are atomics.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VString.h"

class CoordinateTranslator;

namespace _tavmo_framework {
class CLabel;
class CollisionControl;
}

// The label type numbers of requests, replies, contexts and labels.
enum CarLabelType : int {
    kCarLabelNone = 0,
    kCarLabelCamera = 1,
    kCarLabelEnterRoad = 2,
    kCarLabelJam = 3,
    kCarLabelRoute = 4,
    kCarLabelTrafficSign = 5,
    kCarLabelUgc = 6,
    kCarLabelGuide = 7,
    kCarLabelRouteDesc = 8,
    kCarLabelDestNode = 9,
    kCarLabelNoCondition = 10,
    kCarLabelTrafficLight = 11,
    kCarLabelRouteOld = 12,
    kCarLabelConditionForecast = 13,
    kCarLabelConstruction = 14,
    kCarLabelRouteExplain = 15,
};

namespace carlabel {
// A number of item under key truncated to int; def when absent, not a
// number, not finite or outside the int range.
int ReadInt(const _tavmo_vi::CVBundle& item, const char* key, int def = 0);
int ReadInt(const _tavmo_vi::CVBundle& item, const CVString& key, int def = 0);
// The keys every item's label reads, made once per context.
struct ItemKeys {
    const CVString cityId{"cityID"}, style{"style"}, x{"x"}, y{"y"}, z{"z"};
};
// keys.x, y and z of item, each as ReadInt.
_VPoint3 ReadPoint(const _tavmo_vi::CVBundle& item, const ItemKeys& keys);
// The zoom level rounded half away from zero.
int RoundedLevel(const CMapStatus& status);
// The view bound of the status in world units: smallest and largest x and y
// of its four corner points (top the largest y).
CVRect ViewBound(const CMapStatus& status);
// Whether (x, y) lies in the world bound b (top the largest y), edges in.
inline bool InBound(const CVRect& b, int x, int y) {
    return x >= b.left && x <= b.right && y >= b.bottom && y <= b.top;
}
// Whether a world anchor (x100) lies in the world bound and projects into
// the show rectangle.
bool AnchorShown(CoordinateTranslator& translator, const CVRect& bound, const CVRect& show, const _VPoint3& anchor);
// 1 / sqrt(v) from the constant 0x5f3759df with one Newton step.
float FastInvSqrt(float v);
// r with 3 taken off its right edge for directions 0 and 2, off its left
// edge for 1 and 3.
CVRect AdjustBound(int direction, CVRect r);

// The alpha of a breathing copy at a tick: a 2,100 ms period in 14 steps.
float BreathingAlpha(unsigned int tick);
// Draws a breathing copy at the current tick's alpha and asks map to keep
// drawing at 8 frames a second.
void DrawBreathing(IVMapbaseInterface& map, _tavmo_framework::CLabel& copy, CMapStatus& status);
// A new empty callout widget of the layer (through CVMem); null on failure.
_tavmo_framework::CLabel* NewWidget(CBaseLayer& layer);
// A chip: text of font style fontStyle on the background of point style
// pointStyle, its margins making it the size of that background's image;
// null when the style, the measurement or the image fails.
_tavmo_framework::CLabel* MakeChip(CBaseLayer& layer, int fontStyle, const CVString& text, int pointStyle,
                                   int direction);

// The key of kept widgets (see CarLabelContext::KeepWidget) of the data a
// callout widget is built from: numbers, then a text.
std::u16string WidgetKey(std::initializer_list<int> values, const CVString& text = CVString());

// widget's rectangles for status, through translator when given (one made
// for status), else through one the widget makes.
CVRect RectOf(_tavmo_framework::CLabel& widget, CMapStatus& status, CoordinateTranslator* translator);
CVRect ContentRectOf(_tavmo_framework::CLabel& widget, CMapStatus& status, CoordinateTranslator* translator);
CVRect ArrowRectOf(_tavmo_framework::CLabel& widget, CMapStatus& status, CoordinateTranslator* translator);

// A place a callout may take: its screen rectangle, anchor and direction.
struct Candidate {
    CVRect rect;
    _VPoint3 anchor;
    int direction;
};
// Tries the candidates in the collision control's order: the first whose
// Mask(rect, group, 1, sameOnly) succeeds and that relocate accepts is
// taken (its mask id into *maskId); a reservation relocate refuses is given
// back. Its index, or -1.
int ReserveFirst(_tavmo_framework::CollisionControl& cc, CMapStatus& status, const std::vector<Candidate>& cands,
                 const std::shared_ptr<_tavmo_vi::RenderEngine>& engine, int group, int sameOnly,
                 const std::function<bool(const Candidate&)>& relocate, int* maskId);
}  // namespace carlabel

class CarLabelContext {
public:
    CarLabelContext(CBaseLayer& layer, int type);
    virtual ~CarLabelContext();
    CarLabelContext(const CarLabelContext&) = delete;
    CarLabelContext& operator=(const CarLabelContext&) = delete;

    // Writes "type" into params; 1.
    virtual int GetReqParams(CMapStatus& status, _tavmo_vi::CVBundle& params);
    virtual void Reset() {}
    // 1 accepts the item, 0 rejects it (no label).
    virtual int Update(_tavmo_vi::CVBundle&) { return 1; }
    // 1 (and the version marked shown) when the version was not shown yet.
    virtual int UpdateShowVersion();
    // Types 2, 3, 4 and 7: UpdateShowVersion's answer; others 0.
    virtual int NeedStatistic();

    int Type() const { return m_labelType; }
    int Version() const { return m_version.load(std::memory_order_acquire); }
    int ShownVersion() const { return m_shownVersion.load(std::memory_order_acquire); }
    CBaseLayer& Layer() const { return m_layer; }
    const carlabel::ItemKeys& Keys() const { return m_keys; }

    // The widgets of the labels of a buffer being refilled, kept by the data
    // they were built from while the refill runs (the layer's Req, on the
    // map run loop): a new label of equal data takes one and only places it.
    void KeepWidget(const std::u16string& key, _tavmo_framework::CLabel* widget);
    // A kept widget of key (the caller owns it), or null.
    _tavmo_framework::CLabel* TakeWidget(const std::u16string& key);
    // Destroys the kept widgets no label took.
    void DropKeptWidgets();

protected:
    void SetVersion(int v) { m_version.store(v, std::memory_order_release); }

private:
    std::atomic<int> m_version{0};
    std::atomic<int> m_shownVersion{0};
    std::atomic<int> m_statisticPending{0};
    const int m_labelType;
    CBaseLayer& m_layer;
    const carlabel::ItemKeys m_keys;
    // How far back from the latest a look-up searches the kept widgets.
    static constexpr size_t kKeptScan = 64;
    std::vector<std::pair<std::u16string, _tavmo_framework::CLabel*>> m_keptWidgets;
};

class CarLabel {
public:
    CarLabel(int type, int priority, CarLabelContext& context);
    virtual ~CarLabel() = default;
    CarLabel(const CarLabel&) = delete;
    CarLabel& operator=(const CarLabel&) = delete;

    // Reads "cityID"; nonzero keeps the label, 0 has it destroyed.
    virtual int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous);
    // The statistic step ("cityID:%d@mode:%d"); 1.
    virtual int Draw(CMapStatus& status);
    // Never a hit.
    virtual int GetNearlyObjID(_tavmo_vi::CVBundle&, CVPoint&, unsigned int) { return 0; }
    // Counts 1 under the statistic id once per version the context asks for;
    // always 1.
    virtual int Statistic(const CVString& text);
    // Forgets the label's reservations without removing them (their group
    // was released); its destructor then leaves the control alone.
    virtual void ForgetMasks() {}
    // Hands the callout widget to the context's kept widgets under
    // widgetKey (none without a key); the label then holds no widget.
    void KeepWidget();

    // The data the widget was built from (empty: never kept).
    std::u16string widgetKey;
    // The translator CarLabelData::SetData made for the status it places
    // the label in, set only while it does (the run loop's); the placement
    // projects its rectangles through it.
    CoordinateTranslator* placing = nullptr;

    unsigned int creationTime;
    int inheritPeriod = 1000;
    int cityId = 0;
    int statisticId = 0;
    const int labelType;
    const int priority;
    CarLabelContext* const context;
    int dynamicEffect = 0;

protected:
    _tavmo_framework::CollisionControl* Collision() const { return context->Layer().GetCollisionControl(); }
    int Group() const { return context->Layer().GetCollisionOwner(); }
    // widget's rectangles for status (through placing while it is set).
    CVRect RectOf(_tavmo_framework::CLabel& widget, CMapStatus& status) const {
        return carlabel::RectOf(widget, status, placing);
    }
    CVRect ContentRectOf(_tavmo_framework::CLabel& widget, CMapStatus& status) const {
        return carlabel::ContentRectOf(widget, status, placing);
    }
    CVRect ArrowRectOf(_tavmo_framework::CLabel& widget, CMapStatus& status) const {
        return carlabel::ArrowRectOf(widget, status, placing);
    }
    // Removes the mask id from the layer's collision control; id becomes 0.
    void RemoveMask(int& id) const;
    // Where the label holds the widget KeepWidget hands over (null: none).
    virtual _tavmo_framework::CLabel** KeptWidgetSlot() { return nullptr; }
    // The context's kept widget of key (widgetKey becomes key), or null.
    _tavmo_framework::CLabel* TakeKeptWidget(const std::u16string& key);
};
