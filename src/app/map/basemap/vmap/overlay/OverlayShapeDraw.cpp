// Dots, circles, polygons and arcs of the overlay layer. Geometry in map
// units is drawn with the matrix scale w = 1 / s, so screen-sized widths
// are given to the builders as width / w.
#include <cmath>

#include "app/map/basemap/vmap/overlay/OverlayDrawUtil.h"
#include "app/map/basemap/vmap/overlay/SDKLayer.h"

namespace _tavmo_framework {

using namespace _tavmo_vi;

namespace {

// A model matrix at (x, y) relative to the map centre, in screen units,
// scaled by w when the geometry is in map units.
RenderMatrix ShapeMatrix(double x, double y, const CMapStatus& status, float w, bool scaled) {
    RenderMatrix m;
    m.setTranslatef(static_cast<float>((x - status.centerX) * w), static_cast<float>((y - status.centerY) * w), 0.f);
    if (scaled) m.setScalef(w, w, w);
    return m;
}

// Whether every index names one of count vertices.
bool IndicesFit(const CVArray<unsigned short, unsigned short>& indices, int count) {
    for (int i = 0; i < indices.GetSize(); ++i)
        if (indices[i] >= count) return false;
    return true;
}

template <class Array>
unsigned ShapeBytes(const Array& a) {
    return static_cast<unsigned>(a.GetSize()) * static_cast<unsigned>(sizeof(a[0]));
}

// A triangle strip of points through a one-frame vertex buffer.
void DrawStripBuffer(RenderEngine& engine, Render& render, const VertexArray& points) {
    if (points.GetSize() == 0) return;
    render.setVertexBuffer(engine.createBufferWithBytes(points.GetData(), ShapeBytes(points), eStorageModeGPU), 0);
    render.drawPrimitves(ePrimitiveTriangleStrip, 0, points.GetSize());
}

// A fill mesh: vertices inline or through a buffer, indices as triangles.
// False when it has no vertex or index (or an index outside it).
bool DrawFillMesh(RenderEngine& engine, Render& render, const VertexArray& points,
                  const CVArray<unsigned short, unsigned short>& indices) {
    if (points.GetSize() == 0 || indices.GetSize() == 0 || !IndicesFit(indices, points.GetSize())) return false;
    OverlayVertices(engine, render, points.GetData(), ShapeBytes(points));
    OverlayDrawMesh(engine, render, indices.GetData(), static_cast<unsigned>(indices.GetSize()));
    return true;
}

// A line textured along its length, one repeat per line width (width in
// map units), drawn as indexed triangles.
void DrawRepeatLine(RenderEngine& engine, Render& render, const VertexArray& line, double repeat, double width) {
    VertexArray positions;
    FloatArray tex;
    IndexArray indices;
    CreatePolyLineTextrueRepeatListS2F(positions, tex, indices, line.GetData(), static_cast<unsigned>(line.GetSize()),
                                       static_cast<float>(repeat), static_cast<float>(width), 1);
    if (indices.GetSize() == 0 || !IndicesFit(indices, positions.GetSize())) return;
    OverlayVertices(engine, render, positions.GetData(), ShapeBytes(positions));
    render.setVertexBuffer(engine.createBufferWithBytes(tex.GetData(), ShapeBytes(tex), eStorageModeGPU), 1);
    OverlayDrawMesh(engine, render, indices.GetData(), static_cast<unsigned>(indices.GetSize()));
}

}  // namespace

void CSDKLayer::DrawOneDot(CSDKLayerDataModelDot* item, CMapStatus& status) {
    std::shared_ptr<RenderEngine> engine;
    std::shared_ptr<Render> render = DrawRender(engine);
    if (!item || !render || !engine->m_camera) return;
    item->location_x = WrapOverlayX(item->location_x, status.centerX);
    const float w = static_cast<float>(1.0 / OverlayScale(status));
    // The centre on screen: the differences truncated, then in screen units.
    const float dx = static_cast<float>(OverlayTrunc(item->location_x - status.centerX)) * w;
    const float dy = static_cast<float>(OverlayTrunc(item->location_y - status.centerY)) * w;
    float sx = 0, sy = 0;
    if (!engine->m_camera->world2Screen(dx, dy, 0.f, sx, sy)) return;
    // To the nearest pixel: the projection's float error would carry a
    // centre one pixel off screen (at -0.9999) onto it when truncated.
    if (!status.screenRect.PtInRect(CVPoint(OverlayTrunc(std::round(sx)), OverlayTrunc(std::round(sy))))) return;
    render->setRenderStatus(m_colourStates);
    OverlayWriteMatrix(*engine, *m_matrixUniforms, ShapeMatrix(item->location_x, item->location_y, status, w, false));
    render->setVertexUniformBuffer(m_matrixUniforms, 1);
    SetColour(*render, item->color.red, item->color.green, item->color.blue, item->color.alpha);
    DrawStripBuffer(*engine, *render, item->fill_points);
}

void CSDKLayer::DrawArea(CSDKLayerDataModelGraphicImageBase* item, CMapStatus& status, const VertexArray* fillStrip,
                         const VertexArray& meshPoints, const IndexArray& meshIndices, const OverlayOutline& outline) {
    std::shared_ptr<RenderEngine> engine;
    std::shared_ptr<Render> render = DrawRender(engine);
    if (!item || !render) return;
    // Culled where the wrap puts it.
    const double x = WrapOverlayX(item->location_x, status.centerX);
    const CVRect view = OverlayViewRect(status);
    const CVRect bound = OverlayShiftRect(item->bound_rect, x - item->location_x);
    if (!IsIntersect(&bound, &view)) return;
    render->setRenderStatus(m_colourStates);
    item->location_x = x;
    const float w = static_cast<float>(1.0 / OverlayScale(status));
    OverlayWriteMatrix(*engine, *m_matrixUniforms, ShapeMatrix(item->location_x, item->location_y, status, w, true));
    render->setVertexUniformBuffer(m_matrixUniforms, 1);
    SetColour(*render, item->color.red, item->color.green, item->color.blue, item->color.alpha);
    if (fillStrip)
        DrawStripBuffer(*engine, *render, *fillStrip);
    else if (!DrawFillMesh(*engine, *render, meshPoints, meshIndices))
        return;  // no mesh: no outline either
    if (outline.has_stroke != 1) return;
    if (outline.has_dotted_stroke == 1) {
        DrawOneDottedStroke(item, status);
        return;
    }
    const CColor& c = outline.stroke.color;
    SetColour(*render, c.red, c.green, c.blue, c.alpha);
    VertexArray strip;
    ZGLCreatePolyLineCropFixedList2(strip, outline.line.GetData(), static_cast<unsigned>(outline.line.GetSize()),
                                    static_cast<float>(outline.stroke.width / w), 1, 1);
    if (strip.GetSize() == 0) return;
    if (outline.viaBuffer)
        render->setVertexBuffer(engine->createBufferWithBytes(strip.GetData(), ShapeBytes(strip), eStorageModeGPU), 0);
    else
        OverlayVertices(*engine, *render, strip.GetData(), ShapeBytes(strip));
    render->drawPrimitves(ePrimitiveTriangleStrip, 0, strip.GetSize());
}

void CSDKLayer::DrawOneCircle(CSDKLayerDataModelCircle* item, CMapStatus& status) {
    if (!item) return;
    const bool holes = item->has_holes == 1;
    DrawArea(item, status, holes ? nullptr : &item->fill_points, item->holes.surface_points,
             item->holes.surface_indices,
             OverlayOutline{item->has_stroke, item->has_dotted_stroke, item->stroke, item->outline_points, true});
}

void CSDKLayer::DrawOnePolygon(CSDKLayerDataModelPolygon* item, CMapStatus& status) {
    if (!item) return;
    const bool holes = item->has_holes == 1;
    DrawArea(item, status, nullptr, holes ? item->holes.surface_points : item->surface_points,
             holes ? item->holes.surface_indices : item->surface_indices,
             OverlayOutline{item->has_stroke, item->has_dotted_stroke, item->stroke, item->points, false});
}

void CSDKLayer::DrawOneDottedStroke(CSDKLayerDataModelGraphicImageBase* item, CMapStatus& status) {
    std::shared_ptr<RenderEngine> engine;
    std::shared_ptr<Render> render = DrawRender(engine);
    if (!item || !render) return;
    const Stroke* stroke = nullptr;
    const VertexArray* line = nullptr;
    double x = 0, y = 0;
    if (item->type == kOverlayCircle) {
        auto* c = static_cast<CSDKLayerDataModelCircle*>(item);
        c->dotted_stroke_location_x = WrapOverlayX(c->dotted_stroke_location_x, status.centerX);
        x = c->dotted_stroke_location_x + c->radius;
        y = c->dotted_stroke_location_y;
        stroke = &c->stroke;
        line = &c->outline_points;
    } else if (item->type == kOverlayPolygon) {
        auto* p = static_cast<CSDKLayerDataModelPolygon*>(item);
        p->dotted_stroke_location_x = WrapOverlayX(p->dotted_stroke_location_x, status.centerX);
        x = p->dotted_stroke_location_x;
        y = p->dotted_stroke_location_y;
        stroke = &p->stroke;
        line = &p->points;
    } else {
        return;
    }
    render->setRenderStatus(m_textureStates);
    ImageTextrueRes* res = GraphicTexture(item, -1);
    if (!res) return;
    render->setTextureAndSampler(res->texture, OverlaySampler(*engine, eWrapRepeat, eWrapRepeat), 0);
    SetColour(*render, stroke->color.red, stroke->color.green, stroke->color.blue, stroke->color.alpha);
    const double s = OverlayScale(status);
    const float w = static_cast<float>(1.0 / s);
    OverlayWriteMatrix(*engine, *m_matrixUniforms, ShapeMatrix(x, y, status, w, true));
    render->setVertexUniformBuffer(m_matrixUniforms, 1);
    DrawRepeatLine(*engine, *render, *line, s * OverlayTextureHeight(*res), s * stroke->width);
}

void CSDKLayer::DrawOneArc(CSDKLayerDataModelArc* item, CMapStatus& status) {
    std::shared_ptr<RenderEngine> engine;
    std::shared_ptr<Render> render = DrawRender(engine);
    // Fewer than two points give the caps no direction: nothing is drawn.
    if (!item || !render || item->draw_points.GetSize() < 2 || item->key_points.GetSize() < 3) return;
    const double x = WrapOverlayX(item->center.x, status.centerX);
    const double shift = x - item->center.x;
    const CVRect view = OverlayViewRect(status);
    const CVRect bound = OverlayShiftRect(item->bound_rect, shift);
    if (!IsIntersect(&bound, &view)) return;
    render->setRenderStatus(m_colourStates);
    item->center.x = static_cast<float>(x);
    const float w = static_cast<float>(1.0 / OverlayScale(status));
    const float width = static_cast<float>(item->width / w);
    OverlayWriteMatrix(*engine, *m_matrixUniforms, ShapeMatrix(item->center.x, item->center.y, status, w, true));
    render->setVertexUniformBuffer(m_matrixUniforms, 1);
    SetColour(*render, item->color.red, item->color.green, item->color.blue, item->color.alpha);
    const CVArray<_VPointF3, _VPointF3&>& pts = item->draw_points;
    const int n = pts.GetSize();
    VertexArray strip;
    ZGLCreatePolyLineCropFixedList2(strip, pts.GetData(), static_cast<unsigned>(n), width, 0, 1);
    DrawStripBuffer(*engine, *render, strip);
    // Half-disc caps at the key points: a clockwise arc of more than half a
    // turn starts at the third.
    const bool reversed = item->segment_count > 180 && item->clockwise != 0;
    const _VPointF3& startKey = item->key_points[reversed ? 2 : 0];
    const _VPointF3& endKey = item->key_points[reversed ? 0 : 2];
    struct Cap {
        _VPointF3 a, b, key;
    } caps[2] = {{pts[0], pts[1], startKey}, {pts[n - 1], pts[n - 2], endKey}};
    for (const Cap& cap : caps) {
        VertexArray hat;
        CreateRoundHatPoints(hat, cap.a, cap.b, width);
        if (hat.GetSize() == 0) continue;
        OverlayWriteMatrix(*engine, *m_matrixUniforms, ShapeMatrix(cap.key.x + shift, cap.key.y, status, w, true));
        OverlayVertices(*engine, *render, hat.GetData(), ShapeBytes(hat));
        render->setVertexUniformBuffer(m_matrixUniforms, 1);
        render->drawPrimitves(ePrimitiveTriangleStrip, 0, hat.GetSize());
    }
}

void CSDKLayer::DrawOneDottedArc(CSDKLayerDataModelArc* item, CMapStatus& status) {
    std::shared_ptr<RenderEngine> engine;
    std::shared_ptr<Render> render = DrawRender(engine);
    if (!item || !render || item->draw_points.GetSize() < 2) return;
    render->setRenderStatus(m_textureStates);
    ImageTextrueRes* res = GraphicTexture(item, -1);
    if (!res) return;
    render->setTextureAndSampler(res->texture, OverlaySampler(*engine, eWrapClampToEdge, eWrapRepeat), 0);
    item->center.x = static_cast<float>(WrapOverlayX(item->center.x, status.centerX));
    const double s = OverlayScale(status);
    const float w = static_cast<float>(1.0 / s);
    const double x = static_cast<double>(OverlayTrunc(item->draw_points[0].x)) + item->center.x;
    OverlayWriteMatrix(*engine, *m_matrixUniforms, ShapeMatrix(x, item->location_y, status, w, true));
    render->setVertexUniformBuffer(m_matrixUniforms, 1);
    SetColour(*render, item->color.red, item->color.green, item->color.blue, item->color.alpha);
    DrawRepeatLine(*engine, *render, item->draw_points, s * OverlayTextureHeight(*res), s * item->width);
}

}  // namespace _tavmo_framework
