#include "app/map/basemap/dataengine/common/ZVMDSharedLock.h"

#include <thread>

namespace _tavmo_framework {

namespace {

std::atomic<unsigned> g_nextSlot{0};

}  // namespace

std::atomic<int>& CZVMDSharedLock::SlotOf(Slot* slots) {
    thread_local const unsigned slot = g_nextSlot.fetch_add(1, std::memory_order_relaxed) % kSlots;
    return slots[slot].readers;
}

// A reader announces itself, then looks for a writer; a writer raises its
// flag, then waits for the announced readers to leave. Both orders are
// sequentially consistent, so at least one side sees the other.
void CZVMDSharedLock::ReadLock() {
    std::atomic<int>& readers = SlotOf(m_slots);
    for (;;) {
        readers.fetch_add(1, std::memory_order_seq_cst);
        if (!m_writer.load(std::memory_order_seq_cst)) return;
        readers.fetch_sub(1, std::memory_order_release);
        while (m_writer.load(std::memory_order_acquire)) std::this_thread::yield();
    }
}

void CZVMDSharedLock::ReadUnlock() { SlotOf(m_slots).fetch_sub(1, std::memory_order_release); }

void CZVMDSharedLock::WriteLock() {
    m_writers.lock();
    m_writer.store(true, std::memory_order_seq_cst);
    for (Slot& s : m_slots) {
        while (s.readers.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    }
}

void CZVMDSharedLock::WriteUnlock() {
    m_writer.store(false, std::memory_order_release);
    m_writers.unlock();
}

}  // namespace _tavmo_framework
