#include <algorithm>
#include <cmath>
#include <utility>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/navi/SpatialUtils.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_camera.h"

using _tavmo_framework::CollisionControl;
using _tavmo_framework::VVector;
namespace NaviFastMath = _tavmo_framework::NaviFastMath;
namespace SpatialUtils = _tavmo_framework::SpatialUtils;

namespace {

constexpr unsigned int kNoTag = 0xFFFFFFFFu;
constexpr unsigned int kCameraPriority = 330000;
constexpr unsigned int kLightPriority = 310000;
constexpr unsigned int kGatePriority = 325000;
constexpr unsigned int kIncidentPriority = 320000;
constexpr unsigned int kRouteLabelPriority = 280000;
constexpr int kEntranceStyle = 373;
constexpr int kExitStyle = 374;
constexpr int kBreathStyle = 713;
constexpr int kClearance = 3;

bool InScreen(const CVRect& r, int x, int y) {
    return x >= std::min(r.left, r.right) && x <= std::max(r.left, r.right) && y >= std::min(r.top, r.bottom) &&
           y <= std::max(r.top, r.bottom);
}

int Truncate(float v) {
    int out = 0;
    return NaviFastMath::ToInt32(v, out) ? out : 0;
}

// The image name of an icon point style; empty when there is none.
CVString IconImage(CBaseLayer& layer, int styleId, tagMapDisStyle** style) {
    *style = nullptr;
    if (!layer.GetStyle()) return CVString();
    auto* s = static_cast<tagMapDisStyle*>(layer.GetStyle()->GetPointDrawParam(styleId));
    if (!s || (s->nKind != 0 && s->nKind != 5)) return CVString();
    *style = s;
    return static_cast<tagMapDisIconStyle*>(s)->strImage;
}

_VPoint3 ReadPosition(const CVBundle& b) {
    return _VPoint3{b.GetInt(CVString("x")), b.GetInt(CVString("y")), b.GetInt(CVString("z"))};
}

int RoundedLevel(const CMapStatus& status) {
    const double r = NaviFastMath::RoundHalfAway(status.level);
    return std::isnan(r) ? 0 : static_cast<int>(std::max(-1000.0, std::min(1000.0, r)));
}

// Lights, entrances and exits show from level 15 in navigation mode 1.
bool GatesShown(const CMapStatus& status) {
    return RoundedLevel(status) >= 15 && status.naviStatus.naviState() == 1 && status.naviStatus.words[3] == 0;
}

void Reserve(CLableMasker* masker, const CVRect& rect, unsigned int priority) {
    if (masker) masker->Emplace(CVString(), rect, priority, 1, nullptr, CLableMasker::MASK_FORCE, 0xFFFFFFFFu);
}

}  // namespace

bool SameIconPred(const RouteIcon& a, int styleId, unsigned int tag, const _VPoint3& p) {
    return a.styleId == styleId && a.tag == tag && a.position.x == p.x && a.position.y == p.y &&
           a.position.z == p.z;
}

CRouteIconData::~CRouteIconData() { Release(); }

CRouteIconLayer* CRouteIconData::Owner() const { return static_cast<CRouteIconLayer*>(m_pOwnerLayer); }

void CRouteIconData::Release() {
    CBaseLayer* owner = m_pOwnerLayer;
    auto give = [owner](const CVString& key) {
        if (owner && !key.IsEmpty()) owner->ReleaseTextrueFromGroup(key);
    };
    for (const RouteIcon& i : icons) give(i.imageKey);
    for (const RouteIcon& i : dripIcons) give(i.imageKey);
    for (const auto& arc : routeNameArcs) give(arc.second.textKey);
    routeNameArcs.clear();
    placedRouteNames.clear();
    for (const RouteUgcBreathIcon& b : breathIcons) give(b.imageKey);
    for (const DestNameDrawInfo& d : destNameDrawInfos) give(d.textureKey);
    for (const CVString* k : {&leadPointName.textureKey, &leadPointPopup.imageKey, &leadPointLabel.bubbleKey,
                              &leadPointLabel.iconKey, &leadPointLabel.textKey})
        give(*k);
    leadPointName = LeadPointName();
    leadPointPopup = LeadPointPopup();
    leadPointLabel = LeadPointLabel();
    destNameDrawInfos.clear();
    destNameDrawInfos.shrink_to_fit();
    icons.clear();
    dripIcons.clear();
    breathIcons.clear();
    icons.shrink_to_fit();
    dripIcons.shrink_to_fit();
    breathIcons.shrink_to_fit();
    jamRoadDrawInfos.clear();
    jamRoadDrawInfos.shrink_to_fit();
    jamDrawKeys.clear();
    jamDrawKeys.shrink_to_fit();
    routeNameVersion = 0;
    labelArea = CVRect();
    currentRouteIndex = -1;
    emphasizedRouteIndex = -1;
    masker = nullptr;
}

void CRouteIconData::SetData(CMapStatus& status, CVBundle& reply, int currentRoute, int highlightRoute,
                             const VVector<TrafficIncident>& incidents, const VVector<_VPoint3>& entrances,
                             const VVector<_VPoint3>& exits, CLableMasker* labelMasker,
                             const VVector<RouteIcon>& previousIcons, const std::vector<_VPoint3>& guideArrowShape,
                             RouteIconReports& reports, RouteNameCache* routeNames, const RouteNameArcs* previousArcs) {
    CRouteIconLayer* layer = Owner();
    if (!layer) return;
    CollisionControl* cc = layer->GetCollisionControl();
    if (!cc || !labelMasker || !layer->GetRenderEngine()) return;
    currentRouteIndex = currentRoute;
    emphasizedRouteIndex = highlightRoute == -1 ? currentRoute : highlightRoute;
    labelArea = status.screenRect;
    const CVRect show = cc->GetShowRect();
    if (!show.IsRectEmpty()) {
        labelArea = show;
        if (status.naviStatus.naviState() == 5) {
            labelArea.left = status.screenRect.left;
            labelArea.right = status.screenRect.right;
        }
    }
    masker = labelMasker;
    SetLeadPointData(status, reply, labelMasker);
    for (const CVRect& r : cc->GetMaskRects(0)) Reserve(labelMasker, r, kRouteLabelPriority);
    int remaining = 3;
    SetTrafficIncidentIconData(status, incidents, labelMasker, previousIcons, reports);
    SetCameraIconData(status, reply.GetBundleArray(CVString("emphasizing_camera")), remaining, labelMasker,
                      previousIcons);
    SetEntranceExitIconData(status, entrances, exits, labelMasker, previousIcons);
    SetCameraIconData(status, reply.GetBundleArray(CVString("camera")), remaining, labelMasker, previousIcons);
    SetConstructionIconData(status, reply.GetBundleArray(CVString("Construction")), remaining, labelMasker,
                            previousIcons);
    remaining = 3;
    SetTrafficLightIconData(status, reply, remaining, labelMasker, previousIcons);
    if (const CRouteIconData* shownSet = layer->PassShown())
        SetDestNameData(status, layer->DestNames(), labelMasker, shownSet->destNameDrawInfos);
    if (status.naviStatus.naviState() == 1) MaskGuideArrow(status, guideArrowShape, labelMasker);
    if (routeNames) SetRouteNameData(status, *routeNames, previousArcs ? *previousArcs : RouteNameArcs());
}

int CRouteIconData::Place(CMapStatus& status, const IconPlacement& p, CLableMasker* labelMasker,
                          const VVector<RouteIcon>& previousIcons) {
    for (const RouteIcon& prev : previousIcons)
        if (SameIconPred(prev, p.styleId, p.tag, p.position)) return TryInherit(status, p, labelMasker);
    return PutIcon(status, p, labelMasker);
}

int CRouteIconData::PutIcon(CMapStatus& status, const IconPlacement& p, CLableMasker* labelMasker) {
    return PutOrInherit(status, p, labelMasker, kClearance);
}

int CRouteIconData::TryInherit(CMapStatus& status, const IconPlacement& p, CLableMasker* labelMasker) {
    return PutOrInherit(status, p, labelMasker, 0);
}

int CRouteIconData::PutOrInherit(CMapStatus& status, const IconPlacement& p, CLableMasker* labelMasker,
                                 int clearance) {
    CRouteIconLayer* layer = Owner();
    if (!layer) return 0;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
    CollisionControl* cc = layer->GetCollisionControl();
    if (!engine || !cc) return 0;
    tagMapDisStyle* style = nullptr;
    const CVString key = IconImage(*layer, p.styleId, &style);
    if (key.IsEmpty()) return 0;
    ImageTextrueRes* res = layer->AddTextrueToGroup(key, style, nullptr, layer->GetSceneMode());
    if (!res) return 0;
    auto fail = [&] {
        layer->ReleaseTextrueFromGroup(key);
        return 0;
    };
    CoordinateTranslator translator(status, engine);
    _VPointF2 sp{0.0f, 0.0f};
    if (!translator.WorldX100ToScreen(sp, p.position) || !std::isfinite(sp.x) || !std::isfinite(sp.y)) return fail();
    const int tx = Truncate(sp.x), ty = Truncate(sp.y);
    if (!InScreen(status.screenRect, tx, ty)) return fail();
    const std::shared_ptr<_tavmo_vi::RenderCamera>& camera = translator.Camera();
    const float s = camera->get2DScale(_VPoint{tx, ty}, status.overlooking) * p.scale * camera->getDpiScale();
    const float w = static_cast<float>(res->width) * s, h = static_cast<float>(res->height) * s;
    float left = sp.x - w / 2.0f, right = sp.x + w / 2.0f, top = sp.y - h / 2.0f, bottom = sp.y + h / 2.0f;
    if (p.anchorBottom) {
        bottom = sp.y;
        top = sp.y - h;
    }
    left -= clearance;
    top -= clearance;
    right += clearance;
    bottom += clearance;
    _VPointF2 corners[2] = {{left, top}, {right, bottom}};
    if (!p.anchorBottom && !p.skipRouteTest) {
        int hit = 0;
        if (p.routeRelation == 0) hit = cc->IntersectingWithRoute(status, corners, 2, engine);
        if (p.routeRelation == 2) hit = cc->IntersectingWithSingleRoute(status, corners, 2, engine, currentRouteIndex);
        if (hit) return fail();
    }
    if (!cc->Mask(status, corners, 2, layer->GetCollisionOwner(), 0, 0)) return fail();
    RouteIcon icon;
    icon.imageKey = key;
    icon.styleId = p.styleId;
    icon.position = p.position;
    icon.tag = p.tag;
    icon.uid = p.uid;
    icon.scale = p.scale;
    icon.text = p.text;
    icon.overRoute = p.skipRouteTest && p.routeRelation != 1 ? 1 : 0;
    icon.alwaysShow = p.alwaysShow;
    icon.clickable = p.clickable;
    (p.anchorBottom ? dripIcons : icons).push_back(std::move(icon));
    Reserve(labelMasker, CVRect(Truncate(left), Truncate(top), Truncate(right), Truncate(bottom)), p.priority);
    return 1;
}

void CRouteIconData::SetTrafficIncidentIconData(CMapStatus& status, const VVector<TrafficIncident>& incidents,
                                                CLableMasker* labelMasker, const VVector<RouteIcon>& previousIcons,
                                                RouteIconReports& reports) {
    std::vector<std::pair<int, long long>> onRoute;
    for (const TrafficIncident& in : incidents) {
        IconPlacement p;
        p.uid = in.uid;
        p.position = in.position;
        p.tag = static_cast<unsigned int>(in.d);
        p.styleId = in.styleId;
        p.priority = kIncidentPriority;
        p.routeRelation = in.routeRelation;
        p.scale = in.scale;
        p.anchorBottom = in.click || in.truck ? 1 : 0;
        p.skipRouteTest = in.explain;
        p.alwaysShow = 1;
        p.clickable = in.clickable;
        bool inherited = false;
        for (const RouteIcon& prev : previousIcons)
            if (SameIconPred(prev, p.styleId, p.tag, p.position)) inherited = true;
        const int placed = inherited ? TryInherit(status, p, labelMasker) : PutIcon(status, p, labelMasker);
        if (!placed) continue;
        if (!inherited) reports.shown.push_back(in.uid);
        if (in.l && in.routeRelation == 1) onRoute.emplace_back(in.d, static_cast<long long>(in.uid));
        if (!p.anchorBottom && in.breathing && in.routeRelation == 1) PutUgcBreathIcon(status, in);
    }
    if (!onRoute.empty()) {
        std::sort(onRoute.begin(), onRoute.end());
        reports.hasFirst = true;
        reports.first = onRoute.front().second;
    }
    std::stable_sort(breathIcons.begin(), breathIcons.end(), [](const RouteUgcBreathIcon& a, const RouteUgcBreathIcon& b) {
        return static_cast<unsigned int>(a.d) < static_cast<unsigned int>(b.d);
    });
}

int CRouteIconData::PutUgcBreathIcon(CMapStatus& status, const TrafficIncident& incident) {
    CRouteIconLayer* layer = Owner();
    if (!layer || status.naviStatus.naviState() != 1) return 0;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
    if (!engine) return 0;
    CoordinateTranslator translator(status, engine);
    _VPointF2 sp{0.0f, 0.0f};
    if (!translator.WorldX100ToScreen(sp, incident.position) || !std::isfinite(sp.x) || !std::isfinite(sp.y)) return 0;
    if (!InScreen(status.screenRect, Truncate(sp.x), Truncate(sp.y))) return 0;
    tagMapDisStyle* style = nullptr;
    const CVString key = IconImage(*layer, kBreathStyle, &style);
    if (key.IsEmpty() || !layer->AddTextrueToGroup(key, style, nullptr, layer->GetSceneMode())) return 0;
    RouteUgcBreathIcon b;
    b.imageKey = key;
    b.styleId = kBreathStyle;
    b.position = incident.position;
    b.d = incident.d;
    b.uid = incident.uid;
    breathIcons.push_back(std::move(b));
    ++breathIconCounter;
    return 1;
}

void CRouteIconData::SetCameraIconData(CMapStatus& status, const CVArray<CVBundle>* cameras, int& remaining,
                                       CLableMasker* labelMasker, const VVector<RouteIcon>& previousIcons) {
    if (!cameras || cameras->GetSize() == 0 || remaining <= 0) return;
    const int mode = status.naviStatus.naviState();
    const bool styled = mode >= 1 && mode <= 3;
    for (int i = 0; i < cameras->GetSize() && remaining > 0; ++i) {
        const CVBundle& c = (*cameras)[i];
        IconPlacement p;
        p.position = ReadPosition(c);
        p.priority = kCameraPriority;
        p.scale = mode == 2 ? 0.9f : 1.0f;
        if (styled) {
            p.styleId = c.GetInt(CVString("style"));
            if (c.ContainsKey(CVString("speed_limit"))) p.text.Format("%d", c.GetInt(CVString("speed_limit")));
        }
        p.alwaysShow = c.GetBool(CVString("popup")) ? 0 : 1;
        p.uid = NaviFastMath::ToUid(c.GetDouble(CVString("uid")));
        if (Place(status, p, labelMasker, previousIcons)) --remaining;
    }
}

void CRouteIconData::SetConstructionIconData(CMapStatus& status, const CVArray<CVBundle>* sites, int& remaining,
                                             CLableMasker* labelMasker, const VVector<RouteIcon>& previousIcons) {
    if (!sites || sites->GetSize() == 0 || remaining <= 0) return;
    for (int i = 0; i < sites->GetSize() && remaining > 0; ++i) {
        const CVBundle& c = (*sites)[i];
        IconPlacement p;
        p.position = ReadPosition(c);
        p.priority = kCameraPriority;
        p.scale = status.naviStatus.naviState() == 2 ? 0.9f : 1.0f;
        p.styleId = c.GetInt(CVString("style"));
        p.uid = (NaviFastMath::ToUid(c.GetDouble(CVString("idh"))) << 32) |
                NaviFastMath::ToUid(c.GetDouble(CVString("idl")));
        p.clickable = 1;
        if (Place(status, p, labelMasker, previousIcons)) --remaining;
    }
}

void CRouteIconData::SetTrafficLightIconData(CMapStatus& status, const CVBundle& reply, int& remaining,
                                             CLableMasker* labelMasker, const VVector<RouteIcon>& previousIcons) {
    if (!GatesShown(status)) return;
    const CVArray<CVBundle>* lights = reply.GetBundleArray(CVString("light"));
    if (!lights || remaining <= 0) return;
    const int style = status.naviStatus.styleIndex() == 1 ? 1034 : 376;
    for (int i = 0; i < lights->GetSize() && remaining > 0; ++i) {
        IconPlacement p;
        p.position = ReadPosition((*lights)[i]);
        p.styleId = style;
        p.priority = kLightPriority;
        if (Place(status, p, labelMasker, previousIcons)) --remaining;
    }
}

void CRouteIconData::SetEntranceExitIconData(CMapStatus& status, const VVector<_VPoint3>& entrances,
                                             const VVector<_VPoint3>& exits, CLableMasker* labelMasker,
                                             const VVector<RouteIcon>& previousIcons) {
    if (!GatesShown(status) || !labelMasker) return;
    const std::pair<const VVector<_VPoint3>*, int> kinds[2] = {{&entrances, kEntranceStyle}, {&exits, kExitStyle}};
    for (const auto& kind : kinds)
        for (const _VPoint3& pt : *kind.first) {
            IconPlacement p;
            p.position = pt;
            p.styleId = kind.second;
            p.priority = kGatePriority;
            Place(status, p, labelMasker, previousIcons);
        }
}

void CRouteIconData::MaskGuideArrow(CMapStatus& status, const std::vector<_VPoint3>& shape, CLableMasker* labelMasker) {
    CRouteIconLayer* layer = Owner();
    if (!layer || !labelMasker) return;
    CollisionControl* cc = layer->GetCollisionControl();
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
    if (!cc || !engine) return;
    cc->SetGuideArrowShape(VVector<_VPoint3>(shape.begin(), shape.end()));
    if (shape.size() < 2) return;
    CoordinateTranslator translator(status, engine);
    std::vector<_VPoint> pts;
    for (const _VPoint3& p : shape) {
        _VPointF2 sp{0.0f, 0.0f};
        if (!translator.WorldX100ToScreen(sp, p) || !std::isfinite(sp.x) || !std::isfinite(sp.y)) return;
        const _VPoint q{Truncate(sp.x), Truncate(sp.y)};
        if (pts.empty() || pts.back().x != q.x || pts.back().y != q.y) pts.push_back(q);
    }
    if (pts.size() < 2) return;
    const float w = 16.0f * translator.Camera()->getDpiScale();
    const int k = Truncate(w);
    const int owner = layer->GetCollisionOwner();
    auto reserve = [&](const CVRect& r) {
        Reserve(labelMasker, r, 0xFFFFFFFFu);
        cc->ForceMask(r, owner, 0);
    };
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const _VPoint& a = pts[i];
        const _VPoint& b = pts[i + 1];
        reserve(CVRect(std::min(a.x, b.x) - k, std::min(a.y, b.y) - k, std::max(a.x, b.x) + k, std::max(a.y, b.y) + k));
    }
    const _VPoint& a = pts[pts.size() - 2];
    const _VPoint& b = pts.back();
    const double dx = b.x - a.x, dy = b.y - a.y;
    const float inv = SpatialUtils::FastInvSqrt(static_cast<float>(dx * dx + dy * dy));
    const int cx = Truncate(static_cast<float>(b.x + dx * inv * 2.0f * w));
    const int cy = Truncate(static_cast<float>(b.y + dy * inv * 2.0f * w));
    const int r = Truncate(2.0f * w);
    reserve(CVRect(cx - r, cy - r, cx + r, cy + r));
}
