#include "app/walk/guidance/driver_guide/src/walk_routeguide_guidepoint.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "app/walk/panodata/walk_panorama_data_if.h"

namespace walk_navi {

bool operator==(const _Route_GuideID_t& a, const _Route_GuideID_t& b) {
    return a.routeKind == b.routeKind && a.routeIdx == b.routeIdx && a.legIdx == b.legIdx &&
           a.stepIdx == b.stepIdx && a.guideIdx == b.guideIdx && a.isRouteEnd == b.isRouteEnd &&
           a.hasCloudGuide == b.hasCloudGuide;
}

namespace {

void CopyName(unsigned short (&dst)[32], const unsigned short* src) { NE_CopyWideText(dst, 32, src); }

void CopyName(unsigned short (&dst)[32], const CVString& src) {
    NE_CopyWideText(dst, 32, static_cast<const unsigned short*>(src));
}

void CopyChars(char* dst, unsigned size, const char* src, unsigned srcSize) {
    std::memset(dst, 0, size);
    unsigned n = 0;
    while (n < srcSize && n + 1 < size && src[n] != 0) ++n;
    std::memcpy(dst, src, n);
}

// Byte ranges of a guide point's record: part 0 is the head, up to and with
// the cross information, parts 1-5 follow in the order of their bits (start,
// destination, construction, waypoint, indoor). Together they cover every
// byte of the record, padding included.
constexpr size_t kPartBounds[7] = {
    0,
    offsetof(_RG_GP_Info_t, start),
    offsetof(_RG_GP_Info_t, dest),
    offsetof(_RG_GP_Info_t, construction),
    offsetof(_RG_GP_Info_t, waypoint),
    offsetof(_RG_GP_Info_t, indoor),
    sizeof(_RG_GP_Info_t),
};
static_assert(offsetof(_RG_GP_Info_t, cross) < kPartBounds[1] && kPartBounds[1] < kPartBounds[2] &&
                  kPartBounds[2] < kPartBounds[3] && kPartBounds[3] < kPartBounds[4] &&
                  kPartBounds[4] < kPartBounds[5] && kPartBounds[5] < kPartBounds[6],
              "the parts follow the head in this order");

template <int P>
void CopyPart(_RG_GP_Info_t& to, const _RG_GP_Info_t& from) {
    constexpr size_t at = kPartBounds[P];
    NE_CopyBytes<kPartBounds[P + 1] - at>(reinterpret_cast<char*>(&to) + at, reinterpret_cast<const char*>(&from) + at);
}

template <int P>
void ClearPart(_RG_GP_Info_t& r) {
    constexpr size_t at = kPartBounds[P];
    NE_ClearBytes<kPartBounds[P + 1] - at>(reinterpret_cast<char*>(&r) + at);
}

template <int P>
bool PartFilled(const _RG_GP_Info_t& r) {
    constexpr size_t at = kPartBounds[P];
    constexpr size_t size = kPartBounds[P + 1] - at;
    const char* s = reinterpret_cast<const char*>(&r) + at;
    uint64_t any = 0;
    for (size_t i = 0; i + sizeof any <= size; i += sizeof any) {
        uint64_t word;
        std::memcpy(&word, s + i, sizeof word);
        any |= word;
    }
    for (size_t i = size - size % sizeof any; i < size; ++i) any |= static_cast<unsigned char>(s[i]);
    return any != 0;
}

// Part P of `to` becomes that of `from`: copied when `from` holds anything
// there, else cleared when `to` did.
template <int P>
void TakePart(_RG_GP_Info_t& to, unsigned toFilled, const _RG_GP_Info_t& from, unsigned fromFilled) {
    constexpr unsigned bit = 1u << (P - 1);
    if (fromFilled & bit) {
        CopyPart<P>(to, from);
    } else if (toFilled & bit) {
        ClearPart<P>(to);
    }
}

template <int P>
void ClearPartIf(_RG_GP_Info_t& r, unsigned filled) {
    if (filled & 1u << (P - 1)) ClearPart<P>(r);
}

}  // namespace

// --- CRGGuidePoint ---------------------------------------------------------

unsigned CRGGuidePoint::FilledParts(const _RG_GP_Info_t& info) {
    static_assert(kStartPart == 1u << 0 && kDestPart == 1u << 1 && kConstructionPart == 1u << 2 &&
                      kWaypointPart == 1u << 3 && kIndoorPart == 1u << 4,
                  "part bits follow the part order of the record");
    return (PartFilled<1>(info) ? kStartPart : 0u) | (PartFilled<2>(info) ? kDestPart : 0u) |
           (PartFilled<3>(info) ? kConstructionPart : 0u) | (PartFilled<4>(info) ? kWaypointPart : 0u) |
           (PartFilled<5>(info) ? kIndoorPart : 0u);
}

CRGGuidePoint::CRGGuidePoint() { NE_ClearRecord(m_info); }

// The record starts unset: every part is taken as filled, so that the
// assignment sets each of them.
CRGGuidePoint::CRGGuidePoint(const CRGGuidePoint& o) : m_filled(kAllParts) { *this = o; }

CRGGuidePoint& CRGGuidePoint::operator=(const CRGGuidePoint& o) {
    if (this == &o) return *this;
    m_valid = o.m_valid;
    m_route = o.m_route;
    CopyPart<0>(m_info, o.m_info);
    TakePart<1>(m_info, m_filled, o.m_info, o.m_filled);
    TakePart<2>(m_info, m_filled, o.m_info, o.m_filled);
    TakePart<3>(m_info, m_filled, o.m_info, o.m_filled);
    TakePart<4>(m_info, m_filled, o.m_info, o.m_filled);
    TakePart<5>(m_info, m_filled, o.m_info, o.m_filled);
    m_filled = o.m_filled;
    m_useFCross = o.m_useFCross;
    m_passed = o.m_passed;
    m_panoStatus = o.m_panoStatus;
    if (m_pano.bytes != nullptr || o.m_pano.bytes != nullptr) {
        CNaviUtility::ReleasePanoImage(m_pano);
        m_pano = _NE_PanoramaImage_t{};
        if (o.m_pano.bytes != nullptr && o.m_pano.length != 0) CNaviUtility::ClonePanoImage(o.m_pano, m_pano);
    }
    if (m_polyPOIs.GetSize() != 0 || o.m_polyPOIs.GetSize() != 0) m_polyPOIs.Copy(o.m_polyPOIs);
    return *this;
}

CRGGuidePoint::~CRGGuidePoint() { CNaviUtility::ReleasePanoImage(m_pano); }

void CRGGuidePoint::Reset() {
    m_valid = 0;
    m_route = nullptr;
    ClearPart<0>(m_info);
    ClearPartIf<1>(m_info, m_filled);
    ClearPartIf<2>(m_info, m_filled);
    ClearPartIf<3>(m_info, m_filled);
    ClearPartIf<4>(m_info, m_filled);
    ClearPartIf<5>(m_info, m_filled);
    m_filled = 0;
    m_useFCross = 0;
    m_passed = 0;
    m_panoStatus = 0;
    CNaviUtility::ReleasePanoImage(m_pano);
    m_pano = _NE_PanoramaImage_t{};
    m_polyPOIs.RemoveAll();
}

void CRGGuidePoint::SetGPInfo(const CRoute* route, const _RG_GP_Info_t& info) {
    m_route = route;
    m_info = info;
    m_filled = FilledParts(info);
    m_valid = 1;
}

unsigned CRGGuidePoint::IsRequestGP(unsigned kind) const {
    switch (kind) {
        case RG_GP_Cross:
        case RG_GP_Start:
        case RG_GP_Dest:
        case RG_GP_Construction:
        case RG_GP_CrossFront:
            return m_info.kind & kind;
        default:
            return 0;
    }
}

int CRGGuidePoint::HasTraffic() const {
    return CNaviUtility::IsWalkKind(static_cast<_RP_Walk_Kind_Enum>(m_info.cross.walkKind));
}

void CRGGuidePoint::SetPanoImage(_NE_PanoramaImage_t& image) {
    CNaviUtility::ReleasePanoImage(m_pano);
    m_pano = image;
    image = _NE_PanoramaImage_t{};
    m_panoStatus = 2;
}

void CRGGuidePoint::GetPanoImage(_NE_PanoramaImage_t& image) const { CNaviUtility::ClonePanoImage(m_pano, image); }

int CRGGuidePoint::DestIsIndoorDoor() const {
    return m_route != nullptr && m_route->IsValid() ? m_route->DestIsIndoorDoor() : 0;
}

int CRGGuidePoint::StartIsIndoorDoor() const {
    return m_route != nullptr && m_route->IsValid() ? m_route->StartIsIndoorDoor() : 0;
}

int CRGGuidePoint::GetInLink(const CRPLink** out) const {
    if (m_route == nullptr || !m_route->IsValid()) return 9;
    return m_route->GetLinkByID(m_info.inLink, out) == 1 ? 1 : 9;
}

int CRGGuidePoint::GetOutLinkByIdx(unsigned i, const CRPLink** out) const {
    if (m_route == nullptr || !m_route->IsValid()) return 9;
    if (i == 0) return m_route->GetLinkByID(m_info.outLink, out) == 1 ? 1 : 9;
    if (!m_route->RouteLinkIDIsValid(m_info.outLink)) return 9;
    _Route_LinkID_t id = m_info.outLink;
    for (unsigned k = 0; k < i; ++k) {
        if (m_route->RouteLinkIDAdd1(id) != 1) return 2;
    }
    return m_route->GetLinkByID(id, out) == 1 ? 1 : 2;
}

int CRGGuidePoint::GetLastOutLink(const CRPLink** out) const {
    if (m_info.outLinkCount <= 0) {
        if (out) *out = nullptr;
        return 2;
    }
    return GetOutLinkByIdx(static_cast<unsigned>(m_info.outLinkCount - 1), out);
}

int CRGGuidePoint::GetOutLinkWidth(float& width) const {
    const CRPLink* link = nullptr;
    if (GetLastOutLink(&link) != 1 || link == nullptr) return 0;
    width = link->GetWidth();
    return 1;
}

// --- CRGGPHandler ----------------------------------------------------------

CRGGPHandler* CRGGPHandler::SetInfo(const CRoute* route, const _RG_GP_Config_t* config) {
    m_route = route;
    m_config = config;
    return this;
}

const CRouteStep* CRGGPHandler::StepAt(int leg, int step) const {
    if (m_route == nullptr || leg < 0 || leg >= m_route->GetLegSize()) return nullptr;
    const CRouteLeg* l = (*m_route)[leg];
    if (l == nullptr || step < 0 || step >= l->GetStepSize()) return nullptr;
    return l->GetStep(static_cast<unsigned>(step));
}

int CRGGPHandler::GetNextRoutePos(_Route_GuideID_t& id) const {
    if (m_route == nullptr || !m_route->IsValid()) return 2;
    if (id.stepIdx == -1) {
        id.legIdx = 0;
        id.stepIdx = 0;
        id.guideIdx = 0;
    } else {
        const CRouteStep* step = StepAt(id.legIdx, id.stepIdx);
        if (step == nullptr) return 2;
        if (id.guideIdx >= step->GetGuideSize() - 1) {
            id.guideIdx = 0;
            if (id.stepIdx + 1 < (*m_route)[id.legIdx]->GetStepSize()) {
                ++id.stepIdx;
            } else if (id.legIdx + 1 < m_route->GetLegSize()) {
                ++id.legIdx;
                id.stepIdx = 0;
            } else {
                id.guideIdx = step->GetGuideSize() - 1;
                return 5;
            }
        } else {
            ++id.guideIdx;
        }
    }
    const CRouteStep* now = StepAt(id.legIdx, id.stepIdx);
    if (now == nullptr) return 2;
    id.hasCloudGuide = now->HasCloudGuideInfo();
    int lastLeg = m_route->GetLegSize() - 1;
    bool last = id.legIdx == lastLeg && id.stepIdx == (*m_route)[lastLeg]->GetStepSize() - 1 &&
                id.guideIdx >= now->GetGuideSize() - 1;
    return last ? 6 : 1;
}

int CRGGPHandler::GetPreRoutePos(_Route_GuideID_t& id) const {
    if (m_route == nullptr || !m_route->IsValid()) return 2;
    if (StepAt(id.legIdx, id.stepIdx) == nullptr) return 2;
    if (id.guideIdx > 0) {
        --id.guideIdx;
    } else if (id.stepIdx > 0) {
        --id.stepIdx;
        id.guideIdx = StepAt(id.legIdx, id.stepIdx)->GetGuideSize() - 1;
    } else if (id.legIdx > 0) {
        --id.legIdx;
        id.stepIdx = (*m_route)[id.legIdx]->GetStepSize() - 1;
        const CRouteStep* s = StepAt(id.legIdx, id.stepIdx);
        if (s == nullptr) return 2;
        id.guideIdx = s->GetGuideSize() - 1;
    } else {
        return 5;
    }
    if (id.guideIdx < 0) id.guideIdx = 0;
    id.hasCloudGuide = StepAt(id.legIdx, id.stepIdx)->HasCloudGuideInfo();
    return id.legIdx == 0 && id.stepIdx == 0 && id.guideIdx == 0 ? 6 : 1;
}

int CRGGPHandler::BuildGP(const _Route_GuideID_t& id, CRGGuidePoint& point) const {
    if (m_route == nullptr || !m_route->IsValid() || !m_route->RouteGuideIDIsValid(id)) return 2;
    const CRouteStep* step = StepAt(id.legIdx, id.stepIdx);
    const CGuideInfo* g = step ? step->GetGuideInfoByIdx(static_cast<unsigned>(id.guideIdx)) : nullptr;
    if (g == nullptr) return 2;
    _RG_GP_Info_t info{};
    info.id = id;
    BuildGP_Cross(id, *g, info);
    BuildGP_Waypoint(id, *g, info);
    BuildGP_Dest(id, *g, info);
    BuildGP_Construction(id, *g, info);
    if (info.kind != 0) {
        BuildGP_RelationLinkAndPos(id, *g, info);
        point.SetGPInfo(m_route, info);
    }
    return 1;
}

void CRGGPHandler::BuildGP_Cross(const _Route_GuideID_t& id, const CGuideInfo& g, _RG_GP_Info_t& info) const {
    const _RP_GuideInfo_t& r = g.GetGuideInfo();
    const CRouteStep* step = StepAt(id.legIdx, id.stepIdx);
    if (step == nullptr || r.linkIdx < 0 || step->GetLink(static_cast<unsigned>(r.linkIdx)) == nullptr) return;
    const CRouteStep* next = StepAt(id.legIdx, id.stepIdx + 1);
    if (next == nullptr) next = StepAt(id.legIdx + 1, 0);
    const CRPLink* nextFirst = next ? next->GetLink(0) : nullptr;
    int addDist = static_cast<int>(g.GetAddDist());
    if (nextFirst != nullptr && (r.kind & kGuideManeuver) && Requested(RG_GP_Cross)) {
        info.addDist = addDist;
        if (g.GetAddDist() > 10.0) info.kind |= RG_GP_Cross;
        info.length = static_cast<int>(r.turnPointDist);
        info.cross.turnKind = r.turnKind;
        info.cross.walkKind = r.walkKind;
        info.cross.further[0] = r.stepAttr;
        info.cross.further[1] = r.isRing;
        info.cross.fCrossNumToTurn = r.fcrossNum;
        info.cross.fCrossDistToTurn = r.fcrossDist;
        info.cross.nextStepRoadWidth = nextFirst->GetRoadWidth();
        info.cross.nextStepRoadLevel = nextFirst->GetRoadLevel();
    }
    if (r.kind & kGuideCrossAhead) {
        info.kind |= RG_GP_CrossFront;
        info.addDist = addDist;
        info.length = static_cast<int>(r.turnPointDist);
    }
}

void CRGGPHandler::BuildGP_Waypoint(const _Route_GuideID_t& id, const CGuideInfo& g, _RG_GP_Info_t& info) const {
    const CRouteLeg* leg = (*m_route)[id.legIdx];
    const CRouteStep* step = StepAt(id.legIdx, id.stepIdx);
    if (leg == nullptr || step == nullptr || id.legIdx >= m_route->GetLegSize() - 1) return;
    if (id.stepIdx != leg->GetStepSize() - 1 || id.guideIdx != step->GetGuideSize() - 1) return;
    const _RP_GuideInfo_t& r = g.GetGuideInfo();
    info.kind |= RG_GP_Waypoint;
    info.addDist = static_cast<int>(g.GetAddDist());
    info.length = static_cast<int>(r.turnPointDist);
    info.waypoint.word = r.destDir;
    CopyName(info.waypoint.name, r.endName);
}

void CRGGPHandler::BuildGP_Dest(const _Route_GuideID_t& id, const CGuideInfo& g, _RG_GP_Info_t& info) const {
    int lastLeg = m_route->GetLegSize() - 1;
    const CRouteStep* step = StepAt(id.legIdx, id.stepIdx);
    if (step == nullptr || id.legIdx != lastLeg || !Requested(RG_GP_Dest)) return;
    if (id.stepIdx != (*m_route)[lastLeg]->GetStepSize() - 1 || id.guideIdx != step->GetGuideSize() - 1) return;
    const _RP_GuideInfo_t& r = g.GetGuideInfo();
    info.kind |= RG_GP_Dest;
    info.addDist = static_cast<int>(g.GetAddDist());
    info.length = static_cast<int>(r.turnPointDist);
    info.dest.word = r.destDir;
    info.dest.further = r.destAttr;
    CopyName(info.dest.destName, r.endName);
    _Route_ShapeID_t sid{};
    _NE_Pos_t last{};
    if (m_route->GetLastShape(sid, last) == 1) {
        info.dest.arriveDir = static_cast<int>(CGeoMath::Geo_VectorAngle(last, m_route->GetEndNode().pos));
    }
    if (step->GetLinkCount() > 0) {
        CVString name;
        step->GetLink(static_cast<unsigned>(step->GetLinkCount() - 1))->GetName(name);
        CopyName(info.dest.lastLinkName, name);
    }
}

void CRGGPHandler::BuildGP_Construction(const _Route_GuideID_t& id, const CGuideInfo& g,
                                        _RG_GP_Info_t& info) const {
    const _RP_GuideInfo_t& r = g.GetGuideInfo();
    if (!(r.kind & kGuideConstruction) || !Requested(RG_GP_Construction)) return;
    info.kind |= RG_GP_Construction;
    info.addDist = static_cast<int>(g.GetAddDist());
    info.length = 0;
    for (int i = 0; i < 4; ++i) info.construction.words[i] = r.poi.extra[i];
    info.construction.further[0] = static_cast<int>(r.poi.projDist);
    info.construction.further[1] = r.poi.value;
    CopyChars(info.construction.panoId, sizeof info.construction.panoId, r.poi.detail, sizeof r.poi.detail);
    info.construction.panoHeading = r.poi.detailX;
    info.construction.panoPitch = r.poi.detailY;
    CopyName(info.construction.name, r.poi.name);
    const CRouteStep* step = StepAt(id.legIdx, id.stepIdx);
    if (step != nullptr && r.poi.linkIdx >= 0 && r.poi.linkIdx < step->GetLinkCount()) {
        const CRPLink* link = step->GetLink(static_cast<unsigned>(r.poi.linkIdx));
        if (link != nullptr) info.construction.addDist = static_cast<int>(link->GetAddDist() + r.poi.linkOffset);
    }
}

void CRGGPHandler::BuildGP_RelationLinkAndPos(const _Route_GuideID_t& id, const CGuideInfo& g,
                                              _RG_GP_Info_t& info) const {
    const _RP_GuideInfo_t& r = g.GetGuideInfo();
    bool landmark = (r.kind & kGuideConstruction) != 0;
    _Route_LinkID_t in{0, 0, id.legIdx, id.stepIdx, landmark ? r.poi.linkIdx : r.linkIdx, 0};
    in.isLast = m_route->RouteLinkIDIsLast(in);
    info.inLink = in;
    if (!in.isLast) {
        info.outLinkCount = r.turnPointLinkCount + 1;
        _Route_LinkID_t out = in;
        m_route->RouteLinkIDAdd1(out);
        out.isLast = 0;
        info.outLink = out;
    }
    const CRPLink* link = nullptr;
    if (m_route->GetLinkByID(in, &link) != 1 || link == nullptr) return;
    if (landmark) {
        info.pos = r.poi.pos;
    } else if (link->GetShapePointCnt() > 0) {
        link->GetShapePointByIdx(static_cast<unsigned>(link->GetShapePointCnt() - 1), info.pos);
    }
}

int CRGGPHandler::GetNextGP(CRGGuidePoint& point) const {
    _Route_GuideID_t id{};
    point.GetID(id);
    point.Reset();
    for (;;) {
        int r = GetNextRoutePos(id);
        if (r != 1 && r != 6) return 2;
        BuildGP(id, point);
        if (point.IsValid()) return r;
        if (r == 6) return 6;
    }
}

int CRGGPHandler::GetPreGP(CRGGuidePoint& point) const {
    _Route_GuideID_t id{};
    point.GetID(id);
    point.Reset();
    for (;;) {
        int r = GetPreRoutePos(id);
        if (r != 1 && r != 6) return 2;
        BuildGP(id, point);
        if (point.IsValid()) return r;
        if (r == 6) return 2;
    }
}

int CRGGPHandler::BuildIndoorGP(const _Route_GuideID_t& id, CRGGuidePoint& point) const {
    if (m_route == nullptr) return 2;
    _RG_GP_Info_t info{};
    info.id = id;
    BuildIndoorCrossGP(id, info);
    if (info.kind != 0) point.SetGPInfo(m_route, info);
    return 1;
}

void CRGGPHandler::BuildIndoorCrossGP(const _Route_GuideID_t& id, _RG_GP_Info_t& info) const {
    const CIndoorRoute* indoor = m_route->GetIndoorRoute(id.routeIdx);
    const CIndoorLeg* leg = indoor ? indoor->GetLeg(id.legIdx) : nullptr;
    const CIndoorStep* step = leg ? leg->GetStep(id.stepIdx) : nullptr;
    if (step == nullptr) return;
    info.kind |= RG_GP_Indoor;
    info.addDist = static_cast<int>(step->GetAddDist() + step->GetDistance());
    info.length = 0;
    step->GetLastPoint(info.pos);
    info.indoor.poiType = 0;
    step->GetFloorId(info.indoor.floorId, sizeof info.indoor.floorId);
    step->GetBuildingId(info.indoor.buildingId, sizeof info.indoor.buildingId);
    CIndoorStep* mutableStep = const_cast<CIndoorStep*>(step);
    if (mutableStep->GetIndoorAllPoi().GetSize() > 0) {
        const CIndoorPoi& poi = mutableStep->GetIndoorAllPoi()[0];
        info.indoor.poiType = poi.GetType();
        poi.GetLocation(info.pos);
    }
    if (id.isRouteEnd) {
        info.kind |= RG_GP_Dest;
        m_route->GetIndoorLastShape(static_cast<unsigned>(id.routeIdx), info.pos);
    }
}

// --- CRGGuidePoints --------------------------------------------------------

CRGGuidePoints::CRGGuidePoints()
    : m_builder(NNew<CRGGPHandler>(1, __FILE__, __LINE__)), m_list(NNew<CRGGuidePointList>(1, __FILE__, __LINE__)) {
    Reset();
}

CRGGuidePoints::~CRGGuidePoints() {
    Reset();
    NDelete(m_builder);
    NDelete(m_list);
}

void CRGGuidePoints::Reset() {
    m_route = nullptr;
    m_allBuilt = 0;
    m_facePoiSettled = 0;
    m_vehicleAddDist = 0;
    m_startInfo = _RG_GP_Start_Info_t{};
    m_startFix = StartFix{};
    if (m_list) m_list->RemoveAll();
    m_idsRiseUpTo = 0;
    m_distsRiseUpTo = 0;
    m_atHint = -1;
    for (int& at : m_foundAt) at = -1;
    m_pushCycle.RemoveAll();
    for (int i = 0; i < m_indoor.GetSize(); ++i) NDelete(m_indoor[i]);
    m_indoor.RemoveAll();
}

unsigned CRGGuidePoints::ISRequestGP(_RG_GP_Kind_t request, const CRGGuidePoint& point) {
    const unsigned requestable = RG_GP_Cross | RG_GP_Start | RG_GP_Dest | RG_GP_Construction | RG_GP_CrossFront;
    return point.GetKind() & request & requestable;
}

int CRGGuidePoints::Build(const _RG_GP_Config_t* config, const CRoute* route, _RG_GP_RemoveMode_Enum removeMode) {
    Reset();
    if (config == nullptr || route == nullptr || m_builder == nullptr || m_list == nullptr) return 2;
    m_route = route;
    m_config = *config;
    m_noLimit = removeMode != RG_GP_RemoveMode_Limit ? 1 : 0;
    m_builder->SetInfo(route, &m_config);
    // Room for a point per guide information (and the start and the end) in
    // one block rather than copying the list as it grows.
    const int kMostReserved = 4096;
    int room = route->GetGuideInfoCount() + 2;
    if (!m_noLimit && m_config.maxCount > 0) room = std::min(room, m_config.maxCount + 1);
    m_list->GrowBy(std::max(1, std::min(room, kMostReserved)));
    BuildStartGuidePoint();
    BuildPushCycleGuidePoint();
    int r = BufferGP(m_builder, m_config.maxCount);
    if (r == 5 || r == 6) m_allBuilt = 1;
    if (route->GetIndoorCount() > 0 && m_indoorSupport) {
        if (BuildIndoorAllGP(m_builder) == 3) return 3;
    }
    return 1;
}

void CRGGuidePoints::BuildStartGuidePoint() {
    m_startInfo = _RG_GP_Start_Info_t{};
    _RG_GP_Info_t info{};
    info.id = _Route_GuideID_t{0, 0, 0, -1, 0, 0, 0};
    info.kind = RG_GP_Start;
    info.inLink = _Route_LinkID_t{0, 0, -1, -1, -1, 0};
    info.outLink = _Route_LinkID_t{0, 0, 0, 0, 0, 0};
    info.outLinkCount = 1;
    _Route_ShapeID_t sid{};
    m_route->GetFirstShape(sid, info.pos);
    _RG_GP_Start_Info_t& s = info.start;
    s.startNode = m_route->GetStartNode().pos;
    s.projDist = static_cast<int>(m_route->GetOriginalToRouteStartDist());
    CopyName(s.startName, m_route->GetStartNode().name);
    const CRouteStep* step = nullptr;
    _Route_StepID_t stepId{0, 0, info.outLink.legIdx, info.outLink.stepIdx, 0};
    if (m_route->GetStepByID(stepId, &step) == 1 && step != nullptr) {
        const CGuideInfo* face = step->GetFirstFacePoiGuideInfo();
        if (face != nullptr) {
            const _RP_POI_t& poi = face->GetGuideInfo().poi;
            info.kind |= RG_GP_FacePoi;
            CopyName(s.facePoiName, poi.name);
            s.facePoiWords[0] = poi.linkIdx;
            s.facePoiWords[1] = poi.linkOffset;
            s.facePoiWords[2] = static_cast<int>(poi.projDist);
            s.facePoiWords[3] = poi.value;
            for (int i = 0; i < 4; ++i) s.facePoiWords[4 + i] = poi.extra[i];
            s.facePoiAddDist = static_cast<int>(face->GetAddDist());
        }
    }
    const CRPLink* link = nullptr;
    if (m_route->GetLinkByID(info.outLink, &link) != 1 || link == nullptr) return;
    CVString road;
    link->GetName(road);
    CopyName(s.roadName, road);
    int n = link->GetShapePointCnt();
    if (n > 0) {
        CVArray<_NE_Pos_t> pts;
        pts.SetSize(n);
        if (pts.GetSize() == n) {  // else out of memory: the direction stays 0
            for (int i = 0; i < n; ++i) link->GetShapePointByIdx(static_cast<unsigned>(i), pts[i]);
            s.startDir = CGeoMath::Geo_GetLinkAngle(LinkAngle_Forward, 100, 10, n, &pts[0]);
        }
    }
    m_startInfo = s;
    CRGGuidePoint gp;
    gp.SetGPInfo(m_route, info);
    m_facePoiSettled = 0;
    m_list->PushBack(gp);
}

void CRGGuidePoints::BuildPushCycleGuidePoint() {
    CVArray<CGuideInfo> guides;
    m_route->GetPushCycleGuideInfo(guides);
    for (int i = 0; i < guides.GetSize(); ++i) {
        _RG_GP_Info_t info{};
        info.addDist = static_cast<int>(guides[i].GetAddDist());
        unsigned flags = guides[i].GetGuideInfo().kind;
        info.kind = 0;
        if (flags & kGuidePushCycleStart) {
            info.kind = RG_GP_PushCycleStart;
        } else if (flags & kGuidePushCycleEnd) {
            info.kind = RG_GP_PushCycleEnd;
        }
        CRGGuidePoint gp;
        gp.SetGPInfo(m_route, info);
        m_pushCycle.PushBack(gp);
    }
}

int CRGGuidePoints::BufferGP(CRGGPHandler* builder, int count) {
    if (builder == nullptr || m_list == nullptr) return 4;
    if (!m_noLimit && m_list->GetCount() >= m_config.maxCount) return 10;
    m_facePoiSettled = 0;
    int result = 0;
    // The builder goes on from the id of the last point listed: only the id
    // is set, the one point built into is kept from pass to pass.
    CRGGuidePoint next;
    for (int pass = 0; pass < count; ++pass) {
        const int listed = m_list->GetCount();
        SettleStartDist(listed - 1);
        next.SetID(listed > 0 ? (*m_list)[listed - 1].GetGPInfo()->id : _Route_GuideID_t{});
        result = builder->GetNextGP(next);
        if (result != 1 && result != 6) return result;
        if (!m_noLimit && m_list->GetCount() >= m_config.maxCount) return result;
        if (!next.IsValid()) {
            if (result == 6) return 6;
            continue;
        }
        CRGGuidePoint* last = m_list->GetCount() > 0 ? &(*m_list)[m_list->GetCount() - 1] : nullptr;
        if (last != nullptr && (last->IsCross() || last->IsStart()) && next.IsConstruction() &&
            next.GetAddDist() - last->GetAddDist() - last->GetLength() <
                (m_rgConfig ? m_rgConfig->m_landmarkMergeDist : 150)) {
            _RG_GP_Info_t& li = last->GetGPInfoRef();
            li.id = next.GetGPInfo()->id;
            li.kind |= RG_GP_Construction;
            li.construction = next.GetGPInfo()->construction;
        } else if (!m_list->PushBack(next)) {
            return 3;
        }
        if (result == 6) return 6;
    }
    return result;
}

int CRGGuidePoints::BuildIndoorAllGP(CRGGPHandler* builder) {
    if (builder == nullptr || m_route == nullptr) return 4;
    for (int r = 0; r < m_route->GetIndoorCount(); ++r) {
        CRGGuidePointList* list = NNew<CRGGuidePointList>(1, __FILE__, __LINE__);
        if (list == nullptr) return 3;
        if (m_indoor.Add(list) < 0) {
            NDelete(list);
            return 3;
        }
        const CIndoorRoute* indoor = m_route->GetIndoorRoute(r);
        _RG_GP_Info_t start{};
        start.id = _Route_GuideID_t{1, r, 0, -1, 0, 0, 0};
        start.kind = RG_GP_Start | RG_GP_Indoor;
        start.inLink = _Route_LinkID_t{0, 0, -1, -1, -1, 0};
        start.outLinkCount = 1;
        m_route->GetIndoorFirstShape(static_cast<unsigned>(r), start.pos);
        if (indoor != nullptr) {
            const CIndoorStep* first = indoor->GetStepById(_Route_StepID_t{1, r, 0, 0, 0});
            if (first != nullptr) first->GetFloorId(start.indoor.floorId, sizeof start.indoor.floorId);
        }
        CRGGuidePoint sp;
        sp.SetGPInfo(m_route, start);
        if (!list->PushBack(sp)) return 3;
        if (indoor == nullptr) continue;
        for (int l = 0; l < indoor->GetLegSize(); ++l) {
            const CIndoorLeg* leg = indoor->GetLeg(l);
            for (int s = 0; leg != nullptr && s < leg->GetStepSize(); ++s) {
                _Route_StepID_t sid{};
                leg->GetStep(s)->GetStepIDEx(sid);
                _Route_GuideID_t gid{sid.routeKind, sid.routeIdx, sid.legIdx, sid.stepIdx, 0, sid.isLast, 0};
                CRGGuidePoint gp;
                builder->BuildIndoorGP(gid, gp);
                if (!list->PushBack(gp)) return 3;
            }
        }
    }
    return 1;
}

int CRGGuidePoints::PolyPoiGuidePointForSimpleMapAction() {
    if (m_list == nullptr) return 6;
    CVArray<CRGGuidePoint*> run;
    for (int i = 0; i + 1 < m_list->GetCount(); ++i) {
        CRGGuidePoint& gp = (*m_list)[i];
        if (gp.IsConstruction()) {
            run.Add(&gp);
        } else if (run.GetSize() > 0) {
            gp.SetPolyPOIArray(run);
            run.RemoveAll();
        }
    }
    return 6;
}

namespace {

// Ids in route order: field by field, the first that differs decides.
bool IdBefore(const _Route_GuideID_t& a, const _Route_GuideID_t& b) {
    if (a.routeKind != b.routeKind) return a.routeKind < b.routeKind;
    if (a.routeIdx != b.routeIdx) return a.routeIdx < b.routeIdx;
    if (a.legIdx != b.legIdx) return a.legIdx < b.legIdx;
    if (a.stepIdx != b.stepIdx) return a.stepIdx < b.stepIdx;
    if (a.guideIdx != b.guideIdx) return a.guideIdx < b.guideIdx;
    if (a.isRouteEnd != b.isRouteEnd) return a.isRouteEnd < b.isRouteEnd;
    return a.hasCloudGuide < b.hasCloudGuide;
}

}  // namespace

int CRGGuidePoints::IndexOf(const _Route_GuideID_t& id) const {
    if (m_list == nullptr) return -1;
    const int n = m_list->GetCount();
    // The list only grows at its end (or is emptied): the leading points
    // whose ids rise strictly are searched by halves, the rest in turn.
    if (m_idsRiseUpTo > n) m_idsRiseUpTo = 0;
    while (m_idsRiseUpTo < n && (m_idsRiseUpTo == 0 || IdBefore((*m_list)[m_idsRiseUpTo - 1].GetGPInfo()->id,
                                                                (*m_list)[m_idsRiseUpTo].GetGPInfo()->id))) {
        ++m_idsRiseUpTo;
    }
    // Ids in the rising run are unique: a point found lately that holds the
    // id is the one the search by halves would give.
    for (int at : m_foundAt) {
        if (at >= 0 && at < m_idsRiseUpTo && (*m_list)[at].GetGPInfo()->id == id) return at;
    }
    int lo = 0, hi = m_idsRiseUpTo;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (IdBefore((*m_list)[mid].GetGPInfo()->id, id)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo < m_idsRiseUpTo && (*m_list)[lo].GetGPInfo()->id == id) return lo;
    for (int i = m_idsRiseUpTo; i < n; ++i) {
        if ((*m_list)[i].GetGPInfo()->id == id) return i;
    }
    return -1;
}

int CRGGuidePoints::FindFrom(const _RG_GP_Kind_t* kinds, int from, int minDist, CRGGuidePoint& out) {
    for (;;) {
        int n = m_list->GetCount();
        for (int i = from; i < n; ++i) {
            const CRGGuidePoint& gp = (*m_list)[i];
            if (!ISRequestGP(*kinds, gp) || gp.GetAddDist() < minDist) continue;
            SettleStartDist(i);
            out = gp;
            m_foundAt[m_foundNext++ % 3] = i;
            if (i < n - 1) return 1;
            if (m_allBuilt) return 6;
            // Found at the last point while building goes on: build one more.
            int r = BufferGP(m_builder, 1);
            if (r == 5 || r == 6) m_allBuilt = 1;
            return 1;
        }
        if (m_allBuilt) return 5;
        int r = BufferGP(m_builder, 1);
        if (r == 5 || r == 6) m_allBuilt = 1;
        if (r != 1 && r != 6) m_allBuilt = 1;
        return 7;
    }
}

int CRGGuidePoints::GetFirstGuidePoint(const _RG_GP_Kind_t* kinds, CRGGuidePoint& out) {
    if (kinds == nullptr || *kinds == 0 || m_list == nullptr) return 4;
    return FindFrom(kinds, 0, INT32_MIN, out);
}

int CRGGuidePoints::GetGuidePointFrontVehicle(const _RG_GP_Kind_t* kinds, CRGGuidePoint& out) {
    if (kinds == nullptr || *kinds == 0 || m_list == nullptr) return 4;
    return FindFrom(kinds, 0, m_vehicleAddDist, out);
}

int CRGGuidePoints::GetNextGuidePoint(const _RG_GP_Kind_t* kinds, const _Route_GuideID_t& after,
                                      CRGGuidePoint& out) {
    if (kinds == nullptr || *kinds == 0 || m_list == nullptr) return 4;
    int at = IndexOf(after);
    if (at < 0) return 8;
    if (at == m_list->GetCount() - 1 && !m_allBuilt && !m_noLimit && m_list->GetCount() >= m_config.maxCount)
        return 10;
    return FindFrom(kinds, at + 1, INT32_MIN, out);
}

int CRGGuidePoints::GetPreGuidePoint(const _RG_GP_Kind_t* kinds, const _Route_GuideID_t& before,
                                     CRGGuidePoint& out) const {
    if (kinds == nullptr || *kinds == 0 || m_list == nullptr) return 4;
    int at = IndexOf(before);
    if (at < 0) return 8;
    for (int i = at - 1; i >= 0; --i) {
        if (!ISRequestGP(*kinds, (*m_list)[i])) continue;
        SettleStartDist(i);
        out = (*m_list)[i];
        return i == 0 ? 6 : 1;
    }
    return 9;
}

int CRGGuidePoints::GetGuidePointbyID(const _Route_GuideID_t& id, CRGGuidePoint& out) const {
    int at = IndexOf(id);
    if (at < 0) return 7;
    SettleStartDist(at);
    out = (*m_list)[at];
    return 1;
}

bool CRGGuidePoints::DistsRise() const {
    const int n = m_list != nullptr ? m_list->GetCount() : 0;
    if (m_distsRiseUpTo > n) m_distsRiseUpTo = 0;
    while (m_distsRiseUpTo < n && (m_distsRiseUpTo == 0 || (*m_list)[m_distsRiseUpTo - 1].GetAddDist() <=
                                                               (*m_list)[m_distsRiseUpTo].GetAddDist())) {
        ++m_distsRiseUpTo;
    }
    return m_distsRiseUpTo == n;
}

const CRGGuidePoint* CRGGuidePoints::GuidePointAtAddDist(unsigned dist) const {
    if (m_list == nullptr) return nullptr;
    const int d = static_cast<int>(dist);
    const int n = m_list->GetCount();
    // The signs of a fix mostly ask for the point found last; in a list in
    // distance order it answers when it is the first at dist, as the
    // halving below would find it.
    const int h = m_atHint;
    if (h >= 0 && h < n && (*m_list)[h].GetAddDist() == d && (h == 0 || (*m_list)[h - 1].GetAddDist() < d) &&
        DistsRise()) {
        SettleStartDist(h);
        return &(*m_list)[h];
    }
    // Points lie in route order: the first at dist is found by halving;
    // a miss is confirmed by the full walk.
    int lo = 0, hi = n;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if ((*m_list)[mid].GetAddDist() < static_cast<int>(dist))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < m_list->GetCount() && (*m_list)[lo].GetAddDist() == static_cast<int>(dist) &&
        (lo == 0 || (*m_list)[lo - 1].GetAddDist() < static_cast<int>(dist))) {
        SettleStartDist(lo);
        m_atHint = lo;
        return &(*m_list)[lo];
    }
    for (int i = 0; i < m_list->GetCount(); ++i) {
        if ((*m_list)[i].GetAddDist() != static_cast<int>(dist)) continue;
        SettleStartDist(i);
        return &(*m_list)[i];
    }
    return nullptr;
}

int CRGGuidePoints::GetGuidePointByAddDist(unsigned dist, CRGGuidePoint& out) const {
    const CRGGuidePoint* gp = GuidePointAtAddDist(dist);
    if (gp == nullptr) return 9;
    out = *gp;
    return 1;
}

int CRGGuidePoints::SetPassedGPByAddDist(unsigned dist) {
    for (int i = 0; m_list && i < m_list->GetCount(); ++i) {
        if ((*m_list)[i].GetAddDist() == static_cast<int>(dist)) {
            (*m_list)[i].SetPassedGP(1);
            return 1;
        }
    }
    return 9;
}

int CRGGuidePoints::GetGuidePointByDist(const _RG_GP_Kind_t* kinds, const _RG_GP_FetchDist_t& fetch,
                                        CVArray<CRGGuidePoint>& out) const {
    if (kinds == nullptr || *kinds == 0 || m_list == nullptr) return 4;
    long long lo = fetch.start, hi = static_cast<long long>(fetch.start) + fetch.length;
    const int n = m_list->GetCount();
    // Points in distance order (the list only grows at its end): those
    // past lo start where halving finds them.
    int first = 0;
    if (DistsRise()) {
        int hiIdx = n;
        while (first < hiIdx) {
            const int mid = first + (hiIdx - first) / 2;
            if ((*m_list)[mid].GetAddDist() <= lo) {
                first = mid + 1;
            } else {
                hiIdx = mid;
            }
        }
    }
    for (int i = first; i < n; ++i) {
        const CRGGuidePoint& gp = (*m_list)[i];
        if (m_distsRiseUpTo == n && gp.GetAddDist() >= hi) break;
        if (!ISRequestGP(*kinds, gp) || gp.GetAddDist() <= lo || gp.GetAddDist() >= hi) continue;
        SettleStartDist(i);
        out.Add(gp);
    }
    return out.GetSize() > 0 ? 1 : 9;
}

int CRGGuidePoints::GetFirstUnpassedGuidePointByDist(unsigned dist, CRGGuidePoint& out) const {
    if (dist == 0 || m_list == nullptr) return 0;
    long long limit = static_cast<long long>(m_vehicleAddDist) + dist;
    for (int i = 0; i < m_list->GetCount(); ++i) {
        const CRGGuidePoint& gp = (*m_list)[i];
        if (!gp.IsPassed() && gp.GetAddDist() < limit) {
            SettleStartDist(i);
            out = gp;
            return 1;
        }
    }
    return 0;
}

int CRGGuidePoints::GetDestGuidePoint(CRGGuidePoint& out) const {
    if (m_list == nullptr || m_list->GetCount() == 0) return 4;
    SettleStartDist(m_list->GetCount() - 1);
    out = (*m_list)[m_list->GetCount() - 1];
    return out.IsDest() ? 1 : 2;
}

int CRGGuidePoints::GetPushCycleGuidePoint(int i, CRGGuidePoint& out) const {
    if (i < 0 || i >= m_pushCycle.GetCount()) return 2;
    out = m_pushCycle[i];
    return 1;
}

unsigned CRGGuidePoints::GetIndoorGPCount(unsigned route) const {
    if (route >= static_cast<unsigned>(m_indoor.GetSize())) return 0;
    return static_cast<unsigned>(m_indoor[static_cast<int>(route)]->GetCount());
}

int CRGGuidePoints::GetIndoorGP(unsigned route, unsigned i, CRGGuidePoint& out) const {
    if (i >= GetIndoorGPCount(route)) return 4;
    out = (*m_indoor[static_cast<int>(route)])[static_cast<int>(i)];
    return 1;
}

int CRGGuidePoints::GetStartFacePoiInfo(_RG_GP_Start_Info_t& out) const {
    for (int i = 0; m_list && i < m_list->GetCount(); ++i) {
        const CRGGuidePoint& gp = (*m_list)[i];
        if (gp.IsStart() && gp.IsFacePoi()) {
            SettleStartDist(i);
            out = *gp.GetStartInfo();
            return 1;
        }
    }
    return 2;
}

int CRGGuidePoints::JudgeStartFacePoiPassed(int dist, _RG_GP_Start_Info_t& out) {
    // Points are only ever marked passed, never unmarked: once none is left
    // to pass, only a grown list can hold one.
    if (m_facePoiSettled) return 0;
    bool waiting = false;
    for (int i = 0; m_list && i < m_list->GetCount(); ++i) {
        CRGGuidePoint& gp = (*m_list)[i];
        if (!gp.IsStart() || !gp.IsFacePoi() || gp.IsPassed()) continue;
        if (gp.GetStartInfo()->facePoiAddDist < dist) {
            SettleStartDist(i);
            out = *gp.GetStartInfo();
            gp.SetPassedGP(1);
            return 1;
        }
        waiting = true;
    }
    if (!waiting) m_facePoiSettled = 1;
    return 0;
}

int CRGGuidePoints::GetJPRoadName(const _RG_JourneyProgress_t* jp, CVString& name) const {
    if (jp == nullptr || m_route == nullptr || !m_route->IsValid()) return 2;
    _Route_LinkID_t id{0, 0, jp->matchShape.legIdx, jp->matchShape.stepIdx, jp->matchShape.linkIdx, 0};
    if (!m_route->RouteLinkIDIsValid(id)) return 2;
    const CRPLink* link = nullptr;
    if (m_route->GetLinkByID(id, &link) != 1 || link == nullptr) return 2;
    link->GetName(name);
    return 1;
}

int CRGGuidePoints::CalcRouteStartNodeToGpDist(const CRGGuidePoint& gp) const {
    if (m_list == nullptr || m_list->GetCount() <= 1 || !(*m_list)[0].IsStart()) return 0;
    return gp.GetAddDist() - (*m_list)[0].GetAddDist();
}

void CRGGuidePoints::CalcOriginalNodeToRouteStartNodeDist(_NE_Pos_t pos) {
    if (m_list == nullptr || m_list->GetCount() == 0 || !(*m_list)[0].IsStart()) return;
    m_startFix.pos = pos;
    m_startFix.pending = true;
}

void CRGGuidePoints::SettleStartDistNow() const {
    m_startFix.pending = false;
    if (m_list == nullptr || m_list->GetCount() == 0 || !(*m_list)[0].IsStart()) return;
    CRGGuidePoint& start = (*m_list)[0];
    const _NE_Pos_t& node = start.GetStartInfo()->startNode;
    if (!m_startEnd.known || m_startEnd.end.pos.x != node.x || m_startEnd.end.pos.y != node.y) {
        m_startEnd.end = CGeoMath::Geo_EarthEnd(node);
        m_startEnd.known = true;
    }
    double d = CGeoMath::Geo_EarthDistance(m_startFix.pos, m_startEnd.end);
    start.SetStartGPInfoProjDist(static_cast<unsigned>(d));
}

int CRGGuidePoints::RequestPano(CRGGuidePoint& gp, _NE_PanoramaImage_t& image) const {
    if (m_pano == nullptr || m_rgConfig == nullptr) return 0;
    const CRGConfig& c = *m_rgConfig;
    if (gp.IsConstruction() && !gp.IsCross()) {
        if (c.m_showLandmarkPano != 1) return 0;
        const _RG_GP_Construction_Info_t* ci = gp.GetConstructionInfo();
        char id[65] = {};
        std::memcpy(id, ci->panoId, sizeof ci->panoId);
        if (id[0] == 0) return 0;
        return m_pano->GetPanoImageDataWithPanoid(CVString(id), static_cast<unsigned>(gp.GetAddDist()),
                                                  ci->panoHeading, ci->panoPitch,
                                                  static_cast<unsigned>(c.m_landmarkPanoWidth),
                                                  static_cast<unsigned>(c.m_landmarkPanoHeight),
                                                  static_cast<unsigned>(c.m_landmarkPanoQuality), image);
    }
    return m_pano->GetPanoImageData(static_cast<unsigned>(gp.GetAddDist()), static_cast<float>(gp.GetPanoMapDirAngle()),
                                    c.m_panoPitch, c.m_panoFov, static_cast<unsigned>(c.m_destPanoWidth),
                                    static_cast<unsigned>(c.m_destPanoHeight),
                                    static_cast<unsigned>(c.m_destPanoQuality), image);
}

void CRGGuidePoints::SetVehicleAddDist(int dist) {
    m_vehicleAddDist = dist;
    if (m_pano == nullptr || m_rgConfig == nullptr || m_list == nullptr) return;
    for (int i = 0; i < m_list->GetCount(); ++i) {
        CRGGuidePoint& gp = (*m_list)[i];
        if (gp.GetPanoImageStatus() != 0) continue;
        long long ahead = static_cast<long long>(gp.GetAddDist()) - dist;
        if (ahead >= m_rgConfig->m_panoLookAhead) continue;
        bool dest = gp.IsDest();
        bool landmark = gp.IsConstruction() && !gp.IsCross() && m_rgConfig->m_showLandmarkPano == 1;
        if (!dest && !landmark) continue;
        _NE_PanoramaImage_t image{};
        int r = RequestPano(gp, image);
        if (r == 1 && image.bytes != nullptr && image.length != 0) {
            gp.SetPanoImage(image);  // handed back at once
        } else {
            CNaviUtility::ReleasePanoImage(image);
            gp.SetPanoImageStatus(1);
        }
    }
}

int CRGGuidePoints::UpdatePanoMapData(unsigned addDist, int loaded) {
    for (int i = 0; m_list && i < m_list->GetCount(); ++i) {
        CRGGuidePoint& gp = (*m_list)[i];
        if (gp.GetAddDist() != static_cast<int>(addDist)) continue;
        if (loaded == 0) {
            gp.SetPanoImageStatus(0);
            return 1;
        }
        _NE_PanoramaImage_t image{};
        if (RequestPano(gp, image) == 1) {
            gp.SetPanoImage(image);
        } else {
            CNaviUtility::ReleasePanoImage(image);
        }
        return 1;
    }
    return 2;
}

}  // namespace walk_navi
