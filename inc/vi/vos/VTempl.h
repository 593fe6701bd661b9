// CVArray: a growable array with explicit growth rules, storage from CVMem.
// Growth, the first allocation included: max(needed, capacity + step), where
// step is the larger of size / 8 and the growBy given to SetSize (4 when
// none), so growth stays geometric at any size. New elements are
// zero-filled, then default-constructed. Failed growth leaves the array as it
// was and is reported (0 / -1). CVList lives in VList.h.
//
// Threads: one thread at a time per object; any number may read one that nobody changes.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "vi/vos/VMem.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_vi {

template <class TYPE, class ARG_TYPE = const TYPE&>
class CVArray {
public:
    CVArray() = default;
    CVArray(const CVArray& other) { Copy(other); }
    CVArray(CVArray&& other) noexcept { Swap(other); }
    ~CVArray() { RemoveAll(); }

    CVArray& operator=(const CVArray& other) {
        if (this != &other) Copy(other);
        return *this;
    }
    CVArray& operator=(CVArray&& other) noexcept {
        if (this != &other) {
            RemoveAll();
            Swap(other);
        }
        return *this;
    }

    int GetSize() const { return m_nSize; }
    int GetCount() const { return m_nSize; }
    int GetUpperBound() const { return m_nSize - 1; }
    bool IsEmpty() const { return m_nSize == 0; }
    int GetCapacity() const { return m_nMaxSize; }
    unsigned GetModCount() const { return m_nModCount; }

    // Resizes to n elements. growBy -1 keeps the step. SetSize(0) frees the
    // storage. Returns 0 (array unchanged) when growth fails.
    int SetSize(int n, int growBy = -1) {
        if (growBy >= 0) m_nGrowBy = growBy;
        if (n < 0) return 0;
        ++m_nModCount;
        if (n == 0) {
            RemoveAll();
            return 1;
        }
        if (n <= m_nMaxSize) {
            if (n > m_nSize) {
                ConstructRange(m_pData + m_nSize, n - m_nSize);
            } else if (n < m_nSize) {
                DestroyRange(m_pData + n, m_nSize - n);
            }
            m_nSize = n;
            return 1;
        }
        int step = m_nGrowBy > 0 ? m_nGrowBy : 4;
        if (m_nSize / 8 > step) step = m_nSize / 8;
        long long stepped = static_cast<long long>(m_nMaxSize) + step;
        if (stepped > INT_MAX) stepped = INT_MAX;
        int newMax = stepped > n ? static_cast<int>(stepped) : n;
        if (!Reserve(newMax)) return 0;
        ConstructRange(m_pData + m_nSize, n - m_nSize);
        m_nSize = n;
        return 1;
    }

    // Frees unused capacity.
    void FreeExtra() {
        if (m_nSize == 0) {
            RemoveAll();
        } else if (m_nSize < m_nMaxSize) {
            TYPE* fresh = Alloc(m_nSize);
            if (!fresh) return;  // keeps the larger block
            MoveRange(fresh, m_pData, m_nSize);
            CVMem::Deallocate(m_pData);
            m_pData = fresh;
            m_nMaxSize = m_nSize;
        }
    }

    void RemoveAll() {
        if (m_pData) {
            DestroyRange(m_pData, m_nSize);
            CVMem::Deallocate(m_pData);
        }
        m_pData = nullptr;
        m_nSize = m_nMaxSize = 0;
        ++m_nModCount;
    }

    TYPE& GetAt(int i) { return m_pData[i]; }
    const TYPE& GetAt(int i) const { return m_pData[i]; }
    TYPE& ElementAt(int i) { return m_pData[i]; }
    const TYPE& ElementAt(int i) const { return m_pData[i]; }
    TYPE& operator[](int i) { return m_pData[i]; }
    const TYPE& operator[](int i) const { return m_pData[i]; }
    void SetAt(int i, ARG_TYPE v) { m_pData[i] = v; }
    // Null when empty.
    TYPE* GetData() { return m_nSize ? m_pData : nullptr; }
    const TYPE* GetData() const { return m_nSize ? m_pData : nullptr; }

    // Grows to i + 1 when needed. 0 (element dropped) when growth fails.
    int SetAtGrow(int i, ARG_TYPE v) {
        if (i < 0 || i == INT_MAX) return 0;
        if constexpr (kPlainStore) {
            // Appending within capacity: the store covers every byte, no zero-fill needed.
            if (i == m_nSize && i < m_nMaxSize) {
                m_pData[i] = v;
                ++m_nSize;
                ++m_nModCount;
                return 1;
            }
        }
        if (i >= m_nSize) {
            if (IsInside(std::addressof(v))) {
                TYPE copy(v);  // growth would move v
                if (!SetSize(i + 1)) return 0;
                m_pData[i] = std::move(copy);
                return 1;
            }
            if (!SetSize(i + 1)) return 0;
            m_pData[i] = v;
            return 1;
        }
        m_pData[i] = v;
        return 1;
    }

    // Index of the new element, -1 when growth fails.
    int Add(ARG_TYPE v) {
        int i = m_nSize;
        if constexpr (kPlainStore) {
            if (i < m_nMaxSize) {  // as in SetAtGrow
                m_pData[i] = v;
                ++m_nSize;
                ++m_nModCount;
                return i;
            }
        }
        return SetAtGrow(i, v) ? i : -1;
    }

    // Appends a copy of other's elements; index of the first, -1 on failure.
    int Append(const CVArray& other) {
        if (&other == this) {
            CVArray copy(other);
            return Append(copy);
        }
        int first = m_nSize;
        if (other.m_nSize == 0) return first;
        if (other.m_nSize > INT_MAX - m_nSize || !SetSize(m_nSize + other.m_nSize)) return -1;
        for (int i = 0; i < other.m_nSize; ++i) m_pData[first + i] = other.m_pData[i];
        return first;
    }

    // Deep copy, element by element.
    void Copy(const CVArray& other) {
        if (&other == this) return;
        if (!SetSize(other.m_nSize)) return;
        for (int i = 0; i < other.m_nSize; ++i) m_pData[i] = other.m_pData[i];
    }

    // Inserts count copies of v at i; later elements move back. 0 on failure.
    int InsertAt(int i, ARG_TYPE v, int count = 1) {
        if (i < 0 || count <= 0) return 0;
        if (count > INT_MAX - (i > m_nSize ? i : m_nSize)) return 0;
        TYPE copy(v);
        if (i >= m_nSize) {
            if (!SetSize(i + count)) return 0;
        } else {
            int old = m_nSize;
            if (!SetSize(m_nSize + count)) return 0;
            // Shift [i, old) back by count.
            for (int k = old - 1; k >= i; --k) m_pData[k + count] = std::move(m_pData[k]);
        }
        for (int k = 0; k < count; ++k) m_pData[i + k] = copy;
        return 1;
    }

    // Inserts every element of other at i.
    int InsertAt(int i, const CVArray* other) {
        if (!other || other->m_nSize == 0) return 1;
        CVArray copy(*other);
        if (!InsertAt(i, copy.m_pData[0], copy.m_nSize)) return 0;
        for (int k = 0; k < copy.m_nSize; ++k) m_pData[i + k] = copy.m_pData[k];
        return 1;
    }

    // Removes count elements at i and closes the gap.
    void RemoveAt(int i, int count = 1) {
        if (i < 0 || count <= 0 || i >= m_nSize) return;
        if (count > m_nSize - i) count = m_nSize - i;
        if constexpr (kTrivial) {
            DestroyRange(m_pData + i, count);
            std::memmove(static_cast<void*>(m_pData + i), static_cast<const void*>(m_pData + i + count),
                         sizeof(TYPE) * static_cast<size_t>(m_nSize - i - count));
        } else {
            for (int k = i + count; k < m_nSize; ++k) m_pData[k - count] = std::move(m_pData[k]);
            DestroyRange(m_pData + m_nSize - count, count);
        }
        m_nSize -= count;
        ++m_nModCount;
    }

    // Exchanges contents in O(1).
    void Swap(CVArray& other) noexcept {
        std::swap(m_pData, other.m_pData);
        std::swap(m_nSize, other.m_nSize);
        std::swap(m_nMaxSize, other.m_nMaxSize);
        std::swap(m_nGrowBy, other.m_nGrowBy);
        ++m_nModCount;
        ++other.m_nModCount;
    }

    TYPE* begin() { return m_pData; }
    TYPE* end() { return m_pData + m_nSize; }
    const TYPE* begin() const { return m_pData; }
    const TYPE* end() const { return m_pData + m_nSize; }

private:
    bool IsInside(const void* p) const {
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        uintptr_t lo = reinterpret_cast<uintptr_t>(m_pData);
        return m_pData && a >= lo && a < lo + sizeof(TYPE) * static_cast<size_t>(m_nSize);
    }

    // Elements that may move by byte copy: storage grows by copying bytes
    // (realloc past kSmallBlock).
    static constexpr bool kTrivial = VRelocatable<TYPE>::value;
    // Largest block moved by allocate, copy and free rather than realloc.
    static constexpr size_t kSmallBlock = 1024;
    // Elements whose copy writes every byte (numbers, pointers, plain records
    // without padding): an append stores without zero-filling first.
    static constexpr bool kPlainStore =
        std::is_scalar<TYPE>::value ||
        (std::is_trivially_copyable<TYPE>::value && std::has_unique_object_representations<TYPE>::value);

    static TYPE* Alloc(int n) {
        return static_cast<TYPE*>(CVMem::Allocate(sizeof(TYPE) * static_cast<size_t>(n), __FILE__, __LINE__));
    }
    static void ConstructRange(TYPE* p, int n) {
        std::memset(static_cast<void*>(p), 0, sizeof(TYPE) * static_cast<size_t>(n));
        if constexpr (!std::is_trivially_default_constructible<TYPE>::value) {
            for (int i = 0; i < n; ++i) new (p + i) TYPE();
        }
    }
    static void DestroyRange(TYPE* p, int n) {
        if constexpr (!std::is_trivially_destructible<TYPE>::value) {
            for (int i = 0; i < n; ++i) p[i].~TYPE();
        }
        (void)p;
        (void)n;
    }
    static void MoveRange(TYPE* dst, TYPE* src, int n) {
        if constexpr (kTrivial) {
            if (n)
                std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src),
                            sizeof(TYPE) * static_cast<size_t>(n));
        } else {
            for (int i = 0; i < n; ++i) {
                new (dst + i) TYPE(std::move(src[i]));
                src[i].~TYPE();
            }
        }
    }
    // Capacity to exactly n (n > capacity); elements moved over.
    bool Reserve(int n) {
        if constexpr (kTrivial) {
            const size_t bytes = sizeof(TYPE) * static_cast<size_t>(n);
            // Small blocks move through the allocator's per-thread cache,
            // which realloc does not use; large ones grow in place or by remapping.
            if (m_pData && bytes <= kSmallBlock) {
                TYPE* fresh = Alloc(n);
                if (!fresh) return false;
                MoveRange(fresh, m_pData, m_nSize);
                CVMem::Deallocate(m_pData);
                m_pData = fresh;
                m_nMaxSize = n;
                return true;
            }
            void* p = CVMem::Reallocate(m_pData, bytes, __FILE__, __LINE__);
            if (!p) return false;
            m_pData = static_cast<TYPE*>(p);
            m_nMaxSize = n;
            return true;
        }
        TYPE* fresh = Alloc(n);
        if (!fresh) return false;
        if (m_pData) {
            MoveRange(fresh, m_pData, m_nSize);
            CVMem::Deallocate(m_pData);
        }
        m_pData = fresh;
        m_nMaxSize = n;
        return true;
    }

    TYPE* m_pData = nullptr;
    int m_nSize = 0;
    int m_nMaxSize = 0;
    int m_nGrowBy = -1;
    unsigned m_nModCount = 0;
};

// An array holds no pointer into itself.
template <class TYPE, class ARG_TYPE>
struct VRelocatable<CVArray<TYPE, ARG_TYPE>> : std::true_type {};

}  // namespace _tavmo_vi

using _tavmo_vi::CVArray;
