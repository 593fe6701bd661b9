// The update missions of CZVMDDataVMP: dispatch, the client's events and
// the processing of each reply (see ZVMDDataVMP.h).
#include <climits>
#include <cstring>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/offline/ZVMDDataVMP.h"
#include "app/map/basemap/vmap/smartlevel/SmartLevelManager.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VUtf8.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

using _tavmo_vi::CVMonitor;
using _tavmo_vi::CVMutexLock;
using _tavmo_vi::vi_map::CVMsg;

namespace {

enum : unsigned {
    kEventData = 1002,
    kEventDone = 1003,
    kEventFailed = 1004,
    kEventSendError = 1005,
    kEventBadReply = 1006,
    kEventNoMemory = 1007,
    kEventRangeRefused = 1008,
    kEventMismatch = 1009,
    kEventFailCount = 1011,
    kEventRedirect = 1120,
    kEventCheckUpdate = 3010,
};

enum : int {
    kTypeIdrStyle = 33,
    kTypeIdrRes = 36,
    kActRefreshRecords = 203,
    kCodeThemeRes = 13,
    kCodeIndoorRes = 14,
    kCodeIndoorData = 51,
    kCodeUniversal = 109,
    kRangeChunk = 204800,
    kBufferStep = 1024,
};

const unsigned kMsgData = 65289;

bool IsStyleRes(int type) { return type == eZVDBMTMapStyle || type == eZVDBMTResource; }
bool IsIndoorRes(int type) { return type == kTypeIdrStyle || type == kTypeIdrRes; }
// Packs stream to disk chunk by chunk; other replies are kept whole.
bool IsStreamed(int type) { return type == eZVDBMTResource || type == kTypeIdrRes || type == eZVDBMTUniversal; }
bool IsRanged(int type) {
    switch (type) {
        case eZVDBMTVersion: case eZVDBMTDirectory: case eZVDBMTHotCity: case eZVDBMTMapStyle:
        case eZVDBMTResource: case eZVDBMTIDRVersion: case kTypeIdrStyle: case kTypeIdrRes:
            return true;
        default:
            return false;
    }
}

// "mode_" and at least one digit.
bool IsThemeFolder(const CVString& folder) {
    const CVString mode("mode_");
    if (folder.GetLength() <= mode.GetLength() || folder.Left(mode.GetLength()) != mode) return false;
    for (int i = mode.GetLength(); i < folder.GetLength(); ++i) {
        if (folder[i] < '0' || folder[i] > '9') return false;
    }
    return true;
}

// The folder and the mission (named by its file) whose files are handled:
// a key "mode_<n>/<name>" lives in that theme folder of root, any other key
// in root itself. False for a key of any other form or an empty root.
bool Place(const CVString& root, const CZVDBMission& mission, CVString& dir, CZVDBMission& placed) {
    if (root.IsEmpty()) return false;
    placed = mission;
    dir = root;
    const int slash = mission.m_strName.Find('/');
    if (slash < 0) return true;
    const CVString folder = mission.m_strName.Left(slash);
    const CVString name = mission.m_strName.Mid(slash + 1);
    if (!IsThemeFolder(folder) || name.Find('/') >= 0 || !CZVDBMission::IsSafeName(name)) return false;
    dir = root + folder + "/";
    placed.m_strName = name;
    return true;
}

// One completion: true when the count went from 1 to 0 (never below 0).
bool CountedToZero(std::atomic<int>& counter) {
    int value = counter.load();
    while (value > 0 && !counter.compare_exchange_weak(value, value - 1)) {
    }
    return value == 1;
}

void LogKey(const char* text, const CVString& key) {
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "%s%s", text, _tavmo_vi::VUtf8(key).c_str());
}

}  // namespace

void CZVMDDataVMP::SetAfterSendHookForTest(std::function<void()> hook) {
    CVMutexLock lock(m_missionMutex);
    m_afterSendForTest = std::move(hook);
}

int CZVMDDataVMP::RequestCounterForTest() {
    CVMutexLock lock(m_missionMutex);
    return m_nRequestCounter;
}

unsigned CZVMDDataVMP::StartMissionForTest(const CZVDBMission& m) {
    CVMutexLock lock(m_missionMutex);
    m_currentMission = m;
    m_bRepeated = 0;
    m_bCountedDone = false;
    m_bCurrentIsResend = false;
    m_nTries = 1;
    m_recvBuffer.Release();
    return static_cast<unsigned>(++m_nRequestCounter);
}

CVString CZVMDDataVMP::DirOf(int type) {
    CZVDEDataCfg* cfg = m_pDataCfg.load();
    if (!cfg) return CVString();
    CVString dir;
    switch (type) {
        case eZVDBMTVersion: case eZVDBMTIDRVersion: case eZVDBMTOfflineVersion:
            cfg->m_version.Lock();
            dir = cfg->m_version.configDir;
            cfg->m_version.Unlock();
            break;
        case eZVDBMTDirectory:
            cfg->m_directory.Lock();
            dir = cfg->m_directory.m_strDirectory;
            cfg->m_directory.Unlock();
            break;
        case eZVDBMTHotCity:
            dir = cfg->m_hotcity.GetDirectory();
            break;
        case eZVDBMTMapStyle: case eZVDBMTResource: case eZVDBMTUniversal:
            cfg->m_version.Lock();
            dir = cfg->m_version.styleDir;
            cfg->m_version.Unlock();
            break;
        case kTypeIdrStyle:
            dir = cfg->m_idrStyle.m_strDirectory;
            break;
        case kTypeIdrRes:
            dir = cfg->m_idrRes.m_strDirectory;
            break;
        default:
            break;
    }
    return dir;
}

void CZVMDDataVMP::Flush(const After& after) {
    for (int i = 0; i < after.postCount; ++i) {
        CVMsg::PostMessage(kMsgData, static_cast<unsigned>(after.posts[i][0]), 0,
                           reinterpret_cast<void*>(after.pointers[i]));
    }
}

// ---------------------------------------------------------------- dispatch

int CZVMDDataVMP::Request() {
    if (m_bHoldForTest.load()) return 0;
    int sentAny = 0;
    for (;;) {
        CZVDBMission mission;
        unsigned id = 0;
        {
            if (!m_missionMutex.Lock()) return sentAny;
            // The dispatching thread looks again once its send returns: a
            // mission queued meanwhile (a reply that came during the send)
            // is not left waiting for a request that never comes.
            if (m_bDispatching) m_bRequestAgain = true;
            if (m_bDispatching || (m_pHttpClient && m_pHttpClient->IsBusy())) {
                m_missionMutex.Unlock();
                return sentAny;
            }
            m_bRequestAgain = false;
            int tries = 1;
            bool resend = false;
            if (m_retryMission.IsValid()) {
                mission = m_retryMission;
                tries = m_nRetryTries + 1;
                resend = m_bRetryIsResend;
                m_retryMission.Release();
                m_bRetryIsResend = false;
            } else {
                bool found = false;
                // Missions without a URL (no service host) are passed over.
                while (m_missionQueue.GetHead(mission)) {
                    if (mission.IsValid()) {
                        found = true;
                        break;
                    }
                    LogKey("OfflineDataMap Request: mission without a URL dropped: ", mission.m_strName);
                }
                if (!found) {
                    m_recvBuffer.Release();
                    m_missionMutex.Unlock();
                    return sentAny;
                }
            }
            m_bDispatching = true;
            m_bRepeated = 0;
            m_bCountedDone = false;
            m_bCurrentIsResend = resend;
            m_nTries = tries;
            id = static_cast<unsigned>(++m_nRequestCounter);
            // The partial file already on disk sets the resume offset.
            CVString dir;
            CZVDBMission placed;
            if (mission.m_nType != eZVDBMTOfflineVersion && Place(DirOf(mission.m_nType), mission, dir, placed) &&
                placed.Refresh(dir, kOfflineDataDat)) {
                mission.m_nReceived = placed.m_nReceived;
            }
            m_currentMission = mission;
            m_recvBuffer.Init(kBufferStep);
            m_missionMutex.Unlock();
        }
        const int sent = Send(mission, id);
        std::function<void()> hook;
        {
            CVMutexLock lock(m_missionMutex);
            hook = m_afterSendForTest;
        }
        if (hook) hook();
        After after;
        {
            CVMutexLock lock(m_missionMutex);
            m_bDispatching = false;
            if (sent) {
                sentAny = 1;
                if (!m_bRequestAgain) return 1;
                continue;
            }
            if (m_nTries < kMaxTries && id == static_cast<unsigned>(m_nRequestCounter)) {
                m_retryMission = mission;
                m_nRetryTries = m_nTries;
            } else {
                LogKey("OfflineDataMap Request: send failed, mission dropped: ", mission.m_strName);
                MissionDone(after);
            }
        }
        Flush(after);
    }
}

int CZVMDDataVMP::Send(const CZVDBMission& mission, unsigned id) {
    _tavmo_vi::vi_map::CVHttpClient* client = m_pHttpClient;
    if (!client) return 1;
    client->ClearRequestHeader();
    client->ClearPostParam();
    client->ClearPostData();
    const int type = mission.m_nType;
    CVString rangeName("Range");
    CVString range;
    range.Format("bytes=%d-", static_cast<int>(mission.m_nReceived));
    if (type == eZVDBMTOfflineVersion) {
        client->SetSupportRange(0, kRangeChunk);
        client->m_bRangeInUrl = 0;
    } else if (type == eZVDBMTUniversal || IsRanged(type)) {
        client->SetSupportRange(1, kRangeChunk);
        client->m_bRangeInUrl = type == eZVDBMTUniversal ? 0 : 1;
        client->AddRequestHeader(rangeName, range);
    }
    if (type == eZVDBMTIDRVersion) {
        client->SetUseGzip(1);
    } else if (type != eZVDBMTVersion && type != eZVDBMTOfflineVersion && (IsRanged(type) || type == eZVDBMTUniversal)) {
        client->SetUseGzip(0);
    }
    CVString url = mission.m_strUrl;
    if (type != eZVDBMTOfflineVersion) return client->RequestGet(url, id, 1, 1) ? 1 : 0;
    // Each pair once, as it stands: the client's form encoding encodes it.
    CVString key, value;
    for (POSITION p = mission.m_mapParams.GetStartPosition(); p;) {
        mission.m_mapParams.GetNextAssoc(p, key, value);
        client->AddPostParam(key, value);
    }
    return client->RequestPost(url, id, 1) ? 1 : 0;
}

int CZVMDDataVMP::Repeated() {
    CZVDBMission mission;
    unsigned id = 0;
    {
        if (!m_missionMutex.Lock()) return 0;
        if ((m_pHttpClient && m_pHttpClient->IsBusy()) || !m_currentMission.IsValid() || m_bRepeated) {
            m_missionMutex.Unlock();
            return 0;
        }
        m_bRepeated = 1;
        const int type = m_currentMission.m_nType;
        CVString dir;
        CZVDBMission placed;
        const bool refreshed = type == eZVDBMTVersion || type == eZVDBMTDirectory || type == eZVDBMTHotCity ||
                               type == eZVDBMTMapStyle || type == eZVDBMTResource || type == eZVDBMTUniversal;
        if (refreshed && Place(DirOf(type), m_currentMission, dir, placed) && placed.Refresh(dir, kOfflineDataDat)) {
            m_currentMission.m_nReceived = placed.m_nReceived;
        }
        mission = m_currentMission;
        id = static_cast<unsigned>(m_nRequestCounter);
        m_recvBuffer.Init(kBufferStep);
        m_missionMutex.Unlock();
    }
    _tavmo_vi::vi_map::CVHttpClient* client = m_pHttpClient;
    if (!client) return 1;
    CVString url = mission.m_strUrl;
    if (mission.m_nType == eZVDBMTOfflineVersion) return client->RequestPost(url, id, 1) ? 1 : 0;
    CVString rangeName("Range");
    CVString range;
    range.Format("bytes=%d-", static_cast<int>(mission.m_nReceived));
    client->AddRequestHeader(rangeName, range);
    return client->RequestGet(url, id, 1, 1) ? 1 : 0;
}

// ---------------------------------------------------------------- events

int CZVMDDataVMP::Update(void* /*client*/, unsigned int event, void* data, unsigned int len,
                         const _tavmo_vi::vi_map::tag_MessageExtParam& ext) {
    if (ext.requestType != kRequestType) return 0;
    const int length = len > static_cast<unsigned>(INT_MAX) ? -1 : static_cast<int>(len);
    switch (event) {
        case kEventData:
            if (m_pHttpClient && !m_pHttpClient->IsHttpResponseUseGzip()) RstProc(event, data, length, ext.requestId);
            return 1;
        case kEventDone:
            RstProc(event, data, length, ext.requestId);
            Request();
            return 1;
        case kEventFailed: case kEventSendError: case kEventBadReply: case kEventNoMemory: case kEventRangeRefused:
        case kEventFailCount: case kEventRedirect:
            Failed(event, ext.requestId);
            Request();
            return 1;
        case kEventMismatch:
            Mismatch(ext.requestId);
            Request();
            return 1;
        default:
            return 1;
    }
}

void CZVMDDataVMP::Failed(unsigned event, unsigned requestId) {
    After after;
    {
        CVMutexLock lock(m_missionMutex);
        if (requestId != static_cast<unsigned>(m_nRequestCounter) || !m_currentMission.IsValid()) return;
        const int type = m_currentMission.m_nType;
        CVString dir;
        CZVDBMission placed;
        if ((type == eZVDBMTResource || type == eZVDBMTUniversal || type == kTypeIdrRes) &&
            Place(DirOf(type), m_currentMission, dir, placed)) {
            placed.RmCache(dir, kOfflineDataDat);
        }
        // No reply came: the mission is tried again, up to kMaxTries sends.
        const bool noReply = event == kEventFailed || event == kEventSendError || event == kEventFailCount;
        if (noReply && m_nTries < kMaxTries && !m_retryMission.IsValid()) {
            m_retryMission = m_currentMission;
            m_nRetryTries = m_nTries;
            m_bRetryIsResend = m_bCurrentIsResend;
            return;
        }
        if (event == kEventBadReply && !m_bCurrentIsResend) {
            m_failedMission = m_currentMission;
            m_nFailedRequestId = static_cast<int>(requestId);
        }
        LogKey("OfflineDataMap request failed: ", m_currentMission.m_strName);
        MissionDone(after);
    }
    Flush(after);
}

void CZVMDDataVMP::Mismatch(unsigned requestId) {
    CVMutexLock lock(m_missionMutex);
    if (static_cast<int>(requestId) != m_nFailedRequestId || !m_failedMission.IsValid()) return;
    CZVDBMission mission = m_failedMission;
    m_failedMission.Release();
    m_nFailedRequestId = -1;
    const int type = mission.m_nType;
    CVString dir;
    CZVDBMission placed;
    if (Place(DirOf(type), mission, dir, placed)) placed.RmCache(dir, kOfflineDataDat);
    if (m_retryMission.IsValid()) return;
    // The content changed under the partial file: once more from the start.
    mission.m_nReceived = 0;
    m_retryMission = mission;
    m_nRetryTries = kMaxTries;
    m_bRetryIsResend = true;
    if (IsStyleRes(type)) IncreaseStyleResMissionCnt();
    if (IsIndoorRes(type)) IncreaseIDRStyleResMissionCnt();
}

void CZVMDDataVMP::MissionDone(After& after) {
    if (m_bCountedDone) return;
    m_bCountedDone = true;
    const int type = m_currentMission.m_nType;
    if (IsStyleRes(type) && CountedToZero(m_nStyleResMissionCnt)) after.Post(kCodeThemeRes, 1);
    if (IsIndoorRes(type) && CountedToZero(m_nIDRStyleResMissionCnt)) after.Post(kCodeIndoorRes, 2);
}

// ---------------------------------------------------------------- replies

int CZVMDDataVMP::RstProc(unsigned int event, void* data, int len, unsigned int requestId) {
    After after;
    int result;
    {
        if (!m_missionMutex.Lock()) return -1;
        result = requestId == static_cast<unsigned>(m_nRequestCounter)
                     ? RstProcLocked(event, static_cast<char*>(data), len, after)
                     : -1;
        m_missionMutex.Unlock();
    }
    Flush(after);
    // A request is cancelled only while it runs; a cancelled one raises no
    // further event, so the queue goes on here.
    if (after.cancel && event != kEventDone) {
        if (m_pHttpClient) m_pHttpClient->CancelRequest();
        Request();
    }
    return result;
}

int CZVMDDataVMP::RstProcLocked(unsigned event, char* data, int len, After& after) {
    CZVDEDataCfg* cfg = m_pDataCfg.load();
    const int type = m_currentMission.m_nType;
    if (len < 0 || (len > 0 && !data)) return -1;
    const bool streamed = IsStreamed(type);
    char* chunk = nullptr;
    if (len > 0) {
        if (!streamed && (static_cast<unsigned>(len) > kMaxReply || m_recvBuffer.GetUsed() > kMaxReply - len)) {
            LogKey("OfflineDataMap reply too large: ", m_currentMission.m_strName);
            after.cancel = true;
            MissionDone(after);
            return -1;
        }
        chunk = static_cast<char*>(m_recvBuffer.GetBytes(static_cast<unsigned>(len), kBufferStep));
        if (!chunk) return -1;
        std::memcpy(chunk, data, static_cast<size_t>(len));
        if (!streamed) m_recvBuffer.AddUsed(static_cast<unsigned>(len));
    }
    if (!cfg) return 0;
    const int status = m_pHttpClient ? m_pHttpClient->GetResStatus() : 0;
    const bool accepted = status == 200 || status == 206 || status == 0;
    char* body = streamed ? chunk : static_cast<char*>(m_recvBuffer.GetData());
    const int bodyLen = streamed ? len : static_cast<int>(m_recvBuffer.GetUsed());

    if (type == eZVDBMTResource || type == kTypeIdrRes || type == eZVDBMTUniversal || type == eZVDBMTMapStyle ||
        type == kTypeIdrStyle) {
        StoreFile(event, body, bodyLen, accepted, after);
        return 0;
    }
    if (event != kEventDone || !accepted || bodyLen <= 0 || !body) return 0;
    switch (type) {
        case eZVDBMTVersion:
            TakeAssetVersions(body, bodyLen);
            break;
        case eZVDBMTDirectory: case eZVDBMTHotCity:
            TakeList(body, bodyLen, after);
            break;
        case eZVDBMTIDRVersion:
            TakeIndoorVersions(body, bodyLen, after);
            break;
        case eZVDBMTOfflineVersion:
            TakeOfflineVersions(body, bodyLen);
            break;
        case eZVDBMTBarVersion: {
            cfg->m_version.Lock();
            const bool changed = cfg->m_version.BarVerRstParse(body, static_cast<unsigned>(bodyLen)) != -1 &&
                                 cfg->m_version.server.bardataver != cfg->m_version.local.bardataver;
            if (changed) cfg->m_version.local.bardataver = cfg->m_version.server.bardataver;
            cfg->m_version.Unlock();
            if (changed) cfg->m_version.Save();
            break;
        }
        default:
            break;
    }
    return 0;
}

void CZVMDDataVMP::StoreFile(unsigned event, char* data, int len, bool accepted, After& after) {
    CZVDEDataCfg* cfg = m_pDataCfg.load();
    const int type = m_currentMission.m_nType;
    CVString dir;
    CZVDBMission placed;
    if (!Place(DirOf(type), m_currentMission, dir, placed)) {
        LogKey("OfflineDataMap mission key refused: ", m_currentMission.m_strName);
        after.cancel = true;
        MissionDone(after);
        return;
    }
    if (event == kEventData) {
        if (!IsStreamed(type) || !accepted || len <= 0) return;
        if (!placed.Recevied(dir, data, len, 0, kOfflineDataDat)) {
            after.cancel = true;
            MissionDone(after);
        }
        return;
    }
    if (event != kEventDone) return;
    if (!accepted || (!IsStreamed(type) && len <= 0)) {
        MissionDone(after);
        return;
    }
    const bool stored = placed.Recevied(dir, data, len, 1, kOfflineDataDat) == 1;
    m_currentMission.m_nPatched = placed.m_nPatched;
    const CVString& key = m_currentMission.m_strName;
    const bool isStyle = type == eZVDBMTMapStyle || type == kTypeIdrStyle;
    const CVString ext(isStyle ? ".sty" : ".rs");
    if (!stored) {
        if (IsStyleRes(type) && m_currentMission.m_nPatched) {
            // The next version check asks for the whole file.
            cfg->m_version.SetAssetLocalVersion(key + ext, 0);
            cfg->m_version.Save();
        }
        after.cancel = true;
        MissionDone(after);
        return;
    }
    CVString root = DirOf(type);
    bool updated;
    if (type == kTypeIdrStyle) {
        updated = cfg->m_idrStyle.Update() == 1;
    } else if (type == kTypeIdrRes) {
        updated = cfg->m_idrRes.Update() == 1;
    } else if (isStyle) {
        CStyleConfig config;
        config.type = type;
        config.directory = root;
        config.name = key;
        CZVDCStyle updater;
        updated = updater.Init(config) && updater.Update() == 1;
    } else {
        CResConfig config;
        config.type = type;
        config.directory = root;
        config.name = key;
        CZVDCMapRes updater;
        updated = updater.Init(config) && updater.Update() == 1;
    }
    if (updated) {
        if (IsStyleRes(type)) {
            CVString line("CZVMDDataVMP::RstProc updator.Update() hopeMission.m_strKey = ");
            line += key + ext;
            CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", &line);
        }
        cfg->m_version.Lock();
        if (type == kTypeIdrStyle) {
            cfg->m_version.local.idrs = cfg->m_version.server.idrs;
        } else if (type == kTypeIdrRes) {
            cfg->m_version.local.idrresver = cfg->m_version.server.idrresver;
        } else {
            cfg->m_version.UpdateAssetVersion(key + ext);
        }
        cfg->m_version.Save();
        cfg->m_version.Unlock();
        if (type == eZVDBMTUniversal) after.Post(kCodeUniversal, 1);
    }
    MissionDone(after);
}

void CZVMDDataVMP::TakeAssetVersions(char* body, int len) {
    CZVDEDataCfg* cfg = m_pDataCfg.load();
    if (cfg->m_version.AssetRstParse(body, static_cast<unsigned>(len)) == -1) return;
    CVArray<CZVDBMission> missions;
    cfg->m_version.GetAssetMission(missions);
    for (int i = 0; i < missions.GetSize(); ++i) {
        QueueFresh(missions[i], false);
        IncreaseStyleResMissionCnt();
    }
}

void CZVMDDataVMP::QueueFresh(CZVDBMission& mission, bool head) {
    CVString dir;
    CZVDBMission placed;
    if (Place(DirOf(mission.m_nType), mission, dir, placed)) placed.RmCache(dir, kOfflineDataDat);
    if (head) {
        m_missionQueue.AddHead(mission);
    } else {
        m_missionQueue.AddTail(mission);
    }
}

void CZVMDDataVMP::TakeList(char* body, int len, After& after) {
    CZVDEDataCfg* cfg = m_pDataCfg.load();
    const int type = m_currentMission.m_nType;
    CVString dir = DirOf(type);
    if (!m_currentMission.Recevied(dir, body, len, 1, kOfflineDataDat)) {
        after.cancel = true;
        return;
    }
    if (type == eZVDBMTDirectory) {
        if (cfg->m_directory.Update() != 1) return;
        cfg->m_version.Lock();
        cfg->m_version.local.c = cfg->m_version.server.c;
        cfg->m_version.local.gc = cfg->m_version.server.gc;
        cfg->m_version.Unlock();
    } else {
        if (cfg->m_hotcity.Update() != 1) return;
        cfg->m_version.Lock();
        cfg->m_version.local.h = cfg->m_version.server.h;
        cfg->m_version.Unlock();
    }
    cfg->m_version.Save();
}

void CZVMDDataVMP::TakeIndoorVersions(char* body, int len, After& after) {
    CZVDEDataCfg* cfg = m_pDataCfg.load();
    m_nIDRStyleResMissionCnt = 0;
    CVArray<CZVDCUserdatElement> elements;
    CZVDCVersion& version = cfg->m_version;
    version.Lock();
    if (version.IDRRstParse(body, static_cast<unsigned>(len), elements) == -1) {
        version.Unlock();
        return;
    }
    const bool dataChanged = version.server.didr != version.local.didr;
    if (dataChanged) version.local.didr = version.server.didr;
    const int localStyle = version.local.idrs, serverStyle = version.server.idrs;
    const bool resChanged = version.server.idrresver != version.local.idrresver;
    version.Unlock();
    if (dataChanged) {
        version.Save();
        after.Post(kCodeIndoorData, 0);
    }
    if (localStyle != serverStyle) {
        CZVDBMission mission;
        cfg->m_idrStyle.GetMission(mission, localStyle, serverStyle);
        QueueFresh(mission, true);
        IncreaseIDRStyleResMissionCnt();
    }
    if (resChanged) {
        CZVDBMission mission;
        cfg->m_idrRes.GetMission(mission, &version);
        QueueFresh(mission, true);
        IncreaseIDRStyleResMissionCnt();
    }
}

void CZVMDDataVMP::TakeOfflineVersions(char* body, int len) {
    CZVDEDataCfg* cfg = m_pDataCfg.load();
    CVArray<CZVDCUserdatElement> elements;
    // The reply is framed as the download client's version replies.
    if (m_offline.RstVersion(body, static_cast<unsigned>(len), elements) == -1) return;
    CZVDCVersion& version = cfg->m_version;
    version.Lock();
    const CZVDCVersionRecord local = version.local;
    const CZVDCVersionRecord server = version.server;
    version.Unlock();
    if (server.h != local.h) {
        CZVDBMission mission;
        cfg->m_hotcity.Lock();
        cfg->m_hotcity.GetMission(mission);
        cfg->m_hotcity.Unlock();
        QueueFresh(mission, true);
    }
    if (server.c != local.c || server.gc != local.gc) {
        CZVDBMission mission;
        cfg->m_directory.Lock();
        cfg->m_directory.GetMission(mission);
        cfg->m_directory.Unlock();
        QueueFresh(mission, true);
    }
    m_offline.OnCommand(kActRefreshRecords, &elements, nullptr);
    if (server.smart_level_ver != local.smart_level_ver || server.smart_level_param != local.smart_level_param) {
        SmartLevelManager::GetInstance()->UpdateVersion(server.smart_level_param, server.smart_level_ver);
        version.Lock();
        version.local.smart_level_param = server.smart_level_param;
        version.local.smart_level_ver = server.smart_level_ver;
        version.Unlock();
        version.Save();
    }
    if (server.d != local.d || server.gd != local.gd || server.sc != local.sc || server.v_online != local.v_online ||
        server.v_guoke_road != local.v_guoke_road) {
        version.Lock();
        version.local.d = server.d;
        version.local.gd = server.gd;
        version.local.sc = server.sc;
        version.local.v_online = server.v_online;
        version.local.v_guoke_road = server.v_guoke_road;
        version.Unlock();
    }
}

// ---------------------------------------------------------------- checks

void CZVMDDataVMP::CheckMapUpdate(unsigned int event, void* source) {
    if (event != kEventCheckUpdate || !source) return;
    CZVMDDataVMP* self = static_cast<CZVMDDataVMP*>(source);
    CZVDEDataCfg* cfg = self->m_pDataCfg.load();
    if (!cfg) return;
    {
        CVMutexLock lock(self->m_missionMutex);
        CVString cityIds, versions, searchVersions, dataTypes;
        {
            CVMutexLock userLock(cfg->m_userdat.mutex);
            cfg->m_userdat.GetDataCIDV(cityIds, versions, searchVersions, dataTypes);
        }
        CZVDBMission offline, assets;
        cfg->m_version.Lock();
        cfg->m_version.GetOfflineDataMission(offline, cityIds, versions, searchVersions, dataTypes, 1);
        cfg->m_version.GetMission(assets, cityIds, versions, dataTypes);
        cfg->m_version.Unlock();
        self->m_missionQueue.AddTail(offline);
        if (self->m_currentMission.m_nType != eZVDBMTVersion) {
            self->m_missionQueue.RemoveAt(eZVDBMTVersion);
            self->m_missionQueue.AddTail(assets);
        }
    }
    self->Request();
}

}  // namespace _tavmo_framework
