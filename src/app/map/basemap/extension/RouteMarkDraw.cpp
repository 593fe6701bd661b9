// Road names drawn along the route, glyph by glyph.
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/map/basemap/extension/ExtText.h"
#include "app/map/basemap/extension/RouteMarkData.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vpoimarklayer/ArcMark.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/texture_renderer.h"

namespace _tavmo_framework {

namespace {

float Scale(float level) { return static_cast<float>(1.0 / std::pow(2.0, 18.0 - static_cast<double>(level))); }

bool Loaded(const ImageTextrueRes* res) { return res && res->texture && res->texture->isTextureValid(); }

}  // namespace

void DrawRouteArc(CBaseLayer& layer, sArcMark* mark, CMapStatus& status, _tavmo_vi::RenderMatrix& M) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer.GetRenderEngine();
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer = layer.GetTextureRenderer();
    if (!mark || !engine || !engine->m_camera || !renderer) return;
    const int n = mark->glyphPos.GetSize();
    if (n == 0 || mark->glyphAngle.GetSize() < n) return;
    const _tavmo_vi::RenderCamera& camera = *engine->m_camera;
    const double ax = std::round(static_cast<double>(mark->anchorX));
    const double ay = std::round(static_cast<double>(mark->anchorY));
    float Ax = 0, Ay = 0, Ex = 0, Ey = 0;
    if (!camera.world2Screen(static_cast<float>(ax - status.centerX), static_cast<float>(ay - status.centerY), 0.0f,
                             Ax, Ay))
        return;
    const _VPointF3& last = mark->glyphPos[n - 1];
    if (!camera.world2Screen(static_cast<float>(ax + last.x - status.centerX),
                             static_cast<float>(ay + last.y - status.centerY), 0.0f, Ex, Ey))
        return;
    if (!status.screenRect.PtInRect(static_cast<int>(Ax), static_cast<int>(Ay)) &&
        !status.screenRect.PtInRect(static_cast<int>(Ex), static_cast<int>(Ey)))
        return;

    ImageTextrueRes* res = layer.GetImageFromGroup(mark->textKey);
    if (!res) return;
    const EMAPSCENE scene = layer.GetSceneMode();
    tagMapDisFontStyle* font = nullptr;
    if (!Loaded(res) || res->indices.GetSize() == 0) {
        IVStyleInterface* styles = layer.GetStyle();
        font = styles ? static_cast<tagMapDisFontStyle*>(styles->GetResParam(
                            mark->styleId, static_cast<unsigned int>(std::max(0, RoundLevel(mark->level))),
                            MAPDIS_FONT, scene))
                      : nullptr;
    }
    if (!Loaded(res) && font) res = layer.AttachTextrueToGroup(mark->textKey, font, &mark->text, scene);
    if (!Loaded(res)) return;
    if (res->indices.GetSize() == 0 && font && !mark->text.IsEmpty()) {
        const int length = mark->text.GetLength();
        if (!res->indices.SetSize(length + 1)) return;
        // The measure reads the text up to its end; one slot more keeps a short answer in bounds.
        const bool measured = _tavmo_vi::vi_map::GetFontTextrueSize(mark->text, font->nSize, font->nWeight,
                                                                    res->indices.GetData(), camera.getDpiScale());
        res->indices.SetSize(measured ? length : 0);
        if (!measured) return;
        // The host measures each character; the offsets are their ends.
        unsigned int end = 0;
        for (int k = 0; k < length; ++k) {
            end = std::min(end + res->indices[k], 0xFFFFu);
            res->indices[k] = static_cast<unsigned short>(end);
        }
    }
    if (res->indices.GetSize() != n) {
        res->indices.RemoveAll();
        return;
    }
    if (res->textureWidth == 0 || res->textureHeight == 0) return;

    const float h = 0.5f * static_cast<float>(res->height);
    const float vt = static_cast<float>(res->height) / static_cast<float>(res->textureHeight);
    const float tw = static_cast<float>(res->textureWidth);
    const bool horizontal = std::fabs(Ex - Ax) >= std::fabs(Ey - Ay);
    const bool forward = horizontal ? Ax <= Ex : Ay <= Ey;
    const int ref = forward ? 0 : n - 1;
    const float sNow = Scale(status.level), sMark = Scale(mark->level);
    const double ox = static_cast<double>(mark->anchorX) - status.centerX;
    const double oy = static_cast<double>(mark->anchorY) - status.centerY;
    auto P = [&](int k, float s, float& x, float& y) {
        x = static_cast<float>((mark->glyphPos[k].x + ox) * s);
        y = static_cast<float>((mark->glyphPos[k].y + oy) * s);
    };
    float rnx, rny, rmx, rmy;
    P(ref, sNow, rnx, rny);
    P(ref, sMark, rmx, rmy);
    M.loadIdentity();
    M.setTranslatef(rnx - rmx, rny - rmy, 0.0f);
    const unsigned short* offsets = res->indices.GetData();
    for (int i = 0; i < n; ++i) {
        const int at = forward ? i : n - 1 - i;
        // Mostly vertical names read backwards keep their angles in text order.
        const int angle = horizontal ? at : i;
        const float rotation = mark->glyphAngle[angle] + (horizontal ? 0.0f : 90.0f);
        const float left = i == 0 ? 0.0f : static_cast<float>(offsets[i - 1]);
        const float right = static_cast<float>(offsets[i]);
        const float w = 0.5f * (right - left);
        const _VPointF3 corners[4] = {{-w, -h, 0.0f}, {-w, h, 0.0f}, {w, h, 0.0f}, {w, -h, 0.0f}};
        const float ua = left / tw, ub = right / tw;
        const _VPointF2 uv[4] = {{ua, vt}, {ua, 0.0f}, {ub, 0.0f}, {ub, vt}};
        float px, py;
        P(at, sMark, px, py);
        M.pushMatrix();
        M.setTranslatef(px, py, 0.0f);
        M.setRotatef(rotation, 0.0f, 0.0f, 1.0f);
        float mvp[16];
        camera.getMVPMatrix(M, mvp);
        renderer->Draw(res->texture, corners, uv, 4, mvp);
        M.popMatrix();
    }
}

}  // namespace _tavmo_framework
