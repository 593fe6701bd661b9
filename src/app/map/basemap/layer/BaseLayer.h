// CBaseLayer: the base of every map layer. Requests and posted tasks run on
// the map run loop; drawing runs on the GL thread; data passes between them
// only through the data control, and the keyed groups are shared under the
// group lock.
// Threads: Req, IsNeedLoad and the posted tasks on "Map-runloop"; Draw, the
// attach operations and the purge on the GL thread; Updata and the add, get
// and release operations of the groups on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/VMapTypes.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/image/gif_loader.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {
class CDrawObj;
class GridDrawLayerMan;
}  // namespace _tavmo_framework
class CTextureDataLoader;
namespace _tavmo_vi {
namespace vi_map {
class CTextRenderer;
class CTextureRenderer;
}  // namespace vi_map
}  // namespace _tavmo_vi
class CVMapControl;
namespace _tavmo_framework {
class CollisionControl;
}
enum _EIconAlignType : int {};

// An image-group entry: an image with its texture and sizes.
struct ImageTextrueRes {
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int textureWidth = 0;
    unsigned int textureHeight = 0;
    int reserved1 = 0;
    CVArray<unsigned short, unsigned short> indices;
    int reserved2 = 0;
    int refCount = 0;
    std::shared_ptr<_tavmo_vi::RenderTexture> texture;
    std::shared_ptr<_tavmo_vi::VImage> image;
};

// Where a reference to a key's entry was taken: while the entry has not left
// the group it is still the key's, so the next reference can be taken on it
// without looking the key up. Losing its last reference does not end this:
// an entry at zero stays the key's until the purge frees it.
struct ImageEntryRef {
    ImageTextrueRes* entry = nullptr;
    unsigned int group = 0;  // the group's id (0: none)
    unsigned int epoch = 0;  // the leave count of the entry's slot (see CBaseLayer::MayStillName)
};

// Prepared vertex buffers of draw objects; the group uses the count only.
class CVertexDataBase {
public:
    virtual ~CVertexDataBase() {}
    // Through CVMem, so leak counts see vertex data; new yields null when memory is out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;
    int m_nRefCount = 0;
};

namespace ImageHelper {
// Texture format for an image pixel format: RGB24 maps to RGBA8888 (its
// pixels are expanded before upload), unknown formats to RGBA8888.
_tavmo_vi::TextureFormat ConvertImageFormat(_tavmo_vi::ImagePixelFormat format);
// The image's size (powers of two unless npot) and texture format.
void ConvertImageToTextureDes(const _tavmo_vi::VImage& image, bool npot, _tavmo_vi::TextureDescriptor& descriptor);
void FillImageTextrueRes(unsigned int width, unsigned int height, bool npot, ImageTextrueRes* entry);
// A texture holding the image at (0, 0), made and uploaded with engine (GL
// thread); RGB24 pixels go up as RGBA with alpha 255. Null for an empty image,
// an unknown pixel format or a failed creation.
std::shared_ptr<_tavmo_vi::RenderTexture> CreateImageTexture(_tavmo_vi::RenderEngine& engine,
                                                             const _tavmo_vi::VImage& image, bool npot,
                                                             bool mipmap);
}  // namespace ImageHelper

namespace ColorHelper {
void FillColorArray(float* rgba, float r, float g, float b, float a);
}

// Counts a layer's updates and reports one that keeps updating at least
// seven times a second for more than three seconds in a row.
class CLayerUpdateStatistic {
public:
    void IncrementUpdate(CBaseLayer* layer);
    void Reset() { m_lastSecond = m_count = m_total = m_busySeconds = 0; }

    int m_lastSecond = 0;
    int m_count = 0;
    int m_total = 0;
    int m_busySeconds = 0;
};

class CBaseLayer : public IVInterface {
public:
    enum NeedLoad { LOAD_NONE = 0, LOAD_UPDATE = 1, LOAD_CHANGED = 2, LOAD_RESTED = 4, LOAD_PERIODIC = 8, LOAD_SWAP_PENDING = 16 };

    CBaseLayer();

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    virtual ~CBaseLayer();
    // Functions told of every layer about to be destroyed, from its
    // destructor before anything of the layer is freed (no lock held). At
    // most four; adding one twice keeps one. Any thread.
    using DestroyHook = void (*)(CBaseLayer* layer);
    static bool AddDestroyHook(DestroyHook hook);

    virtual void Draw(CMapStatus& status, DRAW_TYPE type) = 0;
    virtual int Req(CMapStatus& status) = 0;
    virtual int IsNeedLoad(CMapStatus& status);
    virtual int IsNeedLoadPrejudge(CMapStatus& status);
    virtual void SetFocus(unsigned int, int, CVBundle&) = 0;
    virtual int GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int arg) = 0;
    virtual int GetNearlyObjID(CVBundle&, CVPoint&, unsigned int, CVPoint&) { return 0; }
    virtual void ClearLayer() = 0;
    virtual void MouseEvent(int, int, int) {}
    virtual void Show(int shown) { m_bShow.store(shown, std::memory_order_release); }
    virtual void SetDataCallBackFunc(VLayerDataCallback) {}
    virtual void SetStyleMode(EMAPSTYLEMODE mode);
    virtual void SetSceneMode(EMAPSCENE scene);
    virtual EMAPSTYLEMODE GetStyleMode() { return m_styleMode; }
    // The style engine attached to the layer (null before AttachSytleMan).
    IVStyleInterface* GetStyle() const { return m_pStyle; }
    EMAPSCENE GetSceneMode() const { return m_sceneMode; }
    // Non-zero: road lines draw no halos (GL thread).
    int GetHaloSwitch() const { return m_nHaloSwitch; }
    void SetHaloSwitch(int on) { m_nHaloSwitch = on; }
    // The house animation: progress 0..1 (1: none running) and direction
    // (1 rising, 0 sinking). GL thread only.
    float GetHouseProgress() const { return m_fFadeFactor; }
    void SetHouseProgress(float p) { m_fFadeFactor = p; }
    int GetHouseAnimDir() const { return m_nFadeDirection; }
    void SetHouseAnimDir(int d) { m_nFadeDirection = d; }
    // The map status the layer last kept (its map centre and overlook).
    const CMapStatus& GetKeptStatus() const { return m_keptStatus; }
    virtual void SetTag(const CVString& tag) { m_strTag = tag; }
    virtual CVString GetTag() { return m_strTag; }
    // Null cuts the layer from its controller and waits for calls in progress.
    virtual void SetMapControl(IVMapbaseInterface* map);
    virtual int IsVBOBufferSizeValid(unsigned int key, int size, const char* file, int line);
    // The texture loader's frame start and end; a layer whose textures are
    // still on their way asks for another frame (Update(39, 102, 0)).
    virtual void DrawBefore();
    virtual void DrawAfter();
    virtual void GetDrawObjs(CVArray<_tavmo_framework::CDrawObj*, _tavmo_framework::CDrawObj*>&, CMapStatus&,
                             DRAW_TYPE) {}
    // Frees what the layer keeps for later; by default the image group's
    // entries at zero that hold only sizes.
    virtual void RecycleMemory(int) { ReleaseSizedImageRes(); }
    virtual int IsFullDrawInScreenRect(CMapStatus&) { return 0; }
    virtual void OnBackGround() {}
    virtual void AdjustPOICenter(CVPoint&, _EIconAlignType, ImageTextrueRes*, float) {}
    virtual void OnTimerUpdate();
    virtual void OnChangeLater(long long changeTick);
    // A pop-up the host hands to this layer, placed with the status; the
    // layer's answer, 0 when it takes no pop-ups.
    virtual int AddPopupData(CVBundle&, const CMapStatus&) { return 0; }
    // Whether the point falls on this layer's pop-up; 0 when it shows none.
    virtual int IsPressedOnPopup(CMapStatus&, CVPoint&) { return 0; }
    // The layer's part in the POI layer's label masking (its mask step on the
    // run loop): lays its own labels out first (1 when it did), then submits.
    virtual int CaluateMask(CMapStatus&, CLableMasker*, int) { return 0; }
    virtual void SubmitMask() {}

    // Forced requests (an animation ends) load as a rested view.
    int Req(CMapStatus& status, int force);
    // Asks for a data update; any thread.
    void Updata();
    // Re-runs the request with the controller's status, now or after delay ms.
    void Continue(int delay);
    int Invoke(std::function<void()> const&& task, std::string const& name);
    int Invoke(long long delay, std::function<void()> const&& task, std::string const& name);
    void SetDataUpdataType(EEXTENSIONUPDATATYPE type, unsigned int interval);
    void AttachSytleMan(IVStyleInterface* style);
    void SetRenderEngine(std::shared_ptr<_tavmo_vi::RenderEngine> engine);
    std::shared_ptr<_tavmo_vi::RenderEngine> GetRenderEngine() const;
    // The controller's shared renderers (GL thread, under the draw lock).
    void SetRenderers(std::shared_ptr<_tavmo_vi::vi_map::CTextRenderer> text, std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> texture) {
        m_textRenderer = std::move(text);
        m_textureRenderer = std::move(texture);
    }
    void SetDataEngine(void* engine) { m_pDataEngine = engine; }
    void* GetDataEngine() const { return m_pDataEngine; }
    std::shared_ptr<_tavmo_vi::vi_map::CTextRenderer> GetTextRenderer() const { return m_textRenderer; }
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> GetTextureRenderer() const { return m_textureRenderer; }

    // Image group (keyed, counted; entries at 0 stay until the purge). Loads
    // and texture creation run outside the group lock; results are published
    // under it, and a key published meanwhile by another thread wins.
    // Add operations (any thread): a new entry with count 1, or one more
    // reference to the stored one. No GPU work.
    ImageTextrueRes* AddImageToGroup(const CVString& key, const std::shared_ptr<_tavmo_vi::VImage>& image);
    ImageTextrueRes* AddTextrueToGroup(const CVString& key, tagMapDisStyle* style, const CVString* text,
                                       EMAPSCENE scene);
    // As above; ref, when it names an entry taken under key in this group,
    // is tried first, and afterwards names the entry referenced (none on
    // failure). The counts are those of the key alone.
    ImageTextrueRes* AddTextrueToGroup(const CVString& key, tagMapDisStyle* style, const CVString* text,
                                       EMAPSCENE scene, ImageEntryRef* ref);
    // Attach operations (GL thread): build the texture of a stored entry;
    // null when the key is absent or the texture cannot be made.
    ImageTextrueRes* AttachImageToGroup(const CVString& key, const std::shared_ptr<_tavmo_vi::VImage>& image,
                                        bool mipmap);
    ImageTextrueRes* AttachGIFImageToGroup(const CVString& key, _tavmo_vi::GIF_Loader* gif, unsigned int frame);
    ImageTextrueRes* AttachTextrueToGroup(const CVString& key, tagMapDisStyle* style, const CVString* text,
                                          EMAPSCENE scene);
    ImageTextrueRes* AttachTextrueToGroupWithTextPos(const CVString& key, tagMapDisStyle* style, CVString* text,
                                                     EMAPSCENE scene, int align);
    // Fills entry's sizes from image and gives it a new texture (GL thread).
    // The caller owns entry, not yet published: sizes set here on a group
    // entry would not move ImageSizeEpoch.
    void BuildTextureWithImage(std::shared_ptr<_tavmo_vi::VImage> image, ImageTextrueRes* entry);
    ImageTextrueRes* GetImageFromGroup(const CVString& key);
    // Under one hold of the group lock: width and height of the entry under
    // each non-empty key into sizes (two per key), counted or not; false when
    // one holds none. Takes no reference. hashes, when given, takes each
    // key's hash (for ImageSizesKept).
    bool ImageSizes(const CVString* const* keys, int count, unsigned int* sizes, size_t* hashes = nullptr);
    // Moves on whenever an entry leaves the image group or loses its last
    // reference: an entry GetImageFromGroup answered is still the answer for
    // its key while this has not moved. Any thread. ImageEntryRef does not
    // follow it (see MayStillName).
    unsigned int ImageGroupEpoch() const { return m_imageGroupEpoch.load(std::memory_order_acquire); }
    // Whether ref may still name the entry it was taken on in this group:
    // false once that entry has left (also for a ref of another group or
    // none); true may be stale by the time it is used, as the operations
    // taking a ref check it again under the group lock. Any thread, no lock.
    bool MayStillName(const ImageEntryRef& ref) const {
        return ref.entry != nullptr && ref.group == m_groupId &&
               ref.epoch == m_entryLeaves[LeaveSlot(ref.entry)].load(std::memory_order_acquire);
    }
    // Moves on whenever an entry leaves the image group or an entry's width
    // or height changes: sizes ImageSizes answered for keys are still their
    // sizes while this has not moved. Any thread.
    unsigned int ImageSizeEpoch() const { return m_imageSizeEpoch.load(std::memory_order_acquire); }
    // Whether sizes ImageSizes answered while the size epoch was *epoch are
    // still those of the keys of hashes: no entry under them left the group
    // or changed size since (false too when the epoch moved too often since
    // to tell). On true *epoch takes the epoch now. Any thread.
    bool ImageSizesKept(unsigned int* epoch, const size_t* hashes, int count);
    // The group's log of size moves as read at one size epoch: the hash of
    // the key each of the last kLogged moves was for. One thread at a time.
    struct ImageSizeMoves {
        static constexpr unsigned int kLogged = 64;
        bool read = false;
        unsigned int epoch = 0;  // the size epoch when read
        size_t hashes[kLogged];  // the move to epoch e at e % kLogged
        // ImageSizesKept's answer from log, the log of the moves up to now.
        static bool Kept(const size_t* log, unsigned int now, unsigned int* since, const size_t* keys, int count) {
            if (now - *since > kLogged) return false;
            for (unsigned int e = *since; e != now;) {
                const size_t moved = log[++e % kLogged];
                for (int i = 0; i < count; ++i)
                    if (keys[i] == moved) return false;
            }
            *since = now;
            return true;
        }
    };
    // Under one hold of the group lock: the size epoch now and the log up to
    // it into moves. Any thread.
    void ReadImageSizeMoves(ImageSizeMoves& moves);
    // ImageSizesKept answered from moves, read again only when the size
    // epoch moved since it was read: many keys' sizes are checked under one
    // hold of the group lock. Any thread.
    bool ImageSizesKept(ImageSizeMoves& moves, unsigned int* epoch, const size_t* hashes, int count) {
        if (!moves.read || moves.epoch != ImageSizeEpoch()) ReadImageSizeMoves(moves);
        return ImageSizeMoves::Kept(moves.hashes, moves.epoch, epoch, hashes, count);
    }
    void ReleaseTextrueFromGroup(const CVString& key);
    // As above; ref, when it names an entry taken under key in this group,
    // spares the key's look-up.
    void ReleaseTextrueFromGroup(const CVString& key, const ImageEntryRef& ref);
    // Under one hold of the group lock: one more reference to the entry each
    // of count refs still names, into out[i]; null where a ref no longer names
    // its entry (nothing taken: AddTextrueToGroup that key alone). Loads
    // nothing, so not for GIF styles.
    void RetainNotedEntries(const ImageEntryRef* const* refs, int count, ImageTextrueRes** out);
    // ReleaseTextrueFromGroup of count keys with their refs under one hold
    // of the group lock.
    void ReleaseTextruesFromGroup(const CVString* const* keys, const ImageEntryRef* const* refs, int count);
    // The purge: frees entries and vertex data nothing refers to.
    void ReleaseImageRes();
    // The purge of a buffer swap (GL thread): as ReleaseImageRes, except that
    // entries nothing refers to which hold only their sizes (no texture, no
    // image: measured text of labels the layout refused) stay while there are
    // at most kKeptSizedEntries of them, so the next layout finds them as they
    // are. Walks the group only when something may be freed.
    void TrimImageRes();
    // Frees the entries nothing refers to that hold only their sizes; no GPU
    // work, any thread.
    void ReleaseSizedImageRes();
    static constexpr int kKeptSizedEntries = 2048;
    // Drops every texture (GL context lost); images and counts stay.
    void ResetImageRes();
    void ResetGLHandleByKey(CVString& key);
    // Vertex-data group.
    CVertexDataBase* RetainVertexData(const CVString& key);
    CVertexDataBase* AddVertexData(const CVString& key, CVertexDataBase* data);
    void ReleaseVertexData(const CVString& key);

    int GetNeedLoadState() const { return m_nNeedLoad.load(std::memory_order_acquire); }
    void SetNeedLoadState(int s) { m_nNeedLoad.store(s, std::memory_order_release); }
    int IsShown() const { return m_bShow.load(std::memory_order_acquire); }
    unsigned int GetUpdateType() const { return m_updateType.load(std::memory_order_acquire); }
    unsigned int GetUpdateInterval() const {
        return static_cast<unsigned int>(m_llInterval.load(std::memory_order_acquire));
    }
    CDataControl& DataControl() { return m_dataControl; }
    // The controller unpinned: for the GL thread while it draws (the controller
    // lives then). Other threads reach it through the link's pins.
    IVMapbaseInterface* GetMapControl() const { return m_mapControl.Peek(); }
    // The controller pinned, for any thread (see CMapControlLink).
    CMapControlLink::Pin PinMapControl() const { return m_mapControl.Get(); }
    void SetDependentLayer(CBaseLayer* layer) { m_pDependentLayer = layer; }
    void SetClickable(int c) { m_bClickable = c; }
    int IsClickable() const { return m_bClickable; }
    // Non-zero: the layer serves a minimap view (set by its factory). Any thread.
    void SetMinimap(int on) { m_bMinimap.store(on, std::memory_order_release); }
    int IsMinimap() const { return m_bMinimap.load(std::memory_order_acquire); }
    // The view's collision control (null until the controller lists the
    // layer) and the layer's owner id in it; test the pointer before use.
    _tavmo_framework::CollisionControl* GetCollisionControl() const {
        return m_pCollisionControl.load(std::memory_order_acquire);
    }
    int GetCollisionOwner() const { return m_nCollisionId.load(std::memory_order_acquire); }
    void SetCollisionControl(_tavmo_framework::CollisionControl* control, int owner) {
        m_nCollisionId.store(owner, std::memory_order_release);
        m_pCollisionControl.store(control, std::memory_order_release);
    }
    // The first-load report switch (off by default): a layer that reports
    // its first complete load reads it. Any thread.
    int GetFirstLoadReport() const { return m_bFirstLoadReport.load(std::memory_order_acquire); }
    void SetFirstLoadReport(int on) { m_bFirstLoadReport.store(on, std::memory_order_release); }
    // Makes the pending update tasks stale.
    void BumpUpdateSeq() { m_nUpdateSeq.fetch_add(1, std::memory_order_acq_rel); }
    int GetUpdateSeq() const { return m_nUpdateSeq.load(std::memory_order_acquire); }

protected:
    // Taken by every operation on the groups, the VBO size table and the
    // texture loader's destruction. Order: data-control lock, then this.
    CVSpinLock m_groupLock;
    CDataControl m_dataControl;
    // Written by host threads (SetDataUpdataType, Updata), read on the run loop.
    std::atomic<unsigned int> m_updateType{0};
    CVMapStringToPtr m_imageGroup{10};
    std::atomic<unsigned int> m_imageGroupEpoch{0};  // moved on under m_groupLock
    std::atomic<unsigned int> m_imageSizeEpoch{0};   // moved on under m_groupLock
    // Under m_groupLock, for TrimImageRes: entries at zero holding only sizes
    // at the last walk, entries that reached zero since (holding only sizes,
    // or a texture or image), vertex data that reached zero since.
    int m_keptSized = 0;
    int m_sizedIdled = 0;
    int m_heavyIdled = 0;
    int m_vertexIdled = 0;
    CVMapULongToULong m_vboSizes{10};
    std::atomic<int> m_bShow{1};
    std::atomic<int> m_nNeedLoad{LOAD_NONE};
    int m_bClickable = 0;
    std::atomic<int> m_bMinimap{0};
    CMapStatus m_keptStatus;
    std::atomic<int> m_nUpdateSeq{0};
    std::atomic<int> m_bFirstLoadReport{0};
    std::atomic<long long> m_llInterval{0};
    long long m_llLastLoadTick = 0;
    std::atomic<int> m_bChangeLaterPosted{0};
    std::atomic<int> m_bTimerPosted{0};
    IVStyleInterface* m_pStyle = nullptr;
    void* m_pDataEngine = nullptr;
    CVString m_strTag;
    EMAPSTYLEMODE m_styleMode = static_cast<EMAPSTYLEMODE>(1);
    EMAPSCENE m_sceneMode = static_cast<EMAPSCENE>(0);
    CMapControlLink m_mapControl;  // cut by the controller before it releases the layer
    CTextureDataLoader* m_pTextureLoader = nullptr;
    CBaseLayer* m_pDependentLayer = nullptr;
    int m_nDataOption = 0;
    int m_nHaloSwitch = 0;
    // Set by the controller's thread, read by the layer's.
    std::atomic<int> m_nCollisionId{0};
    std::atomic<_tavmo_framework::CollisionControl*> m_pCollisionControl{nullptr};
    CVMapStringToPtr m_vertexGroup{10};
    float m_fFadeFactor = 1.0f;
    int m_nFadeDirection = 0;
    std::shared_ptr<_tavmo_vi::RenderEngine> m_renderEngine;
    mutable CVSpinLock m_engineLock;
    std::atomic<bool> m_hasEngine{false};  // whether m_renderEngine is set; written under m_engineLock
    std::shared_ptr<_tavmo_vi::vi_map::CTextRenderer> m_textRenderer;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> m_textureRenderer;
    CLayerUpdateStatistic m_updateStatistic;

private:
    std::atomic<int> m_nRef{0};
    // The map controller of a pin; null when there is none.
    static CVMapControl* Control(const CMapControlLink::Pin& pin);
    static void DestroyImageEntry(ImageTextrueRes* e);
    enum class Purge { kAll, kSwap, kSized };
    // Under the group lock: frees entries at zero as mode says (kSwap: what
    // TrimImageRes frees), and vertex data at zero unless mode is kSized.
    void PurgeGroups(Purge mode);
    // Under the group lock: e, stored under key, takes width and height, the
    // size epoch moving when they differ.
    void SetEntrySize(const CVString& key, ImageTextrueRes* e, unsigned int width, unsigned int height);
    // Under the group lock: moves the size epoch on for the key of keyHash.
    void MoveSizeEpoch(size_t keyHash);
    // Under the group lock: the hash of the key each of the last kSizeLog
    // moves of the size epoch was for, the move to epoch e at e % kSizeLog.
    static constexpr unsigned int kSizeLog = 64;
    size_t m_sizeLog[kSizeLog] = {};
    bool SupportsNPOT() const;
    // Stores fresh under key, or adds a reference to the entry stored
    // meanwhile and destroys fresh. Takes the group lock.
    ImageTextrueRes* PublishImageEntry(const CVString& key, ImageTextrueRes* fresh, ImageEntryRef* ref = nullptr);
    // Under the group lock: one more reference to the entry under key; ref,
    // when given, names it afterwards.
    ImageTextrueRes* RetainImageEntry(const CVString& key, ImageEntryRef* ref = nullptr);
    // Under the group lock: one more reference to ref's entry while ref
    // still names it; null otherwise.
    ImageTextrueRes* RetainNotedEntry(const ImageEntryRef& ref);
    // Under the group lock: whether ref still names the entry it was taken on.
    // The slot's count stood still: the entry has not left since ref was
    // taken (entries never change keys), so it is still the one under its
    // key. Under the group lock no leave can come between.
    bool StillNamed(const ImageEntryRef& ref) const { return MayStillName(ref); }
    // Leaves of entries counted by a hash of the entry's address: a ref keeps
    // the count of its entry's slot when taken, and names the entry while the
    // count stands. An entry that leaves moves its slot on before it is freed,
    // so no ref taken on it matches again, whatever is made at its address;
    // other entries leaving move only their own slots. Moved under m_groupLock.
    static constexpr unsigned int kLeaveSlots = 256;
    static unsigned int LeaveSlot(const ImageTextrueRes* e) {
        const auto bits = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(e) >> 4);
        return (bits * 2654435761u) >> 24;  // the top 8 bits: kLeaveSlots
    }
    std::atomic<unsigned int> m_entryLeaves[kLeaveSlots]{};
    // Under the group lock: ref for the entry e just referenced.
    ImageEntryRef RefOf(ImageTextrueRes* e) const {
        return ImageEntryRef{e, m_groupId, m_entryLeaves[LeaveSlot(e)].load(std::memory_order_relaxed)};
    }
    // Under the group lock: ReleaseTextrueFromGroup of a non-empty key.
    void ReleaseHeld(const CVString& key, const ImageEntryRef& ref);
    bool HasRenderEngine() const { return m_hasEngine.load(std::memory_order_acquire); }
    // Names this group in ImageEntryRef; unique among the layers of a run.
    const unsigned int m_groupId;
    // Under the group lock: whether key holds an entry, and its image.
    bool FindImageEntry(const CVString& key, std::shared_ptr<_tavmo_vi::VImage>* image, bool* hasTexture);
    // Under the group lock: gives the entry under key the texture (and the
    // sizes when given); null when the key went away meanwhile.
    ImageTextrueRes* PublishTexture(const CVString& key, std::shared_ptr<_tavmo_vi::RenderTexture> texture,
                                    const ImageTextrueRes* sizes);
    // Under the group lock: the entry under key, count unchanged.
    ImageTextrueRes* RetainlessLookup(const CVString& key);
    ImageTextrueRes* AttachTexture(const CVString& key, tagMapDisStyle* style, const CVString* text, EMAPSCENE scene,
                                   int align, bool roundUp);
    ImageTextrueRes* AttachFont(const CVString& key, tagMapDisStyle* style, const CVString* text, int align,
                                bool roundUp);
};
