#include "app/map/basemap/vmap/overlay/OverlayLineVertexBuilder.h"

#include <cmath>

namespace _tavmo_framework {

namespace {

bool GoodWidth(float width) { return width > 0.f && std::isfinite(width); }

// A step's triangles before they replace the caller's vertices.
struct Local {
    PointArray& v;
    TexCoordArray& t;
    unsigned& count;

    // One triangle: its three vertices and pairs appended in one step each.
    void Tri(const _VDPoint3& a, double ua, double va, const _VDPoint3& b, double ub, double vb,
             const _VDPoint3& c, double uc, double vc) {
        const int nv = v.GetSize(), nt = t.GetSize();
        if (!v.SetSize(nv + 3)) return;
        if (!t.SetSize(nt + 6)) {
            v.SetSize(nv);
            return;
        }
        v[nv] = a;
        v[nv + 1] = b;
        v[nv + 2] = c;
        const double uv[6] = {ua, va, ub, vb, uc, vc};
        for (int i = 0; i < 6; ++i) t[nt + i] = static_cast<float>(uv[i]);
        ++count;
    }
};

// A step's own arrays with their builder.
struct Owned {
    PointArray v;
    TexCoordArray t;
    unsigned count = 0;
    Local out{v, t, count};
    // A segment makes a few dozen vertices (hundreds with round parts): few
    // large growth steps instead of many small ones.
    Owned() {
        v.SetSize(0, 32);
        t.SetSize(0, 64);
    }
};

// One end of a segment: its outer corner, and the cut back to the joint's
// crossing when the crossing lies within both edges and two widths of X.
struct End {
    _VDPoint3 x;      // the centre point of this end (S or E)
    _VDPoint3 outer;  // P
    _VDPoint3 cross;  // J
    _VDPoint3 moved;  // O
    int inner = 0;    // index of the inner corner
    double uOut = 0, uIn = 1;
    bool cut = false;
    double d = 0;     // cut length
};

End MakeEnd(const PointArray& c, const _RectJoinData& join, const _RectTpye& rec, bool atEnd) {
    End e;
    e.x = atEnd ? rec.end : rec.start;
    if (atEnd) {
        e.inner = join.cornerA == 3 ? 3 : 2;
        e.outer = e.inner == 2 ? c[3] : c[2];
        e.uOut = e.inner == 2 ? 1.0 : 0.0;
    } else {
        e.inner = join.cornerB == 1 ? 1 : 0;
        e.outer = e.inner == 0 ? c[1] : c[0];
        e.uOut = e.inner == 0 ? 1.0 : 0.0;
    }
    e.uIn = 1.0 - e.uOut;
    e.cross = join.crossPoint;
    e.cut = join.crossValid == 1 && isVaildLenP(e.cross, e.x, rec.width);
    if (e.cut) {
        e.moved = GetOppositeSidePt(e.cross, c[e.inner], e.outer);
        e.d = GetLineLen(e.x, GetMidPoint(e.moved, e.cross));
    }
    return e;
}

// Texture distances along the segment: at S, where the body starts and ends, at E.
struct Run {
    double vS, vA, vB, vE;
};
Run MakeRun(double vS, const _RectTpye& rec, const End& s, const End& e, double w) {
    Run r;
    r.vS = vS;
    r.vA = vS + s.d / w;
    r.vB = r.vA + (rec.length - s.d - e.d) / w;
    r.vE = r.vB + e.d / w;
    return r;
}
double RunGrowth(const _RectTpye& rec, const End& s, const End& e, double w) {
    return (rec.length - s.d - e.d) / w + s.d / w + e.d / w;
}

void StartFan(Local& out, const End& s, const Run& r) {
    if (!s.cut) return;
    out.Tri(s.x, 0.5, r.vS, s.moved, s.uOut, r.vA, s.cross, s.uIn, r.vA);
    out.Tri(s.x, 0.5, r.vS, s.moved, s.uOut, r.vA, s.outer, s.uOut, r.vS);
}

void EndFan(Local& out, const End& e, const Run& r) {
    if (!e.cut) return;
    out.Tri(e.cross, e.uIn, r.vB, e.moved, e.uOut, r.vB, e.x, 0.5, r.vE);
    out.Tri(e.outer, e.uOut, r.vE, e.moved, e.uOut, r.vB, e.x, 0.5, r.vE);
}

// The body from (A0, A1) to (B0, B1): quad corners, or the crossing and the
// moved corner of a cut end, each on its own side.
void Body(Local& out, const PointArray& c, const End* s, const End* e, const Run& r) {
    _VDPoint3 a0 = c[0], a1 = c[1], b0 = c[2], b1 = c[3];
    if (s && s->cut) {
        a0 = s->inner == 0 ? s->cross : s->moved;
        a1 = s->inner == 0 ? s->moved : s->cross;
    }
    if (e && e->cut) {
        b0 = e->inner == 2 ? e->cross : e->moved;
        b1 = e->inner == 2 ? e->moved : e->cross;
    }
    out.Tri(a1, 1, r.vA, a0, 0, r.vA, b0, 0, r.vB);
    out.Tri(a1, 1, r.vA, b0, 0, r.vB, b1, 1, r.vB);
}

// A texture row: three (u, v) pairs.
TexCoordArray& FillRow(TexCoordArray& row, double u0, double v0, double u1, double v1, double u2,
                       double v2) {
    if (row.GetSize() < 6 && !row.SetSize(6)) return row;
    float vals[6] = {static_cast<float>(u0), static_cast<float>(v0), static_cast<float>(u1),
                     static_cast<float>(v1), static_cast<float>(u2), static_cast<float>(v2)};
    for (int i = 0; i < 6; ++i) row[i] = vals[i];
    return row;
}

void Joint(Local& out, const End& end, _RectJoinData& join, const TexCoordArray& row,
           const _RectTpye& rec, double w, unsigned joinType, int atStart) {
    _VDPoint3 r = joinType == 1 ? GetSymmetryP(end.x, end.cross) : _VDPoint3{0, 0, 0};
    DealWithLineJoin(end.outer, join, end.x, out.count, out.v, out.t, joinType, rec.halfWidth, r,
                     row, w, atStart, rec);
}
void EndJoint(Local& out, const End& e, _RectJoinData& join, const Run& r, const _RectTpye& rec,
              double w, unsigned joinType, TexCoordArray& row) {
    Joint(out, e, join, FillRow(row, e.uOut, r.vE, e.uOut, r.vB, 0.5, r.vE), rec, w, joinType, 0);
}
void StartJoint(Local& out, const End& s, _RectJoinData& join, const Run& r,
                const _RectTpye& rec, double w, unsigned joinType, TexCoordArray& row) {
    Joint(out, s, join, FillRow(row, s.uOut, r.vS, s.uOut, r.vA, 0.5, r.vS), rec, w, joinType, 1);
}

void StartCap(Local& out, const PointArray& c, const _RectTpye& rec, double w, unsigned capType) {
    if (capType != 1) return;
    TexCoordArray row;
    TextureLineCapDealWithCap(c[0], rec, out.count, out.v, out.t, capType,
                              FillRow(row, 0, 0, 1, 0, 0.5, 0), w, 1);
}
void EndCap(Local& out, const PointArray& c, const _RectTpye& rec, double v, double w,
            unsigned capType) {
    if (capType != 1) return;
    TexCoordArray row;
    TextureLineCapDealWithCap(c[2], rec, out.count, out.v, out.t, capType,
                              FillRow(row, 0, v, 1, v, 0.5, v), w, 0);
}

// Hands a step's triangles to the caller: indices appended, vertices replaced.
void Finish(PointArray& vertices, ShortIndexArray& indices, TexCoordArray& texCoords, PointArray& v,
            TexCoordArray& t, unsigned count) {
    const int first = indices.GetSize();
    if (count <= 65536u / 3u && indices.SetSize(first + static_cast<int>(3 * count)))
        for (unsigned i = 0; i < 3 * count; ++i) indices[first + static_cast<int>(i)] = static_cast<unsigned short>(i);
    vertices.Swap(v);
    if (texCoords.GetSize() == 0)
        texCoords.Swap(t);
    else
        texCoords.Append(t);
}

void OneSegment(PointArray& vertices, ShortIndexArray& indices, TexCoordArray& texCoords,
                const _RectTpye& rec, float width, double& texV, unsigned capType) {
    Owned o;
    Local& out = o.out;
    double w = width;
    double vE = static_cast<float>(rec.length / w);
    Body(out, vertices, nullptr, nullptr, Run{0, 0, vE, vE});
    StartCap(out, vertices, rec, w, capType);
    EndCap(out, vertices, rec, vE, w, capType);
    texV = vE;
    Finish(vertices, indices, texCoords, o.v, o.t, o.count);
}

// Joint preparation for segment A (its quad in a, record ra) and the next
// segment B (quad b, record rb): outer corners, bevel corner, crossing.
void PrepareJoint(const PointArray& a, const _RectTpye& ra, const PointArray& b,
                  const _RectTpye& rb, _RectJoinData& join) {
    bool r1 = isRectangularIncludePt(b, rb, a[2], a[3], rb.end);
    unsigned oA = r1 ? 3 : 2;
    bool r2 = isRectangularIncludePt(a, ra, b[0], b[1], ra.start);
    unsigned oB = r2 ? 1 : 0;
    join.midPoint = GetMidPoint(a[oA], b[oB]);
    FindPofRectAandRectB(oA, oB, a, b, join);
}

}  // namespace

void TextureLineFirstStepRefreshVertexData(PointArray& vertices, ShortIndexArray& indices,
                                           TexCoordArray& texCoords, _RectTpye segment,
                                           _RectJoinData& curJoin, float width, double& texV,
                                           unsigned joinType, unsigned capType) {
    if (vertices.GetSize() != 4 || !GoodWidth(width)) return;
    Owned o;
    Local& out = o.out;
    double w = width;
    End s;  // the line's start: never cut
    End e = MakeEnd(vertices, curJoin, segment, true);
    Run r = MakeRun(0, segment, s, e, w);
    TexCoordArray row;
    Body(out, vertices, nullptr, &e, r);
    EndFan(out, e, r);
    EndJoint(out, e, curJoin, r, segment, w, joinType, row);
    StartCap(out, vertices, segment, w, capType);
    texV = r.vE;
    Finish(vertices, indices, texCoords, o.v, o.t, o.count);
}

void MiddleRectLeftDataRefresh(const PointArray& quad, const _RectTpye& segment,
                               _RectJoinData& curJoin, _RectJoinData& prevJoin, float width,
                               double& texV, unsigned joinType, PointArray& localVertices,
                               TexCoordArray& localTex, unsigned& triangleCount,
                               TexCoordArray& triple, _VDPoint3 outerStart, _VDPoint3 outerEnd) {
    if (quad.GetSize() != 4 || !GoodWidth(width)) return;
    Local out{localVertices, localTex, triangleCount};
    double w = width;
    End s = MakeEnd(quad, prevJoin, segment, false);
    End e = MakeEnd(quad, curJoin, segment, true);
    s.outer = outerStart;
    e.outer = outerEnd;
    Run r = MakeRun(texV, segment, s, e, w);
    StartFan(out, s, r);
    Body(out, quad, &s, &e, r);
    EndFan(out, e, r);
    StartJoint(out, s, prevJoin, r, segment, w, joinType, triple);
    EndJoint(out, e, curJoin, r, segment, w, joinType, triple);
    texV += RunGrowth(segment, s, e, w);
}

void TexturedLineMiddleStepsRefreshVertexData(PointArray& vertices, ShortIndexArray& indices,
                                              TexCoordArray& texCoords, _RectTpye segment,
                                              _RectJoinData& curJoin, _RectJoinData& prevJoin,
                                              float width, double& texV, unsigned joinType) {
    if (vertices.GetSize() != 4 || !GoodWidth(width)) return;
    Owned o;
    TexCoordArray triple;
    End s = MakeEnd(vertices, prevJoin, segment, false);
    End e = MakeEnd(vertices, curJoin, segment, true);
    if (s.cut) {
        MiddleRectLeftDataRefresh(vertices, segment, curJoin, prevJoin, width, texV, joinType, o.v,
                                  o.t, o.count, triple, s.outer, e.outer);
    } else {
        Local& out = o.out;
        double w = width;
        Run r = MakeRun(texV, segment, s, e, w);
        Body(out, vertices, &s, &e, r);
        EndFan(out, e, r);
        StartJoint(out, s, prevJoin, r, segment, w, joinType, triple);
        EndJoint(out, e, curJoin, r, segment, w, joinType, triple);
        texV += RunGrowth(segment, s, e, w);
    }
    Finish(vertices, indices, texCoords, o.v, o.t, o.count);
}

void TextureLineLastStepRefreshVertexData(PointArray& vertices, ShortIndexArray& indices,
                                          TexCoordArray& texCoords, _RectTpye segment,
                                          _RectJoinData& prevJoin, float width, double& texV,
                                          unsigned joinType, unsigned capType) {
    if (vertices.GetSize() != 4 || !GoodWidth(width)) return;
    Owned o;
    Local& out = o.out;
    double w = width;
    End s = MakeEnd(vertices, prevJoin, segment, false);
    End e;  // the line's end: never cut
    Run r = MakeRun(texV, segment, s, e, w);
    TexCoordArray row;
    StartFan(out, s, r);
    Body(out, vertices, &s, nullptr, r);
    StartJoint(out, s, prevJoin, r, segment, w, joinType, row);
    texV += RunGrowth(segment, s, e, w);
    EndCap(out, vertices, segment, texV, w, capType);
    Finish(vertices, indices, texCoords, o.v, o.t, o.count);
}

void CalculateLineVertexPts(int segIndex, unsigned segCount, const _VDPoint3* quadCorners,
                            const SegmentArray& segTypes, PointArray& vertices,
                            ShortIndexArray& indices, TexCoordArray& texCoords,
                            _RectJoinData& curJoin, _RectJoinData& prevJoin, float width,
                            double& texV, unsigned joinType, unsigned capType) {
    if (segIndex < 0 || static_cast<unsigned>(segIndex) >= segCount) return;
    if (segCount > static_cast<unsigned>(segTypes.GetSize()) || vertices.GetSize() != 4 ||
        !GoodWidth(width))
        return;
    unsigned i = static_cast<unsigned>(segIndex);
    if (segCount == 1) {
        OneSegment(vertices, indices, texCoords, segTypes[0], width, texV, capType);
        return;
    }
    if (quadCorners == nullptr) return;
    if (i + 1 < segCount) {
        if (i > 0 && texV >= 200.0) texV = 0.0;
        PointArray next;
        for (unsigned k = 0; k < 4; ++k) next.Add(quadCorners[4 * (i + 1) + k]);
        PrepareJoint(vertices, segTypes[static_cast<int>(i)], next,
                     segTypes[static_cast<int>(i + 1)], curJoin);
    }
    if (i == 0) {
        TextureLineFirstStepRefreshVertexData(vertices, indices, texCoords, segTypes[0], curJoin,
                                              width, texV, joinType, capType);
    } else if (i + 1 < segCount) {
        TexturedLineMiddleStepsRefreshVertexData(vertices, indices, texCoords,
                                                 segTypes[static_cast<int>(i)], curJoin, prevJoin,
                                                 width, texV, joinType);
    } else {
        TextureLineLastStepRefreshVertexData(vertices, indices, texCoords,
                                             segTypes[static_cast<int>(i)], prevJoin, width, texV,
                                             joinType, capType);
    }
}

}  // namespace _tavmo_framework
