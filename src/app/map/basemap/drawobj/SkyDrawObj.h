// CSkyDrawObj: the sky above the horizon of a strongly tilted map, in screen
// space: a band of the sky picture along the top edge and, over it, a band
// of clouds. The height comes from the map controller's sky offset (0 while
// the map is not tilted far enough, and then nothing is drawn); the pictures
// are the controller's four sky textures, the night pair while the
// controller navigates and the status asks for night.
//
// The base-map tile layer owns one, with itself as layer and draw order
// 8100, and hands it to its second pass every frame. GL thread only; the
// band geometry is rewritten in place every frame, no lock is taken.
#pragma once

#include <memory>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_types.h"

class CVMapControl;

namespace _tavmo_framework {

class CSkyDrawObj : public CDrawObj {
public:
    // Slots of the controller's base textures.
    static constexpr int kDaySky = 5;
    static constexpr int kDayCloud = 6;
    static constexpr int kNightSky = 7;
    static constexpr int kNightCloud = 8;

    CSkyDrawObj() = default;
    ~CSkyDrawObj() override;

    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    void DrawBackground(CMapStatus& status, DRAW_TYPE type);
    void DrawFrontground(CMapStatus& status, DRAW_TYPE type);

    _tavmo_vi::RenderStates m_stateSky;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_vbSkyPos;    // 4 x 3 floats
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_vbSkyTex;    // 4 x 2 floats
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_vbCloudPos;  // 8 x 3 floats
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_vbCloudTex;  // 8 x 2 floats
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_ibCloud;     // 12 16-bit indices
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_ubMVP;

private:
    // What a band reads of the frame: engine, controller, night or day;
    // for a band also the render, its texture and the sky height.
    struct Frame {
        std::shared_ptr<_tavmo_vi::RenderEngine> engine;
        CVMapControl* control = nullptr;
        bool night = false;
        std::shared_ptr<_tavmo_vi::Render> render;
        std::shared_ptr<_tavmo_vi::RenderTexture> texture;
        int sky = 0;
    };
    bool TakeFrame(const CMapStatus& status, Frame& frame) const;
    // A band can be drawn: a sky height above 0 and the band's texture of
    // the time of day valid and of some size.
    bool TakeBand(const CMapStatus& status, int daySlot, int nightSlot, Frame& frame) const;
    // Binds the states, the two streams, the 2D matrix and the texture.
    void BindBand(_tavmo_vi::RenderEngine& engine, _tavmo_vi::Render& render,
                  const std::shared_ptr<_tavmo_vi::VertexBuffer>& pos,
                  const std::shared_ptr<_tavmo_vi::VertexBuffer>& tex,
                  const std::shared_ptr<_tavmo_vi::RenderTexture>& texture, bool repeatV);
};

}  // namespace _tavmo_framework

using _tavmo_framework::CSkyDrawObj;
