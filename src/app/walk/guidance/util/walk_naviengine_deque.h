// CNDeque: the engine's queue over a growable array. Records are copied by
// value, appended at the back and taken from the front; users may also read
// and remove entries by index.
//
// Threads: one thread at a time per queue (owners guard shared queues with a
// CNMutex).
#pragma once

#include "vi/vos/VTempl.h"

namespace walk_navi {

template <class T>
class CNDeque {
public:
    int GetCount() const { return m_items.GetSize(); }
    int IsEmpty() const { return m_items.GetSize() == 0 ? 1 : 0; }

    // 1, or 0 when the array cannot grow (the record is dropped).
    int PushBack(const T& item) { return m_items.SetAtGrow(m_items.GetSize(), item) ? 1 : 0; }
    // From now on the array grows by n records at a time (n > 0).
    void GrowBy(int n) {
        if (n > 0) m_items.SetSize(m_items.GetSize(), n);
    }
    // Copies the first record into out and removes it: 1, or 0 when empty.
    int PopFront(T& out) {
        if (m_items.GetSize() == 0) return 0;
        out = m_items[0];
        m_items.RemoveAt(0);
        return 1;
    }
    // The first record; the queue must not be empty.
    T& Front() { return m_items[0]; }
    const T& Front() const { return m_items[0]; }

    T& operator[](int i) { return m_items[i]; }
    const T& operator[](int i) const { return m_items[i]; }
    // Removes count records from index i; later ones move up.
    void RemoveAt(int i, int count = 1) {
        if (i < 0 || count <= 0 || i >= m_items.GetSize()) return;
        if (count > m_items.GetSize() - i) count = m_items.GetSize() - i;
        m_items.RemoveAt(i, count);
    }
    void RemoveAll() { m_items.RemoveAll(); }

private:
    _tavmo_vi::CVArray<T, const T&> m_items;
};

}  // namespace walk_navi
