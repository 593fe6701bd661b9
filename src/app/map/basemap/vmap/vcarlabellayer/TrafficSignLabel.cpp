#include "app/map/basemap/vmap/vcarlabellayer/TrafficSignLabel.h"

#include <cstdio>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

int TrafficSignLabelContext::GetReqParams(CMapStatus& status, CVBundle& params) {
    CarLabelContext::GetReqParams(status, params);
    params.SetFloat(CVString("level"), status.level);
    return 1;
}

TrafficSignLabel::~TrafficSignLabel() {
    RemoveMask(maskId);
    if (label) VDelete(label);
}

CVString TrafficSignLabel::Key() const {
    char text[64];
    std::snprintf(text, sizeof(text), "%d_%d_%d_%d", icon, position.x, position.y, position.z);
    return CVString(text);
}

CLabel* TrafficSignLabel::CreateLabel(int iconStyle, _VPoint3 pos) {
    if (CLabel* kept = TakeKeptWidget(carlabel::WidgetKey({iconStyle}))) {
        kept->SetShowPos(pos);
        return kept;
    }
    CLabel* l = VNew<CLabel>(1, __FILE__, __LINE__, &context->Layer(), kLabelTypeDefault,
                             static_cast<CLayout*>(nullptr), static_cast<CLabelManager*>(nullptr));
    if (!l) return nullptr;
    if (!l->AddIconContent(iconStyle, 1) || !l->AddContentMargins(8, 8, 8, 8, 1, 1)) {
        VDelete(l);
        return nullptr;
    }
    l->SetShowPos(pos);
    return l;
}

int TrafficSignLabel::Relocate(CLabel* widget, int dir) const {
    const int style = static_cast<TrafficSignLabelContext*>(context)->labelStyle;
    if (!widget || style == 0) return 0;
    return widget->SetLabelStyle(style, static_cast<LabelDirection>(dir)) ? 1 : 0;
}

int TrafficSignLabel::Put(CMapStatus& status, int strict) {
    CollisionControl* cc = Collision();
    if (!cc) return 0;
    CLabel* widget = CreateLabel(icon, position);
    if (!widget) return 0;
    std::vector<carlabel::Candidate> cands;
    for (int dir : {1, 0}) {
        if (!Relocate(widget, dir)) continue;
        const CVRect rect = carlabel::AdjustBound(dir, RectOf(*widget, status));
        if (!cc->AllInDisplayBound(rect, status)) continue;
        if (cc->IntersectingWithUIViews(rect)) break;
        cands.push_back(carlabel::Candidate{rect, position, dir});
    }
    auto relocate = [&](const carlabel::Candidate& c) { return Relocate(widget, c.direction) != 0; };
    const int i = carlabel::ReserveFirst(*cc, status, cands, context->Layer().GetRenderEngine(), Group(),
                                         strict ? 0 : 1, relocate, &maskId);
    if (i >= 0) {
        direction = cands[static_cast<size_t>(i)].direction;
        label = widget;
        return 1;
    }
    VDelete(widget);
    return 0;
}

int TrafficSignLabel::Inherit(CMapStatus& status, const TrafficSignLabel& previous) {
    CollisionControl* cc = Collision();
    if (!cc || !previous.label) return 0;
    CLabel* widget = CreateLabel(icon, position);
    if (!widget) return 0;
    if (Relocate(widget, previous.direction)) {
        const CVRect rect = carlabel::AdjustBound(previous.direction, RectOf(*widget, status));
        if (cc->AllInDisplayBound(rect, status) && !cc->IntersectingWithUIViews(rect)) {
            const int id = cc->Mask(status, rect, Group(), 1, 1);
            if (id) {
                maskId = id;
                label = widget;
                direction = previous.direction;
                return 1;
            }
        }
    }
    VDelete(widget);
    return 0;
}

int TrafficSignLabel::SetData(CMapStatus& status, CVBundle& item, const std::vector<CarLabel*>& previous) {
    CarLabel::SetData(status, item, previous);
    if (status.naviStatus.fullView() || status.naviStatus.freeView() || carlabel::RoundedLevel(status) <= 14) return 0;
    icon = carlabel::ReadInt(item, context->Keys().style);
    position = carlabel::ReadPoint(item, context->Keys());
    // Equal keys are equal icons and points (compared without the text).
    for (CarLabel* p : previous) {
        if (!p || p->labelType != kCarLabelTrafficSign) continue;
        const auto* sign = static_cast<TrafficSignLabel*>(p);
        if (sign->icon != icon || sign->position.x != position.x || sign->position.y != position.y ||
            sign->position.z != position.z)
            continue;
        if (Inherit(status, *sign)) return 1;
        break;
    }
    return Put(status, 1) || Put(status, 0) ? 1 : 0;
}

int TrafficSignLabel::Draw(CMapStatus& status) {
    if (!label) return 0;
    label->Draw(status);
    return CarLabel::Draw(status);
}
