#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"

#include <cmath>
#include <cstring>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/protocol/dynamic_result_message.h"
#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/vmap_geoobject_message.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using _tavmo_vi::_pb_map_bytes;
using _tavmo_vi::CVPbDynStyleIdArray;
using _tavmo_vi::CVPbInt32Array;
using _tavmo_vi::CVPbIntArray;
using _tavmo_vi::CVPbRoadIndexArray;
using _tavmo_vi::CVPbUIntArray;

namespace {

constexpr unsigned kMaxPoints = 0xFFFF;

const CVPbUIntArray* UIntList(const pb_callback_t& slot) { return static_cast<const CVPbUIntArray*>(slot.arg); }
const _pb_map_bytes* Bytes(const pb_callback_t& slot) { return static_cast<const _pb_map_bytes*>(slot.arg); }

template <typename T>
T* AllocPoints(unsigned n) {
    return static_cast<T*>(CVMem::Allocate(sizeof(T) * (n ? n : 1), __FILE__, __LINE__));
}

template <typename T>
T* CopyArray(const T* src, unsigned bytes) {
    if (!src || bytes == 0) return nullptr;
    T* p = static_cast<T*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    if (p) std::memcpy(p, src, bytes);
    return p;
}

// Height of point k under the height rule (H = 1: all; 2H = N: one each; else 0).
float HeightAt(const CVPbUIntArray* heights, unsigned values, unsigned k) {
    if (!heights) return 0.0f;
    unsigned h = static_cast<unsigned>(heights->GetSize());
    if (h == 1) return static_cast<float>(DecodeSignBit0((*heights)[0]) * 0.01);
    if (h > 1 && 2 * h == values) return static_cast<float>(DecodeSignBit0((*heights)[static_cast<int>(k)]) * 0.01);
    return 0.0f;
}

// Packed values of a byte pair into a temporary array: the caller's room
// when they fit in it, else a new CVMem block; N or 0.
unsigned* DecodePacked(const _pb_map_bytes* values, const _pb_map_bytes* codes, int& n, unsigned* room = nullptr,
                       long long roomSize = 0) {
    n = 0;
    if (!values || !codes || codes->length < 0 || values->length < 0) return nullptr;
    long long capacity = (8LL * codes->length + 1) / 2;
    if (capacity > 0x3FFFFFFF) return nullptr;
    unsigned* out = room && capacity <= roomSize
                        ? room
                        : static_cast<unsigned*>(CVMem::Allocate(
                              sizeof(unsigned) * static_cast<size_t>(capacity ? capacity : 1), __FILE__, __LINE__));
    if (!out) return nullptr;
    n = CZVDBGeoObj::DecodeIndexedPoints(values->data, values->length, codes->data, 8 * codes->length, out,
                                         static_cast<int>(capacity));
    return out;
}

// Fills float points from n values (cumulative, sign in bit 0).
template <typename Scale>
void FillCumulative(_VPointF3* pts, const unsigned* v, unsigned n, const CVPbUIntArray* heights, Scale scale) {
    int x = 0, y = 0;
    for (unsigned k = 0; k < n / 2; ++k) {
        x = static_cast<int>(static_cast<unsigned>(x) + static_cast<unsigned>(DecodeSignBit0(v[2 * k])));
        y = static_cast<int>(static_cast<unsigned>(y) + static_cast<unsigned>(DecodeSignBit0(v[2 * k + 1])));
        pts[k].x = scale(x);
        pts[k].y = scale(y);
        pts[k].z = HeightAt(heights, n, k);
    }
}

}  // namespace

CZVDBGeoBArc::CZVDBGeoBArc() { SetObjType(4); }

CZVDBGeoBArc::CZVDBGeoBArc(const CZVDBGeoBArc& o) : CZVDBGeoObj(o) { CopyFrom(o); }

CZVDBGeoBArc& CZVDBGeoBArc::operator=(const CZVDBGeoBArc& o) {
    if (this == &o) return *this;
    CZVDBGeoObj::operator=(o);  // scene attributes come with the base
    FreePoints();
    CopyFrom(o);
    m_nRoadLength = o.m_nRoadLength;
    return *this;
}

void CZVDBGeoBArc::CopyFrom(const CZVDBGeoBArc& o) {
    m_nStyle = o.m_nStyle;
    m_nLineAttr = o.m_nLineAttr;
    m_nLabelRank = o.m_nLabelRank;
    m_nCount = o.m_nCount;
    m_pData = CopyArray(o.m_pData, o.m_nLength);
    m_nLength = m_pData ? o.m_nLength : 0;
    m_pDataF = CopyArray(o.m_pDataF, o.m_nLengthF);
    m_nLengthF = m_pDataF ? o.m_nLengthF : 0;
}

CZVDBGeoBArc::~CZVDBGeoBArc() { Release(); }

void CZVDBGeoBArc::Release() {
    VDelete(m_pSceneAttrArray);
    m_pSceneAttrArray = nullptr;
    FreePoints();
    m_nStyle = 0;
    m_nLabelRank = 0;
}


void CZVDBGeoBArc::FreePoints() {
    if (m_pData) CVMem::Deallocate(m_pData);
    if (m_pDataF) CVMem::Deallocate(m_pDataF);
    m_pData = nullptr;
    m_pDataF = nullptr;
    m_nLength = 0;
    m_nLengthF = 0;
    m_nCount = 0;
}

int CZVDBGeoBArc::Init() {
    Release();
    return 1;
}

size_t CZVDBGeoBArc::GetMemSize() {
    return CZVDBGeoObj::GetMemSize() + (sizeof(CZVDBGeoBArc) - sizeof(CZVDBGeoObj)) + m_nLength + m_nLengthF;
}

int CZVDBGeoBArc::ReadRoadLine(const pb_vevedu_vectordata_RoadLineMessage* line, unsigned precision, bool fixedScale,
                               bool withHeights, bool needMask) {
    Release();
    if (!line) return 0;
    if (line->scene.arg) SetSceneAttr(static_cast<CZVDBSceneMsgArray*>(line->scene.arg));
    m_cViewMask = line->has_style_id ? static_cast<uint8_t>(line->style_id) : 0;
    if (line->has_value4) m_nLineAttr = line->value4;
    if (needMask && !line->has_style_id) return 0;

    const CVPbUIntArray* plain = UIntList(line->points);
    unsigned* temp = nullptr;
    const unsigned* values = nullptr;
    unsigned n = 0;
    if (plain) {
        if (plain->GetSize() <= 0) {
            Release();
            return 0;
        }
        values = &(*plain)[0];
        n = static_cast<unsigned>(plain->GetSize());
    } else {
        int got = 0;
        if (!Bytes(line->index_bytes) || !Bytes(line->point_data)) {
            Release();
            return 0;
        }
        temp = DecodePacked(Bytes(line->index_bytes), Bytes(line->point_data), got);
        if (!temp || got <= 0) {
            if (temp) CVMem::Deallocate(temp);
            Release();
            return 0;
        }
        values = temp;
        n = static_cast<unsigned>(got);
    }
    unsigned p = n / 2;
    _VPointF3* pts = (p > 0 && p <= kMaxPoints) ? AllocPoints<_VPointF3>(p) : nullptr;
    if (!pts) {
        if (temp) CVMem::Deallocate(temp);
        Release();
        return 0;
    }
    const CVPbUIntArray* heights = withHeights ? UIntList(line->heights) : nullptr;
    if (fixedScale) {
        FillCumulative(pts, values, n, nullptr, [](int v) { return static_cast<float>(v * 0.01); });
    } else {
        float f = precision ? static_cast<float>(precision * 0.01) : 0.01f;
        FillCumulative(pts, values, n, heights, [f](int v) { return static_cast<float>(v) * f; });
    }
    if (temp) CVMem::Deallocate(temp);
    m_pDataF = pts;
    m_nLengthF = 12 * p;
    m_nCount = static_cast<uint16_t>(p);
    return 1;
}

int CZVDBGeoBArc::Read(CZVMDPBContex& ctx) { return ReadRoadLine(ctx.GetRoadLine(), ctx.GetPrecision(), false, true, false); }

int CZVDBGeoBArc::Init(CZVMDPBContex& ctx) {
    return ReadRoadLine(ctx.GetAttachedRoadLine(), ctx.GetAttachedRoadLinePrecision(), false, true, true);
}

int CZVDBGeoBArc::ReadTraffic(CZVMDPBContex& ctx) {
    const pb_vevedu_vectortraffic_RoadLineMessage* line = ctx.GetTrafficRoadLine();
    m_nRoadLength = line && line->has_length ? static_cast<int32_t>(line->length) : 0;
    Release();
    if (!line) return 0;
    m_cViewMask = static_cast<uint8_t>(line->view_mask);
    int got = 0;
    // Most traffic lines are short: their values stay on the stack.
    unsigned room[256];
    unsigned* temp = DecodePacked(Bytes(line->point_data), Bytes(line->width_codes), got, room, 256);
    auto freeTemp = [&] {
        if (temp && temp != room) CVMem::Deallocate(temp);
    };
    if (!temp || got <= 0) {
        freeTemp();
        Release();
        return 0;
    }
    unsigned n = static_cast<unsigned>(got), p = n / 2;
    _VPointF3* pts = (p > 0 && p <= kMaxPoints) ? AllocPoints<_VPointF3>(p) : nullptr;
    if (!pts) {
        freeTemp();
        Release();
        return 0;
    }
    unsigned precision = ctx.GetTrafficPrecision();
    float f = precision ? static_cast<float>(precision * 0.01) : 0.01f;
    FillCumulative(pts, temp, n, UIntList(line->heights), [f](int v) { return static_cast<float>(v) * f; });
    freeTemp();
    m_pDataF = pts;
    m_nLengthF = 12 * p;
    m_nCount = static_cast<uint16_t>(p);
    return 1;
}

int CZVDBGeoBArc::ReadFootMark(CZVMDPBContex& ctx, int level) {
    const pb_vevedu_vectorfootmark_TrackLineMessage* line = ctx.GetFootMarkTrackLine();
    Release();
    if (!line) return 0;
    if (line->has_attribute) m_nLineAttr = line->attribute;
    const CVPbInt32Array* values = static_cast<const CVPbInt32Array*>(line->points.arg);
    if (!values) return 1;
    unsigned n = static_cast<unsigned>(values->GetSize()), p = n / 2;
    if (p > kMaxPoints) return 0;
    if (p == 0) return 1;
    _VPointF3* pts = AllocPoints<_VPointF3>(p);
    if (!pts) {
        Release();
        return 0;
    }
    float s = static_cast<float>(std::ldexp(1.0, level - 18));
    for (unsigned k = 0; k < p; ++k) {
        pts[k].x = static_cast<float>((*values)[static_cast<int>(2 * k)]) * s;
        pts[k].y = static_cast<float>((*values)[static_cast<int>(2 * k + 1)]) * s;
        pts[k].z = 0;
    }
    m_pDataF = pts;
    m_nCount = static_cast<uint16_t>(p);
    m_nLengthF = 12 * p;
    return 1;
}

int CZVDBGeoBArc::Parser(char const* buf, unsigned len, unsigned char precision) {
    if (!buf || len == 0) return 0;
    Release();
    const unsigned char* b = reinterpret_cast<const unsigned char*>(buf);
    if (len < 3) return 0;
    const bool hasHeights = b[0] != 0;
    const unsigned n = b[1] | (b[2] << 8);
    if (n < 2) return 0;
    const unsigned values = 2 * n;
    size_t pos = 3;
    const size_t codeBytes = ((values - 1) >> 2) + 1;
    if (pos + codeBytes > len) return 0;
    const unsigned char* codes = b + pos;
    pos += codeBytes;
    unsigned* v = static_cast<unsigned*>(CVMem::Allocate(sizeof(unsigned) * values, __FILE__, __LINE__));
    if (!v) return 0;
    for (unsigned i = 0; i < values; ++i) {
        unsigned width = ((codes[i >> 2] >> ((i & 3) * 2)) & 3) + 1;
        if (pos + width > len) {
            CVMem::Deallocate(v);
            return 0;
        }
        unsigned x = 0;
        for (unsigned k = 0; k < width; ++k) x |= static_cast<unsigned>(b[pos + k]) << (8 * k);
        v[i] = x;
        pos += width;
    }
    const unsigned char* h = nullptr;
    if (hasHeights) {
        if (pos + values > len) {
            CVMem::Deallocate(v);
            return 0;
        }
        h = b + pos;
        pos += values;
    }
    auto height = [h](unsigned k) { return static_cast<int16_t>(h[2 * k] | (h[2 * k + 1] << 8)); };
    int x = static_cast<int>(v[0]), y = static_cast<int>(v[1]);
    if (precision) {
        _VPointF3* pts = AllocPoints<_VPointF3>(n);
        if (!pts) {
            CVMem::Deallocate(v);
            return 0;
        }
        float f = static_cast<float>(std::pow(10.0, -static_cast<double>(precision)));
        for (unsigned k = 0; k < n; ++k) {
            if (k) {
                x = static_cast<int>(static_cast<unsigned>(x) + static_cast<unsigned>(DecodeSignBit0(v[2 * k])));
                y = static_cast<int>(static_cast<unsigned>(y) + static_cast<unsigned>(DecodeSignBit0(v[2 * k + 1])));
            }
            pts[k].x = static_cast<float>(x) * f;
            pts[k].y = static_cast<float>(y) * f;
            pts[k].z = h ? static_cast<float>(height(k) * 0.01) : 0.0f;
        }
        m_pDataF = pts;
        m_nLengthF = 12 * n;
    } else {
        _VPointS3* pts = AllocPoints<_VPointS3>(n);
        if (!pts) {
            CVMem::Deallocate(v);
            return 0;
        }
        for (unsigned k = 0; k < n; ++k) {
            if (k) {
                x = static_cast<int>(static_cast<unsigned>(x) + static_cast<unsigned>(DecodeSignBit0(v[2 * k])));
                y = static_cast<int>(static_cast<unsigned>(y) + static_cast<unsigned>(DecodeSignBit0(v[2 * k + 1])));
            }
            pts[k].x = static_cast<int16_t>(x);
            pts[k].y = static_cast<int16_t>(y);
            pts[k].z = h ? static_cast<int16_t>(height(k) * 0.01) : 0;
        }
        m_pData = pts;
        m_nLength = 6 * n;
    }
    CVMem::Deallocate(v);
    m_nCount = static_cast<uint16_t>(n);
    return static_cast<int>(pos);
}

int CZVDBGeoBArc::Rare(int tolerance, CZVDBBuffer* scratch) {
    int r1 = 0, r2 = 0;
    if (m_pData) {
        if (m_nCount <= 3) return 0;
        r1 = CZVMTDouglas::DouglasPeucker(reinterpret_cast<short*>(m_pData), m_nLength, m_nCount, tolerance, scratch);
    }
    if (m_pDataF && m_nCount > 3)
        r2 = CZVMTDouglas::DouglasPeucker(reinterpret_cast<float*>(m_pDataF), m_nLengthF, m_nCount, tolerance, scratch);
    return r1 | r2;
}

// ---- local arc ----

CZVDBGeoBLocalArc& CZVDBGeoBLocalArc::operator=(const CZVDBGeoBLocalArc& o) {
    if (this == &o) return *this;
    CZVDBGeoBArc::operator=(o);
    m_dOriginX = o.m_dOriginX;
    m_dOriginY = o.m_dOriginY;
    return *this;
}

namespace {

double DecodeSignBit0_64(uint64_t v) {
    int32_t m = static_cast<int32_t>(static_cast<uint32_t>(v >> 1));
    return (v & 1) ? -static_cast<double>(m) : static_cast<double>(m);
}

}  // namespace

int CZVDBGeoBLocalArc::Read(_LineMessage const& line) {
    Release();
    const CVPbDynStyleIdArray* styles = static_cast<const CVPbDynStyleIdArray*>(line.style.arg);
    if (!styles) return 0;
    if (styles->GetSize() > 0) {
        const CVPbUIntArray* ids = static_cast<const CVPbUIntArray*>((*styles)[0].style_id.arg);
        if (ids && ids->GetSize() > 0) m_nStyle = (*ids)[0];
    }
    const CVPbIntArray* values = static_cast<const CVPbIntArray*>(line.points.arg);
    if (!values) return 0;
    unsigned n = static_cast<unsigned>(values->GetSize()), p = n / 2;
    if (p + 1 > kMaxPoints) {
        Release();
        return 0;
    }
    _VPointF3* pts = AllocPoints<_VPointF3>(p + 1);
    if (!pts) {
        Release();
        return 0;
    }
    m_dOriginX = DecodeSignBit0_64(line.origin_x) * 0.01;
    m_dOriginY = DecodeSignBit0_64(line.origin_y) * 0.01;
    pts[0] = {0, 0, 0};
    int x = 0, y = 0;
    for (unsigned k = 0; k < p; ++k) {
        x = static_cast<int>(static_cast<unsigned>(x) +
                             static_cast<unsigned>(DecodeSignBit0(static_cast<uint32_t>((*values)[static_cast<int>(2 * k)]))));
        y = static_cast<int>(static_cast<unsigned>(y) + static_cast<unsigned>(DecodeSignBit0(
                                                           static_cast<uint32_t>((*values)[static_cast<int>(2 * k + 1)]))));
        pts[k + 1] = {static_cast<float>(x * 0.01), static_cast<float>(y * 0.01), 0};
    }
    m_pDataF = pts;
    m_nCount = static_cast<uint16_t>(p + 1);
    m_nLengthF = 12 * (p + 1);
    return static_cast<int>(m_nLengthF);
}

// ---- single-texture line ----

CZVDBGeoBArcSingleTexture::CZVDBGeoBArcSingleTexture() { SetObjType(19); }

int CZVDBGeoBArcSingleTexture::Read(CZVMDPBContex& ctx) {
    return ReadRoadLine(ctx.GetSingleTextureLine(), 0, true, false, false);
}

// ---- road arrow ----

CZVDBGeoBArcArrow::CZVDBGeoBArcArrow() { SetObjType(18); }

CZVDBGeoBArcArrow::CZVDBGeoBArcArrow(const CZVDBGeoBArcArrow& o) : CZVDBGeoObj(o) { CopyArcs(o); }

CZVDBGeoBArcArrow& CZVDBGeoBArcArrow::operator=(const CZVDBGeoBArcArrow& o) {
    if (this == &o) return *this;
    CZVDBGeoObj::operator=(o);
    Release();
    CopyArcs(o);
    return *this;
}

void CZVDBGeoBArcArrow::CopyArcs(const CZVDBGeoBArcArrow& o) {
    m_nArcCount = o.m_nArcCount;
    if (!CopyLineList(o.m_vecArcs, m_vecArcs)) Release();
}

CZVDBGeoBArcArrow::~CZVDBGeoBArcArrow() { Release(); }

void CZVDBGeoBArcArrow::Release() {
    m_nArcCount = 0;
    m_vecArcs.clear();
}

int CZVDBGeoBArcArrow::Init() {
    Release();
    return 1;
}

size_t CZVDBGeoBArcArrow::GetMemSize() {
    size_t n = CZVDBGeoObj::GetMemSize() + (sizeof(CZVDBGeoBArcArrow) - sizeof(CZVDBGeoObj));
    for (const auto& a : m_vecArcs)
        if (a) n += a->GetMemSize();
    return n;
}

int CZVDBGeoBArcArrow::Read(CZVMDPBContex& ctx) {
    const pb_vevedu_vectordata_RoadArrowMessage* msg = ctx.GetRoadArrow();
    Release();
    const CVPbRoadIndexArray* entries = msg ? static_cast<const CVPbRoadIndexArray*>(msg->road_index.arg) : nullptr;
    m_nArcCount = entries ? entries->GetSize() : 0;
    if (msg) ctx.SetRoadLayer(msg->road_layer);
    if (m_nArcCount <= 0) return 1;  // no line named: an empty arrow
    return Attach(ctx);
}

int CZVDBGeoBArcArrow::Attach(CZVMDPBContex& ctx) {
    if (!m_vecArcs.empty() || m_nArcCount <= 0) return 0;
    const pb_vevedu_vectordata_RoadArrowMessage* msg = ctx.GetRoadArrow();
    const CVPbRoadIndexArray* entries = msg ? static_cast<const CVPbRoadIndexArray*>(msg->road_index.arg) : nullptr;
    if (!entries || entries->GetSize() < m_nArcCount) return 0;
    if (!AttachIndexedLines(ctx, *entries, m_nArcCount, m_vecArcs)) {
        Release();
        return 0;
    }
    return 1;
}

bool AttachIndexedLines(CZVMDPBContex& ctx, const _tavmo_vi::CVPbRoadIndexArray& indexes, int count,
                        std::vector<std::shared_ptr<CZVDBGeoBArc>>& lines) {
    for (int i = 0; i < count; ++i) {
        CZVDBGeoBArc* raw = new CZVDBGeoBArc;
        if (!raw) return false;
        std::shared_ptr<CZVDBGeoBArc> arc(raw);
        ctx.SetRoadIndex(indexes[i]);
        if (arc->Init(ctx) != 1) return false;
        lines.push_back(arc);
    }
    return true;
}

int CZVDBGeoBArcArrow::Rare(int tolerance, CZVDBBuffer* scratch) {
    for (auto it = m_vecArcs.rbegin(); it != m_vecArcs.rend(); ++it)
        if (*it) (*it)->Rare(tolerance, scratch);
    return 1;
}

}  // namespace _tavmo_framework
