// The process-wide instance of a one-per-process component: created with
// a count of 0 on first use, handed out by the factory with a reference
// through the instance's QueryInterface, destroyed by the Release that drops
// the last reference, after which the next creation builds a fresh one.
//
// Threads: any thread. The slot's lock covers a creation and a last
// Release, so a creation never picks up an instance that is about to go; it
// is taken before the instance's own locks and never held while the
// instance is destroyed.
#pragma once

#include <atomic>
#include <mutex>

#include "app/base/common/VBaseComponent.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

template <class T>
class VComponentInstance {
public:
    // The instance, created on the first call; null when memory runs out.
    T* Get() {
        T* p = m_instance.load(std::memory_order_acquire);
        if (p) return p;
        std::lock_guard<std::mutex> lk(m_lock);
        return GetLocked();
    }

    // The factory's step after its id check: the instance's QueryInterface,
    // V_E_NOTIMPL when it cannot be created.
    VHRESULT Create(const CVString& iid, void** out) {
        std::lock_guard<std::mutex> lk(m_lock);
        T* p = GetLocked();
        if (!p) return _tavmo_vi::V_E_NOTIMPL;
        return p->QueryInterface(iid, out);
    }

    // Release of self, whose count is refs: the new count; at 0 self is
    // destroyed and the slot emptied. 0 with nothing changed when the count
    // is 0 already.
    int Release(T* self, std::atomic<int>& refs) {
        int left;
        {
            std::lock_guard<std::mutex> lk(m_lock);
            if (refs.load() <= 0) return 0;
            left = --refs;
            if (left == 0 && m_instance.load(std::memory_order_relaxed) == self) {
                m_instance.store(nullptr, std::memory_order_release);
            }
        }
        if (left == 0) _tavmo_vi::VDelete(self);
        return left;
    }

private:
    // m_lock held.
    T* GetLocked() {
        T* p = m_instance.load(std::memory_order_relaxed);
        if (!p) {
            p = VNEW(T);
            m_instance.store(p, std::memory_order_release);
        }
        return p;
    }

    std::mutex m_lock;
    std::atomic<T*> m_instance{nullptr};
};

}  // namespace _tavmo_framework
