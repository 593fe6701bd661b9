// For allocators that keep freed CVMem blocks to hand out again: CVMem's
// counts then stay those of the blocks callers hold.
//
// Threads: any thread.
#pragma once

#include <cstddef>

namespace _tavmo_vi {

class CVMemKeep {
public:
    // Counts p (a block from CVMem or malloc) as released without freeing
    // it: the caller holds it, to hand out again through Reuse or to
    // std::free. Null is ignored.
    static void Keep(void* p);
    // Counts a kept block p of size bytes as allocated again: p, or null when
    // CVMem's failure hook fails the call (the caller still holds p).
    static void* Reuse(void* p, size_t size, const char* file, int line);
    // Keep and Reuse for count blocks held together (nulls are skipped): the
    // failure hook is asked once for all of them. ReuseAll answers false,
    // with none of them counted, when it fails the call.
    static void KeepAll(void* const* blocks, int count);
    static bool ReuseAll(void* const* blocks, const size_t* sizes, int count, const char* file, int line);
};

}  // namespace _tavmo_vi
