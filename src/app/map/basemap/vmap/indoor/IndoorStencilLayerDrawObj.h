// CIndoorStencilLayerDrawObj: the underground mask. While the focused floor
// is underground it blends a grey full-screen quad over every pixel that no
// indoor geometry has marked with the stencil value 10 earlier in the frame.
// The layer hands it the focused building's draw objects, which it neither
// owns nor draws.
//
// Threads: configured and drawn on the GL thread only; no lock.
#pragma once

#include <cstdint>
#include <memory>

#include "app/map/basemap/drawobj/IndoorDrawObj.h"
#include "vi/com/render/render_engine.h"

namespace _tavmo_framework {

class CIndoorStencilLayerDrawObj : public CIndoorDrawObj {
public:
    // The grey the mask blends towards.
    static constexpr float kGrey = 0.3f;

    CIndoorStencilLayerDrawObj();
    ~CIndoorStencilLayerDrawObj() override;

    void AppendDrawObjs(CIndoorDrawObj* obj) { maskedObjects.Add(obj); }
    // Emptied keeping the storage (the layer refills it every frame).
    void ClearDrawObjs() { maskedObjects.RemoveAt(0, maskedObjects.GetSize()); }
    // This frame's alpha; the mask may draw once more.
    void SetAlpha(float a) {
        alpha = a;
        drawnThisFrame = 0;
    }
    // Pipeline, depth-stencil state and uniform buffers, once a render
    // engine exists.
    void InitRenderStatus();
    // The quad over the whole viewport in (r, g, b, a) where the stencil is
    // not 10; nothing (false) without a render engine.
    bool DrawScreenMask(float r, float g, float b, float a);
    // The mask for a negative floor with a focus id above level 18, once
    // between two SetAlpha: the tile layer draws an underground mask in its
    // scene and again after it, and a second blend would dim twice.
    void Draw(CMapStatus& status, DRAW_TYPE type) override;

    CVArray<CIndoorDrawObj*, CIndoorDrawObj*> maskedObjects;  // not owned
    float alpha = 0.0f;
    std::shared_ptr<_tavmo_vi::UniformBuffer> mvpUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> colourUniforms;
    _tavmo_vi::RenderStates renderStates;
    uint8_t renderStatusReady = 0;
    uint8_t drawnThisFrame = 0;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CIndoorStencilLayerDrawObj;
