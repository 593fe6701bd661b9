#include "app/base/longlink/LongLinkEngine.h"

#include <cstring>

#include "app/base/common/VComponentInstance.h"
#include "app/base/logstatistics/LogEngine.h"
#include "app/comserver/VComServer.h"
#include "vi/com/util/net/VLoopback.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

using _tavmo_vi::CVFile;
using _tavmo_vi::V_GetTickCount;
using _tavmo_vi::vi_map::_ESOCKETSTATES;
using _tavmo_vi::CVMonitor;

namespace {

VComponentInstance<CLongLinkEngine> g_engine;

std::mutex& EndpointLock() {
    static std::mutex lock;
    return lock;
}

CVString& DefaultEndpoint() {
    static CVString* endpoint = new CVString;  // never destroyed: read by late destructors
    return *endpoint;
}

const CVString kKeyApp("app");

// Modules whose sends the op-activities flag holds back.
bool OpFiltered(int moduleId) {
    return moduleId == 1 || moduleId == 3 || moduleId == 4 || moduleId == 5 || moduleId == 6 || moduleId == 15;
}



}  // namespace

VHRESULT IVLongLinkFactory::CreateInstance(const CVString& iid, void** out) {
    if (!VAsksFor(iid, out, kLongLinkInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    return g_engine.Create(iid, out);
}

CLongLinkEngine* CLongLinkEngine::GetInstance() { return g_engine.Get(); }

void CLongLinkEngine::SetDefaultEndpoint(const CVString& endpoint) {
    std::lock_guard<std::mutex> lk(EndpointLock());
    DefaultEndpoint() = endpoint;
}

CLongLinkEngine::CLongLinkEngine() { Init(); }

CLongLinkEngine::~CLongLinkEngine() {
    m_socket.Close(1);  // no socket callback runs after this
    if (IVLogInterface* log = m_pLog.exchange(nullptr)) log->Release();
    if (IVCommonMemCacheInterface* cache = m_pCache.exchange(nullptr)) cache->Release();
}

VHRESULT CLongLinkEngine::QueryInterface(const CVString& iid, void** out) {
    if (!VAsksFor(iid, out, kLongLinkInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVLongLinkInterface*>(this);
    return _tavmo_vi::V_S_OK;
}

int CLongLinkEngine::AddRef() { return ++m_nRef; }

int CLongLinkEngine::Release() { return g_engine.Release(this, m_nRef); }

IVCommonMemCacheInterface* CLongLinkEngine::Cache() {
    IVCommonMemCacheInterface* cache = m_pCache.load();
    if (cache) return cache;
    CVComServer::ComRegist(CVString(kCommonMemCacheClassId), &IVCommonMemCacheFactory::CreateInstance);
    void* p = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kCommonMemCacheClassId), CVString(kCommonMemCacheInterfaceId), &p) !=
            _tavmo_vi::V_S_OK ||
        !p)
        return nullptr;
    IVCommonMemCacheInterface* expected = nullptr;
    if (!m_pCache.compare_exchange_strong(expected, static_cast<IVCommonMemCacheInterface*>(p))) {
        static_cast<IVCommonMemCacheInterface*>(p)->Release();
        return expected;
    }
    return static_cast<IVCommonMemCacheInterface*>(p);
}

int CLongLinkEngine::Init() {
    IVCommonMemCacheInterface* cache = Cache();
    if (!cache) return 0;
    CVBundle bundle;
    if (!cache->GetKey(CVString("longlink"), bundle)) return 0;
    const CVString* domain = bundle.GetString(CVString("domain"));
    if (!domain) return 0;
    return Init(*domain, bundle);
}

bool CLongLinkEngine::IsLoopbackHost(const CVString& host) { return _tavmo_vi::V_IsLoopbackHost(host); }

void CLongLinkEngine::ApplySecure() { m_socket.SetSecure(m_bForceSecure.load() || !IsLoopbackHost(m_host)); }

void CLongLinkEngine::SetSecure(int secure) {
    m_bForceSecure = secure ? 1 : 0;
    if (m_bInited) ApplySecure();
}

int CLongLinkEngine::SetCAFile(const char* path) { return m_socket.SetCAFile(path); }

int CLongLinkEngine::Init(const CVString& endpointIn, const CVBundle& params) {
    CVString endpoint = endpointIn;
    if (endpoint.IsEmpty()) {
        std::lock_guard<std::mutex> lk(EndpointLock());
        endpoint = DefaultEndpoint();
    }
    CVString host;
    unsigned short port = 0;
    CVString dir;
    {
        std::lock_guard<std::mutex> lk(m_paramLock);
        if (!params.ContainsKey(CVString("cuid")) || !params.ContainsKey(kKeyApp) || m_params.ContainsKey(kKeyApp))
            return 0;
        if (!CLongLinkParser::ParserHost(endpoint, host, port)) return 0;
        m_productId = params.GetInt(kKeyApp);
        m_params = params;
        m_params.Remove(CVString("path"));
        m_params.SetInt(CVString("lv"), 2);
        const CVString* path = params.GetString(CVString("path"));
        if (!path || path->IsEmpty()) return 0;
        dir = *path;
        dir.Replace('\\', '/');
        if (dir[dir.GetLength() - 1] != '/') dir += "/";
        if (!CVFile::IsDirectoryExist(dir) && !CVFile::CreateDirectory(dir)) return 0;
        m_configPath = dir + "lkconfig.dat";
    }
    LoadMaxMsgID();
    m_msg.SetMaxMsgID(m_maxMsgId.load());
    m_host = host;
    m_port = port;
    m_parser.SetObject(this, &m_msg);
    m_msg.SetProductID(m_productId);
    ApplySecure();
    if (!m_socket.Create(this, &SocketStateCallback, &SocketDataCallback, host, port)) return 0;
    m_bInited = 1;
    return 1;
}

void CLongLinkEngine::LoadMaxMsgID() {
    CVString path;
    {
        std::lock_guard<std::mutex> lk(m_paramLock);
        path = m_configPath;
    }
    CVFile f;
    unsigned char bytes[8];
    if (!f.Open(path, CVFile::modeRead | CVFile::modeBinary) || f.Read(bytes, 8) != 8 ||
        GetLE32(bytes) != kConfigMagic) {
        m_maxMsgId = 0;
        return;
    }
    m_maxMsgId = static_cast<int>(GetLE32(bytes + 4));
}

int CLongLinkEngine::SaveMaxMsgID(int id) {
    if (id <= m_maxMsgId.load()) return 0;
    if (m_bNothingOwed.exchange(0)) m_pushTimer = V_GetTickCount();
    m_maxMsgId = id;
    m_msg.SetMaxMsgID(id);
    CVString path;
    {
        std::lock_guard<std::mutex> lk(m_paramLock);
        path = m_configPath;
    }
    if (path.IsEmpty()) return 0;
    unsigned char bytes[8];
    PutLE32(bytes, kConfigMagic);
    PutLE32(bytes + 4, static_cast<uint32_t>(id));
    CVString temp = path + ".tmp";
    bool ok;
    {
        CVFile f;
        ok = f.Open(temp, CVFile::modeCreate | CVFile::modeReadWrite | CVFile::modeBinary) && f.Write(bytes, 8) == 8 &&
             f.Flush();
    }
    if (!ok || !CVFile::Rename(temp, path)) {
        CVFile::Remove(temp);
        CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine", "LongLink, lkconfig.dat not written");
        return 0;
    }
    return 1;
}

int CLongLinkEngine::Register(void* context, int moduleId, LongLinkCallback callback) {
    return m_msg.Register(context, moduleId, callback);
}

int CLongLinkEngine::UnRegister(int moduleId) { return m_msg.UnRegister(moduleId); }

int CLongLinkEngine::Cancel(int moduleId) { return m_msg.Cancel(moduleId); }

void CLongLinkEngine::WakeLink() {
    int broken = LINK_BROKEN;
    if (m_state.compare_exchange_strong(broken, LINK_CONNECTING))
        m_socket.ReConnect();
    else
        m_socket.WakeToSend();
}

int CLongLinkEngine::CheckService(int moduleId) {
    {
        std::lock_guard<std::mutex> lk(m_lock);
        if (m_state.load() == LINK_STOPPED) return 10;
    }
    return m_bOpActivities.load() && OpFiltered(moduleId) ? 11 : 0;
}

int CLongLinkEngine::SendData(int moduleId, int reqId, const void* data, int len, int flag) {
    if (reqId < 0) return 5;
    if (len > kMaxPayload) return 4;
    if (int code = CheckService(moduleId)) return code;
    int r = m_msg.Add(moduleId, reqId, data, len, flag);
    if (r == 0) WakeLink();
    return r;
}

int CLongLinkEngine::SendFile(int moduleId, int reqId, const void* data, int len,
                              const CVArray<LongLinkMsgFile>& files) {
    if (reqId < 0) return 5;
    if (len < 0 || files.GetSize() == 0) return 1;
    long long total = len;
    for (int i = 0; i < files.GetSize(); ++i) {
        if (!files[i].Valid()) return 1;
        total += 4LL + files[i].fileNameLen + files[i].binDataLen;
    }
    if (total > kMaxPayload) return 4;
    if (int code = CheckService(moduleId)) return code;
    int r = m_msg.AddFile(moduleId, reqId, data, len, files);
    if (r == 0) WakeLink();
    return r;
}

int CLongLinkEngine::Reload(int moduleId, int reqId) {
    if (reqId < 0) return 0;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        if (m_state.load() == LINK_STOPPED) return 0;
    }
    int r = m_msg.Reload(moduleId, reqId);
    if (r) WakeLink();
    return r;
}

int CLongLinkEngine::StopSever(int byClient) {
    if (byClient) m_bStartedByClient = 0;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        if (!m_bInited.load() || m_state.load() == LINK_STOPPED) return 0;
        m_state = LINK_STOPPED;
    }
    m_socket.Close(0);
    m_msg.StopSever();
    m_state = LINK_STOPPED;
    return 1;
}

int CLongLinkEngine::RestartSever(int byClient) {
    if (byClient)
        m_bStartedByClient = 1;
    else if (!m_bStartedByClient.load())
        return 1;
    std::lock_guard<std::mutex> lk(m_lock);
    if (m_bCloudDisabled || !m_bInited.load()) return 0;
    int state = m_state.load();
    if (state != LINK_CONNECTING && state != LINK_STOPPED) {
        m_socket.SendKeepAlive();
        return 0;
    }
    m_state = LINK_CONNECTING;
    m_socket.ReConnect();
    return 1;
}

int CLongLinkEngine::CloudUpdate(CVString& text, int& handled) {
    CVBundle b;
    if (!b.InitWithString(text)) return 0;
    const CVString* type = b.GetString(CVString("type"));
    if (!type || *type != CVString("longlink")) return 0;
    handled = 1;
    const CVBundle* content = b.GetBundle(CVString("content"));
    if (content && content->GetInt(CVString("enable")) != 0) {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_bCloudDisabled = 0;
        }
        RestartSever(0);
    } else {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_bCloudDisabled = 1;
        }
        StopSever(0);
    }
    return 1;
}

int CLongLinkEngine::NetworkChangeNotify(CVBundle& info) {
    const CVString* trigger = info.GetString(CVString("triggerType"));
    if (!trigger || *trigger != CVString("netchanged")) return 1;
    std::lock_guard<std::mutex> lk(m_lock);
    // A stopped or disabled service stays so until it is restarted.
    if (!m_bInited.load() || m_bCloudDisabled || m_state.load() == LINK_STOPPED) return 1;
    m_msg.NetworkChangeNotify(CVString());
    m_socket.NetWorkChanged();
    m_state = LINK_CONNECTING;
    m_socket.ReConnect();
    return 1;
}

void CLongLinkEngine::SetOpActivitiesEnable(int enable) { m_bOpActivities = enable ? 1 : 0; }

// ---------------------------------------------------------------- socket thread

int CLongLinkEngine::SocketStateCallback(void* owner, _ESOCKETSTATES state, const void* data, int n) {
    if (!owner) return 0;
    return static_cast<CLongLinkEngine*>(owner)->SocketThreadCallback(state, data, n);
}

int CLongLinkEngine::SocketDataCallback(void* owner, CVArray<SocketData>& out, int idle) {
    if (!owner) return 0;
    return static_cast<CLongLinkEngine*>(owner)->SocketThreadGetData(out, idle);
}

void CLongLinkEngine::NotifyNetInfo(_ESOCKETSTATES state, int n) {
    // n counts the failures in a row before this one.
    if (state == _tavmo_vi::vi_map::SOCKET_STATE_CONNECTED)
        _tavmo_vi::vi_map::CVMsg::PostMessage(kBusMessage, 1, 0, nullptr);
    else if (state == _tavmo_vi::vi_map::SOCKET_STATE_CONNECT_ERROR && n >= 1)
        _tavmo_vi::vi_map::CVMsg::PostMessage(kBusMessage, 2, 0, nullptr);
}

void CLongLinkEngine::SetLinkState(int state) {
    int cur = m_state.load();
    while (cur != LINK_STOPPED && !m_state.compare_exchange_weak(cur, state)) {
    }
}

int CLongLinkEngine::SocketThreadCallback(_ESOCKETSTATES socketState, const void* data, int n) {
    NotifyNetInfo(socketState, n);
    int state = m_state.load();
    switch (socketState) {
        case _tavmo_vi::vi_map::SOCKET_STATE_CONNECTED:
            SetLinkState(LINK_CONNECTED);
            m_parser.ResetParam();
            return 0;
        case _tavmo_vi::vi_map::SOCKET_STATE_READ_DONE: {
            int r = m_parser.ParserProtocl(data, n, 0);
            if (!r) {
                CVMonitor::AddLog(CVMonitor::MONITOR_WARN, "Engine", "LongLink, frame rejected, link broken");
                if (state == LINK_LOGGED_IN) m_downTick = V_GetTickCount();
                SetLinkState(LINK_BROKEN);
            }
            return r;
        }
        case _tavmo_vi::vi_map::SOCKET_STATE_CONNECT_ERROR:
            if (state == LINK_LOGIN_SENT) AddLog(3);
            if (state == LINK_LOGGED_IN) m_downTick = V_GetTickCount();
            SetLinkState(LINK_BROKEN);
            m_msg.HandleMessage(_tavmo_vi::vi_map::SOCKET_STATE_CONNECT_ERROR);
            m_msg.StopSever();
            m_parser.ResetParam();
            return 0;
        case _tavmo_vi::vi_map::SOCKET_STATE_SEND_ERROR:
            if (state == LINK_LOGIN_SENT) {
                if (m_bFirstLogin.load() && m_loginRetries.load() < kFirstLoginRetries) {
                    ++m_loginRetries;
                    SetLinkState(LINK_BROKEN);
                    return 1;
                }
                m_socket.DisConnect();
                SetLinkState(LINK_BROKEN);
                return 0;
            }
            if (!m_msg.HandleMessage(_tavmo_vi::vi_map::SOCKET_STATE_SEND_ERROR)) return 0;
            if (state == LINK_LOGGED_IN) m_downTick = V_GetTickCount();
            SetLinkState(LINK_BROKEN);
            return 1;
        default:
            return 0;
    }
}

bool CLongLinkEngine::IsNeedPushRes() {
    if (m_bNothingOwed.load()) return false;
    return V_GetTickCount() - m_pushTimer.load() > m_pushInterval.load();
}

int CLongLinkEngine::SocketThreadGetData(CVArray<SocketData>& out, int idle) {
    switch (m_state.load()) {
        case LINK_LOGGED_IN: {
            int r = m_msg.GetWaitMsgs(out, idle);
            if (out.GetSize() == 0 && IsNeedPushRes()) {
                r = m_msg.GetPushRes(out);
                m_bNothingOwed = 1;
                m_pushTimer = V_GetTickCount();
            }
            return r;
        }
        case LINK_BROKEN: {
            int broken = LINK_BROKEN;
            if (idle && m_state.compare_exchange_strong(broken, LINK_CONNECTING)) m_socket.ReConnect();
            return 0;
        }
        case LINK_CONNECTED: {
            int connected = LINK_CONNECTED;
            if (!m_state.compare_exchange_strong(connected, LINK_LOGIN_SENT)) return 0;
            return BuildLogin(out);
        }
        default:
            return 0;
    }
}

int CLongLinkEngine::IsNetReachable() {
    IVCommonMemCacheInterface* cache = Cache();
    CVString text;
    if (!cache || !cache->GetPhoneInfoUrl(text, 0, 0, 0)) return 1;
    const CVString key("net=");
    for (int at = 0; at < text.GetLength();) {
        const int amp = text.Find('&', at);
        const int end = amp < 0 ? text.GetLength() : amp;
        if (text.Mid(at, key.GetLength()) == key) {
            const int from = at + key.GetLength();
            return text.Mid(from, end - from) == CVString("0") ? 0 : 1;
        }
        at = end + 1;
    }
    return 1;
}

void CLongLinkEngine::UpdateLoginParam(const char* cacheKey, const char* key) {
    IVCommonMemCacheInterface* cache = Cache();
    CVString value;
    std::lock_guard<std::mutex> lk(m_paramLock);
    if (!cache) {
        m_params.SetString(CVString(key), CVString());
        return;
    }
    if (cache->GetKey(CVString(cacheKey), value))
        m_params.SetString(CVString(key), value);
    else
        m_params.Remove(CVString(key));
}

int CLongLinkEngine::BuildLogin(CVArray<SocketData>& out) {
    UpdateLoginParam("net", "n");
    UpdateLoginParam("os", "o");
    UpdateLoginParam("sv", "v");
    CVString text;
    unsigned now = V_GetTickCount();
    m_loginStart = now;
    {
        std::lock_guard<std::mutex> lk(m_paramLock);
        if (m_bFirstLogin.load()) {
            m_params.SetInt(CVString("l"), 1);
        } else {
            m_params.SetInt(CVString("l"), 2);
            unsigned down = m_downTick.load(), login = m_loginTick.load();
            m_params.SetInt(CVString("t"), static_cast<int>(down - login < 0x80000000u ? (down - login) / 1000 : 0));
        }
        m_params.SetInt(CVString("mid"), m_maxMsgId.load());
        if (!m_login.GetLoginData(m_params, text)) return 0;
    }
    char* bytes = _tavmo_vi::CVCMMap::ToString(0, text);
    if (!bytes) return 0;
    LongLinkMsgItem item;
    item.type = LL_LOGIN;
    bool ok = item.SetData(bytes, static_cast<int>(strlen(bytes)));
    VFREE(bytes);
    SocketData frame{nullptr, 0};
    if (!ok || !m_msg.Packer().PackLogin(frame, item) || out.Add(frame) < 0) {
        if (frame.data) VFREE(frame.data);
        return 0;
    }
    return 1;
}

int CLongLinkEngine::ParserLogin(const void* data, int len) {
    CVBundle reply;
    if (!m_login.ParserLogin(data, len, reply)) {
        SetLinkState(LINK_BROKEN);
        m_socket.DisConnect();
        AddLog(2);
        return 1;
    }
    const CVString en("en");
    if (reply.GetType(en) != CVBundle::kNumber || reply.GetInt(en) != 0) {
        AddLog(2);
        return 1;
    }
    int ht = reply.GetInt(CVString("ht")), to = reply.GetInt(CVString("to"));
    int rv = reply.GetInt(CVString("rv"));
    // Values from the server: non-positive ones keep the socket's defaults.
    m_heartSec = ht;
    m_timeOutSec = to;
    if (ht > 0 && to > 0) m_socket.SetTimeOut(static_cast<unsigned>(to), static_cast<unsigned>(ht));
    m_bFirstLogin = 0;
    m_loginTick = V_GetTickCount();
    SetLinkState(LINK_LOGGED_IN);
    m_loginRetries = 0;
    m_msg.RestartSever();
    m_bNothingOwed = 1;
    m_pushInterval = rv > 0 && rv < 0x7FFFFFFF / 1000 ? static_cast<unsigned>(rv) * 1000u : 0u;
    m_pushTimer = V_GetTickCount();
    AddLog(1);
    return 1;
}

void CLongLinkEngine::AddLog(int status) {
    IVLogInterface* log = m_pLog.load();
    if (!log) {
        void* p = nullptr;
        CVComServer::ComRegist(CVString(kLogStatisticsClassId), &IVLogFactory::CreateInstance);
        if (CVComServer::ComCreateInstance(CVString(kLogStatisticsClassId), CVString(kLogStatisticsInterfaceId), &p) !=
                _tavmo_vi::V_S_OK ||
            !p)
            return;
        IVLogInterface* expected = nullptr;
        if (m_pLog.compare_exchange_strong(expected, static_cast<IVLogInterface*>(p))) {
            log = static_cast<IVLogInterface*>(p);
        } else {
            static_cast<IVLogInterface*>(p)->Release();
            log = expected;
        }
    }
    CVBundle params;
    params.SetInt(CVString("timecosts"), static_cast<int>(V_GetTickCount() - m_loginStart.load()));
    params.SetInt(CVString("status"), status);
    log->AddLog(LOG_TYPE_2240, LOG_LEVEL_1, _tavmo_vi::V_GetTimeMilliSecsLL(), CVString("1"),
                CVString("engine_longlink_login"), &params, 0);
}

}  // namespace _tavmo_framework
