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
    // Set by the wake-up that wrote the work fd, cleared by the pass that
    // read it: wake-ups in between skip the write.
    std::atomic<bool> wakePending{false};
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
    // One handler pass (the work source).
    void Pass();
    // Arms the timer for the absolute tick next; false when that failed.
    bool ArmTimer(long long next);
};

void CVRunLoopImpl::Wake() {
    if (workFd == -1) return;
    // The exchange publishes the caller's work to the pass that clears the
    // flag; a pass that cleared it earlier gets this write.
    if (wakePending.exchange(true, std::memory_order_acq_rel)) return;
    WriteWake();
}

void CVRunLoopImpl::WriteWake() {
    if (workFd == -1) return;
    uint64_t one = 1;
    ssize_t n = write(workFd, &one, sizeof one);
    (void)n;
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
    // Resets the eventfd counter: wake-ups so far coalesce into this pass
    // (without a handler too, so that the descriptor does not stay readable).
    uint64_t count;
    ssize_t n = read(workFd, &count, sizeof count);
    (void)n;
    // After the read: a wake-up from here on writes again. The acquire side
    // of the exchange makes the work of the skipped wake-ups visible.
    wakePending.exchange(false, std::memory_order_acq_rel);
    if (!handler) return;
    ++passes;
    bool ready = handler->OnLoopHandle();
    if (quit.load(std::memory_order_acquire)) return;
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
