// Carrying out one request of the curl client: options, headers and body,
// the wait loop with the client's own time-outs, the outcome as events,
// the retry without a cached address, and the shared DNS cache.
#include <curl/curl.h>

#include <cstdio>
#include <string>

#include "vi/com/http/VCurlClientState.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VDNSCache.h"

namespace _tavmo_vi {
namespace vi_navi {

using namespace curl_detail;

namespace {

// What one attempt allocates; freed after it.
struct AttemptResources {
    curl_slist* headers = nullptr;
    curl_slist* connectTo = nullptr;
    curl_mime* mime = nullptr;
    ~AttemptResources() {
        curl_slist_free_all(headers);
        curl_slist_free_all(connectTo);
        curl_mime_free(mime);
    }
};

bool AppendHeader(curl_slist** list, const std::string& line) {
    curl_slist* next = curl_slist_append(*list, line.c_str());
    if (next == nullptr) return false;
    *list = next;
    return true;
}

// "name: value" (or "name;" for an empty value, which libcurl sends as an
// empty header); false for CR, LF or NUL in either.
bool HeaderLine(const CVString& name, const CVString& value, std::string& line) {
    if (HasLineBreak(name) || HasLineBreak(value)) return false;
    std::string v = Utf8(value);
    line = Utf8(name);
    if (v.empty()) {
        line += ";";
    } else {
        line += ": ";
        line += v;
    }
    return true;
}

bool IsHttps(const CVString& url) {
    CVString head = url.Left(8);
    return head.CompareNoCase(CVString("https://")) == 0;
}

// The host of a URL part "host[:port]" ("[v6]:port" kept in brackets).
CVString HostOnly(const CVString& hostPort) {
    if (hostPort.GetLength() > 0 && hostPort.GetAt(0) == '[') {
        int close = hostPort.Find(']');
        return close > 0 ? hostPort.Mid(1, close - 1) : hostPort;
    }
    int colon = hostPort.Find(':');
    return colon >= 0 ? hostPort.Left(colon) : hostPort;
}

long long NowMs() { return V_GetTickCountLL(); }

}  // namespace

// Sets every option of one attempt; 0, or CURLE_FAILED_INIT when the
// attempt cannot be set up. Handle mutex held.
static int SetupAttempt(CURL* e, const CVString& url, const CVString& cachedAddress, void* self,
                        size_t (*onReceive)(char*, size_t, size_t, void*),
                        size_t (*onReceiveFile)(char*, size_t, size_t, void*),
                        size_t (*onHeader)(char*, size_t, size_t, void*),
                        int (*onProgress)(void*, long long, long long, long long, long long), bool fileMode,
                        FILE* file, int keepAlive, int gzip, int tcpNoDelay, unsigned int connectTimeout,
                        unsigned int totalTimeout, unsigned int maxSend, unsigned int maxRecv, unsigned int lowLimit,
                        unsigned int lowTime, const CVString& checkCode, CVMutex& headerMutex,
                        CVMapStringToString& headers, CVMapStringToString& params,
                        CVArray<CVHttpClient::tag_PostDataInfo>& parts, bool post, SharedDns* share,
                        AttemptResources& res) {
    const Settings s = SettingsSnapshot();
    if (share != nullptr && share->handle != nullptr) curl_easy_setopt(e, CURLOPT_SHARE, share->handle);
    curl_easy_setopt(e, CURLOPT_DNS_CACHE_TIMEOUT, 60L);
    if (fileMode) {
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onReceiveFile);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, self);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, self);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        (void)file;
    } else {
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onReceive);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, self);
    }
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(CVHttpClient::kMaxPiece));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, self);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "rurazuzira");
    curl_easy_setopt(e, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME));
    std::string proxy = Utf8(s.curlProxy);
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());  // "" = none, whatever the environment says
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    if (curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L) != CURLE_OK) return CURLE_FAILED_INIT;
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(url) ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, tcpNoDelay ? 1L : 0L);
    std::string u = Utf8(url);
    if (u.empty() || HasLineBreak(url)) return CURLE_FAILED_INIT;
    if (curl_easy_setopt(e, CURLOPT_URL, u.c_str()) != CURLE_OK) return CURLE_FAILED_INIT;
    if (keepAlive) curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    if (connectTimeout != kNotSet) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout));
    if (totalTimeout != kNotSet) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeout));
    if (maxSend != kNotSet) curl_easy_setopt(e, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(maxSend));
    if (maxRecv != kNotSet) curl_easy_setopt(e, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(maxRecv));
    if (lowLimit != kNotSet) curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(lowLimit));
    if (lowTime != kNotSet) curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(lowTime));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string ca = Utf8(s.caFile);
    if (!ca.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
    if (!cachedAddress.IsEmpty()) {
        // The connection goes to the cached address; the URL, the Host
        // header, SNI and the certificate check keep the host name.
        if (!AppendHeader(&res.connectTo, "::" + Utf8(cachedAddress) + ":")) return CURLE_FAILED_INIT;
        curl_easy_setopt(e, CURLOPT_CONNECT_TO, res.connectTo);
    }

    std::string line;
    if (keepAlive && !AppendHeader(&res.headers, "Connection: Keep-Alive")) return CURLE_FAILED_INIT;
    if (!AppendHeader(&res.headers, "Cache-Control: no-cache")) return CURLE_FAILED_INIT;
    if (!s.pageValue.IsEmpty()) {
        if (!HeaderLine(CVString("App-Runtime"), s.pageValue, line) || !AppendHeader(&res.headers, line))
            return CURLE_FAILED_INIT;
    }
    if (gzip && !AppendHeader(&res.headers, "Accept-Encoding: gzip")) return CURLE_FAILED_INIT;
    if (!s.proxyName.IsEmpty()) {
        if (!HeaderLine(CVString("X-Online-Host"), s.proxyName, line) || !AppendHeader(&res.headers, line))
            return CURLE_FAILED_INIT;
    }
    if (!checkCode.IsEmpty()) {
        if (!HeaderLine(CVString("CheckCode"), checkCode, line) || !AppendHeader(&res.headers, line))
            return CURLE_FAILED_INIT;
    }
    CVMutexLock lk(headerMutex);
    for (POSITION pos = headers.GetStartPosition(); pos != nullptr;) {
        CVString k, v;
        headers.GetNextAssoc(pos, k, v);
        if (!HeaderLine(k, v, line) || !AppendHeader(&res.headers, line)) return CURLE_FAILED_INIT;
    }
    if (post) {
        if (!parts.IsEmpty()) {
            res.mime = curl_mime_init(e);
            if (res.mime == nullptr) return CURLE_FAILED_INIT;
            for (POSITION pos = params.GetStartPosition(); pos != nullptr;) {
                CVString k, v;
                params.GetNextAssoc(pos, k, v);
                curl_mimepart* p = curl_mime_addpart(res.mime);
                std::string value = Utf8(v);
                if (p == nullptr || curl_mime_name(p, Utf8(k).c_str()) != CURLE_OK ||
                    curl_mime_data(p, value.data(), value.size()) != CURLE_OK)
                    return CURLE_FAILED_INIT;
            }
            for (const CVHttpClient::tag_PostDataInfo& part : parts) {
                curl_mimepart* p = curl_mime_addpart(res.mime);
                if (p == nullptr || curl_mime_name(p, Utf8(part.name).c_str()) != CURLE_OK) return CURLE_FAILED_INIT;
                if (part.path.IsEmpty()) {
                    if (curl_mime_data(p, reinterpret_cast<const char*>(part.data), static_cast<size_t>(part.len)) !=
                        CURLE_OK)
                        return CURLE_FAILED_INIT;
                } else {
                    if (curl_mime_filedata(p, Utf8(part.path).c_str()) != CURLE_OK) return CURLE_FAILED_INIT;
                    if (!part.contentType.IsEmpty() && curl_mime_type(p, Utf8(part.contentType).c_str()) != CURLE_OK)
                        return CURLE_FAILED_INIT;
                }
            }
            curl_easy_setopt(e, CURLOPT_MIMEPOST, res.mime);
        } else if (!params.IsEmpty()) {
            std::string body;
            for (POSITION pos = params.GetStartPosition(); pos != nullptr;) {
                CVString k, v;
                params.GetNextAssoc(pos, k, v);
                if (!body.empty()) body += '&';
                body += Utf8(k);
                body += '=';
                body += Utf8(v);
            }
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            if (curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.c_str()) != CURLE_OK) return CURLE_FAILED_INIT;
        }
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, res.headers);
    return 0;
}

void CVHttpClient::BuildHttpRequest(CVString& urlIn, unsigned int reqId, int, int) {
    CVMutexLock req(m->requestMutex);
    const CVString url = urlIn;
    CVString cached;
    {
        CVMutexLock il(m->ipMutex);
        m->ip.hostInUrl = 1;
        if (g_supportIP) {
            m->ip.parts.RemoveAll();
            m->ip.host.Empty();
            m->ip.address.Empty();
            CVDNSCache* cache = CVDNSCache::Instance();
            CVString content = ContentHost();
            int dot = content.Find('.');
            CVString label = dot > 0 ? content.Left(dot) : content;
            CVString address;
            if (cache != nullptr && (label.IsEmpty() || url.Find(label) < 0) && SplitUrl(url, m->ip) == 1 &&
                m->ip.parts.GetSize() == 3 && cache->GetIPByHost(HostOnly(m->ip.parts[1]), address) == 1 &&
                !address.IsEmpty() && !HasLineBreak(address)) {
                if (address.Find('.') < 0 || address.Find("::") == 0) {
                    CVString bracketed("[");
                    bracketed += address;
                    bracketed += "]";
                    address = bracketed;
                }
                m->ip.hostInUrl = 0;
                m->ip.address = address;
                m->ip.host = HostOnly(m->ip.parts[1]);
                cached = address;
            }
        }
    }
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) {
            CVMutexLock il(m->ipMutex);
            m->ip.hostInUrl = 1;
            cached.Empty();
        }
        AttemptResources res;
        const bool post = m->method == vi_map::EN_HTTP_POST;
        {
            CVMutexLock hl(m->handleMutex);
            if (m->easy == nullptr || m->multi == nullptr) {
                if (m->multi != nullptr && m->easy != nullptr) curl_multi_remove_handle(m->multi, m->easy);
                if (m->easy == nullptr) m->easy = curl_easy_init();
                if (m->multi == nullptr) m->multi = curl_multi_init();
            }
            int setup = CURLE_FAILED_INIT;
            if (m->easy != nullptr && m->multi != nullptr) {
                curl_multi_remove_handle(m->multi, m->easy);
                curl_easy_reset(m->easy);
                std::shared_ptr<SharedDns> share = CurrentShare(false);
                {
                    CVMutexLock fl(m->fileMutex);
                    if (m->file != nullptr) fclose(m->file);
                    m->file = nullptr;
                    // Each attempt starts the file afresh.
                    if (m->fileMode) m->file = fopen(Utf8(m->fileName).c_str(), "wb");
                }
                setup = (m->fileMode && m->file == nullptr)
                            ? CURLE_FAILED_INIT
                            : SetupAttempt(m->easy, url, cached, this, &OnReceive, &OnReceiveFile, &OnReceiveHeader,
                                           &OnProgress, m->fileMode != 0, m->file, m->keepAlive, m->gzip,
                                           m->tcpNoDelay, m->connectTimeout, m->totalTimeout, m->maxSendSpeed,
                                           m->maxRecvSpeed, m->lowSpeedLimit, m->lowSpeedTime, m->checkCode,
                                           m->headerMutex, m->headers, m->params, m->parts, post, share.get(), res);
                m->share = share;  // the easy handle now uses it
                if (setup == 0 && curl_multi_add_handle(m->multi, m->easy) != CURLM_OK) setup = CURLE_FAILED_INIT;
            }
            if (setup != 0) {
                {
                    CVMutexLock il(m->ipMutex);
                    m->ip.hostInUrl = 1;
                }
                {
                    CVMutexLock fl(m->fileMutex);
                    if (m->file != nullptr) fclose(m->file);
                    m->file = nullptr;
                }
                if (m->easy != nullptr && m->multi != nullptr) curl_multi_remove_handle(m->multi, m->easy);
                HandleCURLMResponse(CURLE_FAILED_INIT, reqId);
                return;
            }
            m->stop = 0;
            m->refused = false;
            m->downloaded = 0;
            m->status = 0;
            if (m->requestType == kRequestTypeDnsProbe) DnsResetMark();
        }
        {
            CVMutexLock sl(m->statsMutex);
            m->startTime = V_time(nullptr);
        }
        const long long start = NowMs();
        long long lastActivity = start;
        m->lastProgressTick = V_GetTickCount();
        bool timedOut = false;
        bool failed = false;
        const bool waitMode = !g_selectMode && m->requestType == kRequestTypeDnsProbe;

        // Runs libcurl; false when the handles are gone (failure).
        int running = 1;
        auto perform = [&]() -> bool {
            CVMutexLock hl(m->handleMutex);
            if (m->easy == nullptr || m->multi == nullptr) return false;
            for (int i = 0; i < 4; ++i) {
                CURLMcode rc = curl_multi_perform(m->multi, &running);
                if (rc != CURLM_CALL_MULTI_PERFORM || m->stop) break;
            }
            return true;
        };
        if (!perform()) failed = true;
        while (!failed && running > 0) {
            long ms = -1;
            CURLM* multi;
            {
                CVMutexLock hl(m->handleMutex);
                if (m->easy == nullptr || m->multi == nullptr) {
                    failed = true;
                    break;
                }
                curl_multi_timeout(m->multi, &ms);
                multi = m->multi;
            }
            int wait = (ms < 0 || ms >= 2000) ? 1000 : static_cast<int>(ms);
            if (waitMode) wait = ms > 0 && ms < 2000 ? static_cast<int>(ms) : 800;
            int numfds = 0;
            // Only this thread replaces the handles, so multi stays valid here.
            CURLMcode rc = curl_multi_poll(multi, nullptr, 0, wait, &numfds);
            if (m->stop) break;
            long long now = NowMs();
            enum { kError, kActivity, kQuiet } step;
            if (rc != CURLM_OK) {
                step = kError;
            } else if (waitMode) {
                step = now - start > 7000 ? kError : kActivity;
            } else {
                step = numfds > 0 ? kActivity : kQuiet;
            }
            if (step == kError) {
                {
                    CVMutexLock sl(m->stateMutex);
                    if (m->busy || m->method == vi_map::EN_HTTP_POST) failed = true;
                }
                if (m->requestType == kRequestTypeDnsProbe) DnsResetCheck();
                break;
            }
            if (step == kActivity) {
                lastActivity = now;
                if (!perform()) {
                    failed = true;
                    break;
                }
                if (running <= 0) break;
                if (m->totalTimeout != kNotSet && now - start > static_cast<long long>(m->totalTimeout)) {
                    timedOut = true;
                    break;
                }
                continue;
            }
            if (!perform()) {
                failed = true;
                break;
            }
            if (running > 0 && NowMs() - lastActivity > static_cast<long long>(m->transferTimeout)) {
                timedOut = true;
                running = 0;
            }
            if (running <= 0) {
                if (m->requestType == kRequestTypeDnsProbe) DnsResetCheck();
                break;
            }
        }

        int code = 0;
        bool good = true;
        curl_off_t downloaded = 0;
        long status = 0;
        {
            CVMutexLock hl(m->handleMutex);
            if (m->multi != nullptr) {
                int left = 0;
                while (CURLMsg* msg = curl_multi_info_read(m->multi, &left)) {
                    if (msg->msg == CURLMSG_DONE && msg->data.result != CURLE_OK) {
                        good = false;
                        code = msg->data.result;
                    }
                }
            }
            if (m->easy != nullptr) {
                curl_easy_getinfo(m->easy, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
                curl_easy_getinfo(m->easy, CURLINFO_RESPONSE_CODE, &status);
            }
        }
        if (failed || timedOut) good = false;
        if (timedOut) code = CURLE_OPERATION_TIMEDOUT;
        if (m->refused) code = CURLE_WRITE_ERROR;
        {
            CVMutexLock fl(m->fileMutex);
            if (m->file != nullptr) fclose(m->file);
            m->file = nullptr;
        }
        m->downloaded = static_cast<double>(downloaded);
        const bool stopped = m->stop != 0;
        int hostInUrl;
        {
            CVMutexLock il(m->ipMutex);
            hostInUrl = m->ip.hostInUrl;
        }
        {
            CVMutexLock sl(m->stateMutex);
            m->busy = 0;
        }
        // A reply with a status line counts as received even without a body.
        const bool received = downloaded > 0 || status > 0;
        const bool silent = m->stopped;  // StopRequest has reported the end
        if (good && received) {
            hostInUrl = 1;
            if (stopped) {
                if (!silent) Notify(CURL_EVENT_STOPPED, reqId, reinterpret_cast<void*>(1), static_cast<unsigned>(downloaded));
            } else {
                NotifyReceiveComplete(reqId);
            }
        } else {
            if (code == 0) code = CURLE_GOT_NOTHING;
            if (m->requestType == kRequestTypeDnsProbe) DnsResetFailed();
            if (stopped) hostInUrl = 1;  // a stopped request is not tried again
            if (hostInUrl == 1) {
                if (stopped) {
                    if (!silent) {
                        Notify(CURL_EVENT_STOPPED, reqId, reinterpret_cast<void*>(1),
                               static_cast<unsigned>(downloaded));
                    }
                } else {
                    HandleCURLMResponse(code, reqId);
                }
            }
        }
        FreeReplyBuffer();
        bool reset = false;
        {
            CVMutexLock hl(m->handleMutex);
            if (m->multi != nullptr && m->easy != nullptr) curl_multi_remove_handle(m->multi, m->easy);
            reset = TakeDnsResetPending();
        }
        if (reset) ResetDNSCache();
        if (hostInUrl == 1) {
            CVMutexLock il(m->ipMutex);
            m->ip.hostInUrl = 1;
            return;
        }
    }
}

void CVHttpClient::ResetDNSCache() {
    CVMutexLock hl(m->handleMutex);
    if (m->multi != nullptr && m->easy != nullptr) curl_multi_remove_handle(m->multi, m->easy);
    if (m->easy != nullptr) curl_easy_cleanup(m->easy);
    if (m->multi != nullptr) curl_multi_cleanup(m->multi);
    m->share.reset();
    m->share = CurrentShare(true);
    m->easy = curl_easy_init();
    m->multi = curl_multi_init();
    if (m->easy != nullptr && m->multi != nullptr) curl_multi_add_handle(m->multi, m->easy);
}

}  // namespace vi_navi
}  // namespace _tavmo_vi
