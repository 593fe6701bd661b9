// A recorder of the offline data source's bus message 65289: (code, value)
// pairs in arrival order.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "vi/vos/VMsg.h"

namespace offlinetest {

class DataMessages : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    ~DataMessages() override { _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(this); }
    int Update(void*, unsigned int id, unsigned int code, int value) override {
        if (id != 65289) return 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.emplace_back(static_cast<int>(code), value);
        return 0;
    }
    std::vector<std::pair<int, int>> Seen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    // The values of one code, in order.
    std::vector<int> Values(int code) {
        std::vector<int> out;
        for (const auto& s : Seen())
            if (s.first == code) out.push_back(s.second);
        return out;
    }
    bool Saw(int code, int value) {
        for (const auto& s : Seen())
            if (s.first == code && s.second == value) return true;
        return false;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_seen;
};

}  // namespace offlinetest
