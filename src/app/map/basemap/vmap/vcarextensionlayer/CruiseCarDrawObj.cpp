#include "app/map/basemap/vmap/vcarextensionlayer/CruiseCarDrawObj.h"

#include <cmath>

#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionData.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;

namespace _tavmo_framework {

namespace {
bool Detached(const CMapStatus& s) { return s.naviStatus.words[3] != 0 || s.naviStatus.words[4] != 0; }
}  // namespace

CCruiseCarDrawObj::CCruiseCarDrawObj() {
    m_carStatus.centerX = m_carStatus.centerY = m_carStatus.centerZ = 0.0;
    m_carStatus.dpiScale = 1.0f;
}

CCruiseCarDrawObj::~CCruiseCarDrawObj() {
    StopAnimation();
    GiveBackWheel();
}

void CCruiseCarDrawObj::GiveBackWheel() {
    CBaseLayer* owner = OwnerLayer();
    if (owner && m_wheelHeld.exchange(false)) owner->ReleaseTextrueFromGroup(CVString(kWheelKey));
}

void CCruiseCarDrawObj::SetOwnerLayer(CBaseLayer* layer) {
    if (layer != OwnerLayer()) GiveBackWheel();
    CBaseDrawObj::SetOwnerLayer(layer);
}

void CCruiseCarDrawObj::Release() { SetOwnerLayer(nullptr); }

void CCruiseCarDrawObj::SetCruiseCarPos(CMapStatus& status, int type, unsigned int duration, CVBundle& bundle) {
    const int flags = Detached(status) ? (type & 0x11) : (type & 0x10);
    bool placed = false;
    {
        CVMutexLock l(m_animationMutex);
        placed = m_carStatus.centerX >= 1.0 && m_carStatus.centerY >= 1.0;
    }
    if (flags != 0 && placed) {
        AddAnimation(status, flags, duration, bundle);
        return;
    }
    StopAnimation();
    CVMutexLock l(m_animationMutex);
    m_carStatus = status;
}

void CCruiseCarDrawObj::AddAnimation(CMapStatus& target, int type, unsigned int duration, CVBundle&) {
    CBaseLayer* owner = OwnerLayer();
    if (type == 0 || !owner) return;
    auto* builder = VNew<ZMAnimationBuilder>(1, __FILE__, __LINE__, navi_engine_map::ANIMATION_SCENE_CAR);
    if (!builder) return;
    IVMapbaseInterface* map = owner->GetMapControl();
    ZMAnimationDriver::Notice notice;
    {
        CVMutexLock l(m_animationMutex);
        // A new move starts where the car stands now.
        if (m_animationDriver.IsRunning()) m_animationDriver.Run(m_carStatus);
        builder->Init(m_carStatus, target, duration);
        builder->SetAnimationType(type);
        m_animationDriver.Init(map);
        m_animationDriver.SetAnimationBuilder(builder);
        m_animationDriver.Start();
        notice = m_animationDriver.TakeNotice();
    }
    ZMAnimationDriver::Deliver(map, notice);
}

void CCruiseCarDrawObj::StopAnimation() {
    CVMutexLock l(m_animationMutex);
    if (m_animationDriver.IsRunning()) m_animationDriver.Stop();
    m_animationDriver.TakeNotice();
}

int CCruiseCarDrawObj::GetAnimationStatus() {
    CVMutexLock l(m_animationMutex);
    return m_animationDriver.IsRunning();
}

CMapStatus CCruiseCarDrawObj::CarStatus() {
    CVMutexLock l(m_animationMutex);
    return m_carStatus;
}

int CCruiseCarDrawObj::Draw(CBaseLayerData* data, CMapStatus& status) {
    CBaseLayer* owner = OwnerLayer();
    if (!data || !owner) return 0;
    ZMAnimationDriver::Notice notice;
    {
        CVMutexLock l(m_animationMutex);
        if (m_animationDriver.IsRunning()) m_animationDriver.Run(m_carStatus);
        notice = m_animationDriver.TakeNotice();
        m_carStatus.xOffset = status.xOffset;
        m_carStatus.yOffset = status.yOffset;
        m_carStatus.screenRect = status.screenRect;
        if (!Detached(status)) {
            m_carStatus.centerX = status.centerX;
            m_carStatus.centerY = status.centerY;
            m_carStatus.centerZ = status.centerZ;
        }
    }
    ZMAnimationDriver::Deliver(owner->GetMapControl(), notice);
    CVArray<CGeoElement3D>& elements = static_cast<CCarExtensionData*>(data)->GetData()->m_elements;
    for (int i = 0; i < elements.GetSize(); ++i) {
        CGeoElement3D& e = elements[i];
        // The car element; the cruise points are the layer's.
        if (e.m_geoPt3D.GetType() != 1 || e.m_attr.m_nType != 6007) continue;
        DrawPointGeoElement(e, status);
        DrawDirectionWheel(e, status);
    }
    return 1;
}

void CCruiseCarDrawObj::DrawQuad(CMapStatus& status, const CMapStatus& car, const CVString& key, int styleId,
                                 bool turn) {
    CBaseLayer* owner = OwnerLayer();
    if (!owner) return;
    std::shared_ptr<RenderEngine> engine = owner->GetRenderEngine();
    std::shared_ptr<vi_map::CTextureRenderer> renderer = owner->GetTextureRenderer();
    if (!engine || !engine->m_camera || !renderer) return;
    ImageTextrueRes* res = owner->GetImageFromGroup(key);
    if (!res) return;
    if (!res->texture) {
        IVStyleInterface* style = owner->GetStyle();
        auto* s = style ? static_cast<tagMapDisStyle*>(style->GetPointDrawParam(styleId)) : nullptr;
        if (!s) return;
        res = owner->AttachTextrueToGroup(key, s, nullptr, static_cast<EMAPSCENE>(0));
    }
    if (!res || !res->texture || res->textureWidth == 0 || res->textureHeight == 0) return;
    const float w = static_cast<float>(res->width), h = static_cast<float>(res->height);
    const float u = w / static_cast<float>(res->textureWidth), v = h / static_cast<float>(res->textureHeight);
    const float s = static_cast<float>(std::pow(2.0, 18.0 - static_cast<double>(status.level)));
    RenderMatrix model;
    model.setTranslatef(static_cast<float>((car.centerX - status.centerX) / s),
                        static_cast<float>((car.centerY - status.centerY) / s), 0.0f);
    if (turn) model.setRotatef(-car.rotation, 0.0f, 0.0f, 1.0f);
    const float x0 = -w / 2.0f, y0 = -h / 2.0f;
    const _VPointF3 corners[4] = {{x0, y0, 0.0f}, {x0, y0 + h, 0.0f}, {x0 + w, y0 + h, 0.0f}, {x0 + w, y0, 0.0f}};
    const _VPointF2 uv[4] = {{0.0f, v}, {0.0f, 0.0f}, {u, 0.0f}, {u, v}};
    float mvp[16];
    engine->m_camera->getMVPMatrix(model, mvp);
    renderer->Draw(res->texture, corners, uv, 4, mvp);
}

void CCruiseCarDrawObj::DrawPointGeoElement(CGeoElement3D& element, CMapStatus& status) {
    const CMapStatus car = CarStatus();
    const int points = element.m_geoPt3D.GetPointCount();
    for (int i = 0; i < points; ++i)
        DrawQuad(status, car, element.m_strNormalIconKey, element.m_attr.m_nNormalStyle, true);
}

void CCruiseCarDrawObj::DrawDirectionWheel(CGeoElement3D& element, CMapStatus& status) {
    const CMapStatus car = CarStatus();
    const CVString key(kWheelKey);
    CBaseLayer* owner = OwnerLayer();
    // The wheel is no element's icon: the car holds its entry itself.
    if (owner && !m_wheelHeld.load() && owner->GetStyle()) {
        auto* s = static_cast<tagMapDisStyle*>(owner->GetStyle()->GetPointDrawParam(kWheelStyle));
        if (s && owner->AddTextrueToGroup(key, s, nullptr, static_cast<EMAPSCENE>(0))) m_wheelHeld.store(true);
    }
    const int points = element.m_geoPt3D.GetPointCount();
    for (int i = 0; i < points; ++i) DrawQuad(status, car, key, kWheelStyle, false);
}

}  // namespace _tavmo_framework
