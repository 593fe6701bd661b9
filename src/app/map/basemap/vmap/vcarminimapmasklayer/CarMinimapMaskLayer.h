// CarMinimapMaskLayer: shapes the car-navigation minimap's finished picture
// with the image of point style 967. One view-sized rectangle a frame: with
// the image, colour stays where the image is black and turns black where it
// is white, and the picture takes the image's alpha; without it, only the
// alpha becomes 1. No data, no clicks.
//
// Threads: Draw on the GL thread; ClearLayer on any thread (it only marks the
// image's name: the GL thread gives its reference back at its next draw).
#pragma once

#include <atomic>
#include <memory>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_engine.h"

class IVCarMinimapMaskLayerInterface : public CBaseLayer {
public:
    void SetFocus(unsigned int, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle&, CVPoint&, unsigned int) override { return 0; }
    using CBaseLayer::GetNearlyObjID;
};

class CarMinimapMaskLayer : public IVCarMinimapMaskLayerInterface {
public:
    static constexpr const char* kClassId = "tavmo_map_vcarminimapmasklayer_0";
    static constexpr const char* kInterfaceId = "tavmo_map_vcarminimapmasklayer_control";
    static constexpr int kMaskStyle = 967;

    CarMinimapMaskLayer() = default;
    ~CarMinimapMaskLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus&) override;
    using CBaseLayer::Req;
    void ClearLayer() override;

    void InitRenderResources();
    void DrawMask(_VPointF3* positions, _VPointF2* texCoords, int count, std::shared_ptr<_tavmo_vi::RenderTexture> texture);
    void ClearAlpha(_VPointF3* positions, int count);

    // The view-sized strip centred on the 2D origin and its texture coordinates.
    static void Rectangle(const CMapStatus& status, _VPointF3* positions, _VPointF2* texCoords);

    // Inspection (GL thread).
    const CVString& MaskTextureName() const { return m_maskTextureName; }
    int RenderReady() const { return renderReady; }

private:
    // The mask's group entry with a texture, resolving it when needed; null
    // without one.
    ImageTextrueRes* ResolveMask();
    // Sets the matrix and colour uniforms of a draw; false without an engine.
    bool BindUniforms(_tavmo_vi::Render& render, int matrixSlot);

    CVString m_maskTextureName;  // GL thread; holds one reference while set
    _tavmo_vi::RenderStates m_clearAlphaStates;
    _tavmo_vi::RenderStates m_maskStates;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_mvpUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_colorUniforms;
    int renderReady = 0;
    // The style's record as this layer uses it (not premultiplied).
    tagMapDisIconStyle m_maskStyle;
    std::atomic<int> m_forgetName{0};  // set by ClearLayer, taken by Draw
};
