// Per-thread looper over epoll; an eventfd carries ALooper_wake.
#include "android/looper.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct Request {
    int ident;
    int events;
    ALooper_callbackFunc callback;
    void* data;
    uint64_t seq;  // tells a re-registration of the same fd apart
};

struct Response {
    int fd;
    int events;
    Request request;
};

uint32_t ToEpoll(int events) {
    uint32_t out = 0;
    if (events & ALOOPER_EVENT_INPUT) out |= EPOLLIN;
    if (events & ALOOPER_EVENT_OUTPUT) out |= EPOLLOUT;
    return out;
}

int FromEpoll(uint32_t events) {
    int out = 0;
    if (events & EPOLLIN) out |= ALOOPER_EVENT_INPUT;
    if (events & EPOLLOUT) out |= ALOOPER_EVENT_OUTPUT;
    if (events & EPOLLERR) out |= ALOOPER_EVENT_ERROR;
    if (events & EPOLLHUP) out |= ALOOPER_EVENT_HANGUP;
    return out;
}

int64_t NowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

struct ALooper {
    std::atomic<int> refs{1};
    bool allowNonCallbacks = false;
    int epollFd = -1;
    int wakeFd = -1;
    std::mutex mutex;  // guards requests and nextSeq
    std::unordered_map<int, Request> requests;
    uint64_t nextSeq = 1;
    // Touched only by the owner thread while polling.
    std::vector<Response> pending;
    size_t pendingIndex = 0;

    ~ALooper() {
        if (epollFd >= 0) close(epollFd);
        if (wakeFd >= 0) close(wakeFd);
    }
};

namespace {

// Holds the thread's reference to its looper and drops it at thread exit.
struct ThreadLooper {
    ALooper* looper = nullptr;
    ~ThreadLooper() {
        if (looper) ALooper_release(looper);
    }
};

thread_local ThreadLooper t_looper;

ALooper* CreateLooper(bool allowNonCallbacks) {
    ALooper* looper = new ALooper;
    looper->allowNonCallbacks = allowNonCallbacks;
    looper->epollFd = epoll_create1(EPOLL_CLOEXEC);
    looper->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (looper->epollFd < 0 || looper->wakeFd < 0) {
        delete looper;
        return nullptr;
    }
    struct epoll_event ev = {};
    ev.events = EPOLLIN;
    ev.data.fd = looper->wakeFd;
    if (epoll_ctl(looper->epollFd, EPOLL_CTL_ADD, looper->wakeFd, &ev) != 0) {
        delete looper;
        return nullptr;
    }
    return looper;
}

void DrainWake(ALooper* looper) {
    uint64_t value;
    while (read(looper->wakeFd, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
    }
}

// Removes fd only when it is still the registration seen at dispatch.
void RemoveIfSame(ALooper* looper, int fd, uint64_t seq) {
    std::lock_guard<std::mutex> lock(looper->mutex);
    auto it = looper->requests.find(fd);
    if (it == looper->requests.end() || it->second.seq != seq) return;
    epoll_ctl(looper->epollFd, EPOLL_CTL_DEL, fd, nullptr);
    looper->requests.erase(it);
}

// One wait on epoll; runs callbacks and queues the other responses.
int PollInner(ALooper* looper, int timeoutMillis) {
    looper->pending.clear();
    looper->pendingIndex = 0;

    constexpr int kMaxEvents = 16;
    struct epoll_event events[kMaxEvents];
    int count;
    const int64_t deadline = timeoutMillis >= 0 ? NowMs() + timeoutMillis : -1;
    for (;;) {
        int wait = timeoutMillis;
        if (deadline >= 0) {
            int64_t left = deadline - NowMs();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        count = epoll_wait(looper->epollFd, events, kMaxEvents, wait);
        if (count >= 0 || errno != EINTR) break;
    }
    if (count < 0) return ALOOPER_POLL_ERROR;
    if (count == 0) return ALOOPER_POLL_TIMEOUT;

    int result = ALOOPER_POLL_WAKE;
    bool woken = false;
    {
        std::lock_guard<std::mutex> lock(looper->mutex);
        for (int i = 0; i < count; ++i) {
            int fd = events[i].data.fd;
            if (fd == looper->wakeFd) {
                woken = true;
                continue;
            }
            auto it = looper->requests.find(fd);
            if (it == looper->requests.end()) continue;
            looper->pending.push_back(Response{fd, FromEpoll(events[i].events), it->second});
        }
    }
    if (woken) DrainWake(looper);

    // Callbacks run without the lock: they may add or remove descriptors.
    for (const Response& r : looper->pending) {
        if (r.request.ident != ALOOPER_POLL_CALLBACK) continue;
        int keep = r.request.callback(r.fd, r.events, r.request.data);
        if (keep == 0) RemoveIfSame(looper, r.fd, r.request.seq);
        result = ALOOPER_POLL_CALLBACK;
    }
    return result;
}

}  // namespace

extern "C" ALooper* ALooper_forThread(void) { return t_looper.looper; }

extern "C" ALooper* ALooper_prepare(int opts) {
    if (!t_looper.looper) t_looper.looper = CreateLooper((opts & ALOOPER_PREPARE_ALLOW_NON_CALLBACKS) != 0);
    return t_looper.looper;
}

extern "C" void ALooper_acquire(ALooper* looper) {
    if (looper) looper->refs.fetch_add(1, std::memory_order_relaxed);
}

extern "C" void ALooper_release(ALooper* looper) {
    if (looper && looper->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete looper;
}

extern "C" void ALooper_wake(ALooper* looper) {
    if (!looper) return;
    uint64_t one = 1;
    ssize_t ignored = write(looper->wakeFd, &one, sizeof one);
    (void)ignored;
}

extern "C" int ALooper_addFd(ALooper* looper, int fd, int ident, int events, ALooper_callbackFunc callback,
                             void* data) {
    if (!looper || fd < 0) return -1;
    if (callback) {
        ident = ALOOPER_POLL_CALLBACK;
    } else if (ident < 0 || !looper->allowNonCallbacks) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(looper->mutex);
    Request request{ident, events, callback, data, looper->nextSeq++};
    struct epoll_event ev = {};
    ev.events = ToEpoll(events);
    ev.data.fd = fd;
    auto it = looper->requests.find(fd);
    if (it == looper->requests.end()) {
        if (epoll_ctl(looper->epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) return -1;
        looper->requests.emplace(fd, request);
    } else {
        if (epoll_ctl(looper->epollFd, EPOLL_CTL_MOD, fd, &ev) != 0) return -1;
        it->second = request;
    }
    return 1;
}

extern "C" int ALooper_removeFd(ALooper* looper, int fd) {
    if (!looper) return -1;
    std::lock_guard<std::mutex> lock(looper->mutex);
    auto it = looper->requests.find(fd);
    if (it == looper->requests.end()) return 0;
    looper->requests.erase(it);
    // The fd may already be closed; the registration is gone either way.
    epoll_ctl(looper->epollFd, EPOLL_CTL_DEL, fd, nullptr);
    return 1;
}

extern "C" int ALooper_pollOnce(int timeoutMillis, int* outFd, int* outEvents, void** outData) {
    ALooper* looper = t_looper.looper;
    if (!looper) return ALOOPER_POLL_ERROR;
    for (;;) {
        // Hand out responses of descriptors registered without callback first.
        while (looper->pendingIndex < looper->pending.size()) {
            const Response& r = looper->pending[looper->pendingIndex++];
            if (r.request.ident >= 0) {
                if (outFd) *outFd = r.fd;
                if (outEvents) *outEvents = r.events;
                if (outData) *outData = r.request.data;
                return r.request.ident;
            }
        }
        int result = PollInner(looper, timeoutMillis);
        bool hasIdent = false;
        for (const Response& r : looper->pending) hasIdent = hasIdent || r.request.ident >= 0;
        if (hasIdent) continue;
        if (outFd) *outFd = 0;
        if (outEvents) *outEvents = 0;
        if (outData) *outData = nullptr;
        return result;
    }
}

extern "C" int ALooper_pollAll(int timeoutMillis, int* outFd, int* outEvents, void** outData) {
    if (timeoutMillis <= 0) {
        int result;
        do {
            result = ALooper_pollOnce(timeoutMillis, outFd, outEvents, outData);
        } while (result == ALOOPER_POLL_CALLBACK);
        return result;
    }
    const int64_t deadline = NowMs() + timeoutMillis;
    for (;;) {
        int64_t left = deadline - NowMs();
        int result = ALooper_pollOnce(left > 0 ? static_cast<int>(left) : 0, outFd, outEvents, outData);
        if (result != ALOOPER_POLL_CALLBACK) return result;
        if (NowMs() >= deadline) return ALOOPER_POLL_TIMEOUT;
    }
}
