#include <cstdio>
#include <string>

#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VTime.h"

namespace walk_navi {

using _tavmo_vi::CVBundle;

namespace {

const unsigned kHistorySecs = 30;

std::string Utf8Of(const CVString& s) {
    int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    _tavmo_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

// A narrow field up to its zero (never past size).
std::string Narrow(const char* text, size_t size) {
    size_t n = 0;
    while (n < size && text[n]) ++n;
    return std::string(text, n);
}

// A JSON string literal of UTF-8 text: quote, backslash and control bytes
// escaped.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Utf16Quoted(const unsigned short* text) { return Quoted(Utf8Of(CVString(text))); }

std::string Xy(double x, double y) {
    char buf[64];
    snprintf(buf, sizeof(buf), "\"xy\":\"%d,%d\"", static_cast<int>(x), static_cast<int>(y));
    return buf;
}

std::string Int(long long v) { return std::to_string(v); }

std::string IndoorParts(const _NE_RouteNode_t& node) {
    std::string out;
    std::string floor = Narrow(node.floor, sizeof(node.floor));
    std::string building = Narrow(node.building, sizeof(node.building));
    if (!floor.empty()) out += ",\"floor\":" + Quoted(floor);
    if (!building.empty()) out += ",\"building\":" + Quoted(building);
    return out;
}

CVString Text(const std::string& utf8) { return _tavmo_vi::CVCMMap::Utf8ToUnicode(utf8.c_str(), -1); }

_NE_RouteNode_t InMercator(const _NE_RouteNode_t& node) {
    _NE_RouteNode_t out = node;
    coordtrans("gcj02ll", "zq09mc", node.pos.x, node.pos.y, out.pos.x, out.pos.y);
    return out;
}

}  // namespace

CVString CRouteFactoryOnline::GetQtValue() const {
    return CVString((m_naviType == 1 || m_naviType == 2) ? "cycleplan" : "walkplan");
}

CVString CRouteFactoryOnline::GetVehicleValue() const { return CVString(m_naviType == 1 ? "0" : "1"); }

CVString CRouteFactoryOnline::GetMtRtValue(int rerouteFlag) const {
    int index = GetRoutePolicyIndex();
    return Text(rerouteFlag && index >= 0 ? Int(index) : std::string("-2"));
}

int CRouteFactoryOnline::GenerateStartPstExt(CVString& out) {
    CVArray<_PositionInfo> history;
    history.Copy(m_positionHistory);
    if (history.GetSize() == 0) return 2;
    unsigned now = _tavmo_vi::V_GetTimeSecs();
    std::string json = "[";
    bool any = false;
    for (int i = 0; i < history.GetSize(); ++i) {
        const _PositionInfo& p = history[i];
        if (now - p.time > kHistorySecs) continue;
        int kind = 0, scene = 0;
        CNaviUtility::ChangeLocationType(static_cast<_NE_Locatin_Kind_Enum>(p.kind), kind);
        CNaviUtility::ChangeLocationScene(static_cast<_NE_Location_Scene_Enum>(p.scene), scene);
        // Commas only between written entries: a skipped last entry leaves
        // no trailing one.
        if (any) json += ",";
        json += "{" + Xy(p.x, p.y) + ",\"radius\":" + Int(p.radius) + ",\"pst_type\":" + Int(kind) +
                ",\"indoor_tag\":" + Int(scene) + "}";
        any = true;
    }
    json += "]";
    m_positionHistory.RemoveAll();
    out = Text(json);
    return 1;
}

void CRouteFactoryOnline::GenerateURLParam(int rerouteFlag, const _NE_RouteNode_t& start,
                                           const _NE_RouteNode_t& end, const CVArray<_NE_RouteNode_t>& via,
                                           CVBundle& bundle) {
    // The start's keyword: "my position".
    std::string sn = "{\"type\":1,\"uid\":\"\",\"keyword\":\"\xE6\x88\x91\xE7\x9A\x84\xE4\xBD\x8D\xE7\xBD\xAE\"," +
                     Xy(start.pos.x, start.pos.y) + ",\"keyword2\":\"\"" + IndoorParts(start) + "}";
    bundle.SetString(CVString("sn"), Text(sn));
    std::string en = "{\"type\":" + Int(end.type) + "," + Xy(end.pos.x, end.pos.y) + ",\"keyword2\":\"\",\"uid\":" +
                     Quoted(Narrow(end.searchUid, sizeof(end.searchUid))) +
                     ",\"keyword\":" + Utf16Quoted(end.keyword) + IndoorParts(end) + "}";
    bundle.SetString(CVString("en"), Text(en));
    std::string wp;
    for (int i = 0; i < via.GetSize(); ++i) {
        const _NE_RouteNode_t& v = via[i];
        if (v.passed) continue;
        if (!wp.empty()) wp += ",";
        wp += "{\"type\":" + Int(v.type) + "," + Xy(v.pos.x / 100.0, v.pos.y / 100.0) +
              ",\"keyword2\":\"\",\"uid\":" + Quoted(Narrow(v.uid, sizeof(v.uid))) + ",\"city\":\"" +
              Int(v.cityId) + "\",\"keyword\":" + Utf16Quoted(v.name) + IndoorParts(v) + "}";
    }
    if (!wp.empty()) bundle.SetString(CVString("wp"), Text("[" + wp + "]"));
    CVString pst;
    if (GenerateStartPstExt(pst) == 1) bundle.SetString(CVString("pst_ext"), pst);
    bundle.SetString(CVString("version"), GetReqVersionValue());
    bundle.SetString(CVString("qt"), GetQtValue());
    bundle.SetString(CVString("spath_type"), GetReqSpathType());
    if (m_naviType == 1 || m_naviType == 2) bundle.SetString(CVString("vehicle"), GetVehicleValue());
    bundle.SetString(CVString("mt_rt"), GetMtRtValue(rerouteFlag));
    int city = m_origNode.cityId ? m_origNode.cityId : m_origCityId;
    bundle.SetString(CVString("sc"), Text(Int(city)));
    bundle.SetString(CVString("ec"), Text(Int(m_destNode.cityId)));
    bundle.SetString(CVString("c"), Text(Int(city)));
    bundle.SetString(CVString("rp_format"), CVString("pb"));
}

void CRouteFactoryOnline::AddReRouteURLParam(CVBundle& bundle) {
    std::string links = "{\"dlinks\":[";
    for (int i = 0; i < m_reRouteLinks.GetSize(); ++i) {
        if (i) links += ",";
        links += Quoted(Narrow(m_reRouteLinks[i].id, sizeof(m_reRouteLinks[i].id)));
    }
    bundle.SetString(CVString("reroute_link"), Text(links + "]}"));
    CVString session;
    GetSessionid(session);
    if (!session.IsEmpty()) {
        CVString wsid = session;
        wsid += m_routeIdf;
        bundle.SetString(CVString("wsid"), wsid);
    }
}

void CRouteFactoryOnline::GenerateCalcRouteURLParam(int rerouteFlag, const _ReRoute_AssistantInfo_t& assistant,
                                                    CVBundle& bundle) {
    if (rerouteFlag) {
        _NE_RouteNode_t start{};
        start.pos.x = assistant.x;
        start.pos.y = assistant.y;
        start = InMercator(start);
        memcpy(start.building, assistant.building, sizeof(start.building));
        memcpy(start.floor, assistant.floor, sizeof(start.floor));
        start.building[sizeof(start.building) - 1] = 0;
        start.floor[sizeof(start.floor) - 1] = 0;
        CVArray<_NE_RouteNode_t> via;
        if (m_multiRoute) {
            GenerateURLParam(rerouteFlag, start, GetReRouteDestPos(), via, bundle);
        } else {
            GenerateURLParam(rerouteFlag, start, InMercator(m_destNode), m_viaNodes, bundle);
        }
        bundle.SetString(CVString("from_navi"), CVString("1"));
        AddReRouteURLParam(bundle);
    } else {
        GenerateURLParam(0, InMercator(m_origNode), InMercator(m_destNode), m_viaNodes, bundle);
        bundle.SetString(CVString("from_navi"), CVString("0"));
    }
    bundle.SetString(CVString("wb_ver"), CVString("1"));
    if (!m_config) return;
    unsigned count = m_config->statistics.count < 32 ? m_config->statistics.count : 32;
    for (unsigned i = 0; i < count; ++i) {
        const _NE_Net_StatisticsEntry_t& e = m_config->statistics.entries[i];
        unsigned short key[17] = {}, value[65] = {};
        memcpy(key, e.key, sizeof(e.key));
        memcpy(value, e.value, sizeof(e.value));
        bundle.SetString(CVString(key), CVString(value));
    }
}

_NE_RouteNode_t CRouteFactoryOnline::GetReRouteDestPos() {
    _NE_RouteNode_t node = InMercator(m_destNode);
    node.pos.x = static_cast<double>(static_cast<int>(node.pos.x));
    node.pos.y = static_cast<double>(static_cast<int>(node.pos.y));
    if (m_route) m_route->GetReRouteDestPosInWaynodes(node);
    return node;
}

void CRouteFactoryOnline::HandleMultiRouteCalcForRerouteCount() {
    if (!m_route) return;
    int i = m_route->GetFirstUnpassedWayNodeIndex();
    if (i >= 0) m_route->SetWaypointPassed(i, 1);
}

void CRouteFactoryOnline::HandleNoramlRouteCalcForRerouteCount() {
    for (int i = 0; i < m_viaNodes.GetSize(); ++i) {
        if (m_viaNodes[i].passed == 0) {
            m_viaNodes[i].passed = 1;
            return;
        }
    }
}

void CRouteFactoryOnline::CollectReRouteLinks(unsigned dist) {
    m_reRouteLinks.RemoveAll();
    if (!m_route) return;
    CVArray<CRPLink*> links;
    m_route->GetLinkByAddDistAndDist(dist, 50, 0, links);
    for (int i = 0; i < links.GetSize(); ++i) {
        if (!links[i]) continue;
        _Data_LinkID_t id{};
        links[i]->GetLinkID(id);
        m_reRouteLinks.Add(id);
    }
}

}  // namespace walk_navi
