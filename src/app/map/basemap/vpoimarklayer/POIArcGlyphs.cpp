// Road-name glyphs: laid along the polyline on both sides of the anchor, the
// reading direction, and the glyphs' screen boxes in the label masker.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/PoiLayerShared.h"
#include "app/map/basemap/vpoimarklayer/POIDataInternal.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_framework {

namespace {

using namespace poilayer;

constexpr double kDegrees = 57.29577951308232;
// Fold limit of a glyph chain: 30 degrees between the two neighbours.
constexpr float kFold = 0.5235988f;

// A screen coordinate truncated to int, as the camera's integer projections
// make it.
int ScreenInt(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v < -2147483648.0f) return INT32_MIN;
    return static_cast<int>(v);
}

// a + b as two's complement words add: far corners of huge points wrap.
int WrapAdd(int a, int b) { return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)); }

long long RoundHalfAwayD(double v) { return static_cast<long long>(v < 0.0 ? v - 0.5 : v + 0.5); }

// Angle of (dx, dy) in [0, 2 pi) by the acos form; 0 for a zero vector.
double SegmentAngle(float dx, float dy) {
    const float s = std::sqrt(dx * dx + dy * dy);
    if (s <= 0.0f) return 0.0;
    double a = std::acos(std::max(-1.0, std::min(1.0, static_cast<double>(dx / s))));
    if (dy < 0.0f) a = 2.0 * kPi - a;
    return a;
}

// Smallest angle between two directions given in degrees, truncated.
int AngleGap(float a, float b) {
    const int d = std::abs(static_cast<int>(a - b)) % 360;
    return std::min(d, 360 - d);
}

// Screen points of glyphs [from, to) of mark into out[0 ..), as the camera's
// world2ScreenEx gives them; false when one does not project. With boxes,
// each point p goes there instead as the box (p.x + low, p.y + low, p.x +
// high, p.y + high).
bool GlyphsScreen(const sArcMark& mark, const CMapStatus& status, const _tavmo_vi::RenderCamera& camera, int from,
                  int to, _VPoint* out, CVRect* boxes = nullptr, int low = 0, int high = 0) {
    const double ox = status.centerX - mark.anchorX, oy = status.centerY - mark.anchorY;
    const _VPointF3* glyphs = &mark.glyphPos[0];
    for (int i = from; i < to; ++i) {
        const _VPointF3& g = glyphs[i];
        float sx = 0.0f, sy = 0.0f;
        if (!ProjectToScreen(camera, static_cast<float>(static_cast<double>(g.x) - ox),
                             static_cast<float>(static_cast<double>(g.y) - oy), static_cast<float>(g.z), sx, sy))
            return false;
        const _VPoint p{ScreenInt(sx), ScreenInt(sy)};
        if (boxes != nullptr) {
            boxes[i - from] = CVRect(WrapAdd(p.x, low), WrapAdd(p.y, low), WrapAdd(p.x, high), WrapAdd(p.y, high));
        } else {
            out[i - from] = p;
        }
    }
    return true;
}

// Every glyph of mark runs near an axis direction (its boxes merge into one).
bool AxialGlyphs(const sArcMark& mark) {
    const int n = mark.glyphAngle.GetSize();
    int i = 0;
    for (; i < n; ++i) {
        // Angles of either sign: taken into [0, 360) first (fmod is exact,
        // and leaves an angle within a turn as it is).
        float a = mark.glyphAngle[i];
        if (!(std::fabs(a) < 360.0f)) a = std::fmod(a, 360.0f);
        if (a < 0.0f) a += 360.0f;
        if (!(a < 15.0f || std::fabs(a - 90.0f) < 15.0f || std::fabs(a - 180.0f) < 15.0f ||
              std::fabs(a - 270.0f) < 15.0f || 360.0f - a < 15.0f))
            return false;
    }
    return true;
}

// The masking rules of a road-name mark: ArcMask's inflation and flags.
void ArcRules(int mayDisplace, unsigned int priority, int viewKept, int zoomChange, int& margin, unsigned int& flags) {
    flags = RuleFlags(priority >= CPOIData::kOwnedRank, mayDisplace != 0, viewKept != 0, zoomChange == 0);
    margin = viewKept == 0 ? 1 : 0;
}

// Drops each point within epsilon (in x and y, as floats) of the last kept one.
template <class Point>
int KeepDistinct(Point* points, int count, float epsilon) {
    if (points == nullptr || count <= 1) return count;
    int kept = 1;
    for (int i = 1; i < count; ++i) {
        const Point& last = points[kept - 1];
        if (std::fabs(static_cast<float>(points[i].x - last.x)) <= epsilon &&
            std::fabs(static_cast<float>(points[i].y - last.y)) <= epsilon)
            continue;
        points[kept++] = points[i];
    }
    return kept;
}

// The glyph arrays sized ahead of ArcCoorTextrue, whose own sizing then
// cannot fail: its 0 is left meaning "does not fit".
bool Sized(sArcMark* mark, int glyphs) {
    return glyphs <= 0 || (mark->glyphPos.SetSize(glyphs) && mark->glyphAngle.SetSize(glyphs));
}

}  // namespace

int CPOIData::CalculateArcCoorTexture(sArcMark* mark, _VPointF3* points, unsigned count, CMapStatus& status,
                                      int wideTurns) {
    if (ArcGlyphs(mark, points, count, status, wideTurns) != 1) return 0;
    return CalculateArcTextDirection(mark, status) != 0 ? 1 : 0;
}

int CPOIData::ArcGlyphs(sArcMark* mark, _VPointF3* points, unsigned count, const CMapStatus& status,
                        int wideTurns) {
    if (mark == nullptr || points == nullptr || count == 0) return 0;
    const int n = mark->text.GetLength();
    if (n <= 0) return 0;
    const double scale = std::pow(2.0, 18.0 - static_cast<double>(status.level));
    float textLength = static_cast<float>(n * mark->fontSize) * static_cast<float>(scale);
    if (mark->isLatin) textLength *= 0.62f;
    unsigned int at = count;
    for (unsigned int i = 0; i < count; ++i) {
        if (std::fabs(static_cast<double>(mark->anchorX - points[i].x)) <= 0.0001 &&
            std::fabs(static_cast<double>(mark->anchorY - points[i].y)) <= 0.0001) {
            at = i;
            break;
        }
    }
    if (at == count) return 0;
    const float epsilon = 0.5f / static_cast<float>(scale / status.dpiScale);
    const float advance = static_cast<float>((textLength / static_cast<float>(n)) * 1.05);

    // The line's points, then the backward glyphs while the forward ones are
    // laid in mark's own arrays (kept from name to name).
    const size_t lineBytes = static_cast<size_t>(count) * sizeof(_VDPoint3);
    const size_t nb = static_cast<size_t>(n / 2);
    const size_t bytes = lineBytes + nb * (sizeof(_VPointF3) + sizeof(float));
    if (bytes > UINT_MAX) return -1;
    _tavmo_vi::CZVDBBuffer* buffer = _tavmo_vi::CZVDBBuffer::GetTLSSharedBuffer();
    if (buffer == nullptr) return -1;
    auto* scratch = static_cast<_VDPoint3*>(buffer->Allocate(static_cast<unsigned>(bytes), false));
    if (scratch == nullptr) return -1;
    auto* backPos = reinterpret_cast<_VPointF3*>(reinterpret_cast<unsigned char*>(scratch) + lineBytes);
    auto* backAngle = reinterpret_cast<float*>(backPos + nb);

    // Backward half: from the anchor towards the start.
    int kept = 0;
    for (int i = static_cast<int>(at); i >= 0; --i) scratch[kept++] = {points[i].x, points[i].y, points[i].z};
    kept = UniquePoint(scratch, kept, epsilon);
    if (kept < 2) return 0;
    const float backOffset = (n % 2 == 1) ? 0.0f : -advance / 2.0f;
    if (!Sized(mark, n / 2)) return -1;
    if (!ArcCoorTextrue(mark, scratch, static_cast<unsigned>(kept), n / 2, advance, backOffset, wideTurns)) return 0;
    if (mark->glyphPos.GetSize() == 0 || mark->glyphAngle.GetSize() == 0) return 0;
    // Measured walking backwards: reversed, and turned round.
    for (size_t i = 0; i < nb; ++i) {
        backPos[i] = mark->glyphPos[static_cast<int>(nb - 1 - i)];
        backAngle[i] = mark->glyphAngle[static_cast<int>(nb - 1 - i)] + 180.0f;
    }

    // Forward half: from the anchor towards the end.
    if (count - at <= 1) return 0;
    kept = 0;
    for (unsigned int i = at; i < count; ++i) scratch[kept++] = {points[i].x, points[i].y, points[i].z};
    kept = UniquePoint(scratch, kept, epsilon);
    if (kept < 2) return 0;
    const float foreOffset = (n % 2 == 1) ? -advance : -advance / 2.0f;
    if (!Sized(mark, n - n / 2)) return -1;
    if (!ArcCoorTextrue(mark, scratch, static_cast<unsigned>(kept), n - n / 2, advance, foreOffset, wideTurns))
        return 0;

    if (AngleGap(backAngle[0], mark->glyphAngle[0]) > 165)
        for (size_t i = 0; i < nb; ++i) backAngle[i] += 180.0f;
    const int nf = mark->glyphPos.GetSize();
    const int total = static_cast<int>(nb) + nf;
    // The angles in name order: the backward ones, then the forward ones.
    const int back = static_cast<int>(nb);
    auto angleAt = [&](int j) { return j < back ? backAngle[j] : mark->glyphAngle[j - back]; };
    for (int j = 0; j + 1 < total; ++j)
        if (AngleGap(angleAt(j + 1), angleAt(j)) > 64) return 0;
    // The angles are all set anew below (there are two glyphs at least).
    if (!mark->glyphPos.SetSize(total) || !mark->glyphAngle.SetSize(total)) return -1;
    std::memmove(&mark->glyphPos[back], &mark->glyphPos[0], static_cast<size_t>(nf) * sizeof(_VPointF3));
    std::copy(backPos, backPos + nb, &mark->glyphPos[0]);
    for (int j = 0; j < total; ++j) mark->glyphPos[j].z = mark->anchorZ;

    _VPointF3* P = &mark->glyphPos[0];
    auto unit = [](float x, float y, float& ux, float& uy) {
        const float len = std::sqrt(x * x + y * y);
        if (len > 0.0f) {
            ux = x / len;
            uy = y / len;
        } else {
            ux = x;
            uy = y;
        }
    };
    if (total > 2) {
        for (int k = 1; k + 1 < total; ++k) {
            float ax = 0.0f, ay = 0.0f, bx = 0.0f, by = 0.0f;
            unit(P[k - 1].x - P[k].x, P[k - 1].y - P[k].y, ax, ay);
            unit(P[k + 1].x - P[k].x, P[k + 1].y - P[k].y, bx, by);
            const float dot = std::max(-1.0f, std::min(1.0f, ax * bx + ay * by));
            if (std::acos(dot) < kFold) return 0;
        }
    }
    if (total > 1) {
        float ux = 0.0f, uy = 0.0f;
        unit(P[0].x - P[1].x, P[0].y - P[1].y, ux, uy);
        const float e0x = P[0].x + advance * ux, e0y = P[0].y + advance * uy;
        unit(P[total - 1].x - P[total - 2].x, P[total - 1].y - P[total - 2].y, ux, uy);
        const float e1x = P[total - 1].x + advance * ux, e1y = P[total - 1].y + advance * uy;
        // The way out of glyph j is the way into glyph j + 1: one atan2 a glyph.
        double a0 = std::atan2(static_cast<double>(P[0].y - e0y), static_cast<double>(P[0].x - e0x));
        for (int j = 0; j < total; ++j) {
            const float nx = j == total - 1 ? e1x : P[j + 1].x, ny = j == total - 1 ? e1y : P[j + 1].y;
            const double a1 = std::atan2(static_cast<double>(ny - P[j].y), static_cast<double>(nx - P[j].x));
            double a = a0 + (a1 - a0) * 0.5;
            if (std::fabs(a1 - a0) > kPi) a += kPi;
            mark->glyphAngle[j] = static_cast<float>(a * kDegrees);
            a0 = a1;
        }
    }
    return 1;
}

int CPOIData::ArcCoorTextrue(sArcMark* mark, _VDPoint3* P, unsigned count, int g, float advance, float offset,
                             int wideTurns) {
    if (P == nullptr || count <= 1 || mark == nullptr) return 0;
    if (g <= 0) {
        g = 0;
        mark->glyphPos.RemoveAll();
        mark->glyphAngle.RemoveAll();
    } else if (!mark->glyphPos.SetSize(g) || !mark->glyphAngle.SetSize(g)) {
        return 0;
    }
    float dx = static_cast<float>(P[1].x - P[0].x);
    float dy = static_cast<float>(P[1].y - P[0].y);
    float s = std::sqrt(dx * dx + dy * dy);
    if (s < 1e-5f) return 0;
    const double last = mark->level < 13.5f ? advance * 0.5 : static_cast<double>(advance);

    int placed = 0;
    double segStart = 0.0;   // cumulative length at the segment's start
    double segEnd = s;
    double sx = 0.0, sy = 0.0;  // segment start relative to P[0]
    double ux = dx / s, uy = dy / s;
    float degrees = static_cast<float>(SegmentAngle(dx, dy) * kDegrees);
    auto placeOnSegment = [&]() {
        while (placed < g) {
            const double d = offset + static_cast<double>(placed + 1) * advance;
            const double end = segEnd + (placed == g - 1 ? last : 0.0);
            if (RoundHalfAwayD(d) > RoundHalfAwayD(end)) break;
            const double along = d - segStart;
            mark->glyphPos[placed] = {static_cast<float>(sx + ux * along), static_cast<float>(sy + uy * along), 0.0f};
            mark->glyphAngle[placed] = degrees;
            ++placed;
        }
    };
    placeOnSegment();
    if (placed == g) return 1;

    const float lowTurn = wideTurns ? 2.3561945f : 2.7488935f;
    const float highTurn = wideTurns ? 3.92699099f : 3.53429174f;
    // Turns refuse from level 10 on, up to the line's end; below it the
    // walk ends with the last glyph.
    const bool turnsRefuse = mark->level >= 10.0f;
    for (unsigned int k = 1; k + 1 < count; ++k) {
        dx = static_cast<float>(P[k + 1].x - P[k].x);
        dy = static_cast<float>(P[k + 1].y - P[k].y);
        double alpha = 0.0;  // the direction of the segment from P[k], when turns refuse
        if (turnsRefuse) {
            const double beta =
                SegmentAngle(static_cast<float>(P[k - 1].x - P[k].x), static_cast<float>(P[k - 1].y - P[k].y));
            alpha = SegmentAngle(dx, dy);
            const double turn = std::fabs(alpha - beta);
            if (turn < lowTurn || turn > highTurn) return 0;
        }
        if (placed == g) {
            if (!turnsRefuse) return 1;
            continue;
        }
        s = std::sqrt(dx * dx + dy * dy);
        segStart = segEnd;
        segEnd += s;
        if (s <= 0.0f) continue;
        sx = P[k].x - P[0].x;
        sy = P[k].y - P[0].y;
        ux = dx / s;
        uy = dy / s;
        degrees = static_cast<float>((turnsRefuse ? alpha : SegmentAngle(dx, dy)) * kDegrees);
        placeOnSegment();
    }
    return placed == g ? 1 : 0;
}

int CPOIData::UniquePoint(_VDPoint3* points, int count, float epsilon) { return KeepDistinct(points, count, epsilon); }

int CPOIData::UniquePoint(_VPointF3* points, int count, float epsilon) { return KeepDistinct(points, count, epsilon); }

int CPOIData::CalculateArcTextDirection(sArcMark* mark, CMapStatus& status) {
    if (mark == nullptr) return 0;
    const int n = mark->glyphPos.GetSize();
    if (n < 2) return 1;
    std::shared_ptr<_tavmo_vi::RenderCamera> camera = CameraOf(m_pOwnerLayer);
    if (!camera) return 0;
    auto project = [&](const _VPointF3& g, float& sx, float& sy) {
        const float x = static_cast<float>(static_cast<int>(static_cast<double>(mark->anchorX) + g.x - status.centerX));
        const float y = static_cast<float>(static_cast<int>(static_cast<double>(mark->anchorY) + g.y - status.centerY));
        return ProjectToScreen(*camera, x, y, 0.0f, sx, sy);
    };
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    if (!project(mark->glyphPos[0], x0, y0) || !project(mark->glyphPos[n - 1], x1, y1)) return 0;
    const int dx = static_cast<int>(x1 - x0);
    const int dy = static_cast<int>(y1 - y0);
    const int h = (mark->flags & sArcMark::FLAG_STACKED) ? 2 : 0;
    const float t = (mark->flags & sArcMark::FLAG_FORWARD) ? 0.0f : 2.0f;
    bool nearlyVertical = false;
    if (std::abs(dx) < std::abs(dy) + h) {
        if (!mark->isLatin) {
            mark->flags = (mark->flags | sArcMark::FLAG_STACKED) & ~sArcMark::FLAG_ALONG;
            if (y1 >= y0 + t) {
                mark->flags |= sArcMark::FLAG_FORWARD;
            } else {
                mark->flags &= ~sArcMark::FLAG_FORWARD;
            }
            return 1;
        }
        mark->flags = (mark->flags & ~sArcMark::FLAG_STACKED) | sArcMark::FLAG_ALONG;
        nearlyVertical = y1 != y0 && x0 > x1 && std::fabs((x1 - x0) / (y1 - y0)) < 0.08f;
    } else {
        mark->flags = (mark->flags & ~sArcMark::FLAG_STACKED) | sArcMark::FLAG_ALONG;
    }
    if (x1 >= x0 + t || nearlyVertical) {
        mark->flags |= sArcMark::FLAG_FORWARD;
    } else {
        mark->flags &= ~sArcMark::FLAG_FORWARD;
    }
    return 1;
}

namespace {

// The screen boxes of mark's glyphs as the masker takes them, moved by shift,
// into out (room for one a glyph); how many, 0 when a glyph does not project.
// merged: the glyphs run along the axes of a flat view and share one box.
// axial is AxialGlyphs(mark) when known, -1 when not.
int GlyphBoxes(const sArcMark& mark, const CMapStatus& status, const _tavmo_vi::RenderCamera& camera, int axial,
               int shift, CVRect* out, bool& merged) {
    merged = false;
    const int n = mark.glyphPos.GetSize();
    // A name's glyphs fit the local buffers; longer glyph lists go to the heap.
    _VPoint local[32];
    _VPoint localCentres[32];
    std::vector<_VPoint> heap;
    if (n > 32) heap.resize(2 * static_cast<size_t>(n));
    _VPoint* pts = n > 32 ? heap.data() : local;
    const int fs = mark.fontSize;
    const bool flat = std::fabs(status.overlooking) <= 1e-6f;
    if (flat && axial < 0) axial = AxialGlyphs(mark) ? 1 : 0;
    // A box a glyph on a flat view when the glyphs do not run along the axes.
    if (flat && axial == 0)
        return GlyphsScreen(mark, status, camera, 0, n, nullptr, out, shift - fs, shift + fs) ? n : 0;
    // The camera's world2ScreenEx, without a call per glyph.
    if (!GlyphsScreen(mark, status, camera, 0, n, pts)) return 0;
    if (flat) {
        CVRect box(pts[0].x, pts[0].y, pts[0].x, pts[0].y);
        for (int i = 1; i < n; ++i) {
            const _VPoint& p = pts[i];
            box.left = std::min(box.left, p.x);
            box.top = std::min(box.top, p.y);
            box.right = std::max(box.right, p.x);
            box.bottom = std::max(box.bottom, p.y);
        }
        out[0] = CVRect(box.left - fs + shift, box.top - fs + shift, box.right + fs + shift, box.bottom + fs + shift);
        merged = true;
        return 1;
    }
    const float s = std::max(1.0f, std::max(camera.get2DScale(pts[0], status.overlooking),
                                            camera.get2DScale(pts[n - 1], status.overlooking))) *
                    camera.getDpiScale();
    const int r = static_cast<int>(static_cast<float>(fs) * s);
    const float step = static_cast<float>(fs) * s;
    _VPoint* centres = n > 32 ? heap.data() + n : localCentres;
    std::copy(pts, pts + n, centres);
    const int m = n / 2;
    for (int k = m - 1; k >= 0; --k) {
        const double t = std::atan2(static_cast<double>(pts[k + 1].y - pts[k].y), static_cast<double>(pts[k + 1].x - pts[k].x));
        centres[k].x = static_cast<int>(centres[k + 1].x - std::cos(t) * step);
        centres[k].y = static_cast<int>(centres[k + 1].y - std::sin(t) * step);
    }
    for (int k = m + 1; k < n; ++k) {
        const double t = std::atan2(static_cast<double>(pts[k].y - pts[k - 1].y), static_cast<double>(pts[k].x - pts[k - 1].x));
        centres[k].x = static_cast<int>(centres[k - 1].x + std::cos(t) * step);
        centres[k].y = static_cast<int>(centres[k - 1].y + std::sin(t) * step);
    }
    for (int i = 0; i < n; ++i)
        out[i] = CVRect(centres[i].x - r + shift, centres[i].y - r + shift, centres[i].x + r + shift,
                        centres[i].y + r + shift);
    return n;
}

// mark's boxes (GlyphBoxes) moved by shift as the whole of rects; false, with
// rects as it may be, when there are none.
bool ArcBoxes(const sArcMark* mark, const CMapStatus& status, const _tavmo_vi::RenderCamera* camera, int shift,
              CVArray<CVRect>& rects) {
    if (mark == nullptr || camera == nullptr) return false;
    const int n = mark->glyphPos.GetSize();
    if (n == 0 || mark->glyphAngle.GetSize() == 0) return false;
    // Glyphs along the axes of a flat view share one box; else a box a glyph.
    const int axial = std::fabs(status.overlooking) <= 1e-6f ? (AxialGlyphs(*mark) ? 1 : 0) : -1;
    if (!rects.SetSize(axial == 1 ? 1 : n)) return false;
    bool merged = false;
    return GlyphBoxes(*mark, status, *camera, axial, shift, &rects[0], merged) != 0;
}

}  // namespace

int CPOIData::ArcMask(sArcMark* mark, CMapStatus& status, const std::shared_ptr<_tavmo_vi::RenderCamera>& camera,
                      unsigned int maskStyleId, int mayDisplace, unsigned int priority, int viewKept, int zoomChange) {
    if (mark == nullptr) return 0;
    // Kept for the thread's next name: the masker copies the boxes it keeps.
    static thread_local CVArray<CVRect> rects;
    const int shift = static_cast<int>(m_LoaderMask.m_nOffset / 2u);
    if (!ArcBoxes(mark, status, camera.get(), shift, rects)) return 0;
    int margin = 0;
    unsigned int flags = 0;
    ArcRules(mayDisplace, priority, viewKept, zoomChange, margin, flags);
    static const CVString kNoKey;
    return m_LoaderMask.Emplace(kNoKey, rects, priority, margin, nullptr, flags, maskStyleId);
}

int CPOIData::RefusedArcBox(sArcMark* mark, CMapStatus& status, const std::shared_ptr<_tavmo_vi::RenderCamera>& camera,
                            unsigned int priority, int viewKept, int zoomChange, int box) {
    if (mark == nullptr || !camera) return -1;
    const int n = mark->glyphPos.GetSize();
    if (n == 0 || mark->glyphAngle.GetSize() == 0) return -1;
    int margin = 0;
    unsigned int flags = 0;
    ArcRules(1, priority, viewKept, zoomChange, margin, flags);
    const int shift = static_cast<int>(m_LoaderMask.m_nOffset / 2u);
    // rect: already moved by the masker's offset.
    auto refuses = [&](const CVRect& rect) {
        return m_LoaderMask.Admits(rect, priority, margin, nullptr, flags, 0) == 0;
    };
    // A glyph's own box on a flat map when the glyphs do not run along the axes.
    const bool flat = std::fabs(status.overlooking) <= 1e-6f;
    const int axial = flat ? (AxialGlyphs(*mark) ? 1 : 0) : -1;
    if (box >= 0 && box < n && axial == 0) {
        _VPoint p;
        if (!GlyphsScreen(*mark, status, *camera, box, box + 1, &p)) return -1;
        const int fs = mark->fontSize;
        return refuses(CVRect(p.x - fs + shift, p.y - fs + shift, p.x + fs + shift, p.y + fs + shift)) ? box : -1;
    }
    std::vector<CVRect> boxes(static_cast<size_t>(n));
    bool merged = false;
    const int count = GlyphBoxes(*mark, status, *camera, axial, shift, boxes.data(), merged);
    if (count == 0) return -1;
    if (box >= 0) return box < count && refuses(boxes[box]) ? box : -1;
    for (int i = 0; i < count; ++i)
        if (refuses(boxes[i])) return i;
    return -1;
}

int CPOIData::CalculateArcBound(sArcMark* mark, CMapStatus& status, std::shared_ptr<_tavmo_vi::RenderCamera> camera,
                                CVArray<CVRect>& rects) {
    rects.RemoveAll();
    if (ArcBoxes(mark, status, camera.get(), 0, rects)) return 1;
    rects.RemoveAll();
    return 0;
}

}  // namespace _tavmo_framework
