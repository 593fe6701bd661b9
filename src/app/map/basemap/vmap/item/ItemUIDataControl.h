// CItemUIDataControl: the item (marker) layer's data control. It keeps the
// master list of items the host adds in batches from bundles, merges updates
// by name, removes items at once or after a removal animation, and keeps one
// shared image per image key (premultiplied RGBA, four bytes a pixel), decoded
// or copied once and shared by every item that carries the key.
//
// Host blocks: every "imgdata" handle of an add bundle is a CVMem block the
// control takes over and frees, whatever becomes of the bundle (refused,
// update, dropped item); its byte length travels under "imgdata_len". Raw
// pixels are copied only when that length covers w * h * 4 bytes (w and h in
// 1..4096), GIF bytes only when "gifsize" is within it. The handle "cb" is
// never called (it is no registered host callback).
//
// Handles: the control is made for one item layer, whose address is the
// "itemaddr" the host passes; a bundle naming another address is refused,
// and no address taken from a bundle is ever called. Resources of an item
// that leaves go back through the IItemResOwner seam (the layer's texture
// group and this cache), called with no lock of the control held.
//
// Lock order: m_mtxItem (the item list) before m_mtxImg (the image cache),
// never the reverse. Pixels are decoded and copied with neither held.
//
// Threads: any thread (the map run loop adds and removes, the GL thread
// copies the list, fetches images, sets start times and removes items).
// Construction and destruction by the owner, with no other call running.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>

#include "app/map/basemap/vmap/item/ItemDrawParam.h"
#include "vi/com/image/vimage.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

// What the owning item layer does when an item leaves and no other item
// carries its image key: gives back the item's first texture and image.
class IItemResOwner {
public:
    virtual ~IItemResOwner() = default;
    virtual void ReleaseItemRes(tagItemDrawParam& item) = 0;
};

// Largest width or height of raw item pixels.
constexpr int kItemMaxImageSide = 4096;

class CItemUIDataControl {
public:
    // layerHandle: the owning layer's "itemaddr"; owner: its seam (may be
    // null: nothing is given back). Both must outlive the control.
    CItemUIDataControl(const void* layerHandle, IItemResOwner* owner);
    ~CItemUIDataControl();
    CItemUIDataControl(const CItemUIDataControl&) = delete;
    CItemUIDataControl& operator=(const CItemUIDataControl&) = delete;

    // Image cache.

    // Appends the decimal text of item.imgindex to tex_names; a copy of the item.
    tagItemDrawParam InitItemDrawParam(tagItemDrawParam& item);
    // Appends the item's image key to img_ids and makes sure the cache holds
    // its image: a cached key only sets the size (by gifscale when above 0);
    // otherwise data holds dataLen bytes of GIF (gifsize non-zero) or of raw
    // pixels (w * h * 4), copied into a new image. Data may be null.
    void InitItemImgRes(tagItemDrawParam& item, const char* data, long long dataLen);
    // The cached image of the key, or empty.
    std::shared_ptr<_tavmo_vi::VImage> GetImgRes(unsigned long key);
    void ReleaseItemImgRes(unsigned long key);
    // Empties the cache; the images are dropped with the lock released.
    void ReleaseItemImgRes();
    // Images cached and their pixel bytes.
    void GetImgCacheSize(int& images, size_t& bytes);

    // The image key of an "imgindex": sign-extended (-1 gives the largest key).
    static unsigned long ImageKey(int imgindex) { return static_cast<unsigned long>(static_cast<long>(imgindex)); }

    // Items.

    // A batch from "itemdatas" (outer keys "ipaotype", "itemaddr",
    // "extparam"): appended, or merged into listed items of the same names
    // when "extparam" is "update".
    void AddItemData(const CVBundle& bundle);
    // Items named "id" play the "animate" bundle's animation, then leave
    // (delay type 2 for the animation's duration). 1 when "itemaddr" is the
    // layer's handle (also when no item matched), else 0 with nothing changed.
    int RemoveItemWithAnimation(const CVBundle& bundle);
    // Removes the first item of that name; its resources go back through the
    // seam when layer is the layer's handle and no other item carries its
    // key. 1 when an item was removed.
    int RemoveItem(CVString name, void* layer);
    // 1 when at least two listed items carry the item's image key. Lock held.
    int HasSameItem(tagItemDrawParam& item);
    // Sets anim_start of the first item of that name; 1 when found.
    int SetItemDataAnimationStartTime(const CVString& name, unsigned tick);
    // Sets delay_start of the first item of that name (later copies go on
    // with the delay); 1 when found.
    int SetItemDataDelayStartTime(const CVString& name, unsigned tick);
    // Appends a copy of every listed item to out (decoders shared); 0 and out
    // untouched when the list is empty. The second argument is not used.
    int GetItemDrawDataCallBack(CVArray<tagItemDrawParam>& out, void*& context);
    // Empties the list, then the cache.
    void UnInit();

    // Answers 1 and does nothing: the click callback every item carries.
    static int ClickItemCallBack(int index, const CVString& text);

    // Pop-up tags deliver no data: data callbacks of layers tagged
    // "locpopup" and "flspopup" append nothing and answer 1.
    int GetLocPopupDataCallBack(CVArray<tagItemDrawParam>& out, void*& context);
    int GetFLSPopupDataCallBack(CVArray<tagItemDrawParam>& out, void*& context);
    // The position-share pop-up operations have no caller; each does nothing.
    int ClickFLSPopupCallBack(int index, CVString name);
    int UpdateFLSPopupData(tagItemDrawParam& item);
    void AddFLSPopupData(CVArray<char*>& data, CVBundle& bundle, int a, int b, int c, int d, CVString& text, int e,
                         int f, void* context);
    int SyncLSData(const CVMapStringToPtr* map, unsigned count);
    CVString GetPressedFLSPopupName();

    // Fills out from "id", "name" (only when strings), "loc_x", "loc_y",
    // "speed", "accuracy", "status", "share"; 1.
    int GetFSDataFromBundle(tagFSData& out, CVBundle& bundle);

private:
    typedef std::unordered_map<unsigned long, std::shared_ptr<_tavmo_vi::VImage>> ImageMap;

    // Fills a default item from one item bundle (image registered); false
    // when it is dropped.
    bool ReadItem(const CVBundle& entry, int paoType, const CVString& extParam, tagItemDrawParam& item);
    // Merges an update item into every listed item of its name; false when
    // none has it. m_mtxItem held.
    bool MergeUpdate(tagItemDrawParam& update);
    // Drops the cached image of an image index that no listed item carries.
    // m_mtxItem held.
    void DropKeyUnlessListed(int imgindex);
    // Sets the tick field of the first item of that name; 1 when found.
    int SetStartTick(const CVString& name, unsigned tick, unsigned tagItemDrawParam::*field);
    // Gives an item's resources back after it left the list (no lock held).
    void GiveBack(tagItemDrawParam& item, const void* layer);

    ImageMap m_mapImg;  // guarded by m_mtxImg
    CVMutex m_mtxImg;  // after m_mtxItem
    CVArray<tagItemDrawParam> m_arrItem;  // guarded by m_mtxItem
    CVMutex m_mtxItem;  // before m_mtxImg

    const void* const m_layerHandle;
    IItemResOwner* const m_owner;

    static const CVString m_strPressedFLSName;  // never written
};

}  // namespace _tavmo_framework
