// The host side of the car-navigation layers' data callback: answers each
// request with the reply set for the asking layer (or the default reply),
// given as JSON text or as a bundle, and records every request bundle as
// it arrived. A reply's answer 0 stands for a failed host call.
//
// Threads: the setters and readers from the test; Callback from any thread.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/vmap/VMapTypes.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VString.h"

namespace carnavi {

class FakeLayerDataHost {
public:
    struct Request {
        unsigned long layer = 0;
        CVBundle bundle;
    };

    // The process's host (never destroyed: callbacks may outlive a test).
    static FakeLayerDataHost& Get() {
        static FakeLayerDataHost* h = new FakeLayerDataHost();
        return *h;
    }
    static int Callback(CVBundle& bundle, unsigned long layer, void*&) { return Get().Answer(bundle, layer); }
    static constexpr VLayerDataCallback kCallback = &FakeLayerDataHost::Callback;

    // The reply for layer (0: every layer without its own); false when the
    // text is not one JSON object (nothing changes then).
    bool SetJson(const std::string& json, unsigned long layer = 0, int answer = 1) {
        CVBundle b;
        if (!b.InitWithString(CVString(json.c_str()))) return false;
        SetBundle(b, layer, answer);
        return true;
    }
    void SetBundle(const CVBundle& reply, unsigned long layer = 0, int answer = 1) {
        std::lock_guard<std::mutex> l(m_lock);
        m_replies[layer] = Reply{reply, answer};
    }
    // Forgets replies and requests.
    void Reset() {
        std::lock_guard<std::mutex> l(m_lock);
        m_replies.clear();
        m_requests.clear();
    }
    std::vector<Request> TakeRequests() {
        std::lock_guard<std::mutex> l(m_lock);
        std::vector<Request> out;
        out.swap(m_requests);
        return out;
    }
    int Calls() const { return m_calls.load(); }

private:
    struct Reply {
        CVBundle bundle;
        int answer = 1;
    };
    int Answer(CVBundle& bundle, unsigned long layer) {
        m_calls.fetch_add(1);
        std::lock_guard<std::mutex> l(m_lock);
        m_requests.push_back(Request{layer, bundle});
        auto it = m_replies.find(layer);
        if (it == m_replies.end()) it = m_replies.find(0);
        if (it == m_replies.end()) return 0;
        if (it->second.answer) bundle = it->second.bundle;
        return it->second.answer;
    }

    std::mutex m_lock;  // guards the replies and requests
    std::map<unsigned long, Reply> m_replies;
    std::vector<Request> m_requests;
    std::atomic<int> m_calls{0};
};

}  // namespace carnavi
