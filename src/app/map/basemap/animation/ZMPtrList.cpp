#include "app/map/basemap/animation/ZMPtrList.h"

#include <climits>
#include <cstring>

#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

using _tavmo_vi::CVLog;
using _tavmo_vi::CVMem;

namespace _tavmo_framework {

ZMPtrList::~ZMPtrList() { CVMem::Deallocate(m_slots); }

int ZMPtrList::indexOf(const void* p) const {
    for (int i = 0; i < m_size; ++i) {
        if (m_slots[i] == p) return i;
    }
    return -1;
}

bool ZMPtrList::grow(int needed) {
    if (needed <= m_capacity) return true;
    long long cap = m_capacity < 4 ? 4 : m_capacity;
    while (cap < needed) cap *= 2;
    if (cap > INT_MAX / static_cast<long long>(sizeof(void*))) {
        CVLog::Log(_tavmo_vi::kLogError, "ZMPtrList: %d slots do not fit", needed);
        return false;
    }
    void* block = CVMem::Reallocate(m_slots, static_cast<size_t>(cap) * sizeof(void*), __FILE__, __LINE__);
    if (!block) {
        CVLog::Log(_tavmo_vi::kLogError, "ZMPtrList: no memory for %lld slots", cap);
        return false;
    }
    m_slots = static_cast<void**>(block);
    m_capacity = static_cast<int>(cap);
    return true;
}

bool ZMPtrList::insert(int i, void* p) {
    if (m_size == INT_MAX || !grow(m_size + 1)) return false;
    if (i < 0) i = 0;
    if (i > m_size) i = m_size;
    std::memmove(m_slots + i + 1, m_slots + i, static_cast<size_t>(m_size - i) * sizeof(void*));
    m_slots[i] = p;
    ++m_size;
    return true;
}

bool ZMPtrList::reserve(int n) {
    if (n <= 0) return true;
    if (n > INT_MAX - m_size || !grow(m_size + n)) return false;
    std::memset(m_slots + m_size, 0, static_cast<size_t>(n) * sizeof(void*));
    m_size += n;
    return true;
}

void ZMPtrList::removeAt(int i) {
    if (i < 0 || i >= m_size) return;
    std::memmove(m_slots + i, m_slots + i + 1, static_cast<size_t>(m_size - i - 1) * sizeof(void*));
    --m_size;
}

void ZMPtrList::clear() {
    m_size = 0;
    if (m_capacity >= kKeepSlots) {
        CVMem::Deallocate(m_slots);
        m_slots = nullptr;
        m_capacity = 0;
    }
}

}  // namespace _tavmo_framework
