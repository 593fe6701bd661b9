#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "support/vitest/wait.h"
#include "vi/vos/vsi/android/VAudioFilePlayer.h"
#include "vi/vos/vsi/android/VAudioRecorder.h"

using namespace _tavmo_vi;

namespace {

const std::string kRecorder = "com/tavmo/vi/AudioRecorder.";
const std::string kMfe = "com/tavmo/vi/MFE.";
const std::string kPlayer = "com/tavmo/vi/AudioFilePlayer.";

struct Delivery {
    std::vector<char> bytes;
    bool null = false;
    void* user = nullptr;
};
std::vector<Delivery> g_deliveries;

void OnData(const char* data, int bytes, void* user) {
    Delivery d;
    d.null = data == nullptr;
    if (data) d.bytes.assign(data, data + bytes);
    d.user = user;
    g_deliveries.push_back(d);
}

std::vector<CVAudioFilePlayer*> g_completed;
std::vector<int> g_errors;
void OnCompleted(CVAudioFilePlayer* p) { g_completed.push_back(p); }
int OnError(CVAudioFilePlayer*, int code) {
    g_errors.push_back(code);
    return 1;
}

class Audio : public devtest::DeviceTest {
protected:
    static void SetUpTestSuite() {
        DeviceTest::SetUpTestSuite();
        ASSERT_TRUE(host::RegisterNative("com/tavmo/vi/AudioRecorder", "onReadData", "([BI)V",
                                         reinterpret_cast<void*>(Java_com_tavmo_vi_AudioRecorder_onReadData)));
        ASSERT_TRUE(host::RegisterNative("com/tavmo/vi/AudioRecorder", "onReadError", "()V",
                                         reinterpret_cast<void*>(Java_com_tavmo_vi_AudioRecorder_onReadError)));
        ASSERT_TRUE(host::RegisterNative("com/tavmo/vi/AudioFilePlayer", "onPlayCompleted", "(J)V",
                                         reinterpret_cast<void*>(Java_com_tavmo_vi_AudioFilePlayer_onPlayCompleted)));
        ASSERT_TRUE(host::RegisterNative("com/tavmo/vi/AudioFilePlayer", "onErrorOccured", "(JII)Z",
                                         reinterpret_cast<void*>(Java_com_tavmo_vi_AudioFilePlayer_onErrorOccured)));
    }
    void SetUp() override {
        DeviceTest::SetUp();
        g_deliveries.clear();
        g_completed.clear();
        g_errors.clear();
    }

    // The peer's pushData(bytes), as the recording thread would deliver them.
    void PushData(jobject peer, const std::vector<signed char>& bytes) {
        jclass cls = env->FindClass("com/tavmo/vi/AudioRecorder");
        jmethodID push = env->GetMethodID(cls, "pushData", "([B)V");
        jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), bytes.data());
        env->CallVoidMethod(peer, push, array);
    }
    void CallPeer(jobject peer, const char* cls, const char* name) {
        jmethodID m = env->GetMethodID(env->FindClass(cls), name, "()V");
        ASSERT_NE(m, nullptr);
        env->CallVoidMethod(peer, m);
    }
    jboolean RaiseError(jobject peer, int info, int code) {
        jmethodID m = env->GetMethodID(env->FindClass("com/tavmo/vi/AudioFilePlayer"), "raiseError", "(II)Z");
        return env->CallBooleanMethod(peer, m, info, code);
    }
    void SetMfeBytes(const std::vector<signed char>& bytes) {
        jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), bytes.data());
        SetObject((kMfe + "callbackData").c_str(), array);
    }
};

// A recorder placed above 4 GiB, so a 32-bit cut of its address is another address.
class HighRecorder {
public:
    HighRecorder() {
        block = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block != MAP_FAILED) recorder = new (block) CVAudioRecorder();
    }
    ~HighRecorder() {
        if (recorder) recorder->~CVAudioRecorder();
        if (block != MAP_FAILED) munmap(block, kSize);
    }
    static constexpr size_t kSize = 4096;
    void* block = MAP_FAILED;
    CVAudioRecorder* recorder = nullptr;
};

const _AudioFormat kFormat = {{16000, 16, 2, 1}};

}  // namespace

TEST_F(Audio, RecorderInitChecksSizesAndBuildsThePeer) {
    CVAudioRecorder recorder;
    int user = 0;
    struct Case {
        int buffer;
        int read;
        AudioDataCallback callback;
    } refused[] = {
        {2048, 4096, OnData},  // read above buffer
        {512, 256, OnData},    // below the device minimum (1024)
        {0, 0, OnData},
        {4096, 1024, nullptr},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(recorder.Init(kFormat, c.buffer, c.read, c.callback, &user, CALLBACK_WAY_DEFAULT), 1);
        EXPECT_EQ(recorder.GetPeer(), nullptr);
    }
    EXPECT_EQ(recorder.Start(), 3);
    host::fake::SetInt((kRecorder + "getMinBufferSize").c_str(), -2);
    EXPECT_EQ(recorder.Init(kFormat, 4096, 1024, OnData, &user, CALLBACK_WAY_DEFAULT), 1);
    host::fake::Clear((kRecorder + "getMinBufferSize").c_str());

    host::fake::TakeCalls();
    ASSERT_EQ(recorder.Init(kFormat, 4096, 1024, OnData, &user, static_cast<ECallBackWay>(3)), 0);
    EXPECT_EQ(host::fake::TakeCalls(), (std::vector<std::string>{
                                           kRecorder + "getMinBufferSize(16000,16,2,1)",
                                           kRecorder + "<init>(16000,16,2,1,4096,1024,3)",
                                       }));
    EXPECT_NE(recorder.GetPeer(), nullptr);
    EXPECT_EQ(recorder.Init(kFormat, 4096, 1024, OnData, &user, CALLBACK_WAY_DEFAULT), 2);
    EXPECT_EQ(recorder.SetCallBackFun(OnData, &user, static_cast<ECallBackWay>(2)), 0);
    EXPECT_EQ(host::fake::TakeCalls(), std::vector<std::string>{kRecorder + "setWay(2)"});
}

TEST_F(Audio, RecordedBytesReachTheCallbackOnlyThroughTheWholeAddress) {
    HighRecorder high;
    ASSERT_NE(high.recorder, nullptr);
    CVAudioRecorder& recorder = *high.recorder;
    ASSERT_GT(reinterpret_cast<uintptr_t>(&recorder), uintptr_t{0xFFFFFFFF});
    int user = 0;
    ASSERT_EQ(recorder.Init(kFormat, 4096, 1024, OnData, &user, CALLBACK_WAY_DEFAULT), 0);
    jobject peer = env->NewLocalRef(recorder.GetPeer());

    PushData(peer, {1, 2, 3});
    EXPECT_TRUE(g_deliveries.empty());  // not started
    host::fake::SetInt((kRecorder + "start").c_str(), 1);
    EXPECT_EQ(recorder.Start(), 1);
    PushData(peer, {1, 2, 3});
    EXPECT_TRUE(g_deliveries.empty());
    host::fake::Clear((kRecorder + "start").c_str());
    ASSERT_EQ(recorder.Start(), 0);

    PushData(peer, {1, 2, -3});
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].bytes, (std::vector<char>{1, 2, -3}));
    EXPECT_EQ(g_deliveries[0].user, &user);
    CallPeer(peer, "com/tavmo/vi/AudioRecorder", "pushError");
    ASSERT_EQ(g_deliveries.size(), 2u);
    EXPECT_TRUE(g_deliveries[1].null);
    EXPECT_EQ(g_deliveries[1].user, &user);

    jfieldID data = env->GetFieldID(env->FindClass("com/tavmo/vi/AudioRecorder"), "mJniData", "J");
    jlong whole = env->GetLongField(peer, data);
    EXPECT_EQ(whole, static_cast<jlong>(reinterpret_cast<uintptr_t>(&recorder)));
    int other = 0;
    for (jlong address : {whole & 0xFFFFFFFF, static_cast<jlong>(reinterpret_cast<uintptr_t>(&other)), jlong{0}}) {
        env->SetLongField(peer, data, address);
        PushData(peer, {4});
        CallPeer(peer, "com/tavmo/vi/AudioRecorder", "pushError");
    }
    EXPECT_EQ(g_deliveries.size(), 2u);
    env->SetLongField(peer, data, whole);

    EXPECT_EQ(recorder.Stop(), 0);
    PushData(peer, {5});
    EXPECT_EQ(g_deliveries.size(), 2u);
    ASSERT_EQ(recorder.Start(), 0);
    host::fake::TakeCalls();
    recorder.Release();
    EXPECT_EQ(host::fake::TakeCalls(), std::vector<std::string>{kRecorder + "release()"});
    EXPECT_EQ(recorder.GetPeer(), nullptr);
    PushData(peer, {6});
    EXPECT_EQ(g_deliveries.size(), 2u);
    EXPECT_EQ(recorder.Start(), 3);
}

TEST_F(Audio, VoiceFrontEndNeedsInitAndPassesSamples) {
    CVMFE mfe;
    host::fake::TakeCalls();
    EXPECT_EQ(mfe.mfeOpen(), 0);
    EXPECT_TRUE(host::fake::TakeCalls().empty());

    host::fake::SetInt((kMfe + "mfeInit").c_str(), 5);
    EXPECT_EQ(mfe.mfeInit(), 5);
    EXPECT_EQ(mfe.mfeInit(7, 8), 5);
    host::fake::SetInt((kMfe + "mfeOpen").c_str(), 11);
    EXPECT_EQ(mfe.mfeOpen(), 11);
    short samples[4] = {1, 2, 3, 4};
    EXPECT_EQ(mfe.mfeSendData(samples, 7), 0);
    EXPECT_EQ(mfe.mfeSendData(samples, -2), 0);
    EXPECT_EQ(host::fake::TakeCalls(), (std::vector<std::string>{
                                           kMfe + "mfeInit()",
                                           kMfe + "mfeInit(7,8)",
                                           kMfe + "mfeOpen()",
                                           kMfe + "mfeSendData(3,3)",
                                       }));

    SetMfeBytes({9, 8, 7});
    unsigned char out[4] = {0, 0, 0, 0};
    EXPECT_EQ(mfe.mfeGetCallbackData(out, 2), 2);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[1], 8);
    EXPECT_EQ(out[2], 0);
    host::fake::SetInt((kMfe + "mfeGetCallbackData").c_str(), -1);
    out[0] = 0;
    EXPECT_EQ(mfe.mfeGetCallbackData(out, 4), -1);
    EXPECT_EQ(out[0], 0);

    host::fake::SetThrows((kMfe + "mfeStart").c_str(), true);
    EXPECT_EQ(mfe.mfeStart(), 0);
    mfe.mfeExit();
    host::fake::TakeCalls();
    EXPECT_EQ(mfe.mfeOpen(), 0);
    EXPECT_EQ(mfe.mfeSendData(samples, 8), 0);
    EXPECT_TRUE(host::fake::TakeCalls().empty());
}

TEST_F(Audio, PlayerStatesDecideWhatReachesThePeer) {
    std::string song = WriteFile("song.mp3", "ID3");
    CVAudioFilePlayer player;
    ASSERT_NE(player.GetPeer(), nullptr);
    EXPECT_EQ(player.Start(), 7);
    EXPECT_EQ(player.GetDuration(), 0);
    EXPECT_EQ(player.GetVolume(), -1.0f);
    EXPECT_EQ(player.SetDataSource(_tavmo_vi::CVString((dir + "/none.mp3").c_str())), 2);
    EXPECT_EQ(player.GetState(), 0);

    host::fake::TakeCalls();
    ASSERT_EQ(player.SetDataSource(_tavmo_vi::CVString(song.c_str())), 0);
    EXPECT_EQ(player.GetState(), 1);
    EXPECT_EQ(player.SetDataSource(_tavmo_vi::CVString(song.c_str())), 7);
    player.Pause();  // not playing: nothing
    EXPECT_EQ(player.GetState(), 1);
    EXPECT_EQ(player.GetDuration(), 1000);
    EXPECT_EQ(player.GetVolume(), 1.0f);
    ASSERT_EQ(player.Start(), 0);
    EXPECT_EQ(player.GetState(), 2);
    EXPECT_EQ(player.IsPlaying(), 1);
    player.Pause();
    EXPECT_EQ(player.GetState(), 4);
    player.SeekTo(250);
    EXPECT_EQ(player.GetCurrentPosition(), 250);
    EXPECT_EQ(host::fake::TakeCalls(), (std::vector<std::string>{
                                           kPlayer + "SetDataSource(" + song + ")",
                                           kPlayer + "GetDuration()",
                                           kPlayer + "GetVolume()",
                                           kPlayer + "Start()",
                                           kPlayer + "Pause()",
                                           kPlayer + "SeekTo(250)",
                                           kPlayer + "GetCurrentPosition()",
                                       }));
    ASSERT_EQ(player.Start(), 0);

    player.SetOnCompletedCallback(OnCompleted);
    CallPeer(player.GetPeer(), "com/tavmo/vi/AudioFilePlayer", "completePlayback");
    EXPECT_EQ(player.GetState(), 3);
    EXPECT_EQ(g_completed, std::vector<CVAudioFilePlayer*>{&player});
    EXPECT_EQ(player.Start(), 7);
    host::fake::TakeCalls();
    player.SeekTo(1);
    EXPECT_TRUE(host::fake::TakeCalls().empty());

    EXPECT_FALSE(RaiseError(player.GetPeer(), 1, 38));
    player.SetOnErrorCallback(OnError);
    EXPECT_TRUE(RaiseError(player.GetPeer(), 1, 38));
    EXPECT_EQ(g_errors, std::vector<int>{38});

    player.Reset();
    EXPECT_EQ(player.GetState(), 0);
    host::fake::SetThrows((kPlayer + "SetDataSource").c_str(), true);
    EXPECT_EQ(player.SetDataSource(_tavmo_vi::CVString(song.c_str())), 4);
    host::fake::Clear((kPlayer + "SetDataSource").c_str());
    ASSERT_EQ(player.SetDataSource(_tavmo_vi::CVString(song.c_str())), 0);
    host::fake::SetThrows((kPlayer + "Start").c_str(), true);
    EXPECT_EQ(player.Start(), 1);
    EXPECT_EQ(player.GetState(), 1);

    player.Release();
    EXPECT_EQ(player.GetState(), 5);
    EXPECT_EQ(player.GetVolume(), -1.0f);
    EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(Audio, DestroyingOnePlayerLeavesTheOtherWorking) {
    std::string song = WriteFile("song.mp3", "ID3");
    CVAudioFilePlayer* first = new CVAudioFilePlayer();
    CVAudioFilePlayer second;
    jobject firstPeer = env->NewLocalRef(first->GetPeer());
    first->SetOnCompletedCallback(OnCompleted);
    delete first;

    // The destroyed player's peer reports to an address that is no longer live.
    CallPeer(firstPeer, "com/tavmo/vi/AudioFilePlayer", "completePlayback");
    EXPECT_FALSE(RaiseError(firstPeer, 0, 1));
    EXPECT_TRUE(g_completed.empty());

    ASSERT_EQ(second.SetDataSource(_tavmo_vi::CVString(song.c_str())), 0);
    ASSERT_EQ(second.Start(), 0);
    EXPECT_EQ(second.GetVolume(), 1.0f);
    second.SetOnCompletedCallback(OnCompleted);
    CallPeer(second.GetPeer(), "com/tavmo/vi/AudioFilePlayer", "completePlayback");
    EXPECT_EQ(g_completed, std::vector<CVAudioFilePlayer*>{&second});
}

TEST_F(Audio, PlayerClassIsFoundAgainAfterEveryPlayerWent) {
    { CVAudioFilePlayer gone; }
    CVAudioFilePlayer again;
    ASSERT_NE(again.GetPeer(), nullptr);
    std::string song = WriteFile("song.mp3", "ID3");
    EXPECT_EQ(again.SetDataSource(_tavmo_vi::CVString(song.c_str())), 0);
    EXPECT_EQ(again.Start(), 0);
}

// Player callbacks that, the first time, have another thread make and drop a
// player and wait up to 2 s for it: a lock held through callbacks runs the
// wait out (the test fails rather than hangs).
std::thread g_other;
std::atomic<bool> g_otherDone{false};
std::atomic<bool> g_otherInTime{false};
void MakePlayerElsewhere() {
    if (g_other.joinable()) return;
    g_other = std::thread([] {
        { CVAudioFilePlayer other; }
        g_otherDone = true;
    });
    g_otherInTime = vitest::WaitFor([] { return g_otherDone.load(); }, 2000);
}
void CompletedCallsIn(CVAudioFilePlayer*) { MakePlayerElsewhere(); }
int ErrorCallsIn(CVAudioFilePlayer*, int) {
    MakePlayerElsewhere();
    return 1;
}

TEST_F(Audio, PlayerCallbacksRunWithoutTheProcessWideLock) {
    for (bool error : {false, true}) {
        SCOPED_TRACE(error ? "error" : "completion");
        g_otherDone = false;
        g_otherInTime = false;
        CVAudioFilePlayer player;
        ASSERT_NE(player.GetPeer(), nullptr);
        if (error) {
            player.SetOnErrorCallback(ErrorCallsIn);
            EXPECT_TRUE(RaiseError(player.GetPeer(), 1, 5));
        } else {
            player.SetOnCompletedCallback(CompletedCallsIn);
            CallPeer(player.GetPeer(), "com/tavmo/vi/AudioFilePlayer", "completePlayback");
        }
        EXPECT_TRUE(g_otherInTime.load());
        if (g_other.joinable()) g_other.join();
    }

    // A callback may destroy its own player.
    auto* doomed = new CVAudioFilePlayer();
    jobject peer = env->NewLocalRef(doomed->GetPeer());
    doomed->SetOnCompletedCallback([](CVAudioFilePlayer* p) { delete p; });
    CallPeer(peer, "com/tavmo/vi/AudioFilePlayer", "completePlayback");
    EXPECT_FALSE(env->ExceptionCheck());
}

std::atomic<bool> g_slowInside{false};
std::atomic<bool> g_slowLeft{false};
void SlowCompleted(CVAudioFilePlayer*) {
    g_slowInside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g_slowLeft = true;
}

TEST_F(Audio, DestroyingAPlayerWaitsForItsCallbackOnAnotherThread) {
    auto* player = new CVAudioFilePlayer();
    jobject peer = env->NewGlobalRef(player->GetPeer());
    player->SetOnCompletedCallback(SlowCompleted);
    std::thread reporter([peer] {
        JNIEnv* e = host::CurrentEnv();
        jclass cls = e->FindClass("com/tavmo/vi/AudioFilePlayer");
        e->CallVoidMethod(peer, e->GetMethodID(cls, "completePlayback", "()V"));
        e->DeleteLocalRef(cls);
    });
    ASSERT_TRUE(vitest::WaitFor([] { return g_slowInside.load(); }, 20000));
    delete player;
    EXPECT_TRUE(g_slowLeft.load()) << "destroyed while its callback ran";
    reporter.join();
    env->DeleteGlobalRef(peer);
}
