// (internal) Arrays of owned objects, shared by the route model's files: NNew
// blocks of one, or objects of the route's chunk store (m_fromRouteChunks
// set), which are destroyed and not freed.
//
// Threads: one thread at a time per array.
#pragma once

#include <type_traits>
#include <utility>

#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTempl.h"

namespace walk_navi {

template <class T, class = void>
struct MayComeFromChunks : std::false_type {};
template <class T>
struct MayComeFromChunks<T, std::void_t<decltype(std::declval<T&>().m_fromRouteChunks)>> : std::true_type {};

// Destroys an owned object: frees an NNew block, leaves a chunk's memory to its store.
template <class T>
void DisposeOwned(T* item) {
    if constexpr (MayComeFromChunks<T>::value) {
        if (item && item->m_fromRouteChunks) {
            item->~T();
            return;
        }
    }
    NDelete(item);
}

// Appends an owned object; disposes of it when the array cannot grow. 1 or 0.
template <class T>
int AppendOwned(_tavmo_vi::CVArray<T*>& list, T* item) {
    if (!item) return 0;
    if (list.SetAtGrow(list.GetSize(), item)) return 1;
    DisposeOwned(item);
    return 0;
}

// Disposes of every object, then empties the array.
template <class T>
void DeleteAll(_tavmo_vi::CVArray<T*>& list) {
    for (int i = 0; i < list.GetSize(); ++i) DisposeOwned(list[i]);
    list.RemoveAll();
}

// Appends a copy of every element of from (null ones skipped) to list. false,
// after logging lost, when a copy cannot be made; false when list cannot grow.
template <class T>
bool CopyOwned(const _tavmo_vi::CVArray<T*>& from, _tavmo_vi::CVArray<T*>& list, const char* lost) {
    for (int i = 0; i < from.GetSize(); ++i) {
        if (!from[i]) continue;
        T* item = NNew<T>(1, __FILE__, __LINE__);
        if (!item) {
            _tavmo_vi::CVLog::Log(_tavmo_vi::kLogError, "%s", lost);
            return false;
        }
        *item = *from[i];
        if (!AppendOwned(list, item)) return false;
    }
    return true;
}

}  // namespace walk_navi
