// Names along another layer's screen polyline: stretches of the line are
// tried (single long segments near the middle, growing windows, runs between
// invalid points), a span as long as the name is walked in map units, the
// glyphs are laid on it and masked in the shared label masker.
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_framework {

namespace {

bool Valid(const _VPoint& p) { return p.x != -1 && p.y != -1; }

double MapScale(const CMapStatus& status) { return std::pow(2.0, 18.0 - static_cast<double>(status.level)); }

float NameLength(const sArcMark& mark, const CMapStatus& status) {
    const int n = mark.text.GetLength();
    float length = static_cast<float>(n * mark.fontSize) * static_cast<float>(MapScale(status));
    if (mark.isLatin) length *= 0.62f;
    return length;
}

// Unit direction from a to b as the walk takes it (x never quite 0).
void Direction(const _VDPoint3& a, const _VDPoint3& b, double& ux, double& uy) {
    float dx = static_cast<float>(b.x - a.x);
    if (std::fabs(dx) < 1e-5f) dx = 1e-5f;
    const float k = static_cast<float>(b.y - a.y) / dx;
    const float x = (dx < 0.0f ? -1.0f : 1.0f) / std::sqrt(1.0f + k * k);
    ux = x;
    uy = k * x;
}

bool Same(const _VDPoint3& a, const _VDPoint3& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

int CPOIData::CalculateArcMask(sArcMark* mark, ImageTextrueRes* texture, _VPoint* P, unsigned count,
                               CMapStatus& status, std::shared_ptr<_tavmo_vi::RenderCamera> camera, int relaxed,
                               unsigned int priority, unsigned int maskStyleId) {
    if (mark == nullptr || texture == nullptr || P == nullptr) return 0;
    const float textLength = NameLength(*mark, status);
    // Segments on screen are compared in pixels.
    const double textPixels = textLength / MapScale(status);
    const unsigned m = count / 2;

    auto trySegment = [&](unsigned a) {
        const _VPoint& p = P[a];
        const _VPoint& q = P[a + 1];
        if (!Valid(p) || !Valid(q)) return false;
        const double dx = static_cast<double>(q.x) - p.x;
        const double dy = static_cast<double>(q.y) - p.y;
        if (std::sqrt(dx * dx + dy * dy) < textPixels) return false;
        return CalculateMask(mark, textLength, &P[a], 2, status, camera, relaxed, priority, maskStyleId) != 0;
    };
    if (status.level > 15.0f && m >= 1) {
        for (unsigned t = 0; t < m; ++t) {
            if (trySegment(m - 1 - t)) return 1;
            if (m + t + 1 < count && trySegment(m + t)) return 1;
        }
    }

    if (count > 2 && relaxed != 0 && m + 1 < count && Valid(P[m])) {
        for (unsigned j = 2; j <= m + 1 && m + j - 1 < count; ++j) {
            if (!Valid(P[m - j + 1]) || !Valid(P[m + j - 1])) break;
            if (CalculateMask(mark, textLength, &P[m - j + 1], 2 * j - 1, status, camera, 0, 0, maskStyleId)) return 1;
        }
    }

    unsigned start = 0;
    for (unsigned i = 0; i <= count; ++i) {
        const bool end = i == count;
        if (!end && Valid(P[i])) continue;
        const unsigned length = i - start;
        if (length >= 2) {
            const int ok = end ? CalculateMask(mark, textLength, &P[start], length, status, camera, relaxed, priority,
                                               maskStyleId)
                               : CalculateMask(mark, textLength, &P[start], length, status, camera, 0, 0, maskStyleId);
            if (ok) return 1;
        }
        start = i + 1;
    }
    return 0;
}

int CPOIData::CalculateMask(sArcMark* mark, float length, _VPoint* P, unsigned count, CMapStatus& status,
                            std::shared_ptr<_tavmo_vi::RenderCamera> camera, int relaxed, unsigned int priority,
                            unsigned int maskStyleId) {
    if (mark == nullptr || P == nullptr || count <= 1 || !camera) return 0;
    const int n = mark->text.GetLength();
    if (n <= 0) return 0;
    const double scale = MapScale(status);
    int step = static_cast<int>(static_cast<float>(mark->fontSize) * static_cast<float>(scale));
    if (relaxed) step = std::max(1, step / 2);

    _tavmo_vi::CZVDBBuffer* buffer = _tavmo_vi::CZVDBBuffer::GetTLSSharedBuffer();
    if (buffer == nullptr) return 0;
    const size_t bytes = 2 * (static_cast<size_t>(count) + 1) * sizeof(_VDPoint3);
    if (bytes > 0x7FFFFFFFu) return 0;
    auto* W = static_cast<_VDPoint3*>(buffer->Allocate(static_cast<unsigned>(bytes), true));
    if (W == nullptr) return 0;
    _VDPoint3* chain = W + count + 1;
    if (!camera->screen2WorldEx(W, P, static_cast<int>(count), _VDPoint3{status.centerX, status.centerY, 0.0}))
        return 0;

    double offset = 0.0;
    unsigned i = 0;
    while (i + 1 < count) {
        unsigned r = i + 1;
        while (r < count && Same(W[r], W[i])) ++r;
        if (r == count) return 0;
        double ux = 0.0, uy = 0.0;
        Direction(W[i], W[r], ux, uy);
        const _VDPoint3 S{W[i].x + offset * ux, W[i].y + offset * uy, 0.0};
        if (std::fabs(S.x - W[i].x) > std::fabs(W[r].x - W[i].x) || std::fabs(S.y - W[i].y) > std::fabs(W[r].y - W[i].y)) {
            i = r;
            offset = step;
            continue;
        }
        // Walk the name's length from S, collecting the vertices passed.
        unsigned chained = 0;
        chain[chained++] = S;
        _VDPoint3 cur = S;
        unsigned a = i, b = r;
        double remaining = length;
        for (;;) {
            const _VDPoint3 cand{cur.x + remaining * ux, cur.y + remaining * uy, 0.0};
            const _VDPoint3& A = W[a];
            const _VDPoint3& B = W[b];
            if (std::fabs(cand.x - A.x) <= std::fabs(B.x - A.x) && std::fabs(cand.y - A.y) <= std::fabs(B.y - A.y)) {
                chain[chained++] = cand;
                break;
            }
            chain[chained++] = B;
            remaining = std::sqrt((cand.x - B.x) * (cand.x - B.x) + (cand.y - B.y) * (cand.y - B.y));
            cur = B;
            a = b;
            b = a + 1;
            while (b < count && Same(W[b], W[a])) ++b;
            if (b >= count) return 0;  // the span runs past the end of the run
            Direction(W[a], W[b], ux, uy);
        }
        mark->anchorX = static_cast<float>(S.x);
        mark->anchorY = static_cast<float>(S.y);
        if (ArcCoorTextrue(mark, chain, chained, n, length / static_cast<float>(n), 0.0f, relaxed) &&
            ArcMask(mark, status, camera, maskStyleId, relaxed, priority, 0, 1))
            return 1;
        offset += step;
        ++i;
    }
    return 0;
}

}  // namespace _tavmo_framework
