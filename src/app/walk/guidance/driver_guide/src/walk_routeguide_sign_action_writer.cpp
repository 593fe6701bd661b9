#include "app/walk/guidance/driver_guide/src/walk_routeguide_sign_action_writer.h"

#include "app/walk/guidance/driver_guide/src/walk_routeguide_sign_common.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_utility.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "vi/vos/VTime.h"

namespace walk_navi {

using namespace sign_detail;

// --- CRGSignActionWriter: set-up and queue -----------------------------------

CRGSignActionWriter::CRGSignActionWriter() = default;

CRGSignActionWriter::~CRGSignActionWriter() = default;

void CRGSignActionWriter::ClearRunState() {
    m_signsDone = 0;
    m_highlightDone = 0;
    m_remainMade = 0;
    m_indoorSignsDone = 0;
    m_indoorRemainDone = 0;
    m_signWindow.Reset();
    m_poiWindow.Reset();
    m_prevJp = _RG_JourneyProgress_t{};
    m_outItems.RemoveAll();
    m_outItemsRoute = nullptr;
}

int CRGSignActionWriter::Init(CRoute* route, CRGGuidePoints* guidePoints, int startFlag, int recordedFlag) {
    int r = CRGActionWriter::Init(route, guidePoints, startFlag, recordedFlag);
    ClearRunState();
    return r;
}

int CRGSignActionWriter::Uninit() {
    int r = CRGActionWriter::Uninit();
    ClearRunState();
    return r;
}

int CRGSignActionWriter::Cfg(int CRGConfig::*field, int fallback) const {
    return m_config != nullptr ? m_config->*field : fallback;
}

int CRGSignActionWriter::MaxWords() const { return Cfg(&CRGConfig::m_guideTextMaxWordCnt, 30); }

CRGSignAction* CRGSignActionWriter::NewSign(_RG_SignAction_Kind_Enum kind) const {
    // Not zero-filled first: the constructor sets every field but the
    // crossing picture's points, which are read only up to their count.
    // NDelete frees it.
    CRGSignAction* a = NNewUnfilled<CRGSignAction>(__FILE__, __LINE__);
    if (a == nullptr) return nullptr;
    a->SetActionKind(RG_Action_Sign);
    a->SetSignKind(kind);
    return a;
}

void CRGSignActionWriter::Append(CRGActionQueue* queue, CRGSignAction* action) {
    if (action == nullptr) return;
    if (queue == nullptr || !queue->PushBack(action)) NDelete(action);
}

int CRGSignActionWriter::MakeAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr || jp->onRoute == 0) return 1;
    if (IsSupportIndoorNavi() && m_scene == NE_NaviScene_Indoor) {
        MakeIndoorSimpleMapAction(jp);
        MakeIndoorRemainInfoAction(jp);
    } else {
        MakeSimpleMapAction(jp);
        MakeHighLightPOIAction(jp);
        MakeRemainInfoAction(jp);
    }
    return 1;
}

int CRGSignActionWriter::GetActiveActionCount() {
    if (m_queue == nullptr) return 0;
    int n = 0;
    for (int i = 0; i < m_queue->GetCount(); ++i) {
        const CRGAction* a = (*m_queue)[i];
        if (a != nullptr && IsActiveState(a)) ++n;
    }
    return n;
}

int CRGSignActionWriter::GetActiveAction(int n, CRGAction** out) {
    if (out == nullptr || m_queue == nullptr) return 4;
    *out = nullptr;
    for (int i = 0; i < m_queue->GetCount(); ++i) {
        CRGAction* a = (*m_queue)[i];
        if (a == nullptr || !IsActiveState(a)) continue;
        if (n-- == 0) {
            *out = a;
            return 1;
        }
    }
    return 2;
}

int CRGSignActionWriter::AppendActiveActions(CVArray<CRGAction*>& out) {
    if (m_queue == nullptr) return 1;
    for (int i = 0; i < m_queue->GetCount(); ++i) {
        CRGAction* a = (*m_queue)[i];
        if (a != nullptr && IsActiveState(a)) out.Add(a);
    }
    return 1;
}

// --- Guide-point windows ------------------------------------------------------

int CRGSignActionWriter::WindowStep(const _RG_GP_Kind_t* kinds, GPWindow& window) {
    if (m_guidePoints == nullptr) return 4;
    if (window[1].IsValid()) {
        // The next point becomes the current one; the window moves only
        // once the point after it is had.
        if (!window[2].IsValid()) return 5;
        CRGGuidePoint& n = window.Spare();
        n.Reset();
        _Route_GuideID_t id{};
        window[2].GetID(id);
        if (m_guidePoints->GetNextGuidePoint(kinds, id, n) == 7) return 7;
        window.Advance();
        return window[2].IsValid() ? 1 : 6;
    }
    CRGGuidePoint c, n = window[2];
    const int first = m_guidePoints->GetFirstGuidePoint(kinds, c);
    if (c.IsValid() && first == 1) {
        n.Reset();
        _Route_GuideID_t id{};
        c.GetID(id);
        if (m_guidePoints->GetNextGuidePoint(kinds, id, n) == 7) return 7;
    }
    if (!c.IsValid()) return first;
    window[1] = c;
    window[2] = n;
    return n.IsValid() ? 1 : 6;
}

int CRGSignActionWriter::GetNextGP(const _RG_GP_Kind_t* kinds) { return WindowStep(kinds, m_signWindow); }

int CRGSignActionWriter::GetNextPOIGP(const _RG_GP_Kind_t* kinds) { return WindowStep(kinds, m_poiWindow); }

// --- Simple-map signs ---------------------------------------------------------

void CRGSignActionWriter::MakeSimpleMapAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr || jp->onRoute == 0 || m_queue == nullptr || m_signsDone) return;
    const bool cycle = m_naviType == NE_NaviType_Cycle || m_naviType == NE_NaviType_EBike;
    for (;;) {
        int r = GetNextGP(&kSignKinds);
        if (r != 1 && r != 6) return;
        if (cycle) {
            MakeCycleNormalSimpleAction(jp, &m_signWindow[0], &m_signWindow[1], &m_signWindow[2], m_queue);
        } else {
            MakeNormalSimpleAction(jp, &m_signWindow[0], &m_signWindow[1], &m_signWindow[2], m_queue);
        }
        if (r == 6) {
            m_signsDone = 1;
            return;
        }
        if (jp->addDist < m_signWindow[1].GetAddDist()) return;
    }
}

int CRGSignActionWriter::WindowStart(const CRGGuidePoint* prev, int x) const {
    if (prev == nullptr || !prev->IsValid()) return 0;
    if (prev->IsStart() || prev->IsIndoorStart()) {
        int minLen = Cfg(&CRGConfig::m_minStartSignLength, 10);
        int q = prev->IsStart() && x > Cfg(&CRGConfig::m_closeGPGapAfterStart, 60)
                    ? Cfg(&CRGConfig::m_startSignLength, 15) + 1
                    : minLen + 1;
        q = std::min(q, x - 1);
        return std::max(q, 1);
    }
    return prev->GetAddDist() + prev->GetLength();
}

int CRGSignActionWriter::StartSignLength(const CRGGuidePoint* next) const {
    int nextDist = next != nullptr && next->IsValid() ? next->GetAddDist() : 0;
    int s = std::min(Cfg(&CRGConfig::m_startSignLength, 15), nextDist - Cfg(&CRGConfig::m_closeGPGapAfterStart, 60));
    return std::max(s, Cfg(&CRGConfig::m_minStartSignLength, 10));
}

void CRGSignActionWriter::FillCrossShape(const CRGGuidePoint& gp, CRGSignAction* action, bool keepIndex) {
    _NE_ParagraphShapeIndex_t index{};
    _NE_CrossShape_t& shape = m_shapeScratch;
    if (gp.IsWaypoint() || BuildCrossShape(gp, shape, index) != 1 || !action->SetCrossShape(shape)) {
        SinglePointShape(gp, shape);
        action->SetCrossShape(shape);  // one point is held in place
        if (gp.IsWaypoint()) return;
    }
    if (keepIndex) action->SetParagraphShapeIndex(index);
}

void CRGSignActionWriter::MakeNormalSimpleAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* prev,
                                                 CRGGuidePoint* cur, const CRGGuidePoint* next, CRGActionQueue* queue) {
    MakeManeuverSign(jp, prev, cur, next, queue, false);
}

void CRGSignActionWriter::MakeCycleNormalSimpleAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* prev,
                                                      CRGGuidePoint* cur, const CRGGuidePoint* next,
                                                      CRGActionQueue* queue) {
    MakeManeuverSign(jp, prev, cur, next, queue, true);
}

void CRGSignActionWriter::MakeManeuverSign(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* prev,
                                           CRGGuidePoint* cur, const CRGGuidePoint* next, CRGActionQueue* queue,
                                           bool cycle) {
    if (jp == nullptr || cur == nullptr || !cur->IsValid() || queue == nullptr) return;
    const int v = jp->addDist;
    const int x = cur->GetAddDist();
    const int lead = Cfg(&CRGConfig::m_leadDist, 50);
    const bool ferry = cur->GetCrossInfo()->walkKind == 6;
    const bool prevValid = prev != nullptr && prev->IsValid();

    // The maneuver decides whether there is a sign at all.
    _NE_Maneuver_Kind_Enum maneuver = NE_Maneuver_None;
    if (cur->IsDest()) {
        maneuver = static_cast<_NE_Maneuver_Kind_Enum>(!cycle && cur->DestIsIndoorDoor() ? 58 : 33);
    } else if (cur->IsStart()) {
        maneuver = static_cast<_NE_Maneuver_Kind_Enum>(!cycle && cur->StartIsIndoorDoor() ? 57 : 1);
    } else if (cur->IsWaypoint()) {
        maneuver = static_cast<_NE_Maneuver_Kind_Enum>(40);
    } else if (cur->IsCross()) {
        const _RG_GP_Cross_Info_t* c = cur->GetCrossInfo();
        _RP_Turn_Kind_Enum turn = static_cast<_RP_Turn_Kind_Enum>(c->turnKind);
        _RP_Walk_Kind_Enum walk = static_cast<_RP_Walk_Kind_Enum>(c->walkKind);
        CNaviUtility::ChangeGuideCode(turn, walk, c->further[1], maneuver);
    } else if (cur->IsConstruction()) {
        maneuver = static_cast<_NE_Maneuver_Kind_Enum>(2);
    } else {
        return;
    }

    int q = WindowStart(prev, x);
    if (x - q > lead) {
        // A long stretch before the guide point starts with a go-along sign
        // (none before a ferry; walking only on foot).
        if (cycle) {
            if (!ferry) InsertDirectionAction(jp, static_cast<unsigned>(q), cur, queue);
            q = x - lead;
        } else if (m_naviType == NE_NaviType_Walk && !ferry) {
            InsertDirectionAction(jp, static_cast<unsigned>(q), cur, queue);
            q = x - lead;
        }
    }
    if (cycle && ferry && prevValid) q = prev->GetAddDist() + 3;

    int s = 0, g = x;
    if (cur->IsStart()) {
        s = g = StartSignLength(next);
    } else {
        s = x - q;
    }
    const int d = GetDestActionAddDist();
    int startTiming = 1;
    if (cur->IsDest()) {
        const int routeLen = m_route != nullptr ? static_cast<int>(m_route->GetLength()) : 0;
        if (!cycle || x - q >= lead || routeLen - d >= x - q) q = d;
        s = x - q;
        startTiming = 0;
    } else {
        if (q >= d) return;
        if (d < q + s) s = d - q;
    }

    CRGSignAction* a = NewSign(RG_SignKind_SimpleMap);
    if (a == nullptr) return;
    a->SetDistFromVehicle(x - v);
    a->SetAddDist(q);
    a->SetGPAddDist(g);
    a->SetDistToNextGP(x - v);
    a->SetStartTiming(startTiming);
    a->SetStopTiming(-s);
    a->SetManeuverKind(maneuver);
    if (!cycle) {
        a->SetRouteId(RouteIdOf(*cur));
        a->SetGpPos(cur->GetGPInfo()->pos);
        float width = 0.0f;
        if (cur->GetOutLinkWidth(width) == 1) a->SetOutLinkWidth(width);
    }
    FillCrossShape(*cur, a, true);
    CVString inName;
    GetCrossGPInRoadName(cur, inName);

    if (cur->IsStart()) {
        a->SetGuideType(1);
        if (!cycle && cur->IsFacePoi()) a->SetHaveFacePoi(1);
    } else if (!cur->IsDest() && !cur->IsWaypoint() && cur->IsCross()) {
        if (cycle) {
            a->SetWalkKind(static_cast<_RP_Walk_Kind_Enum>(cur->GetCrossInfo()->walkKind));
        } else {
            a->SetFCrossNumToTurn(cur->GetFCrossNumToTurn());
            a->SetFCrossDistToTurn(cur->GetFCrossDistToTurn());
        }
    } else if (!cur->IsDest() && !cur->IsWaypoint() && cur->IsConstruction()) {
        a->SetPassPOI(1);
    }
    a->SetViaPOIArray(ViaPOIs(prevValid ? prev->GetAddDist() : 0, *cur));

    if (cycle) {
        CVString text;
        CRGRanges ranges;
        BuildCycleTurnGuideText(*cur, text, ranges);
        a->SetGuideText(text, ranges);
    } else {
        MakeTurnTexts(cur, a, inName);
    }
    a->TakeInLinkName(inName);
    if (!cur->IsStart()) SetDistText(a, CRGSignAction::kDistTurn, x - v);
    Append(queue, a);
}

void CRGSignActionWriter::MakeTurnTexts(CRGGuidePoint* cur, CRGSignAction* a, const CVString& inName) {
    CVString text;
    CRGRanges ranges;
    cur->SetUseFCross(0);
    BuildTurnGuideText(*cur, text, ranges, &inName);
    a->TakeGuideText(text, ranges);
    if (cur->IsFCrossGP()) {
        CVString fcrossText;
        CRGRanges fcrossRanges;
        cur->SetUseFCross(1);
        BuildTurnGuideText(*cur, fcrossText, fcrossRanges, &inName);
        a->TakeFCrossGuideText(fcrossText, fcrossRanges);
    }
    CVString nextName;
    BuildTurnRoadNameText(*cur, nextName);
    a->TakeNextRouteName(nextName);
}

CVArray<CRGGuidePoint> CRGSignActionWriter::ViaPOIs(int from, const CRGGuidePoint& gp) const {
    CVArray<CRGGuidePoint> out;
    if (m_guidePoints == nullptr) return out;
    // Looked up by distance as copies: pointers into the guide-point list do
    // not survive its growth. The fetch excludes both of its ends.
    const int start = from > 0 ? from - 1 : 0;
    if (gp.GetAddDist() <= start) return out;
    _RG_GP_FetchDist_t fetch{static_cast<unsigned>(start), static_cast<unsigned>(gp.GetAddDist() - start)};
    m_guidePoints->GetGuidePointByDist(&kPOIKinds, fetch, out);
    // A maneuver that is also a site is not a via POI.
    for (int i = out.GetSize() - 1; i >= 0; --i) {
        if (out[i].IsCross() || out[i].IsStart() || out[i].IsDest()) out.RemoveAt(i);
    }
    return out;
}

void CRGSignActionWriter::InsertDirectionAction(const _RG_JourneyProgress_t* jp, unsigned addDist,
                                                const CRGGuidePoint* gp, CRGActionQueue* queue) {
    if (jp == nullptr || gp == nullptr || !gp->IsValid() || gp->IsStart() || queue == nullptr) return;
    const int d = GetDestActionAddDist();
    const int a = static_cast<int>(addDist);
    if (a >= d) return;
    const int g = gp->GetAddDist();
    const int v = jp->addDist;
    const int lead = Cfg(&CRGConfig::m_leadDist, 50);
    const int routeLen = m_route != nullptr ? static_cast<int>(m_route->GetLength()) : 0;
    int length = gp->IsDest() ? g - a - (routeLen - d) : g - a - lead;
    if (d < g - lead) length = d - a;

    CRGSignAction* action = NewSign(RG_SignKind_SimpleMap);
    if (action == nullptr) return;
    action->SetDistFromVehicle(g - v);
    action->SetDistToNextGP(g - v);
    action->SetAddDist(a);
    action->SetGPAddDist(g);
    action->SetGpPos(gp->GetGPInfo()->pos);
    action->SetStartTiming(1);
    action->SetStopTiming(-length);
    action->SetManeuverKind(static_cast<_NE_Maneuver_Kind_Enum>(2));
    action->SetInsertDirectFlag(1);
    action->SetViaPOIArray(ViaPOIs(a, *gp));

    CVString road;
    GetCrossGPInRoadName(gp, road);
    if (road.IsEmpty() && m_guidePoints != nullptr) m_guidePoints->GetJPRoadName(jp, road);
    if (road.IsEmpty()) road = CVString(u"当前道路");
    action->SetInLinkName(road);

    CVString text;
    CRGRanges ranges;
    if (gp->IsTrafficNeedInsertDirect()) {
        _RP_Walk_Kind_Enum walk = static_cast<_RP_Walk_Kind_Enum>(gp->GetTrafficWalkKind());
        _NE_Maneuver_Kind_Enum maneuver = static_cast<_NE_Maneuver_Kind_Enum>(2);
        CNaviUtility::ChangeWalkKindInsertDirectGuideCode(walk, maneuver);
        action->SetManeuverKind(maneuver);
        BuildTrafficDirectGuideText(walk, text, ranges);
    } else {
        BuildDirectGuideText(road, 0, text, ranges);
    }
    action->SetGuideText(text, ranges);
    SetDistText(action, CRGSignAction::kDistDirect, g - v);
    Append(queue, action);
}

// --- Indoor signs ---------------------------------------------------------------

void CRGSignActionWriter::MakeIndoorSimpleMapAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr || jp->onRoute == 0 || m_queue == nullptr) return;
    // Once per indoor route, for the one the walker is in.
    const int r = jp->matchShape.routeKind == 1 ? jp->matchShape.routeIdx : 0;
    const unsigned bit = IndoorBit(r);
    if (bit == 0 || (static_cast<unsigned>(m_indoorSignsDone) & bit) != 0) return;
    if (m_route != nullptr && m_guidePoints != nullptr && r < m_route->GetIndoorCount()) {
        const unsigned count = m_guidePoints->GetIndoorGPCount(static_cast<unsigned>(r));
        CRGGuidePoint prev, cur, next;
        for (unsigned i = 0; i < count; ++i) {
            cur.Reset();
            next.Reset();
            m_guidePoints->GetIndoorGP(static_cast<unsigned>(r), i, cur);
            if (i + 1 < count) m_guidePoints->GetIndoorGP(static_cast<unsigned>(r), i + 1, next);
            MakeIndoorNormalSimpleAction(jp, &prev, &cur, &next, m_queue);
            prev = cur;
        }
    }
    m_indoorSignsDone = static_cast<int>(static_cast<unsigned>(m_indoorSignsDone) | bit);
}

void CRGSignActionWriter::MakeIndoorNormalSimpleAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* prev,
                                                       const CRGGuidePoint* cur, const CRGGuidePoint* next,
                                                       CRGActionQueue* queue) {
    if (jp == nullptr || cur == nullptr || !cur->IsValid() || queue == nullptr) return;
    const bool prevValid = prev != nullptr && prev->IsValid();
    const int x = cur->GetAddDist();
    const int v = jp->addDist;
    const int q = WindowStart(prev, x);

    int s = 0, g = x;
    if (cur->IsIndoorStart() && next != nullptr && next->IsValid()) {
        s = g = StartSignLength(next);
    } else if ((cur->IsIndoorDest() || cur->IsIndoorCross()) && !cur->IsIndoorStart() && prevValid) {
        s = x - q - 10;
    }

    _NE_Maneuver_Kind_Enum maneuver = NE_Maneuver_None;
    int length = 0;
    if (cur->IsIndoorStart()) {
        maneuver = static_cast<_NE_Maneuver_Kind_Enum>(63);
        length = 1;
    } else if (cur->IsIndoorDest() && prevValid) {
        maneuver = static_cast<_NE_Maneuver_Kind_Enum>(64);
        length = x - prev->GetAddDist();
    } else if (cur->IsIndoorCross() && prevValid) {
        CNaviUtility::ChangeIndoorGuideCode(static_cast<_NE_ConnectedPoiType_Enum>(cur->GetIndoorCrossInfo()->poiType),
                                            maneuver);
        length = x - prev->GetAddDist();
    } else {
        return;
    }

    CRGSignAction* a = NewSign(RG_SignKind_SimpleMap);
    if (a == nullptr) return;
    a->SetDistFromVehicle(x - v);
    a->SetDistToNextGP(x - v);
    a->SetAddDist(q);
    a->SetGPAddDist(g);
    a->SetRouteId(RouteIdOf(*cur));
    a->SetGpPos(cur->GetGPInfo()->pos);
    const _RG_GP_Indoor_Info_t* indoor = cur->GetIndoorCrossInfo();
    a->SetBuildingId(indoor->buildingId, static_cast<int>(sizeof indoor->buildingId));
    a->SetFloorId(indoor->floorId, static_cast<int>(sizeof indoor->floorId));
    a->SetStartTiming(1);
    a->SetStopTiming(-s);
    a->SetGuideType(1);
    a->SetManeuverKind(maneuver);
    a->SetActionLength(length);
    _NE_ParagraphShapeIndex_t index{};
    _NE_CrossShape_t& shape = m_shapeScratch;
    if (BuildIndoorCrossShape(*cur, shape, index) != 1 || !a->SetCrossShape(shape)) {
        SinglePointShape(*cur, shape);
        a->SetCrossShape(shape);  // one point is held in place
    }
    a->SetParagraphShapeIndex(index);
    CVString text;
    CRGRanges ranges;
    BuildTurnGuideText(*cur, text, ranges);
    a->SetGuideText(text, ranges);
    Append(queue, a);
}

// --- Highlighted POIs -------------------------------------------------------------

void CRGSignActionWriter::MakeHighLightPOIAction(const _RG_JourneyProgress_t* jp) {
    if (jp == nullptr || jp->onRoute == 0 || m_queue == nullptr || m_highlightDone) return;
    int r = GetNextPOIGP(&kPOIKinds);
    if (r == 5 || r == 6) m_highlightDone = 1;
    if (r == 1 || r == 6) MakeNormalHighLightPOIAction(jp, &m_poiWindow[0], &m_poiWindow[1], &m_poiWindow[2], m_queue);
}

void CRGSignActionWriter::MakeNormalHighLightPOIAction(const _RG_JourneyProgress_t* jp, const CRGGuidePoint* prev,
                                                       const CRGGuidePoint* cur, const CRGGuidePoint* next,
                                                       CRGActionQueue* queue) {
    if (jp == nullptr || prev == nullptr || cur == nullptr || next == nullptr || queue == nullptr) return;
    if (!cur->IsValid() || !cur->IsConstruction()) return;
    const int margin = Cfg(&CRGConfig::m_highlightMargin, 30);
    const int site = cur->GetConstructionInfo()->addDist;
    const int a = prev->IsValid() ? prev->GetConstructionInfo()->addDist + margin : 0;
    CRGSignAction* action = NewSign(RG_SignKind_HighlightPOI);
    if (action == nullptr) return;
    action->SetDistFromVehicle(cur->GetAddDist() - jp->addDist);
    action->SetAddDist(a);
    action->SetGPAddDist(site);
    action->SetDistToNextGP(site - jp->addDist);
    action->SetStartTiming(1);
    action->SetStopTiming(a - site - margin);
    _NE_HighlightPOIInfo_t info{};
    info.valid = 1;
    info.pos = cur->GetGPInfo()->pos;
    CVString name = SignFieldText(cur->GetConstructionInfo()->name, 32);
    const int n = CutAtCodePoint(name, kHighlightNameMax);
    for (int i = 0; i < n; ++i) info.name[i] = name[i];
    action->SetPOIInfo(info);
    Append(queue, action);
}

}  // namespace walk_navi
