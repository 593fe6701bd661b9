#include "app/map/protocol/nanopb_glue.h"

#include <pb_common.h>

#include <atomic>
#include <climits>
#include <mutex>

namespace _tavmo_vi {

using namespace nanopb_glue;

namespace {

// Reads the rest of the stream into a new zero-filled block with `extra`
// zero bytes after the data. Null when the block cannot be had; *ok is the
// read's result.
char* ReadTextBlock(pb_istream_t* stream, size_t extra, bool* ok) {
    size_t length = stream->bytes_left;
    char* block = static_cast<char*>(CVMem::Allocate(length + extra, __FILE__, __LINE__));
    if (!block) return nullptr;
    memset(block, 0, length + extra);
    *ok = pb_read(stream, reinterpret_cast<pb_byte_t*>(block), length);
    return block;
}

void FreeBytesRecord(_pb_map_bytes* bytes) {
    if (!bytes) return;
    CVMem::Deallocate(bytes->data);
    bytes->data = nullptr;
    bytes->length = 0;
    VDelete(bytes);
}

// Appends a text slot holding block to the list in arg; the block is freed
// when it cannot be kept.
bool AppendTextSlot(void** arg, char* block, bool (*fn)(pb_istream_t*, const pb_field_t*, void**)) {
    CVPbSlotArray* list = SlotList<CVPbSlotArray>(arg);
    if (!list) {
        CVMem::Deallocate(block);
        return false;
    }
    pb_callback_s element;
    element.funcs.decode = fn;
    element.arg = block;
    if (!list->SetAtGrow(list->GetSize(), element)) {
        CVMem::Deallocate(block);
        return false;
    }
    return true;
}

bool DecodeRepeatedText(pb_istream_t* stream, void** arg) {
    if (!stream || !arg) return false;
    if (stream->bytes_left >= 0xFFFFFFFFu) PB_RETURN_ERROR(stream, "size too large");
    bool ok = false;
    char* block = ReadTextBlock(stream, 1, &ok);
    if (!block) return false;
    if (!ok) {
        CVMem::Deallocate(block);
        return false;
    }
    return AppendTextSlot(arg, block, nanopb_decode_map_string);
}

void ReleaseMessageHead(_nano_RepHead_nano_MessageHead& head) { nanopb_release_map_string(&head.name); }

void InstallMessageHead(_nano_RepHead_nano_MessageHead& head) { SetDecode(head.name, nanopb_decode_map_string); }

void InstallRepHead(_nano_RepHead& head) {
    SetDecode(head.md5, nanopb_decode_map_string);
    SetDecode(head.text, nanopb_decode_map_string);
    SetDecode(head.message_head, nanopb_decode_map_repeated_message_head);
}

}  // namespace

// --- Field callbacks --------------------------------------------------------

bool nanopb_decode_map_string(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg) return false;
    if (*arg) {
        CVMem::Deallocate(*arg);
        *arg = nullptr;
    }
    if (stream->bytes_left >= 0xFFFFFFFFu) PB_RETURN_ERROR(stream, "size too large");
    bool ok = false;
    char* block = ReadTextBlock(stream, 1, &ok);
    if (!block) return false;
    *arg = block;
    return ok;
}

bool nanopb_decode_map_wstring(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg) return false;
    if (*arg) {
        CVMem::Deallocate(*arg);
        *arg = nullptr;
    }
    if (stream->bytes_left >= 0xFFFFFFFEu) PB_RETURN_ERROR(stream, "size too large");
    bool ok = false;
    char* block = ReadTextBlock(stream, 2, &ok);
    if (!block) return false;
    *arg = block;
    return ok;
}

bool nanopb_decode_map_bytes(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg) return false;
    if (*arg) {
        FreeBytesRecord(static_cast<_pb_map_bytes*>(*arg));
        *arg = nullptr;
    }
    size_t length = stream->bytes_left;
    if (length > static_cast<size_t>(INT32_MAX)) PB_RETURN_ERROR(stream, "size too large");
    // An empty field keeps no record: the slot stays empty.
    if (length == 0) return true;
    _pb_map_bytes* bytes = VNew<_pb_map_bytes>(1, __FILE__, __LINE__);
    if (!bytes) return false;
    bytes->data = static_cast<unsigned char*>(CVMem::Allocate(length, __FILE__, __LINE__));
    if (!bytes->data) {
        VDelete(bytes);
        return false;
    }
    memset(bytes->data, 0, length);
    bytes->length = static_cast<int32_t>(length);
    *arg = bytes;
    return pb_read(stream, bytes->data, length);
}

bool nanopb_encode_map_string(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    if (!stream || !field) return false;
    const char* text = arg ? static_cast<const char*>(*arg) : nullptr;
    if (!pb_encode_tag_for_field(stream, field)) return false;
    return pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(text), text ? strlen(text) : 0);
}

bool nanopb_encode_map_bytes(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    if (!stream || !field) return false;
    const _pb_map_bytes* bytes = arg ? static_cast<const _pb_map_bytes*>(*arg) : nullptr;
    if (!pb_encode_tag_for_field(stream, field)) return false;
    if (!bytes || !bytes->data || bytes->length <= 0) return pb_encode_string(stream, nullptr, 0);
    return pb_encode_string(stream, bytes->data, static_cast<size_t>(bytes->length));
}

void nanopb_release_map_string(pb_callback_s* slot) {
    if (!slot || !slot->arg) return;
    CVMem::Deallocate(slot->arg);
    slot->arg = nullptr;
}

void nanopb_release_map_wstring(pb_callback_s* slot) { nanopb_release_map_string(slot); }

void nanopb_release_map_bytes(pb_callback_s* slot) {
    if (!slot || !slot->arg) return;
    FreeBytesRecord(static_cast<_pb_map_bytes*>(slot->arg));
    slot->arg = nullptr;
}

void nanopb_map_set_string(pb_callback_s* slot, const char* text) {
    if (!slot || !text) return;
    size_t length = strlen(text);
    char* block = static_cast<char*>(CVMem::Allocate(length + 1, __FILE__, __LINE__));
    if (!block) return;
    memset(block, 0, length + 1);
    memcpy(block, text, length);
    slot->arg = block;
}

// --- Packed integer lists ---------------------------------------------------

bool nanopb_decode_repeated_vmap_mid_points(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg || stream->bytes_left == 0) return false;
    const bool memory = IsMemoryStream(*stream);
    const pb_byte_t* p = static_cast<const pb_byte_t*>(stream->state);
    // In memory the values of the run are counted (the bytes that end a
    // varint); otherwise no count of values exceeds the bytes left.
    size_t values = stream->bytes_left;
    if (memory) {
        values = 0;
        for (size_t i = 0; i < stream->bytes_left; ++i) values += p[i] < 0x80;
    }
    CVPbUIntArray* list = static_cast<CVPbUIntArray*>(*arg);
    if (!list) {
        list = VNew<CVPbUIntArray>(1, __FILE__, __LINE__);
        if (!list) return false;
        // One allocation for a packed run: the first growth takes the count.
        size_t step = values;
        if (step > (1u << 26)) step = 1u << 26;
        list->SetSize(0, static_cast<int>(step));
        *arg = list;
    }
    const int base = list->GetSize();
    if (memory && values <= static_cast<size_t>(INT_MAX - base)) {
        // Room for the values, filled straight from the buffer with values
        // of up to four bytes; a longer one (and what follows) goes through
        // nanopb's reader below.
        size_t left = stream->bytes_left;
        if (!list->SetSize(base + static_cast<int>(values))) return false;
        unsigned int* out = list->GetData() + base;
        int count = 0;
        while (left > 0) {
            uint32_t value = 0;
            size_t n = 0;
            for (; n < 4 && n < left; ++n) {
                value |= static_cast<uint32_t>(p[n] & 0x7F) << (7 * n);
                if (!(p[n] & 0x80)) break;
            }
            if (n == 4 || n == left) break;
            out[count++] = value;
            p += n + 1;
            left -= n + 1;
        }
        list->SetSize(base + count);  // shrinking keeps the block
        stream->state = const_cast<pb_byte_t*>(p);
        stream->bytes_left = left;
    }
    while (stream->bytes_left > 0) {
        uint32_t value = 0;
        if (!pb_decode_varint32(stream, &value)) return false;
        unsigned int v = value;
        if (!list->SetAtGrow(list->GetSize(), v)) return false;
    }
    return true;
}

bool nanopb_decode_repeated_vmap_int32(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg || stream->bytes_left == 0) return false;
    CVPbInt32Array* list = SlotList<CVPbInt32Array>(arg);
    if (!list) return false;
    uint64_t value = 0;
    if (!pb_decode_varint(stream, &value)) return false;
    return list->SetAtGrow(list->GetSize(), static_cast<int>(static_cast<uint32_t>(value))) != 0;
}

bool nanopb_decode_repeated_styleid(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg || stream->bytes_left == 0) return false;
    CVPbUIntArray* list = SlotList<CVPbUIntArray>(arg);
    if (!list) return false;
    uint32_t value = 0;
    if (!pb_decode_varint32(stream, &value)) return false;
    unsigned int v = value;
    return list->SetAtGrow(list->GetSize(), v) != 0;
}

bool nanopb_decode_repeated_point_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg || stream->bytes_left == 0) return false;
    CVPbIntArray* list = SlotList<CVPbIntArray>(arg);
    if (!list) return false;
    uint32_t value = 0;
    if (!pb_decode_varint32(stream, &value)) return false;
    int v = static_cast<int>(value);
    return list->SetAtGrow(list->GetSize(), v) != 0;
}

void nanopb_release_repeated_vmap_mid_points(pb_callback_s* slot) { ReleaseSlotList<CVPbUIntArray>(slot); }
void nanopb_release_repeated_vmap_int32(pb_callback_s* slot) { ReleaseSlotList<CVPbInt32Array>(slot); }
void nanopb_release_repeated_styleid(pb_callback_s* slot) { ReleaseSlotList<CVPbUIntArray>(slot); }
void nanopb_release_repeated_point_message(pb_callback_s* slot) { ReleaseSlotList<CVPbIntArray>(slot); }

// --- Repeated strings and bytes ---------------------------------------------

bool nanopb_decode_repeated_vmap_string(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRepeatedText(stream, arg);
}

bool nanopb_decode_repeated_name_set(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRepeatedText(stream, arg);
}

bool nanopb_decode_repeated_byte(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg) return false;
    if (stream->bytes_left > static_cast<size_t>(INT32_MAX)) PB_RETURN_ERROR(stream, "size too large");
    bool ok = false;
    char* block = ReadTextBlock(stream, 0, &ok);
    if (!block) return false;
    if (!ok) {
        CVMem::Deallocate(block);
        return false;
    }
    return AppendTextSlot(arg, block, nanopb_decode_map_bytes);
}

void nanopb_release_repeated_vmap_string(pb_callback_s* slot) {
    if (!slot || !slot->arg) return;
    CVPbSlotArray* list = static_cast<CVPbSlotArray*>(slot->arg);
    for (int i = 0; i < list->GetSize(); ++i) nanopb_release_map_string(&list->ElementAt(i));
    list->RemoveAll();
    VDelete(list);
    slot->arg = nullptr;
}

void nanopb_release_repeated_name_set(pb_callback_s* element) { nanopb_release_map_string(element); }

// --- Reply head ---------------------------------------------------------------

bool nanopb_decode_map_repeated_message_head(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_nano_RepHead_nano_MessageHead>(stream, arg, nano_RepHead_nano_MessageHead_fields, true,
                                                               InstallMessageHead, ReleaseMessageHead);
}

bool nanopb_decode_map_rephead(const void* buffer, int length, void* record) {
    return DecodeEntry<_nano_RepHead>(buffer, length, record, nano_RepHead_fields, InstallRepHead);
}

void nanopb_release_map_repeated_message_head(pb_callback_s* slot) {
    ReleaseRecordList<_nano_RepHead_nano_MessageHead>(slot, ReleaseMessageHead);
}

void nanopb_release_map_rephead(void* record) {
    if (!record) return;
    _nano_RepHead* head = static_cast<_nano_RepHead*>(record);
    nanopb_release_map_string(&head->md5);
    nanopb_release_map_string(&head->text);
    nanopb_release_map_repeated_message_head(&head->message_head);
}

bool nanopb_encode_map_repeated_message_head(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    if (!stream || !field || !arg || !*arg) return false;
    CVPbMessageHeadArray* list = static_cast<CVPbMessageHeadArray*>(*arg);
    for (int i = 0; i < list->GetSize(); ++i) {
        _nano_RepHead_nano_MessageHead& head = list->ElementAt(i);
        head.name.funcs.encode = nanopb_encode_map_string;
        if (!pb_encode_tag_for_field(stream, field)) return false;
        if (!pb_encode_submessage(stream, nano_RepHead_nano_MessageHead_fields, &head)) return false;
    }
    return true;
}

// --- Direct decoding of memory streams -----------------------------------------

namespace {

// What the direct decoder does with a field, by tag.
enum FastKind : uint8_t { kSkip, kBool, kInt, kUInt, kSInt, kFixed32, kFixed64, kSubmessage, kCallback };

struct FastField {
    FastKind kind;
    uint32_t size;      // bytes of the value
    uint32_t offset;    // of the value in the record
    int32_t hasOffset;  // of the has_ flag, -1 without one
    const pb_msgdesc_t* sub;
    pb_field_iter_t iter;  // handed to callbacks, moved onto the record
};

constexpr uint32_t kFastTags = 40;

struct FastTable {
    const pb_msgdesc_t* desc;
    bool usable;  // every field is of a kind above, tags below kFastTags
    FastField fields[kFastTags];
};

// The kind of a static value of nanopb's type, kSkip for one read elsewhere.
FastKind StaticKind(pb_type_t ltype) {
    switch (ltype) {
        case PB_LTYPE_BOOL:
            return kBool;
        case PB_LTYPE_VARINT:
            return kInt;
        case PB_LTYPE_UVARINT:
            return kUInt;
        case PB_LTYPE_SVARINT:
            return kSInt;
        case PB_LTYPE_FIXED32:
            return kFixed32;
        case PB_LTYPE_FIXED64:
            return kFixed64;
        case PB_LTYPE_SUBMESSAGE:
            return kSubmessage;
        default:
            return kSkip;
    }
}

// Whether the value's size is one the decoder writes.
bool Fits(const FastField& f) {
    switch (f.kind) {
        case kBool:
            return f.size == sizeof(bool);
        case kFixed32:
            return f.size == 4;
        case kFixed64:
            return f.size == 8;
        case kSubmessage:
            return f.sub != nullptr;
        default:
            return f.size == 4 || f.size == 8;
    }
}

// Field positions are read off a zero block standing in for the record.
alignas(16) const char kZeroRecord[16384] = {};

FastTable* BuildTable(const pb_msgdesc_t* desc) {
    FastTable* table = new FastTable();
    table->desc = desc;
    table->usable = desc->default_value == nullptr && desc->required_field_count == 0 &&
                    (desc->field_callback == nullptr || desc->field_callback == pb_default_field_callback);
    for (FastField& f : table->fields) f.kind = kSkip;
    pb_field_iter_t it;
    char* base = const_cast<char*>(kZeroRecord);
    if (!table->usable || !pb_field_iter_begin(&it, desc, base)) return table;
    do {
        const pb_type_t type = it.type;
        if (it.tag >= kFastTags ||
            static_cast<const char*>(it.pData) - base >= static_cast<long>(sizeof(kZeroRecord))) {
            table->usable = false;
            break;
        }
        FastField& f = table->fields[it.tag];
        f.size = it.data_size;
        f.offset = static_cast<uint32_t>(static_cast<char*>(it.pData) - base);
        f.hasOffset = it.pSize ? static_cast<int32_t>(static_cast<char*>(it.pSize) - base) : -1;
        f.sub = it.submsg_desc;
        f.iter = it;
        if (PB_ATYPE(type) == PB_ATYPE_CALLBACK) {
            f.kind = kCallback;
            continue;
        }
        if (PB_ATYPE(type) != PB_ATYPE_STATIC || PB_HTYPE(type) != PB_HTYPE_OPTIONAL || !it.pSize) {
            table->usable = false;
            break;
        }
        f.kind = StaticKind(PB_LTYPE(type));
        if (f.kind == kSkip || !Fits(f)) {
            table->usable = false;
            break;
        }
    } while (pb_field_iter_next(&it));
    return table;
}

// The table of a message kind, built once (any thread).
const FastTable* TableOf(const pb_msgdesc_t* desc) {
    constexpr size_t kSlots = 256;
    static std::atomic<const FastTable*> slots[kSlots];
    static std::mutex building;  // taken alone
    const size_t start = (reinterpret_cast<uintptr_t>(desc) >> 4) % kSlots;
    for (size_t i = 0; i < kSlots; ++i) {
        std::atomic<const FastTable*>& slot = slots[(start + i) % kSlots];
        const FastTable* table = slot.load(std::memory_order_acquire);
        if (table && table->desc == desc) return table;
        if (!table) {
            std::lock_guard<std::mutex> hold(building);
            table = slot.load(std::memory_order_acquire);
            if (table && table->desc == desc) return table;
            if (table) continue;
            table = BuildTable(desc);
            slot.store(table, std::memory_order_release);
            return table;
        }
    }
    return nullptr;
}

bool DecodeFast(pb_istream_t* stream, const FastTable& table, char* record);

// A callback field as nanopb hands it over: a length-delimited field in
// rounds over its bytes, a single value from a copy of its bytes.
bool DecodeCallback(pb_istream_t* stream, pb_wire_type_t type, const FastField& f, char* record) {
    pb_callback_t* slot = reinterpret_cast<pb_callback_t*>(record + f.offset);
    pb_field_iter_t iter = f.iter;
    const char* base = kZeroRecord;
    iter.message = record;
    iter.pField = record + (static_cast<char*>(f.iter.pField) - base);
    iter.pData = slot;
    iter.pSize = f.iter.pSize ? record + (static_cast<char*>(f.iter.pSize) - base) : nullptr;
    if (type == PB_WT_STRING) {
        pb_istream_t sub;
        if (!OpenSubstream(stream, &sub)) return false;
        if (slot->funcs.decode) {
            size_t before;
            do {
                before = sub.bytes_left;
                if (!slot->funcs.decode(&sub, &iter, &slot->arg)) {
                    PB_SET_ERROR(stream, sub.errmsg ? sub.errmsg : "callback failed");
                    return false;
                }
            } while (sub.bytes_left > 0 && sub.bytes_left < before);
        }
        return CloseSubstream(stream, &sub);
    }
    pb_byte_t buffer[10];
    size_t size = 0;
    if (type == PB_WT_VARINT) {
        do {
            if (size >= sizeof(buffer)) PB_RETURN_ERROR(stream, "varint overflow");
            if (!pb_read(stream, buffer + size, 1)) return false;
        } while (buffer[size++] & 0x80);
    } else if (type == PB_WT_64BIT || type == PB_WT_32BIT) {
        size = type == PB_WT_64BIT ? 8 : 4;
        if (!pb_read(stream, buffer, size)) return false;
    } else {
        PB_RETURN_ERROR(stream, "invalid wire_type");
    }
    pb_istream_t sub = pb_istream_from_buffer(buffer, size);
    return slot->funcs.decode ? slot->funcs.decode(&sub, &iter, &slot->arg) : true;
}

bool DecodeField(pb_istream_t* stream, pb_wire_type_t type, const FastField& f, char* record) {
    if (f.kind == kCallback) return DecodeCallback(stream, type, f, record);
    *reinterpret_cast<bool*>(record + f.hasOffset) = true;
    void* data = record + f.offset;
    uint64_t v = 0;
    switch (f.kind) {
        case kBool:
        case kInt:
        case kUInt:
        case kSInt:
            if (type != PB_WT_VARINT) PB_RETURN_ERROR(stream, "wrong wire type");
            break;
        case kFixed32:
            if (type != PB_WT_32BIT) PB_RETURN_ERROR(stream, "wrong wire type");
            return pb_decode_fixed32(stream, data);
        case kFixed64:
            if (type != PB_WT_64BIT) PB_RETURN_ERROR(stream, "wrong wire type");
            return pb_decode_fixed64(stream, data);
        case kSubmessage: {
            if (type != PB_WT_STRING) PB_RETURN_ERROR(stream, "wrong wire type");
            pb_istream_t sub;
            if (!OpenSubstream(stream, &sub)) return false;
            const FastTable* table = TableOf(f.sub);
            const bool ok = table && table->usable ? DecodeFast(&sub, *table, static_cast<char*>(data))
                                                   : pb_decode_ex(&sub, f.sub, data, PB_DECODE_NOINIT);
            if (!CloseSubstream(stream, &sub)) return false;
            return ok;
        }
        default:
            return false;
    }
    if (f.kind == kBool) {
        uint32_t b = 0;
        if (!pb_decode_varint32(stream, &b)) return false;
        *static_cast<bool*>(data) = b != 0;
        return true;
    }
    if (!ReadVarint(stream, &v)) return false;
    if (f.kind == kUInt) {
        if (f.size == 8) {
            *static_cast<uint64_t*>(data) = v;
            return true;
        }
        *static_cast<uint32_t*>(data) = static_cast<uint32_t>(v);
        if (v > UINT32_MAX) PB_RETURN_ERROR(stream, "integer too large");
        return true;
    }
    int64_t sv;
    if (f.kind == kSInt) {
        sv = (v & 1) ? ~static_cast<int64_t>(v >> 1) : static_cast<int64_t>(v >> 1);
    } else {
        sv = f.size == 8 ? static_cast<int64_t>(v) : static_cast<int64_t>(static_cast<int32_t>(v));
    }
    if (f.size == 8) {
        *static_cast<int64_t*>(data) = sv;
        return true;
    }
    *static_cast<int32_t*>(data) = static_cast<int32_t>(sv);
    if (sv != static_cast<int32_t>(sv)) PB_RETURN_ERROR(stream, "integer too large");
    return true;
}

bool DecodeFast(pb_istream_t* stream, const FastTable& table, char* record) {
    pb_wire_type_t type;
    uint32_t tag = 0;
    bool ok = true;
    while (NextField(stream, &type, &tag, &ok)) {
        if (tag >= kFastTags || table.fields[tag].kind == kSkip) {
            if (!pb_skip_field(stream, type)) return false;
            continue;
        }
        if (!DecodeField(stream, type, table.fields[tag], record)) return false;
    }
    return ok;
}

}  // namespace

bool nanopb_glue::DecodeNoInit(pb_istream_t* stream, const pb_msgdesc_t* fields, void* record) {
    if (stream && record && IsMemoryStream(*stream)) {
        const FastTable* table = TableOf(fields);
        if (table && table->usable) return DecodeFast(stream, *table, static_cast<char*>(record));
    }
    return pb_decode_ex(stream, fields, record, PB_DECODE_NOINIT);
}

bool nanopb_glue::EncodeToBlock(const pb_msgdesc_t* fields, const void* record, void** out, int& outLength) {
    if (!record || !out) return false;
    size_t size = 0;
    if (!pb_get_encoded_size(&size, fields, record)) return false;
    if (size == 0) {
        *out = nullptr;
        outLength = 0;
        return true;
    }
    if (size > static_cast<size_t>(INT_MAX)) return false;
    pb_byte_t* block = static_cast<pb_byte_t*>(CVMem::Allocate(size, __FILE__, __LINE__));
    if (!block) return false;
    memset(block, 0, size);
    pb_ostream_t stream = pb_ostream_from_buffer(block, size);
    if (!pb_encode(&stream, fields, record)) {
        CVMem::Deallocate(block);
        return false;
    }
    *out = block;
    outLength = static_cast<int>(size);
    return true;
}

bool nanopb_encode_map_rephead(void* record, void** out, int& outLength) {
    if (!record) return false;
    _nano_RepHead* head = static_cast<_nano_RepHead*>(record);
    head->md5.funcs.encode = nanopb_encode_map_string;
    head->text.funcs.encode = nanopb_encode_map_string;
    head->message_head.funcs.encode = nanopb_encode_map_repeated_message_head;
    return EncodeToBlock(nano_RepHead_fields, record, out, outLength);
}

bool nanopb_encode_map_result(void* record, void** out, int& outLength) {
    return EncodeToBlock(nano_Result_fields, record, out, outLength);
}

}  // namespace _tavmo_vi
