#include <cstring>

#include "app/map/protocol/reply_frame.h"
#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"
#include "app/walk/guidance/util/walk_service_hosts.h"
#include "vi/com/http/VHttpClient.h"

namespace walk_navi {

using _tavmo_vi::CVBundle;
using _tavmo_vi::nanopb_decode_walk_plan;
using _tavmo_vi::nanopb_release_walk_plan;

namespace {

const int kEmptyReply = 0x01000000;
const int kDataFail = 0x30000000;
const int kLegFailed = 0x10000000;
const unsigned kReplyMessage = 2008;

struct PlanParts {
    const unsigned char* payload;
    _WalkPlan* plan;
    int decoded;
};

// Parts named "WalkPlan" are plans; others (the "Result") are skipped.
bool DecodeNamedPlan(const _tavmo_vi::ReplyPart& part, void* context) {
    PlanParts* parts = static_cast<PlanParts*>(context);
    if (!part.NameIs("WalkPlan")) return true;
    nanopb_release_walk_plan(parts->plan);
    if (nanopb_decode_walk_plan(const_cast<unsigned char*>(parts->payload) + part.offset, part.length,
                                parts->plan) != 1)
        return false;
    parts->decoded = 1;
    return true;
}

}  // namespace

CRouteFactoryOnline::CRouteFactoryOnline() {
    memset(&m_plan, 0, sizeof(m_plan));
    static const unsigned short kName[] = {'R', 'o', 'u', 't', 'e', 'B', 'u', 'f', 'f', 'e', 'r', 0};
    m_bufferMutex.Create(kName);
    static const unsigned short kFactory[] = {'R', 'o', 'u', 't', 'e', 'F', 'a', 'c', 't', 'o', 'r', 'y', 0};
    m_factoryMutex.Create(kFactory);
}

CRouteFactoryOnline::~CRouteFactoryOnline() {
    Uninit();
    nanopb_release_walk_plan(&m_plan);
    NFree(m_routeBuffer);
    m_routeBuffer = nullptr;
}

void CRouteFactoryOnline::SetReqBusinessIdUseModeData(const _NE_RouteData_ModeData_t& data) {
    if (data.businessId >= 1) {
        m_businessId = data.businessId;
    } else {
        m_businessId = (m_naviType == 1 || m_naviType == 2) ? 14 : 13;
    }
}

int CRouteFactoryOnline::ParseFailCode(int parseResult) const {
    long long b = m_businessId;
    if (parseResult == 11) return static_cast<int>(b * 1000000 + 200000002);
    return static_cast<int>(b > 1000 ? b + 200000001 : b * 1000000 + 200000001);
}

void CRouteFactoryOnline::Report(const _NE_RoutePlan_Result_t& result) const {
    if (m_config && m_config->callback) m_config->callback(m_config->user, result);
}

int CRouteFactoryOnline::CalcRoute(const _NE_RouteData_ModeData_t& data) {
    CancelCalcRoute();
    if (data.dataMode < 0 || data.dataMode > 2) return 1;
    _NE_RoutePlan_Result_t r{};
    int report = 0;
    int sent = 0;
    CVBundle request;
    // The factory's state changes under its lock (a reply of the previous
    // request may be on the bus thread); the send and the callback follow
    // after it.
    m_factoryMutex.Lock();
    int status = PrepareCalc(data, request, r, report, sent);
    m_factoryMutex.Unlock();
    if (sent && !Send(request)) {
        m_factoryMutex.Lock();
        report = FailResult(r);
        m_factoryMutex.Unlock();
    }
    if (report) Report(r);
    return status;
}

int CRouteFactoryOnline::PrepareCalc(const _NE_RouteData_ModeData_t& data, CVBundle& request,
                                     _NE_RoutePlan_Result_t& r, int& report, int& sent) {
    SetReqBusinessIdUseModeData(data);
    if (data.dataMode == 1 || data.dataMode == 2) {
        m_reRouteFlag = 0;
        m_multiRoute = 0;
        m_reRouteCount = 0;
        if (ResetRoute(static_cast<_NE_RoutePlan_Mode_Enum>(data.calcMode), 0) != 1 || !m_route) return 2;
        m_route->SetStartNode(m_origNode);
        m_route->SetEndNode(m_destNode);
        report = ParseData(data.dataMode, reinterpret_cast<const char*>(data.data), data.length, data.routeIndex, r);
        return 1;
    }
    m_reRouteFlag = static_cast<int>(data.data);
    if (m_reRouteFlag) {
        CollectReRouteLinks(data.length);  // from the route being replaced
    } else {
        m_reRouteLinks.RemoveAll();
        m_multiRoute = 0;
    }
    if (ResetRoute(static_cast<_NE_RoutePlan_Mode_Enum>(data.calcMode), m_reRouteFlag) != 1 || !m_route) return 2;
    if (!m_reRouteFlag) {
        m_route->SetStartNode(m_origNode);
        m_route->SetEndNode(m_destNode);
        m_reRouteCount = 0;
    } else {
        _NE_RouteNode_t start{};
        start.type = 1;
        start.cityId = m_route->GetStartNode().cityId;
        start.pos.x = m_reRouteInfo.x;
        start.pos.y = m_reRouteInfo.y;
        memcpy(start.building, m_reRouteInfo.building, sizeof(start.building));
        memcpy(start.floor, m_reRouteInfo.floor, sizeof(start.floor));
        m_route->SetStartNode(start);
        if (++m_reRouteCount % 3 == 0) {
            if (m_multiRoute) {
                HandleMultiRouteCalcForRerouteCount();
            } else {
                HandleNoramlRouteCalcForRerouteCount();
            }
        }
    }
    // Without a component or a service host nothing is sent.
    if (BuildRequest(data, request)) {
        sent = 1;
    } else {
        report = FailResult(r);
    }
    return 1;
}

int CRouteFactoryOnline::CalcRoute(const CVArray<_NE_RouteData_ModeData_t>& entries) {
    if (entries.GetSize() == 0) return 0;
    CancelCalcRoute();
    _NE_RoutePlan_Result_t r{};
    int report = 0;
    int status = 1;
    m_factoryMutex.Lock();
    SetReqBusinessIdUseModeData(entries[0]);
    m_reRouteFlag = 0;
    m_reRouteCount = 0;
    m_multiRoute = 1;
    if (ResetRoute(static_cast<_NE_RoutePlan_Mode_Enum>(entries[0].calcMode), 0) != 1 || !m_route) {
        status = 2;
    } else {
        m_route->SetStartNode(m_origNode);
        m_route->SetEndNode(m_destNode);
        report = ParseBook(entries[0].dataMode, entries, r);
    }
    m_factoryMutex.Unlock();
    if (report) Report(r);
    return status;
}

void CRouteFactoryOnline::Init(const CRPConfig* config) {
    CRouteFactory::Init(config);
    const CVString clsid("tavmo_map_search_engine_0");
    CVComServer::ComRegist(clsid, IVSearchEngineFactory::CreateInstance);  // the first factory stays
    void* component = nullptr;
    if (!m_component &&
        CVComServer::ComCreateInstance(clsid, CVString("tavmo_map_search_engine_control"), &component) == V_S_OK &&
        component) {
        m_component = static_cast<CSearchEngineInterface*>(component);
        m_component->Init(2);
    }
    m_requestId = 0x789ABCDE;
    m_viaNodes.RemoveAll();
}

void CRouteFactoryOnline::Uninit() {
    _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(this);
    CancelCalcRoute();
    CRouteFactory::Uninit();
    m_viaNodes.RemoveAll();
    m_reRouteCount = 0;
    if (m_component) m_component->Release();
    m_component = nullptr;
}

int CRouteFactoryOnline::SearchRoutePlan(const CVBundle& bundle, int& requestId) {
    if (!m_component) return 2;
    return m_component->Request(bundle, requestId) == V_S_OK ? 1 : 2;
}

int CRouteFactoryOnline::GetProtobufResult(int requestId, void** buffer, int& length) {
    if (!m_component || !buffer) return 2;
    return m_component->GetResult(requestId, buffer, length, EN_EXPECT_DATA_PROTOBUF) == V_S_OK ? 1 : 2;
}

int CRouteFactoryOnline::CancelCalcRoute() {
    if (m_component) m_component->CancelRequest(m_requestId);
    return 1;
}

int CRouteFactoryOnline::RemoveRoute() {
    m_factoryMutex.Lock();
    CRouteFactory::RemoveRoute();
    m_factoryMutex.Unlock();
    return 1;
}

int CRouteFactoryOnline::SetCalcMode(_NE_RoutePlan_Mode_Enum mode, int keep) {
    m_factoryMutex.Lock();
    int r = ResetRoute(mode, keep);
    m_factoryMutex.Unlock();
    return r;
}

int CRouteFactoryOnline::BuildRequest(const _NE_RouteData_ModeData_t& data, CVBundle& request) {
    int newer = _tavmo_vi::vi_map::CVHttpClient::IsNewDomainEnable() ? 1 : 0;
    CVString host = CWalkServiceHosts::GetHost(newer ? CWalkServiceHosts::kNewer : CWalkServiceHosts::kClassic);
    if (!m_component || host.IsEmpty()) return 0;
    CVBundle uri;
    GenerateCalcRouteURLParam(m_reRouteFlag, m_reRouteInfo, uri);
    if (m_reRouteFlag && m_naviType == 0 && data.yawFlag == 1) uri.SetString(CVString("yaw_from"), CVString("1"));
    CVString domain = host;
    domain += newer ? "/client/phpui2/" : "/phpui2/";
    CVBundle ext;
    ext.SetBool(CVString("b_sign"), true);
    ext.SetBool(CVString("b_user_param"), false);
    ext.SetInt(CVString("businessid"), m_businessId);
    ext.SetBool(CVString("b_cache"), false);
    request.SetString(CVString("domain"), domain);
    request.SetBundle(CVString("ext_param"), ext);
    request.SetBundle(CVString("uri_param"), uri);
    return 1;
}

int CRouteFactoryOnline::Send(const CVBundle& request) {
    if (!m_component) return 0;
    _tavmo_vi::vi_map::CVMsg::AttachAllMsgsObserver(this);
    int id = m_requestId + 1;
    m_requestId = id;
    if (m_component->Request(request, id) != V_S_OK) {
        // Refused: no reply will come for it.
        _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(this);
        return 0;
    }
    m_requestId = id;
    return 1;
}

int CRouteFactoryOnline::Update(void* requestId, unsigned messageId, unsigned, int status) {
    if (reinterpret_cast<intptr_t>(requestId) != static_cast<intptr_t>(m_requestId)) return 0;
    if (!m_paused) {
        _NE_RoutePlan_Result_t r{};
        int report = 0;
        if (messageId == kReplyMessage && status == 0) {
            void* bytes = nullptr;
            int length = 0;
            if (m_component && m_component->GetResult(m_requestId, &bytes, length, EN_EXPECT_DATA_PROTOBUF) != V_S_OK) {
                bytes = nullptr;
                length = 0;
            }
            m_factoryMutex.Lock();
            report = ParseData(0, static_cast<const char*>(bytes), length > 0 ? static_cast<unsigned>(length) : 0u,
                               0, r);
            m_factoryMutex.Unlock();
            _tavmo_vi::CVMem::Deallocate(bytes);
        } else {
            m_factoryMutex.Lock();
            r.calcMode = m_route ? m_route->GetPlanMode() : 0;
            r.rerouteFlag = m_reRouteFlag;
            m_factoryMutex.Unlock();
            r.result = status;
            report = 1;
        }
        if (report) Report(r);
    }
    _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(this);
    return 1;
}

int CRouteFactoryOnline::PauseReRouteCalcRoute() {
    m_paused = 1;
    CancelCalcRoute();
    return 1;
}

int CRouteFactoryOnline::ResumeReRouteCalcRoute() {
    m_paused = 0;
    return 1;
}

int CRouteFactoryOnline::GetRouteDataBuffer(unsigned& length, char* buffer) {
    m_bufferMutex.Lock();
    int status = 1;
    if (!buffer) {
        length = m_bufferLength;
    } else if (length < m_bufferLength) {
        length = m_bufferLength;
        status = 5;
    } else {
        if (m_bufferLength) memcpy(buffer, m_routeBuffer, m_bufferLength);
        length = m_bufferLength;
    }
    m_bufferMutex.Unlock();
    return status;
}

int CRouteFactoryOnline::StoreRouteBuffer(int mode, const char* data, unsigned length) {
    m_bufferMutex.Lock();
    if (!m_routeBuffer || m_bufferCapacity < length) {
        NFree(m_routeBuffer);
        m_bufferCapacity = 0;
        m_bufferLength = 0;
        m_routeBuffer = static_cast<char*>(NMalloc(length, __FILE__, __LINE__));
        if (!m_routeBuffer) {
            m_bufferMutex.Unlock();
            return 0;
        }
        m_bufferCapacity = length;
    }
    m_storedDataMode = mode;
    memset(m_routeBuffer, 0, m_bufferCapacity);
    memcpy(m_routeBuffer, data, length);
    m_bufferLength = length;
    m_bufferMutex.Unlock();
    return 1;
}

void CRouteFactoryOnline::HandleDataFail() {
    _NE_RoutePlan_Result_t r{};
    m_factoryMutex.Lock();
    int report = FailResult(r);
    m_factoryMutex.Unlock();
    if (report) Report(r);
}

int CRouteFactoryOnline::FailResult(_NE_RoutePlan_Result_t& r) {
    if (!m_route || !m_config) return 0;
    r = _NE_RoutePlan_Result_t{};
    r.calcMode = m_route->GetPlanMode();
    r.result = kDataFail;
    r.rerouteFlag = m_reRouteFlag;
    return 1;
}

void CRouteFactoryOnline::HandleDataSuccess(int mode, const char* data, unsigned length, unsigned routeIndex) {
    _NE_RoutePlan_Result_t r{};
    m_factoryMutex.Lock();
    int report = ParseData(mode, data, length, routeIndex, r);
    m_factoryMutex.Unlock();
    if (report) Report(r);
}

int CRouteFactoryOnline::ParseData(int mode, const char* data, unsigned length, unsigned routeIndex,
                                   _NE_RoutePlan_Result_t& r) {
    if (!m_route) return 0;
    r.dataMode = mode;
    r.rerouteFlag = m_reRouteFlag;
    if (length == 0 || !data) {
        r.calcMode = m_route->GetPlanMode();
        r.result = kEmptyReply;
        return 1;
    }
    if (!StoreRouteBuffer(mode, data, length)) return 0;
    // The route buffer only changes on this thread: it is read unlocked here.
    int framed = (m_storedDataMode == 0 || m_storedDataMode == 1) ? 1 : 0;
    m_route->SetNaviType(m_naviType);
    if (m_multiRoute) {
        int i = m_route->GetFirstUnpassedWayNodeIndex();
        if (i < 0) {
            m_route->ClearLeg();
            m_route->CleanWayNodes();
            m_route->Clear();
        } else {
            m_route->ClearLegBeforeIndex(static_cast<unsigned>(i));
            m_route->CleanWaynodeBeforeIndex(static_cast<unsigned>(i));
        }
        unsigned legs = static_cast<unsigned>(m_route->GetLegSize());
        int p = ParserRouteBufferToRoute(framed, m_routeBuffer, m_bufferLength, m_route, 0, legs + 1, 1);
        if (p != 0) {
            r.result = ParseFailCode(2);
        } else {
            RouteBuild(m_route);
        }
    } else {
        if (!m_reRouteFlag) m_route->SetWayNodes(m_viaNodes);
        int p = ParserRouteBuffer(framed, m_routeBuffer, m_bufferLength, routeIndex, r.result, m_route);
        if (p != 1) r.result = ParseFailCode(p);
    }
    r.calcMode = m_calcMode;
    return 1;
}

void CRouteFactoryOnline::HandleMutilDataSuccess(int mode, const CVArray<_NE_RouteData_ModeData_t>& entries) {
    _NE_RoutePlan_Result_t r{};
    m_factoryMutex.Lock();
    int report = ParseBook(mode, entries, r);
    m_factoryMutex.Unlock();
    if (report) Report(r);
}

int CRouteFactoryOnline::ParseBook(int mode, const CVArray<_NE_RouteData_ModeData_t>& entries,
                                   _NE_RoutePlan_Result_t& r) {
    if (!m_route || entries.GetSize() == 0) return 0;
    r.dataMode = mode;
    m_route->SetNaviType(m_naviType);
    int count = entries.GetSize();
    for (int i = 0; i < count; ++i) {
        const _NE_RouteData_ModeData_t& e = entries[i];
        if (e.length == 0 || !e.data) {
            if (i > 0) break;
            r.calcMode = m_route->GetPlanMode();
            r.result = ParseFailCode(2);
            r.rerouteFlag = m_reRouteFlag;
            return 1;
        }
        if (!StoreRouteBuffer(e.dataMode, reinterpret_cast<const char*>(e.data), e.length)) return 0;
        int framed = (m_storedDataMode == 0 || m_storedDataMode == 1) ? 1 : 0;
        if (ParserRouteBufferToRoute(framed, m_routeBuffer, m_bufferLength, m_route, static_cast<unsigned>(i),
                                     static_cast<unsigned>(count), 0) != 0) {
            r.result = ParseFailCode(2);
            return 1;
        }
    }
    m_route->SetWayNodes(m_viaNodes);
    RouteBuild(m_route);
    r.calcMode = m_calcMode;
    r.result = 0;
    r.rerouteFlag = m_reRouteFlag;
    return 1;
}

int CRouteFactoryOnline::ChangeStrToPBData(int framed, const char* data, int length, _WalkPlan& plan) {
    if (!data || length <= 3) return 0;
    nanopb_release_walk_plan(&plan);
    if (!framed) return nanopb_decode_walk_plan(const_cast<char*>(data), length, &plan) == 1 ? 1 : 0;
    // The frame is checked whole (head length, every part inside the body)
    // before any part is read.
    _tavmo_vi::ReplyFrameView view;
    if (!_tavmo_vi::ReadReplyFrame(data, length, view) || view.partCount == 0) return 0;
    PlanParts parts = {view.payload, &plan, 0};
    if (!_tavmo_vi::ForEachReplyPart(view, DecodeNamedPlan, &parts) || !parts.decoded) {
        nanopb_release_walk_plan(&plan);
        return 0;
    }
    return 1;
}

int CRouteFactoryOnline::ParserRouteBuffer(int framed, const char* data, unsigned length, unsigned routeIndex,
                                           int& result, CRoute* route) {
    if (!data || !route) return 3;
    if (length > 0x7FFFFFFFu || !ChangeStrToPBData(framed, data, static_cast<int>(length), m_plan)) return 2;
    if (framed && !m_plan.has_option) {
        nanopb_release_walk_plan(&m_plan);
        return 2;
    }
    result = 0;
    int option9 = 0;
    if (m_plan.has_option) {
        option9 = m_plan.option.has_failure_kind && m_plan.option.failure_kind == 1;
        GenerateOptionData(this, m_plan.option, *route, 0);
    }
    result = GenerateRoute(m_plan, *route, routeIndex, 0);
    if (route->GetPolicyInfo().flag) UpdateStartAndEndNode(route);
    m_routeIdf = route->GetRouteIdf();
    int indoor = 2;
    if (IsSupportIndoorNavi()) {
        indoor = ParserIndoorRouteData(m_plan, *route);
        route->BuildRouteId();
    }
    if (result != 0 && !(IsSupportIndoorNavi() && indoor == 1 && result == 7)) {
        nanopb_release_walk_plan(&m_plan);
        return option9 ? 11 : 2;
    }
    if (IsSupportIndoorNavi()) result = 0;
    route->Build();
    _Route_ShapeID_t id{};
    _NE_Pos_t pos{};
    if (route->GetFirstShape(id, pos) == 1) {
        _NE_RouteNode_t node{};
        GetOrigNode(node);
        node.pos = pos;
        route->SetStartNode(node);
    }
    _NE_Pos_t indoorLast{};
    if (route->GetLastShape(id, pos) == 1) {
        _NE_RouteNode_t node{};
        GetDestNode(node);
        _NE_RouteNode_t end = node;
        end.pos = pos;
        route->SetEndNode(end);
        node.routePos = pos;
        if (IsSupportIndoorNavi() && (!route->FirstRouteIsIndoor() || route->GetLegSize() == 0) &&
            route->GetIndoorLastShape(0, indoorLast) == 1)
            node.routePos = indoorLast;
        SetDestNode(node);
    } else if (IsSupportIndoorNavi() && route->GetLegSize() == 0 && route->GetIndoorLastShape(0, indoorLast) == 1) {
        _NE_RouteNode_t node{};
        GetDestNode(node);
        node.routePos = indoorLast;
        SetDestNode(node);
    }
    nanopb_release_walk_plan(&m_plan);
    return 1;
}

int CRouteFactoryOnline::ParserRouteBufferToRoute(int framed, const char* data, unsigned length, CRoute* route,
                                                  unsigned legIndex, unsigned legCount, int insertAtFront) {
    if (!data || !route || length > 0x7FFFFFFFu) return kLegFailed;
    if (!ChangeStrToPBData(framed, data, static_cast<int>(length), m_plan)) return kLegFailed;
    if (framed && !m_plan.has_option) {
        nanopb_release_walk_plan(&m_plan);
        return kLegFailed;
    }
    if (m_plan.has_option) GenerateOptionData(this, m_plan.option, *route, insertAtFront);
    int r = GenerateOneLegToRoute(m_plan, *route, legIndex, legCount, insertAtFront);
    nanopb_release_walk_plan(&m_plan);
    return r;
}

}  // namespace walk_navi
