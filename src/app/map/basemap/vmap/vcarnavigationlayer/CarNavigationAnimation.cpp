// Route animation of the car navigation layer: the progress clock, the
// progress as a point on a route, and the in-place move of a route's head
// pair in its vertex buffers.
#include <cstring>

#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

// Bytes of one vertex pair in each array.
constexpr unsigned kPositionPairBytes = 24;
constexpr unsigned kTexCoordPairBytes = 16;

// The delay of the j-th route that is not selected: 250, then 350 for every later one.
long long OtherDelay(int j) { return j == 0 ? 250 : 350; }

float Grow(long long elapsed, long long delay, long long length) {
    if (elapsed <= delay) return 0.0f;
    if (elapsed >= delay + length) return 1.0f;
    return static_cast<float>(static_cast<double>(elapsed - delay) / static_cast<double>(length));
}

// The pair at from moves to to: the pairs between shift by one (one block move).
void MovePair(unsigned char* base, unsigned pairBytes, int from, int to) {
    if (from < to)
        std::memmove(base + from * pairBytes, base + (from + 1) * pairBytes, (to - from) * pairBytes);
    else if (from > to)
        std::memmove(base + (to + 1) * pairBytes, base + to * pairBytes, (from - to) * pairBytes);
}

// Floats of the pair at d: q * f + r * (1 - f).
void Blend(float* base, int floatsPerPair, int d, int q, int r, float f) {
    for (int i = 0; i < floatsPerPair; ++i)
        base[d * floatsPerPair + i] = base[q * floatsPerPair + i] * f + base[r * floatsPerPair + i] * (1.0f - f);
}

}  // namespace

int CZCarNavigationLayer::RunRouteAnimation(CMapStatus& status, int routeCount, int selected) {
    if (routeCount <= 0) return 0;
    const bool running = AnimationRunning() != 0;
    if (m_routeAnimationProgress.size() != static_cast<size_t>(routeCount))
        m_routeAnimationProgress.assign(static_cast<size_t>(routeCount), running ? 0.0f : 1.0f);
    if (selected < 0 || selected >= routeCount) return 0;
    IVMapbaseInterface* map = GetMapControl();
    const int mode = status.naviStatus.naviState();
    if (mode == 1 || mode == 2) {
        if (!running) return 1;
        m_routeAnimationProgress.assign(m_routeAnimationProgress.size(), 1.0f);
        m_routeAnimationStartTime.store(0, std::memory_order_release);
        if (map) map->Update(39, 100, 0);
        EndRouteAnimation();
        return 1;
    }
    if (!running || !map) return 1;
    const long long now = V_GetTimeMilliSecsLL();
    long long start = m_routeAnimationStartTime.load(std::memory_order_acquire);
    if (start <= 0 || start > now) {
        start = now;
        m_routeAnimationStartTime.store(now, std::memory_order_release);
        m_routeAnimationProgress.assign(m_routeAnimationProgress.size(), 0.0f);
        map->Update(39, 101, static_cast<int>(kAnimationMs));
        map->UpdateDrawFPS();
    }
    const long long elapsed = now - start;
    int other = 0;
    for (int i = 0; i < routeCount; ++i)
        m_routeAnimationProgress[i] = i == selected ? Grow(elapsed, 0, kSelectedGrowMs)
                                                    : Grow(elapsed, OtherDelay(other++), kOtherGrowMs);
    if (elapsed < kAnimationMs) {
        map->Update(39, 102, 0);
        map->UpdateDrawFPS();
        return 1;
    }
    m_routeAnimationStartTime.store(0, std::memory_order_release);
    map->Update(39, 100, 0);
    EndRouteAnimation();
    return 1;
}

void CZCarNavigationLayer::AnimationSegment(const RouteData& route, float progress, int* segment, float* fraction) {
    *segment = route.bufferFirst;
    *fraction = 0.0f;
    const VVector<float>& d = route.distances;
    if (d.empty()) return;
    const float target = progress * d.back();
    size_t next = 0;
    while (next < d.size() && d[next] < target) ++next;
    if (next == 0 || next == d.size()) return;
    const int k = static_cast<int>(next - 1);
    if (k < route.bufferFirst) return;
    if (k >= route.bufferLast) {
        *segment = route.bufferLast;
        return;
    }
    *segment = k;
    const float span = d[k + 1] - d[k];
    float f = span > 0.0f ? (target - d[k]) / span : 0.0f;
    *fraction = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

int CZCarNavigationLayer::InterpolateAnimationPoint(CMapStatus&, const std::shared_ptr<RouteData>& route,
                                                    float progress) {
    if (!route) return 0;
    int segment;
    float fraction;
    AnimationSegment(*route, progress, &segment, &fraction);
    return AdjustInterpolationPoint(route, segment, fraction);
}

int CZCarNavigationLayer::ProjectPassPoint(const VVector<int>& shapeIndices, const std::shared_ptr<RouteData>& route) {
    std::pair<int, float> at{0, 0.0f};
    if (m_car) at = m_car->ProjectCarPosition(route, shapeIndices);
    return AdjustInterpolationPoint(route, at.first, at.second);
}

int CZCarNavigationLayer::AdjustInterpolationPoint(const std::shared_ptr<RouteData>& route, int segment,
                                                   float fraction) {
    if (!route || !(fraction >= 0.0f && fraction <= 1.0f)) return 0;
    RouteData& r = *route;
    if (r.bufferFirst < 0 || r.bufferLast < r.bufferFirst || r.passedIndex < r.bufferFirst ||
        r.passedIndex > r.bufferLast || !r.positionBuffer || !r.texCoordBuffer)
        return 0;
    const long long pairs = static_cast<long long>(r.bufferLast) - r.bufferFirst + 2;
    auto* positions = static_cast<unsigned char*>(r.positionBuffer->getBufferData());
    auto* texCoords = static_cast<unsigned char*>(r.texCoordBuffer->getBufferData());
    if (!positions || !texCoords || r.positionBuffer->getBufferLength() < pairs * kPositionPairBytes ||
        r.texCoordBuffer->getBufferLength() < pairs * kTexCoordPairBytes ||
        static_cast<long long>(r.bufferStyles.size()) < pairs * 2)
        return 0;
    int a = segment;
    float f = fraction;
    if (a >= r.bufferLast) {
        a = r.bufferLast;
        f = 0.0f;
    }
    if (a < r.bufferFirst) {
        a = r.bufferFirst;
        f = 0.0f;
    }
    const int from = r.bufferLast - r.passedIndex;
    const int to = r.bufferLast - a;
    r.passedIndex = a;
    int* styles = r.bufferStyles.data();
    MovePair(positions, kPositionPairBytes, from, to);
    MovePair(texCoords, kTexCoordPairBytes, from, to);
    MovePair(reinterpret_cast<unsigned char*>(styles), 2 * sizeof(int), from, to);
    if (to == 0) {
        std::memcpy(positions, positions + kPositionPairBytes, kPositionPairBytes);
        std::memcpy(texCoords, texCoords + kTexCoordPairBytes, kTexCoordPairBytes);
        styles[0] = styles[2];
        styles[1] = styles[3];
        return 1;
    }
    Blend(reinterpret_cast<float*>(positions), 6, to, to - 1, to + 1, f);
    Blend(reinterpret_cast<float*>(texCoords), 4, to, to - 1, to + 1, f);
    styles[2 * to] = styles[2 * (to + 1)];
    styles[2 * to + 1] = styles[2 * (to + 1) + 1];
    return 1;
}
