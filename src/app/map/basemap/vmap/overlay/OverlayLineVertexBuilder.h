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
// The middle step's builder for a segment whose start is cut back: fills the
// local arrays and triangle count from the segment's quad and advances texV;
// triple is scratch, outerStart and outerEnd the outer corners at both ends.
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
