#include "vi/vos/VSharedLock.h"

#include <thread>

namespace _tavmo_vi {

namespace {

constexpr unsigned kSlotCount = 16;
// Live threads per slot.
std::atomic<int> g_slotThreads[kSlotCount];

// Gives the thread's slot back when the thread ends. The slot number stays
// with the thread, so a lock taken by a later thread-exit destructor still
// works (it only shares a slot that may be handed out again).
struct SlotRelease {
    unsigned slot = kSlotCount;
    ~SlotRelease() {
        if (slot < kSlotCount) g_slotThreads[slot].fetch_sub(1, std::memory_order_relaxed);
    }
};

}  // namespace

unsigned CVSharedLock::NewSlot() {
    static_assert(kSlots == kSlotCount, "one count a slot");
    for (;;) {
        unsigned best = 0;
        int fewest = g_slotThreads[0].load(std::memory_order_relaxed);
        for (unsigned i = 1; i < kSlots && fewest > 0; ++i) {
            const int n = g_slotThreads[i].load(std::memory_order_relaxed);
            if (n < fewest) {
                fewest = n;
                best = i;
            }
        }
        if (g_slotThreads[best].compare_exchange_weak(fewest, fewest + 1, std::memory_order_relaxed)) {
            thread_local SlotRelease release;
            release.slot = best;
            m_tSlot = best;
            return best;
        }
    }
}

void CVSharedLock::WaitForWriter(std::atomic<int>& readers) {
    for (;;) {
        readers.fetch_sub(1, std::memory_order_release);
        // The writer holds m_writers until it is done.
        m_writers.lock();
        m_writers.unlock();
        readers.fetch_add(1, std::memory_order_seq_cst);
        if (!m_writer.load(std::memory_order_seq_cst)) return;
    }
}

void CVSharedLock::WriteLock() {
    m_writers.lock();
    m_writer.store(true, std::memory_order_seq_cst);
    for (Slot& s : m_slots) {
        while (s.readers.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    }
}

void CVSharedLock::WriteUnlock() {
    m_writer.store(false, std::memory_order_release);
    m_writers.unlock();
}

}  // namespace _tavmo_vi
