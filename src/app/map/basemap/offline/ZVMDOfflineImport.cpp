#include "app/map/basemap/offline/ZVMDOfflineImport.h"

#include <cstdint>
#include <mutex>
#include <string>

#include "app/base/logstatistics/LogEngine.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVMDUnitCipher.h"
#include "app/map/basemap/offline/ZVMDIdxObj.h"
#include "app/map/basemap/offline/ZVMDMerge.h"
#include "app/map/basemap/offline/ZVMDStorageFile.h"
#include "app/comserver/VComServer.h"
#include "vi/com/util/gzip/VGzip.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"
#include "vi/vos/VUtf8.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVBundle;
using _tavmo_vi::CVFile;
using _tavmo_vi::CVMonitor;
using _tavmo_vi::CVMutex;
using _tavmo_vi::CVMutexLock;
using _tavmo_vi::CVThread;
using _tavmo_vi::vi_map::CVMsg;

namespace {

const char kWorkerName[] = "OfflineUnZipThread";
const char kTag[] = "Engine";
const char kDatSvc[] = ".dat_svc";
const char kZipSvc[] = ".zip_svc";
constexpr unsigned kInfoBytes = 256;
constexpr long long kShortestPackage = 255;
constexpr unsigned kDelayStartMs = 5000;
constexpr unsigned kBatchPauseMs = 100;

std::mutex g_hooksMutex;
CZVMDImportHooks g_hooks;

CZVMDImportHooks Hooks() {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    return g_hooks;
}

void Log(CVMonitor::EMONITORPRIORITY priority, const char* text) { CVMonitor::AddLog(priority, kTag, "%s", text); }

// The text after the last separator.
CVString FileNameOf(const CVString& path) {
    int slash = path.ReverseFind('/');
    return slash < 0 ? path : path.Mid(slash + 1);
}

// The name up to its first ".".
CVString StemOf(const CVString& name) {
    int dot = name.Find('.');
    return dot < 0 ? name : name.Left(dot);
}

void Post(unsigned int code, int value) { CVMsg::PostMessage(CZVMDOfflineImport::kMsgData, code, value, nullptr); }

int32_t ReadI32(const char* p) { return static_cast<int32_t>(ZVMDReadU32(p)); }

}  // namespace

void CZVMDOfflineImport::SetHooks(const CZVMDImportHooks& hooks) {
    std::lock_guard<std::mutex> lock(g_hooksMutex);
    g_hooks = hooks;
}

CZVMDOfflineImport::CZVMDOfflineImport() {
    m_importMutex.Create(nullptr, 1);
    m_fileMutex.Create(nullptr, 1);
    m_pendingMutex.Create(nullptr, 1);
    m_pendingEvent.CreateEvent(0);
    CVComServer::ComRegist(CVString(kCommonMemCacheClassId), &IVCommonMemCacheFactory::CreateInstance);
    void* cache = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kCommonMemCacheClassId), CVString(kCommonMemCacheInterfaceId),
                                       &cache) != _tavmo_vi::V_S_OK ||
        !cache)
        return;
    m_pMemCache = static_cast<IVCommonMemCacheInterface*>(cache);
    CVComServer::ComRegist(CVString(kLogStatisticsClassId), &IVLogFactory::CreateInstance);
    void* log = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kLogStatisticsClassId), CVString(kLogStatisticsInterfaceId), &log) ==
            _tavmo_vi::V_S_OK &&
        log)
        m_pLog = static_cast<IVLogInterface*>(log);
}

CZVMDOfflineImport::~CZVMDOfflineImport() {
    m_bRunning = 0;
    {
        CVMutexLock lock(m_pendingMutex);
        m_pendingZips.RemoveAll();
    }
    m_pendingEvent.SetEvent();
    // The worker ends after its current package; never inside a rename.
    if (m_unzipThread.GetHandle()) m_unzipThread.Join();
    m_pendingEvent.CloseEvent();
    if (m_pMemCache) m_pMemCache->Release();
    if (m_pLog) m_pLog->Release();
    m_pMemCache = nullptr;
    m_pLog = nullptr;
}

int CZVMDOfflineImport::Init(const CVString& dataPath, const CVString& importPath, CZVDEDataCfg* cfg,
                             CZVMDOfflineNet* net, CZVMDFrame* frame, CVMutex* frameMutex) {
    if (dataPath.IsEmpty() || importPath.IsEmpty() || !cfg) return 0;
    m_strDataPath = dataPath;
    m_strImportPath = importPath;
    m_pDataCfg = cfg;
    m_pNet = net;
    m_pFrame = frame;
    m_pFrameMutex = frameMutex;
    return 1;
}

// ---- archives ----

int CZVMDOfflineImport::OnUsrcityImport(int importDirPass, int removeOnFail, int delay) {
    m_bImportDirPass = importDirPass;
    m_bRemoveOnFail = removeOnFail;
    m_bDelayStart = delay;
    OnUsrcityImportZip(1, removeOnFail, 1);
    OnUsrcityImportZip(0, removeOnFail, 1);
    {
        CVMutexLock lock(m_pendingMutex);
        if (m_bRunning.load() && !m_unzipThread.GetHandle())
            m_unzipThread.CreateThread(&CZVMDOfflineImport::OfflineUnZipThread, this, 0, kWorkerName);
    }
    m_pendingEvent.SetEvent();
    return 1;
}

int CZVMDOfflineImport::OnUsrcityImportZip(int useImportDir, int removeOnFail, int async) {
    if (m_strDataPath.IsEmpty() || m_strImportPath.IsEmpty() || !m_pDataCfg) return 0;
    const CVString dir = useImportDir ? m_strImportPath : m_strDataPath;
    CVArray<CVString> names;
    CVFile::GetDir(dir, CVString(kZipSvc), names);
    CVArray<CVString> archives;
    for (int i = 0; i < names.GetSize(); ++i) {
        if (!CZVDCUserdatRecord::IsSafePackageName(StemOf(names[i]))) {
            CVMonitor::AddLog(CVMonitor::MONITOR_WARN, kTag, "OfflineDataMap OfflineUnZip refused name: %s",
                              _tavmo_vi::VUtf8(names[i]).c_str());
            continue;
        }
        archives.Add(dir + names[i]);
    }
    if (archives.GetSize() == 0) return 0;
    if (!async) {
        OfflineUnZip(archives, removeOnFail);
        return 0;
    }
    CZVDCUserdat& userdat = m_pDataCfg->m_userdat;
    CVMutexLock pending(m_pendingMutex);
    for (int i = 0; i < archives.GetSize(); ++i) {
        bool queued = false;
        for (int j = 0; j < m_pendingZips.GetSize() && !queued; ++j) queued = m_pendingZips[j] == archives[i];
        if (queued) continue;
        {
            CVMutexLock lock(userdat.mutex);
            CZVDCUserdatRecord* record = userdat.GetAt(StemOf(FileNameOf(archives[i])));
            if (record && record->local.importMark == 1) continue;
            if (record) record->local.importMark = 1;
        }
        m_pendingZips.Add(archives[i]);
    }
    return 0;
}

int CZVMDOfflineImport::OfflineUnZip(CVArray<CVString>& archives, int removeOnFail) {
    if (m_strDataPath.IsEmpty() || !m_pDataCfg) return 0;
    // Archives unpack beside the data directory: in the folder holding its
    // "vmp" component, where the city's removal looks for them.
    const CVString target = CZVDCUserdatRecord::BaseOfDataDir(m_strDataPath);
    int count = 0;
    for (int i = 0; i < archives.GetSize() && m_bRunning.load(); ++i) {
        const CVString archive = archives[i].Find('/') >= 0 ? archives[i] : m_strDataPath + archives[i];
        const CVString name = StemOf(FileNameOf(archive));
        if (!CZVDCUserdatRecord::IsSafePackageName(name)) continue;
        CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, kTag, "OfflineDataMap CZVMDOfflineImport::OfflineUnZip %s",
                          _tavmo_vi::VUtf8(name).c_str());
        CVArray<CVString> files;
        if (target.IsEmpty() || !_tavmo_vi::UnzipExtract(archive, target, files)) {
            AddLog(kStaUnzipFailed, 0);
            Log(CVMonitor::MONITOR_ERROR, "OfflineDataMap CZVMDOfflineImport::OnUsrcityImportDat CheckDataFail 17");
            CheckDataFail(name, 1);
            CVMutexLock lock(m_fileMutex);
            for (int j = 0; j < files.GetSize(); ++j) CVFile::Remove(files[j]);
            CVFile::Remove(archive);
            continue;
        }
        CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, kTag,
                          "OfflineDataMap CZVMDOfflineImport::OfflineUnZip %s success ...", _tavmo_vi::VUtf8(name).c_str());
        UpdateArchiveCity(name, files);
        RemoveFile(archive);
        ++count;
        (void)removeOnFail;
        OnUsrcityImportDat(m_bImportDirPass.load(), m_bRemoveOnFail.load());
    }
    return count;
}

void CZVMDOfflineImport::UpdateArchiveCity(const CVString& name, const CVArray<CVString>& files) {
    int found = -1;
    for (int i = 0; i < files.GetSize() && found < 0; ++i) {
        if (files[i].Find(".poi") >= 0 || files[i].Find(".p") >= 0) found = i;
    }
    CZVDCUserdat& userdat = m_pDataCfg->m_userdat;
    int completed = 0;
    {
        CVMutexLock lock(userdat.mutex);
        CZVDCUserdatRecord* record = userdat.GetAt(name);
        if (!record) return;
        CZVDCUserdatElement& l = record->local;
        const CZVDCUserdatElement& s = record->server;
        l.importMark = 0;
        bool complete;
        l.searchPatchSize = 0;
        l.searchCurrentSize = 0;
        if (found >= 0) {
            l.gDir = files[found].Left(files[found].ReverseFind('/') + 1);
            if (l.dataType == kOfflineDataZip) {
                l.patchSize = 0;
                l.currentSize = 0;
                l.gVersion = s.gVersion;
                complete = true;
            } else {
                l.searchVersion = s.searchVersion;
                complete = l.patchSize == 0;
            }
        } else {
            l.searchVersion = s.searchVersion;
            complete = l.patchSize == 0;
        }
        if (complete) {
            l.state = 4;
            completed = l.cityId;
        }
        userdat.Save();
        if (!complete) return;
    }
    AddLog(kStaUnzipped, completed);
    Post(kCodeRecord, completed);
}

int CZVMDOfflineImport::PendingCount() {
    CVMutexLock lock(m_pendingMutex);
    return m_pendingZips.GetSize();
}

void CZVMDOfflineImport::Pause(unsigned int ms) {
    for (unsigned slept = 0; slept < ms && m_bRunning.load(); slept += 10) CVThread::Sleep(10);
}

unsigned int CZVMDOfflineImport::OfflineUnZipThread(void* import) {
    CZVMDOfflineImport* self = static_cast<CZVMDOfflineImport*>(import);
    if (!self) return static_cast<unsigned int>(-1);
    Log(CVMonitor::MONITOR_DEBUG, "CZVMDOfflineImport::OfflineUnZipThread Start ...");
    for (;;) {
        if (self->m_bDelayStart.load() == 1) {
            self->Pause(kDelayStartMs);
            self->m_bDelayStart = 0;
        }
        Log(CVMonitor::MONITOR_VERBOSE, "CZVMDOfflineImport::OfflineUnZipThread Wait ...");
        self->m_pendingEvent.Wait();
        if (!self->m_bRunning.load()) return 0;
        CVArray<CVString> batch;
        {
            CVMutexLock lock(self->m_pendingMutex);
            if (self->m_pendingZips.GetSize() == 0) {
                self->m_pendingEvent.ResetEvent();
            } else {
                for (int i = 0; i < self->m_pendingZips.GetSize(); ++i) batch.Add(self->m_pendingZips[i]);
                self->m_pendingZips.RemoveAll();
            }
        }
        const int removeOnFail = self->m_bRemoveOnFail.load();
        if (batch.GetSize() == 0) {
            self->OnUsrcityImportDat(self->m_bImportDirPass.load(), removeOnFail);
            continue;
        }
        self->OfflineUnZip(batch, removeOnFail);
        self->OnUsrcityImportDat(self->m_bImportDirPass.load(), removeOnFail);
        Log(CVMonitor::MONITOR_VERBOSE, "CZVMDOfflineImport::OfflineUnZipThread Sleep : 100");
        self->Pause(kBatchPauseMs);
    }
}

// ---- map packages ----

int CZVMDOfflineImport::OnUsrcityImportDat(int importDirPass, int removeOnFail) {
    if (!m_importMutex.Lock()) return importDirPass ? 0 : 1;
    if (m_strDataPath.IsEmpty() || m_strImportPath.IsEmpty() || !m_pDataCfg) {
        m_importMutex.Unlock();
        return 0;
    }
    const CVString dir = importDirPass ? m_strImportPath : m_strDataPath;
    CVArray<CVString> names;
    CVFile::GetDir(dir, CVString(kDatSvc), names);
    if (names.GetSize() == 0) {
        m_importMutex.Unlock();
        if (importDirPass) {
            Post(kCodeImportEnd, 0);
            OnUsrcityImportDat(0, removeOnFail);
        }
        return 0;
    }
    if (importDirPass) Post(kCodeFound, names.GetSize());
    Log(CVMonitor::MONITOR_DEBUG, "OfflineDataMap CZVMDOfflineImport::OnUsrcityImportDat begin ...");
    const CZVMDImportHooks hooks = Hooks();
    CZVDCUserdat& userdat = m_pDataCfg->m_userdat;
    int count = 0;
    for (int i = 0; i < names.GetSize() && m_bRunning.load(); ++i) {
        const CVString& entry = names[i];
        if (hooks.m_pfnPackage) hooks.m_pfnPackage(hooks.m_pContext, entry);
        const int dot = entry.Find('.');
        if (dot <= 0 || entry.Mid(dot) != kDatSvc) continue;
        const CVString name = entry.Left(dot);
        if (!CZVDCUserdatRecord::IsSafePackageName(name)) {
            CVMonitor::AddLog(CVMonitor::MONITOR_WARN, kTag, "OfflineDataMap OnUsrcityImportDat refused name: %s",
                              _tavmo_vi::VUtf8(entry).c_str());
            continue;
        }
        int knownCity = 0;
        {
            CVMutexLock lock(userdat.mutex);
            const CZVDCUserdatRecord* record = userdat.GetAt(name);
            // A download still running is left alone.
            if (record && record->local.ratio != 100) continue;
            if (record) knownCity = record->local.cityId;
        }
        const CVString file = dir + name + kDatSvc;
        if (!OnUsrcityMapMerge(name, importDirPass)) {
            AddLog(kStaMergeFailed, knownCity);
            Log(CVMonitor::MONITOR_ERROR, "OfflineDataMap CZVMDOfflineImport::OnUsrcityImportDat CheckDataFail 1");
            CheckDataFail(name, 0);
            continue;
        }
        Log(CVMonitor::MONITOR_DEBUG, "OfflineDataMap CZVMDOfflineImport::OnUsrcityImportDat open fomReadWrite ...");
        if (!checkFileMd5(file)) {
            AddLog(kStaDigestFailed, 0);
            Log(CVMonitor::MONITOR_ERROR, "OfflineDataMap CZVMDOfflineImport::OnUsrcityImportDat CheckDataFail 16");
            CheckDataFail(name, 0);
            if (removeOnFail == 1) RemoveFile(file);
            continue;
        }
        CZVDCUserdatRecord record;
        const int valid = checkDataValid(file, record);
        if (valid != kValid) {
            if (removeOnFail == 1) RemoveFile(file);
            CheckDataFail(name, valid);
            continue;
        }
        if (!TakeIntoUse(file, name, record, importDirPass, removeOnFail, count)) break;
    }
    Log(CVMonitor::MONITOR_DEBUG, "OfflineDataMap CZVMDOfflineImport::OnUsrcityImportDat end ...");
    if (importDirPass) {
        Post(kCodeImportEnd, count);
        m_importMutex.Unlock();
        if (m_bRunning.load()) OnUsrcityImportDat(0, removeOnFail);
        return count;
    }
    m_importMutex.Unlock();
    return count;
}

bool CZVMDOfflineImport::TakeIntoUse(const CVString& file, const CVString& name, CZVDCUserdatRecord& record,
                                     int importDirPass, int removeOnFail, int& count) {
    if (!FillFromDirectory(record)) {
        // The directory does not know the city: the package waits.
        AddLog(kStaSaveFailed, record.local.cityId);
        return false;
    }
    if (record.local.packageName != name) {
        CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, kTag,
                          "OfflineDataMap OnUsrcityImportDat package %s holds the city of %s",
                          _tavmo_vi::VUtf8(name).c_str(), _tavmo_vi::VUtf8(record.local.packageName).c_str());
        if (removeOnFail == 1) RemoveFile(file);
        CheckDataFail(name, kInvalidData);
        return true;
    }
    const CVString target = m_strDataPath + name + ".dat";
    const CZVMDImportHooks hooks = Hooks();
    bool renamed;
    {
        // The reader lets go of the package before it is replaced.
        if (m_pFrameMutex) m_pFrameMutex->Lock();
        if (m_pFrame && m_pFrame->m_strName == name) m_pFrame->Release();
        {
            CVMutexLock lock(m_fileMutex);
            renamed = (!hooks.m_pfnRename || hooks.m_pfnRename(hooks.m_pContext, file, target)) &&
                      CVFile::Rename(file, target);
        }
        if (m_pFrameMutex) m_pFrameMutex->Unlock();
    }
    if (!renamed) {
        // Package, record and partial download stay; the next pass retries.
        CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, kTag, "OfflineDataMap OnUsrcityImportDat rename failed: %s",
                          _tavmo_vi::VUtf8(name).c_str());
        return true;
    }
    const int cityId = record.local.cityId;
    const int saved = MergeRecord(record);
    int searchPending = 0;
    {
        CZVDCUserdat& userdat = m_pDataCfg->m_userdat;
        CVMutexLock lock(userdat.mutex);
        const CZVDCUserdatRecord* now = userdat.GetAt(cityId);
        if (!now) return saved != 0;
        searchPending = now->local.searchPatchSize;
    }
    AddLog(saved ? kStaInUse : kStaSaveFailed, cityId);
    // The partial download goes before anyone hears the package is in use.
    if (saved) RemoveFile(m_strDataPath + name + ".dat_seg");
    if (searchPending == 0 && !importDirPass) Post(kCodeRecord, cityId);
    if (!saved) return false;
    ++count;
    if (importDirPass) Post(kCodeInPlace, count);
    return true;
}

int CZVMDOfflineImport::OnUsrcityMapMerge(const CVString& name, int importDir) {
    const CVString svc = (importDir ? m_strImportPath : m_strDataPath) + name + kDatSvc;
    {
        CVFile file;
        if (!file.Open(svc, CVFile::modeRead)) return 0;
        char first = 0;
        if (file.Read(&first, 1) != 1 || first != '*') return 1;
    }
    const CVString old = m_strDataPath + name + ".dat";
    const CVString tmp = m_strDataPath + name + ".dat.tmp";
    RemoveFile(tmp);
    const int merged = HandleBasemapMerge(old, svc, tmp, nullptr);
    CVMutexLock lock(m_fileMutex);
    if (merged == kZVMDMergeDone && CVFile::Rename(tmp, svc)) return 1;
    // Failed or cancelled: neither the patch nor the output stays.
    if (CVFile::IsFileExist(tmp)) CVFile::Remove(tmp);
    if (CVFile::IsFileExist(svc)) CVFile::Remove(svc);
    return 0;
}

int CZVMDOfflineImport::checkFileMd5(const CVString& path) { return CheckPackageDigest(path); }

int CZVMDOfflineImport::checkDataValid(const CVString& path, CZVDCUserdatRecord& record) {
    CVFile file;
    if (!file.Open(path, CVFile::modeRead)) return kInvalidOpen;
    const long long length = file.GetLength();
    if (length <= kShortestPackage) return kInvalidData;
    char head[kZVMDHeadBytes];
    if (file.Seek(0, CVFile::begin) != 0 || file.Read(head, kZVMDHeadBytes) != kZVMDHeadBytes) return kInvalidData;
    const uint32_t headerLength = ZVMDReadU32(head + kZVMDDigestBytes);
    // The header lies inside the file before it sizes anything.
    if (headerLength == 0 || headerLength > static_cast<unsigned long long>(length) - kZVMDHeadBytes)
        return kInvalidData;
    char* header = static_cast<char*>(VALLOC(headerLength));
    if (!header) return kInvalidOpen;
    CZVMDPackageEntries entries;
    const bool decoded =
        file.Read(header, headerLength) == headerLength && ZVMDReadPackageHeader(header, headerLength, entries);
    VFREE(header);
    if (!decoded) return kInvalidData;
    const unsigned long long infoAt =
        static_cast<unsigned long long>(kZVMDHeadBytes) + headerLength + entries.m_ulInfoOffset;
    char info[kInfoBytes];
    if (infoAt + kInfoBytes > static_cast<unsigned long long>(length) ||
        file.Seek(static_cast<long long>(infoAt), CVFile::begin) != static_cast<long long>(infoAt) ||
        file.Read(info, kInfoBytes) != kInfoBytes)
        return kInvalidData;
    file.Close();
    if (g_FormatVersion.load() == 4000) CZVMDUnitCipher::DecipherBlock(info, kInfoBytes);
    const uint32_t format = ZVMDReadU32(info + 4);
    if (format != 2000 && format != 3000 && format != 4000) return kInvalidData;

    CZVDCUserdatElement& l = record.local;
    CZVDCUserdatElement& s = record.server;
    l.cityId = s.cityId = static_cast<int>(ZVMDReadU32(info));
    l.version = s.version = static_cast<int>(ZVMDReadU32(info + 8));
    l.guokeRoad = s.guokeRoad = static_cast<int>(ZVMDReadU32(info + 160));
    record.bounds.left = ReadI32(info + 44);
    record.bounds.bottom = ReadI32(info + 48);
    record.bounds.right = ReadI32(info + 52);
    record.bounds.top = ReadI32(info + 56);
    l.size = s.size = static_cast<int>(length);
    record.format = static_cast<int>(format);
    l.patchSize = l.currentSize = l.currentVersion = 0;
    l.ratio = s.ratio = 100;
    l.state = 4;
    record.Update();
    return kValid;
}

int CZVMDOfflineImport::FillFromDirectory(CZVDCUserdatRecord& record) {
    if (!m_pDataCfg) return 0;
    CZVDCDirectory& directory = m_pDataCfg->m_directory;
    directory.Lock();
    const CZVDCDirectoryRecord* city = directory.GetAt(record.server.cityId);
    const bool known = city && CZVDCUserdatRecord::IsSafePackageName(city->m_strPinyin);
    if (known) {
        CZVDCUserdatElement& l = record.local;
        l.cityId = city->m_nId;
        l.name = city->m_strName;
        l.packageName = city->m_strPinyin;
        l.hText = city->m_strHeader;
        l.level = city->m_nLevel;
        l.x = city->m_nX;
        l.y = city->m_nY;
    }
    directory.Unlock();
    return known ? 1 : 0;
}

int CZVMDOfflineImport::MergeRecord(const CZVDCUserdatRecord& record) {
    CZVDCUserdat& userdat = m_pDataCfg->m_userdat;
    CVMutexLock lock(userdat.mutex);
    CZVDCUserdatRecord* found = userdat.GetAt(record.local.cityId);
    if (CVMonitor::GetPriority() <= 2) {
        CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, kTag,
                          "OfflineDataMap CZVMDOfflineImport::OnUsrcityImportDat md5 pass, id_%d, m_nsPatchSize_%d",
                          record.local.cityId, found ? found->local.searchPatchSize : 0);
    }
    if (found) {
        CZVDCUserdatElement& l = found->local;
        CZVDCUserdatElement& s = found->server;
        found->format = record.format;
        found->bounds = record.bounds;
        l.version = s.version = record.local.version;
        l.guokeRoad = s.guokeRoad = record.local.guokeRoad;
        l.size = s.size = record.local.size;
        l.patchSize = l.currentSize = l.currentVersion = 0;
        l.ratio = s.ratio = 100;
        if (l.note != 5 && l.note != 6) l.note = 0;
        if (l.searchPatchSize == 0) l.state = 4;
        if (s.note != 5 && s.note != 6) s.note = 0;
        found->Update();
    } else if (!userdat.AddFront(record)) {
        return 0;
    }
    return userdat.Save() ? 1 : 0;
}

int CZVMDOfflineImport::updateUserRecord(CZVDCUserdatRecord& record) {
    if (!FillFromDirectory(record)) return 0;
    return MergeRecord(record);
}

void CZVMDOfflineImport::CheckDataFail(const CVString& name, int kind) {
    if (!m_pDataCfg) return;
    CZVDCUserdat& userdat = m_pDataCfg->m_userdat;
    // A failed package never replaced the one in use.
    const bool packageInUse = kind != 1 && CVFile::IsFileExist(m_strDataPath + name + ".dat");
    int cityId;
    {
        CVMutexLock lock(userdat.mutex);
        CZVDCUserdatRecord* record = userdat.GetAt(name);
        if (!record) return;
        CZVDCUserdatElement& l = record->local;
        l.importMark = 0;
        if (packageInUse && l.version != 0) {
            // The installed city stays usable; its download starts over and
            // carries the failure on the server half.
            l.currentSize = 0;
            l.currentVersion = 0;
            l.state = 4;
            record->server.state = 5;
            record->Update();
        } else if (kind == 1) {
            if (l.dataType == kOfflineDataZip) {
                l.currentSize = 0;
                l.currentVersion = 0;
                l.patchSize = l.gSize;
            } else {
                l.searchCurrentSize = 0;
                l.searchPatchSize = l.searchSize;
            }
            l.state = 5;
        } else {
            l.patchSize = l.size;
            l.currentSize = 0;
            l.ratio = 0;
            l.currentVersion = 0;
            l.version = 0;
            record->server.version = 0;
            l.state = 5;
        }
        userdat.Save();
        cityId = l.cityId;
    }
    Post(kCodeRecord, cityId);
}

int CZVMDOfflineImport::OnUsrcityImportCancel(const CVString& name) {
    if (m_strDataPath.IsEmpty()) return 1;
    CancelMapMerge(m_strDataPath + name + ".dat");
    CVMutexLock lock(m_fileMutex);
    for (const char* suffix : {kDatSvc, ".dat.tmp"}) {
        const CVString path = m_strDataPath + name + suffix;
        if (CVFile::IsFileExist(path)) CVFile::Remove(path);
    }
    return 1;
}

void CZVMDOfflineImport::RemoveFile(const CVString& path) {
    CVMutexLock lock(m_fileMutex);
    if (CVFile::IsFileExist(path)) CVFile::Remove(path);
}

// ---- statistics ----

CVString CZVMDOfflineImport::NetworkType() {
    if (!m_pMemCache) return CVString();
    CVString text;
    if (!m_pMemCache->GetPhoneInfoUrl(text, 0, 0, 0)) return CVString();
    const int at = text.Find("net=");
    if (at < 0) return CVString();
    const int start = at + 4;
    const int end = text.Find('&', start);
    if (end < 0) return CVString();
    return text.Mid(start).Left(end - start);
}

void CZVMDOfflineImport::AddLog(unsigned int status, int cityId) {
    if (!m_pLog) return;
    CVBundle bundle;
    bundle.SetInt(CVString("sta"), static_cast<int>(status));
    bundle.SetInt(CVString("cityid"), cityId);
    m_pLog->AddLog(static_cast<_ELogType>(kLogType), LOG_LEVEL_1, _tavmo_vi::V_GetTimeMilliSecsLL(), NetworkType(),
                   CVString("offlineimport"), &bundle, 0);
}

}  // namespace _tavmo_framework
