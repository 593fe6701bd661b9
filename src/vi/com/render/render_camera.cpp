#include "vi/com/render/render_camera.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace _tavmo_vi {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;
// Pixels per unit of the near-plane frustum.
constexpr double kFrustumUnit = 650.0;
constexpr double kFarRatio = 0.7002076227618028;
constexpr float kAltFar = 32767.0f;

// Truncation toward zero that saturates instead of overflowing (far points
// near the horizon can land millions of pixels off screen).
int truncToInt(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return INT_MAX;
    if (v < -2147483648.0f) return INT_MIN;
    return static_cast<int>(v);
}

void buildCameraMatrix(float* m, float depth, float ks, float offX, float offY, const float* levelScale, float roll,
                       float tilt, float rotation) {
    mtxLoadIdentity(m);
    mtxTranslateApply(m, 0.0f, 0.0f, depth);
    mtxScaleApply(m, ks, ks, ks);
    mtxTranslateApply(m, offX, offY, 0.0f);
    if (levelScale != nullptr) mtxScaleApply(m, *levelScale, *levelScale, *levelScale);
    mtxRotateApply(m, roll, 0.0f, 0.0f, 1.0f);
    mtxRotateApply(m, tilt, 1.0f, 0.0f, 0.0f);
    mtxRotateApply(m, rotation, 0.0f, 0.0f, 1.0f);
}

std::atomic<unsigned long long> g_cameraStamps{0};

}  // namespace

RenderCamera::RenderCamera(ProjectionType type) : m_type(type) {
    mtxLoadIdentity(m_modelView);
    mtxLoadIdentity(m_view);
    touch();
}

void RenderCamera::touch() {
    m_stamp.value.store(g_cameraStamps.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
}

void RenderCamera::setViewport(int width, int height) {
    m_viewport[0] = 0;
    m_viewport[1] = 0;
    m_viewport[2] = width;
    m_viewport[3] = height;
}

void RenderCamera::setCameraViewSize(int width, int height) {
    if (width == m_viewWidth && height == m_viewHeight) return;
    m_viewWidth = width;
    m_viewHeight = height;
    setViewport(width, height);
    updateProjectionMatrix();
    touch();
}

void RenderCamera::setCameraParams(const _VPointF2& offset, int width, int height, float tilt, float rotation,
                                   float levelScale, bool altProjection, const _VPointF2& centreOffset) {
    if (width != m_viewWidth || height != m_viewHeight || altProjection != m_altProjection) {
        m_viewWidth = width;
        m_viewHeight = height;
        m_altProjection = altProjection;
        setViewport(width, height);
        updateProjectionMatrix();
    }
    setCameraParams(offset, tilt, rotation, levelScale, altProjection, centreOffset);
}

void RenderCamera::setCameraParams(const _VPointF2& offset, int width, int height, float tilt, float rotation,
                                   float levelScale, bool altProjection) {
    setCameraParams(offset, width, height, tilt, rotation, levelScale, altProjection, _VPointF2{0.0f, 0.0f});
}

void RenderCamera::setCameraParams(const _VPointF2& offset, float tilt, float rotation, float levelScale,
                                   bool /*altProjection*/, const _VPointF2& centreOffset) {
    // != so that a NaN always counts as a change.
    if (centreOffset.x != m_centreOffsetX || centreOffset.y != m_centreOffsetY) {
        m_centreOffsetX = centreOffset.x;
        m_centreOffsetY = centreOffset.y;
        updateProjectionMatrix();
    }
    m_offsetX = offset.x;
    m_offsetY = offset.y;
    m_tilt = tilt;
    m_rotation = rotation;
    m_levelScale = levelScale;
    updateModelViewMatrix();
    touch();
}

void RenderCamera::setCameraParams(const _VPointF2& offset, float tilt, float rotation, float levelScale,
                                   bool altProjection) {
    setCameraParams(offset, tilt, rotation, levelScale, altProjection, _VPointF2{0.0f, 0.0f});
}

void RenderCamera::setFov(float degrees) {
    if (degrees == m_fov) return;
    m_fov = degrees;
    updateProjectionMatrix();
    touch();
}

void RenderCamera::setCameraRoll(float degrees) {
    m_roll = degrees;
    updateModelViewMatrix();
    touch();
}

void RenderCamera::updateProjectionMatrix() {
    if (m_viewWidth == 0 || m_viewHeight == 0) return;
    const double w = m_viewWidth, h = m_viewHeight, s = m_pixelScale;
    if (!m_altProjection) {
        const double cx = m_centreOffsetX, cy = m_centreOffsetY;
        m_left = static_cast<float>(-(w / 2.0 + cx * s) / kFrustumUnit);
        m_right = static_cast<float>((w / 2.0 - cx * s) / kFrustumUnit);
        m_bottom = static_cast<float>(-(h / 2.0 + cy * s) / kFrustumUnit);
        m_top = static_cast<float>((h / 2.0 - cy * s) / kFrustumUnit);
        // cot(fov / 2) * right
        const double halfAngle = (static_cast<double>(3.1415927f) - m_fov * kDegToRad) * 0.5;
        m_near = static_cast<float>(std::tan(halfAngle) * m_right);
        m_distance = static_cast<float>(kFrustumUnit * (m_top + m_near));
        m_depthTranslation = -m_distance;
        m_2dScale = (m_top + m_near) / m_near;
        const double t = m_near * kFarRatio;
        m_far = static_cast<float>(2.0 * m_distance * t / (t - m_top));
    } else {
        m_left = static_cast<float>(-w / 1300.0);
        m_right = static_cast<float>(w / 1300.0);
        m_bottom = static_cast<float>(-h / 1300.0);
        m_top = static_cast<float>(h / 1300.0);
        // A field of view of 60 degrees times the current 2D scale.
        m_near = static_cast<float>(std::tan((kPi - (kPi / 3.0) * m_2dScale) * 0.5) * m_right);
        m_far = kAltFar;
        m_distance = 0.0f;
    }
    mtxLoadFrustum(m_projection, m_left, m_right, m_bottom, m_top, m_near, m_far, m_type);
}

void RenderCamera::updateModelViewMatrix() {
    const float ks = m_2dScale * m_pixelScale;
    buildCameraMatrix(m_modelView, m_depthTranslation, ks, m_offsetX, m_offsetY, &m_levelScale, m_roll, m_tilt,
                      m_rotation);
    buildCameraMatrix(m_view, m_depthTranslation, ks, m_offsetX, m_offsetY, nullptr, m_roll, m_tilt, m_rotation);
}

void RenderCamera::getModelViewMatrix(const RenderMatrix& model, float* out) const {
    mtxMultiply(out, m_view, model.getMatrix());
}

void RenderCamera::getMVPMatrix(const RenderMatrix& model, float* out) const {
    float mv[16];
    mtxMultiply(mv, m_view, model.getMatrix());
    mtxMultiply(out, m_projection, mv);
}

void RenderCamera::getBillBoardMVPMatrix(const RenderMatrix& model, float* out) const {
    mtxMultiply(out, m_projection, model.getMatrix());
}

void RenderCamera::get2DMVPMatrix(const RenderMatrix& model, float* out) const {
    const float k = m_2dScale, s = m_pixelScale;
    float t[16];
    mtxLoadIdentity(t);
    mtxTranslateApply(t, -m_centreOffsetX * s * k, -m_centreOffsetY * s * k, -m_distance);
    mtxScaleApply(t, k, k, k);
    float tm[16];
    mtxMultiply(tm, t, model.getMatrix());
    mtxMultiply(out, m_projection, tm);
}

void RenderCamera::getBillBoardMatrix(float* out, float x, float y, float z) const {
    std::memcpy(out, m_modelView, 16 * sizeof(float));
    mtxTranslateApply(out, x, y, z);
    const float ks = m_2dScale * m_pixelScale;
    out[0] = ks;
    out[1] = 0.0f;
    out[2] = 0.0f;
    out[4] = 0.0f;
    out[5] = ks;
    out[6] = 0.0f;
    out[8] = 0.0f;
    out[9] = 0.0f;
    out[10] = ks;
}

float RenderCamera::get2DScale(const _VPoint& point, float angle) const {
    if (isFlatAngle(angle)) return 1.0f;
    const float dy = static_cast<float>(point.y - m_viewport[3] / 2);
    const float t = static_cast<float>(std::tan(-angle * kDegToRad));
    return (dy * t * 2.0f + m_distance) / m_distance;
}

float RenderCamera::getOffsetByOverlooking(float angle) const {
    const double t = std::tan((90.0 + angle) * kDegToRad);
    return static_cast<float>(m_viewHeight / 2 -
                              (static_cast<double>(m_far) - m_distance) * t * m_near / m_far * kFrustumUnit);
}

bool RenderCamera::world2Screen(float x, float y, float z, float& sx, float& sy) const {
    float wx, wy, wz;
    if (!mtxProjectf(x, y, z, m_modelView, m_projection, m_viewport, &wx, &wy, &wz, m_type)) return false;
    sx = wx;
    sy = (m_type == eProjectionZeroToOneFlipY) ? wy : static_cast<float>(m_viewport[3]) - wy;
    return true;
}

bool RenderCamera::world2ScreenForWalkAR(float x, float y, float z, float& sx, float& sy) const {
    float wx, wy, wz;
    if (!mtxProjectfForback(x, y, z, m_modelView, m_projection, m_viewport, &wx, &wy, &wz, m_type)) return false;
    sx = wx;
    sy = (m_type == eProjectionZeroToOneFlipY) ? wy : static_cast<float>(m_viewport[3]) - wy;
    return true;
}

bool RenderCamera::screen2World(int sx, int sy, double& x, double& y) const {
    float ox, oy, oz;
    if (!mtxUnProjectf(static_cast<float>(sx), static_cast<float>(m_viewport[3] - sy), m_modelView, m_projection,
                       m_viewport, &ox, &oy, &oz, m_type)) {
        return false;
    }
    x = ox;
    y = oy;
    return true;
}

bool RenderCamera::screen2WorldEx(_VDPoint3* out, const _VPoint* in, int count, const _VDPoint3& origin) const {
    if (count <= 0) return true;
    if (out == nullptr || in == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        float ox, oy, oz;
        if (!mtxUnProjectf(static_cast<float>(in[i].x), static_cast<float>(m_viewport[3] - in[i].y), m_modelView,
                           m_projection, m_viewport, &ox, &oy, &oz, m_type)) {
            return false;
        }
        out[i].x = ox + origin.x;
        out[i].y = oy + origin.y;
        out[i].z = oz + origin.z;
    }
    return true;
}

bool RenderCamera::projectRelative(double x, double y, double z, const _VDPoint3& origin, _VPoint& out) const {
    float sx, sy;
    if (!world2Screen(static_cast<float>(x - origin.x), static_cast<float>(y - origin.y),
                      static_cast<float>(z - origin.z), sx, sy)) {
        return false;
    }
    out.x = truncToInt(sx);
    out.y = truncToInt(sy);
    return true;
}

bool RenderCamera::world2ScreenEx(_VPoint* out, const _VPointF3* in, int count, const _VDPoint3& origin) const {
    if (out == nullptr || in == nullptr || count == 0) return false;
    for (int i = 0; i < count; ++i) {
        if (!projectRelative(in[i].x, in[i].y, in[i].z, origin, out[i])) return false;
    }
    return true;
}

bool RenderCamera::world2ScreenEx(_VPoint* out, const _VPoint3* in, int count, const _VDPoint3& origin) const {
    if (out == nullptr || in == nullptr || count == 0) return false;
    for (int i = 0; i < count; ++i) {
        if (!projectRelative(in[i].x, in[i].y, in[i].z, origin, out[i])) return false;
    }
    return true;
}

bool RenderCamera::world2ScreenArcEx(_VPoint* out, const _VPoint3* in, int& count, const _VDPoint3& origin) const {
    if (count == 0 || out == nullptr || in == nullptr) return false;
    int written = 0;
    for (int i = 0; i < count; ++i) {
        if (projectRelative(in[i].x, in[i].y, in[i].z, origin, out[written])) {
            ++written;
        } else if (written > 0) {
            break;  // the first failure after a success ends the run
        }
    }
    if (written == 0) return false;
    count = written;
    return true;
}

std::shared_ptr<RenderCamera> RenderCamera::clone() const { return std::make_shared<RenderCamera>(*this); }

}  // namespace _tavmo_vi
