// CVSharedLock: a reader-writer lock for data read far more often than it
// is changed. Readers count themselves in one of several padded slots (a
// thread keeps its slot; a new thread takes the slot fewest live threads
// hold), so readers on different cores write different cache lines; a writer
// raises its flag and waits until every slot is empty. Writers are
// serialised among themselves and win over new readers; a reader that meets
// a writer sleeps until it is done.
//
// Not re-entrant: a thread holding the lock (either way) must not take it
// again.
//
// Threads: any.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

namespace _tavmo_vi {

class CVSharedLock {
public:
    CVSharedLock() = default;
    CVSharedLock(const CVSharedLock&) = delete;
    CVSharedLock& operator=(const CVSharedLock&) = delete;

    // A reader announces itself, then looks for a writer; a writer raises its
    // flag, then waits for the announced readers to leave. Both orders are
    // sequentially consistent, so at least one side sees the other.
    void ReadLock() {
        std::atomic<int>& readers = m_slots[ThreadSlot()].readers;
        readers.fetch_add(1, std::memory_order_seq_cst);
        if (m_writer.load(std::memory_order_seq_cst)) WaitForWriter(readers);
    }
    void ReadUnlock() { m_slots[ThreadSlot()].readers.fetch_sub(1, std::memory_order_release); }
    void WriteLock();
    void WriteUnlock();

private:
    enum { kSlots = 16 };
    // Padded, not over-aligned: owners are made by VNew, which aligns to 16.
    // Counters 64 bytes apart never share a cache line.
    struct Slot {
        std::atomic<int> readers{0};
        char pad[64 - sizeof(std::atomic<int>)];
    };
    static_assert(sizeof(Slot) == 64, "one cache line a slot");
    // The calling thread's slot, the same in every lock.
    static unsigned ThreadSlot() {
        const unsigned slot = m_tSlot;
        return slot < kSlots ? slot : NewSlot();
    }
    // Takes the slot fewest live threads hold for the calling thread.
    static unsigned NewSlot();
    // Called counted in readers with a writer's flag up: leaves, waits for
    // the writers to finish and counts itself in again.
    void WaitForWriter(std::atomic<int>& readers);

    // kSlots until the thread first takes a lock.
    static inline thread_local unsigned m_tSlot = kSlots;

    Slot m_slots[kSlots];
    std::atomic<bool> m_writer{false};  // 64 bytes past the last counter
    // Held by the writer from WriteLock to WriteUnlock. A reader that meets
    // the writer's flag waits on it asleep, counted in no slot meanwhile.
    std::mutex m_writers;
};

class CVSharedReadGuard {
public:
    explicit CVSharedReadGuard(CVSharedLock& lock) : m_lock(lock) { m_lock.ReadLock(); }
    ~CVSharedReadGuard() { m_lock.ReadUnlock(); }
    CVSharedReadGuard(const CVSharedReadGuard&) = delete;
    CVSharedReadGuard& operator=(const CVSharedReadGuard&) = delete;

private:
    CVSharedLock& m_lock;
};

class CVSharedWriteGuard {
public:
    explicit CVSharedWriteGuard(CVSharedLock& lock) : m_lock(lock) { m_lock.WriteLock(); }
    ~CVSharedWriteGuard() { m_lock.WriteUnlock(); }
    CVSharedWriteGuard(const CVSharedWriteGuard&) = delete;
    CVSharedWriteGuard& operator=(const CVSharedWriteGuard&) = delete;

private:
    CVSharedLock& m_lock;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVSharedLock;
using _tavmo_vi::CVSharedReadGuard;
using _tavmo_vi::CVSharedWriteGuard;
