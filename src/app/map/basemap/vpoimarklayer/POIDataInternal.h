// (internal) Helpers shared by the POI layout's source files.
#pragma once

#include <memory>

#include "app/map/basemap/common/POIMark.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"

namespace _tavmo_framework {

inline std::shared_ptr<_tavmo_vi::RenderCamera> CameraOf(CBaseLayer* layer) {
    if (layer == nullptr) return nullptr;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
    return engine ? engine->m_camera : nullptr;
}

// Half away from zero, then truncated.
int RoundHalfAway(float v);

// Text key of a mark's name: complex text at position 1 or 3 carries "_<pos>".
CVString ComplexTextKey(const tagMapDisFontStyle& font, const sPOIMark& mark);

// Keys are built per label and layout: ASCII parts are written straight
// into the key's units instead of going through CVString::Format.
void AppendAscii(CVString& out, const char* s, int n);
// ASCII key text: text and decimal numbers, at most 127 characters.
class KeyText {
public:
    KeyText& Text(const char* s);
    KeyText& Int(long long v);
    void AppendTo(CVString& out) const { AppendAscii(out, m_buf, m_len); }

private:
    char m_buf[128];
    int m_len = 0;
};
// The same text as font.GetKey(text).
CVString FontKey(const tagMapDisFontStyle& font, const unsigned short* text);

}  // namespace _tavmo_framework

#include "app/map/basemap/vpoimarklayer/POIData.h"

namespace _tavmo_framework {

// The styles a mark's textures come from; any may be null.
struct CPOIData::MarkStyles {
    tagMapDisIconStyle* icon = nullptr;
    tagMapDisFontStyle* font = nullptr;
    tagMapDisGifStyle* gif = nullptr;
    tagMapDisIconStyle* tagIcon = nullptr;
    tagMapDisFontStyle* tagFont = nullptr;
    tagMapDisIconStyle* extraIcon = nullptr;
};

// The group entries of a mark's keys (null: not attached this layout).
struct CPOIData::MarkTextures {
    ImageTextrueRes* icon = nullptr;
    ImageTextrueRes* text = nullptr;
    ImageTextrueRes* tagIcon = nullptr;
    ImageTextrueRes* tagText = nullptr;
    ImageTextrueRes* extraIcon = nullptr;
};

}  // namespace _tavmo_framework
