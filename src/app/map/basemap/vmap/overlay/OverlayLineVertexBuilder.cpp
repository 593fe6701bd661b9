#include "app/map/basemap/vmap/overlay/OverlayLineVertexBuilder.h"

#include <cmath>

namespace _tavmo_framework {

namespace {

bool GoodWidth(float width) { return width > 0.f && std::isfinite(width); }

// A public step's own arrays, handed to the caller by Finish.
struct Owned {
    PointArray v;
    TexCoordArray t;
    unsigned count = 0;
    LineTriangleSink out{v, t, count};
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

// c: the segment's four corners.
End MakeEnd(const _VDPoint3* c, const _RectJoinData& join, const _RectTpye& rec, bool atEnd) {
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

void StartFan(LineTriangleSink& out, const End& s, const Run& r) {
    if (!s.cut) return;
    out.Tri(s.x, 0.5, r.vS, s.moved, s.uOut, r.vA, s.cross, s.uIn, r.vA);
    out.Tri(s.x, 0.5, r.vS, s.moved, s.uOut, r.vA, s.outer, s.uOut, r.vS);
}

void EndFan(LineTriangleSink& out, const End& e, const Run& r) {
    if (!e.cut) return;
    out.Tri(e.cross, e.uIn, r.vB, e.moved, e.uOut, r.vB, e.x, 0.5, r.vE);
    out.Tri(e.outer, e.uOut, r.vE, e.moved, e.uOut, r.vB, e.x, 0.5, r.vE);
}

// The body from (A0, A1) to (B0, B1): quad corners, or the crossing and the
// moved corner of a cut end, each on its own side.
void Body(LineTriangleSink& out, const _VDPoint3* c, const End* s, const End* e, const Run& r) {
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

// A texture row: three (u, v) pairs as floats.
struct TexRow {
    float uv[6];
    TexRow(double u0, double v0, double u1, double v1, double u2, double v2)
        : uv{static_cast<float>(u0), static_cast<float>(v0), static_cast<float>(u1),
             static_cast<float>(v1), static_cast<float>(u2), static_cast<float>(v2)} {}
};

void Joint(LineTriangleSink& out, const End& end, _RectJoinData& join, const TexRow& row, const _RectTpye& rec,
           double w, unsigned joinType, int atStart) {
    _VDPoint3 r = joinType == 1 ? GetSymmetryP(end.x, end.cross) : _VDPoint3{0, 0, 0};
    LineJoinTriangles(out, end.outer, join, end.x, joinType, rec.halfWidth, r, row.uv, w, atStart);
}
void EndJoint(LineTriangleSink& out, const End& e, _RectJoinData& join, const Run& r, const _RectTpye& rec, double w,
              unsigned joinType) {
    Joint(out, e, join, TexRow(e.uOut, r.vE, e.uOut, r.vB, 0.5, r.vE), rec, w, joinType, 0);
}
void StartJoint(LineTriangleSink& out, const End& s, _RectJoinData& join, const Run& r, const _RectTpye& rec, double w,
                unsigned joinType) {
    Joint(out, s, join, TexRow(s.uOut, r.vS, s.uOut, r.vA, 0.5, r.vS), rec, w, joinType, 1);
}

void StartCap(LineTriangleSink& out, const _VDPoint3* c, const _RectTpye& rec, double w, unsigned capType) {
    if (capType == 1) LineCapTriangles(out, c[0], rec, TexRow(0, 0, 1, 0, 0.5, 0).uv, w, 1);
}
void EndCap(LineTriangleSink& out, const _VDPoint3* c, const _RectTpye& rec, double v, double w, unsigned capType) {
    if (capType == 1) LineCapTriangles(out, c[2], rec, TexRow(0, v, 1, v, 0.5, v).uv, w, 0);
}

// Hands a step's triangles to the caller: indices appended, vertices replaced.
void Finish(PointArray& vertices, ShortIndexArray& indices, TexCoordArray& texCoords, Owned& o) {
    const int first = indices.GetSize();
    if (o.count <= 65536u / 3u && indices.SetSize(first + static_cast<int>(3 * o.count)))
        for (unsigned i = 0; i < 3 * o.count; ++i)
            indices[first + static_cast<int>(i)] = static_cast<unsigned short>(i);
    vertices.Swap(o.v);
    if (texCoords.GetSize() == 0)
        texCoords.Swap(o.t);
    else
        texCoords.Append(o.t);
}

// The steps over a segment's corners c into out (the width already checked).
void OneSegment(LineTriangleSink& out, const _VDPoint3* c, const _RectTpye& rec, double w, double& texV,
                unsigned capType) {
    double vE = static_cast<float>(rec.length / w);
    Body(out, c, nullptr, nullptr, Run{0, 0, vE, vE});
    StartCap(out, c, rec, w, capType);
    EndCap(out, c, rec, vE, w, capType);
    texV = vE;
}

void FirstSegment(LineTriangleSink& out, const _VDPoint3* c, const _RectTpye& rec, _RectJoinData& curJoin, double w,
                  double& texV, unsigned joinType, unsigned capType) {
    End s;  // the line's start: never cut
    End e = MakeEnd(c, curJoin, rec, true);
    Run r = MakeRun(0, rec, s, e, w);
    Body(out, c, nullptr, &e, r);
    EndFan(out, e, r);
    EndJoint(out, e, curJoin, r, rec, w, joinType);
    StartCap(out, c, rec, w, capType);
    texV = r.vE;
}

// A middle segment with its two ends made (outer corners as given); a start
// that is not cut adds no start fan.
void MiddleSegment(LineTriangleSink& out, const _VDPoint3* c, const _RectTpye& rec, const End& s, const End& e,
                   _RectJoinData& curJoin, _RectJoinData& prevJoin, double w, double& texV, unsigned joinType) {
    Run r = MakeRun(texV, rec, s, e, w);
    StartFan(out, s, r);
    Body(out, c, &s, &e, r);
    EndFan(out, e, r);
    StartJoint(out, s, prevJoin, r, rec, w, joinType);
    EndJoint(out, e, curJoin, r, rec, w, joinType);
    texV += RunGrowth(rec, s, e, w);
}

void LastSegment(LineTriangleSink& out, const _VDPoint3* c, const _RectTpye& rec, _RectJoinData& prevJoin, double w,
                 double& texV, unsigned joinType, unsigned capType) {
    End s = MakeEnd(c, prevJoin, rec, false);
    End e;  // the line's end: never cut
    Run r = MakeRun(texV, rec, s, e, w);
    StartFan(out, s, r);
    Body(out, c, &s, nullptr, r);
    StartJoint(out, s, prevJoin, r, rec, w, joinType);
    texV += RunGrowth(rec, s, e, w);
    EndCap(out, c, rec, texV, w, capType);
}

// Joint preparation for segment A (corners a, record ra) and the next
// segment B (corners b, record rb): outer corners, bevel corner, crossing.
void PrepareJoint(const _VDPoint3* a, const _RectTpye& ra, const _VDPoint3* b, const _RectTpye& rb,
                  _RectJoinData& join) {
    bool r1 = isRectangularIncludePt(b, rb, a[2], a[3], rb.end);
    unsigned oA = r1 ? 3 : 2;
    bool r2 = isRectangularIncludePt(a, ra, b[0], b[1], ra.start);
    unsigned oB = r2 ? 1 : 0;
    join.midPoint = GetMidPoint(a[oA], b[oB]);
    FindPofRectAandRectB(oA, oB, a, b, join);
}

// Segment i of a line of segCount into out: c its corners and rec its
// record, next and nextRec those of segment i + 1 (read when there is one);
// the count and width already checked.
void SegmentTriangles(LineTriangleSink& out, unsigned i, unsigned segCount, const _VDPoint3* c, const _RectTpye& rec,
                      const _VDPoint3* next, const _RectTpye* nextRec, _RectJoinData& curJoin, _RectJoinData& prevJoin,
                      double w, double& texV, unsigned joinType, unsigned capType) {
    if (segCount == 1) {
        OneSegment(out, c, rec, w, texV, capType);
        return;
    }
    if (i + 1 < segCount) {
        if (i > 0 && texV >= 200.0) texV = 0.0;
        PrepareJoint(c, rec, next, *nextRec, curJoin);
    }
    if (i == 0) {
        FirstSegment(out, c, rec, curJoin, w, texV, joinType, capType);
    } else if (i + 1 < segCount) {
        End s = MakeEnd(c, prevJoin, rec, false);
        End e = MakeEnd(c, curJoin, rec, true);
        MiddleSegment(out, c, rec, s, e, curJoin, prevJoin, w, texV, joinType);
    } else {
        LastSegment(out, c, rec, prevJoin, w, texV, joinType, capType);
    }
}

}  // namespace

void TextureLineFirstStepRefreshVertexData(PointArray& vertices, ShortIndexArray& indices,
                                           TexCoordArray& texCoords, _RectTpye segment,
                                           _RectJoinData& curJoin, float width, double& texV,
                                           unsigned joinType, unsigned capType) {
    if (vertices.GetSize() != 4 || !GoodWidth(width)) return;
    Owned o;
    FirstSegment(o.out, vertices.GetData(), segment, curJoin, width, texV, joinType, capType);
    Finish(vertices, indices, texCoords, o);
}

void MiddleRectLeftDataRefresh(const PointArray& quad, const _RectTpye& segment, _RectJoinData& curJoin,
                               _RectJoinData& prevJoin, float width, double& texV, unsigned joinType,
                               PointArray& localVertices, TexCoordArray& localTex, unsigned& triangleCount,
                               TexCoordArray& /*triple*/, _VDPoint3 outerStart, _VDPoint3 outerEnd) {
    if (quad.GetSize() != 4 || !GoodWidth(width)) return;
    LineTriangleSink out(localVertices, localTex, triangleCount);
    End s = MakeEnd(quad.GetData(), prevJoin, segment, false);
    End e = MakeEnd(quad.GetData(), curJoin, segment, true);
    s.outer = outerStart;
    e.outer = outerEnd;
    MiddleSegment(out, quad.GetData(), segment, s, e, curJoin, prevJoin, width, texV, joinType);
}

void TexturedLineMiddleStepsRefreshVertexData(PointArray& vertices, ShortIndexArray& indices,
                                              TexCoordArray& texCoords, _RectTpye segment,
                                              _RectJoinData& curJoin, _RectJoinData& prevJoin,
                                              float width, double& texV, unsigned joinType) {
    if (vertices.GetSize() != 4 || !GoodWidth(width)) return;
    Owned o;
    End s = MakeEnd(vertices.GetData(), prevJoin, segment, false);
    End e = MakeEnd(vertices.GetData(), curJoin, segment, true);
    MiddleSegment(o.out, vertices.GetData(), segment, s, e, curJoin, prevJoin, width, texV, joinType);
    Finish(vertices, indices, texCoords, o);
}

void TextureLineLastStepRefreshVertexData(PointArray& vertices, ShortIndexArray& indices,
                                          TexCoordArray& texCoords, _RectTpye segment,
                                          _RectJoinData& prevJoin, float width, double& texV,
                                          unsigned joinType, unsigned capType) {
    if (vertices.GetSize() != 4 || !GoodWidth(width)) return;
    Owned o;
    LastSegment(o.out, vertices.GetData(), segment, prevJoin, width, texV, joinType, capType);
    Finish(vertices, indices, texCoords, o);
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
    if (segCount > 1 && quadCorners == nullptr) return;
    const unsigned i = static_cast<unsigned>(segIndex);
    const bool last = i + 1 == segCount;
    Owned o;
    SegmentTriangles(o.out, i, segCount, vertices.GetData(), segTypes[segIndex],
                     last ? nullptr : quadCorners + 4 * (i + 1), last ? nullptr : &segTypes[segIndex + 1], curJoin,
                     prevJoin, width, texV, joinType, capType);
    Finish(vertices, indices, texCoords, o);
}

LineVertexBuilder::LineVertexBuilder(unsigned segCount, float width, unsigned joinType, unsigned capType)
    : m_count(GoodWidth(width) ? segCount : 0), m_width(width), m_joinType(joinType), m_capType(capType) {}

void LineVertexBuilder::Build(unsigned i, const _VDPoint3* quad, const _RectTpye& record, const _VDPoint3* next,
                              const _RectTpye* nextRecord, LineTriangleSink& out) {
    if (i >= m_count || !quad || (i + 1 < m_count && (!next || !nextRecord))) return;
    SegmentTriangles(out, i, m_count, quad, record, next, nextRecord, m_cur, m_prev, m_width, m_texV, m_joinType,
                     m_capType);
    m_prev = m_cur;
}

}  // namespace _tavmo_framework
