#include "vi/vos/vsi/android/VAudioFilePlayer.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "vi/vos/VFile.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vsi/android/VJniLocal.h"

namespace _tavmo_vi {

namespace {

constexpr char kPlayerClass[] = "com/tavmo/vi/AudioFilePlayer";

enum State { kIdle = 0, kSourceSet = 1, kPlaying = 2, kStopped = 3, kPaused = 4, kReleased = 5 };
enum Result { kOk = 0, kNoClass = 1, kUnreadable = 2, kNoMethod = 3, kSourceThrew = 4, kNotAllowed = 7 };

// Guards g_class, g_users, g_live and g_inNative; never held while Java or a
// callback runs.
std::mutex g_lock;
jclass g_class = nullptr;  // shared by g_users players
int g_users = 0;
CVArray<CVAudioFilePlayer*> g_live;
// Players whose Stop and callback a native runs, and on which thread:
// destruction on another thread waits for them (g_nativeDone).
std::vector<std::pair<const CVAudioFilePlayer*, std::thread::id>> g_inNative;
std::condition_variable g_nativeDone;

jclass initAudioPlayerClass(JNIEnv* env) {
    if (g_class) return g_class;
    jclass local = vjni::FindAppClass(env, kPlayerClass);
    if (!local) return nullptr;
    g_class = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return g_class;
}

int LiveIndex(const void* player) {
    for (int i = 0; i < g_live.GetSize(); ++i) {
        if (g_live[i] == player) return i;
    }
    return -1;
}

CVAudioFilePlayer* LivePlayer(jlong address) {
    if (address == 0) return nullptr;
    int i = LiveIndex(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)));
    return i < 0 ? nullptr : g_live[i];
}

bool RunsInNativeElsewhere(const CVAudioFilePlayer* player) {
    for (const auto& entry : g_inNative) {
        if (entry.first == player && entry.second != std::this_thread::get_id()) return true;
    }
    return false;
}

// Runs report on the live player at address with no lock held, so the
// callback may drive players; false when the address is no live player.
template <class Report>
bool ReportTo(jlong address, Report report) {
    CVAudioFilePlayer* player;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        player = LivePlayer(address);
        if (!player) return false;
        g_inNative.emplace_back(player, std::this_thread::get_id());
    }
    bool result = report(player);  // the player may be destroyed by its callback
    {
        std::lock_guard<std::mutex> lock(g_lock);
        for (size_t i = 0; i < g_inNative.size(); ++i) {
            if (g_inNative[i].first == player && g_inNative[i].second == std::this_thread::get_id()) {
                g_inNative.erase(g_inNative.begin() + static_cast<long>(i));
                break;
            }
        }
    }
    g_nativeDone.notify_all();
    return result;
}

void EnableListener(jobject peer, int64_t player, const char* name) {
    JNIEnv* env = vjni::Env();
    if (!env || !peer) return;
    jclass cls = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        cls = initAudioPlayerClass(env);
    }
    jmethodID m = vjni::Method(env, cls, name, "(J)V");
    if (!m) return;
    env->CallVoidMethod(peer, m, static_cast<jlong>(player));
    vjni::ClearException(env);
}

}  // namespace

void enableOnCompleteListener(jobject peer, int64_t player) {
    EnableListener(peer, player, "SetOnPlayCompletedListener");
}

void enableOnErrorListener(jobject peer, int64_t player) { EnableListener(peer, player, "SetOnErrorListener"); }

CVAudioFilePlayer::CVAudioFilePlayer() {
    JNIEnv* env = vjni::Env();
    jclass cls = Class();
    if (!env || !cls) return;
    jmethodID construct = vjni::Method(env, cls, "<init>", "()V");
    if (!construct) return;
    jobject local = env->NewObject(cls, construct);
    if (vjni::ClearException(env) || !local) return;
    m_peer = env->NewGlobalRef(local);
    env->DeleteLocalRef(local);
    if (!m_peer) return;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_live.Add(this) < 0) return;  // the peer's reports will not find this player
    }
    int64_t self = static_cast<int64_t>(reinterpret_cast<uintptr_t>(this));
    enableOnCompleteListener(m_peer, self);
    enableOnErrorListener(m_peer, self);
}

CVAudioFilePlayer::~CVAudioFilePlayer() {
    {
        std::unique_lock<std::mutex> lock(g_lock);
        int i = LiveIndex(this);
        if (i >= 0) g_live.RemoveAt(i);
        // A report in flight on another thread ends first; one on this thread
        // is the caller (a callback destroying its player).
        g_nativeDone.wait(lock, [this] { return !RunsInNativeElsewhere(this); });
    }
    Release();
    JNIEnv* env = vjni::Env();
    if (env && m_peer) env->DeleteGlobalRef(m_peer);
    m_peer = nullptr;
    std::lock_guard<std::mutex> lock(g_lock);
    if (m_hasClass && --g_users == 0 && g_class) {
        if (env) env->DeleteGlobalRef(g_class);
        g_class = nullptr;
    }
}

jclass CVAudioFilePlayer::Class() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (m_hasClass) return g_class;
    JNIEnv* env = vjni::Env();
    if (!env || !initAudioPlayerClass(env)) return nullptr;
    m_hasClass = true;
    ++g_users;
    return g_class;
}

bool CVAudioFilePlayer::CallVoid(const char* name) {
    JNIEnv* env = vjni::Env();
    jclass cls = Class();
    if (!env || !cls || !m_peer) return false;
    jmethodID m = vjni::Method(env, cls, name, "()V");
    if (!m) return false;
    env->CallVoidMethod(m_peer, m);
    return !vjni::ClearException(env);
}

int CVAudioFilePlayer::CallInt(const char* name, int fallback) {
    JNIEnv* env = vjni::Env();
    jclass cls = Class();
    if (!env || !cls || !m_peer) return fallback;
    jmethodID m = vjni::Method(env, cls, name, "()I");
    if (!m) return fallback;
    jint v = env->CallIntMethod(m_peer, m);
    return vjni::ClearException(env) ? fallback : v;
}

int CVAudioFilePlayer::SetDataSource(const CVString& path) {
    if (m_state.load() != kIdle) return kNotAllowed;
    {
        CVFile file;  // only proves that the file can be read
        if (!file.Open(path, CVFile::modeRead)) return kUnreadable;
    }
    JNIEnv* env = vjni::Env();
    jclass cls = Class();
    if (!env || !cls || !m_peer) return kNoClass;
    jmethodID m = vjni::Method(env, cls, "SetDataSource", "(Ljava/lang/String;)V");
    if (!m) return kNoMethod;
    static const jchar kEmpty = 0;
    const jchar* units = path.GetLength() > 0 ? reinterpret_cast<const jchar*>(path.GetCStr()) : &kEmpty;
    jstring text = env->NewString(units, path.GetLength());
    if (!text) {
        vjni::ClearException(env);
        return kSourceThrew;
    }
    env->CallVoidMethod(m_peer, m, text);
    bool threw = vjni::ClearException(env);
    env->DeleteLocalRef(text);
    if (threw) return kSourceThrew;
    m_state = kSourceSet;
    return kOk;
}

int CVAudioFilePlayer::Start() {
    int state = m_state.load();
    if (state != kSourceSet && state != kPaused) return kNotAllowed;
    JNIEnv* env = vjni::Env();
    jclass cls = Class();
    if (!env || !cls || !m_peer) return kNoClass;
    jmethodID m = vjni::Method(env, cls, "Start", "()V");
    if (!m) return kNoMethod;
    env->CallVoidMethod(m_peer, m);
    if (vjni::ClearException(env)) return kNoClass;
    m_state = kPlaying;
    return kOk;
}

void CVAudioFilePlayer::Pause() {
    int state = m_state.load();
    if ((state == kPlaying || state == kPaused) && CallVoid("Pause")) m_state = kPaused;
}

void CVAudioFilePlayer::Stop() {
    if (m_state.load() != kIdle && CallVoid("Stop")) m_state = kStopped;
}

void CVAudioFilePlayer::Release() {
    if (CallVoid("Release")) m_state = kReleased;
}

void CVAudioFilePlayer::Reset() {
    if (CallVoid("Reset")) m_state = kIdle;
}

int CVAudioFilePlayer::IsPlaying() {
    JNIEnv* env = vjni::Env();
    jclass cls = Class();
    if (!env || !cls || !m_peer) return 0;
    jmethodID m = vjni::Method(env, cls, "IsPlaying", "()Z");
    if (!m) return 0;
    jboolean playing = env->CallBooleanMethod(m_peer, m);
    return !vjni::ClearException(env) && playing ? 1 : 0;
}

int CVAudioFilePlayer::GetCurrentPosition() { return m_state.load() == kIdle ? 0 : CallInt("GetCurrentPosition", -1); }

int CVAudioFilePlayer::GetDuration() { return m_state.load() == kIdle ? 0 : CallInt("GetDuration", -1); }

void CVAudioFilePlayer::SeekTo(int position) {
    int state = m_state.load();
    if (state != kSourceSet && state != kPlaying && state != kPaused) return;
    JNIEnv* env = vjni::Env();
    jclass cls = Class();
    if (!env || !cls || !m_peer) return;
    jmethodID m = vjni::Method(env, cls, "SeekTo", "(I)V");
    if (!m) return;
    env->CallVoidMethod(m_peer, m, static_cast<jint>(position));
    vjni::ClearException(env);
}

float CVAudioFilePlayer::GetVolume() {
    int state = m_state.load();
    if (state == kIdle || state == kReleased) return -1.0f;
    JNIEnv* env = vjni::Env();
    jclass cls = Class();
    jmethodID m = vjni::StaticMethod(env, cls, "GetVolume", "()F");
    if (!m) return -1.0f;
    jfloat v = env->CallStaticFloatMethod(cls, m);
    return vjni::ClearException(env) ? -1.0f : v;
}

void CVAudioFilePlayer::SetVolume(float volume) {
    int state = m_state.load();
    if (state == kIdle || state == kReleased) return;
    JNIEnv* env = vjni::Env();
    jclass cls = Class();
    jmethodID m = vjni::StaticMethod(env, cls, "SetVolume", "(F)V");
    if (!m) return;
    env->CallStaticVoidMethod(cls, m, static_cast<jfloat>(volume));
    vjni::ClearException(env);
}

void CVAudioFilePlayer::SetOnCompletedCallback(AudioPlayerCompleted callback) { m_onCompleted = callback; }

void CVAudioFilePlayer::SetOnErrorCallback(AudioPlayerError callback) { m_onError = callback; }

void CVAudioFilePlayer::OnCompleted() {
    Stop();
    if (AudioPlayerCompleted callback = m_onCompleted.load()) callback(this);
}

bool CVAudioFilePlayer::OnError(int errorCode) {
    Stop();
    AudioPlayerError callback = m_onError.load();
    return callback && callback(this, errorCode) != 0;
}

}  // namespace _tavmo_vi

extern "C" JNIEXPORT void JNICALL Java_com_tavmo_vi_AudioFilePlayer_onPlayCompleted(JNIEnv*, jclass, jlong player) {
    _tavmo_vi::ReportTo(player, [](_tavmo_vi::CVAudioFilePlayer* p) {
        p->OnCompleted();
        return true;
    });
}

extern "C" JNIEXPORT jboolean JNICALL Java_com_tavmo_vi_AudioFilePlayer_onErrorOccured(JNIEnv*, jclass, jlong player,
                                                                                       jint, jint errorCode) {
    bool handled =
        _tavmo_vi::ReportTo(player, [errorCode](_tavmo_vi::CVAudioFilePlayer* p) { return p->OnError(errorCode); });
    return handled ? JNI_TRUE : JNI_FALSE;
}
