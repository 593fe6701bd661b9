#include "app/map/basemap/offline/ZVMDOffline.h"

#include <cstring>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/comserver/VComServer.h"
#include "app/map/protocol/component/VProtocol.h"
#include "app/map/protocol/offline_version_message.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

using _tavmo_vi::CVBundle;
using _tavmo_vi::CVMonitor;

namespace {

enum : int {
    kActSearch = 100,
    kActHotCities = 101,
    kActDirectoryCity = 108,
    kActUserCities = 200,
    kActUserCity = 201,
    kActTakeOn = 202,
    kActRefresh = 203,
    kActBegin = 204,
    kActUpdate = 205,
    kActSuspend = 206,
    kActRemove = 207,
    kActSize = 208,
    kActClean = 209,
    kActImport = 210,
    kActReqSuspend = 211,
    kActReqResume = 212,
    kActBatBegin = 213,
    kActBatSuspend = 214,
    kActInterval = 215,
    kActSearchRecord = 1000,
};

void Post(unsigned int code, int value) {
    _tavmo_vi::vi_map::CVMsg::PostMessage(CZVMDOffline::kMsgData, code, value, nullptr);
}

bool Tracing() { return CVMonitor::GetPriority() <= CVMonitor::MONITOR_DEBUG; }

bool KnownFormat(int format) { return format == 2000 || format == 3000 || format == 4000; }

// The integer an action's argument points to.
bool IntArg(void* arg, int& value) {
    if (!arg) return false;
    value = *static_cast<int*>(arg);
    return true;
}

}  // namespace

CZVMDOffline::CZVMDOffline() {
    m_protocolMutex.Create(nullptr, 0);
    m_wifiMutex.Create(nullptr, 0);
}

CZVMDOffline::~CZVMDOffline() {
    // The download client's replies call back here: they stop first.
    m_net.StopEvents();
    IVProtocolInterface* protocol = nullptr;
    {
        CVMutexLock lk(m_protocolMutex);
        protocol = m_pProtocol;
        m_pProtocol = nullptr;
    }
    if (protocol) protocol->Release();
    Release();
}

void CZVMDOffline::Release() {
    m_strDataDir.Empty();
    m_pDataCfg = nullptr;
    m_pFrame = nullptr;
}

int CZVMDOffline::Init(const CVString& dataDir, const CVString& importDir, CZVDEDataCfg* cfg, CZVMDFrame* frame,
                       CVMutex* frameMutex) {
    if (dataDir.IsEmpty() || importDir.IsEmpty() || !cfg) return 0;
    m_strDataDir = dataDir;
    m_strImportDir = importDir;
    if (!CVFile::IsDirectoryExist(dataDir)) CVFile::CreateDirectory(dataDir);
    m_import.Init(dataDir, importDir, cfg, &m_net, frame, frameMutex);
    m_net.Init(dataDir, cfg, &m_import, this, frame, frameMutex);
    m_pFrame = frame;
    m_pFrameMutex = frameMutex;
    m_pDataCfg = cfg;

    {
        CVMutexLock lk(m_protocolMutex);
        if (!m_pProtocol) {
            CVComServer::ComRegist(CVString(kProtocolClassId), &IVProtocolFactory::CreateInstance);
            void* out = nullptr;
            if (CVComServer::ComCreateInstance(CVString(kProtocolClassId), CVString(kProtocolIid), &out) ==
                    _tavmo_vi::V_S_OK &&
                out)
                m_pProtocol = static_cast<IVProtocolInterface*>(out);
        }
        if (!m_pProtocol) return 0;
    }

    bool importNeeded = false;
    {
        CZVDCUserdat& users = cfg->m_userdat;
        CVMutexLock lk(users.mutex);
        bool changed = false;
        for (int i = 0; i < users.GetSize(); ++i) {
            CZVDCUserdatElement& l = users[i].local;
            if (l.ratio == 100) {
                if (l.state == 1 || l.state == 2 || l.state == 3 || l.state == 10) importNeeded = true;
            } else if (l.state == 1 || l.state == 2) {
                l.state = 8;
                changed = true;
            }
        }
        if (changed) users.Save();
    }
    if (importNeeded) m_import.OnUsrcityImport(0, 0, 1);
    return 1;
}

// ---------------------------------------------------------------- actions

int CZVMDOffline::OnCommand(int action, void* arg, void** out) {
    if (!Cfg()) return 0;
    int value = 0;
    switch (action) {
        case kActSearch:
            return OnDircitySearch(static_cast<CVString*>(arg), reinterpret_cast<CVArray<CZVDCDirectoryRecord>**>(out));
        case kActHotCities:
            return OnHotcityGetAll(reinterpret_cast<CVArray<CZVDCDirectoryRecord>**>(out));
        case kActDirectoryCity:
            return IntArg(arg, value) ? OnDircityIDQuery(value, reinterpret_cast<CZVDCDirectoryRecord**>(out)) : 0;
        case kActUserCities:
            return OnUsrcityGetAll(reinterpret_cast<CVArray<CZVDCUserdatRecord>**>(out));
        case kActUserCity:
            return IntArg(arg, value) ? OnUsrcityGetAt(value, reinterpret_cast<CZVDCUserdatRecord**>(out)) : 0;
        case kActTakeOn: {
            if (!IntArg(arg, value)) return 0;
            if (value != 9999 && value != 1) TryReloadQuanguo();
            const int result = OnUsrcityAddRcd(value);
            m_net.Request();
            return result;
        }
        case kActRefresh:
            return OnUsrcityRefresh(static_cast<CVArray<CZVDCUserdatElement>*>(arg));
        case kActBegin: {
            if (!IntArg(arg, value)) return 0;
            const int result = OnUsrcityBeginLoad(value);
            m_net.Request();
            return result;
        }
        case kActUpdate: {
            if (!IntArg(arg, value)) return 0;
            const int result = OnUsrcityUpdate(value);
            m_net.Request();
            return result;
        }
        case kActSuspend:
            return IntArg(arg, value) ? OnUsrcitySuspend(value) : 0;
        case kActRemove:
            return IntArg(arg, value) ? OnUsrcityRemove(value, 1) : 0;
        case kActSize:
            return OnUsrcityGetSize();
        case kActClean:
            return OnUsrcityClean();
        case kActImport: {
            if (!IntArg(arg, value) || !out || !*out) return 0;
            return m_import.OnUsrcityImport(value, *static_cast<int*>(*out), 0);
        }
        case kActReqSuspend:
            return OnOfflineReqSuspend();
        case kActReqResume:
            return OnOfflineReqResume();
        case kActBatBegin: {
            if (!IntArg(arg, value)) return 0;
            const int result = OnUsrcityBatBegin(value);
            m_net.Request();
            return result;
        }
        case kActBatSuspend:
            return IntArg(arg, value) ? OnUsrcityBatSuspend(value) : 0;
        case kActInterval:
            return IntArg(arg, value) ? OnUsrcityMsgInterval(value) : 0;
        case kActSearchRecord:
            return IntArg(arg, value) ? OnSDircityIDQuery(value, reinterpret_cast<CZVDCDirectorySearchRecord**>(out))
                                      : 0;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------- directory

int CZVMDOffline::OnDircitySearch(CVString* text, CVArray<CZVDCDirectoryRecord>** out) {
    CZVDEDataCfg* cfg = Cfg();
    if (!text || !out || !cfg) return 0;
    CZVDCDirectory& dir = cfg->m_directory;
    dir.Lock();
    CVArray<CZVDCDirectoryRecord>* found = dir.Find(*text);
    if (found && *out) {
        (*out)->Copy(*found);
    } else if (!found) {
        *out = nullptr;
    }
    dir.Unlock();
    return found && !*out ? 0 : 1;
}

int CZVMDOffline::OnDircityIDQuery(int id, CZVDCDirectoryRecord** out) {
    CZVDEDataCfg* cfg = Cfg();
    if (!out || !cfg) return 0;
    cfg->m_directory.Lock();
    CZVDCDirectoryRecord* r = cfg->m_directory.GetAt(id);
    if (r) *out = r;
    cfg->m_directory.Unlock();
    return r ? 1 : 0;
}

int CZVMDOffline::OnSDircityIDQuery(int id, CZVDCDirectorySearchRecord** out) {
    CZVDEDataCfg* cfg = Cfg();
    if (!out || !cfg) return 0;
    cfg->m_directory.Lock();
    CZVDCDirectorySearchRecord* r = cfg->m_directory.GetAtS(id);
    if (r && *out) {
        **out = *r;
    } else {
        *out = nullptr;
    }
    cfg->m_directory.Unlock();
    return 1;
}

int CZVMDOffline::OnHotcityGetAll(CVArray<CZVDCDirectoryRecord>** out) {
    CZVDEDataCfg* cfg = Cfg();
    if (!out || !cfg) return 0;
    if (!*out) return 0;
    cfg->m_hotcity.Lock();
    (*out)->Copy(*cfg->m_hotcity.GetData());
    cfg->m_hotcity.Unlock();
    return 1;
}

int CZVMDOffline::OnWifcityAddRcd(int id) {
    CZVDEDataCfg* cfg = Cfg();
    if (!cfg) return 0;
    cfg->m_directory.Lock();
    const bool known = cfg->m_directory.GetAt(id) != nullptr;
    cfg->m_directory.Unlock();
    if (!known) return 0;
    {
        CVMutexLock lk(cfg->m_userdat.mutex);
        if (!lk.IsLocked() || cfg->m_userdat.GetAt(id)) return 0;
    }
    CZVDCWifilogRecord record;
    record.m_nId = id;
    int added = 0;
    {
        CVMutexLock lk(m_wifiMutex);
        added = cfg->m_wifilog.Add(record);
    }
    if (added == 1 || added == 2) Post(static_cast<unsigned>(added), id);
    return added;
}

// ---------------------------------------------------------------- user records

int CZVMDOffline::OnUsrcityGetAt(int id, CZVDCUserdatRecord** out) {
    CZVDEDataCfg* cfg = Cfg();
    if (!out || !cfg) return 0;
    CVMutexLock lk(cfg->m_userdat.mutex);
    CZVDCUserdatRecord* r = cfg->m_userdat.GetAt(id);
    if (r && *out) {
        **out = *r;
        return 1;
    }
    *out = nullptr;
    return 0;
}

int CZVMDOffline::OnUsrcityGetAll(CVArray<CZVDCUserdatRecord>** out) {
    CZVDEDataCfg* cfg = Cfg();
    if (!out || !*out || !cfg) return 0;
    CVMutexLock lk(cfg->m_userdat.mutex);
    CVArray<CZVDCUserdatRecord>& to = **out;
    to.RemoveAll();
    for (int i = 0; i < cfg->m_userdat.GetSize(); ++i) to.Add(cfg->m_userdat[i]);
    return 1;
}

int CZVMDOffline::OnUsrcityGetSize() {
    CZVDEDataCfg* cfg = Cfg();
    if (!cfg) return 0;
    CVMutexLock lk(cfg->m_userdat.mutex);
    return cfg->m_userdat.GetDataSize();
}

CZVDCUserdatRecord CZVMDOffline::NewRecord(const CZVDCDirectoryRecord& leaf, const CZVDCDirectorySearchRecord& search) {
    CZVDEDataCfg* cfg = Cfg();
    int searchVersion = 0;
    if (cfg) {
        cfg->m_version.Lock();
        searchVersion = cfg->m_version.server.sc;
        cfg->m_version.Unlock();
        if (searchVersion <= 0) {
            cfg->m_directory.Lock();
            searchVersion = cfg->m_directory.m_nDataVersionS;
            cfg->m_directory.Unlock();
        }
    }
    const bool whole = leaf.m_nGSize > 0 && leaf.m_nDataType == 1;
    CZVDCUserdatRecord r;
    CZVDCUserdatElement& l = r.local;
    l.cityId = leaf.m_nId;
    l.name = leaf.m_strName;
    l.packageName = leaf.m_strPinyin;
    l.hText = leaf.m_strHeader;
    l.level = leaf.m_nLevel;
    l.x = leaf.m_nX;
    l.y = leaf.m_nY;
    l.size = leaf.m_nSize;
    l.patchSize = whole ? leaf.m_nGSize : leaf.m_nSize;
    l.searchSize = whole ? 0 : (search.m_nSize >= 0 ? search.m_nSize : 0);
    l.searchPatchSize = l.searchSize;
    l.gSize = leaf.m_nGSize;
    l.gVersion = leaf.m_nGVersion;
    l.dataType = leaf.m_nDataType == 1 ? kOfflineDataZip : kOfflineDataDat;
    l.searchVersion = searchVersion;
    l.state = 2;
    r.format = g_FormatVersion.load();
    r.server = l;
    return r;
}

int CZVMDOffline::OnUsrcityAddRcd(int id) {
    CZVDEDataCfg* cfg = Cfg();
    if (!cfg) return 0;
    CZVDCDirectory& dir = cfg->m_directory;
    CVArray<CZVDCDirectoryRecord> leaves;
    {
        dir.Lock();
        CZVDCDirectoryRecord* d = dir.GetAt(id);
        if (!d) {
            dir.Unlock();
            return 0;
        }
        CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "OfflineDataMap CZVMDOffline::OnUsrcityAddRcd ID_%d", id);
        const int ported = d->Port(&leaves);
        dir.Unlock();
        if (!ported) return 0;
    }
    CZVDCUserdat& users = cfg->m_userdat;
    int last = 0;
    for (int i = 0; i < leaves.GetSize(); ++i) {
        const CZVDCDirectoryRecord& leaf = leaves[i];
        const int leafId = leaf.m_nId;
        CZVDCDirectorySearchRecord search;
        dir.Lock();
        if (CZVDCDirectorySearchRecord* s = dir.GetAtS(leafId)) search = *s;
        dir.Unlock();
        CZVDCUserdatRecord copy;
        bool existing = false;
        {
            CVMutexLock lk(users.mutex);
            CZVDCUserdatRecord* r = users.GetAt(leafId);
            if (r) {
                if (r->local.state == 4 || r->local.update != 0 || r->local.searchUpdate != 0) continue;
                r->local.state = 2;
                copy = *r;
                users.RemoveAt(leafId, 0);
                users.Add(copy);
                existing = true;
            }
        }
        if (!existing) {
            copy = NewRecord(leaf, search);
            OnUsrcityRemove(leafId, 0);
            // Stored before it is queued: its version reply finds it.
            CVMutexLock lk(users.mutex);
            users.Add(copy);
        }
        m_net.AddMisson(&copy, 0);
        last = leafId;
    }
    int saved = 0;
    {
        CVMutexLock lk(users.mutex);
        saved = users.Save();
    }
    if (!saved) return 0;
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "OfflineDataMap CZVMDOffline::OnUsrcityAddRcd AddPostMessage_%d",
                      last);
    Post(9, last);
    return 1;
}

int CZVMDOffline::TryReloadQuanguo() {
    CZVDEDataCfg* cfg = Cfg();
    if (!cfg) return 0;
    {
        CVMutexLock lk(cfg->m_userdat.mutex);
        if (cfg->m_userdat.GetAt(1)) return 0;
    }
    return OnUsrcityAddRcd(1) ? 1 : 0;
}

void CZVMDOffline::ReleaseOpenPackage(const CVString& name) {
    if (!m_pFrame || !m_pFrameMutex) return;
    CVMutexLock lk(*m_pFrameMutex);
    if (!m_pFrame->m_strName.IsEmpty() && m_pFrame->m_strName == name) m_pFrame->Release();
}

int CZVMDOffline::OnUsrcityRefresh(CVArray<CZVDCUserdatElement>* elements) {
    CZVDEDataCfg* cfg = Cfg();
    if (!elements || !cfg) return 0;
    CZVDCUserdat& users = cfg->m_userdat;
    CZVDCDirectory& dir = cfg->m_directory;
    bool changed = false;
    for (int i = 0; i < elements->GetSize(); ++i) {
        const CZVDCUserdatElement& e = (*elements)[i];
        CVMutexLock lk(users.mutex);
        CZVDCUserdatRecord* r = users.GetAt(e.cityId);
        if (!r || r->format > g_FormatVersion.load()) continue;
        CZVDCUserdatElement& l = r->local;
        CZVDCUserdatElement& s = r->server;
        if (e.version > 0 || e.gVersion > 0) {
            dir.Lock();
            CZVDCDirectoryRecord* d = dir.GetAt(l.cityId);
            bool newer = false;
            if (d && d->m_nDataType == 1 && s.gVersion < e.version) {
                s.gVersion = e.version;
                s.dataType = kOfflineDataZip;
                s.gSize = e.size;
                newer = true;
            } else if (d && d->m_nDataType == 0 && s.version < e.version) {
                if (!(s.version > 0 || (s.version == 0 && s.currentVersion != 0))) {
                    dir.Unlock();
                    continue;
                }
                s.version = e.version;
                s.dataType = kOfflineDataDat;
                s.size = e.size;
                s.name = d->m_strName;
                l.name = d->m_strName;
                newer = true;
            }
            dir.Unlock();
            if (!newer) {
                if (e.subNote > 4) {
                    s.note = e.subNote;
                    changed = true;
                }
                continue;
            }
            s.patchSize = e.patchSize;
            s.control = e.control;
            s.note = e.subNote;
            s.force = e.force;
            s.hasDiff = e.hasDiff;
            l.update = 1;
            l.currentVersion = e.version;
            if (s.note == 4) ReleaseOpenPackage(l.packageName);
            changed = true;
        }
        if (e.searchVersion > 0 && s.dataType != kOfflineDataZip && s.searchVersion > 0 &&
            s.searchVersion < e.searchVersion) {
            s.searchVersion = e.searchVersion;
            s.searchSize = e.searchSize;
            s.searchPatchSize = e.searchPatchSize;
            l.searchUpdate = 1;
            changed = true;
        }
    }
    if (changed) {
        int saved = 0;
        {
            CVMutexLock lk(users.mutex);
            saved = users.Save();
        }
        if (!saved) return 0;
        cfg->m_version.Lock();
        const int date = cfg->m_version.server.v_date;
        cfg->m_version.Unlock();
        if (Tracing())
            CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine",
                              "OfflineDataMap CZVMDOffline::OnUsrcityRefresh VerUpdatePostMessage_%d", date);
        Post(4, date);
        return 1;
    }
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine",
                      "OfflineDataMap CZVMDOffline::OnUsrcityRefresh VerUpdatePostMessage_-1");
    Post(4, -1);
    return 1;
}

bool CZVMDOffline::PrepareUpdate(CZVDCUserdatRecord& r) {
    CZVDCUserdatElement& l = r.local;
    const CZVDCUserdatElement& s = r.server;
    l.control = s.control;
    l.force = s.force;
    l.note = s.note;
    l.size = s.size;
    l.searchSize = s.searchSize;
    if (l.update != 0) {
        l.patchSize = s.patchSize;
        l.currentSize = 0;
    }
    if (l.searchUpdate != 0) {
        l.searchPatchSize = s.searchPatchSize;
        l.searchCurrentSize = 0;
    }
    const long long total = static_cast<long long>(l.size) + l.searchSize;
    const long long held = (static_cast<long long>(l.size) - l.patchSize + l.currentSize) +
                           (static_cast<long long>(l.searchSize) - l.searchPatchSize + l.searchCurrentSize);
    if (total <= 0) {
        const bool complete = l.patchSize == l.currentSize && l.searchPatchSize == l.searchCurrentSize;
        l.ratio = complete ? 100 : 0;
    } else {
        // A share of sizes the service announced: kept within 0..100.
        double ratio = static_cast<double>(held) / static_cast<double>(total) * 100.0;
        if (ratio < 0) ratio = 0;
        if (ratio > 100) ratio = 100;
        l.ratio = static_cast<int>(ratio);
    }
    l.dataType = s.dataType;
    l.gSize = s.gSize;
    if (s.gSize > 0 && s.dataType == kOfflineDataZip) {
        l.patchSize = s.gSize;
        l.currentSize = 0;
        l.searchPatchSize = 0;
        l.searchCurrentSize = 0;
        l.ratio = 0;
    }
    bool mapFound = false;
    CVString dir = m_strDataDir;
    CZVDBMission mission;
    if (l.update != 0 && r.GetMission(mission, static_cast<unsigned>(g_FormatVersion.load()), kDescribeVectorMap)) {
        // The partial file of either kind: a city that changed kind leaves no stale part to resume.
        mission.RmCache(dir, kOfflineDataDat);
        mission.RmCache(dir, kOfflineDataZip);
        mapFound = true;
    }
    CZVDBMission searchMission;
    if (l.searchUpdate != 0 && r.GetMissionS(searchMission)) searchMission.RmCache(dir, kOfflineDataDat);
    l.update = 0;
    l.searchUpdate = 0;
    return mapFound;
}

int CZVMDOffline::OnUsrcityUpdate(int id) {
    CZVDEDataCfg* cfg = Cfg();
    if (!cfg) return 0;
    CZVDCUserdat& users = cfg->m_userdat;
    CZVDCUserdatRecord copy;
    bool mapFound = false, importing = false;
    int saved = 0;
    {
        CVMutexLock lk(users.mutex);
        CZVDCUserdatRecord* r = users.GetAt(id);
        if (!r) return 0;
        importing = r->local.state == 5;
        if (!importing) {
            if (r->local.update != 1 && r->local.searchUpdate != 1) return 0;
            r->local.state = 2;
            ReleaseOpenPackage(r->local.packageName);
            mapFound = PrepareUpdate(*r);
            copy = *r;
            saved = users.Save();
        }
    }
    if (importing) {
        // Being imported: its files go and it is taken on afresh.
        OnUsrcityRemove(id, 0);
        return OnUsrcityAddRcd(id);
    }
    if (mapFound) m_import.OnUsrcityImportCancel(copy.local.packageName);
    m_net.AddMisson(&copy, 1);
    if (!saved) return 0;
    Post(0, id);
    return 1;
}

int CZVMDOffline::OnUsrcityBeginLoad(int id) {
    CZVDEDataCfg* cfg = Cfg();
    if (!cfg) return 0;
    CZVDCUserdat& users = cfg->m_userdat;
    {
        CVMutexLock lk(users.mutex);
        CZVDCUserdatRecord* r = users.GetAt(id);
        if (!r || (r->local.update != 0 && r->local.searchUpdate != 0)) return 0;
        r->local.state = 2;
        if (!users.Save()) return 0;
    }
    CZVDCUserdatRecord copy;
    bool queue = false;
    {
        CVMutexLock lk(users.mutex);
        CZVDCUserdatRecord* r = users.GetAt(id);
        if (r && KnownFormat(r->format) && r->local.state == 2) {
            copy = *r;
            queue = true;
        }
    }
    if (queue) m_net.AddMisson(&copy, 1);
    Post(0, id);
    return 1;
}

int CZVMDOffline::OnUsrcitySuspend(int id) {
    CZVDEDataCfg* cfg = Cfg();
    if (!cfg) return 0;
    CZVDCUserdat& users = cfg->m_userdat;
    CVString name;
    int format = 0;
    {
        CVMutexLock lk(users.mutex);
        CZVDCUserdatRecord* r = users.GetAt(id);
        if (!r || (r->local.state != 1 && r->local.state != 2)) return 0;
        r->local.state = 3;
        if (!users.Save()) return 0;
        name = r->local.packageName;
        format = r->format;
    }
    m_net.RemoveMission(name, format);
    Post(0, id);
    return 1;
}

int CZVMDOffline::RemoveStored(int id) {
    CZVDCUserdatRecord* r = Cfg()->m_userdat.GetAt(id);
    if (!r) return 0;
    if (m_pFrameMutex) {
        CVMutexLock flk(*m_pFrameMutex);
        if (m_pFrame && !m_pFrame->m_strName.IsEmpty() && m_pFrame->m_strName == r->local.packageName)
            m_pFrame->Release();
        return Cfg()->m_userdat.RemoveAt(id, 1);
    }
    return Cfg()->m_userdat.RemoveAt(id, 1);
}

int CZVMDOffline::RemoveDirectoryCity(int id, int notify) {
    CZVDEDataCfg* cfg = Cfg();
    CVArray<CZVDCDirectoryRecord> leaves;
    {
        cfg->m_directory.Lock();
        CZVDCDirectoryRecord* d = cfg->m_directory.GetAt(id);
        const int ported = d ? d->Port(&leaves) : 0;
        cfg->m_directory.Unlock();
        if (!ported) return 0;
    }
    bool removed = false;
    for (int i = 0; i < leaves.GetSize(); ++i) {
        m_net.RemoveMission(&leaves[i]);
        CVMutexLock lk(cfg->m_userdat.mutex);
        if (RemoveStored(leaves[i].m_nId)) removed = true;
    }
    if (!removed) return 0;
    if (notify) Post(0, id);
    return 1;
}

int CZVMDOffline::OnUsrcityRemove(int id, int notify) {
    CZVDEDataCfg* cfg = Cfg();
    if (!cfg) return 0;
    cfg->m_directory.Lock();
    const bool inDirectory = cfg->m_directory.GetAt(id) != nullptr;
    cfg->m_directory.Unlock();
    if (inDirectory) return RemoveDirectoryCity(id, notify);
    CZVDCUserdat& users = cfg->m_userdat;
    CVString name;
    int format = 0;
    {
        CVMutexLock lk(users.mutex);
        CZVDCUserdatRecord* r = users.GetAt(id);
        if (!r) return 0;
        name = r->local.packageName;
        format = r->format;
    }
    m_net.RemoveMission(name, format);
    int removed = 0;
    {
        CVMutexLock lk(users.mutex);
        removed = RemoveStored(id);
    }
    if (!removed) return 0;
    if (notify) Post(0, id);
    return removed;
}

int CZVMDOffline::OnUsrcityClean() {
    CZVDEDataCfg* cfg = Cfg();
    if (!cfg) return 0;
    m_net.RemoveAllMission();
    int saved = 0;
    {
        CVMutexLock lk(cfg->m_userdat.mutex);
        // Every package goes: the reader lets go of the open one first.
        if (m_pFrame && m_pFrameMutex) {
            CVMutexLock flk(*m_pFrameMutex);
            if (!m_pFrame->m_strName.IsEmpty()) m_pFrame->Release();
        }
        saved = cfg->m_userdat.RemoveAll();
    }
    {
        CVMutexLock lk(m_wifiMutex);
        if (!cfg->m_wifilog.RemoveAll()) saved = 0;
    }
    if (!saved) return 0;
    Post(0, 0);
    return 1;
}

int CZVMDOffline::OnUsrcityBatBegin(int kind) {
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "OfflineDataMap CZVMDOffline::OnUsrcityBatBegin nType_%d", kind);
    CZVDEDataCfg* cfg = Cfg();
    if (!cfg) return 0;
    CZVDCUserdat& users = cfg->m_userdat;
    CVArray<CZVDCUserdatRecord> queued;
    {
        CVMutexLock lk(users.mutex);
        bool changed = false;
        const int format = g_FormatVersion.load();
        for (int i = 0; i < users.GetSize(); ++i) {
            CZVDCUserdatRecord& r = users[i];
            const int state = r.local.state;
            const bool pending = r.local.update == 1 || r.local.searchUpdate == 1;
            bool take = false;
            switch (kind) {
                case 0:
                    take = state != 1 && state != 2 && state != 4 && r.local.update == 0 && r.local.searchUpdate == 0;
                    break;
                case 1:
                    take = state != 1 && state != 2 && pending;
                    break;
                case 2:
                    take = state == 8;
                    break;
                case 3:
                    take = state == 6;
                    break;
                default:
                    break;
            }
            if (!take) continue;
            changed = true;
            r.local.state = 2;
            if (r.format > format) continue;
            if (kind == 1) PrepareUpdate(r);
            queued.Add(r);
        }
        if (!changed) return 0;
        if (!users.Save()) return 0;
    }
    for (int i = 0; i < queued.GetSize(); ++i) m_net.AddMisson(&queued[i], 0);
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "OfflineDataMap CZVMDOffline::OnUsrcityBatBegin UpdatePostMessage_-1");
    Post(0, -1);
    return 1;
}

int CZVMDOffline::OnUsrcityBatSuspend(int kind) {
    CZVDEDataCfg* cfg = Cfg();
    if (!cfg) return 0;
    m_net.RemoveAllMission();
    CZVDCUserdat& users = cfg->m_userdat;
    {
        CVMutexLock lk(users.mutex);
        const int to = kind == 1 ? 8 : kind == 2 ? 7 : 3;
        bool changed = false;
        for (int i = 0; i < users.GetSize(); ++i) {
            int& state = users[i].local.state;
            if (state == 1 || state == 2) {
                state = to;
                changed = true;
            }
        }
        if (!changed) return 0;
        if (!users.Save()) return 0;
    }
    m_net.Request();
    Post(0, -1);
    return 1;
}

int CZVMDOffline::OnUsrcityMsgInterval(int ms) { return m_net.OnUsrcityMsgInterval(ms); }

int CZVMDOffline::OnOfflineReqSuspend() { return m_net.OnOfflineReqSuspend(); }

int CZVMDOffline::OnOfflineReqResume() { return m_net.OnOfflineReqResume(); }

// ---------------------------------------------------------------- replies

int CZVMDOffline::RstVersion(char* data, unsigned int length, CVArray<CZVDCUserdatElement>& elements) {
    // A reply is bounded like every reply the download client keeps.
    if (!data || length == 0 || length > CZVMDOfflineNet::kMaxListReply) return -1;
    IVProtocolInterface* protocol = nullptr;
    {
        CVMutexLock lk(m_protocolMutex);
        protocol = m_pProtocol;
        if (protocol) protocol->AddRef();
    }
    if (!protocol) return -1;
    int result = -1;
    const int len = static_cast<int>(length);
    CVBundle head;
    void* body = nullptr;
    int bodyLength = 0;
    if (protocol->ParseResultData(data, len, head, 1) && head.ContainsKey(CVString("type")) &&
        head.ContainsKey(CVString("error")) && head.GetInt(CVString("error")) == 0 &&
        protocol->ParseDataGetBuffer(data, len, &body, bodyLength, 1, 0)) {
        OfflineVersion message = OfflineVersion_init_zero;
        const bool decoded = bodyLength > 0 && _tavmo_vi::nanopb_decode_offline_version(body, bodyLength, &message);
        _tavmo_vi::CVMem::Deallocate(body);
        const char* mapText = static_cast<const char*>(message.map_version.arg);
        const char* searchText = static_cast<const char*>(message.search_version.arg);
        CZVDEDataCfg* cfg = Cfg();
        if (decoded && mapText && mapText[0] && cfg) {
            CVArray<CZVDCUserdatElement> read;
            cfg->m_version.Lock();
            result = cfg->m_version.MapOfflineDataRstParse(const_cast<char*>(mapText),
                                                           static_cast<unsigned>(std::strlen(mapText)), read);
            if (result == 0 && searchText && searchText[0])
                result = cfg->m_version.SearchOfflineDataRstParse(const_cast<char*>(searchText),
                                                                  static_cast<unsigned>(std::strlen(searchText)), read);
            cfg->m_version.Unlock();
            if (result == 0) {
                elements = read;
            } else {
                result = -1;
            }
        }
        _tavmo_vi::nanopb_release_offline_version(&message);
    }
    protocol->Release();
    return result;
}

// ---------------------------------------------------------------- lists

int CZVMDOffline::RefreshList(int type) {
    CZVDEDataCfg* cfg = Cfg();
    if (!cfg) return 1;
    CZVDBMission mission;
    CVString dir;
    if (type == eZVDBMTHotCity) {
        cfg->m_hotcity.Lock();
        cfg->m_hotcity.GetMission(mission);
        cfg->m_hotcity.Unlock();
        dir = cfg->m_hotcity.GetDirectory();
    } else {
        cfg->m_directory.Lock();
        if (type == eZVDBMTDirectoryS) {
            cfg->m_directory.GetMissionS(mission);
        } else {
            cfg->m_directory.GetMission(mission);
        }
        dir = cfg->m_directory.m_strDirectory;
        cfg->m_directory.Unlock();
    }
    mission.RmCache(dir, kOfflineDataDat);
    m_net.AddMisson(mission, 1);
    m_net.Request();
    return 1;
}

int CZVMDOffline::UpdateMapDirectoryFile() { return RefreshList(eZVDBMTDirectory); }

int CZVMDOffline::UpdateSearchDirectoryFile() { return RefreshList(eZVDBMTDirectoryS); }

int CZVMDOffline::UpdateHotFile() { return RefreshList(eZVDBMTHotCity); }

}  // namespace _tavmo_framework
