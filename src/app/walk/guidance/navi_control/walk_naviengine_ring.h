// CNCommandRing: the FIFO of an engine's commands. A ring of plain records in
// one NMalloc block that doubles when full, so taking from the front never
// moves the others and the storage stays between bursts.
//
// Threads: one thread at a time per ring (the engine guards it with its queue
// mutex).
#pragma once

#include <type_traits>

#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {

template <class T>
class CNCommandRing {
    static_assert(std::is_trivially_copyable<T>::value, "commands are plain records");

public:
    CNCommandRing() = default;
    ~CNCommandRing() { NFree(m_items); }
    CNCommandRing(const CNCommandRing&) = delete;
    CNCommandRing& operator=(const CNCommandRing&) = delete;

    int Count() const { return m_count; }
    // The i-th record from the front; 0 <= i < Count().
    const T& At(int i) const { return m_items[(m_head + i) % m_capacity]; }
    // 1, or 0 when the ring cannot grow (the record is not kept).
    int PushBack(const T& msg) {
        if (m_count == m_capacity && !Grow()) return 0;
        m_items[(m_head + m_count) % m_capacity] = msg;
        ++m_count;
        return 1;
    }
    // Copies the front record into out and drops it: 1, or 0 when empty.
    int PopFront(T& out) {
        if (m_count == 0) return 0;
        out = m_items[m_head];
        DropFront();
        return 1;
    }
    void DropFront() {
        if (m_count == 0) return;
        m_head = (m_head + 1) % m_capacity;
        --m_count;
    }

private:
    static constexpr int kFirstCapacity = 64;

    int Grow() {
        // The block size must fit the allocator's 32-bit size.
        const long long limit = 0x7FFFFFFFLL / static_cast<long long>(sizeof(T));
        long long capacity = m_capacity ? 2LL * m_capacity : kFirstCapacity;
        if (capacity > limit) return 0;
        T* items = static_cast<T*>(
            NMalloc(static_cast<unsigned>(capacity * static_cast<long long>(sizeof(T))), __FILE__, __LINE__));
        if (!items) return 0;
        for (int i = 0; i < m_count; ++i) items[i] = At(i);
        NFree(m_items);
        m_items = items;
        m_capacity = static_cast<int>(capacity);
        m_head = 0;
        return 1;
    }

    T* m_items = nullptr;
    int m_capacity = 0;
    int m_head = 0;
    int m_count = 0;
};

}  // namespace walk_navi
