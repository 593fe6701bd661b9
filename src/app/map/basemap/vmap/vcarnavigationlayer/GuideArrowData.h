// GuideArrowData: the 3-D guide arrow of the car navigation layer: the
// client's centre line relative to an origin, the outline (positions with
// left-hand normals) computed for one integer level, and the nine textured
// strips (eight body surfaces, one shadow) built for one level.
//
// Units: world units relative to origin (the first input point / 100).
// Threads: a record's shape and outline are written once before the record
// is published (SetGuideArrowShape, CalculateGuideArrow make fresh records)
// and only read afterwards; surfaceLevel, surfaces and shadows belong to the
// GL thread.
#pragma once

#include <memory>

#include "app/map/basemap/navi/NaviShapes.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

// One textured triangle strip; styleId 0 is not drawn.
struct GuideArrowTextureSurface {
    int styleId = 0;
    // x, y, z floats per vertex.
    std::shared_ptr<_tavmo_vi::VertexBuffer> vertices;
    // u, v floats per vertex.
    std::shared_ptr<_tavmo_vi::VertexBuffer> texCoords;
};

struct GuideArrowData {
    _VPointF3 origin{0.0f, 0.0f, 0.0f};
    VVector<_VPointF3> shape;
    int shapeLevel = 0;
    VVector<_VPointF3> positions;
    VVector<_VPointF3> normals;
    float surfaceLevel = 0.0f;
    VVector<GuideArrowTextureSurface> surfaces;
    VVector<GuideArrowTextureSurface> shadows;
};

// Made with VNew, freed with VDelete.
using GuideArrowPtr = std::shared_ptr<GuideArrowData>;

// Style ids of the arrow's textures.
constexpr int kGuideArrowShadowStyle = 454;
constexpr int kGuideArrowWallStyle = 455;
constexpr int kGuideArrowTopStyle = 456;
// Stencil references of the body and the shadow.
constexpr unsigned kGuideArrowBodyStencil = 96;
constexpr unsigned kGuideArrowShadowStencil = 32;

}  // namespace _tavmo_framework
