// CVoiceControl: the voice queue behind CVoiceIF (see walk_voice_if.h).
//
// Prompts are appended under the queue mutex and taken from the front by
// the voice thread, which calls the player (and the host) outside the mutex,
// so prompts can be queued while one is spoken. The mode, the stop flag and
// the running flag are atomics read without the mutex.
//
// Lock: m_queueMutex guards only the queue and the speaking flag; nothing is
// called out under it.
// Stop sets the stop flag and signals under it, and the ending thread takes
// it before freeing the voice, so Stop never touches a freed voice.
#pragma once

#include <atomic>

#include "app/walk/guidance/util/android/walk_navi_event.h"
#include "app/walk/guidance/util/walk_naviengine_deque.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/voice/src/walk_voice_if.h"
#include "app/walk/voice/src/walk_voice_speak.h"
#include "vi/vos/VThread.h"

namespace walk_voice {

class CVoiceControl : public _tavmo_vi::CVThread, public CVoiceIF {
public:
    CVoiceControl();
    virtual ~CVoiceControl();

    // Copies the resource path into the player and opens the queue mutex:
    // 1, or 0 when the mutex cannot be made.
    int Init(const char* resourcePath);

    int Start() override;
    void Stop() override;
    // Only mode 0 exists; other values are ignored.
    void SetSpeakMode(_VC_Mode_Enum mode) override;
    void SetMute(int mute) override;
    void SetVolume(_VS_Volume_Enum volume) override;
    void SetSpeakLanguage(_VS_Language_Enum language) override;
    void SetSpeakSpeed(_VS_Speed_Enum speed) override;
    void SetSpeakRole(_VS_Role_Enum role) override;
    void Clear() override;
    // Copies length units and adds a zero. Before any mode is chosen the
    // text-to-speech player estimates the speaking time.
    int Speak(int soundLevel, unsigned timeStamp, const unsigned short* text, unsigned length, int vibrate,
              _NE_PlaySound_Type_Enum soundType, _NE_Maneuver_Kind_Enum maneuverKind) override;

    // The pause after a vibration (1000 ms) and the longest idle wait of
    // the thread (2000 ms); set before Start.
    void SetTimings(unsigned vibratePauseMs, unsigned wakeMs);
    _VC_Mode_Enum GetSpeakMode() const { return static_cast<_VC_Mode_Enum>(m_mode.load()); }
    int IsStarted() const { return m_running.load(); }
    int QueuedCount();
    // The prompts not yet handed out: the queued ones and the one the voice
    // thread is speaking. 0 once the host has had every prompt given.
    int UnspokenCount();
    // Longest prompt accepted, in code units.
    static constexpr unsigned kMaxLength = 1u << 20;

private:
    static unsigned int ThreadProc(void* arg);
    unsigned int Run();
    // The player of the current mode; player 0 while no mode is chosen.
    CVoiceSpeak* Player();
    // Frees the text of every queued prompt and empties the queue (the
    // caller holds the mutex).
    void DropQueued();
    // Takes the front prompt into item: 1, or 0 when none (mutex held).
    int TakeFront(_VC_VoiceItem_t& item);
    int CountQueued() const { return m_queue.GetCount() - m_head; }

    CVoiceSpeak* m_players[1] = {nullptr};
    std::atomic<int> m_mode{VC_Mode_None};
    walk_navi::CNEvent m_queueEvent;
    walk_navi::CNEvent m_startedEvent;
    walk_navi::CNEvent m_stoppedEvent;
    walk_navi::CNMutex m_queueMutex;
    std::atomic<int> m_stop{0};
    // Prompts from index m_head on are queued; the taken ones before it are
    // dropped in one go once they are half the array, so taking the front
    // costs no shift of the rest.
    walk_navi::CNDeque<_VC_VoiceItem_t> m_queue;
    int m_head = 0;
    int m_speaking = 0;  // 1 from taking a prompt until it was spoken
    std::atomic<int> m_running{0};
    std::atomic<unsigned> m_vibratePauseMs{1000};
    std::atomic<unsigned> m_wakeMs{2000};
};

}  // namespace walk_voice
