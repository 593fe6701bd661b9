// Road names of the POI mark layer: glyph by glyph along the road (flat and
// tilted maps) or as upright plates with the name on an icon.
#include <cmath>

#include "app/map/basemap/vpoimarklayer/PoiMarkLayer.h"
#include "app/map/basemap/vpoimarklayer/PoiLayerShared.h"
#include "vi/com/render/render_camera.h"

namespace _tavmo_framework {

using _tavmo_vi::vi_map::CTextRenderer;
using _tavmo_vi::vi_map::font_style_t;
using _tavmo_vi::vi_map::glyph_info_t;

namespace {

using namespace poilayer;

unsigned int RoundedLevel(float level) {
    const int l = static_cast<int>(level < 0.0f ? level - 0.5f : level + 0.5f);
    return static_cast<unsigned int>(l);
}

}  // namespace

int CPoiMarkLayer::GetArcFontStyle(sArcMark* mark, font_style_t& style) {
    if (!mark || mark->text.IsEmpty()) return 1;
    return FillFontStyle(mark->styleId, RoundedLevel(mark->level),
                         static_cast<unsigned char>(_tavmo_vi::vi_map::GetTextSDFFontSize()), style);
}

int CPoiMarkLayer::GetTextGlyphs(sArcMark* mark, std::vector<glyph_info_t*>& glyphs) {
    if (!mark || mark->text.IsEmpty()) return 1;
    font_style_t& style = m_markFont;  // kept for drawing the glyphs found
    if (!GetArcFontStyle(mark, style)) return 0;
    CTextRenderer* text = m_pFrameText ? m_pFrameText : GetTextRenderer().get();
    if (!text || !text->findGlyph(style, mark->text, glyphs, true)) {
        m_bGlyphMissing = 1;
        return 0;
    }
    return 1;
}

int CPoiMarkLayer::GetArcTexture(sArcMark* mark, tagMapDisIconStyle* iconStyle, ImageTextrueRes*& icon,
                                 ImageTextrueRes*& text, std::vector<glyph_info_t*>& glyphs) {
    if (!mark) return 0;
    if (!mark->iconKey.IsEmpty()) icon = GetImageFromGroup(mark->iconKey);
    int result = 1;
    if (icon && !TextureLoaded(icon) && iconStyle) {
        icon = AttachTextrueToGroup(mark->iconKey, iconStyle, nullptr, GetSceneMode());
        result = TextureLoaded(icon) ? 1 : 0;
    }
    if (mark->isSimpleText) {
        if (mark->textKey.IsEmpty()) return result;
        return GetTextGlyphs(mark, glyphs) ? result : 0;
    }
    if (!mark->textKey.IsEmpty()) text = GetImageFromGroup(mark->textKey);
    if (!text || TextureLoaded(text)) return result;
    auto* font = static_cast<tagMapDisFontStyle*>(
        StyleRecord(mark->styleId, RoundedLevel(mark->level), MAPDIS_FONT, GetSceneMode()));
    if (!font) return result;
    text = AttachTextrueToGroup(mark->textKey, font, &mark->text, GetSceneMode());
    return TextureLoaded(text) ? result : 0;
}

void CPoiMarkLayer::DrawArcNew(sArcMark* mark, CMapStatus& status, unsigned int) {
    if (!mark) return;
    const int n = mark->glyphPos.GetSize();
    // Every glyph needs its angle.
    if (n == 0 || mark->glyphAngle.GetSize() < n) return;
    if (!PtInWindow(mark->anchorX, mark->anchorY, mark->anchorZ, status)) return;
    _VPointF3 anchor{mark->anchorX, mark->anchorY, mark->anchorZ};
    _VPointF3* positions = mark->glyphPos.GetData();
    DrawBaseArc(mark, status, anchor, positions, mark->glyphAngle.GetData(), n);
}

void CPoiMarkLayer::DrawBaseArc(sArcMark* mark, CMapStatus& status, _VPointF3& anchor, _VPointF3*& P, float* A,
                                int n) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    _tavmo_vi::RenderCamera* frameCamera = CameraForDrawing(engine);
    std::shared_ptr<CTextRenderer> held;
    CTextRenderer* text = m_pFrameText;
    if (!text) text = (held = GetTextRenderer()).get();
    if (!mark || !P || !A || n <= 0 || !frameCamera || !text) return;
    _tavmo_vi::RenderCamera& camera = *frameCamera;

    // Nothing when neither end glyph is on screen.
    const double cx = status.centerX, cy = status.centerY;
    float s0x = 0, s0y = 0, s1x = 0, s1y = 0;
    if (!ProjectToScreen(camera, static_cast<float>(anchor.x + P[0].x - cx), static_cast<float>(anchor.y + P[0].y - cy),
                     0.0f, s0x, s0y) ||
        !ProjectToScreen(camera, static_cast<float>(anchor.x + P[n - 1].x - cx),
                     static_cast<float>(anchor.y + P[n - 1].y - cy), 0.0f, s1x, s1y))
        return;
    if (!status.screenRect.PtInRect(static_cast<int>(s0x), static_cast<int>(s0y)) &&
        !status.screenRect.PtInRect(static_cast<int>(s1x), static_cast<int>(s1y)))
        return;

    FadeRecord* record = FindFade(m_mapArcAlpha, CurKey());  // found once
    m_glyphs.clear();
    if (!GetTextGlyphs(mark, m_glyphs)) return;
    if (static_cast<int>(m_glyphs.size()) != n) return;
    const font_style_t& style = m_markFont;

    float alpha = 0.0f;
    if (StepFade(m_mapArcAlpha, CurKey(), record, alpha, m_bCurShow, m_bInFrame ? m_frameClock : ReadFadeClock()))
        m_bGlyphMissing = 1;
    mark->alpha = alpha;
    if (alpha < 0.01f && !m_bCurShow) return;

    // Glyph spacing stays that of the layout's level.
    const double u = 1.0 / std::pow(2.0, 18.0 - status.level);
    const double r = std::pow(2.0, static_cast<double>(mark->level) - status.level);
    const float k = static_cast<float>(u * r);
    const float dx = static_cast<float>(anchor.x - cx), dy = static_cast<float>(anchor.y - cy);
    _tavmo_vi::RenderMatrix& M = m_arcMatrix;
    M.loadIdentity();
    if (std::fabs(status.overlooking) <= 1e-6f) {
        M.setTranslatef(static_cast<float>(dx * u), static_cast<float>(dy * u), 0.0f);
        float mv[16];
        camera.getModelViewMatrix(M, mv);
        M.loadMatrixf(mv);
    } else {
        float bb[16];
        camera.getBillBoardMatrix(bb, dx, dy, anchor.z);
        M.loadMatrixf(bb);
        if (n >= 2) {
            float a0x = 0, a0y = 0, a1x = 0, a1y = 0;
            ProjectToScreen(camera, dx + P[0].x, dy + P[0].y, 0.0f, a0x, a0y);
            ProjectToScreen(camera, dx + P[1].x, dy + P[1].y, 0.0f, a1x, a1y);
            const double world = std::atan2(P[1].y - P[0].y, P[1].x - P[0].x);
            const double screen = std::atan2(a1y - a0y, a1x - a0x);
            const double pi = static_cast<double>(3.1415927f);
            M.setRotatef(static_cast<float>(-(screen + world) * 180.0 / pi), 0.0f, 0.0f, 1.0f);
        }
    }
    const float* matrix = M.getMatrix();
    const bool forward = (mark->flags & sArcMark::FLAG_FORWARD) != 0;
    const bool along = (mark->flags & sArcMark::FLAG_ALONG) != 0;
    const float turn = along ? (forward ? 0.0f : 180.0f) : (forward ? 90.0f : 270.0f);
    if (m_arcSpots.size() < static_cast<size_t>(n)) m_arcSpots.resize(static_cast<size_t>(n));
    // Spot i takes glyph i and position i, or position n - 1 - i backwards.
    // The arrays named once: the stores cannot reach them.
    _tavmo_vi::vi_map::CTextRenderer::GlyphSpot* __restrict spots = m_arcSpots.data();
    glyph_info_t* const* __restrict names = m_glyphs.data();
    const _VPointF3* __restrict at = forward ? P : P + (n - 1);
    const float* __restrict turns = forward ? A : A + (n - 1);
    const int step = forward ? 1 : -1;
    for (int i = 0; i < n; ++i, at += step, turns += step)
        spots[i] = {names[i], at->x * k, at->y * k, turn + *turns};
    RenderArcGlyphs(*text, m_arcSpots.data(), static_cast<size_t>(n), style, alpha, matrix, nullptr);
}

void CPoiMarkLayer::DrawLable(sArcMark* mark, CMapStatus& status, unsigned int) {
    if (!mark) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return;
    tagMapDisIconStyle* iconStyle =
        IconStyle(mark->styleId, RoundedLevel(mark->level), m_bInFrame ? m_themeScene : GetSceneMode());
    if (iconStyle && iconStyle->bNinePatch) {
        DrawLableAdapt(mark, status, 0);
        return;
    }
    if (mark->text.IsEmpty()) return;
    ImageTextrueRes* icon = nullptr;
    ImageTextrueRes* textImage = nullptr;
    m_glyphs.clear();
    if (!GetArcTexture(mark, iconStyle, icon, textImage, m_glyphs)) return;
    font_style_t style;
    GetArcFontStyle(mark, style);
    if (!TextureLoaded(icon) || icon->textureWidth == 0 || icon->textureHeight == 0) return;
    float alpha = 0.0f;
    if (RunAlphaAnimation(m_mapArcAlpha, CurKey(), alpha, m_bCurShow)) m_bGlyphMissing = 1;
    mark->alpha = alpha;
    if (alpha < 0.1f && !m_bCurShow) return;

    float M[16];
    engine->m_camera->getBillBoardMatrix(M, static_cast<float>(mark->anchorX - status.centerX),
                                         static_cast<float>(mark->anchorY - status.centerY), 0.0f);
    const float w = static_cast<float>(icon->width), h = static_cast<float>(icon->height);
    const float u = w / icon->textureWidth, v = h / icon->textureHeight;
    if (!m_glyphs.empty()) {
        m_iconQueue.render(icon->texture, u, v, -w / 2, -h / 2, w / 2, h / 2, alpha, M);
        int W = 0, H = 0;
        CTextRenderer::estimateSize(m_glyphs, style.fontSize, style.sdfBaseSize, W, H);
        if (CTextRenderer* text = m_pFrameText ? m_pFrameText : GetTextRenderer().get())
            text->render(m_glyphs, _tavmo_vi::vi_map::eTextAlignCenter, style, -W / 2.0f, -H / 2.0f, W / 2.0f,
                         H / 2.0f, alpha, M);
        return;
    }
    // Texture text: drawn at once, the icon beneath it.
    _tavmo_vi::RenderMatrix model;
    model.loadMatrixf(M);
    float mvp[16];
    engine->m_camera->getBillBoardMVPMatrix(model, mvp);
    m_iconQueue.issuesCommand(true);
    m_iconQueue.draw(icon->texture, u, v, -w / 2, -h / 2, w / 2, h / 2, alpha, true, mvp);
    if (TextureLoaded(textImage) && textImage->textureWidth > 0 && textImage->textureHeight > 0) {
        const float tw = static_cast<float>(textImage->width), th = static_cast<float>(textImage->height);
        m_iconQueue.draw(textImage->texture, tw / textImage->textureWidth, th / textImage->textureHeight, -tw / 2,
                         -th / 2, tw / 2, th / 2, alpha, true, mvp);
    }
}

void CPoiMarkLayer::DrawLableAdapt(sArcMark* mark, CMapStatus& status, unsigned int) {
    if (!mark || mark->text.IsEmpty()) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return;
    tagMapDisIconStyle* iconStyle =
        IconStyle(mark->styleId, RoundedLevel(mark->level), m_bInFrame ? m_themeScene : GetSceneMode());
    ImageTextrueRes* icon = nullptr;
    ImageTextrueRes* textImage = nullptr;
    m_glyphs.clear();
    if (!GetArcTexture(mark, iconStyle, icon, textImage, m_glyphs)) return;
    font_style_t style;
    GetArcFontStyle(mark, style);
    if (!TextureLoaded(icon)) return;
    float alpha = 0.0f;
    if (RunAlphaAnimation(m_mapArcAlpha, CurKey(), alpha, m_bCurShow)) m_bGlyphMissing = 1;
    mark->alpha = alpha;
    if (alpha < 0.1f && !m_bCurShow) return;

    int W = 0, H = 0;
    if (!m_glyphs.empty()) {
        CTextRenderer::estimateSize(m_glyphs, style.fontSize, style.sdfBaseSize, W, H);
    } else if (textImage) {
        W = static_cast<int>(textImage->width);
        H = static_cast<int>(textImage->height);
    }
    float M[16];
    engine->m_camera->getBillBoardMatrix(M, static_cast<float>(mark->anchorX - status.centerX),
                                         static_cast<float>(mark->anchorY - status.centerY), 0.0f);
    const float x0 = -W / 2.0f, y0 = -H / 2.0f, x1 = W / 2.0f, y1 = H / 2.0f;
    QueueNinePatch(icon, iconStyle, x0, y0, x1, y1, alpha, M, 0);
    if (!m_glyphs.empty()) {
        if (CTextRenderer* text = m_pFrameText ? m_pFrameText : GetTextRenderer().get())
            text->render(m_glyphs, _tavmo_vi::vi_map::eTextAlignCenter, style, x0, y0, x1, y1, alpha, M);
    } else if (TextureLoaded(textImage) && textImage->textureWidth > 0 && textImage->textureHeight > 0) {
        m_iconQueue.issuesCommand(true);
        _tavmo_vi::RenderMatrix model;
        model.loadMatrixf(M);
        float mvp[16];
        engine->m_camera->getBillBoardMVPMatrix(model, mvp);
        m_iconQueue.draw(textImage->texture, static_cast<float>(textImage->width) / textImage->textureWidth,
                         static_cast<float>(textImage->height) / textImage->textureHeight, x0, y0, x1, y1, alpha,
                         true, mvp);
    }
}

}  // namespace _tavmo_framework
