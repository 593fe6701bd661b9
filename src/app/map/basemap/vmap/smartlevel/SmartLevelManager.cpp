#include "app/map/basemap/vmap/smartlevel/SmartLevelManager.h"

#include <cstdio>
#include <mutex>
#include <new>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVFile;
using _tavmo_vi::RoaringMap;

namespace {

// The index after the digits at at, or -1 when there is none.
int SkipDigits(const CVString& s, int at) {
    int i = at;
    while (i < s.GetLength() && s[i] >= '0' && s[i] <= '9') ++i;
    return i == at ? -1 : i;
}

std::string Utf8(const CVString& s) {
    const int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    _tavmo_vi::CVCMMap::UnicodeToUtf8(s, &out[0], static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    return out;
}

IVScaleLevelTable* InstalledTable() { return SmartLevelManager::GetInstance(); }

SmartLevelManager* g_instance = nullptr;
std::once_flag g_once;

}  // namespace

SmartLevelManager::SmartLevelManager() {
    CVComServer::ComRegist(CVString(kHttpClientPoolClassId), &IVHttpClientPoolFactory::CreateInstance);
    void* pool = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kHttpClientPoolClassId), CVString(kHttpClientPoolInterfaceId),
                                       &pool) == V_S_OK &&
        pool) {
        m_pPool = static_cast<IVHttpClientPoolInterface*>(pool);
        m_pClient = m_pPool->GetHttpClient();
    }
    CVComServer::ComRegist(CVString(kCommonMemCacheClassId), &IVCommonMemCacheFactory::CreateInstance);
    void* params = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kCommonMemCacheClassId), CVString(kCommonMemCacheInterfaceId),
                                       &params) == V_S_OK)
        m_pParams = static_cast<IVCommonMemCacheInterface*>(params);
}

SmartLevelManager* SmartLevelManager::GetInstance() {
    // Never destroyed: callers may outlive static destruction.
    std::call_once(g_once, [] { g_instance = new (std::nothrow) SmartLevelManager(); });
    return g_instance;
}

int SmartLevelManager::init(CVString directory, int gridParameter, int version) {
    if (directory.IsEmpty()) return 0;
    if (!CVFile::IsDirectoryExist(directory)) CVFile::CreateDirectory(directory);
    bool attach = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strDirectory = directory;
        m_nGrid = static_cast<unsigned>(gridParameter);
        m_nVersion = version;
        attach = m_pClient && !m_bObserving;
        m_bObserving = m_bObserving || attach;
    }
    if (m_pClient) {
        m_pClient->SetKeepAlive(1);
        m_pClient->SetRequestType(kRequestType);
        m_pClient->SetTimeOut(10000);
        m_pClient->SetMaxReadFailedCnt(10);
        m_pClient->SetSupportRange(0, 204800);
        if (attach) m_pClient->AttachHttpEventObserver(this);
    }
    VSetScaleLevelTableGetter(&InstalledTable);
    return 1;
}

void SmartLevelManager::UpdateVersion(int gridParameter, int version) {
    CVString directory;
    unsigned running = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nGrid = static_cast<unsigned>(gridParameter);
        m_nVersion = version;
        m_tables.clear();
        m_failedAt.clear();
        m_waiting.clear();
        // Kept (stale) until cancelled, so no new request starts meanwhile.
        running = m_running.id;
        m_running.stale = true;
        directory = m_strDirectory;
    }
    if (running && m_pClient) m_pClient->CancelRequest();
    if (!directory.IsEmpty()) {
        CVArray<CVString> names;
        CVFile::GetDir(directory, CVString(), names);
        for (int i = 0; i < names.GetSize(); ++i) {
            if (IsTableFile(names[i])) CVFile::Remove(directory + names[i]);
        }
    }
    // Downloads asked for meanwhile (with the new version) go out now.
    CVString url;
    unsigned next = 0;
    bool send = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running.id == running) {
            m_running = Download();
            send = NextLocked(url, next);
        }
    }
    if (send) Send(url, next);
}

// ---- look-up ----

std::string SmartLevelManager::CellKey(int x, int y, unsigned grid) {
    char key[48];
    std::snprintf(key, sizeof key, "X_%dY_%d", static_cast<int>(static_cast<uint32_t>(x) / grid),
                  static_cast<int>(static_cast<uint32_t>(y) / grid));
    return key;
}

int SmartLevelManager::findLevelInRoaringMap(int x, int y, std::vector<RoaringMap>& table) {
    // Entries mostly share their divisor: the pair's key is made once per divisor.
    int divided = 0;
    uint32_t key = 0;
    for (RoaringMap& entry : table) {
        const int divisor = static_cast<int>(entry.second);
        if (divisor <= 0) continue;
        if (divisor != divided) {
            const auto a = static_cast<unsigned long long>(static_cast<long long>(x / divisor));
            const auto b = static_cast<unsigned long long>(static_cast<long long>(y / divisor));
            key = static_cast<uint32_t>(_tavmo_vi::get_pairing_number(a, b));
            divided = divisor;
        }
        if (entry.bitmap.contains(key)) return static_cast<int>(entry.first);
    }
    return -1;
}

CVString SmartLevelManager::BaseAddress() {
    const bool newDomain = _tavmo_vi::vi_map::CVHttpClient::IsNewDomainEnable() != 0;
    const CVString host = CZVDBServiceHosts::Get(newDomain ? kNewDomainHost : kVectorServiceHost);
    if (host.IsEmpty()) return CVString();
    return host + CVString(newDomain ? "/pic/newvector/" : "/");
}

int SmartLevelManager::GetScaleLevel(int x, int y) {
    CVString url;
    unsigned id = 0;
    bool send = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_strDirectory.IsEmpty() || m_nGrid == 0) return -1;
        const uint64_t cell = CellId(x, y, m_nGrid);
        auto held = m_tables.find(cell);
        if (held != m_tables.end()) return findLevelInRoaringMap(x, y, held->second);
        const std::string key = CellKey(x, y, m_nGrid);
        const CVString file = m_strDirectory + CVString(key.c_str()) + CVString(".rs_svc");
        const long long now = V_GetTickCountLL();
        if (CVFile::IsFileExist(file)) {
            std::vector<RoaringMap> table;
            if (_tavmo_vi::loadRoaringFromFile(Utf8(file).c_str(), table)) {
                std::vector<RoaringMap>& kept = m_tables[cell];
                kept = std::move(table);
                return findLevelInRoaringMap(x, y, kept);
            }
            CVFile::Remove(file);
            m_failedAt[key] = now;
            return -1;
        }
        if (m_running.key == key) return -1;
        for (const Download& d : m_waiting)
            if (d.key == key) return -1;
        auto failed = m_failedAt.find(key);
        if (failed != m_failedAt.end() && now - failed->second < kRetryMs) return -1;
        const CVString base = BaseAddress();
        if (base.IsEmpty()) return -1;
        Download d;
        d.key = key;
        d.url.Format("smart_level/?x=%d&y=%d&version=%d", x, y, m_nVersion);
        d.url = base + d.url;
        if (m_pParams) {
            CVString common;
            // The tail leads with its own '&'.
            if (m_pParams->GetPhoneInfoUrl(common, 1, 0, 0) && !common.IsEmpty())
                d.url += common[0] == '&' ? common : CVString("&") + common;
        }
        m_waiting.push_back(d);
        send = NextLocked(url, id);
    }
    if (send) Send(url, id);
    return -1;
}

// ---- downloads ----

bool SmartLevelManager::NextLocked(CVString& url, unsigned& id) {
    if (m_running.id != 0 || m_waiting.empty() || !m_pClient) return false;
    m_running = m_waiting.front();
    m_waiting.pop_front();
    m_running.id = ++m_nRequest;
    if (m_running.id == 0) m_running.id = ++m_nRequest;
    // A segment left by an earlier attempt would prefix this reply.
    CVFile::Remove(m_strDirectory + CVString(m_running.key.c_str()) + CVString(".rs_seg"));
    url = m_running.url;
    id = m_running.id;
    return true;
}

void SmartLevelManager::Send(const CVString& url, unsigned id) {
    CVString u = url;
    if (m_pClient && m_pClient->RequestGet(u, id, 1, 1)) return;
    Fail(id);
}

void SmartLevelManager::Fail(unsigned id) {
    CVString url;
    unsigned next = 0;
    bool send = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (id == 0 || m_running.id != id) return;
        m_failedAt[m_running.key] = V_GetTickCountLL();
        CVFile::Remove(m_strDirectory + CVString(m_running.key.c_str()) + CVString(".rs_seg"));
        m_running = Download();
        send = NextLocked(url, next);
    }
    if (send) Send(url, next);
}

int SmartLevelManager::Update(void* client, unsigned int event, void* data, unsigned int length,
                              const _tavmo_vi::vi_map::tag_MessageExtParam& ext) {
    if (client != m_pClient || ext.requestType != kRequestType) return 1;
    const int bounded = length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(length);
    if (event == kEventData || event == kEventDone) {
        RstProc(event, data, bounded, ext.requestId);
    } else if (event >= 1004 && event <= 1011) {
        // The request failed (time-out, connection, cancel, redirect).
        Fail(ext.requestId);
    } else if (event == 1120) {
        Fail(ext.requestId);
    }
    return 1;
}

int SmartLevelManager::RstProc(unsigned event, void* data, int length, unsigned id) {
    CZVDBMission mission;
    CVString directory;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (id == 0 || m_running.id != id || m_running.stale) return -1;
        mission.m_nType = kMissionType;
        mission.m_strName = CVString(m_running.key.c_str());
        mission.m_strUrl = m_running.url;
        directory = m_strDirectory;
    }
    const int status = m_pClient ? m_pClient->GetResStatus() : 0;
    if (status != 200 && status != 206) {
        m_pClient->CancelRequest();
        Fail(id);
        return -1;
    }
    if (event == kEventData) {
        if (length <= 0) return -1;
        if (!mission.Recevied(directory, static_cast<char*>(data), length, 0, kOfflineDataDat)) {
            m_pClient->CancelRequest();
            Fail(id);
        }
        return 1;
    }
    if (!mission.Recevied(directory, static_cast<char*>(data), length, 1, kOfflineDataDat)) {
        m_pClient->CancelRequest();
        Fail(id);
        return -1;
    }
    CVString url;
    unsigned next = 0;
    bool send = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running.id == id) {
            m_failedAt.erase(m_running.key);
            m_running = Download();
            send = NextLocked(url, next);
        }
    }
    if (send) Send(url, next);
    return 1;
}

// ---- the rest ----

bool SmartLevelManager::IsTableFile(const CVString& name) {
    if (name.GetLength() < 2 || name[0] != 'X' || name[1] != '_') return false;
    int at = SkipDigits(name, 2);
    if (at < 0 || at + 2 > name.GetLength() || name[at] != 'Y' || name[at + 1] != '_') return false;
    at = SkipDigits(name, at + 2);
    if (at < 0) return false;
    CVString rest = name.Mid(at);
    return rest == CVString(".rs_svc") || rest == CVString(".rs_seg");
}

CVString SmartLevelManager::GetDirectory() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strDirectory;
}

int SmartLevelManager::GetParameterVersion() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_nGrid);
}

int SmartLevelManager::GetDataVersion() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nVersion;
}

int SmartLevelManager::PendingDownloads() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_waiting.size()) + (m_running.id != 0 ? 1 : 0);
}

unsigned SmartLevelManager::RunningRequest() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running.id;
}

int SmartLevelManager::LoadedCells() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_tables.size());
}

}  // namespace _tavmo_framework
