// The route records of the car navigation layer: the styled ranges and node
// marks of a planned route as the reply lists them, and RouteData, one
// drawable route built for one level key.
//
// Units: origin lists in hundredths of a world unit; RouteData positions in
// world units relative to its origin; distances in world units.
// Lists are on the engine allocator (CVMem).
// Threads: a RouteData is filled once on the run loop before it is shared
// (through std::shared_ptr) and only read afterwards, except for the buffer
// fields, which belong to route drawing on the GL thread.
#pragma once

#include <memory>
#include <vector>

#include "app/map/basemap/navi/NaviShapes.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

// One style run: shape point indices start .. end (inclusive) and the style id.
struct RouteSegmentStyle {
    int start = 0;
    int end = 0;
    int style = 0;
};

// One node mark.
struct RouteNodeStyle {
    int style = 0;
    _VPointF3 position{0.0f, 0.0f, 0.0f};
};

struct RouteData {
    _VPointF3 origin{0.0f, 0.0f, 0.0f};
    // Per vertex; always of one length.
    VVector<_VPointF3> shapes;
    VVector<int> shapeIndices;
    VVector<_VPointF3> normals;
    VVector<int> styles;
    VVector<float> distances;
    VVector<CVRect> segmentRects;
    // Route drawing's buffers (GL thread).
    float bufferLevel = 0.0f;
    int bufferFirst = -1;
    int bufferLast = -1;
    int passedIndex = 0;
    VVector<int> bufferStyles;
    std::shared_ptr<_tavmo_vi::VertexBuffer> positionBuffer;
    std::shared_ptr<_tavmo_vi::VertexBuffer> texCoordBuffer;
    VVector<RouteNodeStyle> nodes;
};

using RouteList = VVector<std::shared_ptr<RouteData>>;

}  // namespace _tavmo_framework
