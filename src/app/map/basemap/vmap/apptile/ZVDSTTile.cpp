#include "app/map/basemap/vmap/apptile/ZVDSTTile.h"

#include <cstdint>
#include <cstring>

#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "vi/com/image/color_converter.h"
#include "vi/com/image/image_decoder.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using _tavmo_vi::ImagePixelFormat;
using _tavmo_vi::VImage;

CZVDBEntiy* CZVDSTMakeImageEntity(const CZVDBID& id, const std::shared_ptr<VImage>& image) {
    if (!image) return nullptr;
    std::shared_ptr<CZVDBGeoObj> object(new CZVDBGeoImage());
    auto* geo = static_cast<CZVDBGeoImage*>(object.get());
    if (!geo) return nullptr;
    geo->SetImage(image);
    CZVDBGeoLayer* layer = _tavmo_vi::VNew<CZVDBGeoLayer>(1, __FILE__, __LINE__);
    if (!layer) return nullptr;
    layer->m_nType = ZVDB_LAYER_IMAGE;
    if (!layer->Add(ZVDB_OBJ_IMAGE, 0, object)) {
        _tavmo_vi::VDelete(layer);
        return nullptr;
    }
    CZVDBEntiy* entity = _tavmo_vi::VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
    if (!entity) {
        _tavmo_vi::VDelete(layer);
        return nullptr;
    }
    entity->SetID(id);
    entity->Add(layer);  // takes the layer over
    return entity;
}

std::shared_ptr<VImage> CZVDSTTakeBlockImage(_tavmo_vi::CVBundle& bundle, bool* had) {
    const CVString key("imagedata");
    void* block = bundle.GetHandle(key);
    if (had) *had = block != nullptr;
    if (!block) return nullptr;
    const long long length = bundle.GetLong(CVString("imagedata_len"));
    bundle.Remove(key);
    std::shared_ptr<VImage> image;
    if (length >= static_cast<long long>(kSDKTileBlockBytes)) {
        void* copy = _tavmo_vi::CVMem::Allocate(kSDKTileBlockBytes, __FILE__, __LINE__);
        if (copy) {
            std::memcpy(copy, block, kSDKTileBlockBytes);
            image = std::make_shared<VImage>();
            image->SetImageInfo(ImagePixelFormat::RGBA32, kSDKTileSide, kSDKTileSide, copy,
                                &_tavmo_vi::CVMem::Deallocate, nullptr);
            image->SetPremultipliedAlpha(true);
        }
    }
    _tavmo_vi::CVMem::Deallocate(block);
    return image;
}

namespace {

unsigned SDKTileBE16(const unsigned char* p) { return (static_cast<unsigned>(p[0]) << 8) | p[1]; }

// The size of a JPEG's first frame header, walking the markers as a decoder
// does up to the scan.
bool SDKTileJpegSize(const unsigned char* b, unsigned n, unsigned& w, unsigned& h) {
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    unsigned at = 2;
    while (at + 1 < n) {
        if (b[at] != 0xFF) return false;
        while (at < n && b[at] == 0xFF) ++at;  // fill bytes
        if (at >= n) return false;
        const unsigned marker = b[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA || at + 2 > n) return false;      // end or scan before a frame
        const unsigned length = SDKTileBE16(b + at);
        if (length < 2) return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || at + 7 > n) return false;
            h = SDKTileBE16(b + at + 3);
            w = SDKTileBE16(b + at + 5);
            return true;
        }
        at += length;
    }
    return false;
}

unsigned char* SDKTileAlloc565(VImage& out, unsigned w, unsigned h) {
    out.SetImageInfo(ImagePixelFormat::RGB565, w, h);
    out.AllocPixels();
    return out.GetPixels();
}

// Grey (with or without alpha, colour already premultiplied) to RGB565.
void SDKTileGrayTo565(const unsigned char* s, unsigned count, unsigned step, unsigned char* d) {
    for (unsigned i = 0; i < count; ++i, s += step, d += 2) {
        const unsigned g = *s;
        const uint16_t v = static_cast<uint16_t>(((g >> 3) << 11) | ((g >> 2) << 5) | (g >> 3));
        std::memcpy(d, &v, 2);
    }
}

}  // namespace

bool CZVDSTImageSize(const unsigned char* bytes, unsigned length, unsigned& width, unsigned& height) {
    width = height = 0;
    if (!bytes || length == 0) return false;
    int w = -1, h = -1;
    if (length >= 8 && bytes[0] == 0x89 && bytes[1] == 'P') {
        if (!_tavmo_vi::ImageDecoderWH::DecodeImageSize(bytes, static_cast<int>(length), w, h) || w < 0 || h < 0)
            return false;
        width = static_cast<unsigned>(w);
        height = static_cast<unsigned>(h);
        return true;
    }
    return SDKTileJpegSize(bytes, length, width, height);
}

std::shared_ptr<VImage> CZVDSTDecodeTile(const unsigned char* bytes, unsigned length) {
    unsigned w = 0, h = 0;
    if (!CZVDSTImageSize(bytes, length, w, h) || w == 0 || h == 0 || w > kSDKTileMaxDecodeSide ||
        h > kSDKTileMaxDecodeSide)
        return nullptr;
    VImage decoded;
    if (!_tavmo_vi::ImageDecoder::DecodeMemory(bytes, length, &decoded, nullptr)) return nullptr;
    w = decoded.GetWidth();
    h = decoded.GetHeight();
    const unsigned char* pixels = decoded.GetPixels();
    if (!pixels || w == 0 || h == 0 || w > kSDKTileMaxDecodeSide || h > kSDKTileMaxDecodeSide) return nullptr;
    auto out = std::make_shared<VImage>();
    unsigned char* dst = SDKTileAlloc565(*out, w, h);
    if (!dst) return nullptr;
    const unsigned count = w * h;
    switch (decoded.GetFormat()) {
        case ImagePixelFormat::RGBA32:
            _tavmo_vi::ColorConverter::convert_RGBA32toRGB565(pixels, count, dst);
            break;
        case ImagePixelFormat::RGB24:
            _tavmo_vi::ColorConverter::convert_RGB24toRGB565(pixels, count, dst);
            break;
        case ImagePixelFormat::Gray8:
            SDKTileGrayTo565(pixels, count, 1, dst);
            break;
        case ImagePixelFormat::GrayAlpha16:
            SDKTileGrayTo565(pixels, count, 2, dst);
            break;
        default:
            return nullptr;
    }
    out->SetPremultipliedAlpha(false);
    return out;
}

}  // namespace _tavmo_framework
