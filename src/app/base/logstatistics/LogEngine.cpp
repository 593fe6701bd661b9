#include "app/base/logstatistics/LogEngine.h"

#include <memory>

#include "app/base/common/VComponentInstance.h"
#include "app/base/location/CloudControl.h"
#include "app/comserver/VComServer.h"

namespace _tavmo_framework {

namespace {

VComponentInstance<CLogEngine> g_engine;

template <class T>
T* CreateComponent(const char* classId, VComFactoryFn factory, const char* iid) {
    CVComServer::ComRegist(CVString(classId), factory);
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(classId), CVString(iid), &out) != _tavmo_vi::V_S_OK) return nullptr;
    return static_cast<T*>(out);
}

}  // namespace

// ---- cloud control ----

int CLogCloudControl::Init(CVLogCloudObserver* observer) {
    if (!observer) return 0;
    m_observer = observer;
    return InitCloudControl();
}

int CLogCloudControl::InitCloudControl() {
    // The component is not part of this build: its factory refuses.
    void* component = CreateComponent<void>(kCloudControlClassId, &IVCloudControlFactory::CreateInstance,
                                            kCloudControlInterfaceId);
    return component ? 1 : 0;
}

int CLogCloudControl::CloudUpdate(CVString& text, int& handled) {
    CVBundle bundle;
    if (!bundle.InitWithString(text)) return 0;
    const CVString* type = bundle.GetString(CVString("type"));
    if (!type || *type != CVString("log")) return 0;
    handled = 1;
    const CVBundle* content = bundle.GetBundle(CVString("content"));
    if (!content || !m_observer) return 0;
    m_observer->SetEnable(content->GetInt(CVString("enable")));
    if (const CVArray<double>* filter = content->GetDoubleArray(CVString("filter"))) {
        for (int i = 0; i < filter->GetSize(); ++i) {
            const double code = (*filter)[i];
            if (code >= -2147483648.0 && code <= 2147483647.0) {
                m_observer->SetFilter(static_cast<_ELogType>(static_cast<int>(code)), 1);
            }
        }
    }
    m_observer->SetFileSize(content->GetInt(CVString("size")), content->GetInt(CVString("rt_size")));
    if (const CVBundle* strategy = content->GetBundle(CVString("strategy"))) {
        CVArray<CVString> keys;
        strategy->GetKeys(keys);
        for (int i = 0; i < keys.GetSize(); ++i) {
            long long code = 0;
            bool digits = keys[i].GetLength() > 0 && keys[i].GetLength() <= 10;
            for (int c = 0; digits && c < keys[i].GetLength(); ++c) {
                const unsigned short ch = keys[i][c];
                if (ch < '0' || ch > '9') digits = false;
                code = code * 10 + (ch - '0');
            }
            if (!digits || code > 0x7fffffff) continue;
            m_observer->SetLevelStrategy(static_cast<_ELogType>(code),
                                         static_cast<_ELogUploadType>(strategy->GetInt(keys[i])));
        }
    }
    const CVString interval("longlink_interal");
    if (content->ContainsKey(interval)) m_observer->SetLonglinkInteral(content->GetInt(interval));
    return 1;
}

// ---- task ----

CVLogTask::CVLogTask(CLogEngine* engine, _ELogType type, _ELogLevel level, long long timeMs, const CVString& net,
                     const CVString& action, const CVBundle* parameters, int offline)
    : CVTask(std::string()),
      m_engine(engine),
      m_type(type),
      m_level(level),
      m_time(timeMs),
      m_net(net),
      m_action(action),
      m_offline(offline) {
    if (parameters) m_params = *parameters;
}

void CVLogTask::Main() { m_engine->AddLogSync(m_type, m_level, m_time, m_net, m_action, &m_params, m_offline); }

// ---- engine ----

VHRESULT IVLogFactory::CreateInstance(const CVString& iid, void** out) {
    if (!VAsksFor(iid, out, kLogStatisticsInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    return g_engine.Create(iid, out);
}

CLogEngine* CLogEngine::GetInstance() { return g_engine.Get(); }

// The serial queue starts its one worker itself.
CLogEngine::CLogEngine() : m_queue(false) {
    Init();
    m_zave.store(nullptr);
    m_zaveUser.store(nullptr);
}

CLogEngine::~CLogEngine() {
    if (m_monitor) m_monitor->Release();
    m_monitor = nullptr;
    m_queue.WaitAllTaskFinish();  // records already queued reach the lists
    Save();
    m_queue.Exit();
    if (m_cache) m_cache->Release();
    m_cache = nullptr;
}

VHRESULT CLogEngine::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kLogStatisticsInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVLogInterface*>(this);
    return _tavmo_vi::V_S_OK;
}

int CLogEngine::AddRef() { return ++m_ref; }

int CLogEngine::Release() { return g_engine.Release(this, m_ref); }

int CLogEngine::Init() {
    m_zave.store(nullptr);
    if (!m_cache) {
        m_cache = CreateComponent<IVCommonMemCacheInterface>(
            kCommonMemCacheClassId, &IVCommonMemCacheFactory::CreateInstance, kCommonMemCacheInterfaceId);
        if (!m_cache) return 0;
    }
    CVBundle params;
    if (!m_cache->GetKey(CVString("logstatistics"), params)) return 0;
    const CVString key("path");
    const CVString* path = params.GetString(key);
    if (!path) return 0;
    const CVString dir = *path;
    params.Remove(key);
    return Init(dir, params);
}

int CLogEngine::Init(const CVString& path, const CVBundle& params) {
    if (params.ContainsKey(CVString("test_url"))) m_testMode.store(1);
    m_category.Init();
    m_level.Init();
    m_cloud.Init(this);
    if (!m_monitor) {
        m_monitor = CreateComponent<IVMonitorInterface>(kMonitorClassId, &IVMonitorFactory::CreateInstance,
                                                        kMonitorInterfaceId);
        if (m_monitor) m_monitor->Init(static_cast<IVLogInterface*>(this));
    }
    const int result = m_manager.Init(path, &m_level, m_cache);
    if (m_testMode.load()) m_manager.SetFileSize(1024, 0);
    return result;
}

int CLogEngine::Save() { return m_manager.Save(); }

int CLogEngine::AddLog(_ELogType type, _ELogLevel level, long long timeMs, const CVString& net,
                       const CVString& action, const CVBundle* parameters, int offline) {
    m_queue.PushTask(std::make_shared<CVLogTask>(this, type, level, timeMs, net, action, parameters, offline),
                     nullptr);
    return 1;
}

int CLogEngine::AddLogSync(_ELogType type, _ELogLevel level, long long timeMs, const CVString& net,
                           const CVString& action, const CVBundle* parameters, int offline) {
    if (!m_enabled.load() || m_category.IsFilter(type) || action.IsEmpty()) return 0;
    if (ZAVELogCallBack callback = m_zave.load()) callback(m_zaveUser.load(), action, parameters);
    return m_manager.AddLog(type, level, timeMs, net, action, parameters, offline);
}

int CLogEngine::SetZAVELogCallBack(ZAVELogCallBack callback, void* userData) {
    m_zaveUser.store(userData);
    m_zave.store(callback);
    return 1;
}

int CLogEngine::SetFilter(_ELogType type, int filtered) {
    if (type == LOG_GROUP_2000 && m_enabled.load() && m_monitor) m_monitor->SetEnable(filtered ? 0 : 1);
    return m_category.SetFilter(type, filtered, 0);
}

int CLogEngine::SetLevelStrategy(_ELogType type, _ELogUploadType upload) {
    if (m_testMode.load()) return 0;
    const int first = m_level.SetLevelStrategy(type, LOG_LEVEL_1, upload, 0);
    const int second = m_level.SetLevelStrategy(type, LOG_LEVEL_2, upload, 0);
    return first && second ? 1 : 0;
}

int CLogEngine::SetFileSize(int normalLimit, int timelyLimit) {
    if (m_testMode.load()) return 0;
    return m_manager.SetFileSize(normalLimit, timelyLimit);
}

int CLogEngine::SetEnable(int enabled) {
    m_enabled.store(enabled);
    if (m_monitor) m_monitor->SetEnable(enabled);
    return 1;
}

int CLogEngine::SetLonglinkInteral(int seconds) { return m_manager.SetLonglinkInteral(seconds); }

}  // namespace _tavmo_framework
