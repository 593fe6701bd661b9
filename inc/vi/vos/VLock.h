// Locks: CVMutex, CVSpinLock, CVRWLock, CVSemaphore.
//
// Objects may be constructed at load time; they get their working state only
// in Create (a lock that was never created refuses to lock). Time-outs are
// milliseconds; 0xFFFFFFFF (also written -1) waits without limit, 0 tries once.
// All waits are on the monotonic clock.
//
// Threads: any thread; Create runs once, on the owner's thread, before the first lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace _tavmo_vi {

class CVString;

// Wait without limit.
constexpr unsigned int V_INFINITE = 0xFFFFFFFFu;

class CVMutex {
public:
    CVMutex() = default;
    ~CVMutex() = default;
    CVMutex(const CVMutex&) = delete;
    CVMutex& operator=(const CVMutex&) = delete;

    // flag 1: re-entrant for the holding thread; flag 0: plain (a second Lock
    // by the holder fails at once instead of hanging). The name is only for
    // diagnostics. 1 on success; a second Create is a no-op that answers 1.
    int Create(const unsigned short* name = nullptr, int flag = 0);
    int Create(const char* name, int flag = 0);
    int Create(const CVString& name, int flag = 0);
    int Create(std::nullptr_t, int flag = 0) { return Create(static_cast<const char*>(nullptr), flag); }

    // Non-zero when taken; 0 on time-out, on a refused re-lock, or when the
    // mutex was never created.
    int Lock(unsigned int timeoutMs = V_INFINITE);
    // 1 when the calling thread held the mutex.
    int Unlock();
    // Non-null once created.
    void* GetHandle() const { return m_created.load(std::memory_order_acquire) == 2 ? const_cast<CVMutex*>(this) : nullptr; }
    // Whether the calling thread holds the mutex.
    bool IsLockedByCurrentThread() const;

private:
    std::mutex m_guard;
    std::condition_variable m_cond;
    std::thread::id m_owner;
    int m_depth = 0;
    int m_waiters = 0;
    bool m_recursive = false;
    std::atomic<int> m_created{0};  // 0 no, 1 creating, 2 ready
    char m_name[32] = {0};
};

// Scoped Lock/Unlock of a CVMutex.
class CVMutexLock {
public:
    explicit CVMutexLock(CVMutex& m, unsigned int timeoutMs = V_INFINITE) : m_mutex(m), m_locked(m.Lock(timeoutMs) != 0) {}
    ~CVMutexLock() {
        if (m_locked) m_mutex.Unlock();
    }
    bool IsLocked() const { return m_locked; }
    CVMutexLock(const CVMutexLock&) = delete;
    CVMutexLock& operator=(const CVMutexLock&) = delete;

private:
    CVMutex& m_mutex;
    bool m_locked;
};

// Busy-waiting lock for very short sections; not re-entrant.
class CVSpinLock {
public:
    CVSpinLock() = default;
    CVSpinLock(const CVSpinLock&) = delete;
    CVSpinLock& operator=(const CVSpinLock&) = delete;

    int Create(const char* name = nullptr);
    int Create(const unsigned short* name);
    // 0 only when the lock was never created.
    int Lock();
    // Non-zero when taken at once.
    int TryLock();
    int Unlock();

private:
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_created{false};
};

// Holds a CVSpinLock for one scope.
class CVSpinLockGuard {
public:
    explicit CVSpinLockGuard(CVSpinLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~CVSpinLockGuard() { m_lock.Unlock(); }
    CVSpinLockGuard(const CVSpinLockGuard&) = delete;
    CVSpinLockGuard& operator=(const CVSpinLockGuard&) = delete;

private:
    CVSpinLock& m_lock;
};

// Readers-writer lock, writer-preferring (a waiting writer holds back new
// readers); not re-entrant. Usable without Create.
class CVRWLock {
public:
    CVRWLock() = default;
    CVRWLock(const CVRWLock&) = delete;
    CVRWLock& operator=(const CVRWLock&) = delete;

    int Create(const char* name = nullptr) {
        (void)name;
        return 1;
    }
    int ReadLock();
    int WriteLock();
    // Releases the write lock when the calling thread holds it, else one read lock.
    int Unlock();

private:
    std::mutex m_guard;
    std::condition_variable m_readers;
    std::condition_variable m_writers;
    int m_activeReaders = 0;
    int m_waitingWriters = 0;
    bool m_writing = false;
    std::thread::id m_writer;
};

// Counting semaphore.
class CVSemaphore {
public:
    CVSemaphore() = default;
    CVSemaphore(const CVSemaphore&) = delete;
    CVSemaphore& operator=(const CVSemaphore&) = delete;

    int Create(int initial = 0, const char* name = nullptr);
    // Adds one; 0 when not created.
    int Signal();
    // Takes one; 1 when taken, 0 on time-out or when not created/closed.
    int Wait(unsigned int timeoutMs = V_INFINITE);
    // Wakes the waiters with failure; later waits fail.
    int Close();

private:
    std::mutex m_guard;
    std::condition_variable m_cond;
    long m_count = 0;
    bool m_created = false;
    bool m_closed = false;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVMutex;
using _tavmo_vi::CVMutexLock;
using _tavmo_vi::CVRWLock;
using _tavmo_vi::CVSemaphore;
using _tavmo_vi::CVSpinLock;
using _tavmo_vi::V_INFINITE;
