// RecordingSink: the out-message receiver of engine tests. Its callback
// fetches each record at once (as the host does), writes one JSON line
// {"id":..,"type":..,"fetch":..} and releases the record; it also notes the
// thread it ran on and whether any engine mutex was held at the time. It
// serves the navigation engine or the running engine, and can hold the
// engine's thread inside the callback.
//
// Threads: the callback on whatever thread appends; readers take the lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/walk/guidance/navi_control/walk_naviengine_control.h"
#include "support/walkengine/engine_peer.h"
#include "support/walkengine/running_peer.h"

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
    void Attach(_NE_Running_Config_t& config) {
        config.outMessageCallback = &RecordingSink::Callback;
        config.userData = this;
    }
    void SetRunningEngine(CRunningEngineIF* engine) { m_running.store(engine); }
    // Also checks the engine's mutexes inside the callback.
    void SetPeer(CNaviEngineControlPeer* peer) { m_peer.store(peer); }
    void SetRunningPeer(CRunningEngineControlPeer* peer) { m_runningPeer.store(peer); }

    // Later callbacks wait inside until ReleaseCallbacks.
    void HoldCallbacks() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = true;
        m_held = false;
    }
    // Returns once a callback waits inside (after HoldCallbacks).
    void WaitHeld() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_held; });
    }
    void ReleaseCallbacks() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = false;
        m_cv.notify_all();
    }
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
    static std::u16string Utf16(const _NE_OutMessage_t& msg) {
        if (msg.type != NE_OutMessage_PlaySound || !msg.content.playSound.text) return {};
        const unsigned short* t = msg.content.playSound.text;
        std::u16string out;
        for (unsigned i = 0; i < msg.content.playSound.textLength && t[i]; ++i) out.push_back(static_cast<char16_t>(t[i]));
        return out;
    }

    static void Callback(void* userData, unsigned id, _NE_OutMessage_Type_Enum type) {
        RecordingSink* self = static_cast<RecordingSink*>(userData);
        Call call{userData, id, type, 0, std::this_thread::get_id(), true, {}, {}};
        CNaviEngineControlPeer* peer = self->m_peer.load();
        if (peer) call.mutexesFree = peer->EngineMutexesFree();
        CRunningEngineControlPeer* runningPeer = self->m_runningPeer.load();
        if (runningPeer) call.mutexesFree = runningPeer->EngineMutexesFree();
        CNaviEngineGuidanceIF* engine = self->m_engine.load();
        CRunningEngineIF* running = self->m_running.load();
        if (engine && self->m_fetch.load()) {
            _NE_OutMessage_t msg{};
            call.fetched = engine->GetMessageContent(id, msg);
            call.copy = msg;
            if (call.fetched == 1) call.text = Utf16(msg);
            if (call.fetched == 1) CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
        } else if (running && self->m_fetch.load()) {
            _NE_OutMessage_t msg{};
            call.fetched = running->GetMessageContent(id, msg);
            call.copy = msg;
            if (call.fetched == 1) call.text = Utf16(msg);
            if (call.fetched == 1) CRunningEngineIF::ReleaseMessageContent(msg);
        }
        std::unique_lock<std::mutex> lock(self->m_mutex);
        if (self->m_hold) {
            self->m_held = true;
            self->m_cv.notify_all();
            self->m_cv.wait(lock, [self] { return !self->m_hold; });
        }
        self->m_json << "{\"id\":" << id << ",\"type\":" << static_cast<int>(type) << ",\"fetch\":" << call.fetched
                     << "}\n";
        self->m_calls.push_back(call);
    }

    std::atomic<CNaviEngineGuidanceIF*> m_engine{nullptr};
    std::atomic<CNaviEngineControlPeer*> m_peer{nullptr};
    std::atomic<CRunningEngineIF*> m_running{nullptr};
    std::atomic<CRunningEngineControlPeer*> m_runningPeer{nullptr};
    std::condition_variable m_cv;
    bool m_hold = false;
    bool m_held = false;
    std::atomic<bool> m_fetch{true};
    std::mutex m_mutex;
    std::ostringstream m_json;
    std::vector<Call> m_calls;
};

}  // namespace walk_navi
