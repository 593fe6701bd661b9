// The drawing of the location layer (GL thread): per mark the heading fan,
// the accuracy circle, then the two direction icons or the host's images.
// Per frame and mark at most four quads and one triangle list; nothing is
// allocated once the area's states exist.
#include <cmath>
#include <cstring>

#include "app/map/basemap/vmap/location/LocationLayer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_math.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

// Map units per level unit at the status's level.
float LevelUnit(const CMapStatus& status) {
    return static_cast<float>(std::pow(2.0, 18.0 - static_cast<double>(status.level)));
}

}  // namespace

void CLocationLayer::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!IsShown()) return;
    int wait = 0;
    auto* shown = static_cast<CLocationData*>(m_dataControl.GetShowData(status, wait));
    if (!shown) return;
    LocationEntries& marks = *shown->GetData();
    // One clock reading, engine, camera product and level unit serve the whole frame.
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera || marks.GetSize() == 0 || CountVisible(marks, status, *engine) == 0) return;
    m_frame.now = V_GetTickCount();
    m_frame.engine = engine.get();
    m_frame.unit = LevelUnit(status);
    m_matrix.loadIdentity();
    engine->m_camera->getMVPMatrix(m_matrix, m_frame.viewProjection);
    const float fan = FanScale(status);
    m_lastOverlooking = status.overlooking;
    const bool images = m_locationImages.GetSize() > 0;
    for (int i = 0; i < marks.GetSize(); ++i) {
        tagLocationDrawParam& e = marks[i];
        DrawFanLocationParam(e, status, fan, i);
        DrawAreaLocationParam(e, status);
        if (i == 0 && images)
            DrawLocationImage(e, status, i);
        else
            DrawPointLocationParam(e, status, i);
    }
    m_frame.engine = nullptr;
}

float CLocationLayer::FanScale(const CMapStatus& status) {
    const unsigned int now = m_frame.now;
    const float tilt = status.overlooking, last = m_lastOverlooking;
    const float duration = static_cast<float>(kFanMs);
    if ((last >= 0.0f && tilt < 0.0f) || (last < 0.0f && tilt >= 0.0f)) {
        // The tilt has just changed side: a head start shows a fifth at once.
        const bool growing = tilt < 0.0f;
        m_fanAnimaBeginTime = now - 100u;
        const unsigned int e = now - m_fanAnimaBeginTime;
        if (e > kFanMs) {
            m_fanAnimaBeginTime = now;
            m_fanRation = 1.0f;
        } else {
            m_fanRation = static_cast<float>(e) / duration;
        }
        m_isGrowth = growing ? 1 : 0;
        return growing ? m_fanRation : 1.0f - m_fanRation;
    }
    if (m_fanRation > 0.0f && m_fanRation < 1.0f) {
        const unsigned int e = now - m_fanAnimaBeginTime;
        m_fanRation = e <= kFanMs ? static_cast<float>(e) / duration : 1.0f;
    } else {
        m_fanAnimaBeginTime = now;
    }
    return m_isGrowth != 0 ? m_fanRation : 1.0f - m_fanRation;
}

float CLocationLayer::PulseScale() {
    const unsigned int now = m_frame.now;
    const bool armed = m_animationArmed.load(std::memory_order_acquire) != 0;
    auto askFrame = [this] {
        if (IVMapbaseInterface* map = GetMapControl()) map->Update(39, 102, 0);
    };
    double t = 1.0;
    if (m_isPause != 0) {
        m_animationBeginTime = now;
        if (!armed) return 1.0f;
        m_isPause = 0;
        askFrame();
    } else if (!armed) {
        return 1.0f;
    } else {
        const unsigned int e = now - m_animationBeginTime;
        if (e > 2 * kPulseMs) {
            m_animationBeginTime = now;
            m_isPause = 1;
            m_animationArmed.store(0, std::memory_order_release);
        } else {
            askFrame();
            const double half = static_cast<double>(e) / kPulseMs;
            t = e > kPulseMs ? half - 1.0 : 1.0 - half;
        }
    }
    if (t < 0.0) return 0.7f;
    if (t > 1.0) return 1.0f;
    return static_cast<float>(0.3 * t * t + 0.7);
}

ImageTextrueRes* CLocationLayer::IconRes(const tagLocationDrawParam& e, int k, const CVString& key, int styleId) {
    // A held reference keeps its entry in the group: no look-up needed.
    const ImageEntryRef& ref = e.keyRefs[k];
    ImageTextrueRes* res = ((e.heldKeys >> k) & 1u) && MayStillName(ref) ? ref.entry : GetImageFromGroup(key);
    if (!res || res->texture) return res;
    IVStyleInterface* style = GetStyle();
    auto* icon = style ? static_cast<tagMapDisStyle*>(style->GetPointDrawParam(styleId)) : nullptr;
    if (!icon) return nullptr;
    return AttachTextrueToGroup(key, icon, nullptr, static_cast<EMAPSCENE>(0));
}

void CLocationLayer::DrawQuad(ImageTextrueRes& res, const tagLocationDrawParam& e, const CMapStatus& status,
                              LocationQuad& quad) {
    const std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer>& renderer = m_textureRenderer;
    if (!renderer || !res.texture || res.textureWidth == 0 || res.textureHeight == 0) return;
    const float m = m_frame.unit;
    const float dx = static_cast<float>(static_cast<double>(e.x) - status.centerX);
    const float dy = static_cast<float>(static_cast<double>(e.y) - status.centerY);
    m_matrix.loadIdentity();
    m_matrix.setTranslatef(dx / m, dy / m, 0.0f);
    if (quad.kind == LocationQuad::kFan || quad.kind == LocationQuad::kFocus)
        m_matrix.setScalef(quad.scale, quad.scale, 0.0f);
    if (quad.turned) {
        quad.angle = 360.0f - e.direction;
        m_matrix.setRotatef(quad.angle, 0.0f, 0.0f, 1.0f);
    }
    float mvp[16];
    _tavmo_vi::mtxMultiply(mvp, m_frame.viewProjection, m_matrix.getMatrix());
    const float w = static_cast<float>(res.width), h = static_cast<float>(res.height);
    const float u = w / static_cast<float>(res.textureWidth), v = h / static_cast<float>(res.textureHeight);
    const _VPointF3 corners[4] = {{-w / 2, -h / 2, 0.0f}, {-w / 2, h / 2, 0.0f}, {w / 2, h / 2, 0.0f},
                                  {w / 2, -h / 2, 0.0f}};
    const _VPointF2 uv[4] = {{0.0f, v}, {0.0f, 0.0f}, {u, 0.0f}, {u, v}};
    renderer->Draw(res.texture, corners, uv, 4, mvp);
    quad.width = res.width;
    quad.height = res.height;
    if (m_observer) m_observer->OnQuad(quad);
}

void CLocationLayer::DrawFanLocationParam(tagLocationDrawParam& e, CMapStatus& status, float scale, int mark) {
    if (std::fabs(static_cast<double>(scale)) < 1e-7) return;
    if (e.fanStyleId <= 0 || e.fanKey.IsEmpty()) return;
    ImageTextrueRes* res = IconRes(e, 4, e.fanKey, e.fanStyleId);
    if (!res) return;
    LocationQuad quad{LocationQuad::kFan, mark, scale, true};
    DrawQuad(*res, e, status, quad);
}

bool CLocationLayer::MakeAreaStates(_tavmo_vi::RenderEngine& engine) {
    if (!m_areaRenderStates.pipeline) {
        // The attachment's defaults: source alpha over, all channels written.
        _tavmo_vi::RenderPiplineDescriptor d;
        d.shaderType = _tavmo_vi::eKShaderPositionPureColor;
        d.colorAttachment.blendingEnabled = true;
        m_areaRenderStates.pipeline = engine.createRenderPipelineWithDescriptor(d);
    }
    if (!m_areaMvpUniforms) m_areaMvpUniforms = engine.createUniformBufferWithSize(64);
    if (!m_areaColorUniforms) m_areaColorUniforms = engine.createUniformBufferWithSize(16);
    return m_areaRenderStates.pipeline && m_areaMvpUniforms && m_areaColorUniforms;
}

void CLocationLayer::DrawAreaLocationParam(tagLocationDrawParam& e, CMapStatus& status) {
    const unsigned int now = m_frame.now;
    if (m_isFirstDrawArea != 0) {
        m_drawAreaBeginTime = now;
        m_isFirstDrawArea = 0;
    }
    const unsigned int elapsed = now - m_drawAreaBeginTime;
    const float g = elapsed < kGrowMs ? static_cast<float>(elapsed) / static_cast<float>(kGrowMs) : 1.0f;
    // An area id that named no line style holds no colour: no area.
    if (!e.circleBuffer || !e.areaResolved) return;
    _tavmo_vi::RenderEngine& engine = *m_frame.engine;
    if (!MakeAreaStates(engine)) return;
    std::shared_ptr<_tavmo_vi::Render> render = engine.getRender();
    if (!render) return;
    const float m = m_frame.unit;
    const float dx = static_cast<float>(static_cast<double>(e.x) - status.centerX);
    const float dy = static_cast<float>(static_cast<double>(e.y) - status.centerY);
    m_matrix.loadIdentity();
    m_matrix.setTranslatef(dx / m, dy / m, 0.0f);
    m_matrix.setScalef(g / m, g / m, 1.0f / m);
    _tavmo_vi::MVPMatrix_Uniforms mvp;
    _tavmo_vi::mtxMultiply(mvp.u_MVPMatrix, m_frame.viewProjection, m_matrix.getMatrix());
    const unsigned int c = e.areaColor;
    _tavmo_vi::SingleColor_Frag_Uniforms colour;
    ColorHelper::FillColorArray(colour.u_color, static_cast<float>(c & 255u) / 255.0f,
                                static_cast<float>((c >> 8) & 255u) / 255.0f,
                                static_cast<float>((c >> 16) & 255u) / 255.0f, static_cast<float>(c >> 24) / 255.0f);
    m_areaMvpUniforms->updateUniforms(&mvp);
    m_areaMvpUniforms->syncUniformData();
    m_areaColorUniforms->updateUniforms(&colour);
    m_areaColorUniforms->syncUniformData();
    render->setRenderStatus(m_areaRenderStates);
    render->setVertexBuffer(e.circleBuffer, 0);
    render->setVertexUniformBuffer(m_areaMvpUniforms, 1);
    render->setFragmentUniformBuffer(m_areaColorUniforms, 0);
    render->drawPrimitves(_tavmo_vi::ePrimitiveTriangles, 0, static_cast<int>(e.circleBuffer->getBufferLength() / 12));
}

void CLocationLayer::DrawPointLocationParam(tagLocationDrawParam& e, CMapStatus& status, int mark) {
    if (!e.arrowNormalKey.IsEmpty()) {
        ImageTextrueRes* res = IconRes(e, 2, e.arrowNormalKey, e.arrowNormalStyleId);
        // A direction icon that cannot be drawn drops the focus icon too.
        if (!res) return;
        if (e.arrowNormalStyleId > 0) {
            LocationQuad quad{LocationQuad::kDirection, mark, 1.0f, true};
            DrawQuad(*res, e, status, quad);
        }
    }
    ImageTextrueRes* focus = nullptr;
    if (!e.arrowFocusKey.IsEmpty()) {
        focus = IconRes(e, 3, e.arrowFocusKey, e.arrowFocusStyleId);
        if (!focus) return;
    }
    const float pulse = PulseScale();
    if (focus && e.arrowFocusStyleId > 0) {
        LocationQuad quad{LocationQuad::kFocus, mark, pulse, true};
        DrawQuad(*focus, e, status, quad);
    }
}

void CLocationLayer::DrawLocationImage(tagLocationDrawParam& e, CMapStatus& status, int mark) {
    const bool turnable = e.direction != -1.0f;
    for (int i = 0; i < m_locationImages.GetSize(); ++i) {
        LocationImage& image = m_locationImages[i];
        ImageTextrueRes* res = GetImageFromGroup(image.name);
        if (!res) return;
        if (!res->texture) res = AttachImageToGroup(image.name, image.image, false);
        if (!res) return;
        LocationQuad quad{LocationQuad::kImage, mark, 1.0f, image.rotation != 0 && turnable};
        DrawQuad(*res, e, status, quad);
    }
}

}  // namespace _tavmo_framework
