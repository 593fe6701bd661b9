#include "app/map/basemap/offline/ZVMDOfflineNet.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/offline/ZVMDFrame.h"
#include "app/map/basemap/offline/ZVMDOffline.h"
#include "app/map/basemap/offline/ZVMDOfflineImport.h"
#include "app/comserver/VComServer.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"
#include "vi/vos/VUtf8.h"
#include "vi/vos/vsi/VLogRedact.h"
#include "vi/vos/vsi/VMonitor.h"
#include "vi/vos/vsi/VMonitorVI.h"

namespace _tavmo_framework {

using _tavmo_vi::CVBundle;
using _tavmo_vi::CVMonitor;
using _tavmo_vi::vi_map::CVHttpClient;

namespace {

// ---------------------------------------------------------------- outbox

// Bus messages, statistics and probes wait here while this thread runs
// inside the client; the outermost call sends them after its locks are gone.
struct Outbox {
    int depth = 0;
    std::vector<std::function<void()>> items;
};
thread_local Outbox t_outbox;

class OutboxScope {
public:
    OutboxScope() { ++t_outbox.depth; }
    ~OutboxScope() {
        if (--t_outbox.depth != 0) return;
        while (!t_outbox.items.empty()) {
            std::vector<std::function<void()>> items;
            items.swap(t_outbox.items);
            for (auto& f : items) f();
        }
    }
    OutboxScope(const OutboxScope&) = delete;
    OutboxScope& operator=(const OutboxScope&) = delete;
};

void Later(std::function<void()> f) {
    if (t_outbox.depth > 0) {
        t_outbox.items.push_back(std::move(f));
    } else {
        f();
    }
}

void Post(int code, int value) {
    Later([code, value] {
        _tavmo_vi::vi_map::CVMsg::PostMessage(CZVMDOfflineNet::kMsgData, static_cast<unsigned>(code), value,
                                              nullptr);
    });
}

long long NowMs() {
    unsigned secs = 0, ms = 0;
    V_GetTimeMilliSecs(secs, ms);
    return static_cast<long long>(secs) * 1000 + ms;
}

void Statistics(const CVBundle& bundle) {
    Later([bundle] {
        CMonitorVI* monitor = CMonitorVI::QueryInstance();
        if (!monitor) return;
        monitor->AddLog(2250, 2, NowMs(), CVString("offlineMapData"), &bundle);
        CMonitorVI::ReleaseInstance();
    });
}

// A bundle of integer values in the given key order.
CVBundle Ints(std::initializer_list<std::pair<const char*, int>> values) {
    CVBundle b;
    for (const auto& v : values) b.SetInt(CVString(v.first), v.second);
    return b;
}

void MonitorBegin(int requestId) {
    const long long now = NowMs();
    Later([now, requestId] {
        _tavmo_vi::__LogMonitorBegin(_tavmo_vi::LOG_MONITOR_OFFLINE, _tavmo_vi::MONITOR_TYPE_SPAN, now, 1,
                                     static_cast<unsigned long>(requestId));
    });
}

bool Tracing() { return CVMonitor::GetPriority() <= CVMonitor::MONITOR_DEBUG; }

void TraceUrl(const char* what, const CVString& url) {
    if (!Tracing()) return;
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "OfflineDataMap CZVMDOfflineNet::%s %s", what,
                      _tavmo_vi::VRedactUrl(_tavmo_vi::VUtf8(url)).c_str());
}

bool IsCity(int type) { return type == eZVDBMTOfflineData || type == eZVDBMTOfflineDataZip; }
bool IsCityOrVersion(int type) { return IsCity(type) || type == eZVDBMTOfflineVersion; }
bool IsList(int type) { return type == eZVDBMTDirectory || type == eZVDBMTDirectoryS || type == eZVDBMTHotCity; }
bool IsKnownFormat(int f) { return f == 2000 || f == 4000; }

}  // namespace

CVString ZVMDSetQueryParam(const CVString& url, const char* name, int value) {
    std::string u = _tavmo_vi::VUtf8(url);
    const size_t q = u.find('?');
    if (q == std::string::npos) return url;
    const std::string key = std::string(name) + "=";
    size_t at = q + 1;
    while (at <= u.size()) {
        size_t end = u.find('&', at);
        if (end == std::string::npos) end = u.size();
        if (u.compare(at, key.size(), key) == 0) {
            u.replace(at + key.size(), end - at - key.size(), std::to_string(value));
            return CVString(u.c_str());
        }
        at = end + 1;
    }
    return url;
}

// ---------------------------------------------------------------- slot

CZVMDOfflineNet::NetClient_s::NetClient_s() { m_mutex.Create(nullptr, 1); }

CZVMDOfflineNet::NetClient_s::~NetClient_s() {
    if (m_pHttpClient) {
        CVComServer::ComRegist(CVString(kHttpClientPoolClassId), &IVHttpClientPoolFactory::CreateInstance);
        void* pool = nullptr;
        if (CVComServer::ComCreateInstance(CVString(kHttpClientPoolClassId), CVString(kHttpClientPoolInterfaceId),
                                           &pool) == _tavmo_vi::V_S_OK &&
            pool) {
            auto* p = static_cast<IVHttpClientPoolInterface*>(pool);
            p->ReleaseHttpClient(m_pHttpClient);
            p->Release();
        }
        m_pHttpClient = nullptr;
    }
    m_buffer.Release();
    m_mission.Release();
}

int CZVMDOfflineNet::NetClient_s::IsBusy() { return m_pHttpClient && m_pHttpClient->IsBusy() ? 1 : 0; }

void CZVMDOfflineNet::NetClient_s::Cancel() {
    if (m_pHttpClient) m_pHttpClient->CancelRequest();
}

// ---------------------------------------------------------------- lifecycle

CZVMDOfflineNet::CZVMDOfflineNet() {
    m_suspendedLock.Create(nullptr, 0);
    CVComServer::ComRegist(CVString(kHttpClientPoolClassId), &IVHttpClientPoolFactory::CreateInstance);
    void* pool = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kHttpClientPoolClassId), CVString(kHttpClientPoolInterfaceId),
                                       &pool) == _tavmo_vi::V_S_OK &&
        pool)
        m_pHttpPool = static_cast<IVHttpClientPoolInterface*>(pool);
}

void CZVMDOfflineNet::StopEvents() {
    for (int i = 0; i < m_nClientCount; ++i)
        if (m_pClients[i].m_pHttpClient) m_pClients[i].m_pHttpClient->DetachHttpEventObserver(this);
}

CZVMDOfflineNet::~CZVMDOfflineNet() {
    // No event runs once every client is detached: only then are the slots changed.
    StopEvents();
    for (int i = 0; i < m_nClientCount; ++i) {
        NetClient_s& slot = m_pClients[i];
        if (!slot.m_pHttpClient) continue;
        if (m_pHttpPool) {
            m_pHttpPool->ReleaseHttpClient(slot.m_pHttpClient);
            slot.m_pHttpClient = nullptr;
        }
    }
    if (m_pClients) _tavmo_vi::VDelete(m_pClients);
    m_pClients = nullptr;
    m_nClientCount = 0;
    if (m_pHttpPool) m_pHttpPool->Release();
    m_pHttpPool = nullptr;
    Release();
    m_missionQueue.Release();
}

int CZVMDOfflineNet::Init(const CVString& dataPath, CZVDEDataCfg* cfg, CZVMDOfflineImport* import,
                          CZVMDOffline* offline, CZVMDFrame* frame, CVMutex* frameMutex) {
    if (dataPath.IsEmpty() || !cfg || m_pClients) return 0;
    m_strDataPath = dataPath;
    m_pDataCfg = cfg;
    m_pImport = import;
    m_pOffline = offline;
    m_pFrame = frame;
    m_pFrameMutex = frameMutex;
    if (!m_pHttpPool) return 1;
    m_pClients = _tavmo_vi::VNew<NetClient_s>(kSlotCount, __FILE__, __LINE__);
    if (!m_pClients) return 0;
    m_nClientCount = kSlotCount;
    for (int i = 0; i < kSlotCount; ++i) {
        NetClient_s& slot = m_pClients[i];
        slot.m_nRequestId = i;
        CVHttpClient* c = m_pHttpPool->GetHttpClient();
        slot.m_pHttpClient = c;
        if (!c) continue;
        c->SetKeepAlive(1);
        c->AttachHttpEventObserver(this);
        c->SetRequestType(kRequestType);
        c->SetTimeOut(20000);
        c->SetMaxReadFailedCnt(20);
        c->m_bRangeInUrl = 0;
    }
    return 1;
}

void CZVMDOfflineNet::Release() {
    m_strDataPath.Empty();
    m_pDataCfg = nullptr;
}

int CZVMDOfflineNet::OnUsrcityMsgInterval(int ms) {
    m_nMsgInterval.store(ms);
    return 1;
}

// ---------------------------------------------------------------- helpers

CVString CZVMDOfflineNet::ListDir(int type) {
    if (!m_pDataCfg) return CVString();
    if (type == eZVDBMTDirectory || type == eZVDBMTDirectoryS) {
        m_pDataCfg->m_directory.Lock();
        CVString dir = m_pDataCfg->m_directory.m_strDirectory;
        m_pDataCfg->m_directory.Unlock();
        return dir;
    }
    if (type == eZVDBMTHotCity) return m_pDataCfg->m_hotcity.GetDirectory();
    return CVString();
}

EOfflineDataType CZVMDOfflineNet::KindOf(const CVString& key) {
    if (!m_pDataCfg) return kOfflineDataDat;
    CZVDCUserdat& users = m_pDataCfg->m_userdat;
    CVMutexLock lk(users.mutex);
    CZVDCUserdatRecord* r = users.GetAt(key);
    return r ? r->local.dataType : kOfflineDataDat;
}

int CZVMDOfflineNet::ReplyStatus(NetClient_s& slot) {
    CVHttpClient* c = slot.m_pHttpClient;
    if (!c) return 0;
    int status = c->GetResStatus();
    // A ranged request whose first reply named no range (an error page)
    // leaves the ranged status unset: that reply came on the first socket.
    if (status == 0 && c->GetSocketCount() > 0) status = c->GetSocket(0)->GetResponse().m_nStatusCode;
    return status > 0 ? status : 0;
}

int64_t CZVMDOfflineNet::ReplyTotal(NetClient_s& slot) {
    return slot.m_pHttpClient ? slot.m_pHttpClient->GetResContentTotalSize() : 0;
}

int CZVMDOfflineNet::HeaderInt(NetClient_s& slot, const char* name) {
    if (!slot.m_pHttpClient) return 0;
    CVString n(name), value;
    if (!slot.m_pHttpClient->GetResHeader(n, value)) return 0;
    char text[32] = {0};
    _tavmo_vi::CVCMMap::WideCharToMultiByte(0, value.GetBuffer(0), value.GetLength(), text, sizeof(text) - 1);
    // The leading decimal number; 0 when there is none. Bounded to int.
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX || v < INT32_MIN) return 0;
    return static_cast<int>(v);
}

CZVMDOfflineNet::NetClient_s* CZVMDOfflineNet::SlotOf(void* client) {
    for (int i = 0; i < m_nClientCount; ++i)
        if (client && m_pClients[i].m_pHttpClient == client) return &m_pClients[i];
    return nullptr;
}

int CZVMDOfflineNet::Send(NetClient_s& slot, const CVString& url, int requestId) {
    if (!slot.m_pHttpClient) return 1;
    CVString u = url;
    return slot.m_pHttpClient->RequestGet(u, static_cast<unsigned>(requestId), 1, 1) ? 1 : 0;
}

CZVDBMission* CZVMDOfflineNet::MissionOf(NetClient_s& slot, unsigned requestId) {
    if (static_cast<int>(requestId) == slot.m_nRequestId) return &slot.m_mission;
    if (static_cast<int>(requestId) == slot.m_nPrevRequestId) return &slot.m_prevMission;
    return nullptr;
}

// ---------------------------------------------------------------- queueing

int CZVMDOfflineNet::AddMisson(CZVDBMission& mission, int toHead) {
    OutboxScope scope;
    for (int i = 0; i < m_nClientCount; ++i) {
        NetClient_s& slot = m_pClients[i];
        bool same = false;
        {
            CVMutexLock lk(slot.m_mutex);
            same = slot.m_mission.m_strName == mission.m_strName &&
                   (slot.m_mission.m_nType == mission.m_nType || IsCityOrVersion(slot.m_mission.m_nType));
        }
        if (same) slot.Cancel();
    }
    return toHead ? m_missionQueue.AddHead(mission) : m_missionQueue.AddTail(mission);
}

int CZVMDOfflineNet::AddMisson(CZVDCUserdatRecord* record, int toHead) {
    if (!record || !m_pDataCfg) return 0;
    const CZVDCUserdatElement& l = record->local;
    if (l.currentVersion != 0) return AddOfflineMission(record, toHead);
    if (l.state == 4) return 0;
    if (l.dataType == kOfflineDataDat && l.patchSize == 0 && l.currentSize == 0)
        return AddOfflineMission(record, toHead);
    CZVDBMission mission;
    CVString ids, versions, searchVersions, kinds;
    ids.Format("%d", l.cityId);
    versions.Format("%d", l.dataType == kOfflineDataZip ? l.gVersion : l.version);
    searchVersions.Format("%d", l.searchVersion);
    kinds.Format("%d", static_cast<int>(l.dataType));
    m_pDataCfg->m_version.GetOfflineDataMission(mission, ids, versions, searchVersions, kinds, 0);
    mission.m_strName = l.packageName;
    return AddMisson(mission, toHead);
}

int CZVMDOfflineNet::AddOfflineMission(CZVDCUserdatRecord* record, int toHead) {
    if (!record) return 0;
    const CZVDCUserdatElement& l = record->local;
    CZVDBMission mission;
    if (l.patchSize > 0 && l.patchSize != l.currentSize &&
        record->GetMission(mission, static_cast<unsigned>(g_FormatVersion.load()), kDescribeVectorMap)) {
        if (m_pImport) m_pImport->OnUsrcityImportCancel(l.packageName);
        AddMisson(mission, toHead);
        return 1;
    }
    if (l.searchPatchSize > 0 && l.searchPatchSize != l.searchCurrentSize && record->GetMissionS(mission)) {
        AddMisson(mission, toHead);
        return 1;
    }
    return 0;
}

int CZVMDOfflineNet::RemoveMission(const CVString& packageName, int format) {
    OutboxScope scope;
    if (format == 2000 || format == 3000 || format == 4000) {
        m_missionQueue.RemoveAt(packageName, eZVDBMTOfflineVersion);
        m_missionQueue.RemoveAt(packageName, eZVDBMTOfflineData);
        m_missionQueue.RemoveAt(packageName, eZVDBMTOfflineDataZip);
    }
    for (int i = 0; i < m_nClientCount; ++i) {
        NetClient_s& slot = m_pClients[i];
        bool same = false;
        {
            CVMutexLock lk(slot.m_mutex);
            same = slot.m_mission.m_strName == packageName;
        }
        if (same) slot.Cancel();
        Request(slot, 0);
    }
    return 1;
}

int CZVMDOfflineNet::RemoveMission(CZVDCDirectoryRecord* record) {
    if (!record) return 0;
    return RemoveMission(record->m_strPinyin, 4000);
}

int CZVMDOfflineNet::RemoveAllMission() {
    OutboxScope scope;
    m_missionQueue.RemoveAt(eZVDBMTOfflineVersion);
    m_missionQueue.RemoveAt(eZVDBMTOfflineData);
    m_missionQueue.RemoveAt(eZVDBMTOfflineDataZip);
    for (int i = 0; i < m_nClientCount; ++i) {
        NetClient_s& slot = m_pClients[i];
        bool city = false;
        {
            CVMutexLock lk(slot.m_mutex);
            city = IsCityOrVersion(slot.m_mission.m_nType);
        }
        if (city) slot.Cancel();
    }
    return 1;
}

// ---------------------------------------------------------------- sending

int CZVMDOfflineNet::EachIdle(int (CZVMDOfflineNet::*run)(NetClient_s&, int)) {
    OutboxScope scope;
    int any = 0;
    for (int i = 0; i < m_nClientCount; ++i) {
        NetClient_s& slot = m_pClients[i];
        if (!slot.IsBusy() && (this->*run)(slot, 0) == 1) any = 1;
    }
    return any;
}

int CZVMDOfflineNet::Request() { return EachIdle(&CZVMDOfflineNet::Request); }

void CZVMDOfflineNet::SetAfterSendHookForTest(std::function<void()> hook) {
    std::lock_guard<std::mutex> hl(m_hookLock);
    m_afterSendForTest = std::move(hook);
}

void CZVMDOfflineNet::MarkSent(NetClient_s& slot, int requestId, const CVString& key, bool keepSuspended) {
    if (!m_pDataCfg) return;
    MonitorBegin(requestId);
    bool cancel = false;
    {
        // The slot before the records, as everywhere; a request whose reply
        // already ended leaves the state its end set (done, failed).
        CVMutexLock lk(slot.m_mutex);
        CZVDCUserdat& users = m_pDataCfg->m_userdat;
        CVMutexLock ulk(users.mutex);
        CZVDCUserdatRecord* r = users.GetAt(key);
        if (slot.m_nEndedRequestId == requestId) {
            // nothing left to mark or cancel
        } else if (!r) {
            cancel = keepSuspended;
        } else if (keepSuspended && r->local.state == 3) {
            cancel = true;
        } else {
            r->local.state = 1;
            cancel = users.Save() == 0;
        }
    }
    // Without the records' mutex: a cancel waits for an event being handled.
    if (cancel) slot.Cancel();
    m_bNeedSave.store(1);
}

int CZVMDOfflineNet::Request(NetClient_s& slot, int force) {
    OutboxScope scope;
    CVHttpClient* const client = slot.m_pHttpClient;
    for (;;) {
        int type = 0, id = 0;
        CVString url, key;
        {
            CVMutexLock lk(slot.m_mutex);
            if (!lk.IsLocked()) return 0;
            if ((force == 0 && slot.IsBusy()) || slot.m_bRequesting) return 0;
            slot.m_bRequesting = 1;
            CZVDBMission next;
            if (!m_missionQueue.GetHead(next) || !next.IsValid()) {
                slot.m_bRequesting = 0;
                return 0;
            }
            slot.m_bRepeated = 0;
            slot.m_prevMission = slot.m_mission;
            slot.m_nPrevRequestId = slot.m_nRequestId;
            slot.m_nRequestId += m_nClientCount;
            slot.m_mission = next;
            slot.m_buffer.Init(1024);
            type = next.m_nType;
            id = slot.m_nRequestId;
            url = next.m_strUrl;
            key = next.m_strName;
        }
        if (client) client->ClearRequestHeader();

        bool next = false;
        uint32_t received = 0;
        int total = 0;
        if (IsList(type)) {
            CVString dir = ListDir(type);
            CVMutexLock lk(slot.m_mutex);
            slot.m_mission.Refresh(dir, kOfflineDataDat);
        } else if (IsCity(type) && m_pDataCfg) {
            CZVDCUserdat& users = m_pDataCfg->m_userdat;
            bool finished = false;
            int cityId = 0;
            {
                CVMutexLock lk(slot.m_mutex);
                CVMutexLock ulk(users.mutex);
                CZVDCUserdatRecord* r = users.GetAt(key);
                const EOfflineDataType kind = r ? r->local.dataType : kOfflineDataDat;
                total = r ? (type == eZVDBMTOfflineData ? r->local.patchSize : r->local.searchPatchSize) : 0;
                const int refreshed = slot.m_mission.Refresh(m_strDataPath, kind);
                received = slot.m_mission.m_nReceived;
                if (!r || total <= 0) {
                    next = true;
                } else if (received != static_cast<uint32_t>(total)) {
                    // sent below
                } else {
                    CVString dir = users.GetDir();
                    if (refreshed && slot.m_mission.Recevied(dir, nullptr, 0, 1, kind)) {
                        if (type == eZVDBMTOfflineData)
                            r->local.currentSize = total;
                        else
                            r->local.searchCurrentSize = total;
                        r->local.ratio = 100;
                        r->local.state = 10;
                        users.Save();
                        finished = true;
                        cityId = r->local.cityId;
                    }
                    next = true;
                }
            }
            if (finished) {
                Post(12, 0);
                Post(0, cityId);
            }
            if (!next && client) {
                if (Tracing())
                    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine",
                                      type == eZVDBMTOfflineData
                                          ? "OfflineDataMap CZVMDOfflineNet::Request MapDat_Range=%d-%d"
                                          : "OfflineDataMap CZVMDOfflineNet::Request SMapDat_Range=%d-%d",
                                      static_cast<int>(received), total);
                CVString name("Range"), value;
                value.Format("bytes=%d-", static_cast<int>(received));
                client->SetSupportRange(1, total - static_cast<int>(received));
                client->SetUseGzip(0);
                client->AddRequestHeader(name, value);
                client->m_bRangeInUrl = 1;
            }
        }
        if (type == eZVDBMTDirectory || type == eZVDBMTDirectoryS || type == eZVDBMTHotCity ||
            type == eZVDBMTOfflineVersion) {
            if (client) {
                client->SetUseGzip(0);
                client->SetSupportRange(0, 204800);
            }
        }
        if (next) {
            {
                CVMutexLock lk(slot.m_mutex);
                slot.m_bRequesting = 0;
            }
            force = 0;
            continue;
        }
        TraceUrl("Request", url);
        if (!Send(slot, url, id)) {
            CVMutexLock lk(slot.m_mutex);
            slot.m_bRequesting = 0;
            return 0;
        }
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> hl(m_hookLock);
            hook = m_afterSendForTest;
        }
        if (hook) hook();
        if (IsCity(type)) MarkSent(slot, id, key, true);
        CVMutexLock lk(slot.m_mutex);
        slot.m_bRequesting = 0;
        return 1;
    }
}

int CZVMDOfflineNet::Repeated() { return EachIdle(&CZVMDOfflineNet::Repeated); }

int CZVMDOfflineNet::Repeated(NetClient_s& slot, int force) {
    OutboxScope scope;
    CVHttpClient* const client = slot.m_pHttpClient;
    int type = 0, id = 0;
    CVString url, key;
    {
        CVMutexLock lk(slot.m_mutex);
        if (!lk.IsLocked()) return 0;
        if ((force == 0 && slot.IsBusy()) || !slot.m_mission.IsValid() || slot.m_bRepeated) return 0;
        slot.m_bRepeated = 1;
        slot.m_buffer.Init(1024);
        slot.m_nRequestId += m_nClientCount;
        id = slot.m_nRequestId;
        type = slot.m_mission.m_nType;
        url = slot.m_mission.m_strUrl;
        key = slot.m_mission.m_strName;
    }
    if (IsList(type)) {
        CVString dir = ListDir(type);
        CVMutexLock lk(slot.m_mutex);
        slot.m_mission.Refresh(dir, kOfflineDataDat);
    } else if (IsCity(type)) {
        const EOfflineDataType kind = KindOf(key);
        uint32_t received = 0;
        {
            CVMutexLock lk(slot.m_mutex);
            slot.m_mission.Refresh(m_strDataPath, kind);
            received = slot.m_mission.m_nReceived;
        }
        if (client) {
            CVString name("Range"), value;
            value.Format("bytes=%d-", static_cast<int>(received));
            client->AddRequestHeader(name, value);
        }
    }
    TraceUrl("Repeated", url);
    if (client) {
        CVString u = url;
        if (!client->RequestGet(u, static_cast<unsigned>(id), 1, 1)) return 0;
    }
    if (IsCity(type)) MarkSent(slot, id, key, false);
    return 1;
}

// ---------------------------------------------------------------- suspend

int CZVMDOfflineNet::OnOfflineReqSuspend() {
    OutboxScope scope;
    m_missionQueue.SetOmit(eZVDBMTOfflineData);
    for (int i = 0; i < m_nClientCount; ++i) {
        NetClient_s& slot = m_pClients[i];
        CZVDBMission mission;
        {
            CVMutexLock lk(slot.m_mutex);
            if (!IsCityOrVersion(slot.m_mission.m_nType)) continue;
            mission = slot.m_mission;
        }
        slot.Cancel();
        if (!m_pDataCfg) continue;
        int cityId = 0;
        bool saved = false;
        {
            CZVDCUserdat& users = m_pDataCfg->m_userdat;
            CVMutexLock ulk(users.mutex);
            CZVDCUserdatRecord* r = users.GetAt(mission.m_strName);
            if (!r) continue;
            r->local.state = 3;
            saved = users.Save() != 0;
            cityId = r->local.cityId;
        }
        if (!saved) continue;
        {
            CVMutexLock lk(m_suspendedLock);
            m_arrSuspended.Add(mission.m_strName);
        }
        mission.m_nReceived = 0;
        m_missionQueue.AddHead(mission);
        {
            // The slot no longer runs it: a later suspend must not queue it twice.
            CVMutexLock lk(slot.m_mutex);
            slot.m_mission.Release();
        }
        Post(0, cityId);
    }
    Request();
    return 1;
}

int CZVMDOfflineNet::OnOfflineReqResume() {
    OutboxScope scope;
    m_missionQueue.SetOmit(eZVDBMTNone);
    CVArray<CVString> names;
    {
        CVMutexLock lk(m_suspendedLock);
        names.Copy(m_arrSuspended);
        m_arrSuspended.RemoveAll();
    }
    if (m_pDataCfg && names.GetSize() > 0) {
        CZVDCUserdat& users = m_pDataCfg->m_userdat;
        CVMutexLock ulk(users.mutex);
        bool changed = false;
        for (int i = 0; i < names.GetSize(); ++i) {
            CZVDCUserdatRecord* r = users.GetAt(names[i]);
            if (r && r->local.state == 3) {
                r->local.state = 2;
                changed = true;
            }
        }
        if (changed) users.Save();
    }
    Request();
    return 1;
}

// ---------------------------------------------------------------- events

int CZVMDOfflineNet::Update(void* client, unsigned int event, void* data, unsigned int length,
                            const _tavmo_vi::vi_map::tag_MessageExtParam& param) {
    if (param.requestType != kRequestType) return 0;
    NetClient_s* found = SlotOf(client);
    if (!found) return 0;
    NetClient_s& slot = *found;
    OutboxScope scope;
    int type = 0;
    {
        CVMutexLock lk(slot.m_mutex);
        CZVDBMission* m = MissionOf(slot, param.requestId);
        type = m ? m->m_nType : 0;
        if (!m && event >= 1003) return 1;  // an older request's end
        if (event >= 1003 && static_cast<int>(param.requestId) == slot.m_nRequestId)
            slot.m_nEndedRequestId = slot.m_nRequestId;
    }
    const int bounded = length > static_cast<unsigned>(INT32_MAX) ? INT32_MAX : static_cast<int>(length);
    // A package that is not there: its error page is no data, and its end is
    // the failure that sends the city back to the version query.
    const bool missing = IsCity(type) && (event == 1002 || event == 1003) && ReplyStatus(slot) == 404;
    switch (event) {
        case 1002:
            if (!missing && slot.m_pHttpClient && !slot.m_pHttpClient->IsHttpResponseUseGzip())
                RstProc(slot, 1002, data, bounded, param.requestId);
            return 1;
        case 1003: {
            if (missing) {
                FailureEvent(slot, event, param.requestId);
                Request(slot, 0);
                return 1;
            }
            RstProc(slot, 1003, data, bounded, param.requestId);
            if (IsCity(type) && m_pDataCfg) {
                int cityId = 0;
                bool have = true;
                CZVDCUserdat& users = m_pDataCfg->m_userdat;
                CVString key;
                {
                    CVMutexLock lk(slot.m_mutex);
                    key = slot.m_mission.m_strName;
                }
                {
                    CVMutexLock ulk(users.mutex, 0);
                    if (ulk.IsLocked()) {
                        CZVDCUserdatRecord* r = users.GetAt(key);
                        have = r != nullptr;
                        cityId = r ? r->local.cityId : 0;
                    }
                }
                if (have) {
                    int repeat = 0;
                    if (slot.m_pHttpClient) repeat = slot.m_pHttpClient->GetHttpLog().GetInt(CVString("repeatcnt"));
                    const long long now = NowMs();
                    const int id = static_cast<int>(param.requestId);
                    Later([now, id, repeat, cityId, type] {
                        _tavmo_vi::__LogMonitorEnd(_tavmo_vi::LOG_MONITOR_OFFLINE, _tavmo_vi::MONITOR_TYPE_SPAN, now,
                                                   5, static_cast<unsigned long>(id), 1UL,
                                                   static_cast<unsigned long>(repeat),
                                                   static_cast<unsigned long>(cityId), static_cast<unsigned long>(type));
                    });
                }
            }
            Request(slot, 0);
            return 1;
        }
        case 1004:
        case 1005:
        case 1006:
        case 1008:
        case 1011:
            FailureEvent(slot, event, param.requestId);
            Request(slot, 0);
            return 1;
        case 1009:
            if (IsCity(type)) {
                Event1009(slot, param.requestId);
            } else {
                if (IsList(type)) {
                    CVString dir = ListDir(type);
                    CVMutexLock lk(slot.m_mutex);
                    slot.m_mission.RmCache(dir, kOfflineDataDat);
                }
                Repeated(slot, 0);
            }
            Request(slot, 0);
            return 1;
        case 1007:
        case 1010:
        case 1120:
            Request(slot, 0);
            return 1;
        default:
            return 1;
    }
}

void CZVMDOfflineNet::FailureEvent(NetClient_s& slot, unsigned event, unsigned requestId) {
    CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine", "OfflineDataMap CZVMDOfflineNet::Update message_%d",
                      static_cast<int>(event));
    if (!m_pDataCfg) return;
    CZVDBMission mission;
    {
        CVMutexLock lk(slot.m_mutex);
        CZVDBMission* m = MissionOf(slot, requestId);
        if (!m || !IsCity(m->m_nType)) return;
        mission = *m;
    }
    const int status = ReplyStatus(slot);
    CZVDCUserdat& users = m_pDataCfg->m_userdat;
    int cityId = 0;
    bool failed = false;
    bool requeued = false;
    {
        CVMutexLock ulk(users.mutex);
        CZVDCUserdatRecord* r = users.GetAt(mission.m_strName);
        if (!r) return;
        cityId = r->local.cityId;
        if (mission.m_nType == eZVDBMTOfflineData && status == 404) {
            // The version asked for is gone: back to the latest-version query.
            mission.RmCache(m_strDataPath, r->local.dataType);
            r->server.version = 0;
            r->local.currentSize = 0;
            r->local.version = r->local.currentVersion;
            r->local.currentVersion = 0;
            requeued = true;
        } else {
            r->local.state = 6;
            users.Save();
            failed = true;
        }
    }
    if (requeued) {
        // AddMisson cancels matching slots: called without the records' mutex.
        CZVDCUserdatRecord copy;
        {
            CVMutexLock ulk(users.mutex);
            CZVDCUserdatRecord* r = users.GetAt(mission.m_strName);
            if (!r) return;
            copy = *r;
        }
        AddMisson(&copy, 1);
        CVMutexLock ulk(users.mutex);
        users.Save();
        return;
    }
    if (failed) {
        int net = 0, repeat = 0;
        if (slot.m_pHttpClient) {
            CVBundle log = slot.m_pHttpClient->GetHttpLog();
            net = log.GetInt(CVString("neterrorcode"));
            repeat = log.GetInt(CVString("repeatcnt"));
        }
        const long long now = NowMs();
        const int id = static_cast<int>(requestId);
        const unsigned long clientWord =
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(slot.m_pHttpClient));
        const int type = mission.m_nType;
        Later([now, id, event, repeat, cityId, clientWord, net, type] {
            _tavmo_vi::__LogMonitorEnd(_tavmo_vi::LOG_MONITOR_OFFLINE, _tavmo_vi::MONITOR_TYPE_SPAN, now, 7,
                                       static_cast<unsigned long>(id), static_cast<unsigned long>(event),
                                       static_cast<unsigned long>(repeat), static_cast<unsigned long>(cityId),
                                       clientWord, static_cast<unsigned long>(net), static_cast<unsigned long>(type));
        });
        Post(10, cityId);
    }
}

void CZVMDOfflineNet::Event1009(NetClient_s& slot, unsigned requestId) {
    CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine", "OfflineDataMap CZVMDOfflineNet::Update message_1009");
    Statistics(Ints({{"message", 1009}}));
    CVMutexLock lk(slot.m_mutex);
    CZVDBMission* m = MissionOf(slot, requestId);
    if (!m || !m_pDataCfg) return;
    int old = 0;
    {
        CZVDCUserdat& users = m_pDataCfg->m_userdat;
        CVMutexLock ulk(users.mutex);
        CZVDCUserdatRecord* r = users.GetAt(m->m_strName);
        m->RmCache(m_strDataPath, r ? r->local.dataType : kOfflineDataDat);
        if (r) {
            old = r->local.currentVersion;
            r->local.ratio = 0;
            r->local.currentSize = 0;
            r->local.state = 6;
            r->local.currentVersion = 0;
            users.Save();
        }
    }
    (void)old;
    m->m_strUrl = ZVMDSetQueryParam(m->m_strUrl, "serv", 0);
    m->m_nReceived = 0;
}

// ---------------------------------------------------------------- replies

int CZVMDOfflineNet::RstProc(NetClient_s& slot, unsigned event, void* data, int length, unsigned requestId) {
    OutboxScope scope;
    CVMutexLock lk(slot.m_mutex);
    if (!lk.IsLocked() || static_cast<int>(requestId) != slot.m_nRequestId) return -1;
    if (length < 0 || (length > 0 && !data)) return -1;
    const int type = slot.m_mission.m_nType;
    char* body = static_cast<char*>(data);
    int bodyLength = length;
    if (!IsCity(type)) {
        if (length > 0) {
            if (slot.m_buffer.GetUsed() + static_cast<uint64_t>(length) > kMaxListReply) {
                // Over the cap: the reply is dropped and the request ends.
                slot.m_buffer.Init(1024);
                slot.Cancel();
                if (type == eZVDBMTOfflineVersion) VersionFailure(slot);
                Request(slot, 0);
                return -1;
            }
            void* room = slot.m_buffer.GetBytes(static_cast<unsigned>(length), 1024);
            if (!room) return -1;
            std::memcpy(room, data, static_cast<size_t>(length));
            slot.m_buffer.AddUsed(static_cast<unsigned>(length));
        }
        body = static_cast<char*>(slot.m_buffer.GetData());
        bodyLength = static_cast<int>(slot.m_buffer.GetUsed());
    }
    const int status = ReplyStatus(slot);
    if (IsList(type)) {
        ListReply(slot, event, body, bodyLength, status);
    } else if (type == eZVDBMTOfflineVersion) {
        VersionReply(slot, event, body, bodyLength, status);
    } else if (IsCity(type)) {
        PackageReply(slot, event, body, bodyLength, status);
    }
    return 0;
}

void CZVMDOfflineNet::ListReply(NetClient_s& slot, unsigned event, char* data, int length, int status) {
    if (event != 1003 || length <= 0 || !(status == 0 || status == 200 || status == 206) || !m_pDataCfg) return;
    const int type = slot.m_mission.m_nType;
    CVString dir = ListDir(type);
    if (!slot.m_mission.Recevied(dir, data, length, 1, kOfflineDataDat)) {
        slot.Cancel();
        return;
    }
    CZVDEDataCfg& cfg = *m_pDataCfg;
    if (type == eZVDBMTDirectory) {
        if (cfg.m_directory.Update() != 1) return;
        cfg.m_version.Lock();
        cfg.m_version.local.c = cfg.m_version.server.c;
        cfg.m_version.local.gc = cfg.m_version.server.gc;
        cfg.m_version.Unlock();
        cfg.m_version.Save();
        CZVDCUserdat& users = cfg.m_userdat;
        CVMutexLock ulk(users.mutex);
        cfg.m_directory.Lock();
        bool changed = false;
        for (int i = 0; i < users.GetSize(); ++i) {
            CZVDCUserdatRecord& r = users[i];
            CVString name = r.local.packageName;
            CZVDCDirectoryRecord* d = cfg.m_directory.GetAt(name);
            if (d && !(d->m_strName == r.local.name)) {
                r.local.name = d->m_strName;
                r.server.name = d->m_strName;
                changed = true;
            }
        }
        cfg.m_directory.Unlock();
        if (changed) users.Save();
    } else if (type == eZVDBMTDirectoryS) {
        if (cfg.m_directory.UpdateS() != 1) return;
        cfg.m_directory.Lock();
        const int version = cfg.m_directory.m_nDataVersionS;
        cfg.m_directory.Unlock();
        cfg.m_version.Lock();
        cfg.m_version.local.sc = version;
        cfg.m_version.Unlock();
        cfg.m_version.Save();
    } else if (type == eZVDBMTHotCity) {
        if (cfg.m_hotcity.Update() != 1) return;
        cfg.m_version.Lock();
        cfg.m_version.local.h = cfg.m_version.server.h;
        cfg.m_version.Unlock();
        cfg.m_version.Save();
    }
}

void CZVMDOfflineNet::VersionReply(NetClient_s& slot, unsigned event, char* data, int length, int status) {
    if (event != 1003) return;
    if (length <= 0 || !(status == 200 || status == 206)) {
        VersionFailure(slot);
        return;
    }
    if (!m_pOffline || !m_pDataCfg) return;
    CVArray<CZVDCUserdatElement> elements;
    if (m_pOffline->RstVersion(data, static_cast<unsigned>(length), elements) == -1) {
        VersionFailure(slot);
        return;
    }
    CZVDCUserdat& users = m_pDataCfg->m_userdat;
    bool changed = false;
    for (int i = 0; i < elements.GetSize(); ++i) {
        const CZVDCUserdatElement& e = elements[i];
        CVMutexLock ulk(users.mutex);
        CZVDCUserdatRecord* r = users.GetAt(e.cityId);
        if (!r || r->format > g_FormatVersion.load()) continue;
        CZVDCUserdatElement& l = r->local;
        CZVDCUserdatElement& s = r->server;
        const int v = e.version;
        if (v > 0 || e.gVersion > 0) {
            bool newer = false;
            if (l.dataType == kOfflineDataZip && v > s.gVersion) {
                s.gVersion = l.gVersion = v;
                s.gSize = l.gSize = e.size;
                newer = true;
            } else if (l.dataType == kOfflineDataDat && v > s.version) {
                if (l.patchSize == l.currentSize) continue;
                s.version = v;
                s.size = e.size;
                s.hasDiff = e.hasDiff;
                l.size = e.size;
                newer = true;
            }
            if (!newer) {
                if (e.subNote > 4) s.note = l.note = e.subNote;
                continue;
            }
            s.patchSize = l.patchSize = e.patchSize;
            s.control = l.control = e.control;
            s.note = l.note = e.subNote;
            s.force = l.force = e.force;
            l.currentVersion = v;
            changed = true;
        }
        if (e.searchVersion > 0 && s.dataType != kOfflineDataZip && e.searchVersion > s.searchVersion &&
            s.searchVersion > 0 && l.searchPatchSize != l.searchCurrentSize) {
            s.searchVersion = l.searchVersion = e.searchVersion;
            s.searchSize = l.searchSize = e.searchSize;
            s.searchPatchSize = l.searchPatchSize = e.searchPatchSize;
            changed = true;
        }
    }
    CZVDCUserdatRecord copy;
    bool queue = false;
    int failedCity = -1;
    {
        CVMutexLock ulk(users.mutex);
        CZVDCUserdatRecord* r = users.GetAt(slot.m_mission.m_strName);
        if (changed) {
            if (r) r->local.version = 0;
            users.Save();
        } else if (r) {
            const int server = r->local.dataType == kOfflineDataZip ? r->server.gVersion : r->server.version;
            if (r->local.version == 0 && server != 0) {
                r->local.currentVersion = server;
                users.Save();
            } else {
                r->local.version = 0;
                r->local.state = 6;
                users.Save();
                failedCity = r->local.cityId;
            }
        }
        if (r && failedCity < 0) {
            copy = *r;
            queue = true;
        }
    }
    if (failedCity >= 0) Post(10, failedCity);
    // Queued once this slot's lock is gone: queueing takes every slot's lock.
    Later([this, copy, queue]() mutable {
        if (queue) AddOfflineMission(&copy, 1);
        Request();
    });
}

int CZVMDOfflineNet::SaveCityState(const NetClient_s& slot, int state) {
    if (!m_pDataCfg) return -1;
    CZVDCUserdat& users = m_pDataCfg->m_userdat;
    CVMutexLock ulk(users.mutex);
    CZVDCUserdatRecord* r = users.GetAt(slot.m_mission.m_strName);
    if (!r) return -1;
    r->local.state = state;
    users.Save();
    return r->local.cityId;
}

void CZVMDOfflineNet::VersionFailure(NetClient_s& slot) {
    const int cityId = SaveCityState(slot, 6);
    if (cityId < 0) return;
    Post(10, cityId);
}

void CZVMDOfflineNet::PackageReply(NetClient_s& slot, unsigned event, char* data, int length, int status) {
    const int64_t total = ReplyTotal(slot);
    if (slot.m_pHttpClient && total >= 1 && total <= 255) {
        const int format = HeaderInt(slot, "FormatVersion");
        if (IsKnownFormat(format) && format != g_FormatVersion.load()) {
            ShortFormatSwitch(slot, static_cast<int>(total), format);
        } else {
            EndWithFailure(slot, event);
        }
        return;
    }
    if (event == 1002) {
        PackageChunk(slot, data, length, status);
    } else if (event == 1003) {
        PackageComplete(slot, data, length, status);
    }
}

void CZVMDOfflineNet::PackageChunk(NetClient_s& slot, char* data, int length, int status) {
    if (status == 204) return;
    if (status != 0 && status != 200 && status != 206) {
        EndWithFailure(slot, 1002);
        return;
    }
    if (length <= 0 || !m_pDataCfg) return;
    const int ec = HeaderInt(slot, "ErrorCode");
    const int dv = HeaderInt(slot, "DataVersion");
    CZVDCUserdat& users = m_pDataCfg->m_userdat;
    EOfflineDataType kind = kOfflineDataDat;
    if (!TakeVersions(slot, 1002, ec, dv, false, kind)) return;
    if (!slot.m_mission.Recevied(m_strDataPath, data, length, 0, kind)) {
        FailStore(slot, 1002);
        return;
    }
    slot.m_mission.m_nReceived += static_cast<uint32_t>(length);
    int cityId = 0, ratio = 0;
    {
        CVMutexLock ulk(users.mutex, 0);
        if (!ulk.IsLocked()) return;  // busy: this chunk reports no progress
        CZVDCUserdatRecord* r = users.GetAt(slot.m_mission.m_strName);
        if (!r) return;
        const int64_t total = ReplyTotal(slot);
        if (total > 256 && total <= INT32_MAX) r->local.UpdateRation(slot.m_mission, static_cast<int>(total));
        cityId = r->local.cityId;
        ratio = r->local.ratio;
    }
    ProgressStep(slot, cityId, ratio);
}

bool CZVMDOfflineNet::TakeVersions(NetClient_s& slot, unsigned event, int errorCode, int dataVersion,
                                   bool formatChanged, EOfflineDataType& kind) {
    CZVDCUserdat& users = m_pDataCfg->m_userdat;
    users.mutex.Lock();
    CZVDCUserdatRecord* r = users.GetAt(slot.m_mission.m_strName);
    if (!r) {
        users.mutex.Unlock();
        return false;
    }
    if (formatChanged && r->format != g_FormatVersion.load()) {
        FormatRestart(slot, r);
        return false;
    }
    if (errorCode == 1 && dataVersion != r->local.currentVersion) {
        DataVersionRestart(slot, r, event, dataVersion);
        return false;
    }
    if (dataVersion > 0) {
        r->local.currentVersion = dataVersion;
        r->server.version = dataVersion;
    }
    kind = r->local.dataType;
    users.mutex.Unlock();
    return true;
}

void CZVMDOfflineNet::ProgressStep(NetClient_s& slot, int cityId, int ratio) {
    const int interval = m_nMsgInterval.load();
    auto report = [&](bool withInterval) {
        if (Tracing())
            CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "OfflineDataMap CZVMDOffline::RstProc ID_%d, Ratio_%d",
                              cityId, ratio);
        if (withInterval) {
            Statistics(Ints({{"id", cityId}, {"ratio", ratio}, {"interval", interval}}));
        } else {
            Statistics(Ints({{"id", cityId}, {"ratio", ratio}}));
        }
        Post(8, static_cast<int>((static_cast<unsigned>(cityId) << 8) | (static_cast<unsigned>(ratio) & 0xFF)));
    };
    if (interval <= 0) {
        report(false);
        return;
    }
    const unsigned now = V_GetTickCount();
    if (now - slot.m_nLastRatioTick >= static_cast<unsigned>(interval) || ratio == 100) {
        slot.m_nLastRatioTick = now;
        report(true);
    }
    if (m_bNeedSave.load() == 1 || now - m_nLastSaveTick.load() >= 3u * static_cast<unsigned>(interval)) {
        CZVDCUserdat& users = m_pDataCfg->m_userdat;
        CVMutexLock ulk(users.mutex);
        users.Save();
        m_bNeedSave.store(0);
        m_nLastSaveTick.store(now);
    }
}

void CZVMDOfflineNet::PackageComplete(NetClient_s& slot, char* data, int length, int status) {
    if (status == 204) return;
    if (status != 0 && status != 200 && status != 206) {
        FailState6(slot, 1003);
        return;
    }
    if (!m_pDataCfg) return;
    const int ec = HeaderInt(slot, "ErrorCode");
    const int dv = HeaderInt(slot, "DataVersion");
    const int fv = HeaderInt(slot, "FormatVersion");
    bool formatChanged = false;
    if (IsKnownFormat(fv) && fv != g_FormatVersion.load()) {
        SwitchFormat(fv);
        formatChanged = true;
    }
    const int type = slot.m_mission.m_nType;
    CZVDCUserdat& users = m_pDataCfg->m_userdat;
    EOfflineDataType kind = kOfflineDataDat;
    if (!TakeVersions(slot, 1003, ec, dv, formatChanged, kind)) return;
    const int finish = type == eZVDBMTOfflineData ? 1 : 0;
    if (!slot.m_mission.Recevied(m_strDataPath, data, length, finish, kind)) {
        FailStore(slot, 1003);
        return;
    }
    slot.m_mission.m_nReceived += static_cast<uint32_t>(length > 0 ? length : 0);
    int cityId = 0;
    bool whole = false, saveFailed = false, searchBuilt = false;
    CZVDBMission search;
    CZVDCUserdatRecord copy;
    bool queueSearch = false;
    {
        CVMutexLock ulk(users.mutex);
        CZVDCUserdatRecord* r = users.GetAt(slot.m_mission.m_strName);
        if (!r) return;
        cityId = r->local.cityId;
        const int64_t total = ReplyTotal(slot);
        if (total > 256 && total <= INT32_MAX) {
            r->local.UpdateRation(slot.m_mission, static_cast<int>(total));
            if (type == eZVDBMTOfflineData) {
                r->local.currentSize = r->local.patchSize;
                const int i18n = (cityId > 8999 || (cityId >= 2909 && cityId <= 2934)) ? 1 : 0;
                CVBundle b;
                b.SetInt(CVString("id"), cityId);
                b.SetString(CVString("state"), CVString("complete"));
                b.SetInt(CVString("i18n"), i18n);
                Statistics(b);
            } else {
                r->local.searchCurrentSize = r->local.searchPatchSize;
            }
        }
        if (!users.Save()) {
            r->local.state = 3;
            saveFailed = true;
        } else {
            if (type == eZVDBMTOfflineData) {
                copy = *r;
                queueSearch = true;
            }
            if (r->local.patchSize == r->local.currentSize && r->local.searchPatchSize == r->local.searchCurrentSize) {
                r->local.state = 10;
                users.Save();
                searchBuilt = r->GetMissionS(search) != 0;
                whole = true;
            }
        }
    }
    if (saveFailed) {
        slot.Cancel();
        Post(0, cityId);
        Request(slot, 0);
        return;
    }
    if (queueSearch) AddOfflineMission(&copy, 1);
    if (whole) {
        if (searchBuilt) search.Recevied(m_strDataPath, nullptr, 0, 1, kOfflineDataDat);
        Post(12, 0);
        Post(0, cityId);
    }
}

// ---------------------------------------------------------------- failures

void CZVMDOfflineNet::FailState6(NetClient_s& slot, unsigned event) {
    const int cityId = SaveCityState(slot, 6);
    if (cityId < 0) return;
    CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine",
                      "OfflineDataMap CZVMDOfflineNet::RstProc message_%d, id_%d, m_nDownload_%d",
                      static_cast<int>(event), cityId, 6);
    Statistics(Ints({{"cityid", cityId}, {"err", 6}, {"message", static_cast<int>(event)}}));
    Post(10, cityId);
}

void CZVMDOfflineNet::FailStore(NetClient_s& slot, unsigned event) {
    slot.m_nEndedRequestId = slot.m_nRequestId;  // ended here: MarkSent keeps state 7
    slot.Cancel();
    const int cityId = SaveCityState(slot, 7);
    if (cityId < 0) return;
    CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine",
                      "OfflineDataMap CZVMDOfflineNet::RstProc message_%d, m_nDownload_%d", static_cast<int>(event), 7);
    Statistics(Ints({{"cityid", cityId}, {"err", 7}, {"message", static_cast<int>(event)}}));
    Post(0, cityId);
    Post(-1, 0);
    Request(slot, 0);
}

void CZVMDOfflineNet::EndWithFailure(NetClient_s& slot, unsigned event) {
    // One failure per request: the rest of an error reply is not read. The
    // request ends here (no 1003 follows a cancel): a sender that has not
    // marked the city yet leaves state 6 as it is.
    slot.m_nEndedRequestId = slot.m_nRequestId;
    FailState6(slot, event);
    slot.Cancel();
    Request(slot, 0);
}

void CZVMDOfflineNet::DataVersionRestart(NetClient_s& slot, CZVDCUserdatRecord* r, unsigned event, int dataVersion) {
    CZVDCUserdat& users = m_pDataCfg->m_userdat;
    const int old = r->local.currentVersion;
    CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine",
                      "OfflineDataMap CZVMDOfflineNet::RstProc message_%d, nError_1, nDataVer_%d, m_nCurVer_%d",
                      static_cast<int>(event), dataVersion, old);
    Statistics(Ints({{"cityid", r->local.cityId},
                     {"err", 1},
                     {"oldver", old},
                     {"newver", dataVersion},
                     {"message", static_cast<int>(event)}}));
    slot.m_mission.RmCache(m_strDataPath, r->local.dataType);
    r->local.ratio = 0;
    r->local.currentSize = 0;
    r->local.currentVersion = dataVersion;
    r->server.version = dataVersion;
    users.Save();
    users.mutex.Unlock();
    slot.m_mission.m_strUrl = ZVMDSetQueryParam(slot.m_mission.m_strUrl, "serv", dataVersion);
    slot.m_mission.m_nReceived = 0;
    slot.Cancel();
    Repeated(slot, 0);
}

void CZVMDOfflineNet::FormatRestart(NetClient_s& slot, CZVDCUserdatRecord* r) {
    CZVDCUserdat& users = m_pDataCfg->m_userdat;
    const int format = g_FormatVersion.load();
    CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine",
                      "OfflineDataMap CZVMDOfflineNet::RstProc message_%d, m_nFormat_%d, g_FormatVersion_%d", 1003,
                      r->format, format);
    Statistics(Ints({{"cityid", r->local.cityId},
                     {"err", 1},
                     {"oldformat", r->format},
                     {"newformat", format},
                     {"message", 1003}}));
    slot.m_mission.RmCache(m_strDataPath, r->local.dataType);
    r->local.ratio = 0;
    r->local.currentSize = 0;
    r->format = format;
    users.Save();
    users.mutex.Unlock();
    slot.m_mission.m_strUrl = ZVMDSetQueryParam(slot.m_mission.m_strUrl, "fv", format);
    slot.m_mission.m_nReceived = 0;
    slot.Cancel();
    Repeated(slot, 0);
}

void CZVMDOfflineNet::SwitchFormat(int format) {
    const int old = g_FormatVersion.exchange(format);
    CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine", "OfflineDataMap CZVMDOfflineNet format %d -> %d", old,
                      format);
    if (m_pDataCfg) {
        m_pDataCfg->m_version.Lock();
        m_pDataCfg->m_version.Save();
        m_pDataCfg->m_version.Unlock();
    }
    Post(106, 0);
}

void CZVMDOfflineNet::ShortFormatSwitch(NetClient_s& slot, int total, int format) {
    CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine",
                      "OfflineDataMap CZVMDOfflineNet::RstProc nInvalidTotalSize_%d, nFormatVer_%d, g_FormatVersion_%d",
                      total, format, g_FormatVersion.load());
    SwitchFormat(format);
    if (m_pFrame && m_pFrameMutex) {
        CVMutexLock flk(*m_pFrameMutex);
        m_pFrame->Release();
    }
    if (!m_pDataCfg) return;
    CZVDCUserdat& users = m_pDataCfg->m_userdat;
    users.mutex.Lock();
    CZVDCUserdatRecord* r = users.GetAt(slot.m_mission.m_strName);
    if (!r) {
        users.mutex.Unlock();
        return;
    }
    if (r->format == format) {
        users.mutex.Unlock();
        FailState6(slot, 1003);
        return;
    }
    CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine",
                      "OfflineDataMap CZVMDOfflineNet::RstProc nInvalidTotalSize_%d, RmCache", total);
    slot.m_mission.RmCache(m_strDataPath, r->local.dataType);
    r->local.ratio = 0;
    r->local.currentSize = 0;
    const int old = r->format;
    const int cityId = r->local.cityId;
    r->format = format;
    users.Save();
    users.mutex.Unlock();
    slot.m_mission.m_strUrl = ZVMDSetQueryParam(slot.m_mission.m_strUrl, "fv", format);
    slot.m_mission.m_nReceived = 0;
    CVBundle b;
    b.SetInt(CVString("OldFormat"), old);
    b.SetInt(CVString("NewFormat"), format);
    b.SetInt(CVString("cityid"), cityId);
    Statistics(b);
    slot.Cancel();
    Repeated(slot, 0);
}

}  // namespace _tavmo_framework
