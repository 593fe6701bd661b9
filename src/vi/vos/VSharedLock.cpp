#include "vi/vos/VSharedLock.h"

#include <thread>

namespace _tavmo_vi {

namespace {

std::atomic<unsigned> g_nextSlot{0};

}  // namespace

unsigned CVSharedLock::NewSlot() { return g_nextSlot.fetch_add(1, std::memory_order_relaxed) % kSlots; }

void CVSharedLock::WaitForWriter(std::atomic<int>& readers) {
    for (;;) {
        readers.fetch_sub(1, std::memory_order_release);
        while (m_writer.load(std::memory_order_acquire)) std::this_thread::yield();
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
