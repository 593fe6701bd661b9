#include "app/map/protocol/vmap_name_set.h"

namespace _tavmo_vi {

using namespace nanopb_glue;

namespace {

// The slot list readers see, with the block its texts live in.
struct NameSetList : CVPbSlotArray {
    char* texts = nullptr;  // CVMem block of `room` bytes, taken on the first name
    size_t room = 0;
    size_t used = 0;
};

NameSetList* ListOf(void* arg) { return static_cast<NameSetList*>(static_cast<CVPbSlotArray*>(arg)); }

// One name: its bytes and a zero byte go to the text block, a slot to the list.
bool DecodeName(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg || !*arg) return false;
    NameSetList* list = ListOf(*arg);
    const size_t length = stream->bytes_left;
    if (list->room - list->used < length + 1) PB_RETURN_ERROR(stream, "name set larger than its message");
    if (!list->texts) {
        list->texts = static_cast<char*>(CVMem::Allocate(list->room, __FILE__, __LINE__));
        if (!list->texts) return false;
    }
    char* text = list->texts + list->used;
    if (!pb_read(stream, reinterpret_cast<pb_byte_t*>(text), length)) return false;
    text[length] = '\0';
    pb_callback_s slot;
    slot.funcs.decode = nanopb_decode_map_string;
    slot.arg = text;
    if (list->Add(slot) < 0) return false;
    list->used += length + 1;
    return true;
}

}  // namespace

bool DecodeNameSet(const void* buffer, int length, _pb_vevedu_vectordata_AllNameMessage& names) {
    ReleaseNameSet(names);
    if (length <= 0 || !buffer) return false;
    NameSetList* list = VNew<NameSetList>(1, __FILE__, __LINE__);
    if (!list) return false;
    list->room = static_cast<size_t>(length);
    names.name.funcs.decode = DecodeName;
    names.name.arg = static_cast<CVPbSlotArray*>(list);
    pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(buffer), static_cast<size_t>(length));
    bool ok = pb_decode(&stream, pb_vevedu_vectordata_AllNameMessage_fields, &names);
    if (list->IsEmpty()) ReleaseNameSet(names);  // no name: no list
    return ok;
}

void ReleaseNameSet(_pb_vevedu_vectordata_AllNameMessage& names) {
    if (!names.name.arg) return;
    NameSetList* list = ListOf(names.name.arg);
    list->RemoveAll();
    CVMem::Deallocate(list->texts);
    VDelete(list);
    names.name.arg = nullptr;
}

}  // namespace _tavmo_vi
