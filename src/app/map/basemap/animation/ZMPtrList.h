// Threads: one thread at a time per object.
//
// ZMPtrList: a growable list of pointer-sized slots in insertion order, the
// child list of animation groups. Blocks come from CVMem; an empty list owns
// no block. clear() keeps a block below kKeepSlots slots for reuse and frees
// larger ones. Growth failures leave the list unchanged and answer false.
#pragma once

#include <cstdint>

namespace _tavmo_framework {

class ZMPtrList {
public:
    static constexpr int kKeepSlots = 512;

    ZMPtrList() = default;
    ~ZMPtrList();
    ZMPtrList(const ZMPtrList&) = delete;
    ZMPtrList& operator=(const ZMPtrList&) = delete;

    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // Slots allocated (0 without a block).
    int capacity() const { return m_capacity; }

    void* at(int i) const { return m_slots[i]; }
    void set(int i, void* p) { m_slots[i] = p; }
    // Position of p, or -1.
    int indexOf(const void* p) const;

    // i <= 0 inserts first, i >= size() appends. False when no memory.
    bool insert(int i, void* p);
    bool append(void* p) { return insert(m_size, p); }
    // Makes room for n slots at the end (left null). False when no memory.
    bool reserve(int n);
    void removeAt(int i);
    void removeLast() { --m_size; }
    void clear();

    void** begin() { return m_slots; }
    void** end() { return m_slots + m_size; }
    void* const* begin() const { return m_slots; }
    void* const* end() const { return m_slots + m_size; }

    // Integer slots (recorded durations).
    intptr_t intAt(int i) const { return reinterpret_cast<intptr_t>(m_slots[i]); }
    void setInt(int i, intptr_t v) { m_slots[i] = reinterpret_cast<void*>(v); }

private:
    bool grow(int needed);

    void** m_slots = nullptr;
    int m_size = 0;
    int m_capacity = 0;
};

}  // namespace _tavmo_framework
