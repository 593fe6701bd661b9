// The walking tools' side of the local planning service: one GET through
// the engine's HTTP client, a place looked up through "/places", and the
// settings that make the engine plan online on the service (the classic
// walking host) with requests signed under a key.
//
// Threads: one caller thread; Fetch's events arrive on the HTTP thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "../walkreplay/places.h"
#include "app/walk/guidance/util/walk_service_hosts.h"
#include "support/vitest/url_escape.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VStartupDefaults.h"

namespace walkreplay {

// One GET through the engine's HTTP client; the body, or why not.
class Fetch : public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    explicit Fetch(unsigned timeoutMs) : m_timeoutMs(timeoutMs) {
        m_client.Init(1, 204800);
        m_client.SetKeepAlive(0);
        m_client.SetUseGzip(0);
        m_client.SetUseMMProxy(0);
        m_client.SetTimeOut(timeoutMs);
        m_client.AttachHttpEventObserver(this);
    }
    ~Fetch() override {
        m_client.CancelRequest();
        m_client.DetachHttpEventObserver(this);
        m_client.UnInit();
    }
    // True with the body of a 200 reply; else error says why.
    bool Get(const std::string& url, std::string& body, std::string& error) {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_body.clear();
            m_event = 0;
        }
        CVString u(url.c_str());
        const unsigned id = ++m_id;
        const auto start = std::chrono::steady_clock::now();
        if (!m_client.RequestGet(u, id, 0, 0)) {
            error = "the request could not be sent";
            return false;
        }
        std::unique_lock<std::mutex> l(m_lock);
        // The client's own timeout ends the request; this bound is its backstop.
        const bool ended =
            m_cv.wait_for(l, std::chrono::milliseconds(m_timeoutMs + 5000), [&] { return m_event != 0; });
        // A request that failed once its time was up timed out, whatever
        // failure the client reports it with.
        const bool late = std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(m_timeoutMs);
        if (!ended || (m_event >= 1012 && m_event <= 1014) || (m_event != 1003 && late)) {
            error = "timed out";
            l.unlock();
            m_client.CancelRequest();
            return false;
        }
        if (m_event != 1003 || m_status != 200) {
            error = m_event == 1003 ? "status " + std::to_string(m_status) : "failed (" + std::to_string(m_event) + ")";
            return false;
        }
        body.swap(m_body);
        return true;
    }
    int Update(void*, unsigned int event, void* data, unsigned int len,
               const _tavmo_vi::vi_map::tag_MessageExtParam& ext) override {
        if (ext.requestId != m_id.load()) return 1;
        std::lock_guard<std::mutex> l(m_lock);
        if (event == 1002 && data && len) {
            if (m_body.size() + len <= kMaxBody) m_body.append(static_cast<const char*>(data), len);
            return 1;
        }
        if (_tavmo_vi::vi_map::IsHttpEventTerminal(event) && m_event == 0) {
            m_status = event == 1003 ? m_client.GetResStatus() : 0;
            m_event = event;
            m_cv.notify_all();
        }
        return 1;
    }

private:
    static constexpr size_t kMaxBody = 64u << 20;
    _tavmo_vi::vi_map::CVHttpClient m_client;
    unsigned m_timeoutMs;
    std::atomic<unsigned> m_id{0};
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::string m_body;
    unsigned m_event = 0;
    int m_status = 0;
};

// A place found by /places: the one of exactly that name, else the first
// whose name holds it (the service's own search); its full name in found,
// its GCJ-02 point in x, y.
inline bool FindPlace(Fetch& fetch, const std::string& base, const std::string& name, std::string& found, double& x,
               double& y, std::string& error) {
    std::string body;
    if (!fetch.Get(base + "/places?q=" + vitest::UrlEscape(name), body, error)) {
        error = "the place request to " + base + " " + error;
        return false;
    }
    PickPlace(body, name, found, x, y);
    if (found.empty()) error = "no place named \"" + name + "\"";
    return !found.empty();
}

// Routes planned from now on go to base (the classic walking host, http on
// loopback or https), signed under key; false (nothing changed) when base is
// no service address or key is empty.
inline bool PlanOnline(const std::string& base, const std::string& key) {
    if (key.empty() || !walk_navi::CWalkServiceHosts::IsValidBase(base.c_str())) return false;
    _tavmo_vi::vi_map::CVHttpClient::SetNewDomainEnable(0);
    return walk_navi::CWalkServiceHosts::SetHost(walk_navi::CWalkServiceHosts::kClassic, base.c_str()) == 1 &&
           _tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_URL_SIGN_KEY, key.c_str());
}

// The online road of walkroute and walkengine: --service URL --from A --to B
// [--sign-key KEY].
struct OnlinePlan {
    std::string service, from, to, key = "walk-demo-key";
    struct End {
        double x = 0, y = 0;  // GCJ-02 degrees
    } ends[2];

    // Takes one option; false when k is none of these.
    bool Take(const std::string& k, const std::string& v) {
        if (k == "--service")
            service = v;
        else if (k == "--from")
            from = v;
        else if (k == "--to")
            to = v;
        else if (k == "--sign-key")
            key = v;
        else
            return false;
        return true;
    }
    // Whether every option an online plan needs came (a trailing "/" dropped).
    bool Ready() {
        while (!service.empty() && service.back() == '/') service.pop_back();
        return !service.empty() && !from.empty() && !to.empty() && !key.empty();
    }
    // Finds both ends through "/places" and plans on the service from now
    // on; false (error says why) otherwise.
    bool FindEnds(std::string& error) {
        Fetch fetch(15000);
        std::string name;
        if (!FindPlace(fetch, service, from, name, ends[0].x, ends[0].y, error) ||
            !FindPlace(fetch, service, to, name, ends[1].x, ends[1].y, error))
            return false;
        if (PlanOnline(service, key)) return true;
        error = service + " is no walking service address";
        return false;
    }
};

}  // namespace walkreplay
