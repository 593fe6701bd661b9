#include "app/map/basemap/drawobj/ShapeAlgorithm.h"

#include <algorithm>
#include <algorithm>
#include <cmath>

#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace utils {

void appendVertex(std::vector<_VPointF4>& vertices, std::vector<_VPointF3>& normals, const _VPointS3& point,
                  const _VPointF3& normal, bool left, float w) {
    vertices.push_back(_VPointF4{static_cast<float>(point.x), static_cast<float>(point.y),
                                 static_cast<float>(point.z), w});
    normals.push_back(_VPointF3{normal.x, normal.y, left ? 1.0f : -1.0f});
}

}  // namespace utils

namespace {

constexpr float kSame = 1e-6f;
constexpr float kMinLength = 1e-5f;
constexpr float kTwoPi = 6.2831854820251465f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kThreeHalfPi = 4.712389f;

bool Same(const _VPointF3& a, const _VPointF3& b) {
    return std::fabs(a.x - b.x) <= kSame && std::fabs(a.y - b.y) <= kSame;
}
bool Same(const _VPointS3& a, const _VPointS3& b) { return a.x == b.x && a.y == b.y; }

_VPointF3 ToF(const _VPointF3& p) { return p; }
_VPointF3 ToF(const _VPointS3& p) {
    return _VPointF3{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// The left unit normal of b - a.
_VPointF3 LeftNormal(const _VPointF3& a, const _VPointF3& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    return _VPointF3{-dy / len, dx / len, 0.0f};
}

// The 2-D distance: the double square root of the float sum, as float.
float Distance(const _VPointF3& a, const _VPointF3& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    return static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

_VPointF3 Neg(const _VPointF3& a) { return _VPointF3{-a.x, -a.y, 0.0f}; }

// Writes the strip into room for CShapeAlgorithm::StripBound(count) vertices
// in each stream; written answers how many.
template <class P>
int Strip(const P* p, unsigned int count, _VPointF4* v, _VPointF3* n, size_t& written, int caps, int split) {
    written = 0;
    if (!p || count < 2) return 0;
    unsigned int j = 1;
    while (j < count && Same(p[j], p[0])) ++j;
    if (j >= count) return 0;

    _VPointF4* const first = v;
    auto Put = [&v, &n](const P& q, const _VPointF3& normal, float side, float w) {
        const _VPointF3 f = ToF(q);
        *v++ = _VPointF4{f.x, f.y, f.z, w};
        *n++ = _VPointF3{normal.x, normal.y, side};
    };

    const _VPointF3 start = LeftNormal(ToF(p[0]), ToF(p[j]));
    if (caps) {
        Put(p[0], start, 1.0f, -1.0f);
        Put(p[0], start, 1.0f, -1.0f);
        Put(p[0], Neg(start), -1.0f, -1.0f);
    } else {
        Put(p[0], start, 1.0f, 0.0f);
    }
    Put(p[0], start, 1.0f, 0.0f);
    Put(p[0], Neg(start), -1.0f, 0.0f);

    unsigned int i = j, prev = 0;
    float acc = 0.0f;
    _VPointF3 in = start;
    for (;;) {
        unsigned int k = i + 1;
        while (k < count && Same(p[k], p[i])) ++k;
        if (k >= count) break;
        const _VPointF3 next = LeftNormal(ToF(p[i]), ToF(p[k]));
        acc += Distance(ToF(p[i]), ToF(p[prev]));
        // The first real segment is never cut, even after leading repeats.
        if (split && i > j && acc > CShapeAlgorithm::kSplitLength) {
            written = static_cast<size_t>(v - first);
            return static_cast<int>(prev);
        }
        Put(p[i], in, 1.0f, acc);
        Put(p[i], Neg(in), -1.0f, acc);
        Put(p[i], next, 1.0f, acc);
        Put(p[i], Neg(next), -1.0f, acc);
        prev = i;
        in = next;
        i = k;
    }
    acc += Distance(ToF(p[i]), ToF(p[prev]));
    Put(p[i], in, 1.0f, acc);
    Put(p[i], Neg(in), -1.0f, acc);
    if (caps) {
        Put(p[i], in, 1.0f, -2.0f);
        Put(p[i], Neg(in), -1.0f, -2.0f);
        Put(p[i], Neg(in), -1.0f, -2.0f);
    } else {
        Put(p[i], Neg(in), -1.0f, acc);
    }
    written = static_cast<size_t>(v - first);
    return 0;
}

// The strip appended to both streams.
template <class P>
int Strip(const P* p, unsigned int count, std::vector<_VPointF4>& v, std::vector<_VPointF3>& n, int caps, int split) {
    const size_t bound = CShapeAlgorithm::StripBound(count);
    if (!p || bound == 0) return 0;
    // Geometric growth: an exact reserve per line would copy the whole
    // stream for every line of a tile.
    auto room = [bound](auto& vec) {
        if (vec.capacity() - vec.size() < bound) vec.reserve(std::max(vec.size() + bound, 2 * vec.capacity()));
        vec.resize(vec.size() + bound);
    };
    room(v);
    room(n);
    size_t written = 0;
    const int next = Strip(p, count, v.data() + v.size() - bound, n.data() + n.size() - bound, written, caps, split);
    v.resize(v.size() - bound + written);
    n.resize(n.size() - bound + written);
    return next;
}

// Offsets of one segment: N to the left edge, D forward, both of half width.
struct Offsets {
    float len;  // raised to kMinLength
    _VPointF3 N;
    _VPointF3 D;
};

Offsets SegmentOffsets(const _VPointF3& a, const _VPointF3& b, float halfWidth) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    float len = std::sqrt(dx * dx + dy * dy);
    if (len < kMinLength) len = kMinLength;
    return Offsets{len, _VPointF3{-dy / len * halfWidth, dx / len * halfWidth, 0.0f},
                   _VPointF3{dx / len * halfWidth, dy / len * halfWidth, 0.0f}};
}

_VPointF3 Add(const _VPointF3& p, const _VPointF3& a, float k = 1.0f) {
    return _VPointF3{p.x + a.x * k, p.y + a.y * k, p.z};
}

// The direction angle of (dx, dy) of length len, 0 to 2 pi.
float Angle(float dx, float dy, float len) {
    const float c = std::max(-1.0f, std::min(1.0f, dx / len));
    const float a = std::acos(c);
    return dy >= 0.0f ? a : kTwoPi - a;
}

// Collects a run of vertices and appends it to the arrays at once.
class Run {
public:
    Run(CVArray<_VPointF3>& positions, CVArray<float>* tex) : m_positions(positions), m_pTex(tex) {}
    void Add(const _VPointF3& p, float u, float v) {
        m_run.Add(p);
        m_uv.Add(u);
        m_uv.Add(v);
    }
    void Flush() {
        m_positions.Append(m_run);
        if (m_pTex) m_pTex->Append(m_uv);
        m_run.RemoveAll();
        m_uv.RemoveAll();
    }

private:
    CVArray<_VPointF3>& m_positions;
    CVArray<float>* m_pTex;
    CVArray<_VPointF3> m_run;
    CVArray<float> m_uv;
};

template <class P>
void Mitred(const P* pts, unsigned int count, float hw, CVArray<_VPointF3>& positions, CVArray<float>* tex,
            int caps) {
    if (!pts || count < 2) return;
    Run run(positions, tex);
    const _VPointF3 p0 = ToF(pts[0]);
    const Offsets first = SegmentOffsets(p0, ToF(pts[1]), hw);
    if (caps) {
        const _VPointF3 back = Add(p0, first.D, -1.0f);
        run.Add(Add(back, first.N, -1.0f), 0.0f, 1.0f);
        run.Add(Add(back, first.N, -1.0f), 0.0f, 1.0f);
        run.Add(Add(back, first.N), 1.0f, 1.0f);
        run.Add(Add(p0, first.N, -1.0f), 0.0f, 0.5f);
        run.Add(Add(p0, first.N), 1.0f, 0.5f);
    } else {
        run.Add(Add(p0, first.N, -1.0f), 0.0f, 0.5f);
        run.Add(Add(p0, first.N, -1.0f), 0.0f, 0.5f);
        run.Add(Add(p0, first.N), 1.0f, 0.5f);
    }
    run.Flush();

    Offsets in = first;
    float inLen = first.len;
    for (unsigned int s = 1; s + 1 < count; ++s) {
        const _VPointF3 p = ToF(pts[s - 1]), p1 = ToF(pts[s]), p2 = ToF(pts[s + 1]);
        const float ox = p2.x - p1.x, oy = p2.y - p1.y;
        const float outLen = std::sqrt(ox * ox + oy * oy);
        const float t1 = Angle(p.x - p1.x, p.y - p1.y, inLen);
        const float t2 = Angle(ox, oy, outLen);
        const float diff = t2 - t1;
        const Offsets out = SegmentOffsets(p1, p2, hw);
        if ((diff >= kHalfPi && diff <= kThreeHalfPi) || (diff >= -kThreeHalfPi && diff <= -kHalfPi)) {
            const float beta = (t1 + t2) * 0.5f;
            const float r = hw / std::cos(kHalfPi - diff * 0.5f);
            const _VPointF3 m{std::cos(beta) * r, std::sin(beta) * r, 0.0f};
            run.Add(Add(p1, m), 0.0f, 0.5f);
            run.Add(Add(p1, m, -1.0f), 1.0f, 0.5f);
            inLen = outLen;
        } else {
            run.Add(Add(p1, in.N, -1.0f), 0.0f, 0.5f);
            run.Add(Add(p1, in.N), 1.0f, 0.5f);
            run.Add(Add(p1, out.N, -1.0f), 0.0f, 0.5f);
            run.Add(Add(p1, out.N), 1.0f, 0.5f);
            inLen = out.len;
        }
        run.Flush();
        in = out;
    }

    const _VPointF3 pe = ToF(pts[count - 1]);
    const Offsets last = SegmentOffsets(ToF(pts[count - 2]), pe, hw);
    run.Add(Add(pe, last.N, -1.0f), 0.0f, 0.5f);
    run.Add(Add(pe, last.N), 1.0f, 0.5f);
    if (caps) {
        const _VPointF3 ahead = Add(pe, last.D);
        run.Add(Add(ahead, last.N, -1.0f), 0.0f, 1.0f);
        run.Add(Add(ahead, last.N), 1.0f, 1.0f);
        run.Add(Add(ahead, last.N), 0.0f, 1.0f);
    } else {
        run.Add(Add(pe, last.N), 0.0f, 0.5f);
    }
    run.Flush();
}

}  // namespace

int CShapeAlgorithm::TrangleLine(const _VPointF3* points, unsigned int count, _VPointF4* vertices, _VPointF3* normals,
                                 size_t& written, int caps, int split) {
    return Strip(points, count, vertices, normals, written, caps, split);
}

int CShapeAlgorithm::TrangleLine(const _VPointS3* points, unsigned int count, _VPointF4* vertices, _VPointF3* normals,
                                 size_t& written, int caps, int split) {
    return Strip(points, count, vertices, normals, written, caps, split);
}

int CShapeAlgorithm::TrangleLine(const _VPointF3* points, unsigned int count, std::vector<_VPointF4>& vertices,
                                 std::vector<_VPointF3>& normals, int caps, int split) {
    return Strip(points, count, vertices, normals, caps, split);
}

int CShapeAlgorithm::TrangleLine(const _VPointS3* points, unsigned int count, std::vector<_VPointF4>& vertices,
                                 std::vector<_VPointF3>& normals, int caps, int split) {
    return Strip(points, count, vertices, normals, caps, split);
}

void CShapeAlgorithm::GetPolyLineShape(const _VPointF3* pts, unsigned int count, float hw, float c,
                                       CVArray<_VPointF3>& positions, CVArray<float>* tex, int repeat, int end) {
    if (!pts || count < 2) return;
    // A texture length that is no positive number repeats nothing.
    if (!(c > 0.0f) || !std::isfinite(c)) return;
    const unsigned int segments = count - 1;
    float* lengths = static_cast<float*>(CVMem::Allocate(sizeof(float) * segments, __FILE__, __LINE__));
    if (!lengths) return;
    float total = 0.0f;
    for (unsigned int s = 0; s < segments; ++s) {
        lengths[s] = Distance(pts[s], pts[s + 1]);
        total += lengths[s];
    }
    if (repeat && total < c) {
        CVMem::Deallocate(lengths);
        return;
    }
    Run run(positions, tex);
    Offsets seg = SegmentOffsets(pts[0], pts[1], hw);
    run.Add(Add(pts[0], seg.N, -1.0f), 0.0f, 0.0f);
    run.Add(Add(pts[0], seg.N, -1.0f), 0.0f, 0.0f);
    run.Add(Add(pts[0], seg.N), 1.0f, 0.0f);
    run.Flush();

    float acc = 0.0f;
    for (unsigned int s = 0; s + 1 < segments; ++s) {
        const _VPointF3& p1 = pts[s + 1];
        acc += std::max(lengths[s], kMinLength);
        const float v = acc / c;
        const Offsets next = SegmentOffsets(p1, pts[s + 2], hw);
        run.Add(Add(p1, seg.N, -1.0f), 0.0f, v);
        run.Add(Add(p1, seg.N), 1.0f, v);
        run.Add(Add(p1, next.N, -1.0f), 0.0f, v);
        run.Add(Add(p1, next.N), 1.0f, v);
        run.Flush();
        seg = next;
    }

    float L = std::max(lengths[segments - 1], kMinLength);
    CVMem::Deallocate(lengths);
    _VPointF3 pe = pts[count - 1];
    if (repeat) {
        const float whole = (acc + L) / c;
        const float f = whole - std::floor(whole);
        if (f > 0.01f && f < 0.99f && f * c < L) {
            const _VPointF3& a = pts[count - 2];
            const float k = (L - f * c) / L;
            pe = _VPointF3{a.x + k * (pe.x - a.x), a.y + k * (pe.y - a.y), a.z + k * (pe.z - a.z)};
            L -= f * c;
        }
    }
    const float v = end ? 1.0f : (acc + L) / c;
    run.Add(Add(pe, seg.N, -1.0f), 0.0f, v);
    run.Add(Add(pe, seg.N), 1.0f, v);
    run.Add(Add(pe, seg.N), 0.0f, v);
    run.Flush();
}

void CShapeAlgorithm::GetPolyLineShape(const _VPointF3* points, unsigned int count, float halfWidth,
                                       CVArray<_VPointF3>& positions, CVArray<float>* texCoords, int caps) {
    Mitred(points, count, halfWidth, positions, texCoords, caps);
}

void CShapeAlgorithm::GetPolyLineShape(const _VPointS3* points, unsigned int count, float halfWidth, float,
                                       CVArray<_VPointF3>& positions, CVArray<float>* texCoords, int, int) {
    Mitred(points, count, halfWidth, positions, texCoords, 1);
}

void CShapeAlgorithm::GetPolyLineShape(const _VPointS3* points, unsigned int count, float halfWidth,
                                       CVArray<_VPointF3>& positions, CVArray<float>* texCoords, int caps) {
    Mitred(points, count, halfWidth, positions, texCoords, caps);
}

}  // namespace _tavmo_framework
