#include "app/walk/guidance/driver_guide/src/walk_routeguide_action.h"

#include <cstring>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_sign_action_writer.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_speak_action_writer.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {

namespace {

void CopyBytes(char* dst, unsigned size, const char* src, int len) {
    if (dst == nullptr || src == nullptr || len <= 0) return;
    unsigned n = static_cast<unsigned>(len) < size ? static_cast<unsigned>(len) : size;
    std::memcpy(dst, src, n);
}

const int kNoAction = 999999999;

}  // namespace

// --- CRGAction -------------------------------------------------------------

void CRGAction::SetBuildingId(const char* id, int len) { CopyBytes(m_buildingId, sizeof m_buildingId, id, len); }
void CRGAction::SetFloorId(const char* id, int len) { CopyBytes(m_floorId, sizeof m_floorId, id, len); }
void CRGAction::GetBuildingId(char* out, int len) const { CopyBytes(out, sizeof m_buildingId, m_buildingId, len); }
void CRGAction::GetFloorId(char* out, int len) const { CopyBytes(out, sizeof m_floorId, m_floorId, len); }

// --- CRGActionWriter -------------------------------------------------------

CRGActionWriter::CRGActionWriter() : m_queue(NNew<CRGActionQueue>(1, __FILE__, __LINE__)) {}

CRGActionWriter::~CRGActionWriter() {
    DestroyAll();
    NDelete(m_queue);
}

void CRGActionWriter::DestroyAll() {
    if (m_queue == nullptr) return;
    for (int i = 0; i < m_queue->GetCount(); ++i) NDelete((*m_queue)[i]);
    m_queue->RemoveAll();
    ++m_queueEpoch;
}

int CRGActionWriter::Init(CRoute* route, CRGGuidePoints* guidePoints, int startFlag, int recordedFlag) {
    if (m_queue == nullptr) return 2;
    m_route = route;
    ++m_routeEpoch;
    m_guidePoints = guidePoints;
    m_startFlag = startFlag;
    m_recordedFlag = recordedFlag;
    m_lastSavedGPAddDist = 0;
    DestroyAll();
    return 1;
}

int CRGActionWriter::Uninit() {
    m_guidePoints = nullptr;
    m_startFlag = 0;
    DestroyAll();
    return 1;
}

CRGActionWriter* CRGActionWriter::RemoveAllDeqActions() {
    DestroyAll();
    m_indoorRemainDone = 0;
    m_indoorSignsDone = 0;
    return this;
}

int CRGActionWriter::PrepareUninit() {
    if (m_queue == nullptr) return 2;
    for (int i = 0; i < m_queue->GetCount(); ++i) {
        CRGAction* a = (*m_queue)[i];
        if (a == nullptr) return 2;
        if (a->GetActionState() != RG_ActionState_Waiting) a->SetActionState(RG_ActionState_Ended);
    }
    return 1;
}

int CRGActionWriter::BuildParagraphActionQueue(CRGActionQueue* /*queue*/) { return 1; }

int CRGActionWriter::UpdateAction(const _RG_JourneyProgress_t* progress) {
    if (m_queue == nullptr || progress == nullptr) return 1;
    for (int i = 0; i < m_queue->GetCount(); ++i) {
        CRGAction* a = (*m_queue)[i];
        if (a != nullptr) a->SetDistFromVehicle(a->GetAddDist() - progress->addDist);
    }
    return 1;
}

int CRGActionWriter::AppendActiveActions(CVArray<CRGAction*>& out) {
    int n = GetActiveActionCount();
    for (int i = 0; i < n; ++i) {
        CRGAction* a = nullptr;
        if (GetActiveAction(i, &a) != 1) return 2;
        out.Add(a);
    }
    return 1;
}

int CRGActionWriter::TrimAction(const _RG_JourneyProgress_t* progress) {
    if (m_queue == nullptr) return 2;
    bool onRoute = progress != nullptr && progress->onRoute != 0;
    int journey = progress != nullptr ? progress->addDist : 0;
    int i = 0;
    while (i < m_queue->GetCount()) {
        CRGAction* a = (*m_queue)[i];
        if (a == nullptr) return 2;
        bool keep = (onRoute && a->GetGPAddDist() >= journey) || a->GetActionState() != RG_ActionState_Ended;
        if (keep) {
            ++i;
            continue;
        }
        NDelete(a);
        m_queue->RemoveAt(i);
    }
    return 1;
}

int CRGActionWriter::TransformRoadName(CVString& /*name*/) { return 1; }

int CRGActionWriter::GetDestActionAddDist() const {
    if (m_route == nullptr || m_route->GetLegSize() <= 0) return 50;
    const CRouteLeg* leg = (*m_route)[m_route->GetLegSize() - 1];
    if (leg == nullptr) return 50;
    _Route_ShapeID_t sid{};
    _NE_Pos_t last{};
    m_route->GetLastShape(sid, last);
    const _NE_Pos_t& end = leg->GetEndNode().pos;
    DestEnds& m = m_destEnds;
    if (!m.known || m.last.x != last.x || m.last.y != last.y || m.end.x != end.x || m.end.y != end.y) {
        m.near = CGeoMath::Geo_EarthDistance(last, end) < 50.0;
        m.last = last;
        m.end = end;
        m.known = true;
    }
    int before = m.near ? 50 : 30;
    int length = static_cast<int>(m_route->GetLength());
    return length > before ? length - before : 0;
}

int CRGActionWriter::GetNearestActionAddDist(const _RG_JourneyProgress_t* progress, int& nearest) const {
    nearest = kNoAction;
    if (m_queue == nullptr) return 2;
    if (progress == nullptr || m_queue->GetCount() == 0) return 0;
    int found = 0;
    for (int i = 0; i < m_queue->GetCount(); ++i) {
        const CRGAction* a = (*m_queue)[i];
        if (a == nullptr) return 2;
        if (a->GetAddDist() > progress->addDist && a->GetAddDist() < nearest) {
            nearest = a->GetAddDist();
            found = 1;
        }
    }
    return found;
}

int CRGActionWriter::GetActionsByAddDist(unsigned from, unsigned length, CVArray<CRGAction*>& out) const {
    if (m_queue == nullptr) return 2;
    long long lo = from, hi = static_cast<long long>(from) + length;
    for (int i = 0; i < m_queue->GetCount(); ++i) {
        CRGAction* a = (*m_queue)[i];
        if (a == nullptr) return 2;
        if (a->GetAddDist() > lo && a->GetAddDist() < hi) out.Add(a);
    }
    return out.GetSize() > 0 ? 1 : 9;
}

int CRGActionWriter::SaveGP(CRGAction* action, CRGActionQueue* queue) {
    if (action == nullptr) return 4;
    ++m_saves;
    if (queue == nullptr) queue = m_queue;
    if (queue == nullptr) {
        NDelete(action);
        return 3;
    }
    // The index after the last action whose distance is not greater.
    int at = 0;
    for (int i = queue->GetCount() - 1; i >= 0; --i) {
        const CRGAction* a = (*queue)[i];
        if (a != nullptr && a->GetGPAddDist() <= action->GetGPAddDist()) {
            at = i + 1;
            break;
        }
    }
    int n = queue->GetCount();
    if (!queue->PushBack(action)) {
        NDelete(action);
        return 3;
    }
    for (int i = n; i > at; --i) (*queue)[i] = (*queue)[i - 1];
    (*queue)[at] = action;
    m_lastSavedGPAddDist = action->GetGPAddDist();
    return 1;
}

int CRGActionWriter::GetGPRelation(const CRGGuidePoint* prev, const CRGGuidePoint* cur, int dist,
                                   _RG_GP_Relationship_Enum* rel) const {
    _RG_GP_Relationship_Enum r = RG_GP_Separate;
    if (cur != nullptr && cur->IsValid()) {
        if (prev != nullptr) {
            int gap = cur->GetAddDist() - prev->GetAddDist() - prev->GetLength();
            int limit = prev->IsStart() ? (m_config ? m_config->m_closeGPGapAfterStart : 60) : dist;
            if (gap < limit) r = RG_GP_Close;
        } else if (cur->GetAddDist() < dist) {
            r = RG_GP_Close;
        }
    }
    if (rel != nullptr) *rel = r;
    return 1;
}

void CRGActionWriter::GetCrossGPInRoadName(const CRGGuidePoint* gp, CVString& name) const {
    const CRPLink* link = nullptr;
    if (gp != nullptr && gp->GetInLink(&link) == 1 && link != nullptr) link->GetName(name);
}

void CRGActionWriter::GetCrossGPOutRoadName(const CRGGuidePoint* gp, CVString& name, const CRPLink** read) {
    if (read != nullptr) *read = nullptr;
    if (gp == nullptr || gp->GetOutLinkCnt() <= 0) return;
    const CRoute* route = gp->GetRoute();
    if (route == nullptr || !route->IsValid()) return;
    if (!gp->IsCross()) return;
    const CRPLink* link = nullptr;
    if (gp->GetLastOutLink(&link) == 1 && link != nullptr) {
        link->GetName(name);
        TransformRoadName(name);
        if (read != nullptr) *read = link;
    }
    if (name.Compare(reinterpret_cast<const unsigned short*>(u"无名路")) == 0) name.Empty();
}

// --- CRGActionWriterControl ------------------------------------------------

CRGActionWriterControl::CRGActionWriterControl() {
    m_writers[0] = NNew<CRGSpeakActionWriter>(1, __FILE__, __LINE__);
    m_writers[1] = NNew<CRGSignActionWriter>(1, __FILE__, __LINE__);
}

CRGActionWriterControl::CRGActionWriterControl(CRGActionWriter* speak, CRGActionWriter* sign)
    : m_writers{speak, sign} {}

CRGActionWriterControl::~CRGActionWriterControl() {
    for (CRGActionWriter*& w : m_writers) {
        if (w == nullptr) continue;
        w->Uninit();
        NDelete(w);
        w = nullptr;
    }
}

#define RG_FOR_EACH_WRITER(call)                 \
    for (CRGActionWriter* w : m_writers) {       \
        if (w != nullptr) w->call;               \
    }                                            \
    return 1

int CRGActionWriterControl::SetConfig(const CRGConfig* config) { RG_FOR_EACH_WRITER(SetConfig(config)); }
int CRGActionWriterControl::SetNaviType(_NE_NaviType_Enum t) { RG_FOR_EACH_WRITER(SetNaviType(t)); }
int CRGActionWriterControl::SetNaviScene(_NE_NaviScene_Enum s) { RG_FOR_EACH_WRITER(SetNaviScene(s)); }
int CRGActionWriterControl::SupportIndoorNavi(int on) { RG_FOR_EACH_WRITER(SupportIndoorNavi(on)); }
int CRGActionWriterControl::SetRouteResult(CRoute* route) { RG_FOR_EACH_WRITER(SetRouteResult(route)); }
int CRGActionWriterControl::PrepareUninit() { RG_FOR_EACH_WRITER(PrepareUninit()); }
int CRGActionWriterControl::RemoveAllDeqActions() { RG_FOR_EACH_WRITER(RemoveAllDeqActions()); }
int CRGActionWriterControl::ChangeGuideSetting(const _NE_Guide_Setting_t& s) {
    RG_FOR_EACH_WRITER(ChangeGuideSetting(s));
}
int CRGActionWriterControl::MakeAction(const _RG_JourneyProgress_t* p) {
    RG_FOR_EACH_WRITER(MakeAction(p));
}
int CRGActionWriterControl::UpdateAction(const _RG_JourneyProgress_t* p) {
    RG_FOR_EACH_WRITER(UpdateAction(p));
}
int CRGActionWriterControl::TrimAction(const _RG_JourneyProgress_t* p) {
    RG_FOR_EACH_WRITER(TrimAction(p));
}
int CRGActionWriterControl::BuildParagraphActionQueue(CRGActionQueue* q) {
    RG_FOR_EACH_WRITER(BuildParagraphActionQueue(q));
}

int CRGActionWriterControl::Init(CRoute* route, CRGGuidePoints* gps, int startFlag, int recordedFlag) {
    m_guidePoints = gps;
    RG_FOR_EACH_WRITER(Init(route, gps, startFlag, recordedFlag));
}

int CRGActionWriterControl::SetGuidePoints(CRGGuidePoints* gps) {
    m_guidePoints = gps;
    RG_FOR_EACH_WRITER(SetGuidePoints(gps));
}

int CRGActionWriterControl::Uninit() {
    m_guidePoints = nullptr;
    RG_FOR_EACH_WRITER(Uninit());
}

#undef RG_FOR_EACH_WRITER

int CRGActionWriterControl::GetNearestActionAddDist(const _RG_JourneyProgress_t* progress, int* nearest) {
    if (nearest == nullptr) return 0;
    for (CRGActionWriter* w : m_writers) {
        int d = kNoAction;
        if (w != nullptr && w->GetNearestActionAddDist(progress, d) == 1 && d < *nearest) *nearest = d;
    }
    return *nearest != kNoAction ? 1 : 0;
}

int CRGActionWriterControl::GetActiveAction(const _RG_JourneyProgress_t* progress,
                                                        CVArray<CRGAction*>& out) {
    if (progress == nullptr || out.GetSize() != 0) return 4;
    if (m_guidePoints == nullptr) return 2;
    TrimAction(progress);
    MakeAction(progress);
    UpdateAction(progress);
    for (CRGActionWriter* w : m_writers) {
        if (w != nullptr && w->AppendActiveActions(out) != 1) {
            out.RemoveAll();
            return 2;
        }
    }
    return 1;
}

}  // namespace walk_navi
