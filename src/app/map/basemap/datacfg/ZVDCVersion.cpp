#include "app/map/basemap/datacfg/ZVDCVersion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/map/basemap/datacfg/ZVDCCfgFile.h"
#include "app/map/basemap/datacfg/ZVDCStyleRes.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

namespace {

typedef std::basic_string<char, std::char_traits<char>, VSTLAllocator<char>> Text;

struct JsonTree {
    cJSON* p = nullptr;
    ~JsonTree() { cJSON_Delete(p); }
};

// A JSON number as a 64-bit integer, truncated and saturated.
long long ToInt64(double v) {
    if (!(v == v)) return 0;
    if (v >= 9223372036854775807.0) return 9223372036854775807LL;
    if (v <= -9223372036854775808.0) return static_cast<long long>(-9223372036854775807LL - 1);
    return static_cast<long long>(v);
}

bool GetInt(const cJSON* object, const char* key, int& out) {
    const cJSON* item = cJSON_GetObjectItem(object, key);
    if (!cJSON_IsNumber(item)) return false;
    out = item->valueint;
    return true;
}

// The low 32 bits of the truncated number (unsigned fields, dates).
bool GetLow32(const cJSON* object, const char* key, unsigned& out) {
    const cJSON* item = cJSON_GetObjectItem(object, key);
    if (!cJSON_IsNumber(item)) return false;
    out = static_cast<unsigned>(static_cast<unsigned long long>(ToInt64(item->valuedouble)));
    return true;
}

// The "content" or "bar" object or array of a reply whose "result" has
// "error" 0; null otherwise. tree owns the parsed text.
const cJSON* ReplyPart(char* text, unsigned length, const char* key, JsonTree& tree) {
    if (!text || length == 0) return nullptr;
    tree.p = CZVDCCfgFile::ParseUtf8(text, length);
    if (!cJSON_IsObject(tree.p)) return nullptr;
    const cJSON* result = cJSON_GetObjectItem(tree.p, "result");
    if (!cJSON_IsObject(result)) return nullptr;
    const cJSON* error = cJSON_GetObjectItem(result, "error");
    if (!cJSON_IsNumber(error) || error->valuedouble != 0) return nullptr;
    return cJSON_GetObjectItem(tree.p, key);
}

void AppendNumber(Text& out, const char* key, long long value, bool comma) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "\"%s\":%lld%s", key, value, comma ? "," : "");
    out += buf;
}

// JSON string body: '"', '\' and control characters escaped, other bytes as they are.
void AppendEscaped(Text& out, const char* s, int n) {
    for (int i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
}

// UTF-8 of a path; false when it is longer than the limit.
bool PathBytes(const CVString& path, char* buf, int size) {
    int n = CVCMMap::UnicodeToUtf8(path, nullptr, 0);
    if (n < 0 || n >= size) return false;
    CVCMMap::UnicodeToUtf8(path, buf, size);
    return true;
}

bool IsNameChar(unsigned short c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

CVString VersionFile(const CVString& dir, const char* base) {
    CVString path = dir;
    path += base;
    path += ".cfg";
    return path;
}

}  // namespace

void CZVDCVersionRecord::Release() {
    int keepParam = smart_level_param, keepVer = smart_level_ver, keepRes = universalRes;
    *this = CZVDCVersionRecord();
    smart_level_param = keepParam;
    smart_level_ver = keepVer;
    universalRes = keepRes;
}

CZVDCVersion::CZVDCVersion() { m_mutex.Create("CZVDCVersion", 1); }

CZVDCVersion::~CZVDCVersion() = default;

void CZVDCVersion::Release() {
    configDir.Empty();
    local.Release();
    server.Release();
    localAssets.RemoveAll();
    serverAssets.RemoveAll();
}

int CZVDCVersion::Init(const CVString& config, const CVString& style) {
    bool packageFailed = false;
    int result = 0;
    CVString packagePath;
    {
        CVMutexLock lock(m_mutex);
        Release();
        configDir = config;
        styleDir = style;
        CVString path = VersionFile(configDir, "DVVersion");
        packagePath = VersionFile(configDir, "DVVersion_pkg");
        if (CVFile::IsFileExist(packagePath)) {
            result = MergeLocked(path, packagePath, packageFailed);
        } else {
            result = LoadFromFile(path);
        }
    }
    if (packageFailed) {
        CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine", "CZVDCVersion: package version file unreadable, removed");
    }
    return result;
}

int CZVDCVersion::LoadFromFile(const CVString& path) {
    char* text = nullptr;
    unsigned length = 0;
    CZVDCCfgFile::EReadResult read = CZVDCCfgFile::ReadText(path, text, length);
    if (read == CZVDCCfgFile::kReadMissing) {
        Save();
        return 1;
    }
    if (read != CZVDCCfgFile::kReadDone) return 0;
    JsonTree tree;
    tree.p = cJSON_Parse(text);
    CVMem::Deallocate(text);
    if (!cJSON_IsObject(tree.p)) return 0;
    const cJSON* root = tree.p;

    GetInt(root, "d", local.d);
    int fv = 0;
    g_FormatVersion.store(GetInt(root, "fv", fv) && (fv == 2000 || fv == 4000) ? fv : 4000);
    GetInt(root, "gd", local.gd);
    GetInt(root, "v_online", local.v_online);
    GetInt(root, "v_guoke_road", local.v_guoke_road);
    GetInt(root, "didr", local.didr);
    GetInt(root, "idrs", local.idrs);
    GetInt(root, "idrresver", local.idrresver);
    GetInt(root, "idrcfgver", local.idrcfgver);
    GetInt(root, "note", local.note);
    GetInt(root, "c", local.c);
    GetInt(root, "gc", local.gc);
    GetInt(root, "sc", local.sc);
    GetInt(root, "h", local.h);
    GetLow32(root, "bardataver", local.bardataver);
    cJSON* assets = cJSON_GetObjectItem(root, "assets");
    if (cJSON_IsArray(assets)) ParseAssetVersion(assets, localAssets);
    GetInt(root, "universalRes", local.universalRes);
    GetInt(root, "smart_level_param", local.smart_level_param);
    GetInt(root, "smart_level_ver", local.smart_level_ver);

    server = local;
    serverAssets = localAssets;
    return 1;
}

int CZVDCVersion::Save() {
    CVMutexLock lock(m_mutex);
    if (configDir.IsEmpty()) return 0;
    const CZVDCVersionRecord& r = local;
    Text out;
    out += '{';
    AppendNumber(out, "d", r.d, true);
    AppendNumber(out, "fv", g_FormatVersion.load(), true);
    AppendNumber(out, "gd", r.gd, true);
    AppendNumber(out, "v_online", r.v_online, true);
    AppendNumber(out, "v_guoke_road", r.v_guoke_road, true);
    AppendNumber(out, "note", r.note, true);
    AppendNumber(out, "didr", r.didr, true);
    AppendNumber(out, "idrs", r.idrs, true);
    AppendNumber(out, "idrresver", r.idrresver, true);
    AppendNumber(out, "idrcfgver", r.idrcfgver, true);
    AppendNumber(out, "c", r.c, true);
    AppendNumber(out, "gc", r.gc, true);
    AppendNumber(out, "sc", r.sc, true);
    AppendNumber(out, "h", r.h, true);
    AppendNumber(out, "bardataver", r.bardataver, true);
    AppendNumber(out, "universalRes", r.universalRes, true);
    AppendNumber(out, "smart_level_param", r.smart_level_param, true);
    AppendNumber(out, "smart_level_ver", r.smart_level_ver, true);
    out += "\"assets\":[";
    for (int i = 0; i < localAssets.GetSize(); ++i) {
        char path[kMaxPathBytes + 1];
        // Entry points refuse longer paths; one that slips through is written empty.
        if (!PathBytes(localAssets[i].path, path, sizeof(path))) path[0] = '\0';
        if (i) out += ',';
        out += "{\"path\":\"";
        AppendEscaped(out, path, static_cast<int>(std::strlen(path)));
        out += "\",";
        AppendNumber(out, "version", localAssets[i].version, false);
        out += '}';
    }
    out += "]}";
    return CZVDCCfgFile::WriteText(VersionFile(configDir, "DVVersion"), out.data(),
                                   static_cast<unsigned>(out.size()));
}

int CZVDCVersion::MergeConfig(const CVString& path, const CVString& packagePath) {
    bool packageFailed = false;
    int result = MergeLocked(path, packagePath, packageFailed);
    if (packageFailed) {
        CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine", "CZVDCVersion: package version file unreadable, removed");
    }
    return result;
}

int CZVDCVersion::MergeLocked(const CVString& path, const CVString& packagePath, bool& packageFailed) {
    packageFailed = false;
    if (!CVFile::IsFileExist(path)) {
        if (!CZVDCCfgFile::Replace(packagePath, path)) {
            CVFile::Remove(packagePath);
            packageFailed = true;
        }
        return LoadFromFile(path);
    }
    if (!LoadFromFile(path)) return 0;
    CZVDCVersion package;
    if (package.LoadFromFile(packagePath)) {
        local = package.local;
        for (int i = 0; i < package.localAssets.GetSize(); ++i) {
            SetAssetLocalVersion(package.localAssets[i].path, package.localAssets[i].version);
        }
        server = local;
        serverAssets = localAssets;
        Save();
    } else {
        packageFailed = true;
    }
    CVFile::Remove(packagePath);
    return 1;
}

int CZVDCVersion::ParseAssetVersion(cJSON* array, CZVDCAssetList& list) {
    if (!cJSON_IsArray(array)) return 0;
    int skipped = 0;
    ParseAssets(array, list, false, skipped);
    return 1;
}

void CZVDCVersion::ParseAssets(cJSON* array, CZVDCAssetList& list, bool replyPaths, int& skipped) {
    for (cJSON* e = cJSON_GetFirstChild(array); e; e = cJSON_GetNext(e)) {
        if (!cJSON_IsObject(e)) continue;
        const cJSON* p = cJSON_GetObjectItem(e, "path");
        const cJSON* v = cJSON_GetObjectItem(e, "version");
        if (!cJSON_IsString(p) || !cJSON_IsNumber(v)) continue;
        CVString path(p->valuestring);
        bool taken = CVCMMap::UnicodeToUtf8(path, nullptr, 0) <= kMaxPathBytes && path.Find('.', 1) > 0;
        if (taken && replyPaths && !IsAcceptedAssetPath(path)) {
            ++skipped;
            taken = false;
        }
        if (taken) list.Add(CZVDCAssetItemVersion(v->valueint, path));
    }
}

bool CZVDCVersion::IsAcceptedAssetPath(const CVString& path) {
    static const char kMode[] = "mode_";
    int n = path.GetLength();
    int i = 0;
    for (; kMode[i]; ++i) {
        if (i >= n || path[i] != static_cast<unsigned short>(kMode[i])) return false;
    }
    int digits = i;
    while (i < n && path[i] >= '0' && path[i] <= '9') ++i;
    if (i == digits || i >= n || path[i] != '/') return false;
    int name = ++i;
    while (i < n && IsNameChar(path[i])) ++i;
    if (i == name || i >= n || path[i] != '.') return false;
    CVString suffix = path.Mid(i);
    return suffix.Compare(CVString(".sty")) == 0 || suffix.Compare(CVString(".rs")) == 0;
}

int CZVDCVersion::MapOfflineDataRstParse(char* text, unsigned int length, CVArray<CZVDCUserdatElement>& elements) {
    JsonTree tree;
    const cJSON* content = ReplyPart(text, length, "content", tree);
    if (!cJSON_IsObject(content)) return -1;
    CZVDCVersionRecord r = server;
    GetInt(content, "v_dat", r.d);
    GetInt(content, "v_gdat", r.gd);
    GetInt(content, "v_online", r.v_online);
    GetInt(content, "v_guoke_road", r.v_guoke_road);
    unsigned date = 0;
    if (GetLow32(content, "v_date", date)) r.v_date = static_cast<int>(date);
    if (!GetInt(content, "v_cdx", r.c)) return -1;
    GetInt(content, "v_gcdx", r.gc);
    GetInt(content, "smart_level_param", r.smart_level_param);
    GetInt(content, "smart_level_ver", r.smart_level_ver);
    if (!GetInt(content, "v_hot", r.h)) return -1;

    const cJSON* extend = cJSON_GetObjectItem(content, "extend");
    if (cJSON_IsArray(extend)) {
        CVArray<CZVDCUserdatElement> read;
        for (const cJSON* o = cJSON_GetFirstChild(extend); o; o = cJSON_GetNext(o)) {
            if (!cJSON_IsObject(o)) continue;
            CZVDCUserdatElement e;
            if (!GetInt(o, "cityid", e.cityId)) continue;
            GetInt(o, "ver", e.version);
            GetInt(o, "dstsize", e.size);
            GetInt(o, "size", e.patchSize);
            GetInt(o, "hasdiff", e.hasDiff);
            if (!GetInt(o, "ctrl", e.control) || !GetInt(o, "force", e.force) || !GetInt(o, "note", e.note) ||
                !GetInt(o, "subnote", e.subNote)) {
                continue;
            }
            if (GetInt(o, "gsize", e.gSize) && e.gSize > 0) {
                e.dataType = kOfflineDataZip;
                GetInt(o, "gver", e.gVersion);
            }
            read.Add(e);
        }
        elements = read;
    }
    server = r;
    return 0;
}

int CZVDCVersion::SearchOfflineDataRstParse(char* text, unsigned int length,
                                            CVArray<CZVDCUserdatElement>& elements) {
    JsonTree tree;
    const cJSON* content = ReplyPart(text, length, "content", tree);
    int offsv = 0;
    if (!cJSON_IsObject(content) || !GetInt(content, "offsv", offsv)) return -1;
    server.sc = offsv;
    const cJSON* list = cJSON_GetObjectItem(content, "citylist");
    if (!cJSON_IsArray(list)) return 0;
    for (const cJSON* o = cJSON_GetFirstChild(list); o; o = cJSON_GetNext(o)) {
        int id = 0, size = 0;
        if (!cJSON_IsObject(o) || !GetInt(o, "i", id) || !GetInt(o, "s", size)) continue;
        int at = -1;
        for (int k = 0; k < elements.GetSize(); ++k) {
            if (elements[k].cityId == id) {
                at = k;
                break;
            }
        }
        if (at < 0) {
            CZVDCUserdatElement e;
            e.cityId = id;
            at = elements.Add(e);
            if (at < 0) continue;
        }
        elements[at].searchPatchSize = size;
        elements[at].searchSize = size;
        elements[at].searchVersion = offsv;
    }
    return 0;
}

int CZVDCVersion::IDRRstParse(char* text, unsigned int length, CVArray<CZVDCUserdatElement>&) {
    JsonTree tree;
    const cJSON* content = ReplyPart(text, length, "content", tree);
    if (!cJSON_IsObject(content)) return -1;
    int dat = 0, bb = 0, style = 0, rsc = 0;
    if (!GetInt(content, "v_dat", dat) || !GetInt(content, "v_idrbb", bb) || !GetInt(content, "v_idrstyle", style) ||
        !GetInt(content, "v_rsc", rsc)) {
        return -1;
    }
    server.didr = dat;
    server.idrs = style;
    server.idrresver = rsc;
    server.idrcfgver = bb;
    return 0;
}

int CZVDCVersion::BarVerRstParse(char* text, unsigned int length) {
    JsonTree tree;
    const cJSON* bar = ReplyPart(text, length, "bar", tree);
    if (!cJSON_IsObject(bar)) return -1;
    const cJSON* version = cJSON_GetObjectItem(bar, "version");
    if (!cJSON_IsString(version) || !version->valuestring) return -1;
    server.bardataver = static_cast<unsigned>(static_cast<unsigned long long>(std::atoll(version->valuestring)));
    return 0;
}

int CZVDCVersion::AssetRstParse(char* text, unsigned int length) {
    JsonTree tree;
    const cJSON* content = ReplyPart(text, length, "content", tree);
    if (!cJSON_IsArray(content)) return -1;
    CZVDCAssetList read;
    int skipped = 0;
    ParseAssets(const_cast<cJSON*>(content), read, true, skipped);
    {
        CVMutexLock lock(m_mutex);
        serverAssets = read;
    }
    if (skipped) {
        CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine", "CZVDCVersion: %d asset path(s) of a reply skipped",
                          skipped);
    }
    return 1;
}

int CZVDCVersion::FindItem(const CZVDCAssetList& list, const CVString& path) {
    for (int i = 0; i < list.GetSize(); ++i) {
        if (list[i].path.Compare(path) == 0) return i;
    }
    return -1;
}

int CZVDCVersion::GetAssetVersion(const CVString& path, int& localVersion, int& serverVersion) {
    if (path.IsEmpty()) return 0;
    CVMutexLock lock(m_mutex);
    int l = FindItem(localAssets, path);
    int s = FindItem(serverAssets, path);
    if (l < 0 && s < 0) return 0;
    localVersion = l < 0 ? 0 : localAssets[l].version;
    serverVersion = s < 0 ? 0 : serverAssets[s].version;
    return 1;
}

int CZVDCVersion::UpdateAssetVersion(const CVString& path) {
    if (path.IsEmpty()) return 0;
    int s = FindItem(serverAssets, path);
    if (s < 0) return 0;
    int l = FindItem(localAssets, path);
    if (l >= 0) {
        localAssets[l].version = serverAssets[s].version;
    } else {
        localAssets.Add(serverAssets[s]);
    }
    return 1;
}

void CZVDCVersion::SetAssetLocalVersion(const CVString& path, int version) {
    if (path.IsEmpty()) return;
    if (CVCMMap::UnicodeToUtf8(path, nullptr, 0) > kMaxPathBytes) return;
    CVMutexLock lock(m_mutex);
    int l = FindItem(localAssets, path);
    if (l >= 0) {
        localAssets[l].version = version;
    } else {
        localAssets.Add(CZVDCAssetItemVersion(version, path));
    }
}

int CZVDCVersion::AssetIsResFile(const CVString& path) {
    int n = path.GetLength();
    return n >= 3 && path.Right(3).Compare(CVString(".rs")) == 0 ? 1 : 0;
}

int CZVDCVersion::AssetIsNeedUpdate(const CVString& path) {
    if (path.IsEmpty()) return 0;
    int slash = path.Find('/', 5);
    if (slash < 0) return 0;
    CVString dir = styleDir;
    dir += path.Left(slash);
    return CVFile::IsDirectoryExist(dir) ? 1 : 0;
}

// ---- asset missions ----

namespace {

// A style or pack mission for path from one version to another.
void AppendAssetMission(const CVString& styleDir, const CVString& path, int from, int to,
                        CVArray<CZVDBMission>& missions) {
    CZVDBMission mission;
    if (CZVDCVersion::AssetIsResFile(path)) {
        CResConfig config;
        config.type = eZVDBMTResource;
        config.name = path.Left(path.GetLength() - 3);
        config.directory = styleDir;
        CZVDCMapRes res;
        if (!res.Init(config)) return;
        res.GetMission(mission, from, to);
    } else {
        CStyleConfig config;
        config.type = eZVDBMTMapStyle;
        config.directory = styleDir;
        config.name = path.Left(path.GetLength() - 4);
        CZVDCStyle style;
        if (!style.Init(config)) return;
        style.GetMission(mission, from, to);
    }
    missions.Add(mission);
}

}  // namespace

int CZVDCVersion::GetAssetMission(CVArray<CZVDBMission>& missions) {
    CVMutexLock lock(m_mutex);
    if (localAssets.GetSize() == 0) return 1;
    for (int i = 0; i < serverAssets.GetSize(); ++i) {
        const CVString path = serverAssets[i].path;
        const int to = serverAssets[i].version;
        if (!AssetIsNeedUpdate(path)) continue;
        const int l = FindItem(localAssets, path);
        const int from = l < 0 ? 0 : localAssets[l].version;
        if (l >= 0 && from >= to) continue;
        AppendAssetMission(styleDir, path, from, to, missions);
    }
    return 1;
}

int CZVDCVersion::GetAssetMission(const CVArray<CVString>& paths, CVArray<CZVDBMission>& missions, bool force) {
    CVMutexLock lock(m_mutex);
    for (int i = 0; i < paths.GetSize(); ++i) {
        const CVString path = paths.GetAt(i);
        if (!AssetIsNeedUpdate(path)) continue;
        const int l = FindItem(localAssets, path);
        const int s = FindItem(serverAssets, path);
        int from = (!force && l >= 0) ? localAssets[l].version : 0;
        int to = s < 0 ? 0 : serverAssets[s].version;
        if (to <= from) {
            to = from;
            from = 0;
        }
        AppendAssetMission(styleDir, path, from, to, missions);
    }
    return 1;
}

// ---- version missions ----

namespace {

void VersionMission(CZVDBMission& mission, int type, const CVString& url) {
    mission.Release();
    mission.m_nType = type;
    mission.m_strName = "DVVersion";
    mission.m_strUrl = url;
}

}  // namespace

int CZVDCVersion::GetMission(CZVDBMission& mission, CVString& a, CVString& b, CVString const& c) {
    CZVDBUrl builder;
    CVString url;
    if (!builder.GetLatestVersion(url, a, b, c)) url.Empty();
    VersionMission(mission, eZVDBMTVersion, url);
    return 1;
}

int CZVDCVersion::GetOfflineDataMission(CZVDBMission& mission, CVString& cityIds, CVString& versions,
                                        CVString& searchVersions, CVString const& dataTypes, int post) {
    CZVDBUrl builder;
    CVString url;
    if (!builder.GetOfflineDataLatestVersion(url, cityIds, versions, searchVersions, dataTypes, post)) url.Empty();
    VersionMission(mission, eZVDBMTOfflineVersion, url);
    if (post) {
        mission.m_mapParams.SetAt(CVString("c"), cityIds);
        mission.m_mapParams.SetAt(CVString("v"), versions);
        mission.m_mapParams.SetAt(CVString("offsv"), searchVersions);
    }
    return 1;
}

int CZVDCVersion::GetIDRMission(CZVDBMission& mission) {
    CZVDBUrl builder;
    CVString url;
    if (!builder.GetIDRLatestVersion(url)) url.Empty();
    VersionMission(mission, eZVDBMTIDRVersion, url);
    return 1;
}

int CZVDCVersion::GetBarVerMission(CZVDBMission& mission) {
    CVString version;
    version.Format("%d", static_cast<int>(local.bardataver));
    CZVDBUrl builder;
    CVString url;
    if (!builder.GetBarLatestVersion(url, version)) url.Empty();
    VersionMission(mission, eZVDBMTBarVersion, url);
    return 1;
}

}  // namespace _tavmo_framework
