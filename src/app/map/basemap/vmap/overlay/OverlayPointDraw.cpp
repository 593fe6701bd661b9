// The overlay layer's point items: markers, pop-ups, ground images and
// texts, one textured quad each (GL thread). Per-frame state (the wrapped x,
// an icon marker's frame count, what a text shows) stays out of the copies.
#include <cmath>

#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/map/basemap/vmap/overlay/SDKLayer.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

// The scale of map units to level-18 units at the level.
float PointLevelFactor(float level) { return 1.0f / static_cast<float>(std::pow(2.0, 18.0 - level)); }

// The screen point of (x, y) with each coordinate truncated before the
// difference (markers and pop-ups).
bool PointScreenTruncated(const _tavmo_vi::RenderCamera& camera, double x, double y, const CMapStatus& status,
                          float& sx, float& sy) {
    const double dx = static_cast<double>(OverlayTrunc(x)) - OverlayTrunc(status.centerX);
    const double dy = static_cast<double>(OverlayTrunc(y)) - OverlayTrunc(status.centerY);
    return camera.world2Screen(static_cast<float>(dx), static_cast<float>(dy), 0.0f, sx, sy);
}

bool PointOnScreen(const CMapStatus& status, float sx, float sy) {
    return status.screenRect.PtInRect(OverlayTrunc(sx), OverlayTrunc(sy));
}

_VPoint PointScreenPixel(float sx, float sy) { return _VPoint{OverlayTrunc(sx), OverlayTrunc(sy)}; }

// The quad of a w x h rectangle with the anchor (ax, ay) at the origin, over
// the part of the entry's texture its image fills.
void AnchoredQuad(const ImageTextrueRes& entry, float w, float h, float ax, float ay, float* vertices,
                  float* texcoords) {
    const float u = entry.textureWidth ? static_cast<float>(entry.width) / entry.textureWidth : 1.0f;
    const float v = entry.textureHeight ? static_cast<float>(entry.height) / entry.textureHeight : 1.0f;
    const float x0 = -ax * w, x1 = x0 + w;
    const float y0 = -(1.0f - ay) * h, y1 = y0 + h;
    const float pos[12] = {x0, y0, 0, x0, y1, 0, x1, y1, 0, x1, y0, 0};
    const float tex[8] = {0, v, 0, 0, u, 0, u, v};
    for (int i = 0; i < 12; ++i) vertices[i] = pos[i];
    for (int i = 0; i < 8; ++i) texcoords[i] = tex[i];
}

}  // namespace

void CSDKLayer::setCoordAndVerticesArray(CSDKLayerDataModelImageBase* model, ImageTextrueRes* entry, float* vertices,
                                         float* texcoords, float s) {
    AnchoredQuad(*entry, static_cast<float>(entry->width) * s, static_cast<float>(entry->height) * s, model->anchor_x,
                 model->anchor_y, vertices, texcoords);
}

void CSDKLayer::DrawQuad(const std::shared_ptr<_tavmo_vi::RenderTexture>& texture, float alpha, Mvp kind) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer = GetTextureRenderer();
    if (!engine || !engine->m_camera || !renderer || !texture) return;
    float mvp[16];
    if (kind == Mvp::kWorld)
        engine->m_camera->getMVPMatrix(m_matrix, mvp);
    else if (kind == Mvp::kScreen)
        engine->m_camera->get2DMVPMatrix(m_matrix, mvp);
    else
        engine->m_camera->getBillBoardMVPMatrix(m_matrix, mvp);
    renderer->Draw(texture, m_quad, m_quadTex, 4, alpha, 0, mvp);
}

void CSDKLayer::RequestFrame() {
    if (IVMapbaseInterface* control = GetMapControl()) control->Update(39, 102, 0);
}

void CSDKLayer::DrawOneGround(CSDKLayerDataModelGround* ground, CMapStatus& status) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return;
    const double x = WrapOverlayX(ground->location_x, status.centerX);
    ImageTextrueRes* entry = TextureOfHash(ground->image_hashcode);
    if (!entry) return;
    // The quad in map units.
    AnchoredQuad(*entry, static_cast<float>(ground->x_distance), static_cast<float>(ground->y_distance),
                 ground->anchor_x, ground->anchor_y, &m_quad[0].x, &m_quadTex[0].x);
    const double k = PointLevelFactor(status.level);
    m_matrix.loadIdentity();
    m_matrix.setTranslatef(static_cast<float>((x - status.centerX) * k),
                           static_cast<float>((ground->location_y - status.centerY) * k), 0.0f);
    m_matrix.setScalef(static_cast<float>(k), static_cast<float>(k), static_cast<float>(k));
    DrawQuad(entry->texture, ground->transparency, Mvp::kWorld);
}

void CSDKLayer::DrawOnePopup(CSDKLayerDataModelPopup* popup, CMapStatus& status) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return;
    const _tavmo_vi::RenderCamera& camera = *engine->m_camera;
    const double x = WrapOverlayX(popup->location_x, status.centerX);
    float sx = 0, sy = 0;
    if (!PointScreenTruncated(camera, x, popup->location_y, status, sx, sy) || !PointOnScreen(status, sx, sy)) return;
    ImageTextrueRes* entry = TextureOfHash(popup->image_hashcode);
    if (!entry) return;
    const float s = popup->perspective ? camera.get2DScale(PointScreenPixel(sx, sy), status.overlooking) : 1.0f;
    setCoordAndVerticesArray(popup, entry, &m_quad[0].x, &m_quadTex[0].x, s);
    float cx = 0, cy = 0;
    if (!camera.world2Screen(0, 0, 0, cx, cy)) {
        CVLog::Log(4, "CSDKLayer::DrawOneMarker, !m_pZGL->World2Screen(0, 0, 0, ptScrCenter.x, ptScrCenter.y)");
        return;
    }
    const float d = camera.getDpiScale();
    m_matrix.loadIdentity();
    Mvp kind = Mvp::kBillboard;
    if (popup->draw_with_view) {
        // Screen-aligned, in pixels from the screen centre.
        m_matrix.setTranslatef((sx - cx + status.xOffset) / d, (cy - (popup->y_offset + sy) + status.yOffset) / d,
                               0.0f);
        kind = Mvp::kScreen;
    } else {
        float bb[16];
        camera.getBillBoardMatrix(bb, static_cast<float>(x - status.centerX),
                                  static_cast<float>(popup->location_y - status.centerY), 0.0f);
        m_matrix.loadMatrixf(bb);
        if (popup->y_offset != 0) m_matrix.setTranslatef(0.0f, -static_cast<float>(popup->y_offset) / d, 0.0f);
    }
    m_matrix.setScalef(s / d, s / d, 1.0f);
    m_matrix.setRotatef(popup->rotate, 0, 0, 1);
    DrawQuad(entry->texture, 1.0f, kind);
}

ImageTextrueRes* CSDKLayer::AttachTextTextrueToGroup(CSDKLayerDataModelText* text, int rerender) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (text->text.IsEmpty() || !engine) return nullptr;
    ImageTextrueRes* entry = GetImageFromGroup(text->id);
    if (!entry) return nullptr;
    // The text shown is the model's: any change of its look renders it anew.
    TextShown& shown = m_textShown[text->id];
    shown.seen = m_frame;
    const bool same = shown.text.Compare(text->text) == 0 && shown.font_size == text->font_size &&
                      shown.type_face == text->type_face && shown.font_color == text->font_color &&
                      shown.bg_color == text->bg_color;
    if (entry->texture && !rerender && same) return entry;
    // Rendered outside the group lock (a call into the host), installed under it.
    int w = 0, h = 0, tw = 0, th = 0;
    CVString chars = text->text;
    const unsigned short* units = chars.GetBuffer(0);
    std::shared_ptr<_tavmo_vi::RenderTexture> texture = _tavmo_vi::vi_map::CreateFontTextrue(
        engine, units, text->font_size, text->type_face, &w, &h, &tw, &th, static_cast<unsigned>(text->font_color),
        static_cast<unsigned>(text->bg_color), static_cast<unsigned>(text->bg_color), 0, 0);
    if (!texture) return entry->texture ? entry : nullptr;
    {
        _tavmo_vi::CVSpinLockGuard g(m_groupLock);
        void* v = nullptr;
        // The entry may have left meanwhile only on this thread: it is still the id's.
        if (!m_imageGroup.Lookup(text->id, v) || v != entry) return nullptr;
        entry->width = static_cast<unsigned>(w);
        entry->height = static_cast<unsigned>(h);
        entry->textureWidth = static_cast<unsigned>(tw);
        entry->textureHeight = static_cast<unsigned>(th);
        entry->texture.swap(texture);
    }
    shown.text = text->text;
    shown.font_size = text->font_size;
    shown.type_face = text->type_face;
    shown.font_color = text->font_color;
    shown.bg_color = text->bg_color;
    return entry;
}

void CSDKLayer::DrawOneText(CSDKLayerDataModelText* text, CMapStatus& status) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return;
    const _tavmo_vi::RenderCamera& camera = *engine->m_camera;
    const double x = WrapOverlayX(text->location_x, status.centerX);
    float sx = 0, sy = 0;
    if (!camera.world2Screen(static_cast<float>(x - status.centerX),
                             static_cast<float>(text->location_y - status.centerY), 0.0f, sx, sy) ||
        !PointOnScreen(status, sx, sy))
        return;
    if (text->update != 0 && text->update != 1) return;
    ImageTextrueRes* entry = AttachTextTextrueToGroup(text, text->update);
    if (!entry || !entry->texture) return;
    const float s = camera.get2DScale(PointScreenPixel(sx, sy), status.overlooking);
    AnchoredQuad(*entry, static_cast<float>(entry->width) * s, static_cast<float>(entry->height) * s, text->align_x,
                 text->align_y, &m_quad[0].x, &m_quadTex[0].x);
    float cx = 0, cy = 0;
    if (!camera.world2Screen(0, 0, 0, cx, cy)) return;
    const double k = PointLevelFactor(status.level);
    m_matrix.loadIdentity();
    m_matrix.setTranslatef(static_cast<float>((x - status.centerX) * k),
                           static_cast<float>((text->location_y - status.centerY) * k), 0.0f);
    m_matrix.setRotatef(text->rotate, 0, 0, 1);
    DrawQuad(entry->texture, 1.0f, Mvp::kWorld);
}

int CSDKLayer::StepAnimation(CSDKLayerDataModelMarker* m, float sy, int* stepped, int* f) {
    *stepped = 0;
    *f = 0;
    CVMutexLock lock(m_animationLock);
    int progress = 0;
    if (!m_animationProgress.Lookup(m->id, progress)) return m->animatetype >= 1 && m->animatetype <= 3 ? 0 : 1;
    int active = 0, rising = 0;
    m_animationActive.Lookup(m->id, active);
    m_animationRising.Lookup(m->id, rising);
    int next = progress;
    switch (m->animatetype) {
        case 1:
            if (sy > progress && active) {
                next = static_cast<float>(progress) + 10.0f > sy ? OverlayTrunc(sy) : progress + 10;
                *stepped = 1;
            }
            break;
        case 2:
            if (progress <= 9 && active) {
                next = progress + 1;
                *stepped = 1;
            }
            break;
        case 3:
            if (progress > 119) {
                m_animationRising.SetAt(m->id, 0);
                next = progress - 6;
                *stepped = 1;
            } else if (active && rising == 1) {
                next = progress + 8;
                *stepped = 1;
            } else if (progress > 0) {
                m_animationRising.SetAt(m->id, 0);
                next = progress - 6;
                *stepped = 1;
            }
            break;
        default:
            *f = progress;
            return 1;
    }
    if (*stepped) {
        m_animationProgress.SetAt(m->id, next);
        m_animationActive.SetAt(m->id, 1);
    } else {
        m_animationActive.SetAt(m->id, 0);
    }
    *f = next;
    return 1;
}

void CSDKLayer::DrawOneMarker(CSDKLayerDataModelMarker* m, CMapStatus& status, int) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return;
    const _tavmo_vi::RenderCamera& camera = *engine->m_camera;
    const double x = WrapOverlayX(m->location_x, status.centerX);
    float sx = 0, sy = 0;
    if (!PointScreenTruncated(camera, x, m->location_y, status, sx, sy)) return;
    if (!PointOnScreen(status, sx, sy) && m->isfixed == 0) return;
    int stepped = 0, f = 0;
    if (!StepAnimation(m, sy, &stepped, &f)) return;
    const float d = camera.getDpiScale();
    const bool icons = m->icons.GetSize() > 0;
    IconState* icon = nullptr;
    CVString hash;
    if (icons) {
        icon = &m_iconStates[m->id];
        if (icon->seen == 0) {  // first drawn: the master's values
            icon->frame_count = m->frame_count;
            icon->icon_index = m->icon_index;
        }
        icon->seen = m_frame;
        if (icon->icon_index < 0 || icon->icon_index >= m->icons.GetSize()) icon->icon_index = 0;
        hash = m->icons[icon->icon_index].GetStringOr(BUNDLE_KEY("image_hashcode"));
    }
    ImageTextrueRes* entry = TextureOfHash(icons ? hash : m->image_hashcode);
    if (!entry) return;
    float s = m->perspective ? camera.get2DScale(PointScreenPixel(sx, sy), status.overlooking) : 1.0f;
    if (m->animatetype == 2 && stepped) s = static_cast<float>(f) / 10.0f;
    setCoordAndVerticesArray(m, entry, &m_quad[0].x, &m_quadTex[0].x, s);
    float cx = 0, cy = 0;
    const bool centre = camera.world2Screen(0, 0, 0, cx, cy);
    if (icons && !centre) return;
    m_matrix.loadIdentity();
    Mvp kind = Mvp::kBillboard;
    bool placed = true;
    if (stepped && m->animatetype == 1) {
        // Drop: screen-aligned, f pixels from the top of the screen.
        placed = centre;
        if (icons) {
            cx = static_cast<float>(OverlayTrunc(cx));
            cy = static_cast<float>(OverlayTrunc(cy));
        }
        m_matrix.setTranslatef((sx - cx + status.xOffset) / d,
                               (cy - (static_cast<float>(f) + m->y_offset) + status.yOffset) / d, 0.0f);
        kind = Mvp::kScreen;
    } else if (stepped && m->animatetype == 3 && !icons) {
        // Bounce: f pixels above the marker's place.
        placed = centre;
        const float up = static_cast<float>(f < 0 ? 0 : f);
        m_matrix.setTranslatef((sx - static_cast<float>(OverlayTrunc(cx)) + status.xOffset) / d,
                               (static_cast<float>(OverlayTrunc(cy)) - sy + up + m->y_offset + status.yOffset) / d,
                               0.0f);
        kind = Mvp::kScreen;
    } else {
        float ox = static_cast<float>(x - status.centerX), oy = static_cast<float>(m->location_y - status.centerY);
        double wx = 0, wy = 0;
        if (m->isfixed && camera.screen2World(m->fix_x, m->fix_y, wx, wy)) {
            ox = static_cast<float>(wx);
            oy = static_cast<float>(wy);
        }
        float bb[16];
        camera.getBillBoardMatrix(bb, ox, oy, 0.0f);
        m_matrix.loadMatrixf(bb);
        if (m->x_offset != 0) m_matrix.setTranslatef(static_cast<float>(m->x_offset) / d, 0.0f, 0.0f);
        if (m->y_offset != 0) m_matrix.setTranslatef(0.0f, -static_cast<float>(m->y_offset) / d, 0.0f);
        if (m->isflat) {
            m_matrix.setRotatef(status.overlooking, 1, 0, 0);
            m_matrix.setRotatef(status.rotation, 0, 0, 1);
        }
    }
    if (!placed) return;
    m_matrix.setRotatef(m->rotate, 0, 0, 1);
    m_matrix.setScalef(m->scaleX / d, m->scaleY / d, 1.0f);
    if (icons || stepped) RequestFrame();
    DrawQuad(entry->texture, m->alpha, kind);
    if (icons && ++icon->frame_count == m->period) {
        icon->frame_count = 1;
        icon->icon_index = icon->icon_index + 1 >= m->icons.GetSize() ? 0 : icon->icon_index + 1;
    }
}

void CSDKLayer::TrimFrameTables(int drawn) {
    // Bounded by the items drawn: ids not seen this frame go once the
    // tables outgrow them.
    const size_t bound = static_cast<size_t>(drawn) * 2 + 64;
    auto trim = [this, bound](auto& table) {
        if (table.size() <= bound) return;
        for (auto it = table.begin(); it != table.end();) it = it->second.seen == m_frame ? std::next(it) : table.erase(it);
    };
    trim(m_iconStates);
    trim(m_textShown);
}

}  // namespace _tavmo_framework
