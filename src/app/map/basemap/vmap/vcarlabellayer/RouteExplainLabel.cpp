#include "app/map/basemap/vmap/vcarlabellayer/RouteExplainLabel.h"

#include <cstdio>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/vcarlabellayer/CalloutPlacement.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

// ---- context ----

int RouteExplainLabelContext::GetReqParams(CMapStatus& status, CVBundle& params) {
    CarLabelContext::GetReqParams(status, params);
    params.SetFloat(CVString("level"), status.level);
    return 1;
}

// ---- label ----

RouteExplainLabel::~RouteExplainLabel() {
    RemoveMask(maskId);
    if (label) VDelete(label);
}

CVString RouteExplainLabel::Key() const {
    char key[64];
    std::snprintf(key, sizeof(key), "%d_%d_%d_%d", iconStyle, anchor.x, anchor.y, anchor.z);
    return CVString(key);
}

CLabel* RouteExplainLabel::CreateLabel(int style, _VPoint3 at) const {
    CLabel* l = VNew<CLabel>(1, __FILE__, __LINE__, &context->Layer(), kLabelTypeDefault,
                             static_cast<CLayout*>(nullptr), static_cast<CLabelManager*>(nullptr));
    if (!l) return nullptr;
    if (!l->AddIconContent(style, 1) || !l->AddContentMargins(kMargin, kMargin, kMargin, kMargin, 1, 0)) {
        VDelete(l);
        return nullptr;
    }
    l->SetShowPos(at);
    return l;
}

int RouteExplainLabel::Relocate(CLabel* callout, int dir) const {
    const int style = static_cast<const RouteExplainLabelContext*>(context)->labelStyle;
    if (!callout || style == 0 || dir < 0 || dir > 3) return 0;
    return callout->SetLabelStyle(style, static_cast<LabelDirection>(dir)) ? 1 : 0;
}

CVRect RouteExplainLabel::AdjustBound(int dir, CVRect rect, int amount) {
    if (dir == 0 || dir == 2)
        rect.DeflateRect(0, 0, amount, 0);
    else if (dir == 1 || dir == 3)
        rect.DeflateRect(amount, 0, 0, 0);
    return rect;
}

bool RouteExplainLabel::RelocateFor(CMapStatus& status, CLabel* callout, int dir, CVRect* rect) const {
    if (!Relocate(callout, dir)) return false;
    if (rect) *rect = AdjustBound(dir, RectOf(*callout, status), -5);
    return true;
}

int RouteExplainLabel::Inherit(CMapStatus& status, const RouteExplainLabel& previous) {
    CollisionControl* cc = Collision();
    if (!cc || !previous.label) return 0;
    CLabel* callout = CreateLabel(iconStyle, anchor);
    if (!callout) return 0;
    const int id = carlabel::TakeOverWith(*cc, status, Group(), callout, previous.direction,
                                          [&](int d, CVRect* rect) { return RelocateFor(status, callout, d, rect); });
    if (!id) return 0;
    maskId = id;
    label = callout;
    direction = previous.direction;
    return 1;
}

int RouteExplainLabel::Put(CMapStatus& status, int strict) {
    CollisionControl* cc = Collision();
    if (!cc) return 0;
    CLabel* callout = CreateLabel(iconStyle, anchor);
    if (!callout) return 0;
    carlabel::PlaceOptions options;
    options.strict = strict != 0;
    const int dir = carlabel::Place(
        *cc, status, context->Layer().GetRenderEngine(), Group(), {1, 0}, options,
        [&](int d, CVRect* rect) { return RelocateFor(status, callout, d, rect); }, &maskId);
    if (dir < 0) {
        VDelete(callout);
        return 0;
    }
    direction = dir;
    label = callout;
    return 1;
}

int RouteExplainLabel::SetData(CMapStatus& status, CVBundle& item, const std::vector<CarLabel*>& previous) {
    CarLabel::SetData(status, item, previous);
    iconStyle = carlabel::ReadInt(item, "style");
    anchor.z = carlabel::ReadInt(item, "z");
    anchor.y = carlabel::ReadInt(item, "y");
    anchor.x = carlabel::ReadInt(item, "x");
    const CVString key = Key();
    for (CarLabel* p : previous) {
        if (!p || p->labelType != kCarLabelRouteExplain) continue;
        const auto* o = static_cast<const RouteExplainLabel*>(p);
        if (o->Key().Compare(key) != 0) continue;
        if (Inherit(status, *o)) return 1;
        break;
    }
    return Put(status, 1) || Put(status, 0) ? 1 : 0;
}

int RouteExplainLabel::Draw(CMapStatus& status) {
    if (!label) return 0;
    label->Draw(status);
    return CarLabel::Draw(status);
}
