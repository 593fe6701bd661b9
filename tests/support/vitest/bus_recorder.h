// Records the bus messages of chosen ids (first and second argument and the
// pointer); Take waits until every message posted before it was delivered.
//
// Threads: fed on the bus thread; Take on any thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "vi/vos/VMsg.h"

namespace vitest {

class BusRecorder : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    struct Message {
        unsigned id;
        unsigned arg1;
        int arg2;
        void* data;
    };
    // barrier: an id no one else posts.
    BusRecorder(std::initializer_list<unsigned> ids, unsigned barrier) : m_barrierId(barrier) {
        for (unsigned id : ids) _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(id, this);
        _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(barrier, this);
    }
    ~BusRecorder() override { _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(this); }
    int Update(void* data, unsigned id, unsigned arg1, int arg2) override {
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (id == m_barrierId) m_seen = std::max(m_seen, static_cast<long>(arg1));
            else m_messages.push_back(Message{id, arg1, arg2, data});
        }
        m_cv.notify_all();
        return 0;
    }
    // The messages delivered so far, after every one posted before the call.
    std::vector<Message> Take() {
        long token;
        {
            std::lock_guard<std::mutex> g(m_lock);
            token = ++m_next;
        }
        _tavmo_vi::vi_map::CVMsg::PostMessage(m_barrierId, static_cast<unsigned>(token), 0, nullptr);
        std::unique_lock<std::mutex> l(m_lock);
        m_cv.wait_for(l, std::chrono::seconds(30), [&] { return m_seen >= token; });
        std::vector<Message> out;
        out.swap(m_messages);
        return out;
    }

private:
    const unsigned m_barrierId;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Message> m_messages;
    long m_seen = 0, m_next = 0;
};

}  // namespace vitest
