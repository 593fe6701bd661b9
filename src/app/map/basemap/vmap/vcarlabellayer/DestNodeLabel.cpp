#include "app/map/basemap/vmap/vcarlabellayer/DestNodeLabel.h"

#include <cmath>
#include <cstdio>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

int DestNodeLabelContext::GetReqParams(CMapStatus& status, CVBundle& params) {
    CarLabelContext::GetReqParams(status, params);
    if (!Layer().GetCollisionControl()) return 0;
    const int mode = status.naviStatus.naviState();
    return mode == 1 || mode == 2 || mode == 5 ? 1 : 0;
}

DestNodeLabel::~DestNodeLabel() {
    RemoveMasks();
    if (label) VDelete(label);
}

void DestNodeLabel::ForgetMasks() {
    std::vector<int> kept;
    if (Group() != 0)
        for (size_t i = 0; i < maskIds.size(); i += 2) kept.push_back(maskIds[i]);
    maskIds.swap(kept);
}

CVString DestNodeLabel::Key() const {
    char text[48];
    std::snprintf(text, sizeof(text), "%d_%d_%d", anchor.x, anchor.y, anchor.z);
    return CVString(text);
}

void DestNodeLabel::RemoveMasks() {
    for (int& id : maskIds) RemoveMask(id);
    maskIds.clear();
}

CLabel* DestNodeLabel::CreateLabel() {
    CVString texts = name;
    texts += arrival;
    if (CLabel* kept = TakeKeptWidget(carlabel::WidgetKey({name.GetLength()}, texts))) return kept;
    CLabel* l = carlabel::NewWidget(context->Layer());
    if (!l) return nullptr;
    const int split = name.Find('\\');
    int rows = 1;
    bool ok;
    if (split >= 0) {
        rows = 2;
        ok = l->AddTextContent(kNameStyle, name.Left(split), 1) && l->AddRowSpacing(kRowSpacing, 1) &&
             l->AddTextContent(kNameStyle, name.Mid(split + 1), 2);
    } else {
        ok = l->AddTextContent(kNameStyle, name, 1) != 0;
    }
    if (ok && !arrival.IsEmpty()) {
        CVString chipText = arrival;
        chipText += CVString(" >");
        CLabel* chip = l->AddRowSpacing(kRowSpacing, rows)
                           ? carlabel::MakeChip(context->Layer(), kChipStyle, chipText, kChipPoint, 0)
                           : nullptr;
        ok = chip && l->AddLabelContent(chip, rows + 1);  // owns chip also on failure
    }
    if (!ok) {
        VDelete(l);
        return nullptr;
    }
    return l;
}

bool DestNodeLabel::Relocate(CLabel* widget, int dir, const _VPoint3& at) const {
    if (!widget || !widget->SetLabelStyle(Context().LabelStyleID(dir), static_cast<LabelDirection>(dir))) return false;
    widget->SetShowPos(at);
    return true;
}

CVRect DestNodeLabel::GetRect(CMapStatus& status, CLabel* widget) const {
    if (!widget) return CVRect();
    return status.naviStatus.naviState() == 5 ? ContentRectOf(*widget, status) : RectOf(*widget, status);
}

bool DestNodeLabel::CollisionTest(CMapStatus& status, const CVRect& rect) const {
    CollisionControl* cc = Collision();
    return context->Layer().GetMapControl() && cc && cc->AllInDisplayBound(rect, status) &&
           !cc->IntersectingWithUIViews(rect) && cc->CheckMask(status, rect, Group(), 1, 1);
}

bool DestNodeLabel::Reserve(const CVRect& rect) {
    CollisionControl* cc = Collision();
    int low = cc->ForceMask(rect, 0, 0);
    int own = low ? cc->ForceMask(rect, Group(), 1) : 0;
    if (!own) {
        RemoveMask(low);
        return false;
    }
    maskIds.push_back(low);
    maskIds.push_back(own);
    return true;
}

int DestNodeLabel::Put(CMapStatus& status, int maskTest, int viewTest) {
    CollisionControl* cc = Collision();
    std::shared_ptr<RenderEngine> engine = context->Layer().GetRenderEngine();
    if (!cc || !engine) return 0;
    CLabel* widget = CreateLabel();
    if (!widget) return 0;
    RemoveMasks();
    CoordinateTranslator translator(status, engine);
    _VPointF2 screen{0, 0};
    if (!translator.WorldX100ToScreen(screen, anchor) || !std::isfinite(screen.x) || !std::isfinite(screen.y) ||
        !cc->AllInDisplayBound(&screen, 1, status)) {
        VDelete(widget);
        return 0;
    }
    std::vector<CVRect> free[2];  // [0] free, [1] blocked
    std::vector<int> dirs[2];
    for (int dir : {1, 0, 3, 2}) {
        if (!Relocate(widget, dir, anchor)) continue;
        const CVRect rect = ContentRectOf(*widget, status);
        if (viewTest && (!cc->AllInDisplayBound(rect, status) || cc->IntersectingWithUIViews(rect))) continue;
        const int list = maskTest && !cc->CheckMask(status, rect, Group(), 1, 1) ? 1 : 0;
        free[list].push_back(rect);
        dirs[list].push_back(dir);
    }
    const int use = free[0].empty() && !free[1].empty() ? 1 : 0;
    if (!free[use].empty()) {
        const VVector<int> order =
            cc->ArrangeCheckMaskOrder(status, free[use].data(), static_cast<int>(free[use].size()), engine);
        for (int i : order) {
            if (i < 0 || static_cast<size_t>(i) >= free[use].size()) continue;
            const int dir = dirs[use][static_cast<size_t>(i)];
            if (!Relocate(widget, dir, anchor) || !Reserve(free[use][static_cast<size_t>(i)])) continue;
            direction = dir;
            label = widget;
            return 1;
        }
    }
    VDelete(widget);
    return 0;
}

int DestNodeLabel::Inherit(CMapStatus& status, DestNodeLabel& previous) {
    if (!context->Layer().GetMapControl() || !Collision() || !previous.label || !ContentUpdate(previous)) return 0;
    CLabel* widget = CreateLabel();
    if (!widget) return 0;
    RemoveMasks();
    if (!Relocate(widget, previous.direction, previous.anchor)) {
        VDelete(widget);
        return 0;
    }
    const CVRect rect = GetRect(status, widget);
    if (!CollisionTest(status, rect) || !Reserve(rect)) {
        VDelete(widget);
        return 0;
    }
    direction = previous.direction;
    anchor = previous.anchor;
    label = widget;
    // Its group's ids went with the release; its group-0 ones go now.
    previous.ForgetMasks();
    previous.RemoveMasks();
    return 1;
}

bool DestNodeLabel::ReadText(const CVBundle& item, const char* key, CVString& out) {
    const CVString* t = item.GetString(CVString(key));
    if (!t) return true;
    if (t->GetLength() > kMaxText) {
        CVLog::Log(kLogWarn, "carlabel: destination \"%s\" of %d units refused (at most %d)\n", key, t->GetLength(),
                   kMaxText);
        return false;
    }
    out = *t;
    return true;
}

int DestNodeLabel::SetData(CMapStatus& status, CVBundle& item, const std::vector<CarLabel*>& previous) {
    CarLabel::SetData(status, item, previous);
    if (!ReadText(item, "n", name) || !ReadText(item, "e", arrival)) return 0;
    anchor = carlabel::ReadPoint(item, context->Keys());
    const CVString key = Key();
    for (CarLabel* p : previous) {
        if (!p || p->labelType != kCarLabelDestNode || static_cast<DestNodeLabel*>(p)->Key().Compare(key) != 0)
            continue;
        if (Inherit(status, *static_cast<DestNodeLabel*>(p))) return 1;
        break;
    }
    return Put(status, 1, 1) || Put(status, 1, 0) || Put(status, 0, 1) ? 1 : 0;
}

int DestNodeLabel::Draw(CMapStatus& status) {
    if (!label || !context->Layer().GetMapControl()) return 0;
    label->SetAlpha(1.0f);  // fully opaque (an alpha of 0 would hide a callout that still reserves and answers)
    label->Draw(status);
    return CarLabel::Draw(status);
}

int DestNodeLabel::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int) {
    IVMapbaseInterface* map = context->Layer().GetMapControl();
    if (!label || !map) return 0;
    CVPoint screen;
    if (!map->GeoPointToScrpt(point, screen)) return 0;
    CMapStatus status = map->GetMapStatus(0);
    if (!label->GetRect(status).PtInRect(screen.x, screen.y)) return 0;
    result.SetInt(CVString("ty"), status.naviStatus.naviState() == 2 ? 13 : 10);
    result.SetInt(CVString("eClickType"), 0);
    result.SetInt(CVString("dis"), 0);
    result.SetBool(CVString("navi"), true);
    result.SetInt(CVString("labelClickType"), 3);
    result.SetString(CVString("eta"), arrival);
    return 1;
}
