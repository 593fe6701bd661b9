// Route drawing of the car navigation layer: the routes of a data buffer as
// textured strips, one draw call per style run, over the covered stretch's
// vertex buffers.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationDrawUniforms.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/vsi/VMonitor.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;
using carnavi_draw::WriteColour;
using carnavi_draw::WriteMatrix;

namespace {

// One line of the process for the first inconsistent selected route.
std::atomic<bool> g_routeFaultLogged{false};

bool FirstRouteFault() { return !g_routeFaultLogged.exchange(true); }

// The view rectangle of the status, grown by a tenth on each side and moved
// by minus origin (y-up).
CVRect RouteViewRect(const CMapStatus& status, const _VPointF3& origin) {
    double left = status.geoBound[0].x, right = left, top = status.geoBound[0].y, bottom = top;
    for (const CVPoint& p : status.geoBound) {
        left = std::fmin(left, p.x), right = std::fmax(right, p.x);
        top = std::fmax(top, p.y), bottom = std::fmin(bottom, p.y);
    }
    const double gx = static_cast<int>((right - left) / 10.0), gy = static_cast<int>((top - bottom) / 10.0);
    const double ox = static_cast<int>(origin.x), oy = static_cast<int>(origin.y);
    auto clamp = [](double v) { return static_cast<int>(std::fmax(-2147483647.0, std::fmin(2147483647.0, v))); };
    return CVRect(clamp(left - gx - ox), clamp(top + gy - oy), clamp(right + gx - ox), clamp(bottom - gy - oy));
}

// Closed rectangles meet (edges included): the box of a straight horizontal
// or vertical segment has no area and still lies in the view.
bool RectsMeet(const CVRect& a, const CVRect& b) {
    const int ay0 = std::min(a.top, a.bottom), ay1 = std::max(a.top, a.bottom);
    const int by0 = std::min(b.top, b.bottom), by1 = std::max(b.top, b.bottom);
    return std::min(a.left, a.right) <= std::max(b.left, b.right) && std::min(b.left, b.right) <= std::max(a.left, a.right) &&
           ay0 <= by1 && by0 <= ay1;
}

// v truncated to int; false for NaN or a value outside int.
bool TruncatedInt(float v, int* out) {
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

bool CZCarNavigationLayer::RouteFaultLogged() { return g_routeFaultLogged.load(); }

void CZCarNavigationLayer::DrawRoute(CZCarNavigationData* data, CMapStatus& status, int selectedPass,
                                     const std::vector<int>& types) {
    const int mode = status.naviStatus.naviState();
    if (!data || m_preOrder || mode == 3) return;
    const int n = static_cast<int>(data->routes.size());
    int selected = data->currentRouteIndex;
    if (mode == 1 && data->highlightRouteIndex != -1) selected = data->highlightRouteIndex;
    if (selected < 0 || selected >= n) selected = 0;
    if (!RunRouteAnimation(status, n, selected)) return;
    for (int i = 0; i < n; ++i) {
        if ((i == selected) != (selectedPass == 1)) continue;
        VVector<int> indices;
        if (mode != 5 && !m_carFree.load(std::memory_order_acquire)) indices = ShapeIndices(i);
        const float progress =
            i < static_cast<int>(m_routeAnimationProgress.size()) ? m_routeAnimationProgress[i] : 1.0f;
        DrawRouteNode(status, data->routes[i], i == selected ? 1 : 0, types);
        DrawRoute(status, data->routes[i], i == selected ? 1 : 0, indices, progress, types);
    }
}

void CZCarNavigationLayer::DrawRoute(CMapStatus& status, const std::shared_ptr<RouteData>& route, int selectedRoute,
                                     const VVector<int>& shapeIndices, float animationProgress,
                                     const std::vector<int>& types) {
    if (!route) {
        if (selectedRoute && FirstRouteFault()) CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Navi", "route is NULL");
        return;
    }
    const int count = static_cast<int>(route->shapes.size());
    if (count <= 1) {
        if (selectedRoute && FirstRouteFault())
            CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Navi", "route->shapes.size() = %d", count);
        return;
    }
    if (route->normals.size() != route->shapes.size()) {
        if (selectedRoute && FirstRouteFault())
            CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Navi", "route->shapes.size()(%d) != route->normals.size()(%d)",
                              count, static_cast<int>(route->normals.size()));
        return;
    }
    if (route->styles.size() != route->shapes.size()) {
        if (selectedRoute && FirstRouteFault())
            CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Navi", "route->shapes.size()(%d) != route->styles.size()(%d)",
                              count, static_cast<int>(route->styles.size()));
        return;
    }
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->getRender() || !m_renderReady) return;
    Render& render = *engine->getRender();
    RouteData& r = *route;
    // Visible stretch: segment rect k + 1 joins vertices k and k + 1.
    const CVRect view = RouteViewRect(status, r.origin);
    const int rects = static_cast<int>(r.segmentRects.size());
    int first = -1, last = -1;
    for (int k = 0; k + 1 < rects && k + 1 < count; ++k)
        if (RectsMeet(r.segmentRects[k + 1], view)) {
            first = k;
            break;
        }
    if (first < 0) return;
    for (int k = std::min(rects, count) - 1; k > first; --k)
        if (RectsMeet(r.segmentRects[k], view)) {
            last = k;
            break;
        }
    if (last < 0) return;
    const int tableKey = RouteTableKey(status, selectedRoute);
    const double s = std::pow(2.0, 18.0 - status.level);
    if (!r.positionBuffer || std::fabs(r.bufferLevel - status.level) > 0.0001f || r.bufferFirst > first ||
        r.bufferLast < last)
        if (!BuildRouteBuffers(status, r, first, last)) return;
    ProjectPassPoint(shapeIndices, route);
    if (AnimationRunning()) InterpolateAnimationPoint(status, route, animationProgress);

    RenderMatrix& model = m_model;
    model.loadIdentity();
    model.setScalef(static_cast<float>(1.0 / s), static_cast<float>(1.0 / s), static_cast<float>(1.0 / s));
    model.setTranslatef(static_cast<float>(r.origin.x - status.centerX), static_cast<float>(r.origin.y - status.centerY),
                        r.origin.z);
    WriteMatrix(*engine, *m_mvpUniform, model);

    const int n = static_cast<int>(r.positionBuffer->getBufferLength() / 12);
    const int limit = 2 * (r.bufferLast - r.passedIndex) + 2;
    const bool animating = AnimationRunning() != 0;
    const int preFinish = m_preFinish.load();
    auto styleAt = [&](int j) {
        int style = r.bufferStyles[j];
        if (j >= limit && !shapeIndices.empty()) style = Unhighlight(style);
        if (preFinish && style != 1042) style = 0;
        return style;
    };
    for (int type : types) {
        RenderStates st = m_states[type == 1 ? kRouteVisible : (type == 2 ? kRouteHidden : kRoutePlain)];
        if (type == 1 || type == 2) {
            st.polygonOffsetFactor = m_xrayOffsetFactor.load();
            st.polygonOffsetUnits = m_xrayOffsetUnits.load();
        }
        WriteColour(*m_colourUniform, type == 2 ? m_xrayAlpha.load() : 1.0f);
        render.setRenderStatus(st);
        render.setStencilReferenceValue(0x40);
        render.setVertexBuffer(r.positionBuffer, 0);
        render.setVertexBuffer(r.texCoordBuffer, 1);
        render.setVertexUniformBuffer(m_mvpUniform, 2);
        render.setFragmentUniformBuffer(m_colourUniform, 0);
        int start = 0, j = 2;
        while (j < n) {
            if (animating && j < limit) {
                j += 2;
                start = j - 2;
                continue;
            }
            const int style = styleAt(j);
            while (j < n && styleAt(j) == style && j - start <= kMaxRunVertices - 1) j += 2;
            ImageTextrueRes* res = m_texCache.get(MapRouteStyle(tableKey, style));
            if (res && res->texture) {
                render.setTextureAndSampler(res->texture, m_routeSampler, 0);
                render.drawPrimitves(ePrimitiveTriangleStrip, start, j - start);
            }
            start = j - 2;
        }
    }
}

void CZCarNavigationLayer::DrawRouteNode(CMapStatus& status, const std::shared_ptr<RouteData>& route, int selectedRoute,
                                         const std::vector<int>& types) {
    if (!route || route->shapes.size() <= 1 || m_preFinish.load() || route->nodes.empty()) return;
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->getRender() || !m_renderReady || !engine->m_camera) return;
    Render& render = *engine->getRender();
    const RouteData& r = *route;
    auto* pos = static_cast<float*>(m_nodePositions->getBufferData());
    auto* tex = static_cast<float*>(m_nodeTexCoords->getBufferData());
    if (!pos || !tex) return;
    const CVRect view = RouteViewRect(status, r.origin);
    const double s = std::pow(2.0, 18.0 - status.level);
    for (int type : types) {
        RenderStates st = m_states[type == 1 ? kNodeVisible : (type == 2 ? kNodeHidden : kNodePlain)];
        PositionTexturePureColorAlphaTest_Frag_Uniforms frag{};
        ColorHelper::FillColorArray(frag.u_color, 1.0f, 1.0f, 1.0f, 1.0f);
        frag.u_alphaRef = 0.95f;
        if (type == 1 || type == 2) {
            st.polygonOffsetFactor = m_xrayOffsetFactor.load();
            st.polygonOffsetUnits = m_xrayOffsetUnits.load();
        }
        if (type == 2) {
            const float alpha = m_xrayAlpha.load();
            ColorHelper::FillColorArray(frag.u_color, 1.0f, 1.0f, 1.0f, alpha);
            frag.u_alphaRef = 0.95f * alpha;
        }
        m_nodeUniform->updateUniforms(&frag);
        m_nodeUniform->syncUniformData();
        render.setRenderStatus(st);
        render.setStencilReferenceValue(0x40);
        for (const RouteNodeStyle& node : r.nodes) {
            _VPoint at{0, 0};
            if (!TruncatedInt(node.position.x, &at.x) || !TruncatedInt(node.position.y, &at.y) || !PointInRect(view, at))
                continue;
            ImageTextrueRes* res = m_texCache.get(selectedRoute ? MapNodeStyle(node.style) : node.style);
            if (!res || !res->texture || res->textureWidth == 0 || res->textureHeight == 0) continue;
            const float w = static_cast<float>(res->width), h = static_cast<float>(res->height);
            const float u = w / static_cast<float>(res->textureWidth), v = h / static_cast<float>(res->textureHeight);
            const float corners[12] = {-w / 2, -h / 2, 0.0f, -w / 2, h / 2, 0.0f, w / 2, -h / 2, 0.0f, w / 2, h / 2, 0.0f};
            const float coords[8] = {0.0f, v, 0.0f, 0.0f, u, v, u, 0.0f};
            std::copy(corners, corners + 12, pos);
            std::copy(coords, coords + 8, tex);
            RenderMatrix& model = m_model;
            model.loadIdentity();
            model.setTranslatef(static_cast<float>((node.position.x + r.origin.x - status.centerX) / s),
                                static_cast<float>((node.position.y + r.origin.y - status.centerY) / s),
                                static_cast<float>((node.position.z + r.origin.z) / s));
            model.setRotatef(-status.rotation, 0.0f, 0.0f, 1.0f);
            model.setRotatef(-status.overlooking, 1.0f, 0.0f, 0.0f);
            WriteMatrix(*engine, *m_mvpUniform, model);
            render.setVertexBuffer(m_nodePositions, 0);
            render.setVertexBuffer(m_nodeTexCoords, 1);
            render.setVertexUniformBuffer(m_mvpUniform, 2);
            render.setFragmentUniformBuffer(m_nodeUniform, 0);
            render.setTextureAndSampler(res->texture, m_nodeSampler, 0);
            render.drawPrimitves(ePrimitiveTriangleStrip, 0, 4);
        }
    }
}
