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
    struct alignas(64) Slot {
        std::atomic<int> readers{0};
    };
    static std::atomic<int>& SlotOf(Slot* slots);

    Slot m_slots[kSlots];
    alignas(64) std::atomic<bool> m_writer{false};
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
