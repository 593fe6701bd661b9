#include "app/map/basemap/vmap/item/ItemUIDataControl.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "app/map/basemap/layer/BundleKey.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using _tavmo_vi::GIF_Loader;
using _tavmo_vi::VImage;

namespace {

// Steps round the rim of the type-2 disc (points 1 to 50; point 0 starts the rim).
constexpr int kRingSteps = 50;

int SaturateInt(long long v) {
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// side * scale in single precision, truncated toward zero (clamped; NaN gives 0).
int ScaledSide(unsigned side, float scale) {
    const float v = static_cast<float>(side) * scale;
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return INT_MAX;
    if (v <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(v);
}

// The decimal text of the image index ("%d") appended to the texture keys.
void AddTextureKey(tagItemDrawParam& item) {
    char text[16];
    const std::to_chars_result end = std::to_chars(text, text + sizeof(text), item.imgindex);
    item.tex_names.Add(CVString(text, static_cast<int>(end.ptr - text)));
}

unsigned NonNegative(int v) { return v > 0 ? static_cast<unsigned>(v) : 0u; }

// Frees every distinct "imgdata" block of the entries once.
void FreeHostBlocks(const CVArray<CVBundle>* entries) {
    if (!entries) return;
    CVArray<void*> blocks;
    for (const CVBundle& e : *entries) {
        if (void* p = e.GetHandle(BUNDLE_KEY("imgdata"))) blocks.Add(p);
    }
    std::sort(blocks.begin(), blocks.end());
    void** last = std::unique(blocks.begin(), blocks.end());
    for (void** p = blocks.begin(); p != last; ++p) CVMem::Deallocate(*p);
}

// The animation keys of an "animate" bundle (types decide which sizes).
void ReadAnimation(const CVBundle& a, tagItemDrawParam& item) {
    item.type = a.GetInt(BUNDLE_KEY("type"));
    item.dur = NonNegative(a.GetInt(BUNDLE_KEY("dur")));
    switch (item.type) {
        case 1:
        case 6:
        case 8:
        case 10:
            item.st_w = a.GetInt(BUNDLE_KEY("st_w"));
            item.st_h = a.GetInt(BUNDLE_KEY("st_h"));
            break;
        case 3:
        case 7:
            item.en_w = a.GetInt(BUNDLE_KEY("en_w"));
            item.en_h = a.GetInt(BUNDLE_KEY("en_h"));
            break;
        default:
            break;
    }
}

const CVBundle* NestedBundle(const CVBundle& b, const CVString& key) {
    return b.GetType(key) == CVBundle::kBundle ? b.GetBundle(key) : nullptr;
}

// The click rectangles of an item of the final size w x h.
void BuildClickRects(tagItemDrawParam& item, int iconWidth, const CVArray<CVBundle>* extra) {
    const long long half = item.w / 2, h = item.h, icon = iconWidth;
    auto add = [&item](long long l, long long t, long long r, long long b) {
        item.rects.Add(_VRect{SaturateInt(l), SaturateInt(t), SaturateInt(r), SaturateInt(b)});
    };
    add(icon - half, -h, half - icon, 0);
    if (iconWidth > 0) {
        add(-half, -h, icon - half, 0);
        add(half - icon, -h, half, 0);
    }
    if (!extra) return;
    for (const CVBundle& r : *extra) {
        add(r.GetInt(BUNDLE_KEY("l")) - half, -static_cast<long long>(r.GetInt(BUNDLE_KEY("t"))),
            r.GetInt(BUNDLE_KEY("r")) - half, -static_cast<long long>(r.GetInt(BUNDLE_KEY("b"))));
    }
}

// The triangle fan of a disc of the radius round the item's anchor; false
// when the scratch points cannot be allocated.
bool BuildRing(tagItemDrawParam& item, int radius) {
    _VPointF3* pts = VNew<_VPointF3>(kRingSteps + 1, __FILE__, __LINE__);
    if (!pts) return false;
    const double r = radius;
    pts[0] = _VPointF3{static_cast<float>(r), 0.0f, 0.0f};
    for (int k = kRingSteps; k >= 1; --k) {
        const float angle = static_cast<float>(k) * 6.2831855f / static_cast<float>(kRingSteps);
        pts[k] = _VPointF3{static_cast<float>(r * std::cos(static_cast<double>(angle))),
                           static_cast<float>(r * std::sin(static_cast<double>(angle))), 0.0f};
    }
    for (int k = 1; k < kRingSteps; ++k) {
        item.ring_points.Add(pts[0]);
        item.ring_points.Add(pts[k]);
        item.ring_points.Add(pts[k + 1]);
    }
    VDelete(pts);
    return true;
}

// A shared image over a CVMem block of pixels (the image frees it); empty,
// the block freed, when the image cannot be made.
std::shared_ptr<VImage> ImageOver(void* pixels, unsigned width, unsigned height) {
    std::shared_ptr<VImage> image;
    try {
        image = std::allocate_shared<VImage>(VSTLAllocator<VImage>());
    } catch (const std::bad_alloc&) {
        CVMem::Deallocate(pixels);
        return image;
    }
    image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, width, height, pixels, &CVMem::Deallocate, nullptr);
    image->SetPremultipliedAlpha(true);
    return image;
}

// The item's decoder over the GIF bytes; false when it cannot be made.
bool MakeGifLoader(tagItemDrawParam& item, const char* data) {
    GIF_Loader* loader =
        _tavmo_vi::CreateGifLoader(reinterpret_cast<const unsigned char*>(data), static_cast<unsigned>(item.gifsize));
    if (!loader) return false;
    try {
        item.gif_loader =
            std::shared_ptr<GIF_Loader>(loader, &_tavmo_vi::DestroyGifLoader, VSTLAllocator<GIF_Loader>());
    } catch (const std::bad_alloc&) {
        return false;  // the constructor gave the loader to its deleter
    }
    return true;
}

}  // namespace

const CVString CItemUIDataControl::m_strPressedFLSName;

CItemUIDataControl::CItemUIDataControl(const void* layerHandle, IItemResOwner* owner)
    : m_mapImg(10), m_layerHandle(layerHandle), m_owner(owner) {
    m_mtxItem.Create(nullptr, 1);
    m_mtxImg.Create(nullptr, 1);
}

CItemUIDataControl::~CItemUIDataControl() = default;

// ---------------------------------------------------------------- image cache

tagItemDrawParam CItemUIDataControl::InitItemDrawParam(tagItemDrawParam& item) {
    AddTextureKey(item);
    return item;
}

void CItemUIDataControl::InitItemImgRes(tagItemDrawParam& item, const char* data, long long dataLen) {
    const unsigned long key = ImageKey(item.imgindex);
    item.img_ids.Add(key);
    {
        CVMutexLock lock(m_mtxImg);
        auto it = m_mapImg.find(key);
        if (it != m_mapImg.end()) {
            if (item.gifscale > 0) {
                item.w = ScaledSide(it->second->GetWidth(), item.gifscale);
                item.h = ScaledSide(it->second->GetHeight(), item.gifscale);
            }
            return;  // the new data is not looked at
        }
    }
    const unsigned char* source = nullptr;
    unsigned width = 0, height = 0;
    if (item.gifsize != 0) {
        item.gif_loader.reset();
        if (!data) return;
        if (item.gifsize < 0 || dataLen < item.gifsize) {
            CVLog::Log(kLogWarn, "CItemUIDataControl: GIF of %d bytes in a block of %lld refused", item.gifsize,
                       dataLen);
            return;
        }
        if (!MakeGifLoader(item, data)) return;
        source = _tavmo_vi::GifLoaderGetFrame(item.gif_loader.get(), 0);
        if (!source) {
            item.gif_loader.reset();
            return;
        }
        width = _tavmo_vi::GifLoaderGetWidth(item.gif_loader.get());
        height = _tavmo_vi::GifLoaderGetHeight(item.gif_loader.get());
        item.w = ScaledSide(width, item.gifscale);
        item.h = ScaledSide(height, item.gifscale);
    } else {
        if (!data) return;
        const bool sized = item.w >= 1 && item.w <= kItemMaxImageSide && item.h >= 1 && item.h <= kItemMaxImageSide;
        if (!sized || dataLen < static_cast<long long>(item.w) * item.h * 4) {
            CVLog::Log(kLogWarn, "CItemUIDataControl: pixels of %d x %d in a block of %lld refused", item.w, item.h,
                       dataLen);
            return;
        }
        width = static_cast<unsigned>(item.w);
        height = static_cast<unsigned>(item.h);
        source = reinterpret_cast<const unsigned char*>(data);
    }
    if (width == 0 || height == 0) return;
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    void* copy = CVMem::Allocate(bytes, __FILE__, __LINE__);
    if (!copy) return;
    std::memcpy(copy, source, bytes);
    std::shared_ptr<VImage> image = ImageOver(copy, width, height);
    if (!image) return;
    {
        CVMutexLock lock(m_mtxImg);
        m_mapImg[key].swap(image);  // a concurrent store is replaced, and dropped below
    }
}

std::shared_ptr<VImage> CItemUIDataControl::GetImgRes(unsigned long key) {
    CVMutexLock lock(m_mtxImg);
    auto it = m_mapImg.find(key);
    return it != m_mapImg.end() ? it->second : std::shared_ptr<VImage>();
}

// The dropped images go after the lock (declared before it).
void CItemUIDataControl::ReleaseItemImgRes(unsigned long key) {
    std::shared_ptr<VImage> gone;
    CVMutexLock lock(m_mtxImg);
    auto it = m_mapImg.find(key);
    if (it == m_mapImg.end()) return;
    gone.swap(it->second);
    m_mapImg.erase(it);
}

void CItemUIDataControl::ReleaseItemImgRes() {
    ImageMap gone(10);
    CVMutexLock lock(m_mtxImg);
    m_mapImg.swap(gone);
}

void CItemUIDataControl::GetImgCacheSize(int& images, size_t& bytes) {
    CVMutexLock lock(m_mtxImg);
    images = static_cast<int>(m_mapImg.size());
    bytes = 0;
    for (const auto& e : m_mapImg) {
        bytes += static_cast<size_t>(e.second->GetWidth()) * e.second->GetHeight() * e.second->GetBytesPerPixel();
    }
}

int CItemUIDataControl::GetFSDataFromBundle(tagFSData& out, CVBundle& bundle) {
    if (const CVString* id = bundle.GetString(BUNDLE_KEY("id"))) out.m_strId = *id;
    if (const CVString* name = bundle.GetString(BUNDLE_KEY("name"))) out.m_strName = *name;
    out.m_dLocX = bundle.GetDouble(BUNDLE_KEY("loc_x"));
    out.m_dLocY = bundle.GetDouble(BUNDLE_KEY("loc_y"));
    out.m_fSpeed = bundle.GetFloat(BUNDLE_KEY("speed"));
    out.m_fAccuracy = bundle.GetFloat(BUNDLE_KEY("accuracy"));
    out.m_nStatus = bundle.GetInt(BUNDLE_KEY("status"));
    out.m_nShare = bundle.GetInt(BUNDLE_KEY("share"));
    return 1;
}

// ---------------------------------------------------------------- items

bool CItemUIDataControl::ReadItem(const CVBundle& e, int paoType, const CVString& extParam, tagItemDrawParam& item) {
    if (const CVString* name = e.GetString(BUNDLE_KEY("name"))) item.name = *name;
    item.ipaotype = paoType;
    item.w = e.GetInt(BUNDLE_KEY("w"));
    item.h = e.GetInt(BUNDLE_KEY("h"));
    item.x = e.GetDouble(BUNDLE_KEY("x"));
    item.y = e.GetDouble(BUNDLE_KEY("y"));
    item.bound = e.GetInt(BUNDLE_KEY("bound"));
    item.ax = e.GetFloat(BUNDLE_KEY("ax"));
    item.ay = e.GetFloat(BUNDLE_KEY("ay"));
    item.gifsize = e.GetInt(BUNDLE_KEY("gifsize"));
    item.gifscale = e.GetFloat(BUNDLE_KEY("gifscale"));
    item.imgindex = e.GetInt(BUNDLE_KEY("imgindex"));
    item.level_show = item.imgindex >= 0 ? 1 : 0;
    const char* data = static_cast<const char*>(e.GetHandle(BUNDLE_KEY("imgdata")));
    const long long dataLen = e.ContainsKey(BUNDLE_KEY("imgdata_len")) ? e.GetLong(BUNDLE_KEY("imgdata_len")) : -1;
    if (e.ContainsKey(BUNDLE_KEY("level"))) item.level = e.GetInt(BUNDLE_KEY("level"));
    if (e.ContainsKey(BUNDLE_KEY("mask"))) item.mask = e.GetBool(BUNDLE_KEY("mask")) ? 1 : 0;
    if (e.ContainsKey(BUNDLE_KEY("geoz"))) item.geoz = e.GetFloat(BUNDLE_KEY("geoz"));
    if (e.ContainsKey(BUNDLE_KEY("indoorpoi"))) item.indoorpoi = e.GetInt(BUNDLE_KEY("indoorpoi"));
    item.extparam = extParam;
    item.click_cb = &CItemUIDataControl::ClickItemCallBack;

    AddTextureKey(item);  // InitItemDrawParam without its copy
    InitItemImgRes(item, data, dataLen);
    BuildClickRects(item, e.GetInt(BUNDLE_KEY("iconwidth")),
                    e.ContainsKey(BUNDLE_KEY("clickrect")) ? e.GetBundleArray(BUNDLE_KEY("clickrect")) : nullptr);
    if (const CVBundle* a = NestedBundle(e, BUNDLE_KEY("animate"))) {
        ReadAnimation(*a, item);
        if (item.type == 2) {
            item.color = a->GetInt(BUNDLE_KEY("color"));
            if (!BuildRing(item, a->GetInt(BUNDLE_KEY("radius")))) return false;
        }
    }
    if (const CVBundle* d = NestedBundle(e, BUNDLE_KEY("delay"))) {
        item.delay_type = d->GetInt(BUNDLE_KEY("delay_type"));
        item.delay_time = NonNegative(d->GetInt(BUNDLE_KEY("delay_time")));
        item.itemaddr = const_cast<void*>(m_layerHandle);
    }
    return true;
}

void CItemUIDataControl::AddItemData(const CVBundle& bundle) {
    const CVArray<CVBundle>* entries = bundle.GetBundleArray(BUNDLE_KEY("itemdatas"));
    if (!entries || entries->IsEmpty()) return;
    const void* addr = bundle.GetHandle(BUNDLE_KEY("itemaddr"));
    if (addr != m_layerHandle || !addr) {
        if (addr) CVLog::Log(kLogWarn, "CItemUIDataControl: items for another layer refused");
        FreeHostBlocks(entries);
        return;
    }
    if (bundle.GetHandle(BUNDLE_KEY("cb")))
        CVLog::Log(kLogWarn, "CItemUIDataControl: \"cb\" is no registered host callback; not called");
    const int paoType = bundle.GetInt(BUNDLE_KEY("ipaotype"));
    const CVString extParam = bundle.GetStringOr(BUNDLE_KEY("extparam"));

    CVArray<tagItemDrawParam> fresh;
    // Image indexes of items that do not enter the list: their images stay
    // cached only while a listed item carries the key.
    CVArray<int> orphans;
    fresh.SetSize(0, entries->GetSize());
    for (const CVBundle& e : *entries) {
        tagItemDrawParam item;
        if (!ReadItem(e, paoType, extParam, item)) {
            orphans.Add(item.imgindex);
        } else if (fresh.SetSize(fresh.GetSize() + 1)) {
            fresh[fresh.GetSize() - 1] = std::move(item);
        } else {
            orphans.Add(item.imgindex);
        }
    }
    FreeHostBlocks(entries);

    CVMutexLock lock(m_mtxItem);
    if (extParam != "update") {
        const int first = m_arrItem.GetSize();
        if (m_arrItem.SetSize(first + fresh.GetSize())) {
            for (int i = 0; i < fresh.GetSize(); ++i) m_arrItem[first + i] = std::move(fresh[i]);
        } else {
            CVLog::Log(kLogError, "CItemUIDataControl: out of memory, %d items dropped", fresh.GetSize());
            for (const tagItemDrawParam& n : fresh) orphans.Add(n.imgindex);
        }
    } else {
        for (tagItemDrawParam& n : fresh) {
            if (!MergeUpdate(n)) orphans.Add(n.imgindex);
        }
    }
    // After every append or merge: a later item of the batch may carry the key.
    for (int imgindex : orphans) DropKeyUnlessListed(imgindex);
}

bool CItemUIDataControl::MergeUpdate(tagItemDrawParam& n) {
    V_ASSERT_LOCK_HELD(m_mtxItem);
    bool found = false;
    for (tagItemDrawParam& l : m_arrItem) {
        if (l.name != n.name) continue;
        found = true;
        if (l.imgindex != n.imgindex && !HasSameItem(l)) {
            if (!l.img_ids.IsEmpty()) ReleaseItemImgRes(l.img_ids[0]);
            if (!l.tex_names.IsEmpty()) l.release_tex = l.tex_names[0];
        }
        l.imgindex = n.imgindex;
        l.level_show = n.imgindex >= 0 ? 1 : 0;
        l.img_ids.RemoveAll();
        if (!n.img_ids.IsEmpty()) l.img_ids.Add(n.img_ids[0]);
        l.rects = n.rects;
        l.tex_names = n.tex_names;
        l.ring_points = n.ring_points;
        l.w = n.w;
        l.h = n.h;
        l.x = n.x;
        l.y = n.y;
        l.bound = n.bound;
        l.ax = n.ax;
        l.ay = n.ay;
        l.level = n.level;
        l.mask = n.mask;
        l.type = n.type;
        l.dur = n.dur;
        l.st_w = n.st_w;
        l.st_h = n.st_h;
        l.en_w = n.en_w;
        l.en_h = n.en_h;
        l.anim_start = n.anim_start;
        l.color = n.color;
        l.delay_type = n.delay_type;
        l.delay_time = n.delay_time;
        l.delay_start = n.delay_start;
        l.delay_pending = n.delay_pending;
        l.itemaddr = n.itemaddr;
        l.geoz = n.geoz;
        l.indoorpoi = n.indoorpoi;
        l.gifsize = n.gifsize;
        l.gifscale = n.gifscale;
        l.gif_loader = n.gif_loader;
    }
    return found;
}

void CItemUIDataControl::DropKeyUnlessListed(int imgindex) {
    V_ASSERT_LOCK_HELD(m_mtxItem);
    for (const tagItemDrawParam& l : m_arrItem) {
        if (l.imgindex == imgindex) return;
    }
    ReleaseItemImgRes(ImageKey(imgindex));
}

int CItemUIDataControl::RemoveItemWithAnimation(const CVBundle& bundle) {
    const void* addr = bundle.GetHandle(BUNDLE_KEY("itemaddr"));
    if (!addr) return 0;
    if (addr != m_layerHandle) {
        CVLog::Log(kLogWarn, "CItemUIDataControl: removal for another layer refused");
        return 0;
    }
    const CVString* name = bundle.GetString(BUNDLE_KEY("id"));
    if (!name) return 1;
    tagItemDrawParam anim;
    if (const CVBundle* a = NestedBundle(bundle, BUNDLE_KEY("animate"))) ReadAnimation(*a, anim);
    CVMutexLock lock(m_mtxItem);
    for (tagItemDrawParam& l : m_arrItem) {
        if (l.name != *name) continue;
        l.type = anim.type;
        l.dur = anim.dur;
        l.st_w = anim.st_w;
        l.st_h = anim.st_h;
        l.en_w = anim.en_w;
        l.en_h = anim.en_h;
        l.anim_start = 0;
        l.color = 0;
        l.ring_points.RemoveAll();
        l.delay_type = 2;
        l.delay_time = anim.dur;
        l.delay_start = 0;
        l.delay_pending = 1;
        l.itemaddr = const_cast<void*>(m_layerHandle);
    }
    return 1;
}

int CItemUIDataControl::RemoveItem(CVString name, void* layer) {
    tagItemDrawParam gone;
    bool shared = false;
    {
        CVMutexLock lock(m_mtxItem);
        int at = -1;
        for (int i = 0; i < m_arrItem.GetSize() && at < 0; ++i) {
            if (m_arrItem[i].name == name) at = i;
        }
        if (at < 0) return 0;
        shared = HasSameItem(m_arrItem[at]) != 0;
        gone = std::move(m_arrItem[at]);
        m_arrItem.RemoveAt(at);
    }
    if (!shared) GiveBack(gone, layer);
    return 1;
}

void CItemUIDataControl::GiveBack(tagItemDrawParam& item, const void* layer) {
    if (layer == m_layerHandle && m_owner) {
        m_owner->ReleaseItemRes(item);
        return;
    }
    // No seam to reach: at least this cache lets the image go.
    if (layer != m_layerHandle) CVLog::Log(kLogWarn, "CItemUIDataControl: removal names another layer");
    if (!item.img_ids.IsEmpty()) ReleaseItemImgRes(item.img_ids[0]);
}

int CItemUIDataControl::HasSameItem(tagItemDrawParam& item) {
    V_ASSERT_LOCK_HELD(m_mtxItem);
    int count = 0;
    for (const tagItemDrawParam& l : m_arrItem) {
        if (l.imgindex == item.imgindex && ++count >= 2) return 1;
    }
    return 0;
}

int CItemUIDataControl::SetStartTick(const CVString& name, unsigned tick, unsigned tagItemDrawParam::*field) {
    CVMutexLock lock(m_mtxItem);
    for (tagItemDrawParam& l : m_arrItem) {
        if (l.name == name) {
            l.*field = tick;
            return 1;
        }
    }
    return 0;
}

int CItemUIDataControl::SetItemDataAnimationStartTime(const CVString& name, unsigned tick) {
    return SetStartTick(name, tick, &tagItemDrawParam::anim_start);
}

int CItemUIDataControl::SetItemDataDelayStartTime(const CVString& name, unsigned tick) {
    return SetStartTick(name, tick, &tagItemDrawParam::delay_start);
}

int CItemUIDataControl::GetItemDrawDataCallBack(CVArray<tagItemDrawParam>& out, void*&) {
    CVMutexLock lock(m_mtxItem);
    if (m_arrItem.IsEmpty()) return 0;
    return out.Append(m_arrItem) >= 0 ? 1 : 0;
}

void CItemUIDataControl::UnInit() {
    CVArray<tagItemDrawParam> gone;
    {
        CVMutexLock lock(m_mtxItem);
        gone.Swap(m_arrItem);
    }
    gone.RemoveAll();
    ReleaseItemImgRes();
}

int CItemUIDataControl::ClickItemCallBack(int, const CVString&) { return 1; }

// ---------------------------------------------------------------- pop-ups

int CItemUIDataControl::GetLocPopupDataCallBack(CVArray<tagItemDrawParam>&, void*&) { return 1; }

int CItemUIDataControl::GetFLSPopupDataCallBack(CVArray<tagItemDrawParam>&, void*&) { return 1; }

int CItemUIDataControl::ClickFLSPopupCallBack(int, CVString) { return 1; }

int CItemUIDataControl::UpdateFLSPopupData(tagItemDrawParam&) { return 0; }

void CItemUIDataControl::AddFLSPopupData(CVArray<char*>&, CVBundle&, int, int, int, int, CVString&, int, int, void*) {}

int CItemUIDataControl::SyncLSData(const CVMapStringToPtr*, unsigned) { return 1; }

CVString CItemUIDataControl::GetPressedFLSPopupName() { return m_strPressedFLSName; }

}  // namespace _tavmo_framework
