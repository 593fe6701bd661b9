#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"

#include <cstring>
#include <new>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/protocol/nanopb_glue.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using _tavmo_vi::_pb_map_bytes;
using _tavmo_vi::CVPbUIntArray;

namespace {

constexpr unsigned kMaxPoints = 0xFFFF;

const CVPbUIntArray* UIntList(const pb_callback_t& slot) { return static_cast<const CVPbUIntArray*>(slot.arg); }
const _pb_map_bytes* Bytes(const pb_callback_t& slot) { return static_cast<const _pb_map_bytes*>(slot.arg); }
unsigned CountOf(const CVPbUIntArray* list) { return list ? static_cast<unsigned>(list->GetSize()) : 0; }

// Geometry scale of the current layer: precision x 0.01, 0.01 for precision 0.
float LayerScale(unsigned precision) { return precision ? static_cast<float>(precision * 0.01) : 0.01f; }

template <typename T>
T* CopyBlock(const T* src, unsigned bytes) {
    if (!src || bytes == 0) return nullptr;
    T* p = static_cast<T*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    if (p) std::memcpy(p, src, bytes);
    return p;
}

// Running sum of sign-in-bit-0 values, wrapping like the stored 32-bit sums.
int Accumulate(int sum, uint32_t v) {
    return static_cast<int>(static_cast<unsigned>(sum) + static_cast<unsigned>(DecodeSignBit0(v)));
}

}  // namespace

// ---- 3D arc ----

CZVDBGeoBArc3D::CZVDBGeoBArc3D() { SetObjType(12); }

CZVDBGeoBArc3D::CZVDBGeoBArc3D(const CZVDBGeoBArc3D& o) : CZVDBGeoObj(o) {
    m_pData = CopyBlock(o.m_pData, o.m_nLength);
    m_nLength = m_pData ? o.m_nLength : 0;
    m_nCount = m_pData ? o.m_nCount : 0;
}

CZVDBGeoBArc3D& CZVDBGeoBArc3D::operator=(const CZVDBGeoBArc3D& o) {
    if (this == &o) return *this;
    Release();
    CZVDBGeoObj::operator=(o);
    m_pData = CopyBlock(o.m_pData, o.m_nLength);
    m_nLength = m_pData ? o.m_nLength : 0;
    m_nCount = m_pData ? o.m_nCount : 0;
    return *this;
}

CZVDBGeoBArc3D::~CZVDBGeoBArc3D() { Release(); }

void CZVDBGeoBArc3D::Release() {
    if (m_pData) CVMem::Deallocate(m_pData);
    m_pData = nullptr;
    m_nLength = 0;
    m_nCount = 0;  // a count without points would send readers past the end
}

int CZVDBGeoBArc3D::Init() {
    Release();
    return 1;
}

size_t CZVDBGeoBArc3D::GetMemSize() {
    return CZVDBGeoObj::GetMemSize() + (sizeof(CZVDBGeoBArc3D) - sizeof(CZVDBGeoObj)) + m_nLength;
}

int CZVDBGeoBArc3D::Rare(int tolerance, CZVDBBuffer* scratch) {
    if (!m_pData || m_nCount == 0) return 0;
    return CZVMTDouglas::DouglasPeucker(reinterpret_cast<short*>(m_pData), m_nLength, m_nCount, tolerance, scratch);
}

// ---- road gradient ----

CZVDBGeoRoadGradient::CZVDBGeoRoadGradient() { SetObjType(20); }

CZVDBGeoRoadGradient::CZVDBGeoRoadGradient(const CZVDBGeoRoadGradient& o)
    : CZVDBGeoObj(o),
      m_fAxisX0(o.m_fAxisX0),
      m_fAxisY0(o.m_fAxisY0),
      m_fAxisX1(o.m_fAxisX1),
      m_fAxisY1(o.m_fAxisY1),
      m_nGradientValue0(o.m_nGradientValue0),
      m_nGradientValue1(o.m_nGradientValue1),
      m_bPointHeights(o.m_bPointHeights) {
    m_pDataF = CopyBlock(o.m_pDataF, o.m_nLengthF);
    m_nLengthF = m_pDataF ? o.m_nLengthF : 0;
    m_nCount = m_pDataF ? o.m_nCount : 0;
}

CZVDBGeoRoadGradient& CZVDBGeoRoadGradient::operator=(const CZVDBGeoRoadGradient& o) {
    if (this == &o) return *this;
    Release();
    CZVDBGeoObj::operator=(o);
    m_pDataF = CopyBlock(o.m_pDataF, o.m_nLengthF);
    m_nLengthF = m_pDataF ? o.m_nLengthF : 0;
    m_nCount = m_pDataF ? o.m_nCount : 0;
    m_fAxisX0 = o.m_fAxisX0;
    m_fAxisY0 = o.m_fAxisY0;
    m_fAxisX1 = o.m_fAxisX1;
    m_fAxisY1 = o.m_fAxisY1;
    m_nGradientValue0 = o.m_nGradientValue0;
    m_nGradientValue1 = o.m_nGradientValue1;
    m_bPointHeights = o.m_bPointHeights;
    return *this;
}

CZVDBGeoRoadGradient::~CZVDBGeoRoadGradient() { Release(); }

void CZVDBGeoRoadGradient::Release() {
    if (m_pDataF) CVMem::Deallocate(m_pDataF);
    m_pDataF = nullptr;
    m_nCount = 0;
    m_nLengthF = 0;
    m_fAxisX0 = m_fAxisY0 = m_fAxisX1 = m_fAxisY1 = 0;
    m_nGradientValue0 = m_nGradientValue1 = 0;
    m_bPointHeights = 0;
}

int CZVDBGeoRoadGradient::Init() {
    Release();
    return 1;
}

size_t CZVDBGeoRoadGradient::GetMemSize() {
    return CZVDBGeoObj::GetMemSize() + (sizeof(CZVDBGeoRoadGradient) - sizeof(CZVDBGeoObj)) + m_nLengthF;
}

int CZVDBGeoRoadGradient::Read(char const*, unsigned, unsigned) { return 0; }
int CZVDBGeoRoadGradient::Rare(int, CZVDBBuffer*) { return 0; }

int CZVDBGeoRoadGradient::Read(CZVMDPBContex& ctx) {
    const pb_vevedu_vectordata_RoadGradientMessage* msg = ctx.GetRoadGradient();
    Release();
    m_cViewMask = static_cast<uint8_t>(msg->style_id);
    const CVPbUIntArray* outline = UIntList(msg->points);
    const CVPbUIntArray* axis = UIntList(msg->gradient);
    const CVPbUIntArray* values = UIntList(msg->values);
    if (!outline || !axis || !values || axis->GetSize() <= 3 || values->GetSize() <= 1) return 0;

    const unsigned n = CountOf(outline);
    const unsigned p = n / 2;
    if (p + 1 > kMaxPoints) return 0;
    // One height for all, one per point (2H - 4 = N, the last two unused), or none.
    const CVPbUIntArray* heights = UIntList(msg->heights);
    const unsigned h = CountOf(heights);
    const bool perPoint = h > 3 && 2 * h - 4 == n;
    _VPointF3* pts = static_cast<_VPointF3*>(CVMem::Allocate(sizeof(_VPointF3) * (p + 1), __FILE__, __LINE__));
    if (!pts) return 0;
    const float f = LayerScale(ctx.GetPrecision());
    int x = 0, y = 0;
    for (unsigned k = 0; k < p; ++k) {
        x = Accumulate(x, (*outline)[static_cast<int>(2 * k)]);
        y = Accumulate(y, (*outline)[static_cast<int>(2 * k + 1)]);
        float z = 0;
        if (perPoint)
            z = static_cast<float>(DecodeSignBit0((*heights)[static_cast<int>(k)]) * 0.01);
        else if (h == 1)
            z = static_cast<float>(DecodeSignBit0((*heights)[0]) * 0.01);
        pts[k] = {static_cast<float>(x) * f, static_cast<float>(y) * f, z};
    }
    m_bPointHeights = perPoint ? 1 : 0;
    m_pDataF = pts;
    m_nCount = static_cast<uint16_t>(p);
    if (p > 0) {
        const _VPointF3& a = pts[0];
        const _VPointF3& b = pts[p - 1];
        // A NaN compares unequal and closes the outline too.
        if (!(a.x == b.x && a.y == b.y && a.z == b.z)) {
            pts[p] = a;
            m_nCount = static_cast<uint16_t>(p + 1);
        }
    }
    m_nLengthF = 12u * m_nCount;

    m_fAxisX0 = static_cast<float>(DecodeSignBit0((*axis)[0]) * 0.01);
    m_fAxisY0 = static_cast<float>(DecodeSignBit0((*axis)[1]) * 0.01);
    m_fAxisX1 = static_cast<float>(DecodeSignBit0((*axis)[2]) * 0.01);
    m_fAxisY1 = static_cast<float>(DecodeSignBit0((*axis)[3]) * 0.01);
    m_nGradientValue0 = (*values)[0];
    m_nGradientValue1 = (*values)[1];
    return 1;
}

// ---- bridge pier ----

CZVDBGeoBridgePier::CZVDBGeoBridgePier() { SetObjType(24); }

size_t CZVDBGeoBridgePier::GetMemSize() {
    return CZVDBGeoObj::GetMemSize() + (sizeof(CZVDBGeoBridgePier) - sizeof(CZVDBGeoObj));
}

void CZVDBGeoBridgePier::Release() { m_fX = m_fY = m_fZ = m_fRadius = 0; }

int CZVDBGeoBridgePier::Init() {
    Release();
    return 1;
}

int CZVDBGeoBridgePier::Read(char const*, unsigned, unsigned) { return 0; }

int CZVDBGeoBridgePier::Read(CZVMDPBContex& ctx) {
    const pb_vevedu_vectordata_BridgePier* msg = ctx.GetBridgePier();
    Release();
    m_cViewMask = static_cast<uint8_t>(msg->style_id);
    m_fX = static_cast<float>(msg->value3 * 0.01);
    m_fY = static_cast<float>(msg->value4 * 0.01);
    m_fRadius = static_cast<float>(msg->value2 * 0.01);
    m_fZ = static_cast<float>(DecodeSignBit0(msg->value1) * 0.01);
    return 1;
}

// ---- route animation ----

CZVDBGeoRouteAnimation::CZVDBGeoRouteAnimation() { SetObjType(28); }

CZVDBGeoRouteAnimation& CZVDBGeoRouteAnimation::operator=(const CZVDBGeoRouteAnimation& o) {
    if (this == &o) return *this;
    Release();
    CZVDBGeoObj::operator=(o);
    m_fX = o.m_fX;
    m_fY = o.m_fY;
    m_cAnimKind = o.m_cAnimKind;
    m_nDuration = o.m_nDuration;
    m_nRotateMode = o.m_nRotateMode;
    m_nFlipMode = o.m_nFlipMode;
    m_vecPath = o.m_vecPath;
    return *this;
}

CZVDBGeoRouteAnimation::~CZVDBGeoRouteAnimation() { Release(); }

void CZVDBGeoRouteAnimation::Release() {
    VDelete(m_pSceneAttrArray);
    m_pSceneAttrArray = nullptr;
    m_fX = m_fY = 0;
    m_cAnimKind = 0;
    m_nDuration = m_nRotateMode = m_nFlipMode = 0;
    std::vector<_VPointF3>().swap(m_vecPath);
}

size_t CZVDBGeoRouteAnimation::GetMemSize() {
    return CZVDBGeoObj::GetMemSize() + (sizeof(CZVDBGeoRouteAnimation) - sizeof(CZVDBGeoObj)) +
           sizeof(_VPointF3) * m_vecPath.size();
}

int CZVDBGeoRouteAnimation::Read(CZVMDPBContex& ctx) {
    Release();
    const pb_vevedu_vectordata_RouteAnimationMessage* msg = ctx.GetRouteAnimation();
    m_cViewMask = static_cast<uint8_t>(msg->style_id);
    if (msg->scene.arg) SetSceneAttr(static_cast<CZVDBSceneMsgArray*>(msg->scene.arg));
    m_cAnimKind = static_cast<uint8_t>(msg->value4);
    m_nDuration = static_cast<int32_t>(msg->value7);
    m_nRotateMode = static_cast<int32_t>(msg->value8);
    m_nFlipMode = static_cast<int32_t>(msg->value9);

    const float f = LayerScale(ctx.GetPrecision());
    const CVRect bound = ctx.GetBound();
    const float left = static_cast<float>(bound.left);
    const float bottom = static_cast<float>(bound.bottom);
    m_fX = static_cast<float>(msg->x) * f + left;
    m_fY = static_cast<float>(msg->y) * f + bottom;

    const CVPbUIntArray* values = UIntList(msg->points);
    const unsigned triples = CountOf(values) / 3;
    try {
        m_vecPath.reserve(triples);
        float sx = 0, sy = 0;
        for (unsigned i = 0; i < triples; ++i) {
            sx += static_cast<float>(DecodeSignBit0((*values)[static_cast<int>(3 * i)])) * f;
            sy += static_cast<float>(DecodeSignBit0((*values)[static_cast<int>(3 * i + 1)])) * f;
            float z = static_cast<float>(DecodeSignBit0((*values)[static_cast<int>(3 * i + 2)])) * f;
            m_vecPath.push_back({left + sx, bottom + sy, z});
        }
    } catch (const std::bad_alloc&) {
        Release();
        return 0;
    }
    return 1;
}

// ---- isolation line ----

CZVDBIsolationLine::CZVDBIsolationLine() { SetObjType(30); }

CZVDBIsolationLine& CZVDBIsolationLine::operator=(const CZVDBIsolationLine& o) {
    if (this == &o) return *this;
    Release();
    CZVDBGeoObj::operator=(o);
    m_nWidth = o.m_nWidth;
    m_nHeight = o.m_nHeight;
    m_nLineValue7 = o.m_nLineValue7;
    m_nLineValue8 = o.m_nLineValue8;
    m_vecPoints = o.m_vecPoints;
    return *this;
}

CZVDBIsolationLine::~CZVDBIsolationLine() { Release(); }

void CZVDBIsolationLine::Release() {
    m_nWidth = m_nHeight = 0;
    m_nLineValue7 = m_nLineValue8 = -1;
    std::vector<_VPointF3>().swap(m_vecPoints);
}

size_t CZVDBIsolationLine::GetMemSize() {
    return CZVDBGeoObj::GetMemSize() + (sizeof(CZVDBIsolationLine) - sizeof(CZVDBGeoObj)) +
           sizeof(_VPointF3) * m_vecPoints.size();
}

unsigned* CZVDBIsolationLine::ParsePoints(const pb_vevedu_vectordata_IsolationLineMessage& msg, int& count) {
    count = 0;
    const _pb_map_bytes* values = Bytes(msg.index_bytes);
    const _pb_map_bytes* codes = Bytes(msg.point_data);
    if (!values || !codes || values->length < 0 || codes->length < 0) return nullptr;
    long long capacity = (8LL * codes->length + 1) / 2;
    if (capacity > 0x3FFFFFFF) return nullptr;
    unsigned* out = static_cast<unsigned*>(
        CVMem::Allocate(sizeof(unsigned) * static_cast<size_t>(capacity ? capacity : 1), __FILE__, __LINE__));
    if (!out) return nullptr;
    count = CZVDBGeoObj::DecodeIndexedPoints(values->data, values->length, codes->data, 8 * codes->length, out,
                                             static_cast<int>(capacity));
    return out;
}

int CZVDBIsolationLine::Read(CZVMDPBContex& ctx) {
    Release();
    const pb_vevedu_vectordata_IsolationLineMessage* msg = ctx.GetIsolationLineMessage();
    m_cViewMask = static_cast<uint8_t>(msg->style_id);
    if (msg->has_value7) m_nLineValue7 = static_cast<int32_t>(msg->value7);
    if (msg->has_value8) m_nLineValue8 = static_cast<int32_t>(msg->value8);

    int got = 0;
    unsigned* v = ParsePoints(*msg, got);
    if (!v) {
        Release();
        return 0;
    }
    const CVPbUIntArray* heights = UIntList(msg->heights);
    if (!heights) {
        CVMem::Deallocate(v);
        Release();
        return 0;
    }
    const float f = LayerScale(ctx.GetPrecision());
    const unsigned n = static_cast<unsigned>(got);
    const unsigned h = CountOf(heights);
    m_nWidth = static_cast<int32_t>(static_cast<float>(msg->value3) * f);
    m_nHeight = static_cast<int32_t>(static_cast<float>(msg->value4) * f);
    try {
        m_vecPoints.reserve(n / 2);
        int x = 0, y = 0;
        for (unsigned k = 0; k < n / 2; ++k) {
            x = Accumulate(x, v[2 * k]);
            y = Accumulate(y, v[2 * k + 1]);
            float z = 0;
            if (h == 1)
                z = static_cast<float>(DecodeSignBit0((*heights)[0])) * f;
            else if (h > 1 && 2 * h == n)
                z = static_cast<float>(DecodeSignBit0((*heights)[static_cast<int>(k)])) * f;
            m_vecPoints.push_back({static_cast<float>(x) * f, static_cast<float>(y) * f, z});
        }
    } catch (const std::bad_alloc&) {
        CVMem::Deallocate(v);
        Release();
        return 0;
    }
    CVMem::Deallocate(v);
    return 1;
}

// ---- traffic status ----

int CZVDBGeoTrafficLineStatus::ReadTraffic(CZVMDPBContex& ctx) {
    const pb_vevedu_vectortraffic_RoadStatusMessage* msg = ctx.GetTrafficRoadLineStatus();
    m_arrEndPercent.RemoveAll();
    m_arrStatus.RemoveAll();
    if (const CVPbUIntArray* ends = UIntList(msg->end_percent))
        for (int i = 0; i < ends->GetSize(); ++i) m_arrEndPercent.Add(static_cast<int32_t>((*ends)[i]));
    if (const CVPbUIntArray* status = UIntList(msg->status))
        for (int i = 0; i < status->GetSize(); ++i) m_arrStatus.Add(static_cast<int32_t>((*status)[i]));
    return 1;
}

// ---- street vector ----

CZVDBStreetVector::CZVDBStreetVector() { SetObjType(14); }

CZVDBStreetVector::CZVDBStreetVector(const CZVDBStreetVector& o)
    : CZVDBGeoObj(o), m_arc(o.m_arc), m_label(o.m_label) {
    CopyValues(o);
}

CZVDBStreetVector& CZVDBStreetVector::operator=(const CZVDBStreetVector& o) {
    if (this == &o) return *this;
    Release();
    CZVDBGeoObj::operator=(o);
    m_arc = o.m_arc;
    m_label = o.m_label;
    CopyValues(o);
    return *this;
}

void CZVDBStreetVector::CopyValues(const CZVDBStreetVector& o) {
    m_nId = o.m_nId;
    m_nValue1 = o.m_nValue1;
    std::memcpy(m_abyData, o.m_abyData, sizeof(m_abyData));
    m_nValue2 = o.m_nValue2;
    m_nValue3 = o.m_nValue3;
    m_nValue4 = o.m_nValue4;
    m_fValue = o.m_fValue;
    m_str0 = o.m_str0;
    m_str1 = o.m_str1;
    m_str2 = o.m_str2;
    m_str3 = o.m_str3;
    m_nValue5 = o.m_nValue5;
}

CZVDBStreetVector::~CZVDBStreetVector() { Release(); }

void CZVDBStreetVector::Release() {
    m_nId = -1;
    m_nValue1 = 0;
    std::memset(m_abyData, 0, sizeof(m_abyData));
    m_nValue2 = m_nValue3 = m_nValue4 = 0;
    m_fValue = -1.0f;
    m_nValue5 = 0;
    m_str0.Empty();
    m_arc.Release();
    m_label.Release();
}

int CZVDBStreetVector::Init() {
    Release();
    return 1;
}

int CZVDBStreetVector::Read(char const*, unsigned, unsigned) { return -1; }

}  // namespace _tavmo_framework
