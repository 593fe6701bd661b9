// The variants of the point mark: centre number, tag, collection, universal.
#include <algorithm>

#include "app/map/basemap/drawobj/PoiMarkObj.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

int Bound(uint8_t v) { return static_cast<int>(static_cast<int8_t>(v)); }

tagMapDisIconStyle* FrameStyle(CBaseLayer* layer, int styleId, int level) {
    IVStyleInterface* style = layer ? layer->GetStyle() : nullptr;
    if (!style) return nullptr;
    return static_cast<tagMapDisIconStyle*>(style->GetResParam(static_cast<unsigned>(styleId),
                                                               static_cast<unsigned>(level), MAPDIS_ICON,
                                                               layer->GetSceneMode()));
}

}  // namespace

// ---- centre number ----

void CPoiCenterNumObj::RealDraw(CMapStatus&, float* billboard) {
    if (!AttachText(textRes, textKey, styleId, level, &text, TextAlignment(textPos), 1)) return;
    ImageTextrueRes* caption = Lookup(tagTextKey);
    if (!AttachText(caption, tagTextKey, tagStyleId, level, &tagText, 0, 0)) return;
    float mvp[16];
    Mvp(billboard, 0.0f, 1.0f, mvp);
    float d = 0.0f;
    if (iconRes && iconRes->texture) {
        const float w = static_cast<float>(iconRes->width), h = static_cast<float>(iconRes->height);
        DrawQuad(iconRes, -w / 2.0f, -h / 2.0f, w, h, 1.0f, 0, mvp);
        d = static_cast<float>(iconRes->height >> 1);
    }
    DrawCountText(textRes, text, 1.0f, mvp);
    if (!textHidden && caption && caption->texture) {
        const float cw = static_cast<float>(caption->width), ch = static_cast<float>(caption->height);
        DrawQuad(caption, -cw / 2.0f, -ch - d, cw, ch, 1.0f, 0, mvp);
    }
}

// ---- tag ----

CPoiMarkTagObj::~CPoiMarkTagObj() {
    if (m_pLayer) {
        if (!tagTextKey.IsEmpty()) m_pLayer->ReleaseTextrueFromGroup(tagTextKey);
        if (!tagIconKey.IsEmpty()) m_pLayer->ReleaseTextrueFromGroup(tagIconKey);
    }
}

void CPoiMarkTagObj::RealDraw(CMapStatus& status, float* billboard) {
    if (iconStyle && iconStyle->bNinePatch) {
        DrawPOIAdapt(status, alpha, billboard);
        return;
    }
    const int L = RoundLevel(status.level);
    ImageTextrueRes* tagTextRes = Lookup(tagTextKey);
    ImageTextrueRes* tagIconRes = Lookup(tagIconKey);
    if (!textHidden && resHandler) {
        if (!AttachText(tagTextRes, tagTextKey, tagStyleId, L, &tagText, TextAlignment(textPos), 1)) return;
        if (tagIconRes && !IsReady(tagIconRes)) {
            if (tagMapDisIconStyle* frameStyle = FrameStyle(m_pLayer, tagStyleId, L)) {
                tagIconRes = resHandler->AttachTexRes(tagIconKey, frameStyle, &tagText, m_pLayer, 0, 0);
                if (!tagIconRes) return;
            }
        }
    }
    float mvp[16];
    float hw = 0.0f, hh = 0.0f;
    if (iconRes && iconRes->texture) {
        const int w = static_cast<int>(static_cast<float>(iconRes->width) * iconScale);
        const int h = static_cast<int>(static_cast<float>(iconRes->height) * iconScale);
        Mvp(billboard, rotation, 1.0f, mvp);
        DrawQuad(iconRes, -static_cast<float>(w) / 2.0f, -static_cast<float>(h) / 2.0f, static_cast<float>(w),
                 static_cast<float>(h), alpha, 0, mvp);
        if (textHidden) return;
        hw = static_cast<float>(w >> 1);
        hh = static_cast<float>(h >> 1);
    } else {
        Mvp(billboard, 0.0f, 1.0f, mvp);
    }
    if (!textRes || !tagTextRes) return;
    const float lw = static_cast<float>(textRes->width), lh = static_cast<float>(textRes->height);
    const float gw = static_cast<float>(tagTextRes->width), gh = static_cast<float>(tagTextRes->height);
    const float G = gh + lh + 2.0f;
    float lx = 0, ly = 0, tx = 0, ty = 0;
    switch (textPos) {
        case POIPOS_RIGHT: lx = hw; ly = G / 2.0f - lh; tx = hw; ty = -G / 2.0f; break;
        case POIPOS_BELOW: lx = -lw / 2.0f; ly = -lh - hh; tx = -gw / 2.0f; ty = -G - hh; break;
        case POIPOS_LEFT: lx = -lw - hw; ly = G / 2.0f - lh; tx = -gw - hw; ty = -G / 2.0f; break;
        default: return;
    }
    DrawQuad(textRes, lx, ly, lw, lh, alpha, 0, mvp);
    if (tagIconRes) {
        tagMapDisIconStyle* frameStyle = FrameStyle(m_pLayer, tagStyleId, L);
        const float pad = frameStyle ? static_cast<float>(Bound(frameStyle->nNine1)) : 10.0f;
        const float drop = frameStyle ? static_cast<float>(Bound(frameStyle->nNine3) - 4) : 2.0f;
        ty += drop;
        tx = textPos == POIPOS_LEFT ? tx - pad : tx + pad;
        Draw9ggIcon(tagIconRes, tagTextRes, frameStyle, tagTint, static_cast<int>(tx), static_cast<int>(ty), 1,
                    billboard);
    }
    DrawQuad(tagTextRes, tx, ty, gw, gh, alpha, 0, mvp);
}

// ---- universal ----

void CPoiUniversalObj::Draw(CMapStatus& status, DRAW_TYPE) {
    iconRes = nullptr;
    textRes = nullptr;
    bgRes = nullptr;
    DrawRefs refs;
    if (!BeginDraw(refs)) return;
    const int L = RoundLevel(status.level);
    iconRes = Lookup(iconKey);
    textRes = Lookup(textKey);
    bgRes = Lookup(bgKey);
    if (resHandler) {
        if (iconRes && !IsReady(iconRes)) {
            const unsigned lvl = status.level > 0.0f ? static_cast<unsigned>(status.level) : 0u;
            if (tagMapDisStyle* style =
                    resHandler->GetMapStyle(static_cast<unsigned>(styleId), lvl, MAPDIS_ICON, m_pLayer)) {
                iconRes = resHandler->AttachIconRes(iconKey, style, m_pLayer);
                if (!iconRes) return;
            }
        }
        AttachText(textRes, textKey, styleId, L, &text, 0, 0);
        if (bgRes && !IsReady(bgRes) && m_pLayer->GetStyle()) {
            if (auto* style = static_cast<tagMapDisStyle*>(m_pLayer->GetStyle()->GetUniversalPointDrawParam(styleId, 1))) {
                bgRes = resHandler->AttachIconRes(bgKey, style, m_pLayer);
            }
        }
    }
    double px = posX, py = posY;
    double mx = x, my = y;
    if (ApplyMove(mx, my, moveStartTick, moveMode, moveTargetX, moveTargetY)) {
        px = mx;
        py = my;
    }
    float billboard[16];
    if (!Billboard(status, px, py, 0.0f, iconAlign, iconRes, 1.0f, billboard)) return;
    float s = 1.0f;
    if (drawScale > 0.0f) {
        drawScale = std::min(drawScale, 1.0f);
        s = drawScale;
    }
    float mvp[16];
    Mvp(billboard, 0.0f, s, mvp);
    if ((textRes || bgRes) && altTextPos > 4) return;
    const float hw = iconRes ? static_cast<float>(iconRes->width >> 1) : 0.0f;
    const float hh = iconRes ? static_cast<float>(iconRes->height >> 1) : 0.0f;
    const float tw = textRes ? static_cast<float>(textRes->width) : 0.0f;
    const float th = textRes ? static_cast<float>(textRes->height) : 0.0f;
    float tx = -tw / 2.0f, ty = -th / 2.0f;
    float bx = 0.0f, by = 0.0f;
    switch (altTextPos) {
        case POIPOS_BELOW: ty = -th - hh; by = -th / 2.0f; break;
        case POIPOS_RIGHT: tx = hw; bx = tw / 2.0f; break;
        case POIPOS_ABOVE: ty = hh; by = th / 2.0f; break;
        case POIPOS_LEFT: tx = -tw - hw; bx = -tw / 2.0f; break;
        default: break;
    }
    if (bgRes) {
        const float bw = static_cast<float>(bgRes->width), bh = static_cast<float>(bgRes->height);
        DrawQuad(bgRes, bx - bw / 2.0f, by - bh / 2.0f, bw, bh, 1.0f, 0, mvp);
    }
    if (iconRes) {
        DrawQuad(iconRes, -hw, -hh, static_cast<float>(iconRes->width), static_cast<float>(iconRes->height), 1.0f, 0,
                 mvp);
    }
    if (textRes) DrawQuad(textRes, tx, ty, tw, th, alpha, 0, mvp);
}

// ---- collection ----

CPoiCollectObj::~CPoiCollectObj() {
    for (int i = 0; i < members.GetSize(); ++i) VDelete(members[i]);
    members.RemoveAll();
}

float CPoiCollectObj::ClampedScale() {
    if (!(collectScale > 0.0f)) return 1.0f;
    collectScale = std::min(collectScale, 1.0f);
    return collectScale;
}

void CPoiCollectObj::Draw(CMapStatus& status, DRAW_TYPE) {
    DrawRefs refs;
    if (!BeginDraw(refs)) return;
    const uint32_t elapsed = V_GetTickCount() - moveStartTick;
    if (elapsed > kMoveMs) {
        DrawIcon(status, 0);
    } else if (moveMode == 1) {
        DrawCollectIcon(status, 1);
    } else {
        DrawIcon(status, 1);
    }
}

void CPoiCollectObj::DrawIcon(CMapStatus& status, int animate) {
    DrawRefs refs;
    if (!BeginDraw(refs)) return;
    const int L = RoundLevel(status.level);
    tagMapDisStyle* style =
        resHandler ? resHandler->GetMapStyle(static_cast<unsigned>(styleId), static_cast<unsigned>(L), MAPDIS_ICON,
                                             m_pLayer)
                   : nullptr;
    ImageTextrueRes* textR = Lookup(textKey);
    ImageTextrueRes* iconR = Lookup(iconKey);
    ImageTextrueRes* caption = Lookup(tagTextKey);
    if (resHandler) {
        if (iconR && !IsReady(iconR) && style) {
            iconR = resHandler->AttachIconRes(iconKey, style, m_pLayer);
            if (!iconR) return;
        }
        if (!AttachText(textR, textKey, styleId, L, &text, 0, 0)) return;
        if (!AttachText(caption, tagTextKey, tagStyleId, L, &tagText, 0, 0)) return;
    }
    double px = x, py = y;
    if (animate) ApplyMove(px, py, moveStartTick, moveMode, moveTargetX, moveTargetY);
    float billboard[16];
    if (!Billboard(status, px, py, 0.0f, iconAlign, iconR, 1.0f, billboard)) return;
    float mvp[16];
    Mvp(billboard, 0.0f, ClampedScale(), mvp);
    float d = 0.0f;
    if (iconR) {
        const float w = static_cast<float>(iconR->width), h = static_cast<float>(iconR->height);
        DrawQuad(iconR, -w / 2.0f, -h / 2.0f, w, h, 1.0f, 0, mvp);
        d = static_cast<float>(iconR->height >> 1);
    }
    DrawCountText(textR, text, 1.0f, mvp);
    if (!textHidden && caption) {
        const float cw = static_cast<float>(caption->width), ch = static_cast<float>(caption->height);
        DrawQuad(caption, -cw / 2.0f, -ch - d, cw, ch, 1.0f, 0, mvp);
    }
}

void CPoiCollectObj::DrawCollectIcon(CMapStatus& status, int) {
    DrawRefs refs;
    if (!BeginDraw(refs)) return;
    const float scale = ClampedScale();
    for (int i = 0; i < members.GetSize(); ++i) {
        sCollectPoiMark* m = members[i];
        if (!m) continue;
        const int L = RoundLevel(status.level);
        tagMapDisStyle* style =
            resHandler ? resHandler->GetMapStyle(static_cast<unsigned>(m->styleId), static_cast<unsigned>(L),
                                                 MAPDIS_ICON, m_pLayer)
                       : nullptr;
        ImageTextrueRes* textR = Lookup(m->textKey);
        ImageTextrueRes* iconR = Lookup(m->iconKey);
        if (resHandler) {
            if (iconR && !IsReady(iconR) && style) {
                iconR = resHandler->AttachIconRes(m->iconKey, style, m_pLayer);
                if (!iconR) return;  // the members after it wait for the next frame
            }
            if (!AttachText(textR, m->textKey, m->styleId, L, &m->text, 0, 0)) return;
        }
        // A member rests at its target outside its move.
        double px = m->x, py = m->y;
        if (!ApplyMove(px, py, static_cast<uint32_t>(m->moveStartTick), m->moveMode, m->moveTargetX,
                       m->moveTargetY)) {
            px = m->moveTargetX;
            py = m->moveTargetY;
        }
        float billboard[16];
        if (!Billboard(status, px, py, 0.0f, static_cast<_EIconAlignType>(m->iconAlign), iconR, 1.0f, billboard)) {
            return;
        }
        float mvp[16];
        Mvp(billboard, 0.0f, scale, mvp);
        if (iconR) {
            const float w = static_cast<float>(iconR->width), h = static_cast<float>(iconR->height);
            DrawQuad(iconR, -w / 2.0f, -h / 2.0f, w, h, 1.0f, 0, mvp);
        }
        DrawCountText(textR, m->text, 1.0f, mvp);
    }
}

}  // namespace _tavmo_framework
