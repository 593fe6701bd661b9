#include "vi/vos/vsi/VDNSParse.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "vi/vos/VThreadEventMan.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VDNSCache.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_vi {

namespace {

std::string TaskKey(const tag_DomainParam& t) {
    return std::string(t.host, strnlen(t.host, sizeof(t.host))) + "[" + std::to_string(t.port) + "]";
}

vi_map::CVThreadEventMan* Events() { return vi_map::CVThreadEventMan::GetIntance(); }

}  // namespace

CVDNSParse* CVDNSParse::GetInstance() {
    static CVDNSParse* s_parse = new CVDNSParse();  // lives for the process
    return s_parse;
}

void CVDNSParse::ReleaseInstance() { GetInstance()->Exit(); }

void CVDNSParse::AddDNSTask(tag_DomainParam& task) {
    task.host[sizeof(task.host) - 1] = 0;
    task.alias[sizeof(task.alias) - 1] = 0;
    if (task.host[0] == 0) return;
    std::string key = TaskKey(task);
    std::lock_guard<std::mutex> lk(m_lock);
    if (!m_running) {
        m_thread.Join();  // a thread that has left its loop
        m_exit = false;
        m_running = m_thread.CreateThread(DNSParseThreadProc, this, 0) != 0;
    }
    if (m_pending.count(key)) return;
    if (CVMonitor::GetPriority() <= CVMonitor::MONITOR_DEBUG)
        CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "HttpNet, CVDNSParse::AddDNSTask %s", key.c_str());
    m_pending.insert(key);
    m_queue.push_back(task);
    if (auto* ev = Events()) ev->Set(EN_THREAD_EVENT_DNS, 0);
}

void CVDNSParse::Exit() {
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_exit = true;
    }
    m_holdCond.notify_all();
    if (auto* ev = Events()) ev->Set(EN_THREAD_EVENT_DNS, 0);
    m_thread.Join();  // returns at once on the resolver thread itself
}

void CVDNSParse::AddResultListener(void (*fn)(void*), void* ctx) {
    std::lock_guard<std::mutex> lk(m_lock);
    for (auto& l : m_listeners)
        if (l.second == ctx) {
            l.first = fn;
            return;
        }
    m_listeners.emplace_back(fn, ctx);
}

void CVDNSParse::RemoveResultListener(void* ctx) {
    std::lock_guard<std::mutex> lk(m_lock);
    for (size_t i = 0; i < m_listeners.size(); ++i)
        if (m_listeners[i].second == ctx) {
            m_listeners.erase(m_listeners.begin() + static_cast<long>(i));
            return;
        }
}

void CVDNSParse::Hold(bool on) {
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_hold = on;
    }
    m_holdCond.notify_all();
}

int CVDNSParse::GetTaskCount() {
    std::lock_guard<std::mutex> lk(m_lock);
    return static_cast<int>(m_queue.size());
}

bool CVDNSParse::IsRunning() {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_running;
}

unsigned int CVDNSParse::DNSParseThreadProc(void* parse) {
    CVThread::SetName("Quvex-Dns");
    if (!parse) return 0;
    static_cast<CVDNSParse*>(parse)->Run();
    return 0;
}

void CVDNSParse::Run() {
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "ThreadProc, CVDNSParse::DNSParseThreadProc Start ...");
    for (;;) {
        CVMonitor::AddLog(CVMonitor::MONITOR_VERBOSE, "Engine", "ThreadProc, CVDNSParse::DNSParseThreadProc Wait ...");
        if (auto* ev = Events()) ev->Wait(EN_THREAD_EVENT_DNS);
        tag_DomainParam task;
        uint32_t now;
        {
            std::unique_lock<std::mutex> lk(m_lock);
            m_holdCond.wait(lk, [this] { return !m_hold || m_exit; });
            if (m_exit) {
                m_running = false;
                return;
            }
            now = V_GetTickCount();
            if (m_queue.empty()) {
                CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine",
                                  "ThreadProc, CVDNSParse::DNSParseThreadProc ThreadEvent Reset ...");
                if (auto* ev = Events()) ev->Reset(EN_THREAD_EVENT_DNS);
                continue;
            }
            task = m_queue.front();
        }

        const char* node = task.alias[0] ? task.alias : task.host;
        std::string service = std::to_string(task.port);
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* res = nullptr;
        int rc = getaddrinfo(node, service.c_str(), &hints, &res);

        std::vector<st_addrinfo> addrs;
        bool have4 = false, haveOther = false;
        for (addrinfo* a = rc == 0 ? res : nullptr; a && !(have4 && haveOther); a = a->ai_next) {
            bool is4 = a->ai_family == AF_INET;
            if ((is4 && have4) || (!is4 && haveOther) || !a->ai_addr || a->ai_addrlen > sizeof(st_addrinfo::ai_addr))
                continue;
            st_addrinfo s{};
            s.ai_flags = a->ai_flags;
            s.ai_family = a->ai_family;
            s.ai_socktype = a->ai_socktype;
            s.ai_protocol = a->ai_protocol;
            s.ai_addrlen = a->ai_addrlen;
            memcpy(s.ai_addr, a->ai_addr, a->ai_addrlen);
            addrs.push_back(s);
            (is4 ? have4 : haveOther) = true;
        }
        if (res) freeaddrinfo(res);

        {
            std::lock_guard<std::mutex> lk(m_lock);
            if (m_exit) {
                m_running = false;
                return;
            }
        }
        std::string key = TaskKey(task);
        if (!addrs.empty()) {
            CVDNSCache::Instance()->AddHostAndName(CVString(task.host), addrs, task.port, DOMAIN_SOURCE_RESOLVER);
            std::lock_guard<std::mutex> lk(m_lock);
            m_queue.pop_front();
            m_pending.erase(key);
            for (auto& l : m_listeners) l.first(l.second);  // listeners only wake their thread
        } else {
            std::lock_guard<std::mutex> lk(m_lock);
            tag_DomainParam& head = m_queue.front();
            if (head.firstAttempt == 0) head.firstAttempt = now ? now : 1;
            if (V_GetTickCount() - head.firstAttempt >= head.retryWindow) {
                m_queue.pop_front();
                m_pending.erase(key);
            }
        }
    }
}

}  // namespace _tavmo_vi
