// Textured wide lines one segment at a time: a segment's quad becomes
// separate triangles (no shared vertex) with texture pairs: the body, cut back
// where the quads of a turn overlap on its inner side, fans that fill the cut
// ends, the segment's halves of the joints on the outer side, and round caps
// at the line's two ends. u runs across the line (0 on side 0, 1 on side 1,
// 0.5 on the centre line), v along it in line widths.
//
// Threads: any thread; the functions keep no state. What one segment hands on
// to the next travels in the caller's two joint records and texV: the caller
// sets texV to 0, calls CalculateLineVertexPts for segIndex 0, 1, ...,
// segCount - 1 in order and copies curJoin over prevJoin after every call.
// LineVertexBuilder does the same for a whole line, writing each segment's
// triangles straight into a sink (the drawing's batch) with no array of its own.
#pragma once

#include "app/map/basemap/vmap/overlay/OverlayLineGeometry.h"

namespace _tavmo_framework {

// quadCorners: four corners per segment, in segment order, as
// CreatePolyLineVertexList appends them; segTypes: one record per segment.
// vertices holds segment segIndex's four corners on entry and its triangle
// vertices on return; indices and texCoords are appended to. A segIndex
// outside [0, segCount), a vertices list that is not one quad, too few quads
// or records, or a width that is not positive change nothing. A middle
// segment that starts at texV 200 or more restarts at 0.
void CalculateLineVertexPts(int segIndex, unsigned segCount, const _VDPoint3* quadCorners,
                            const SegmentArray& segTypes, PointArray& vertices,
                            ShortIndexArray& indices, TexCoordArray& texCoords,
                            _RectJoinData& curJoin, _RectJoinData& prevJoin, float width,
                            double& texV, unsigned joinType, unsigned capType);

// The calls of CalculateLineVertexPts over a whole line, kept in one object:
// the same triangles, in the same order with the same values, into a sink,
// from each segment's quad and record and those of the next, so that no
// array of the whole line's quads is needed. A width that is not positive
// builds nothing.
class LineVertexBuilder {
public:
    LineVertexBuilder(unsigned segCount, float width, unsigned joinType, unsigned capType);
    // Segment i's triangles into out, for i = 0, 1, ..., segCount - 1 in
    // order: quad its four corners, next and nextRecord those of segment
    // i + 1 (may be null for the last).
    void Build(unsigned i, const _VDPoint3* quad, const _RectTpye& record, const _VDPoint3* next,
               const _RectTpye* nextRecord, LineTriangleSink& out);

private:
    unsigned m_count;
    double m_width;
    unsigned m_joinType, m_capType;
    _RectJoinData m_cur{}, m_prev{};
    double m_texV = 0.0;
};

// The steps it dispatches to (vertices holds the segment's quad on entry).
// First segment of a line of two or more: curJoin already prepared.
void TextureLineFirstStepRefreshVertexData(PointArray& vertices, ShortIndexArray& indices,
                                           TexCoordArray& texCoords, _RectTpye segment,
                                           _RectJoinData& curJoin, float width, double& texV,
                                           unsigned joinType, unsigned capType);
// A segment with a neighbour on each side.
void TexturedLineMiddleStepsRefreshVertexData(PointArray& vertices, ShortIndexArray& indices,
                                              TexCoordArray& texCoords, _RectTpye segment,
                                              _RectJoinData& curJoin, _RectJoinData& prevJoin,
                                              float width, double& texV, unsigned joinType);
// The middle step's builder for a segment whose start is cut back: appends to
// the local arrays and triangle count from the segment's quad and advances
// texV; triple is not used, outerStart and outerEnd are the outer corners at
// both ends.
void MiddleRectLeftDataRefresh(const PointArray& quad, const _RectTpye& segment,
                               _RectJoinData& curJoin, _RectJoinData& prevJoin, float width,
                               double& texV, unsigned joinType, PointArray& localVertices,
                               TexCoordArray& localTex, unsigned& triangleCount,
                               TexCoordArray& triple, _VDPoint3 outerStart, _VDPoint3 outerEnd);
// Last segment of a line of two or more.
void TextureLineLastStepRefreshVertexData(PointArray& vertices, ShortIndexArray& indices,
                                          TexCoordArray& texCoords, _RectTpye segment,
                                          _RectJoinData& prevJoin, float width, double& texV,
                                          unsigned joinType, unsigned capType);

}  // namespace _tavmo_framework
