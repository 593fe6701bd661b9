#include "app/map/basemap/vmap/vcarlabellayer/JamLabel.h"

#include <cmath>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/map/basemap/vmap/vcarlabellayer/CarLabelText.h"
#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VNaviLog.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

CVRect ShowRect(CollisionControl& cc, const CMapStatus& status) {
    CVRect show = cc.GetShowRect();
    return show.IsRectEmpty() ? status.screenRect : show;
}

}  // namespace

// One place the label may take: its two rectangles, the candidate, the
// direction and the level of its styles.
struct JamLabel::Placement {
    CVRect content;
    CVRect arrow;
    JamLabelContext::Anchor anchor;
    int direction;
    int level;
};

JamLabel::JamLabel(int prio, CarLabelContext& ctx) : CarLabel(kCarLabelJam, prio, ctx) {
    statisticId = vi_navi::NAVI_STAT_LABEL_JAM;
}

JamLabel::~JamLabel() {
    RemoveMasks();
    DropWidget();
}

void JamLabel::RemoveMasks() {
    for (int& id : masks) RemoveMask(id);
    masks.clear();
}

void JamLabel::DropWidget() {
    if (label) VDelete(label);
    label = nullptr;
}

CVString JamLabel::FormatDistance(int metres) { return carlabel::FormatDistance(metres); }

CVString JamLabel::FormatTime(int time) { return carlabel::FormatTime(time); }

CLabel* JamLabel::CreateLabel(int styleSet, int level, const CVString& text, int dist, int time) {
    const int key = 10 * styleSet + level;
    const int icon = Context().IconStyle(key);
    if (Context().GateStyle(key) == 0 || icon == 0) return nullptr;
    const int upper = fontTop ? fontTop : Context().FontStyle(key);
    const int lower = fontBottom ? fontBottom : Context().FontStyle(100 + key);
    if (upper == 0 || lower == 0) return nullptr;
    if (CLabel* kept = TakeKeptWidget(
            carlabel::WidgetKey({bExpand, inMoss, icon, upper, lower, iconStyleID, dist, time}, text)))
        return kept;
    CLabel* l = VNew<CLabel>(1, __FILE__, __LINE__, &context->Layer(), kLabelTypeDefault,
                             static_cast<CLayout*>(nullptr), static_cast<CLabelManager*>(nullptr));
    if (!l) return nullptr;
    bool ok = true;
    if (bExpand) {
        int row = 1;
        if (!text.IsEmpty()) {
            ok = l->AddTextContent(upper, text, 1) && l->AddRowSpacing(inMoss ? 8 : 20, 1);
            row = 2;
        }
        ok = ok && l->AddTextContent(lower, FormatDistance(dist), row) && l->AddColumnSpacing(10, row, 0) &&
             l->AddIconContent(inMoss ? kMossIcon : icon, row) && l->AddColumnSpacing(10, row, 0) &&
             l->AddTextContent(lower, FormatTime(time), row);
    } else {
        ok = iconStyleID != 0 && l->AddIconContent(iconStyleID, 1) && l->AddContentMargins(16, 11, 16, 21, 1, 0);
    }
    if (!ok) {
        VDelete(l);
        return nullptr;
    }
    return l;
}

int JamLabel::Relocate(CLabel* widget, int styleSet, int level, int d, _VPoint3 pos, const CVString& text) const {
    if (!widget) return 0;
    const int key = 100 * styleSet + 10 * level + d;
    int style = text.IsEmpty() ? Context().PlainStyle(key) : Context().TextStyle(key);
    if (inMoss) style = JamLabelContext::LabelMossStyleID(bExpand, d);
    if (style == 0 || !widget->SetLabelStyle(style, static_cast<LabelDirection>(d))) return 0;
    widget->SetShowPos(pos);
    return 1;
}

std::vector<CVRect> JamLabel::GetRects(CMapStatus& status, CLabel* widget) const {
    std::vector<CVRect> out;
    if (!widget) return out;
    CVRect content = ContentRectOf(*widget, status);
    const float grow = 10.0f * status.dpiScale;
    const int g = std::isfinite(grow) && std::fabs(grow) < 1e6f ? static_cast<int>(grow) : 0;
    content.InflateRect(g, g);
    out.push_back(content);
    out.push_back(ArrowRectOf(*widget, status));
    return out;
}

bool JamLabel::Free(CMapStatus& status, const CVRect& rect) const {
    CollisionControl* cc = Collision();
    std::shared_ptr<RenderEngine> engine = context->Layer().GetRenderEngine();
    return cc && cc->AllInDisplayBound(rect, status) && !cc->IntersectingWithUIViews(rect) &&
           !cc->IntersectingWithCar(status, rect, engine) && !cc->IntersectingWithGuideArrow(status, rect, engine);
}

int JamLabel::CollisionTest(CMapStatus& status, const CVRect& rect) const {
    if (!Free(status, rect)) return 0;
    return Collision()->CheckMask(status, rect, Group(), 1, 1) ? 1 : 0;
}

bool JamLabel::Put(CMapStatus& status, const CVString& text, const CVString& jamInfo, int dist, int time, int carIndex,
                   int prefer, int useEvent, int eventDist) {
    CollisionControl* cc = Collision();
    std::shared_ptr<RenderEngine> engine = context->Layer().GetRenderEngine();
    if (!cc || !engine) return false;
    CVString shownText = jamInfo;
    int type = jamType;
    uint32_t low = eventLow, high = eventHigh;
    std::vector<JamLabelContext::Anchor> cands;
    if (useEvent) {
        const JamLabelContext::JamUgc e = Context().GetJamUgc(eventDist, routeIdx, jamIndex);
        if (e.index != -1) {
            cands.push_back(JamLabelContext::Anchor{e.pos, e.index, e.condition});
            type = e.type;
            low = e.idLow;
            high = e.idHigh;
            if (!e.info.IsEmpty()) shownText = e.info;
        }
    } else {
        cands = Context().Anchors(status, prefer, carIndex, routeIdx, jamIndex);
    }
    if (cands.empty()) return false;
    const CVRect bound = carlabel::ViewBound(status);
    const CVRect show = ShowRect(*cc, status);
    const int s = status.naviStatus.styleIndex();
    CLabel* probe = CreateLabel(s, 2, shownText, dist, time);
    if (!probe) return false;
    RemoveMasks();
    const bool slow = text == CVString(kJamSlow);
    CoordinateTranslator translator(status, engine);
    std::vector<Placement> records;
    for (const JamLabelContext::Anchor& c : cands) {
        const int v = slow ? 4 : c.condition;
        if (!carlabel::InBound(bound, c.pos.x / 100, c.pos.y / 100)) continue;
        _VPointF2 screen{0, 0};
        if (!translator.WorldX100ToScreen(screen, c.pos) ||
            !(std::fabs(screen.x) < 1e9f && std::fabs(screen.y) < 1e9f) ||
            !show.PtInRect(static_cast<int>(screen.x), static_cast<int>(screen.y)))
            continue;
        for (int d : {1, 0, 2, 3}) {
            if (d >= 2 && !bExpand) break;
            if (!Relocate(probe, s, v, d, c.pos, shownText)) continue;
            const std::vector<CVRect> rects = GetRects(status, probe);
            bool ok = true;
            for (const CVRect& r : rects) ok = ok && CollisionTest(status, r);
            if (ok) records.push_back(Placement{rects[0], rects[1], c, d, v});
        }
    }
    VDelete(probe);
    if (records.empty()) return false;
    std::vector<CVRect> contents;
    contents.reserve(records.size());
    for (const Placement& p : records) contents.push_back(p.content);
    const VVector<int> order =
        cc->ArrangeCheckMaskOrder(status, contents.data(), static_cast<int>(contents.size()), engine);
    for (int relaxed : {0, 1}) {
        for (int i : order) {
            if (i < 0 || static_cast<size_t>(i) >= records.size()) continue;
            const Placement& p = records[static_cast<size_t>(i)];
            DropWidget();
            label = CreateLabel(s, p.level, shownText, dist, time);
            if (!label) continue;
            if (!Relocate(label, s, p.level, p.direction, p.anchor.pos, shownText)) {
                DropWidget();
                continue;
            }
            const int content = cc->Mask(status, p.content, Group(), 1, relaxed);
            if (!content) continue;
            const int arrow = cc->ForceMask(p.arrow, Group(), 1);
            if (!arrow) {
                // An abandoned candidate keeps no reservation.
                cc->Remove(content);
                continue;
            }
            masks.push_back(content);
            masks.push_back(arrow);
            eventLow = low;
            eventHigh = high;
            jamType = type;
            anchorPos = p.anchor.pos;
            anchorIndex = p.anchor.index;
            styleVariant = p.level;
            direction = p.direction;
            displayText = shownText;
            if (!inMoss) Context().SetCurJamIndex(routeIdx, jamIndex);
            return true;
        }
    }
    DropWidget();
    return false;
}

bool JamLabel::Inherit(CMapStatus& status, int dist, int time, int carIndex, int accDist, const JamLabel& old) {
    CollisionControl* cc = Collision();
    if (!cc || !old.label) return false;
    const CVString shownText = old.displayText;
    const std::vector<JamLabelContext::JamUgc> events =
        Context().GetJamUgcs(status, carIndex, accDist, routeIdx, jamIndex);
    const JamLabelContext::JamUgc first = events.empty() ? JamLabelContext::JamUgc() : events.front();
    const int s = status.naviStatus.styleIndex();
    CLabel* w = CreateLabel(s, old.styleVariant, shownText, dist, time);
    if (!w) return false;
    RemoveMasks();
    const bool samePlace =
        first.index == -1 ||
        (first.pos.x == old.anchorPos.x && first.pos.y == old.anchorPos.y && first.pos.z == old.anchorPos.z) ||
        status.naviStatus.freeView() != 0;
    if (!samePlace || !Relocate(w, s, old.styleVariant, old.direction, old.anchorPos, shownText)) {
        VDelete(w);
        return false;
    }
    const long long remaining = static_cast<long long>(inheritPeriod) + static_cast<long long>(old.creationTime) -
                                static_cast<long long>(creationTime);
    bool tolerated = false, ok = true;
    for (const CVRect& r : GetRects(status, w)) {
        if (!CollisionTest(status, r)) {
            if (remaining < 1) {
                ok = false;
                break;
            }
            tolerated = true;
        }
        const int id = cc->ForceMask(r, Group(), 1);
        if (!id) {
            ok = false;
            break;
        }
        masks.push_back(id);
    }
    if (ok && tolerated && remaining > 0) {
        continuedMs = static_cast<int>(std::min<long long>(remaining, inheritPeriod));
        context->Layer().Continue(continuedMs);
    }
    if (!ok) {
        RemoveMasks();
        VDelete(w);
        return false;
    }
    anchorIndex = old.anchorIndex;
    styleVariant = old.styleVariant;
    anchorPos = old.anchorPos;
    direction = old.direction;
    jamType = old.jamType;
    eventLow = old.eventLow;
    eventHigh = old.eventHigh;
    displayText = shownText;
    DropWidget();
    label = w;
    creationTime = old.creationTime;
    if (!inMoss) Context().SetCurJamIndex(routeIdx, jamIndex);
    return true;
}

int JamLabel::SetData(CMapStatus& status, CVBundle& item, const std::vector<CarLabel*>& previous) {
    CarLabel::SetData(status, item, previous);
    const JamLabelContext::JamKeys& k = Context().JamItemKeys();
    const int mode = status.naviStatus.naviState();
    if (mode == 0 || (mode == 1 && status.naviStatus.fullView())) return 0;
    const int prefer = carlabel::ReadInt(item, k.prefer);
    const CVString* text = item.GetString(k.text);
    if (!text || text->IsEmpty()) return 0;
    const int dist = carlabel::ReadInt(item, k.dist);
    const int time = carlabel::ReadInt(item, k.time);
    const int carIndex = carlabel::ReadInt(item, k.index);
    const int accDist = carlabel::ReadInt(item, k.accDist);
    jamType = carlabel::ReadInt(item, k.jamType);
    jamVersion = carlabel::ReadInt(item, k.jamVersion);
    if (item.GetType(k.bExpand) != CVBundle::kAbsent) bExpand = item.GetBool(k.bExpand) ? 1 : 0;
    fontTop = carlabel::ReadInt(item, k.fontTop);
    fontBottom = carlabel::ReadInt(item, k.fontBottom);
    iconStyleID = carlabel::ReadInt(item, k.iconStyleId);
    curRouteIdx = carlabel::ReadInt(item, k.curRouteIdx);
    inMoss = item.GetBool(k.inMoss) ? 1 : 0;
    const CVString* jamInfo = item.GetString(k.jamInfo);
    if (!jamInfo) return 0;
    if (!JamLabelContext::ReadIndex(item, k.routeIdx, JamLabelContext::kMaxRouteIdx, routeIdx) ||
        !JamLabelContext::ReadIndex(item, k.jamIndex, JamLabelContext::kMaxJamIndex, jamIndex)) {
        CVLog::Log(kLogWarn, "carlabel: jam label refused (routeIdx or jamIndex out of range)\n");
        return 0;
    }
    version = context->Version();
    for (CarLabel* p : previous) {
        if (!p || p->labelType != kCarLabelJam) continue;
        const JamLabel& old = *static_cast<const JamLabel*>(p);
        if (old.version != version || old.jamIndex != jamIndex || old.routeIdx != routeIdx || old.bExpand != bExpand ||
            !(carIndex < old.anchorIndex))
            continue;
        if (Inherit(status, dist, time, carIndex, accDist, old)) return 1;
        break;
    }
    for (const JamLabelContext::JamUgc& e : Context().GetJamUgcs(status, carIndex, accDist, routeIdx, jamIndex))
        if (Put(status, *text, *jamInfo, dist, time, carIndex, prefer, 1, e.dist)) return 1;
    return Put(status, *text, *jamInfo, dist, time, carIndex, prefer, 0, 0) ? 1 : 0;
}

int JamLabel::Draw(CMapStatus& status) {
    if (!label) return 0;
    label->Draw(status);
    CarLabel::Draw(status);
    return 1;
}

int JamLabel::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int) {
    IVMapbaseInterface* control = context->Layer().GetMapControl();
    if (!label || !control) return 0;
    CVPoint screen;
    if (!control->GeoPointToScrpt(point, screen)) return 0;
    CMapStatus status = control->GetMapStatus(0);
    if (!label->GetRect(status).PtInRect(screen)) return 0;
    result.SetInt(CVString("ty"), status.naviStatus.naviState() == 2 ? 13 : 10);
    result.SetInt(CVString("eClickType"), 0);
    result.SetInt(CVString("dis"), 0);
    result.SetBool(CVString("navi"), true);
    result.SetInt(CVString("vt"), jamType);
    result.SetInt(CVString("ridx"), routeIdx);
    result.SetInt(CVString("jamIndex"), jamIndex);
    result.SetInt(CVString("jamVersion"), jamVersion);
    result.SetString(CVString("routeMD5"), Context().RouteMd5(routeIdx, jamIndex));
    result.SetInt(CVString("in"), routeIdx);
    result.SetInt(CVString("nCurRouteIdx"), curRouteIdx);
    result.SetBool(CVString("isExpand"), bExpand != 0);
    result.SetInt(CVString("labelClickType"), 2);
    if (static_cast<int32_t>(eventHigh) >= 0) {
        char text[32] = {0};
        if (FcryptUidCodec_encode(text, 31, eventHigh, eventLow) < 0) {
            result.SetInt(CVString("vt"), 3101);
            return 0;
        }
        result.SetString(CVString("eventId"), CVString(text));
    }
    return 1;
}
