#include "app/map/basemap/animation/RouteAnimation.h"

#include "app/map/basemap/animation/ZMEasingCurve.h"
#include "app/map/basemap/animation/ZMPropertyAnimation.h"

namespace _tavmo_framework {

ParallelAnimation::~ParallelAnimation() {
    m_delays.RemoveAll();
    m_durations.RemoveAll();
    m_starts.RemoveAll();
    m_ends.RemoveAll();
    m_curves.RemoveAll();
    ReleaseAnimate();
}

void ParallelAnimation::ReleaseAnimate() {
    for (int i = 0; i < m_channels.GetSize(); ++i) delete m_channels[i];
    m_channels.RemoveAll();
}

void ParallelAnimation::StartAnimation() {
    const int n = m_delays.GetSize();
    if (n != m_durations.GetSize() || n != m_starts.GetSize() || n != m_ends.GetSize() || n != m_curves.GetSize())
        return;
    if (n == 0) return;
    ReleaseAnimate();
    for (int i = 0; i < n; ++i) {
        const ZMEasingCurve curve(static_cast<ZMEasingCurve::Type>(m_curves[i]));
        auto* channel = new ZMPropertyAnimation(nullptr, CVString("accuLength"), nullptr);
        if (!channel) continue;
        channel->setStartValue(ZMDataType(m_starts[i]));
        channel->setEndValue(ZMDataType(m_ends[i]));
        channel->setDuration(m_durations[i]);
        channel->setEasingCurve(curve);
        m_channels.Add(channel);
        channel->start(ZMAbstractAnimation::KeepWhenStopped, static_cast<int>(m_delays[i]));
    }
    m_delays.RemoveAll();
    m_durations.RemoveAll();
    m_starts.RemoveAll();
    m_ends.RemoveAll();
    m_curves.RemoveAll();
}

bool ParallelAnimation::UpdateAnimation(CVArray<float>& values) {
    if (!IsRunning() || values.GetSize() != m_channels.GetSize()) {
        m_fProgress = 0.0f;
        return false;
    }
    float smallest = 0.0f;
    for (int i = 0; i < m_channels.GetSize(); ++i) {
        float v = 0.0f;
        m_channels[i]->Run(v);
        values[i] = v;
        if (i == 0 || v < smallest) smallest = v;
    }
    m_fProgress = smallest;
    if (m_pMap) m_pMap->Update(39, 102, 0);
    return true;
}

void ParallelAnimation::StopAnimation() {
    for (int i = 0; i < m_channels.GetSize(); ++i) m_channels[i]->stop();
}

bool ParallelAnimation::IsRunning() const {
    for (int i = 0; i < m_channels.GetSize(); ++i)
        if (m_channels[i]->IsRun()) return true;
    return false;
}

}  // namespace _tavmo_framework
