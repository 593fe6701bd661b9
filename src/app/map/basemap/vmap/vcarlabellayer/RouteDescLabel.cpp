#include "app/map/basemap/vmap/vcarlabellayer/RouteDescLabel.h"

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/vcarlabellayer/CalloutPlacement.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

int RouteDescLabelContext::GetReqParams(CMapStatus& status, CVBundle& params) {
    CarLabelContext::GetReqParams(status, params);
    params.SetFloat(CVString("level"), status.level);
    return 1;
}

RouteDescLabel::~RouteDescLabel() {
    RemoveMask(maskId);
    if (label) VDelete(label);
}

CLabel* RouteDescLabel::CreateLabel(int scheme) {
    const int font = Context().TextStyle(scheme);
    if (text.IsEmpty() || font == 0) return nullptr;
    const int icon = Context().IconStyle(scheme);
    if (CLabel* kept = TakeKeptWidget(carlabel::WidgetKey({icon, font}, text))) {
        kept->SetShowPos(anchor);
        return kept;
    }
    CLabel* l = carlabel::NewWidget(context->Layer());
    if (!l) return nullptr;
    if (!l->AddIconContent(icon, 1) || !l->AddColumnSpacing(kSpacing, 1, 0) ||
        !l->AddTextContent(font, text, 1)) {
        VDelete(l);
        return nullptr;
    }
    l->SetShowPos(anchor);
    return l;
}

bool RouteDescLabel::Relocate(CMapStatus& status, CLabel* widget, int dir, CVRect* rect) const {
    const int style = Context().FrameStyle(dir);
    if (!widget || style == 0 || !widget->SetLabelStyle(style, static_cast<LabelDirection>(dir))) return false;
    if (rect) *rect = RectOf(*widget, status);
    return true;
}

int RouteDescLabel::Put(CMapStatus& status, int strict) {
    CollisionControl* cc = Collision();
    if (!cc) return 0;
    CLabel* widget = CreateLabel(color);
    carlabel::PlaceOptions options;
    options.strict = strict != 0;
    const int dir = carlabel::PlaceWidget(
        cc, status, context->Layer().GetRenderEngine(), Group(), {1, 0, 2, 3}, options, widget,
        [&](int d, CVRect* rect) { return Relocate(status, widget, d, rect); }, &maskId);
    if (dir < 0) return 0;
    direction = dir;
    label = widget;
    return 1;
}

int RouteDescLabel::Inherit(CMapStatus& status, const RouteDescLabel& previous) {
    if (!previous.label) return 0;
    CLabel* widget = CreateLabel(previous.color);
    const int id = carlabel::TakeOverWidget(
        Collision(), status, widget, previous.direction,
        [&](int d, CVRect* rect) { return Relocate(status, widget, d, rect); }, Group());
    if (!id) return 0;
    maskId = id;
    label = widget;
    direction = previous.direction;
    return 1;
}

int RouteDescLabel::SetData(CMapStatus& status, CVBundle& item, const std::vector<CarLabel*>& previous) {
    CarLabel::SetData(status, item, previous);
    if (const CVString* t = item.GetString(CVString("text"))) {
        if (t->GetLength() > kMaxText) {
            CVLog::Log(kLogWarn, "carlabel: route description of %d units refused (at most %d)\n", t->GetLength(),
                       kMaxText);
            return 0;
        }
        text = *t;
    }
    anchor = carlabel::ReadPoint(item, context->Keys());
    color = carlabel::ReadInt(item, "color");
    if (text.IsEmpty()) return 0;
    for (CarLabel* p : previous) {
        if (!p || p->labelType != kCarLabelRouteDesc) continue;
        const auto* r = static_cast<RouteDescLabel*>(p);
        if (r->anchor.x != anchor.x || r->anchor.y != anchor.y || r->anchor.z != anchor.z ||
            r->text.Compare(text) != 0 || r->color != color)
            continue;
        if (Inherit(status, *r)) return 1;
        break;
    }
    return Put(status, 1) || Put(status, 0) ? 1 : 0;
}

int RouteDescLabel::Draw(CMapStatus& status) {
    if (!label) return 0;
    label->Draw(status);
    return CarLabel::Draw(status);
}
