// Helpers of the search suites: fixture files of tests/data/search, a reply
// text through the result adapter, bundle dumps as UTF-8, the search
// engine's messages off the bus.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/map/searchengine/ResultAdapter.h"
#include "support/vitest/text.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VMsg.h"

namespace searchtest {

inline std::string DataPath(const std::string& name) {
    const char* src = std::getenv("VI_SOURCE_DIR");
    return std::string(src ? src : "../../../..") + "/tests/data/search/" + name;
}

inline std::string ReadData(const std::string& name) {
    std::ifstream in(DataPath(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string Dump(const _tavmo_vi::CVBundle& bundle) {
    _tavmo_vi::CVString text;
    bundle.SerializeToString(text);
    return vitest::Utf8(text);
}

inline int Parse(const std::string& text, int type, _tavmo_vi::CVBundle& out) {
    return _tavmo_framework::CResultAdapter::ParserJsonBufToBundle(text.data(), static_cast<int>(text.size()), type,
                                                                   out);
}

struct Posted {
    unsigned int msg;
    unsigned int first;
    int second;
    int id;  // the data pointer: the request id
};

// 2000 and 2008 off the bus, in order (attach it with AttachAllMsgsObserver).
class SearchBus final : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    ~SearchBus() override { _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(this); }
    int Update(void* data, unsigned int msg, unsigned int first, int second) override {
        if (msg != 2000 && msg != 2008) return 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_got.push_back({msg, first, second, static_cast<int>(reinterpret_cast<intptr_t>(data))});
        m_cv.notify_all();
        return 0;
    }
    // The n-th message (1-based), waiting for it.
    Posted Nth(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_got.size() >= n; });
        return m_got[n - 1];
    }
    // The first message for id, waiting up to 30 s; false without one.
    bool For(int id, Posted& out) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(30), [&] {
            for (const Posted& m : m_got)
                if (m.id == id) {
                    out = m;
                    return true;
                }
            return false;
        });
    }
    int CountFor(int id) {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const Posted& m : m_got) n += m.id == id;
        return n;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Posted> m_got;
};

}  // namespace searchtest
