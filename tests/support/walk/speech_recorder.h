// Records what the walking logic asks the host to say and do, registering
// its callbacks the way the JNI bridge does (speech with details, vibration,
// launch time). One recorder at a time; Uninstall clears the registries.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/walk/guidance/util/walk_navi_host_callbacks.h"

namespace walktest {

struct Heard {
    std::string kind;  // "tts", "vibrate"
    std::string text;  // UTF-8 (ASCII in tests)
    walk_navi::_NE_PlaySoundInfo_t info{};
    std::chrono::steady_clock::time_point at;
};

class SpeechRecorder {
public:
    SpeechRecorder() {
        Current() = this;
        walk_navi::NL_Guidance_RegisterTTSWithPlaySoundInfo(nullptr, &SpeechRecorder::OnTTS);
        walk_navi::NL_Guidance_RegisterVibration(nullptr, &SpeechRecorder::OnVibrate);
    }
    // A voice thread may still be inside a callback (the voice frees itself
    // after its engine is released): wait for it to leave.
    ~SpeechRecorder() {
        walk_navi::NL_Guidance_RegisterTTSWithPlaySoundInfo(nullptr, nullptr);
        walk_navi::NL_Guidance_RegisterVibration(nullptr, nullptr);
        Current() = nullptr;
        ReleaseSpeech();
        while (InFlight() != 0) std::this_thread::yield();
    }
    SpeechRecorder(const SpeechRecorder&) = delete;
    SpeechRecorder& operator=(const SpeechRecorder&) = delete;

    // Waits until n events were heard (or timeout); a copy of them.
    std::vector<Heard> WaitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> l(m_lock);
        m_changed.wait_for(l, timeout, [&] { return m_heard.size() >= n; });
        return m_heard;
    }
    std::vector<Heard> Snapshot() {
        std::lock_guard<std::mutex> l(m_lock);
        return m_heard;
    }
    // While held, the speech callback blocks (after recording) until Release.
    void HoldSpeech() {
        std::lock_guard<std::mutex> l(m_lock);
        m_hold = true;
    }
    void ReleaseSpeech() {
        std::lock_guard<std::mutex> l(m_lock);
        m_hold = false;
        m_changed.notify_all();
    }
    // The answer of the speech callback.
    void SetAnswer(int a) {
        std::lock_guard<std::mutex> l(m_lock);
        m_answer = a;
    }

private:
    static std::atomic<SpeechRecorder*>& Current() {
        static std::atomic<SpeechRecorder*> r{nullptr};
        return r;
    }
    // Callbacks between taking Current() and their last touch of it.
    static std::atomic<int>& InFlight() {
        static std::atomic<int> n{0};
        return n;
    }
    struct Entered {
        Entered() { ++InFlight(); }
        ~Entered() { --InFlight(); }
    };
    void Add(Heard h) {
        std::lock_guard<std::mutex> l(m_lock);
        h.at = std::chrono::steady_clock::now();
        m_heard.push_back(h);
        m_changed.notify_all();
    }
    static int OnTTS(walk_navi::CVString text, walk_navi::_NE_PlaySoundInfo_t info) {
        Entered entered;
        SpeechRecorder* r = Current();
        if (!r) return 0;
        Heard h;
        h.kind = "tts";
        for (int i = 0; i < text.GetLength(); ++i) h.text += static_cast<char>(text.GetAt(i));
        h.info = info;
        r->Add(h);
        std::unique_lock<std::mutex> l(r->m_lock);
        r->m_changed.wait(l, [&] { return !r->m_hold; });
        return r->m_answer;
    }
    static void OnVibrate() {
        Entered entered;
        if (SpeechRecorder* r = Current()) {
            Heard h;
            h.kind = "vibrate";
            r->Add(h);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Heard> m_heard;
    bool m_hold = false;
    int m_answer = 1;
};

}  // namespace walktest
