// Thread-safe record of deliveries, shared by the message suites.
//
// Threads: any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace vitest {

// Entries are added by any thread; tests take or wait for them.
template <class T>
class Journal {
public:
    void Add(const T& s) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(s);
        m_cond.notify_all();
    }
    std::vector<T> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<T> out;
        out.swap(m_seen);
        return out;
    }
    std::vector<T> Copy() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    size_t Size() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen.size();
    }
    // False on time-out.
    bool WaitSize(size_t n, int ms = 10000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_seen.size() >= n; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<T> m_seen;
};

// The who field of each entry, in order.
template <class T>
std::vector<std::string> Who(const std::vector<T>& seen) {
    std::vector<std::string> out;
    for (const T& s : seen) out.push_back(s.who);
    return out;
}

}  // namespace vitest
