#include "app/map/basemap/vmap/traffic/ZVIDDataVMP.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"
#include "vi/vos/VUtf8.h"
#include "vi/vos/vsi/VMonitor.h"
#include "vi/vos/vsi/VMonitorVI.h"
#include "vi/vos/vsi/android/VDeviceAPI.h"

namespace _tavmo_framework {

using _tavmo_vi::CVMem;
using _tavmo_vi::CVMonitor;
using _tavmo_vi::vi_map::CVHttpClient;

namespace {

constexpr int kHeaderBytes = ZVITOfflineHeader::kBytes;

CVString CityText(int city) {
    CVString text;
    text.Format("%d", city);
    return text;
}

bool IsFailureEnd(unsigned event) {
    return _tavmo_vi::vi_map::IsHttpEventTerminal(event) && event != _tavmo_vi::vi_map::HTTP_EVENT_COMPLETE &&
           event != _tavmo_vi::vi_map::HTTP_EVENT_CANCELLED;
}

// Start of a "bytes N-M/T" value; -1 when it names none.
long long RangeStart(CVString const& value) {
    std::string const text = _tavmo_vi::VUtf8(value);
    size_t at = text.find("bytes");
    if (at == std::string::npos) return -1;
    at += 5;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return -1;
    long long v = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        v = v * 10 + (text[at] - '0');
        if (v > (1LL << 40)) return -1;
    }
    return v;
}

void MonitorEnd(unsigned event, int repeat, unsigned requestId) {
    _tavmo_vi::__LogMonitorEnd(_tavmo_vi::LOG_MONITOR_TRAFFICVMP, _tavmo_vi::MONITOR_TYPE_SPAN, V_GetTimeMilliSecsLL(),
                               4, static_cast<unsigned long>(requestId), static_cast<unsigned long>(event),
                               static_cast<unsigned long>(repeat), static_cast<unsigned long>(requestId));
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

CZVIDDataVMP::CZVIDDataVMP() {
    m_requestMutex.Create(nullptr, 1);
    m_cfgMutex.Create(nullptr, 1);
    m_driverMutex.Create(nullptr, 1);
    m_header.Clear();
    CVComServer::ComRegist(CVString(kHttpClientPoolClassId), &IVHttpClientPoolFactory::CreateInstance);
    void* pool = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kHttpClientPoolClassId), CVString(kHttpClientPoolInterfaceId),
                                       &pool) == _tavmo_vi::V_S_OK &&
        pool) {
        m_pPool = static_cast<IVHttpClientPoolInterface*>(pool);
        m_pClient = m_pPool->GetHttpClient();
    }
}

CZVIDDataVMP::~CZVIDDataVMP() {
    if (m_pClient) {
        m_pClient->DetachHttpEventObserver(this);
        if (m_pPool) m_pPool->ReleaseHttpClient(m_pClient);
        m_pClient = nullptr;
    }
    if (m_pPool) m_pPool->Release();
    m_pPool = nullptr;
    Release();
    m_buffer.Release();
}

int CZVIDDataVMP::Init(CVString const& path, CZVDEDataCfg* cfg) {
    if (path.IsEmpty() || !cfg) return 0;
    m_strFolder = path + "traffic/";
    m_pCfg = cfg;
    if (!CVFile::IsDirectoryExist(m_strFolder)) CVFile::CreateDirectory(m_strFolder);
    {
        CVMutexLock lk(m_driverMutex);
        if (!m_driver.Init(m_strFolder, cfg)) return 0;
    }
    if (m_pClient) {
        m_pClient->SetKeepAlive(1);
        m_pClient->AttachHttpEventObserver(this);
        m_pClient->SetRequestType(kRequestType);
        m_pClient->SetTimeOut(kTimeOutMs);
        // One ranged request for the rest of the file, its body handed on
        // piece by piece as it arrives.
        m_pClient->SetSupportRange(1, kRangeBytes);
        m_pClient->SetNeedReceivedMSG(1);
        m_pClient->m_bRangeInUrl = 0;
        m_pClient->SetMaxReadFailedCnt(1);
        m_pClient->SetMaxReadFailedTime(0);
    }
    CVMutexLock lk(m_requestMutex);
    m_nCity = 0;
    m_current.Release();
    return 1;
}

void CZVIDDataVMP::Release() {
    CVMutexLock lk(m_requestMutex);
    m_strFolder.Empty();
    m_queue.Release();
}

int CZVIDDataVMP::OnCommand(int, void*, void**) { return 0; }

CVString CZVIDDataVMP::FilePath(int city, char const* ext) const {
    CVString name;
    name.Format("%d.dat", city);
    return m_strFolder + name + ext;
}

// ---------------------------------------------------------------- queries

int CZVIDDataVMP::GetKey(CVString& key, char*& data, int& length) {
    CVMutexLock driver(m_driverMutex);
    CVMutexLock cfg(m_cfgMutex);
    return m_driver.GetKey(key, data, length);
}

int CZVIDDataVMP::GetOfflineFileFlag(int city) {
    if (!m_pCfg) return 0;
    CVMutexLock lk(m_cfgMutex);
    return lk.IsLocked() ? m_pCfg->m_trafficCfg.GetOfflineFileFlag(city) : 0;
}

// ---------------------------------------------------------------- missions

int CZVIDDataVMP::OnWifcityAddRcd(int city) {
    m_bEnabled = 1;
    if (!m_pCfg) return 0;
    int its = 0;
    {
        CZVDCDirectory& dir = m_pCfg->m_directory;
        dir.Lock();
        CZVDCDirectoryRecord* r = dir.GetAt(city);
        its = r ? r->m_nIts : 0;
        dir.Unlock();
    }
    if (!(its & 1)) return 0;
    m_nCurrentCity.store(city);
    StartDownload(city);
    StartDownload(0);
    return 1;
}

int CZVIDDataVMP::OnStartDownLoad(int city) {
    m_bEnabled = 1;
    return StartDownload(city);
}

int CZVIDDataVMP::StartDownload(int city) {
    if (city == 0) return Request();
    if (city < 0 || m_strFolder.IsEmpty()) return 0;
    CZVDBMission m;
    m.m_nType = eZVDBMTOfflineData;
    m.m_strName = CityText(city);
    CZVDBUrl url;
    if (!url.GetItsOfflineCity(m.m_strUrl, m.m_strName)) return 0;
    // One mission a city (URLs differ by their time parameter).
    int const queued = m_queue.RemoveAt(m.m_strName, eZVDBMTOfflineData);
    return m_queue.AddTail(m) && !queued ? 1 : 0;
}

int CZVIDDataVMP::OnStopDownload() {
    m_bEnabled = 0;
    return StopDownload();
}

int CZVIDDataVMP::StopDownload() {
    if (!m_pClient) return 1;
    // Cancel waits for an event in progress: no lock of ours is held.
    m_pClient->CancelRequest();
    CVMutexLock lk(m_requestMutex);
    m_header.Clear();
    return 1;
}

bool CZVIDDataVMP::PeekHead(CZVDBMission& out) {
    // Never taken out and put back: a reader between the two would see an empty queue.
    return m_queue.PeekHead(out) != 0;
}

bool CZVIDDataVMP::CountFailure(CVString& dropped) {
    if (++m_nFailures <= kMaxRetries) return false;
    m_nFailures = 0;
    dropped = m_current.m_strName;
    m_queue.RemoveAt(m_current.m_strName, eZVDBMTOfflineData);
    m_current.Release();
    m_nCity = 0;
    return true;
}

void CZVIDDataVMP::LogDropped(CVString const& name) {
    if (name.IsEmpty()) return;
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "CZVIDDataVMP dropped city %s after %d tries",
                      _tavmo_vi::VUtf8(name).c_str(), kMaxRetries + 1);
}

// ---------------------------------------------------------------- files

int CZVIDDataVMP::RemoveOfflineFile(int city) {
    CVString const path = FilePath(city, "_svc");
    return CVFile::IsFileExist(path) ? (CVFile::Remove(path) ? 1 : 0) : 1;
}

int CZVIDDataVMP::RemoveTempFile(int city) {
    CVString const path = FilePath(city, "_seg");
    return CVFile::IsFileExist(path) ? (CVFile::Remove(path) ? 1 : 0) : 1;
}

void CZVIDDataVMP::Forget(int city) {
    CVMutexLock driver(m_driverMutex);
    m_driver.CloseFileByCityID(city);
    RemoveOfflineFile(city);
    RemoveTempFile(city);
    CVMutexLock cfg(m_cfgMutex);
    if (m_pCfg) m_pCfg->m_trafficCfg.RemoveAt(city);
}

int CZVIDDataVMP::CheckOfflineFileCount() {
    if (!m_pCfg) return 0;
    CVMutexLock driver(m_driverMutex);
    CVMutexLock cfg(m_cfgMutex);
    CZVDCTrafficCfg& list = m_pCfg->m_trafficCfg;
    if (list.m_arrRecords.GetSize() <= kMaxCities) return 1;
    int const city = list.m_arrRecords[list.m_arrRecords.GetSize() - 1].m_nId;
    m_driver.CloseFileByCityID(city);
    int const whole = RemoveOfflineFile(city);
    int const part = RemoveTempFile(city);
    if (whole && part) list.RemoveAt(city);
    return 1;
}

int CZVIDDataVMP::CleanOfflineFile() {
    if (!m_pCfg) return 0;
    CVMutexLock lk(m_cfgMutex);
    CZVDCTrafficCfg& list = m_pCfg->m_trafficCfg;
    for (int i = 0; i < list.m_arrRecords.GetSize(); ++i) {
        RemoveOfflineFile(list.m_arrRecords[i].m_nId);
        RemoveTempFile(list.m_arrRecords[i].m_nId);
    }
    list.RemoveAll();
    return 1;
}

void CZVIDDataVMP::OnCleanOfflineData() {
    if (m_pClient) m_pClient->CancelRequest();
    {
        CVMutexLock lk(m_requestMutex);
        m_header.Clear();
    }
    CVMutexLock driver(m_driverMutex);
    m_driver.Release();
    CleanOfflineFile();
}

int CZVIDDataVMP::checkFileMD5(int city) {
    CVFile f;
    if (m_strFolder.IsEmpty() || !f.Open(FilePath(city, "_svc"), CVFile::modeRead | CVFile::modeBinary)) return 0;
    unsigned char head[kHeaderBytes];
    if (f.ReadAt(head, sizeof(head), 0) != sizeof(head)) return 0;
    char expected[ZVITOfflineHeader::kMd5 + 1] = {};
    for (int i = 0; i < ZVITOfflineHeader::kMd5; ++i) {
        char c = static_cast<char>(head[120 + i]);
        expected[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    long long const len = f.GetLength();
    if (len <= kHeaderBytes) return 0;
    bool const sampled = len > kWholeLimit;
    unsigned const bytes = sampled ? 3u * kSample : static_cast<unsigned>(len - kHeaderBytes);
    auto* part = static_cast<unsigned char*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    if (!part) return 0;
    bool read = true;
    if (sampled) {
        long long const at[3] = {kHeaderBytes, kHeaderBytes + (len - kHeaderBytes) / 3, len - kSample};
        for (int i = 0; i < 3 && read; ++i) read = f.ReadAt(part + i * kSample, kSample, at[i]) == kSample;
    } else {
        read = f.ReadAt(part, bytes, kHeaderBytes) == bytes;
    }
    f.Close();
    unsigned char digest[33] = {};
    if (read) {
        _tavmo_vi::MD5 md5;
        md5.MD5Check(digest, part, bytes);
    }
    CVMem::Deallocate(part);
    return read && std::strlen(reinterpret_cast<char*>(digest)) == 32 &&
                   std::memcmp(digest, expected, ZVITOfflineHeader::kMd5) == 0
               ? 1
               : 0;
}

// ---------------------------------------------------------------- versions

void CZVIDDataVMP::UpdateVersion(CVMapULongToULong& versions) {
    {
        CVMutexLock lk(m_requestMutex);
        if (m_pClient && m_pClient->IsBusy()) return;
    }
    int again = 0;
    {
        CVMutexLock driver(m_driverMutex);
        m_driver.Release();
        again = HandleGeoVersionLow(versions, m_nCurrentCity.load());
    }
    int const current = m_nCurrentCity.load();
    if (again == 1 && current != -1) StartDownload(current);
}

int CZVIDDataVMP::HandleGeoVersionLow(CVMapULongToULong& versions, int city) {
    if (!m_pCfg) return 0;
    CVMutexLock driver(m_driverMutex);
    CVMutexLock lk(m_cfgMutex);
    CVArray<CZVDCTrafficRecord> records;
    records.Copy(m_pCfg->m_trafficCfg.m_arrRecords);
    int result = 0;
    for (int i = 0; i < records.GetSize(); ++i) {
        int const id = records[i].m_nId;
        unsigned long version = 0;
        if (versions.Lookup(static_cast<unsigned long>(static_cast<unsigned>(id)), version)) {
            if (version != static_cast<unsigned long>(static_cast<unsigned>(records[i].m_nGv))) {
                Forget(id);
                if (id == city) result = 1;
            }
        } else if (id == city) {
            result = 1;
        }
    }
    return result;
}

// ---------------------------------------------------------------- transfer

int CZVIDDataVMP::Request() {
    if (!m_pClient) return 0;
    // A Java call: made before any lock of ours.
    bool const wifi = _tavmo_vi::vi_map::CVUtilsNetwork::IsWifiConnected() != 0;
    CVString url;
    int city = 0;
    {
        CVMutexLock lk(m_requestMutex);
        if (!lk.IsLocked() || m_strFolder.IsEmpty()) return 0;
        if (m_bSending) {
            m_bAskAfterSend = 1;
            return 0;
        }
        if (m_pClient->IsBusy()) return 0;
        CZVDBMission head;
        if (!wifi || !PeekHead(head) || !head.IsValid()) {
            m_buffer.Release();
            return 0;
        }
        if (!(head.m_strName == m_current.m_strName)) m_nFailures = 0;
        m_current = head;
        m_nCity = _wtoi(m_current.m_strName.GetBuffer(0));
        m_pClient->ClearRequestHeader();
        m_header.Clear();
        m_pClient->SetUseGzip(0);
        m_current.m_nReceived = 0;
        m_current.Refresh(m_strFolder, kOfflineDataDat);
        uint32_t stored = m_current.m_nReceived;
        CVString code;
        {
            CVMutexLock cfg(m_cfgMutex);
            if (m_pCfg) code = m_pCfg->m_trafficCfg.GetDownloadMD5(m_nCity);
        }
        // A partial file resumes only past its header and with its code.
        if (stored > 0 && (code.GetLength() != ZVITOfflineHeader::kMd5 || stored <= kHeaderBytes)) {
            Forget(m_nCity);
            m_current.RmCache(m_strFolder, kOfflineDataDat);
            stored = 0;
        }
        if (stored == 0) code.Empty();
        m_bHeaderOnDisk = stored > 0 ? 1 : 0;
        m_nRequestFrom = stored;
        m_strRequestCode = code;
        m_bReplyChecked = 0;
        m_bRefused = 0;
        m_bEnded = 0;
        CVString name("Range"), value;
        value.Format("bytes=%d-", static_cast<int>(stored));
        m_pClient->AddRequestHeader(name, value);
        if (!code.IsEmpty()) {
            CVString check("CheckCode");
            m_pClient->AddRequestHeader(check, code);
        }
        m_buffer.Release();
        m_buffer.Init(1024);
        if (!m_bEnabled) return 0;
        url = m_current.m_strUrl;
        city = m_nCity;
        m_bSending = 1;
    }
    int const sent = m_pClient->RequestGet(url, static_cast<unsigned>(city), 1, 1);
    bool again;
    {
        CVMutexLock lk(m_requestMutex);
        m_bSending = 0;
        again = m_bAskAfterSend != 0;
        m_bAskAfterSend = 0;
    }
    // Its reply may have ended on the client's thread before RequestGet
    // returned; the next request that asked meanwhile goes out now.
    if (again) Request();
    if (!sent) return 0;
    _tavmo_vi::__LogMonitorBegin(_tavmo_vi::LOG_MONITOR_TRAFFICVMP, _tavmo_vi::MONITOR_TYPE_SPAN,
                                 V_GetTimeMilliSecsLL(), 1, static_cast<unsigned long>(city));
    return 1;
}

bool CZVIDDataVMP::ReplyAccepted() {
    if (m_bReplyChecked) return true;
    int const status = m_pClient->GetResStatus();
    CVString name("Content-Range"), value;
    long long const start = m_pClient->GetResHeader(name, value) ? RangeStart(value) : -1;
    bool ok = m_nRequestFrom == 0 ? status == 200 || (status == 206 && start == 0)
                                  : status == 206 && start == static_cast<long long>(m_nRequestFrom);
    if (ok && !m_strRequestCode.IsEmpty()) {
        CVString check("CheckCode"), code;
        // Another code: the service's file changed, the partial one is stale.
        if (m_pClient->GetResHeader(check, code) && !code.IsEmpty() && code.CompareNoCase(m_strRequestCode) != 0) {
            Forget(m_nCity);
            ok = false;
        }
    }
    m_bReplyChecked = ok ? 1 : 0;
    return ok;
}

void CZVIDDataVMP::Refuse() {
    m_bRefused = 1;
    m_header.Clear();
    m_buffer.Release();
}

int CZVIDDataVMP::ParseFileHeader(int) {
    if (m_bHeaderOnDisk || m_header.levelCount != 0 || m_buffer.GetUsed() < static_cast<unsigned>(kHeaderBytes) ||
        !m_buffer.GetData())
        return 0;
    m_header.Parse(static_cast<unsigned char const*>(m_buffer.GetData()));
    AddRecordToConfig();
    return 1;
}

int CZVIDDataVMP::AddRecordToConfig() {
    if (!m_pCfg) return 0;
    CZVDCTrafficRecord r;
    r.m_nId = m_nCity;
    char name[ZVITOfflineHeader::kName + 1] = {};
    std::memcpy(name, m_header.name, ZVITOfflineHeader::kName);
    r.m_strName = CVString(name);
    r.m_rcBound.left = m_header.left;
    r.m_rcBound.top = m_header.top;
    r.m_rcBound.right = m_header.right;
    r.m_rcBound.bottom = m_header.bottom;
    r.m_nFlag = 0;
    r.m_nFv = m_header.formatVersion;
    r.m_nGv = m_header.geoVersion;
    if (m_pClient) m_pClient->GetCheckCode(r.m_strMd5);
    CVMutexLock lk(m_cfgMutex);
    m_pCfg->m_trafficCfg.Add(r);
    return 1;
}

int CZVIDDataVMP::RstProc(unsigned event, void* data, int length, unsigned requestId) {
    CVString dropped;
    int result = 0;
    {
        CVMutexLock lk(m_requestMutex);
        if (!lk.IsLocked()) return -1;
        if (static_cast<int>(requestId) != m_nCity || !m_current.IsValid() || !m_pClient) return -1;
        bool const finish = event == _tavmo_vi::vi_map::HTTP_EVENT_COMPLETE;
        if (m_bEnded) return -1;
        if (finish) m_bEnded = 1;
        if (m_bRefused || !ReplyAccepted()) {
            Refuse();
            result = -1;
        } else {
            // Only the header is kept in memory; the file gets every byte.
            unsigned const used = m_buffer.GetUsed();
            if (length > 0 && used < static_cast<unsigned>(kHeaderBytes) && !m_bHeaderOnDisk) {
                unsigned const take = std::min(static_cast<unsigned>(length), kHeaderBytes - used);
                void* room = m_buffer.GetBytes(take, 1024);
                if (!room) return -1;
                std::memcpy(room, data, take);
                m_buffer.AddUsed(take);
            }
            ParseFileHeader(m_nCity);
            CheckOfflineFileCount();
            if (finish) {
                CVMutexLock driver(m_driverMutex);
                m_driver.CloseFileByCityID(m_nCity);
            }
            if (!m_current.Recevied(m_strFolder, length > 0 ? static_cast<char*>(data) : nullptr, length,
                                    finish ? 1 : 0, kOfflineDataDat)) {
                Refuse();
                result = -1;
            } else if (finish) {
                m_header.Clear();
                m_buffer.Release();
                if (checkFileMD5(m_nCity) != 1) {
                    Forget(m_nCity);
                    CountFailure(dropped);
                    result = -1;
                } else {
                    {
                        CVMutexLock cfg(m_cfgMutex);
                        CVString empty;
                        m_pCfg->m_trafficCfg.UpdateFlag(1, m_nCity, 0);
                        m_pCfg->m_trafficCfg.UpdateMD5(empty, m_nCity, 1);
                    }
                    m_queue.RemoveAt(m_current.m_strName, eZVDBMTOfflineData);
                    m_current.Release();
                    m_nFailures = 0;
                    m_nCity = 0;
                    AddInterCityMission();
                }
            }
        }
        // A refused transfer counts once, when it ends.
        if (m_bRefused && finish) {
            m_bRefused = 0;
            CountFailure(dropped);
        }
    }
    LogDropped(dropped);
    return result;
}

int CZVIDDataVMP::Update(void* client, unsigned int event, void* data, unsigned int length,
                         _tavmo_vi::vi_map::tag_MessageExtParam const& ext) {
    if (ext.requestType != kRequestType || client != m_pClient || !m_pClient) return 0;
    int const bounded = length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(length);
    if (event == _tavmo_vi::vi_map::HTTP_EVENT_DATA) {
        RstProc(event, data, bounded, ext.requestId);
        return 1;
    }
    if (event == _tavmo_vi::vi_map::HTTP_EVENT_COMPLETE) {
        RstProc(event, data, bounded, ext.requestId);
        MonitorEnd(event, m_pClient->GetHttpLog().GetInt(CVString("repeatcnt")), ext.requestId);
        Request();
        return 1;
    }
    if (!IsFailureEnd(event)) return 1;
    MonitorEnd(event, m_pClient->GetHttpLog().GetInt(CVString("repeatcnt")), ext.requestId);
    CVString dropped;
    {
        CVMutexLock lk(m_requestMutex);
        if (!lk.IsLocked()) return -1;
        if (static_cast<int>(ext.requestId) != m_nCity || !m_current.IsValid()) return 1;
        if (event == 1004 || event == 1006 || event == 1009) m_header.Clear();
        m_buffer.Release();
        m_bRefused = 0;
        // One failure per request (1009 follows 1006).
        if (!m_bEnded) CountFailure(dropped);
        m_bEnded = 1;
    }
    LogDropped(dropped);
    Request();
    return 1;
}

}  // namespace _tavmo_framework
