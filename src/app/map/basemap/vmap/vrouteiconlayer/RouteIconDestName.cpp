// Destination names: the parse of "dn", their placement beside or below the
// destination point (kept from the shown set while it can be), and the draw.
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
using _tavmo_framework::VVector;
namespace NaviFastMath = _tavmo_framework::NaviFastMath;

namespace {

constexpr int kDestFont = 61180;
constexpr unsigned int kDestNamePriority = 280000;

int DestTrunc(double v) {
    int out = 0;
    return NaviFastMath::ToInt32(v, out) ? out : 0;
}

int DestRoundedLevel(const CMapStatus& status) { return DestTrunc(NaviFastMath::RoundHalfAway(status.level)); }

bool DestInRect(const CVRect& r, int x, int y) {
    return x >= std::min(r.left, r.right) && x <= std::max(r.left, r.right) && y >= std::min(r.top, r.bottom) &&
           y <= std::max(r.top, r.bottom);
}

tagMapDisFontStyle* DestFont(CBaseLayer& layer, const CMapStatus& status, int fontId) {
    IVStyleInterface* style = layer.GetStyle();
    if (!style) return nullptr;
    return static_cast<tagMapDisFontStyle*>(style->GetResParam(static_cast<unsigned>(fontId),
                                                               static_cast<unsigned>(DestRoundedLevel(status)),
                                                               MAPDIS_FONT, layer.GetSceneMode()));
}

// The screen point of the position, truncated; false off the screen rectangle.
bool DestScreen(CMapStatus& status, const std::shared_ptr<RenderEngine>& engine, const _VPoint3& position, int& x,
                int& y) {
    CoordinateTranslator translator(status, engine);
    _VPointF2 sp{0.0f, 0.0f};
    if (!translator.WorldX100ToScreen(sp, position) || !std::isfinite(sp.x) || !std::isfinite(sp.y)) return false;
    x = DestTrunc(sp.x);
    y = DestTrunc(sp.y);
    return DestInRect(status.screenRect, x, y);
}

// The name's rectangle: side 0 right, 1 left, 2 below the point.
CVRect DestRect(int where, int px, int py, float w, float h, float d, int shifted) {
    const float W = w * d, N = h * d / 2.0f;
    float drop = 0.0f;
    if (shifted && where != 2) drop = N > 20.0f ? 10.0f * d : 4.0f * d;
    switch (where) {
        case 0:
            return CVRect(DestTrunc(px + 10.0f * d), DestTrunc(py - N + drop), DestTrunc(px + 10.0f * d + W),
                          DestTrunc(py + N + drop));
        case 1:
            return CVRect(DestTrunc(px - 10.0f * d - W), DestTrunc(py - N + drop), DestTrunc(px - 10.0f * d),
                          DestTrunc(py + N + drop));
        default:
            return CVRect(DestTrunc(px - W / 2.0f - 2.0f), DestTrunc(py - 3.0f * d - 2.0f), DestTrunc(px + W / 2.0f + 2.0f),
                          DestTrunc(py + 3.0f * d + 2.0f * N + 2.0f));
    }
}

void DestReserve(CLableMasker* masker, const CVRect& rect) {
    if (masker) masker->Emplace(CVString(), rect, kDestNamePriority, 1, nullptr, CLableMasker::MASK_FORCE, 0xFFFFFFFFu);
}

}  // namespace

void CRouteIconLayer::ParseDestName(CMapStatus& status, const CVBundle* dn) {
    VVector<DestNameInfo> names;
    const int mode = status.naviStatus.naviState();
    if ((mode == 1 || mode == 2) && dn) {
        const CVString* n = dn->GetString(CVString("n"));
        if (n && !n->IsEmpty()) {
            DestNameInfo info;
            info.position = _VPoint3{dn->GetInt(CVString("x")), dn->GetInt(CVString("y")), dn->GetInt(CVString("z"))};
            info.name = *n;
            names.push_back(std::move(info));
        }
    }
    CVMutexLock lock(m_incidentMutex);
    m_destNames.swap(names);
}

CVString CRouteIconData::DestNameKey(const CMapStatus& status, int side, const DestNameInfo& info) {
    CVString key;
    key.Format("%d_%d_%d_%d_%d_", status.naviStatus.naviState(), status.naviStatus.styleIndex(), side, info.position.x,
               info.position.y);
    return key + info.name;
}

void CRouteIconData::SetDestNameData(CMapStatus& status, const VVector<DestNameInfo>& names, CLableMasker* labelMasker,
                                     const std::vector<DestNameDrawInfo>& previous) {
    if (!Owner()) return;
    for (const DestNameDrawInfo& d : destNameDrawInfos) Owner()->ReleaseTextrueFromGroup(d.textureKey);
    destNameDrawInfos.clear();
    for (const DestNameInfo& info : names)
        if (!InheritDestName(status, previous, labelMasker, info)) PutDestName(status, labelMasker, info);
}

int CRouteIconData::InheritDestName(CMapStatus& status, const std::vector<DestNameDrawInfo>& previous,
                                    CLableMasker* labelMasker, const DestNameInfo& info) {
    CRouteIconLayer* layer = Owner();
    if (!layer) return 0;
    CollisionControl* cc = layer->GetCollisionControl();
    std::shared_ptr<RenderEngine> engine = layer->GetRenderEngine();
    if (!cc || !labelMasker || !engine || !engine->m_camera || previous.empty()) return 0;
    const DestNameDrawInfo* candidate = nullptr;
    for (const DestNameDrawInfo& p : previous)
        if (p.textureKey == DestNameKey(status, p.side, info)) {
            candidate = &p;
            break;
        }
    if (!candidate || !(std::fabs(status.level - static_cast<float>(candidate->level)) <= 1.0f)) return 0;
    int px = 0, py = 0;
    if (!DestScreen(status, engine, candidate->position, px, py)) return 0;
    tagMapDisFontStyle* font = DestFont(*layer, status, candidate->fontId);
    if (!font) return 0;
    ImageTextrueRes* res = layer->AddTextrueToGroup(candidate->textureKey, font, &candidate->name, layer->GetSceneMode());
    if (!res) return 0;
    const float d = engine->m_camera->getDpiScale();
    const bool below = status.naviStatus.naviState() == 1;
    const CVRect rect = DestRect(below ? 2 : candidate->side, px, py, static_cast<float>(res->width),
                                 static_cast<float>(res->height), d, candidate->shifted);
    if ((!below && !cc->AllInDisplayBound(rect, status)) ||
        !cc->Mask(status, rect, layer->GetCollisionOwner(), 0, 1)) {
        layer->ReleaseTextrueFromGroup(candidate->textureKey);
        return 0;
    }
    destNameDrawInfos.push_back(*candidate);
    DestReserve(labelMasker, rect);
    return 1;
}

int CRouteIconData::PutDestName(CMapStatus& status, CLableMasker* labelMasker, const DestNameInfo& info) {
    CRouteIconLayer* layer = Owner();
    if (!layer) return 0;
    CollisionControl* cc = layer->GetCollisionControl();
    std::shared_ptr<RenderEngine> engine = layer->GetRenderEngine();
    if (!cc || !labelMasker || !engine || !engine->m_camera) return 0;
    const CVString keys[2] = {DestNameKey(status, 0, info), DestNameKey(status, 1, info)};
    int px = 0, py = 0;
    if (!DestScreen(status, engine, info.position, px, py)) return 0;
    tagMapDisFontStyle* font = DestFont(*layer, status, kDestFont);
    if (!font) return 0;
    ImageTextrueRes* res = layer->AddTextrueToGroup(keys[0], font, &info.name, layer->GetSceneMode());
    if (!res) return 0;
    const float w = static_cast<float>(res->width), h = static_cast<float>(res->height);
    if (!layer->AddTextrueToGroup(keys[1], font, &info.name, layer->GetSceneMode())) {
        layer->ReleaseTextrueFromGroup(keys[0]);
        return 0;
    }
    const float d = engine->m_camera->getDpiScale();
    const int owner = layer->GetCollisionOwner();
    int side = -1;
    CVRect placed;
    if (status.naviStatus.naviState() == 1) {
        placed = DestRect(2, px, py, w, h, d, 0);
        for (int flag = 0; flag < 2 && side < 0; ++flag)
            if (cc->Mask(status, placed, owner, 0, flag)) side = 0;
    } else {
        CVRect rects[2];
        int sides[2];
        int kept = 0;
        for (int s = 0; s < 2; ++s) {
            const CVRect r = DestRect(s, px, py, w, h, d, info.shifted);
            if (!cc->AllInDisplayBound(r, status)) continue;
            rects[kept] = r;
            sides[kept++] = s;
        }
        if (kept) {
            const VVector<int> order = cc->ArrangeCheckMaskOrder(status, rects, kept, engine);
            for (int flag = 0; flag < 2 && side < 0; ++flag)
                for (int k : order) {
                    if (k < 0 || k >= kept || !cc->Mask(status, rects[k], owner, 1, flag)) continue;
                    side = sides[k];
                    placed = rects[k];
                    break;
                }
        }
    }
    if (side < 0) {
        layer->ReleaseTextrueFromGroup(keys[0]);
        layer->ReleaseTextrueFromGroup(keys[1]);
        return 0;
    }
    DestReserve(labelMasker, placed);
    DestNameDrawInfo out;
    out.fontId = kDestFont;
    out.textureKey = keys[side];
    out.name = info.name;
    out.side = side;
    out.level = DestTrunc(status.level);
    out.position = info.position;
    out.shifted = info.shifted;
    destNameDrawInfos.push_back(std::move(out));
    layer->ReleaseTextrueFromGroup(keys[1 - side]);
    return 1;
}

void CRouteIconLayer::DrawDestName(CMapStatus& status, const DestNameDrawInfo& info) {
    const int mode = status.naviStatus.naviState();
    if ((mode != 1 && mode != 2 && mode != 5) || (info.side != 0 && info.side != 1)) return;
    std::shared_ptr<RenderEngine> held = m_drawEngine ? nullptr : GetRenderEngine();
    RenderEngine* engine = m_drawEngine ? m_drawEngine : held.get();
    if (!engine || !engine->m_camera) return;
    const double wx = info.position.x / 100.0 - status.centerX, wy = info.position.y / 100.0 - status.centerY;
    const double wz = info.position.z / 100.0;
    float sx = 0.0f, sy = 0.0f;
    if (!engine->m_camera->world2Screen(static_cast<float>(wx), static_cast<float>(wy), static_cast<float>(wz), sx, sy) ||
        !std::isfinite(sx) || !std::isfinite(sy) || !DestInRect(status.screenRect, DestTrunc(sx), DestTrunc(sy)))
        return;
    tagMapDisFontStyle* font = DestFont(*this, status, info.fontId);
    if (!font) return;
    ImageTextrueRes* res = GetImageFromGroup(info.textureKey);
    if (!res) {
        res = AddTextrueToGroup(info.textureKey, font, &info.name, GetSceneMode());
        if (!res) return;
        m_textKeys.push_back(info.textureKey);
    }
    if (!res->texture) {
        CVString text = info.name;
        res = mode == 1 ? AttachTextrueToGroup(info.textureKey, font, &text, GetSceneMode())
                        : AttachTextrueToGroupWithTextPos(info.textureKey, font, &text, GetSceneMode(),
                                                          info.side == 1 ? 2 : 1);
        if (!res || !res->texture) return;
    }
    const float w = static_cast<float>(res->width), h = static_cast<float>(res->height);
    const float TW = res->textureWidth ? static_cast<float>(res->textureWidth) : w;
    const float TH = res->textureHeight ? static_cast<float>(res->textureHeight) : h;
    if (!(TW > 0.0f) || !(TH > 0.0f)) return;
    float left = 0.0f, right = w;
    if (mode == 1) {
        left = -w / 2.0f;
        right = w / 2.0f;
    } else if (info.side == 1) {
        left = -w;
        right = 0.0f;
    }
    const _VPointF3 corners[4] = {{left, -h / 2, 0.0f}, {left, h / 2, 0.0f}, {right, h / 2, 0.0f}, {right, -h / 2, 0.0f}};
    const _VPointF2 uv[4] = {{0.0f, h / TH}, {0.0f, 0.0f}, {w / TW, 0.0f}, {w / TW, h / TH}};
    const double S = std::pow(2.0, 18.0 - status.level);
    RenderMatrix model;
    model.setTranslatef(static_cast<float>(wx / S), static_cast<float>(wy / S), static_cast<float>(wz / S));
    model.setRotatef(-status.rotation, 0.0f, 0.0f, 1.0f);
    model.setRotatef(-status.overlooking, 1.0f, 0.0f, 0.0f);
    if (mode == 1)
        model.setTranslatef(0.0f, -h / 2.0f, 0.0f);
    else
        model.setTranslatef(info.side == 0 ? 10.0f : -10.0f, info.shifted ? 15.0f - h / 2.0f : 0.0f, 0.0f);
    float mvp[16];
    engine->m_camera->getMVPMatrix(model, mvp);
    if (std::shared_ptr<vi_map::CTextureRenderer> r = TextureRenderer()) r->Draw(res->texture, corners, uv, 4, mvp);
}
