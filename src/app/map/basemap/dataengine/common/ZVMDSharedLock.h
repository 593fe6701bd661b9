// CZVMDSharedLock: a reader-writer lock for data read far more often than it
// is changed. Readers count themselves in one of several padded slots (a
// thread keeps its slot), so readers on different cores write different
// cache lines; a writer raises its flag and waits until every slot is empty.
// Writers are serialised among themselves and win over new readers.
//
// Not re-entrant: a thread holding the lock (either way) must not take it
// again.
//
// Threads: any.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

namespace _tavmo_framework {

class CZVMDSharedLock {
public:
    CZVMDSharedLock() = default;
    CZVMDSharedLock(const CZVMDSharedLock&) = delete;
    CZVMDSharedLock& operator=(const CZVMDSharedLock&) = delete;

    void ReadLock();
    void ReadUnlock();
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
    static std::atomic<int>& SlotOf(Slot* slots);

    Slot m_slots[kSlots];
    std::atomic<bool> m_writer{false};  // 64 bytes past the last counter
    // Serialises writers; taken only inside WriteLock (a leaf).
    std::mutex m_writers;
};

class CZVMDReadGuard {
public:
    explicit CZVMDReadGuard(CZVMDSharedLock& lock) : m_lock(lock) { m_lock.ReadLock(); }
    ~CZVMDReadGuard() { m_lock.ReadUnlock(); }
    CZVMDReadGuard(const CZVMDReadGuard&) = delete;
    CZVMDReadGuard& operator=(const CZVMDReadGuard&) = delete;

private:
    CZVMDSharedLock& m_lock;
};

class CZVMDWriteGuard {
public:
    explicit CZVMDWriteGuard(CZVMDSharedLock& lock) : m_lock(lock) { m_lock.WriteLock(); }
    ~CZVMDWriteGuard() { m_lock.WriteUnlock(); }
    CZVMDWriteGuard(const CZVMDWriteGuard&) = delete;
    CZVMDWriteGuard& operator=(const CZVMDWriteGuard&) = delete;

private:
    CZVMDSharedLock& m_lock;
};

}  // namespace _tavmo_framework
