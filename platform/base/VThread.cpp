#include "vi/vos/VThread.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "vi/vos/VLog.h"

namespace _tavmo_vi {

struct CVThread::State {
    std::mutex guard;
    std::condition_variable cond;
    pthread_t thread{};
    bool started = false;    // a pthread exists that was neither joined nor detached
    bool running = false;    // the entry has not finished (nor terminated itself)
    bool held = false;       // created held, waiting for Resume
    bool stopRequested = false;
    uint64_t generation = 0;  // bumped by each CreateThread: an older thread never touches a newer one's flags
    unsigned int exitCode = 0;
    ThreadProc proc = nullptr;
    void* arg = nullptr;
    std::string name;
};

namespace {

thread_local std::shared_ptr<CVThread::State> t_current;

struct StartArgs {
    std::shared_ptr<CVThread::State> state;
    uint64_t generation;
};

void* Trampoline(void* p) {
    std::unique_ptr<StartArgs> args(static_cast<StartArgs*>(p));
    std::shared_ptr<CVThread::State> state = args->state;
    t_current = state;
    CVThread::ThreadProc proc;
    void* arg;
    {
        std::unique_lock<std::mutex> lk(state->guard);
        state->cond.wait(lk, [&] { return !state->held || state->generation != args->generation; });
        bool current = state->generation == args->generation;
        proc = current ? state->proc : nullptr;
        arg = state->arg;
        if (current && !state->name.empty()) CVThread::SetName(state->name.c_str());
    }
    unsigned int code = proc ? proc(arg) : 0;
    {
        std::lock_guard<std::mutex> lk(state->guard);
        // A thread that terminated itself may still be finishing while the
        // object already runs its next thread: leave that one's flags alone.
        if (state->running && state->generation == args->generation) {
            state->exitCode = code;
            state->running = false;
        }
        state->cond.notify_all();
    }
    t_current.reset();
    return nullptr;
}

bool IsSelf(const CVThread::State& s) { return s.started && pthread_equal(s.thread, pthread_self()); }

}  // namespace

CVThread::CVThread() : m_state(std::make_shared<State>()) {}

CVThread::~CVThread() {
    State& s = *m_state;
    std::unique_lock<std::mutex> lk(s.guard);
    if (!s.started) return;
    if (IsSelf(s) || s.running) {
        // Own thread, or still working: it ends on its own.
        if (s.held) {
            // Never started its entry: let it end without running it.
            s.proc = nullptr;
            s.held = false;
            s.cond.notify_all();
        }
        pthread_detach(s.thread);
        s.started = false;
        return;
    }
    pthread_t t = s.thread;
    s.started = false;
    lk.unlock();
    pthread_join(t, nullptr);
}

int CVThread::CreateThread(ThreadProc proc, void* arg, int createStatus, const char* name) {
    if (!proc) return 0;
    State& s = *m_state;
    std::unique_lock<std::mutex> lk(s.guard);
    if (s.running) return 0;
    if (s.started) {
        // The previous thread has finished its entry: reap it.
        pthread_t old = s.thread;
        s.started = false;
        lk.unlock();
        if (!pthread_equal(old, pthread_self())) {
            pthread_join(old, nullptr);
        } else {
            pthread_detach(old);
        }
        lk.lock();
        if (s.running || s.started) return 0;
    }
    s.proc = proc;
    s.arg = arg;
    s.held = (createStatus != 0);
    s.stopRequested = false;
    s.exitCode = 0;
    s.name = name ? name : "";
    s.running = true;
    ++s.generation;
    auto* ref = new StartArgs{m_state, s.generation};
    pthread_t t;
    int rc = pthread_create(&t, nullptr, Trampoline, ref);
    if (rc != 0) {
        delete ref;
        s.running = false;
        CVLog::Log(kLogError, "CVThread::CreateThread failed: %s", std::strerror(rc));
        return 0;
    }
    s.thread = t;
    s.started = true;
    return 1;
}

int CVThread::Resume() {
    State& s = *m_state;
    std::lock_guard<std::mutex> lk(s.guard);
    if (!s.started) return 0;
    s.held = false;
    s.cond.notify_all();
    return 1;
}

void* CVThread::GetHandle() const {
    State& s = *m_state;
    std::lock_guard<std::mutex> lk(s.guard);
    return s.started && s.running ? reinterpret_cast<void*>(s.thread) : nullptr;
}

int CVThread::Join() {
    State& s = *m_state;
    std::unique_lock<std::mutex> lk(s.guard);
    if (!s.started) return 1;
    if (IsSelf(s)) return 0;
    if (s.held) {
        s.held = false;
        s.cond.notify_all();
    }
    if (s.running) {
        // Terminated threads are detached: wait on the state, not the pthread.
        s.cond.wait(lk, [&] { return !s.running || !s.started; });
    }
    if (!s.started) return 1;
    pthread_t t = s.thread;
    s.started = false;
    lk.unlock();
    pthread_join(t, nullptr);
    return 1;
}

int CVThread::TerminateThread(int exitCode) {
    State& s = *m_state;
    std::unique_lock<std::mutex> lk(s.guard);
    if (!s.started) return 1;
    if (IsSelf(s)) {
        if (s.running) {
            s.running = false;
            s.exitCode = static_cast<unsigned int>(exitCode);
        }
        pthread_detach(s.thread);
        s.started = false;
        s.cond.notify_all();
        return 1;
    }
    s.stopRequested = true;
    if (s.held) {
        s.proc = nullptr;
        s.held = false;
        s.cond.notify_all();
    }
    bool ended = s.cond.wait_for(lk, std::chrono::seconds(1), [&] { return !s.running || !s.started; });
    if (!s.started) return 1;
    pthread_t t = s.thread;
    s.started = false;
    if (!ended) {
        s.running = false;
        s.exitCode = static_cast<unsigned int>(exitCode);
        lk.unlock();
        pthread_detach(t);
        CVLog::Log(kLogWarn, "CVThread::TerminateThread: thread did not stop within 1 s; detached");
        return 1;
    }
    lk.unlock();
    pthread_join(t, nullptr);
    return 1;
}

void CVThread::TerminateSelf() {
    std::shared_ptr<State> s = t_current;
    if (!s) return;
    std::lock_guard<std::mutex> lk(s->guard);
    if (s->started && pthread_equal(s->thread, pthread_self())) {
        pthread_detach(s->thread);
        s->started = false;
    }
    s->running = false;
    s->cond.notify_all();
}

bool CVThread::IsStopRequested() const {
    std::lock_guard<std::mutex> lk(m_state->guard);
    return m_state->stopRequested;
}

unsigned int CVThread::GetExitCode() const {
    std::lock_guard<std::mutex> lk(m_state->guard);
    return m_state->exitCode;
}

void CVThread::SetName(const char* name) {
    if (!name) return;
    char cut[16];
    std::strncpy(cut, name, 15);
    cut[15] = 0;
    pthread_setname_np(pthread_self(), cut);
}

void* CVThread::GetCurrentThread() { return reinterpret_cast<void*>(pthread_self()); }

bool CVThread::ThreadIsEqual(void* a, void* b) {
    return pthread_equal(reinterpret_cast<pthread_t>(a), reinterpret_cast<pthread_t>(b)) != 0;
}

void CVThread::Sleep(unsigned int ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// ---------------------------------------------------------------- __tls

namespace {

struct Slot {
    const void* key;
    void* value;
    void (*dtor)(void*);
};
typedef std::vector<Slot> SlotList;

pthread_key_t g_tlsKey;
pthread_once_t g_tlsOnce = PTHREAD_ONCE_INIT;

void DestroySlots(void* p) {
    // The list stays installed while the destructors run, so they may read
    // and set other slots; slots they set are destroyed in turn.
    SlotList* list = static_cast<SlotList*>(p);
    pthread_setspecific(g_tlsKey, list);
    for (int guard = 0; !list->empty() && guard < 10000; ++guard) {
        Slot s = list->front();
        list->erase(list->begin());
        if (s.dtor && s.value) s.dtor(s.value);
    }
    pthread_setspecific(g_tlsKey, nullptr);
    delete list;
}

void MakeKey() { pthread_key_create(&g_tlsKey, DestroySlots); }

SlotList* Slots(bool create) {
    pthread_once(&g_tlsOnce, MakeKey);
    SlotList* list = static_cast<SlotList*>(pthread_getspecific(g_tlsKey));
    if (!list && create) {
        list = new (std::nothrow) SlotList();
        if (list) pthread_setspecific(g_tlsKey, list);
    }
    return list;
}

}  // namespace

void* __tls::get(const void* key) {
    SlotList* list = Slots(false);
    if (!list) return nullptr;
    for (const Slot& s : *list) {
        if (s.key == key) return s.value;
    }
    return nullptr;
}

void __tls::set(const void* key, void* value, void (*dtor)(void*)) {
    SlotList* list = Slots(value != nullptr);
    if (!list) return;
    for (size_t i = 0; i < list->size(); ++i) {
        if ((*list)[i].key == key) {
            if (value) {
                (*list)[i].value = value;
                (*list)[i].dtor = dtor;
            } else {
                list->erase(list->begin() + static_cast<long>(i));
            }
            return;
        }
    }
    if (value) list->push_back(Slot{key, value, dtor});
}

}  // namespace _tavmo_vi
