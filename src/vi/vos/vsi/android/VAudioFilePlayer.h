// Plays an audio file through the Java peer "com/tavmo/vi/AudioFilePlayer".
// A small state machine decides which operations reach the peer; the peer
// reports completion and errors through the natives
// Java_com_tavmo_vi_AudioFilePlayer_onPlayCompleted / _onErrorOccured with
// the address it was given, which must be a live player.
//
// States: 0 idle, 1 data source set, 2 playing, 3 stopped, 4 paused,
// 5 released. Results of SetDataSource and Start: 0 success, 1 no Java class
// or peer (or a Java exception while starting), 2 file not readable, 3 the
// peer lacks the method, 4 Java exception while setting the source, 7 not
// allowed in the current state.
//
// Threads: one thread drives a player; the natives run on the peer's thread
// and call Stop and the callbacks there, with no lock held (a callback may
// drive or destroy players, on its thread or another). Destroying a player
// on another thread waits for a native in flight. The Java class reference
// is shared, counted per player.
#pragma once

#include <jni.h>

#include <atomic>
#include <cstdint>

#include "vi/vos/VString.h"

namespace _tavmo_vi {

class CVAudioFilePlayer;

typedef void (*AudioPlayerCompleted)(CVAudioFilePlayer* player);
typedef int (*AudioPlayerError)(CVAudioFilePlayer* player, int errorCode);

class CVAudioFilePlayer {
public:
    CVAudioFilePlayer();
    virtual ~CVAudioFilePlayer();
    CVAudioFilePlayer(const CVAudioFilePlayer&) = delete;
    CVAudioFilePlayer& operator=(const CVAudioFilePlayer&) = delete;

    int SetDataSource(const CVString& path);
    int Start();
    void Pause();
    void Stop();
    void Release();
    void Reset();
    int IsPlaying();
    // 0 in state 0; -1 when the peer cannot be asked.
    int GetCurrentPosition();
    int GetDuration();
    void SeekTo(int position);
    // -1.0 in states 0 and 5 or when the peer cannot be asked.
    float GetVolume();
    void SetVolume(float volume);
    void SetOnCompletedCallback(AudioPlayerCompleted callback);
    void SetOnErrorCallback(AudioPlayerError callback);

    int GetState() const { return m_state.load(); }
    // The peer (a global reference), or null.
    jobject GetPeer() const { return m_peer; }

    // For the natives.
    void OnCompleted();
    bool OnError(int errorCode);

private:
    // The shared class for this player, obtained once; null when missing.
    jclass Class();
    // A void no-argument method of the peer; false when missing or it threw.
    bool CallVoid(const char* name);
    int CallInt(const char* name, int fallback);

    jobject m_peer = nullptr;
    std::atomic<AudioPlayerCompleted> m_onCompleted{nullptr};
    std::atomic<AudioPlayerError> m_onError{nullptr};
    std::atomic<int> m_state{0};
    bool m_hasClass = false;
};

// Hand the player's address to the peer's listeners.
void enableOnCompleteListener(jobject peer, int64_t player);
void enableOnErrorListener(jobject peer, int64_t player);

}  // namespace _tavmo_vi

extern "C" JNIEXPORT void JNICALL Java_com_tavmo_vi_AudioFilePlayer_onPlayCompleted(JNIEnv* env, jclass caller,
                                                                                    jlong player);
extern "C" JNIEXPORT jboolean JNICALL Java_com_tavmo_vi_AudioFilePlayer_onErrorOccured(JNIEnv* env, jclass caller,
                                                                                       jlong player, jint info,
                                                                                       jint errorCode);
