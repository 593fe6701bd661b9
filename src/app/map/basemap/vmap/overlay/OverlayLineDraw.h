// The overlay polylines' drawing (CSDKLayer::DrawOnePolyline and its five
// variants, in OverlayLineDraw.cpp). The solid one-texture and join variants
// upload one vertex, texture-coordinate and index buffer per item and
// texture; long lines are cut into draws that fit 16-bit indices.
//
// Threads: the GL thread.
#pragma once

namespace _tavmo_framework {

// For the benchmark's comparison: true uploads the solid and join variants
// one segment at a time (same triangles, order and pixels). Any thread.
void SetOverlayLinePerSegmentUploads(bool perSegment);
bool OverlayLinePerSegmentUploads();

// The most points one strip of a run variant takes (its 4n - 3 vertices
// fit 16-bit indices); longer lines are cut into strips sharing a point.
constexpr int kOverlayStripPoints = 16384;

}  // namespace _tavmo_framework
