// Glue between nanopb and the engine's message records.
//
// Conventions shared by every message family:
// - A string slot's arg holds a CVMem block: the field's bytes and a zero byte.
// - A bytes slot's arg holds a _pb_map_bytes record (VNew) whose data block
//   (CVMem) has exactly `length` bytes, not terminated.
// - A repeated slot's arg holds a CVArray (VNew, count 1) of values, element
//   records, heap record pointers or text slots.
// - A decode entry installs the callbacks it wants with null args and runs
//   pb_decode. The caller hands in a zero-filled or released record and calls
//   the family's release exactly once after every decode, failed or not.
//   Releases accept null records and clear what they free, so a second
//   release does nothing.
// - Dropping a decoded element because its list cannot grow fails the decode.
//
// Threads: any thread; one thread at a time per object (a record and its slots).
#pragma once

#include <cstdlib>
#include <cstring>

#include <pb.h>
#include <pb_decode.h>
#include <pb_encode.h>

#include "app/map/protocol/proto/rephead.pb.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_vi {

// Data of a bytes field.
struct _pb_map_bytes {
    int32_t length;
    unsigned char* data;  // CVMem block of `length` bytes
};

typedef CVArray<pb_callback_s, pb_callback_s&> CVPbSlotArray;
typedef CVArray<unsigned int, unsigned int&> CVPbUIntArray;
typedef CVArray<int, int> CVPbInt32Array;
typedef CVArray<int, int&> CVPbIntArray;
typedef CVArray<_nano_RepHead_nano_MessageHead, _nano_RepHead_nano_MessageHead&> CVPbMessageHeadArray;

// --- Field callbacks (decode: stream, field, &arg) -------------------------

bool nanopb_decode_map_string(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_map_wstring(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_map_bytes(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_encode_map_string(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);
bool nanopb_encode_map_bytes(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);

void nanopb_release_map_string(pb_callback_s* slot);
void nanopb_release_map_wstring(pb_callback_s* slot);
void nanopb_release_map_bytes(pb_callback_s* slot);
// Copies a text into an empty slot before encoding.
void nanopb_map_set_string(pb_callback_s* slot, const char* text);

// --- Packed integer lists --------------------------------------------------

// Every varint of the field (CVPbUIntArray); a new list grows by the
// field's byte length.
bool nanopb_decode_repeated_vmap_mid_points(pb_istream_t* stream, const pb_field_t* field, void** arg);
// One varint per call, low 32 bits kept (CVPbInt32Array).
bool nanopb_decode_repeated_vmap_int32(pb_istream_t* stream, const pb_field_t* field, void** arg);
// One 32-bit varint per call (CVPbUIntArray).
bool nanopb_decode_repeated_styleid(pb_istream_t* stream, const pb_field_t* field, void** arg);
// One 32-bit varint per call, stored as signed (CVPbIntArray).
bool nanopb_decode_repeated_point_message(pb_istream_t* stream, const pb_field_t* field, void** arg);

void nanopb_release_repeated_vmap_mid_points(pb_callback_s* slot);
void nanopb_release_repeated_vmap_int32(pb_callback_s* slot);
void nanopb_release_repeated_styleid(pb_callback_s* slot);
void nanopb_release_repeated_point_message(pb_callback_s* slot);

// --- Repeated strings and bytes (CVPbSlotArray, one element per call) ------

bool nanopb_decode_repeated_vmap_string(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_name_set(pb_istream_t* stream, const pb_field_t* field, void** arg);
// Elements are blocks of exactly the element's bytes (no length, no terminator).
bool nanopb_decode_repeated_byte(pb_istream_t* stream, const pb_field_t* field, void** arg);

// Frees every element's block, then the list (any CVPbSlotArray above).
void nanopb_release_repeated_vmap_string(pb_callback_s* slot);
// Frees the text of one element slot filled by nanopb_decode_repeated_name_set.
// Not for the texts of a decoded AllNameMessage: those share one block that
// nanopb_release_repeated_all_name_message frees.
void nanopb_release_repeated_name_set(pb_callback_s* element);

// --- Reply head ------------------------------------------------------------

bool nanopb_decode_map_rephead(const void* buffer, int length, void* record);
bool nanopb_decode_map_repeated_message_head(pb_istream_t* stream, const pb_field_t* field, void** arg);
void nanopb_release_map_rephead(void* record);
void nanopb_release_map_repeated_message_head(pb_callback_s* slot);
bool nanopb_encode_map_repeated_message_head(pb_ostream_t* stream, const pb_field_t* field, void* const* arg);

// Encoders: on success *out is a CVMem block the caller frees with
// CVMem::Deallocate (null when the encoded size is 0) and outLength its size.
bool nanopb_encode_map_rephead(void* record, void** out, int& outLength);
bool nanopb_encode_map_result(void* record, void** out, int& outLength);

// --- Helpers for the message families --------------------------------------

namespace nanopb_glue {

// The list in a slot, created with VNew when the slot has none (null when
// that fails).
template <class List>
List* SlotList(void** arg) {
    List* list = static_cast<List*>(*arg);
    if (!list) {
        list = VNew<List>(1, __FILE__, __LINE__);
        *arg = list;
    }
    return list;
}

// Releases a list object held in a slot (elements must own nothing).
template <class List>
void ReleaseSlotList(pb_callback_s* slot) {
    if (!slot || !slot->arg) return;
    List* list = static_cast<List*>(slot->arg);
    list->RemoveAll();
    VDelete(list);
    slot->arg = nullptr;
}

// Releases a list of element records by value: release(element) for each.
template <class Rec>
void ReleaseRecordList(pb_callback_s* slot, void (*release)(Rec&)) {
    if (!slot || !slot->arg) return;
    typedef CVArray<Rec, Rec&> List;
    List* list = static_cast<List*>(slot->arg);
    for (int i = 0; i < list->GetSize(); ++i) release(list->ElementAt(i));
    list->RemoveAll();
    VDelete(list);
    slot->arg = nullptr;
}

// Releases a list of heap records: release(*element), then free(element).
template <class Rec>
void ReleaseHeapList(pb_callback_s* slot, void (*release)(Rec&)) {
    if (!slot || !slot->arg) return;
    typedef CVArray<Rec*, Rec*> List;
    List* list = static_cast<List*>(slot->arg);
    for (int i = 0; i < list->GetSize(); ++i) {
        Rec* rec = list->GetAt(i);
        if (rec) {
            release(*rec);
            free(rec);
        }
    }
    list->RemoveAll();
    VDelete(list);
    slot->arg = nullptr;
}

// pb_decode_ex(stream, fields, record, PB_DECODE_NOINIT), read straight from
// the buffer of a memory stream for messages of plain optional values,
// optional sub-messages and callback fields; any other message or stream
// goes through nanopb itself.
bool DecodeNoInit(pb_istream_t* stream, const pb_msgdesc_t* fields, void* record);

// Element records start zero-filled, which is every field's default (no
// field of the schemas declares another default), so the elements skip
// nanopb's field-by-field initialisation (PB_DECODE_NOINIT).
//
// Appends a zero-filled element record, applies install(record) and decodes
// one element (the whole stream) into it in place. An empty element fails
// when rejectEmpty is set. A failed decode releases and drops the element.
// fast: decoded with DecodeNoInit; firstRoom > 0: a new list's first block
// holds that many elements.
template <class Rec>
bool DecodeRecordElement(pb_istream_t* stream, void** arg, const pb_msgdesc_t* fields, bool rejectEmpty,
                         void (*install)(Rec&), void (*release)(Rec&), bool fast = false, int firstRoom = 0) {
    if (!stream || !arg) return false;
    if (rejectEmpty && stream->bytes_left == 0) return false;
    typedef CVArray<Rec, Rec&> List;
    const bool fresh = *arg == nullptr;
    List* list = SlotList<List>(arg);
    if (!list) return false;
    if (fresh && firstRoom > 0) list->SetSize(0, firstRoom);
    const int n = list->GetSize();
    if (!list->SetSize(n + 1)) return false;
    Rec& rec = list->ElementAt(n);
    if (install) install(rec);
    if (fast ? DecodeNoInit(stream, fields, &rec) : pb_decode_ex(stream, fields, &rec, PB_DECODE_NOINIT)) return true;
    if (release) release(rec);
    list->SetSize(n);
    return false;
}

// Same with a new zero-filled heap record (malloc) whose pointer is appended;
// a new list gets the given growth step (0: the default rule).
template <class Rec>
bool DecodeHeapElement(pb_istream_t* stream, void** arg, const pb_msgdesc_t* fields, bool rejectEmpty,
                       int growBy, void (*install)(Rec&), void (*release)(Rec&)) {
    if (!stream || !arg) return false;
    if (rejectEmpty && stream->bytes_left == 0) return false;
    typedef CVArray<Rec*, Rec*> List;
    bool fresh = *arg == nullptr;
    List* list = SlotList<List>(arg);
    if (!list) return false;
    if (fresh && growBy > 0) list->SetSize(0, growBy);
    Rec* rec = static_cast<Rec*>(calloc(1, sizeof(Rec)));
    if (!rec) return false;
    if (install) install(*rec);
    if (pb_decode_ex(stream, fields, rec, PB_DECODE_NOINIT) && list->SetAtGrow(list->GetSize(), rec)) return true;
    if (release) release(*rec);
    free(rec);
    return false;
}

// Decodes a whole message from a buffer after install(record) (the first
// three rules of every decode entry).
template <class Rec>
bool DecodeEntry(const void* buffer, int length, void* record, const pb_msgdesc_t* fields, void (*install)(Rec&)) {
    if (!record || length <= 0 || !buffer) return false;
    pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(buffer), static_cast<size_t>(length));
    Rec* rec = static_cast<Rec*>(record);
    if (install) install(*rec);
    return pb_decode(&stream, fields, rec);
}

// Encodes a record into a new CVMem block (see the encoders above).
bool EncodeToBlock(const pb_msgdesc_t* fields, const void* record, void** out, int& outLength);

// Whether stream reads from memory (pb_istream_from_buffer): its state is
// then the address of the next byte.
inline bool IsMemoryStream(const pb_istream_t& stream) {
    static const auto kMemoryRead = pb_istream_from_buffer(nullptr, 0).callback;
    return stream.callback == kMemoryRead;
}

// Readers of a stream that fall back to nanopb's own where the bytes are not
// in memory or the value is long; results and errors are nanopb's.

// A varint of at most maxBytes bytes read straight from a memory stream;
// false (nothing consumed) when the stream is not in memory or the varint is
// longer, for nanopb's own reader to handle.
inline bool ReadShortVarint(pb_istream_t* stream, size_t maxBytes, uint64_t* value) {
    if (!IsMemoryStream(*stream)) return false;
    const pb_byte_t* p = static_cast<const pb_byte_t*>(stream->state);
    const size_t left = stream->bytes_left;
    uint64_t v = 0;
    for (size_t n = 0; n < maxBytes && n < left; ++n) {
        v |= static_cast<uint64_t>(p[n] & 0x7F) << (7 * n);
        if (!(p[n] & 0x80)) {
            stream->state = const_cast<pb_byte_t*>(p + n + 1);
            stream->bytes_left = left - n - 1;
            *value = v;
            return true;
        }
    }
    return false;
}

// A tag (pb_decode_tag).
inline bool ReadTag(pb_istream_t* stream, pb_wire_type_t* type, uint32_t* tag, bool* eof) {
    uint64_t v = 0;
    if (ReadShortVarint(stream, 4, &v)) {
        *eof = false;
        *type = static_cast<pb_wire_type_t>(v & 7);
        *tag = static_cast<uint32_t>(v >> 3);
        return true;
    }
    return pb_decode_tag(stream, type, tag, eof);
}

// The next field of a message: false at its end (*ok true) or on an error
// (*ok false; a zero tag is one).
inline bool NextField(pb_istream_t* stream, pb_wire_type_t* type, uint32_t* tag, bool* ok) {
    *ok = true;
    if (stream->bytes_left == 0) return false;
    bool eof = false;
    if (!ReadTag(stream, type, tag, &eof)) {
        *ok = eof;
        return false;
    }
    if (*tag == 0) {
        *ok = false;
        PB_SET_ERROR(stream, "zero tag");
        return false;
    }
    return true;
}

// A varint (pb_decode_varint).
inline bool ReadVarint(pb_istream_t* stream, uint64_t* value) {
    return ReadShortVarint(stream, 9, value) || pb_decode_varint(stream, value);
}

// A length-delimited field's bytes as a substream (pb_make_string_substream).
inline bool OpenSubstream(pb_istream_t* stream, pb_istream_t* sub) {
    if (IsMemoryStream(*stream)) {
        const pb_byte_t* p = static_cast<const pb_byte_t*>(stream->state);
        const size_t left = stream->bytes_left;
        uint32_t size = 0;
        for (size_t n = 0; n < 4 && n < left; ++n) {
            size |= static_cast<uint32_t>(p[n] & 0x7F) << (7 * n);
            if (!(p[n] & 0x80)) {
                if (left - n - 1 < size) PB_RETURN_ERROR(stream, "parent stream too short");
                stream->state = const_cast<pb_byte_t*>(p + n + 1);
                stream->bytes_left = left - n - 1 - size;
                *sub = *stream;
                sub->bytes_left = size;
                return true;
            }
        }
    }
    return pb_make_string_substream(stream, sub);
}

// Skips what the substream left and moves the stream past it
// (pb_close_string_substream).
inline bool CloseSubstream(pb_istream_t* stream, pb_istream_t* sub) {
    if (IsMemoryStream(*sub)) {
        stream->state = static_cast<pb_byte_t*>(sub->state) + sub->bytes_left;
        sub->bytes_left = 0;
#ifndef PB_NO_ERRMSG
        stream->errmsg = sub->errmsg;
#endif
        return true;
    }
    return pb_close_string_substream(stream, sub);
}

// Installs a decode callback with a null arg.
inline void SetDecode(pb_callback_s& slot, bool (*fn)(pb_istream_t*, const pb_field_t*, void**)) {
    slot.funcs.decode = fn;
    slot.arg = nullptr;
}

}  // namespace nanopb_glue

}  // namespace _tavmo_vi

using _tavmo_vi::_pb_map_bytes;
using _tavmo_vi::nanopb_decode_map_bytes;
using _tavmo_vi::nanopb_decode_map_rephead;
using _tavmo_vi::nanopb_decode_map_repeated_message_head;
using _tavmo_vi::nanopb_decode_map_string;
using _tavmo_vi::nanopb_decode_map_wstring;
using _tavmo_vi::nanopb_decode_repeated_byte;
using _tavmo_vi::nanopb_decode_repeated_name_set;
using _tavmo_vi::nanopb_decode_repeated_point_message;
using _tavmo_vi::nanopb_decode_repeated_styleid;
using _tavmo_vi::nanopb_decode_repeated_vmap_int32;
using _tavmo_vi::nanopb_decode_repeated_vmap_mid_points;
using _tavmo_vi::nanopb_decode_repeated_vmap_string;
using _tavmo_vi::nanopb_encode_map_bytes;
using _tavmo_vi::nanopb_encode_map_rephead;
using _tavmo_vi::nanopb_encode_map_repeated_message_head;
using _tavmo_vi::nanopb_encode_map_result;
using _tavmo_vi::nanopb_encode_map_string;
using _tavmo_vi::nanopb_map_set_string;
using _tavmo_vi::nanopb_release_map_bytes;
using _tavmo_vi::nanopb_release_map_rephead;
using _tavmo_vi::nanopb_release_map_repeated_message_head;
using _tavmo_vi::nanopb_release_map_string;
using _tavmo_vi::nanopb_release_map_wstring;
using _tavmo_vi::nanopb_release_repeated_name_set;
using _tavmo_vi::nanopb_release_repeated_point_message;
using _tavmo_vi::nanopb_release_repeated_styleid;
using _tavmo_vi::nanopb_release_repeated_vmap_int32;
using _tavmo_vi::nanopb_release_repeated_vmap_mid_points;
using _tavmo_vi::nanopb_release_repeated_vmap_string;
