// JamLabelContext::Anchors: the candidate points of a jam label on the
// congested segments ahead of the car, each segment trimmed at both ends by a
// zoom-dependent length (its midpoint when too short), ordered by the
// preferred condition and by whether the jam ahead is on screen.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/vcarlabellayer/JamLabelContext.h"

using namespace _tavmo_framework;

namespace {

using Anchor = JamLabelContext::Anchor;

// The x/y length of ab (0 for equal points).
float Length(const _VPoint3& a, const _VPoint3& b) {
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    const float sq = static_cast<float>(dx * dx + dy * dy);
    return sq > 0.0f ? 1.0f / carlabel::FastInvSqrt(sq) : 0.0f;
}

int Lerp(int a, int b, float f) {
    const float v = static_cast<float>(a) + f * static_cast<float>(static_cast<double>(b) - a);
    // Within the two ints for f in [0, 1]; bounded for the rest.
    if (!(v > -2147483520.0f && v < 2147483520.0f)) return a;
    return static_cast<int>(v);
}

_VPoint3 Lerp(const _VPoint3& a, const _VPoint3& b, float f) {
    return _VPoint3{Lerp(a.x, b.x, f), Lerp(a.y, b.y, f), Lerp(a.z, b.z, f)};
}

// p + (r / |pq|)(q - p); p itself for equal points.
_VPoint3 Cut(const _VPoint3& p, const _VPoint3& q, float r) {
    const float len = Length(p, q);
    return len > 0.0f ? Lerp(p, q, r / len) : p;
}

// Appends the shaped list of one segment to out.
void Shape(std::vector<Anchor>& list, float trim, std::vector<Anchor>& out) {
    const size_t n = list.size();
    // Head walk.
    size_t h = 0;
    float rh = trim;
    for (size_t i = 0; i + 1 < n; ++i) {
        const float len = Length(list[i].pos, list[i + 1].pos);
        if (len >= rh) {
            h = i;
            break;
        }
        rh -= len;
        if (rh <= 0.0f || i + 1 == n - 1) {
            h = i + 1;
            break;
        }
    }
    // Tail walk.
    size_t t = n > 0 ? n - 1 : 0;
    float rt = trim;
    bool room = n > 1;
    while (room) {
        const float len = Length(list[t - 1].pos, list[t].pos);
        if (len >= rt) break;
        rt -= len;
        if (t - 1 == 0) {
            room = false;
            break;
        }
        --t;
        if (rt <= 0.0f) break;
    }
    const bool tooShort = n <= 1 || !room || h >= t || (t == h + 1 && rh + rt >= Length(list[h].pos, list[t].pos));
    if (tooShort) {
        out.insert(out.end(), list.begin(), list.end());
        if (n < 2) return;
        std::vector<float> c(n, 0.0f);
        for (size_t i = 1; i < n; ++i) c[i] = c[i - 1] + Length(list[i - 1].pos, list[i].pos);
        const float half = c[n - 1] / 2.0f;
        for (size_t i = 1; i < n; ++i) {
            if (!(c[i] > half)) continue;
            Anchor mid = list[i - 1];
            mid.pos = Lerp(list[i - 1].pos, list[i].pos, (half - c[i - 1]) / (c[i] - c[i - 1]));
            out.push_back(mid);
            break;
        }
        return;
    }
    const _VPoint3 head = Cut(list[h].pos, list[h + 1].pos, rh);
    const _VPoint3 tail = Cut(list[t].pos, list[t - 1].pos, rt);
    list[h].pos = head;
    list[t].pos = tail;
    out.insert(out.end(), list.begin() + static_cast<std::ptrdiff_t>(h),
               list.begin() + static_cast<std::ptrdiff_t>(t) + 1);
}

}  // namespace

std::vector<Anchor> JamLabelContext::Anchors(CMapStatus& status, int prefer, int carIndex, int routeIdx,
                                             int jamIndex) const {
    std::vector<Anchor> out;
    const JamData* e = Entry(routeIdx, jamIndex);
    CollisionControl* cc = Layer().GetCollisionControl();
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = Layer().GetRenderEngine();
    if (!e || e->version != Version() || !cc || !engine || e->shape.empty() || e->conditions.empty()) return out;
    CVRect view = cc->GetShowRect();
    if (view.IsRectEmpty()) view = status.screenRect;
    const float trim = 3000.0f * std::pow(2.0f, 18.0f - status.level);
    const long long offset = e->offset;
    const long long count = static_cast<long long>(e->shape.size());
    const long long start = std::max(0LL, static_cast<long long>(carIndex) + 1 - offset);
    const bool onJam = carIndex >= offset;

    // Update keeps every end index within [offset, offset + count - 1].
    long long cur = start + offset;
    size_t first = 0;
    while (first < e->conditions.size() && e->conditions[first].endIndex < cur) ++first;
    out.reserve(static_cast<size_t>(std::max(0LL, count - start)) + 2 * (e->conditions.size() - first) + 1);
    std::vector<Anchor> list;
    for (size_t k = first; k < e->conditions.size(); ++k) {
        const ConditionSeg& seg = e->conditions[k];
        if (seg.condition > 1 && seg.endIndex >= cur && cur < offset + count) {
            list.clear();
            if (k == first && onJam && cur - 1 - offset >= 0) {
                const _VPoint3& a = e->shape[static_cast<size_t>(cur - 1 - offset)];
                const _VPoint3& b = e->shape[static_cast<size_t>(cur - offset)];
                const double bx = static_cast<double>(b.x) - a.x, by = static_cast<double>(b.y) - a.y;
                const double sq = bx * bx + by * by;
                const double t = sq > 0.0 ? ((static_cast<double>(m_carPos.y) - a.y) * by +
                                             (static_cast<double>(m_carPos.x) - a.x) * bx) /
                                                sq
                                          : 0.0;
                Anchor car;
                car.pos = t > 0.0 && t < 1.0 ? Lerp(a, b, static_cast<float>(t)) : m_carPos;
                car.index = static_cast<int>(cur);
                car.condition = seg.condition;
                list.push_back(car);
            }
            const size_t head = list.size();
            list.resize(head + static_cast<size_t>(seg.endIndex - cur + 1));
            for (long long i = cur; i <= seg.endIndex; ++i) {
                Anchor& p = list[head + static_cast<size_t>(i - cur)];
                p.pos = e->shape[static_cast<size_t>(i - offset)];
                p.index = static_cast<int>(i);
                p.condition = seg.condition;
            }
            Shape(list, trim, out);
        }
        cur = seg.endIndex;
    }

    // Visibility of the jam ahead. The ground under the screen lies within
    // the bound of its corner points, so a point outside that bound is off
    // screen without being projected.
    bool visible = true;
    if (view.left >= status.screenRect.left && view.right <= status.screenRect.right &&
        std::min(view.top, view.bottom) >= std::min(status.screenRect.top, status.screenRect.bottom) &&
        std::max(view.top, view.bottom) <= std::max(status.screenRect.top, status.screenRect.bottom)) {
        const CVRect bound = carlabel::ViewBound(status);
        for (long long i = start; visible && i < count; ++i) {
            const _VPoint3& p = e->shape[static_cast<size_t>(i)];
            visible = carlabel::InBound(bound, p.x / 100, p.y / 100);
        }
    }
    if (visible) {
        CoordinateTranslator translator(status, engine);
        for (long long i = start; visible && i < count; ++i) {
            _tavmo_vi::_VPointF2 screen{0, 0};
            visible = translator.WorldX100ToScreen(screen, e->shape[static_cast<size_t>(i)]) &&
                      std::fabs(screen.x) < 1e9f && std::fabs(screen.y) < 1e9f &&
                      view.PtInRect(static_cast<int>(screen.x), static_cast<int>(screen.y));
        }
    }

    if (visible && prefer != 0) {
        auto preferred =
            std::stable_partition(out.begin(), out.end(), [prefer](const Anchor& a) { return a.condition == prefer; });
        std::stable_sort(out.begin(), preferred, [](const Anchor& a, const Anchor& b) { return a.index > b.index; });
    } else if (visible || onJam) {
        std::reverse(out.begin(), out.end());
    }
    return out;
}
