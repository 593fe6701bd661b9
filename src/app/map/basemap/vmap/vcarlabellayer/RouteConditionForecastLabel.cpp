#include "app/map/basemap/vmap/vcarlabellayer/RouteConditionForecastLabel.h"

#include <atomic>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/HostCallbacks.h"
#include "app/map/basemap/vmap/vcarlabellayer/CalloutPlacement.h"
#include "app/map/basemap/vmap/vcarlabellayer/LabelObjectId.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

std::atomic<bool> g_forecastForeignHandleLogged{false};

}  // namespace

// ---- context ----

RouteConditionForecastLabelContext::RouteConditionForecastLabelContext(CBaseLayer& layer)
    : CarLabelContext(layer, kCarLabelConditionForecast) {
    // Colour class: the style of directions 0 and 1, of 2 and 3.
    const int styles[3][2] = {{84, 83}, {82, 81}, {92, 91}};
    for (int c = 1; c <= 3; ++c)
        for (int d = 0; d < 4; ++d) m_labelStyles[c * 10 + d] = styles[c - 1][d / 2];
}

// ---- label ----

RouteConditionForecastLabel::RouteConditionForecastLabel(int prio, CarLabelContext& ctx)
    : CarLabel(kCarLabelConditionForecast, prio, ctx) {}

RouteConditionForecastLabel::~RouteConditionForecastLabel() {
    RemoveMask(maskId);
    if (label) VDelete(label);
}

RouteConditionForecastLabel::PlacedFn RouteConditionForecastLabel::ReadCallback(const CVBundle& item) {
    const CVString key("statcb");
    const int kind = item.GetType(key);
    if (kind == CVBundle::kAbsent) return nullptr;
    PlacedFn fn = kind == CVBundle::kHandle
                      ? CVHostCallbacks::Find<PlacedFn>("carlabel", "statcb", item.GetHandle(key))
                      : nullptr;
    if (!fn && !g_forecastForeignHandleLogged.exchange(true))
        CVLog::Log(kLogWarn, "carlabel: forecast \"statcb\" ignored (not the registered forecast callback)\n");
    return fn;
}

CLabel* RouteConditionForecastLabel::CreateLabel(_VPoint3 at, const CVString& t, int c) const {
    if (t.IsEmpty()) return nullptr;
    const int icon = Tables().IconStyle(c);
    const int font = Tables().TextStyle(c);
    if (icon == 0 || font == 0) return nullptr;
    CLabel* l = VNew<CLabel>(1, __FILE__, __LINE__, &context->Layer(), kLabelTypeDefault,
                             static_cast<CLayout*>(nullptr), static_cast<CLabelManager*>(nullptr));
    if (!l) return nullptr;
    if (!l->AddIconContent(icon, 1) || !l->AddColumnSpacing(kSpacing, 1, 0) || !l->AddTextContent(font, t, 1)) {
        VDelete(l);
        return nullptr;
    }
    l->SetShowPos(at);
    return l;
}

int RouteConditionForecastLabel::Relocate(CLabel* callout, int c, int dir) const {
    if (!callout || dir < 0 || dir > 3) return 0;
    const int style = altStyle ? (dir <= 1 ? 95 : 96) : Tables().LabelStyle(c, dir);
    if (style == 0) return 0;
    return callout->SetLabelStyle(style, static_cast<LabelDirection>(dir)) ? 1 : 0;
}

int RouteConditionForecastLabel::Inherit(CMapStatus& status, const RouteConditionForecastLabel& previous) {
    CollisionControl* cc = Collision();
    if (!cc || !previous.label) return 0;
    CLabel* callout = CreateLabel(anchor, text, previous.colour);
    if (!callout) return 0;
    const int id = carlabel::TakeOverWith(*cc, status, Group(), callout, previous.direction, Rects(status, callout));
    if (!id) return 0;
    maskId = id;
    label = callout;
    direction = previous.direction;
    return 1;
}

carlabel::RelocateFn RouteConditionForecastLabel::Rects(CMapStatus& status, CLabel* callout) const {
    return [this, &status, callout](int d, CVRect* rect) {
        if (!Relocate(callout, colour, d)) return false;
        if (rect) *rect = RectOf(*callout, status);
        return true;
    };
}

int RouteConditionForecastLabel::Put(CMapStatus& status, int strict) {
    CollisionControl* cc = Collision();
    if (!cc) return 0;
    CLabel* callout = CreateLabel(anchor, text, colour);
    if (!callout) return 0;
    carlabel::PlaceOptions options;
    options.strict = strict != 0;
    const int dir = carlabel::Place(*cc, status, context->Layer().GetRenderEngine(), Group(), {1, 0, 2, 3}, options,
                                    Rects(status, callout), &maskId);
    if (dir < 0) {
        VDelete(callout);
        return 0;
    }
    direction = dir;
    label = callout;
    return 1;
}

int RouteConditionForecastLabel::SetData(CMapStatus& status, CVBundle& item, const std::vector<CarLabel*>& previous) {
    CarLabel::SetData(status, item, previous);
    if (const CVString* t = item.GetString(CVString("text"))) {
        if (t->GetLength() > kMaxText) {
            CVLog::Log(kLogWarn, "carlabel: forecast text of %d units refused (at most %d)\n", t->GetLength(),
                       kMaxText);
            return 0;
        }
        text = *t;
    }
    if (!carlabel::ReadObjectId(item, conditionId)) {
        CVLog::Log(kLogWarn, "carlabel: forecast refused (\"idh\", \"idl\" not finite 64-bit values)\n");
        return 0;
    }
    anchor.z = carlabel::ReadInt(item, "z");
    anchor.y = carlabel::ReadInt(item, "y");
    anchor.x = carlabel::ReadInt(item, "x");
    colour = carlabel::ReadInt(item, "color");
    placed = ReadCallback(item);
    altStyle = item.GetBool(CVString("bmoss")) ? 1 : 0;
    if (text.IsEmpty()) return 0;
    for (CarLabel* p : previous) {
        if (!p || p->labelType != kCarLabelConditionForecast) continue;
        const auto* o = static_cast<const RouteConditionForecastLabel*>(p);
        if (o->anchor.x != anchor.x || o->anchor.y != anchor.y || o->anchor.z != anchor.z ||
            o->text.Compare(text) != 0 || o->colour != colour)
            continue;
        if (Inherit(status, *o)) return 1;
        break;
    }
    if (!Put(status, 1) && !Put(status, 0)) return 0;
    if (placed) placed(conditionId);
    return 1;
}

int RouteConditionForecastLabel::Draw(CMapStatus& status) {
    if (!label) return 0;
    label->Draw(status);
    return CarLabel::Draw(status);
}

int RouteConditionForecastLabel::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int) {
    CMapStatus status;
    if (!carlabel::TapInCallout(context->Layer(), label, point, &status)) return 0;
    result.SetInt(CVString("ty"), 6020);
    result.SetFloat(CVString("dis"), 0.0f);
    result.SetBool(CVString("navi"), true);
    return 1;
}
