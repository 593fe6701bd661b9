#include "app/base/monitor/VMonitorEngine.h"

#include <cstring>
#include <optional>

#include "app/base/common/VComponentInstance.h"
#include "app/comserver/VComServer.h"
#include "vi/com/http/VHttpClient.h"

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

// Report keys and action names made once: a report copies them instead of
// converting text on every record.
struct ReportKeys {
    const CVString city{"city"};
    const CVString cx{"cx"};
    const CVString cy{"cy"};
    const CVString datasta{"datasta"};
    const CVString fail{"fail"};
    const CVString fps{"fps"};
    const CVString hsta{"hsta"};
    const CVString light{"light"};
    const CVString logid{"logid"};
    const CVString lv{"lv"};
    const CVString mty{"mty"};
    const CVString ndn{"ndn"};
    const CVString net{"net"};
    const CVString nup{"nup"};
    const CVString rep{"rep"};
    const CVString sign{"sign"};
    const CVString socketerror{"socketerror"};
    const CVString sta{"sta"};
    const CVString start{"start"};
    const CVString suc{"suc"};
    const CVString tm{"tm"};
    const CVString type{"type"};
};

const ReportKeys& Keys() {
    static const ReportKeys keys;
    return keys;
}

// The action names made once, with a table from action to name.
struct ActionNameTable {
    static constexpr int kLastAction = 222;
    CVString text[sizeof(kActionNames) / sizeof(kActionNames[0])];
    const CVString* byAction[kLastAction + 1] = {};
    ActionNameTable() {
        for (size_t i = 0; i < sizeof(kActionNames) / sizeof(kActionNames[0]); ++i) {
            text[i] = kActionNames[i].name;
            byAction[kActionNames[i].action] = &text[i];
        }
    }
};

// The name of action, or null for an unnamed one.
const CVString* ActionName(int action) {
    static const ActionNameTable names;
    return action >= 0 && action <= ActionNameTable::kLastAction ? names.byAction[action] : nullptr;
}

// The bundle a report is written into. Each thread keeps one between
// reports, with a copy of the values it holds: a report written in the
// same key order as the thread's last one changes only the values that
// differ, in place, with no allocation. At the first key that differs from
// the last report's order, the old keys from there on are removed first,
// so the bundle always holds exactly this report's keys in the order
// written. A report begun while the thread's bundle is in use (an observer
// reporting again from inside its call), or after it ended with its thread,
// writes into a bundle of its own.
class ReportWriter {
public:
    ReportWriter() {
        Kept* kept = t_keptEnded ? nullptr : &ThreadKept();
        if (!kept || kept->busy) {
            m_own.emplace();
            m_pBundle = &*m_own;
            return;
        }
        Kept& k = *kept;
        k.busy = true;
        if (k.untracked) {
            k.bundle.Clear();
            k.count = 0;
            k.untracked = false;
        }
        m_pKept = &k;
        m_pBundle = &k.bundle;
    }
    ~ReportWriter() {
        if (m_pKept) m_pKept->busy = false;
    }
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    void SetLong(const CVString& key, long long v) {
        // Most reports repeat the last one's key at this place, often with its value.
        if (m_pKept && m_nNext < m_pKept->count && m_pKept->keys[m_nNext] == &key &&
            m_pKept->kinds[m_nNext] == kLong && m_pKept->bits[m_nNext] == static_cast<unsigned long long>(v)) {
            ++m_nNext;
            return;
        }
        SetLongAnew(key, v);
    }
    void SetInt(const CVString& key, int v) { SetLong(key, v); }  // the bundle stores both alike
    void SetDouble(const CVString& key, double v) {
        unsigned long long bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        const int i = Place(key);
        if (i >= 0 && m_pKept->kinds[i] == kDouble && m_pKept->bits[i] == bits) return;
        m_pBundle->SetDouble(key, v);
        if (i >= 0) Remember(i, kDouble, bits);
    }
    void SetString(const CVString& key, const CVString& v) {
        const int i = Place(key);
        m_pBundle->SetString(key, v);
        if (i >= 0) Remember(i, kOther, 0);
    }
    // The finished report: the keys written, no others.
    const CVBundle* Done() {
        if (m_pKept && !m_pKept->untracked) Trim();
        return m_pBundle;
    }

private:
    [[gnu::noinline]] void SetLongAnew(const CVString& key, long long v) {
        const int i = Place(key);
        if (i >= 0 && m_pKept->kinds[i] == kLong && m_pKept->bits[i] == static_cast<unsigned long long>(v)) return;
        m_pBundle->SetLong(key, v);
        if (i >= 0) Remember(i, kLong, static_cast<unsigned long long>(v));
    }

    static constexpr int kMaxKeys = 24;
    enum Kind : unsigned char { kUnknown, kLong, kDouble, kOther };
    struct Kept {
        CVBundle bundle;
        // The bundle's keys in order, with the kind and bits of each value.
        const CVString* keys[kMaxKeys] = {};
        Kind kinds[kMaxKeys] = {};
        unsigned long long bits[kMaxKeys] = {};
        int count = 0;
        bool busy = false;
        bool untracked = false;  // more keys than kMaxKeys: cleared before the next report
        ~Kept() { t_keptEnded = true; }
    };
    // Set when the thread's Kept is destroyed at thread exit; a plain flag
    // stays readable after that.
    static thread_local bool t_keptEnded;
    static Kept& ThreadKept() {
        static thread_local Kept kept;
        return kept;
    }
    static bool Same(const CVString* a, const CVString& b) {
        return a == &b || (a->GetLength() == b.GetLength() && a->Compare(b) == 0);
    }
    void Remember(int i, Kind kind, unsigned long long bits) {
        m_pKept->kinds[i] = kind;
        m_pKept->bits[i] = bits;
    }
    // Keeps the bundle's keys equal to the keys written so far plus key;
    // key's place in the order, or -1 when the values are not followed.
    int Place(const CVString& key) {
        if (!m_pKept || m_pKept->untracked) return -1;
        Kept& k = *m_pKept;
        if (m_nNext < k.count && Same(k.keys[m_nNext], key)) return m_nNext++;
        for (int i = 0; i < m_nNext; ++i) {
            if (Same(k.keys[i], key)) return i;  // set again: keeps its place
        }
        Trim();
        if (m_nNext == kMaxKeys) {
            k.untracked = true;
            k.count = 0;
            return -1;
        }
        k.keys[m_nNext] = &key;
        k.kinds[m_nNext] = kUnknown;
        k.count = m_nNext + 1;
        return m_nNext++;
    }
    // Removes the old keys from the next place on.
    void Trim() {
        for (int i = m_nNext; i < m_pKept->count; ++i) m_pKept->bundle.Remove(*m_pKept->keys[i]);
        m_pKept->count = m_nNext;
    }

    std::optional<CVBundle> m_own;
    CVBundle* m_pBundle = nullptr;
    Kept* m_pKept = nullptr;
    int m_nNext = 0;
};

thread_local bool ReportWriter::t_keptEnded = false;

// The reply facts of a request's client, as the search and offline records carry them.
void AddClientFacts(ReportWriter& b, unsigned long value, bool search) {
    CVHttpClient* client = reinterpret_cast<CVHttpClient*>(value);
    if (!client) return;
    b.SetInt(Keys().hsta, client->GetResStatus());
    b.SetInt(Keys().datasta, client->GetSocketDataStatus());
    if (!search) return;
    b.SetLong(Keys().ndn, client->GetSocketDataSize());
    b.SetString(Keys().sign, client->GetUrlSign());
    b.SetInt(Keys().light, CVHttpClient::GetLightEnalbe());
    CVBundle log = client->GetHttpLog();
    if (const CVString* id = log.GetString(Keys().logid)) b.SetString(Keys().logid, *id);
}

}  // namespace

// ---------------------------------------------------------------- centre

namespace {

enum ShardGroup { kGroupNet, kGroupFrame, kGroupMapLoad, kGroupMapInit, kGroupSearch, kGroupOffline, kGroups };
constexpr int kShardSlots = 20;  // the most records of a group: the searches 200..219

}  // namespace

// The lock and the first record fill one cache line: a probe of a group
// with one busy record (offline, map init, net) moves a single line.
struct alignas(64) CMonitorMsgCenter::Shard {
    Shard() { lock.Create("monitorshard"); }
    _tavmo_vi::CVSpinLock lock;
    // The members below are guarded by lock.
    unsigned short lastSearchKey = 0;  // search group only
    tagMonitorRecord records[kShardSlots];
};


CMonitorMsgCenter::CMonitorMsgCenter() : m_shards(new Shard[kGroups]) {
//SA
}

CMonitorMsgCenter::~CMonitorMsgCenter() = default;

int CMonitorMsgCenter::Init(CVMonitorMsgObserver* observer) {
    if (!observer) return 0;
    m_pObserver.store(observer, std::memory_order_release);
    return 1;
}

int CMonitorMsgCenter::GetActionKey(int action, CVString& name) {
    const CVString* known = ActionName(action);
    if (!known) return 0;
    name = *known;
    return 1;
}

inline CMonitorMsgCenter::Shard* CMonitorMsgCenter::ShardOf(unsigned short key, int& slot) const {
    // The fields as MakeKey packed them; only the keys the handlers make
    // have a record.
    const int type = key & 7;
    const int action = (key >> 3) & 0x3FF;
    const int sub = key >> 13;
    int group = kGroups;
    slot = 0;
    if (type == 1) {
        if (action == 4 && sub == 0) group = kGroupNet;
    } else if (type == 2) {
        if (action == 101) {
            group = kGroupFrame;
            slot = sub;
        }
    } else if (type == 0) {
        if (action == 102) {
            group = kGroupMapLoad;
            slot = sub;
        } else if (sub == 0 && action == 100) {
            group = kGroupMapInit;
        } else if (sub == 0 && action >= 200 && action <= 219) {
            group = kGroupSearch;
            slot = action - 200;
        } else if (sub == 0 && (action == 220 || action == 222)) {
            group = kGroupOffline;
            slot = action == 222 ? 1 : 0;
        }
    }
    return group < kGroups ? &m_shards[group] : nullptr;
}

inline tagMonitorRecord* CMonitorMsgCenter::Find(Shard* shard, int slot, unsigned short key, bool create) {
    tagMonitorRecord* r = &shard->records[slot];
    if (r->used) return r;
    if (!create) return nullptr;
    *r = tagMonitorRecord();
    r->key = key;
    r->used = true;
    return r;
}

inline void CMonitorMsgCenter::Open(tagMonitorRecord* r, long long t, const unsigned long* v, int count) {
    for (int i = 0; i < tagMonitorRecord::kRecordValues; ++i) r->values[i] = i < count ? v[i] : 0;
    r->counter = 0;
    r->start = t;
    r->open = 1;
}

int CMonitorMsgCenter::Report(int logType, int action, long long t, const CVBundle* params) {
    CVMonitorMsgObserver* observer = m_pObserver.load(std::memory_order_acquire);
    const CVString* name = ActionName(action);
    if (!observer || !name) return 1;
    return observer->AddLog(static_cast<_ELogType>(logType), LOG_LEVEL_1, t, *name, params, 0);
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
    const unsigned short key = MakeKey(a, static_cast<int>(type), sub);
    int slot = 0;
    Shard* shard = ShardOf(key, slot);
    if (!shard) return 0;
    _tavmo_vi::CVSpinLockGuard lk(shard->lock);
    tagMonitorRecord* r = Find(shard, slot, key, false);
    if (!r) return 0;
    if (r->open) ++r->counter;
    return 1;
}

// Each handler copies what its report needs under the lock and writes the
// report after releasing it.

int CMonitorMsgCenter::HandleNet(_ELogMonitorAction action, long long t, unsigned long* v, int count) {
    if (count != 2 || v[0] + v[1] != 1) return 0;
    long long tm = 0;
    unsigned long suc = 0;
    unsigned long fail = 0;
    {
        const unsigned short key = MakeKey(4, 1, 0);
        int slot = 0;
        Shard* shard = ShardOf(key, slot);
        _tavmo_vi::CVSpinLockGuard lk(shard->lock);
        tagMonitorRecord* r = Find(shard, slot, key, false);
        if (!r) {
            r = Find(shard, slot, key, true);
            if (!r) return 0;
            Open(r, t, v, count);
        } else {
            r->values[0] += v[0];
            r->values[1] += v[1];
        }
        if (r->values[0] + r->values[1] < 100) return 1;
        tm = GetTimeInterval(r->start, t);
        suc = r->values[0];
        fail = r->values[1];
        r->values[0] = r->values[1] = 0;
        r->start = t;
    }
    ReportWriter report;
    const ReportKeys& k = Keys();
    report.SetLong(k.tm, tm);
    report.SetLong(k.suc, static_cast<long long>(suc));
    report.SetLong(k.fail, static_cast<long long>(fail));
    return Report(LOG_TYPE_2230, action, t, report.Done());
}

int CMonitorMsgCenter::BeginRun(Shard* shard, int slot, unsigned short key, long long t, unsigned long* v,
                                int count) {
    tagMonitorRecord* r = Find(shard, slot, key, true);
    if (!r) return 0;
    if (r->runs >= kMaxRuns) {
        r->open = 0;
        return 0;
    }
    Open(r, t, v, count);
    return 1;
}

tagMonitorRecord* CMonitorMsgCenter::EndRun(Shard* shard, int slot, unsigned short key) {
    tagMonitorRecord* r = Find(shard, slot, key, false);
    if (!r || !r->open) return nullptr;
    r->open = 0;
    ++r->runs;
    return r;
}

int CMonitorMsgCenter::HandleFrame(_ELogMonitorAction action, long long t, unsigned long* v, int count, int begin) {
    if (count != 4) return 0;
    const unsigned short key = MakeKey(101, 2, v[0]);
    long long tm = 0;
    int frames = 0;
    {
        int slot = 0;
        Shard* shard = ShardOf(key, slot);
        _tavmo_vi::CVSpinLockGuard lk(shard->lock);
        if (begin) {
            if (v[1] < 13 || v[1] > 15) return 0;
            return BeginRun(shard, slot, key, t, v, count);
        }
        tagMonitorRecord* r = EndRun(shard, slot, key);
        if (!r) return 0;
        tm = GetTimeInterval(r->start, t);
        frames = r->counter;
    }
    ReportWriter report;
    const ReportKeys& k = Keys();
    if (tm > 0) report.SetDouble(k.fps, frames * 1000.0 / static_cast<double>(tm));
    report.SetLong(k.mty, static_cast<long long>(v[0]));
    report.SetLong(k.lv, static_cast<long long>(v[1]));
    report.SetLong(k.cx, static_cast<long long>(v[2]));
    report.SetLong(k.cy, static_cast<long long>(v[3]));
    return Report(LOG_TYPE_2220, action, t, report.Done());
}

int CMonitorMsgCenter::HandleMapLoad(_ELogMonitorAction action, long long t, unsigned long* v, int count,
                                     int begin) {
    if (count != 4) return 0;
    const unsigned short key = MakeKey(102, 0, v[0]);
    long long tm = 0;
    unsigned long up = 0;
    unsigned long down = 0;
    {
        int slot = 0;
        Shard* shard = ShardOf(key, slot);
        _tavmo_vi::CVSpinLockGuard lk(shard->lock);
        if (begin) {
            if (v[1] != 12 && v[1] != 13 && v[1] != 16) return 0;
            return BeginRun(shard, slot, key, t, v, count);
        }
        tagMonitorRecord* r = EndRun(shard, slot, key);
        if (!r) return 0;
        tm = GetTimeInterval(r->start, t);
        up = r->values[2];
        down = r->values[3];
    }
    ReportWriter report;
    const ReportKeys& k = Keys();
    report.SetLong(k.tm, tm);
    report.SetLong(k.mty, static_cast<long long>(v[0]));
    report.SetLong(k.lv, static_cast<long long>(v[1]));
    report.SetLong(k.nup, static_cast<long long>(v[2] - up));
    report.SetLong(k.ndn, static_cast<long long>(v[3] - down));
    return Report(LOG_TYPE_2220, action, t, report.Done());
}

int CMonitorMsgCenter::HandleMapInit(_ELogMonitorAction action, long long t, unsigned long* v, int count,
                                     int begin) {
    const unsigned short key = MakeKey(100, 0, 0);
    long long tm = 0;
    {
        int slot = 0;
        Shard* shard = ShardOf(key, slot);
        _tavmo_vi::CVSpinLockGuard lk(shard->lock);
        if (begin) {
            tagMonitorRecord* r = Find(shard, slot, key, true);
            if (!r) return 0;
            Open(r, t, v, count);
            return 1;
        }
        tagMonitorRecord* r = Find(shard, slot, key, false);
        if (!r || !r->open) return 0;
        r->open = 0;
        tm = GetTimeInterval(r->start, t);
    }
    ReportWriter report;
    const ReportKeys& k = Keys();
    report.SetLong(k.tm, tm);
    return Report(LOG_TYPE_2220, action, t, report.Done());
}

int CMonitorMsgCenter::HandleSearch(_ELogMonitorAction action, long long t, unsigned long* v, int count,
                                    int begin) {
    long long start = 0;
    unsigned long up = 0;
    unsigned long down = 0;
    {
        const unsigned short key = MakeKey(static_cast<int>(action), 0, 0);
        int slot = 0;
        Shard* shard = ShardOf(key, slot);
        _tavmo_vi::CVSpinLockGuard lk(shard->lock);
        if (begin) {
            if (count != 3) return 0;
            tagMonitorRecord* r = Find(shard, slot, key, true);
            if (!r) return 0;
            Open(r, t, v, count);
            shard->lastSearchKey = key;
            return 1;
        }
        if (count != 5 && count != 6) return 0;
        // The end closes the search begun last, whichever action it names.
        const unsigned short last = shard->lastSearchKey;
        int lastSlot = 0;
        tagMonitorRecord* r = last && ShardOf(last, lastSlot) == shard ? Find(shard, lastSlot, last, false) : nullptr;
        // A repeated end finds the record closed and reports nothing.
        if (!r || !r->open || r->values[0] != v[0]) return 0;
        r->open = 0;
        start = r->start;
        up = r->values[1];
        down = r->values[2];
    }
    ReportWriter report;
    const ReportKeys& k = Keys();
    report.SetLong(k.nup, static_cast<long long>(v[1] - up));
    report.SetLong(k.ndn, static_cast<long long>(v[2] - down));
    report.SetLong(k.tm, GetTimeInterval(start, t));
    report.SetLong(k.sta, static_cast<long long>(v[3]));
    report.SetLong(k.rep, static_cast<long long>(v[4]));
    if (count == 6) {
        report.SetLong(k.start, start / 1000);
        AddClientFacts(report, v[5], true);
    }
    return Report(LOG_TYPE_2210, action, t, report.Done());
}

int CMonitorMsgCenter::HandleOffline(_ELogMonitorAction action, long long t, unsigned long* v, int count,
                                     int begin) {
    const unsigned short key = MakeKey(static_cast<int>(action), 0, 0);
    long long start = 0;
    {
        int slot = 0;
        Shard* shard = ShardOf(key, slot);
        _tavmo_vi::CVSpinLockGuard lk(shard->lock);
        if (begin) {
            if (count != 1) return 0;
            tagMonitorRecord* r = Find(shard, slot, key, true);
            if (!r) return 0;
            Open(r, t, v, count);
            return 1;
        }
        if (count < 4 || count > 7) return 0;
        tagMonitorRecord* r = Find(shard, slot, key, false);
        if (!r || !r->open || r->values[0] != v[0]) return 0;
        r->open = 0;
        start = r->start;
    }
    ReportWriter report;
    const ReportKeys& k = Keys();
    report.SetLong(k.tm, GetTimeInterval(start, t));
    report.SetLong(k.sta, static_cast<long long>(v[1]));
    report.SetLong(k.rep, static_cast<long long>(v[2]));
    report.SetLong(k.city, static_cast<long long>(v[3]));
    if (count == 5) report.SetLong(k.type, static_cast<long long>(v[4]));
    if (count >= 6) report.SetLong(k.socketerror, static_cast<long long>(v[5]));
    if (count == 7) report.SetLong(k.type, static_cast<long long>(v[6]));
    if (count >= 6) AddClientFacts(report, v[4], false);
    return Report(static_cast<int>(action) == 220 ? LOG_TYPE_2250 : LOG_TYPE_2280, action, t, report.Done());
}

int CMonitorMsgCenter::AddRecord(_ELogMonitorAction action, long long timeMs, const CVBundle& params) {
    CVMonitorMsgObserver* observer = m_pObserver.load(std::memory_order_acquire);
    const int a = static_cast<int>(action);
    const CVString* name = ActionName(a);
    if (!observer || !name) return 0;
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
    return observer->AddLog(static_cast<_ELogType>(type), LOG_LEVEL_1, timeMs, *name, &params, offline);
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
    if (const CVString* net = NetTypeOfThread()) return log->AddLog(type, level, timeMs, *net, action, params, offline);
    const CVString net = GetNetType();
    return log->AddLog(type, level, timeMs, net, action, params, offline);
}

CVString CMonitorEngine::GetNetType() {
    CVString net;
    if (m_pCache) m_pCache->GetKey(Keys().net, net);
    return net;
}

namespace {

// The network type a thread read last, with the cache's change count
// before that read.
struct NetCopy {
    unsigned long long changes = 0;
    CVString net;
    ~NetCopy() { t_ended = true; }
    // Set when the thread's copy is destroyed at thread exit.
    static thread_local bool t_ended;
};
thread_local bool NetCopy::t_ended = false;

}  // namespace

const CVString* CMonitorEngine::NetTypeOfThread() {
    if (!m_pCache || NetCopy::t_ended) return nullptr;
    const unsigned long long changes = m_pCache->GetChangeCount();
    if (changes == 0) return nullptr;
    static thread_local NetCopy copy;
    if (changes != copy.changes) {
        copy.net = GetNetType();
        copy.changes = changes;
    }
    return &copy.net;
}

}  // namespace _tavmo_framework
