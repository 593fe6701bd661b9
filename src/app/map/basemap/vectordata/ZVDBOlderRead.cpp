// Readers of the older raw binary tile format: the entity block, layer heads,
// object-set areas and the raw record of each geo class. Nothing in the
// engine calls them; they are exported for tools that still hold such blocks.
//
// Entity block (integers little-endian):
//   N (1 byte) | N layer heads (set count int16, type int8) |
//   one directory entry per set (style uint32, area offset uint32) | areas
// Object-set area: K (uint16) | K record lengths (uint16) | K records.
//
// The two scratch tables (set offsets, record lengths) are per-thread
// buffers, so blocks may be read on several threads at once.
#include <cstring>
#include <memory>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "vi/com/image/image_decoder.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

// Keys of the per-thread scratch buffers of this format.
constexpr int kOffsetTableKey = 0x0D1D;
constexpr int kLengthTableKey = 0x0D1E;

constexpr unsigned kLayerHead = 3;
constexpr unsigned kDirEntry = 8;
constexpr unsigned kPieceEntry = 6;
constexpr unsigned kMaxPoints = 0xFFFF;

const unsigned char* Bytes(char const* p) { return reinterpret_cast<const unsigned char*>(p); }
uint16_t LE16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t LE32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool IsOlderLayerType(int type) {
    switch (type) {
        case 3: case 4: case 5: case 7: case 8: case 9: case 12: case 13: case 23:
            return true;
        default:
            return false;
    }
}

// Reads n (x, y) 16-bit points into a new 16-bit (x, y, z) block with the
// given z; room for one more point. Null when memory cannot be had.
_VPointS3* TakeXY(const unsigned char* p, unsigned n, short z) {
    _VPointS3* pts = static_cast<_VPointS3*>(VALLOC(sizeof(_VPointS3) * (static_cast<size_t>(n) + 1)));
    if (!pts) return nullptr;
    for (unsigned i = 0; i < n; ++i) {
        pts[i].x = static_cast<short>(LE16(p + 4 * i));
        pts[i].y = static_cast<short>(LE16(p + 4 * i + 2));
        pts[i].z = z;
    }
    return pts;
}

// The shared record and attach steps of the two road-label classes.
template <class Label, class Piece>
int ReadRoadLabel(Label& label, char const* data, unsigned len) {
    label.Release();
    if (!data || len < 4) return 0;
    const unsigned char* b = Bytes(data);
    const int n = static_cast<int8_t>(b[3]);
    if (n < 0 || len < 4 + kPieceEntry * static_cast<unsigned>(n)) return 0;
    label.m_cViewMask = b[0];
    label.m_nRank = LE16(b + 1);
    label.m_nArcCount = n;
    const unsigned dirLen = kPieceEntry * static_cast<unsigned>(n);
    const unsigned nameBytes = len - 4 - dirLen;
    unsigned short name[kRoadNameMaxLength] = {};
    const unsigned units = nameBytes / 2 < static_cast<unsigned>(kRoadNameMaxLength) ? nameBytes / 2 : kRoadNameMaxLength;
    for (unsigned i = 0; i < units; ++i) name[i] = LE16(b + 4 + 2 * i);
    StoreRoadName(label.m_szName, name, static_cast<int>(units));
    if (n > 0) {
        label.m_pRawDir = data + 4 + nameBytes;
        label.m_nRawDirLength = dirLen;
    }
    return static_cast<int>(len);
}

template <class Label, class Piece>
int AttachRoadLabel(Label& label, char const* block, unsigned len) {
    if (!block || !label.m_arrArcs.empty() || label.m_nArcCount <= 0 || !label.m_pRawDir) return 0;
    const unsigned char* dir = Bytes(label.m_pRawDir);
    for (int i = 0; i < label.m_nArcCount; ++i) {
        const unsigned char* e = dir + kPieceEntry * static_cast<unsigned>(i);
        const uint32_t at = LE32(e);
        const uint16_t size = LE16(e + 4);
        Piece* raw = new Piece;
        std::shared_ptr<Piece> piece(raw);
        if (!raw || at > len || size > len - at ||
            raw->Init(block + at, size) != static_cast<int>(size) || size == 0) {
            label.Release();
            return 0;
        }
        label.m_arrArcs.push_back(piece);
    }
    label.m_pRawDir = nullptr;
    label.m_nRawDirLength = 0;
    return static_cast<int>(len);
}

template <class Label>
void AttachLabels(CZVDBGeoObjSet& set, char const* block, unsigned len) {
    auto& objs = set.GetData();
    for (auto it = objs.rbegin(); it != objs.rend(); ++it) {
        if (Label* label = dynamic_cast<Label*>(it->get())) label->Attach(block, len);
    }
}

}  // namespace

// ---- containers ----

int CZVDBEntiy::Read(char const* data, unsigned len, unsigned formatVersion) {
    if (!data || len == 0) return 0;
    Release();
    const unsigned char* b = Bytes(data);
    const unsigned layers = b[0];
    unsigned sets = 0;
    for (unsigned i = 0; i < layers; ++i) {
        const unsigned at = 1 + kLayerHead * i;
        if (at + kLayerHead > len) {
            Release();
            return 0;
        }
        // Sets are made only when their directory entries fit in the block.
        const int16_t count = static_cast<int16_t>(LE16(b + at));
        const unsigned more = count > 0 ? static_cast<unsigned>(count) : 0;
        const unsigned long long dirEnd =
            1ull + kLayerHead * static_cast<unsigned long long>(layers) + kDirEntry * (static_cast<unsigned long long>(sets) + more);
        CZVDBGeoLayer* layer = dirEnd <= len ? VNEW(CZVDBGeoLayer) : nullptr;
        if (!layer || layer->Read(data + at, kLayerHead, formatVersion) != static_cast<int>(kLayerHead)) {
            VDelete(layer);
            Release();
            return 0;
        }
        Add(layer);
        sets += static_cast<unsigned>(layer->GetSize());
    }
    if (layers == 0) return static_cast<int>(len);

    CZVDBBuffer* scratch = CZVDBBuffer::GetTLSSharedBuffer(kOffsetTableKey);
    uint32_t* offsets = scratch ? static_cast<uint32_t*>(scratch->Allocate(4 * (sets + 1), false)) : nullptr;
    if (!offsets) {
        Release();
        return 0;
    }
    unsigned at = 1 + kLayerHead * layers;
    unsigned j = 0;
    for (int li = 0; li < GetSize(); ++li) {
        CZVDBGeoLayer* layer = m_arrLayers[li];
        for (int si = 0; si < layer->GetSize(); ++si, ++j, at += kDirEntry) {
            if (at + kDirEntry > len) {
                Release();
                return 0;
            }
            layer->m_arrObjSets[si]->SetStyle(LE32(b + at));
            offsets[j] = LE32(b + at + 4);
        }
    }
    offsets[sets] = len;
    j = 0;
    for (int li = 0; li < GetSize(); ++li) {
        CZVDBGeoLayer* layer = m_arrLayers[li];
        for (int si = 0; si < layer->GetSize(); ++si, ++j) {
            const uint32_t start = offsets[j];
            const uint32_t end = offsets[j + 1];
            CZVDBGeoObjSet* set = layer->m_arrObjSets[si];
            if (end > len || end < start ||
                set->Read(data + start, end - start, formatVersion) != static_cast<int>(end - start)) {
                Release();
                return 0;
            }
            if (set->GetType() == ZVDB_OBJ_ARC_LABEL) AttachLabels<CZVDBGeoBArcLable>(*set, data, len);
            if (set->GetType() == ZVDB_OBJ_ARC3D_LABEL) AttachLabels<CZVDBGeoBArc3DLable>(*set, data, len);
        }
    }
    return static_cast<int>(len);
}

int CZVDBGeoLayer::Read(char const* data, unsigned len, unsigned) {
    if (!data || len == 0) return 0;
    Release();
    if (len < kLayerHead) return 0;
    const unsigned char* b = Bytes(data);
    const int type = static_cast<int8_t>(b[2]);
    if (!IsOlderLayerType(type)) return 0;
    m_nType = type;
    const int16_t count = static_cast<int16_t>(LE16(b));
    for (int i = 0; i < count; ++i) {
        CZVDBGeoObjSet* set = VNEW(CZVDBGeoObjSet);
        if (!set) {
            Release();
            return 0;
        }
        set->Init(static_cast<EZVDBGeoObjType>(type));
        Add(set);
    }
    return static_cast<int>(kLayerHead);
}

int CZVDBGeoObjSet::Read(char const* data, unsigned len, unsigned formatVersion) {
    if (!data || len == 0 || m_nType == -1) return 0;
    Release();
    const unsigned char* b = Bytes(data);
    if (len < 2) return 0;
    const unsigned count = LE16(b);
    if (count == 0) return 2;
    const unsigned table = 2 + 2 * count;
    CZVDBBuffer* scratch = table <= len ? CZVDBBuffer::GetTLSSharedBuffer(kLengthTableKey) : nullptr;
    uint16_t* lengths = scratch ? static_cast<uint16_t*>(scratch->Allocate(2 * count, false)) : nullptr;
    if (!lengths) return 0;
    for (unsigned i = 0; i < count; ++i) lengths[i] = LE16(b + 2 + 2 * i);
    m_vecObjs.reserve(count);
    unsigned at = table;
    for (unsigned i = 0; i < count; ++i) {
        std::shared_ptr<CZVDBGeoObj> obj = ConstructGeoObject(static_cast<EZVDBGeoObjType>(m_nType));
        const unsigned size = lengths[i];
        if (!obj || size > len - at || obj->Read(data + at, size, formatVersion) != static_cast<int>(size)) {
            Release();
            return 0;
        }
        at += size;
        if (m_nType == ZVDB_OBJ_POINT_LABEL) {
            auto* label = static_cast<CZVDBGeoMPointLable*>(obj.get());
            if (label->m_cTextPos == 255) continue;
            label->m_nStyle = m_nStyle;
        }
        m_vecObjs.push_back(obj);
    }
    return static_cast<int>(at);
}

// ---- points ----

int CZVDBGeoMPointLable::Read(char const* data, unsigned len, unsigned formatVersion) {
    Release();
    if (!data || formatVersion != 1000 || len < 20 || CZVDBGeoMPoint::Read(data, len, formatVersion) != 9) {
        Release();
        return 0;
    }
    const unsigned char* b = Bytes(data);
    m_nUidLow = LE32(b + 9);
    m_nUidHigh = LE32(b + 13);
    m_nRank = LE16(b + 17);
    const unsigned nibble = CZVDCPhone::GetScreenType() == 1 ? (b[19] & 0x0F) : (b[19] >> 4);
    if (nibble & 0x08) m_cTextPos = static_cast<uint8_t>(nibble & 0x07);
    const unsigned rest = len - 20;
    const unsigned units = (rest >= 46 ? 44 : rest) / 2 < static_cast<unsigned>(kRoadNameMaxLength)
                               ? (rest >= 46 ? 44 : rest) / 2
                               : kRoadNameMaxLength;
    unsigned short name[kRoadNameMaxLength] = {};
    unsigned n = 0;
    while (n < units && (name[n] = LE16(b + 20 + 2 * n)) != 0) ++n;
    m_strName = CVString(name, static_cast<int>(n));
    return static_cast<int>(len);
}

// ---- road labels ----

int CZVDBGeoBArcLable::Read(char const* data, unsigned len, unsigned) {
    return ReadRoadLabel<CZVDBGeoBArcLable, CZVDBGeoBArc>(*this, data, len);
}

int CZVDBGeoBArcLable::Attach(char const* block, unsigned len) {
    return AttachRoadLabel<CZVDBGeoBArcLable, CZVDBGeoBArc>(*this, block, len);
}

int CZVDBGeoBArc3DLable::Read(char const* data, unsigned len, unsigned) {
    return ReadRoadLabel<CZVDBGeoBArc3DLable, CZVDBGeoBArc3D>(*this, data, len);
}

int CZVDBGeoBArc3DLable::Attach(char const* block, unsigned len) {
    return AttachRoadLabel<CZVDBGeoBArc3DLable, CZVDBGeoBArc3D>(*this, block, len);
}

// ---- lines ----

int CZVDBGeoBArc::Init(char const* data, unsigned len) {
    if (!data || len == 0) return 0;
    Release();
    const unsigned n = (len - 1) / 4;
    if (n > kMaxPoints) return 0;
    const unsigned char* b = Bytes(data);
    m_cViewMask = b[0];
    if (n > 0) {
        m_pData = TakeXY(b + 1, n, 0);
        if (!m_pData) {
            Release();
            return 0;
        }
    }
    m_nCount = static_cast<uint16_t>(n);
    m_nLength = 6 * n;
    return static_cast<int>(1 + 4 * n);
}

int CZVDBGeoBArc::Read(char const* data, unsigned len, unsigned) { return Init(data, len); }

int CZVDBGeoBArc::Parser(char const* buf, unsigned len) {
    if (!buf || len == 0) return 0;
    Release();
    if (len < 6) return 0;
    const unsigned char* b = Bytes(buf);
    const unsigned h = LE16(b);
    const unsigned n = h == 0 ? (len - 2) / 4 : h;
    if ((h > 0 && h != (len - 2) / 6) || n > kMaxPoints) return 0;
    m_pData = TakeXY(b + 2, n, 0);
    if (!m_pData) {
        Release();
        return 0;
    }
    if (h > 0) {
        const unsigned char* heights = b + 2 + 4 * n;
        for (unsigned i = 0; i < n; ++i) {
            m_pData[i].z = static_cast<short>(static_cast<int16_t>(LE16(heights + 2 * i)) / 100);
        }
    }
    m_nCount = static_cast<uint16_t>(n);
    m_nLength = 6 * n;
    return static_cast<int>(2 + (h == 0 ? 4 : 6) * n);
}

int CZVDBGeoBArc3D::Init(char const* data, unsigned len) {
    if (!data || len == 0) return 0;
    Release();
    const unsigned bytes = len - 1;
    if (bytes / 6 > kMaxPoints) return 0;
    m_cViewMask = Bytes(data)[0];
    if (bytes > 0) {
        m_pData = static_cast<_VPointS3*>(VALLOC(bytes));
        if (!m_pData) {
            Release();
            return 0;
        }
        const unsigned char* p = Bytes(data) + 1;
        const unsigned n = bytes / 6;
        for (unsigned i = 0; i < n; ++i) {
            m_pData[i].x = static_cast<short>(LE16(p + 6 * i));
            m_pData[i].y = static_cast<short>(LE16(p + 6 * i + 2));
            m_pData[i].z = static_cast<short>(LE16(p + 6 * i + 4));
        }
        // Trailing bytes of a partial point are kept as they are.
        std::memcpy(reinterpret_cast<unsigned char*>(m_pData) + 6 * n, p + 6 * n, bytes - 6 * n);
    }
    m_nLength = bytes;
    m_nCount = static_cast<uint16_t>(bytes / 6);
    return static_cast<int>(len);
}

int CZVDBGeoBArc3D::Read(char const* data, unsigned len, unsigned) {
    const int got = Init(data, len);
    for (unsigned i = 0; got > 0 && m_pData && i < m_nCount; ++i) m_pData[i].z = 0;
    return got;
}

// ---- areas ----

int CZVDBGeoBRegion2D::Read(char const* data, unsigned len, unsigned) {
    if (!data || len == 0) return 0;
    Release();
    const unsigned n = (len - 1) / 4;
    if (n == 0 || n + 1 > kMaxPoints) return 0;
    const unsigned char* b = Bytes(data);
    m_cViewMask = b[0];
    const short z = static_cast<short>(m_nHeight);
    m_pData = TakeXY(b + 1, n, z);
    if (!m_pData) {
        Release();
        return 0;
    }
    unsigned count = n;
    if (m_pData[0].x != m_pData[n - 1].x || m_pData[0].y != m_pData[n - 1].y) {
        m_pData[n] = m_pData[0];
        m_pData[n].z = z;
        ++count;
    }
    m_nCount = static_cast<uint16_t>(count);
    m_nLength = 6 * count;
    return static_cast<int>(1 + 4 * n);
}

int CZVDBGeoBRegion3D::Read(char const* data, unsigned len, unsigned formatVersion) {
    if (!data || len == 0) return 0;
    Release();
    if (len < 2) return 0;
    m_nHeight = LE16(Bytes(data));
    if (CZVDBGeoBRegion2D::Read(data + 2, len - 2, formatVersion) != static_cast<int>(len - 2)) {
        Release();
        return 0;
    }
    return static_cast<int>(len);
}

int CZVDBGeoImage::Read(char const* data, unsigned len, unsigned) {
    if (!data || len == 0) return 0;
    Release();
    m_pImage.reset();
    if (len < 9) return 0;
    const unsigned char* b = Bytes(data);
    m_cViewMask = b[0];
    m_nParamA = static_cast<int16_t>(LE16(b + 1));
    m_nParamB = static_cast<int16_t>(LE16(b + 3));
    m_nTypeLength = LE32(b + 5);
    const unsigned size = m_nTypeLength >> 4;
    auto image = size > 0 && size <= len - 9 ? std::make_shared<_tavmo_vi::VImage>() : nullptr;
    if (!image || !_tavmo_vi::ImageDecoder::DecodeMemory(b + 9, size, image.get(), nullptr)) {
        Release();
        return 0;
    }
    m_pImage = image;
    return static_cast<int>(image->GetWidth() * image->GetHeight() * image->GetBytesPerPixel());
}

}  // namespace _tavmo_framework
