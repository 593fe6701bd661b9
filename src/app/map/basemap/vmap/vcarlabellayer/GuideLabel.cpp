#include "app/map/basemap/vmap/vcarlabellayer/GuideLabel.h"

#include <cmath>
#include <cstdio>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteLabel.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

// ---- context ----

GuideLabelContext::GuideLabelContext(CBaseLayer& layer) : CarLabelContext(layer, kCarLabelGuide) { SetupStyles(); }

void GuideLabelContext::SetupStyles() {
    m_normalStyle = 36;
    m_breathingStyle = 35;
}

int GuideLabelContext::GetReqParams(CMapStatus& status, CVBundle& params) {
    CarLabelContext::GetReqParams(status, params);
    if (!Layer().GetCollisionControl()) return 0;
    const int mode = status.naviStatus.naviState();
    return mode == 2 || (mode == 1 && !status.naviStatus.fullView()) ? 1 : 0;
}

int GuideLabelContext::Update(CVBundle& item) {
    SetVersion(carlabel::ReadInt(item, "version"));
    return 1;
}

int GuideLabelContext::LabelStyleID(int direction, int breathing, int mode, int styleIndex) {
    if (mode == 1 || mode == 3) {
        m_normalStyle = m_breathingStyle = styleIndex == 0 ? 19 : 20;
        return breathing ? m_breathingStyle : m_normalStyle;
    }
    if (mode == 2) {
        const bool upper = direction == 0 || direction == 1;
        m_normalStyle = upper ? 64 : 62;
        m_breathingStyle = upper ? 65 : 63;
    }
    return breathing ? m_breathingStyle : m_normalStyle;
}

// ---- label ----

GuideLabel::GuideLabel(int prio, CarLabelContext& ctx) : CarLabel(kCarLabelGuide, prio, ctx) {}

GuideLabel::~GuideLabel() {
    RemoveMasks();
    for (CLabel* l : {label, breathLabel})
        if (l) VDelete(l);
}

CVString GuideLabel::Key() const {
    char text[48];
    std::snprintf(text, sizeof(text), "%d_%d_%d", anchor.x, anchor.y, anchor.z);
    return CVString(text);
}

void GuideLabel::RemoveMasks() {
    for (int& id : maskIds) RemoveMask(id);
    maskIds.clear();
}

CLabel* GuideLabel::CreateLabel(const CVString& text) {
    if (naviMode != 1 && naviMode != 2) return nullptr;
    if (CLabel* kept = TakeKeptWidget(carlabel::WidgetKey({naviMode, turnIcon}, text))) return kept;
    CLabel* l = carlabel::NewWidget(context->Layer());
    if (!l) return nullptr;
    bool ok;
    if (naviMode == 1) {
        ok = (text.IsEmpty() || (l->AddTextContent(kTextStyle, text, 1) && l->AddColumnSpacing(5, 1, 0))) &&
             l->AddIconContent(turnIcon, 1, kIconScale) && l->AddColumnSpacing(2, 1, 0);
    } else {
        ok = l->AddIconContent(turnIcon, 1, kIconScale) && l->AddColumnSpacing(6, 1, 0) &&
             (text.IsEmpty() || l->AddTextContent(kTextStyle, text, 1)) && l->AddColumnSpacing(2, 1, 0);
    }
    if (!ok) {
        VDelete(l);
        return nullptr;
    }
    return l;
}

bool GuideLabel::Relocate(CLabel* widget, int dir, const _VPoint3& at, int breathing) const {
    const int style = Context().LabelStyleID(dir, breathing, naviMode, styleIndex);
    if (!widget || style == 0 || !widget->SetLabelStyle(style, static_cast<LabelDirection>(dir))) return false;
    widget->SetShowPos(at);
    return true;
}

std::vector<CVRect> GuideLabel::GetRects(CMapStatus& status, CLabel* widget) const {
    if (status.naviStatus.naviState() == 2)
        return {routelabel::GrownContentRect(status, *widget, placing), ArrowRectOf(*widget, status)};
    return {RectOf(*widget, status)};
}

bool GuideLabel::Free(CMapStatus& status, const CVRect& rect) const {
    CollisionControl* cc = Collision();
    return cc && cc->AllInDisplayBound(rect, status) && cc->CheckMask(status, rect, Group(), 1, 1);
}

bool GuideLabel::CollisionTest(CMapStatus& status, const CVRect& rect) const {
    return context->Layer().GetMapControl() && Free(status, rect);
}

void GuideLabel::MakeBreathingCopy() {
    if (!dynamicEffect || !breath) return;
    CLabel* copy = CreateLabel(content);
    if (copy && !Relocate(copy, direction, anchor, 1)) {
        VDelete(copy);
        copy = nullptr;
    }
    breathLabel = copy;
}

int GuideLabel::Put(CMapStatus& status) {
    CollisionControl* cc = Collision();
    if (!cc) return 0;
    CLabel* widget = CreateLabel(content);
    if (!widget) return 0;
    RemoveMasks();
    struct Place {
        std::vector<CVRect> rects;
        int direction;
    };
    std::vector<Place> places;
    std::vector<CVRect> contents;
    for (int dir : {1, 0, 3, 2}) {
        if (!Relocate(widget, dir, anchor, 0)) continue;
        std::vector<CVRect> rects = GetRects(status, widget);
        bool free = true;
        for (const CVRect& r : rects) free = free && Free(status, r);
        if (!free) continue;
        contents.push_back(rects.front());
        places.push_back(Place{rects, dir});
    }
    if (!places.empty()) {
        const VVector<int> order = cc->ArrangeCheckMaskOrder(status, contents.data(), static_cast<int>(contents.size()),
                                                             context->Layer().GetRenderEngine());
        for (int i : order) {
            if (i < 0 || static_cast<size_t>(i) >= places.size()) continue;
            const Place& p = places[static_cast<size_t>(i)];
            if (!Relocate(widget, p.direction, anchor, 0)) continue;
            for (const CVRect& r : p.rects)
                if (const int id = cc->ForceMask(r, Group(), 1)) maskIds.push_back(id);
            direction = p.direction;
            label = widget;
            MakeBreathingCopy();
            return 1;
        }
    }
    VDelete(widget);
    return 0;
}

int GuideLabel::Inherit(CMapStatus& status, const GuideLabel& previous) {
    CollisionControl* cc = Collision();
    if (!context->Layer().GetMapControl() || !cc || !previous.label) return 0;
    CLabel* widget = CreateLabel(content);
    if (!widget) return 0;
    RemoveMasks();
    if (!ContentUpdate(previous) || !Relocate(widget, previous.direction, previous.anchor, 0)) {
        VDelete(widget);
        return 0;
    }
    const std::vector<CVRect> rects = GetRects(status, widget);
    for (const CVRect& r : rects) {
        if (!CollisionTest(status, r)) break;
        const int id = cc->ForceMask(r, Group(), 1);
        if (!id) break;
        maskIds.push_back(id);
    }
    if (maskIds.size() != rects.size()) {
        RemoveMasks();
        VDelete(widget);
        return 0;
    }
    direction = previous.direction;
    anchor = previous.anchor;
    label = widget;
    MakeBreathingCopy();
    return 1;
}

int GuideLabel::SetData(CMapStatus& status, CVBundle& item, const std::vector<CarLabel*>& previous) {
    CarLabel::SetData(status, item, previous);
    const float fullViewLevel = item.GetFloat(CVString("fullViewLevel"));
    if (std::isfinite(fullViewLevel) && status.level < fullViewLevel - 1.0f) return 0;
    naviMode = status.naviStatus.naviState();
    styleIndex = status.naviStatus.styleIndex();
    turnIcon = carlabel::ReadInt(item, "turndir", -1);
    if (const CVString* t = item.GetString(CVString("content"))) {
        if (t->GetLength() > kMaxText) {
            CVLog::Log(kLogWarn, "carlabel: guide content of %d units refused (at most %d)\n", t->GetLength(),
                       kMaxText);
            return 0;
        }
        content = *t;
    }
    anchor = carlabel::ReadPoint(item, context->Keys());
    breath = item.GetBool(CVString("bBreath")) ? 1 : 0;
    if (naviMode == 1 || naviMode == 3)
        statisticId = 39;
    else if (naviMode == 2)
        statisticId = 40;
    for (CarLabel* p : previous) {
        if (!p || p->labelType != kCarLabelGuide) continue;
        // Equal keys: the same anchor.
        const _VPoint3& at = static_cast<GuideLabel*>(p)->anchor;
        if (at.x != anchor.x || at.y != anchor.y || at.z != anchor.z) continue;
        if (Inherit(status, *static_cast<GuideLabel*>(p))) return 1;
        break;
    }
    return Put(status);
}

int GuideLabel::Draw(CMapStatus& status) {
    IVMapbaseInterface* map = context->Layer().GetMapControl();
    if (!label || !map) return 0;
    if (dynamicEffect && breath && breathLabel) carlabel::DrawBreathing(*map, *breathLabel, status);
    label->Draw(status);
    return CarLabel::Draw(status);
}
