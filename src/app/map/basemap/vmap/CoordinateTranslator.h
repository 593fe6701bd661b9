// CoordinateTranslator: projects world points of one frozen map status to
// screen pixels (origin top-left, y down) and back, through a private clone
// of a render camera, so that many points can be projected for that status
// while the engine's own camera keeps moving.
//
// Units: world points in whole map units (the status centre's unit); the
// X100 form takes hundredths. Screen points in pixels.
// Threads: one thread at a time per object; translators share nothing, so
// several may project on different threads at once.
#pragma once

#include <memory>
#include <vector>

#include "app/map/basemap/vmap/MapStatus.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_vi {
class RenderCamera;
class RenderEngine;
}  // namespace _tavmo_vi

class CoordinateTranslator {
public:
    using ScreenPoints = std::vector<_VPointF2, VSTLAllocator<_VPointF2>>;
    using WorldPoints = std::vector<_VPointF3, VSTLAllocator<_VPointF3>>;

    // Takes the engine's current camera; an empty engine leaves the
    // translator without a camera (every projection then answers 0).
    CoordinateTranslator(const CMapStatus& status, std::shared_ptr<_tavmo_vi::RenderEngine> engine);
    CoordinateTranslator(const CMapStatus& status, std::shared_ptr<_tavmo_vi::RenderCamera> camera);

    // Replaces the private camera by a clone of camera set up for the
    // status; an empty camera changes nothing.
    void SetupCamera(std::shared_ptr<_tavmo_vi::RenderCamera> camera);

    // Point i is in[i] + origin, relative to nothing (whole world units).
    // 1 when every point projected (also for count <= 0); 0 without a camera
    // or at the first point that does not project (earlier outputs written).
    int WorldToScreen(_VPointF2* out, const _VPointF3* in, int count, _VPointF3 origin);
    int WorldToScreen(_VPointF2* out, const _VPointF3* in, int count);
    int WorldToScreen(_VPointF2& out, const _VPointF3& in);
    int WorldToScreen(ScreenPoints& out, const WorldPoints& in, _VPointF3 origin);
    int WorldToScreen(ScreenPoints& out, const WorldPoints& in);
    int WorldToScreen(ScreenPoints& out, const _VPointF3* in, int count, _VPointF3 origin);
    // in is in hundredths of a world unit.
    int WorldX100ToScreen(_VPointF2& out, const _VPoint3& in);

    // out[i] = world point under in[i] minus origin (z = -origin.z).
    int ScreenToWorld(_VPointF3* out, const _VPointF2* in, int count, _VPointF3 origin);
    int ScreenToWorld(_VPointF3* out, const _VPointF2* in, int count);
    int ScreenToWorld(_VPointF3& out, const _VPointF2& in);
    int ScreenToWorld(WorldPoints& out, const ScreenPoints& in, _VPointF3 origin);
    int ScreenToWorld(WorldPoints& out, const ScreenPoints& in);

    bool HasCamera() const { return m_camera != nullptr; }
    // The camera set up for the status (null without one).
    const std::shared_ptr<_tavmo_vi::RenderCamera>& Camera() const { return m_camera; }
    const CMapStatus& Status() const { return m_status; }

private:
    CMapStatus m_status;
    std::shared_ptr<_tavmo_vi::RenderCamera> m_camera;
};
