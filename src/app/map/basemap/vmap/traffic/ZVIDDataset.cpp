#include "app/map/basemap/vmap/traffic/ZVIDDataset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/base/location/CloudControl.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vectordata/ZVDBGeoObjFactory.h"
#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/basemap/vmap/traffic/ZVITMonitor.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

using _tavmo_vi::CVMonitor;
using _tavmo_vi::VDelete;
using _tavmo_vi::VNew;

namespace {

constexpr unsigned kEventData = 1002;
constexpr unsigned kEventDone = 1003;

void EngineLog(char const* format, int value) {
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", format, value);
}

bool Contains(std::vector<CZVDBID> const& list, CZVDBID const& id, bool (*same)(CZVDBID const&, CZVDBID const&)) {
    return std::any_of(list.begin(), list.end(), [&](CZVDBID const& x) { return same(x, id); });
}

// Cities of query type 16 covering the id's rectangle whose flag has bit.
std::vector<int> CitiesWith(CZVDEDataCfg* cfg, CZVDBID const& id, int bit) {
    std::vector<int> out;
    if (!cfg) return out;
    CVRect rect = id.m_rcBound;
    CVArray<CZVDCDirectoryRecord*> records;
    if (!cfg->lockIDRCfg()) return out;
    if (cfg->m_directory.Query(ZVDE_QUERY_ITS, static_cast<unsigned short>(id.m_cViewLevel), &rect, records)) {
        for (int i = 0; i < records.GetSize(); ++i)
            if (records[i] && (records[i]->m_nIts & bit)) out.push_back(records[i]->m_nId);
    }
    cfg->unlockIDRCfg();
    return out;
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

CZVIDDataset::CZVIDDataset() {
    m_lock.Create(nullptr, 1);
    CVComServer::ComRegist(CVString(kHttpClientPoolClassId), &IVHttpClientPoolFactory::CreateInstance);
    void* pool = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kHttpClientPoolClassId), CVString(kHttpClientPoolInterfaceId),
                                       &pool) == _tavmo_vi::V_S_OK &&
        pool) {
        m_pPool = static_cast<IVHttpClientPoolInterface*>(pool);
        m_pClient = m_pPool->GetHttpClient();
    }
    // The cloud-control component refuses creation: no "cctc" observer.
    CVComServer::ComRegist(CVString(kCloudControlClassId), &IVCloudControlFactory::CreateInstance);
    void* cloud = nullptr;
    CVComServer::ComCreateInstance(CVString(kCloudControlClassId), CVString(kCloudControlInterfaceId), &cloud);
}

CZVIDDataset::~CZVIDDataset() {
    if (m_pClient) {
        // Waits for an event being delivered: nothing of this object runs after.
        m_pClient->DetachHttpEventObserver(this);
        m_pClient->CancelRequest();
        if (m_pPool) m_pPool->ReleaseHttpClient(m_pClient);
        m_pClient = nullptr;
    }
    if (m_pPool) m_pPool->Release();
    m_pPool = nullptr;
    Release();
    FreeLabels();
}

int CZVIDDataset::Init(CVString const& root, CVString const& vmpDir, CVString const& tmpDir, CVString const& name,
                       CZVDEDataCfg* cfg, _tavmo_vi::CZVDBBuffer* buffer, int labelCache, int tileCache,
                       int memSlots, int fileEntries, int fileBytes) {
    if (root.IsEmpty() || vmpDir.IsEmpty() || tmpDir.IsEmpty() || !cfg || !buffer || labelCache < 0 ||
        tileCache < 0)
        return 0;
    Release();
    m_pCfg = cfg;
    m_pBuffer = buffer;
    bool ok = m_labelCache.Init(labelCache) && m_tileCache.Init(tileCache);
    ok = ok && m_evt.Init(vmpDir, cfg, buffer, labelCache, &m_tileCache);
    ok = ok && m_tmp.Init(tmpDir, name, cfg, buffer, &m_tileCache, memSlots, fileEntries, fileBytes);
    ok = ok && m_vmp.Init(vmpDir, cfg);
    if (!ok) {
        Release();
        return 0;
    }
    if (!m_tmp.AttachDataVMP(&m_vmp)) return 0;
    if (m_pClient) {
        m_pClient->SetKeepAlive(1);
        m_pClient->SetRequestType(kRequestType);
        m_pClient->SetTimeOut(kTimeOutMs);
        m_pClient->AttachHttpEventObserver(this);
        m_pClient->SetUseGzip(0);
    }
    ULock lk(m_lock);
    m_nRequestId = 0;
    m_current = CZVDBMission();
    return 1;
}

void CZVIDDataset::Release() {
    ULock lk(m_lock);
    m_pCfg = nullptr;
    m_pBuffer = nullptr;
    m_evt.Release();
    m_tmp.Release();
    m_tileCache.Release();  // locks itself
    m_labelCache.Release();
    m_requested.RemoveAll();
}

int CZVIDDataset::PendingCount() {
    ULock lk(m_lock);
    return static_cast<int>(m_pending.size());
}

bool CZVIDDataset::SameTile(CZVDBID const& a, CZVDBID const& b) { return a.IsEMapRID(&b) && a.IsEITSRID(&b); }

void CZVIDDataset::Cancel() {
    if (m_pClient) m_pClient->CancelRequest();
}

// ---------------------------------------------------------------- requests

int CZVIDDataset::Request(std::shared_ptr<CZVDBReqContext> const& ctx, CZVDBID** ids, int count) {
    if (!ids || count < 1) return 0;
    std::vector<CZVDBID> added, dropped;
    if (ctx) ctx->GetDiff(ids, count, added, dropped, &SameTile);
    if (ctx && added.empty() && dropped.empty()) {
        ULock lk(m_lock);
        if (m_pending.empty() && !IsBusy()) ctx->SetLastRequest(nullptr, 0);
        return 1;
    }
    bool cancel = false;
    {
        ULock lk(m_lock);
        if (!lk.IsLocked()) return 0;
        std::vector<std::shared_ptr<CZVDBReqContext>> live;
        bool mine = false;
        for (auto it = m_contexts.begin(); it != m_contexts.end();) {
            if (auto p = it->lock()) {
                mine = mine || p == ctx;
                live.push_back(p);
                ++it;
            } else {
                it = m_contexts.erase(it);
            }
        }
        if (ctx && !mine) m_contexts.push_back(ctx);
        for (auto const& other : live) {
            if (other == ctx) continue;
            dropped.erase(std::remove_if(dropped.begin(), dropped.end(),
                                         [&](CZVDBID const& d) { return other->IsRequired(d, &SameTile); }),
                          dropped.end());
        }
        if (!dropped.empty()) {
            m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                           [&](CZVDBID const& p) { return Contains(dropped, p, &SameTile); }),
                            m_pending.end());
        }
        CZVIDBinaryPackage& pkg = m_tmp.GetPackage();
        for (int i = 0; i < count; ++i) {
            if (!ids[i] || pkg.IsHaveSendedData(ids[i]) || Contains(m_pending, *ids[i], &SameTile)) continue;
            m_pending.push_back(*ids[i]);
        }
        if (IsBusy() && !dropped.empty()) {
            int inFlight = 0, gone = 0;
            if (pkg.m_nReqCount > 0 && pkg.m_nReqCount == pkg.GetSize()) inFlight = pkg.GetSize();
            for (int i = 0; i < inFlight; ++i) gone += Contains(dropped, pkg[i], &SameTile) ? 1 : 0;
            if (inFlight > 0 && gone > inFlight / 2) {
                cancel = true;
                for (int i = 0; i < inFlight; ++i) {
                    if (!Contains(dropped, pkg[i], &SameTile) && !Contains(m_pending, pkg[i], &SameTile))
                        m_pending.push_back(pkg[i]);
                }
                // The request is forgotten: its ids may be asked for again.
                pkg.Release();
                m_requested.RemoveAll();
                ++m_nRequestId;
            }
        }
        if (ctx) ctx->SetLastRequest(ids, count);
        if (!cancel) AdaptedEnqueueRequest();
    }
    if (cancel) {
        // Cancelling waits for a running event, which takes the dataset lock.
        Cancel();
        AdaptedEnqueueRequest();
    }
    return 1;
}

int CZVIDDataset::AdaptedEnqueueRequest() {
    {
        ULock lk(m_lock);
        if (!lk.IsLocked() || m_pending.empty() || !m_pClient || IsBusy()) return 0;
        int const take = std::min<int>(kMaxIds, static_cast<int>(m_pending.size()));
        std::vector<CZVDBID*> taken;
        for (int i = 0; i < take; ++i) taken.push_back(&m_pending[static_cast<size_t>(i)]);
        CZVDBMission mission;
        CVArray<CZVDBID> ids;
        int const built = (m_nWeek || m_nHour || m_nMinute)
                              ? m_tmp.GetPreMission(taken.data(), take, m_nWeek, m_nHour, m_nMinute, ids, mission)
                              : m_tmp.GetMission(taken.data(), take, ids, mission);
        if (!built) return 0;
        if (g_bItsSwitchToShow.load() && ids.GetSize() > 0) {
            std::vector<int> const cities = CitiesWith(m_pCfg, ids[0], 1);
            if (!cities.empty()) {
                CVString stat;
                stat.Format("&stat=%d&c=%d", 1, cities.front());
                mission.m_strUrl += stat;
                g_bItsSwitchToShow.store(0);
            }
        }
        m_requested.RemoveAll();
        for (int i = 0; i < ids.GetSize(); ++i) m_requested.Add(ids[i]);
        m_queue.Release();
        // Queued unless every id it carries is in flight already.
        bool allInFlight = IsBusy() && ids.GetSize() > 0;
        for (int i = 0; allInFlight && i < ids.GetSize(); ++i)
            allInFlight = m_tmp.GetPackage().IsHaveSendedData(&ids[i]) != 0;
        if (!allInFlight) m_queue.AddHead(mission);
        m_pending.erase(m_pending.begin(), m_pending.begin() + take);
    }
    Request();
    return 1;
}

int CZVIDDataset::Request() {
    CVString url;
    unsigned id = 0;
    {
        ULock lk(m_lock);
        if (!lk.IsLocked()) return 0;
        if (!m_pClient) return 0;  // nothing can be sent
        if (IsBusy()) return 0;
        CZVDBMission mission;
        if (!m_queue.GetHead(mission) || !mission.IsValid()) return 0;
        m_nRepeat = 1;
        id = ++m_nRequestId;
        if (mission.m_nType == CZVIDDataTMP::kMissionType) {
            CZVIDBinaryPackage& pkg = m_tmp.GetPackage();
            pkg.Release();
            for (int i = 0; i < m_requested.GetSize(); ++i) pkg.Add(m_requested[i]);
            pkg.m_nReqCount = m_requested.GetSize();
        }
        m_current = mission;
        m_pClient->SetUseGzip(mission.m_nType == CZVIDDataEVT::kMissionType ? 1 : 0);
        m_receive.clear();
        m_receive.reserve(kBufferStep);
        url = mission.m_strUrl;
    }
    Cancel();
    return m_pClient->RequestGet(url, id, 1, 1) ? 1 : 0;
}

int CZVIDDataset::Update(void* client, unsigned int event, void* data, unsigned int length,
                         _tavmo_vi::vi_map::tag_MessageExtParam const& ext) {
    if (ext.requestType != kRequestType || client != m_pClient) return 0;
    int const bounded = length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(length);
    switch (event) {
        case kEventData:
            m_nErrorCode = RstProc(event, data, bounded, ext.requestId, 1);
            break;
        case kEventDone: {
            // The last bytes come with the completion; the reply is whole now.
            m_nErrorCode = RstProc(event, data, bounded, ext.requestId, 1);
            if (m_nErrorCode == kDone) {
                // With no tile to ask for, a queued events mission goes out.
                if (!AdaptedEnqueueRequest()) Request();
            } else {
                EngineLog("trafic data error=%d", m_nErrorCode);
                if (m_nErrorCode == kShort) {
                    Resumed();
                } else if (m_nErrorCode == kBadDigest || m_nErrorCode == kRejected) {
                    Repeated();
                }
            }
            ++m_nCompleted;
            break;
        }
        case 1004:
        case 1005:
        case 1006:
        case 1011:
            Repeated();
            EngineLog("msg error=%d", static_cast<int>(event));
            break;
        case 1009:
            Cancel();
            Repeated();
            EngineLog("msg error=%d", 1009);
            break;
        default:
            break;
    }
    return 1;
}

int CZVIDDataset::RstProc(unsigned event, void* data, int length, unsigned requestId, int parseEvents) {
    ULock lk(m_lock);
    if (!lk.IsLocked()) return kIgnored;
    if (requestId != m_nRequestId) {
        m_receive.clear();
        return kIgnored;
    }
    if (data && length > 0) {
        if (m_receive.size() + static_cast<size_t>(length) > static_cast<size_t>(kMaxBody)) {
            m_receive.clear();
            return kIgnored;
        }
        m_receive.append(static_cast<char const*>(data), static_cast<size_t>(length));
    }
    if (event != kEventDone) return kDone;
    // Processed once: a late repeat of the completion finds nothing.
    std::string body;
    body.swap(m_receive);
    ++m_nRequestId;
    if (m_current.m_nType == CZVIDDataTMP::kMissionType) {
        CVString code;
        if (m_pClient) m_pClient->GetCheckCode(code);
        if (!code.IsEmpty()) {
            unsigned char digest[33] = {};
            if (!body.empty()) {
                _tavmo_vi::MD5().MD5Check(digest, reinterpret_cast<unsigned char const*>(body.data()),
                                          static_cast<unsigned>(body.size()));
            }
            if (std::strlen(reinterpret_cast<char*>(digest)) != 32) return kBadDigest;
            if (code != CVString(reinterpret_cast<char*>(digest))) {
                CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "%s", "traffic md5 check failed");
                return kBadDigest;
            }
        }
        int unused = 0;
        int const filed = m_tmp.RstParse(body.empty() ? nullptr : &body[0], static_cast<int>(body.size()), unused);
        if (filed < 0) return kRejected;
        if (filed > 0) m_bDataChanged.store(1);
        CZVIDBinaryPackage const& pkg = m_tmp.GetPackage();
        return pkg.m_nProcessed == pkg.m_nUnitCount && pkg.m_nProcessed < pkg.m_nReqCount ? kShort : kDone;
    }
    if (m_current.m_nType == CZVIDDataEVT::kMissionType && parseEvents && !body.empty()) {
        int err = 0;
        m_evt.RstParse(m_current.m_strName, body.data(), static_cast<int>(body.size()), err);
    }
    return kDone;
}

int CZVIDDataset::Repeated() {
    CVString url;
    unsigned id = 0;
    {
        ULock lk(m_lock);
        if (!lk.IsLocked() || !m_pClient || IsBusy()) return 0;
        if (!m_current.IsValid() || m_nRepeat <= 0) return 0;
        --m_nRepeat;
        m_receive.clear();
        id = ++m_nRequestId;
        url = m_current.m_strUrl;
        CZVIDBinaryPackage& pkg = m_tmp.GetPackage();
        if (m_current.m_nType == CZVIDDataTMP::kMissionType) {
            pkg.m_nProcessed = 0;
            pkg.m_nUnitCount = 0;
        }
    }
    Cancel();
    return m_pClient->RequestGet(url, id, 1, 1) ? 1 : 0;
}

int CZVIDDataset::Resumed() {
    {
        ULock lk(m_lock);
        if (!lk.IsLocked()) return 0;
        CZVIDBinaryPackage& pkg = m_tmp.GetPackage();
        int const e = pkg.m_nReqCount, p = pkg.m_nProcessed;
        if (!(p < e && e > 0 && e == pkg.GetSize())) return 0;
        CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "%s", "resumed traffic block don't reciver compeleted");
        // The package lists the request's ids in the order the reply answers them.
        std::vector<CZVDBID> rest;
        for (int i = p; i < e; ++i) rest.push_back(pkg[i]);
        // The answered request is over: its ids leave the package.
        pkg.Release();
        CZVDBMission mission;
        CVArray<CZVDBID> ids;
        int const n = static_cast<int>(rest.size());
        int const built =
            (m_nWeek || m_nHour || m_nMinute)
                ? m_tmp.GetResumedPreMission(rest.data(), n, m_nWeek, m_nHour, m_nMinute, ids, mission)
                : m_tmp.GetResumedMission(rest.data(), n, ids, mission);
        if (!built || ids.GetSize() == 0) return 0;
        m_requested.RemoveAll();
        for (int i = 0; i < ids.GetSize(); ++i) m_requested.Add(ids[i]);
        m_queue.AddHead(mission);
    }
    Request();
    return 1;
}

// ---------------------------------------------------------------- cloud, time, commands

int CZVIDDataset::CloudUpdate(CVString& message, int& handled) {
    CVBundle bundle;
    if (!bundle.InitWithString(message)) return 1;
    CVString const* type = bundle.GetString(CVString("type"));
    if (!type || *type != CVString("cctc")) return 0;
    handled = 1;
    if (bundle.GetType(CVString("content")) != CVBundle::kBundleArray) {
        ++LogMonitorIts::mStateParseErrorTime;
        LogMonitorIts::log_its();
        return 0;
    }
    CVArray<CVBundle> const* content = bundle.GetBundleArray(CVString("content"));
    if (!content) return 0;
    if (content->GetSize() == 0) {
        LogMonitorIts::log_its();
        return 1;
    }
    bool changed = false;
    for (int i = 0; i < content->GetSize(); ++i) {
        CVBundle const& e = (*content)[i];
        if (e.GetType(CVString("cid")) == CVBundle::kNumber && e.GetType(CVString("upts")) == CVBundle::kNumber) {
            changed = m_cityMap.UpdateCity2TimeStamp(static_cast<uint32_t>(e.GetInt(CVString("cid"))),
                                                     static_cast<uint32_t>(e.GetInt(CVString("upts")))) ||
                      changed;
        } else {
            ++LogMonitorIts::mStateParseErrorTime;
            LogMonitorIts::log_its();
        }
    }
    LogMonitorIts::log_its();
    if (changed) {
        m_bDataChanged.store(1);
        _tavmo_vi::vi_map::CVMsg::PostMessage(kMsgData, kMsgCode, 0, nullptr);
    }
    return 1;
}

void CZVIDDataset::SetTime(int week, int hour, int minute) {
    {
        ULock lk(m_lock);
        if (week == m_nWeek && hour == m_nHour && minute == m_nMinute) return;
        m_requested.RemoveAll();
        m_tmp.GetPackage().Release();
        m_nWeek = week;
        m_nHour = hour;
        m_nMinute = minute;
        ++m_nRequestId;  // a reply of the old time is not filed
    }
    Cancel();
}

void CZVIDDataset::GetTime(int& week, int& hour) const {
    week = m_nWeek;
    hour = m_nHour;
}

int CZVIDDataset::OnCommand(int action, void* in, void** out) {
    switch (action) {
        case 102:
        case 213:
        case 214:
            return m_vmp.OnCommand(action, in, out);
        case 400:
        case 405:
            return m_tmp.OnCommand(action, in, out);
        case 401: {
            int const r = m_tmp.OnCommand(action, in, out);
            m_bDataChanged.store(1);
            m_vmp.OnCommand(action, in, out);
            return r;
        }
        case 406: {
            int const r = m_tmp.OnCommand(action, in, out);
            m_tileCache.Release();  // locks itself
            return r;
        }
        case 402:
        case 404: {
            CVString const empty;
            CVString const* arg = in ? static_cast<CVString const*>(in) : &empty;
            return m_evt.OnCommand(action, *arg, out);
        }
        default:
            return 0;
    }
}

void CZVIDDataset::ShrinkCache(int size) {
    m_labelCache.ShrinkSize(size);
    m_tileCache.ShrinkSize(size);
}

// ---------------------------------------------------------------- held tiles

CZVDBEntiy* CZVIDDataset::IsExisted(CZVDBID* id) {
    if (!id) return nullptr;
    uint32_t const now = V_GetTimeSecs();
    // One key text for the cache and both store reads.
    CVString const key = CZVIDCache::Key(*id);
    {
        ULock cache(m_tileCache.GetLock());
        if (CZVDBEntiy* held = m_tileCache.Query(key)) {
            CZVDBID& hid = held->GetID();
            id->m_nITSVer = hid.m_nITSVer;
            id->m_nVersion = hid.m_nVersion;
            id->m_nITDVer = hid.m_nITDVer;
            id->m_nITPeriod = hid.m_nITPeriod;
            bool fresh = now - static_cast<uint32_t>(hid.m_nITPeriod) < static_cast<uint32_t>(hid.m_nVersion);
            POSITION pos = hid.m_mapKV.GetStartPosition();
            while (fresh && pos) {
                unsigned long city = 0, version = 0;
                hid.m_mapKV.GetNextAssoc(pos, city, version);
                uint32_t newest = 0;
                fresh = !m_cityMap.IsDataExpired(static_cast<uint32_t>(city), static_cast<uint32_t>(version), newest);
            }
            if (fresh) {
                held->m_nOnlineMark = 0;
                return held;
            }
            m_tileCache.Remove(key);
        }
    }
    int flag = 0;
    CZVDBEntiy* shape = m_tmp.QueryShapeLines(id, flag, key);
    if (shape && flag == 1) {
        ULock cache(m_tileCache.GetLock());
        if (!m_tileCache.Push(shape->GetID(), key, shape)) {
            VDelete(shape);
            return nullptr;
        }
        return shape;
    }
    // The states are read in place from their decoded unit; other units
    // become a state entity.
    CZVMDPBContex ctx;
    CZVDBID decodedId;
    bool const decoded = shape && m_tmp.DecodeStates(id, key, ctx, decodedId);
    CZVDBEntiy* state = decoded ? nullptr : m_tmp.Query(id, eZVIDDataState, flag, key);
    CZVDBID* sid = decoded ? &decodedId : state ? &state->GetID() : nullptr;
    int mark = 0;
    if (sid) {
        POSITION pos = sid->m_mapKV.GetStartPosition();
        while (pos) {
            unsigned long city = 0, version = 0;
            sid->m_mapKV.GetNextAssoc(pos, city, version);
            uint32_t newest = 0;
            if (m_cityMap.IsDataExpired(static_cast<uint32_t>(city), static_cast<uint32_t>(version), newest)) {
                id->m_nITSVer = sid->m_nITSVer = static_cast<int32_t>(newest);
                mark = 1;
                break;
            }
        }
        if (state) state->m_nOnlineMark = mark;
    }
    CZVDBEntiy* merged = nullptr;
    if (decoded)
        merged = MergeDecoded(shape, ctx, decodedId, mark);
    else if (shape && state)
        merged = MergeTakingShape(shape, state);
    if (shape) VDelete(shape);
    if (state) VDelete(state);
    if (!merged) return nullptr;
    CZVDBID const& mid = merged->GetID();
    id->m_nITSVer = mid.m_nITSVer;
    id->m_nVersion = mid.m_nVersion;
    id->m_nITDVer = mid.m_nITDVer;
    id->m_nITPeriod = mid.m_nITPeriod;
    ULock cache(m_tileCache.GetLock());
    if (!m_tileCache.Push(mid, key, merged)) {
        // A cache of capacity 0: the tile is held nowhere.
        VDelete(merged);
        return nullptr;
    }
    return merged;
}

CZVDBEntiy* CZVIDDataset::QueryBacks(CZVDBID* id) {
    if (!id) return nullptr;
    ULock cache(m_tileCache.GetLock());
    CZVDBEntiy* held = m_tileCache.Query(*id);
    if (held) {
        CZVDBID const& hid = held->GetID();
        id->m_nVersion = hid.m_nVersion;
        id->m_nITSVer = hid.m_nITSVer;
        id->m_nITDVer = hid.m_nITDVer;
        id->m_nITPeriod = hid.m_nITPeriod;
    }
    return held;
}

void CZVIDDataset::FreeLabels() {
    for (CZVDBEntiy* e : m_labels) VDelete(e);
    m_labels.clear();
}

void CZVIDDataset::SubmitEvent(CZVDBMission& mission) {
    {
        ULock lk(m_lock);
        if (lk.IsLocked() && mission.m_strUrl == m_current.m_strUrl) return;
    }
    if (m_queue.IsExisted(mission.m_strUrl)) return;
    m_queue.AddTail(mission);
    Request();
}

CZVDBEntiy* CZVIDDataset::QueryLable(CZVDBID* id) {
    if (!id) return nullptr;
    std::vector<int> const cities = CitiesWith(m_pCfg, *id, 2);
    if (cities.empty()) return nullptr;
    uint32_t const now = V_GetTimeSecs();
    CZVDBGeoObjSet set;
    set.Init(static_cast<EZVDBGeoObjType>(10));
    CVRect const& r = id->m_rcBound;
    for (int city : cities) {
        CZVIDDataEVTElement element;
        if (m_evt.Query(city, element)) {
            int const interval = element.m_nInterval > 0 ? element.m_nInterval : m_evt.OnEVTIntervalGet();
            if (now - static_cast<uint32_t>(element.m_nRecvTime) >= static_cast<uint32_t>(interval)) {
                CZVDBMission mission;
                CVString time;
                time.Format("%d", element.m_nTime);
                if (m_evt.GetMission(element.m_nCityCode, time, mission)) SubmitEvent(mission);
            }
            for (auto const& label : element.m_labels) {
                if (!label) continue;
                uint32_t const x = static_cast<uint32_t>(label->m_nX), y = static_cast<uint32_t>(label->m_nY);
                if (static_cast<uint32_t>(r.left) <= x && x <= static_cast<uint32_t>(r.right) &&
                    static_cast<uint32_t>(r.bottom) <= y && y <= static_cast<uint32_t>(r.top))
                    set.Add(label);
            }
        } else {
            CZVDBMission mission;
            if (m_evt.GetMission(city, CVString(), mission)) SubmitEvent(mission);
        }
    }
    if (set.GetData().empty()) return nullptr;
    CZVDBEntiy* entity = VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
    CZVDBGeoLayer* layer = VNew<CZVDBGeoLayer>(1, __FILE__, __LINE__);
    if (!entity || !layer) {
        if (entity) VDelete(entity);
        if (layer) VDelete(layer);
        return nullptr;
    }
    layer->m_nType = 10;
    entity->SetID(*id);
    if (!layer->Add(set) || !entity->Add(layer)) {
        VDelete(layer);
        VDelete(entity);
        return nullptr;
    }
    // The label cache (capacity 0 from the facade) refuses it: the dataset keeps it.
    m_labels.push_back(entity);
    return entity;
}

// ---------------------------------------------------------------- merge

namespace {

// A line's cut shares and states (count of each).
struct Shares {
    int count = 0;
    int32_t const* ends = nullptr;
    int32_t const* states = nullptr;
};

// The states of a tile built as objects (Query's entity).
class EntityStates {
public:
    explicit EntityStates(CZVDBEntiy& e) : m_layers(e.GetData()), m_id(e.GetID()), m_nMark(e.m_nOnlineMark) {}
    CZVDBID const& Id() const { return m_id; }
    int OnlineMark() const { return m_nMark; }
    int Layers() const { return m_layers.GetSize(); }
    // Opens layer i: false when it is missing.
    bool Layer(int i) {
        m_pSets = m_layers[i] ? &m_layers[i]->GetData() : nullptr;
        return m_pSets != nullptr;
    }
    int Sets() const { return m_pSets->GetSize(); }
    // Opens set j of the layer: false when it is missing.
    bool Set(int j) {
        m_pObjs = (*m_pSets)[j] ? &(*m_pSets)[j]->GetData() : nullptr;
        return m_pObjs != nullptr;
    }
    size_t Objects() const { return m_pObjs->size(); }
    // Object k's shares: false for an object of another class.
    bool Object(size_t k, Shares& out) const {
        auto* t = dynamic_cast<CZVDBGeoTrafficLineStatus*>((*m_pObjs)[k].get());
        if (!t) return false;
        out.count = t->m_arrStatus.GetSize() == t->m_arrEndPercent.GetSize() ? t->m_arrStatus.GetSize() : 0;
        out.ends = t->m_arrEndPercent.GetData();
        out.states = t->m_arrStatus.GetData();
        return true;
    }

private:
    CVArray<CZVDBGeoLayer*>& m_layers;
    CZVDBID const& m_id;
    int m_nMark;
    CVArray<CZVDBGeoObjSet*>* m_pSets = nullptr;
    std::vector<std::shared_ptr<CZVDBGeoObj>>* m_pObjs = nullptr;
};

using _tavmo_vi::CVPbUIntArray;
CVPbUIntArray const* UInts(pb_callback_t const& slot) { return static_cast<CVPbUIntArray const*>(slot.arg); }

// The states of a tile read in place from its decoded unit (every layer of
// states); sets without objects are left out, as the object reader leaves
// them out.
class DecodedStates {
public:
    DecodedStates(CZVMDPBContex& ctx, CZVDBID const& id, int mark) : m_ctx(ctx), m_id(id), m_nMark(mark) {}
    CZVDBID const& Id() const { return m_id; }
    int OnlineMark() const { return m_nMark; }
    int Layers() const { return m_ctx.GetTrafficLayerCount(); }
    bool Layer(int i) {
        m_ctx.SetLayer(static_cast<unsigned>(i));
        m_sets.clear();
        int const n = m_ctx.GetTrafficObjSetCount();
        for (int j = 0; j < n; ++j) {
            m_ctx.SetObjSet(static_cast<unsigned>(j));
            if (m_ctx.GetTrafficObjCount() > 0) m_sets.push_back(static_cast<unsigned>(j));
        }
        return true;
    }
    int Sets() const { return static_cast<int>(m_sets.size()); }
    bool Set(int j) {
        m_ctx.SetObjSet(m_sets[static_cast<size_t>(j)]);
        m_nObjs = static_cast<size_t>(m_ctx.GetTrafficObjCount());
        return true;
    }
    size_t Objects() const { return m_nObjs; }
    bool Object(size_t k, Shares& out) const {
        m_ctx.SetObj(static_cast<unsigned>(k));
        auto const* st = m_ctx.GetTrafficRoadLineStatus();
        CVPbUIntArray const* ends = UInts(st->end_percent);
        CVPbUIntArray const* states = UInts(st->status);
        int const ne = ends ? ends->GetSize() : 0, ns = states ? states->GetSize() : 0;
        out.count = ne == ns ? ns : 0;
        // The values are the varints' low 32 bits, read as the objects read them.
        out.ends = ends ? reinterpret_cast<int32_t const*>(ends->GetData()) : nullptr;
        out.states = states ? reinterpret_cast<int32_t const*>(states->GetData()) : nullptr;
        return true;
    }

private:
    CZVMDPBContex& m_ctx;
    CZVDBID const& m_id;
    int m_nMark;
    std::vector<unsigned> m_sets;
    size_t m_nObjs = 0;
};

// A new arc of the section's points (first, then rest[0..restCount), then
// the cut point when given), or null when memory runs short.
std::shared_ptr<CZVDBGeoObj> SectionArc(_VPointF3 const& first, _VPointF3 const* rest, size_t restCount,
                                        _VPointF3 const* cut, uint8_t mask) {
    size_t const count = 1 + restCount + (cut ? 1 : 0);
    if (count > 0xFFFF) return nullptr;
    // Type 31's class, made as the object factory makes it.
    auto* arc = new CZVDBGeoBArc;
    std::shared_ptr<CZVDBGeoObj> obj = ZVDBShareGeoObj(arc);
    if (!obj) return nullptr;
    unsigned const bytes = static_cast<unsigned>(count * sizeof(_VPointF3));
    auto* data = static_cast<_VPointF3*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    if (!data) return nullptr;
    data[0] = first;
    if (restCount) std::memcpy(data + 1, rest, restCount * sizeof(_VPointF3));
    if (cut) data[count - 1] = *cut;
    arc->m_pDataF = data;
    arc->m_nLengthF = bytes;
    arc->m_nCount = static_cast<uint16_t>(count);
    arc->m_cViewMask = mask;
    arc->SetObjType(31);
    return obj;
}

// Cuts the line (held by `line`) into sections of the layer at the shares.
// The working line is `first` followed by the arc's points from `next` on:
// a cut makes the cut point the new first point, with nothing copied.
// take: the last section is the line's own object, its points moved to the
// front.
void CutLine(std::shared_ptr<CZVDBGeoObj> const& line, CZVDBGeoBArc& arc, Shares const& status, float scale,
             unsigned style, CZVDBGeoLayer& layer, int group, bool take, bool& failed) {
    int const n = status.count;
    _VPointF3* const pts = arc.m_pDataF;
    size_t const count = pts ? arc.m_nCount : 0;
    float const length = static_cast<float>(static_cast<int>(static_cast<float>(arc.m_nRoadLength) / scale));
    auto add = [&](int state, std::shared_ptr<CZVDBGeoObj> const& obj) {
        if (!obj || !layer.AddTraffic(static_cast<EZVDBGeoObjType>(31), style + static_cast<unsigned>(state), obj,
                                      group))
            failed = true;
    };
    auto emit = [&](int state, _VPointF3 const& first, size_t next, size_t end, _VPointF3 const* cut) {
        if (state == 0 || failed) return;
        add(state, SectionArc(first, pts + next, end - next, cut, arc.m_cViewMask));
    };
    auto emitTaken = [&](int state, _VPointF3 const& first, size_t next) {
        if (state == 0 || failed) return;
        size_t const rest = count - next;
        if (next > 1) std::memmove(pts + 1, pts + next, rest * sizeof(_VPointF3));
        pts[0] = first;
        arc.m_nCount = static_cast<uint16_t>(1 + rest);
        arc.m_nLengthF = static_cast<unsigned>((1 + rest) * sizeof(_VPointF3));
        arc.SetObjType(31);
        add(state, line);
    };
    if (count == 0) {
        // No points: a drawn section cannot be made.
        if (status.states[0] != 0) failed = true;
        return;
    }
    _VPointF3 first = pts[0];
    size_t next = 1;
    int m = 0;
    while (m < n - 1) {
        int const share = status.ends[m];
        float c = static_cast<float>(share * 0.01) * length;
        if (c >= length || share == 100) break;
        bool cut = false;
        _VPointF3 prev = first;
        for (size_t i = next; i < count; ++i) {
            _VPointF3 const& p = pts[i];
            double const dx = static_cast<double>(p.x - prev.x), dy = static_cast<double>(p.y - prev.y);
            float const d = static_cast<float>(std::sqrt(dx * dx + dy * dy));
            if (d <= c) {
                c -= d;
                prev = p;
                continue;
            }
            float const t = c / d;
            _VPointF3 q;
            q.x = prev.x + t * (p.x - prev.x);
            q.y = prev.y + t * (p.y - prev.y);
            q.z = prev.z + t * (p.z - prev.z);
            emit(status.states[m], first, next, i, &q);
            first = q;
            next = i;
            cut = true;
            break;
        }
        if (!cut) break;
        ++m;
    }
    if (take)
        emitTaken(status.states[m], first, next);
    else
        emit(status.states[m], first, next, count, nullptr);
}

template <class States>
CZVDBEntiy* Merge(CZVDBEntiy* shape, States& states, bool take) {
    CZVDBEntiy* merged = VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
    if (!merged) return nullptr;
    CZVDBID const& shapeId = shape->GetID();
    bool const hasId = !shapeId.m_rcBound.IsRectEmpty() || shapeId.m_cDataLevel != 0;
    int const level = hasId ? shapeId.m_cDataLevel : 18;
    float const scale = hasId ? std::pow(2.0f, static_cast<float>(18 - level)) : 1.0f;
    auto fail = [&]() -> CZVDBEntiy* {
        VDelete(merged);
        return nullptr;
    };
    if (std::fabs(scale) < 1e-6f || !std::isfinite(scale)) return fail();
    CZVDBID id = shapeId;
    CZVDBID const& sid = states.Id();
    id.m_nITDVer = sid.m_nITDVer;
    id.m_nITSVer = sid.m_nITSVer;
    id.m_nVersion = sid.m_nVersion;
    POSITION pos = sid.m_mapKV.GetStartPosition();
    while (pos) {
        unsigned long city = 0, version = 0;
        sid.m_mapKV.GetNextAssoc(pos, city, version);
        id.m_mapKV.SetAt(city, version);
    }
    merged->SetID(id);
    merged->m_nOnlineMark = states.OnlineMark();
    CVArray<CZVDBGeoLayer*>& shapes = shape->GetData();
    if (shapes.GetSize() != states.Layers()) return fail();
    int const group = level <= 12 ? 1 : 0;
    for (int i = 0; i < shapes.GetSize(); ++i) {
        if (!shapes[i] || !states.Layer(i)) return fail();
        CVArray<CZVDBGeoObjSet*>& aSets = shapes[i]->GetData();
        if (aSets.GetSize() != states.Sets()) return fail();
        CZVDBGeoLayer* layer = VNew<CZVDBGeoLayer>(1, __FILE__, __LINE__);
        if (!layer) return fail();
        layer->m_nType = 31;
        bool failed = false;
        for (int j = 0; j < aSets.GetSize() && !failed; ++j) {
            if (!aSets[j] || !states.Set(j)) continue;
            auto& arcs = aSets[j]->GetData();
            if (arcs.size() != states.Objects()) {
                failed = true;
                break;
            }
            unsigned const style = aSets[j]->GetStyle();
            for (size_t k = 0; k < arcs.size() && !failed; ++k) {
                auto* a = dynamic_cast<CZVDBGeoBArc*>(arcs[k].get());
                Shares t;
                if (!a || !states.Object(k, t)) continue;  // objects of another class are skipped
                int const n = t.count;
                if (n == 0) continue;
                if (n == 1) {
                    int const s = t.states[0];
                    if (s <= 0) continue;
                    a->SetObjType(31);
                    if (!layer->AddTraffic(static_cast<EZVDBGeoObjType>(31), style + static_cast<unsigned>(s),
                                           arcs[k], group))
                        failed = true;
                    continue;
                }
                CutLine(arcs[k], *a, t, scale, style, *layer, group, take, failed);
            }
        }
        if (failed || !merged->Add(layer)) {
            VDelete(layer);
            return fail();
        }
    }
    return merged;
}

}  // namespace

CZVDBEntiy* CZVIDDataset::MergeToEntiy(CZVDBEntiy* shape, CZVDBEntiy* state) {
    if (!shape || !state) return nullptr;
    EntityStates states(*state);
    return Merge(shape, states, false);
}

CZVDBEntiy* CZVIDDataset::MergeTakingShape(CZVDBEntiy* shape, CZVDBEntiy* state) {
    if (!shape || !state) return nullptr;
    EntityStates states(*state);
    return Merge(shape, states, true);
}

CZVDBEntiy* CZVIDDataset::MergeDecoded(CZVDBEntiy* shape, CZVMDPBContex& ctx, CZVDBID const& sid, int mark) {
    if (!shape) return nullptr;
    DecodedStates states(ctx, sid, mark);
    return Merge(shape, states, true);
}

}  // namespace _tavmo_framework
