// (internal) Texts and lists of a decoded walk plan as the route builders
// read them: UTF-8 texts into UTF-16 (invalid sequences become U+FFFD) and
// narrow fixed fields, both cut at a code-point boundary; the list records
// the decoder hangs on a field's slot.
//
// Threads: any thread.
#pragma once

#include "app/map/protocol/walk_plan_message.h"
#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "vi/vos/VString.h"

namespace walk_navi {

// The text of a slot, null when the field was absent.
inline const char* PlanText(const pb_callback_t& slot) { return static_cast<const char*>(slot.arg); }

// The list of a slot, null when the field was absent.
template <class List>
const List* PlanList(const pb_callback_t& slot) {
    return static_cast<const List*>(slot.arg);
}

// Elements of a list slot (0 when absent).
template <class List>
int PlanCount(const pb_callback_t& slot) {
    const List* list = PlanList<List>(slot);
    return list ? list->GetSize() : 0;
}

// A list of exactly two doubles (an indoor position) into pos: 1, else 0
// with pos untouched.
inline int PlanPairOf(const pb_callback_t& slot, _NE_Pos_t& pos) {
    const _tavmo_vi::CVPbDoubleArray* v = PlanList<_tavmo_vi::CVPbDoubleArray>(slot);
    if (!v || v->GetSize() != 2) return 0;
    pos = _NE_Pos_t{(*v)[0], (*v)[1]};
    return 1;
}

// utf8 as UTF-16, at most maxUnits units; empty for null.
_tavmo_vi::CVString PlanWide(const char* utf8, int maxUnits);
// utf8 into dst of capacity units (at most capacity - 1, zero-filled after).
void PlanWideInto(const char* utf8, unsigned short* dst, int capacity);
// At most size - 1 bytes of text into dst, ending on a whole UTF-8 sequence,
// zero-filled after; an empty field for null.
void PlanNarrowInto(const char* text, char* dst, int size);

}  // namespace walk_navi
