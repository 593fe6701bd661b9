// The controller's render engine, its frame, its own textures and its
// redraw requests.
#include <atomic>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/DrawProperties.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/com/render/texture_renderer.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VThread.h"
#include "vi/vos/vsi/android/VMsgNavi.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitor.h"
#include "vi/vos/vsi/VMonitorVI.h"

using namespace _tavmo_vi;
using _tavmo_vi::vi_map::CVMsg;

namespace {

// Shared by every controller of the process.
std::atomic<bool> g_firstDraw{true};
std::atomic<bool> g_reloadStyleArmed{true};
std::atomic<int> g_bMapStyleReloaded{0};

const char* const kBaseImages[CVMapControl::kBaseTextureCount] = {"background_grid.png", "road.png", "roadhalo.png",
                                                                  "roadhat.png", "roadhalohat.png"};
const char* const kSkyImages[CVMapControl::kSkyTextureCount] = {"daysky.png", "daysky_yun.png", "nightsky.png",
                                                                "nightsky_yun.png"};

}  // namespace

float GetFontScale(int) { return 1.0f; }

void WaterWaveParams::Update(CMapStatus status) { UpdateAt(V_GetTickCount(), status.level); }

void WaterWaveParams::UpdateAt(unsigned int t, float level) {
    lastUpdate = t;
    unsigned int elapsed = t - cycleStart;
    if (elapsed > 8000) {
        cycleStart = t;
        elapsed = 0;
    }
    phase = static_cast<float>(elapsed) / 8000.0f - 0.5f;
    if (level > 20.0f)
        amplitude = 1.0f / 128.0f;
    else if (level > 17.5f && level < 19.0f)
        amplitude = 1.0f / 512.0f;
    else
        amplitude = 1.0f / 256.0f;
}

void CVMapControl::SetDpiScale(float scale) {
    m_fDpiScale.store(scale, std::memory_order_release);
    {
        CVMutexLock lock(m_statusLock);
        m_status.dpiScale = scale;
        m_drawStatus.dpiScale = scale;
    }
    if (std::shared_ptr<RenderCamera> cam = GetCurrentCamera()) cam->setDpiScale(scale);
}

std::shared_ptr<RenderCamera> CVMapControl::GetCurrentCamera() const {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    return engine ? engine->m_camera : nullptr;
}

// The colour in the clear-colour layout: red in the lowest byte, alpha in the highest.
_VColor CVMapControl::GetBkgColor() {
    const unsigned int v = m_bkgColor.load(std::memory_order_acquire);
    _VColor c;
    c.r = static_cast<uint8_t>(v);
    c.g = static_cast<uint8_t>(v >> 8);
    c.b = static_cast<uint8_t>(v >> 16);
    c.a = static_cast<uint8_t>(v >> 24);
    return c;
}

void CVMapControl::SetBgkColor(_VColor& color) {
    const unsigned int v = static_cast<unsigned int>(color.r) | static_cast<unsigned int>(color.g) << 8 |
                           static_cast<unsigned int>(color.b) << 16 | static_cast<unsigned int>(color.a) << 24;
    m_bkgColor.store(v, std::memory_order_release);
}

void CVMapControl::ResetBgkColor() { m_bkgColor.store(0xFFF0F2F5u, std::memory_order_release); }

void CVMapControl::SetDrawRect(CVRect rect) {
    CVMutexLock lock(m_drawRectLock);
    m_drawRect = rect;
}

void CVMapControl::InitRenderEngine(eRender_Engine_Type type, void* window, int width, int height) {
    if (m_renderEngine) {
        // A new GL context: GPU objects are made again by the next frame.
        CVMutexLock d(m_drawLock);
        m_renderEngine->resetGPUResource(window);
        if (type == 0) {
            m_bGpuReset.store(1, std::memory_order_release);
            ReleaseBaseImageTexure();
        }
        return;
    }
    {
        CVBundle b;
        b.SetInt(CVString("type"), static_cast<int>(type));
        MonitorRecord(2280, 1, "render_init", &b);
    }
    {
        CVMutexLock d(m_drawLock);
        CVMutexLock l(m_layerLock);
        std::shared_ptr<RenderEngine> engine = RenderEngine::create(type, window, width, height);
        if (engine) {
            std::atomic_store(&m_renderEngine, engine);
            m_textRenderer = std::make_shared<_tavmo_vi::vi_map::CTextRenderer>();
            m_textRenderer->init(engine);
            m_textureRenderer = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
            m_textureRenderer->Init(engine);
            if (engine->m_camera) engine->m_camera->setDpiScale(GetDpiScale());
            engine->registerErrorCallBack([this](int code, const char* msg) {
                if (code != 1) return;
                CVBundle b;
                b.SetInt(CVString("code"), 1);
                b.SetString(CVString("msg"), CVString(msg ? msg : ""));
                MonitorRecord(2200, 2, "render_error", &b);
            });
            for (POSITION p = m_layerList.GetHeadPosition(); p;) {
                CBaseLayer* layer = m_layerList.GetNext(p);
                layer->SetRenderEngine(engine);
                layer->SetRenderers(m_textRenderer, m_textureRenderer);
            }
        }
    }
    float level = 0.0f;
    {
        CVMutexLock s(m_statusLock);
        level = m_status.level;
    }
    if ((level > 1e-6f || level < -1e-6f) && !m_bIsDup && m_pStyle && m_pStyle->IsStyleInited())
        UpdateMapStatusImmediately();
}

void CVMapControl::AttachRenderEngine(CBaseLayer* layer) {
    if (!m_renderEngine || !layer) return;
    layer->SetRenderEngine(m_renderEngine);
    if (!m_textRenderer) {
        m_textRenderer = std::make_shared<_tavmo_vi::vi_map::CTextRenderer>();
        m_textRenderer->init(m_renderEngine);
    }
    if (!m_textureRenderer) {
        m_textureRenderer = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        m_textureRenderer->Init(m_renderEngine);
    }
    layer->SetRenderers(m_textRenderer, m_textureRenderer);
}

std::shared_ptr<RenderTexture> CVMapControl::BaseTexture(int i) const {
    if (i >= 0 && i < kBaseTextureCount) return m_baseTextures[i];
    if (i >= kBaseTextureCount && i < kBaseTextureCount + kSkyTextureCount) return m_skyTextures[i - kBaseTextureCount];
    return nullptr;
}

std::shared_ptr<TextureSampler> CVMapControl::BaseSampler(int i) const {
    return i >= 0 && i < kBaseTextureCount ? m_baseSamplers[i] : nullptr;
}

void CVMapControl::ReleaseBaseImageTexure() {
    for (auto& t : m_baseTextures) t.reset();
    for (auto& s : m_baseSamplers) s.reset();
    for (auto& t : m_skyTextures) t.reset();
    std::shared_ptr<RenderTexture> texture;
    std::shared_ptr<TextureSampler> sampler;
    {
        std::lock_guard<std::mutex> l(m_defaultTextureLock);
        texture.swap(m_defaultTexture);
        sampler.swap(m_defaultSampler);
        m_defaultTextureEngine = nullptr;
    }
}

std::shared_ptr<RenderTexture> CVMapControl::GetDefaultTexture() {
    std::shared_ptr<RenderEngine> engine = m_renderEngine;
    if (!engine) return nullptr;
    {
        std::lock_guard<std::mutex> l(m_defaultTextureLock);
        if (m_defaultTexture && m_defaultTextureEngine == engine.get()) return m_defaultTexture;
    }
    TextureDescriptor d;
    d.format = eTextureFormatRGBA8888;
    d.width = 1;
    d.height = 1;
    std::shared_ptr<RenderTexture> texture = engine->createTextureWithDescriptor(d);
    if (!texture) return nullptr;
    const unsigned char white[4] = {255, 255, 255, 255};
    texture->setTextureData(white);
    SamplerDescriptor s;
    s.magFilter = eMagFilterLinear;
    s.minFilter = eMinFilterLinear;
    std::shared_ptr<TextureSampler> sampler = engine->createSamplerWithDescriptor(s);
    std::shared_ptr<RenderTexture> old;
    std::lock_guard<std::mutex> l(m_defaultTextureLock);
    old.swap(m_defaultTexture);
    m_defaultTexture = texture;
    m_defaultSampler = sampler;
    m_defaultTextureEngine = engine.get();
    return texture;
}

std::shared_ptr<TextureSampler> CVMapControl::GetDefaultSampler() {
    std::shared_ptr<RenderEngine> engine = m_renderEngine;
    if (!engine) return nullptr;
    {
        std::lock_guard<std::mutex> l(m_defaultTextureLock);
        if (m_defaultSampler && m_defaultTextureEngine == engine.get()) return m_defaultSampler;
    }
    if (!GetDefaultTexture()) return nullptr;
    std::lock_guard<std::mutex> l(m_defaultTextureLock);
    return m_defaultSampler;
}

int CVMapControl::CheckTextrue() {
    // A new theme: the grid texture is made again from the new style's image.
    if (m_bGridTextureStale.exchange(0)) {
        m_baseTextures[0].reset();
        m_baseSamplers[0].reset();
    }
    if (m_bIdrImageReset.exchange(0)) {
        if (m_pBaseIndoor) m_pBaseIndoor->ResetImageRes();
        if (m_pIndoorPoi) m_pIndoorPoi->ResetImageRes();
    }
    if (m_bGpuReset.load(std::memory_order_acquire)) {
        if (m_renderEngine) m_renderEngine->setGPUBufferInvalid();
        m_bGpuReset.store(0, std::memory_order_release);
        ReleaseBaseImageTexure();
        if (auto* car = dynamic_cast<IVCarNavigationInterface*>(m_pCarNaviRoute)) car->ClearResCache();
        {
            CVMutexLock l(m_layerLock);
            for (POSITION p = m_layerList.GetHeadPosition(); p;) m_layerList.GetNext(p)->ResetImageRes();
        }
        if (m_textRenderer) {
            m_textRenderer->releaseTexture();
            m_textRenderer->reset();
            m_textRenderer->shrink();
        }
    }
    if (m_pStyle && m_renderEngine) {
        // Made in the order background grid, road hat, road, road halo, road halo hat.
        for (int i : {0, 3, 1, 2, 4}) {
            if (m_baseTextures[i]) continue;
            std::shared_ptr<VImage> image;
            if (m_pStyle->LoadImage(CVString(kBaseImages[i]), image, static_cast<EMAPSCENE>(25)) && image)
                m_baseTextures[i] = ImageHelper::CreateImageTexture(*m_renderEngine, *image, true, true);
            if (m_baseTextures[i]) {
                SamplerDescriptor s;
                s.magFilter = eMagFilterLinear;
                s.minFilter = eMinFilterLinearMipmapLinear;
                s.wrapS = eWrapRepeat;
                s.wrapT = eWrapRepeat;
                s.flag1 = m_baseTextures[i]->getSamplerFlag();
                m_baseSamplers[i] = m_renderEngine->createSamplerWithDescriptor(s);
            }
        }
        float overlooking = 0.0f;
        {
            CVMutexLock s(m_statusLock);
            overlooking = m_status.overlooking;
        }
        if (overlooking > 1e-6f || overlooking < -1e-6f) {
            for (int i = 0; i < kSkyTextureCount; ++i) {
                if (m_skyTextures[i]) continue;
                std::shared_ptr<VImage> image;
                if (m_pStyle->LoadImage(CVString(kSkyImages[i]), image, static_cast<EMAPSCENE>(25)) && image)
                    m_skyTextures[i] = ImageHelper::CreateImageTexture(*m_renderEngine, *image, true, false);
            }
        }
    }
    if (m_baseTextures[0] && m_baseTextures[1] && m_baseTextures[4]) return 1;
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "%s", "CVMapControl::CheckTextrue 0");
    CVBundle b;
    b.SetString(CVString("pos"), CVString("0"));
    MonitorRecord(2280, 1, "mapcontrol_chktexture", &b);
    ReloadMapStyle();
    return 0;
}

void CVMapControl::ResetImageRes() {
    CVMapSchedule* sched = CVMapSchedule::GetInstance();
    if (!sched || !sched->IsRunLoopThread()) {
        Invoke([this] { ResetImageRes(); }, "resetImage");
        return;
    }
    CVMutexLock d(m_drawLock);
    CVMutexLock l(m_layerLock);
    m_bGpuReset.store(1, std::memory_order_release);
    for (POSITION p = m_layerList.GetHeadPosition(); p;) {
        CBaseLayer* layer = m_layerList.GetNext(p);
        const CVString tag = layer->GetTag();
        // Satellite imagery is not built: the base map only updates.
        if (layer == m_pHeatmap || tag.Compare(CVString("carlabel")) == 0 || tag.Compare(CVString("routeicon")) == 0)
            layer->ClearLayer();
        layer->Updata();
    }
}

void CVMapControl::ResetIDRImageRes() {
    CVMapSchedule* sched = CVMapSchedule::GetInstance();
    if (!sched || !sched->IsRunLoopThread()) {
        Invoke([this] { ResetIDRImageRes(); }, "resetIDRImage");
        return;
    }
    CVMutexLock d(m_drawLock);
    CVMutexLock l(m_layerLock);
    if (m_pBaseIndoor) m_pBaseIndoor->Updata();
    if (m_pIndoorPoi) m_pIndoorPoi->Updata();
    m_bIdrImageReset.store(1, std::memory_order_release);
}

void CVMapControl::ReloadMapStyle() {
    if (!g_reloadStyleArmed.exchange(false)) return;
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "%s", "CVMapControl::ReloadMapStyle 0");
    Invoke(3000,
           [this] {
               if (m_pStyle) {
                   CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "%s", "CVMapControl::ReloadMapStyle 1");
                   CVBundle b;
                   b.SetString(CVString("info"), CVString("execute"));
                   MonitorRecord(2280, 1, "mapcontrol_reloadstyle", &b);
                   m_pStyle->UpdateMapStyle(-1);
                   if (Update(39, 1, 0)) m_bRedrawRequested.store(1);
               }
               g_bMapStyleReloaded.store(1);
           },
           "reload_mapstyle");
}

void CVMapControl::TriggerDraw() {
    if (GetMapControlMode() == 1 && IsNaviMode()) CVMsg::PostMessage(39, 1, 1, this);
}

void CVMapControl::UpdateDrawFPS() {
    if (GetMapControlMode() != 1 || !IsNaviMode()) return;
    m_drawFps.update();
    m_drawFps.draw(false);
}

void CVMapControl::UpdateDrawFPS(double fps, int durationMs) {
    if (GetMapControlMode() != 1 || !IsNaviMode()) return;
    m_drawFps.update(fps, durationMs);
    m_drawFps.draw(false);
}

int CVMapControl::Draw() {
    if (!m_renderEngine) {
        CVBundle b;
        b.SetString(CVString("re"), CVString("0"));
        MonitorRecord(2220, 1, "Draw", &b);
        return 0;
    }
    if (g_firstDraw.exchange(false)) {
        if (std::shared_ptr<Render> render = m_renderEngine->getRender()) {
            CVMutexLock d(m_drawLock);
            if (render->beginFrame(eClearAll, 0xFFF0F2F5u, 1.0f, 0)) render->endFrame();
        }
        return 1;
    }
    const unsigned int frameStart = V_GetTickCount();
    const CNaviStatus navi = GetNaviStatus();
    {
        CVMutexLock s(m_statusLock);
        m_status.naviStatus = navi;
    }
    // The GL thread is named once per change of role, not every frame.
    static thread_local int namedAs = -1;
    if (namedAs != m_bIsDup) {
        CVThread::SetName(m_bIsDup ? "Quvex-MapDRender" : "Quvex-MapRender");
        namedAs = m_bIsDup;
    }
    if (!m_bIsDup) {
        if (CVMapSchedule* sched = CVMapSchedule::GetInstance()) sched->CheckAlive();
    }
    Update(39, 3, 1);

    m_drawLock.Lock();
    if (!CheckTextrue()) {
        m_drawLock.Unlock();
        CVBundle b;
        b.SetString(CVString("chk"), CVString("0"));
        MonitorRecord(2220, 1, "Draw", &b);
        return 0;
    }
    RunAnimation();
    UpdataMapBound();
    DrawProperties::ResetMaxRoadSurfaceStyleNumber();
    CMapStatus frame;
    {
        CVMutexLock s(m_statusLock);
        m_drawStatus.naviStatus = navi;
        m_reqStatus.naviStatus = navi;
        frame = GetMapControlMode() == 7 ? m_status : m_drawStatus;
    }
    frame.naviStatus = navi;
    const unsigned int drawStart = V_GetTickCount();
    std::shared_ptr<Render> render = m_renderEngine->getRender();
    unsigned int clear = GetBackgroundColour();
    if (m_pBaseMap && m_pBaseMap->IsShown()) {
        if (auto* grid = dynamic_cast<IVBasemaplayerInterface*>(m_pBaseMap)) clear = grid->GetBackgroundColor(frame);
    }
    if (!render || !render->beginFrame(eClearAll, clear, 1.0f, 0)) {
        m_drawLock.Unlock();
        CVBundle b;
        b.SetString(CVString("re"), CVString(render ? "1" : "0"));
        b.SetString(CVString("rb"), CVString("0"));
        MonitorRecord(2220, 1, "Draw", &b);
        return 1;
    }
    std::shared_ptr<_tavmo_vi::vi_map::CTextRenderer> text = m_textRenderer;
    if (text) text->beginRender();
    m_waterWave.Update(frame);
    // The layers' draw steps answer nothing: a layer that keeps moving asks
    // for the next frame with Update(39, ...).
    int busy = 0;
    if (m_renderEngine->isSupportMutliThreadRendering()) {
        busy = paralleRenderLayers(frame);
    } else {
        for (POSITION p = m_drawList.GetHeadPosition(); p;) {
            DrawElement& e = m_drawList.GetNext(p);
            if (!e.layer || !e.draw) continue;
            e.layer->DrawBefore();
            (e.layer->*e.draw)(frame, static_cast<DRAW_TYPE>(e.type));
            e.layer->DrawAfter();
        }
    }
    if (CVMonitor::GetPriority() < 3)
        CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "CVMapControl::Draw time : %d",
                          static_cast<int>(V_GetTickCount() - drawStart));
    // The host hears of a served screenshot or buffer after the unlock.
    const HostPost shotDone = ScreenShot(frame);
    if (FileScreenShotStep(frame)) {
        // The file is written: the frame ends here.
        render->endFrame();
        m_drawLock.Unlock();
        PostToHost(shotDone);
        Update(39, 3, 0);
        if (text) text->endRender();
        return 1;
    }
    const HostPost bufferDone = ScreenBufferStep(frame);
    m_bLayersBusy.store(busy, std::memory_order_release);
    int contentDrawn = 0;
    if (g_bTimeTestFirstFrameDraw.compare_exchange_strong(contentDrawn, 1)) {
        CVMsg::PostMessage(39, 300, 0, this);
        OpenFrameStatisticsWindow(frameStart);
    }
    // Layers answer nothing here: a burst lasts while the map status moves.
    PerfFrameStep(busy || IsAnimationRunning() ? 1 : 0);
    render->endFrame();
    m_drawLock.Unlock();
    PostToHost(shotDone);
    PostToHost(bufferDone);

    const int r = Update(39, 3, 0);
    int answer = 1;
    int changing = 1;
    if (GetMapControlMode() == 1 && IsNaviMode()) {
        m_drawFps.draw(false);
        changing = m_bLayersBusy.load() != 0;
        answer = 0;
    } else if (r == 0) {
        changing = m_bLayersBusy.load() != 0;
        answer = 0;
    }
    UpdateStable(changing);
    const int rounded = static_cast<int>(frame.level + 0.5f);
    if (GetMapControlMode() == 1 && m_lastPostedLevel.exchange(rounded) != rounded)
        _tavmo_vi::vi_navi::CVMsg::PostMessage(4611, static_cast<unsigned int>(rounded), 0);
    NaviFrameStatistics(frameStart);
    if (text) text->endRender();
    return m_bPaused.load(std::memory_order_acquire) ? 0 : answer;
}

int CVMapControl::Update(unsigned int msgId, unsigned int arg1, int arg2) {
    const unsigned int tick = V_GetTickCount();
    if (msgId == 65289 && arg1 == 11) {
        if (arg2 && m_pBaseMap && m_pBaseMap->IsShown()) m_pBaseMap->Updata();
        if (m_pBasePoi && m_pBasePoi->IsShown()) m_pBasePoi->Updata();
        SetNaviLimitLevel(NaviLimitLevel::LEVEL_1);
        return 1;
    }
    if (msgId != 39) return -1;
    auto post = [this](unsigned int a, int b) { return CVMsg::PostMessage(39, a, b, this) ? 1 : 0; };
    switch (arg1) {
        case 0:
        case 100:
            return post(arg1, arg2);
        case 1:
        case 101:
        case 103:
        case 1000: {
            m_activityTick.store(tick);
            const int value = arg1 == 1 ? arg2 : static_cast<int>(arg1);
            // A frame is waiting for a request: the first one of it is posted.
            if (m_redrawEvent.NeedWait()) {
                m_redrawEvent.NeedSet(0);
                return post(1, value);
            }
            if (m_bStable.load() == 0 && tick - m_frameEndTick.load() <= 1000) return m_redrawEvent.NeedSet(0);
            m_frameEndTick.store(tick);
            m_redrawEvent.NeedSet(0);
            m_bStable.store(0);
            return post(1, 10000);
        }
        case 2:
            return m_redrawEvent.NeedWait() ? post(2, arg2) : 0;
        case 3:
            if (arg2 == 1) {
                m_frameStartTick.store(tick);
                return m_redrawEvent.ResetIfNeed();
            }
            if (arg2 == 0) {
                m_frameEndTick.store(tick);
                return m_redrawEvent.NeedWait() ? 0 : 1;
            }
            return -1;
        case 4:
            m_activityTick.store(tick);
            m_redrawEvent.NeedSet(0);
            return post(1, arg2);
        case 102:
            m_activityTick.store(tick);
            return m_redrawEvent.NeedSet(0);
        default:
            return -1;
    }
}
