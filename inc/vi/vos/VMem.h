// Allocation helpers. Every engine allocation goes through CVMem with its
// source file and line. Blocks are plain malloc blocks (no hidden header), so
// Deallocate also takes blocks from the standard allocator.
//
// Live-block accounting, by build:
// - Without NDEBUG (debug and test builds), or compiled with -DVI_MEM_TABLE=1:
//   a side table of every live block CVMem handed out, with its size, file
//   and line. LiveBlocks and LiveBytes are exact, foreign blocks released
//   through Deallocate leave them alone, and LiveBlocksFrom works.
// - With NDEBUG (optimised builds): no table. Each thread counts its own
//   calls (blocks allocated minus blocks released) and LiveBlocks adds up
//   every thread's count; a foreign block released through Deallocate lowers
//   it too. LiveBytes answers -1 (unknown) and LiveBlocksFrom 0.
//
// Threads: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace _tavmo_vi {

class CVMem {
public:
    // Null on failure; never throws.
    static void* Allocate(size_t size, const char* file, int line);
    // Null is ignored; blocks not from Allocate are freed too.
    static void Deallocate(void* p);
    // realloc semantics: on failure null is returned and the old block is intact.
    static void* Reallocate(void* p, size_t size, const char* file, int line);

    // Test hooks.
    // The n-th allocation from now (1 = the next) fails; 0 switches failure off.
    static void SetFailAfter(long n);
    // True when the live-block table is kept (see above).
    static bool KeepsLiveTable();
    // Blocks handed out by Allocate/Reallocate and not yet released.
    static long LiveBlocks();
    static long long LiveBytes();
    // Live blocks allocated from a source file whose path ends with file
    // (and at that line when line > 0): leak checks of one module. Needs
    // the table.
    static long LiveBlocksFrom(const char* file, int line = 0);
    // Live blocks handed out to the calling thread (and not released by any
    // thread): leak checks that other threads' work cannot disturb. Without
    // the table: the calling thread's allocations minus its own releases.
    static long LiveBlocksOfThread();
};

// Header of a VNew block: the element count, padded so the objects stay aligned.
constexpr size_t kVNewHeader = alignof(std::max_align_t) > sizeof(int64_t) ? alignof(std::max_align_t)
                                                                           : sizeof(int64_t);

// count objects in one block (count word, then the zero-filled and constructed
// objects); null on failure. Extra arguments go to every element's constructor.
template <class T, class... A>
T* VNew(int count, const char* file, int line, A&&... args) {
    if (count <= 0) count = 1;
    size_t bytes = kVNewHeader + sizeof(T) * static_cast<size_t>(count);
    void* block = CVMem::Allocate(bytes, file, line);
    if (!block) return nullptr;
    std::memset(block, 0, bytes);
    *static_cast<int64_t*>(block) = count;
    T* first = reinterpret_cast<T*>(static_cast<char*>(block) + kVNewHeader);
    for (int i = 0; i < count; ++i) new (first + i) T(args...);
    return first;
}

// Start of the most derived object (VDelete of a pointer to a base class).
template <class T>
inline void* dynamic_cast_to_top(T* p) {
    if constexpr (std::is_polymorphic<T>::value) {
        return const_cast<void*>(dynamic_cast<const volatile void*>(p));
    } else {
        return static_cast<void*>(const_cast<std::remove_cv_t<T>*>(p));
    }
}

// Destroys the objects of a VNew block (virtual destructors honoured) and frees it.
template <class T>
void VDelete(T* p) {
    if (!p) return;
    // A pointer to a base of the allocated type: find the start of the block.
    void* top = dynamic_cast_to_top(p);
    char* block = static_cast<char*>(top) - kVNewHeader;
    int64_t count = *reinterpret_cast<int64_t*>(block);
    if (count == 1) {
        p->~T();
    } else {
        for (int64_t i = 0; i < count; ++i) p[i].~T();
    }
    CVMem::Deallocate(block);
}

// std allocator over CVMem.
template <class T>
struct VSTLAllocator {
    typedef T value_type;
    VSTLAllocator() noexcept = default;
    template <class U>
    VSTLAllocator(const VSTLAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        void* p = CVMem::Allocate(n * sizeof(T), __FILE__, __LINE__);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { CVMem::Deallocate(p); }
    template <class U>
    bool operator==(const VSTLAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const VSTLAllocator<U>&) const noexcept {
        return false;
    }
};

// An allocator over Base whose construction without arguments leaves trivial
// elements unset: for lists the caller fills right after growing them.
template <class Base>
struct VDefaultInitAllocator : Base {
    template <class U>
    struct rebind {
        using other = VDefaultInitAllocator<typename std::allocator_traits<Base>::template rebind_alloc<U>>;
    };
    VDefaultInitAllocator() noexcept = default;
    template <class B>
    VDefaultInitAllocator(const VDefaultInitAllocator<B>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVMem;
using _tavmo_vi::VDelete;
using _tavmo_vi::VNew;
using _tavmo_vi::VSTLAllocator;

// Shorthands that record the caller's file and line.
#define VALLOC(size) ::_tavmo_vi::CVMem::Allocate((size), __FILE__, __LINE__)
#define VFREE(p) ::_tavmo_vi::CVMem::Deallocate(p)
#define VNEW(T) ::_tavmo_vi::VNew<T>(1, __FILE__, __LINE__)
