// Helpers of the message-bus, start-up and timer suites.
#pragma once

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace msgtest {

// Threads of this process whose name is name.
inline int CountThreadsNamed(const std::string& name) {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string comm;
        std::getline(f, comm);
        if (comm == name) ++n;
    }
    closedir(d);
    return n;
}

// Polls cond every millisecond for up to ms; the last value of cond.
inline bool WaitFor(const std::function<bool()>& cond, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// One delivered message.
struct Seen {
    std::string who;
    unsigned int id;
    unsigned int arg1;
    int arg2;
    void* data;
    std::thread::id thread;
};

// Thread-safe record of deliveries.
class Journal {
public:
    void Add(const Seen& s) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(s);
        m_cond.notify_all();
    }
    std::vector<Seen> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Seen> out;
        out.swap(m_seen);
        return out;
    }
    std::vector<Seen> Copy() {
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
    std::vector<Seen> m_seen;
};

}  // namespace msgtest
