// Drawing and hit testing of the MG overlay's placed items (GL thread and the
// tap's thread; both only read the items of the shown buffer).
#include <cfloat>
#include <cmath>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vmap/vcarmglayer/CarMGData.h"
#include "app/map/style/StyleExtension.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VCMMap.h"

using namespace _tavmo_vi;

namespace _tavmo_framework {

namespace {

constexpr float kMiss = FLT_MAX;

// World factors of the parts of an alignment code (y up).
float Gx(int align) {
    const int h = (align >> 2) & 3;
    return h == 1 ? 0.5f : (h == 3 ? -0.5f : 0.0f);
}
float Gy(int align) {
    const int v = align & 3;
    return v == 1 ? 0.5f : (v == 3 ? -0.5f : 0.0f);
}

float LevelScale(const CMapStatus& status) {
    return static_cast<float>(std::pow(2.0, 18.0 - static_cast<double>(status.level)));
}

bool Loaded(const ImageTextrueRes* res) { return res && res->texture && res->texture->isTextureValid(); }

// The group entry under key, attached again when its texture is not loaded.
ImageTextrueRes* Texture(CBaseLayer& layer, const CVString& key, tagMapDisStyle* style, const CVString* text) {
    ImageTextrueRes* res = layer.GetImageFromGroup(key);
    if (!res) return nullptr;
    if (!Loaded(res)) {
        if (!style) return nullptr;
        res = layer.AttachTextrueToGroup(key, style, text, layer.GetSceneMode());
    }
    return Loaded(res) ? res : nullptr;
}

void DrawQuad(vi_map::CTextureRenderer& renderer, const ImageTextrueRes& res, float cx, float cy, float w, float h,
              const float* mvp) {
    if (res.textureWidth == 0 || res.textureHeight == 0) return;
    const float u = static_cast<float>(res.width) / static_cast<float>(res.textureWidth);
    const float v = static_cast<float>(res.height) / static_cast<float>(res.textureHeight);
    const _VPointF3 corners[4] = {{cx - w / 2, cy - h / 2, 0.0f},
                                  {cx - w / 2, cy + h / 2, 0.0f},
                                  {cx + w / 2, cy + h / 2, 0.0f},
                                  {cx + w / 2, cy - h / 2, 0.0f}};
    const _VPointF2 uv[4] = {{0.0f, v}, {0.0f, 0.0f}, {u, 0.0f}, {u, v}};
    renderer.Draw(res.texture, corners, uv, 4, mvp);
}

bool Visible(const RenderCamera& camera, const CMapStatus& status, double x, double y, double z, float& sx, float& sy) {
    if (!camera.world2Screen(static_cast<float>(x - status.centerX), static_cast<float>(y - status.centerY),
                             static_cast<float>(z), sx, sy))
        return false;
    return std::isfinite(sx) && std::isfinite(sy) && std::fabs(sx) < 1e8f && std::fabs(sy) < 1e8f;
}

}  // namespace

// ---- POI items

void CarMGData::MGPoiData::Draw(CMapStatus& status) const {
    std::shared_ptr<RenderEngine> engine = m_layer.GetRenderEngine();
    IVStyleInterface* style = m_layer.GetStyle();
    std::shared_ptr<vi_map::CTextureRenderer> renderer = m_layer.GetTextureRenderer();
    if (!engine || !engine->m_camera || !style || !renderer) return;
    const double x = m_placed.x / 100.0, y = m_placed.y / 100.0, z = m_placed.z / 100.0;
    float sx = 0, sy = 0;
    if (!Visible(*engine->m_camera, status, x, y, z, sx, sy) ||
        !status.screenRect.PtInRect(static_cast<int>(sx), static_cast<int>(sy)))
        return;
    ImageTextrueRes* icon = nullptr;
    if (!m_iconKey.IsEmpty()) {
        icon = Texture(m_layer, m_iconKey, static_cast<tagMapDisStyle*>(style->GetPointDrawParam(m_image)), nullptr);
        if (!icon) return;
    }
    ImageTextrueRes* text = nullptr;
    if (!m_textKey.IsEmpty()) {
        const CVString t = CVCMMap::Utf8ToUnicode(m_text.c_str(), static_cast<int>(m_text.size()));
        text = Texture(m_layer, m_textKey, static_cast<tagMapDisStyle*>(style->GetFontDrawParam(m_font)), &t);
        if (!text) return;
    }
    const float s = LevelScale(status);
    RenderMatrix model;
    model.setTranslatef(static_cast<float>((x - status.centerX) / s), static_cast<float>((y - status.centerY) / s),
                        static_cast<float>(z / s));
    model.setRotatef(-status.rotation, 0.0f, 0.0f, 1.0f);
    model.setRotatef(-status.overlooking, 1.0f, 0.0f, 0.0f);
    float mvp[16];
    engine->m_camera->getMVPMatrix(model, mvp);
    float W = 0, H = 0, J = 0, I = 0;
    if (icon) {
        W = static_cast<float>(icon->width) * m_imageScale;
        H = static_cast<float>(icon->height) * m_imageScale;
        J = W * Gx(m_imageAlign);
        I = H * Gy(m_imageAlign);
        DrawQuad(*renderer, *icon, J, I, W, H, mvp);
    }
    if (text) {
        const float u = static_cast<float>(text->width), t = static_cast<float>(text->height);
        DrawQuad(*renderer, *text, (W + u) * Gx(m_placedAlign) + J, (H + t) * Gy(m_placedAlign) + I, u, t, mvp);
    }
}

float CarMGData::MGPoiData::Distance(_VPoint3 point) const {
    std::shared_ptr<RenderEngine> engine = m_layer.GetRenderEngine();
    CMapControlLink::Pin map = m_layer.PinMapControl();
    if (!engine || !engine->m_camera || !map) return kMiss;
    const CMapStatus status = map->GetMapStatus(0);
    float sx = 0, sy = 0, qx = 0, qy = 0;
    const RenderCamera& camera = *engine->m_camera;
    if (!Visible(camera, status, m_placed.x / 100.0, m_placed.y / 100.0, m_placed.z / 100.0, sx, sy) ||
        !Visible(camera, status, point.x, point.y, point.z, qx, qy))
        return kMiss;
    // The scale placement used (DPI included), so hit boxes match the drawn sizes.
    const float k = camera.get2DScale(_VPoint{static_cast<int>(sx), static_cast<int>(sy)}, status.overlooking) *
                    camera.getDpiScale();
    const int m = static_cast<int>(20.0f * camera.getDpiScale());
    for (const CVRect& r : m_hitRects) {
        const CVRect test(static_cast<int>(sx + r.left * k - m), static_cast<int>(sy + r.top * k - m),
                          static_cast<int>(sx + r.right * k + m), static_cast<int>(sy + r.bottom * k + m));
        if (test.PtInRect(static_cast<int>(qx), static_cast<int>(qy))) return 0.0f;
    }
    return kMiss;
}

// ---- labels

void CarMGData::MGLabelData::Draw(CMapStatus& status) const {
    if (m_label) m_label->Draw(status);
}

float CarMGData::MGLabelData::Distance(_VPoint3 point) const {
    CMapControlLink::Pin map = m_layer.PinMapControl();
    if (!m_label || !map) return kMiss;
    CVPoint screen;
    if (!map->GeoPointToScrpt(CVPoint(point.x, point.y), screen)) return kMiss;
    CMapStatus status = map->GetMapStatus(0);
    return m_label->GetRect(status).PtInRect(screen) ? 0.0f : kMiss;
}

// ---- lines

void CarMGData::MGLineData::Draw(CMapStatus& status) const {
    std::shared_ptr<RenderEngine> engine = m_layer.GetRenderEngine();
    std::shared_ptr<Render> render = engine ? engine->getRender() : nullptr;
    if (!render || !engine->m_camera || !m_layer.GetStyle() || !m_strip || !m_normals || !m_vertUniforms ||
        !m_fragUniforms)
        return;
    const float s = LevelScale(status), e = 1.0f / s;
    RenderMatrix model;
    model.setTranslatef(static_cast<float>(e * (m_origin.x / 100.0 - status.centerX)),
                        static_cast<float>(e * (m_origin.y / 100.0 - status.centerY)), e * m_origin.z / 100.0f);
    model.setScalef(e, e, e);
    // Half the width in world units; the camera's world-to-pixel mapping already
    // carries the DPI scale, so the band is width x DPI pixels wide.
    const float w2 = static_cast<float>(m_width) * 0.5f * s;
    const float colour[4] = {static_cast<float>(m_colour & 0xFF) / 255.0f,
                             static_cast<float>((m_colour >> 8) & 0xFF) / 255.0f,
                             static_cast<float>((m_colour >> 16) & 0xFF) / 255.0f,
                             static_cast<float>((m_colour >> 24) & 0xFF) / 255.0f};
    if (m_textureKey.IsEmpty()) {
        render->setRenderStatus(m_states);
        render->setVertexBuffer(m_strip, 0);
        render->setVertexBuffer(m_normals, 1);
        VectorLine_Vert_Uniforms vert{};
        engine->m_camera->getMVPMatrix(model, vert.u_MVPMatrix);
        vert.u_line_width = w2;
        SingleColor_Frag_Uniforms frag{};
        ColorHelper::FillColorArray(frag.u_color, colour[0], colour[1], colour[2], colour[3]);
        m_vertUniforms->updateUniforms(&vert);
        m_fragUniforms->updateUniforms(&frag);
    } else {
        ImageTextrueRes* res = Texture(m_layer, m_textureKey, TextureStyle(status), nullptr);
        if (!res || res->width == 0) return;
        SamplerDescriptor sd;
        sd.magFilter = eMagFilterLinear;
        sd.minFilter = eMinFilterLinear;
        sd.wrapS = eWrapClampToEdge;
        sd.wrapT = eWrapRepeat;
        sd.compareFunction = static_cast<CompareFunction>(3);
        std::shared_ptr<TextureSampler> sampler = engine->createSamplerWithDescriptor(sd);
        if (!sampler) return;
        render->setRenderStatus(m_states);
        render->setVertexBuffer(m_strip, 0);
        render->setVertexBuffer(m_normals, 1);
        render->setTextureAndSampler(res->texture, sampler, 0);
        VectorLineTexture_Vert_Uniforms vert{};
        vert.u_option = 0;
        vert.u_gl_to_pixel = w2 > 0.0f ? 0.5f / w2 : 0.0f;
        vert.u_tex_height = static_cast<float>(res->height) / static_cast<float>(res->width);
        vert.u_line_width = w2;
        engine->m_camera->getMVPMatrix(model, vert.u_MVPMatrix);
        VectorLineTexture_Frag_Uniforms frag{};
        frag.u_option = 0;
        frag.u_max_repeat_count = 1.0f;
        ColorHelper::FillColorArray(frag.u_color, colour[0], colour[1], colour[2], colour[3]);
        m_vertUniforms->updateUniforms(&vert);
        m_fragUniforms->updateUniforms(&frag);
    }
    m_vertUniforms->syncUniformData();
    m_fragUniforms->syncUniformData();
    render->setVertexUniformBuffer(m_vertUniforms, 2);
    render->setFragmentUniformBuffer(m_fragUniforms, 0);
    render->drawPrimitves(ePrimitiveTriangleStrip, 0, static_cast<int>(m_strip->getBufferLength() / 16));
}

float CarMGData::MGLineData::Distance(_VPoint3) const { return kMiss; }

}  // namespace _tavmo_framework
