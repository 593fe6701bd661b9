// The layer a composed label draws through: a test layer with the engine,
// the style engine and a texture renderer of its own.
#pragma once

#include <memory>

#include "app/map/basemap/layer/layer_support.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

namespace navilabel {

// The caller holds one reference (Release) and keeps renderer.
inline TestLayer* NewLabelLayer(const std::shared_ptr<_tavmo_vi::RenderEngine>& engine, IVStyleInterface* style,
                                std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer>& renderer) {
    renderer = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
    renderer->Init(engine);
    TestLayer* layer = _tavmo_vi::VNew<TestLayer>(1, __FILE__, __LINE__);
    if (!layer) return nullptr;
    layer->AddRef();
    layer->SetRenderEngine(engine);
    layer->AttachSytleMan(style);
    layer->SetRenderers(nullptr, renderer);
    return layer;
}

}  // namespace navilabel
