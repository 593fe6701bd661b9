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

}  // namespace _tavmo_framework
