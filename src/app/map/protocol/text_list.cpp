#include "app/map/protocol/text_list.h"

namespace _tavmo_vi {

bool nanopb_glue::DecodeTextPointer(pb_istream_t* stream, void** arg, bool rejectEmpty) {
    if (!stream || !arg) return false;
    if (rejectEmpty && stream->bytes_left == 0) return false;
    void* text = nullptr;
    if (!nanopb_decode_map_string(stream, nullptr, &text)) {
        CVMem::Deallocate(text);
        return false;
    }
    CVPbTextPtrArray* list = SlotList<CVPbTextPtrArray>(arg);
    if (!list || !list->SetAtGrow(list->GetSize(), static_cast<char*>(text))) {
        CVMem::Deallocate(text);
        return false;
    }
    return true;
}

void nanopb_glue::ReleaseTextPointers(pb_callback_s* slot) {
    if (!slot || !slot->arg) return;
    CVPbTextPtrArray* list = static_cast<CVPbTextPtrArray*>(slot->arg);
    for (int i = 0; i < list->GetSize(); ++i) CVMem::Deallocate(list->GetAt(i));
    list->RemoveAll();
    VDelete(list);
    slot->arg = nullptr;
}

bool nanopb_glue::EncodeTextPointers(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    if (!stream || !field) return false;
    const CVPbTextPtrArray* list = arg ? static_cast<const CVPbTextPtrArray*>(*arg) : nullptr;
    if (!list) return true;
    for (int i = 0; i < list->GetSize(); ++i) {
        void* text = list->GetAt(i);
        if (!nanopb_encode_map_string(stream, field, &text)) return false;
    }
    return true;
}

}  // namespace _tavmo_vi
