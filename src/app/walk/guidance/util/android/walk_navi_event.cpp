#include "app/walk/guidance/util/android/walk_navi_event.h"

#include <pthread.h>

#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {

struct CNEvent::Record {
    pthread_mutex_t mutex;
    pthread_cond_t cond;  // on CLOCK_MONOTONIC
    int signalled;
    int closed;
};

CNEvent::CNEvent() {
    Record* r = static_cast<Record*>(NMalloc(sizeof(Record), __FILE__, __LINE__));
    if (!r) return;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    bool ok = pthread_mutex_init(&r->mutex, nullptr) == 0;
    if (ok && pthread_cond_init(&r->cond, &attr) != 0) {
        pthread_mutex_destroy(&r->mutex);
        ok = false;
    }
    pthread_condattr_destroy(&attr);
    if (!ok) {
        NFree(r);
        return;
    }
    m_record = r;
}

CNEvent::~CNEvent() {
    if (!m_record) return;
    Close();
    pthread_mutex_destroy(&m_record->mutex);
    pthread_cond_destroy(&m_record->cond);
    std::memset(static_cast<void*>(m_record), 0, sizeof(Record));
    NFree(m_record);
    m_record = nullptr;
}

void CNEvent::Close() {
    if (!m_record) return;
    pthread_mutex_lock(&m_record->mutex);
    m_record->closed = 1;
    if (!m_record->signalled) pthread_cond_broadcast(&m_record->cond);
    pthread_mutex_unlock(&m_record->mutex);
}

void CNEvent::ResetEvent() {
    if (!m_record) return;
    pthread_mutex_lock(&m_record->mutex);
    m_record->signalled = 0;
    pthread_mutex_unlock(&m_record->mutex);
}

int CNEvent::SetEvent() {
    if (!m_record) return 0;
    pthread_mutex_lock(&m_record->mutex);
    if (m_record->closed) {
        pthread_mutex_unlock(&m_record->mutex);
        return 0;
    }
    if (!m_record->signalled) {
        m_record->signalled = 1;
        pthread_cond_signal(&m_record->cond);
    }
    pthread_mutex_unlock(&m_record->mutex);
    return 1;
}

timespec CNEvent::Deadline(const timespec& now, int ms) {
    timespec t;
    t.tv_sec = now.tv_sec + ms / 1000;
    long nsec = now.tv_nsec + static_cast<long>(ms % 1000) * 1000000L;
    if (nsec > 999999999L) {
        t.tv_sec += 1;
        nsec -= 1000000000L;
    }
    t.tv_nsec = nsec;
    return t;
}

int CNEvent::Wait(int ms) {
    if (!m_record) return kFailed;
    Record* r = m_record;
    pthread_mutex_lock(&r->mutex);
    if (r->closed) {
        pthread_mutex_unlock(&r->mutex);
        return kFailed;
    }
    int result = kSignalled;
    if (!r->signalled) {
        if (ms <= 0) {
            while (!r->signalled && !r->closed) {
                if (pthread_cond_wait(&r->cond, &r->mutex) != 0) {
                    result = kFailed;
                    break;
                }
            }
            if (result == kSignalled && !r->signalled) result = kFailed;  // closed
        } else {
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            timespec deadline = Deadline(now, ms);
            // Spurious wake-ups go back to waiting until the deadline.
            while (!r->signalled && !r->closed) {
                if (pthread_cond_timedwait(&r->cond, &r->mutex, &deadline) != 0) break;
            }
            if (r->signalled) {
                result = kSignalled;
            } else {
                result = r->closed ? kFailed : kTimedOut;
            }
        }
    }
    r->signalled = 0;
    pthread_mutex_unlock(&r->mutex);
    return result;
}

}  // namespace walk_navi
