// Waits until the walking engine's thread has worked off every command
// posted before: a marker command goes through the engine's command tap,
// which hands every other command on to the engine. And the guidance
// control's voice, for replays that wait until it has spoken.
//
// Threads: Run on a host thread; the tap on the engine's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/walk/guidance/navi_control/walk_naviengine_control.h"
#include "app/walk/logic/src/guidance/walk_navi_guidance_control.h"
#include "app/walk/voice/src/walk_voice_control.h"

namespace walk_navi {

// A replay's view of the voice queue the guidance control speaks through.
class CNaviGuidanceControlPeer {
public:
    static walk_voice::CVoiceControl* Voice(void* guidance) {
        return static_cast<walk_voice::CVoiceControl*>(static_cast<CNaviGuidanceControl*>(guidance)->m_voice);
    }
};

}  // namespace walk_navi

namespace walktest {

class EngineDrain {
public:
    explicit EngineDrain(walk_navi::CNaviEngineControl* engine) : m_engine(engine) {
        engine->SetCommandTap(&EngineDrain::Tap, this);
    }
    ~EngineDrain() { m_engine->SetCommandTap(nullptr, nullptr); }
    EngineDrain(const EngineDrain&) = delete;
    EngineDrain& operator=(const EngineDrain&) = delete;

    // True once the marker came through (10 s at most).
    bool Run() {
        unsigned target;
        {
            std::lock_guard<std::mutex> l(m_lock);
            target = m_taken + 1;
        }
        walk_navi::_Navi_Message_t marker{};
        marker.kind = walk_navi::NC_Kind_StopGuide;
        marker.param = kMarker;
        m_engine->PostMessage(marker);
        std::unique_lock<std::mutex> l(m_lock);
        return m_cv.wait_for(l, std::chrono::seconds(10), [&] { return m_taken >= target; });
    }

private:
    static constexpr unsigned kMarker = 0x72706c79;  // an engine command parameter no poster uses
    static void Tap(void* user, const walk_navi::_Navi_Message_t& msg) {
        EngineDrain* self = static_cast<EngineDrain*>(user);
        if (msg.param != kMarker) {
            walk_navi::CNaviEngineControl::HandleMessage(self->m_engine, msg);
            return;
        }
        std::lock_guard<std::mutex> l(self->m_lock);
        ++self->m_taken;
        self->m_cv.notify_all();
    }
    walk_navi::CNaviEngineControl* m_engine;
    std::mutex m_lock;
    std::condition_variable m_cv;
    unsigned m_taken = 0;
};

}  // namespace walktest
