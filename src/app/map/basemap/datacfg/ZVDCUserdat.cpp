#include "app/map/basemap/datacfg/ZVDCUserdat.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/map/basemap/datacfg/ZVDCCfgFile.h"
#include "app/map/basemap/datacfg/ZVDCDirectory.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVMDUnitCipher.h"
#include "app/map/basemap/offline/ZVMDInfo.h"
#include "app/map/basemap/offline/ZVMDStorageFile.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

std::atomic<int> g_bTrafficNeedDepth{1};

namespace {

const char kFileName[] = "DVUserdat.cfg";
const int kMaxStringBytes = 1024;
const int kMaxPackageName = 64;

struct JsonTree {
    cJSON* p = nullptr;
    ~JsonTree() { cJSON_Delete(p); }
};

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "%s", line);
}

std::string Utf8(const CVString& s) {
    int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    int written = CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

void AppendString(std::string& out, const CVString& s) {
    std::string text = Utf8(s);
    if (text.size() > static_cast<size_t>(kMaxStringBytes)) {
        // Whole characters only.
        size_t n = kMaxStringBytes;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        text.resize(n);
    }
    out += '"';
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char esc[8];
            snprintf(esc, sizeof(esc), "\\u%04x", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    out += '"';
}

void AppendKey(std::string& out, const char* key) {
    out += '"';
    out += key;
    out += "\":";
}

void PutInt(std::string& out, const char* key, int value) {
    AppendKey(out, key);
    out += std::to_string(value);
    out += ',';
}

void PutString(std::string& out, const char* key, const CVString& value) {
    AppendKey(out, key);
    AppendString(out, value);
    out += ',';
}

// A JSON number as an int, truncated and saturated.
int ToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

bool GetInt(const cJSON* object, const char* key, int& out) {
    const cJSON* item = cJSON_GetObjectItem(object, key);
    if (!cJSON_IsNumber(item)) return false;
    out = ToInt(item->valuedouble);
    return true;
}

bool GetString(const cJSON* object, const char* key, CVString& out) {
    const cJSON* item = cJSON_GetObjectItem(object, key);
    if (!cJSON_IsString(item) || !item->valuestring) return false;
    out = CVString(item->valuestring);
    return true;
}

bool KnownFormat(unsigned int format) { return format == 2000 || format == 3000 || format == 4000; }

// Single precision: the numerator as unsigned 32-bit, the denominator signed.
int Percent(unsigned int num, int den) {
    if (den == 0) return 0;
    float q = static_cast<float>(num) / static_cast<float>(den) * 100.0f;
    if (!(q == q)) return 0;
    if (q >= 2147483647.0f) return INT_MAX;
    if (q <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(q);
}

std::string Narrow(const CVString& s) { return Utf8(s); }

bool IsPlainFile(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Deletes the plain files directly inside folder (symbolic links and
// directories stay).
void RemoveFilesIn(const std::string& folder) {
    CVArray<CVString> names;
    CVString dirText(folder.c_str());
    CVFile::GetDir(dirText, CVString(""), names);
    for (int i = 0; i < names.GetSize(); ++i) {
        std::string path = folder + Narrow(names[i]);
        if (IsPlainFile(path)) CVFile::Remove(CVString(path.c_str()));
    }
}

// The canonical form of an existing directory with a trailing "/"; empty
// when it does not resolve.
std::string Resolve(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return std::string();
    std::string out(real);
    free(real);
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

bool Under(const std::string& folder, const std::string& base) {
    return !base.empty() && folder.size() >= base.size() && folder.compare(0, base.size(), base) == 0;
}

// The folder holding the data root's "vmp" component: dir up to its last
// path component named exactly "vmp" (".../x/vmp/" gives ".../x/"); empty
// when dir has no such component, or it is the first one of a relative path.
std::string BaseOf(const std::string& dir) {
    std::string text = dir;
    while (!text.empty() && text.back() == '/') text.pop_back();
    for (size_t end = text.size(); end > 0;) {
        const size_t slash = text.rfind('/', end - 1);
        const size_t start = slash == std::string::npos ? 0 : slash + 1;
        if (end - start == 3 && text.compare(start, 3, "vmp") == 0) return text.substr(0, start);
        if (slash == std::string::npos) break;
        end = slash;
    }
    return std::string();
}

// Whether a resolved folder may have its files deleted for a city: strictly
// inside the base, and neither the "vmp" folder (the store and every
// package) nor inside it.
bool CityFolder(const std::string& real, const std::string& realBase, const std::string& realVmp) {
    return !real.empty() && Under(real, realBase) && real.size() > realBase.size() && !Under(real, realVmp);
}

// The data root's parent by path components: ".../vmp/h/" gives ".../vmp/".
bool ParentOfRoot(const CVString& root, CVString& out) {
    std::string text = Narrow(root);
    if (!text.empty() && text.back() == '/') text.pop_back();
    size_t slash = text.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    if (text.compare(slash + 1, std::string::npos, "h") != 0) return false;
    out = CVString(text.substr(0, slash + 1).c_str());
    return true;
}

}  // namespace

// ---- element ----

int CZVDCUserdatElement::UpdateRation(int missionType, unsigned int received, int total) {
    if (dataType == kOfflineDataZip) {
        gSize = total;
        patchSize = total;
        currentSize = static_cast<int>(received);
        ratio = Percent(received, total);
    } else if (missionType == 8) {
        int present = 0;
        if (total == size || patchSize != size) {
            present = size - patchSize;
        } else {
            size = total;
            present = total >= patchSize ? total - patchSize : 0;
        }
        patchSize = total;
        currentSize = static_cast<int>(received);
        int search = searchPatchSize != 0 ? searchCurrentSize : searchSize;
        unsigned int num = static_cast<unsigned int>(present) + received + static_cast<unsigned int>(search);
        ratio = Percent(num, size + searchSize);
    } else if (missionType == 9) {
        searchPatchSize = total;
        searchSize = total;
        searchCurrentSize = static_cast<int>(received);
        unsigned int num = received + static_cast<unsigned int>(currentSize) + static_cast<unsigned int>(size) -
                           static_cast<unsigned int>(patchSize);
        ratio = Percent(num, total + size);
    }
    if (ratio > 100) ratio = 100;
    return 1;
}

int CZVDCUserdatElement::UpdateRation(CZVDBMission& mission, int total) {
    return UpdateRation(mission.m_nType, mission.m_nReceived, total);
}

int CZVDCUserdatElement::GetSize(int& total, int& patch) const {
    if (dataType == kOfflineDataZip) {
        total = gSize;
        patch = -1;
        return 1;
    }
    total = searchSize + size;
    if (searchUpdate || update) {
        patch = (searchUpdate ? searchSize : 0) + (update ? patchSize : 0);
    } else {
        patch = -1;
    }
    return 1;
}

// ---- record ----

bool CZVDCUserdatRecord::IsSafePackageName(const CVString& name) {
    int n = name.GetLength();
    if (n < 1 || n > kMaxPackageName) return false;
    const unsigned short* p = name;
    for (int i = 0; i < n; ++i) {
        unsigned short c = p[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

int CZVDCUserdatRecord::Init(cJSON* object) {
    if (!object) return 0;
    CZVDCUserdatElement& l = local;
    CZVDCUserdatElement& s = server;
    if (!GetInt(object, "li", l.cityId) || !GetString(object, "ln", l.name) ||
        !GetString(object, "lp", l.packageName) || !GetString(object, "lh", l.hText) ||
        !GetInt(object, "ll", l.level) || !GetInt(object, "lx", l.x) || !GetInt(object, "ly", l.y) ||
        !GetInt(object, "lv", l.version) || !GetInt(object, "ls", l.size) || !GetInt(object, "lr", l.ratio) ||
        !GetInt(object, "si", s.cityId) || !GetString(object, "sn", s.name) ||
        !GetString(object, "sp", s.packageName) || !GetString(object, "sh", s.hText) ||
        !GetInt(object, "sl", s.level) || !GetInt(object, "sx", s.x) || !GetInt(object, "sy", s.y) ||
        !GetInt(object, "sv", s.version) || !GetInt(object, "ss", s.size) || !GetInt(object, "sr", s.ratio) ||
        !GetInt(object, "su", s.update) || !GetInt(object, "sd", s.state) || !GetInt(object, "bl", bounds.left) ||
        !GetInt(object, "bt", bounds.top) || !GetInt(object, "br", bounds.right) ||
        !GetInt(object, "bb", bounds.bottom)) {
        return 0;
    }
    GetInt(object, "lcontrol", l.control);
    GetInt(object, "lforce", l.force);
    GetInt(object, "lnote", l.note);
    GetInt(object, "lpatchs", l.patchSize);
    GetInt(object, "lspatchs", l.searchPatchSize);
    GetInt(object, "lguoke_road", l.guokeRoad);
    GetInt(object, "lcurs", l.currentSize);
    GetInt(object, "lu", l.update);
    GetInt(object, "ld", l.state);
    GetInt(object, "lsv", l.searchVersion);
    GetInt(object, "lss", l.searchSize);
    GetInt(object, "lscurs", l.searchCurrentSize);
    GetInt(object, "lsu", l.searchUpdate);
    int type = 0;
    // Any value but 1 reads as a plain package (the type holds only the two).
    if (GetInt(object, "ldt", type)) l.dataType = type == 1 ? kOfflineDataZip : kOfflineDataDat;
    GetInt(object, "lgv", l.gVersion);
    GetInt(object, "lgs", l.gSize);
    GetString(object, "lgdir", l.gDir);
    GetInt(object, "scontrol", s.control);
    GetInt(object, "sforce", s.force);
    GetInt(object, "snote", s.note);
    GetInt(object, "spatchs", s.patchSize);
    GetInt(object, "sspatchs", s.searchPatchSize);
    GetInt(object, "hasdiff", s.hasDiff);
    GetInt(object, "sguoke_road", s.guokeRoad);
    GetInt(object, "ssv", s.searchVersion);
    GetInt(object, "sss", s.searchSize);
    if (GetInt(object, "sdt", type)) s.dataType = type == 1 ? kOfflineDataZip : kOfflineDataDat;
    GetInt(object, "sgv", s.gVersion);
    GetInt(object, "sgs", s.gSize);
    GetInt(object, "sfm", serverFormat);
    if (!GetInt(object, "lcurv", l.currentVersion)) {
        if (l.ratio == 100) {
            l.currentVersion = 0;
        } else {
            l.currentVersion = l.version;
            l.version = 0;
        }
    }
    if (!GetInt(object, "fm", format)) format = 2000;
    return 1;
}

void CZVDCUserdatRecord::AppendText(std::string& out) const {
    const CZVDCUserdatElement& l = local;
    const CZVDCUserdatElement& s = server;
    out += '{';
    PutInt(out, "fm", format);
    PutInt(out, "sfm", serverFormat);
    PutString(out, "ln", l.name);
    PutString(out, "lp", l.packageName);
    PutString(out, "lh", l.hText);
    if (!l.gDir.IsEmpty()) PutString(out, "lgdir", l.gDir);
    const int localValues[] = {l.cityId,     l.control,         l.force,         l.note,
                               l.patchSize,  l.searchPatchSize, l.level,         l.x,
                               l.y,          l.version,         l.currentVersion, l.size,
                               l.dataType,   l.gVersion,        l.gSize,         l.ratio,
                               l.update,     l.state,           l.currentSize,   l.searchVersion,
                               l.searchSize, l.searchCurrentSize, l.searchUpdate, l.guokeRoad};
    const char* const localKeys[] = {"li",   "lcontrol", "lforce", "lnote", "lpatchs", "lspatchs",
                                     "ll",   "lx",       "ly",     "lv",    "lcurv",   "ls",
                                     "ldt",  "lgv",      "lgs",    "lr",    "lu",      "ld",
                                     "lcurs", "lsv",     "lss",    "lscurs", "lsu",    "lguoke_road"};
    for (size_t i = 0; i < sizeof(localKeys) / sizeof(localKeys[0]); ++i) PutInt(out, localKeys[i], localValues[i]);
    PutString(out, "sn", s.name);
    PutString(out, "sp", s.packageName);
    PutString(out, "sh", s.hText);
    const int serverValues[] = {s.cityId,     s.control,         s.force,         s.note,
                                s.patchSize,  s.searchPatchSize, s.level,         s.x,
                                s.y,          s.version,         s.size,          s.dataType,
                                s.gVersion,   s.gSize,           s.ratio,         s.update,
                                s.state,      s.currentSize,     s.searchVersion, s.searchSize,
                                s.searchCurrentSize, s.searchUpdate, s.guokeRoad, s.hasDiff,
                                bounds.left,  bounds.top,        bounds.right,    bounds.bottom};
    const char* const serverKeys[] = {"si",  "scontrol", "sforce", "snote",  "spatchs", "sspatchs", "sl",
                                      "sx",  "sy",       "sv",     "ss",     "sdt",     "sgv",      "sgs",
                                      "sr",  "su",       "sd",     "scurs",  "ssv",     "sss",      "sscurs",
                                      "ssu", "sguoke_road", "hasdiff", "bl", "bt",      "br",       "bb"};
    for (size_t i = 0; i < sizeof(serverKeys) / sizeof(serverKeys[0]); ++i) PutInt(out, serverKeys[i], serverValues[i]);
    out.back() = ' ';
    out += '}';
}

int CZVDCUserdatRecord::Format(char* out, int size) const {
    std::string text;
    AppendText(text);
    int n = static_cast<int>(text.size());
    if (out && size >= n) memcpy(out, text.data(), text.size());
    return n;
}

int CZVDCUserdatRecord::Update() {
    if (!KnownFormat(static_cast<unsigned int>(format))) return 0;
    if (local.state == 4) local.ratio = 100;
    local.update = server.version != local.version ? 1 : 0;
    local.searchUpdate = server.searchVersion != local.searchVersion ? 1 : 0;
    return 1;
}

int CZVDCUserdatRecord::RemoveTempFile(const CVString& dir, unsigned int formatVersion, EZVDBDescribe) {
    if (dir.IsEmpty() || !IsSafePackageName(local.packageName)) return 0;
    if (!KnownFormat(formatVersion)) return 1;
    static const char* const kSuffixes[] = {".zip_seg", ".zip_svc", ".zip", ".dat_seg", ".dat_svc"};
    for (const char* suffix : kSuffixes) {
        CVString path = dir;
        path += local.packageName;
        path += suffix;
        CVFile::Remove(path);
    }
    return 1;
}

CVString CZVDCUserdatRecord::BaseOfDataDir(const CVString& dir) { return CVString(BaseOf(Narrow(dir)).c_str()); }

int CZVDCUserdatRecord::Remove(const CVString& dir, unsigned int formatVersion, EZVDBDescribe describe) {
    if (dir.IsEmpty() || !IsSafePackageName(local.packageName)) return 0;
    if (!KnownFormat(formatVersion)) return 1;
    RemoveTempFile(dir, formatVersion, describe);
    CVString package = dir;
    package += local.packageName;
    package += ".dat";
    CVFile::Remove(package);

    // The city's folders lie under the folder above the "vmp" component.
    const std::string base = BaseOf(Narrow(dir));
    const std::string realBase = base.empty() ? std::string() : Resolve(base);
    const std::string realVmp = realBase.empty() ? std::string() : Resolve(base + "vmp/");
    if (realBase.empty() || realVmp.empty()) {
        Log("CZVDCUserdatRecord::Remove data root Refused: %s", Narrow(local.packageName).c_str());
    } else {
        const std::string city = base + "offline/" + std::to_string(local.cityId) + "/";
        const std::string real = Resolve(city);
        if (CityFolder(real, realBase, realVmp)) {
            RemoveFilesIn(real);
        } else if (!real.empty()) {
            Log("CZVDCUserdatRecord::Remove offline Refused: %s", Narrow(local.packageName).c_str());
        }
    }
    if (!local.gDir.IsEmpty()) {
        std::string gdir = Narrow(local.gDir);
        if (gdir.back() != '/') gdir += '/';
        const std::string real = Resolve(gdir);
        if (!realVmp.empty() && CityFolder(real, realBase, realVmp)) {
            RemoveFilesIn(real);
        } else {
            Log("CZVDCUserdatRecord::Remove lgdir Refused: %s", Narrow(local.packageName).c_str());
        }
    }
    return 1;
}

namespace {

CVString Decimal(int value) {
    CVString text;
    text.Format("%d", value);
    return text;
}

void FillMission(CZVDBMission& mission, int type, const CVString& name, const CVString& url) {
    mission.Release();
    mission.m_nType = type;
    mission.m_strName = name;
    mission.m_strUrl = url;
}

// The package mission from `from` to `to`; base is the version the patch
// starts at (the to-version for a whole package).
void PackageMission(CZVDBMission& mission, const CZVDCUserdatElement& local, int base, int to) {
    CZVDBUrl builder;
    CVString url;
    if (!builder.GetMapOffPackage(url, Decimal(local.cityId), Decimal(base), Decimal(to), local.dataType)) url.Empty();
    FillMission(mission, eZVDBMTOfflineData, local.packageName, url);
}

}  // namespace

int CZVDCUserdatRecord::GetMission(CZVDBMission& mission, unsigned int formatVersion, EZVDBDescribe describe) const {
    if (!KnownFormat(formatVersion) || describe != kDescribeVectorMap) return 0;
    const bool g = local.dataType == kOfflineDataZip;
    const int from = g ? local.gVersion : local.version;
    const int to = g ? server.gVersion : local.currentVersion;
    PackageMission(mission, local, server.hasDiff ? from : to, to);
    return 1;
}

int CZVDCUserdatRecord::GetMission(CVArray<CZVDBMission>& missions) const {
    if (!KnownFormat(static_cast<unsigned int>(format))) return 0;
    const bool g = local.dataType == kOfflineDataZip;
    const int from = g ? local.gVersion : local.version;
    const int to = g ? server.gVersion : server.version;
    CZVDBMission mission;
    PackageMission(mission, local, local.update && server.hasDiff ? from : to, to);
    missions.Add(mission);
    return 1;
}

int CZVDCUserdatRecord::GetMissionS(CZVDBMission& mission) const {
    if (local.dataType == kOfflineDataZip) return 0;
    CZVDBUrl builder;
    CVString url;
    if (!builder.GetMapOffPackageS(url, Decimal(local.cityId), Decimal(server.searchVersion))) url.Empty();
    FillMission(mission, eZVDBMTOfflineDataZip, local.packageName, url);
    return 1;
}

int CZVDCUserdatRecord::ReadPackage(const CVString& path) {
    const unsigned kPrefix = 256;
    CVFile file;
    if (!file.Open(path, CVFile::modeRead | CVFile::modeBinary)) return 0;
    long long length = file.GetLength();
    if (length < kPrefix || length > INT_MAX) return 0;
    char head[kPrefix];
    if (file.Read(head, kPrefix) != kPrefix) return 0;
    uint32_t headerLength = static_cast<uint32_t>(static_cast<unsigned char>(head[32])) |
                            static_cast<uint32_t>(static_cast<unsigned char>(head[33])) << 8 |
                            static_cast<uint32_t>(static_cast<unsigned char>(head[34])) << 16 |
                            static_cast<uint32_t>(static_cast<unsigned char>(head[35])) << 24;
    // The header lies within the first 256 bytes.
    if (headerLength == 0 || headerLength > kPrefix - kZVMDHeadBytes) return 0;
    CZVMDPackageEntries entries;
    if (!ZVMDReadPackageHeader(head + kZVMDHeadBytes, headerLength, entries)) return 0;
    uint64_t infoAt = uint64_t(kZVMDHeadBytes) + headerLength + entries.m_ulInfoOffset;
    if (infoAt + CZVMDInfo::kLength > static_cast<uint64_t>(length)) return 0;
    char info[CZVMDInfo::kLength];
    if (file.Seek(static_cast<long long>(infoAt), CVFile::begin) < 0 ||
        file.Read(info, CZVMDInfo::kLength) != CZVMDInfo::kLength)
        return 0;
    file.Close();
    if (g_FormatVersion.load() == 4000) CZVMDUnitCipher::DecipherBlock(info, CZVMDInfo::kLength);
    CZVMDInfo parsed;
    if (parsed.Read(info, CZVMDInfo::kLength) != CZVMDInfo::kLength) return 0;
    if (!KnownFormat(parsed.m_ulFormat) || !CheckPackageDigest(path)) return 0;
    format = static_cast<int>(parsed.m_ulFormat);
    local.cityId = static_cast<int>(parsed.m_ulCityID);
    local.version = static_cast<int>(parsed.m_ulDataVersion);
    local.size = static_cast<int>(length);
    local.ratio = 100;
    local.state = 4;
    local.update = 0;
    bounds = CVRect(parsed.m_lCityMinX, parsed.m_lCityMaxY, parsed.m_lCityMaxX, parsed.m_lCityMinY);
    server = local;
    return 1;
}

// ---- store ----

CZVDCUserdat::CZVDCUserdat() { mutex.Create("CZVDCUserdat", 1); }

CZVDCUserdat::~CZVDCUserdat() { Release(); }

CVString CZVDCUserdat::FilePath() const {
    CVString path = dir;
    path += kFileName;
    return path;
}

void CZVDCUserdat::Release() { records.RemoveAll(); }

int CZVDCUserdat::Init(const CVString& dataRoot, const CVString& configRoot) {
    if (dataRoot.IsEmpty() || configRoot.IsEmpty()) return 0;
    CVString parent;
    if (!ParentOfRoot(dataRoot, parent)) {
        Log("CZVDCUserdat::Init Root Refused: %s", Narrow(dataRoot).c_str());
        return 0;
    }
    dir = parent;
    CVString file = FilePath();
    TransOldRecord(dataRoot);
    Release();

    char* text = nullptr;
    unsigned length = 0;
    CZVDCCfgFile::EReadResult read = CZVDCCfgFile::ReadText(file, text, length);
    if (read == CZVDCCfgFile::kReadMissing) {
        Log("ZVDCUserdat::Init Open Failed: %s", Narrow(file).c_str());
        return Save() ? 1 : 0;
    }
    if (read == CZVDCCfgFile::kReadShort) return Save() ? 1 : 0;
    if (read != CZVDCCfgFile::kReadDone) {
        // Too large or unreadable: the file stays as it is.
        Log("CZVDCUserdat::Init Memory Allocate Failed: %u bytes", length + 1);
        return 0;
    }
    JsonTree root;
    root.p = CZVDCCfgFile::ParseUtf8(text, length);
    if (!root.p || !cJSON_IsArray(root.p)) {
        Log("CZVDCUserdat::Init Json Parse Failed: %.200s", text);
        CVMem::Deallocate(text);
        // The unreadable text is kept beside the new empty store.
        CVString bad = file;
        bad += ".bad";
        CVFile::Rename(file, bad);
        return Save() ? 1 : 0;
    }
    CVMem::Deallocate(text);

    CVArray<CVString> names;
    bool listed = CVFile::IsDirectoryExist(dir);
    if (listed) CVFile::GetDir(dir, CVString(".dat"), names);

    int elements = 0;
    for (cJSON* e = cJSON_GetFirstChild(root.p); e; e = cJSON_GetNext(e)) {
        ++elements;
        CZVDCUserdatRecord record;
        if (!record.Init(e)) continue;
        if (!CZVDCUserdatRecord::IsSafePackageName(record.local.packageName)) {
            Log("CZVDCUserdat::Init Package Name Refused: city %d", record.local.cityId);
            continue;
        }
        CVString package = record.local.packageName;
        package += ".dat";
        if (record.local.state == 4) {
            if (listed) {
                if (names.GetSize() == 0) continue;
                bool found = false;
                for (int i = 0; i < names.GetSize() && !found; ++i) found = names[i].Compare(package) == 0;
                if (!found) {
                    Log("CZVDCUserdat::Init File Not Existed: %s", Narrow(package).c_str());
                    continue;
                }
            }
            if (record.local.ratio > 99 && record.local.cityId != 1) g_bTrafficNeedDepth.store(0);
        } else if (record.format != g_FormatVersion.load()) {
            record.RemoveTempFile(dir, static_cast<unsigned int>(record.format), kDescribeNone);
            record.local.currentSize = 0;
            record.local.searchCurrentSize = 0;
            record.local.ratio = 0;
            record.local.state = 2;
            record.format = g_FormatVersion.load();
        }
        records.Add(record);
    }
    if (elements != records.GetSize()) {
        Log("CZVDCUserdat::Init Size Changed: %d -> %d", elements, records.GetSize());
    }
    return Save() ? 1 : 0;
}

int CZVDCUserdat::Save() {
    if (dir.IsEmpty()) {
        Log("ZVDCUserdat::Save Empty Path");
        return 0;
    }
    std::string text = "[\r\n";
    int depth = 1;
    for (int i = 0; i < records.GetSize(); ++i) {
        const CZVDCUserdatRecord& r = records[i];
        if (i > 0) text += ",\r\n";
        r.AppendText(text);
        if (r.local.ratio > 99 && r.local.cityId != 1) depth = 0;
    }
    text += records.GetSize() > 0 ? "\r\n]" : "]";
    g_bTrafficNeedDepth.store(depth);
    if (!CZVDCCfgFile::WriteText(FilePath(), text.data(), static_cast<unsigned>(text.size()))) {
        Log("ZVDCUserdat::Save Write Failed: %d bytes", static_cast<int>(text.size()));
        return 0;
    }
    return 1;
}

int CZVDCUserdat::TransOldRecord(const CVString& oldDir) {
    if (dir.IsEmpty() || CVFile::IsFileExist(FilePath())) return 1;
    CVString old = oldDir;
    old += kFileName;
    if (!CVFile::IsFileExist(old)) return 1;
    char* text = nullptr;
    unsigned length = 0;
    CZVDCCfgFile::EReadResult read = CZVDCCfgFile::ReadText(old, text, length);
    if (read == CZVDCCfgFile::kReadShort) return 0;
    if (read != CZVDCCfgFile::kReadDone) {
        CVFile::Remove(old);
        return 0;
    }
    JsonTree root;
    root.p = CZVDCCfgFile::ParseUtf8(text, length);
    CVMem::Deallocate(text);
    if (!root.p || !cJSON_IsArray(root.p)) {
        CVFile::Remove(old);
        return 0;
    }
    for (cJSON* e = cJSON_GetFirstChild(root.p); e; e = cJSON_GetNext(e)) {
        CZVDCUserdatRecord record;
        if (!record.Init(e) || !CZVDCUserdatRecord::IsSafePackageName(record.local.packageName)) continue;
        record.local.state = 9;
        record.local.version = 0;
        record.server.version = 0;
        record.local.gVersion = 0;
        record.server.gVersion = 0;
        static const char* const kOld[] = {".dat", ".dat_svc", ".dat_seg"};
        for (const char* suffix : kOld) {
            CVString path = oldDir;
            path += record.local.packageName;
            path += suffix;
            CVFile::Remove(path);
        }
        records.Add(record);
    }
    CVFile::Remove(old);
    Save();
    return 1;
}

int CZVDCUserdat::SynchronizeData(const CVString& directoryConfigRoot) {
    if (directoryConfigRoot.IsEmpty() || dir.IsEmpty()) return 0;
    CVArray<CVString> names;
    if (!CVFile::IsDirectoryExist(dir) || !CVFile::GetDir(dir, CVString(".dat"), names) || names.GetSize() == 0)
        return 0;
    CZVDCDirectory directory;
    CVString directoryRoot = directoryConfigRoot;
    if (!directory.Init(directoryRoot)) return 0;

    CVArray<CZVDCUserdatRecord, const CZVDCUserdatRecord&> found;
    for (int i = 0; i < names.GetSize(); ++i) {
        CVString path = dir;
        path += names[i];
        CZVDCUserdatRecord record;
        if (!record.ReadPackage(path)) continue;
        CZVDCDirectoryRecord* city = directory.GetAt(record.local.cityId);
        if (!city || !CZVDCUserdatRecord::IsSafePackageName(city->m_strPinyin)) continue;
        record.local.cityId = city->m_nId;
        record.local.name = city->m_strName;
        record.local.packageName = city->m_strPinyin;
        record.local.hText = city->m_strHeader;
        record.local.level = city->m_nLevel;
        record.local.x = city->m_nX;
        record.local.y = city->m_nY;
        record.server = record.local;
        found.Add(record);
    }
    // Nothing usable: the store and its file stay as they were.
    if (found.GetSize() == 0) return 0;
    Release();
    for (int i = 0; i < found.GetSize(); ++i) records.Add(found[i]);
    return Save() ? 1 : 0;
}

int CZVDCUserdat::Query(unsigned short level, const CVRect* rect, EZVDBDescribe describe,
                        CVArray<CVString>& packages) {
    if (!rect || rect->IsRectEmpty()) return 0;
    int format = g_FormatVersion.load();
    for (int i = 0; i < records.GetSize(); ++i) {
        const CZVDCUserdatRecord& r = records[i];
        bool country = r.local.cityId == 1 || r.local.cityId == 9999;
        if ((level <= 10) != country) continue;
        bool covers = rect->left < r.bounds.right && r.bounds.left < rect->right && rect->bottom < r.bounds.top &&
                      r.bounds.bottom < rect->top;
        if (!covers) continue;
        bool noted = r.local.note == 4 || r.server.note == 4;
        if (noted) {
            if (level <= 10) break;
            continue;
        }
        if (describe == kDescribeVectorMap && r.format == format) packages.Add(r.local.packageName);
    }
    return packages.GetSize() > 0 ? 1 : 0;
}

CZVDCUserdatRecord* CZVDCUserdat::GetAt(int cityId) {
    for (int i = 0; i < records.GetSize(); ++i) {
        if (records[i].local.cityId == cityId) return &records[i];
    }
    return nullptr;
}

CZVDCUserdatRecord* CZVDCUserdat::GetAt(const CVString& packageName) {
    for (int i = 0; i < records.GetSize(); ++i) {
        if (records[i].local.packageName.Compare(packageName) == 0) return &records[i];
    }
    return nullptr;
}

int CZVDCUserdat::GetDataSize() const {
    if (dir.IsEmpty()) return 0;
    int total = 0;
    for (int i = 0; i < records.GetSize(); ++i) {
        const CZVDCUserdatElement& l = records[i].local;
        if (l.state == 4) {
            total += l.size;
        } else {
            float part = static_cast<float>(l.ratio) / 100.0f * static_cast<float>(l.size);
            total += static_cast<int>(part);
        }
    }
    return total;
}

int CZVDCUserdat::GetDataCIDV(CVString& cityIds, CVString& versions, CVString& searchVersions,
                              CVString& dataTypes) const {
    for (int i = 0; i < records.GetSize(); ++i) {
        const CZVDCUserdatElement& l = records[i].local;
        int values[4] = {l.cityId, l.dataType == kOfflineDataZip ? l.gVersion : l.version, l.searchVersion,
                         static_cast<int>(l.dataType)};
        CVString* lists[4] = {&cityIds, &versions, &searchVersions, &dataTypes};
        for (int k = 0; k < 4; ++k) {
            if (!lists[k]->IsEmpty()) *lists[k] += ",";
            *lists[k] += std::to_string(values[k]).c_str();
        }
    }
    return records.GetSize() > 0 ? 1 : 0;
}

int CZVDCUserdat::RemoveIndex(int index, int removeFiles) {
    if (removeFiles) records[index].Remove(dir, static_cast<unsigned int>(records[index].format), kDescribeNone);
    records.RemoveAt(index);
    return Save();
}

int CZVDCUserdat::RemoveAt(int cityId, int removeFiles) {
    if (dir.IsEmpty()) return 0;
    for (int i = 0; i < records.GetSize(); ++i) {
        if (records[i].local.cityId == cityId) return RemoveIndex(i, removeFiles);
    }
    return 0;
}

int CZVDCUserdat::RemoveAt(const CVString& packageName, int removeFiles) {
    if (dir.IsEmpty() || packageName.IsEmpty()) return 0;
    for (int i = 0; i < records.GetSize(); ++i) {
        if (records[i].local.packageName.Compare(packageName) == 0) return RemoveIndex(i, removeFiles);
    }
    return 0;
}

int CZVDCUserdat::RemoveAll() {
    if (dir.IsEmpty()) return 0;
    for (int i = 0; i < records.GetSize(); ++i) {
        records[i].Remove(dir, static_cast<unsigned int>(records[i].format), kDescribeNone);
    }
    records.RemoveAll();
    return Save();
}

int CZVDCUserdat::ChkMission() {
    int changed = 0;
    for (int i = 0; i < records.GetSize(); ++i) {
        int& state = records[i].local.state;
        if (state == 1 || state == 2) {
            state = 3;
            changed = 1;
        }
    }
    if (changed) Save();
    return changed;
}

}  // namespace _tavmo_framework
