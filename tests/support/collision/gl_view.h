// A 1080 x 1920 GL surface with the OpenGL ES engine on it, and map statuses
// for that view (geographic bound from the view's corners).
#pragma once


#include <algorithm>
#include <memory>
#include <string>

#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "host/GlSurface.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"

namespace collision_oracle {

struct GlView {
    static constexpr int kWidth = 1080;
    static constexpr int kHeight = 1920;

    // False (with a reason) when no GL context could be made.
    bool Open(std::string* error) {
        if (!surface.Create(kWidth, kHeight, error)) return false;
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kWidth, kHeight);
        return engine != nullptr;
    }

    // A status centred on (cx, cy) whole world units; geoBound spans the
    // screen corners that unproject.
    CMapStatus Status(double cx, double cy, float level, float tilt = 0.0f, float rotation = 0.0f) const {
        CMapStatus s;
        s.centerX = cx;
        s.centerY = cy;
        s.level = level;
        s.overlooking = tilt;
        s.rotation = rotation;
        s.screenRect = CVRect(0, 0, kWidth, kHeight);
        CoordinateTranslator t(s, engine);
        const _VPointF2 corners[4] = {{0, kHeight - 1.0f}, {0, 0}, {kWidth - 1.0f, 0}, {kWidth - 1.0f, kHeight - 1.0f}};
        const _VPointF3 origin{static_cast<float>(cx), static_cast<float>(cy), 0.0f};
        for (int i = 0; i < 4; ++i) {
            _VPointF3 w{0, 0, 0};
            if (t.ScreenToWorld(&w, &corners[i], 1, origin))
                s.geoBound[i] = CVPoint(static_cast<int>(w.x + origin.x), static_cast<int>(w.y + origin.y));
            else
                s.geoBound[i] = CVPoint(static_cast<int>(cx), static_cast<int>(cy));
        }
        return s;
    }

    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
};

}  // namespace collision_oracle
