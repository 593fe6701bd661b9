#include "app/map/basemap/animation/ZMAnimationFactory.h"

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

}  // namespace _tavmo_framework
