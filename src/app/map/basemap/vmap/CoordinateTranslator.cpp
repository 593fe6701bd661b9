#include "app/map/basemap/vmap/CoordinateTranslator.h"

#include <cmath>

#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"

using _tavmo_vi::RenderCamera;
using _tavmo_vi::RenderEngine;

namespace {
constexpr _VPointF3 kNoOrigin{0.0f, 0.0f, 0.0f};
}

CoordinateTranslator::CoordinateTranslator(const CMapStatus& status, std::shared_ptr<RenderEngine> engine)
    : m_status(status) {
    if (engine) SetupCamera(engine->m_camera);
}

CoordinateTranslator::CoordinateTranslator(const CMapStatus& status, std::shared_ptr<RenderCamera> camera)
    : m_status(status) {
    SetupCamera(std::move(camera));
}

void CoordinateTranslator::SetupCamera(std::shared_ptr<RenderCamera> camera) {
    if (!camera) return;
    std::shared_ptr<RenderCamera> clone = camera->clone();
    if (!clone) return;
    const float s = clone->getDpiScale() > 0.0f ? clone->getDpiScale() : 1.0f;
    const _VPointF2 offset{m_status.xOffset / s, m_status.yOffset / s};
    const _VPointF2 screenOffset{m_status.screenOffsetX / s, m_status.screenOffsetY / s};
    const float power = static_cast<float>(std::pow(2.0, static_cast<double>(18.0f - m_status.level)));
    clone->setCameraParams(offset, m_status.overlooking, m_status.rotation, 1.0f / power, m_status.bfpp != 0,
                           screenOffset);
    m_camera = std::move(clone);
}

int CoordinateTranslator::WorldToScreen(_VPointF2* out, const _VPointF3* in, int count, _VPointF3 origin) {
    if (!m_camera) return 0;
    if (count <= 0) return 1;
    if (!out || !in) return 0;
    const double cx = m_status.centerX, cy = m_status.centerY;
    for (int i = 0; i < count; ++i) {
        const float x = static_cast<float>(static_cast<double>(origin.x) - cx + in[i].x);
        const float y = static_cast<float>(static_cast<double>(origin.y) - cy + in[i].y);
        const float z = origin.z + in[i].z;
        float sx = 0.0f, sy = 0.0f;
        if (!m_camera->world2Screen(x, y, z, sx, sy)) return 0;
        out[i] = _VPointF2{sx, sy};
    }
    return 1;
}

int CoordinateTranslator::WorldToScreen(_VPointF2* out, const _VPointF3* in, int count) {
    return WorldToScreen(out, in, count, kNoOrigin);
}

int CoordinateTranslator::WorldToScreen(_VPointF2& out, const _VPointF3& in) {
    return WorldToScreen(&out, &in, 1, kNoOrigin);
}

int CoordinateTranslator::WorldToScreen(ScreenPoints& out, const WorldPoints& in, _VPointF3 origin) {
    out.assign(in.size(), _VPointF2{0.0f, 0.0f});
    return WorldToScreen(out.data(), in.data(), static_cast<int>(in.size()), origin);
}

int CoordinateTranslator::WorldToScreen(ScreenPoints& out, const WorldPoints& in) {
    return WorldToScreen(out, in, kNoOrigin);
}

int CoordinateTranslator::WorldToScreen(ScreenPoints& out, const _VPointF3* in, int count, _VPointF3 origin) {
    out.assign(count > 0 ? static_cast<size_t>(count) : 0u, _VPointF2{0.0f, 0.0f});
    return WorldToScreen(out.data(), in, count, origin);
}

int CoordinateTranslator::WorldX100ToScreen(_VPointF2& out, const _VPoint3& in) {
    // The large centre stays in the origin (double sums inside), the small
    // remainder keeps hundredths through the float camera maths.
    const _VPointF3 o{static_cast<float>(m_status.centerX), static_cast<float>(m_status.centerY),
                      static_cast<float>(m_status.centerZ)};
    const _VPointF3 r{static_cast<float>(in.x / 100.0 - o.x), static_cast<float>(in.y / 100.0 - o.y),
                      static_cast<float>(in.z / 100.0 - o.z)};
    return WorldToScreen(&out, &r, 1, o);
}

int CoordinateTranslator::ScreenToWorld(_VPointF3* out, const _VPointF2* in, int count, _VPointF3 origin) {
    if (!m_camera) return 0;
    if (count <= 0) return 1;
    if (!out || !in) return 0;
    for (int i = 0; i < count; ++i) {
        double wx = 0.0, wy = 0.0;
        if (!m_camera->screen2World(static_cast<int>(in[i].x), static_cast<int>(in[i].y), wx, wy)) return 0;
        out[i] = _VPointF3{static_cast<float>(wx + m_status.centerX - origin.x),
                           static_cast<float>(wy + m_status.centerY - origin.y), -origin.z};
    }
    return 1;
}

int CoordinateTranslator::ScreenToWorld(_VPointF3* out, const _VPointF2* in, int count) {
    return ScreenToWorld(out, in, count, kNoOrigin);
}

int CoordinateTranslator::ScreenToWorld(_VPointF3& out, const _VPointF2& in) {
    return ScreenToWorld(&out, &in, 1, kNoOrigin);
}

int CoordinateTranslator::ScreenToWorld(WorldPoints& out, const ScreenPoints& in, _VPointF3 origin) {
    out.assign(in.size(), _VPointF3{0.0f, 0.0f, 0.0f});
    return ScreenToWorld(out.data(), in.data(), static_cast<int>(in.size()), origin);
}

int CoordinateTranslator::ScreenToWorld(WorldPoints& out, const ScreenPoints& in) {
    return ScreenToWorld(out, in, kNoOrigin);
}
