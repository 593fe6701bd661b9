// The navigation car's frame: what stands for the car (store image, the
// host's image, 3-D model, speed logo or style icon), the textured quads
// they are drawn with and the render resources.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/map/basemap/vmap/vcarnavigationlayer/CarNaviCarDrawObj.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/NaviDIYImageManager.h"
#include "vi/com/render/render_math.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

float DpiScale(const std::shared_ptr<RenderEngine>& engine) {
    return engine && engine->m_camera ? engine->m_camera->getDpiScale() : 1.0f;
}

}  // namespace

// Rotations by 0 degrees (north-up, flat views) are left out.
void CarRotate(RenderMatrix& m, float degrees, float x, float y, float z) {
    if (degrees != 0.0f) m.setRotatef(degrees, x, y, z);
}

void CarRotate(float* m, float degrees, float x, float y, float z) {
    if (degrees != 0.0f) mtxRotateApply(m, degrees, x, y, z);
}

void CarTranslate(float* m, float x, float y, float z) {
    for (int r = 0; r < 4; ++r) m[12 + r] += m[r] * x + m[4 + r] * y + m[8 + r] * z;
}

double CNaviCarDrawObj::LevelScale(float level) {
    if (level != m_scaleLevel) {
        m_scaleLevel = level;
        m_scale = std::pow(2.0, 18.0 - level);
    }
    return m_scale;
}

void CNaviCarDrawObj::CarTranslation(const CMapStatus& status, const CMapStatus& car, RenderMatrix& m) {
    const double s = LevelScale(status.level);
    m.loadIdentity();
    m.setTranslatef(static_cast<float>((car.centerX - status.centerX) / s),
                    static_cast<float>((car.centerY - status.centerY) / s), static_cast<float>(car.centerZ / s));
}

std::shared_ptr<RenderEngine> CNaviCarDrawObj::FrameEngine() {
    if (m_frameEngine) return m_frameEngine;
    CBaseLayer* owner = OwnerLayer();
    return owner ? owner->GetRenderEngine() : nullptr;
}

bool CNaviCarDrawObj::CarMvp(const CMapStatus& status, float* out) {
    std::shared_ptr<RenderEngine> held;
    RenderEngine* engine = m_frameEngine.get();
    if (!engine) {
        held = FrameEngine();
        engine = held.get();
    }
    if (!engine || !engine->m_camera) return false;
    // P * V once per camera content (its stamp); a quad then applies its
    // translations and rotations to a copy in place (no full product).
    const RenderCamera& camera = *engine->m_camera;
    if (!m_pvValid || camera.stamp() != m_pvStamp) {
        mtxMultiply(m_pv, camera.getProjectionMatrix(), camera.getViewMatrix());
        m_pvStamp = camera.stamp();
        m_pvValid = true;
    }
    std::copy(m_pv, m_pv + 16, out);
    const double s = LevelScale(status.level);
    CarTranslate(out, static_cast<float>((m_frameCar.centerX - status.centerX) / s),
                      static_cast<float>((m_frameCar.centerY - status.centerY) / s),
                      static_cast<float>(m_frameCar.centerZ / s));
    return true;
}

int CNaviCarDrawObj::Draw(CBaseLayerData* data, CMapStatus& status) {
    CBaseLayer* owner = OwnerLayer();
    auto* car = dynamic_cast<CZCarNavigationData*>(data);
    if (!owner || !car) return 0;
    // The engine and its render for the whole frame.
    struct FrameScope {
        CNaviCarDrawObj& car;
        ~FrameScope() {
            car.m_frameEngine.reset();
            car.m_frameRender.reset();
            car.m_frameTurnedValid = false;
        }
    } scope{*this};
    m_frameTurnedValid = false;
    m_frameEngine = owner->GetRenderEngine();
    if (!m_frameEngine) return 0;
    m_frameRender = m_frameEngine->getRender();
    if (!m_renderReady) InitRenderResources();
    if (!m_renderReady) return 0;
    m_speed = static_cast<double>(static_cast<float>(car->speed));
    m_gps = car->gps;
    m_speedLimit = car->speedLimit;
    m_speedHide = car->speedHide;
    m_compassHide = car->compassHide;
    m_carHide = car->carHide;
    m_vdrMode = car->vdrMode;
    m_useIpoCar = car->useIpoCar;
    if (m_carHide) return 1;
    {
        CVMutexLock l(m_animationMutex);
        m_frameCar.centerX = m_carStatus.centerX;
        m_frameCar.centerY = m_carStatus.centerY;
        m_frameCar.centerZ = m_carStatus.centerZ;
        m_frameCar.rotation = m_carStatus.rotation;
    }
    m_car3D = 0;
    m_diyImageInUse = 0;
    const int mode = status.naviStatus.naviState();
    if (mode == 3) {
        DrawCar(status);
        DrawCompass(status);
        PublishCar(m_frameCar);
        return 1;
    }
    if (m_useIpoCar) {
        DrawCar(status);
        PublishCar(m_frameCar);
        return 1;
    }
    bool drawn = false;
    if (mode == 1 || mode == 2) {
        const StoreView& store = Store();
        const bool storeImage =
            (store.carImageFlag && store.carImages) || (store.car3DFlag && store.car3DImages);
        // The host's own image stands before the model (the flag spares a
        // frame without one the shared pointer's lock).
        if (storeImage || (!NoUserImage() && HostImage())) {
            DrawCar(status);
            m_diyImageInUse = 1;
            drawn = true;
        } else {
            m_car3D = DrawModelCar(status);
            drawn = m_car3D != 0;
        }
    }
    if (!drawn) {
        bool logo = false;
        if (m_noUserImage.load(std::memory_order_acquire) && mode == 1 && m_gps && m_vdrMode == 0) {
            SetCarLogoStatus();
            logo = DrawDynamicCarLogo(status) != 0;
        }
        if (!logo) DrawCar(status);
    }
    PublishCar(m_frameCar);
    if (m_compassHide) return 1;
    if (mode == 1 && status.naviStatus.words[3] == 0) DrawCompass(status);
    return 1;
}

void CNaviCarDrawObj::DrawCar(CMapStatus& status) {
    if (!OwnerLayer()) return;
    const int mode = status.naviStatus.naviState();
    float scale;
    ImageTextrueRes* tex = GetDIYCarTextureRes(status);
    if (TextureReady(tex)) {
        scale = (tex->width > 159 || tex->height > 159) ? 1.0f : 1.5f;
    } else {
        tex = GetCarTextureRes(status);
        if (!TextureReady(tex)) return;
        scale = Use3DTextureRes(status) ? 0.667f : 1.0f;
    }
    if (mode == 1) {
        if (status.naviStatus.words[3] != 0 && m_useIpoCar == 0) scale *= 0.8f;
        if (status.naviStatus.words[3] == 0 && m_useIpoCar != 0) scale *= 2.5f;
    }
    float mvp[16];
    if (m_car3D ? CarMvp(status, mvp) : TurnedMvp(status, mvp)) {
        if (m_car3D) {
            CarRotate(mvp, -m_frameResidual, 0.0f, 0.0f, 1.0f);
        } else {
            if (status.naviStatus.words[12] == 5)
                CarRotate(mvp, std::min(10.0f + status.overlooking, -45.0f), 1.0f, 0.0f, 0.0f);
            CarRotate(mvp, status.rotation, 0.0f, 0.0f, 1.0f);
            CarRotate(mvp, -m_frameCar.rotation, 0.0f, 0.0f, 1.0f);
        }
        DrawTexture(status, tex, scale, mvp);
    }
    SetCarSize(static_cast<int>(static_cast<float>(tex->width) * scale),
               static_cast<int>(static_cast<float>(tex->height) * scale));
}

ImageTextrueRes* CNaviCarDrawObj::GetCarTextureRes(CMapStatus& status) {
    const int v = Use3DTextureRes(status);
    const int mode = status.naviStatus.naviState();
    int id = 0;
    if (mode == 1) {
        if (m_useIpoCar)
            id = 401;
        else if (m_gps == 0)
            id = 397 + v;
        else if (m_vdrMode)
            id = 1177 + v;
        else if (status.naviStatus.words[6] != 0)
            id = 403 + v;
        else
            id = 393 + v;
    } else if (mode == 2 || mode == 5) {
        id = 401;
    } else if (mode == 3) {
        id = m_gps ? 393 + v : 397 + v;
    }
    ImageTextrueRes* res = id != 0 ? m_texCache.get(id) : nullptr;
    return res ? res : m_texCache.get(393 + v);
}

int CNaviCarDrawObj::Use3DTextureRes(CMapStatus& status) {
    const int mode = status.naviStatus.naviState();
    if (mode != 1 && mode != 3) return 0;
    CBaseLayer* owner = OwnerLayer();
    return owner && DpiScale(FrameEngine()) >= 1.48f ? 1 : 0;
}

ImageTextrueRes* CNaviCarDrawObj::GetDIYCarTextureRes(CMapStatus& status) {
    CBaseLayer* owner = OwnerLayer();
    const int mode = status.naviStatus.naviState();
    if (!owner || (mode != 1 && mode != 2) || m_useIpoCar) return nullptr;
    m_userImage.reset();
    m_diyFrames.reset();
    m_frameResidual = 0.0f;
    m_car3D = 0;
    m_diyImageInUse = 0;
    const StoreView& store = Store();
    if (store.car3DFlag) {
        m_diyFrames = store.car3DImages;
        const int n = m_diyFrames ? static_cast<int>(m_diyFrames->size()) : 0;
        if (n > 0) {
            const float step = 360.0f / static_cast<float>(n);
            float rel = m_frameCar.rotation - status.rotation;
            if (rel < 0.0f) rel += 360.0f;
            int idx = static_cast<int>(rel / step);
            if (idx >= n || idx < 0) idx = 0;
            m_frameResidual = m_frameCar.rotation - step * static_cast<float>(idx);
            m_userImage = (*m_diyFrames)[static_cast<size_t>(idx)];
            if (idx != m_frameKeyIndex) {
                char suffix[16];
                std::snprintf(suffix, sizeof(suffix), "_%d", idx);
                m_frameKey = NaviDIYImageManager::CAR3DIMAGEKEY;
                m_frameKey += suffix;
                m_frameKeyIndex = idx;
            }
            m_userImageKey = m_frameKey;
            m_car3D = 1;
            m_diyImageInUse = 1;
        }
    }
    if (!m_userImage && store.carImageFlag) {
        m_diyFrames = store.carImages;
        if (m_diyFrames && !m_diyFrames->empty()) {
            m_userImage = m_diyFrames->front();
            m_userImageKey = NaviDIYImageManager::CARIMAGEKEY;
            m_diyImageInUse = 1;
        }
    }
    if (!m_userImage) {
        m_userImage = HostImage();
        if (m_userImage) m_userImageKey = m_hostKey;
    }
    if (!m_userImage || !m_userImage->GetPixels() || m_userImage->GetWidth() == 0 || m_userImage->GetHeight() == 0)
        return nullptr;
    return HeldImageTexture(owner, m_userImageKey, m_userImage);
}

int CNaviCarDrawObj::DrawModelCar(CMapStatus& status) {
    CBaseLayer* owner = OwnerLayer();
    if (!owner) return 0;
    const StoreView& store = Store();
    // The clock is read on every kModelMissCheckFrames-th frame of a miss only.
    if (m_modelMissed && m_modelMissVersion == store.version &&
        (++m_modelMissFrames % kModelMissCheckFrames != 0 ||
         V_GetTickCountLL() - m_modelMissAt < ModelManager::kRetryMs))
        return 0;
    Model* model = m_modelManager.GetModel(status, owner, store.model);
    m_modelMissed = !model || model->Meshes().empty();
    if (m_modelMissed) {
        m_modelMissFrames = 0;
        m_modelMissVersion = store.version;
        m_modelMissAt = V_GetTickCountLL();
        return 0;
    }
    const int w = model->Extent().Width(), h = model->Extent().Height();
    const int maxDim = std::max(w, h);
    if (maxDim <= 0) return 0;
    float size = model->Height() > 300.0f ? 128.0f : (model->Height() > 250.0f ? 144.0f : 160.0f);
    const float dpi = DpiScale(FrameEngine());
    if (dpi < 1.48f) size *= dpi;
    if (status.naviStatus.words[3] != 0) size /= 1.3f;
    if (status.naviStatus.words[5] != 0) size /= 1.15f;
    const float k = size / static_cast<float>(maxDim);
    m_modelSize = size;
    const int shadow =
        status.naviStatus.words[3] == 0 && status.naviStatus.words[5] == 0 && status.naviStatus.words[6] == 0 ? 1 : 0;
    CarTranslation(status, m_frameCar, m_model);
    CarRotate(m_model, -m_frameCar.rotation, 0.0f, 0.0f, 1.0f);
    m_model.setScalef(k, k, k);
    const int drawn = model->Draw(status, owner, shadow, m_model) ? 1 : 0;
    SetCarSize(static_cast<int>(static_cast<float>(w) * k), static_cast<int>(static_cast<float>(h) * k));
    return drawn;
}

void CNaviCarDrawObj::DrawTexture(CMapStatus&, ImageTextrueRes* res, float scale, const float* mvp) {
    if (!TextureReady(res) || res->textureWidth == 0 || res->textureHeight == 0) return;
    const float w = static_cast<float>(res->width), h = static_cast<float>(res->height);
    const float u = w / static_cast<float>(res->textureWidth), v = h / static_cast<float>(res->textureHeight);
    const float hw = w * 0.5f * scale, hh = h * 0.5f * scale;
    const _VPointF3 positions[4] = {{-hw, -hh, 0.0f}, {-hw, hh, 0.0f}, {hw, -hh, 0.0f}, {hw, hh, 0.0f}};
    const _VPointF2 texCoords[4] = {{0.0f, v}, {0.0f, 0.0f}, {u, v}, {u, 0.0f}};
    DrawTexture(res->texture, positions, texCoords, 4, 1.0f, mvp);
}

void CNaviCarDrawObj::DrawTexture(const std::shared_ptr<RenderTexture>& texture, const _VPointF3* positions,
                                  const _VPointF2* texCoords, unsigned int count, float alpha, const float* mvp) {
    if (!texture || !mvp || !texCoords || !positions || count == 0 || !m_renderReady) return;
    // Within a frame the render the frame holds (no count taken per quad);
    // else one held here.
    Render* render = m_frameRender.get();
    std::shared_ptr<Render> held;
    if (!render) {
        std::shared_ptr<RenderEngine> engine = FrameEngine();
        if (engine) held = engine->getRender();
        render = held.get();
    }
    if (!render) return;
    MVPMatrix_Uniforms m{};
    std::copy(mvp, mvp + 16, m.u_MVPMatrix);
    m_mvpUniforms->updateUniforms(&m);
    m_mvpUniforms->syncUniformData();
    for (int type : m_drawTypes) {
        float a = alpha;
        RenderStates* states = &m_plainStates;
        if (type == 1 || type == 2) {
            states = type == 1 ? &m_visibleStates : &m_hiddenStates;
            states->polygonOffsetFactor = m_xrayOffsetFactor;
            states->polygonOffsetUnits = m_xrayOffsetUnits;
            if (type == 2) a = alpha * m_xrayAlpha;
        }
        render->setRenderStatus(*states);
        PositionTexturePureColorAlphaTest_Frag_Uniforms c{};
        ColorHelper::FillColorArray(c.u_color, 1.0f, 1.0f, 1.0f, a);
        c.u_alphaRef = 0.0f;
        m_alphaTestUniforms->updateUniforms(&c);
        m_alphaTestUniforms->syncUniformData();
        render->setVertexBytes(positions, count * 12, 0);
        render->setVertexBytes(texCoords, count * 8, 1);
        render->setVertexUniformBuffer(m_mvpUniforms, 2);
        render->setFragmentUniformBuffer(m_alphaTestUniforms, 0);
        render->setTextureAndSampler(texture, m_sampler, 0);
        render->drawPrimitves(ePrimitiveTriangleStrip, 0, count);
    }
}

void CNaviCarDrawObj::InitRenderResources() {
    CBaseLayer* owner = OwnerLayer();
    std::shared_ptr<RenderEngine> engine = owner ? owner->GetRenderEngine() : nullptr;
    if (!engine || m_renderReady) return;
    const RenderPiplineDescriptor pipeline = vi_map::PremultipliedPipeline(eKShaderPositionTexturePureColorAlphaTest);
    const CompareFunction compares[3] = {eCompareAlways, eCompareLessEqual, eCompareGreater};
    RenderStates* states[3] = {&m_plainStates, &m_visibleStates, &m_hiddenStates};
    for (int i = 0; i < 3; ++i) {
        DepthStencilDescriptor d;
        d.depthCompareFunction = compares[i];
        d.depthWriteEnabled = true;
        d.stencilEnabled = false;
        d.stencilCompareFunction = eCompareAlways;
        d.stencilFailureOperation = d.depthFailureOperation = d.depthStencilPassOperation = eStencilKeep;
        d.readMask = d.writeMask = 0xff;
        states[i]->pipeline = engine->createRenderPipelineWithDescriptor(pipeline);
        states[i]->depthStencil = engine->createDepthStencilWithDescriptor(d);
        states[i]->polygonOffsetFactor = states[i]->polygonOffsetUnits = 0.0f;
        states[i]->cullMode = eCullNone;
    }
    m_mvpUniforms = engine->createUniformBufferWithSize(64);
    m_alphaTestUniforms = engine->createUniformBufferWithSize(32);
    m_sampler = engine->createSamplerWithDescriptor(SamplerDescriptor());
    if (m_mvpUniforms && m_alphaTestUniforms && m_sampler) m_renderReady = 1;
}
