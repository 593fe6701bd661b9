#include "app/walk/voice/src/walk_voice_control.h"

#include <cstring>

#include "app/walk/guidance/util/walk_navi_host_callbacks.h"

namespace walk_voice {

using walk_navi::NDelete;
using walk_navi::NFree;
using walk_navi::NMalloc;
using walk_navi::NNew;

CVoiceIF* CVoiceIF::Create(const char* resourcePath) {
    CVoiceControl* control = NNew<CVoiceControl>(1, __FILE__, __LINE__);
    if (!control) return nullptr;
    if (!control->Init(resourcePath)) {
        NDelete(control);
        return nullptr;
    }
    return control;
}

void CVoiceIF::Release(CVoiceIF* voice) {
    if (!voice) return;
    auto* control = static_cast<CVoiceControl*>(voice);
    // A running voice belongs to its thread, which frees it once stopped.
    if (control->IsStarted()) {
        control->Stop();
        return;
    }
    NDelete(control);
}

CVoiceControl::CVoiceControl() { m_players[0] = NNew<CVoiceTTS>(1, __FILE__, __LINE__); }

CVoiceControl::~CVoiceControl() {
    m_queueMutex.Lock();
    DropQueued();
    m_queueMutex.Unlock();
    if (m_players[0]) {
        m_players[0]->Uninit();
        NDelete(m_players[0]);
        m_players[0] = nullptr;
    }
}

int CVoiceControl::Init(const char* resourcePath) {
    if (!m_players[0]) return 0;
    m_players[0]->SetResPathFileName(resourcePath);
    return m_queueMutex.Create(reinterpret_cast<const unsigned short*>(u"VoiceControlMutex"));
}

void CVoiceControl::SetTimings(unsigned vibratePauseMs, unsigned wakeMs) {
    m_vibratePauseMs.store(vibratePauseMs);
    m_wakeMs.store(wakeMs ? wakeMs : 1);
}

int CVoiceControl::Start() {
    if (m_running.exchange(1)) return 1;
    if (!CreateThread(&CVoiceControl::ThreadProc, this)) {
        m_running.store(0);
        return 0;
    }
    m_startedEvent.Wait(0);
    return 1;
}

void CVoiceControl::Stop() {
    if (!m_running.load()) {
        NDelete(this);
        return;
    }
    // The thread takes the mutex before it frees the voice: this is the
    // last touch of the voice.
    m_queueMutex.Lock();
    m_stop.store(1);
    m_queueEvent.SetEvent();
    m_queueMutex.Unlock();
}

CVoiceSpeak* CVoiceControl::Player() {
    const int mode = m_mode.load();
    return mode >= 0 && mode < static_cast<int>(sizeof m_players / sizeof m_players[0]) ? m_players[mode]
                                                                                         : m_players[0];
}

void CVoiceControl::SetSpeakMode(_VC_Mode_Enum mode) {
    if (mode < 0 || mode >= static_cast<int>(sizeof m_players / sizeof m_players[0])) return;
    if (m_mode.load() == mode) return;
    m_players[0]->Uninit();
    m_mode.store(mode);
    m_players[mode]->Init();
}

void CVoiceControl::SetMute(int mute) { m_players[0]->SetMute(mute); }
void CVoiceControl::SetVolume(_VS_Volume_Enum volume) { m_players[0]->SetVolume(volume); }
void CVoiceControl::SetSpeakLanguage(_VS_Language_Enum language) { m_players[0]->SetSpeakLanguage(language); }
void CVoiceControl::SetSpeakSpeed(_VS_Speed_Enum speed) { m_players[0]->SetSpeakSpeed(speed); }
void CVoiceControl::SetSpeakRole(_VS_Role_Enum role) { m_players[0]->SetSpeakRole(role); }

void CVoiceControl::DropQueued() {
    for (int i = m_head; i < m_queue.GetCount(); ++i) NFree(m_queue[i].text);
    m_queue.RemoveAll();
    m_head = 0;
}

int CVoiceControl::TakeFront(_VC_VoiceItem_t& item) {
    if (m_head >= m_queue.GetCount()) return 0;
    item = m_queue[m_head++];
    if (m_head == m_queue.GetCount()) {
        m_queue.RemoveAll();
        m_head = 0;
    } else if (m_head >= 64 && m_head * 2 >= m_queue.GetCount()) {
        m_queue.RemoveAt(0, m_head);
        m_head = 0;
    }
    return 1;
}

void CVoiceControl::Clear() {
    m_queueMutex.Lock();
    DropQueued();
    m_queueMutex.Unlock();
}

int CVoiceControl::QueuedCount() {
    m_queueMutex.Lock();
    const int n = CountQueued();
    m_queueMutex.Unlock();
    return n;
}

int CVoiceControl::UnspokenCount() {
    m_queueMutex.Lock();
    const int n = CountQueued() + m_speaking;
    m_queueMutex.Unlock();
    return n;
}

int CVoiceControl::Speak(int soundLevel, unsigned timeStamp, const unsigned short* text, unsigned length,
                         int vibrate, _NE_PlaySound_Type_Enum soundType, _NE_Maneuver_Kind_Enum maneuverKind) {
    if (!text || length == 0) return 1;
    if (length > kMaxLength) return 2;
    _VC_VoiceItem_t item{};
    item.vibrate = vibrate;
    item.soundLevel = soundLevel;
    item.timeStamp = timeStamp;
    item.length = length;
    item.soundType = soundType;
    item.maneuverKind = maneuverKind;
    Player()->GetSpeakTime(text, length, &item.speakTime);
    item.text = static_cast<unsigned short*>(NMalloc((length + 1) * sizeof(unsigned short), __FILE__, __LINE__));
    if (!item.text) return 2;
    std::memcpy(item.text, text, length * sizeof(unsigned short));
    item.text[length] = 0;  // NMalloc zero-fills; kept explicit
    m_queueMutex.Lock();
    const int queued = m_queue.PushBack(item);
    if (queued) m_queueEvent.SetEvent();
    m_queueMutex.Unlock();
    if (!queued) {
        NFree(item.text);
        return 2;
    }
    return 0;
}

unsigned int CVoiceControl::ThreadProc(void* arg) { return static_cast<CVoiceControl*>(arg)->Run(); }

unsigned int CVoiceControl::Run() {
    m_startedEvent.SetEvent();
    while (!m_stop.load()) {
        m_queueEvent.Wait(static_cast<int>(m_wakeMs.load()));
        while (!m_stop.load()) {
            _VC_VoiceItem_t item{};
            m_queueMutex.Lock();
            const int taken = TakeFront(item);
            m_speaking = taken;
            m_queueMutex.Unlock();
            if (taken && item.text) {
                if (item.vibrate) {
                    NL_Guidance_MobileVibration();
                    CVThread::Sleep(m_vibratePauseMs.load());
                }
                Player()->Speak(item);
                NFree(item.text);
            }
            if (taken) {
                m_queueMutex.Lock();
                m_speaking = 0;
                m_queueMutex.Unlock();
            }
            if (QueuedCount() == 0) break;
        }
    }
    // Stop has set the flag under the mutex; once it is ours, Stop is done
    // with the voice.
    m_queueMutex.Lock();
    DropQueued();
    m_queueMutex.Unlock();
    m_stoppedEvent.SetEvent();
    TerminateThread(0);
    NDelete(this);
    return 0;
}

}  // namespace walk_voice
