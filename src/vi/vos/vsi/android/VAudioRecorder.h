// Audio recording through the Java peer "com/tavmo/vi/AudioRecorder"
// (CVAudioRecorder) and the voice front end of "com/tavmo/vi/MFE" (CVMFE).
//
// The recorder's peer keeps the recorder's address in its long "mJniData"
// and hands recorded bytes back through the natives
// Java_com_tavmo_vi_AudioRecorder_onReadData / _onReadError; they act only on
// an address that is a live, initialised recorder.
//
// Recorder results: 0 success, 1 invalid argument or Java-side failure,
// 2 already initialised, 3 not initialised or no Java environment.
//
// Threads: one thread drives a recorder; the data callback runs on the Java
// recording thread while no recorder is being released (Release waits for a
// running callback, which may itself call Stop or Release). A CVMFE is
// driven by one thread; the front end's class and ids are process-wide.
#pragma once

#include <jni.h>

#include <atomic>

namespace _tavmo_vi {

// Four values whose meaning is the Java side's.
struct _AudioFormat {
    int value[4];
};

// Passed to the Java peer unchanged.
enum ECallBackWay : int { CALLBACK_WAY_DEFAULT = 1 };

// data: the recorded bytes (null with bytes 0 on a read error).
typedef void (*AudioDataCallback)(const char* data, int bytes, void* userData);

class CVAudioRecorder {
public:
    CVAudioRecorder() = default;
    ~CVAudioRecorder();
    CVAudioRecorder(const CVAudioRecorder&) = delete;
    CVAudioRecorder& operator=(const CVAudioRecorder&) = delete;

    // The device's minimum buffer size for format; 0 without Java.
    static int GetMinBufferSize(const _AudioFormat& format);
    int Init(const _AudioFormat& format, int bufferSize, int readSize, AudioDataCallback callback, void* userData,
             ECallBackWay way);
    // A null callback drops recorded data.
    int SetCallBackFun(AudioDataCallback callback, void* userData, ECallBackWay way);
    int Start();
    int Stop();
    void Release();

    // The Java peer (a global reference), null when not initialised.
    jobject GetPeer() const { return m_peer; }
    bool IsStarted() const { return m_started.load() != 0; }

    // For the natives: the callback of a started recorder.
    void Deliver(const char* data, int bytes);

private:
    _AudioFormat m_format = {{0, 0, 0, 0}};
    std::atomic<int> m_started{0};
    AudioDataCallback m_callback = nullptr;  // with m_userData, guarded by the recorders' lock
    void* m_userData = nullptr;
    ECallBackWay m_way = static_cast<ECallBackWay>(0);
    int m_bufferSize = 0;
    int m_readSize = 0;  // non-zero: initialised
    jobject m_peer = nullptr;
};

class CVMFE {
public:
    // Each returns the Java result, or 0 without Java environment, object or method.
    int mfeInit();
    int mfeInit(int a, int b);
    int mfeExit();
    int mfeOpen();
    int mfeClose();
    int mfeStart();
    int mfeStop();
    // Sends lengthBytes / 2 samples.
    int mfeSendData(short* samples, int lengthBytes);
    // Copies the first n (the Java result, at most capacity) bytes into out.
    int mfeGetCallbackData(unsigned char* out, int capacity);
    int mfeDetect();

private:
    int Setup(JNIEnv* env);
    int CallInt(jmethodID method);

    jobject m_hHandle = nullptr;
};

}  // namespace _tavmo_vi

extern "C" JNIEXPORT void JNICALL Java_com_tavmo_vi_AudioRecorder_onReadData(JNIEnv* env, jobject peer, jbyteArray data,
                                                                             jint length);
extern "C" JNIEXPORT void JNICALL Java_com_tavmo_vi_AudioRecorder_onReadError(JNIEnv* env, jobject peer);
