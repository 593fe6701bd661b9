#include "app/walk/panodata/walk_panorama_route_data_factory.h"

#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTime.h"

namespace walk_navi {

namespace {

// Copies at most cap - 1 bytes of text and a terminator into out (cap bytes, zero-filled).
void CopyText(char* out, size_t cap, const char* text) {
    std::memset(out, 0, cap);
    if (!text) return;
    size_t n = std::strlen(text);
    if (n > cap - 1) n = cap - 1;
    std::memcpy(out, text, n);
}

const char* TextOf(const pb_callback_t& slot) { return static_cast<const char*>(slot.arg); }

}  // namespace

// --- CPDLinkPanoNodes ---

CPDLinkPanoNodes& CPDLinkPanoNodes::operator=(const CPDLinkPanoNodes& o) {
    if (this == &o) return *this;
    std::memcpy(linkId, o.linkId, sizeof linkId);
    nodes.Copy(o.nodes);
    return *this;
}

void CPDLinkPanoNodes::Clear() {
    std::memset(linkId, 0, sizeof linkId);
    nodes.RemoveAll();
}

// --- CPanoramaRouteDataFactory ---

CPanoramaRouteDataFactory::CPanoramaRouteDataFactory() : CPanoramaDataFactory(&s_maxRouteBytes) {}

CPanoramaRouteDataFactory::~CPanoramaRouteDataFactory() { Uninit(); }

int CPanoramaRouteDataFactory::RequestPanoIDData(unsigned dist) {
    if (IsBusy() || !m_route) return 2;
    CVArray<CRPLink*> links;
    unsigned buffer = m_config && m_config->panoBufferDist > 0 ? static_cast<unsigned>(m_config->panoBufferDist) : 0;
    if (buffer < kStoreRoomSpan) buffer = kStoreRoomSpan;
    if (!LinksAround(*m_route, dist, buffer, links)) return 2;
    return RequestPanoRoute(NE_RoutePanoData_Type_ID, links);
}

int CPanoramaRouteDataFactory::LinksAround(const CRoute& route, unsigned dist, unsigned span,
                                           CVArray<CRPLink*>& links) {
    if (route.GetLinkByAddDistAndDist(dist, span, span, links) != 1) return 0;
    const double end = static_cast<double>(dist) + span;
    int keep = 1;
    while (keep < links.GetSize() && links[keep]->GetAddDist() < end) ++keep;
    links.RemoveAt(keep, links.GetSize() - keep);
    return links.GetSize() > 0 ? 1 : 0;
}

int CPanoramaRouteDataFactory::RequestPanoRouteData(const _NE_Pos_t& pos, unsigned range) {
    if (IsBusy() || !m_route) return 2;
    CVArray<CRPLink*> links;
    if (!m_route->GetLinkByRect(pos, range, links)) return 2;
    return RequestPanoRoute(NE_RoutePanoData_Type_Route, links);
}

int CPanoramaRouteDataFactory::RequestPanoRoute(_NE_RoutePanoData_Type_Enum type, const CVArray<CRPLink*>& links) {
    if (type != NE_RoutePanoData_Type_ID && type != NE_RoutePanoData_Type_Route) return 2;
    const long long lastBad = m_lastBadEnd.load();
    if (lastBad >= 0 && _tavmo_vi::V_GetTickCountLL() - lastBad < static_cast<long long>(GetRouteRetryPauseMs()))
        return 2;
    if (!TakeBusy()) return 2;
    CVString params;
    unsigned routeId = 0;
    LockData();
    int answer = 2;
    if (m_route) {
        routeId = m_route->GetID();
        m_requestedLinks.RemoveAll();
        _NE_Pos_t start{}, end{};
        if (GetLackPanoIDDLinkIDs(links, m_requestedLinks, start, end))
            answer = GenerateURLParam(m_requestedLinks, start, end, params);
    }
    UnlockData();
    CVString url;
    if (answer == 1 && !MakeServiceUrl(params, url)) answer = 2;
    if (answer == 1) {
        m_counter = m_counter + 1 > kMaxCounter ? 0 : m_counter + 1;
        const uint32_t id =
            static_cast<uint32_t>(type) | ((routeId & 0x3FFu) << 2) | (static_cast<uint32_t>(m_counter) << 12);
        if (Send(url, id, 1)) return 1;
        answer = 2;
    }
    // Nothing went out: the links are free to be asked for again.
    LockData();
    for (int i = 0; i < m_requestedLinks.GetSize(); ++i)
        if (m_requestedLinks[i]->m_panoDataStatus == RP_Link_PanoData_Requested)
            m_requestedLinks[i]->m_panoDataStatus = RP_Link_PanoData_None;
    m_requestedLinks.RemoveAll();
    UnlockData();
    m_busy.store(0);
    return answer;
}

int CPanoramaRouteDataFactory::GetLackPanoIDDLinkIDs(const CVArray<CRPLink*>& links, CVArray<CRPLink*>& out,
                                                     _NE_Pos_t& start, _NE_Pos_t& end) {
    int found = 0;
    for (int i = 0; i < links.GetSize(); ++i) {
        CRPLink* link = links[i];
        if (!link || link->m_panoDataStatus != RP_Link_PanoData_None) continue;
        if (out.Add(link) < 0) break;
        const int n = link->GetShapePointCnt();
        if (!found && n > 0) link->GetShapePointByIdx(0, start);
        if (n > 0) link->GetShapePointByIdx(static_cast<unsigned>(n - 1), end);
        found = 1;
    }
    return found;
}

int CPanoramaRouteDataFactory::GenerateURLParam(const CVArray<CRPLink*>& links, const _NE_Pos_t& start,
                                                const _NE_Pos_t& end, CVString& params) {
    params.Empty();
    if (!m_route) return 2;
    AppendParam(params, "version", CVString("1"));
    AppendParam(params, "qt", CVString("walkpano"));
    AppendParam(params, "type", CVString("0"));
    AppendParam(params, "start_pos", MercatorText(start));
    AppendParam(params, "end_pos", MercatorText(end));
    CVString info("{\"dlinks\":[");
    for (int i = 0; i < links.GetSize(); ++i) {
        _Data_LinkID_t id;
        links[i]->GetLinkID(id);
        id.id[15] = 0;
        if (i) info += ",";
        info += "\"";
        info += id.id;
        info += "\"";
        links[i]->m_panoDataStatus = RP_Link_PanoData_Requested;
    }
    info += "]}";
    AppendParam(params, "link_info", info);
    AppendCities(params, *m_route);
    AppendParam(params, "pano_dis", m_config ? m_config->routeInfoPanoDist : 30);
    AppendStatistics(params);
    return 1;
}

int CPanoramaRouteDataFactory::ParserPanoRoute(char* data, unsigned length, _NE_RoutePanoData_Result_Enum& status,
                                               CVArray<CPDLinkPanoNodes>& entries) {
    if (!data || length > 0x7FFFFFFFu || !ChangeStrToPBData(data, static_cast<int>(length))) {
        status = NE_RoutePanoData_Result_Bad;
        return 2;
    }
    if (!m_result.has_error || m_result.error != 0) {
        status = NE_RoutePanoData_Result_Bad;
        return 0;
    }
    status = static_cast<_NE_RoutePanoData_Result_Enum>(GeneratePanoRoute(m_pano, entries));
    return status == NE_RoutePanoData_Result_Success ? 1 : 0;
}

int CPanoramaRouteDataFactory::GeneratePanoRoute(const _WalkPano& pano, CVArray<CPDLinkPanoNodes>& entries) {
    const auto* groups = static_cast<const _tavmo_vi::CVPbPanoLinksArray*>(pano.links.arg);
    if (!groups || groups->GetSize() == 0) return 3;
    for (int g = 0; g < groups->GetSize(); ++g) {
        const _WalkPano_Links& group = (*groups)[g];
        if (!TextOf(group.link_id)) return 3;
        CPDLinkPanoNodes entry;
        CopyText(entry.linkId, sizeof entry.linkId, TextOf(group.link_id));
        const auto* points = static_cast<const _tavmo_vi::CVPbPanoLinkArray*>(group.link.arg);
        for (int p = 0; points && p < points->GetSize(); ++p) {
            const _WalkPano_Links_Link& point = (*points)[p];
            if (!TextOf(point.pano_id)) return 3;
            _PD_PanoNode_t node;
            std::memset(&node, 0, sizeof node);
            CopyText(node.panoId, sizeof node.panoId, TextOf(point.pano_id));
            if (!point.has_value4 || !point.has_value5 || !point.has_x || !point.has_y) return 3;
            node.routeX = point.value4;
            node.routeY = point.value5;
            node.panoX = point.x;
            node.panoY = point.y;
            if (entry.nodes.Add(node) < 0) return 3;
        }
        if (entries.Add(entry) < 0) return 3;
    }
    return 0;
}

void CPanoramaRouteDataFactory::ForgetRequestedLinks() {
    for (int i = 0; i < m_requestedLinks.GetSize(); ++i)
        if (m_requestedLinks[i]->m_panoDataStatus != RP_Link_PanoData_Loaded)
            m_requestedLinks[i]->m_panoDataStatus = RP_Link_PanoData_None;
    m_requestedLinks.RemoveAll();
    m_lastBadEnd.store(_tavmo_vi::V_GetTickCountLL());
}

namespace {

// The link's shape points as nodes without ids.
void NodesFromShape(CRPLink& link) {
    link.m_panoNodes.RemoveAll();
    for (int i = 0; i < link.GetShapePointCnt(); ++i) {
        _NE_Pos_t p;
        link.GetShapePointByIdx(static_cast<unsigned>(i), p);
        CoordSysChange_LL2MC100Ex(p);
        _PD_PanoNode_t node;
        std::memset(&node, 0, sizeof node);
        node.panoX = node.routeX = static_cast<int>(p.x);
        node.panoY = node.routeY = static_cast<int>(p.y);
        link.m_panoNodes.Add(node);
    }
}

}  // namespace

int CPanoramaRouteDataFactory::StoreEntries(const CVArray<CRPLink*>& links, const CVArray<CPDLinkPanoNodes>& entries) {
    if (entries.GetSize() != links.GetSize()) return NE_RoutePanoData_Result_Bad;
    int status = NE_RoutePanoData_Result_Success;
    for (int i = 0; i < links.GetSize(); ++i) {
        CRPLink* link = links[i];
        _Data_LinkID_t linkId;
        link->GetLinkID(linkId);
        linkId.id[15] = 0;
        const CPDLinkPanoNodes* match = nullptr;
        for (int e = 0; e < entries.GetSize() && !match; ++e)
            if (std::strcmp(entries[e].linkId, linkId.id) == 0) match = &entries[e];
        if (!match) {
            status = NE_RoutePanoData_Result_Bad;  // left out: asked for again later
            continue;
        }
        if (match->nodes.GetSize() > 0)
            link->m_panoNodes.Copy(match->nodes);
        else
            NodesFromShape(*link);
        link->m_panoDataStatus = RP_Link_PanoData_Loaded;
    }
    return status;
}

int CPanoramaRouteDataFactory::HandleDataSuccess(char* data, unsigned length, const tag_MessageExtParam& ext,
                                                 _NE_RoutePanoData_Result_t& out) {
    const uint32_t id = ext.requestId;
    _NE_RoutePanoData_Result_Enum status = NE_RoutePanoData_Result_Success;
    CVArray<CPDLinkPanoNodes> entries;
    const int type = static_cast<int>(id & 3u);
    if (type == NE_RoutePanoData_Type_ID || type == NE_RoutePanoData_Type_Route)
        ParserPanoRoute(data, length, status, entries);
    else
        status = NE_RoutePanoData_Result_Bad;

    LockData();
    if (!TakeAwaited(id)) {
        UnlockData();
        return kStale;
    }
    if (!m_route) {
        m_requestedLinks.RemoveAll();
        UnlockData();
        return kQuiet;
    }
    out = {status, type, m_route->GetID(), 0};
    if (status == NE_RoutePanoData_Result_Success) out.status = StoreEntries(m_requestedLinks, entries);
    if (out.status != NE_RoutePanoData_Result_Success) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "walk pano: bad route reply (%d bytes)", static_cast<int>(length));
        ForgetRequestedLinks();
    }
    m_requestedLinks.RemoveAll();
    UnlockData();
    return kDeliver;
}

int CPanoramaRouteDataFactory::HandleDataFail(char*, unsigned, const tag_MessageExtParam& ext,
                                              _NE_RoutePanoData_Result_t& out) {
    LockData();
    if (!TakeAwaited(ext.requestId)) {
        UnlockData();
        return kStale;
    }
    ForgetRequestedLinks();
    const int handled = m_route ? kDeliver : kQuiet;
    if (m_route) out = {NE_RoutePanoData_Result_Failed, static_cast<int>(ext.requestId & 3u), m_route->GetID(), 0};
    UnlockData();
    return handled;
}

int CPanoramaRouteDataFactory::HandleDataOversize(const tag_MessageExtParam& ext, _NE_RoutePanoData_Result_t& out) {
    const int handled = HandleDataFail(nullptr, 0, ext, out);
    out.status = NE_RoutePanoData_Result_Bad;
    return handled;
}

}  // namespace walk_navi
