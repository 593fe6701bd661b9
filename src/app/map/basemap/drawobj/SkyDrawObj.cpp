#include "app/map/basemap/drawobj/SkyDrawObj.h"

#include <cstdint>

#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "vi/com/render/render_uniforms.h"

namespace _tavmo_framework {

namespace {

using namespace _tavmo_vi;

constexpr unsigned kSkyPosBytes = 4 * 3 * sizeof(float);
constexpr unsigned kSkyTexBytes = 4 * 2 * sizeof(float);
constexpr unsigned kCloudPosBytes = 8 * 3 * sizeof(float);
constexpr unsigned kCloudTexBytes = 8 * 2 * sizeof(float);
constexpr uint16_t kCloudIndices[12] = {0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7};
// The sky band reaches this far below the horizon row; the clouds end this
// far above it (day) or just below the band's top rows (night).
constexpr int kSkyOverlap = 5;
constexpr int kDayCloudGap = 50;
constexpr int kNightCloudGap = 5;
constexpr int kDayCloudShiftA = 90;
constexpr int kDayCloudShiftB = 50;

// A memory buffer of at least bytes with its bytes at hand, made when missing.
float* BandBytes(RenderEngine& engine, std::shared_ptr<VertexBuffer>& buffer, unsigned bytes) {
    if (!buffer) buffer = engine.createBufferWithLength(bytes, eStorageModeMemory);
    if (!buffer || buffer->getBufferLength() < bytes) return nullptr;
    return static_cast<float*>(buffer->getBufferData());
}

// One quad of a band: (left, bottom) .. (right, top), v = 1 at the bottom.
void WriteQuad(float* pos, float* tex, float left, float right, float bottom, float top, float u0, float u1,
               float vTop) {
    const float p[12] = {left, bottom, 0.0f, left, top, 0.0f, right, bottom, 0.0f, right, top, 0.0f};
    const float t[8] = {u0, 1.0f, u0, vTop, u1, 1.0f, u1, vTop};
    for (int i = 0; i < 12; ++i) pos[i] = p[i];
    for (int i = 0; i < 8; ++i) tex[i] = t[i];
}

}  // namespace

CSkyDrawObj::~CSkyDrawObj() {
    m_ubMVP.reset();
    m_ibCloud.reset();
    m_vbCloudTex.reset();
    m_vbCloudPos.reset();
    m_vbSkyTex.reset();
    m_vbSkyPos.reset();
    m_stateSky.pipeline.reset();
}

bool CSkyDrawObj::TakeFrame(const CMapStatus& status, Frame& frame) const {
    if (!m_pLayer) return false;
    frame.engine = m_pLayer->GetRenderEngine();
    frame.control = dynamic_cast<CVMapControl*>(m_pLayer->GetMapControl());
    if (!frame.engine || !frame.control) return false;
    frame.night = frame.control->IsNaviMode() && status.bNaviNight != 0;
    return true;
}

void CSkyDrawObj::Draw(CMapStatus& status, DRAW_TYPE type) {
    Frame frame;
    if (!TakeFrame(status, frame)) return;
    if (!m_stateSky.pipeline)
        m_stateSky.pipeline =
            frame.engine->createRenderPipelineWithDescriptor(CLineDrawObj::LinePipeline(eKShaderPositionTexture));
    if (!m_ubMVP) m_ubMVP = frame.engine->createUniformBufferWithSize(sizeof(MVPMatrix_Uniforms::u_MVPMatrix));
    DrawBackground(status, type);
    DrawFrontground(status, type);
}

bool CSkyDrawObj::TakeBand(const CMapStatus& status, int daySlot, int nightSlot, Frame& frame) const {
    if (!TakeFrame(status, frame) || !m_stateSky.pipeline || !m_ubMVP) return false;
    frame.sky = frame.control->GetSkyOffset();
    if (frame.sky <= 0) return false;
    frame.texture = frame.control->BaseTexture(frame.night ? nightSlot : daySlot);
    const std::shared_ptr<RenderTexture>& t = frame.texture;
    if (!t || !t->isTextureValid() || t->getHeight() == 0 || t->getWidth() == 0) return false;
    frame.render = frame.engine->getRender();
    return frame.render != nullptr;
}

void CSkyDrawObj::BindBand(RenderEngine& engine, Render& render, const std::shared_ptr<VertexBuffer>& pos,
                           const std::shared_ptr<VertexBuffer>& tex, const std::shared_ptr<RenderTexture>& texture,
                           bool repeatV) {
    render.setRenderStatus(m_stateSky);
    render.setVertexBuffer(pos, 0);
    render.setVertexBuffer(tex, 1);
    MVPMatrix_Uniforms mvp{};
    if (engine.m_camera) engine.m_camera->get2DMVPMatrix(RenderMatrix(), mvp.u_MVPMatrix);
    m_ubMVP->updateUniforms(&mvp);
    m_ubMVP->syncUniformData();
    render.setVertexUniformBuffer(m_ubMVP, 2);
    SamplerDescriptor sd;
    sd.magFilter = eMagFilterLinear;
    sd.minFilter = eMinFilterLinear;
    sd.wrapS = eWrapRepeat;
    sd.wrapT = repeatV ? eWrapRepeat : eWrapClampToEdge;
    sd.wrapR = eWrapClampToEdge;
    render.setTextureAndSampler(texture, engine.createSamplerWithDescriptor(sd), 0);
}

void CSkyDrawObj::DrawBackground(CMapStatus& status, DRAW_TYPE) {
    Frame frame;
    if (!TakeBand(status, kDaySky, kNightSky, frame)) return;
    const int sky = frame.sky;
    const std::shared_ptr<RenderTexture>& texture = frame.texture;
    const std::shared_ptr<Render>& render = frame.render;
    float* pos = BandBytes(*frame.engine, m_vbSkyPos, kSkyPosBytes);
    float* tex = BandBytes(*frame.engine, m_vbSkyTex, kSkyTexBytes);
    if (!pos || !tex) return;
    const float w = static_cast<float>(status.screenRect.Width());
    const float top = static_cast<float>(status.screenRect.Height() / 2);
    const float h = static_cast<float>(sky + kSkyOverlap);
    const float tw = static_cast<float>(texture->getWidth()), th = static_cast<float>(texture->getHeight());
    WriteQuad(pos, tex, -w / 2.0f, w / 2.0f, top - h, top, 0.0f, w / tw, 1.0f - h / th);
    BindBand(*frame.engine, *render, m_vbSkyPos, m_vbSkyTex, texture, false);
    render->drawPrimitves(ePrimitiveTriangleStrip, 0, 4);
}

void CSkyDrawObj::DrawFrontground(CMapStatus& status, DRAW_TYPE) {
    Frame frame;
    if (!TakeBand(status, kDayCloud, kNightCloud, frame)) return;
    const int sky = frame.sky;
    const std::shared_ptr<RenderTexture>& texture = frame.texture;
    const std::shared_ptr<Render>& render = frame.render;
    // Signed: a sky lower than the gap leaves no cloud band at all.
    const int c = sky - (frame.night ? kNightCloudGap : kDayCloudGap);
    if (c <= 0) return;
    float* pos = BandBytes(*frame.engine, m_vbCloudPos, kCloudPosBytes);
    float* tex = BandBytes(*frame.engine, m_vbCloudTex, kCloudTexBytes);
    if (!m_ibCloud)
        m_ibCloud = frame.engine->createBufferWithBytes(kCloudIndices, sizeof kCloudIndices, eStorageModeGPU);
    if (!pos || !tex || !m_ibCloud) return;
    const int w = status.screenRect.Width();
    const float top = static_cast<float>(status.screenRect.Height() / 2);
    const float bottom = top - static_cast<float>(c);
    const float tw = static_cast<float>(texture->getWidth());
    const float vTop = 1.0f - static_cast<float>(c) / static_cast<float>(texture->getHeight());
    if (frame.night) {
        const float half = static_cast<float>(w) / 2.0f, u = half / tw;
        WriteQuad(pos, tex, -half, 0.0f, bottom, top, 0.0f, u, vTop);
        WriteQuad(pos + 12, tex + 8, 0.0f, half, bottom, top, 0.0f, u, vTop);
    } else {
        const int halfTw = static_cast<int>(texture->getWidth() / 2);
        WriteQuad(pos, tex, static_cast<float>(-halfTw - kDayCloudShiftA), static_cast<float>(halfTw - kDayCloudShiftA),
                  bottom, top, 0.0f, 1.0f, vTop);
        WriteQuad(pos + 12, tex + 8, static_cast<float>(halfTw - kDayCloudShiftB), static_cast<float>(w), bottom, top,
                  0.0f, 1.0f, vTop);
    }
    BindBand(*frame.engine, *render, m_vbCloudPos, m_vbCloudTex, texture, frame.night);
    render->drawIndexedPrimitives(ePrimitiveTriangles, 12, eIndexUInt16, m_ibCloud, 0);
}

}  // namespace _tavmo_framework
