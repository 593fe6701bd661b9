#include "vi/vos/VEvent.h"

#include <chrono>

namespace _tavmo_vi {

namespace {

// Waits on cond until ready holds; false when timeoutMs (V_INFINITE: never)
// passes first.
template <class Ready>
bool WaitUntil(std::condition_variable& cond, std::unique_lock<std::mutex>& lk, unsigned int timeoutMs, Ready ready) {
    if (timeoutMs == V_INFINITE) {
        cond.wait(lk, ready);
        return true;
    }
    return cond.wait_until(lk, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

// ---------------------------------------------------------------- CVEvent

int CVEvent::CreateEvent(int flag, const char*) {
    std::lock_guard<std::mutex> lk(m_guard);
    m_created = true;
    m_closed = false;
    m_auto = (flag == 1);
    m_signalled = false;
    m_releases = 0;
    return 1;
}

int CVEvent::CreateEvent(int flag, const unsigned short*) { return CreateEvent(flag, static_cast<const char*>(nullptr)); }

bool CVEvent::IsCreated() const {
    std::lock_guard<std::mutex> lk(const_cast<std::mutex&>(m_guard));
    return m_created && !m_closed;
}

int CVEvent::SetEvent() {
    std::lock_guard<std::mutex> lk(m_guard);
    if (!m_created || m_closed) return 0;
    if (m_auto) {
        if (m_waiting > m_releases) {
            // Hand the set to one blocked waiter.
            ++m_releases;
            m_cond.notify_all();
        } else {
            m_signalled = true;
        }
    } else {
        m_signalled = true;
        ++m_generation;
        m_cond.notify_all();
    }
    return 1;
}

int CVEvent::ResetEvent() {
    std::lock_guard<std::mutex> lk(m_guard);
    if (!m_created || m_closed) return 0;
    m_signalled = false;
    return 1;
}

int CVEvent::Wait(unsigned int timeoutMs) {
    std::unique_lock<std::mutex> lk(m_guard);
    if (!m_created || m_closed) return 0;
    if (m_auto) {
        if (m_signalled) {
            m_signalled = false;
            return 1;
        }
        if (timeoutMs == 0) return 0;
        ++m_waiting;
        bool ok = WaitUntil(m_cond, lk, timeoutMs, [this] { return m_releases > 0 || m_closed; });
        --m_waiting;
        if (m_closed || !ok) return 0;
        --m_releases;
        return 1;
    }
    if (m_signalled) return 1;
    if (timeoutMs == 0) return 0;
    const uint64_t gen = m_generation;
    ++m_waiting;
    bool ok = WaitUntil(m_cond, lk, timeoutMs, [this, gen] { return m_signalled || m_generation != gen || m_closed; });
    --m_waiting;
    if (m_closed || !ok) return 0;
    return 1;
}

int CVEvent::CloseEvent() {
    std::lock_guard<std::mutex> lk(m_guard);
    if (!m_created || m_closed) return 0;
    m_closed = true;
    m_signalled = false;
    m_releases = 0;
    m_cond.notify_all();
    return 1;
}

// ---------------------------------------------------------------- CVThreadEvent

int CVThreadEvent::Create(int kind) {
    std::lock_guard<std::mutex> lk(m_guard);
    m_kind = kind;
    m_created = true;
    m_value = 0;
    m_set = !(kind == 301 || kind == 302);
    return 1;
}

int CVThreadEvent::Wait() {
    std::unique_lock<std::mutex> lk(m_guard);
    if (!m_created) return 0;
    if (m_set) return 1;
    const uint64_t gen = m_generation;
    ++m_waiting;
    m_cond.wait(lk, [this, gen] { return m_set || m_generation != gen || !m_created; });
    --m_waiting;
    return m_created ? 1 : 0;
}

int CVThreadEvent::SetIfNeed(unsigned int value) {
    std::lock_guard<std::mutex> lk(m_guard);
    if (!m_created) return 0;
    m_value = value;
    if (!m_set) {
        m_set = true;
        ++m_generation;
        m_cond.notify_all();
    }
    return 1;
}

int CVThreadEvent::ResetIfNeed() {
    std::lock_guard<std::mutex> lk(m_guard);
    if (!m_created) return 0;
    m_set = false;
    return 1;
}

int CVThreadEvent::NeedSet(unsigned int value) { return SetIfNeed(value); }

// 1 while the gate is reset (a Wait would block), whether or not anyone waits;
// 0 while it is set or closed. Waiters() counts the threads blocked now.
int CVThreadEvent::NeedWait() {
    std::lock_guard<std::mutex> lk(m_guard);
    return (m_created && !m_set) ? 1 : 0;
}

int CVThreadEvent::Waiters() {
    std::lock_guard<std::mutex> lk(m_guard);
    return m_waiting;
}

int CVThreadEvent::Close() {
    std::lock_guard<std::mutex> lk(m_guard);
    if (!m_created) return 0;
    m_created = false;
    m_set = false;
    m_cond.notify_all();
    return 1;
}

unsigned int CVThreadEvent::GetValue() {
    std::lock_guard<std::mutex> lk(m_guard);
    return m_value;
}

bool CVThreadEvent::IsSet() {
    std::lock_guard<std::mutex> lk(m_guard);
    return m_created && m_set;
}

}  // namespace _tavmo_vi
