#include "app/map/protocol/vtraffic_message.h"

#include <climits>
#include <cstdint>
#include <new>

namespace _tavmo_vi {

using namespace nanopb_glue;

namespace {

typedef _pb_vevedu_vectortraffic_GeoLayerMessage Layer;
typedef _pb_vevedu_vectortraffic_GeoObjectSetMessage ObjectSet;
typedef _pb_vevedu_vectortraffic_GeoObjectMessage Object;
typedef _pb_vevedu_vectortraffic_RoadLineMessage RoadLine;
typedef _pb_vevedu_vectortraffic_RoadStatusMessage RoadStatus;

// Growth step of a new object list: a set holds hundreds of large records, so
// fewer, larger steps save most of the copying on growth.
constexpr int kObjectListGrowBy = 64;

// Blocks for the small parts of a set's objects (bytes records with their
// bytes, integer list holders), handed out from a few large CVMem chunks and
// freed together with the set's object list.
class ObjectArena {
public:
    ObjectArena() = default;
    ObjectArena(const ObjectArena&) = delete;
    ObjectArena& operator=(const ObjectArena&) = delete;
    ~ObjectArena() {
        while (m_pChunks) {
            Chunk* next = m_pChunks->next;
            CVMem::Deallocate(m_pChunks);
            m_pChunks = next;
        }
    }

    // size bytes aligned for any record; null when no memory is left.
    void* Take(size_t size) {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (!m_pChunks || m_pChunks->size - m_pChunks->used < size) {
            // Chunks grow from 4 KB to 64 KB; a large block gets one of its own.
            size_t room = m_nNext;
            if (m_nNext < kMaxChunk) m_nNext *= 2;
            if (room < size) room = size;
            if (room > SIZE_MAX - sizeof(Chunk)) return nullptr;
            auto* chunk = static_cast<Chunk*>(CVMem::Allocate(sizeof(Chunk) + room, __FILE__, __LINE__));
            if (!chunk) return nullptr;
            chunk->size = room;
            chunk->used = 0;
            // A chunk with more room left stays in front.
            if (m_pChunks && m_pChunks->size - m_pChunks->used > room - size) {
                chunk->next = m_pChunks->next;
                m_pChunks->next = chunk;
                chunk->used = size;
                return chunk + 1;
            }
            chunk->next = m_pChunks;
            m_pChunks = chunk;
        }
        void* p = reinterpret_cast<char*>(m_pChunks + 1) + m_pChunks->used;
        m_pChunks->used += size;
        return p;
    }

private:
    struct alignas(16) Chunk {
        Chunk* next;
        size_t size, used;
    };
    static constexpr size_t kAlign = 16;
    static constexpr size_t kMaxChunk = 64 * 1024;
    Chunk* m_pChunks = nullptr;
    size_t m_nNext = 4096;
};

// A set's object list with the arena of its objects' parts. The slot holds
// it as its CVPbTrafficObjectArray.
struct ObjectList : CVPbTrafficObjectArray {
    ObjectArena arena;
};

ObjectList* ObjectListOf(void* arg) { return static_cast<ObjectList*>(static_cast<CVPbTrafficObjectArray*>(arg)); }

// A bytes field: one arena block, the _pb_map_bytes record, then its bytes.
// The last occurrence counts; an empty field leaves the slot empty.
bool ReadBytes(pb_istream_t* stream, pb_callback_s& slot, ObjectArena& arena) {
    slot.arg = nullptr;
    const size_t length = stream->bytes_left;
    if (length > static_cast<size_t>(INT32_MAX) - sizeof(_pb_map_bytes)) PB_RETURN_ERROR(stream, "size too large");
    if (length == 0) return true;
    auto* bytes = static_cast<_pb_map_bytes*>(arena.Take(sizeof(_pb_map_bytes) + length));
    if (!bytes) return false;
    bytes->length = static_cast<int32_t>(length);
    bytes->data = reinterpret_cast<unsigned char*>(bytes + 1);
    slot.arg = bytes;
    return pb_read(stream, bytes->data, length);
}

// The checks of ReadBytes, nothing kept.
bool CheckBytes(pb_istream_t* stream, pb_callback_s&, ObjectArena&) {
    const size_t length = stream->bytes_left;
    if (length > static_cast<size_t>(INT32_MAX) - sizeof(_pb_map_bytes)) PB_RETURN_ERROR(stream, "size too large");
    return pb_read(stream, nullptr, length);
}

// Varints until the stream is used up, the low 32 bits of each appended.
bool AppendUInts(pb_istream_t* stream, CVPbUIntArray& list) {
    // A packed run is read in one call (nanopb would call again per value).
    // In memory its values are counted first (the bytes that end a varint),
    // so the list grows once.
    if (IsMemoryStream(*stream)) {
        const pb_byte_t* p = static_cast<const pb_byte_t*>(stream->state);
        size_t values = 0;
        for (size_t i = 0; i < stream->bytes_left; ++i) values += p[i] < 0x80;
        const int base = list.GetSize();
        if (values > 0 && values <= static_cast<size_t>(INT_MAX - base)) {
            if (!list.SetSize(base + static_cast<int>(values))) return false;
            unsigned int* out = list.GetData() + base;
            for (size_t k = 0; k < values && stream->bytes_left > 0; ++k) {
                uint64_t value = 0;
                if (!ReadVarint(stream, &value)) return false;
                out[k] = static_cast<unsigned int>(value);
            }
            // Bytes left after the last ending byte are a cut varint.
            if (stream->bytes_left > 0) PB_RETURN_ERROR(stream, "io error");
            return true;
        }
    }
    do {
        uint64_t value = 0;
        if (!pb_decode_varint(stream, &value)) return false;
        unsigned int low = static_cast<unsigned int>(value);
        if (!list.SetAtGrow(list.GetSize(), low)) return false;
    } while (stream->bytes_left > 0);
    return true;
}

// An integer list field: its holder in the arena (made on first use), its
// values in the holder's own block. An empty run fails.
bool ReadUInts(pb_istream_t* stream, pb_callback_s& slot, ObjectArena& arena) {
    if (stream->bytes_left == 0) return false;
    if (!slot.arg) {
        void* room = arena.Take(sizeof(CVPbUIntArray));
        if (!room) return false;
        slot.arg = new (room) CVPbUIntArray();
    }
    return AppendUInts(stream, *static_cast<CVPbUIntArray*>(slot.arg));
}

// The checks of ReadUInts (the same varints read), nothing kept.
bool CheckUInts(pb_istream_t* stream, pb_callback_s&, ObjectArena&) {
    if (stream->bytes_left == 0) return false;
    do {
        uint64_t value = 0;
        if (!ReadVarint(stream, &value)) return false;
    } while (stream->bytes_left > 0);
    return true;
}

void ReleaseUInts(pb_callback_s& slot) {
    if (slot.arg) static_cast<CVPbUIntArray*>(slot.arg)->~CVPbUIntArray();
    slot.arg = nullptr;
}

// The arena blocks need no release; the list holders own their values.
void ReleaseObject(Object& object) {
    object.road_line.point_data.arg = nullptr;
    object.road_line.width_codes.arg = nullptr;
    ReleaseUInts(object.road_line.heights);
    ReleaseUInts(object.road_status.end_percent);
    ReleaseUInts(object.road_status.status);
}

// The object, its road line and its road status read straight from memory
// by one switch per message: the values and errors of the shared fast
// decoder, the parts placed in the set's arena.

bool ReadUInt32(pb_istream_t* stream, pb_wire_type_t type, bool& has, uint32_t& out) {
    has = true;
    if (type != PB_WT_VARINT) PB_RETURN_ERROR(stream, "wrong wire type");
    uint64_t v = 0;
    if (!ReadVarint(stream, &v)) return false;
    out = static_cast<uint32_t>(v);
    if (v > UINT32_MAX) PB_RETURN_ERROR(stream, "integer too large");
    return true;
}

bool ReadUInt64(pb_istream_t* stream, pb_wire_type_t type, bool& has, uint64_t& out) {
    has = true;
    if (type != PB_WT_VARINT) PB_RETURN_ERROR(stream, "wrong wire type");
    return ReadVarint(stream, &out);
}

typedef bool (*PartReader)(pb_istream_t*, pb_callback_s&, ObjectArena&);

// A field read by part, as nanopb hands a callback field over: a
// length-delimited field from its bytes, a single value (at most ten bytes)
// from its bytes in the memory stream.
bool ReadPart(pb_istream_t* stream, pb_wire_type_t type, pb_callback_s& slot, ObjectArena& arena, PartReader read) {
    pb_istream_t sub;
    if (type == PB_WT_STRING) {
        if (!OpenSubstream(stream, &sub)) return false;
        if (!read(&sub, slot, arena)) {
            PB_SET_ERROR(stream, sub.errmsg ? sub.errmsg : "callback failed");
            return false;
        }
        return CloseSubstream(stream, &sub);
    }
    if (type != PB_WT_VARINT && type != PB_WT_64BIT && type != PB_WT_32BIT)
        PB_RETURN_ERROR(stream, "invalid wire_type");
    const pb_byte_t* start = static_cast<const pb_byte_t*>(stream->state);
    if (!pb_skip_field(stream, type)) return false;
    const size_t size = static_cast<size_t>(static_cast<const pb_byte_t*>(stream->state) - start);
    if (size > 10) PB_RETURN_ERROR(stream, "varint overflow");
    sub = pb_istream_from_buffer(start, size);
    return read(&sub, slot, arena);
}

template <class Rec>
using FieldReader = bool (*)(pb_istream_t*, pb_wire_type_t, uint32_t, Rec&, ObjectArena&);

// Every field of a message in memory through field(stream, type, tag,
// record, arena).
template <class Rec>
bool ReadFields(pb_istream_t* stream, Rec& rec, ObjectArena& arena, FieldReader<Rec> field) {
    pb_wire_type_t type;
    uint32_t tag = 0;
    bool ok = true;
    while (NextField(stream, &type, &tag, &ok))
        if (!field(stream, type, tag, rec, arena)) return false;
    return ok;
}

template <class Rec>
bool ReadSubmessage(pb_istream_t* stream, pb_wire_type_t type, bool& has, Rec& rec, ObjectArena& arena,
                    FieldReader<Rec> field) {
    has = true;
    if (type != PB_WT_STRING) PB_RETURN_ERROR(stream, "wrong wire type");
    pb_istream_t sub;
    if (!OpenSubstream(stream, &sub)) return false;
    const bool ok = ReadFields(&sub, rec, arena, field);
    return CloseSubstream(stream, &sub) && ok;
}

// Keep false: a part left out, its fields read with the same checks into a
// scratch record and nothing kept.
template <bool Keep>
bool RoadLineField(pb_istream_t* stream, pb_wire_type_t type, uint32_t tag, RoadLine& line, ObjectArena& arena) {
    PartReader const bytes = Keep ? ReadBytes : CheckBytes;
    switch (tag) {
        case 1:
            return ReadUInt32(stream, type, line.has_view_mask, line.view_mask);
        case 2:
            return ReadPart(stream, type, line.point_data, arena, bytes);
        case 3:
            return ReadPart(stream, type, line.width_codes, arena, bytes);
        case 4:
            return ReadPart(stream, type, line.heights, arena, Keep ? ReadUInts : CheckUInts);
        case 5:
            return ReadUInt32(stream, type, line.has_value5, line.value5);
        case 6:
            return ReadUInt32(stream, type, line.has_value6, line.value6);
        case 7:
            return ReadUInt32(stream, type, line.has_length, line.length);
        default:
            return pb_skip_field(stream, type);
    }
}

template <bool Keep>
bool RoadStatusField(pb_istream_t* stream, pb_wire_type_t type, uint32_t tag, RoadStatus& status, ObjectArena& arena) {
    PartReader const uints = Keep ? ReadUInts : CheckUInts;
    switch (tag) {
        case 1:
            return ReadPart(stream, type, status.end_percent, arena, uints);
        case 2:
            return ReadPart(stream, type, status.status, arena, uints);
        default:
            return pb_skip_field(stream, type);
    }
}

// A part of the object: into its slot when kept, else checked and left empty.
template <class Rec>
bool ReadObjectPart(pb_istream_t* stream, pb_wire_type_t type, bool kept, bool& has, Rec& rec, ObjectArena& arena,
                    FieldReader<Rec> keep, FieldReader<Rec> check) {
    if (kept) return ReadSubmessage(stream, type, has, rec, arena, keep);
    Rec scratch = {};
    bool seen = false;
    return ReadSubmessage(stream, type, seen, scratch, arena, check);
}

// Parts: the object parts kept (kTrafficRoadLine, kTrafficRoadStatus).
template <unsigned Parts>
bool ObjectField(pb_istream_t* stream, pb_wire_type_t type, uint32_t tag, Object& object, ObjectArena& arena) {
    switch (tag) {
        case 1:
            return ReadUInt64(stream, type, object.has_value1, object.value1);
        case 2:
            return ReadUInt32(stream, type, object.has_value2, object.value2);
        case 3:
            return ReadObjectPart(stream, type, (Parts & kTrafficRoadLine) != 0, object.has_road_line, object.road_line,
                                  arena, RoadLineField<true>, RoadLineField<false>);
        case 4:
            return ReadObjectPart(stream, type, (Parts & kTrafficRoadStatus) != 0, object.has_road_status,
                                  object.road_status, arena, RoadStatusField<true>, RoadStatusField<false>);
        case 5:
            return ReadUInt32(stream, type, object.has_value5, object.value5);
        default:
            return pb_skip_field(stream, type);
    }
}

// One object element from a stream in memory; any other stream's element is
// first copied into a block of its size (bounded like a bytes field).
template <unsigned Parts>
bool ReadObject(pb_istream_t* stream, Object& object, ObjectArena& arena) {
    if (IsMemoryStream(*stream)) return ReadFields(stream, object, arena, ObjectField<Parts>);
    const size_t length = stream->bytes_left;
    if (length > static_cast<size_t>(INT32_MAX)) PB_RETURN_ERROR(stream, "size too large");
    void* copy = CVMem::Allocate(length, __FILE__, __LINE__);
    if (!copy) return false;
    bool ok = pb_read(stream, static_cast<pb_byte_t*>(copy), length);
    if (ok) {
        pb_istream_t mem = pb_istream_from_buffer(static_cast<const pb_byte_t*>(copy), length);
        ok = ReadFields(&mem, object, arena, ObjectField<Parts>);
        if (!ok) PB_SET_ERROR(stream, mem.errmsg ? mem.errmsg : "io error");
    }
    CVMem::Deallocate(copy);
    return ok;
}

// Appends a zero-filled object to the set's list and decodes the element into
// it (a failed decode releases and drops it).
template <unsigned Parts>
bool DecodeObjectElement(pb_istream_t* stream, void** arg) {
    if (!stream || !arg) return false;
    if (!*arg) {
        ObjectList* made = VNew<ObjectList>(1, __FILE__, __LINE__);
        if (!made) return false;
        made->SetSize(0, kObjectListGrowBy);
        *arg = static_cast<CVPbTrafficObjectArray*>(made);
    }
    ObjectList* list = ObjectListOf(*arg);
    const int n = list->GetSize();
    if (!list->SetSize(n + 1)) return false;
    Object& object = list->ElementAt(n);
    if (ReadObject<Parts>(stream, object, list->arena)) return true;
    ReleaseObject(object);
    list->SetSize(n);
    return false;
}

template <unsigned Parts>
bool DecodeObjects(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeObjectElement<Parts>(stream, arg);
}

template <unsigned Parts>
void InstallObjectSet(ObjectSet& set) {
    SetDecode(set.object, DecodeObjects<Parts>);
}
void ReleaseObjectSet(ObjectSet& set) { nanopb_release_repeated_traffic_geoobject_message(&set.object); }

template <unsigned Parts>
bool DecodeObjectSets(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<ObjectSet>(stream, arg, pb_vevedu_vectortraffic_GeoObjectSetMessage_fields, false,
                                          InstallObjectSet<Parts>, ReleaseObjectSet, true);
}

template <unsigned Parts>
void InstallLayer(Layer& layer) {
    SetDecode(layer.object_set, DecodeObjectSets<Parts>);
}
void ReleaseLayer(Layer& layer) { nanopb_release_repeated_traffic_geoobject_set_message(&layer.object_set); }

template <unsigned Parts>
bool DecodeLayers(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<Layer>(stream, arg, pb_vevedu_vectortraffic_GeoLayerMessage_fields, false,
                                      InstallLayer<Parts>, ReleaseLayer, true);
}

template <unsigned Parts>
bool DecodeUnit(const void* buffer, int length, void* unit) {
    if (!unit || length <= 0 || !buffer) return false;
    auto* rec = static_cast<_pb_vevedu_vectortraffic_BlockUnitMessage*>(unit);
    SetDecode(rec->geo_layer, DecodeLayers<Parts>);
    pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(buffer), static_cast<size_t>(length));
    return pb_decode(&stream, pb_vevedu_vectortraffic_BlockUnitMessage_fields, rec);
}

}  // namespace

bool nanopb_decode_repeated_traffic_block_unit_message(const void* buffer, int length, void* unit) {
    return DecodeUnit<kTrafficWholeObject>(buffer, length, unit);
}

bool nanopb_decode_traffic_block_unit_parts(const void* buffer, int length, void* unit, unsigned parts) {
    switch (parts & kTrafficWholeObject) {
        case 0:
            return DecodeUnit<0>(buffer, length, unit);
        case kTrafficRoadLine:
            return DecodeUnit<kTrafficRoadLine>(buffer, length, unit);
        case kTrafficRoadStatus:
            return DecodeUnit<kTrafficRoadStatus>(buffer, length, unit);
        default:
            return DecodeUnit<kTrafficWholeObject>(buffer, length, unit);
    }
}

void nanopb_release_repeated_traffic_block_unit_message(void* unit) {
    if (!unit) return;
    nanopb_release_repeated_traffic_geolayer_message(
        &static_cast<_pb_vevedu_vectortraffic_BlockUnitMessage*>(unit)->geo_layer);
}

bool nanopb_decode_repeated_traffic_geolayer_message(pb_istream_t* stream, const pb_field_t* field, void** arg) {
    return DecodeLayers<kTrafficWholeObject>(stream, field, arg);
}

void nanopb_release_repeated_traffic_geolayer_message(pb_callback_s* slot) {
    ReleaseRecordList<Layer>(slot, ReleaseLayer);
}

bool nanopb_decode_repeated_traffic_geoobject_set_message(pb_istream_t* stream, const pb_field_t* field, void** arg) {
    return DecodeObjectSets<kTrafficWholeObject>(stream, field, arg);
}

void nanopb_release_repeated_traffic_geoobject_set_message(pb_callback_s* slot) {
    ReleaseRecordList<ObjectSet>(slot, ReleaseObjectSet);
}

bool nanopb_decode_repeated_traffic_geoobject_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeObjectElement<kTrafficWholeObject>(stream, arg);
}

void nanopb_release_repeated_traffic_geoobject_message(pb_callback_s* slot) {
    if (!slot || !slot->arg) return;
    ObjectList* list = ObjectListOf(slot->arg);
    for (int i = 0; i < list->GetSize(); ++i) ReleaseObject(list->ElementAt(i));
    VDelete(list);
    slot->arg = nullptr;
}

bool nanopb_decode_repeated_traffic_intValue(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg || stream->bytes_left == 0) return false;
    CVPbUIntArray* list = SlotList<CVPbUIntArray>(arg);
    return list && AppendUInts(stream, *list);
}

void nanopb_release_repeated_traffic_intValue(pb_callback_s* slot) { ReleaseSlotList<CVPbUIntArray>(slot); }

}  // namespace _tavmo_vi
