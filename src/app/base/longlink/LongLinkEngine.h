// CLongLinkEngine: the connection life cycle of the long link. It owns the
// socket, the message table, the frame parser and the login builder; logs
// in (the proof is an obfuscation built from the VSK_LONGLINK_WORD setting,
// not a secret exchange), keeps the link alive, paces push acknowledgements
// and keeps the highest push id in "lkconfig.dat" (8 bytes: magic 0x11223344,
// id; little-endian) under the directory "path".
//
// TLS is used for every endpoint not on loopback (127.0.0.0/8, ::1,
// "localhost"); SetSecure(1) asks for it on loopback too. The default
// endpoint is a setting, empty by default. Login texts, replies and payloads
// never reach log lines.
//
// Link states: 0 connecting, 1 connected, 2 login sent, 3 logged in, 4
// broken, 5 stopped. Bus message 51: 1 connected, 2 failed twice in a row.
//
// Threads: client threads call the interface; the socket callbacks run on
// "Quvex-LSocket". m_lock guards the stop/restart decisions and the
// cloud-disabled flag; it is taken before the table's lock and never held
// while a module is called. Link state and push-acknowledgement fields are
// atomics.
#pragma once

#include <atomic>
#include <mutex>

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "app/base/logstatistics/VLogInterface.h"
#include "app/base/longlink/LongLinkFrames.h"
#include "app/base/longlink/LongLinkMsg.h"
#include "app/base/longlink/VLongLinkInterface.h"
#include "vi/com/http/VLongLinkSocket.h"

namespace _tavmo_framework {

class CLongLinkEngine : public IVLongLinkInterface, public CLongLinkFrameOwner {
public:
    enum LinkState { LINK_CONNECTING = 0, LINK_CONNECTED = 1, LINK_LOGIN_SENT = 2, LINK_LOGGED_IN = 3, LINK_BROKEN = 4,
                     LINK_STOPPED = 5 };
    static constexpr int kMaxPayload = 32747;
    static constexpr uint32_t kConfigMagic = 0x11223344u;
    static constexpr int kFirstLoginRetries = 3;
    static constexpr unsigned kBusMessage = 51;

    CLongLinkEngine();
    virtual ~CLongLinkEngine();
    CLongLinkEngine(const CLongLinkEngine&) = delete;
    CLongLinkEngine& operator=(const CLongLinkEngine&) = delete;

    // The process-wide engine (created on first use, without a reference).
    static CLongLinkEngine* GetInstance();
    // The endpoint ("host:port") used when Init gets an empty one. Empty by default.
    static void SetDefaultEndpoint(const CVString& endpoint);

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    int Init(const CVString& endpoint, const CVBundle& params) override;
    int Register(void* context, int moduleId, LongLinkCallback callback) override;
    int UnRegister(int moduleId) override;
    int SendData(int moduleId, int reqId, const void* data, int len, int flag) override;
    int SendFile(int moduleId, int reqId, const void* data, int len, const CVArray<LongLinkMsgFile>& files) override;
    int Cancel(int moduleId) override;
    int Reload(int moduleId, int reqId) override;
    int StopSever(int byClient) override;
    int RestartSever(int byClient) override;
    int CloudUpdate(CVString& text, int& handled) override;
    int NetworkChangeNotify(CVBundle& info) override;
    void SetOpActivitiesEnable(int enable) override;

    // From the parameter cache's "longlink" bundle and its "domain".
    int Init();
    // 1: TLS also on loopback; 0: TLS except on loopback.
    void SetSecure(int secure);
    // PEM file of extra trusted certificates for the link; 1 when loaded.
    int SetCAFile(const char* path);
    // The socket thread's longest wait between passes in ms (tests make it
    // long to show that every send is woken).
    void SetPassInterval(unsigned ms) { m_socket.SetPassInterval(ms); }

    // 0 when the phone-info text of the parameter cache says "net=0", else
    // 1 (also without the cache).
    int IsNetReachable();

    int GetLinkState() const { return m_state.load(); }
    int GetMaxMsgID() const { return m_maxMsgId.load(); }
    CLongLinkMsg& Table() { return m_msg; }

    // The parser's reports.
    int ParserLogin(const void* data, int len) override;
    int SaveMaxMsgID(int id) override;

    static bool IsLoopbackHost(const CVString& host);

private:
    static int SocketStateCallback(void* owner, _tavmo_vi::vi_map::_ESOCKETSTATES state, const void* data, int n);
    static int SocketDataCallback(void* owner, CVArray<SocketData>& out, int idle);
    int SocketThreadCallback(_tavmo_vi::vi_map::_ESOCKETSTATES state, const void* data, int n);
    int SocketThreadGetData(CVArray<SocketData>& out, int idle);
    void NotifyNetInfo(_tavmo_vi::vi_map::_ESOCKETSTATES state, int n);
    int BuildLogin(CVArray<SocketData>& out);
    void UpdateLoginParam(const char* cacheKey, const char* key);
    bool IsNeedPushRes();
    void AddLog(int status);
    void LoadMaxMsgID();
    void ApplySecure();
    // Link state 0 and a reconnection when the link is broken.
    void WakeLink();
    // 10 when stopped, 11 when the op-activities flag holds the module back, else 0.
    int CheckService(int moduleId);
    // A transition from the socket thread: never out of the stopped state.
    void SetLinkState(int state);
    IVCommonMemCacheInterface* Cache();

    std::atomic<IVLogInterface*> m_pLog{nullptr};
    std::atomic<unsigned> m_loginStart{0};
    std::atomic<int> m_nRef{0};
    std::atomic<int> m_bInited{0};
    CVString m_host;  // set once by Init
    unsigned short m_port = 0;
    CVBundle m_params;  // guarded by m_paramLock
    std::atomic<int> m_heartSec{0};
    std::atomic<int> m_timeOutSec{0};
    _tavmo_vi::vi_map::CVLongLinkSocket m_socket;
    CLongLinkMsg m_msg;
    CLongLinkParser m_parser;
    CLongLinkLogin m_login;
    std::mutex m_lock;
    std::mutex m_paramLock;  // a leaf: guards m_params and the configuration path
    std::atomic<int> m_state{LINK_CONNECTING};
    std::atomic<int> m_bFirstLogin{1};
    std::atomic<unsigned> m_loginTick{0};
    std::atomic<unsigned> m_downTick{0};
    std::atomic<int> m_loginRetries{0};
    std::atomic<IVCommonMemCacheInterface*> m_pCache{nullptr};
    int m_bCloudDisabled = 0;  // guarded by m_lock
    CVString m_configPath;     // guarded by m_paramLock
    std::atomic<int> m_maxMsgId{0};
    int m_productId = 0;
    std::atomic<unsigned> m_pushTimer{0};
    std::atomic<unsigned> m_pushInterval{0};
    std::atomic<int> m_bNothingOwed{1};
    std::atomic<int> m_bStartedByClient{0};
    std::atomic<int> m_bOpActivities{0};
    std::atomic<int> m_bForceSecure{0};
};

}  // namespace _tavmo_framework
