#include "app/map/basemap/layer/BaseLayer.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/image/image_decoder.h"

#include "app/map/basemap/layer/TextureDataLoader.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitor.h"
#include "vi/vos/vsi/VMonitorVI.h"

namespace {

// A reference to a layer held by a posted task until the task is destroyed.
std::shared_ptr<CBaseLayer> Retain(CBaseLayer* layer) {
    layer->AddRef();
    return std::shared_ptr<CBaseLayer>(layer, [](CBaseLayer* l) { l->Release(); });
}

struct SpinGuard {
    explicit SpinGuard(CVSpinLock& l) : lock(l) { lock.Lock(); }
    ~SpinGuard() { lock.Unlock(); }
    CVSpinLock& lock;
};

}  // namespace

// ---- helpers ----

_tavmo_vi::TextureFormat ImageHelper::ConvertImageFormat(_tavmo_vi::ImagePixelFormat format) {
    using namespace _tavmo_vi;
    switch (format) {
        case ImagePixelFormat::Gray8: return eTextureFormatL8;
        case ImagePixelFormat::GrayAlpha16: return eTextureFormatLA88;
        case ImagePixelFormat::RGBA32: return eTextureFormatRGBA8888;
        case ImagePixelFormat::RGB24: return eTextureFormatRGBA8888;  // expanded before upload
        case ImagePixelFormat::RGBA4444: return eTextureFormatRGBA4444;
        case ImagePixelFormat::RGBA5551: return eTextureFormatRGBA5551;
        case ImagePixelFormat::RGB565: return eTextureFormatRGB565;
        default: return eTextureFormatRGBA8888;
    }
}

void ImageHelper::ConvertImageToTextureDes(const _tavmo_vi::VImage& image, bool npot,
                                           _tavmo_vi::TextureDescriptor& descriptor) {
    const unsigned w = image.GetWidth();
    const unsigned h = image.GetHeight();
    descriptor.width = npot ? w : V_NextPowerOfTwo(w);
    descriptor.height = npot ? h : V_NextPowerOfTwo(h);
    descriptor.format = ConvertImageFormat(image.GetFormat());
}

std::shared_ptr<_tavmo_vi::RenderTexture> ImageHelper::CreateImageTexture(_tavmo_vi::RenderEngine& engine,
                                                                          const _tavmo_vi::VImage& image, bool npot,
                                                                          bool mipmap) {
    using namespace _tavmo_vi;
    const unsigned w = image.GetWidth();
    const unsigned h = image.GetHeight();
    const unsigned char* pixels = image.GetPixels();
    const unsigned bpp = GetBytesPerPixel(image.GetFormat());
    if (w == 0 || h == 0 || !pixels || bpp == 0) return nullptr;
    // Texture sizes must stay within 32 bits and GL's signed sizes.
    if (w > kImageMaxSide || h > kImageMaxSide) return nullptr;
    TextureDescriptor descriptor;
    ConvertImageToTextureDes(image, npot, descriptor);
    descriptor.mipmap = mipmap;
    std::shared_ptr<RenderTexture> texture = engine.createTextureWithDescriptor(descriptor);
    if (!texture) return nullptr;
    Render_Region region;
    region.width = w;
    region.height = static_cast<int32_t>(h);
    if (image.GetFormat() == ImagePixelFormat::RGB24) {
        const size_t count = static_cast<size_t>(w) * h;
        std::vector<unsigned char> rgba(count * 4);
        for (size_t i = 0; i < count; ++i) {
            rgba[i * 4] = pixels[i * 3];
            rgba[i * 4 + 1] = pixels[i * 3 + 1];
            rgba[i * 4 + 2] = pixels[i * 3 + 2];
            rgba[i * 4 + 3] = 255;
        }
        texture->replaceRegion(region, rgba.data(), 0);
    } else {
        texture->replaceRegion(region, pixels, 0);
    }
    return texture;
}

void ImageHelper::FillImageTextrueRes(unsigned int width, unsigned int height, bool npot, ImageTextrueRes* entry) {
    if (!entry) return;
    entry->width = width;
    entry->height = height;
    entry->textureWidth = npot ? width : V_NextPowerOfTwo(width);
    entry->textureHeight = npot ? height : V_NextPowerOfTwo(height);
}

void ColorHelper::FillColorArray(float* rgba, float r, float g, float b, float a) {
    rgba[0] = r;
    rgba[1] = g;
    rgba[2] = b;
    rgba[3] = a;
}

void CLayerUpdateStatistic::IncrementUpdate(CBaseLayer* layer) {
    if (!layer) return;
    const int now = static_cast<int>(V_GetTimeSecs());
    if (now == m_lastSecond) {
        ++m_count;
        return;
    }
    if (m_lastSecond >= now - 1 && m_lastSecond < now) {
        if (m_count < 7) {
            Reset();
        } else {
            ++m_busySeconds;
            if (m_busySeconds > 3) {
                char tag[128] = {0};
                CVCMMap::UnicodeToUtf8(layer->GetTag(), tag, sizeof tag);
                const int total = m_total + m_count;
                CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine",
                                  "CLayerUpdateStatistic::IncrementUpdate tag = %s, keepSeconds = %d, "
                                  "currentCount = %d, totalCount = %d",
                                  tag, m_busySeconds, m_count, total);
                CVBundle params;
                params.SetString(CVString("tag"), layer->GetTag());
                params.SetInt(CVString("keepSeconds"), m_busySeconds);
                params.SetInt(CVString("totalCount"), total);
                if (CMonitorVI* mon = CMonitorVI::QueryInstance()) {
                    mon->AddLog(2220, 1, V_GetTimeMilliSecsLL(), CVString("layer_keepupdate"), &params);
                    CMonitorVI::ReleaseInstance();
                }
                Reset();
            } else {
                m_total += m_count;
            }
        }
    } else {
        Reset();
    }
    m_lastSecond = now;
    m_count = 1;
}

// ---- life cycle ----

namespace {

unsigned int NextGroupId() {
    static std::atomic<unsigned int> ids{0};
    unsigned int id = ids.fetch_add(1, std::memory_order_relaxed) + 1;
    if (id == 0) id = ids.fetch_add(1, std::memory_order_relaxed) + 1;  // 0 names no group
    return id;
}

}  // namespace

CBaseLayer::CBaseLayer() : m_groupId(NextGroupId()) {
    m_groupLock.Create();
    m_engineLock.Create();
}

namespace {
std::atomic<CBaseLayer::DestroyHook> g_destroyHooks[4];
std::mutex g_destroyHookLock;  // serialises AddDestroyHook; a leaf lock
}  // namespace

bool CBaseLayer::AddDestroyHook(DestroyHook hook) {
    if (hook == nullptr) return false;
    std::lock_guard<std::mutex> guard(g_destroyHookLock);
    for (auto& slot : g_destroyHooks) {
        if (slot.load() == hook) return true;
    }
    for (auto& slot : g_destroyHooks) {
        if (slot.load() == nullptr) {
            slot.store(hook);
            return true;
        }
    }
    return false;
}

CBaseLayer::~CBaseLayer() {
    for (auto& slot : g_destroyHooks) {
        DestroyHook hook = slot.load();
        if (hook != nullptr) hook(this);
    }
    m_groupLock.Lock();
    for (POSITION pos = m_imageGroup.GetStartPosition(); pos;) {
        CVString key;
        void* v = nullptr;
        m_imageGroup.GetNextAssoc(pos, key, v);
        DestroyImageEntry(static_cast<ImageTextrueRes*>(v));
    }
    m_imageGroup.RemoveAll();
    m_imageGroupEpoch.fetch_add(1, std::memory_order_acq_rel);
    for (POSITION pos = m_vertexGroup.GetStartPosition(); pos;) {
        CVString key;
        void* v = nullptr;
        m_vertexGroup.GetNextAssoc(pos, key, v);
        delete static_cast<CVertexDataBase*>(v);
    }
    m_vertexGroup.RemoveAll();
    m_vboSizes.RemoveAll();
    CTextureDataLoader* loader = m_pTextureLoader;
    m_pTextureLoader = nullptr;
    m_groupLock.Unlock();
    // Outside the lock: its tasks release the style engine.
    VDelete(loader);
}

void CBaseLayer::DestroyImageEntry(ImageTextrueRes* e) { VDelete(e); }

VHRESULT CBaseLayer::QueryInterface(const CVString&, void**) { return V_E_NOTIMPL; }

int CBaseLayer::AddRef() { return m_nRef.fetch_add(1, std::memory_order_acq_rel) + 1; }

int CBaseLayer::Release() {
    const int n = m_nRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n > 0) return n;
    if (n == 0) VDelete(this);
    return 0;
}

CVMapControl* CBaseLayer::Control(const CMapControlLink::Pin& pin) { return dynamic_cast<CVMapControl*>(pin.get()); }

void CBaseLayer::SetMapControl(IVMapbaseInterface* map) {
    m_mapControl.Set(map);
    m_dataControl.SetMapControl(map);
}

void CBaseLayer::SetStyleMode(EMAPSTYLEMODE mode) {
    m_styleMode = mode;
    if (m_pTextureLoader) m_pTextureLoader->SetStyleMode(mode);
}

void CBaseLayer::SetSceneMode(EMAPSCENE scene) {
    m_sceneMode = scene;
    if (m_pTextureLoader) m_pTextureLoader->SetSceneMode(scene);
}

void CBaseLayer::AttachSytleMan(IVStyleInterface* style) {
    m_pStyle = style;
    if (m_pTextureLoader) m_pTextureLoader->SetStyleEngine(style);
}

void CBaseLayer::DrawBefore() {
    if (m_pTextureLoader) m_pTextureLoader->BeginRender();
}

void CBaseLayer::DrawAfter() {
    if (!m_pTextureLoader || !m_pTextureLoader->EndRender()) return;
    if (CMapControlLink::Pin map = m_mapControl.Get()) map->Update(39, 102, 0);
}

void CBaseLayer::SetRenderEngine(std::shared_ptr<_tavmo_vi::RenderEngine> engine) {
    SpinGuard g(m_engineLock);
    m_renderEngine = std::move(engine);
    m_hasEngine.store(m_renderEngine != nullptr, std::memory_order_release);
}

std::shared_ptr<_tavmo_vi::RenderEngine> CBaseLayer::GetRenderEngine() const {
    SpinGuard g(m_engineLock);
    return m_renderEngine;
}

void CBaseLayer::SetDataUpdataType(EEXTENSIONUPDATATYPE type, unsigned int interval) {
    m_updateType.store(static_cast<unsigned int>(type), std::memory_order_release);
    m_llInterval.store(static_cast<long long>(interval), std::memory_order_release);
}

int CBaseLayer::IsVBOBufferSizeValid(unsigned int key, int size, const char*, int) {
    SpinGuard g(m_groupLock);
    unsigned long v = 0;
    return (m_vboSizes.Lookup(key, v) && v == static_cast<unsigned long>(size)) ? 1 : 0;
}

// ---- posting ----

int CBaseLayer::Invoke(std::function<void()> const&& task, std::string const& name) {
    CMapControlLink::Pin pin = m_mapControl.Get();
    CVMapControl* c = Control(pin);
    if (!c) return 0;
    c->Invoke(std::move(task), name);
    return 1;
}

int CBaseLayer::Invoke(long long delay, std::function<void()> const&& task, std::string const& name) {
    CMapControlLink::Pin pin = m_mapControl.Get();
    CVMapControl* c = Control(pin);
    if (!c) return 0;
    c->Invoke(delay, std::move(task), name);
    return 1;
}

// ---- load decisions ----

int CBaseLayer::Req(CMapStatus& status, int force) {
    if (force && (GetUpdateType() & EXTENSION_UPDATE_ON_REST)) {
        m_keptStatus = status;
        SetNeedLoadState(LOAD_RESTED);
    }
    return Req(status);
}

int CBaseLayer::IsNeedLoad(CMapStatus& status) {
    if (!IsShown()) return GetNeedLoadState();
    std::shared_ptr<CBaseLayer> self = Retain(this);
    const long long now = V_GetTickCountLL();
    const int before = GetNeedLoadState();
    if (before == LOAD_RESTED || before == LOAD_PERIODIC) return before;

    // One reading of what host threads may change meanwhile.
    const unsigned int type = GetUpdateType();
    const long long interval = m_llInterval.load(std::memory_order_acquire);
    CMapControlLink::Pin pin = m_mapControl.Get();
    CVMapControl* ctl = Control(pin);
    bool navigating = false;
    int loadState = 0;
    if (ctl) {
        navigating = ctl->IsNaviMode() && ctl->GetNaviStatus().naviState() != 5;
        loadState = ctl->GetLoadState();
    }
    if (&status != &m_keptStatus && !CMapStatus::IsEqualMapBound(status, m_keptStatus)) {
        m_keptStatus = status;
        // Only a state of 0 changes here; an update asked for meanwhile stays.
        auto fromNone = [this](int to) {
            int none = LOAD_NONE;
            m_nNeedLoad.compare_exchange_strong(none, to, std::memory_order_acq_rel);
        };
        const bool onChange = (type & EXTENSION_UPDATE_ON_CHANGE) != 0;
        if (GetNeedLoadState() == LOAD_NONE) {
            if (navigating && (type & EXTENSION_UPDATE_ON_REST)) {
                if (m_llLastLoadTick == 0) {
                    if (onChange) fromNone(LOAD_CHANGED);
                    m_llLastLoadTick = now;
                } else if (now - m_llLastLoadTick < interval) {
                    if (onChange) fromNone(LOAD_CHANGED);
                } else {
                    fromNone(LOAD_RESTED);
                    m_llLastLoadTick = now;
                }
            } else {
                if (onChange) fromNone(LOAD_CHANGED);
                if (m_llLastLoadTick == 0) m_llLastLoadTick = now;
            }
        }
        if (ctl && !navigating && !m_bChangeLaterPosted.load() && loadState != 2 && (type & EXTENSION_UPDATE_ON_REST)) {
            m_bChangeLaterPosted.store(1);
            const long long tick = ctl->GetLastReqTick();
            std::shared_ptr<CBaseLayer> ref = Retain(this);
            ctl->Invoke(interval, [ref, tick] { ref->OnChangeLater(tick); }, "ChangeLater");
        }
        if (ctl && !m_bTimerPosted.load() && (type & EXTENSION_UPDATE_PERIODIC) && interval > 0) {
            m_bTimerPosted.store(1);
            std::shared_ptr<CBaseLayer> ref = Retain(this);
            ctl->Invoke(interval, [ref] { ref->OnTimerUpdate(); }, "TimerEscap");
        }
    }
    const int state = GetNeedLoadState();
    if (state != LOAD_UPDATE && m_dataControl.GetSwapStatus()) return LOAD_SWAP_PENDING;
    return state;
}

int CBaseLayer::IsNeedLoadPrejudge(CMapStatus&) {
    if (!IsShown() || m_dataControl.GetSwapStatus()) return 0;
    const int s = GetNeedLoadState();
    return (s == LOAD_UPDATE || s == LOAD_CHANGED || s == LOAD_RESTED || s == LOAD_PERIODIC) ? 1 : 0;
}

void CBaseLayer::Updata() {
    if (!IsShown() || m_nRef.load(std::memory_order_acquire) == 0) {
        m_bTimerPosted.store(0);
        return;
    }
    std::shared_ptr<CBaseLayer> self = Retain(this);
    CMapControlLink::Pin pin = m_mapControl.Get();
    CVMapControl* ctl = Control(pin);
    if (!ctl) return;
    if (ctl->IsBackground()) {
        SetNeedLoadState(LOAD_UPDATE);
        ctl->SetNeedLoad(1);
        return;
    }
    const CNaviStatus navi = ctl->GetNaviStatus();
    if (ctl->IsNaviMode() && (navi.naviState() == 1 || navi.naviState() == 3) && navi.freeView() == 0 &&
        navi.word10() == 0) {
        SetNeedLoadState(LOAD_UPDATE);
        ctl->SetNeedLoad(1);
        return;
    }
    const int seq = m_nUpdateSeq.fetch_add(1, std::memory_order_acq_rel) + 1;
    std::shared_ptr<CBaseLayer> ref = self;
    // The task runs in the controller's group, which its destructor waits for.
    ctl->Invoke(
        [ref, seq, ctl] {
            CBaseLayer* l = ref.get();
            if (l->m_nUpdateSeq.load(std::memory_order_acquire) != seq || !l->IsShown()) return;
            l->m_dataControl.CancelSwap();
            l->SetNeedLoadState(LOAD_UPDATE);
            CMapStatus status = ctl->GetMapStatus(0);
            l->Req(status);
            if (l->m_pDependentLayer) l->m_pDependentLayer->Updata();
            ctl->UpdateDrawFPS();
        },
        "Update");
}

void CBaseLayer::Continue(int delay) {
    CMapControlLink::Pin pin = m_mapControl.Get();
    CVMapControl* ctl = Control(pin);
    if (!IsShown() || !ctl || ctl->IsBackground()) return;
    std::shared_ptr<CBaseLayer> ref = Retain(this);
    auto task = [ref, ctl] {
        CMapStatus status = ctl->GetMapStatus(0);
        ref->Req(status);
    };
    if (delay <= 0)
        ctl->Invoke(task, "Continue");
    else
        ctl->Invoke(static_cast<long long>(delay), task, "Continue");
}

void CBaseLayer::OnTimerUpdate() {
    CMapStatus status;
    {
        CMapControlLink::Pin pin = m_mapControl.Get();
        CVMapControl* ctl = Control(pin);
        if (!IsShown() || !ctl || ctl->IsBackground()) {
            m_bTimerPosted.store(0);
            return;
        }
        status = ctl->GetMapStatus(0);
    }
    std::shared_ptr<CBaseLayer> self = Retain(this);
    SetNeedLoadState(LOAD_PERIODIC);
    Req(status);
    if (m_pDependentLayer) m_pDependentLayer->Req(status);
    if (GetUpdateType() & EXTENSION_UPDATE_PERIODIC) {
        m_bTimerPosted.store(1);
        std::shared_ptr<CBaseLayer> ref = self;
        Invoke(m_llInterval.load(std::memory_order_acquire), [ref] { ref->OnTimerUpdate(); }, "TimerEscap");
    } else {
        m_bTimerPosted.store(0);
    }
}

void CBaseLayer::OnChangeLater(long long changeTick) {
    if (!IsShown()) {
        m_bChangeLaterPosted.store(0);
        return;
    }
    std::shared_ptr<CBaseLayer> self = Retain(this);
    CMapStatus status;
    {
        CMapControlLink::Pin pin = m_mapControl.Get();
        CVMapControl* ctl = Control(pin);
        if (!(GetUpdateType() & EXTENSION_UPDATE_ON_REST) || !ctl) return;
        const long long interval = m_llInterval.load(std::memory_order_acquire);
        const long long tick = ctl->GetLastReqTick();
        const long long now = V_GetTickCountLL();
        if (tick != changeTick && now - tick < interval) {
            std::shared_ptr<CBaseLayer> ref = self;
            ctl->Invoke(interval - (now - tick), [ref, tick] { ref->OnChangeLater(tick); }, "ChangeLater");
            return;
        }
        status = ctl->GetMapStatus(0);
    }
    m_bChangeLaterPosted.store(0);
    SetNeedLoadState(LOAD_RESTED);
    Req(status);
    if (m_pDependentLayer) m_pDependentLayer->Updata();
}

// ---- groups ----

bool CBaseLayer::SupportsNPOT() const {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    return engine && engine->isSupportsNPOT();
}

ImageTextrueRes* CBaseLayer::RetainImageEntry(const CVString& key, ImageEntryRef* ref) {
    SpinGuard g(m_groupLock);
    void* v = nullptr;
    if (!m_imageGroup.Lookup(key, v) || !v) return nullptr;
    auto* e = static_cast<ImageTextrueRes*>(v);
    ++e->refCount;
    if (ref != nullptr) *ref = RefOf(e);
    return e;
}

ImageTextrueRes* CBaseLayer::RetainNotedEntry(const ImageEntryRef& ref) {
    if (ref.entry == nullptr || ref.group != m_groupId) return nullptr;
    SpinGuard g(m_groupLock);
    if (!StillNamed(ref)) return nullptr;
    ++ref.entry->refCount;
    return ref.entry;
}

void CBaseLayer::RetainNotedEntries(const ImageEntryRef* const* refs, int count, ImageTextrueRes** out) {
    if (count <= 0) return;
    if (!HasRenderEngine()) {
        for (int i = 0; i < count; ++i) out[i] = nullptr;
        return;
    }
    SpinGuard g(m_groupLock);
    for (int i = 0; i < count; ++i) {
        ImageTextrueRes* e = nullptr;
        if (StillNamed(*refs[i])) {
            e = refs[i]->entry;
            ++e->refCount;
        }
        out[i] = e;
    }
}

ImageTextrueRes* CBaseLayer::PublishImageEntry(const CVString& key, ImageTextrueRes* fresh, ImageEntryRef* ref) {
    ImageTextrueRes* stored = nullptr;
    bool kept = false;
    {
        SpinGuard g(m_groupLock);
        const int before = m_imageGroup.GetCount();
        void*& slot = m_imageGroup[key];
        if (slot) {
            stored = static_cast<ImageTextrueRes*>(slot);
            ++stored->refCount;
        } else if (m_imageGroup.GetCount() > before) {  // else out of memory: slot is scratch
            slot = fresh;
            stored = fresh;
            kept = true;
        }
        if (ref != nullptr && stored != nullptr) *ref = RefOf(stored);
    }
    if (!kept) DestroyImageEntry(fresh);
    return stored;
}

bool CBaseLayer::FindImageEntry(const CVString& key, std::shared_ptr<_tavmo_vi::VImage>* image, bool* hasTexture) {
    SpinGuard g(m_groupLock);
    void* v = nullptr;
    if (!m_imageGroup.Lookup(key, v) || !v) return false;
    auto* e = static_cast<ImageTextrueRes*>(v);
    if (image) *image = e->image;
    if (hasTexture) *hasTexture = e->texture != nullptr;
    return true;
}

ImageTextrueRes* CBaseLayer::PublishTexture(const CVString& key, std::shared_ptr<_tavmo_vi::RenderTexture> texture,
                                            const ImageTextrueRes* sizes) {
    ImageTextrueRes* e = nullptr;
    {
        SpinGuard g(m_groupLock);
        void* v = nullptr;
        if (m_imageGroup.Lookup(key, v) && v) {
            e = static_cast<ImageTextrueRes*>(v);
            if (sizes) {
                SetEntrySize(key, e, sizes->width, sizes->height);
                e->textureWidth = sizes->textureWidth;
                e->textureHeight = sizes->textureHeight;
            }
            // The old texture is dropped after the lock is released.
            e->texture.swap(texture);
            // An entry at zero that held only sizes is the swap's to free now.
            if (e->refCount == 0 && e->texture) ++m_heavyIdled;
        }
    }
    return e;
}

void CBaseLayer::SetEntrySize(const CVString& key, ImageTextrueRes* e, unsigned int width, unsigned int height) {
    if (e->width == width && e->height == height) return;
    e->width = width;
    e->height = height;
    MoveSizeEpoch(CVMapStringToPtr::Hash(key));
}

void CBaseLayer::MoveSizeEpoch(size_t keyHash) {
    const unsigned int epoch = m_imageSizeEpoch.load(std::memory_order_relaxed) + 1;
    m_sizeLog[epoch % kSizeLog] = keyHash;
    m_imageSizeEpoch.store(epoch, std::memory_order_release);
}

ImageTextrueRes* CBaseLayer::AddImageToGroup(const CVString& key, const std::shared_ptr<_tavmo_vi::VImage>& image) {
    if (key.IsEmpty() || !image) return nullptr;
    if (ImageTextrueRes* e = RetainImageEntry(key)) return e;
    if (image->GetWidth() == 0 || image->GetHeight() == 0) return nullptr;
    auto* fresh = VNew<ImageTextrueRes>(1, __FILE__, __LINE__);
    if (!fresh) return nullptr;
    ImageHelper::FillImageTextrueRes(image->GetWidth(), image->GetHeight(), SupportsNPOT(), fresh);
    fresh->image = image;
    fresh->refCount = 1;
    return PublishImageEntry(key, fresh);
}

ImageTextrueRes* CBaseLayer::AddTextrueToGroup(const CVString& key, tagMapDisStyle* style, const CVString* text,
                                               EMAPSCENE scene) {
    return AddTextrueToGroup(key, style, text, scene, nullptr);
}

ImageTextrueRes* CBaseLayer::AddTextrueToGroup(const CVString& key, tagMapDisStyle* style, const CVString* text,
                                               EMAPSCENE scene, ImageEntryRef* ref) {
    ImageEntryRef noted;
    if (ref != nullptr) {
        noted = *ref;
        *ref = ImageEntryRef();
    }
    if (key.IsEmpty() || !HasRenderEngine()) return nullptr;
    ImageTextrueRes* e = RetainNotedEntry(noted);
    if (e != nullptr) {
        *ref = noted;
    } else {
        e = RetainImageEntry(key, ref);
    }
    if (e != nullptr) {
        if (style && style->nKind == MAPDIS_GIF && m_pStyle)
            m_pStyle->LoadGIFImage(static_cast<tagMapDisGifStyle*>(style), scene);
        return e;
    }
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !style) return nullptr;
    const bool npot = engine->isSupportsNPOT();
    switch (style->nKind) {
        case MAPDIS_ICON:
        case MAPDIS_ARROW: {
            if (!m_pStyle) return nullptr;
            auto* icon = static_cast<tagMapDisIconStyle*>(style);
            auto image = std::make_shared<_tavmo_vi::VImage>();
            image->SetPremultipliedAlpha(icon->nOne != 0);
            if (!m_pStyle->LoadImage(icon->strImage, image, scene) || !image || image->GetWidth() == 0 ||
                image->GetHeight() == 0)
                return nullptr;
            auto* fresh = VNew<ImageTextrueRes>(1, __FILE__, __LINE__);
            if (!fresh) return nullptr;
            ImageHelper::FillImageTextrueRes(image->GetWidth(), image->GetHeight(), npot, fresh);
            fresh->image = std::move(image);
            fresh->refCount = 1;
            return PublishImageEntry(key, fresh, ref);
        }
        case MAPDIS_FONT: {
            auto* font = static_cast<tagMapDisFontStyle*>(style);
            auto* fresh = VNew<ImageTextrueRes>(1, __FILE__, __LINE__);
            if (!fresh) return nullptr;
            float w = 0.0f, h = 0.0f;
            if (text && _tavmo_vi::vi_map::TextSizeMetrics::GetTextMetrics(text, font->nSize, font->nWeight, w, h)) {
                fresh->width = static_cast<unsigned int>(std::ceil(w));
                fresh->height = static_cast<unsigned int>(std::ceil(h));
            }
            fresh->refCount = 1;
            return PublishImageEntry(key, fresh, ref);
        }
        case MAPDIS_GIF: {
            if (!m_pStyle) return nullptr;
            auto* gifStyle = static_cast<tagMapDisGifStyle*>(style);
            m_pStyle->LoadGIFImage(gifStyle, scene);
            std::shared_ptr<_tavmo_vi::GIF_Loader> gif = m_pStyle->GetGifLoader(gifStyle->strImage, scene);
            const unsigned w = _tavmo_vi::GifLoaderGetWidth(gif.get());
            const unsigned h = _tavmo_vi::GifLoaderGetHeight(gif.get());
            if (w == 0 || h == 0) return nullptr;
            auto* fresh = VNew<ImageTextrueRes>(1, __FILE__, __LINE__);
            if (!fresh) return nullptr;
            ImageHelper::FillImageTextrueRes(w, h, npot, fresh);
            fresh->refCount = 1;
            return PublishImageEntry(key, fresh, ref);
        }
        default:
            return nullptr;
    }
}

void CBaseLayer::BuildTextureWithImage(std::shared_ptr<_tavmo_vi::VImage> image, ImageTextrueRes* entry) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!image || !entry || !engine) return;
    const bool npot = engine->isSupportsNPOT();
    ImageHelper::FillImageTextrueRes(image->GetWidth(), image->GetHeight(), npot, entry);
    entry->texture = ImageHelper::CreateImageTexture(*engine, *image, npot, false);
}

ImageTextrueRes* CBaseLayer::AttachImageToGroup(const CVString& key, const std::shared_ptr<_tavmo_vi::VImage>& image,
                                                bool mipmap) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || key.IsEmpty() || !image) return nullptr;
    if (!FindImageEntry(key, nullptr, nullptr)) return nullptr;
    auto texture = ImageHelper::CreateImageTexture(*engine, *image, engine->isSupportsNPOT(), mipmap);
    if (!texture) return nullptr;
    return PublishTexture(key, std::move(texture), nullptr);
}

ImageTextrueRes* CBaseLayer::AttachGIFImageToGroup(const CVString& key, _tavmo_vi::GIF_Loader* gif,
                                                   unsigned int frame) {
    using namespace _tavmo_vi;
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || key.IsEmpty() || !gif) return nullptr;
    const unsigned w = GifLoaderGetWidth(gif);
    const unsigned h = GifLoaderGetHeight(gif);
    ImageTextrueRes sizes;
    ImageHelper::FillImageTextrueRes(w, h, engine->isSupportsNPOT(), &sizes);
    {
        SpinGuard g(m_groupLock);
        void* v = nullptr;
        if (!m_imageGroup.Lookup(key, v) || !v) return nullptr;
        auto* e = static_cast<ImageTextrueRes*>(v);
        SetEntrySize(key, e, sizes.width, sizes.height);
        e->textureWidth = sizes.textureWidth;
        e->textureHeight = sizes.textureHeight;
    }
    // The loader answers any index modulo its frame count: check it here.
    if (frame >= GifLoaderGetFrameCount(gif) || w == 0 || h == 0 || w > kImageMaxSide || h > kImageMaxSide)
        return nullptr;
    const unsigned char* pixels = GifLoaderGetFrame(gif, frame);
    if (!pixels) return nullptr;
    TextureDescriptor descriptor;
    descriptor.format = eTextureFormatRGBA8888;
    descriptor.width = sizes.textureWidth;
    descriptor.height = sizes.textureHeight;
    std::shared_ptr<RenderTexture> texture = engine->createTextureWithDescriptor(descriptor);
    if (!texture) return nullptr;
    Render_Region region;
    region.width = w;
    region.height = static_cast<int32_t>(h);
    texture->replaceRegion(region, pixels, 0);
    return PublishTexture(key, std::move(texture), nullptr);
}

ImageTextrueRes* CBaseLayer::AttachTextrueToGroup(const CVString& key, tagMapDisStyle* style, const CVString* text,
                                                  EMAPSCENE scene) {
    return AttachTexture(key, style, text, scene, 0, true);
}

ImageTextrueRes* CBaseLayer::AttachTextrueToGroupWithTextPos(const CVString& key, tagMapDisStyle* style,
                                                             CVString* text, EMAPSCENE scene, int align) {
    return AttachTexture(key, style, text, scene, align, false);
}

ImageTextrueRes* CBaseLayer::AttachTexture(const CVString& key, tagMapDisStyle* style, const CVString* text,
                                           EMAPSCENE scene, int align, bool roundUp) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || key.IsEmpty() || !style) return nullptr;
    std::shared_ptr<_tavmo_vi::VImage> image;
    bool hasTexture = false;
    if (!FindImageEntry(key, &image, &hasTexture)) return nullptr;
    switch (style->nKind) {
        case MAPDIS_ICON:
        case MAPDIS_ARROW: {
            if (!image && m_pTextureLoader) {
                // Decoded on the glyph worker; null until it is ready.
                CVPtrRef<CTextureData> data = m_pTextureLoader->LoadData(key, style, nullptr, 1,
                                                                          _tavmo_vi::vi_map::eTextAlignCenter);
                if (!data || !data->m_image) return nullptr;
                image = data->m_image;
            } else if (!image) {
                if (hasTexture) return RetainlessLookup(key);
                auto* icon = static_cast<tagMapDisIconStyle*>(style);
                if (!m_pStyle) return nullptr;
                image = std::make_shared<_tavmo_vi::VImage>();
                image->SetPremultipliedAlpha(icon->nOne != 0);
                if (!m_pStyle->LoadImage(icon->strImage, image, scene) || !image) return nullptr;
            }
            ImageTextrueRes sizes;
            BuildTextureWithImage(image, &sizes);
            if (!sizes.texture) return nullptr;
            return PublishTexture(key, std::move(sizes.texture), &sizes);
        }
        case MAPDIS_FONT:
            if (!text) return RetainlessLookup(key);
            return AttachFont(key, style, text, align, roundUp);
        default:
            return RetainlessLookup(key);
    }
}

ImageTextrueRes* CBaseLayer::AttachFont(const CVString& key, tagMapDisStyle* style, const CVString* text, int align,
                                        bool roundUp) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render) return nullptr;
    auto* font = static_cast<tagMapDisFontStyle*>(style);
    const float density = render->getDisplayDensity() > 0.0f ? render->getDisplayDensity() : 1.0f;
    // Sizes in pixels, then in units.
    int rendered[4] = {0, 0, 0, 0};
    ImageTextrueRes sizes;
    if (m_pTextureLoader) {
        // Rasterised on the glyph worker; until then another frame is asked for.
        m_pTextureLoader->SetDensity(density);
        CVPtrRef<CTextureData> data =
            m_pTextureLoader->LoadData(key, style, text, 1, static_cast<_tavmo_vi::vi_map::TextAlignedType>(align));
        if (!data || !data->m_image) {
            if (CMapControlLink::Pin map = m_mapControl.Get()) map->Update(39, 102, 0);
            return nullptr;
        }
        BuildTextureWithImage(data->m_image, &sizes);
        if (!sizes.texture) return nullptr;
        rendered[0] = static_cast<int>(sizes.width);
        rendered[1] = static_cast<int>(sizes.height);
        rendered[2] = static_cast<int>(sizes.textureWidth);
        rendered[3] = static_cast<int>(sizes.textureHeight);
    } else {
        // Rendered at once through the font bridge.
        sizes.texture = _tavmo_vi::vi_map::CreateFontTextrue(
            engine, static_cast<const unsigned short*>(*text), static_cast<int>(font->nSize * density),
            font->nWeight, &rendered[0], &rendered[1], &rendered[2], &rendered[3],
            static_cast<unsigned>(font->clrText), static_cast<unsigned>(font->clrHalo),
            static_cast<unsigned>(font->clrBackground), static_cast<int>(font->nHaloWidth * density), align);
        if (!sizes.texture) return nullptr;
    }
    unsigned int* fields[] = {&sizes.width, &sizes.height, &sizes.textureWidth, &sizes.textureHeight};
    for (int i = 0; i < 4; ++i) {
        const float units = static_cast<float>(rendered[i] > 0 ? rendered[i] : 0) / density;
        *fields[i] = static_cast<unsigned int>(roundUp ? std::ceil(units) : units);
    }
    return PublishTexture(key, std::move(sizes.texture), &sizes);
}

ImageTextrueRes* CBaseLayer::RetainlessLookup(const CVString& key) {
    SpinGuard g(m_groupLock);
    void* v = nullptr;
    return (m_imageGroup.Lookup(key, v) && v) ? static_cast<ImageTextrueRes*>(v) : nullptr;
}

ImageTextrueRes* CBaseLayer::GetImageFromGroup(const CVString& key) {
    if (key.IsEmpty()) return nullptr;
    SpinGuard g(m_groupLock);
    void* v = nullptr;
    if (!m_imageGroup.Lookup(key, v) || !v) return nullptr;
    auto* e = static_cast<ImageTextrueRes*>(v);
    return e->refCount > 0 ? e : nullptr;
}

bool CBaseLayer::ImageSizes(const CVString* const* keys, int count, unsigned int* sizes, size_t* hashes) {
    SpinGuard g(m_groupLock);
    for (int i = 0; i < count; ++i) {
        sizes[2 * i] = sizes[2 * i + 1] = 0;
        const size_t hash = CVMapStringToPtr::Hash(*keys[i]);
        if (hashes != nullptr) hashes[i] = hash;
        if (keys[i]->IsEmpty()) continue;
        void* v = nullptr;
        if (!m_imageGroup.Lookup(*keys[i], hash, v) || !v) return false;
        const auto* e = static_cast<const ImageTextrueRes*>(v);
        sizes[2 * i] = e->width;
        sizes[2 * i + 1] = e->height;
    }
    return true;
}

bool CBaseLayer::ImageSizesKept(unsigned int* epoch, const size_t* hashes, int count) {
    static_assert(ImageSizeMoves::kLogged == kSizeLog, "the moves are the group's whole log");
    SpinGuard g(m_groupLock);
    // The log holds the keys of the moves to now - kSizeLog + 1 ... now.
    return ImageSizeMoves::Kept(m_sizeLog, m_imageSizeEpoch.load(std::memory_order_relaxed), epoch, hashes, count);
}

void CBaseLayer::ReadImageSizeMoves(ImageSizeMoves& moves) {
    SpinGuard g(m_groupLock);
    moves.epoch = m_imageSizeEpoch.load(std::memory_order_relaxed);
    for (unsigned int i = 0; i < kSizeLog; ++i) moves.hashes[i] = m_sizeLog[i];
    moves.read = true;
}

namespace {

// An entry that holds more than its sizes.
bool HoldsPixels(const ImageTextrueRes& e) { return e.texture != nullptr || e.image != nullptr; }

}  // namespace

inline void CBaseLayer::ReleaseHeld(const CVString& key, const ImageEntryRef& ref) {
    ImageTextrueRes* e = nullptr;
    if (StillNamed(ref)) {
        e = ref.entry;
    } else {
        void* v = nullptr;
        if (!m_imageGroup.Lookup(key, v) || !v) return;
        e = static_cast<ImageTextrueRes*>(v);
    }
    if (e->refCount > 0 && --e->refCount == 0) {
        m_imageGroupEpoch.fetch_add(1, std::memory_order_acq_rel);
        ++(HoldsPixels(*e) ? m_heavyIdled : m_sizedIdled);
    }
}

void CBaseLayer::ReleaseTextrueFromGroup(const CVString& key) { ReleaseTextrueFromGroup(key, ImageEntryRef()); }

void CBaseLayer::ReleaseTextrueFromGroup(const CVString& key, const ImageEntryRef& ref) {
    if (key.IsEmpty()) return;
    SpinGuard g(m_groupLock);
    ReleaseHeld(key, ref);
}

void CBaseLayer::ReleaseTextruesFromGroup(const CVString* const* keys, const ImageEntryRef* const* refs,
                                          int count) {
    if (count <= 0) return;
    SpinGuard g(m_groupLock);
    for (int i = 0; i < count; ++i)
        if (!keys[i]->IsEmpty()) ReleaseHeld(*keys[i], *refs[i]);
}

void CBaseLayer::ReleaseImageRes() {
    SpinGuard g(m_groupLock);
    PurgeGroups(Purge::kAll);
}

void CBaseLayer::TrimImageRes() {
    SpinGuard g(m_groupLock);
    // At most m_keptSized + m_sizedIdled entries at zero hold only sizes now.
    if (m_heavyIdled == 0 && m_vertexIdled == 0 && m_keptSized + m_sizedIdled <= kKeptSizedEntries) return;
    PurgeGroups(Purge::kSwap);
}

void CBaseLayer::ReleaseSizedImageRes() {
    SpinGuard g(m_groupLock);
    PurgeGroups(Purge::kSized);
}

void CBaseLayer::PurgeGroups(Purge mode) {
    // GetNextAssoc has moved pos on, so the current entry can go at once.
    auto purge = [this](bool (*goes)(const ImageTextrueRes&)) {
        int kept = 0;  // entries at zero holding only sizes, left in the group
        for (POSITION pos = m_imageGroup.GetStartPosition(); pos;) {
            void* v = nullptr;
            const CVString& key = m_imageGroup.GetNextAssoc(pos, v);
            auto* e = static_cast<ImageTextrueRes*>(v);
            if (!e || e->refCount != 0) continue;
            if (!goes(*e)) {
                kept += HoldsPixels(*e) ? 0 : 1;
                continue;
            }
            // The key lives in the map's entry being removed: a copy is
            // asked with. Without memory for it the entry waits for the next purge.
            const CVString gone = key;
            if (gone.GetLength() != key.GetLength()) continue;
            m_imageGroupEpoch.fetch_add(1, std::memory_order_acq_rel);
            std::atomic<unsigned int>& leaves = m_entryLeaves[LeaveSlot(e)];
            leaves.store(leaves.load(std::memory_order_relaxed) + 1, std::memory_order_release);
            MoveSizeEpoch(CVMapStringToPtr::Hash(gone));
            m_imageGroup.RemoveKey(gone);
            DestroyImageEntry(e);
        }
        return kept;
    };
    int sized = 0;
    switch (mode) {
        case Purge::kAll:
            purge([](const ImageTextrueRes&) { return true; });
            break;
        case Purge::kSized:
            purge([](const ImageTextrueRes& e) { return !HoldsPixels(e); });
            break;
        case Purge::kSwap:
            sized = purge([](const ImageTextrueRes& e) { return HoldsPixels(e); });
            // Past the bound they all go, as in a full purge.
            if (sized > kKeptSizedEntries) {
                purge([](const ImageTextrueRes&) { return true; });
                sized = 0;
            }
            break;
    }
    m_keptSized = sized;
    m_sizedIdled = 0;
    if (mode == Purge::kSized) return;
    m_heavyIdled = 0;
    m_vertexIdled = 0;
    CVString key;
    for (POSITION pos = m_vertexGroup.GetStartPosition(); pos;) {
        void* v = nullptr;
        m_vertexGroup.GetNextAssoc(pos, key, v);
        auto* d = static_cast<CVertexDataBase*>(v);
        if (d && d->m_nRefCount == 0) {
            delete d;
            m_vertexGroup.RemoveKey(key);
        }
    }
}

void CBaseLayer::ResetImageRes() {
    SpinGuard g(m_groupLock);
    for (POSITION pos = m_imageGroup.GetStartPosition(); pos;) {
        CVString key;
        void* v = nullptr;
        m_imageGroup.GetNextAssoc(pos, key, v);
        if (v) static_cast<ImageTextrueRes*>(v)->texture.reset();
    }
}

void CBaseLayer::ResetGLHandleByKey(CVString& key) {
    if (key.IsEmpty()) return;
    SpinGuard g(m_groupLock);
    void* v = nullptr;
    if (m_imageGroup.Lookup(key, v) && v) {
        auto* e = static_cast<ImageTextrueRes*>(v);
        e->texture.reset();
        e->image.reset();
    }
}

CVertexDataBase* CBaseLayer::RetainVertexData(const CVString& key) {
    if (key.IsEmpty()) return nullptr;
    SpinGuard g(m_groupLock);
    void* v = nullptr;
    if (!m_vertexGroup.Lookup(key, v) || !v) return nullptr;
    auto* d = static_cast<CVertexDataBase*>(v);
    ++d->m_nRefCount;
    return d;
}

CVertexDataBase* CBaseLayer::AddVertexData(const CVString& key, CVertexDataBase* data) {
    if (key.IsEmpty()) {
        delete data;
        return nullptr;
    }
    if (!data) return nullptr;
    SpinGuard g(m_groupLock);
    void* v = nullptr;
    if (m_vertexGroup.Lookup(key, v) && v) {
        auto* stored = static_cast<CVertexDataBase*>(v);
        ++stored->m_nRefCount;
        if (stored != data) delete data;
        return stored;
    }
    data->m_nRefCount = 1;
    if (!m_vertexGroup.SetAt(key, data)) {
        delete data;
        return nullptr;
    }
    return data;
}

void CBaseLayer::ReleaseVertexData(const CVString& key) {
    if (key.IsEmpty()) return;
    SpinGuard g(m_groupLock);
    void* v = nullptr;
    if (m_vertexGroup.Lookup(key, v) && v) {
        auto* d = static_cast<CVertexDataBase*>(v);
        if (d->m_nRefCount > 0 && --d->m_nRefCount == 0) ++m_vertexIdled;
    }
}

void* CVertexDataBase::operator new(size_t size) noexcept { return CVMem::Allocate(size, __FILE__, __LINE__); }

void CVertexDataBase::operator delete(void* p) noexcept { CVMem::Deallocate(p); }
