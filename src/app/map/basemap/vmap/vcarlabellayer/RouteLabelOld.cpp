#include "app/map/basemap/vmap/vcarlabellayer/RouteLabelOld.h"

#include <cmath>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

// ---- context ----

RouteLabelOldContext::RouteLabelOldContext(CBaseLayer& layer) : CarLabelContext(layer, kCarLabelRouteOld) {
    SetupSharedStyles();
}

void RouteLabelOldContext::AskAgain() {
    ++m_asked;
    Layer().Updata();
}

int RouteLabelOldContext::SetDegrade(int route, int value) {
    if (route < 0 || route >= RouteLabelContext::kMaxRoutes) return 0;  // no mask bit
    degradeRecord[route] = value;
    if (value == 0) return 0;
    const unsigned int now = V_GetTickCount();
    auto last = m_lastAsk.find(route);
    if (last != m_lastAsk.end() && now - last->second < kAskAgainMs) return 0;
    m_lastAsk[route] = now;
    AskAgain();
    return 0;
}

void RouteLabelOldContext::SetExceed(int route, int value) {
    if (route < 0 || route >= RouteLabelContext::kMaxRoutes) return;
    exceedRecord[route] = value;
    if (value == 0) return;
    SetDegrade(route, 0);
    AskAgain();
}

int RouteLabelOldContext::LabelStyleID(int styleIndex, int recommended, int direction) const {
    return labelStyles.Get(0, styleIndex * 100 + recommended * 10 + direction);
}

void RouteLabelOldContext::Reset() {
    SetVersion(0);
    iconUrls.clear();
    icons.Clear();
}

int RouteLabelOldContext::Update(CVBundle& item) {
    SetDegrade(carlabel::ReadInt(item, "curRouteIdx", -1), 0);
    int version = Version();
    const int r = ReadUrls(item, version);
    SetVersion(version);
    return r;
}

int RouteLabelOldContext::GetReqParams(CMapStatus& status, CVBundle& params) {
    params.SetInt(CVString("type"), kCarLabelRouteOld);
    CBaseLayer& layer = Layer();
    CollisionControl* cc = layer.GetCollisionControl();
    std::shared_ptr<RenderEngine> engine = layer.GetRenderEngine();
    if (!cc || !engine) return 0;
    const CNaviStatus& n = status.naviStatus;
    if (n.words[0] != 0 || n.words[11] != 0) return 0;
    if (n.naviState() != 1 && n.naviState() != 2) return 0;
    if (n.freeView() != 0) {
        IVMapbaseInterface* map = layer.GetMapControl();
        if (map && (map->GetUnNaviAnimStatus() || map->GetDragMapAnimStatus())) {
            layer.Updata();
            return 0;
        }
    }
    params.SetBool(CVString("label_recalclute"), true);
    int degrade = 0, exceed = 0;
    bool degradeReq = false;
    for (int i = 0; i < 3; ++i) {
        if (degradeRecord[i] != 0) {
            degrade |= 1 << i;
            degradeReq = true;
        }
        if (exceedRecord[i] != 0) {
            exceed |= 1 << i;
            exceedRecord[i] = 0;  // reported once
        }
    }
    params.SetInt(CVString("degrade_route"), degrade);
    params.SetBool(CVString("degrade_req"), degradeReq);
    params.SetInt(CVString("exceedRoutes"), exceed);
    CVRect show = cc->GetShowRect();
    if (show.IsRectEmpty()) show = status.screenRect;
    CoordinateTranslator translator(status, engine);
    const _VPointF2 corners[4] = {{static_cast<float>(show.left), static_cast<float>(show.bottom)},
                                  {static_cast<float>(show.left), static_cast<float>(show.top)},
                                  {static_cast<float>(show.right), static_cast<float>(show.top)},
                                  {static_cast<float>(show.right), static_cast<float>(show.bottom)}};
    CVArray<double> bound;
    for (int i = 0; i < 4; ++i) {
        _VPointF3 world{0, 0, 0};
        if (translator.ScreenToWorld(world, corners[i]) && std::isfinite(world.x) && std::isfinite(world.y)) {
            bound.Add(static_cast<double>(world.x));
            bound.Add(static_cast<double>(world.y));
        } else {
            bound.Add(static_cast<double>(status.geoBound[i].x));
            bound.Add(static_cast<double>(status.geoBound[i].y));
        }
    }
    params.SetDoubleArray(CVString("bound"), bound);
    params.SetDouble(CVString("level"), static_cast<double>(status.level));
    params.SetInt(CVString("version"), Version());
    return 1;
}

// ---- label ----

RouteLabelOld::RouteLabelOld(int prio, CarLabelContext& ctx)
    : RouteCalloutLabel(kCarLabelRouteOld, prio, ctx, static_cast<RouteLabelOldContext&>(ctx)) {}

int RouteLabelOld::CollisionTest(CMapStatus& status, const CVRect& rect, int dir) {
    if (status.naviStatus.naviState() == 2) return CollisionTestSlight(status, rect, dir);
    return routelabel::TestRect(context->Layer(), status, rect, dir, true, true);
}

std::vector<CVRect> RouteLabelOld::GetRects(CMapStatus& status, CLabel* widget) const {
    if (!widget) return {};
    if (status.naviStatus.naviState() == 2)
        return {routelabel::GrownContentRect(status, *widget, placing), ArrowRectOf(*widget, status)};
    return {RectOf(*widget, status)};
}

int RouteLabelOld::CalculatePlace(CMapStatus& status, int relaxed) {
    CollisionControl* cc = Collision();
    if (!cc) return 0;
    RemoveMasks();
    const int styleIndex = status.naviStatus.styleIndex();
    const int rec = Recommended();
    const bool slight = status.naviStatus.naviState() == 2;
    std::shared_ptr<RenderEngine> engine = context->Layer().GetRenderEngine();
    CLabel* widget = CreateLabel(styleIndex, rec, content);
    std::vector<Recorded> recorded;
    for (size_t p = 0; widget && p < points.size(); ++p) {
        for (int dir = 0; dir < 4; ++dir) {
            if (!Relocate(widget, styleIndex, rec, dir, points[p], 0)) continue;
            const CVRect c = routelabel::GrownContentRect(status, *widget, placing);
            if (!CollisionTest(status, c, dir)) continue;
            const CVRect a = ArrowRectOf(*widget, status);
            if (!CollisionTest(status, a, dir)) continue;
            if (relaxed) {
                recorded.push_back(Recorded{c, a, points[p], dir});
                continue;
            }
            if (routeIndex != highlightIndex && (cc->IntersectingWithSingleRoute(status, c, engine, highlightIndex) ||
                                                 cc->IntersectingWithSingleRoute(status, a, engine, highlightIndex)))
                continue;
            if (!ReserveCandidate(c, a, slight)) continue;
            return Place(widget, points[p], dir);
        }
    }
    if (relaxed && PlaceInOrder(status, widget, recorded, styleIndex, slight)) return 1;
    if (widget) VDelete(widget);
    return 0;
}

int RouteLabelOld::Put(CMapStatus& status) {
    const int relaxed = status.naviStatus.naviState() == 2 || status.naviStatus.fullView() != 0 ? 1 : 0;
    if (!CalculatePlace(status, relaxed)) {
        Context().SetDegrade(routeIndex, 1);
        return 0;
    }
    Context().SetDegrade(routeIndex, 0);
    MakeBreathCallout(status.naviStatus.styleIndex(), breath != 0);
    return 1;
}

bool RouteLabelOld::ContentUpdate(const RouteLabelOld& previous) const {
    if (content.Compare(previous.content) != 0 || labelKind != previous.labelKind || points.empty()) return true;
    for (const _VPoint3& p : points)
        if (p.x == previous.anchor.x && p.y == previous.anchor.y && p.z == previous.anchor.z) return false;
    return true;
}

int RouteLabelOld::Inherit(CMapStatus& status, const RouteLabelOld& previous) {
    CollisionControl* cc = Collision();
    if (!cc || !context->Layer().GetMapControl() || !previous.callout) return 0;
    const bool relaxed = status.naviStatus.naviState() == 2 || status.naviStatus.fullView() != 0;
    const int styleIndex = status.naviStatus.styleIndex();
    const int rec = previous.labelKind == 0 ? 1 : 0;
    CLabel* widget = CreateLabel(styleIndex, rec, content);
    if (!widget) return 0;
    RemoveMasks();
    if (ContentUpdate(previous) || !Relocate(widget, styleIndex, rec, previous.direction, previous.anchor, 0)) {
        VDelete(widget);
        return 0;
    }
    const bool young = creationTime - previous.creationTime <= static_cast<unsigned int>(inheritPeriod);
    std::shared_ptr<RenderEngine> engine = context->Layer().GetRenderEngine();
    bool all = true;
    for (const CVRect& rect : GetRects(status, widget)) {
        if (!CollisionTest(status, rect, previous.direction)) {
            if (!young) {
                all = false;
                break;
            }
            Context().AskAgain();
        }
        if (!relaxed && routeIndex != highlightIndex &&
            cc->IntersectingWithSingleRoute(status, rect, engine, highlightIndex)) {
            if (!young) {
                all = false;
                break;
            }
            Context().AskAgain();
        }
        if (!Reserve(rect)) {
            all = false;
            break;
        }
    }
    if (!all) return Abandon(widget);
    Adopt(previous, widget);
    Context().SetDegrade(routeIndex, 0);
    MakeBreathCallout(styleIndex, breath != 0);
    return 1;
}

int RouteLabelOld::SetData(CMapStatus& status, CVBundle& item, const std::vector<CarLabel*>& previous) {
    CarLabel::SetData(status, item, previous);
    routeIndex = carlabel::ReadInt(item, "routeIdx", -1);
    if (item.GetBool(CVString("degradeExceed"))) {
        Context().SetExceed(routeIndex, 1);
        return 0;
    }
    if (!FullViewAllows(item, status)) return 0;
    ReadItem(item, status);
    if (naviMode == 1)
        scene = content.Find('$') < 0 ? kRouteScenePush : kRouteSceneNormal;
    else if (naviMode == 2)
        scene = kRouteSceneSlight;
    else
        scene = kRouteSceneNormal;
    const CVArray<double>* list = item.GetDoubleArray(CVString("points"));
    if (!list) return 0;
    int dropped = 0;
    for (int i = 0; i + 1 < list->GetSize() && points.size() < RouteLabelOldContext::kMaxPoints; i += 2) {
        int x = 0, y = 0;
        if (NaviFastMath::ToInt32((*list)[i], x) && NaviFastMath::ToInt32((*list)[i + 1], y))
            points.push_back(_VPoint3{x, y, 0});
        else
            ++dropped;
    }
    if (dropped) CVLog::Log(kLogWarn, "carlabel: route %d: %d candidate points dropped\n", routeIndex, dropped);
    const CVString key = Key();
    for (CarLabel* p : previous) {
        if (!p || p->labelType != kCarLabelRouteOld) continue;
        auto* before = static_cast<RouteLabelOld*>(p);
        if (!(before->Key() == key)) continue;
        if (Inherit(status, *before)) return 1;
        break;
    }
    return Put(status) ? 1 : 0;
}

int RouteLabelOld::Draw(CMapStatus& status) { return DrawCallouts(status, breath != 0, false); }
