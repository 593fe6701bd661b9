#include "app/map/basemap/dataengine/common/ZVDBUrl.h"

#include <cstdio>
#include <mutex>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/comserver/VComServer.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/com/util/net/VLoopback.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VUrlUtility.h"

namespace _tavmo_framework {

namespace {

// Leaf lock: nothing is called while it is held.
std::mutex g_hostLock;
CVString g_hosts[kEndpointCount];

bool IsDigit(unsigned short c) { return c >= '0' && c <= '9'; }
bool IsAlpha(unsigned short c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool StartsWith(const CVString& s, const char* prefix, int& rest) {
    int i = 0;
    for (; prefix[i]; ++i) {
        if (i >= s.GetLength() || s[i] != static_cast<unsigned char>(prefix[i])) return false;
    }
    rest = i;
    return true;
}

// host[:port] from position at; loopbackOnly accepts loopback hosts only.
bool ValidAuthority(const CVString& s, int at, bool loopbackOnly) {
    int end = s.GetLength();
    int colon = -1;
    if (at < end && s[at] == '[') {
        int close = s.Find(']', at);
        if (close < 0) return false;
        for (int i = at + 1; i < close; ++i) {
            unsigned short c = s[i];
            if (!(IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':')) return false;
        }
        if (close == at + 1) return false;
        if (loopbackOnly && !_tavmo_vi::V_IsLoopbackHost(s.Mid(at, close + 1 - at))) return false;
        if (close + 1 < end && s[close + 1] != ':') return false;
        colon = close + 1 < end ? close + 1 : -1;
    } else {
        int i = at;
        for (; i < end && s[i] != ':'; ++i) {
            unsigned short c = s[i];
            if (!(IsDigit(c) || IsAlpha(c) || c == '-' || c == '.')) return false;
        }
        if (i == at || s[at] == '.' || s[at] == '-') return false;
        if (loopbackOnly && !_tavmo_vi::V_IsLoopbackHost(s.Mid(at, i - at))) return false;
        colon = i < end ? i : -1;
    }
    if (colon < 0) return true;
    int digits = end - colon - 1;
    if (digits < 1 || digits > 5) return false;
    long port = 0;
    for (int i = colon + 1; i < end; ++i) {
        if (!IsDigit(s[i])) return false;
        port = port * 10 + (s[i] - '0');
    }
    return port >= 1 && port <= 65535;
}

// Decimal lists: digits, "-" and ","; indoor keys add "|" and letters.
bool ListArg(const CVString& s, bool indoorKeys = false) {
    for (int i = 0; i < s.GetLength(); ++i) {
        unsigned short c = s[i];
        if (IsDigit(c) || c == '-' || c == ',') continue;
        if (indoorKeys && (c == '|' || IsAlpha(c))) continue;
        return false;
    }
    return true;
}

// Grid tile keys: "column_row" joined with ','.
bool GridKeyList(const CVString& s) {
    for (int i = 0; i < s.GetLength(); ++i) {
        unsigned short c = s[i];
        if (!IsDigit(c) && c != '-' && c != ',' && c != '_') return false;
    }
    return true;
}

bool DecimalArg(const CVString& s) {
    if (s.IsEmpty()) return false;
    for (int i = 0; i < s.GetLength(); ++i) {
        if (!IsDigit(s[i])) return false;
    }
    return true;
}

// A ready-made run of "&key=value" pairs: unreserved characters, "&" and "=" only.
bool FragmentArg(const CVString& s) {
    for (int i = 0; i < s.GetLength(); ++i) {
        unsigned short c = s[i];
        if (IsDigit(c) || IsAlpha(c)) continue;
        if (c == '-' || c == '_' || c == '.' || c == '~' || c == '&' || c == '=' || c == ',' || c == '%') continue;
        return false;
    }
    return true;
}

void AppendInt(CVString& s, const char* fmt, int a) {
    CVString piece;
    piece.Format(fmt, a);
    s += piece;
}

void Append(CVString& s, const char* key, const CVString& value) {
    s += key;
    s += value;
}

void AppendEncoded(CVString& s, const char* key, const CVString& value) {
    s += key;
    s += CVCMMap::UrlEncode(value);
}

void AppendOptional(CVString& s, const char* key, const CVString& value) {
    if (!value.IsEmpty()) Append(s, key, value);
}

void AppendOptionalEncoded(CVString& s, const char* key, const CVString& value) {
    if (!value.IsEmpty()) AppendEncoded(s, key, value);
}

void AppendUdt(CVString& s, int udt) {
    if (udt > 0) AppendInt(s, "&udt=%d", udt);
}

// text + "&sign=" + its signature; false without a sign key.
bool SignAndAppend(const CVString& signedText, CVString& out) {
    CVString signature;
    if (!_tavmo_vi::CVUrlUtility::Sign(signedText, signature, CVString()) || signature.IsEmpty()) return false;
    out += "&sign=";
    out += signature;
    return true;
}

CVString Host(EZVDBEndpoint e) { return CZVDBServiceHosts::Get(e); }

// url = base + head; false when the base is not set.
bool Start(CVString& url, const CVString& base, const char* head) {
    if (base.IsEmpty()) return false;
    url = base;
    url += head;
    return true;
}

// url = base + separator + signedText + "&sign=" + signature (forms 1 and 2).
int SignedUrl(CVString& url, const CVString& base, const char* separator, const CVString& signedText) {
    CVString out = base;
    out += separator;
    out += signedText;
    if (!SignAndAppend(signedText, out)) return 0;
    url = out;
    return 1;
}

// host + path, or empty when the host is not set.
CVString Base(const CVString& host, const char* path) {
    if (host.IsEmpty()) return CVString();
    CVString s = host;
    s += path;
    return s;
}

}  // namespace

bool CZVDBServiceHosts::Set(EZVDBEndpoint endpoint, const CVString& value) {
    if (endpoint < 0 || endpoint >= kEndpointCount) return false;
    if (!value.IsEmpty()) {
        int rest = 0;
        bool ok = false;
        if (StartsWith(value, "https://", rest)) {
            ok = ValidAuthority(value, rest, false);
        } else if (StartsWith(value, "http://", rest)) {
            ok = ValidAuthority(value, rest, true);
        }
        if (!ok) return false;
    }
    std::lock_guard<std::mutex> guard(g_hostLock);
    g_hosts[endpoint] = value;
    return true;
}

bool CZVDBServiceHosts::IsAcceptedUrl(const CVString& url) {
    int rest = 0;
    bool loopbackOnly;
    if (StartsWith(url, "https://", rest)) {
        loopbackOnly = false;
    } else if (StartsWith(url, "http://", rest)) {
        loopbackOnly = true;
    } else {
        return false;
    }
    int end = rest;
    while (end < url.GetLength() && url[end] != '/' && url[end] != '?' && url[end] != '#') ++end;
    return ValidAuthority(url.Left(end), rest, loopbackOnly);
}

CVString CZVDBServiceHosts::Get(EZVDBEndpoint endpoint) {
    if (endpoint < 0 || endpoint >= kEndpointCount) return CVString();
    std::lock_guard<std::mutex> guard(g_hostLock);
    return g_hosts[endpoint];
}

CZVDBUrl::CZVDBUrl() {
    bool const newDomain = _tavmo_vi::vi_map::CVHttpClient::IsNewDomainEnable() != 0;
    CVString const client = Host(kClientServiceHost), nd = Host(kNewDomainHost), vec = Host(kVectorServiceHost);
    CVString const clientBase = newDomain ? Base(nd, "/client/") : Base(client, "/");
    CVString const vectorBase = newDomain ? Base(nd, "/pic/newvector/") : Base(vec, "/");
    auto under = [](const CVString& base, const char* path) { return base.IsEmpty() ? CVString() : Base(base, path); };

    m_strItsUrl = newDomain ? Base(nd, "/its/its/its.php") : Base(Host(kTrafficServiceHost), "/its/its.php");
    m_strDomUrl = Base(vec, "/starpic/");
    m_strHemUrl = Base(client, "/heatmap/client?");
    m_strMistUrl = under(clientBase, "footmap/image.php?");
    m_strStreetCfgUrl = newDomain ? Host(kStreetViewHost) : Base(Host(kStreetViewHost), "/");
    m_strStreetDataUrl = m_strStreetCfgUrl;
    m_strOfflineVerUrl = under(clientBase, "phpui2/?");
    m_strOfflineSearchListUrl = Base(client, "/offline-search/?");
    m_strOfflineSearchFileUrl = Base(Host(kOfflineSearchHost), "/offline-search/?");
    m_strOfflinePackageUrl = Base(Host(kOfflinePackageHost), "/");
    m_strMapUnitUrl = under(vectorBase, "grid_vc/");
    m_strVecDataUrl = Base(Host(kVectorFileHost), "/vecdata/");
    m_strIndoorUrl = Base(Host(kIndoorDataHost), "/indoorinside/");
    m_strOperationUrl = Base(vec, "/grid_vc/");
    m_strUnverUrl = under(clientBase, "smartmap/pois");
    m_strTravelUrl = Base(vec, "/travel_vc/");
    m_strTopicUrl = Base(nd, "/pic/newvector/topic_map/");
    m_strFootMarkUrl = Base(nd, "/client/");
    m_strBarUrl = under(clientBase, "phpui2/");
    m_strIndoorGuideUrl = Base(Host(kIndoorSearchHost), "/is/");

    CVString const clsid(kCommonMemCacheClassId);
    CVComServer::ComRegist(clsid, IVCommonMemCacheFactory::CreateInstance);
    void* p = nullptr;
    if (CVComServer::ComCreateInstance(clsid, CVString(kCommonMemCacheInterfaceId), &p) == V_S_OK && p) {
        m_pCommonMemCache = static_cast<IVCommonMemCacheInterface*>(p);
    }
}

CZVDBUrl::~CZVDBUrl() {
    if (m_pCommonMemCache) {
        m_pCommonMemCache->Release();
        m_pCommonMemCache = nullptr;
    }
}

void CZVDBUrl::AppendCommon(CVString& text) {
    if (!m_pCommonMemCache) return;
    CVString common;
    if (m_pCommonMemCache->GetPhoneInfoUrl(common, 1, 0, 0)) text += common;
}

// ---- version checks and configuration files ----

int CZVDBUrl::GetOfflineDataLatestVersion(CVString& url, const CVString& city, const CVString& version,
                                          const CVString& offsVersion, const CVString&, int post) {
    url = CVString();
    if (m_strOfflineVerUrl.IsEmpty()) return 0;
    if (!ListArg(city) || !ListArg(version) || !ListArg(offsVersion)) return 0;
    CVString head("action=check&rp_format=pb&qt=vVer");
    if (post) head += "&data_post=1";
    CVString tail;
    AppendInt(tail, "&fv=%d", g_FormatVersion.load());
    tail += "&offsfv=1&p=map";
    AppendCommon(tail);
    CVString signedText = head;
    AppendEncoded(signedText, "&c=", city);
    AppendEncoded(signedText, "&v=", version);
    AppendEncoded(signedText, "&offsv=", offsVersion);
    signedText += tail;
    CVString out = m_strOfflineVerUrl;
    out += post ? head + tail : signedText;
    if (!SignAndAppend(signedText, out)) return 0;
    url = out;
    return 1;
}

int CZVDBUrl::GetLatestVersion(CVString& url, const CVString&, const CVString&, const CVString&) {
    if (!Start(url, m_strVecDataUrl, "?qt=version&fv=300&p=map")) return 0;
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetIDRLatestVersion(CVString& url) {
    if (!Start(url, m_strIndoorUrl, "?qt=vVer&p=map")) return 0;
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetBarLatestVersion(CVString& url, const CVString& version) {
    if (m_strBarUrl.IsEmpty() || !ListArg(version)) return 0;
    CVString signedText("qt=bar&action=getVersion");
    AppendOptional(signedText, "&version=", version);
    signedText += "&pversion=2&rp_format=json";
    AppendCommon(signedText);
    return SignedUrl(url, m_strBarUrl, "?", signedText);
}

int CZVDBUrl::FileRequest(CVString& url, const CVString& base, const char* head, const CVString* name,
                          const CVString& version, const CVString* serverVersion, int fv) {
    if (base.IsEmpty() || !ListArg(version) || (serverVersion && !ListArg(*serverVersion))) return 0;
    url = base;
    url += head;
    if (name) url += CVCMMap::UrlEncode(*name);
    AppendOptional(url, "&v=", version);
    if (serverVersion) AppendOptional(url, "&serv=", *serverVersion);
    AppendInt(url, "&fv=%d", fv);
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetFileCityIdx(CVString& url, const CVString& version) {
    return FileRequest(url, m_strVecDataUrl, "?qt=vFile&c=cityidx", nullptr, version, nullptr, g_FormatVersion.load());
}

int CZVDBUrl::GetFileHotCity(CVString& url, const CVString& version) {
    return FileRequest(url, m_strVecDataUrl, "?qt=vFile&c=hotcity", nullptr, version, nullptr, g_FormatVersion.load());
}

int CZVDBUrl::GetFileCityIdxS(CVString& url, const CVString& offsVersion) {
    if (m_strOfflineSearchListUrl.IsEmpty() || !ListArg(offsVersion)) return 0;
    CVString signedText("action=citylist&qt=vOSList");
    AppendOptional(signedText, "&offsv=", offsVersion);
    signedText += "&offsfv=1";
    AppendCommon(signedText);
    return SignedUrl(url, m_strOfflineSearchListUrl, "", signedText);
}

int CZVDBUrl::GetFileOpeationCfg(CVString& url, const CVString& version) {
    return FileRequest(url, m_strOperationUrl, "?qt=citylist", nullptr, version, nullptr, 4000);
}

int CZVDBUrl::GetFileTravelCfg(CVString& url, const CVString& version) {
    return FileRequest(url, m_strTravelUrl, "?qt=citylist&c=travel", nullptr, version, nullptr, 1);
}

int CZVDBUrl::GetFileMapStyle(CVString& url, const CVString& name, const CVString& version,
                              const CVString& serverVersion) {
    return FileRequest(url, m_strVecDataUrl, "?qt=vSty&c=", &name, version, &serverVersion, 300);
}

int CZVDBUrl::GetFileMapRes(CVString& url, const CVString& name, const CVString& version,
                            const CVString& serverVersion) {
    return FileRequest(url, m_strVecDataUrl, "?qt=vRes&c=", &name, version, &serverVersion, 300);
}

int CZVDBUrl::GetUniversalMapRes(CVString& url, const CVString& name, const CVString& version,
                                 const CVString& serverVersion) {
    return GetFileMapRes(url, name, version, serverVersion);
}

int CZVDBUrl::GetFileIDRStyle(CVString& url, const CVString& version, const CVString& serverVersion) {
    return FileRequest(url, m_strIndoorUrl, "?qt=vFile&c=idrstyle", nullptr, version, &serverVersion, 200);
}

int CZVDBUrl::GetFileIDRRes(CVString& url, const CVString& version, const CVString& serverVersion) {
    return FileRequest(url, m_strIndoorUrl, "?qt=vFile&c=rsc", nullptr, version, &serverVersion, 1);
}

int CZVDBUrl::GetFileWalkDayMapStyle(CVString& url, const CVString& version, const CVString& serverVersion) {
    return FileRequest(url, m_strVecDataUrl, "?qt=vSty&c=walkdaymstyle", nullptr, version, &serverVersion, 200);
}

int CZVDBUrl::GetFileWalkDayDOMStyle(CVString& url, const CVString& version, const CVString& serverVersion) {
    return FileRequest(url, m_strVecDataUrl, "?qt=vSty&c=walkdaysstyle", nullptr, version, &serverVersion, 200);
}

int CZVDBUrl::GetFileIDRCfg(CVString& url, const CVString& version) {
    return FileRequest(url, m_strIndoorUrl, "?qt=vFile&c=idrbb", nullptr, version, nullptr, 1000);
}

int CZVDBUrl::GetFileStreetCfgVersion(CVString& url) {
    if (!Start(url, m_strStreetCfgUrl, "?qt=ver")) return 0;
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetFileStreetCfg(CVString& url, const CVString& version) {
    if (m_strStreetCfgUrl.IsEmpty() || !ListArg(version)) return 0;
    url = m_strStreetCfgUrl;
    url += "?qt=vcfg";
    AppendOptional(url, "&v=", version);
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetFileCommon(int kind, CVString& url, const CVString& a, const CVString& b, const CVString& c) {
    switch (kind) {
        case 4: return GetFileMapStyle(url, a, b, c);
        case 14: return GetFileMapRes(url, a, b, c);
        case 33: return GetFileIDRStyle(url, b, c);
        case 36: return GetFileIDRRes(url, b, c);
        default: return 0;
    }
}

// ---- offline packages ----

int CZVDBUrl::GetMapOffPackage(CVString& url, const CVString& city, const CVString& version,
                               const CVString& serverVersion, EOfflineDataType type) {
    if (m_strOfflinePackageUrl.IsEmpty()) return 0;
    if (!DecimalArg(city) || !DecimalArg(version) || !DecimalArg(serverVersion)) return 0;
    url = m_strOfflinePackageUrl;
    url += city;
    Append(url, ".dat.", version);
    Append(url, "-", serverVersion);
    Append(url, "?qt=vCity&c=", city);
    Append(url, "&v=", version);
    Append(url, "&serv=", serverVersion);
    AppendInt(url, "&fv=%d", g_FormatVersion.load());
    AppendInt(url, "&dt=%d", int(type));
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetMapOffPackageS(CVString& url, const CVString& city, const CVString& offsVersion) {
    if (m_strOfflineSearchFileUrl.IsEmpty() || city.IsEmpty() || offsVersion.IsEmpty()) return 0;
    if (!ListArg(city) || !ListArg(offsVersion)) return 0;
    CVString signedText("action=download&qt=vOSFile");
    Append(signedText, "&c=", city);
    Append(signedText, "&offsv=", offsVersion);
    signedText += "&offsfv=1";
    AppendCommon(signedText);
    return SignedUrl(url, m_strOfflineSearchFileUrl, "", signedText);
}

// ---- map blocks ----

int CZVDBUrl::BlockRequest(CVString& url, const CVString& base, const char* head, const CVString& ids,
                           const CVString& versions, int fv, bool indoorKeys) {
    if (base.IsEmpty() || ids.IsEmpty() || versions.IsEmpty()) return 0;
    if (!ListArg(ids, indoorKeys) || !ListArg(versions, indoorKeys)) return 0;
    url = base;
    url += head;
    Append(url, "&c=", ids);
    Append(url, "&v=", versions);
    AppendInt(url, "&fv=%d", fv);
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetMapBlockUnit(CVString& url, const CVString& ids, const CVString& versions, int scene) {
    if (m_strMapUnitUrl.IsEmpty() || ids.IsEmpty() || versions.IsEmpty()) return 0;
    if (!ListArg(ids) || !ListArg(versions)) return 0;
    url = m_strMapUnitUrl;
    url += "?qt=vUnit";
    Append(url, "&c=", ids);
    Append(url, "&v=", versions);
    url += scene ? "&scene_type=1" : "&scene_type=0";
    AppendInt(url, "&fv=%d", g_FormatVersion.load());
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetOptBlockUnit(CVString& url, const CVString& ids, const CVString& versions) {
    if (m_strOperationUrl.IsEmpty() || ids.IsEmpty() || versions.IsEmpty()) return 0;
    if (!ListArg(ids) || !ListArg(versions)) return 0;
    if (url.IsEmpty()) {
        url = m_strOperationUrl;
        url += "?qt=vOpUnit";
    }
    Append(url, "&c=", ids);
    Append(url, "&v=", versions);
    url += "&fv=4000";
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetTopicBlockUnit(CVString& url, const CVString& ids, const CVString& versions, int topicId,
                                CVString source, CVString feature) {
    if (m_strTopicUrl.IsEmpty() || ids.IsEmpty() || versions.IsEmpty()) return 0;
    if (!ListArg(ids) || !ListArg(versions)) return 0;
    bool const prefixed = !url.IsEmpty();
    if (prefixed) {
        AppendInt(url, "&topicid=%d", topicId);
    } else {
        url = m_strTopicUrl;
        url += "?qt=vTopic";
    }
    Append(url, "&c=", ids);
    Append(url, "&v=", versions);
    AppendOptionalEncoded(url, "&src=", source);
    AppendOptionalEncoded(url, "&feature=", feature);
    if (!prefixed) AppendInt(url, "&topicid=%d", topicId);
    url += "&fv=4000";
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetUnverBlockUnit(CVString& url, const CVString& ids, const CVString& layerId, const CVString& filter) {
    if (m_strUnverUrl.IsEmpty() || ids.IsEmpty() || layerId.IsEmpty() || !ListArg(ids)) return 0;
    url = m_strUnverUrl;
    Append(url, "?qt=unver&blocks=", ids);
    AppendEncoded(url, "&layer_id=", layerId);
    AppendOptionalEncoded(url, "&filter=", filter);
    url += "&fv=1";
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetIDRBlockUnit(CVString& url, const CVString& ids, const CVString& versions) {
    return BlockRequest(url, m_strIndoorUrl, "?qt=vUnit", ids, versions, 1000, true);
}

int CZVDBUrl::GetIDRDesBlockUnit(CVString& url, const CVString& ids, const CVString& versions) {
    return BlockRequest(url, m_strIndoorUrl, "?qt=vDesc", ids, versions, 1000, true);
}

int CZVDBUrl::GetTravelBlockUnit(CVString& url, const CVString& ids, const CVString& versions) {
    return BlockRequest(url, m_strTravelUrl, "?qt=vTravelUnit", ids, versions, 3000, false);
}

// ---- traffic ----

int CZVDBUrl::GetItsEvent(CVString& url, int cityId, const CVString& time) {
    if (m_strItsUrl.IsEmpty() || cityId == -1) return 0;
    url = m_strItsUrl;
    url += "?qt=etra";
    AppendInt(url, "&c=%d", cityId);
    AppendOptionalEncoded(url, "&time=", time);
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetItsBacks(CVString& url, const CVString& ids, const CVString& roadVersions,
                          const CVString& statusVersions) {
    CVString const base = _tavmo_vi::vi_map::CVHttpClient::IsNewDomainEnable() ? Base(Host(kNewDomainHost), "/pic/newvector/")
                                                                    : Base(Host(kVectorServiceHost), "/");
    if (base.IsEmpty() || !ListArg(ids) || !ListArg(roadVersions) || !ListArg(statusVersions)) return 0;
    url = base;
    url += "grid_ext/?qt=vtra";
    Append(url, "&c=", ids);
    Append(url, "&statusv=", statusVersions);
    Append(url, "&roadv=", roadVersions);
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetITSOffPack(CVString& url, int city, int fv, int gv) {
    if (m_strItsUrl.IsEmpty()) return 0;
    url = m_strItsUrl;
    AppendInt(url, "?qt=geovtra&city=%d", city);
    AppendInt(url, "&fv=%d", fv);
    AppendInt(url, "&gv=%d", gv);
    url += "&stv=4";
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetItsPreBacks(int week, int hour, int minute, CVString& url, const CVString& idv,
                             const CVString& fv) {
    if (!Start(url, m_strItsUrl, "?qt=pvtra")) return 0;
    AppendOptionalEncoded(url, "&fv=", fv);
    AppendInt(url, "&week=%d", week);
    AppendInt(url, "&hour=%d", hour);
    AppendInt(url, "&min=%d", minute);
    AppendOptionalEncoded(url, "&idv=", idv);
    url += "&stv=4";
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetItsOfflineCity(CVString& url, const CVString& city) {
    if (m_strItsUrl.IsEmpty() || city.IsEmpty() || !ListArg(city)) return 0;
    url = m_strItsUrl;
    Append(url, "?qt=otra&c=", city);
    AppendCommon(url);
    return 1;
}

// ---- satellite images, heat map, footprint tiles ----

int CZVDBUrl::GetDomUnits(CVString& url, int level, const CVString& ids) {
    if (m_strDomUrl.IsEmpty() || !GridKeyList(ids)) return 0;
    url = m_strDomUrl;
    url += CZVDCPhone::GetScreenType() == 1 ? "?type=rawsate" : "?type=rawsateH";
    url += "&qt=getgrids";
    AppendInt(url, "&l=%d", level > 19 ? 19 : level);
    AppendOptional(url, "&c=", ids);
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetHemUnits(CVString& url, int level, const CVString& ids, int type, const CVString& uid) {
    if (m_strHemUrl.IsEmpty() || !GridKeyList(ids)) return 0;
    url = m_strHemUrl;
    AppendInt(url, "qt=heatmap&l=%d", level > 17 ? 17 : level);
    AppendInt(url, "&type=%d", type);
    AppendOptional(url, "&c=", ids);
    AppendOptionalEncoded(url, "&uid=", uid);
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetMistUnits(CVString& url, int level, const CVString& ids, CVString& extra, int type) {
    if (m_strMistUrl.IsEmpty() || !ListArg(ids)) return 0;
    CVString params;
    AppendInt(params, "qt=footmap&l=%d", level > 19 ? 19 : level);
    AppendInt(params, "&type=%d", type);
    AppendOptional(params, "&c=", ids);
    CVString common;
    AppendCommon(common);
    CVString signedText;
    SortAndEncodeParam(params, signedText);
    signedText += common;
    signedText += extra;
    CVString out = m_strMistUrl;
    out += params;
    out += common;
    if (!SignAndAppend(signedText, out)) return 0;
    url = out;
    return 1;
}

// ---- footmark tracks ----

int CZVDBUrl::GetFootMarkBlockUnit(CVString& url, CVMapStringToString& params) {
    if (m_strFootMarkUrl.IsEmpty() || params.GetCount() == 0) return 0;
    CVString ticket;
    CVString const ticketKey("zquss");
    CVString ticketValue;
    if (params.Lookup(ticketKey, ticketValue)) {
        ticket = CVCMMap::UrlEncode(ticketKey);
        ticket += "=";
        ticket += CVCMMap::UrlEncode(ticketValue);
        ticket += "&";
        params.RemoveKey(ticketKey);
    }
    CVString query;
    bool first = true;
    for (POSITION pos = params.GetStartPosition(); pos;) {
        CVString key, value;
        params.GetNextAssoc(pos, key, value);
        if (!first) query += "&";
        first = false;
        query += CVCMMap::UrlEncode(key);
        query += "=";
        query += CVCMMap::UrlEncode(value);
    }
    AppendCommon(query);
    CVString signedText = ticket;
    signedText += query;
    CVString out = m_strFootMarkUrl;
    out += "minemap/tile/track_get/?";
    out += query;
    if (!SignAndAppend(signedText, out)) return 0;
    url = out;
    return 1;
}

int CZVDBUrl::GetFootMarkBlockUnit(_tavmo_vi::vi_map::CVHttpClient* client, CVString& url, const CVString& id,
                                   const CVString& text) {
    if (!client || id.IsEmpty() || text.IsEmpty() || m_strFootMarkUrl.IsEmpty() || !ListArg(id)) return 0;
    if (url.IsEmpty()) url = m_strFootMarkUrl;
    Append(url, "&c=", id);
    AppendCommon(url);
    return 1;
}

// ---- street view ----

int CZVDBUrl::GetSSDUnits(CVString& url, int z, const CVString& pos, const CVString& sid, int udt, int fnc,
                          CVString& uid, CVString& types) {
    if (m_strStreetDataUrl.IsEmpty()) return 0;
    url = m_strStreetDataUrl;
    if (uid.IsEmpty()) {
        if (sid.IsEmpty()) return 0;
        url += "?qt=pdata";
        AppendOptionalEncoded(url, "&pos=", pos);
        AppendInt(url, "&z=%d", z);
        AppendEncoded(url, "&sid=", sid);
        AppendUdt(url, udt);
        static const char* const kFnc[] = {"&fnc=default", "&fnc=walk", "&fnc=inter"};
        if (fnc >= 0 && fnc <= 2) url += kFnc[fnc];
    } else {
        url += "?qt=pr3dpoi&height=75&width=100&fovy=75&quality=80&format=byte";
        AppendEncoded(url, "&uid=", uid);
        AppendOptionalEncoded(url, "&types=", types);
    }
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetSSGUnits(CVString& url, int l, const CVString& id, int style, int udt) {
    if (!Start(url, m_strStreetDataUrl, "?qt=proad")) return 0;
    AppendOptionalEncoded(url, "&id=", id);
    AppendInt(url, "&l=%d", l);
    if (style == 1) url += "&style=pl";
    if (style == 2) url += "&style=ph";
    AppendUdt(url, udt);
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetStreetQsdataUrl(const CVString& params, CVString& url) {
    if (m_strStreetCfgUrl.IsEmpty() || !FragmentArg(params)) return 0;
    url = m_strStreetCfgUrl;
    url += "?qt=qsdata";
    url += params;
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::StreetRequest(CVString& url, const char* head, const char* key, const CVString& value, int udt) {
    if (m_strStreetDataUrl.IsEmpty()) return 0;
    url = m_strStreetDataUrl;
    url += head;
    AppendOptionalEncoded(url, key, value);
    AppendUdt(url, udt);
    AppendCommon(url);
    return 1;
}

int CZVDBUrl::GetStreetPOIDesUrl(const CVString& uid, CVString& url, int udt) {
    return StreetRequest(url, "?qt=poi", "&uid=", uid, udt);
}

int CZVDBUrl::GetInnerDesUrl(const CVString& iid, CVString& url, int udt) {
    return StreetRequest(url, "?qt=idata", "&iid=", iid, udt);
}

int CZVDBUrl::GetStreetGuideUrl(const CVString& sid, CVString& url, int udt) {
    return StreetRequest(url, "?qt=guide", "&sid=", sid, udt);
}

int CZVDBUrl::GetStreetSdataUrl(const CVString& sid, CVString& url, int udt) {
    return StreetRequest(url, "?qt=sdata", "&sid=", sid, udt);
}

int CZVDBUrl::GetStreetByBoundUrl(CVString& url, int bx, int by, int tx, int ty) {
    if (!Start(url, m_strStreetCfgUrl, "?qt=qmdata")) return 0;
    AppendInt(url, "&bx=%d", bx);
    AppendInt(url, "&by=%d", by);
    AppendInt(url, "&tx=%d", tx);
    AppendInt(url, "&ty=%d", ty);
    url += "&action=2";
    AppendCommon(url);
    return 1;
}

// ---- info bar and indoor guide ----

int CZVDBUrl::GetBarBlockUnit(CVString& url, const CVString& ids, const CVString& version) {
    if (m_strBarUrl.IsEmpty() || ids.IsEmpty() || version.IsEmpty() || !ListArg(version)) return 0;
    CVString signedText("qt=bar&action=getBarinfo");
    AppendEncoded(signedText, "&block_ids=", ids);
    Append(signedText, "&version=", version);
    signedText += "&pversion=2&rp_format=pb";
    AppendCommon(signedText);
    return SignedUrl(url, m_strBarUrl, "?", signedText);
}

int CZVDBUrl::GetBarIndoorGuide(CVString& url, CVString& bid) {
    if (!Start(url, m_strIndoorGuideUrl, "?qt=indoor_support")) return 0;
    AppendEncoded(url, "&bid=", bid);
    AppendCommon(url);
    return 1;
}

// ---- canonical parameters ----

void CZVDBUrl::SortAndEncodeParam(CVString& params, CVString& sorted) {
    struct Pair {
        CVString key, value;
    };
    CVArray<Pair> pairs;
    int at = 0;
    int const len = params.GetLength();
    while (at < len) {
        int eq = params.Find('=', at);
        if (eq < 0) break;
        int amp = params.Find('&', eq + 1);
        Pair p;
        p.key = params.Mid(at, eq - at);
        p.value = amp < 0 ? params.Mid(eq + 1) : params.Mid(eq + 1, amp - eq - 1);
        int const n = pairs.GetSize();
        if (!pairs.SetSize(n + 1)) break;
        pairs[n] = p;
        if (amp < 0) break;
        at = amp + 1;
    }
    for (int i = 0; i + 1 < pairs.GetSize(); ++i) {
        for (int j = i + 1; j < pairs.GetSize(); ++j) {
            if (pairs[j].key.Compare(pairs[i].key) < 0) {
                Pair t = pairs[i];
                pairs[i] = pairs[j];
                pairs[j] = t;
            }
        }
    }
    sorted = CVString();
    for (int i = 0; i < pairs.GetSize(); ++i) {
        if (i) sorted += "&";
        sorted += pairs[i].key;
        sorted += "=";
        sorted += CVCMMap::UrlEncode(pairs[i].value);
    }
}

}  // namespace _tavmo_framework
