// Pictures of the view taken inside a frame (PNG file, screen buffer,
// centred navigation screenshots), the road data of the view, the parallel
// layer pass, the debug caption and the navigation frame-rate window.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/image/image_encoder.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VNaviLog.h"
#include "vi/vos/VTaskQueue.h"
#include "vi/vos/VTime.h"
#include "vi/vos/VUtf8.h"
#include "vi/vos/vsi/android/VMsgNavi.h"

using namespace _tavmo_vi;
using navi_engine_map::_NE_Map_ScreenShot_Image_t;
using navi_engine_map::_NE_Map_ScreenShot_ImageData_t;
using navi_engine_map::_NE_Map_ScreenShot_Param_t;

std::atomic<unsigned char> g_ComDebug{0};

namespace {

// The navigation frame-rate window, shared by every controller.
std::atomic<unsigned int> g_statWindowStart{0};
std::atomic<bool> g_statWindowOpen{false};
std::atomic<unsigned int> g_statFrames{0};
std::atomic<unsigned int> g_statFrameTime{0};

constexpr unsigned int kSourceDataWaitMs = 400;
constexpr unsigned int kShotLoadIntervalMs = 20;

bool ServedType(int type) { return type == 1 || type == 2 || type == 4; }

int ScreenWidth(const CMapStatus& s) { return s.screenRect.Width(); }
int ScreenHeight(const CMapStatus& s) { return s.screenRect.Height(); }

// width x height x 4 bytes, or 0 when a side is not positive or the product
// does not fit.
size_t PixelBytes(long long width, long long height) {
    if (width <= 0 || height <= 0) return 0;
    const unsigned long long bytes = static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height);
    if (bytes > static_cast<unsigned long long>(SIZE_MAX) / 4) return 0;
    return static_cast<size_t>(bytes * 4);
}

// Swaps row i with row height - 1 - i: frame-buffer order (bottom row first)
// to top row first and back.
void TurnRows(unsigned char* pixels, int width, int height) {
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<unsigned char> tmp(row);
    for (int i = 0; i < height / 2; ++i) {
        unsigned char* a = pixels + row * static_cast<size_t>(i);
        unsigned char* b = pixels + row * static_cast<size_t>(height - 1 - i);
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
}

// One share of the parallel layer pass: the first "basemap" entry, or every
// other entry in list order.
class CVRenderTask : public CVTask {
public:
    CVRenderTask(CVList<DrawElement, DrawElement&>* list, const CMapStatus& status, bool baseMap)
        : CVTask(std::string()), m_list(list), m_status(status), m_bBaseMap(baseMap) {}

    void Main() override {
        const CVString base("basemap");
        for (POSITION p = m_list->GetHeadPosition(); p;) {
            DrawElement& e = m_list->GetNext(p);
            if (!e.layer || !e.draw) continue;
            const bool isBase = e.layer->GetTag().Compare(base) == 0;
            if (isBase != m_bBaseMap) continue;
            e.layer->DrawBefore();
            (e.layer->*e.draw)(m_status, static_cast<DRAW_TYPE>(e.type));
            e.layer->DrawAfter();
            // The layers' steps answer nothing: a moving layer asks for the
            // next frame itself.
            if (m_bBaseMap) break;
        }
    }

    bool Result() const { return m_bResult; }

private:
    CVList<DrawElement, DrawElement&>* m_list;
    CMapStatus m_status;
    bool m_bResult = false;
    bool m_bBaseMap;
};

std::shared_ptr<CVRenderTask> MakeRenderTask(CVList<DrawElement, DrawElement&>* list, const CMapStatus& status,
                                             bool baseMap) {
    CVRenderTask* t = VNew<CVRenderTask>(1, __FILE__, __LINE__, list, status, baseMap);
    if (!t) return nullptr;
    return std::shared_ptr<CVRenderTask>(t, [](CVRenderTask* p) { VDelete(p); });
}

}  // namespace

// ---- File screenshot ----

void CVMapControl::SaveScreenToLocal(CVString& path, CVBundle* rect) {
    {
        CVMutexLock l(m_shot.fileLock);
        m_shot.path = path;
        if (rect) {
            const char* keys[4] = {"x", "y", "width", "height"};
            for (int i = 0; i < 4; ++i) {
                const CVString k(keys[i]);
                m_shot.rect[i] = rect->ContainsKey(k) ? rect->GetInt(k) : 0;
            }
        }
    }
    Update(39, 103, 0);
}

int CVMapControl::FileScreenShotStep(const CMapStatus& frame) {
    CVString path;
    long long x = 0, y = 0, width = 0, height = 0;
    {
        CVMutexLock l(m_shot.fileLock);
        if (m_shot.path.IsEmpty()) return 0;
        path = m_shot.path;
        m_shot.path.Empty();
        x = m_shot.rect[0];
        y = m_shot.rect[1];
        width = m_shot.rect[2];
        height = m_shot.rect[3];
        std::fill(m_shot.rect, m_shot.rect + 4, 0);
    }
    const long long sw = ScreenWidth(frame);
    const long long sh = ScreenHeight(frame);
    if (width == 0) width = sw;
    if (height == 0) height = sh;
    // Clipped to the frame.
    const long long x0 = std::max(x, 0LL), y0 = std::max(y, 0LL);
    const long long x1 = std::min(x + width, sw), y1 = std::min(y + height, sh);
    bool written = false;
    const size_t bytes = x1 > x0 && y1 > y0 ? PixelBytes(x1 - x0, y1 - y0) : 0;
    std::shared_ptr<Render> render = m_renderEngine ? m_renderEngine->getRender() : nullptr;
    void* pixels = bytes && render ? CVMem::Allocate(bytes, __FILE__, __LINE__) : nullptr;
    if (pixels) {
        const int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
        if (render->getFrameBuffer(static_cast<int>(x0), static_cast<int>(y0), w, h, pixels)) {
            VImage image(ImagePixelFormat::RGBA32, static_cast<unsigned>(w), static_cast<unsigned>(h), pixels);
            const std::string utf8 = _tavmo_vi::VUtf8(path);
            written = !utf8.empty() && ImageEncoder::EncodeFile(utf8.c_str(), image, ImageStoreFormat::PNG, 100);
        }
        CVMem::Deallocate(pixels);
    }
    _tavmo_vi::vi_map::CVMsg::PostMessage(4000, 0, written ? 1 : 0, this);
    return written ? 1 : 0;
}

// ---- Screen buffer ----

void CVMapControl::SaveScreenToBuffer() { m_shot.bufferRequest.store(1, std::memory_order_release); }

void CVMapControl::PostToHost(const HostPost& post) {
    if (post.id) _tavmo_vi::vi_navi::CVMsg::PostMessage(post.id, post.arg, post.value);
}

CVMapControl::HostPost CVMapControl::ScreenBufferStep(const CMapStatus& frame) {
    HostPost done;
    if (m_shot.bufferRequest.load(std::memory_order_acquire) != 1) return done;
    const int width = ScreenWidth(frame), height = ScreenHeight(frame);
    const size_t bytes = PixelBytes(width, height);
    std::shared_ptr<Render> render = m_renderEngine ? m_renderEngine->getRender() : nullptr;
    if (!bytes || !render) return done;
    {
        CVMutexLock l(m_shot.bufferLock);
        CVMem::Deallocate(m_shot.buffer);
        m_shot.buffer = static_cast<unsigned char*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
        // Retried by the next frame.
        if (!m_shot.buffer) return done;
        render->getFrameBuffer(0, 0, width, height, m_shot.buffer);
    }
    m_shot.bufferRequest.store(0, std::memory_order_release);
    done.id = 4201;
    done.arg = static_cast<unsigned int>(width);
    done.value = height;
    return done;
}

int CVMapControl::GetScreenBuffer(unsigned char** out) {
    if (!out) return 0;
    CVMutexLock l(m_shot.bufferLock);
    *out = m_shot.buffer;
    m_shot.buffer = nullptr;
    return *out ? 1 : 0;
}

void CVMapControl::ReleaseScreenBuffer(unsigned char** p) {
    if (!p || !*p) return;
    CVMem::Deallocate(*p);
    *p = nullptr;
}

// ---- Navigation screenshot ----

int CVMapControl::SetScreenShotParam(_NE_Map_ScreenShot_Param_t const& param) {
    if (!ServedType(param.type)) return 0;
    int sw = 0, sh = 0;
    {
        CVMutexLock s(m_statusLock);
        sw = ScreenWidth(m_status);
        sh = ScreenHeight(m_status);
    }
    if (param.width < 1 || param.height < 1 || param.width > sw || param.height > sh) return 0;
    {
        CVMutexLock l(m_shot.lock);
        m_shot.request = param;
    }
    m_loadInterval.store(kShotLoadIntervalMs);
    return 1;
}

int CVMapControl::GetScreenShotType() {
    CVMutexLock l(m_shot.lock);
    return m_shot.request.type;
}

CVMapControl::HostPost CVMapControl::ScreenShot(CMapStatus& status) {
    HostPost done;
    _NE_Map_ScreenShot_Param_t req;
    {
        CVMutexLock l(m_shot.lock);
        req = m_shot.request;
    }
    if (!ServedType(req.type)) return done;
    CVLog::Log(4, "%s", "CVMapControl::ScreenShot --> start\n");
    if (req.type == 2) {
        CMapStatus current = GetMapStatus(0);
        if (m_pBaseMap && !m_pBaseMap->IsFullDrawInScreenRect(current)) {
            CVLog::Log(4, "%s", "CVMapControl::ScreenShot --> m_ibasemaplayer fail\n");
            return done;
        }
        const unsigned long node = GetLayerIDByTag(CVString("carnavinode"));
        if (node == static_cast<unsigned long>(-1)) {
            CVLog::Log(4, "%s", "CVMapControl::ScreenShot --> get m_NaviNodeLayer fail\n");
            return done;
        }
        // The draw lock is held: the listed layer stays.
        if (node && !reinterpret_cast<CBaseLayer*>(node)->IsFullDrawInScreenRect(current)) {
            CVLog::Log(4, "%s", "CVMapControl::ScreenShot --> m_NaviNodeLayer fail\n");
            return done;
        }
        if (m_pBasePoi && !m_pBasePoi->IsFullDrawInScreenRect(current)) {
            CVLog::Log(4, "%s", "CVMapControl::ScreenShot --> m_ibasemappoilayer fail\n");
            return done;
        }
    }
    const int sw = ScreenWidth(status), sh = ScreenHeight(status);
    const int x = sw / 2 - req.width / 2, y = sh / 2 - req.height / 2;
    const size_t bytes = PixelBytes(req.width, req.height);
    unsigned char* pixels = bytes ? static_cast<unsigned char*>(CVMem::Allocate(bytes, __FILE__, __LINE__)) : nullptr;
    std::shared_ptr<Render> render = m_renderEngine ? m_renderEngine->getRender() : nullptr;
    int result = 0;
    if (pixels && render && x >= 0 && y >= 0 && req.width <= sw && req.height <= sh)
        result = render->getFrameBuffer(x, y, req.width, req.height, pixels) ? 1 : 0;
    if (result) TurnRows(pixels, req.width, req.height);
    {
        CVMutexLock l(m_shot.lock);
        CVMem::Deallocate(m_shot.last);
        m_shot.last = result ? pixels : nullptr;
        m_shot.lastInfo = req;
        // A newer request made meanwhile stays pending.
        if (m_shot.request.type == req.type && m_shot.request.width == req.width &&
            m_shot.request.height == req.height)
            m_shot.request.type = 0;
    }
    if (!result) CVMem::Deallocate(pixels);
    if (req.type == 2) {
        std::lock_guard<std::mutex> g(m_shot.servedMutex);
        ++m_shot.servedType2;
    }
    m_shot.served.notify_all();
    done.id = req.type == 2 ? 4612u : req.type == 1 ? 4613u : 4616u;
    done.arg = static_cast<unsigned int>(result);
    CVLog::Log(4, "%s", "CVMapControl::ScreenShot --> end\n");
    return done;
}

int CVMapControl::GetScreenShotImage(_NE_Map_ScreenShot_Image_t& image) {
    CVMutexLock l(m_shot.lock);
    image.type = m_shot.lastInfo.type;
    image.width = m_shot.lastInfo.width;
    image.height = m_shot.lastInfo.height;
    image.data = nullptr;
    const size_t bytes = PixelBytes(image.width, image.height);
    if (!m_shot.last || !bytes) return 0;
    image.data = static_cast<unsigned char*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    if (!image.data) return 0;
    std::memcpy(image.data, m_shot.last, bytes);
    return 1;
}

int CVMapControl::GetScreenShotImageSourceData(_NE_Map_ScreenShot_ImageData_t& data) {
    const unsigned int keep = m_loadInterval.load();
    unsigned int seen = 0;
    {
        std::lock_guard<std::mutex> g(m_shot.servedMutex);
        seen = m_shot.servedType2;
    }
    {
        CVMutexLock l(m_shot.lock);
        m_shot.request.type = 2;
    }
    m_loadInterval.store(kShotLoadIntervalMs);
    {
        // Until a frame takes the complete picture, at most 400 ms.
        std::unique_lock<std::mutex> g(m_shot.servedMutex);
        m_shot.served.wait_for(g, std::chrono::milliseconds(kSourceDataWaitMs),
                               [&] { return m_shot.servedType2 != seen; });
    }
    m_loadInterval.store(keep);
    int answer = 0;
    if (CBaseLayer* base = RetainSlot(m_pBaseMap)) {
        if (auto* grid = dynamic_cast<IVBasemaplayerInterface*>(base)) answer = grid->GetBaseRoadData(data.legs);
        base->Release();
        if (answer) {
            if (CBaseLayer* poi = RetainSlot(m_pBasePoi)) {
                if (auto* marks = dynamic_cast<IVBasemappoilayerInterface*>(poi))
                    answer = marks->GetBaseRoadName(GetMapStatus(1), data);
                poi->Release();
            }
        }
    }
    {
        CVMutexLock l(m_shot.lock);
        m_shot.request.type = 0;
    }
    return answer;
}

// ---- Parallel layer pass ----

int CVMapControl::paralleRenderLayers(const CMapStatus& status) {
    if (!m_shot.renderQueue) {
        CVTaskQueue* q = VNew<CVTaskQueue>(1, __FILE__, __LINE__);
        if (q) {
            m_shot.renderQueue = std::shared_ptr<CVTaskQueue>(q, [](CVTaskQueue* p) { VDelete(p); });
            q->Init(2, false);
        }
    }
    if (!m_shot.renderQueue) return 0;
    std::shared_ptr<CVRenderTask> base = MakeRenderTask(&m_drawList, status, true);
    std::shared_ptr<CVRenderTask> rest = MakeRenderTask(&m_drawList, status, false);
    if (!base || !rest) return 0;
    m_shot.renderQueue->PushTask(std::shared_ptr<CVTask>(base), nullptr);
    m_shot.renderQueue->PushTask(std::shared_ptr<CVTask>(rest), nullptr);
    m_shot.renderQueue->WaitAllTaskFinish();
    return base->Result() || rest->Result() ? 1 : 0;
}

void CVMapControl::UseRenderEngine(std::shared_ptr<RenderEngine> engine) {
    CVMutexLock d(m_drawLock);
    CVMutexLock l(m_layerLock);
    std::atomic_store(&m_renderEngine, engine);
    for (POSITION p = m_layerList.GetHeadPosition(); p;) {
        CBaseLayer* layer = m_layerList.GetNext(p);
        layer->SetRenderEngine(engine);
    }
}

// ---- Debug caption ----

void CVMapControl::DrawDebugText() {
    std::shared_ptr<RenderEngine> engine = m_renderEngine;
    std::shared_ptr<vi_map::CTextureRenderer> renderer = m_textureRenderer;
    if (!g_ComDebug.load(std::memory_order_acquire) || !engine || !renderer || !engine->m_camera) return;
    // One caption for the process.
    static const struct Caption {
        std::shared_ptr<RenderTexture> texture;
        int w = 0, h = 0, tw = 0, th = 0;
    } caption = [&engine] {
        Caption c;
        static const char text[] = "TavmoMap Debug Version";
        unsigned short units[sizeof text];
        for (size_t i = 0; i < sizeof text; ++i) units[i] = static_cast<unsigned char>(text[i]);
        c.texture = vi_map::CreateFontTextrue(engine, units, 32, 0, &c.w, &c.h, &c.tw, &c.th, 0xFFFF7F00u, 0, 0, 0,
                                              0);
        return c;
    }();
    if (!caption.texture || caption.tw <= 0 || caption.th <= 0) return;
    const float w = static_cast<float>(caption.w), h = static_cast<float>(caption.h);
    const float s = w / static_cast<float>(static_cast<unsigned>(caption.tw));
    const float t = h / static_cast<float>(static_cast<unsigned>(caption.th));
    const _VPointF3 v[4] = {{-220, -50, 0}, {-220, h - 50, 0}, {w - 220, h - 50, 0}, {w - 220, -50, 0}};
    const _VPointF2 tc[4] = {{0, t}, {0, 0}, {s, 0}, {s, t}};
    float matrix[16];
    engine->m_camera->get2DMVPMatrix(RenderMatrix(), matrix);
    renderer->Draw(caption.texture, v, tc, 4, matrix);
}

// ---- Navigation frame rate ----

void CVMapControl::NaviFrameStatistics(unsigned int frameStart) {
    if (GetMapControlMode() != 1) return;
    const int state = GetNaviStatus().naviState();
    if (state != 1 && state != 2) return;
    const unsigned int tick = V_GetTickCount();
    g_statFrames.fetch_add(1);
    g_statFrameTime.fetch_add(tick - frameStart);
    unsigned int start = g_statWindowStart.load();
    if (tick - start < 60000) return;
    // One drawer closes the window.
    if (!g_statWindowStart.compare_exchange_strong(start, tick)) return;
    const unsigned int frames = g_statFrames.exchange(0);
    const unsigned int total = g_statFrameTime.exchange(0);
    if (!frames) return;
    const double fps = static_cast<float>(frames) * 1000.0f / static_cast<float>(tick - start);
    const double mean = static_cast<float>(total) / static_cast<float>(frames);
    vi_navi::CStatistic::AddCoreStatistic(vi_navi::NAVI_STAT_MAP_FPS, fps);
    vi_navi::CStatistic::AddCoreStatistic(vi_navi::NAVI_STAT_MAP_FRAME_MS, mean);
}

void CVMapControl::OpenFrameStatisticsWindow(unsigned int tick) {
    if (!g_statWindowOpen.exchange(true)) g_statWindowStart.store(tick);
}
