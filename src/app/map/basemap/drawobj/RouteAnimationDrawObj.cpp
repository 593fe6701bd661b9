#include "app/map/basemap/drawobj/RouteAnimationDrawObj.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/map/basemap/animation/ZMEasingCurve.h"
#include "app/map/basemap/animation/ZMPropertyAnimation.h"
#include "app/map/basemap/animation/ZMSequentialAnimationGroup.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "app/map/style/StyleInterface.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

constexpr double kDegrees = 57.29577951308232;

// One linear step of the value from a to b over ms.
ZMPropertyAnimation* Leg(float a, float b, int ms) {
    auto* leg = new ZMPropertyAnimation(static_cast<ZMAbstractAnimation*>(nullptr));
    if (!leg) return nullptr;
    leg->setStartValue(ZMDataType(a));
    leg->setEndValue(ZMDataType(b));
    leg->setDuration(ms);
    leg->setEasingCurve(ZMEasingCurve(ZMEasingCurve::Linear));
    leg->setDirection(ZMAbstractAnimation::Forward);
    return leg;
}

void AddLeg(ZMSequentialAnimationGroup& group, float a, float b, int ms) {
    ZMPropertyAnimation* leg = Leg(a, b, ms);
    if (leg && !group.addAnimation(leg)) delete leg;
}

}  // namespace

CRouteAnimationDrawObj::CRouteAnimationDrawObj() : m_gifFrames(10) { m_nGroupKey = 28; }

CRouteAnimationDrawObj::~CRouteAnimationDrawObj() { Release(); }

void CRouteAnimationDrawObj::Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order) {
    CDrawObj::Init(origin, layer, level, order);
}

double CRouteAnimationDrawObj::BuildPathTables(const std::vector<_VPointF3>& path, std::vector<float>& distances,
                                               std::vector<float>& headings) {
    distances.clear();
    headings.clear();
    if (path.size() < 2) return 0.0;
    distances.reserve(path.size());
    headings.reserve(path.size());
    distances.push_back(0.0f);
    float running = 0.0f;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const double dx = static_cast<double>(path[i + 1].x) - path[i].x;
        const double dy = static_cast<double>(path[i + 1].y) - path[i].y;
        const double dz = static_cast<double>(path[i + 1].z) - path[i].z;
        headings.push_back(static_cast<float>(std::atan2(dy, dx) * kDegrees));
        running += static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
        distances.push_back(running);
    }
    headings.push_back(headings.back());
    return running;
}

bool CRouteAnimationDrawObj::PositionOnPath(const std::vector<float>& D, const std::vector<float>& A,
                                            const std::vector<_VPointF3>& P, double d, _VDPoint3& position,
                                            float& heading) {
    const size_t n = D.size();
    if (n < 2 || A.size() < n || P.size() < n) return false;
    const size_t lo = static_cast<size_t>(std::lower_bound(D.begin(), D.end(), d) - D.begin());
    const size_t hi = static_cast<size_t>(std::upper_bound(D.begin(), D.end(), d) - D.begin());
    if (hi >= n) {
        position = {P[n - 1].x, P[n - 1].y, P[n - 1].z};
        heading = A[n - 1];
        return true;
    }
    const size_t m = lo == hi ? hi - 1 : lo;
    const double sx = static_cast<double>(P[hi].x) - P[m].x, sy = static_cast<double>(P[hi].y) - P[m].y,
                 sz = static_cast<double>(P[hi].z) - P[m].z;
    const double len = std::sqrt(sx * sx + sy * sy + sz * sz);
    // A segment of no length (repeated point) leaves the mark on its start.
    const double t = len > 0.0 ? (d - D[m]) / len : 0.0;
    position.x = P[hi].x * t + P[m].x * (1.0 - t);
    position.y = P[hi].y * t + P[m].y * (1.0 - t);
    position.z = P[hi].z * t + P[m].z * (1.0 - t);
    heading = A[m];
    return true;
}

float CRouteAnimationDrawObj::DrawnHeading(float pathHeading, bool returnLeg, int rotateMode, float mapRotation,
                                           int flipOption, bool& flip) {
    flip = false;
    float h = pathHeading + (returnLeg ? 180.0f : 0.0f);
    switch (rotateMode) {
        case 1: h = mapRotation; break;
        case 2: break;
        case 3: h += mapRotation; break;
        default: return 0.0f;
    }
    if (h >= 180.0f) h -= 360.0f;
    if (h <= -180.0f) h += 360.0f;
    if (flipOption == 1 && ((h >= -180.0f && h <= -90.0f) || (h >= 90.0f && h <= 180.0f))) flip = true;
    return h;
}

void CRouteAnimationDrawObj::Calculate(CZVDBGeoLayer* geoLayer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE) {
    if (!m_pLayer || !geoLayer) return;
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = geoLayer->GetData(sets);
    if (!sets || setCount <= 0) return;
    const EMAPSCENE scene = m_pLayer->GetSceneMode();
    IVStyleInterface* style = m_pLayer->GetStyle();
    if (!style) return;
    m_groups.reserve(static_cast<size_t>(setCount));
    for (int i = 0; i < setCount; ++i) {
        CZVDBGeoObjSet* set = sets[i];
        if (!set || set->GetData().empty()) continue;
        auto* icon = static_cast<tagMapDisIconStyle*>(style->GetResParam(set->GetStyle(), level, MAPDIS_ICON, scene));
        auto* gif = static_cast<tagMapDisGifStyle*>(style->GetResParam(set->GetStyle(), level, MAPDIS_GIF, scene));
        if (!icon && !gif) continue;
        RouteAimationGroup group;
        group.isGif = gif != nullptr;
        if (!group.isGif) {
            group.key = icon->GetKey(nullptr);
            ImageTextrueRes* entry = m_pLayer->AddTextrueToGroup(group.key, icon, nullptr, scene);
            if (!entry) continue;
            group.iconImage = entry->image;
        }
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            const auto* route = dynamic_cast<const CZVDBGeoRouteAnimation*>(obj.get());
            if (!route) continue;
            RouteAimationItem item;
            item.distances = std::make_shared<std::vector<float>>();
            item.headings = std::make_shared<std::vector<float>>();
            item.mark = std::make_shared<CPoiMarkObj>(nullptr);
            item.pathLength = BuildPathTables(route->m_vecPath, *item.distances, *item.headings);
            CPoiMarkObj& mark = *item.mark;
            mark.Init(_VDPoint{0.0, 0.0}, m_pLayer, 18, 0.0f);
            mark.x = route->m_fX;
            mark.y = route->m_fY;
            mark.alpha = 1.0f;
            mark.textPos = 5;
            mark.styleId = static_cast<int>(set->GetStyle());
            mark.minLevel = 0;
            mark.maxLevel = 22;
            item.gridX = static_cast<int>(route->m_fX * 10.0f);
            item.gridY = static_cast<int>(route->m_fY * 10.0f);
            item.path = std::make_shared<std::vector<_VPointF3>>(route->m_vecPath);
            item.animation.reset(new ZMSequentialAnimationGroup(nullptr));
            item.animType = route->m_cAnimKind;
            item.duration = route->m_nDuration;
            item.rotateMode = route->m_nRotateMode;
            item.flipOption = route->m_nFlipMode;
            if (!item.animation) continue;
            item.animation->clearAnimations();
            if (item.animType == 0 || item.animType == 1) AddLeg(*item.animation, 0.0f, 1.0f, item.duration);
            if (item.animType == 1) AddLeg(*item.animation, 1.0f, 0.0f, item.duration);
            if (group.isGif) {
                CVString tail;
                tail.Format("level=%d,x=%d,y=%d", static_cast<int>(level), item.gridX, item.gridY);
                item.gifKey = gif->GetKey();
                item.gifKey += tail;
                if (!m_pLayer->AddTextrueToGroup(item.gifKey, gif, nullptr, scene)) continue;
                item.gifLoader = style->GetGifLoader(gif->strImage, scene);
            }
            // A GIF mark finds its frame texture under the GIF key. Set last:
            // a dropped item's mark gives back nothing.
            mark.iconKey = group.isGif ? item.gifKey : group.key;
            group.items.push_back(std::move(item));
        }
        for (RouteAimationItem& item : group.items) item.animation->start(ZMAbstractAnimation::KeepWhenStopped);
        m_groups.push_back(std::move(group));
    }
}

float CRouteAnimationDrawObj::CurrentValue(const RouteAimationItem& item, bool& returnLeg) {
    float value = 0.0f;
    if (!item.animation) return value;
    const int n = item.animation->animationCount();
    for (int i = 0; i < n; ++i) {
        ZMAbstractAnimation* child = item.animation->animationAt(i);
        if (!child || !child->IsRun()) continue;
        float v = 0.0f;
        if (child->getCurrentValue(v)) value = v;
        returnLeg = i != 0;
    }
    return value;
}

void CRouteAnimationDrawObj::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!m_pLayer) return;
    for (RouteAimationGroup& group : m_groups) {
        if (group.isGif) {
            for (const RouteAimationItem& item : group.items) DrawGIFRoutePOI(status, item);
            continue;
        }
        ImageTextrueRes* entry = m_pLayer->GetImageFromGroup(group.key);
        if (!entry) continue;
        if (!entry->texture) {
            if (!m_pLayer->AttachImageToGroup(group.key, group.iconImage, false)) continue;
            if (!entry->texture) {
                CVLog::LogTag(2, "model", "can not create texture");
                continue;
            }
        }
        // The group's items share one texture: one draw for all of them.
        CPoiMarkBatch::Scope batch(m_batch, m_pLayer);
        for (const RouteAimationItem& item : group.items) DrawRoutePOI(status, item);
    }
}

void CRouteAnimationDrawObj::DrawRoutePOI(CMapStatus& status, const RouteAimationItem& item) {
    if (item.animation) item.animation->run();
    PlaceAndDraw(status, item);
}

void CRouteAnimationDrawObj::PlaceAndDraw(CMapStatus& status, const RouteAimationItem& item) {
    if (!item.mark) return;
    CPoiMarkObj& mark = *item.mark;
    const bool running = item.animation && item.animation->IsRun();
    bool returnLeg = false;
    double v = CurrentValue(item, returnLeg);
    // A finished one-way item keeps its end point.
    if (!running && item.animType == 0) v = 1.0;
    _VDPoint3 at{0.0, 0.0, 0.0};
    float heading = 0.0f;
    const bool onPath = item.distances && item.headings && item.path &&
                        PositionOnPath(*item.distances, *item.headings, *item.path, v * item.pathLength, at, heading);
    bool flip = false;
    float h = 0.0f;
    if (onPath) {
        mark.x = at.x;
        mark.y = at.y;
        mark.z = at.z;
        h = DrawnHeading(heading, returnLeg, item.rotateMode, status.rotation, item.flipOption, flip);
    } else {
        // Without a path the mark stands at its anchor, unrotated.
        mark.x = item.gridX / 10.0;
        mark.y = item.gridY / 10.0;
        mark.z = 0.0;
    }
    mark.flipVertical = flip;
    mark.rotation = h;
    mark.Draw(status, static_cast<DRAW_TYPE>(0));
    mark.flipVertical = false;
    mark.rotation = 0.0f;
    if (running) _tavmo_vi::vi_map::CVMsg::PostMessage(39, 1, 0, m_pLayer->GetMapControl());
}

void CRouteAnimationDrawObj::DrawGIFRoutePOI(CMapStatus& status, const RouteAimationItem& item) {
    if (!item.gifLoader || !m_pLayer) return;
    _tavmo_vi::GIF_Loader* loader = item.gifLoader.get();
    const long long now = V_GetTickCountLL();
    const bool running = item.animation && item.animation->IsRun();
    bool advanced = false;
    auto found = m_gifFrames.find(item.gifKey);
    if (found != m_gifFrames.end()) {
        GIFFrameContext& c = found->second;
        if (now >= c.lastTick + static_cast<long long>(c.delay) && running) {
            c.lastTick = now;
            c.frameIndex += 1;
            c.delay = GifLoaderGetDelay(loader, c.frameIndex);
            advanced = true;
        }
    } else {
        GIFFrameContext c;
        c.frameIndex = 0;
        c.lastTick = now;
        c.delay = GifLoaderGetDelay(loader, 0);
        found = m_gifFrames.emplace(item.gifKey, c).first;
    }
    ImageTextrueRes* entry = m_pLayer->GetImageFromGroup(item.gifKey);
    if (!entry) return;
    if (!entry->texture) {
        if (!m_pLayer->AttachGIFImageToGroup(item.gifKey, loader, 0) || !entry->texture) return;
    }
    if (!entry->texture->isTextureValid()) return;
    if (advanced && running) {
        if (const unsigned char* pixels = GifLoaderGetFrame(loader, found->second.frameIndex)) {
            _tavmo_vi::Render_Region region;
            region.width = entry->width;
            region.height = static_cast<int32_t>(entry->height);
            entry->texture->replaceRegion(region, pixels, 0);
        }
    }
    DrawRoutePOI(status, item);
}

void CRouteAnimationDrawObj::Release() {
    for (RouteAimationGroup& group : m_groups) {
        for (RouteAimationItem& item : group.items) {
            if (item.distances) item.distances->clear();
            if (item.headings) item.headings->clear();
            if (item.path) item.path->clear();
            if (item.mark) item.mark->iconKey.Empty();
            if (item.animation) item.animation->clearAnimations();
            if (m_pLayer && !item.gifKey.IsEmpty()) m_pLayer->ReleaseTextrueFromGroup(item.gifKey);
        }
        group.items.clear();
        if (m_pLayer && !group.key.IsEmpty()) m_pLayer->ReleaseTextrueFromGroup(group.key);
        group.key.Empty();
        group.iconImage.reset();
    }
    m_groups.clear();
    m_gifFrames.clear();
}

}  // namespace _tavmo_framework
