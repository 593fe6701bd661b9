#include "vi/vos/VLock.h"

#include <chrono>
#include <cstring>

#include "vi/vos/VLog.h"

namespace _tavmo_vi {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(unsigned int timeoutMs) { return Clock::now() + std::chrono::milliseconds(timeoutMs); }

// UTF-16 name to ASCII for diagnostics (other units become '?').
void NarrowName(const unsigned short* name, char* out, size_t size) {
    size_t i = 0;
    if (name) {
        for (; name[i] && i + 1 < size; ++i) out[i] = name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
    }
    out[i] = 0;
}

}  // namespace

// ---------------------------------------------------------------- CVMutex

int CVMutex::Create(const unsigned short* name, int flag) {
    char narrow[sizeof(m_name)];
    NarrowName(name, narrow, sizeof(narrow));
    return Create(name ? narrow : static_cast<const char*>(nullptr), flag);
}

int CVMutex::Create(const char* name, int flag) {
    int expected = 0;
    if (!m_created.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        // Already created (or being created by another thread): wait until ready.
        while (m_created.load(std::memory_order_acquire) != 2) std::this_thread::yield();
        return 1;
    }
    {
        std::lock_guard<std::mutex> lk(m_guard);
        m_recursive = (flag == 1);
        m_depth = 0;
        m_owner = std::thread::id();
        if (name) {
            std::strncpy(m_name, name, sizeof(m_name) - 1);
            m_name[sizeof(m_name) - 1] = 0;
        } else {
            m_name[0] = 0;
        }
    }
    m_created.store(2, std::memory_order_release);
    return 1;
}

int CVMutex::Lock(unsigned int timeoutMs) {
    if (m_created.load(std::memory_order_acquire) != 2) {
        CVLog::Log(kLogError, "CVMutex::Lock on a mutex that was never created");
        return 0;
    }
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lk(m_guard);
    if (m_depth > 0 && m_owner == self) {
        if (m_recursive) {
            ++m_depth;
            return 1;
        }
        CVLog::Log(kLogError, "CVMutex::Lock: re-lock of the plain mutex \"%s\" by its holder refused", m_name);
        return 0;
    }
    if (m_depth > 0) {
        if (timeoutMs == 0) return 0;
        ++m_waiters;
        bool taken = true;
        if (timeoutMs == V_INFINITE) {
            m_cond.wait(lk, [this] { return m_depth == 0; });
        } else {
            taken = m_cond.wait_until(lk, Deadline(timeoutMs), [this] { return m_depth == 0; });
        }
        --m_waiters;
        if (!taken) return 0;
    }
    m_owner = self;
    m_depth = 1;
    return 1;
}

int CVMutex::Unlock() {
    if (m_created.load(std::memory_order_acquire) != 2) return 0;
    std::lock_guard<std::mutex> lk(m_guard);
    if (m_depth == 0 || m_owner != std::this_thread::get_id()) return 0;
    if (--m_depth == 0) {
        m_owner = std::thread::id();
        if (m_waiters) m_cond.notify_one();
    }
    return 1;
}

bool CVMutex::IsLockedByCurrentThread() const {
    if (m_created.load(std::memory_order_acquire) != 2) return false;
    std::lock_guard<std::mutex> lk(const_cast<std::mutex&>(m_guard));
    return m_depth > 0 && m_owner == std::this_thread::get_id();
}

// ---------------------------------------------------------------- CVSpinLock

int CVSpinLock::Create(const char*) {
    m_created.store(true, std::memory_order_release);
    return 1;
}

int CVSpinLock::Create(const unsigned short*) { return Create(static_cast<const char*>(nullptr)); }

int CVSpinLock::Lock() {
    if (!m_created.load(std::memory_order_acquire)) return 0;
    for (unsigned spins = 0;; ++spins) {
        if (!m_busy.exchange(true, std::memory_order_acquire)) return 1;
        while (m_busy.load(std::memory_order_relaxed)) {
            if (++spins > 64) std::this_thread::yield();
        }
    }
}

int CVSpinLock::TryLock() {
    if (!m_created.load(std::memory_order_acquire)) return 0;
    return m_busy.exchange(true, std::memory_order_acquire) ? 0 : 1;
}

int CVSpinLock::Unlock() {
    if (!m_created.load(std::memory_order_acquire)) return 0;
    m_busy.store(false, std::memory_order_release);
    return 1;
}

// ---------------------------------------------------------------- CVRWLock

int CVRWLock::ReadLock() {
    std::unique_lock<std::mutex> lk(m_guard);
    m_readers.wait(lk, [this] { return !m_writing && m_waitingWriters == 0; });
    ++m_activeReaders;
    return 1;
}

int CVRWLock::WriteLock() {
    std::unique_lock<std::mutex> lk(m_guard);
    ++m_waitingWriters;
    m_writers.wait(lk, [this] { return !m_writing && m_activeReaders == 0; });
    --m_waitingWriters;
    m_writing = true;
    m_writer = std::this_thread::get_id();
    return 1;
}

int CVRWLock::Unlock() {
    std::lock_guard<std::mutex> lk(m_guard);
    if (m_writing && m_writer == std::this_thread::get_id()) {
        m_writing = false;
        m_writer = std::thread::id();
    } else if (m_activeReaders > 0) {
        --m_activeReaders;
    } else {
        return 0;
    }
    if (m_waitingWriters > 0) {
        if (m_activeReaders == 0) m_writers.notify_one();
    } else {
        m_readers.notify_all();
    }
    return 1;
}

// ---------------------------------------------------------------- CVSemaphore

int CVSemaphore::Create(int initial, const char*) {
    std::lock_guard<std::mutex> lk(m_guard);
    m_count = initial < 0 ? 0 : initial;
    m_created = true;
    m_closed = false;
    return 1;
}

int CVSemaphore::Signal() {
    std::lock_guard<std::mutex> lk(m_guard);
    if (!m_created || m_closed) return 0;
    ++m_count;
    m_cond.notify_one();
    return 1;
}

int CVSemaphore::Wait(unsigned int timeoutMs) {
    std::unique_lock<std::mutex> lk(m_guard);
    if (!m_created || m_closed) return 0;
    auto ready = [this] { return m_count > 0 || m_closed; };
    if (timeoutMs == V_INFINITE) {
        m_cond.wait(lk, ready);
    } else if (!m_cond.wait_until(lk, Deadline(timeoutMs), ready)) {
        return 0;
    }
    if (m_closed) return 0;
    --m_count;
    return 1;
}

int CVSemaphore::Close() {
    std::lock_guard<std::mutex> lk(m_guard);
    if (!m_created) return 0;
    m_closed = true;
    m_cond.notify_all();
    return 1;
}

}  // namespace _tavmo_vi
