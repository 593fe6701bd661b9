#include "vi/com/gdi/zgl/ZGLLine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vi/com/gdi/zgl/ZGLStage.h"

namespace _tavmo_vi {
namespace vi_map {
namespace zgl_detail {

Stage& ThreadStage(int baseCount) {
    thread_local Stage stage;
    stage.Reset(baseCount);
    return stage;
}

namespace {

template <class T, class A>
bool Grow(CVArray<T, A>* arr, size_t n, int& oldSize) {
    if (!arr) return true;
    oldSize = arr->GetSize();
    if (n == 0) return true;
    if (n > static_cast<size_t>(INT_MAX - oldSize)) return false;
    return arr->SetSize(oldSize + static_cast<int>(n)) != 0;
}

template <class T, class A>
void Shrink(CVArray<T, A>* arr, int oldSize) {
    if (arr && arr->GetSize() != oldSize) arr->SetSize(oldSize);
}

}  // namespace

bool Commit(Stage& s, VertexArray& vertices, FloatArray* tex, IndexArray* indices,
            ColorArray* colors, NormalArray* normals) {
    if (s.Full() || vertices.GetSize() != s.base) return false;
    int ov = 0, ot = 0, oi = 0, oc = 0, on = 0;
    bool ok = Grow(&vertices, s.v.size(), ov) && Grow(tex, s.t.size(), ot) &&
              Grow(indices, s.idx.size(), oi) && Grow(colors, s.col.size(), oc) &&
              Grow(normals, s.nrm.size(), on);
    if (!ok) {
        Shrink(&vertices, ov);
        Shrink(tex, ot);
        Shrink(indices, oi);
        Shrink(colors, oc);
        Shrink(normals, on);
        return false;
    }
    for (size_t i = 0; i < s.v.size(); ++i) vertices[ov + static_cast<int>(i)] = s.v[i];
    if (tex)
        for (size_t i = 0; i < s.t.size(); ++i) (*tex)[ot + static_cast<int>(i)] = s.t[i];
    if (indices)
        for (size_t i = 0; i < s.idx.size(); ++i)
            (*indices)[oi + static_cast<int>(i)] = static_cast<unsigned short>(s.idx[i]);
    if (colors)
        for (size_t i = 0; i < s.col.size(); ++i) (*colors)[oc + static_cast<int>(i)] = s.col[i];
    if (normals)
        for (size_t i = 0; i < s.nrm.size(); ++i) (*normals)[on + static_cast<int>(i)] = s.nrm[i];
    return true;
}

}  // namespace zgl_detail

using zgl_detail::Stage;
using zgl_detail::ThreadStage;

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kThreeHalfPi = 4.712389f;
constexpr float kTwoPi = 6.2831854820251465f;
constexpr float kMinLen = 0.00001f;

struct Vec2 {
    float x, y;
};

// Left normal of A->B scaled to w.
Vec2 LeftNormal(const _VPointF3& a, const _VPointF3& b, float w) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float len = std::sqrt(dx * dx + dy * dy);
    if (!(len >= kMinLen)) len = kMinLen;
    return Vec2{-dy / len * w, dx / len * w};
}

Vec2 UnitDir(const _VPointF3& a, const _VPointF3& b) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float len = std::sqrt(dx * dx + dy * dy);
    if (!(len >= kMinLen)) len = kMinLen;
    return Vec2{dx / len, dy / len};
}

float DirAngle(float x, float y) {
    float a = std::acos(x / std::sqrt(x * x + y * y));
    return y >= 0.f ? a : kTwoPi - a;
}

float Len2D(const _VPointF3& a, const _VPointF3& b) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float len = std::sqrt(dx * dx + dy * dy);
    return len >= kMinLen ? len : kMinLen;
}

void NormalPair(Stage& s, const _VPointF3& p, Vec2 n, float vv) {
    s.Pair(p.x - n.x, p.y - n.y, p.x + n.x, p.y + n.y, p.z, vv);
}

// Working copy of the caller's points: relative x, y and the height written.
std::vector<_VPointF3>& Work() {
    thread_local std::vector<_VPointF3> w;
    return w;
}

// Origin handling shared by the origin-relative builders: appends the origin
// record when the list is empty and returns the origin.
_VPointF3 Origin(Stage& s, const VertexArray& vertices, const _VPointF3& first, bool withTex) {
    if (vertices.GetSize() == 0) {
        s.Vertex(first.x, first.y, first.z);
        if (withTex) s.Tex(0.f, 0.f);
        return first;
    }
    return vertices[0];
}

template <class P>
_VPointF3 ToF(const P& p) {
    return _VPointF3{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// Relative copy; zMode 0 keeps z, 1 subtracts the origin's z.
template <class P>
void MakeWork(const P* pts, unsigned n, const _VPointF3& o, bool relXY, int zMode) {
    std::vector<_VPointF3>& w = Work();
    w.resize(n);
    for (unsigned i = 0; i < n; ++i) {
        double x = static_cast<double>(pts[i].x), y = static_cast<double>(pts[i].y);
        double z = static_cast<double>(pts[i].z);
        if (relXY) {
            x -= o.x;
            y -= o.y;
        }
        if (zMode == 1) z -= o.z;
        w[i] = _VPointF3{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    }
}

// Strip with miter or split joins. fixedV: the fixed lists' v rule and caps.
void CropCore(Stage& s, const _VPointF3* p, unsigned n, float width, bool fixedV, bool caps) {
    const float w = 0.5f * width;
    int k = 0;
    auto vFor = [&](int kk) { return (kk % 2 == 0) ? 0.1f : 0.f; };
    Vec2 n0 = LeftNormal(p[0], p[1], w);
    if (fixedV && caps) {
        Vec2 d = UnitDir(p[0], p[1]);
        _VPointF3 c{p[0].x - w * d.x, p[0].y - w * d.y, p[0].z};
        int pos = s.Pos();
        NormalPair(s, c, n0, 1.f);
        s.Tri(pos + 1, pos, pos + 2);
        s.Tri(pos + 1, pos + 2, pos + 3);
    }
    NormalPair(s, p[0], n0, fixedV ? 0.5f : 0.1f);
    ++k;
    for (unsigned i = 1; i + 1 < n && !s.Full(); ++i) {
        const _VPointF3& a = p[i - 1];
        const _VPointF3& c = p[i];
        const _VPointF3& b = p[i + 1];
        float r = DirAngle(a.x - c.x, a.y - c.y);
        float sa = DirAngle(b.x - c.x, b.y - c.y);
        float delta = sa - r;
        if ((delta >= kHalfPi && delta <= kThreeHalfPi) ||
            (delta >= -kThreeHalfPi && delta <= -kHalfPi)) {
            float m = (r + sa) / 2.f;
            float kk = w / std::cos(kHalfPi - delta / 2.f);
            float ox = kk * std::cos(m), oy = kk * std::sin(m);
            int pos = s.Pos();
            s.Pair(c.x + ox, c.y + oy, c.x - ox, c.y - oy, c.z, vFor(k));
            s.Strip(pos);
            ++k;
        } else {
            int pos = s.Pos();
            NormalPair(s, c, LeftNormal(a, c, w), vFor(k));
            s.Strip(pos);
            ++k;
            pos = s.Pos();
            NormalPair(s, c, LeftNormal(c, b, w), vFor(k));
            s.Strip(pos);
            ++k;
        }
    }
    const _VPointF3& pl = p[n - 1];
    const _VPointF3& pp = p[n - 2];
    Vec2 nl = LeftNormal(pp, pl, w);
    float lastV = fixedV ? (k % 2 == 0 ? 0.5f : 0.f) : vFor(k);
    int pos = s.Pos();
    NormalPair(s, pl, nl, lastV);
    s.Strip(pos);
    if (fixedV && caps) {
        if (k % 2 == 1) NormalPair(s, pl, nl, 0.5f);
        Vec2 d = UnitDir(pp, pl);
        _VPointF3 c{pl.x + w * d.x, pl.y + w * d.y, pl.z};
        pos = s.Pos();
        NormalPair(s, c, nl, 1.f);
        s.Strip(pos);
    }
}

template <class P>
bool BadLine(const P* pts, unsigned count) {
    return pts == nullptr || count < 2;
}

// Texture-length strip: split at every point. restart: the integer builder's
// restart above 80 and its index order for the outgoing pair.
void TextureCore(Stage& s, const _VPointF3* p, unsigned n, float tl, float w, bool restart) {
    double a = 0.0;
    NormalPair(s, p[0], LeftNormal(p[0], p[1], w), 0.f);
    for (unsigned i = 1; i + 1 < n && !s.Full(); ++i) {
        float lin = Len2D(p[i - 1], p[i]);
        float v = static_cast<float>((a + lin) / tl);
        a += lin;
        int pos = s.Pos();
        NormalPair(s, p[i], LeftNormal(p[i - 1], p[i], w), v);
        s.Strip(pos);
        float v2 = v;
        if (restart && v > 80.f) {
            a = 0.0;
            v2 = 0.f;
        }
        pos = s.Pos();
        NormalPair(s, p[i], LeftNormal(p[i], p[i + 1], w), v2);
        if (restart) {
            s.Tri(pos + 1, pos - 2, pos);
            s.Tri(pos + 1, pos, pos - 1);
        } else {
            s.Strip(pos);
        }
    }
    float ll = Len2D(p[n - 2], p[n - 1]);
    int pos = s.Pos();
    NormalPair(s, p[n - 1], LeftNormal(p[n - 2], p[n - 1], w), static_cast<float>((a + ll) / tl));
    s.Strip(pos);
}

}  // namespace

// --- Strips ----------------------------------------------------------------

void ZGLCreatePolyLineCropListF(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                                _VPointF3* points, unsigned count, unsigned, float width) {
    if (BadLine(points, count)) return;
    Stage& s = ThreadStage(vertices.GetSize());
    CropCore(s, points, count, width, false, false);
    zgl_detail::Commit(s, vertices, &tex, &indices, nullptr, nullptr);
}

void ZGLCreatePolyLineCropFixedList(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                                    _VPoint3* points, unsigned count, unsigned, float width,
                                    int caps) {
    if (BadLine(points, count)) return;
    Stage& s = ThreadStage(vertices.GetSize());
    _VPointF3 o = Origin(s, vertices, ToF(points[0]), true);
    MakeWork(points, count, o, true, 0);
    CropCore(s, Work().data(), count, width, true, caps != 0);
    zgl_detail::Commit(s, vertices, &tex, &indices, nullptr, nullptr);
}

void ZGLCreatePolyLineCropFixedListFF(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                                      _VPointF3* points, unsigned count, unsigned, float width,
                                      int caps) {
    if (BadLine(points, count)) return;
    Stage& s = ThreadStage(vertices.GetSize());
    _VPointF3 o = Origin(s, vertices, points[0], true);
    MakeWork(points, count, o, true, 1);
    CropCore(s, Work().data(), count, width, true, caps != 0);
    zgl_detail::Commit(s, vertices, &tex, &indices, nullptr, nullptr);
}

void CreatePolyLineTextrueFixedListS(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                                     _VPoint3* points, unsigned count, float textureLength,
                                     float halfWidth) {
    if (BadLine(points, count) || !(textureLength > 0.f)) return;
    Stage& s = ThreadStage(vertices.GetSize());
    _VPointF3 o = Origin(s, vertices, ToF(points[0]), true);
    MakeWork(points, count, o, true, 1);
    TextureCore(s, Work().data(), count, textureLength, halfWidth, true);
    zgl_detail::Commit(s, vertices, &tex, &indices, nullptr, nullptr);
}

void CreatePolyLineTextrueFixedListF(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                                     _VPointF3* points, unsigned count, float textureLength,
                                     float halfWidth) {
    if (BadLine(points, count) || !(textureLength > 0.f)) return;
    Stage& s = ThreadStage(vertices.GetSize());
    _VPointF3 o = Origin(s, vertices, points[0], true);
    MakeWork(points, count, o, true, 1);
    TextureCore(s, Work().data(), count, textureLength, halfWidth, false);
    zgl_detail::Commit(s, vertices, &tex, &indices, nullptr, nullptr);
}

void CreatePolyLineTextrueRepeatListS(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                                      _VPoint3* points, unsigned count, float repeatLength,
                                      float halfWidth) {
    if (BadLine(points, count) || !(repeatLength > 0.f)) return;
    Stage& s = ThreadStage(vertices.GetSize());
    _VPointF3 o = Origin(s, vertices, ToF(points[0]), true);
    const float R = repeatLength;
    // Moved points are written back only once the output is committed.
    thread_local std::vector<_VPoint3> moved;
    moved.assign(points, points + count);
    auto rel = [&](const _VPoint3& q) {
        return _VPointF3{static_cast<float>(q.x - static_cast<double>(o.x)),
                         static_cast<float>(q.y - static_cast<double>(o.y)),
                         static_cast<float>(q.z - static_cast<double>(o.z))};
    };
    NormalPair(s, rel(moved[0]), LeftNormal(rel(moved[0]), rel(moved[1]), halfWidth), 0.f);
    double a = 0.0;
    for (unsigned i = 1; i < count && !s.Full(); ++i) {
        _VPoint3& A = moved[i - 1];
        _VPoint3& B = moved[i];
        float dx = static_cast<float>(static_cast<double>(B.x) - A.x);
        float dy = static_cast<float>(static_cast<double>(B.y) - A.y);
        float L = std::sqrt(dx * dx + dy * dy);
        if (!(L >= kMinLen)) L = kMinLen;
        float q = L / R;
        float f = q - std::trunc(q);
        float Lp = L;
        if (f > kMinLen) {
            B.x = static_cast<int>(std::trunc(B.x - (dx / L) * R * f));
            B.y = static_cast<int>(std::trunc(B.y - (dy / L) * R * f));
            Lp = L - f * R;
        }
        float v = static_cast<float>((a + Lp) / R);
        a += Lp;
        _VPointF3 pa = rel(A), pb = rel(B);
        int pos = s.Pos();
        NormalPair(s, pb, LeftNormal(pa, pb, halfWidth), v);
        s.Strip(pos);
        if (i + 1 < count) {
            pos = s.Pos();
            NormalPair(s, pb, LeftNormal(pb, rel(moved[i + 1]), halfWidth), v);
            s.Strip(pos);
        }
    }
    if (zgl_detail::Commit(s, vertices, &tex, &indices, nullptr, nullptr))
        std::memcpy(points, moved.data(), sizeof(_VPoint3) * count);
}

void ZGLCreatePolyLineStyleList(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                                _VPointS3* points, unsigned count, unsigned, unsigned pattern,
                                unsigned patternLength, float width) {
    if (points == nullptr || count < 1 || !(width > 0.f) || !std::isfinite(width)) return;
    float runs[32];
    int nRuns = 0;
    if (patternLength < 2) {
        runs[nRuns++] = width;
    } else {
        unsigned N = patternLength > 32 ? 32 : patternLength;
        unsigned prevEnd = 0;
        for (unsigned i = 1; i < N; ++i) {
            if (((pattern >> i) & 1u) != ((pattern >> (i - 1)) & 1u)) {
                runs[nRuns++] = static_cast<float>(i - prevEnd) * width;
                prevEnd = i;
            }
        }
        runs[nRuns++] = static_cast<float>(N - prevEnd) * width;
    }
    Stage& s = ThreadStage(vertices.GetSize());
    thread_local std::vector<_VPointF3> piece;
    piece.clear();
    piece.reserve(count + 1);
    auto build = [&]() {
        if (piece.size() >= 2)
            CropCore(s, piece.data(), static_cast<unsigned>(piece.size()), width, false, false);
    };
    _VPointF3 p0 = ToF(points[0]);
    piece.push_back(p0);
    if (count < 2) {
        piece.push_back(p0);
        build();
        zgl_detail::Commit(s, vertices, &tex, &indices, nullptr, nullptr);
        return;
    }
    int r = 0;
    float g = runs[0];
    _VPointF3 S = p0;
    for (unsigned i = 1; i < count && !s.Full(); ++i) {
        _VPointF3 E = ToF(points[i]);
        if (E.x == S.x && E.y == S.y && E.z == S.z) continue;
        float dx = E.x - S.x;
        if (std::fabs(dx) < kMinLen) dx = kMinLen;
        float sl = (E.y - S.y) / dx;
        float tx = dx / (std::fabs(dx) * std::sqrt(1.f + sl * sl));
        float ty = sl * tx;
        auto beyond = [&](float kx, float ky) {
            return std::fabs(kx - S.x) > std::fabs(E.x - S.x) ||
                   std::fabs(ky - S.y) > std::fabs(E.y - S.y);
        };
        float kx = S.x + g * tx, ky = S.y + g * ty;
        if (!beyond(kx, ky)) {
            do {
                piece.push_back(_VPointF3{kx, ky, S.z});
                if (r % 2 == 0) build();
                piece.clear();
                piece.push_back(_VPointF3{kx, ky, S.z});
                r = (r + 1) % nRuns;
                kx += runs[r] * tx;
                ky += runs[r] * ty;
            } while (!beyond(kx, ky) && !s.Full());
        }
        piece.push_back(E);
        g = std::sqrt((kx - E.x) * (kx - E.x) + (ky - E.y) * (ky - E.y));
        S = E;
    }
    if (r % 2 == 0) {
        _VPointF3 pl = ToF(points[count - 1]);
        const _VPointF3& back = piece.back();
        if (piece.size() < 2 || back.x != pl.x || back.y != pl.y || back.z != pl.z)
            piece.push_back(pl);
        // A piece that never leaves its first point draws nothing.
        bool moves = false;
        for (const _VPointF3& q : piece)
            moves = moves || q.x != piece[0].x || q.y != piece[0].y;
        if (moves) build();
    }
    zgl_detail::Commit(s, vertices, &tex, &indices, nullptr, nullptr);
}

void CreatePolyLineAccumulateLength(float start, _VPoint3* points, unsigned count,
                                    FloatArray& lengths) {
    if (BadLine(points, count)) return;
    Stage& s = ThreadStage(0);
    if (lengths.GetSize() == 0) s.t.push_back(start);
    double run = start;
    for (unsigned i = 1; i < count; ++i) {
        s.t.push_back(static_cast<float>(run));
        s.t.push_back(static_cast<float>(run));
        long long dx = static_cast<long long>(points[i].x) - points[i - 1].x;
        long long dy = static_cast<long long>(points[i].y) - points[i - 1].y;
        run += std::sqrt(static_cast<float>(dx * dx + dy * dy));
        s.t.push_back(static_cast<float>(run));
        s.t.push_back(static_cast<float>(run));
    }
    int old = 0;
    if (s.t.size() > static_cast<size_t>(INT_MAX - lengths.GetSize())) return;
    old = lengths.GetSize();
    if (!lengths.SetSize(old + static_cast<int>(s.t.size()))) return;
    for (size_t i = 0; i < s.t.size(); ++i) lengths[old + static_cast<int>(i)] = s.t[i];
}

// --- Capped colour lines --------------------------------------------------

namespace {

constexpr float kC45 = 0.707f;

void RoundSegment(Stage& s, _VPointF3 S, _VPointF3 E, bool lastSeg, float r, float q,
                  unsigned color, bool body) {
    float dx = E.x - S.x, dy = E.y - S.y;
    float ddx, ddy;
    if (std::fabs(dx) >= std::fabs(dy)) {
        if (std::fabs(dx) < kMinLen) dx = kMinLen;
        float sl = dy / std::fabs(dx);
        float norm = std::max(std::sqrt(1.f + sl * sl), kMinLen);
        ddx = (dx > 0 ? 1.f : -1.f) / norm;
        ddy = sl / norm;
    } else {
        float sl = dx / std::fabs(dy);
        float norm = std::max(std::sqrt(1.f + sl * sl), kMinLen);
        ddx = sl / norm;
        ddy = (dy > 0 ? 1.f : -1.f) / norm;
    }
    float nx = -ddy, ny = ddx;
    _VPointF3 X[10], Y[10];
    auto outline = [&](_VPointF3* out, float rad) {
        int m = 0;
        auto at = [&](const _VPointF3& c, float ox, float oy) {
            out[m++] = _VPointF3{c.x + ox, c.y + oy, c.z};
        };
        at(E, -rad * nx, -rad * ny);
        if (lastSeg) {
            at(E, kC45 * rad * (ddx - nx), kC45 * rad * (ddy - ny));
            at(E, rad * ddx, rad * ddy);
            at(E, kC45 * rad * (ddx + nx), kC45 * rad * (ddy + ny));
        }
        at(E, rad * nx, rad * ny);
        at(S, rad * nx, rad * ny);
        at(S, kC45 * rad * (nx - ddx), kC45 * rad * (ny - ddy));
        at(S, -rad * ddx, -rad * ddy);
        at(S, -kC45 * rad * (nx + ddx), -kC45 * rad * (ny + ddy));
        at(S, -rad * nx, -rad * ny);
        return m - 1;
    };
    int m = outline(X, r);
    outline(Y, q);
    const unsigned c = color, t = color & 0x00FFFFFFu;
    auto put = [&](const _VPointF3& p, unsigned col) {
        s.v.push_back(p);
        s.col.push_back(col);
    };
    if (body) {
        for (int j = 1; j <= m - 1; ++j) {
            put(X[0], c);
            put(X[j], c);
            put(X[j + 1], c);
        }
    }
    for (int j = 1; j <= m; ++j) {
        put(X[j - 1], c);
        put(X[j], c);
        put(Y[j - 1], t);
        put(X[j], c);
        put(Y[j], t);
        put(Y[j - 1], t);
    }
    put(X[m], c);
    put(X[0], c);
    put(Y[m], t);
    put(X[0], c);
    put(Y[0], t);
    put(Y[m], t);
}

template <class P>
void RoundCore(Stage& s, const P* points, unsigned count, unsigned color, float r, float q,
               bool body, const _VPointF3* origin) {
    for (unsigned i = 0; i + 1 < count && !s.Full(); ++i) {
        _VPointF3 S = ToF(points[i]), E = ToF(points[i + 1]);
        if (origin) {
            S.x = static_cast<float>(points[i].x - static_cast<double>(origin->x));
            S.y = static_cast<float>(points[i].y - static_cast<double>(origin->y));
            E.x = static_cast<float>(points[i + 1].x - static_cast<double>(origin->x));
            E.y = static_cast<float>(points[i + 1].y - static_cast<double>(origin->y));
        }
        RoundSegment(s, S, E, i + 2 == count, r, q, color, body);
    }
}

}  // namespace

void ZGLCreatePolyLineRoundList(VertexArray& vertices, ColorArray& colors, _VPointS3* points,
                                unsigned count, unsigned color, float width, float fadeWidth) {
    if (BadLine(points, count)) return;
    Stage& s = ThreadStage(vertices.GetSize());
    RoundCore(s, points, count, color, 0.5f * width - fadeWidth, 0.5f * width, true, nullptr);
    zgl_detail::Commit(s, vertices, nullptr, nullptr, &colors, nullptr);
}

void ZGLCreatePolyLineRoundFixedList(VertexArray& vertices, ColorArray& colors, _VPoint3* points,
                                     unsigned count, unsigned color, float width,
                                     float fadeWidth) {
    if (points == nullptr || count < 1) return;
    Stage& s = ThreadStage(vertices.GetSize());
    _VPointF3 o;
    if (vertices.GetSize() == 0) {
        o = _VPointF3{static_cast<float>(points[0].x), static_cast<float>(points[0].y), 0.f};
        s.v.push_back(o);
        s.col.push_back(color);
    } else {
        o = vertices[0];
    }
    RoundCore(s, points, count, color, 0.5f * width - fadeWidth, 0.5f * width, true, &o);
    zgl_detail::Commit(s, vertices, nullptr, nullptr, &colors, nullptr);
}

void ZGLCreatePolyLineRoundHaloList(VertexArray& vertices, ColorArray& colors, _VPointS3* points,
                                    unsigned count, unsigned color, float width, float haloWidth,
                                    float fadeWidth) {
    if (BadLine(points, count)) return;
    Stage& s = ThreadStage(vertices.GetSize());
    RoundCore(s, points, count, color, 0.5f * width - fadeWidth, 0.5f * haloWidth, false, nullptr);
    zgl_detail::Commit(s, vertices, nullptr, nullptr, &colors, nullptr);
}

// --- Chevron marks --------------------------------------------------------

const float ArrTextruecoor[48] = {0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1,
                                  0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 1};

void getNormailPoint(const _VPointF3& a, const _VPointF3& b, _VPointF2& out) {
    float dx = a.x - b.x, dy = a.y - b.y;
    float len = std::sqrt(dx * dx + dy * dy);
    out.x = dy / len;
    out.y = -dx / len;
}

namespace {

const int kMarkIndices[60] = {4,  0,  2,  4,  2,  5,  1,  4,  3,  3,  4,  5,  10, 6,  8,
                              10, 8,  11, 7,  10, 9,  9,  10, 11, 12, 16, 22, 12, 22, 18,
                              16, 13, 19, 16, 19, 22, 14, 12, 18, 14, 18, 20, 13, 15, 21,
                              13, 21, 19, 17, 14, 20, 17, 20, 23, 15, 17, 23, 15, 23, 21};

void MarksCore(Stage& s, int marks, const _VDPoint3& E, const _VDPoint3& S, const _VPointF3& O,
               float lx, float ly) {
    if (marks < 1) return;
    if (static_cast<long long>(marks) * 24 + s.Pos() > zgl_detail::kMaxVertices) {
        s.overflow = true;
        return;
    }
    float sx = static_cast<float>((E.x - S.x) / marks), sy = static_cast<float>((E.y - S.y) / marks);
    float bx = static_cast<float>(S.x - O.x), by = static_cast<float>(S.y - O.y);
    float h = static_cast<float>(E.z - O.z), hb = h - 0.04f;
    const float f2 = 1.f - 0.67f, f4 = 1.f - 0.78f, f5 = 1.f - 0.45f;
    static const int kNext[6] = {2, 4, 5, 1, 0, 3};  // V0->V2->V5->V3->V1->V4->V0
    for (int k = 0; k < marks; ++k) {
        float mx = bx + k * sx, my = by + k * sy;
        _VPointF3 V[6] = {{mx - lx, my - ly, h},
                          {mx + lx, my + ly, h},
                          {mx + f2 * sx - lx, my + f2 * sy - ly, h},
                          {mx + f2 * sx + lx, my + f2 * sy + ly, h},
                          {mx + f4 * sx, my + f4 * sy, h},
                          {mx + f5 * sx, my + f5 * sy, h}};
        int g = s.Pos();
        for (int copy = 0; copy < 2; ++copy) {
            for (int layer = 0; layer < 2; ++layer)
                for (int i = 0; i < 6; ++i) s.Vertex(V[i].x, V[i].y, layer ? hb : h);
        }
        for (int i = 0; i < 48; ++i) s.t.push_back(ArrTextruecoor[i]);
        for (int i = 0; i < 12; ++i) s.nrm.push_back(_VPointF2{0.f, 0.f});
        for (int layer = 0; layer < 2; ++layer) {
            for (int i = 0; i < 6; ++i) {
                _VPointF2 nr;
                getNormailPoint(V[kNext[i]], V[i], nr);
                s.nrm.push_back(nr);
            }
        }
        for (int i = 0; i < 60; ++i) s.idx.push_back(g + kMarkIndices[i]);
    }
}

}  // namespace

void handleMultiVertex(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                       NormalArray& normals, int marks, _VDPoint3* end, _VDPoint3* start,
                       const _VPointF3& origin, float lateralX, float lateralY) {
    if (marks < 1 || end == nullptr || start == nullptr) return;
    Stage& s = ThreadStage(vertices.GetSize());
    MarksCore(s, marks, *end, *start, origin, lateralX, lateralY);
    zgl_detail::Commit(s, vertices, &tex, &indices, nullptr, &normals);
}

void CreatePolyLineVertexRepeatListS(VertexArray& vertices, FloatArray& tex, IndexArray& indices,
                                     NormalArray& normals, _VPoint3* points, unsigned count,
                                     float spacing, float halfWidth, _VDPoint3& current,
                                     _VDPoint3& last) {
    if (points == nullptr || count < 1 || !(spacing > 0.f)) return;
    Stage& s = ThreadStage(vertices.GetSize());
    _VDPoint3 cur = current, lst = last;
    _VPointF3 o;
    unsigned startAt = 0;
    if (vertices.GetSize() == 0) {
        o = ToF(points[0]);
        s.Vertex(o.x, o.y, o.z);
        s.Tex(0.f, 0.f);
        s.nrm.push_back(_VPointF2{0.f, 0.f});
        cur.x = points[0].x;
        cur.y = points[0].y;
        lst = cur;
        startAt = 1;
    } else {
        o = vertices[0];
    }
    const double D = spacing;
    for (unsigned i = startAt; i < count && !s.Full(); ++i) {
        cur.x = points[i].x;
        cur.y = points[i].y;
        double tx = cur.x - lst.x, ty = cur.y - lst.y;
        double len = std::max(std::sqrt(tx * tx + ty * ty), 0.00001);
        double a = std::trunc(len / D);
        double f = len / D - a;
        double firstF = f;
        if (f > 0.1 && f < 0.6) {
            cur.x -= tx / len * f * D;
            cur.y -= ty / len * f * D;
            tx = cur.x - lst.x;
            ty = cur.y - lst.y;
            len = std::max(std::sqrt(tx * tx + ty * ty), 0.00001);
            a = std::trunc(len / D);
        }
        float lx = static_cast<float>(-ty / len * halfWidth);
        float ly = static_cast<float>(tx / len * halfWidth);
        double marks = a + (firstF > 0.6 ? 1 : 0);
        if (marks >= 1) {
            if (marks + s.Pos() / 24.0 > zgl_detail::kMaxVertices) {
                s.overflow = true;
                break;
            }
            MarksCore(s, static_cast<int>(marks), cur, lst, o, lx, ly);
            lst = cur;
        }
    }
    if (zgl_detail::Commit(s, vertices, &tex, &indices, nullptr, &normals)) {
        current = cur;
        last = lst;
    }
}

// --- Clipping ---------------------------------------------------------------

namespace {

int OutCode(int x, int y, int l, int t, int r, int b) {
    int c = 0;
    if (x < l)
        c = 1;
    else if (x > r)
        c = 2;
    if (y < t)
        c |= 8;
    else if (y > b)
        c |= 4;
    return c;
}

int Nearest(float v) {
    double d = v;
    d += d > 0 ? 0.5 : (d < 0 ? -0.5 : 0.0);
    return static_cast<int>(d);
}

bool InRange(int v) {
    return v >= -32767 && v <= 32767;
}

}  // namespace

}  // namespace vi_map

int GDIClipPolylineSubpixel(_VRect rect, _VPoint* source, _VPoint* destination, int count) {
    using vi_map::InRange;
    if (source == nullptr || destination == nullptr || count <= 0) return 0;
    if (!InRange(rect.left) || !InRange(rect.top) || !InRange(rect.right) ||
        !InRange(rect.bottom))
        return 0;
    for (int i = 0; i < count; ++i)
        if (!InRange(source[i].x) || !InRange(source[i].y)) return 0;
    for (int i = 0; i < count; ++i) {
        source[i].x *= 256;
        source[i].y *= 256;
    }
    const int l = rect.left * 256, t = rect.top * 256, r = rect.right * 256, b = rect.bottom * 256;
    if (count == 1) return 0;
    int n = 0;
    bool wrote = false;
    for (int j = 0; j + 1 < count; ++j) {
        _VPoint A = source[j], B = source[j + 1];
        int ca = vi_map::OutCode(A.x, A.y, l, t, r, b);
        int cb = vi_map::OutCode(B.x, B.y, l, t, r, b);
        bool visible = true;
        for (int step = 0; ca != 0 || cb != 0; ++step) {
            if ((ca & cb) != 0 || step >= 8) {
                visible = false;
                break;
            }
            bool moveA = ca != 0;
            int code = moveA ? ca : cb;
            _VPoint& P = moveA ? A : B;
            if (code & 1 || code & 2) {
                int side = (code & 1) ? l : r;
                float dy = static_cast<float>(B.y - A.y) * static_cast<float>(side - A.x) /
                           static_cast<float>(B.x - A.x);
                P.y = A.y + vi_map::Nearest(dy);
                P.x = side;
            } else {
                int side = (code & 4) ? b : t;
                float dx = static_cast<float>(B.x - A.x) * static_cast<float>(side - A.y) /
                           static_cast<float>(B.y - A.y);
                P.x = A.x + vi_map::Nearest(dx);
                P.y = side;
            }
            if (moveA)
                ca = vi_map::OutCode(A.x, A.y, l, t, r, b);
            else
                cb = vi_map::OutCode(B.x, B.y, l, t, r, b);
        }
        if (!visible) {
            if (n > 0 && !(destination[n - 1].x == -1 && destination[n - 1].y == -1)) {
                destination[n].x = -1;
                destination[n].y = -1;
                ++n;
            }
            continue;
        }
        destination[n].x = A.x >> 8;
        destination[n].y = A.y >> 8;
        destination[n + 1].x = B.x >> 8;
        destination[n + 1].y = B.y >> 8;
        n += 2;
        wrote = true;
    }
    return wrote ? n : 0;
}

}  // namespace _tavmo_vi
