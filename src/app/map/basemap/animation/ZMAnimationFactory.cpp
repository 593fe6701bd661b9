#include "app/map/basemap/animation/ZMAnimationFactory.h"

#include <algorithm>
#include <vector>

#include "vi/com/render/render_camera.h"

#include <climits>
#include <cmath>
#include <string>

namespace _tavmo_framework {

using _tavmo_vi::CVString;

const CVString CENTER("center");
const CVString OFFSET("offset");
const CVString SCREEN_OFFSET("screenoffset");
const CVString ROTATE("rotate");
const CVString LEVEL("level");
const CVString OVERLOOKING("overlooking");

namespace {

constexpr double kPointEpsilon = 1e-7;
constexpr float kValueEpsilon = 1e-6f;

// The names are ASCII.
std::string Narrow(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
    return out;
}

ZMMoveAnimation* Move(const CVString& name, _VDPoint3 start, _VDPoint3 end, unsigned int duration,
                      const ZMEasingCurve& curve) {
    auto* a = new ZMMoveAnimation();
    if (!a) return nullptr;
    a->SetName(Narrow(name));
    a->setStartValue(ZMDataType(0.0f));
    a->setEndValue(ZMDataType(1.0f));
    a->SetStartPoint(start);
    a->SetEndPoint(end);
    a->setDuration(static_cast<int>(duration));
    a->setEasingCurve(curve);
    return a;
}

ZMMoveAnimation* Pair(const CVString& name, _VPointF2 start, _VPointF2 end, unsigned int duration,
                      const ZMEasingCurve& curve) {
    if (std::fabs(static_cast<double>(start.x) - end.x) <= kPointEpsilon &&
        std::fabs(static_cast<double>(start.y) - end.y) <= kPointEpsilon)
        return nullptr;
    return Move(name, _VDPoint3{start.x, start.y, 0.0}, _VDPoint3{end.x, end.y, 0.0}, duration, curve);
}

ZMPropertyAnimation* Property(const CVString& name, const char* property, float start, float end,
                              unsigned int duration, const ZMEasingCurve& curve) {
    auto* a = new ZMPropertyAnimation(nullptr, CVString(property), nullptr);
    if (!a) return nullptr;
    a->SetName(Narrow(name));
    a->setStartValue(ZMDataType(start));
    a->setEndValue(ZMDataType(end));
    a->setDuration(static_cast<int>(duration));
    a->setEasingCurve(curve);
    return a;
}

// Raises duration to candidate; true when it did.
bool Raise(long long candidate, int& duration, long long cap) {
    if (candidate <= duration) return false;
    duration = static_cast<int>(candidate > cap ? cap : candidate);
    return true;
}

}  // namespace

ZMMoveAnimation* ZMAnimationFactory::BuildCenterAnimation(_VDPoint3 start, _VDPoint3 end, unsigned int duration,
                                                          ZMEasingCurve curve) {
    if (std::fabs(start.x - end.x) <= kPointEpsilon && std::fabs(start.y - end.y) <= kPointEpsilon) return nullptr;
    return Move(CENTER, start, end, duration, curve);
}

ZMMoveAnimation* ZMAnimationFactory::BuildOffsetAnimation(_VPointF2 start, _VPointF2 end, unsigned int duration,
                                                          ZMEasingCurve curve) {
    return Pair(OFFSET, start, end, duration, curve);
}

ZMMoveAnimation* ZMAnimationFactory::BuildScreenOffsetAnimation(_VPointF2 start, _VPointF2 end,
                                                                unsigned int duration, ZMEasingCurve curve) {
    return Pair(SCREEN_OFFSET, start, end, duration, curve);
}

ZMPropertyAnimation* ZMAnimationFactory::BuildRotateAnimation(float start, float end, unsigned int duration,
                                                              ZMEasingCurve curve) {
    if (std::fabs(start - end) <= kValueEpsilon) return nullptr;
    float d = end - start;
    if (d > 180.0f) d -= 360.0f;
    if (d < -180.0f) d += 360.0f;
    return Property(ROTATE, "rot", start, start + d, duration, curve);
}

ZMPropertyAnimation* ZMAnimationFactory::BuildLevelAnimation(float start, float end, unsigned int duration,
                                                             ZMEasingCurve curve) {
    if (std::fabs(start - end) <= kValueEpsilon) return nullptr;
    return Property(LEVEL, "level", start, end, duration, curve);
}

ZMPropertyAnimation* ZMAnimationFactory::BuildOverLookingAnimation(float start, float end, unsigned int duration,
                                                                   ZMEasingCurve curve) {
    if (std::fabs(start - end) <= kValueEpsilon) return nullptr;
    return Property(OVERLOOKING, "overlooking", start, end, duration, curve);
}

bool ZMAnimationFactory::AnimationTimeIntervalForLevel(float from, float to, int& duration, int rate) {
    const float change = std::fabs(to - from) * static_cast<float>(rate);
    return Raise(static_cast<long long>(static_cast<double>(change) * 0.6), duration, 5000);
}

bool ZMAnimationFactory::AnimationTimeIntervalForAngle(float from, float to, int& duration, int rate) {
    const float change = std::fabs(to - from) * static_cast<float>(rate);
    return Raise(static_cast<long long>(static_cast<double>(change) + 0.5), duration, INT_MAX);
}

bool ZMAnimationFactory::AnimationTimeIntervalForPos(_VDPoint3 from, _VDPoint3 to, int& duration, int rate) {
    const float distance = static_cast<float>(std::sqrt((to.x - from.x) * (to.x - from.x) + (to.y - from.y) * (to.y - from.y)));
    return Raise(static_cast<long long>(static_cast<double>(distance * static_cast<float>(rate)) + 0.5), duration,
                 INT_MAX);
}

namespace {

ZMEasingCurve Curve(ZMEasingCurve::Type type) { return ZMEasingCurve(type); }

ZMEasingCurve CustomCurve(double (*f)(double)) {
    ZMEasingCurve c;
    c.setCustomType(f);
    return c;
}

// Adds child when there is one.
void Add(ZMParallelAnimationGroup* group, ZMAbstractAnimation* child) {
    if (child) group->addAnimation(child);
}

_VDPoint3 Centre(const CMapStatus& s) { return _VDPoint3{s.centerX, s.centerY, s.centerZ}; }
_VPointF2 Offset(const CMapStatus& s) { return _VPointF2{s.xOffset, s.yOffset}; }
_VPointF2 ScreenOffset(const CMapStatus& s) { return _VPointF2{s.screenOffsetX, s.screenOffsetY}; }

// The six children of a status change, each with its own curve; a null
// curve pointer leaves that child out.
struct Curves {
    const ZMEasingCurve* centre;
    const ZMEasingCurve* level;
    const ZMEasingCurve* overlooking;
    const ZMEasingCurve* rotation;
    const ZMEasingCurve* offset;
    const ZMEasingCurve* screenOffset;
};

ZMParallelAnimationGroup* StatusGroup(const CMapStatus& a, const CMapStatus& b, unsigned int t, const Curves& c) {
    auto* group = new ZMParallelAnimationGroup();
    if (!group) return nullptr;
    using F = ZMAnimationFactory;
    if (c.centre) Add(group, F::BuildCenterAnimation(Centre(a), Centre(b), t, *c.centre));
    if (c.level) Add(group, F::BuildLevelAnimation(a.level, b.level, t, *c.level));
    if (c.overlooking) Add(group, F::BuildOverLookingAnimation(a.overlooking, b.overlooking, t, *c.overlooking));
    if (c.rotation) Add(group, F::BuildRotateAnimation(a.rotation, b.rotation, t, *c.rotation));
    if (c.offset) Add(group, F::BuildOffsetAnimation(Offset(a), Offset(b), t, *c.offset));
    if (c.screenOffset) Add(group, F::BuildScreenOffsetAnimation(ScreenOffset(a), ScreenOffset(b), t, *c.screenOffset));
    return group;
}

}  // namespace

ZMParallelAnimationGroup* ZMAnimationFactory::BuildDragAnimation(CMapStatus& start, CMapStatus& end, _VDPoint from,
                                                                 _VDPoint to, unsigned int speed,
                                                                 unsigned int duration, IVMapbaseInterface* map) {
    if (!map || speed == 0) return nullptr;
    if (std::fabs(from.x - to.x) <= kPointEpsilon && std::fabs(from.y - to.y) <= kPointEpsilon) return nullptr;
    const double dist = std::sqrt((to.x - from.x) * (to.x - from.x) + (to.y - from.y) * (to.y - from.y));
    if (dist < kPointEpsilon) return nullptr;
    const double T = duration;
    auto* group = new ZMParallelAnimationGroup();
    if (!group) return nullptr;
    if (map->GetMapControlMode() != 2) {
        const float u = static_cast<float>(std::pow(2.0, 18.0 - static_cast<double>(start.level)));
        const double vx = u * static_cast<double>(speed) * (from.x - to.x) / (1000.0 * dist);
        const double vy = u * static_cast<double>(speed) * (from.y - to.y) / (1000.0 * dist);
        // Decelerating evenly to rest at T.
        end.centerX = -vx / T * T * T * 0.5 + vx * T + start.centerX;
        end.centerY = -vy / T * T * T * 0.5 + vy * T + start.centerY;
        end.centerZ = 0.0;
        Add(group, BuildCenterAnimation(_VDPoint3{start.centerX, start.centerY, 0.0},
                                        _VDPoint3{end.centerX, end.centerY, 0.0}, duration,
                                        Curve(ZMEasingCurve::OutQuart)));
        return group;
    }
    // Dragging turns the view.
    const double s = std::pow(2.0, static_cast<double>(start.level) - 17.0);
    const double w = start.screenRect.Width();
    const double theta = 1.5707963705062866 / s;
    const double travel = static_cast<double>(speed) / 1000.0 * T * 0.5;
    const double r = w / (2.0 * std::sin(theta));
    const double angle = travel * 360.0 / (r * 6.2831854820251465);
    end.rotation = static_cast<float>(end.rotation + angle * (from.x - to.x) / dist);
    end.overlooking = static_cast<float>(end.overlooking + angle * (from.y - to.y) / dist);
    const ZMEasingCurve drag = CustomCurve(&StreetDragInterpolator);
    Add(group, BuildRotateAnimation(start.rotation, end.rotation, duration, drag));
    Add(group, BuildOverLookingAnimation(start.overlooking, end.overlooking, duration, drag));
    return group;
}

ZMParallelAnimationGroup* ZMAnimationFactory::BuildLocalizerAnimation(CMapStatus& start, CMapStatus& end,
                                                                      unsigned int duration,
                                                                      IVMapbaseInterface* map) {
    if (!map) return nullptr;
    const ZMEasingCurve in(ZMEasingCurve::InQuart), out(ZMEasingCurve::OutQuart);
    const bool zoomingOut = start.level > end.level;
    return StatusGroup(start, end, duration,
                       Curves{zoomingOut ? &in : &out, zoomingOut ? &out : &in, nullptr, nullptr, nullptr, nullptr});
}

ZMParallelAnimationGroup* ZMAnimationFactory::BuildExitNaviAnimation(CMapStatus& start, CMapStatus& end,
                                                                     unsigned int duration,
                                                                     IVMapbaseInterface* map) {
    if (!map || CMapStatus::IsEqualMapBound(start, end)) return nullptr;
    const ZMEasingCurve centre(ZMEasingCurve::InQuart), level(ZMEasingCurve::InCubic);
    const ZMEasingCurve linear(ZMEasingCurve::Linear), rotation(ZMEasingCurve::InOutQuint);
    return StatusGroup(start, end, duration, Curves{&centre, &level, &linear, &rotation, &linear, &linear});
}

ZMParallelAnimationGroup* ZMAnimationFactory::BuildBaseMapAnimation(CMapStatus& start, CMapStatus& end,
                                                                    unsigned int duration,
                                                                    IVMapbaseInterface* map) {
    if (!map || CMapStatus::IsEqualMapBound(start, end)) return nullptr;
    const ZMEasingCurve inOut(ZMEasingCurve::InOutQuad), level(ZMEasingCurve::OutQuad);
    if (map->GetMapControlMode() == 2)
        return StatusGroup(start, end, duration, Curves{&inOut, &level, &inOut, &inOut, &inOut, &inOut});
    const ZMEasingCurve ease = CustomCurve(&AccelerationDecelerationEase);
    return StatusGroup(start, end, duration, Curves{&ease, &level, &inOut, &ease, &ease, nullptr});
}

namespace {

constexpr int kTypeArc = 0x10000100;
constexpr int kTypeViewAll = 0x10001000;
constexpr int kTypePoi = 0x10010000;

bool CentreDiffers(const CMapStatus& a, const CMapStatus& b) {
    return std::fabs(a.centerX - b.centerX) > kPointEpsilon || std::fabs(a.centerY - b.centerY) > kPointEpsilon;
}

bool PairDiffers(float ax, float ay, float bx, float by) {
    return std::fabs(static_cast<double>(ax) - bx) > kPointEpsilon ||
           std::fabs(static_cast<double>(ay) - by) > kPointEpsilon;
}

bool RotationDiffers(const CMapStatus& a, const CMapStatus& b) {
    return std::fabs(static_cast<double>(a.rotation - b.rotation)) > 0.01;
}

float WrappedRotationEnd(float start, float end) {
    float d = end - start;
    if (d > 180.0f) d -= 360.0f;
    if (d < -180.0f) d += 360.0f;
    return start + d;
}

// A named property animation without threshold (the caller decided).
ZMPropertyAnimation* Value(const CVString& name, const char* property, float start, float end, int duration,
                           const ZMEasingCurve& curve) {
    return Property(name, property, start, end, static_cast<unsigned int>(duration), curve);
}

ZMMoveAnimation* MoveOf(const CVString& name, _VDPoint3 a, _VDPoint3 b, int duration, const ZMEasingCurve& curve) {
    return Move(name, a, b, static_cast<unsigned int>(duration), curve);
}

void AddTo(ZMAnimationGroup* group, ZMAbstractAnimation* child) {
    if (group && child) group->addAnimation(child);
}

// Parallel group P with a sequential group Q first, inside sequential R.
struct Nest {
    ZMSequentialAnimationGroup* outer = nullptr;
    ZMParallelAnimationGroup* parallel = nullptr;
    ZMSequentialAnimationGroup* inner = nullptr;
    bool Make() {
        outer = new ZMSequentialAnimationGroup();
        parallel = new ZMParallelAnimationGroup();
        inner = new ZMSequentialAnimationGroup();
        if (!outer || !parallel || !inner) {
            delete outer;
            delete parallel;
            delete inner;
            outer = nullptr;
            return false;
        }
        parallel->addAnimation(inner);
        outer->addAnimation(parallel);
        return true;
    }
};

}  // namespace

ZMAbstractAnimation* ZMAnimationFactory::BuildAnimationByType(CMapStatus& start, CMapStatus& end, int type,
                                                              unsigned int duration, CVBundle& bundle,
                                                              IVMapbaseInterface* map) {
    if (!map) return nullptr;
    std::shared_ptr<_tavmo_vi::RenderCamera> camera = map->GetCurrentCamera();
    if (!camera) return nullptr;
    if (!bundle.ContainsKey(CVString("transPosBundle"))) {
        float sx = 0.0f, sy = 0.0f;
        if (camera->world2Screen(static_cast<float>(start.centerX - end.centerX),
                                 static_cast<float>(start.centerY - end.centerY), static_cast<float>(start.centerZ),
                                 sx, sy) &&
            !end.screenRect.PtInRect(static_cast<int>(sx), static_cast<int>(sy))) {
            const int x0 = static_cast<int>(start.centerX), x1 = static_cast<int>(end.centerX);
            const int y0 = static_cast<int>(start.centerY), y1 = static_cast<int>(end.centerY);
            const CVRect bound(std::min(x0, x1), std::max(y0, y1), std::max(x0, x1), std::min(y0, y1));
            const float fit = map->GetZoomToBoundF(bound, CVRect(0, 0, 0, 0));
            if (end.level - fit > 1.0f) return nullptr;
        }
    }
    switch (type) {
        case kTypeArc:
            return BuildAnimationArc(start, end, type, duration, bundle, map);
        case kTypeViewAll:
            return BuildViewAllAnimation(start, end, type, duration, bundle);
        case kTypePoi:
            return BuildAnimationPoi(start, end, type, duration, bundle, map);
        default:
            return BuildNaviAnimation(start, end, type, duration, bundle);
    }
}

ZMParallelAnimationGroup* ZMAnimationFactory::BuildNaviAnimation(CMapStatus& start, CMapStatus& end, int type,
                                                                 unsigned int duration, CVBundle& bundle) {
    if (CMapStatus::IsEqualMapBound(start, end) || type == 0) return nullptr;
    const ZMEasingCurve none;
    const int T = static_cast<int>(duration);
    auto* group = new ZMParallelAnimationGroup();
    if (!group) return nullptr;
    if ((type & 0x1) && CentreDiffers(start, end)) {
        const CVBundle* trans = bundle.GetBundle(CVString("transPosBundle"));
        const CVBundle* pos = trans ? trans->GetBundle(CVString("pos")) : nullptr;
        const int n = pos ? pos->GetInt(CVString("shapecount")) : 0;
        if (n > 0) {
            const CVArray<double>* values = pos->GetDoubleArray(CVString("shapepoints"));
            if (!values || n > values->GetSize() / 3) {
                delete group;
                return nullptr;
            }
            std::vector<_VDPoint3> path;
            path.push_back(_VDPoint3{start.centerX, start.centerY, start.centerZ});
            for (int i = 0; i < n; ++i)
                path.push_back(_VDPoint3{(*values)[3 * i], (*values)[3 * i + 1], (*values)[3 * i + 2]});
            path.push_back(_VDPoint3{end.centerX, end.centerY, end.centerZ});
            std::vector<std::pair<ZMMoveAnimation*, float>> segments;
            float total = 0.0f;
            for (size_t i = 1; i < path.size(); ++i) {
                const double dx = path[i].x - path[i - 1].x, dy = path[i].y - path[i - 1].y;
                const float length = static_cast<float>(std::sqrt(dx * dx + dy * dy));
                if (!(length > 0.0f)) continue;
                ZMMoveAnimation* m = MoveOf(CENTER, path[i - 1], path[i], T, none);
                if (!m) continue;
                segments.push_back({m, length});
                total += length;
            }
            auto* sequence = new ZMSequentialAnimationGroup();
            for (auto& seg : segments) {
                seg.first->setDuration(static_cast<int>(static_cast<float>(T) * (seg.second / total)));
                if (sequence)
                    sequence->addAnimation(seg.first);
                else
                    delete seg.first;
            }
            AddTo(group, sequence);
            auto* whole = new ZMPropertyAnimation();
            if (whole) whole->setDuration(T);
            AddTo(group, whole);
        } else {
            AddTo(group, MoveOf(CENTER, Centre(start), Centre(end), T, none));
        }
    }
    if ((type & 0x1000) && start.level != end.level) {
        const float to = std::min(std::max(end.level, start.level - 4.0f), start.level + 4.0f);
        AddTo(group, Value(LEVEL, "level", start.level, to, T, none));
    }
    if ((type & 0x100) && std::fabs(start.overlooking - end.overlooking) >= 1.0f)
        AddTo(group, Value(OVERLOOKING, "overlooking", start.overlooking, end.overlooking, T, none));
    if ((type & 0x10) && RotationDiffers(start, end))
        AddTo(group, Value(ROTATE, "rot", start.rotation, WrappedRotationEnd(start.rotation, end.rotation), T, none));
    return group;
}

ZMSequentialAnimationGroup* ZMAnimationFactory::BuildViewAllAnimation(CMapStatus& start, CMapStatus& end, int,
                                                                      unsigned int duration, CVBundle&) {
    if (CMapStatus::IsEqualMapBound(start, end) || end.level < 9.0f) return nullptr;
    Nest nest;
    if (!nest.Make()) return nullptr;
    const ZMEasingCurve inOut(ZMEasingCurve::InOutQuad), none;
    int d = 1000;
    if (start.level != end.level) {
        d = std::min(static_cast<int>(duration), static_cast<int>(std::fabs(end.level - start.level) * 200.0f));
        const ZMEasingCurve levelCurve(end.level < 11.0f ? ZMEasingCurve::OutInSine : ZMEasingCurve::InOutQuad);
        AddTo(nest.parallel, Value(LEVEL, "level", start.level, end.level, d, levelCurve));
    }
    if (start.overlooking != end.overlooking)
        AddTo(nest.parallel, Value(OVERLOOKING, "overlooking", start.overlooking, end.overlooking, d, inOut));
    const struct {
        const CVString* name;
        float ax, ay, bx, by;
    } pairs[] = {{&OFFSET, start.xOffset, start.yOffset, end.xOffset, end.yOffset},
                 {&SCREEN_OFFSET, start.screenOffsetX, start.screenOffsetY, end.screenOffsetX, end.screenOffsetY}};
    for (const auto& p : pairs) {
        if (!PairDiffers(p.ax, p.ay, p.bx, p.by)) continue;
        const bool late = d > 300;
        AddTo(late ? static_cast<ZMAnimationGroup*>(nest.inner) : nest.parallel,
              MoveOf(*p.name, _VDPoint3{p.ax, p.ay, 0.0}, _VDPoint3{p.bx, p.by, 0.0}, late ? d - 300 : d, inOut));
    }
    if (RotationDiffers(start, end))
        AddTo(nest.parallel,
              Value(ROTATE, "rot", start.rotation, WrappedRotationEnd(start.rotation, end.rotation), d, inOut));
    if (CentreDiffers(start, end)) {
        const bool late = d > 300;
        AddTo(late ? static_cast<ZMAnimationGroup*>(nest.inner) : nest.parallel,
              MoveOf(CENTER, Centre(start), Centre(end), late ? 300 : d, none));
    }
    return nest.outer;
}

ZMSequentialAnimationGroup* ZMAnimationFactory::BuildAnimationArc(CMapStatus& start, CMapStatus& end, int type,
                                                                  unsigned int duration, CVBundle&,
                                                                  IVMapbaseInterface*) {
    if (CMapStatus::IsEqualMapBound(start, end) || type == 0 || start.level < 9.0f) return nullptr;
    const int half = static_cast<int>(duration / 2);
    Nest nest;
    if (!nest.Make()) return nullptr;
    const ZMEasingCurve inOut(ZMEasingCurve::InOutQuad);
    if (start.level != end.level) {
        const int d = std::min(static_cast<int>(duration),
                               static_cast<int>(std::fabs(end.level - start.level) * 300.0f));
        AddTo(nest.parallel, Value(LEVEL, "level", start.level, end.level, d, inOut));
    }
    if (start.overlooking != end.overlooking)
        AddTo(nest.parallel, Value(OVERLOOKING, "overlooking", start.overlooking, end.overlooking, half, inOut));
    if (CentreDiffers(start, end)) {
        const float s = 1.0f / static_cast<float>(std::pow(2.0, 18.0 - static_cast<double>(start.level)));
        const float hx = static_cast<float>(end.centerX - start.centerX) * s * 0.5f;
        const float hy = static_cast<float>(end.centerY - start.centerY) * s * 0.5f;
        const float h = std::sqrt(hx * hx + hy * hy);
        const int d = 5.0f * h > static_cast<float>(half) ? half : static_cast<int>(5.0f * h);
        AddTo(nest.parallel, MoveOf(CENTER, Centre(start), Centre(end), d, inOut));
    }
    if (PairDiffers(start.xOffset, start.yOffset, end.xOffset, end.yOffset))
        AddTo(nest.inner, MoveOf(OFFSET, _VDPoint3{start.xOffset, start.yOffset, 0.0},
                                 _VDPoint3{end.xOffset, end.yOffset, 0.0}, half, inOut));
    if (PairDiffers(start.screenOffsetX, start.screenOffsetY, end.screenOffsetX, end.screenOffsetY))
        AddTo(nest.inner, MoveOf(SCREEN_OFFSET, _VDPoint3{start.screenOffsetX, start.screenOffsetY, 0.0},
                                 _VDPoint3{end.screenOffsetX, end.screenOffsetY, 0.0}, half, inOut));
    if (RotationDiffers(start, end)) {
        const float to = WrappedRotationEnd(start.rotation, end.rotation);
        const int d = std::min(half, static_cast<int>(std::fabs(to - start.rotation) * 5.0f));
        AddTo(nest.parallel, Value(ROTATE, "rot", start.rotation, to, d, ZMEasingCurve(ZMEasingCurve::InQuint)));
    }
    return nest.outer;
}

ZMAnimationGroup* ZMAnimationFactory::BuildAnimationGroup(CMapStatus& start, CMapStatus& end, unsigned int duration,
                                                          int type, ZMEasingCurve::Type curveType, int kind) {
    if (CMapStatus::IsEqualMapBound(start, end) || type == 0 || (kind != 1 && kind != 2)) return nullptr;
    ZMAnimationGroup* group = kind == 1 ? static_cast<ZMAnimationGroup*>(new ZMParallelAnimationGroup())
                                        : static_cast<ZMAnimationGroup*>(new ZMSequentialAnimationGroup());
    if (!group) return nullptr;
    const ZMEasingCurve curve(curveType);
    const int T = static_cast<int>(duration);
    if ((type & 0x1) && CentreDiffers(start, end)) AddTo(group, MoveOf(CENTER, Centre(start), Centre(end), T, curve));
    if (PairDiffers(start.xOffset, start.yOffset, end.xOffset, end.yOffset))
        AddTo(group, MoveOf(OFFSET, _VDPoint3{start.xOffset, start.yOffset, 0.0},
                            _VDPoint3{end.xOffset, end.yOffset, 0.0}, T, curve));
    if (PairDiffers(start.screenOffsetX, start.screenOffsetY, end.screenOffsetX, end.screenOffsetY))
        AddTo(group, MoveOf(SCREEN_OFFSET, _VDPoint3{start.screenOffsetX, start.screenOffsetY, 0.0},
                            _VDPoint3{end.screenOffsetX, end.screenOffsetY, 0.0}, T, curve));
    if ((type & 0x1000) && start.level != end.level) AddTo(group, Value(LEVEL, "level", start.level, end.level, T, curve));
    if ((type & 0x100) && start.overlooking != end.overlooking)
        AddTo(group, Value(OVERLOOKING, "overlooking", start.overlooking, end.overlooking, T, curve));
    if ((type & 0x10) && RotationDiffers(start, end))
        AddTo(group, Value(ROTATE, "rot", start.rotation, WrappedRotationEnd(start.rotation, end.rotation), T, curve));
    return group;
}

ZMSequentialAnimationGroup* ZMAnimationFactory::BuildAnimationPoi(CMapStatus& start, CMapStatus& end, int type,
                                                                  unsigned int duration, CVBundle& bundle,
                                                                  IVMapbaseInterface*) {
    if (CMapStatus::IsEqualMapBound(start, end) || type == 0) return nullptr;
    CMapStatus framing = end;
    const double level = bundle.GetDouble(CVString("Level"));
    const double cx = bundle.GetDouble(CVString("CenterPt_X"));
    const double cy = bundle.GetDouble(CVString("CenterPt_Y"));
    const int ox = bundle.GetInt(CVString("Offset_X"));
    const int oy = static_cast<int>(bundle.GetDouble(CVString("Offset_Y")));
    if (level > 0) framing.level = static_cast<float>(level);
    if (cx > 0) framing.centerX = cx;
    if (cy > 0) framing.centerY = cy;
    if (ox > 0) framing.xOffset = static_cast<float>(ox);
    if (oy > 0) framing.yOffset = static_cast<float>(oy);
    auto* outer = new ZMSequentialAnimationGroup();
    if (!outer) return nullptr;
    if (!CMapStatus::IsEqualMapBound(start, framing)) {
        framing.rotation = 0.0f;
        AddTo(outer, BuildAnimationGroup(start, framing, duration, 0x1111, ZMEasingCurve::InOutQuad, 1));
    }
    AddTo(outer, BuildAnimationArc(framing, end, kTypeArc, duration, bundle, nullptr));
    return outer;
}

bool ZMAnimationFactory::CalculateArcLevel(CMapStatus& start, CMapStatus& end, double& level,
                                           IVMapbaseInterface* map) {
    if (!map) return false;
    std::shared_ptr<_tavmo_vi::RenderCamera> camera = map->GetCurrentCamera();
    if (!camera) return false;
    float sx = 0.0f, sy = 0.0f;
    if (camera->world2Screen(static_cast<float>(end.centerX - start.centerX),
                             static_cast<float>(end.centerY - start.centerY), 0.0f, sx, sy) &&
        start.screenRect.PtInRect(static_cast<int>(sx), static_cast<int>(sy)))
        return false;
    if (level > 16.0)
        level = std::max(level - 3.0, 16.0);
    else
        level = std::max(level, static_cast<double>(end.level) - 3.0);
    return true;
}

}  // namespace _tavmo_framework
