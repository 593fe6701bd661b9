// The performance monitor component "tavmo_base_monitor_0": the observer of
// the process-wide CMonitorVI forwarder. Probes open, count and close
// measurements; CMonitorMsgCenter aggregates them per action and reports a
// usage record (2210..2280) when one completes, through the log-statistics
// interface handed over with Init. One engine per process.
//
// Threads: probes from any thread. The centre's locks guard the records and
// are never held while a report is made. The enable flag and the log
// interface pointer are atomic; the cache pointer is set once in the
// constructor. Each thread keeps the network type it read last and reads
// it again when the cache's change count moved.
#pragma once

#include <atomic>
#include <memory>

#include "app/base/common/VBaseComponent.h"
#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "app/base/logstatistics/VLogInterface.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/vsi/VMonitorVI.h"

namespace _tavmo_framework {

inline constexpr char kMonitorClassId[] = "tavmo_base_monitor_0";
inline constexpr char kMonitorInterfaceId[] = "tavmo_base_monitor_control";

class IVMonitorInterface {
public:
    virtual VHRESULT QueryInterface(const CVString& /*iid*/, void** /*out*/) { return _tavmo_vi::V_E_NOINTERFACE; }
    virtual int Release() { return 0; }
    virtual int AddRef() { return 0; }
    // The IVLogInterface the records leave through; 0 for null.
    virtual int Init(void* /*logInterface*/) { return 0; }
    virtual int SetEnable(int /*on*/) { return 0; }

protected:
    ~IVMonitorInterface() = default;
};

struct IVMonitorFactory {
    // The process-wide monitor for kMonitorInterfaceId and a non-null out,
    // with one more reference; V_E_NOTIMPL otherwise.
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

// Where the centre's reports go.
class CVMonitorMsgObserver {
public:
    virtual ~CVMonitorMsgObserver() = default;
    virtual int AddLog(_ELogType type, _ELogLevel level, long long timeMs, const CVString& action,
                       const CVBundle* params, int offline) = 0;
};

// One measurement. A begin keeps its first kRecordValues values (no report
// reads a later one), so a record and its group's lock share a cache line.
struct tagMonitorRecord {
    static constexpr int kRecordValues = 4;
    unsigned short key = 0;
    bool used = false;
    int open = 0;
    int counter = 0;
    int runs = 0;  // completed runs
    long long start = 0;
    unsigned long values[kRecordValues] = {};
};

class CMonitorMsgCenter {
public:
    // "mapframe" and "mapload" keys allow this many completed runs.
    static constexpr int kMaxRuns = 3;

    CMonitorMsgCenter();
    virtual ~CMonitorMsgCenter();
    CMonitorMsgCenter(const CMonitorMsgCenter&) = delete;
    CMonitorMsgCenter& operator=(const CMonitorMsgCenter&) = delete;

    int Init(CVMonitorMsgObserver* observer);
    // A begin (begin 1) or end (begin 0) routed by type and action.
    int AddRecord(_ELogMonitorAction action, _EMonitorType type, long long timeMs, unsigned long* values, int count,
                  int begin);
    int AddRecordAppend(_ELogMonitorAction action, _EMonitorType type, long long timeMs, unsigned long* values,
                        int count);
    // A one-shot record.
    int AddRecord(_ELogMonitorAction action, long long timeMs, const CVBundle& params);

    static int GetActionKey(int action, CVString& name);
    static long long GetTimeInterval(long long t0, long long t1) { return t1 - t0; }
    static unsigned short MakeKey(int action, int type, unsigned long subId) {
        return static_cast<unsigned short>((type & 7) | ((action & 0x3FF) << 3) | ((subId & 7) << 13));
    }

private:
    int HandleNet(_ELogMonitorAction action, long long t, unsigned long* v, int count);
    int HandleFrame(_ELogMonitorAction action, long long t, unsigned long* v, int count, int begin);
    int HandleMapLoad(_ELogMonitorAction action, long long t, unsigned long* v, int count, int begin);
    int HandleMapInit(_ELogMonitorAction action, long long t, unsigned long* v, int count, int begin);
    int HandleSearch(_ELogMonitorAction action, long long t, unsigned long* v, int count, int begin);
    int HandleOffline(_ELogMonitorAction action, long long t, unsigned long* v, int count, int begin);
    // Records live in one shard per group of actions (net, frames, map
    // loads, map init, searches, offline), each under its own lock, so
    // probes of different groups never wait for each other.
    struct Shard;
    // The shard holding key's record, or null when no record can have key.
    Shard* ShardOf(unsigned short key, int& slot) const;
    // Shard lock held: the record of key, created (zeroed) when create is set.
    static tagMonitorRecord* Find(Shard* shard, int slot, unsigned short key, bool create);
    // A "mapframe" or "mapload" run: begun unless the key ran kMaxRuns
    // times (then closed, 0); ended when open (null otherwise). Shard lock held.
    static int BeginRun(Shard* shard, int slot, unsigned short key, long long t, unsigned long* v, int count);
    static tagMonitorRecord* EndRun(Shard* shard, int slot, unsigned short key);
    // Starts a measurement: values copied, counter 0, open. Lock held.
    static void Open(tagMonitorRecord* r, long long t, const unsigned long* v, int count);
    // Hands a report to the observer; called without the lock. 1 when
    // there is no observer.
    int Report(int logType, int action, long long t, const CVBundle* params);

    std::atomic<CVMonitorMsgObserver*> m_pObserver{nullptr};
    std::unique_ptr<Shard[]> m_shards;
};

class CMonitorEngine final : public IVMonitorInterface, public CVMonitorObserver, public CVMonitorMsgObserver {
public:
    CMonitorEngine();
    ~CMonitorEngine() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    int Init(void* logInterface) override;
    int SetEnable(int on) override;

    int AddRecordBegin(_ELogMonitorAction action, _EMonitorType type, long long timeMs, unsigned long* values,
                       int count) override;
    int AddRecordAppend(_ELogMonitorAction action, _EMonitorType type, long long timeMs, unsigned long* values,
                        int count) override;
    int AddRecordEnd(_ELogMonitorAction action, _EMonitorType type, long long timeMs, unsigned long* values,
                     int count) override;
    int AddRecord(_ELogMonitorAction action, long long timeMs, const CVBundle& params) override;
    int AddLog(int logType, int level, long long timeMs, const CVString& action, const CVBundle* params) override;
    int AddLog(_ELogType type, _ELogLevel level, long long timeMs, const CVString& action, const CVBundle* params,
               int offline) override;

    // The "net" parameter of the common cache; empty when unknown.
    CVString GetNetType();

private:
    // GetNetType's value as this thread last read it, read again only when
    // the cache reports a change; valid until the thread's next call. Null
    // where the thread keeps no copy (no cache, a cache that counts no
    // changes, a thread that is ending): the caller reads it itself.
    const CVString* NetTypeOfThread();

    std::atomic<int> m_nRef{0};
    CMonitorVI* m_pMonitorVI = nullptr;
    std::atomic<int> m_bEnable{1};
    CMonitorMsgCenter m_center;
    std::atomic<IVLogInterface*> m_pLog{nullptr};
    IVCommonMemCacheInterface* m_pCache = nullptr;
};

}  // namespace _tavmo_framework
