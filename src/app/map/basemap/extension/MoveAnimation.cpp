#include "app/map/basemap/extension/MoveAnimation.h"

#include <algorithm>
#include <cmath>

#include "app/map/basemap/animation/ZMPropertyAnimation.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

// A new mark of an extension layer with the icon of style (when it has one).
CPoiMarkObj* MakeMark(CBaseLayer* layer, int style) {
    auto* mark = new CPoiMarkObj(_tavmo_vi::VNew<CPoiMarkObjResHandlerExt>(1, __FILE__, __LINE__));
    mark->Init(_VDPoint{0.0, 0.0}, layer, 18, 0.0f);
    mark->x = 0.0;
    mark->y = 0.0;
    mark->styleId = style;
    mark->iconScale = 1.0f;
    mark->textPos = 5;  // no text
    mark->minLevel = 0;
    mark->maxLevel = 22;
    mark->ownerFlag1 = 0;  // not clickable
    mark->iconAlign = static_cast<_EIconAlignType>(0);
    if (!layer || !mark->resHandler) return mark;
    auto* icon = static_cast<tagMapDisIconStyle*>(
        mark->resHandler->GetMapStyle(static_cast<unsigned int>(style), 0, MAPDIS_ICON, layer));
    if (icon && !icon->strImage.IsEmpty() && mark->iconKey.IsEmpty() &&
        layer->AddTextrueToGroup(icon->strImage, icon, nullptr, static_cast<EMAPSCENE>(0)))
        mark->iconKey = icon->strImage;
    return mark;
}

}  // namespace

PointMoveAnimationPara::PointMoveAnimationPara() { m_lock.Create(); }

PointMoveAnimationPara::~PointMoveAnimationPara() {
    delete mark;
    StopAnimation();
}

void PointMoveAnimationPara::GenerateLengthAndAngle() {
    lengths.clear();
    headings.clear();
    totalLength = 0.0f;
    const size_t n = path.size();
    if (n <= 1) return;
    lengths.reserve(n);
    headings.reserve(n);
    lengths.push_back(0.0f);
    float total = 0.0f;
    for (size_t i = 0; i + 1 < n; ++i) {
        const double dx = path[i + 1].x - path[i].x;
        const double dy = path[i + 1].y - path[i].y;
        const float heading = static_cast<float>(std::atan2(dy, dx)) * 57.29577951308232f;
        total += static_cast<float>(std::sqrt(dx * dx + dy * dy));
        headings.push_back(heading);
        lengths.push_back(total);
    }
    headings.push_back(headings.back());
    totalLength = total;
}

void PointMoveAnimationPara::GetCurrentAngleAndPoint(float t, _VDPoint3& point, float& heading) const {
    if (lengths.size() < 2 || headings.empty() || path.size() < lengths.size()) return;
    const float x = t * totalLength;
    const size_t a = static_cast<size_t>(std::lower_bound(lengths.begin(), lengths.end(), x) - lengths.begin());
    const size_t b = static_cast<size_t>(std::upper_bound(lengths.begin(), lengths.end(), x) - lengths.begin());
    if (b >= lengths.size()) {
        point = path[lengths.size() - 1];
        heading = headings.back();
        return;
    }
    // Before the first point (an easing that overshoots below 0): the first segment.
    const size_t d = a == b ? (a > 0 ? a - 1 : 0) : a;
    const size_t e = d == b ? b + 1 : b;
    if (e >= path.size()) return;
    const double hx = path[e].x - path[d].x, hy = path[e].y - path[d].y;
    const double h = std::sqrt(hx * hx + hy * hy);
    const double o = h > 0.0 ? (static_cast<double>(x) - lengths[d]) / h : 0.0;
    point.x = path[e].x * o + path[d].x * (1.0 - o);
    point.y = path[e].y * o + path[d].y * (1.0 - o);
    point.z = 0.0;
    heading = headings[d];
}

void PointMoveAnimationPara::GeneratePOIMark(CBaseLayer* layer) {
    delete mark;
    mark = MakeMark(layer, pointStyle);
}

void PointMoveAnimationPara::StartAnimation() {
    m_lock.Lock();
    if (!m_pAnimation) {
        auto* animation = new ZMPropertyAnimation(static_cast<ZMAbstractAnimation*>(nullptr));
        if (animation) {
            animation->setStartValue(ZMDataType(0.0));
            animation->setEndValue(ZMDataType(1.0));
            animation->setDuration(duration);
            ZMEasingCurve easing(ZMEasingCurve::Linear);
            easing.setType(static_cast<ZMEasingCurve::Type>(easingCurve));
            animation->setEasingCurve(easing);
            m_pAnimation = animation;
            animation->start(ZMAbstractAnimation::KeepWhenStopped);
        }
    }
    m_lock.Unlock();
}

void PointMoveAnimationPara::StopAnimation() {
    m_lock.Lock();
    ZMPropertyAnimation* animation = m_pAnimation;
    m_pAnimation = nullptr;
    if (animation) {
        animation->stop();
        delete animation;
    }
    m_lock.Unlock();
}

bool PointMoveAnimationPara::HasAnimation() {
    m_lock.Lock();
    const bool has = m_pAnimation != nullptr;
    m_lock.Unlock();
    return has;
}

bool PointMoveAnimationPara::Step(float& value, bool& valued, bool& running) {
    m_lock.Lock();
    ZMPropertyAnimation* animation = m_pAnimation;
    if (animation) {
        animation->run();
        value = 1.0f;
        valued = animation->getCurrentValue(value);
        running = animation->state() == ZMAbstractAnimation::Running;
    }
    m_lock.Unlock();
    return animation != nullptr;
}

TrackMoveAnimationPara::TrackMoveAnimationPara() = default;

TrackMoveAnimationPara::~TrackMoveAnimationPara() { delete mark; }

void TrackMoveAnimationPara::GeneratePOIMark(CBaseLayer* layer) {
    delete mark;
    mark = MakeMark(layer, pointStyle);
}

}  // namespace _tavmo_framework
