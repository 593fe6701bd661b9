#include "app/map/basemap/layer/TextureDataLoader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/vos/VLog.h"

using _tavmo_vi::VImage;
using _tavmo_vi::vi_map::TextAlignedType;

namespace {

// The scene value the icon tasks hand to the style engine.
const EMAPSCENE kIconTaskScene = static_cast<EMAPSCENE>(25);

// A style size times the density, rounded up, within the font record's byte.
unsigned char ScaledByte(unsigned int value, float density) {
    const float scaled = std::ceil(static_cast<float>(value) * density);
    return static_cast<unsigned char>(std::min(255.0f, std::max(0.0f, scaled)));
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

template <class T, class... A>
std::shared_ptr<T> MakeShared(A&&... args) {
    return std::allocate_shared<T>(_tavmo_vi::VSTLAllocator<T>(), std::forward<A>(args)...);
}

}  // namespace

// ---- CTextureHandOver ----

CTextureHandOver::CTextureHandOver() {
    for (auto& slot : m_ring) slot.store(nullptr, std::memory_order_relaxed);
}

CTextureHandOver::~CTextureHandOver() {
    for (auto& slot : m_ring) {
        if (CTextureData* d = slot.exchange(nullptr, std::memory_order_acq_rel)) d->Release();
    }
}

void CTextureHandOver::NewGeneration() {
    m_generation.fetch_add(1, std::memory_order_acq_rel);
    WakeProducer();
}

void CTextureHandOver::WakeProducer() {
    // One wake-up per wait: the producer raises the flag again before it
    // sleeps again.
    if (!m_bProducerWaits.load(std::memory_order_seq_cst) || !m_bProducerWaits.exchange(false)) return;
    std::lock_guard<std::mutex> lock(m_waitLock);
    m_slotFreed.notify_one();
}

bool CTextureHandOver::WaitForSlot(int w, unsigned int generation) {
    auto busy = [&] {
        return m_ring[w].load(std::memory_order_seq_cst) != nullptr && Generation() == generation;
    };
    // A consumer that is taking frees the slot within microseconds: spin,
    // then yield for up to a millisecond (staying runnable keeps our turn on
    // a busy machine), then sleep in steps until the consumer wakes us.
    for (int i = 0; i < 128 && busy(); ++i) CpuRelax();
    const auto start = std::chrono::steady_clock::now();
    while (busy() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1)) std::this_thread::yield();
    if (busy()) {
        const auto deadline = start + std::chrono::milliseconds(kMaxWaitMs);
        std::unique_lock<std::mutex> lock(m_waitLock);
        for (;;) {
            // Raised before the look, so that a slot freed after it wakes us.
            m_bProducerWaits.store(true, std::memory_order_seq_cst);
            if (!busy()) break;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) break;
            m_slotFreed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                           std::chrono::milliseconds(kWaitStepMs), deadline - now));
        }
        m_bProducerWaits.store(false, std::memory_order_seq_cst);
    }
    if (Generation() != generation) return false;
    if (m_ring[w].load(std::memory_order_acquire) == nullptr) return true;
    CVLog::LogTag(kLogWarn, "TextureDataLoader", "ring full for %d ms: finished texture dropped", kMaxWaitMs);
    return false;
}

bool CTextureHandOver::Put(const CVPtrRef<CTextureData>& data) {
    if (!data) return false;
    const unsigned int generation = data->m_uGeneration;
    if (Generation() != generation) return false;
    // Only the producer moves the write index.
    const int w = m_writeIndex.load(std::memory_order_relaxed);
    if (!WaitForSlot(w, generation)) return false;
    CTextureData* p = data.Get();
    p->AddRef();
    m_ring[w].store(p, std::memory_order_release);
    m_writeIndex.store((w + 1) % kRingSize, std::memory_order_release);
    return true;
}

CTextureData* CTextureHandOver::Take() {
    // Slots fill in order, so an empty slot at the read index means nothing
    // waits. Only the consumer empties slots: a look first, so that polling
    // an empty ring does not take the producer's cache line.
    const int r = m_readIndex.load(std::memory_order_relaxed);
    CTextureData* p = m_ring[r].load(std::memory_order_acquire);
    if (!p) return nullptr;
    m_ring[r].store(nullptr, std::memory_order_seq_cst);
    m_readIndex.store((r + 1) % kRingSize, std::memory_order_relaxed);
    WakeProducer();
    return p;
}

int CTextureHandOver::Occupied() const {
    int n = 0;
    for (const auto& slot : m_ring) n += slot.load(std::memory_order_acquire) != nullptr ? 1 : 0;
    return n;
}

// ---- tasks ----

CTDataLoaderTask::CTDataLoaderTask(std::shared_ptr<CTextureHandOver> handOver, const CVString& key)
    : CVTask("TextureDataLoader"),
      m_handOver(std::move(handOver)),
      m_uGeneration(m_handOver->Generation()),
      m_strKey(key) {}

void CTDataLoaderTask::Deliver(std::shared_ptr<VImage> image) {
    if (IsCancelled()) return;
    CVPtrRef<CTextureData> data(new (std::nothrow) CTextureData());
    if (!data) return;
    data->m_strKey = m_strKey;
    data->m_image = std::move(image);
    data->m_uGeneration = m_uGeneration;
    m_handOver->Put(data);
}

CIconDataLoaderTask::CIconDataLoaderTask(std::shared_ptr<CTextureHandOver> handOver, const CVString& key,
                                         const CVString& image, bool premultiplied, IVStyleInterface* style)
    : CTDataLoaderTask(std::move(handOver), key), m_strImage(image), m_bPremultiplied(premultiplied), m_pStyle(style) {
    // The style engine may be released by its owner while the task waits.
    if (m_pStyle) m_pStyle->AddRef();
}

CIconDataLoaderTask::~CIconDataLoaderTask() {
    if (m_pStyle) m_pStyle->Release();
}

void CIconDataLoaderTask::Main() {
    if (!m_pStyle) return;
    auto image = std::make_shared<VImage>();
    image->SetPremultipliedAlpha(m_bPremultiplied);
    if (!m_pStyle->LoadImage(m_strImage, image, kIconTaskScene) || !image) return;
    Deliver(std::move(image));
}

CTextDataLoaderTask::CTextDataLoaderTask(std::shared_ptr<CTextureHandOver> handOver, const CVString& key,
                                         const CVString& text, const tagMapDisFontStyle& style, TextAlignedType align,
                                         float density)
    : CTDataLoaderTask(std::move(handOver), key), m_strText(text), m_style(style), m_align(align), m_fDensity(density) {}

void CTextDataLoaderTask::Main() {
    _tavmo_vi::vi_map::tagFontStyle font;
    font.fontSize = ScaledByte(m_style.nSize, m_fDensity);
    font.fontWeight = m_style.nWeight;
    font.haloWidth = ScaledByte(m_style.nHaloWidth, m_fDensity);
    font.textColor = static_cast<unsigned int>(m_style.clrText);
    font.backgroundColor = static_cast<unsigned int>(m_style.clrBackground);
    font.haloColor = static_cast<unsigned int>(m_style.clrHalo);
    const CVString& text = m_strText.IsEmpty() ? m_strKey : m_strText;
    CVSize size, imageSize;
    unsigned char* pixels = _tavmo_vi::vi_map::CreateTextImage(static_cast<const unsigned short*>(text), font, size,
                                                               imageSize, m_align);
    if (!pixels) return;
    if (imageSize.cx <= 0 || imageSize.cy <= 0) {
        CVMem::Deallocate(pixels);
        return;
    }
    // The pixels' own size: the block holds exactly that many rows.
    auto image = std::make_shared<VImage>();
    image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, static_cast<unsigned>(imageSize.cx),
                        static_cast<unsigned>(imageSize.cy), pixels, &CVMem::Deallocate, nullptr);
    image->SetPremultipliedAlpha(true);
    Deliver(std::move(image));
}

// ---- CTextureDataLoader ----

CTextureDataLoader::CTextureDataLoader() : m_handOver(MakeShared<CTextureHandOver>()) {}

CTextureDataLoader::~CTextureDataLoader() {
    Clear();
    // Tasks still running hold the ring; their data is of an old generation.
    m_handOver.reset();
}

CVPtrRef<CTextureData> CTextureDataLoader::LoadData(const CVString& key, tagMapDisStyle* style, const CVString* text,
                                                    int take, TextAlignedType align) {
    void* cached = nullptr;
    if (m_cache.Lookup(key, cached) && cached) return LoadFromCache(key, take);
    if (IsRunning(key)) {
        m_bLoading = 1;
        return nullptr;
    }
    if (!style || key.IsEmpty() || !m_handOver) return nullptr;
    std::shared_ptr<CTDataLoaderTask> task;
    switch (style->nKind) {
        case MAPDIS_ICON:
        case MAPDIS_ARROW: {
            if (!m_pStyle) return nullptr;
            auto* icon = static_cast<tagMapDisIconStyle*>(style);
            task = MakeShared<CIconDataLoaderTask>(m_handOver, key, icon->strImage, icon->bPremultiplied != 0, m_pStyle);
            break;
        }
        case MAPDIS_FONT:
            task = MakeShared<CTextDataLoaderTask>(m_handOver, key, text ? *text : CVString(),
                                                   *static_cast<tagMapDisFontStyle*>(style), align, m_fDensity);
            break;
        default:
            return nullptr;
    }
    m_tasks.push_back(task);
    if (!m_running.SetAt(key, task.get())) {
        m_tasks.pop_back();
        return nullptr;
    }
    m_bLoading = 1;
    _tavmo_vi::vi_map::CTextRenderer::getGlobalQueue().PushTask(std::static_pointer_cast<_tavmo_vi::CVTask>(task),
                                                                 nullptr);
    return nullptr;
}

CVPtrRef<CTextureData> CTextureDataLoader::LoadFromCache(const CVString& key, int take) {
    void* v = nullptr;
    if (!m_cache.Lookup(key, v) || !v) return nullptr;
    auto* d = static_cast<CTextureData*>(v);
    CVPtrRef<CTextureData> out(d);
    if (take) {
        m_cache.RemoveKey(key);
        d->Release();  // the cache's reference; out keeps one
    } else if (d->m_nAge > 0) {
        --d->m_nAge;
    }
    return out;
}

bool CTextureDataLoader::IsRunning(const CVString& key) {
    void* v = nullptr;
    return m_running.Lookup(key, v) && v && !static_cast<CTDataLoaderTask*>(v)->IsCancelled();
}

void CTextureDataLoader::AddData(const CVString& key, CVPtrRef<CTextureData>& data) {
    if (!data || !m_handOver) return;
    data->m_strKey = key;
    data->m_uGeneration = m_handOver->Generation();
    m_handOver->Put(data);
}

void CTextureDataLoader::AppendToCache(CVPtrRef<CTextureData>& data) {
    if (!data) return;
    void* old = nullptr;
    const bool had = m_cache.Lookup(data->m_strKey, old) && old;
    if (old != data.Get()) {
        if (!m_cache.SetAt(data->m_strKey, data.Get())) return;
        data->AddRef();
        if (had) static_cast<CTextureData*>(old)->Release();
    }
    data->m_strKey.Empty();
}

void CTextureDataLoader::BeginRender() {
    if (m_handOver) {
        const unsigned int generation = m_handOver->Generation();
        while (CTextureData* p = m_handOver->Take()) {
            CVPtrRef<CTextureData> data(p);
            p->Release();  // the ring's reference; data keeps one
            if (p->m_uGeneration == generation) AppendToCache(data);
        }
    }
    m_bLoading = 0;
}

int CTextureDataLoader::EndRender() {
    Cleanup();
    const int loading = m_bLoading;
    m_bLoading = 0;
    return loading;
}

void CTextureDataLoader::Cleanup() {
    size_t kept = 0;
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        const int state = m_tasks[i]->GetState();
        if (state == _tavmo_vi::CVTask::STATE_FINISHED || state == _tavmo_vi::CVTask::STATE_CANCELLED) {
            void* v = nullptr;
            if (m_running.Lookup(m_tasks[i]->GetKey(), v) && v == m_tasks[i].get())
                m_running.RemoveKey(m_tasks[i]->GetKey());
            continue;
        }
        if (kept != i) m_tasks[kept] = std::move(m_tasks[i]);
        ++kept;
    }
    m_tasks.resize(kept);

    CVString key;
    for (POSITION pos = m_cache.GetStartPosition(); pos;) {
        void* v = nullptr;
        m_cache.GetNextAssoc(pos, key, v);
        auto* d = static_cast<CTextureData*>(v);
        if (!d) continue;
        if (++d->m_nAge >= 3) {
            m_cache.RemoveKey(key);
            d->Release();
        }
    }
}

void CTextureDataLoader::ReleaseCache() {
    CVString key;
    for (POSITION pos = m_cache.GetStartPosition(); pos;) {
        void* v = nullptr;
        m_cache.GetNextAssoc(pos, key, v);
        if (v) static_cast<CTextureData*>(v)->Release();
    }
    m_cache.RemoveAll();
}

void CTextureDataLoader::Clear() {
    if (m_handOver) m_handOver->NewGeneration();
    for (auto& task : m_tasks) task->SetCancel();
    m_tasks.clear();
    m_running.RemoveAll();
    ReleaseCache();
    if (m_handOver) {
        while (CTextureData* p = m_handOver->Take()) p->Release();
    }
}

void CTextureDataLoader::SetSceneMode(EMAPSCENE scene) {
    if (scene == m_sceneMode) return;
    m_sceneMode = scene;
    Clear();
}

void CTextureDataLoader::SetStyleMode(EMAPSTYLEMODE mode) {
    if (mode == m_styleMode) return;
    m_styleMode = mode;
    Clear();
}
