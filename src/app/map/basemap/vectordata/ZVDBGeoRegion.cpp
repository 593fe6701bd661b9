#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"

#include <cmath>
#include <cstring>

#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/protocol/dynamic_result_message.h"
#include "app/map/protocol/nanopb_glue.h"
#include "vi/com/image/image_decoder.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using _tavmo_vi::_pb_map_bytes;
using _tavmo_vi::CVPbDynStyleIdArray;
using _tavmo_vi::CVPbIntArray;
using _tavmo_vi::CVPbUIntArray;

namespace {

constexpr unsigned kMaxPoints = 0xFFFF;

const CVPbUIntArray* UIntList(const pb_callback_t& slot) { return static_cast<const CVPbUIntArray*>(slot.arg); }
const _pb_map_bytes* Bytes(const pb_callback_t& slot) { return static_cast<const _pb_map_bytes*>(slot.arg); }

_VPointF3* AllocPoints(unsigned n) {
    return static_cast<_VPointF3*>(CVMem::Allocate(sizeof(_VPointF3) * (n ? n : 1), __FILE__, __LINE__));
}

template <typename T>
T* CopyBlock(const T* src, unsigned bytes) {
    if (!src || bytes == 0) return nullptr;
    T* p = static_cast<T*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    if (p) std::memcpy(p, src, bytes);
    return p;
}

// The point values of a message: the plain list in place, else the packed
// pair decoded into a temporary CVMem block (freed by the destructor).
class PointValues {
public:
    PointValues(const pb_callback_t& plain, const pb_callback_t& packedValues, const pb_callback_t& codes) {
        if (const CVPbUIntArray* list = UIntList(plain)) {
            m_pValues = list->GetData();
            m_nCount = m_pValues ? static_cast<unsigned>(list->GetSize()) : 0;
            return;
        }
        const _pb_map_bytes* v = Bytes(packedValues);
        const _pb_map_bytes* c = Bytes(codes);
        if (!v || !c || v->length <= 0 || c->length <= 0) return;
        // At most four values per code byte, and never more than value bytes.
        long long capacity = 4LL * c->length;
        if (capacity > v->length) capacity = v->length;
        m_pTemp = static_cast<unsigned*>(
            CVMem::Allocate(sizeof(unsigned) * static_cast<size_t>(capacity), __FILE__, __LINE__));
        if (!m_pTemp) return;
        int got = CZVDBGeoObj::DecodeIndexedPoints(v->data, v->length, c->data, 8 * c->length, m_pTemp,
                                                   static_cast<int>(capacity));
        m_pValues = m_pTemp;
        m_nCount = got > 0 ? static_cast<unsigned>(got) : 0;
    }
    ~PointValues() {
        if (m_pTemp) CVMem::Deallocate(m_pTemp);
    }
    PointValues(const PointValues&) = delete;
    PointValues& operator=(const PointValues&) = delete;

    const unsigned* Values() const { return m_pValues; }
    unsigned Count() const { return m_nCount; }

private:
    const unsigned* m_pValues = nullptr;
    unsigned* m_pTemp = nullptr;
    unsigned m_nCount = 0;
};

float Factor(unsigned precision) { return precision ? static_cast<float>(precision * 0.01) : 0.01f; }

float Height(uint32_t v) { return static_cast<float>(DecodeSignBit0(v) * 0.01); }

// Heights rule: one value for all points, one per point when there are as
// many as points (values == 2 * heights), else the default.
struct HeightRule {
    const CVPbUIntArray* list = nullptr;
    unsigned values = 0;
    float fallback = 0;

    bool PerPoint() const { return list && list->GetSize() >= 2 && values == 2u * static_cast<unsigned>(list->GetSize()); }
    float At(unsigned k) const {
        if (list && list->GetSize() == 1) return Height((*list)[0]);
        if (PerPoint()) return Height((*list)[static_cast<int>(k)]);
        return fallback;
    }
};

// x, y of p points from cumulative values (sign in bit 0) times f; z by rule.
void FillPoints(_VPointF3* pts, const unsigned* v, unsigned p, float f, const HeightRule& heights) {
    int x = 0, y = 0;
    for (unsigned k = 0; k < p; ++k) {
        x = static_cast<int>(static_cast<unsigned>(x) + static_cast<unsigned>(DecodeSignBit0(v[2 * k])));
        y = static_cast<int>(static_cast<unsigned>(y) + static_cast<unsigned>(DecodeSignBit0(v[2 * k + 1])));
        pts[k].x = static_cast<float>(x) * f;
        pts[k].y = static_cast<float>(y) * f;
        pts[k].z = heights.At(k);
    }
}

// Sign in bit 0 of a 64-bit origin value: bits 1-32 as a signed 32-bit number.
double Origin(uint64_t v) {
    int32_t m = static_cast<int32_t>(static_cast<uint32_t>(v >> 1));
    return ((v & 1) ? -static_cast<double>(m) : static_cast<double>(m)) * 0.01;
}

// Truncation toward zero into int range (NaN gives 0).
int Truncate(double d) {
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(d);
}

// First style id of a dynamic-map style list.
void FirstStyle(const CVPbDynStyleIdArray* styles, uint32_t& style) {
    if (!styles || styles->GetSize() <= 0) return;
    const CVPbUIntArray* ids = UIntList((*styles)[0].style_id);
    if (ids && ids->GetSize() > 0) style = (*ids)[0];
}

// Points of a dynamic-map surface: (0, 0, z), then the running sums of the
// value pairs times 0.01. Fills n / 2 + 1 points of a block of n / 2 + 2.
_VPointF3* DynamicPoints(const CVPbIntArray* values, float z, unsigned& count) {
    unsigned n = static_cast<unsigned>(values->GetSize());
    unsigned m = n / 2 + 1;
    count = 0;
    if (m + 1 > kMaxPoints) return nullptr;
    _VPointF3* pts = AllocPoints(m + 1);
    if (!pts) return nullptr;
    pts[0] = {0, 0, z};
    int x = 0, y = 0;
    for (unsigned k = 0; k + 1 < m; ++k) {
        x = static_cast<int>(static_cast<unsigned>(x) +
                             static_cast<unsigned>(DecodeSignBit0(static_cast<uint32_t>((*values)[static_cast<int>(2 * k)]))));
        y = static_cast<int>(static_cast<unsigned>(y) + static_cast<unsigned>(DecodeSignBit0(
                                                           static_cast<uint32_t>((*values)[static_cast<int>(2 * k + 1)]))));
        pts[k + 1] = {static_cast<float>(x * 0.01), static_cast<float>(y * 0.01), z};
    }
    count = m;
    return pts;
}

}  // namespace

// ---- flat region ----

CZVDBGeoBRegion2D::CZVDBGeoBRegion2D() { SetObjType(ZVDB_OBJ_REGION); }

CZVDBGeoBRegion2D::CZVDBGeoBRegion2D(const CZVDBGeoBRegion2D& o) : CZVDBGeoObj(o) { CopyFrom(o); }

CZVDBGeoBRegion2D& CZVDBGeoBRegion2D::operator=(const CZVDBGeoBRegion2D& o) {
    if (this == &o) return *this;
    Release();
    CZVDBGeoObj::operator=(o);
    CopyFrom(o);
    return *this;
}

void CZVDBGeoBRegion2D::CopyFrom(const CZVDBGeoBRegion2D& o) {
    m_nGroup = o.m_nGroup;
    m_nHeight = o.m_nHeight;
    m_bPointHeights = o.m_bPointHeights;
    m_bHasHeight = o.m_bHasHeight;
    m_pData = CopyBlock(o.m_pData, o.m_nLength);
    m_nLength = m_pData ? o.m_nLength : 0;
    // The spare point goes with the copy.
    m_pDataF = nullptr;
    m_nLengthF = 0;
    if (o.m_pDataF && o.m_nLengthF) {
        m_pDataF = AllocPoints(o.m_nLengthF / 12 + 1);
        if (m_pDataF) {
            std::memcpy(m_pDataF, o.m_pDataF, o.m_nLengthF);
            m_nLengthF = o.m_nLengthF;
        }
    }
    bool complete = (!o.m_pData || m_pData) && (!o.m_pDataF || m_pDataF);
    m_nCount = complete ? o.m_nCount : 0;
    if (!complete) FreePoints();
}

CZVDBGeoBRegion2D::~CZVDBGeoBRegion2D() { Release(); }

void CZVDBGeoBRegion2D::FreePoints() {
    if (m_pData) CVMem::Deallocate(m_pData);
    if (m_pDataF) CVMem::Deallocate(m_pDataF);
    m_pData = nullptr;
    m_pDataF = nullptr;
    m_nLength = 0;
    m_nLengthF = 0;
    m_nCount = 0;
}

void CZVDBGeoBRegion2D::Release() {
    VDelete(m_pSceneAttrArray);
    m_pSceneAttrArray = nullptr;
    FreePoints();
    m_nGroup = 0;
}

size_t CZVDBGeoBRegion2D::GetMemSize() { return CZVDBGeoObj::GetMemSize() + 36 + m_nLength + m_nLengthF; }

void CZVDBGeoBRegion2D::TakePoints(_VPointF3* pts, unsigned n, bool withZ) {
    const _VPointF3& a = pts[0];
    const _VPointF3& b = pts[n - 1];
    // != so that a NaN counts as different.
    bool open = a.x != b.x || a.y != b.y || (withZ && a.z != b.z);
    if (open) pts[n++] = a;
    m_pDataF = pts;
    m_nCount = static_cast<uint16_t>(n);
    m_nLengthF = 12 * n;
}

int CZVDBGeoBRegion2D::Read(CZVMDPBContex& ctx) {
    Release();
    const pb_vevedu_vectordata_SurfaceMessage* msg = ctx.GetSurface();
    if (msg->scene.arg) SetSceneAttr(static_cast<CZVDBSceneMsgArray*>(msg->scene.arg));
    m_cViewMask = static_cast<uint8_t>(msg->style_id);
    m_cAttr = msg->has_value5 ? static_cast<uint8_t>(msg->value5) : 0;

    PointValues values(msg->points, msg->index_bytes, msg->point_data);
    unsigned n = values.Count();
    unsigned p = n / 2;
    if (p == 0 || p + 1 > kMaxPoints) {
        Release();
        return 0;
    }
    HeightRule heights{UIntList(msg->heights), n, static_cast<float>(m_nHeight)};
    m_bPointHeights = heights.PerPoint() ? 1 : 0;
    _VPointF3* pts = AllocPoints(p + 1);
    if (!pts) {
        Release();
        return 0;
    }
    FillPoints(pts, values.Values(), p, Factor(ctx.GetPrecision()), heights);
    for (unsigned k = 0; k < p; ++k)
        if (pts[k].z != 0) m_bHasHeight = 1;
    TakePoints(pts, p, true);
    m_nGroup = static_cast<uint16_t>(msg->value10);
    return 1;
}

CZVDBGeoBBorderRegion2D::CZVDBGeoBBorderRegion2D() { SetObjType(ZVDB_OBJ_BORDER_REGION); }

// ---- raised region ----

CZVDBGeoBRegion3D::CZVDBGeoBRegion3D() { SetObjType(ZVDB_OBJ_REGION3D); }

int CZVDBGeoBRegion3D::Read(CZVMDPBContex& ctx) {
    Release();
    const pb_vevedu_vectordata_Surface3DMessage* msg = ctx.GetSurface3D();
    m_nHeight = static_cast<uint16_t>(msg->height);
    if (msg->scene.arg) SetSceneAttr(static_cast<CZVDBSceneMsgArray*>(msg->scene.arg));
    m_cViewMask = static_cast<uint8_t>(msg->style_id);

    PointValues values(msg->points, msg->index_bytes, msg->point_data);
    unsigned p = values.Count() / 2;
    if (p == 0 || p + 1 > kMaxPoints) {
        Release();
        return 0;
    }
    _VPointF3* pts = AllocPoints(p + 1);
    if (!pts) {
        Release();
        return 0;
    }
    HeightRule heights{nullptr, 0, static_cast<float>(m_nHeight)};
    FillPoints(pts, values.Values(), p, Factor(ctx.GetPrecision()), heights);
    TakePoints(pts, p, false);
    return 1;
}

// ---- dynamic-map regions ----

CZVDBGeoBLocalRegino2D::CZVDBGeoBLocalRegino2D() { SetObjType(ZVDB_OBJ_REGION3D); }

int CZVDBGeoBLocalRegino2D::Read(_SurfaceMessage const& msg) {
    Release();
    const CVPbDynStyleIdArray* styles = static_cast<const CVPbDynStyleIdArray*>(msg.style.arg);
    if (!styles) return 0;
    FirstStyle(styles, m_nStyle);
    m_nBorder = msg.has_value7 ? msg.value7 : 1;
    const CVPbIntArray* values = static_cast<const CVPbIntArray*>(msg.points.arg);
    if (!values) return 0;
    unsigned m = 0;
    _VPointF3* pts = DynamicPoints(values, static_cast<float>(m_nHeight), m);
    if (!pts) {
        Release();
        return 0;
    }
    m_dOriginX = Origin(msg.origin_x);
    m_dOriginY = Origin(msg.origin_y);
    TakePoints(pts, m, false);
    return 1;
}

int CZVDBGeoBLocalRegino2D::ReadPoints(CVArray<_VDPoint> const& points) {
    Release();
    unsigned n = static_cast<unsigned>(points.GetSize());
    if (n == 0 || n + 2 > kMaxPoints) return 0;
    _VPointF3* pts = AllocPoints(n + 2);
    if (!pts) return 0;
    m_nHeight = 0;
    m_dOriginX = points[0].x;
    m_dOriginY = points[0].y;
    pts[0] = {0, 0, 0};
    for (unsigned i = 0; i < n; ++i) {
        const _VDPoint& q = points[static_cast<int>(i)];
        pts[i + 1] = {static_cast<float>(Truncate(q.x - m_dOriginX)), static_cast<float>(Truncate(q.y - m_dOriginY)), 0};
    }
    TakePoints(pts, n + 1, false);
    return m_nCount;
}

CZVDBGeoHuse3D::CZVDBGeoHuse3D() { SetObjType(ZVDB_OBJ_REGION3D); }

int CZVDBGeoHuse3D::Read(_Surface3DMessage const& msg) {
    Release();
    m_nHeight = static_cast<uint16_t>(msg.value3);
    const CVPbDynStyleIdArray* styles = static_cast<const CVPbDynStyleIdArray*>(msg.style.arg);
    if (!styles) return 0;
    FirstStyle(styles, m_nStyle);
    const CVPbIntArray* values = static_cast<const CVPbIntArray*>(msg.points.arg);
    if (!values) return 0;
    unsigned m = 0;
    _VPointF3* pts = DynamicPoints(values, static_cast<float>(m_nHeight), m);
    if (!pts) {
        Release();
        return 0;
    }
    m_dOriginX = Origin(msg.origin_x);
    m_dOriginY = Origin(msg.origin_y);
    TakePoints(pts, m, false);
    return 1;
}

// ---- tunnel ----

CZVDBGeoTunnel::CZVDBGeoTunnel() { SetObjType(ZVDB_OBJ_TUNNEL); }

CZVDBGeoTunnel::CZVDBGeoTunnel(const CZVDBGeoTunnel& o) : CZVDBGeoObj(o) { CopyOwn(o); }

CZVDBGeoTunnel& CZVDBGeoTunnel::operator=(const CZVDBGeoTunnel& o) {
    if (this == &o) return *this;
    Release();
    CZVDBGeoObj::operator=(o);
    CopyOwn(o);
    return *this;
}

void CZVDBGeoTunnel::CopyOwn(const CZVDBGeoTunnel& o) {
    m_pDataF = CopyBlock(o.m_pDataF, o.m_nLengthF);
    m_nLengthF = m_pDataF ? o.m_nLengthF : 0;
    m_nCount = m_pDataF || !o.m_pDataF ? o.m_nCount : 0;
    m_arrValues = o.m_arrValues;
    m_nPortalA = o.m_nPortalA;
    m_nPortalB = o.m_nPortalB;
    m_fHeight = o.m_fHeight;
    m_fPortalSize = o.m_fPortalSize;
}

CZVDBGeoTunnel::~CZVDBGeoTunnel() { Release(); }

void CZVDBGeoTunnel::Release() {
    if (m_pDataF) CVMem::Deallocate(m_pDataF);
    m_pDataF = nullptr;
    m_nLengthF = 0;
    m_nCount = 0;
    m_arrValues.RemoveAll();
    m_nPortalA = m_nPortalB = -1;
    m_fHeight = m_fPortalSize = 0;
}

size_t CZVDBGeoTunnel::GetMemSize() { return CZVDBGeoObj::GetMemSize() + 36 + m_nLengthF; }

void CZVDBGeoTunnel::GetOtherData(int& portalA, int& portalB, float& height, float& portalSize,
                                  CVArray<float>& values) const {
    portalA = m_nPortalA;
    portalB = m_nPortalB;
    height = m_fHeight;
    portalSize = m_fPortalSize;
    values = m_arrValues;
    if (values.GetSize() == 0) values.RemoveAll();
}

int CZVDBGeoTunnel::Read(CZVMDPBContex& ctx) {
    Release();
    const pb_vevedu_vectordata_TunnelMessage* msg = ctx.GetTunnel();
    if (const CVPbUIntArray* list = UIntList(msg->values)) {
        for (int i = 0; i < list->GetSize(); ++i) {
            if (m_arrValues.Add(static_cast<float>((*list)[i] * 0.01)) < 0) {
                Release();
                return 0;
            }
        }
    }
    m_fPortalSize = static_cast<float>(msg->size2 * 0.01);
    m_fHeight = static_cast<float>(msg->size1 * 0.01);
    if (m_fPortalSize > 0.5f * m_fHeight) m_fPortalSize = 0.25f * m_fHeight;
    m_nPortalA = msg->has_value7 ? static_cast<int32_t>(msg->value7) : -1;
    m_nPortalB = msg->has_value8 ? static_cast<int32_t>(msg->value8) : -1;
    m_cViewMask = static_cast<uint8_t>(msg->style_id);

    PointValues values(msg->points, msg->index_bytes, msg->point_data);
    unsigned n = values.Count();
    unsigned p = n / 2;
    if (p == 0 || p + 1 > kMaxPoints) {
        Release();
        return 0;
    }
    _VPointF3* pts = AllocPoints(p + 1);
    if (!pts) {
        Release();
        return 0;
    }
    HeightRule heights{UIntList(msg->heights), n, 0.0f};
    FillPoints(pts, values.Values(), p, Factor(ctx.GetPrecision()), heights);
    m_pDataF = pts;
    m_nCount = static_cast<uint16_t>(p);
    m_nLengthF = 12 * p;
    return 1;
}

// ---- image ----

CZVDBGeoImage::CZVDBGeoImage() { SetObjType(ZVDB_OBJ_IMAGE); }

CZVDBGeoImage::~CZVDBGeoImage() = default;

size_t CZVDBGeoImage::GetMemSize() {
    size_t n = CZVDBGeoObj::GetMemSize() + 24;
    if (m_pImage)
        n += static_cast<size_t>(m_pImage->GetWidth()) * m_pImage->GetHeight() * m_pImage->GetBytesPerPixel();
    return n;
}

int CZVDBGeoImage::Read(CZVMDPBContex& ctx) {
    Release();
    const _pb_map_bytes* bytes = Bytes(ctx.GetImage()->image);
    std::shared_ptr<_tavmo_vi::VImage> image;
    if (bytes && bytes->length > 0) image = std::make_shared<_tavmo_vi::VImage>();
    if (!image || !_tavmo_vi::ImageDecoder::DecodeMemory(bytes->data, static_cast<unsigned>(bytes->length),
                                                          image.get(), nullptr)) {
        // No earlier picture outlives a failed read.
        m_pImage.reset();
        return 0;
    }
    m_pImage = image;
    return 1;
}

// ---- texture layer ----

CZVDBGeoTextureLayer::CZVDBGeoTextureLayer() { SetObjType(ZVDB_OBJ_TEXTURE_LAYER); }

void CZVDBGeoTextureLayer::Release() {
    VDelete(m_pSceneAttrArray);
    m_pSceneAttrArray = nullptr;
}

size_t CZVDBGeoTextureLayer::GetMemSize() {
    return CZVDBGeoObj::GetMemSize() + 12 + (m_pData ? m_pData->size() : 0);
}

int CZVDBGeoTextureLayer::Read(CZVMDPBContex& ctx) {
    Release();
    const pb_vevedu_vectordata_TextureLayerMessage* msg = ctx.GetTextureLayer();
    m_cViewMask = static_cast<uint8_t>(msg->style_id);
    int32_t length = static_cast<int32_t>(msg->data_length);
    const _pb_map_bytes* data = Bytes(msg->data);
    int32_t available = data ? data->length : 0;
    if (length <= 0 || static_cast<uint32_t>(length) > kMaxData || length > available) return 0;
    m_cOpacity = static_cast<uint8_t>(msg->value3);
    m_pData = std::make_shared<std::vector<uint8_t>>(data->data, data->data + length);
    m_cMinLevel = static_cast<uint8_t>(msg->value5);
    m_cMaxLevel = static_cast<uint8_t>(msg->value6);
    if (msg->scene.arg) SetSceneAttr(static_cast<CZVDBSceneMsgArray*>(msg->scene.arg));
    return 1;
}

// ---- billboard ----

CZVDBGeoBillboard::CZVDBGeoBillboard() { SetObjType(ZVDB_OBJ_BILLBOARD); }

void CZVDBGeoBillboard::Release() {
    VDelete(m_pSceneAttrArray);
    m_pSceneAttrArray = nullptr;
}

int CZVDBGeoBillboard::Read(CZVMDPBContex& ctx) {
    Release();
    const pb_vevedu_vectordata_BillboardMessage* msg = ctx.GetBillboard();
    m_cViewMask = static_cast<uint8_t>(msg->style_id);
    if (msg->scene.arg) SetSceneAttr(static_cast<CZVDBSceneMsgArray*>(msg->scene.arg));
    float f = Factor(ctx.GetPrecision());
    m_fX = static_cast<float>(msg->value1) * f;
    m_fY = static_cast<float>(msg->value2) * f;
    m_fZ = static_cast<float>(msg->value7) * f;
    m_fWidth = static_cast<float>(msg->value5) * f;
    m_fHeight = static_cast<float>(msg->value4) * f;
    return 1;
}

}  // namespace _tavmo_framework
