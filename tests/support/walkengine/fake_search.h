// FakeSearchEngine: a search component for tests, registered under
// "tavmo_map_search_engine_0" before the route planner registers its own.
// Each request is sent as a GET of its "domain" with its "uri_param" values
// (to the local planning service on 127.0.0.1) by the fake's own worker;
// the reply bytes are kept and message 2008 is posted on the message bus for
// the request, with status 0, or kFailed when nothing came back (an HTTP
// error of the service, "/ctl?status=500").
//
// Threads: Request/GetResult/CancelRequest from the planner's threads; one
// worker thread per instance, joined by Release.
#pragma once

#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/vmap/VSearchEngineInterface.h"
#include "support/vitest/command.h"
#include "support/vitest/url_escape.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"

namespace walk_navi {

class FakeSearchEngine final : public CSearchEngineInterface {
public:
    // The failure status of a walking plan request (business 13, kind 5).
    static constexpr int kFailed = 113000005;

    // The requested URLs so far (all instances), oldest first.
    static std::vector<std::string> Urls() {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_urls;
    }
    static void ClearUrls() {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_urls.clear();
    }
    static VHRESULT Create(const CVString&, void** out) {
        *out = new FakeSearchEngine;
        return V_S_OK;
    }
    // V_S_OK, or V_E_FAIL when another factory has the class id already.
    static VHRESULT Register() {
        return CVComServer::ComRegist(CVString("tavmo_map_search_engine_0"), &FakeSearchEngine::Create);
    }

    // Percent-encodes everything but unreserved URL characters.
    static std::string Escape(const std::string& s) { return vitest::UrlEscape(s); }

    FakeSearchEngine() : m_worker([this] { Work(); }) {}

    VHRESULT QueryInterface(const CVString&, void** out) override {
        *out = this;
        return V_S_OK;
    }
    int AddRef() override { return ++m_refs; }
    int Release() override {
        int left = --m_refs;
        if (left == 0) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stop = true;
            }
            m_cv.notify_all();
            m_worker.join();
            delete this;
        }
        return left;
    }
    int Init(int) override { return 1; }
    VHRESULT Request(const _tavmo_vi::CVBundle& bundle, int& id) override {
        std::string url = Utf8(bundle.GetStringOr(CVString("domain")));
        const _tavmo_vi::CVBundle* uri = bundle.GetBundle(CVString("uri_param"));
        char sep = '?';
        if (uri) {
            CVArray<CVString> keys;
            uri->GetKeys(keys);
            for (int i = 0; i < keys.GetSize(); ++i) {
                std::string value;
                if (uri->GetType(keys[i]) == _tavmo_vi::CVBundle::kString)
                    value = Utf8(uri->GetStringOr(keys[i]));
                else
                    value = std::to_string(uri->GetLong(keys[i]));
                url += sep;
                url += Escape(Utf8(keys[i])) + "=" + Escape(value);
                sep = '&';
            }
        }
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_urls.push_back(url);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back({id, url});
        }
        m_cv.notify_all();
        return V_S_OK;
    }
    VHRESULT GetResult(int id, void** bytes, int& length, EN_EXPECT_DATA_TYPE) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_replies.find(id);
        if (it == m_replies.end() || it->second.empty()) return V_E_FAIL;
        *bytes = _tavmo_vi::CVMem::Allocate(it->second.size() + 1, __FILE__, __LINE__);
        if (!*bytes) return V_E_FAIL;
        std::memcpy(*bytes, it->second.data(), it->second.size());
        length = static_cast<int>(it->second.size());
        return V_S_OK;
    }
    VHRESULT CancelRequest(int id) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled.push_back(id);
        return V_S_OK;
    }

private:
    struct Pending {
        int id;
        std::string url;
    };

    static std::string Utf8(const CVString& s) {
        int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
        std::string out(static_cast<size_t>(n) + 1, '\0');
        _tavmo_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
        out.resize(static_cast<size_t>(n));
        return out;
    }
    void Work() {
        for (;;) {
            Pending p;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cv.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_stop) return;
                p = m_queue.front();
                m_queue.pop_front();
            }
            std::string body = vitest::CommandOutput("curl -s -f --max-time 5 '" + p.url + "'");
            bool cancelled;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop) return;
                m_replies[p.id] = body;
                cancelled = false;
                for (int c : m_cancelled)
                    if (c == p.id) cancelled = true;
            }
            if (cancelled) continue;
            _tavmo_vi::vi_map::CVMsg::PostMessage(2008, 0, body.empty() ? kFailed : 0,
                                                  reinterpret_cast<void*>(static_cast<intptr_t>(p.id)));
        }
    }

    int m_refs = 1;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    std::deque<Pending> m_queue;
    std::map<int, std::string> m_replies;
    std::vector<int> m_cancelled;
    std::thread m_worker;

    static std::mutex s_mutex;
    static std::vector<std::string> s_urls;
};

inline std::mutex FakeSearchEngine::s_mutex;
inline std::vector<std::string> FakeSearchEngine::s_urls;

}  // namespace walk_navi
