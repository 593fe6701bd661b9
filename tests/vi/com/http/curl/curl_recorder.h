// An observer that records a curl client's events for the tests.
//
// Threads: Update on any thread; the accessors from the test's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/vitest/sanitizer.h"
#include "vi/com/http/VCurlHttpClient.h"

namespace curltest {

namespace vn = _tavmo_vi::vi_navi;

// Whether the program runs on the engine's VM (not under ThreadSanitizer).
#if defined(VITEST_TSAN)
constexpr bool kUseJvm = false;
#else
constexpr bool kUseJvm = true;
#endif

struct Event {
    unsigned int code;
    intptr_t data;     // the pointer as a number (detail numbers travel here)
    unsigned int len;
    std::string bytes;  // copy of the data for 1002 and 1003 with a pointer
    unsigned int reqId;
    std::thread::id thread;
    long long atMs;
};

inline bool IsEnd(unsigned int code) {
    return code == 1003 || code == 1004 || code == 1010 || code == 1011 || code == 1017;
}

class Recorder : public vn::CVHttpEventObserver {
public:
    int Update(void*, unsigned int event, void* data, unsigned int len,
               _tavmo_vi::vi_map::tag_MessageExtParam& ext) override {
        Event e{event, reinterpret_cast<intptr_t>(data), len, std::string(), ext.requestId, std::this_thread::get_id(),
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count()};
        if ((event == 1002 || event == 1003) && data != nullptr) e.bytes.assign(static_cast<char*>(data), len);
        std::lock_guard<std::mutex> lk(mu_);
        events_.push_back(e);
        cv_.notify_all();
        return 0;
    }

    // Waits for n ending events; false on time-out.
    bool WaitEnds(size_t n = 1, int ms = 10000) {
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return CountEnds() >= n; });
    }
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lk(mu_);
        return events_;
    }
    std::vector<Event> Of(unsigned int code) {
        std::vector<Event> out;
        for (const Event& e : Events()) {
            if (e.code == code) out.push_back(e);
        }
        return out;
    }
    // The first ending event (code 0 when none).
    Event End() {
        for (const Event& e : Events()) {
            if (IsEnd(e.code)) return e;
        }
        return Event{0, 0, 0, std::string(), 0, std::thread::id(), 0};
    }
    // The 1002 bytes in order.
    std::string Body() {
        std::string out;
        for (const Event& e : Of(1002)) out += e.bytes;
        return out;
    }
    void Clear() {
        std::lock_guard<std::mutex> lk(mu_);
        events_.clear();
    }

private:
    size_t CountEnds() const {
        size_t n = 0;
        for (const Event& e : events_) n += IsEnd(e.code) ? 1 : 0;
        return n;
    }
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

}  // namespace curltest
