// (internal) Arrays of owned NNew blocks of one, shared by the route model's
// files.
//
// Threads: one thread at a time per array.
#pragma once

#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VTempl.h"

namespace walk_navi {

// Appends an owned block; frees it when the array cannot grow. 1 or 0.
template <class T>
int AppendOwned(_tavmo_vi::CVArray<T*>& list, T* item) {
    if (!item) return 0;
    if (list.SetAtGrow(list.GetSize(), item)) return 1;
    NDelete(item);
    return 0;
}

// Destroys and frees every block, then empties the array.
template <class T>
void DeleteAll(_tavmo_vi::CVArray<T*>& list) {
    for (int i = 0; i < list.GetSize(); ++i) NDelete(list[i]);
    list.RemoveAll();
}

}  // namespace walk_navi
