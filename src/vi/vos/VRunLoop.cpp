#include "vi/vos/VRunLoop.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

#include "android/looper.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VThread.h"
#include "vi/vos/VThreadAttach.h"
#include "vi/vos/VTime.h"

namespace _tavmo_vi {

struct CVRunLoopImpl {
    CVRunLoopHandler* handler = nullptr;  // not owned
    ALooper* looper = nullptr;            // acquired
    int workFd = -1;                      // eventfd: readable = run a pass
    int timerFd = -1;                     // timerfd on the monotonic clock
    std::atomic<bool> quit{false};
    // Wake-ups since the work fd was last reset: the one that finds 0
    // writes the fd, the others skip the write. A pass resets the fd after
    // running the posted work and zeroes the count.
    std::atomic<uint64_t> wakes{0};
    // Owner thread only: arming the timer failed, Run polls with a time-out.
    bool fallbackPending = false;
    long long fallbackDue = 0;
    unsigned long passes = 0;  // handler passes run (owner thread only)

    static int workSourceCallback(int fd, int events, void* data);
    static int tiemerSourceCallback(int fd, int events, void* data);

    // Makes the loop run a pass soon; one write per pending pass.
    void Wake();
    // Writes the work fd whatever is pending.
    void WriteWake();
    // Empties the work fd and zeroes the count unless wake-ups came after
    // the count `seen`: then the fd stays readable and the answer is true
    // (their work may be waiting).
    bool ResetWake(uint64_t seen);
    // One handler pass (the work source).
    void Pass();
    // Arms the timer for the absolute tick next; false when that failed.
    bool ArmTimer(long long next);
};

void CVRunLoopImpl::Wake() {
    if (workFd == -1) return;
    // The increment publishes the caller's work to the pass that zeroes the
    // count; a pass that zeroed it earlier gets this write.
    if (wakes.fetch_add(1, std::memory_order_acq_rel) != 0) return;
    WriteWake();
}

void CVRunLoopImpl::WriteWake() {
    if (workFd == -1) return;
    uint64_t one = 1;
    ssize_t n = write(workFd, &one, sizeof one);
    (void)n;
}

bool CVRunLoopImpl::ResetWake(uint64_t seen) {
    // A non-zero count always has a write of its own in the fd.
    if (wakes.load(std::memory_order_acquire) != seen) return true;
    uint64_t count;
    ssize_t n = read(workFd, &count, sizeof count);
    (void)n;
    // After the read: a wake-up from here on writes again.
    if (wakes.compare_exchange_strong(seen, 0, std::memory_order_acq_rel)) return false;
    // One came between the load and the exchange and skipped its write,
    // which the read has taken.
    WriteWake();
    return true;
}

int CVRunLoopImpl::workSourceCallback(int, int, void* data) {
    static_cast<CVRunLoopImpl*>(data)->Pass();
    return 1;
}

int CVRunLoopImpl::tiemerSourceCallback(int, int, void* data) {
    CVRunLoopImpl* impl = static_cast<CVRunLoopImpl*>(data);
    if (impl->quit.load(std::memory_order_acquire)) return 1;
    uint64_t expiries;
    ssize_t n = read(impl->timerFd, &expiries, sizeof expiries);
    (void)n;
    impl->Wake();
    return 1;
}

void CVRunLoopImpl::Pass() {
    if (quit.load(std::memory_order_acquire)) return;
    if (!handler) {
        // So that the descriptor does not stay readable.
        uint64_t count;
        ssize_t n = read(workFd, &count, sizeof count);
        (void)n;
        wakes.store(0, std::memory_order_release);
        return;
    }
    ++passes;
    // The posted work runs first and the fd is reset after it, off the path
    // from a post to its delivery. Wake-ups counted before this load have
    // their work visible to the handler; a later one may have been missed
    // by it, so its fd write is left for another pass.
    const uint64_t seen = wakes.load(std::memory_order_acquire);
    bool ready = handler->OnLoopHandle();
    if (quit.load(std::memory_order_acquire)) return;
    if (ResetWake(seen)) ready = true;
    long long next = 0;
    bool delayed = handler->OnLoopDelayHandle(next);
    if (quit.load(std::memory_order_acquire)) return;
    fallbackPending = false;
    fallbackDue = 0;
    long long now = V_GetTickCountLL();
    if (ready || delayed) {
        Wake();
        return;
    }
    if (next == 0) return;
    if (now >= next) {
        Wake();
        return;
    }
    if (!ArmTimer(next)) {
        fallbackPending = true;
        fallbackDue = next;
    }
}

bool CVRunLoopImpl::ArmTimer(long long next) {
    // The tick may carry a test offset: turn next into real monotonic time.
    struct timespec mono;
    clock_gettime(CLOCK_MONOTONIC, &mono);
    long long monoMs = static_cast<long long>(mono.tv_sec) * 1000 + mono.tv_nsec / 1000000;
    long long due = next + (monoMs - V_GetTickCountLL());
    if (due < 0) due = 0;
    struct itimerspec spec = {};
    spec.it_value.tv_sec = static_cast<time_t>(due / 1000);
    spec.it_value.tv_nsec = static_cast<long>(due % 1000) * 1000000L;
    if (due == 0) spec.it_value.tv_nsec = 1;  // all zero would disarm
    int rv = static_cast<int>(syscall(SYS_timerfd_settime, timerFd, TFD_TIMER_ABSTIME, &spec, nullptr));
    if (rv == 0) return true;
    CVLog::Log(kLogInfo, ">>>>CRunLoop timerfd_settime tv_sec = %d, rv_nsec = %d, errno = %d",
               static_cast<int>(spec.it_value.tv_sec), static_cast<int>(spec.it_value.tv_nsec), errno);
    return false;
}

// ------------------------------------------------------------------ loop

namespace {

const char s_currentLoopKey = 0;

void ReleaseCurrentLoop(void* loop) { static_cast<CVRunLoop*>(loop)->Release(); }

}  // namespace

CVRunLoop* CVRunLoop::Current() {
    CVRunLoop* loop = static_cast<CVRunLoop*>(__tls::get(&s_currentLoopKey));
    if (loop) return loop;
    loop = new (std::nothrow) CVRunLoop();
    if (!loop) return nullptr;
    loop->AddRef();
    loop->m_owner = pthread_self();
    __tls::set(&s_currentLoopKey, loop, &ReleaseCurrentLoop);
    return loop;
}

CVRunLoop::CVRunLoop() : m_nRef(0), m_pImpl(new (std::nothrow) CVRunLoopImpl()), m_owner() {
    CVRunLoopImpl* impl = m_pImpl;
    if (!impl) return;
    impl->looper = ALooper_prepare(ALOOPER_PREPARE_ALLOW_NON_CALLBACKS);
    if (!impl->looper) return;
    ALooper_acquire(impl->looper);
    impl->workFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->workFd == -1) return;
    if (ALooper_addFd(impl->looper, impl->workFd, 0, ALOOPER_EVENT_INPUT, &CVRunLoopImpl::workSourceCallback, impl) !=
        1)
        return;
    impl->timerFd = static_cast<int>(syscall(SYS_timerfd_create, CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    if (impl->timerFd == -1) return;
    ALooper_addFd(impl->looper, impl->timerFd, 0, ALOOPER_EVENT_INPUT, &CVRunLoopImpl::tiemerSourceCallback, impl);
}

CVRunLoop::~CVRunLoop() {
    CVRunLoopImpl* impl = m_pImpl;
    m_pImpl = nullptr;
    if (!impl) return;
    if (impl->looper) {
        if (impl->timerFd != -1) ALooper_removeFd(impl->looper, impl->timerFd);
        if (impl->workFd != -1) ALooper_removeFd(impl->looper, impl->workFd);
        ALooper_release(impl->looper);
    }
    if (impl->timerFd != -1) close(impl->timerFd);
    if (impl->workFd != -1) close(impl->workFd);
    delete impl;
}

void* CVRunLoop::operator new(size_t size) {
    void* p = CVMem::Allocate(size, __FILE__, __LINE__);
    if (!p) throw std::bad_alloc();
    return p;
}

void* CVRunLoop::operator new(size_t size, const std::nothrow_t&) noexcept {
    return CVMem::Allocate(size, __FILE__, __LINE__);
}

void CVRunLoop::operator delete(void* p) noexcept { CVMem::Deallocate(p); }

void CVRunLoop::operator delete(void* p, const std::nothrow_t&) noexcept { CVMem::Deallocate(p); }

int CVRunLoop::AddRef() { return m_nRef.fetch_add(1, std::memory_order_relaxed) + 1; }

int CVRunLoop::Release() {
    int n = m_nRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) {
        delete this;
        return 0;
    }
    return n;
}

void CVRunLoop::Run(CVRunLoopHandler* handler) {
    CVRunLoopImpl* impl = m_pImpl;
    if (!impl) return;
    impl->handler = handler;
    if (!impl->looper || impl->workFd == -1) {
        // Nothing could ever wake this loop.
        CVLog::Log(kLogError, "CVRunLoop::Run: the loop has no looper or work descriptor; not running");
        return;
    }
    CVThreadAttach java(true);
    for (;;) {
        if (impl->quit.load(std::memory_order_acquire)) return;
        if (!impl->fallbackPending) {
            ALooper_pollOnce(-1, nullptr, nullptr, nullptr);
            continue;
        }
        long long due = impl->fallbackDue;
        impl->fallbackPending = false;
        impl->fallbackDue = 0;
        long long remaining = due - V_GetTickCountLL();
        if (remaining <= 0) {
            impl->Pass();
            continue;
        }
        int timeout = remaining > INT_MAX ? INT_MAX : static_cast<int>(remaining);
        unsigned long passes = impl->passes;
        if (ALooper_pollOnce(timeout, nullptr, nullptr, nullptr) == ALOOPER_POLL_TIMEOUT) {
            impl->Pass();
        } else if (impl->passes == passes) {
            // Woken by something that ran no pass: the due time still stands.
            impl->fallbackPending = true;
            impl->fallbackDue = due;
        }
    }
}

void CVRunLoop::Quit() {
    if (!m_pImpl) return;
    m_pImpl->quit.store(true, std::memory_order_release);
    m_pImpl->WriteWake();
}

void CVRunLoop::WakeUp() {
    if (m_pImpl) m_pImpl->Wake();
}

}  // namespace _tavmo_vi
