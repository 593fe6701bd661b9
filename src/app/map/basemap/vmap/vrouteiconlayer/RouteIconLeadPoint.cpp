// Lead points: the name under the place, its popup, and the edge label on
// the car-to-place line where it leaves the label area.
#include <algorithm>
#include <cmath>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"

using namespace _tavmo_vi;
using _tavmo_framework::CollisionControl;
namespace NaviFastMath = _tavmo_framework::NaviFastMath;

namespace {

constexpr unsigned int kLeadNamePriority = 340000;

int LeadTrunc(double v) {
    int out = 0;
    return NaviFastMath::ToInt32(v, out) ? out : 0;
}

bool LeadProject(CMapStatus& status, const std::shared_ptr<RenderEngine>& engine, const _VPoint3& p, _VPointF2& out) {
    CoordinateTranslator translator(status, engine);
    out = _VPointF2{0.0f, 0.0f};
    return translator.WorldX100ToScreen(out, p) && std::isfinite(out.x) && std::isfinite(out.y);
}

bool LeadInArea(const CVRect& area, const _VPointF2& p) {
    return area.PtInRect(CVPoint(LeadTrunc(p.x), LeadTrunc(p.y))) != 0;
}

// The point style's image name; empty without one.
CVString LeadImage(CBaseLayer& layer, int styleId, tagMapDisStyle** style) {
    *style = layer.GetStyle() ? static_cast<tagMapDisStyle*>(layer.GetStyle()->GetPointDrawParam(styleId)) : nullptr;
    if (!*style || ((*style)->nKind != MAPDIS_ICON && (*style)->nKind != MAPDIS_ARROW)) return CVString();
    return static_cast<tagMapDisIconStyle*>(*style)->strImage;
}

// One quad from (x0, y0) to (x1, y1) (y up), texture columns u0 to u1 and the
// image's rows from its top at y1 to its bottom at y0.
void LeadQuad(float x0, float x1, float y0, float y1, float u0, float u1, float vBottom, _VPointF3* c, _VPointF2* t) {
    c[0] = {x0, y0, 0.0f};
    c[1] = {x0, y1, 0.0f};
    c[2] = {x1, y1, 0.0f};
    c[3] = {x1, y0, 0.0f};
    t[0] = {u0, vBottom};
    t[1] = {u0, 0.0f};
    t[2] = {u1, 0.0f};
    t[3] = {u1, vBottom};
}

float LeadU(const ImageTextrueRes& r, float column) { return r.textureWidth ? column / r.textureWidth : 0.0f; }
float LeadV(const ImageTextrueRes& r) { return r.textureHeight ? static_cast<float>(r.height) / r.textureHeight : 1.0f; }

}  // namespace

void CRouteIconData::SetLeadPointData(CMapStatus& status, CVBundle& bundle, CLableMasker* labelMasker) {
    if (status.naviStatus.naviState() != 1 || !labelMasker) return;
    const CVBundle* lead = bundle.GetBundle(CVString("lead_point"));
    const CVString* name = lead ? lead->GetString(CVString("name")) : nullptr;
    if (!name) return;
    LeadPointInfo info;
    info.name = *name;
    info.carPosition = _VPoint3{lead->GetInt(CVString("car_x")), lead->GetInt(CVString("car_y")),
                                lead->GetInt(CVString("car_z"))};
    info.position = _VPoint3{lead->GetInt(CVString("pos_x")), lead->GetInt(CVString("pos_y")),
                             lead->GetInt(CVString("pos_z"))};
    info.showLabel = lead->GetBool(CVString("show_label")) ? 1 : 0;
    SetLeadPointNameData(status, info, labelMasker);
    SetLeadPointPopupData(status, info);
    if (status.naviStatus.words[3] == 0) SetLeadPointLabelData(status, info);
}

void CRouteIconData::SetLeadPointNameData(CMapStatus& status, LeadPointInfo& info, CLableMasker* labelMasker) {
    CRouteIconLayer* layer = Owner();
    if (!layer) return;
    CollisionControl* cc = layer->GetCollisionControl();
    std::shared_ptr<RenderEngine> engine = layer->GetRenderEngine();
    if (!cc || !layer->GetStyle() || !labelMasker || !engine || !engine->m_camera || info.name.IsEmpty()) return;
    _VPointF2 p;
    if (!LeadProject(status, engine, info.position, p) || !LeadInArea(labelArea, p)) return;
    const int variant = status.naviStatus.styleIndex();
    auto* font = static_cast<tagMapDisFontStyle*>(layer->GetStyle()->GetFontDrawParam(variant == 0 ? 35 : 36));
    if (!font) return;
    CVString key;
    key.Format("lead_point_name_%d_", variant);
    key += info.name;
    ImageTextrueRes* res = layer->AddTextrueToGroup(key, font, &info.name, layer->GetSceneMode());
    if (!res) return;
    const float s = engine->m_camera->get2DScale(_VPoint{LeadTrunc(p.x), LeadTrunc(p.y)}, status.overlooking);
    const float w = static_cast<float>(res->width) * s, h = static_cast<float>(res->height) * s;
    const CVRect rect(LeadTrunc(p.x - w / 2), LeadTrunc(p.y), LeadTrunc(p.x + w / 2), LeadTrunc(p.y + h));
    cc->ForceMask(rect, layer->GetCollisionOwner(), 0);
    leadPointName.textureKey = key;
    leadPointName.fontStyle = *font;
    leadPointName.name = info.name;
    leadPointName.position = info.position;
    labelMasker->Emplace(CVString(), rect, kLeadNamePriority, 1, nullptr, CLableMasker::MASK_FORCE, 0xFFFFFFFFu);
}

void CRouteIconData::SetLeadPointPopupData(CMapStatus& status, LeadPointInfo& info) {
    CRouteIconLayer* layer = Owner();
    if (!layer) return;
    CollisionControl* cc = layer->GetCollisionControl();
    std::shared_ptr<RenderEngine> engine = layer->GetRenderEngine();
    if (!cc || !engine || !engine->m_camera) return;
    _VPointF2 p;
    if (!LeadProject(status, engine, info.position, p) || !LeadInArea(labelArea, p)) return;
    const int styleId = status.naviStatus.styleIndex() == 0 ? 377 : 381;
    tagMapDisStyle* style = nullptr;
    const CVString key = LeadImage(*layer, styleId, &style);
    if (key.IsEmpty()) return;
    ImageTextrueRes* res = layer->AddTextrueToGroup(key, style, nullptr, layer->GetSceneMode());
    if (!res) return;
    const float s = engine->m_camera->get2DScale(_VPoint{LeadTrunc(p.x), LeadTrunc(p.y)}, status.overlooking);
    const float w = static_cast<float>(res->width) * s, h = static_cast<float>(res->height) * s;
    cc->ForceMask(CVRect(LeadTrunc(p.x - w / 2), LeadTrunc(p.y - h), LeadTrunc(p.x + w / 2), LeadTrunc(p.y)),
                  layer->GetCollisionOwner(), 1);
    leadPointPopup.imageKey = key;
    leadPointPopup.styleId = styleId;
    leadPointPopup.position = info.position;
}

void CRouteIconData::SetLeadPointLabelData(CMapStatus& status, LeadPointInfo& info) {
    CRouteIconLayer* layer = Owner();
    if (!layer) return;
    CollisionControl* cc = layer->GetCollisionControl();
    std::shared_ptr<RenderEngine> engine = layer->GetRenderEngine();
    if (!cc || !layer->GetStyle() || !engine || !engine->m_camera || !info.showLabel ||
        status.naviStatus.words[3] != 0)
        return;
    _VPointF2 P, V;
    if (!LeadProject(status, engine, info.position, P) || !LeadProject(status, engine, info.carPosition, V) ||
        !LeadInArea(labelArea, V) || LeadInArea(labelArea, P))
        return;
    const float left = static_cast<float>(labelArea.left), top = static_cast<float>(labelArea.top);
    const float right = static_cast<float>(labelArea.right), bottom = static_cast<float>(labelArea.bottom);
    float t;
    if (P.x > right)
        t = (right - V.x) / (P.x - V.x);
    else if (left > P.x)
        t = (V.x - left) / (V.x - P.x);
    else if (top > P.y)
        t = (V.y - top) / (V.y - P.y);
    else if (P.y > bottom)
        t = (bottom - V.y) / (P.y - V.y);
    else
        return;
    const float ax = V.x * (1.0f - t) + P.x * t, ay = V.y * (1.0f - t) + P.y * t;
    const int variant = status.naviStatus.styleIndex();
    const int iconStyle = variant == 0 ? 378 : 382;
    tagMapDisStyle* icon = nullptr;
    const CVString iconKey = LeadImage(*layer, iconStyle, &icon);
    if (iconKey.IsEmpty()) return;
    ImageTextrueRes* iconRes = layer->AddTextrueToGroup(iconKey, icon, nullptr, layer->GetSceneMode());
    if (!iconRes) return;
    auto* font = static_cast<tagMapDisFontStyle*>(layer->GetStyle()->GetFontDrawParam(variant == 0 ? 37 : 38));
    CVString textKey;
    textKey.Format("lead_point_label_%d_", variant);
    textKey += info.name;
    ImageTextrueRes* textRes = font ? layer->AddTextrueToGroup(textKey, font, &info.name, layer->GetSceneMode()) : nullptr;
    if (!textRes) {
        layer->ReleaseTextrueFromGroup(iconKey);
        return;
    }
    auto giveUp = [&] {
        layer->ReleaseTextrueFromGroup(iconKey);
        layer->ReleaseTextrueFromGroup(textKey);
    };
    const float d = engine->m_camera->getDpiScale();
    const float W = (static_cast<float>(textRes->width) + static_cast<float>(iconRes->width) + 40.0f) * d;
    const float H = (static_cast<float>(textRes->height) + 32.0f) * d;
    const float m = 13.0f * d;
    const CVRect rects[4] = {
        CVRect(LeadTrunc(ax + m), LeadTrunc(ay - m - H), LeadTrunc(ax + m + W), LeadTrunc(ay - m)),
        CVRect(LeadTrunc(ax - m - W), LeadTrunc(ay - m - H), LeadTrunc(ax - m), LeadTrunc(ay - m)),
        CVRect(LeadTrunc(ax - m - W), LeadTrunc(ay + m), LeadTrunc(ax - m), LeadTrunc(ay + m + H)),
        CVRect(LeadTrunc(ax + m), LeadTrunc(ay + m), LeadTrunc(ax + m + W), LeadTrunc(ay + m + H)),
    };
    static const int kBubbles[2][4] = {{379, 379, 380, 380}, {383, 383, 384, 384}};
    const int owner = layer->GetCollisionOwner();
    for (int corner = 0; corner < 4; ++corner) {
        const CVRect& r = rects[corner];
        if (!cc->AllInDisplayBound(r, status) || cc->IntersectingWithCar(status, r, engine) ||
            !cc->CheckMask(status, r, owner, 1, 1))
            continue;
        const int bubbleStyle = kBubbles[variant == 0 ? 0 : 1][corner];
        tagMapDisStyle* bubble = nullptr;
        const CVString bubbleKey = LeadImage(*layer, bubbleStyle, &bubble);
        if (bubbleKey.IsEmpty()) break;
        if (!layer->AddTextrueToGroup(bubbleKey, bubble, nullptr, layer->GetSceneMode())) continue;
        cc->ForceMask(r, owner, 1);
        leadPointLabel.bubbleKey = bubbleKey;
        leadPointLabel.bubbleStyleId = bubbleStyle;
        leadPointLabel.iconKey = iconKey;
        leadPointLabel.iconStyleId = iconStyle;
        leadPointLabel.textKey = textKey;
        leadPointLabel.fontStyle = *font;
        leadPointLabel.name = info.name;
        leadPointLabel.anchorX = LeadTrunc(ax);
        leadPointLabel.anchorY = LeadTrunc(ay);
        leadPointLabel.corner = corner;
        return;
    }
    giveUp();
}

void CRouteIconLayer::DrawLeadPointName(CMapStatus& status, LeadPointName const& name) {
    if (name.textureKey.IsEmpty()) return;
    ImageTextrueRes* res = GetImageFromGroup(name.textureKey);
    if (!res) return;
    if (!res->texture) {
        tagMapDisFontStyle font = name.fontStyle;
        res = AttachTextrueToGroup(name.textureKey, &font, &name.name, GetSceneMode());
        if (!res || !res->texture) return;
    }
    float mvp[16];
    if (!ModelAt(status, name.position, mvp)) return;
    const float w = static_cast<float>(res->width), h = static_cast<float>(res->height);
    _VPointF3 c[4];
    _VPointF2 t[4];
    LeadQuad(-w / 2, w / 2, -h, 0.0f, 0.0f, LeadU(*res, w), LeadV(*res), c, t);
    if (std::shared_ptr<vi_map::CTextureRenderer> r = TextureRenderer()) r->Draw(res->texture, c, t, 4, mvp);
}

void CRouteIconLayer::DrawLeadPointPopup(CMapStatus& status, LeadPointPopup const& popup) {
    if (popup.imageKey.IsEmpty()) return;
    ImageTextrueRes* res = IconTexture(popup.imageKey, popup.styleId);
    if (!res) return;
    float mvp[16];
    if (!ModelAt(status, popup.position, mvp)) return;
    const float w = static_cast<float>(res->width), h = static_cast<float>(res->height);
    _VPointF3 c[4];
    _VPointF2 t[4];
    LeadQuad(-w / 2, w / 2, 0.0f, h, 0.0f, LeadU(*res, w), LeadV(*res), c, t);
    if (std::shared_ptr<vi_map::CTextureRenderer> r = TextureRenderer()) r->Draw(res->texture, c, t, 4, mvp);
}

void CRouteIconLayer::DrawLeadPointLabel(CMapStatus& status, LeadPointLabel const& label) {
    if (label.bubbleKey.IsEmpty() || label.iconKey.IsEmpty() || label.textKey.IsEmpty()) return;
    ImageTextrueRes* bubble = IconTexture(label.bubbleKey, label.bubbleStyleId);
    ImageTextrueRes* icon = bubble ? IconTexture(label.iconKey, label.iconStyleId) : nullptr;
    ImageTextrueRes* text = icon ? GetImageFromGroup(label.textKey) : nullptr;
    if (text && !text->texture) {
        tagMapDisFontStyle font = label.fontStyle;
        text = AttachTextrueToGroup(label.textKey, &font, &label.name, GetSceneMode());
    }
    if (!text || !text->texture) return;
    std::shared_ptr<RenderEngine> held = m_drawEngine ? nullptr : GetRenderEngine();
    RenderEngine* engine = m_drawEngine ? m_drawEngine : held.get();
    std::shared_ptr<vi_map::CTextureRenderer> renderer = TextureRenderer();
    if (!engine || !engine->m_camera || !renderer) return;
    const float d = engine->m_camera->getDpiScale();
    RenderMatrix model;
    model.setTranslatef(static_cast<float>(label.anchorX - status.screenRect.Width() / 2),
                        static_cast<float>(status.screenRect.Height() / 2 - label.anchorY), 0.0f);
    model.setScalef(d, d, d);
    float mvp[16];
    engine->m_camera->get2DMVPMatrix(model, mvp);
    const float aw = static_cast<float>(bubble->width), ah = static_cast<float>(bubble->height);
    const float iw = static_cast<float>(icon->width), ih = static_cast<float>(icon->height);
    const float tw = static_cast<float>(text->width), th = static_cast<float>(text->height);
    const bool mirrored = label.corner == 1 || label.corner == 2;
    const bool below = label.corner == 2 || label.corner == 3;
    // x ranges of corner 0, mirrored for corners 1 and 2 (reading order kept).
    struct Piece {
        ImageTextrueRes* res;
        float x0, x1, u0, u1, y0, y1;
    };
    Piece pieces[4];
    if (!mirrored) {
        pieces[0] = {bubble, 0, 29, 0, 29, 0, ah};
        pieces[1] = {bubble, 37 + iw + tw, 53 + iw + tw, aw - 16, aw, 0, ah};
        pieces[2] = {icon, 29, 29 + iw, 0, iw, 29, 29 + ih};
        pieces[3] = {text, 37 + iw, 37 + iw + tw, 0, tw, 29, 29 + th};
    } else {
        pieces[0] = {bubble, -53 - iw - tw, -37 - iw - tw, aw, aw - 16, 0, ah};
        pieces[1] = {bubble, -29, 0, 29, 0, 0, ah};
        pieces[2] = {icon, -37 - iw - tw, -37 - tw, 0, iw, 29, 29 + ih};
        pieces[3] = {text, -29 - tw, -29, 0, tw, 29, 29 + th};
    }
    for (Piece& p : pieces) {
        float y0 = p.y0, y1 = p.y1;
        if (below) {
            y0 = -p.y1;
            y1 = -p.y0;
        }
        _VPointF3 c[4];
        _VPointF2 t[4];
        LeadQuad(p.x0, p.x1, y0, y1, LeadU(*p.res, p.u0), LeadU(*p.res, p.u1), LeadV(*p.res), c, t);
        renderer->Draw(p.res->texture, c, t, 4, mvp);
    }
}
