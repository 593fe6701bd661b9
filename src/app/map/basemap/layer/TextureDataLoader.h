// CTextureDataLoader: icons and texts prepared off the GL thread. A request
// that finds nothing ready starts a task on the text renderer's glyph queue
// (one worker) and answers null; the task decodes the icon through the style
// engine or rasterises the text through the host, and hands a CTextureData
// back through a ring of 100 slots. BeginRender, at the start of the next
// frame, moves finished data into the cache, where the next request takes it;
// data nobody takes leaves the cache at the third frame end after it arrived.
//
// Tasks share the ring with the loader (CTextureHandOver), not the loader
// itself: every piece of data carries the generation it was asked in, and
// Clear (a new scene or style mode) and the loader's end start a new one, so
// data finished afterwards is dropped, never cached for an old style nor
// written into a freed loader. A full ring makes the worker wait in 5 ms
// steps for at most 200 ms, then the item is dropped (and logged): a host
// that stops drawing must not hold up the glyph worker every text of the
// process shares.
//
// Threads: LoadData, LoadFromCache, IsRunning, AppendToCache, BeginRender,
// EndRender, Cleanup and the observers on the GL thread; Clear and the mode
// setters where the layer's modes change (the run loop, under the
// controller's draw lock, never during a frame); AddData on the glyph worker,
// one producer at a time. The style engine's LoadImage runs on the worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "app/map/basemap/vmap/VMapTypes.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/image/vimage.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VRefCount.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTaskQueue.h"

// A decoded icon or a rasterised text on its way to a layer's image group.
class CTextureData : public CVRefCount<CTextureData> {
public:
    CVString m_strKey;  // the request key; emptied when the data enters the cache
    std::shared_ptr<_tavmo_vi::VImage> m_image;
    int m_nAge = 0;  // frame ends spent untaken in the cache
    unsigned int m_uGeneration = 0;  // the loader generation it was asked in
};

// The ring between the tasks (one producer) and the GL thread (the consumer),
// and the loader's generation. A slot is free while it holds null; each
// occupied slot holds one reference.
class CTextureHandOver {
public:
    static constexpr int kRingSize = 100;
    static constexpr int kWaitStepMs = 5;
    static constexpr int kMaxWaitMs = 200;

    CTextureHandOver();
    ~CTextureHandOver();
    CTextureHandOver(const CTextureHandOver&) = delete;
    CTextureHandOver& operator=(const CTextureHandOver&) = delete;

    unsigned int Generation() const { return m_generation.load(std::memory_order_acquire); }
    // Data of earlier generations is dropped from now on (a waiting
    // producer gives up at once).
    void NewGeneration();

    // Producer: puts data (one more reference) into the next slot, waiting
    // for it to be free (spinning, yielding for up to 1 ms, then sleeping in
    // 5 ms steps, woken by the consumer); false when the data's generation
    // is over or no slot came free within 200 ms (the data is dropped and
    // logged).
    bool Put(const CVPtrRef<CTextureData>& data);
    // Consumer: the oldest waiting data (its reference passes to the caller),
    // or null.
    CTextureData* Take();
    // Occupied slots (exact only while nobody puts or takes).
    int Occupied() const;

private:
    // Waits until slot w is free; false when the generation ended or time ran out.
    bool WaitForSlot(int w, unsigned int generation);
    // Wakes a producer waiting for a slot.
    void WakeProducer();

    // Producer and consumer each keep their index on a cache line of its own.
    std::atomic<unsigned int> m_generation{1};
    alignas(64) std::atomic<int> m_readIndex{0};
    alignas(64) std::atomic<int> m_writeIndex{0};
    alignas(64) std::atomic<CTextureData*> m_ring[kRingSize];
    alignas(64) std::atomic<bool> m_bProducerWaits{false};
    // Guards only the producer's sleep, so that a wake-up is not lost; never
    // held with another lock.
    std::mutex m_waitLock;
    std::condition_variable m_slotFreed;
};

// A request's work on the glyph worker.
class CTDataLoaderTask : public _tavmo_vi::CVTask {
public:
    CTDataLoaderTask(std::shared_ptr<CTextureHandOver> handOver, const CVString& key);
    const CVString& GetKey() const { return m_strKey; }

protected:
    // Hands data over unless the task was cancelled.
    void Deliver(std::shared_ptr<_tavmo_vi::VImage> image);

    std::shared_ptr<CTextureHandOver> m_handOver;
    unsigned int m_uGeneration;
    CVString m_strKey;
};

// Loads an icon through the style engine (scene 25), which the task holds a
// reference to while it lives.
class CIconDataLoaderTask : public CTDataLoaderTask {
public:
    CIconDataLoaderTask(std::shared_ptr<CTextureHandOver> handOver, const CVString& key, const CVString& image,
                        bool premultiplied, IVStyleInterface* style);
    ~CIconDataLoaderTask() override;
    void Main() override;

private:
    CVString m_strImage;
    bool m_bPremultiplied;
    IVStyleInterface* m_pStyle;
};

// Rasterises a text (the key when the text is empty) at the density of the
// request.
class CTextDataLoaderTask : public CTDataLoaderTask {
public:
    CTextDataLoaderTask(std::shared_ptr<CTextureHandOver> handOver, const CVString& key, const CVString& text,
                        const tagMapDisFontStyle& style, _tavmo_vi::vi_map::TextAlignedType align, float density);
    void Main() override;

private:
    CVString m_strText;
    tagMapDisFontStyle m_style;
    _tavmo_vi::vi_map::TextAlignedType m_align;
    float m_fDensity;
};

class CTextureDataLoader {
public:
    CTextureDataLoader();
    ~CTextureDataLoader();
    CTextureDataLoader(const CTextureDataLoader&) = delete;
    CTextureDataLoader& operator=(const CTextureDataLoader&) = delete;

    // The finished data of key (with take non-zero it leaves the cache), or
    // null after starting its task (icon kinds 0 and 5, font kind 4; other
    // kinds answer null at once). A request that finds nothing sets the
    // loading flag.
    CVPtrRef<CTextureData> LoadData(const CVString& key, tagMapDisStyle* style, const CVString* text, int take,
                                    _tavmo_vi::vi_map::TextAlignedType align);
    // With take, the entry leaves the cache; without, it stays and grows
    // younger by one frame.
    CVPtrRef<CTextureData> LoadFromCache(const CVString& key, int take);
    // A listed task for key, not cancelled.
    bool IsRunning(const CVString& key);
    // Worker side: sets data's key and the current generation, then puts it
    // into the ring (see CTextureHandOver::Put).
    void AddData(const CVString& key, CVPtrRef<CTextureData>& data);
    // Stores data under its key (an older entry is released), then empties
    // data's key.
    void AppendToCache(CVPtrRef<CTextureData>& data);
    // Start of a frame: the ring into the cache; clears the loading flag.
    void BeginRender();
    // End of a frame: Cleanup, then the loading flag (1: textures are on
    // their way), cleared.
    int EndRender();
    // Forgets finished tasks and ages the cache.
    void Cleanup();
    // Cancels and forgets every task, empties cache and ring, starts a new
    // generation.
    void Clear();
    // A different value is stored and clears the loader.
    void SetSceneMode(EMAPSCENE scene);
    void SetStyleMode(EMAPSTYLEMODE mode);
    void SetDensity(float density) { m_fDensity = density > 0.0f ? density : 1.0f; }
    float GetDensity() const { return m_fDensity; }
    void SetStyleEngine(IVStyleInterface* style) { m_pStyle = style; }

    int GetCacheCount() const { return m_cache.GetCount(); }
    int GetTaskCount() const { return static_cast<int>(m_tasks.size()); }
    int GetRingCount() const { return m_handOver ? m_handOver->Occupied() : 0; }

private:
    using TaskList = std::vector<std::shared_ptr<CTDataLoaderTask>,
                                 _tavmo_vi::VSTLAllocator<std::shared_ptr<CTDataLoaderTask>>>;

    void ReleaseCache();

    EMAPSCENE m_sceneMode = static_cast<EMAPSCENE>(0);
    EMAPSTYLEMODE m_styleMode = static_cast<EMAPSTYLEMODE>(1);
    float m_fDensity = 1.0f;
    int m_bLoading = 0;
    IVStyleInterface* m_pStyle = nullptr;
    TaskList m_tasks;                 // started and not yet found finished
    CVMapStringToPtr m_running{10};   // key -> listed task not cancelled
    CVMapStringToPtr m_cache{10};     // key -> CTextureData (one reference)
    std::shared_ptr<CTextureHandOver> m_handOver;
};
