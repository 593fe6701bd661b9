// An observer of vi_map::CVHttpClient that records every event it is
// offered (the bytes of 1002 and of a 1003 with data), for the client suites.
//
// Threads: Update on the socket thread, the accessors from any thread; a hook
// runs on the thread of the event, without the recorder's lock.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"

namespace vitest {

struct HttpEvent {
    unsigned code;
    std::string data;  // bytes of 1002 and of a 1003 with data
    unsigned len;
    _tavmo_vi::vi_map::tag_MessageExtParam ext;
};

// Records every event it is offered; answers `answer`.
class HttpRecorder : public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    using Client = _tavmo_vi::vi_map::CVHttpClient;

    explicit HttpRecorder(int answer = 0) : answer_(answer) {}

    int Update(void* client, unsigned int event, void* data, unsigned int len,
               const _tavmo_vi::vi_map::tag_MessageExtParam& ext) override {
        HttpEvent e{event, {}, len, ext};
        if (data && (event == 1002 || event == 1003)) e.data.assign(static_cast<const char*>(data), len);
        std::function<void(unsigned, Client*)> hook;
        {
            std::lock_guard<std::mutex> lk(mu_);
            events_.push_back(std::move(e));
            hook = hook_;
        }
        if (hook) hook(event, static_cast<Client*>(client));
        return answer_;
    }

    void OnEvent(std::function<void(unsigned, Client*)> f) {
        std::lock_guard<std::mutex> lk(mu_);
        hook_ = std::move(f);
    }
    std::vector<HttpEvent> Events() {
        std::lock_guard<std::mutex> lk(mu_);
        return events_;
    }
    std::vector<unsigned> Codes() {
        std::vector<unsigned> out;
        for (const HttpEvent& e : Events()) out.push_back(e.code);
        return out;
    }
    int Count(unsigned code) {
        int n = 0;
        for (const HttpEvent& e : Events()) n += e.code == code;
        return n;
    }
    std::string Body() {
        std::string out;
        for (const HttpEvent& e : Events())
            if (e.code == 1002) out += e.data;
        return out;
    }
    // Number of terminal events.
    int Ends() {
        int n = 0;
        for (const HttpEvent& e : Events()) n += _tavmo_vi::vi_map::IsHttpEventTerminal(e.code) ? 1 : 0;
        return n;
    }
    // The terminal events in order.
    std::vector<unsigned> EndCodes() {
        std::vector<unsigned> out;
        for (unsigned code : Codes())
            if (_tavmo_vi::vi_map::IsHttpEventTerminal(code)) out.push_back(code);
        return out;
    }
    bool WaitEnds(int n = 1, int ms = 15000) {
        return vitest::WaitFor([&] { return Ends() >= n; }, ms);
    }
    unsigned LastCode() {
        auto v = Codes();
        return v.empty() ? 0 : v.back();
    }

private:
    int answer_;
    std::mutex mu_;
    std::vector<HttpEvent> events_;
    std::function<void(unsigned, Client*)> hook_;
};

}  // namespace vitest
