// The overlay layer's image table: one shared image per hash code, one
// counted group entry per hash code, textures made at the first draw.
#include "app/map/basemap/vmap/overlay/SDKLayer.h"

#include <algorithm>

#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

void FreeItemPixels(void* p) { CVMem::Deallocate(p); }

// A premultiplied RGBA32 image over a copy of the pixels; null when the
// block is refused (CopyImageBuffer's bounds) or memory is out.
std::shared_ptr<_tavmo_vi::VImage> MakeItemImage(const CVString& hash, const void* pixels, long long len, int width,
                                             int height) {
    char* copy = CSDKLayerDataModelBase::CopyImageBuffer(static_cast<const char*>(pixels), width, height, len);
    if (!copy) {
        CVLog::Log(_tavmo_vi::kLogWarn, "overlay: an image of %d x %d with %lld bytes was refused (hash code of %d units)",
                   width, height, len, hash.GetLength());
        return nullptr;
    }
    auto image = std::make_shared<_tavmo_vi::VImage>();
    image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, static_cast<unsigned>(width),
                        static_cast<unsigned>(height), copy, &FreeItemPixels, nullptr);
    image->SetPremultipliedAlpha(true);
    return image;
}

}  // namespace

std::shared_ptr<_tavmo_vi::VImage> CSDKLayer::TableImage(const CVString& hash) {
    auto it = m_images.find(hash);
    return it == m_images.end() ? nullptr : it->second;
}

void CSDKLayer::AcquireImage(CSDKLayerDataModelBase* holder, const CVString& hash, const void* pixels, long long len,
                             int width, int height) {
    if (hash.IsEmpty()) return;
    {
        CVMutexLock lock(m_imageLock);
        if (std::shared_ptr<_tavmo_vi::VImage> known = TableImage(hash)) {
            // Known pixels are not read again: the entry gains one reference.
            if (AddImageToGroup(hash, known)) holder->held_images.Add(hash);
            return;
        }
    }
    if (!pixels) return;
    // Copied outside the lock; a copy stored meanwhile is replaced, the
    // group entry keeps the image it was first given.
    std::shared_ptr<_tavmo_vi::VImage> image = MakeItemImage(hash, pixels, len, width, height);
    if (!image) return;
    CVMutexLock lock(m_imageLock);
    m_images[hash] = image;
    if (AddImageToGroup(hash, image)) holder->held_images.Add(hash);
}

void CSDKLayer::InitItemImageRes(CSDKLayerDataModelBase* model) {
    switch (model->type) {
        case kOverlayPopup:
        case kOverlayMarker:
        case kOverlayGround: {
            auto* m = static_cast<CSDKLayerDataModelImageBase*>(model);
            AcquireImage(model, m->image_hashcode, m->image_data, m->image_data_len, m->image_width, m->image_height);
            break;
        }
        case kOverlayArc:
        case kOverlayDot:
        case kOverlayCircle:
        case kOverlayPolyline:
        case kOverlayPolygon: {
            auto* m = static_cast<CSDKLayerDataModelGraphicImageBase*>(model);
            AcquireImage(model, m->image_hashcode, m->image_data, m->image_data_len, m->image_width, m->image_height);
            break;
        }
        default:
            break;
    }
}

void CSDKLayer::InitItemImageResToMarkerIcons(CSDKLayerDataModelMarker* marker) {
    for (int i = 0; i < marker->icons.GetSize(); ++i) {
        const CVBundle& icon = marker->icons[i];
        const long long len = icon.ContainsKey(BUNDLE_KEY("image_data_len"))
                                  ? icon.GetLong(BUNDLE_KEY("image_data_len"))
                                  : -1;
        AcquireImage(marker, icon.GetStringOr(BUNDLE_KEY("image_hashcode")), icon.GetHandle(BUNDLE_KEY("image_data")), len,
                     icon.GetInt(BUNDLE_KEY("image_width")), icon.GetInt(BUNDLE_KEY("image_height")));
    }
}

void CSDKLayer::InitItemImageResList(CSDKLayerDataModelGraphicImageBase* m) {
    const int n = std::min(m->texture_hashcodes.GetSize(), m->texture_count);
    for (int i = 0; i < n; ++i) {
        const CVString& hash = m->texture_hashcodes[i];
        bool known = false;
        {
            CVMutexLock lock(m_imageLock);
            known = TableImage(hash) != nullptr;
        }
        // The first new texture without pixels ends the list.
        const void* pixels = i < m->texture_datas.GetSize() ? m->texture_datas[i] : nullptr;
        if (!known && !pixels) break;
        const long long len = i < m->texture_data_lens.GetSize() ? m->texture_data_lens[i] : -1;
        AcquireImage(m, hash, pixels, len, m->texture_widths[i], m->texture_heights[i]);
    }
}

std::shared_ptr<_tavmo_vi::VImage> CSDKLayer::GetItemImageRes(CSDKLayerDataModelImageBase* model) {
    return TableImage(model->image_hashcode);
}

std::shared_ptr<_tavmo_vi::VImage> CSDKLayer::GetItemImageRes(CSDKLayerDataModelGraphicImageBase* model) {
    return TableImage(model->image_hashcode);
}

std::shared_ptr<_tavmo_vi::VImage> CSDKLayer::GetItemImageResList(CSDKLayerDataModelGraphicImageBase* model, int i) {
    if (i < 0 || i >= model->texture_hashcodes.GetSize()) return nullptr;
    return TableImage(model->texture_hashcodes[i]);
}

ImageTextrueRes* CSDKLayer::TextureOfHash(const CVString& hash) {
    if (hash.IsEmpty() || !GetRenderEngine()) return nullptr;
    ImageTextrueRes* entry = GetImageFromGroup(hash);
    // A lost context drops every texture (ResetImageRes), and the renderer
    // skips an invalid one: a texture present is drawn without asking GL.
    if (entry && entry->texture) return entry;
    std::shared_ptr<_tavmo_vi::VImage> image;
    {
        CVMutexLock lock(m_imageLock);
        image = TableImage(hash);
    }
    // The entry's own image when the table gave its image up meanwhile.
    if (!image && entry) image = entry->image;
    entry = AttachImageToGroup(hash, image, false);
    return entry && entry->texture ? entry : nullptr;
}

int CSDKLayer::ImageCount() {
    CVMutexLock lock(m_imageLock);
    return static_cast<int>(m_images.size());
}

bool CSDKLayer::HasImage(const CVString& hash) {
    CVMutexLock lock(m_imageLock);
    return TableImage(hash) != nullptr;
}

int CSDKLayer::GroupEntryCount() {
    _tavmo_vi::CVSpinLockGuard g(m_groupLock);
    return static_cast<int>(m_imageGroup.GetCount());
}

int CSDKLayer::GroupRefCount(const CVString& key, bool* hasTexture) {
    _tavmo_vi::CVSpinLockGuard g(m_groupLock);
    void* v = nullptr;
    if (hasTexture) *hasTexture = false;
    if (!m_imageGroup.Lookup(key, v) || !v) return -1;
    auto* e = static_cast<ImageTextrueRes*>(v);
    if (hasTexture) *hasTexture = e->texture != nullptr;
    return e->refCount;
}

}  // namespace _tavmo_framework
