#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/protocol/vmap_geoobject_message.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

using _tavmo_vi::CVPbRoadIndexArray;
using _tavmo_vi::CVPbRoadLabPosArray;
using _tavmo_vi::CVPbSceneArray;

std::atomic<int> ROAD_LAB_POS_OPEN{1};

namespace {

constexpr unsigned kMaxLinePoints = 0xFFFF;

size_t PositionsSize(const CVArray<RoadLabPos>& pos) {
    size_t n = sizeof(RoadLabPos) * static_cast<size_t>(pos.GetSize());
    for (const RoadLabPos& p : pos) n += sizeof(Scene_attr) * static_cast<size_t>(p.scenes.GetSize());
    return n;
}

// Point k of a piece in map units: tile origin plus g times the point.
void MapPoint(const RoadPiecePoints& p, unsigned k, double g, double left, double bottom, float* out) {
    double x, y, z;
    if (p.f) {
        x = p.f[k].x;
        y = p.f[k].y;
        z = p.f[k].z;
    } else {
        x = p.s[k].x;
        y = p.s[k].y;
        z = p.s[k].z;
    }
    out[0] = static_cast<float>(left + g * x);
    out[1] = static_cast<float>(bottom + g * y);
    out[2] = static_cast<float>(g * z);
}

}  // namespace

uint8_t RoadLabPos::ViewMaskInScene(int sceneType) const {
    for (const Scene_attr& a : scenes)
        if (a.sceneType == sceneType) return static_cast<uint8_t>(a.viewMask & 0xFF);
    return static_cast<uint8_t>(viewMask & 0xFF);
}

void StoreRoadName(unsigned short* field, const unsigned short* text, int length) {
    std::memset(field, 0, sizeof(unsigned short) * kRoadNameUnits);
    if (!text || length <= 0) return;
    int n = std::min(length, kRoadNameMaxLength);
    std::memcpy(field, text, sizeof(unsigned short) * static_cast<size_t>(n));
}

RoadPiecePoints GetRoadPiecePoints(CZVDBGeoObj* piece) {
    RoadPiecePoints p;
    if (piece && piece->GetObjType() == ZVDB_OBJ_ARC3D) {
        CZVDBGeoBArc3D* arc = dynamic_cast<CZVDBGeoBArc3D*>(piece);
        if (arc && arc->m_pData && arc->m_nLength >= 6) {
            p.s = arc->m_pData;
            p.count = arc->m_nLength / 6;
        }
        return p;
    }
    if (!piece || piece->GetObjType() != ZVDB_OBJ_ARC) return p;
    CZVDBGeoBArc* arc = dynamic_cast<CZVDBGeoBArc*>(piece);
    if (!arc) return p;
    if (arc->m_pDataF && arc->m_nLengthF >= 12) {
        p.f = arc->m_pDataF;
        p.count = arc->m_nLengthF / 12;
    } else if (arc->m_pData && arc->m_nLength >= 6) {
        p.s = arc->m_pData;
        p.count = arc->m_nLength / 6;
    }
    return p;
}

// ---- road label ----

CZVDBGeoBArcLable::CZVDBGeoBArcLable() { SetObjType(ZVDB_OBJ_ARC_LABEL); }

CZVDBGeoBArcLable::CZVDBGeoBArcLable(const CZVDBGeoBArcLable& o) : CZVDBGeoObj(o) { CopyFrom(o); }

CZVDBGeoBArcLable& CZVDBGeoBArcLable::operator=(const CZVDBGeoBArcLable& o) {
    if (this == &o) return *this;
    CZVDBGeoObj::operator=(o);
    Release();
    CopyFrom(o);
    return *this;
}

void CZVDBGeoBArcLable::CopyFrom(const CZVDBGeoBArcLable& o) {
    std::memcpy(m_szName, o.m_szName, sizeof(m_szName));
    m_nRank = o.m_nRank;
    m_nArcCount = o.m_nArcCount;
    m_nRawDirLength = o.m_nRawDirLength;
    m_pRawDir = o.m_pRawDir;
    m_bPosOpen = o.m_bPosOpen;
    m_arrPos = o.m_arrPos;
    if (!CopyLineList(o.m_arrArcs, m_arrArcs)) Release();
}

CZVDBGeoBArcLable::~CZVDBGeoBArcLable() { Release(); }

void CZVDBGeoBArcLable::Release() {
    std::memset(m_szName, 0, sizeof(m_szName));
    m_nRank = 0;
    m_nArcCount = 0;
    m_nRawDirLength = 0;
    m_pRawDir = nullptr;
    m_arrArcs.clear();
    m_arrPos.RemoveAll();
}

int CZVDBGeoBArcLable::Init() {
    Release();
    return 1;
}

size_t CZVDBGeoBArcLable::GetMemSize() {
    size_t n = CZVDBGeoObj::GetMemSize() + (sizeof(CZVDBGeoBArcLable) - sizeof(CZVDBGeoObj)) + m_nRawDirLength;
    for (const auto& a : m_arrArcs)
        if (a) n += a->GetMemSize();
    return n + PositionsSize(m_arrPos);
}

int CZVDBGeoBArcLable::Read(CZVMDPBContex& ctx) {
    const pb_vevedu_vectordata_RoadLabMessage* msg = ctx.GetRoadLabel();
    Release();
    // A label is visible where its pieces are.
    m_cViewMask = 0;
    m_nRank = static_cast<uint16_t>(msg->style & 0xFFFF);
    const CVPbRoadIndexArray* indexes = static_cast<const CVPbRoadIndexArray*>(msg->road_index.arg);
    m_nArcCount = indexes ? indexes->GetSize() : 0;
    ctx.SetRoadLayer(msg->road_layer);

    const char* utf8 = static_cast<const char*>(msg->name.arg);
    char* indexed = nullptr;
    if ((!utf8 || !*utf8) && msg->has_name_index && ctx.GetName(msg->name_index, indexed)) utf8 = indexed;
    if (utf8 && *utf8) {
        CVString name = CVCMMap::Utf8ToUnicode(utf8);
        StoreRoadName(m_szName, name.GetCStr(), name.GetLength());
    }

    if (msg->has_position_mode && msg->position_mode >= 2) {
        const CVPbRoadLabPosArray* list = static_cast<const CVPbRoadLabPosArray*>(msg->position.arg);
        for (int i = 0; list && i < list->GetSize(); ++i) {
            const pb_vevedu_vectordata_RoadLabPosMessage& m = (*list)[i];
            RoadLabPos p;
            p.arcIndex = p.index = static_cast<int32_t>(m.value1);
            p.viewMask = m.value2;
            const CVPbSceneArray* scenes = static_cast<const CVPbSceneArray*>(m.scene.arg);
            for (int s = 0; scenes && s < scenes->GetSize(); ++s) {
                const pb_vevedu_vectordata_SceneMessage& sm = (*scenes)[s];
                Scene_attr a{sm.scene_type, sm.rank, sm.view_mask};
                if (p.scenes.Add(a) < 0) {
                    Release();
                    return 0;
                }
            }
            if (m_arrPos.Add(p) < 0) {
                Release();
                return 0;
            }
        }
        m_bPosOpen = 1;
    } else {
        m_bPosOpen = 0;
    }
    ROAD_LAB_POS_OPEN.store(m_bPosOpen, std::memory_order_relaxed);

    if (m_nArcCount <= 0) return 1;  // names no piece: an empty label
    return Attach(ctx);
}

int CZVDBGeoBArcLable::Attach(CZVMDPBContex& ctx) {
    if (!m_arrArcs.empty() || m_nArcCount <= 0) return 0;
    const CVPbRoadIndexArray* indexes = static_cast<const CVPbRoadIndexArray*>(ctx.GetRoadLabel()->road_index.arg);
    if (!indexes || indexes->GetSize() < m_nArcCount) return 0;
    m_arrArcs.reserve(static_cast<size_t>(m_nArcCount));
    if (!AttachIndexedLines(ctx, *indexes, m_nArcCount, m_arrArcs)) {
        Release();
        return 0;
    }
    for (const auto& a : m_arrArcs) m_cViewMask = static_cast<uint8_t>(m_cViewMask | a->m_cViewMask);
    return 1;
}

int CZVDBGeoBArcLable::Rare(int level, CZVDBBuffer* buf) {
    for (auto it = m_arrArcs.rbegin(); it != m_arrArcs.rend(); ++it)
        if (*it) (*it)->Rare(level, buf);
    return 1;
}

// ---- 3D road label ----

CZVDBGeoBArc3DLable::CZVDBGeoBArc3DLable() { SetObjType(ZVDB_OBJ_ARC3D_LABEL); }

CZVDBGeoBArc3DLable::CZVDBGeoBArc3DLable(const CZVDBGeoBArc3DLable& o) : CZVDBGeoObj(o) { CopyFrom(o); }

CZVDBGeoBArc3DLable& CZVDBGeoBArc3DLable::operator=(const CZVDBGeoBArc3DLable& o) {
    if (this == &o) return *this;
    CZVDBGeoObj::operator=(o);
    Release();
    CopyFrom(o);
    return *this;
}

void CZVDBGeoBArc3DLable::CopyFrom(const CZVDBGeoBArc3DLable& o) {
    std::memcpy(m_szName, o.m_szName, sizeof(m_szName));
    m_nRank = o.m_nRank;
    m_nArcCount = o.m_nArcCount;
    m_nRawDirLength = o.m_nRawDirLength;
    m_pRawDir = o.m_pRawDir;
    if (!CopyLineList(o.m_arrArcs, m_arrArcs)) Release();
}

CZVDBGeoBArc3DLable::~CZVDBGeoBArc3DLable() { Release(); }

void CZVDBGeoBArc3DLable::Release() {
    std::memset(m_szName, 0, sizeof(m_szName));
    m_nRank = 0;
    m_nArcCount = 0;
    m_nRawDirLength = 0;
    m_pRawDir = nullptr;
    m_arrArcs.clear();
}

int CZVDBGeoBArc3DLable::Init() {
    Release();
    return 1;
}

size_t CZVDBGeoBArc3DLable::GetMemSize() {
    size_t n = CZVDBGeoObj::GetMemSize() + (sizeof(CZVDBGeoBArc3DLable) - sizeof(CZVDBGeoObj)) + m_nRawDirLength;
    for (const auto& a : m_arrArcs)
        if (a) n += a->GetMemSize();
    return n;
}

int CZVDBGeoBArc3DLable::Rare(int level, CZVDBBuffer* buf) {
    for (auto it = m_arrArcs.rbegin(); it != m_arrArcs.rend(); ++it)
        if (*it) (*it)->Rare(level, buf);
    return 1;
}

// ---- merged label ----

CZVDBGeoMArcLable::CZVDBGeoMArcLable() { SetObjType(ZVDB_OBJ_MERGED_ARC_LABEL); }

CZVDBGeoMArcLable::CZVDBGeoMArcLable(const CZVDBGeoMArcLable& o) : CZVDBGeoObj(o) {
    std::memcpy(m_szName, o.m_szName, sizeof(m_szName));
    CopyFrom(o);
}

CZVDBGeoMArcLable& CZVDBGeoMArcLable::operator=(const CZVDBGeoMArcLable& o) {
    if (this == &o) return *this;
    CZVDBGeoObj::operator=(o);
    Release();
    std::memcpy(m_szName, o.m_szName, sizeof(m_szName));
    CopyFrom(o);
    return *this;
}

void CZVDBGeoMArcLable::CopyFrom(const CZVDBGeoMArcLable& o) {
    m_nStyle = o.m_nStyle;
    m_nRank = o.m_nRank;
    m_arrPos = o.m_arrPos;
    m_arrSources = o.m_arrSources;
    m_arrSourceIds = o.m_arrSourceIds;
    if (o.m_pData && o.m_nLengthF) {
        m_pData = static_cast<float*>(CVMem::Allocate(o.m_nLengthF, __FILE__, __LINE__));
        if (!m_pData) return;
        std::memcpy(m_pData, o.m_pData, o.m_nLengthF);
        m_nLengthF = o.m_nLengthF;
        m_nCount = o.m_nCount;
    }
}

CZVDBGeoMArcLable::~CZVDBGeoMArcLable() { Release(); }

void CZVDBGeoMArcLable::Release() {
    if (m_pData) CVMem::Deallocate(m_pData);
    m_pData = nullptr;
    m_nLengthF = 0;
    m_nCount = 0;
    m_nStyle = 0;
    m_nRank = 0;
    m_arrPos.RemoveAll();
    m_arrSources.clear();
    m_arrSourceIds.RemoveAll();
}

int CZVDBGeoMArcLable::Init() {
    Release();
    return 1;
}

size_t CZVDBGeoMArcLable::GetMemSize() {
    size_t n = CZVDBGeoObj::GetMemSize() + (sizeof(CZVDBGeoMArcLable) - sizeof(CZVDBGeoObj));
    for (const auto& s : m_arrSources)
        if (s) n += s->GetMemSize();
    return n + PositionsSize(m_arrPos);
}

int CZVDBGeoMArcLable::SetName(const unsigned short* name, unsigned len) {
    if (!name || len < sizeof(m_szName)) return 0;
    std::memcpy(m_szName, name, sizeof(m_szName));
    return 1;
}

int CZVDBGeoMArcLable::Append(CZVDBID* id, std::shared_ptr<CZVDBGeoObj> const& piece, CVArray<RoadLabPos>& pos) {
    return Append(id, piece, pos, ROAD_LAB_POS_OPEN.load(std::memory_order_relaxed) != 0);
}

int CZVDBGeoMArcLable::Append(CZVDBID* id, std::shared_ptr<CZVDBGeoObj> const& piece, CVArray<RoadLabPos>& pos,
                              bool withPositions) {
    if (!id || !piece) return 0;
    const int oldPositions = m_arrPos.GetSize();
    if (withPositions && pos.GetSize() > 0) {
        const int base = GetPosCount();
        for (RoadLabPos& p : pos) {
            p.index = base + p.arcIndex;
            if (m_arrPos.Add(p) < 0) {
                m_arrPos.SetSize(oldPositions);
                return 0;
            }
        }
    }
    if (m_arrSourceIds.Add(id) < 0) {
        m_arrPos.SetSize(oldPositions);
        return 0;
    }
    m_arrSources.push_back(piece);
    return 1;
}

int CZVDBGeoMArcLable::GetPosCount() {
    // Each later piece shares its first point with the one before.
    long long points = 0;
    bool first = true;
    for (const auto& s : m_arrSources) {
        RoadPiecePoints p = GetRoadPiecePoints(s.get());
        if (p.count == 0) continue;
        points += first ? p.count : p.count - 1;
        first = false;
    }
    return points > 0 ? static_cast<int>(points - 1) : 0;
}

int CZVDBGeoMArcLable::Serial() {
    if (m_arrSources.empty() || m_arrSources.size() != static_cast<size_t>(m_arrSourceIds.GetSize())) return 0;
    unsigned long long points = 0;
    bool first = true;
    for (const auto& s : m_arrSources) {
        RoadPiecePoints p = GetRoadPiecePoints(s.get());
        if (p.count == 0) continue;
        points += first ? p.count : p.count - 1;
        first = false;
    }
    if (points == 0 || points > kMaxLinePoints) return 0;
    float* data = static_cast<float*>(CVMem::Allocate(12 * points, __FILE__, __LINE__));
    if (!data) return 0;
    unsigned written = 0;
    for (size_t j = 0; j < m_arrSources.size(); ++j) {
        RoadPiecePoints p = GetRoadPiecePoints(m_arrSources[j].get());
        if (p.count == 0) continue;
        const CZVDBID* id = m_arrSourceIds[static_cast<int>(j)];
        const double g = std::ldexp(1.0, 18 - id->m_cDataLevel);
        const double left = id->m_rcBound.left, bottom = id->m_rcBound.bottom;
        unsigned at = written ? written - 1 : 0;  // the joint replaces the last point
        for (unsigned k = 0; k < p.count; ++k) MapPoint(p, k, g, left, bottom, data + 3 * (at + k));
        written = at + p.count;
    }
    if (m_pData) CVMem::Deallocate(m_pData);
    m_pData = data;
    m_nLengthF = static_cast<uint32_t>(12 * points);
    m_nCount = static_cast<uint16_t>(points);
    m_arrSources.clear();
    m_arrSourceIds.RemoveAll();
    return 1;
}

int CZVDBGeoMArcLable::SortRoadLable() {
    if (m_arrPos.GetSize() == 0) return 0;
    std::sort(m_arrPos.begin(), m_arrPos.end(),
              [](const RoadLabPos& a, const RoadLabPos& b) { return a.index < b.index; });
    return 1;
}

int CZVDBGeoMArcLable::Rare(int tolerance, CZVDBBuffer* buf, int* keep, int keepCount) {
    if (!m_pData) return 0;
    return CZVMTDouglas::DouglasPeucker(m_pData, m_nLengthF, m_nCount, tolerance, buf, keep, keepCount);
}

int CZVDBGeoMArcLable::GetRankbySceneType(int sceneType) {
    if (m_arrPos.GetSize() > 0) {
        for (const Scene_attr& a : m_arrPos[0].scenes) {
            if (a.sceneType != sceneType) continue;
            if (a.rank != 0xFFFFFFFFu) return static_cast<int>(a.rank);
            break;
        }
    }
    return m_nRank;
}

}  // namespace _tavmo_framework
