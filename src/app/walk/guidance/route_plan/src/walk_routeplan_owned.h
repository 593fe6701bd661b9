// (internal) Arrays of owned objects (NNew blocks of one), shared by the
// route model's files.
//
// Threads: one thread at a time per array.
#pragma once

#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTempl.h"

namespace walk_navi {

// Destroys an owned object and frees its block.
template <class T>
void DisposeOwned(T* item) {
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
