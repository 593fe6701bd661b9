#include "app/map/protocol/vtraffic_message.h"

#include <climits>

namespace _tavmo_vi {

using namespace nanopb_glue;

namespace {

typedef _pb_vevedu_vectortraffic_GeoLayerMessage Layer;
typedef _pb_vevedu_vectortraffic_GeoObjectSetMessage ObjectSet;
typedef _pb_vevedu_vectortraffic_GeoObjectMessage Object;

// A bytes field as one block: the _pb_map_bytes record, then its bytes (one
// allocation per field instead of two).
void ReleaseBytes(pb_callback_s& slot) {
    if (slot.arg) CVMem::Deallocate(slot.arg);
    slot.arg = nullptr;
}

bool DecodeBytes(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg) return false;
    if (*arg) CVMem::Deallocate(*arg);
    *arg = nullptr;
    const size_t length = stream->bytes_left;
    if (length > static_cast<size_t>(INT32_MAX) - sizeof(_pb_map_bytes)) PB_RETURN_ERROR(stream, "size too large");
    // An empty field keeps no record: the slot stays empty.
    if (length == 0) return true;
    auto* bytes = static_cast<_pb_map_bytes*>(CVMem::Allocate(sizeof(_pb_map_bytes) + length, __FILE__, __LINE__));
    if (!bytes) return false;
    bytes->length = static_cast<int32_t>(length);
    bytes->data = reinterpret_cast<unsigned char*>(bytes + 1);
    *arg = bytes;
    return pb_read(stream, bytes->data, length);
}

void InstallObject(Object& object) {
    SetDecode(object.road_line.point_data, DecodeBytes);
    SetDecode(object.road_line.width_codes, DecodeBytes);
    SetDecode(object.road_line.heights, nanopb_decode_repeated_traffic_intValue);
    SetDecode(object.road_status.end_percent, nanopb_decode_repeated_traffic_intValue);
    SetDecode(object.road_status.status, nanopb_decode_repeated_traffic_intValue);
}

void ReleaseObject(Object& object) {
    ReleaseBytes(object.road_line.point_data);
    ReleaseBytes(object.road_line.width_codes);
    nanopb_release_repeated_traffic_intValue(&object.road_line.heights);
    nanopb_release_repeated_traffic_intValue(&object.road_status.end_percent);
    nanopb_release_repeated_traffic_intValue(&object.road_status.status);
}

void InstallObjectSet(ObjectSet& set) { SetDecode(set.object, nanopb_decode_repeated_traffic_geoobject_message); }
void ReleaseObjectSet(ObjectSet& set) { nanopb_release_repeated_traffic_geoobject_message(&set.object); }

// Growth step of a new object list: a set holds hundreds of large records, so
// fewer, larger steps save most of the copying on growth.
constexpr int kObjectListGrowBy = 64;

void InstallLayer(Layer& layer) { SetDecode(layer.object_set, nanopb_decode_repeated_traffic_geoobject_set_message); }
void ReleaseLayer(Layer& layer) { nanopb_release_repeated_traffic_geoobject_set_message(&layer.object_set); }

}  // namespace

bool nanopb_decode_repeated_traffic_block_unit_message(const void* buffer, int length, void* unit) {
    if (!unit || length <= 0 || !buffer) return false;
    auto* rec = static_cast<_pb_vevedu_vectortraffic_BlockUnitMessage*>(unit);
    SetDecode(rec->geo_layer, nanopb_decode_repeated_traffic_geolayer_message);
    pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(buffer), static_cast<size_t>(length));
    return pb_decode(&stream, pb_vevedu_vectortraffic_BlockUnitMessage_fields, rec);
}

void nanopb_release_repeated_traffic_block_unit_message(void* unit) {
    if (!unit) return;
    nanopb_release_repeated_traffic_geolayer_message(
        &static_cast<_pb_vevedu_vectortraffic_BlockUnitMessage*>(unit)->geo_layer);
}

bool nanopb_decode_repeated_traffic_geolayer_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<Layer>(stream, arg, pb_vevedu_vectortraffic_GeoLayerMessage_fields, false,
                                      InstallLayer, ReleaseLayer, true);
}

void nanopb_release_repeated_traffic_geolayer_message(pb_callback_s* slot) {
    ReleaseRecordList<Layer>(slot, ReleaseLayer);
}

bool nanopb_decode_repeated_traffic_geoobject_set_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<ObjectSet>(stream, arg, pb_vevedu_vectortraffic_GeoObjectSetMessage_fields, false,
                                          InstallObjectSet, ReleaseObjectSet, true);
}

void nanopb_release_repeated_traffic_geoobject_set_message(pb_callback_s* slot) {
    ReleaseRecordList<ObjectSet>(slot, ReleaseObjectSet);
}

bool nanopb_decode_repeated_traffic_geoobject_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<Object>(stream, arg, pb_vevedu_vectortraffic_GeoObjectMessage_fields, false,
                                       InstallObject, ReleaseObject, true, kObjectListGrowBy);
}

void nanopb_release_repeated_traffic_geoobject_message(pb_callback_s* slot) {
    ReleaseRecordList<Object>(slot, ReleaseObject);
}

bool nanopb_decode_repeated_traffic_intValue(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg || stream->bytes_left == 0) return false;
    CVPbUIntArray* list = SlotList<CVPbUIntArray>(arg);
    if (!list) return false;
    // A packed run is read in one call (nanopb would call again per value).
    // In memory its values are counted first (the bytes that end a varint),
    // so the list grows once.
    if (IsMemoryStream(*stream)) {
        const pb_byte_t* p = static_cast<const pb_byte_t*>(stream->state);
        size_t values = 0;
        for (size_t i = 0; i < stream->bytes_left; ++i) values += p[i] < 0x80;
        const int base = list->GetSize();
        if (values > 0 && values <= static_cast<size_t>(INT_MAX - base)) {
            if (!list->SetSize(base + static_cast<int>(values))) return false;
            unsigned int* out = list->GetData() + base;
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
        if (!list->SetAtGrow(list->GetSize(), low)) return false;
    } while (stream->bytes_left > 0);
    return true;
}

void nanopb_release_repeated_traffic_intValue(pb_callback_s* slot) { ReleaseSlotList<CVPbUIntArray>(slot); }

}  // namespace _tavmo_vi
