// RecordingSink: the out-message receiver of engine tests. Its callback
// fetches each record at once (as the host does), writes one JSON line
// {"id":..,"type":..,"fetch":..} and releases the record; it also notes the
// thread it ran on and whether any engine mutex was held at the time.
//
// Threads: the callback on whatever thread appends; readers take the lock.
#pragma once

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/walk/guidance/navi_control/walk_naviengine_control.h"
#include "support/walkengine/engine_peer.h"

namespace walk_navi {

class RecordingSink {
public:
    struct Call {
        void* userData;
        unsigned id;
        int type;
        int fetched;  // GetMessageContent's answer
        std::thread::id thread;
        bool mutexesFree;
        _NE_OutMessage_t copy;  // before release (owned pointers dangle)
        std::u16string text;    // type 2: the text, its terminator excluded
    };

    // Fills the callback words of a configuration.
    void Attach(_NE_Config_t& config) {
        config.outMessageCallback = &RecordingSink::Callback;
        config.userData = this;
    }
    void SetEngine(CNaviEngineGuidanceIF* engine) {
        m_engine.store(engine);
    }
    // Also checks the engine's mutexes inside the callback.
    void SetPeer(CNaviEngineControlPeer* peer) { m_peer.store(peer); }
    // 0 turns fetching off (records stay stored).
    void SetFetch(bool fetch) { m_fetch.store(fetch); }

    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    std::string Json() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_json.str();
    }

private:
    static void Callback(void* userData, unsigned id, _NE_OutMessage_Type_Enum type) {
        RecordingSink* self = static_cast<RecordingSink*>(userData);
        Call call{userData, id, type, 0, std::this_thread::get_id(), true, {}, {}};
        CNaviEngineControlPeer* peer = self->m_peer.load();
        if (peer) call.mutexesFree = peer->EngineMutexesFree();
        CNaviEngineGuidanceIF* engine = self->m_engine.load();
        if (engine && self->m_fetch.load()) {
            _NE_OutMessage_t msg{};
            call.fetched = engine->GetMessageContent(id, msg);
            call.copy = msg;
            const _NE_PlaySound_MessageContent_t& ps = msg.content.playSound;
            if (call.fetched == 1 && type == NE_OutMessage_PlaySound && ps.text) {
                for (unsigned i = 0; i < ps.textLength && ps.text[i]; ++i) call.text += char16_t(ps.text[i]);
            }
            if (call.fetched == 1) CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
        }
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_json << "{\"id\":" << id << ",\"type\":" << static_cast<int>(type) << ",\"fetch\":" << call.fetched
                     << "}\n";
        self->m_calls.push_back(call);
    }

    std::atomic<CNaviEngineGuidanceIF*> m_engine{nullptr};
    std::atomic<CNaviEngineControlPeer*> m_peer{nullptr};
    std::atomic<bool> m_fetch{true};
    std::mutex m_mutex;
    std::ostringstream m_json;
    std::vector<Call> m_calls;
};

}  // namespace walk_navi
