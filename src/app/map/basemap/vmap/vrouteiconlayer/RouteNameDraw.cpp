// Road-name arcs drawn glyph by glyph, each facing the viewer and turned by
// the road's screen direction; the direction vote keeps the text readable.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"

using _tavmo_framework::sArcMark;
namespace NaviFastMath = _tavmo_framework::NaviFastMath;

namespace route_name_draw {

struct Vote {
    int count;
    int offset;
    int sign;
};

// The winning quarter of the glyph directions: its offset and sign.
Vote DirectionVote(const sArcMark& arc, float rotation) {
    Vote v[4] = {{0, 0, 1}, {0, -90, -1}, {0, -180, -1}, {0, -270, 1}};
    for (int j = 0; j < arc.glyphAngle.GetSize(); ++j) {
        const double a = static_cast<double>(arc.glyphAngle[j]) + rotation + 45.0;
        if (!(a > -2e9 && a < 2e9)) continue;
        int q = static_cast<int>(a) % 360;
        if (q < 0) q += 360;
        ++v[q / 90].count;
    }
    std::sort(v, v + 4, [](const Vote& a, const Vote& b) {
        if (a.count != b.count) return a.count > b.count;
        if (a.offset != b.offset) return a.offset > b.offset;
        return a.sign > b.sign;
    });
    return v[0];
}

struct Quad {
    _VPointF3 corners[4];
    _VPointF2 uv[4];
};

}  // namespace route_name_draw

using namespace route_name_draw;

int CRouteIconLayer::ArcDrawOrder(const sArcMark& arc, float rotation, std::vector<int>& characters) {
    const Vote vote = DirectionVote(arc, rotation);
    const int n = arc.glyphAngle.GetSize();
    characters.resize(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) characters[static_cast<size_t>(j)] = vote.sign < 0 ? n - 1 - j : j;
    return vote.offset;
}

void CRouteIconLayer::DrawArc(sArcMark* arc, CMapStatus& status, unsigned int) {
    if (!arc || arc->level - 0.5f > status.level) return;
    const int n = arc->glyphPos.GetSize();
    if (n == 0 || n != arc->glyphAngle.GetSize()) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> held = m_drawEngine ? nullptr : GetRenderEngine();
    _tavmo_vi::RenderEngine* engine = m_drawEngine ? m_drawEngine : held.get();
    if (!engine || !engine->m_camera) return;
    std::vector<int> order;
    const int offset = ArcDrawOrder(*arc, status.rotation, order);
    ImageTextrueRes* res = GetImageFromGroup(arc->textKey);
    if (!res) return;
    tagMapDisFontStyle* style = nullptr;
    auto font = [&]() -> tagMapDisFontStyle* {
        if (style || !GetStyle()) return style;
        const double r = NaviFastMath::RoundHalfAway(status.level);
        const unsigned int l = std::isnan(r) || r < 0.0 ? 0u : static_cast<unsigned int>(std::min(r, 1000.0));
        auto* s = static_cast<tagMapDisStyle*>(GetStyle()->GetResParam(arc->styleId, l, MAPDIS_FONT, GetSceneMode()));
        style = s && s->nKind == MAPDIS_FONT ? static_cast<tagMapDisFontStyle*>(s) : nullptr;
        return style;
    };
    if (!res->texture) {
        if (!font()) return;
        res = AttachTextrueToGroup(arc->textKey, style, &arc->text, GetSceneMode());
        if (!res || !res->texture) return;
    }
    if (res->indices.GetSize() == 0) {
        if (!font() || arc->text.GetLength() != n) return;
        // The host answers each glyph's width (one slot more keeps a short
        // answer in bounds); the table holds their right edges.
        if (!res->indices.SetSize(n + 1)) return;
        std::fill(res->indices.GetData(), res->indices.GetData() + n + 1, 0);
        const bool measured = _tavmo_vi::vi_map::GetFontTextrueSize(
            arc->text, style->nSize, style->nStyle, res->indices.GetData(), engine->m_camera->getDpiScale());
        if (!measured) {
            res->indices.RemoveAll();
            return;
        }
        res->indices.SetSize(n);
        unsigned int edge = 0;
        for (int k = 0; k < n; ++k) {
            edge = std::min(edge + res->indices[k], 0xFFFFu);
            res->indices[k] = static_cast<unsigned short>(edge);
        }
    }
    if (res->indices.GetSize() != n || res->textureWidth == 0 || res->textureHeight == 0) return;
    const float tw = static_cast<float>(res->textureWidth), th = static_cast<float>(res->textureHeight);
    const float ht = static_cast<float>(res->height);
    std::vector<Quad> quads(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        // Position j draws character order[j].
        const int c = order[static_cast<size_t>(j)];
        const float e0 = c == 0 ? 0.0f : static_cast<float>(res->indices[c - 1]);
        const float e1 = static_cast<float>(res->indices[c]);
        const float w = e1 - e0;
        Quad& q = quads[static_cast<size_t>(j)];
        q.corners[0] = {-w / 2.0f, -ht / 2.0f, 0.0f};
        q.corners[1] = {-w / 2.0f, ht / 2.0f, 0.0f};
        q.corners[2] = {w / 2.0f, ht / 2.0f, 0.0f};
        q.corners[3] = {w / 2.0f, -ht / 2.0f, 0.0f};
        q.uv[0] = {e0 / tw, ht / th};
        q.uv[1] = {e0 / tw, 0.0f};
        q.uv[2] = {e1 / tw, 0.0f};
        q.uv[3] = {e1 / tw, ht / th};
    }
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer = TextureRenderer();
    if (!renderer) return;
    const float s = static_cast<float>(1.0 / std::pow(2.0, 18.0 - static_cast<double>(status.level)));
    for (int j = 0; j < n; ++j) {
        const _VPointF3& p = arc->glyphPos[j];
        m_model.loadIdentity();
        m_model.setTranslatef(static_cast<float>((static_cast<double>(arc->anchorX) + p.x - status.centerX) * s),
                              static_cast<float>((static_cast<double>(arc->anchorY) + p.y - status.centerY) * s),
                              (arc->anchorZ + p.z) * s);
        m_model.setRotatef(-status.rotation, 0.0f, 0.0f, 1.0f);
        m_model.setRotatef(-status.overlooking, 1.0f, 0.0f, 0.0f);
        m_model.setRotatef(status.rotation + arc->glyphAngle[j] + static_cast<float>(offset), 0.0f, 0.0f, 1.0f);
        float mvp[16];
        engine->m_camera->getMVPMatrix(m_model, mvp);
        const Quad& q = quads[static_cast<size_t>(j)];
        renderer->Draw(res->texture, q.corners, q.uv, 4, mvp);
    }
}
