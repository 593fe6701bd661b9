// Intrusive reference counting: CVRefCount<T> (base with a virtual destructor
// and an atomic count) and CVPtrRef<T> (a pointer that holds one reference).
// Counted objects start at 0, are created with new (the class allocates
// through CVMem) and delete themselves when the count drops back to 0.
//
// Threads: any thread for the count of a CVRefCount; one thread at a time per object for a CVPtrRef.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "vi/vos/VMem.h"

namespace _tavmo_vi {

template <class T>
class CVRefCount {
public:
    CVRefCount() = default;
    virtual ~CVRefCount() = default;
    CVRefCount(const CVRefCount&) = delete;
    CVRefCount& operator=(const CVRefCount&) = delete;

    // The new count.
    int AddRef() { return m_nRef.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The new count; the object is deleted at 0.
    int Release() {
        int n = m_nRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0) delete this;
        return n;
    }
    int GetRefCount() const { return m_nRef.load(std::memory_order_acquire); }

    static void* operator new(size_t size) {
        void* p = CVMem::Allocate(size, __FILE__, __LINE__);
        if (!p) throw std::bad_alloc();
        return p;
    }
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return CVMem::Allocate(size, __FILE__, __LINE__); }
    static void operator delete(void* p) noexcept { CVMem::Deallocate(p); }
    static void operator delete(void* p, const std::nothrow_t&) noexcept { CVMem::Deallocate(p); }

private:
    std::atomic<int32_t> m_nRef{0};
};

template <class T>
class CVPtrRef {
public:
    CVPtrRef() = default;
    CVPtrRef(std::nullptr_t) {}
    // Takes a reference of its own.
    CVPtrRef(T* p) : m_p(p) {
        if (m_p) m_p->AddRef();
    }
    CVPtrRef(const CVPtrRef& o) : m_p(o.m_p) {
        if (m_p) m_p->AddRef();
    }
    CVPtrRef(CVPtrRef&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~CVPtrRef() { Reset(); }

    CVPtrRef& operator=(const CVPtrRef& o) {
        CVPtrRef(o).Swap(*this);
        return *this;
    }
    CVPtrRef& operator=(CVPtrRef&& o) noexcept {
        CVPtrRef(std::move(o)).Swap(*this);
        return *this;
    }
    CVPtrRef& operator=(T* p) {
        CVPtrRef(p).Swap(*this);
        return *this;
    }

    void Reset() {
        T* p = m_p;
        m_p = nullptr;
        if (p) p->Release();
    }
    void Swap(CVPtrRef& o) noexcept { std::swap(m_p, o.m_p); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const CVPtrRef& o) const { return m_p == o.m_p; }
    bool operator!=(const CVPtrRef& o) const { return m_p != o.m_p; }
    bool operator==(std::nullptr_t) const { return m_p == nullptr; }
    bool operator!=(std::nullptr_t) const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVPtrRef;
using _tavmo_vi::CVRefCount;
