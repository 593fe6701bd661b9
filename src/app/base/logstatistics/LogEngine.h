// CLogEngine: the log statistics component behind IVLogInterface. AddLog
// copies each call into a CVLogTask for the engine's one worker, which
// filters it by type and hands it to the record manager. The tables of
// filters and strategies can be changed by the setters and by a cloud text
// of the topic "log". One engine per process, made by IVLogFactory.
//
// Threads: AddLog and the setters from any thread; records are handled on
// the serial queue's worker, in the order they were queued.
// Lock order: the engine's lock (creation and the last release) is taken
// alone; the tables' locks and the manager's locks are taken inside it only
// on the destroying thread.
#pragma once

#include <atomic>

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "app/base/logstatistics/LogCategory.h"
#include "app/base/logstatistics/LogManager.h"
#include "app/base/logstatistics/VLogInterface.h"
#include "app/base/monitor/VMonitorEngine.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VTaskQueue.h"

namespace _tavmo_framework {

// What a cloud text of the topic "log" changes.
class CVLogCloudObserver {
public:
    virtual ~CVLogCloudObserver() = default;
    virtual int SetLevelStrategy(_ELogType type, _ELogUploadType upload) = 0;
    virtual int SetFilter(_ELogType type, int filtered) = 0;
    virtual int SetFileSize(int normalLimit, int timelyLimit) = 0;
    virtual int SetEnable(int enabled) = 0;
    virtual int SetLonglinkInteral(int seconds) = 0;
};

class CCloudEventObserver {
public:
    virtual ~CCloudEventObserver() = default;
    virtual int CloudUpdate(CVString& text, int& handled) = 0;
};

class CLogCloudControl : public CCloudEventObserver {
public:
    CLogCloudControl() = default;
    ~CLogCloudControl() override = default;
    // 0 for a null observer; else InitCloudControl's result.
    int Init(CVLogCloudObserver* observer);
    // 1 when the cloud-control component is held (never in this build).
    int InitCloudControl();
    // Applies {"type":"log","content":{...}}: "enable", "filter" (codes to
    // filter), "size" and "rt_size", "strategy" ({"code": upload type}) and
    // "longlink_interal". 0 for another text ("handled" set when the type is
    // "log"); 1 once a "content" bundle was applied.
    int CloudUpdate(CVString& text, int& handled) override;

private:
    CVLogCloudObserver* m_observer = nullptr;
};

class CLogEngine final : public IVLogInterface, public CVLogCloudObserver {
public:
    // The process-wide engine, made on first use; null when it cannot be made.
    static CLogEngine* GetInstance();

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    int Init() override;
    int Init(const CVString& path, const CVBundle& params) override;
    int Save() override;
    int AddLog(_ELogType type, _ELogLevel level, long long timeMs, const CVString& net, const CVString& action,
               const CVBundle* parameters, int offline) override;
    int SetZAVELogCallBack(ZAVELogCallBack callback, void* userData) override;

    // 1 when the manager took the record; 0 for a disabled engine, a filtered
    // type or an empty action.
    int AddLogSync(_ELogType type, _ELogLevel level, long long timeMs, const CVString& net, const CVString& action,
                   const CVBundle* parameters, int offline);
    int SetLevelStrategy(_ELogType type, _ELogUploadType upload) override;
    int SetFilter(_ELogType type, int filtered) override;
    int SetFileSize(int normalLimit, int timelyLimit) override;
    int SetEnable(int enabled) override;
    int SetLonglinkInteral(int seconds) override;

    CLogCloudControl& GetCloudControl() { return m_cloud; }
    CLogManager& GetManager() { return m_manager; }
    int IsTestMode() const { return m_testMode.load(); }
    // Blocks until every queued record has been handled.
    void WaitIdle() { m_queue.WaitAllTaskFinish(); }

    // Through GetInstance and Release only.
    CLogEngine();
    ~CLogEngine();

private:
    CLogEngine(const CLogEngine&) = delete;
    CLogEngine& operator=(const CLogEngine&) = delete;

    std::atomic<int> m_ref{0};
    CLogCloudControl m_cloud;
    CLogCategory m_category;
    CLogLevel m_level;
    CLogManager m_manager;
    std::atomic<int> m_enabled{1};
    IVMonitorInterface* m_monitor = nullptr;
    std::atomic<int> m_testMode{0};
    IVCommonMemCacheInterface* m_cache = nullptr;
    std::atomic<ZAVELogCallBack> m_zave{nullptr};
    std::atomic<void*> m_zaveUser{nullptr};
    CVSerialQueue m_queue;  // last: its worker stops before the members it uses go
};

class CVLogTask final : public CVTask {
public:
    CVLogTask(CLogEngine* engine, _ELogType type, _ELogLevel level, long long timeMs, const CVString& net,
              const CVString& action, const CVBundle* parameters, int offline);
    void Main() override;

private:
    CLogEngine* m_engine;
    _ELogType m_type;
    _ELogLevel m_level;
    long long m_time;
    CVString m_net;
    CVString m_action;
    int m_offline;
    CVBundle m_params;
};

struct IVLogFactory {
    // The engine for kLogStatisticsInterfaceId and a non-null out, with a
    // reference added; V_E_NOTIMPL otherwise.
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

}  // namespace _tavmo_framework
