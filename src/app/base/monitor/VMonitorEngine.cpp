#include "app/base/monitor/VMonitorEngine.h"

#include <cstring>

#include "app/base/common/VComponentInstance.h"
#include "app/map/basemap/vmap/comserver/VComServer.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using _tavmo_vi::vi_map::CVHttpClient;

namespace {

VComponentInstance<CMonitorEngine> g_monitor;

struct ActionName {
    int action;
    const char* name;
};

constexpr ActionName kActionNames[] = {
    {0, "cpu"},        {1, "mem"},          {2, "power"},       {3, "login"},         {4, "net"},
    {5, "tmlog"},      {6, "lightdetect"},  {7, "diagnose"},    {8, "naviintegral"},  {100, "mapinit"},
    {101, "mapframe"}, {102, "mapload"},    {201, "oneS"},      {202, "sugS"},        {203, "geoS"},
    {204, "areaS"},    {205, "forceS"},     {206, "rbS"},       {207, "rcS"},         {208, "rfS"},
    {209, "zqS"},      {210, "ccS"},        {211, "pdS"},       {212, "bkgS"},        {213, "bclistS"},
    {214, "bctoplistS"}, {215, "dnsonlineip"}, {216, "wplaceS"}, {217, "recommond"}, {218, "recommonds"},
    {220, "offline"},  {221, "traffic"},    {222, "trafficvmp"},
};

// The reply facts of a request's client, as the search and offline records carry them.
void AddClientFacts(CVBundle& b, unsigned long value, bool search) {
    CVHttpClient* client = reinterpret_cast<CVHttpClient*>(value);
    if (!client) return;
    b.SetInt(CVString("hsta"), client->GetResStatus());
    b.SetInt(CVString("datasta"), client->GetSocketDataStatus());
    if (!search) return;
    b.SetLong(CVString("ndn"), client->GetSocketDataSize());
    b.SetString(CVString("sign"), client->GetUrlSign());
    b.SetInt(CVString("light"), CVHttpClient::GetLightEnalbe());
    CVBundle log = client->GetHttpLog();
    if (const CVString* id = log.GetString(CVString("logid"))) b.SetString(CVString("logid"), *id);
}

}  // namespace

// ---------------------------------------------------------------- centre

CMonitorMsgCenter::CMonitorMsgCenter() = default;

CMonitorMsgCenter::~CMonitorMsgCenter() {
    std::lock_guard<std::mutex> lk(m_mutex);
    _tavmo_vi::POSITION pos = m_records.GetStartPosition();
    unsigned short key = 0;
    void* p = nullptr;
    while (pos) {
        m_records.GetNextAssoc(pos, key, p);
        VDelete(static_cast<tagMonitorRecord*>(p));
    }
    m_records.RemoveAll();
}

int CMonitorMsgCenter::Init(CVMonitorMsgObserver* observer) {
    if (!observer) return 0;
    std::lock_guard<std::mutex> lk(m_mutex);
    m_pObserver = observer;
    return 1;
}

int CMonitorMsgCenter::GetActionKey(int action, CVString& name) {
    for (const ActionName& a : kActionNames) {
        if (a.action == action) {
            name = a.name;
            return 1;
        }
    }
    return 0;
}

unsigned short CMonitorMsgCenter::MakeKey(int action, int type, unsigned long subId) {
    return static_cast<unsigned short>((type & 7) | ((action & 0x3FF) << 3) | ((subId & 7) << 13));
}

tagMonitorRecord* CMonitorMsgCenter::Find(unsigned short key, bool create) {
    void* p = nullptr;
    if (m_records.Lookup(key, p)) return static_cast<tagMonitorRecord*>(p);
    if (!create) return nullptr;
    tagMonitorRecord* r = VNEW(tagMonitorRecord);
    if (!r) return nullptr;
    r->key = key;
    m_records.SetAt(key, r);
    return r;
}

void CMonitorMsgCenter::Open(tagMonitorRecord* r, long long t, const unsigned long* v, int count) {
    std::memset(r->values, 0, sizeof(r->values));
    for (int i = 0; i < count && i < _tavmo_vi::kMaxMonitorValues; ++i) r->values[i] = v[i];
    r->counter = 0;
    r->start = t;
    r->open = 1;
}

int CMonitorMsgCenter::Report(int logType, int action, long long t, const CVBundle* params,
                              CVMonitorMsgObserver* observer) {
    CVString name;
    if (!observer || !GetActionKey(action, name)) return 1;
    return observer->AddLog(static_cast<_ELogType>(logType), LOG_LEVEL_1, t, name, params, 0);
}

int CMonitorMsgCenter::AddRecord(_ELogMonitorAction action, _EMonitorType type, long long timeMs,
                                 unsigned long* values, int count, int begin) {
    if (count < 0 || count > _tavmo_vi::kMaxMonitorValues || (count > 0 && !values)) return 0;
    const int a = static_cast<int>(action);
    switch (static_cast<int>(type)) {
        case 1:
            return a == 4 ? HandleNet(action, timeMs, values, count) : 0;
        case 2:
            return a == 101 ? HandleFrame(action, timeMs, values, count, begin) : 0;
        case 0:
            if (a >= 200 && a <= 219) return HandleSearch(action, timeMs, values, count, begin);
            if (a == 100) return HandleMapInit(action, timeMs, values, count, begin);
            if (a == 102) return HandleMapLoad(action, timeMs, values, count, begin);
            if (a == 220 || a == 222) return HandleOffline(action, timeMs, values, count, begin);
            return 0;
        default:
            return 0;
    }
}

int CMonitorMsgCenter::AddRecordAppend(_ELogMonitorAction action, _EMonitorType type, long long,
                                       unsigned long* values, int count) {
    const int a = static_cast<int>(action);
    unsigned long sub = a == 101 && count > 0 && values ? values[0] : 0;
    std::lock_guard<std::mutex> lk(m_mutex);
    tagMonitorRecord* r = Find(MakeKey(a, static_cast<int>(type), sub), false);
    if (!r) return 0;
    if (r->open) ++r->counter;
    return 1;
}

int CMonitorMsgCenter::HandleNet(_ELogMonitorAction action, long long t, unsigned long* v, int count) {
    if (count != 2 || v[0] + v[1] != 1) return 0;
    CVBundle report;
    bool due = false;
    CVMonitorMsgObserver* observer = nullptr;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        const unsigned short key = MakeKey(4, 1, 0);
        tagMonitorRecord* r = Find(key, false);
        if (!r) {
            r = Find(key, true);
            if (!r) return 0;
            Open(r, t, v, count);
        } else {
            r->values[0] += v[0];
            r->values[1] += v[1];
        }
        if (r->values[0] + r->values[1] >= 100) {
            report.SetLong(CVString("tm"), GetTimeInterval(r->start, t));
            report.SetLong(CVString("suc"), static_cast<long long>(r->values[0]));
            report.SetLong(CVString("fail"), static_cast<long long>(r->values[1]));
            r->values[0] = r->values[1] = 0;
            r->start = t;
            due = true;
            observer = m_pObserver;
        }
    }
    return due ? Report(LOG_TYPE_2230, action, t, &report, observer) : 1;
}

int CMonitorMsgCenter::BeginRun(unsigned short key, long long t, unsigned long* v, int count) {
    tagMonitorRecord* r = Find(key, true);
    if (!r) return 0;
    if (r->runs >= kMaxRuns) {
        r->open = 0;
        return 0;
    }
    Open(r, t, v, count);
    return 1;
}

tagMonitorRecord* CMonitorMsgCenter::EndRun(unsigned short key) {
    tagMonitorRecord* r = Find(key, false);
    if (!r || !r->open) return nullptr;
    r->open = 0;
    ++r->runs;
    return r;
}

int CMonitorMsgCenter::HandleFrame(_ELogMonitorAction action, long long t, unsigned long* v, int count, int begin) {
    if (count != 4) return 0;
    const unsigned short key = MakeKey(101, 2, v[0]);
    CVBundle report;
    CVMonitorMsgObserver* observer = nullptr;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (begin) {
            if (v[1] < 13 || v[1] > 15) return 0;
            return BeginRun(key, t, v, count);
        }
        tagMonitorRecord* r = EndRun(key);
        if (!r) return 0;
        long long tm = GetTimeInterval(r->start, t);
        if (tm > 0) report.SetDouble(CVString("fps"), r->counter * 1000.0 / static_cast<double>(tm));
        report.SetLong(CVString("mty"), static_cast<long long>(v[0]));
        report.SetLong(CVString("lv"), static_cast<long long>(v[1]));
        report.SetLong(CVString("cx"), static_cast<long long>(v[2]));
        report.SetLong(CVString("cy"), static_cast<long long>(v[3]));
        observer = m_pObserver;
    }
    return Report(LOG_TYPE_2220, action, t, &report, observer);
}

int CMonitorMsgCenter::HandleMapLoad(_ELogMonitorAction action, long long t, unsigned long* v, int count,
                                     int begin) {
    if (count != 4) return 0;
    const unsigned short key = MakeKey(102, 0, v[0]);
    CVBundle report;
    CVMonitorMsgObserver* observer = nullptr;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (begin) {
            if (v[1] != 12 && v[1] != 13 && v[1] != 16) return 0;
            return BeginRun(key, t, v, count);
        }
        tagMonitorRecord* r = EndRun(key);
        if (!r) return 0;
        report.SetLong(CVString("tm"), GetTimeInterval(r->start, t));
        report.SetLong(CVString("mty"), static_cast<long long>(v[0]));
        report.SetLong(CVString("lv"), static_cast<long long>(v[1]));
        report.SetLong(CVString("nup"), static_cast<long long>(v[2] - r->values[2]));
        report.SetLong(CVString("ndn"), static_cast<long long>(v[3] - r->values[3]));
        observer = m_pObserver;
    }
    return Report(LOG_TYPE_2220, action, t, &report, observer);
}

int CMonitorMsgCenter::HandleMapInit(_ELogMonitorAction action, long long t, unsigned long* v, int count,
                                     int begin) {
    const unsigned short key = MakeKey(100, 0, 0);
    CVBundle report;
    CVMonitorMsgObserver* observer = nullptr;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (begin) {
            tagMonitorRecord* r = Find(key, true);
            if (!r) return 0;
            Open(r, t, v, count);
            return 1;
        }
        tagMonitorRecord* r = Find(key, false);
        if (!r || !r->open) return 0;
        r->open = 0;
        report.SetLong(CVString("tm"), GetTimeInterval(r->start, t));
        observer = m_pObserver;
    }
    return Report(LOG_TYPE_2220, action, t, &report, observer);
}

int CMonitorMsgCenter::HandleSearch(_ELogMonitorAction action, long long t, unsigned long* v, int count,
                                    int begin) {
    CVBundle report;
    CVMonitorMsgObserver* observer = nullptr;
    unsigned long client = 0;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (begin) {
            if (count != 3) return 0;
            const unsigned short key = MakeKey(static_cast<int>(action), 0, 0);
            tagMonitorRecord* r = Find(key, true);
            if (!r) return 0;
            Open(r, t, v, count);
            m_lastSearchKey = key;
            return 1;
        }
        if (count != 5 && count != 6) return 0;
        tagMonitorRecord* r = m_lastSearchKey ? Find(m_lastSearchKey, false) : nullptr;
        // A repeated end finds the record closed and reports nothing.
        if (!r || !r->open || r->values[0] != v[0]) return 0;
        r->open = 0;
        report.SetLong(CVString("nup"), static_cast<long long>(v[1] - r->values[1]));
        report.SetLong(CVString("ndn"), static_cast<long long>(v[2] - r->values[2]));
        report.SetLong(CVString("tm"), GetTimeInterval(r->start, t));
        report.SetLong(CVString("sta"), static_cast<long long>(v[3]));
        report.SetLong(CVString("rep"), static_cast<long long>(v[4]));
        if (count == 6) {
            client = v[5];
            report.SetLong(CVString("start"), r->start / 1000);
        }
        observer = m_pObserver;
    }
    if (client) AddClientFacts(report, client, true);
    return Report(LOG_TYPE_2210, action, t, &report, observer);
}

int CMonitorMsgCenter::HandleOffline(_ELogMonitorAction action, long long t, unsigned long* v, int count,
                                     int begin) {
    const unsigned short key = MakeKey(static_cast<int>(action), 0, 0);
    CVBundle report;
    CVMonitorMsgObserver* observer = nullptr;
    unsigned long client = 0;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (begin) {
            if (count != 1) return 0;
            tagMonitorRecord* r = Find(key, true);
            if (!r) return 0;
            Open(r, t, v, count);
            return 1;
        }
        if (count < 4 || count > 7) return 0;
        tagMonitorRecord* r = Find(key, false);
        if (!r || !r->open || r->values[0] != v[0]) return 0;
        r->open = 0;
        report.SetLong(CVString("tm"), GetTimeInterval(r->start, t));
        report.SetLong(CVString("sta"), static_cast<long long>(v[1]));
        report.SetLong(CVString("rep"), static_cast<long long>(v[2]));
        report.SetLong(CVString("city"), static_cast<long long>(v[3]));
        if (count == 5) report.SetLong(CVString("type"), static_cast<long long>(v[4]));
        if (count >= 6) {
            client = v[4];
            report.SetLong(CVString("socketerror"), static_cast<long long>(v[5]));
        }
        if (count == 7) report.SetLong(CVString("type"), static_cast<long long>(v[6]));
        observer = m_pObserver;
    }
    if (client) AddClientFacts(report, client, false);
    return Report(static_cast<int>(action) == 220 ? LOG_TYPE_2250 : LOG_TYPE_2280, action, t, &report, observer);
}

int CMonitorMsgCenter::AddRecord(_ELogMonitorAction action, long long timeMs, const CVBundle& params) {
    CVString name;
    CVMonitorMsgObserver* observer = nullptr;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        observer = m_pObserver;
    }
    const int a = static_cast<int>(action);
    if (!observer || !GetActionKey(a, name)) return 0;
    int type = LOG_TYPE_1200;
    int offline = 0;
    if (a == 5) {
        type = LOG_TYPE_2240;
        offline = 1;
    } else if (a == 6 || a == 221) {
        offline = 1;
    } else if (a == 7) {
        type = LOG_TYPE_1300;
    }
    return observer->AddLog(static_cast<_ELogType>(type), LOG_LEVEL_1, timeMs, name, &params, offline);
}

// ---------------------------------------------------------------- engine

VHRESULT IVMonitorFactory::CreateInstance(const CVString& iid, void** out) {
    if (!VAsksFor(iid, out, kMonitorInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    return g_monitor.Create(iid, out);
}

CMonitorEngine::CMonitorEngine() {
    m_center.Init(this);
    m_pMonitorVI = CMonitorVI::GetInstance();
    if (m_pMonitorVI) m_pMonitorVI->AttachMonitorObserver(this);
    CVComServer::ComRegist(CVString(kCommonMemCacheClassId), &IVCommonMemCacheFactory::CreateInstance);
    void* cache = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kCommonMemCacheClassId), CVString(kCommonMemCacheInterfaceId),
                                       &cache) == _tavmo_vi::V_S_OK) {
        m_pCache = static_cast<IVCommonMemCacheInterface*>(cache);
    }
}

CMonitorEngine::~CMonitorEngine() {
    // Detached first: the forwarder may outlive this engine through other references.
    if (m_pMonitorVI) {
        m_pMonitorVI->AttachMonitorObserver(nullptr);
        CMonitorVI::ReleaseInstance();
        m_pMonitorVI = nullptr;
    }
    m_pLog.store(nullptr);
    if (m_pCache) m_pCache->Release();
    m_pCache = nullptr;
}

VHRESULT CMonitorEngine::QueryInterface(const CVString& iid, void** out) {
    if (!VAsksFor(iid, out, kMonitorInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVMonitorInterface*>(this);
    return _tavmo_vi::V_S_OK;
}

int CMonitorEngine::AddRef() { return ++m_nRef; }

int CMonitorEngine::Release() { return g_monitor.Release(this, m_nRef); }

int CMonitorEngine::Init(void* logInterface) {
    if (!logInterface) return 0;
    m_pLog.store(static_cast<IVLogInterface*>(logInterface));
    return 1;
}

int CMonitorEngine::SetEnable(int on) {
    m_bEnable.store(on);
    return 1;
}

int CMonitorEngine::AddRecordBegin(_ELogMonitorAction action, _EMonitorType type, long long timeMs,
                                   unsigned long* values, int count) {
    if (!m_bEnable.load()) return 0;
    return m_center.AddRecord(action, type, timeMs, values, count, 1);
}

int CMonitorEngine::AddRecordAppend(_ELogMonitorAction action, _EMonitorType type, long long timeMs,
                                    unsigned long* values, int count) {
    if (!m_bEnable.load()) return 0;
    return m_center.AddRecordAppend(action, type, timeMs, values, count);
}

int CMonitorEngine::AddRecordEnd(_ELogMonitorAction action, _EMonitorType type, long long timeMs,
                                 unsigned long* values, int count) {
    if (!m_bEnable.load()) return 0;
    return m_center.AddRecord(action, type, timeMs, values, count, 0);
}

int CMonitorEngine::AddRecord(_ELogMonitorAction action, long long timeMs, const CVBundle& params) {
    if (!m_bEnable.load()) return 0;
    return m_center.AddRecord(action, timeMs, params);
}

int CMonitorEngine::AddLog(int logType, int level, long long timeMs, const CVString& action, const CVBundle* params) {
    return AddLog(static_cast<_ELogType>(logType), static_cast<_ELogLevel>(level), timeMs, action, params, 0);
}

int CMonitorEngine::AddLog(_ELogType type, _ELogLevel level, long long timeMs, const CVString& action,
                           const CVBundle* params, int offline) {
    if (!m_bEnable.load()) return 0;
    IVLogInterface* log = m_pLog.load();
    if (!log) return 0;
    CVString net = GetNetType();
    return log->AddLog(type, level, timeMs, net, action, params, offline);
}

CVString CMonitorEngine::GetNetType() {
    CVString net;
    if (m_pCache) m_pCache->GetKey(CVString("net"), net);
    return net;
}

}  // namespace _tavmo_framework
