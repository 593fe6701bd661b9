// Text pointer lists: a CVArray (VNew, count 1) of pointers to
// zero-terminated CVMem texts, one per element of a repeated string field.
//
// Threads: any thread; one thread at a time per list.
#pragma once

#include "app/map/protocol/nanopb_glue.h"

namespace _tavmo_vi {

typedef CVArray<char*, char*> CVPbTextPtrArray;

namespace nanopb_glue {

// Reads one element as a text (the rules of nanopb_decode_map_string) and
// appends its pointer, creating the list. An empty element fails when
// rejectEmpty is set.
bool DecodeTextPointer(pb_istream_t* stream, void** arg, bool rejectEmpty);
// Frees every text, then the list; clears the slot.
void ReleaseTextPointers(pb_callback_s* slot);
// Writes every text of the list with the field's tag; no list writes nothing.
bool EncodeTextPointers(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);

}  // namespace nanopb_glue

}  // namespace _tavmo_vi
