// (internal) State shared by the curl client's sources: the client's fields,
// the process-wide libcurl DNS cache, the DNS-reset mark of request type 200
// and the settings of all clients.
//
// Threads: any thread; each global names the lock that guards it.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "vi/com/http/VCurlHttpClient.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_vi {
namespace vi_navi {
namespace curl_detail {

constexpr unsigned int kNotSet = 0xFFFFFFFFu;
constexpr int kRequestTypeDnsProbe = 200;

std::string Utf8(const CVString& s);
// CR, LF or NUL anywhere in the text.
bool HasLineBreak(const CVString& s);

// libcurl's global initialisation, once per process (never cleaned up).
void GlobalInit();

// One libcurl DNS cache shared by the clients; freed when no client holds it.
struct SharedDns {
    CURLSH* handle = nullptr;
    SharedDns();
    ~SharedDns();
    SharedDns(const SharedDns&) = delete;
    SharedDns& operator=(const SharedDns&) = delete;
};
// The current cache; renew replaces it (clients still holding the old one
// keep it until their next attempt).
std::shared_ptr<SharedDns> CurrentShare(bool renew);

// The DNS-reset mark (request type 200).
void DnsResetMark();     // mark = now, nothing pending
void DnsResetCheck();    // pending when the mark is older than 3999 ms
void DnsResetFailed();   // a failed attempt: pending (mark = now) unless already
bool TakeDnsResetPending();

struct Settings {
    CVString proxyName;  // "X-Online-Host"
    CVString pageValue;  // "App-Runtime"
    CVString caFile;
    CVString curlProxy;
    CVString contentHost;
};
std::mutex& SettingsMutex();  // guards GlobalSettings()
Settings& GlobalSettings();
Settings SettingsSnapshot();
CVString ContentHost();

extern std::atomic<int> g_supportIP;
extern std::atomic<int> g_selectMode;

}  // namespace curl_detail

// The fields of one client (locks as named beside them).
struct CVHttpClient::Impl {
    // Statistics (statsMutex).
    CVMutex statsMutex;
    time_t startTime = 0;
    CVString statKey;
    double bytesTotal = 0;
    double bodyBytes = 0;

    CVString url;  // stateMutex
    std::atomic<EN_HTTP_TYPE> method{vi_map::EN_HTTP_GET};
    int gzip = 0;
    int tcpNoDelay = 0;
    int keepAlive = 0;
    unsigned int connectTimeout = curl_detail::kNotSet;
    unsigned int transferTimeout = 5000;
    unsigned int totalTimeout = curl_detail::kNotSet;
    unsigned int maxSendSpeed = curl_detail::kNotSet;
    unsigned int maxRecvSpeed = curl_detail::kNotSet;
    unsigned int maxSendBuf = curl_detail::kNotSet;
    unsigned int maxRecvBuf = curl_detail::kNotSet;
    unsigned int lowSpeedLimit = curl_detail::kNotSet;
    unsigned int lowSpeedTime = curl_detail::kNotSet;
    int priority = 0;

    // headerMutex
    CVMutex headerMutex;
    CVMapStringToString headers{10};
    CVMapStringToString params{10};
    CVArray<tag_PostDataInfo> parts;
    CVMapStringToString replyHeaders{10};

    CVMutex observerMutex;
    CVArray<CVHttpEventObserver*> observers;

    // handleMutex: the handles and every libcurl call on them.
    CVMutex handleMutex;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    std::shared_ptr<curl_detail::SharedDns> share;

    unsigned int lastProgressTick = 0;
    std::atomic<int> initialised{0};
    CVMutex requestMutex;  // held for a whole transfer

    CVMutex stateMutex;  // url, busy
    int busy = 0;
    std::atomic<int> stop{0};
    std::atomic<bool> stopped{false};  // StopRequest reported the end already
    std::atomic<int> notifyOnCancel{1};

    std::atomic<int> status{0};
    std::atomic<int> headerSize{0};
    CVString checkCode;

    // dataMutex: the reply buffer.
    CVMutex dataMutex;
    char* buf = nullptr;
    int bufLen = 0;
    int bufCap = 0;
    int readCount = 0;
    bool refused = false;

    int fileMode = 0;
    CVString fileName;
    CVMutex fileMutex;
    FILE* file = nullptr;

    CVMutex ipMutex;
    _VI_ClientIp_t ip;

    std::atomic<unsigned int> curReqId{0};
    int requestType = -1;
    int needReceivedMsg = 1;
    int getArg = 0;
    int resident = 0;
    int maxReadFailed = 10;
    CVHttpFlowStatics* stats = nullptr;

    std::atomic<double> downloaded{0};
};

}  // namespace vi_navi
}  // namespace _tavmo_vi
