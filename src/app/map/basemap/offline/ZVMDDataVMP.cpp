#include "app/map/basemap/offline/ZVMDDataVMP.h"

#include <string>
#include <utility>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/smartlevel/SmartLevelManager.h"
#include "vi/com/util/gzip/VGzip.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VUtf8.h"
#include "vi/vos/vsi/VLogRedact.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVBundle;
using _tavmo_vi::CVFile;
using _tavmo_vi::CVMonitor;
using _tavmo_vi::CVMutexLock;
using _tavmo_vi::CVThread;
using _tavmo_vi::CZVDBBuffer;
using _tavmo_vi::vi_map::CVMsg;

namespace {

enum : int {
    kActCityFirst = 200,
    kActCityLast = 215,
    kActAssetFiles = 120,
    kActOLMapSetUpdate = 216,
    kActOfflineVersion = 217,
    kActUniversal = 1506,
    kMsgZAVEEngine = 96,
    kMsgData = 65289,
    kCodeStyleRepair = 107,
    kCodeImportEnd = 6,
};

const char kWorkerName[] = "OfflineUnZipThread";

// The reader's lock (wait, or a single try); given back before the frame's
// index errors are reported.
class FrameLock {
public:
    FrameLock(_tavmo_vi::CVMutex& mutex, CZVMDFrame& frame, bool wait)
        : m_mutex(mutex), m_frame(frame), m_locked(mutex.Lock(wait ? _tavmo_vi::V_INFINITE : 0) != 0) {}
    ~FrameLock() {
        if (!m_locked) return;
        CVArray<CVBundle> errors;
        m_frame.TakeIndexErrors(errors);
        m_mutex.Unlock();
        CZVMDFrame::ReportIndexErrors(errors);
    }
    FrameLock(const FrameLock&) = delete;
    FrameLock& operator=(const FrameLock&) = delete;
    explicit operator bool() const { return m_locked; }

private:
    _tavmo_vi::CVMutex& m_mutex;
    CZVMDFrame& m_frame;
    bool m_locked;
};

bool IsNameChar(unsigned short c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The text after the last separator.
CVString FileNameOf(const CVString& path) {
    int slash = path.ReverseFind('/');
    return slash < 0 ? path : path.Mid(slash + 1);
}

// path without trailing separators.
CVString Trimmed(const CVString& path) {
    CVString out = path;
    while (out.GetLength() > 1 && out[out.GetLength() - 1] == '/') out = out.Left(out.GetLength() - 1);
    return out;
}

int ReaderKind(unsigned short level) { return level <= 10 ? 1 : 0; }

}  // namespace

CZVMDDataVMP::CZVMDDataVMP() {
    m_universalMutex.Create(nullptr, 1);
    m_dirMutex.Create(nullptr, 1);
    m_frameMutex.Create(nullptr, 1);
    m_missionMutex.Create(nullptr, 1);
    m_importMutex.Create(nullptr, 1);
    {
        CVMutexLock lock(m_frameMutex);
        m_frame.m_nSourceMode = 1;
    }
    CVComServer::ComRegist(CVString(kHttpClientPoolClassId), &IVHttpClientPoolFactory::CreateInstance);
    void* pool = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kHttpClientPoolClassId), CVString(kHttpClientPoolInterfaceId),
                                       &pool) == V_S_OK &&
        pool) {
        m_pHttpPool = static_cast<IVHttpClientPoolInterface*>(pool);
        m_pHttpClient = m_pHttpPool->GetHttpClient();
    }
    m_wakeEvent.CreateEvent(0, static_cast<const char*>(nullptr));
    m_nRun = 1;
    m_pendingMutex.Create(nullptr, 1);
}

CZVMDDataVMP::~CZVMDDataVMP() {
    StopWorker();
    CVMsg::DetachMsgObserver(kMsgZAVEEngine, this);
    CVMsg::DetachMsgObserver(kMsgData, this);
    if (m_pHttpClient) m_pHttpClient->DetachHttpEventObserver(this);
    if (m_pHttpPool) {
        if (m_pHttpClient) m_pHttpPool->ReleaseHttpClient(m_pHttpClient);
        m_pHttpPool->Release();
    }
    m_pHttpClient = nullptr;
    m_pHttpPool = nullptr;
    Release();
    m_missionQueue.Release();
}

void CZVMDDataVMP::SignalStop() {
    {
        CVMutexLock lock(m_pendingMutex);
        m_nRun = 0;
        m_arrPending.RemoveAll();
    }
    m_wakeEvent.SetEvent();
}

void CZVMDDataVMP::StopWorker() {
    SignalStop();
    // The worker checks the run flag between archives and after each wait.
    if (m_worker.GetHandle()) m_worker.Join();
    m_wakeEvent.CloseEvent();
}

void CZVMDDataVMP::SetWorkerWakeHookForTest(std::function<void()> hook) {
    CVMutexLock lock(m_pendingMutex);
    m_workerWakeForTest = std::move(hook);
}

int CZVMDDataVMP::Init(CVString& dataDir, CVString& importDir, CZVDEDataCfg* cfg, CZVDBBuffer* buffer,
                       int cacheCapacity) {
    if (dataDir.IsEmpty() || importDir.IsEmpty() || !cfg || !buffer) return 0;
    if (InitZAVEEngine() == 0) CVMsg::AttachMsgObserver(kMsgZAVEEngine, this);
    CVMsg::AttachMsgObserver(kMsgData, this);
    {
        CVMutexLock lock(m_dirMutex);
        m_strDataDir = dataDir;
        m_strImportDir = importDir;
        m_pBuffer = buffer;
    }
    m_pDataCfg = cfg;
    if (!CVFile::IsDirectoryExist(dataDir)) CVFile::CreateDirectory(dataDir);

    cfg->m_version.Lock();
    const int parameterVersion = cfg->m_version.local.smart_level_param;
    const int dataVersion = cfg->m_version.local.smart_level_ver;
    cfg->m_version.Unlock();
    SmartLevelManager::GetInstance()->init(SmartLevelDirectory(dataDir), parameterVersion, dataVersion);

    if (m_pHttpClient && !m_bObserving) {
        m_pHttpClient->SetKeepAlive(1);
        m_pHttpClient->AttachHttpEventObserver(this);
        m_pHttpClient->SetRequestType(13);
        m_pHttpClient->SetTimeOut(10000);
        m_pHttpClient->SetMaxReadFailedCnt(10);
        m_pHttpClient->SetSupportRange(0, 204800);
        m_bObserving = true;
    }
    {
        CVMutexLock lock(m_missionMutex);
        m_nRequestCounter = 0;
        m_currentMission.Release();
    }
    int ready;
    {
        CVMutexLock lock(m_frameMutex);
        ready = m_frame.Init(dataDir, cacheCapacity, buffer, cfg);
    }
    if (!ready) {
        Release();
        return 0;
    }
    m_offline.Init(dataDir, importDir, cfg, &m_frame, &m_frameMutex);
    Request();
    return 1;
}

CVString CZVMDDataVMP::TargetOf(const CVString& dataDir) {
    CVString trimmed = Trimmed(dataDir);
    if (FileNameOf(trimmed) != "vmp") return CVString();
    int slash = trimmed.ReverseFind('/');
    return slash < 0 ? CVString() : trimmed.Left(slash + 1);
}

CVString CZVMDDataVMP::SmartLevelDirectory(const CVString& dataDir) {
    CVString target = TargetOf(dataDir);
    if (!target.IsEmpty()) return target + "smartLevel/";
    CVString out = dataDir;
    if (!out.IsEmpty() && out[out.GetLength() - 1] != '/') out += "/";
    return out + "smartLevel/";
}

int CZVMDDataVMP::IsExisted(unsigned short level, CVRect* rect, int* out, EZVDBDescribe kind) {
    if (!rect || kind == kDescribeNone) return 0;
    CZVDEDataCfg* cfg = m_pDataCfg.load();
    if (!cfg) return 0;
    const int readerKind = ReaderKind(level);
    const int setUpdate = m_nOLMapSetUpdate.load();
    {
        int found = 0;
        if (FrameLock lock{m_frameMutex, m_frame, false}) {
            if (!m_frame.m_strName.IsEmpty() && m_frame.m_nKind == readerKind) {
                const CVString open = m_frame.m_strName;
                found = m_frame.IsExisted(open, readerKind, level, rect, out, setUpdate);
            }
        }
        if (found) return found;
    }
    CVArray<CVString> names;
    if (cfg->m_userdat.mutex.Lock(0)) {
        cfg->m_userdat.Query(level, rect, kind, names);
        cfg->m_userdat.mutex.Unlock();
    }
    for (int i = 0; i < names.GetSize(); ++i) {
        int found = 0;
        if (FrameLock lock{m_frameMutex, m_frame, false}) {
            found = m_frame.IsExisted(names[i], readerKind, level, rect, out, setUpdate);
        }
        if (found) return found;
    }
    return 0;
}

std::shared_ptr<CZVDBEntiy> CZVMDDataVMP::Query(unsigned short level, CVRect* rect, EZVDBDescribe kind) {
    std::shared_ptr<CZVDBEntiy> result;
    if (!rect || kind == kDescribeNone) return result;
    CZVDEDataCfg* cfg = m_pDataCfg.load();
    if (!cfg) return result;
    const int readerKind = ReaderKind(level);
    CZVDBBuffer* shared = CZVDBBuffer::GetTLSSharedBuffer(CZVDBBuffer::DefaultSharedKey);
    {
        CZVDBEntiyData data;
        int loaded = 0;
        if (FrameLock lock{m_frameMutex, m_frame, true}) {
            m_frame.m_nDecodeOption = m_nDecodeOption.load();
            if (!m_frame.m_strName.IsEmpty() && m_frame.m_nKind == readerKind) {
                const CVString open = m_frame.m_strName;
                loaded = m_frame.LoadData(open, readerKind, level, rect, shared, &data);
            }
        }
        if (loaded) {
            result = m_frame.DecodeEntity(&data);
            if (result) return result;
        }
    }
    CVArray<CVString> names;
    if (cfg->m_userdat.mutex.Lock()) {
        cfg->m_userdat.Query(level, rect, kind, names);
        cfg->m_userdat.mutex.Unlock();
    }
    for (int i = 0; i < names.GetSize() && !result; ++i) {
        CZVDBEntiyData data;
        int loaded = 0;
        if (FrameLock lock{m_frameMutex, m_frame, true}) {
            m_frame.m_nDecodeOption = m_nDecodeOption.load();
            loaded = m_frame.LoadData(names[i], readerKind, level, rect, shared, &data);
        }
        if (loaded) result = m_frame.DecodeEntity(&data);
    }
    return result;
}

int CZVMDDataVMP::OnCommand(EZVDBAction action, void* arg, void** out) {
    const int a = static_cast<int>(action);
    if (a == 100 || a == 101 || a == 108 || (a >= kActCityFirst && a <= kActCityLast) || a == 1000) {
        return m_offline.OnCommand(a, arg, out);
    }
    switch (a) {
        case kActAssetFiles:
            QueueAssetMissions(static_cast<CVArray<CVString>*>(arg));
            return 0;
        case kActOLMapSetUpdate:
            if (!arg) return 0;
            OnOLMapSetUpdate(*static_cast<int*>(arg));
            return 1;
        case kActOfflineVersion:
            if (QueueOfflineVersionMission()) Request();
            return 0;
        case kActUniversal:
            if (QueueUniversalMission()) Request();
            return 0;
        default:
            return 0;
    }
}

int CZVMDDataVMP::OnOLMapSetUpdate(int flag) {
    m_nOLMapSetUpdate = flag;
    return 1;
}

int CZVMDDataVMP::QueueAssetMissions(CVArray<CVString>* names) {
    CZVDEDataCfg* cfg = m_pDataCfg.load();
    if (!names || !cfg) return 0;
    CVArray<CZVDBMission> missions;
    {
        CVMutexLock lock(m_missionMutex);
        cfg->m_version.Lock();
        cfg->m_version.GetAssetMission(*names, missions, true);
        cfg->m_version.Unlock();
        for (int i = 0; i < missions.GetSize(); ++i) {
            m_missionQueue.AddHead(missions[i]);
            IncreaseStyleResMissionCnt();
        }
    }
    if (missions.GetSize() > 0) Request();
    return missions.GetSize();
}

int CZVMDDataVMP::QueueOfflineVersionMission() {
    CZVDEDataCfg* cfg = m_pDataCfg.load();
    if (!cfg) return 0;
    CVMutexLock lock(m_missionMutex);
    CVString cityIds, versions, searchVersions, dataTypes;
    {
        CVMutexLock userLock(cfg->m_userdat.mutex);
        cfg->m_userdat.GetDataCIDV(cityIds, versions, searchVersions, dataTypes);
    }
    CZVDBMission mission;
    cfg->m_version.Lock();
    cfg->m_version.GetOfflineDataMission(mission, cityIds, versions, searchVersions, dataTypes, 1);
    cfg->m_version.Unlock();
    m_missionQueue.AddTail(mission);
    return 1;
}

int CZVMDDataVMP::QueueUniversalMission() {
    CZVDEDataCfg* cfg = m_pDataCfg.load();
    CVString url;
    {
        CVMutexLock lock(m_universalMutex);
        url = m_strUniversalUrl;
    }
    if (url.IsEmpty() || !cfg) return 0;
    CVMutexLock lock(m_missionMutex);
    cfg->m_version.Lock();
    CVString styleDir = cfg->m_version.styleDir;
    cfg->m_version.Unlock();
    CZVDBMission mission;
    mission.m_nType = eZVDBMTUniversal;
    mission.m_strName = "Universal";
    mission.m_strUrl = url;
    mission.RmCache(styleDir, kOfflineDataDat);
    m_missionQueue.AddHead(mission);
    return 1;
}

int CZVMDDataVMP::Update(void* data, unsigned int msgId, unsigned int arg1, int arg2) {
    if (msgId == kMsgZAVEEngine) return InitZAVEEngine();
    if (msgId == kMsgData && arg1 == kCodeStyleRepair && arg2 == 0) {
        OnCommand(static_cast<EZVDBAction>(kActAssetFiles), data, nullptr);
        return 1;
    }
    return 0;
}

int CZVMDDataVMP::ContentUpdate(CVBundle& content) {
    const CVString resultKey("content_result");
    const CVArray<CVBundle>* elements = content.GetType(resultKey) == 7 ? content.GetBundleArray(resultKey) : nullptr;
    int version = 0;
    CVString url;
    bool found = false;
    for (int i = 0; elements && i < elements->GetSize() && !found; ++i) {
        const CVString* text = (*elements)[i].GetString(CVString("content"));
        if (!text || text->IsEmpty()) continue;
        CVBundle inner;
        if (!inner.InitWithString(*text)) continue;
        const CVString* extText = inner.GetString(CVString("ext"));
        if (!extText || extText->IsEmpty()) continue;
        CVBundle ext;
        if (!ext.InitWithString(*extText)) continue;
        if (!ext.ContainsKey(CVString("ver")) || !ext.ContainsKey(CVString("url"))) continue;
        version = ext.GetInt(CVString("ver"));
        url = ext.GetStringOr(CVString("url"));
        found = true;
    }
    CZVDEDataCfg* cfg = m_pDataCfg.load();
    if (!found || version == 0 || url.IsEmpty() || !cfg || m_bUniversalContent.load()) return 1;
    if (!CZVDBServiceHosts::IsAcceptedUrl(url)) {
        CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "OfflineDataMap ContentUpdate url refused: %s",
                          _tavmo_vi::VRedactUrl(_tavmo_vi::VUtf8(url)).c_str());
        return 1;
    }
    int unset = 0;
    if (!m_bUniversalContent.compare_exchange_strong(unset, 1)) return 1;
    {
        CVMutexLock lock(m_universalMutex);
        m_strUniversalUrl = url;
    }
    CVString styleDir;
    cfg->m_version.Lock();
    const bool same = version == cfg->m_version.local.universalRes;
    if (!same) {
        cfg->m_version.local.universalRes = version;
        styleDir = cfg->m_version.styleDir;
    }
    cfg->m_version.Unlock();
    if (same) return 1;

    CZVDBMission mission;
    mission.m_nType = eZVDBMTUniversal;
    mission.m_strName = "Universal";
    mission.m_strUrl = url;
    mission.RmCache(styleDir, kOfflineDataDat);
    int queued;
    {
        CVMutexLock lock(m_missionMutex);
        m_missionQueue.AddHead(mission);
        queued = m_missionQueue.GetSize();
    }
    if (queued == 1) Request();
    return 1;
}

int CZVMDDataVMP::IncreaseStyleResMissionCnt() { return ++m_nStyleResMissionCnt; }

int CZVMDDataVMP::IncreaseIDRStyleResMissionCnt() { return ++m_nIDRStyleResMissionCnt; }

namespace {

// One completion: the counter less one, never below 0.
int CountDown(std::atomic<int>& counter) {
    int value = counter.load();
    while (value > 0 && !counter.compare_exchange_weak(value, value - 1)) {
    }
    return value > 0 ? value - 1 : 0;
}

}  // namespace

int CZVMDDataVMP::GetStyleResMissionCnt() { return CountDown(m_nStyleResMissionCnt); }

int CZVMDDataVMP::GetIDRStyleResMissionCnt() { return CountDown(m_nIDRStyleResMissionCnt); }

bool CZVMDDataVMP::IsArchiveName(const CVString& name) {
    const CVString suffix(".zip_svc");
    if (name.GetLength() <= suffix.GetLength() || name.Right(suffix.GetLength()) != suffix) return false;
    const int stem = name.GetLength() - suffix.GetLength();
    int dot = -1;
    for (int i = 0; i < stem; ++i) {
        unsigned short c = name[i];
        if (c == '.') {
            if (dot < 0) dot = i;
            continue;
        }
        if (!IsNameChar(c)) return false;
    }
    // "<lp>" or "<lp>.<parts>": a package name first, no empty part.
    if (dot == 0 || (dot > 0 && dot == stem - 1)) return false;
    for (int i = 1; i < stem; ++i) {
        if (name[i] == '.' && name[i - 1] == '.') return false;
    }
    return true;
}

int CZVMDDataVMP::OnUsrcityImportZip(int useImportDir, int removeOnFailure, int async) {
    CVString dir;
    {
        CVMutexLock lock(m_dirMutex);
        if (m_strDataDir.IsEmpty() || m_strImportDir.IsEmpty()) return 0;
        dir = useImportDir ? m_strImportDir : m_strDataDir;
    }
    CVArray<CVString> names;
    CVFile::GetDir(dir, CVString(".zip_svc"), names);
    CVArray<CVString> archives;
    for (int i = 0; i < names.GetSize(); ++i) {
        if (IsArchiveName(names[i])) archives.Add(dir + names[i]);
    }
    if (archives.GetSize() == 0) return 0;
    if (!async) {
        OfflineUnZip(archives, removeOnFailure);
        return 0;
    }
    bool start = false;
    {
        CVMutexLock lock(m_pendingMutex);
        if (!m_nRun.load()) return 0;
        m_arrPending.RemoveAll();
        for (int i = 0; i < archives.GetSize(); ++i) m_arrPending.Add(archives[i]);
        start = m_worker.GetHandle() == nullptr;
    }
    if (start) m_worker.CreateThread(&CZVMDDataVMP::OfflineUnZipThread, this, 0, kWorkerName);
    m_wakeEvent.SetEvent();
    return 0;
}

int CZVMDDataVMP::OfflineUnZip(CVArray<CVString>& archives, int removeOnFailure) {
    CVString dataDir;
    {
        CVMutexLock lock(m_dirMutex);
        dataDir = m_strDataDir;
    }
    const CVString target = TargetOf(dataDir);
    int count = 0;
    for (int i = 0; i < archives.GetSize() && m_nRun.load(); ++i) {
        const CVString& entry = archives[i];
        CVString path = entry.Find('/') >= 0 ? entry : dataDir + entry;
        if (!IsArchiveName(FileNameOf(path)) || dataDir.IsEmpty()) continue;
        count += UnzipOne(path, target, removeOnFailure);
    }
    return count;
}

int CZVMDDataVMP::UnzipOne(const CVString& archive, const CVString& target, int removeOnFailure) {
    CVArray<CVString> files;
    const bool unpacked = !target.IsEmpty() && _tavmo_vi::UnzipExtract(archive, target, files);
    if (!unpacked) {
        for (int i = 0; i < files.GetSize(); ++i) CVFile::Remove(files[i]);
        CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "OfflineDataMap OfflineUnZip failed: %s",
                          _tavmo_vi::VUtf8(FileNameOf(archive)).c_str());
        if (removeOnFailure) CVFile::Remove(archive);
        return 0;
    }
    for (int i = 0; i < files.GetSize(); ++i) {
        if (files[i].Find(".poi") < 0) continue;
        const CVString name = FileNameOf(archive);
        const CVString cityKey = name.Left(name.Find('.'));
        const CVString folder = files[i].Left(files[i].ReverseFind('/') + 1);
        CZVDEDataCfg* cfg = m_pDataCfg.load();
        if (cfg) {
            CVMutexLock lock(cfg->m_userdat.mutex);
            CZVDCUserdatRecord* record = cfg->m_userdat.GetAt(cityKey);
            if (record) {
                record->local.gDir = folder;
                cfg->m_userdat.Save();
            }
        }
        break;
    }
    CVFile::Remove(archive);
    return 1;
}

unsigned int CZVMDDataVMP::OfflineUnZipThread(void* source) {
    CZVMDDataVMP* self = static_cast<CZVMDDataVMP*>(source);
    if (!self) return static_cast<unsigned int>(-1);
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "ThreadProc, CZVMDDataVMP::OfflineUnZipThread Start ...");
    for (;;) {
        CVMonitor::AddLog(CVMonitor::MONITOR_VERBOSE, "Engine", "ThreadProc, CZVMDDataVMP::OfflineUnZipThread Wait ...");
        self->m_wakeEvent.Wait();
        std::function<void()> hook;
        {
            CVMutexLock lock(self->m_pendingMutex);
            hook = self->m_workerWakeForTest;
        }
        if (hook) hook();
        CVArray<CVString> batch;
        {
            CVMutexLock lock(self->m_pendingMutex);
            // Read under the lock the stop clears it under: a stop that came
            // after this read sets the event after the reset below.
            if (!self->m_nRun.load()) break;
            if (self->m_arrPending.GetSize() == 0) {
                self->m_wakeEvent.ResetEvent();
                continue;
            }
            for (int i = 0; i < self->m_arrPending.GetSize(); ++i) batch.Add(self->m_arrPending[i]);
            self->m_arrPending.RemoveAll();
        }
        if (self->OfflineUnZip(batch, 1) > 0 && self->m_nRun.load()) self->OnUsrcityImport(0, 1);
        CVMonitor::AddLog(CVMonitor::MONITOR_VERBOSE, "Engine",
                          "ThreadProc, CZVMDDataVMP::OfflineUnZipThread Sleep \xEF\xBC\x9A" "100");
        // 100 ms, cut short when the source stops.
        for (int slept = 0; slept < 100 && self->m_nRun.load(); slept += 10) CVThread::Sleep(10);
    }
    return static_cast<unsigned int>(self->m_nRun.load());
}

int CZVMDDataVMP::OnUsrcityImport(int userImport, int removeOnFailure) {
    OnUsrcityImportZip(1, removeOnFailure, 1);
    OnUsrcityImportZip(0, removeOnFailure, 1);
    if (!m_importMutex.Lock()) return 1;
    bool empty;
    {
        CVMutexLock lock(m_dirMutex);
        empty = m_strDataDir.IsEmpty() || m_strImportDir.IsEmpty();
    }
    m_importMutex.Unlock();
    if (empty) return 0;
    // The city packages themselves are taken in by the package import.
    if (userImport) CVMsg::PostMessage(kMsgData, kCodeImportEnd, 0, nullptr);
    return 0;
}

void CZVMDDataVMP::CheckMapMission(CZVDEDataCfg* cfg) {
    if (!cfg) return;
    m_pDataCfg = cfg;
    CVString cityIds, versions, searchVersions, dataTypes;
    {
        CVMutexLock lock(m_missionMutex);
        {
            CVMutexLock userLock(cfg->m_userdat.mutex);
            cfg->m_userdat.GetDataCIDV(cityIds, versions, searchVersions, dataTypes);
        }
        cfg->m_version.Lock();
        CZVDBMission offline;
        cfg->m_version.GetOfflineDataMission(offline, cityIds, versions, searchVersions, dataTypes, 1);
        m_missionQueue.AddTail(offline);
        CZVDBMission version;
        cfg->m_version.GetMission(version, cityIds, versions, dataTypes);
        m_missionQueue.AddTail(version);
        CZVDBMission bar;
        cfg->m_version.GetBarVerMission(bar);
        m_missionQueue.AddTail(bar);
        CZVDBMission indoor;
        cfg->m_version.GetIDRMission(indoor);
        m_missionQueue.AddTail(indoor);
        cfg->m_version.Unlock();
    }
    if (!cityIds.IsEmpty()) g_bHasOffPackage = 1;
}

void CZVMDDataVMP::Release() {
    {
        CVMutexLock lock(m_dirMutex);
        m_strDataDir.Empty();
        m_pBuffer = nullptr;
    }
    m_pDataCfg = nullptr;
    {
        CVMutexLock lock(m_frameMutex);
        m_frame.Release();
    }
    m_nOLMapSetUpdate = 1;
}

}  // namespace _tavmo_framework
