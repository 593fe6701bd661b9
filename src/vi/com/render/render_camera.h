// The view of one map view: view size, tilt, rotation, roll, scales, offsets and
// field of view; derives the model-view and projection matrices and converts
// between world (map units relative to the view centre) and screen pixels
// (y growing downwards).
//
// Threads: one thread at a time per object, except the pixel scale, which
// any thread may set, and the stamp, which any thread may read.
#pragma once

#include <atomic>
#include <memory>

#include "vi/com/render/render_math.h"
#include "vi/com/render/render_matrix.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_vi {

class RenderCamera {
public:
    explicit RenderCamera(ProjectionType type);

    // Stores a new view size and recomputes the projection when it changed.
    void setCameraViewSize(int width, int height);

    // The full form: view size and alternative-projection flag, then centre
    // offset (projection recomputed when either changed), then offset, tilt
    // (about X), rotation (about Z) and level scale (model-view recomputed).
    void setCameraParams(const _VPointF2& offset, int width, int height, float tilt, float rotation, float levelScale,
                         bool altProjection, const _VPointF2& centreOffset);
    void setCameraParams(const _VPointF2& offset, int width, int height, float tilt, float rotation, float levelScale,
                         bool altProjection);
    // Without the view size; the flag is not used.
    void setCameraParams(const _VPointF2& offset, float tilt, float rotation, float levelScale, bool altProjection,
                         const _VPointF2& centreOffset);
    void setCameraParams(const _VPointF2& offset, float tilt, float rotation, float levelScale, bool altProjection);

    void setFov(float degrees);
    void setCameraRoll(float degrees);

    // Screen density factor (the pixel scale); stored only, used by the next recomputation.
    void setDpiScale(float scale) {
        m_pixelScale = scale;
        touch();
    }
    float getDpiScale() const { return m_pixelScale; }

    // Names the camera's content: a process-wide unique number, new after
    // every setter; a copy takes its original's. Equal stamps mean equal
    // content, so a reader on another thread may keep a copy and take it
    // again only when the stamp moved.
    unsigned long long stamp() const { return m_stamp.value.load(std::memory_order_acquire); }

    // A value that host threads may set while the GL thread reads it; copies
    // take its value.
    template <class T>
    struct Shared {
        Shared(T v) : value(v) {}
        Shared(const Shared& o) : value(o.value.load(std::memory_order_relaxed)) {}
        Shared& operator=(const Shared& o) {
            value.store(o.value.load(std::memory_order_relaxed), std::memory_order_relaxed);
            return *this;
        }
        Shared& operator=(T v) {
            value.store(v, std::memory_order_relaxed);
            return *this;
        }
        operator T() const { return value.load(std::memory_order_relaxed); }
        std::atomic<T> value;
    };
    using SharedFloat = Shared<float>;
    // The 2D (projection) scale k, recomputed with the projection.
    float getProjectionScale() const { return m_2dScale; }

    const float* getProjectionMatrix() const { return m_projection; }
    const float* getModelViewMatrix() const { return m_modelView; }
    const float* getViewMatrix() const { return m_view; }
    const int* getViewport() const { return m_viewport; }

    // out = V * model.top
    void getModelViewMatrix(const RenderMatrix& model, float* out) const;
    // out = P * V * model.top
    void getMVPMatrix(const RenderMatrix& model, float* out) const;
    // out = P * model.top (model in eye space, see getBillBoardMatrix)
    void getBillBoardMVPMatrix(const RenderMatrix& model, float* out) const;
    // out = P * T * model.top, T the screen-plane transform: model units are pixels
    // from the view centre, y upwards.
    void get2DMVPMatrix(const RenderMatrix& model, float* out) const;
    // MV translated to (x, y, z) with its rotation and level scale replaced by k * s.
    void getBillBoardMatrix(float* out, float x, float y, float z) const;

    // Size ratio of screen-sized things at the point's screen row for a tilt angle.
    float get2DScale(const _VPoint& point, float angle) const;
    // Whether get2DScale takes angle for no tilt: 1 on every row.
    static bool isFlatAngle(float angle) { return angle > -1e-5f && angle < 1e-5f; }
    // Screen row offset of the horizon for a tilt angle.
    float getOffsetByOverlooking(float angle) const;

    bool world2Screen(float x, float y, float z, float& sx, float& sy) const;
    bool world2ScreenForWalkAR(float x, float y, float z, float& sx, float& sy) const;
    bool screen2World(int sx, int sy, double& x, double& y) const;

    // Batches; origin is subtracted from world points before projection or added
    // to unprojected points.
    bool screen2WorldEx(_VDPoint3* out, const _VPoint* in, int count, const _VDPoint3& origin) const;
    bool world2ScreenEx(_VPoint* out, const _VPointF3* in, int count, const _VDPoint3& origin) const;
    bool world2ScreenEx(_VPoint* out, const _VPoint3* in, int count, const _VDPoint3& origin) const;
    // Projects the run of projectable points that starts at the first one; count
    // becomes the number written.
    bool world2ScreenArcEx(_VPoint* out, const _VPoint3* in, int& count, const _VDPoint3& origin) const;

    // An independent copy with every field.
    std::shared_ptr<RenderCamera> clone() const;

    // Read access for the controller and tests.
    ProjectionType getProjectionType() const { return m_type; }
    bool isAltProjection() const { return m_altProjection; }
    float getTilt() const { return m_tilt; }
    float getRotation() const { return m_rotation; }
    float getRoll() const { return m_roll; }
    float getFov() const { return m_fov; }
    int getViewWidth() const { return m_viewWidth; }
    int getViewHeight() const { return m_viewHeight; }
    float getLevelScale() const { return m_levelScale; }
    _VPointF2 getOffset() const { return {m_offsetX, m_offsetY}; }
    _VPointF2 getCentreOffset() const { return {m_centreOffsetX, m_centreOffsetY}; }
    float getDepthTranslation() const { return m_depthTranslation; }
    float getCameraDistance() const { return m_distance; }
    float getLeft() const { return m_left; }
    float getRight() const { return m_right; }
    float getBottom() const { return m_bottom; }
    float getTop() const { return m_top; }
    float getNear() const { return m_near; }
    float getFar() const { return m_far; }

private:
    void setViewport(int width, int height);
    void updateProjectionMatrix();
    void updateModelViewMatrix();
    bool projectRelative(double x, double y, double z, const _VDPoint3& origin, _VPoint& out) const;
    // A new stamp, published after the change it names.
    void touch();

    int m_viewport[4] = {0, 0, 0, 0};
    float m_modelView[16];
    float m_projection[16] = {};
    bool m_altProjection = false;
    float m_tilt = 0.0f;
    float m_rotation = 0.0f;
    float m_roll = 0.0f;
    int m_viewWidth = 0;
    int m_viewHeight = 0;
    float m_levelScale = 0.0f;
    SharedFloat m_pixelScale{1.0f};  // set from host threads (SetDpiScale)
    float m_2dScale = 1.0f;
    float m_offsetX = 0.0f;
    float m_offsetY = 0.0f;
    float m_depthTranslation = 0.0f;
    ProjectionType m_type;
    float m_left = 0.0f;
    float m_right = 0.0f;
    float m_bottom = 0.0f;
    float m_top = 0.0f;
    float m_near = 0.0f;
    float m_far = 0.0f;
    float m_distance = 0.0f;
    float m_view[16];
    float m_fov = 9.0f;
    float m_centreOffsetX = 0.0f;
    float m_centreOffsetY = 0.0f;
    Shared<unsigned long long> m_stamp{0};
};

}  // namespace _tavmo_vi
