// Frame drawing of the POI mark layer: the buffer to show, re-masking while
// the view zooms out past the layout, area names (pass 0), POI marks with
// their icons, GIF frames, names and tags (pass 1) and road names (pass 2).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vpoimarklayer/PoiMarkLayer.h"
#include "app/map/basemap/vpoimarklayer/PoiLayerShared.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

using _tavmo_vi::vi_map::CTextRenderer;
using _tavmo_vi::vi_map::font_style_t;
using _tavmo_vi::vi_map::glyph_info_t;
using _tavmo_vi::vi_map::TextAlignedType;

namespace {

using namespace poilayer;

// x of a mark seen from a centre across the date line.
double Wrapped(double x, double centreX) {
    if (x < kWrapWest && centreX > kWrapEast) return x + kWorldWidth;
    if (x > kWrapEast && centreX < kWrapWest) return x - kWorldWidth;
    return x;
}

float IconScale(float s) {
    const float a = std::fabs(s);
    return a > 0.0001f && a < 10.0f ? s : 1.0f;
}

int TextAlign(int textPos) { return textPos == 1 ? 1 : textPos == 3 ? 2 : 0; }

int Signed(uint8_t v) { return static_cast<int>(static_cast<int8_t>(v)); }

}  // namespace

// ---- helpers

void* CPoiMarkLayer::StyleRecord(unsigned int styleId, unsigned int level, EMAPDISSTYLE kind, EMAPSCENE scene) {
    IVStyleInterface* style = GetStyle();
    return style ? style->GetResParam(styleId, level, kind, scene) : nullptr;
}

tagMapDisIconStyle* CPoiMarkLayer::IconStyle(unsigned int styleId, unsigned int level, EMAPSCENE scene) {
    return static_cast<tagMapDisIconStyle*>(StyleRecord(styleId, level, MAPDIS_ICON, scene));
}

int CPoiMarkLayer::FillFontStyle(unsigned int styleId, unsigned int level, unsigned char sdfSize, font_style_t& out) {
    auto* font = static_cast<tagMapDisFontStyle*>(StyleRecord(styleId, level, MAPDIS_FONT, GetSceneMode()));
    if (!font) return 0;
    out.fontSize = font->nSize;
    out.fontWeight = font->nWeight;
    out.haloWidth = font->nHaloWidth;
    out.sdfBaseSize = sdfSize;
    out.textColor = static_cast<unsigned int>(font->clrText);
    out.backgroundColor = static_cast<unsigned int>(font->clrBackground);
    out.haloColor = static_cast<unsigned int>(font->clrHalo);
    return 1;
}

void CPoiMarkLayer::FrameRequest() {
    if (IVMapbaseInterface* map = GetMapControl()) map->Update(39, 102, 0);
}

void CPoiMarkLayer::QueueNinePatch(ImageTextrueRes* icon, const tagMapDisIconStyle* style, float x0, float y0,
                                   float x1, float y1, float alpha, const float* matrix, unsigned long colour) {
    if (!TextureLoaded(icon) || icon->textureWidth == 0 || icon->textureHeight == 0) return;
    const int w = static_cast<int>(icon->width), h = static_cast<int>(icon->height);
    // Cuts kept inside the image and in order: no cell of negative size.
    int a = style ? Signed(style->nNine1) : 0, b = style ? Signed(style->nNine2) : w;
    int c = style ? Signed(style->nNine3) : 0, d = style ? Signed(style->nNine4) : h;
    a = std::clamp(a, 0, w);
    b = std::clamp(b, a, w);
    c = std::clamp(c, 0, h);
    d = std::clamp(d, c, h);
    x1 = std::max(x1, x0);
    y1 = std::max(y1, y0);
    const float tw = static_cast<float>(icon->textureWidth), th = static_cast<float>(icon->textureHeight);
    const float xs[4] = {x0 - static_cast<float>(a), x0, x1, x1 + static_cast<float>(w - b)};
    const float us[4] = {0.0f, a / tw, b / tw, w / tw};
    // Rows from the top (y up): the plate's outer top edge is texel row 0.
    const float ys[4] = {y1 + static_cast<float>(c), y1, y0, y0 - static_cast<float>(h - d)};
    const float vs[4] = {0.0f, c / th, d / th, h / th};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            if (xs[k + 1] <= xs[k] || ys[r] <= ys[r + 1]) continue;
            // Bottom-left, top-left, top-right, bottom-right.
            const float pos[12] = {xs[k], ys[r + 1], 0, xs[k], ys[r], 0, xs[k + 1], ys[r], 0, xs[k + 1], ys[r + 1], 0};
            const float uv[8] = {us[k], vs[r + 1], us[k], vs[r], us[k + 1], vs[r], us[k + 1], vs[r + 1]};
            m_iconQueue.render(icon->texture, pos, uv, 4, alpha, matrix, colour);
        }
    }
}

_tavmo_vi::RenderCamera* CPoiMarkLayer::EngineCamera(std::shared_ptr<_tavmo_vi::RenderEngine>& hold) {
    hold = GetRenderEngine();
    return hold ? hold->m_camera.get() : nullptr;
}

int CPoiMarkLayer::PtInWindow(float x, float y, float z, const CMapStatus& status) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    _tavmo_vi::RenderCamera* camera = CameraForDrawing(engine);
    if (!camera) return 0;
    float sx = 0.0f, sy = 0.0f;
    if (!ProjectToScreen(*camera, static_cast<float>(x - status.centerX), static_cast<float>(y - status.centerY),
                     static_cast<float>(z - status.centerZ), sx, sy))
        return 0;
    CVRect rect = status.screenRect;
    if (!m_bNoPoiDrawn) {
        rect.left -= 32;
        rect.top -= 32;
        rect.right += 32;
        rect.bottom += 32;
    }
    const auto round = [](float v) { return static_cast<int>(v < 0.0f ? v - 0.5f : v + 0.5f); };
    return rect.PtInRect(round(sx), round(sy)) ? 1 : 0;
}

// ---- the frame

void CPoiMarkLayer::Draw(CMapStatus& status, DRAW_TYPE type) { DrawFrame(status, type); }

int CPoiMarkLayer::DrawFrame(CMapStatus& status, DRAW_TYPE type) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine) return 0;
    // The queues draw with the engine the layer has now (a new surface brings another).
    if (m_iconQueue.engine() != engine) {
        m_iconQueue.init(engine, 15, 20);
        m_overlayQueue.init(engine, 4, 50);
        m_overlayQueue.registerDependency(&m_iconQueue);
    }
    if (!IsShown()) return 0;

    IVMapbaseInterface* map = GetMapControl();
    const bool navi = map && map->IsNaviMode();
    auto* control = dynamic_cast<CVMapControl*>(map);
    const int applied = control ? control->GetAppliedScene() : static_cast<int>(GetSceneMode());

    // The buffer to show.
    CPOIData* data = nullptr;
    int pending = 0;
    bool keep = false;
    if (m_dataControl.GetSwapStatus()) {
        CVMutexLock lock(m_dataControl.Mutex(), 0);
        if (lock.IsLocked()) {
            auto* ready = static_cast<CPOIData*>(m_dataControl.GetBufferData(DATA_READY));
            keep = ready && std::fabs(ready->m_fLevel - status.level) > 0.01f &&
                   !(navi && applied != 2 && status.naviStatus.naviState() == 0);
        }
    }
    if (keep) {
        data = ShownLocked();
        pending = m_dataControl.GetSwapStatus();
    } else {
        data = static_cast<CPOIData*>(m_dataControl.GetShowData(status, pending));
    }
    if (!data) return pending;

    RemoveGIFContextsNotAt(status.level);
    if (data != m_pLastShown) {
        m_mapMaskedPoi.RemoveAll();
        m_fMaskedLevel = 0.0f;
        m_pLastShown = data;
        m_nLayoutsShown.fetch_add(1, std::memory_order_relaxed);
    }
    const float above = data->m_fLevel - status.level;
    if (above > 0.1f) {
        if (std::fabs(m_fMaskedLevel - status.level) > 0.1f) {
            m_fMaskedLevel = status.level;
            MaskCurrentPOI(status, data);
        }
    } else {
        m_mapMaskedPoi.RemoveAll();
    }

    // Once per frame: the clock, the fade switch and the theme scene.
    m_bInFrame = 1;
    m_frameClock.now = V_GetTickCount();
    m_frameClock.noFade = navi && map->GetMapStatus(1).naviStatus.naviState() == 0 ? 1 : 0;
    m_themeScene = static_cast<EMAPSCENE>(applied);
    m_pFrameCamera = engine->m_camera.get();
    std::shared_ptr<CTextRenderer> text = GetTextRenderer();
    m_pFrameText = text.get();

    int result = pending;
    if (type == 0) {
        DrawAllAOIMarks(data->GetAllAoiMark(), status, type);
        result = 1;
    } else if (type == 1 || type == 2) {
        m_bGlyphMissing = 0;
        if (text) {
            text->setMode3d(false);
            text->registerDependency(&m_iconQueue);
        }
        if (type == 1 && above <= 3.0f) {
            const bool noMasks = m_mapMaskedPoi.IsEmpty() != 0;
            POSITION pos = data->m_mapPoiShown.GetStartPosition();
            while (pos) {
                void* value = nullptr;
                m_pCurKey = &data->m_mapPoiShown.GetNextAssoc(pos, value);
                if (!value) continue;
                int masked = 0;
                m_bCurShow = noMasks || !m_mapMaskedPoi.Lookup(*m_pCurKey, masked) ? 1 : 0;
                m_bCurHolds = 1;
                DrawPOI(static_cast<sPOIMark*>(value), status, 0);
            }
            m_bCurHolds = 0;
            if (above < 2.0f) {
                pos = data->m_mapPoiDefeated.GetStartPosition();
                while (pos) {
                    void* value = nullptr;
                    m_pCurKey = &data->m_mapPoiDefeated.GetNextAssoc(pos, value);
                    auto* mark = static_cast<sPOIMark*>(value);
                    if (!mark || mark->flags == 0) continue;
                    m_bCurShow = 0;
                    DrawPOI(mark, status, 0);
                    if (mark->isGif) RemoveUnusedGIFPoi(mark);
                }
            }
            ClearAlphaAnimationValue(m_mapPoiAlpha, data->m_mapPoiShown, data->m_mapPoiDefeated);
            if (text) text->issuesCommand(true);
            m_overlayQueue.issuesCommand(true);
            // Extension layers, each held while it draws (outside m_extMutex).
            CVArray<CBaseLayer*> layers;
            {
                CVMutexLock lock(m_extMutex);
                if (m_arrExtLayer.GetSize() > 0) {
                    layers = m_arrExtLayer;
                    for (int i = 0; i < layers.GetSize(); ++i) layers[i]->AddRef();
                }
            }
            for (int i = 0; i < layers.GetSize(); ++i) {
                if (layers[i]->IsShown()) layers[i]->Draw(status, static_cast<DRAW_TYPE>(0));
                layers[i]->Release();
            }
        } else if (type == 2 && above <= 3.0f) {
            const bool noMasks = m_mapMaskedPoi.IsEmpty() != 0;
            POSITION pos = data->m_mapArcShown.GetStartPosition();
            while (pos) {
                void* value = nullptr;
                m_pCurKey = &data->m_mapArcShown.GetNextAssoc(pos, value);
                auto* mark = static_cast<sArcMark*>(value);
                if (!mark) continue;
                int masked = 0;
                m_bCurShow = noMasks || !m_mapMaskedPoi.Lookup(*m_pCurKey, masked) ? 1 : 0;
                if (mark->iconKey.IsEmpty())
                    DrawArcNew(mark, status, 0);
                else
                    DrawLable(mark, status, 0);
            }
            if (above < 2.0f) {
                pos = data->m_mapArcMissed.GetStartPosition();
                while (pos) {
                    void* value = nullptr;
                    m_pCurKey = &data->m_mapArcMissed.GetNextAssoc(pos, value);
                    auto* mark = static_cast<sArcMark*>(value);
                    if (!mark) continue;
                    m_bCurShow = 0;
                    if (mark->iconKey.IsEmpty())
                        DrawArcNew(mark, status, 0);
                    else
                        DrawLable(mark, status, 0);
                }
            }
            ClearAlphaAnimationValue(m_mapArcAlpha, data->m_mapArcShown, data->m_mapArcMissed);
            if (text) text->issuesCommand(true);
            m_overlayQueue.issuesCommand(true);
        }
        if (text) text->unregisterDependency(&m_iconQueue);
        if (!data->m_mapPoiShown.IsEmpty()) m_bNoPoiDrawn = 0;
    }
    // One frame request at most; a busy swap lock asked already.
    if (type != 0 && m_bGlyphMissing && !pending) FrameRequest();
    m_bInFrame = 0;
    m_pCurKey = nullptr;
    m_pFrameText = nullptr;
    m_pFrameCamera = nullptr;
    return result;
}

// ---- area names

int CPoiMarkLayer::DrawAllAOIMarks(const std::vector<sAOIMark*>& marks, CMapStatus& status, DRAW_TYPE) {
    if (!IsShown()) return 0;
    std::shared_ptr<CTextRenderer> text = GetTextRenderer();
    if (!text) return 1;
    text->setMode3d(true);
    for (sAOIMark* mark : marks)
        if (mark) DrawAOI(status, mark);
    text->issuesCommand(true);
    text->setMode3d(false);
    return 1;
}

int CPoiMarkLayer::GetTextGlyphsAndStyle(sAOIMark* mark, std::vector<glyph_info_t*>& glyphs, font_style_t& style) {
    if (!mark || mark->name.IsEmpty()) return 1;
    if (!FillFontStyle(mark->styleId, static_cast<unsigned int>(mark->styleLevel),
                       static_cast<unsigned char>(_tavmo_vi::vi_map::GetWaterMarkSDFFontSize()), style))
        return 0;
    style.fontSize = static_cast<unsigned char>(mark->fontSize);
    std::shared_ptr<CTextRenderer> text = GetTextRenderer();
    if (!text) return 0;
    return text->findGlyph(style, mark->name, glyphs, true) ? 1 : 0;
}

void CPoiMarkLayer::DrawAOI(CMapStatus& status, sAOIMark* mark) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    std::shared_ptr<CTextRenderer> text = GetTextRenderer();
    if (!engine || !engine->m_camera || !text || !mark) return;
    font_style_t style;
    m_glyphs.clear();
    if (!GetTextGlyphsAndStyle(mark, m_glyphs, style) || m_glyphs.empty()) return;
    int w = 0, h = 0;
    CTextRenderer::estimateSize(static_cast<unsigned char>(mark->fontSize), mark->name, w, h);
    const double L = mark->madeForLevel, V = status.level;
    const double s = std::pow(0.5 * mark->sizeFactor, V - L) * std::pow(2.0, V - L) * engine->m_camera->getDpiScale();
    const double u = 1.0 / std::pow(2.0, 18.0 - V);
    const double cx = (mark->x - status.centerX) * u, cy = (mark->y - status.centerY) * u;
    const double hw = w * s / 2, hh = h * s / 2;
    const float opacity =
        static_cast<float>(std::max(0.2, std::pow(mark->opacityFactor, V - L) * mark->baseOpacity));
    text->render3d(m_glyphs, _tavmo_vi::vi_map::eTextAlignCenter, style, static_cast<float>(s),
                   static_cast<float>(cx - hw), static_cast<float>(cy + hh), static_cast<float>(cx + hw),
                   static_cast<float>(cy - hh), opacity);
}

// ---- POI marks: textures, glyphs, font styles

int CPoiMarkLayer::GetPoiFontStyle(sPOIMark* mark, font_style_t& style) {
    if (!mark || mark->text.IsEmpty()) return 1;
    return FillFontStyle(mark->styleId, mark->level,
                         static_cast<unsigned char>(_tavmo_vi::vi_map::GetTextSDFFontSize()), style);
}

int CPoiMarkLayer::GetTagPoiFontStyle(sPOIMark* mark, font_style_t& style) {
    if (!mark || mark->tagText.IsEmpty()) return 1;
    return FillFontStyle(mark->tagStyleId, mark->level,
                         static_cast<unsigned char>(_tavmo_vi::vi_map::GetTextSDFFontSize()), style);
}

int CPoiMarkLayer::GetTextGlyphs(sPOIMark* mark, std::vector<glyph_info_t*>& glyphs) {
    if (!mark || mark->text.IsEmpty()) return 1;
    font_style_t& style = m_markFont;  // kept for drawing the glyphs found
    if (!GetPoiFontStyle(mark, style)) return 0;
    std::shared_ptr<CTextRenderer> held;
    CTextRenderer* text = m_pFrameText;
    if (!text) text = (held = GetTextRenderer()).get();
    if (!text || !text->findGlyph(style, mark->text, glyphs, true)) {
        m_bGlyphMissing = 1;
        return 0;
    }
    return 1;
}

int CPoiMarkLayer::GetTagTextGlyphs(sPOIMark* mark, std::vector<glyph_info_t*>& glyphs) {
    if (!mark || mark->tagText.IsEmpty()) return 1;
    font_style_t& style = m_markTagFont;  // kept for drawing the glyphs found
    if (!GetTagPoiFontStyle(mark, style)) return 1;
    std::shared_ptr<CTextRenderer> held;
    CTextRenderer* text = m_pFrameText;
    if (!text) text = (held = GetTextRenderer()).get();
    if (!text || !text->findGlyph(style, mark->tagText, glyphs, true)) {
        m_bGlyphMissing = 1;
        glyphs.clear();
        return 0;
    }
    return 1;
}

int CPoiMarkLayer::GetPOITexture(sPOIMark* mark, tagMapDisIconStyle* iconStyle, _tavmo_vi::GIF_Loader* gif,
                                 ImageTextrueRes*& icon, ImageTextrueRes*& textImage,
                                 std::vector<glyph_info_t*>& glyphs, bool* iconLoaded) {
    if (iconLoaded) *iconLoaded = false;
    if (!mark) return 0;
    if (!icon && !mark->iconKey.IsEmpty()) icon = GetImageFromGroup(mark->iconKey);
    int ready = 1;
    const int align = TextAlign(static_cast<int>(mark->textPos));
    bool loaded = TextureLoaded(icon);
    if (icon && !loaded) {
        if (iconStyle) {
            icon = AttachTextrueToGroupWithTextPos(mark->iconKey, iconStyle, nullptr, GetSceneMode(), align);
            loaded = TextureLoaded(icon);
            ready = loaded ? 1 : 0;
        } else if (gif) {
            icon = AttachGIFImageToGroup(mark->iconKey, gif, 0);
            loaded = TextureLoaded(icon);
            if (!loaded) ready = 0;
        }
    }
    if (iconLoaded) *iconLoaded = loaded;
    if (mark->isSimpleText) {
        if (!mark->text.IsEmpty() && !GetTextGlyphs(mark, glyphs)) return 0;
        return ready;
    }
    if (!mark->textKey.IsEmpty()) textImage = GetImageFromGroup(mark->textKey);
    if (!textImage || textImage->texture) return ready;
    auto* font = static_cast<tagMapDisFontStyle*>(StyleRecord(mark->styleId, mark->level, MAPDIS_FONT, GetSceneMode()));
    if (!font) return ready;
    textImage = AttachTextrueToGroupWithTextPos(mark->textKey, font, const_cast<CVString*>(&mark->text.Get()), GetSceneMode(), align);
    return textImage && textImage->texture ? ready : 0;
}

int CPoiMarkLayer::GetTagPOITexture(sPOIMark* mark, tagMapDisIconStyle* tagStyle, ImageTextrueRes*& tagIcon,
                                    ImageTextrueRes*&, std::vector<glyph_info_t*>& tagGlyphs) {
    if (!mark) return 1;
    if (!mark->tagIconKey.IsEmpty()) tagIcon = GetImageFromGroup(mark->tagIconKey);
    if (tagIcon && !tagIcon->texture && tagStyle)
        tagIcon = AttachTextrueToGroupWithTextPos(mark->tagIconKey, tagStyle, nullptr, GetSceneMode(),
                                                  TextAlign(static_cast<int>(mark->textPos)));
    GetTagTextGlyphs(mark, tagGlyphs);
    return 1;
}

// ---- POI marks: drawing

int CPoiMarkLayer::FadePoi(sPOIMark* mark, float& alpha, FadeRecord*& record) {
    const FadeClock clock = m_bInFrame ? m_frameClock : ReadFadeClock();
    if (StepFade(m_mapPoiAlpha, CurKey(), record, alpha, m_bCurShow, clock)) m_bGlyphMissing = 1;
    mark->alpha = alpha;
    return alpha < 0.1f && !m_bCurShow ? 0 : 1;
}

ImageTextrueRes* CPoiMarkLayer::HeldIconOf(const sPOIMark* mark) const {
    if (mark->iconKey.IsEmpty()) return nullptr;
    const ImageEntryRef& noted = mark->iconKey.Entry();
    return MayStillName(noted) ? noted.entry : nullptr;
}

void CPoiMarkLayer::PoiBillboard(const sPOIMark* mark, const CMapStatus& status, _tavmo_vi::RenderCamera& camera,
                                 ImageTextrueRes* icon, float* M) {
    // The billboard at the mark (wrapped across the date line), moved by the
    // icon's alignment.
    const double dx = Wrapped(static_cast<double>(mark->position.x), status.centerX) - status.centerX;
    const double dy = static_cast<double>(mark->position.y) - status.centerY;
    camera.getBillBoardMatrix(M, static_cast<float>(dx), static_cast<float>(dy), 0.0f);
    const float c = camera.getProjectionScale();
    CVPoint offset(0, 0);
    AdjustPOICenter(offset, mark->iconAlign, icon, c);
    M[12] += static_cast<float>(offset.x) * c;
    M[13] += static_cast<float>(offset.y) * c;
}

void CPoiMarkLayer::DrawPOI(sPOIMark* mark, CMapStatus& status, unsigned int) {
    if (!mark) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    _tavmo_vi::RenderCamera* frameCamera = CameraForDrawing(engine);
    if (!frameCamera) return;
    _tavmo_vi::RenderCamera& camera = *frameCamera;
    if (!PtInWindow(static_cast<float>(mark->position.x), static_cast<float>(mark->position.y),
                    static_cast<float>(mark->position.z), status))
        return;
    const EMAPSCENE theme = m_bInFrame ? m_themeScene : GetSceneMode();
    tagMapDisIconStyle* iconStyle = IconStyle(mark->styleId, mark->level, theme);
    if (iconStyle && iconStyle->bNinePatch) {
        DrawPOIAdapt(mark, status, 0);
        return;
    }
    // The tag's icon style serves only its icon.
    tagMapDisIconStyle* tagStyle =
        mark->tagIconKey.IsEmpty() ? nullptr : IconStyle(mark->tagStyleId, mark->level, theme);
    ImageTextrueRes* icon = nullptr;
    ImageTextrueRes* textImage = nullptr;
    m_glyphs.clear();
    FadeRecord* record = FindFade(m_mapPoiAlpha, CurKey());  // found once
    if (m_bCurHolds) icon = HeldIconOf(mark);
    _tavmo_vi::GIF_Loader* gif = mark->gifLoader.get();
    // Whether the final icon's texture was found valid: nothing below
    // deletes a texture before the icon is queued.
    bool iconLoaded = false;
    if (!GetPOITexture(mark, iconStyle, gif, icon, textImage, m_glyphs, &iconLoaded)) return;

    const int textPos = static_cast<int>(mark->textPos);
    ImageTextrueRes* extra = nullptr;
    if (mark->extraIconStyleId != 0 && !mark->extraIconKey.IsEmpty()) {
        extra = GetImageFromGroup(mark->extraIconKey);
        if (extra && !TextureLoaded(extra))
            extra = AttachTextrueToGroupWithTextPos(mark->extraIconKey,
                                                    IconStyle(mark->extraIconStyleId, mark->level, theme), nullptr,
                                                    GetSceneMode(), TextAlign(textPos));
    }

    unsigned int frame = 0;
    int frameChanged = 0;
    if (mark->isGif && gif && _tavmo_vi::GifLoaderGetFrameCount(gif) > 0) StepGIFFrame(mark, frame, frameChanged);

    ImageTextrueRes* tagIcon = nullptr;
    ImageTextrueRes* tagText = nullptr;
    m_tagGlyphs.clear();
    GetTagPOITexture(mark, tagStyle, tagIcon, tagText, m_tagGlyphs);
    // Glyphs found imply their font styles were filled by the look-ups.
    const font_style_t& font = m_markFont;
    const font_style_t& tagFont = m_markTagFont;

    float alpha = 0.0f;
    if (!FadePoi(mark, alpha, record)) return;

    float M[16];
    PoiBillboard(mark, status, camera, icon, M);

    const float s = IconScale(mark->iconScale);
    const int iconW = icon ? static_cast<int>(static_cast<float>(icon->width) * s) : 0;
    const int iconH = icon ? static_cast<int>(static_cast<float>(icon->height) * s) : 0;
    if (icon && (iconLoaded || TextureLoaded(icon)) && icon->textureWidth > 0 && icon->textureHeight > 0) {
        if (mark->isGif && frameChanged && gif) {
            if (const unsigned char* pixels = _tavmo_vi::GifLoaderGetFrame(gif, frame)) {
                _tavmo_vi::Render_Region region;
                region.width = icon->width;
                region.height = static_cast<int32_t>(icon->height);
                icon->texture->replaceRegion(region, pixels, 0);
            }
        }
        const float x0 = -iconW * 0.5f, y0 = -iconH * 0.5f;
        m_iconQueue.render(icon->texture, iconW / (icon->textureWidth * s), iconH / (icon->textureHeight * s), x0, y0,
                           x0 + iconW, y0 + iconH, alpha, M);
    }

    if (extra && TextureLoaded(extra) && icon && extra->textureWidth > 0 && extra->textureHeight > 0 &&
        (mark->extraIconPos == 1 || mark->extraIconPos == 2)) {
        const int ew = static_cast<int>(extra->width * s), eh = static_cast<int>(extra->height * s);
        const float eu = ew / (extra->textureWidth * s), ev = eh / (extra->textureHeight * s);
        float x0, y0;
        if (mark->extraIconPos == 2) {
            x0 = static_cast<float>(iconW / 2 - ew);
            y0 = static_cast<float>(iconH / 2 - eh);
        } else {
            x0 = static_cast<float>(-(ew / 2));
            y0 = static_cast<float>(iconH / 2 - eh);
        }
        m_overlayQueue.render(extra->texture, eu, ev, x0, y0, x0 + ew, y0 + eh, alpha, M);
    }

    const bool glyphText = !m_glyphs.empty();
    const bool textureText = !glyphText && textImage && TextureLoaded(textImage);
    if (!glyphText && !textureText) return;
    if (textPos < 0 || textPos > 4) return;

    int textW = 0, textH = 0;
    if (glyphText) {
        CTextRenderer::estimateSize(m_glyphs, font.fontSize, font.sdfBaseSize, textW, textH);
    } else {
        textW = static_cast<int>(textImage->width);
        textH = static_cast<int>(textImage->height);
    }
    int tagTextW = 0, tagTextH = 0;
    if (!m_tagGlyphs.empty()) CTextRenderer::estimateSize(m_tagGlyphs, tagFont.fontSize, tagFont.sdfBaseSize, tagTextW, tagTextH);
    const bool hasTagIcon = tagIcon && TextureLoaded(tagIcon);
    const int tagIconW = hasTagIcon ? static_cast<int>(tagIcon->width) : 0;
    const int tagIconH = hasTagIcon ? static_cast<int>(tagIcon->height) : 0;
    const int tagW = tagTextW + tagIconW;
    const int tagH = hasTagIcon ? std::max(tagTextH, tagIconH) : tagTextH;

    float gap = 0.0f;
    float x0 = 0.0f, y0 = 0.0f;
    int align = 0;
    if (icon) {
        const unsigned int side = (textPos == 0 || textPos == 2) ? icon->height : icon->width;
        gap = static_cast<float>(static_cast<int>(static_cast<float>(side / 2) * s));
        const float tw = static_cast<float>(textW), th = static_cast<float>(textH), tg = static_cast<float>(tagH);
        switch (textPos) {
            case 0: x0 = -tw * 0.5f; y0 = -th - gap; break;
            case 1: x0 = gap; y0 = tg - (tg + th) * 0.5f; break;
            case 2: x0 = -tw * 0.5f; y0 = gap + tg; break;
            case 3: x0 = -tw - gap; y0 = tg - (tg + th) * 0.5f; break;
            default: x0 = -tw * 0.5f; y0 = -th * 0.5f; break;
        }
        align = TextAlign(textPos);
    } else {
        x0 = -textW * 0.5f;
        y0 = -textH * 0.5f;
        align = TextAlign(textPos);
        gap = static_cast<float>(static_cast<int>(y0));
    }
    if (glyphText) {
        if (m_pFrameText || GetTextRenderer())
            (m_pFrameText ? *m_pFrameText : *GetTextRenderer())
                .render(m_glyphs, static_cast<TextAlignedType>(align), font, x0, y0, x0 + textW, y0 + textH, alpha, M);
    } else if (textImage->textureWidth > 0 && textImage->textureHeight > 0) {
        m_iconQueue.render(textImage->texture, static_cast<float>(textW) / textImage->textureWidth,
                           static_cast<float>(textH) / textImage->textureHeight, x0, y0, x0 + textW, y0 + textH,
                           alpha, M);
    }
    if (textPos == 4) return;

    const float th = static_cast<float>(textH), tg = static_cast<float>(tagH), tgw = static_cast<float>(tagW);
    if (hasTagIcon && tagIcon->textureWidth > 0 && tagIcon->textureHeight > 0) {
        const float t = static_cast<float>(static_cast<int>((tagH - tagIconH) * 0.5f));
        float tx = 0.0f, ty = 0.0f;
        switch (textPos) {
            case 0: tx = -tgw * 0.5f; ty = -th - gap - tg + t; break;
            case 1: tx = gap; ty = -(tg + th) * 0.5f + t; break;
            case 2: tx = -tgw * 0.5f; ty = t + gap; break;
            default: tx = -tgw - gap; ty = -(tg + th) * 0.5f + t; break;
        }
        m_iconQueue.render(tagIcon->texture, static_cast<float>(tagIcon->width) / tagIcon->textureWidth,
                           static_cast<float>(tagIcon->height) / tagIcon->textureHeight, tx, ty, tx + tagIconW,
                           ty + tagIconH, alpha, M);
    }
    if (!m_tagGlyphs.empty()) {
        const float t = static_cast<float>(static_cast<int>((tagH - tagTextH) * 0.5f));
        const float k = static_cast<float>(tagIconW);
        float tx = 0.0f, ty = 0.0f;
        int tagAlign = 0;
        switch (textPos) {
            case 0: tx = k - tgw * 0.5f; ty = -th - gap - tg + t; break;
            case 1: tx = k + gap; ty = -(tg + th) * 0.5f + t; tagAlign = 1; break;
            case 2: tx = k - tgw * 0.5f; ty = t + gap; break;
            default: tx = k - gap - tgw; ty = -(tg + th) * 0.5f + t; tagAlign = 2; break;
        }
        if (CTextRenderer* text = m_pFrameText ? m_pFrameText : GetTextRenderer().get())
            text->render(m_tagGlyphs, static_cast<TextAlignedType>(tagAlign), tagFont, tx, ty, tx + tagTextW,
                         ty + tagTextH, alpha, M);
    }
}

void CPoiMarkLayer::DrawPOIAdapt(sPOIMark* mark, CMapStatus& status, unsigned int) {
    if (!mark) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return;
    _tavmo_vi::RenderCamera& camera = *engine->m_camera;
    tagMapDisIconStyle* iconStyle = IconStyle(mark->styleId, mark->level, m_bInFrame ? m_themeScene : GetSceneMode());
    if (!iconStyle) return;
    mark->textPos = POI_POS_CENTER;
    ImageTextrueRes* icon = nullptr;
    ImageTextrueRes* textImage = nullptr;
    m_glyphs.clear();
    if (!GetPOITexture(mark, iconStyle, nullptr, icon, textImage, m_glyphs)) return;
    font_style_t font;
    GetPoiFontStyle(mark, font);
    float alpha = 0.0f;
    FadeRecord* record = FindFade(m_mapPoiAlpha, CurKey());
    if (!FadePoi(mark, alpha, record)) return;

    float M[16];
    PoiBillboard(mark, status, camera, icon, M);

    int textW = 0, textH = 0;
    if (!m_glyphs.empty()) {
        CTextRenderer::estimateSize(m_glyphs, font.fontSize, font.sdfBaseSize, textW, textH);
    } else if (textImage) {
        textW = static_cast<int>(textImage->width);
        textH = static_cast<int>(textImage->height);
    }
    const float x0 = -textW / 2.0f, y0 = -textH / 2.0f, x1 = textW / 2.0f, y1 = textH / 2.0f;
    if (icon) QueueNinePatch(icon, iconStyle, x0, y0, x1, y1, alpha, M, 0);
    if (!m_glyphs.empty()) {
        if (CTextRenderer* text = m_pFrameText ? m_pFrameText : GetTextRenderer().get())
            text->render(m_glyphs, _tavmo_vi::vi_map::eTextAlignCenter, font, x0, y0, x1, y1, alpha, M);
    } else if (TextureLoaded(textImage) && textImage->textureWidth > 0 && textImage->textureHeight > 0) {
        // The plate goes out first; the text quad is drawn at once over it.
        m_iconQueue.issuesCommand(true);
        _tavmo_vi::RenderMatrix model;
        model.loadMatrixf(M);
        float mvp[16];
        camera.getBillBoardMVPMatrix(model, mvp);
        m_iconQueue.draw(textImage->texture, static_cast<float>(textImage->width) / textImage->textureWidth,
                         static_cast<float>(textImage->height) / textImage->textureHeight, x0, y0, x1, y1, alpha,
                         true, mvp);
    }
}

}  // namespace _tavmo_framework
