#include "app/map/protocol/vfootmark_message.h"

namespace _tavmo_vi {

using namespace nanopb_glue;

namespace {

typedef _pb_vevedu_vectorfootmark_GeoLayerMessage Layer;
typedef _pb_vevedu_vectorfootmark_GeoObjectSetMessage ObjectSet;
typedef _pb_vevedu_vectorfootmark_GeoObjectMessage Object;

void InstallObject(Object& object) { SetDecode(object.track_line.points, nanopb_decode_repeated_vmap_int32); }
void ReleaseObject(Object& object) { nanopb_release_repeated_vmap_int32(&object.track_line.points); }

void InstallObjectSet(ObjectSet& set) { SetDecode(set.object, nanopb_decode_repeated_footmark_geoobject_message); }
void ReleaseObjectSet(ObjectSet& set) { nanopb_release_repeated_footmark_geoobject_message(&set.object); }

void InstallLayer(Layer& layer) { SetDecode(layer.object_set, nanopb_decode_repeated_footmark_geoobject_set_message); }
void ReleaseLayer(Layer& layer) { nanopb_release_repeated_footmark_geoobject_set_message(&layer.object_set); }

}  // namespace

bool nanopb_decode_repeated_footmark_block_unit_message(const void* buffer, int length, void* unit) {
    if (!unit || length <= 0 || !buffer) return false;
    auto* rec = static_cast<_pb_vevedu_vectorfootmark_BlockUnitMessage*>(unit);
    SetDecode(rec->geo_layer, nanopb_decode_repeated_footmark_geolayer_message);
    pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(buffer), static_cast<size_t>(length));
    return pb_decode(&stream, pb_vevedu_vectorfootmark_BlockUnitMessage_fields, rec);
}

void nanopb_release_repeated_footmark_block_unit_message(void* unit) {
    if (!unit) return;
    nanopb_release_repeated_footmark_geolayer_message(
        &static_cast<_pb_vevedu_vectorfootmark_BlockUnitMessage*>(unit)->geo_layer);
}

bool nanopb_decode_repeated_footmark_geolayer_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<Layer>(stream, arg, pb_vevedu_vectorfootmark_GeoLayerMessage_fields, false,
                                      InstallLayer, ReleaseLayer);
}

void nanopb_release_repeated_footmark_geolayer_message(pb_callback_s* slot) {
    ReleaseRecordList<Layer>(slot, ReleaseLayer);
}

bool nanopb_decode_repeated_footmark_geoobject_set_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<ObjectSet>(stream, arg, pb_vevedu_vectorfootmark_GeoObjectSetMessage_fields, false,
                                          InstallObjectSet, ReleaseObjectSet);
}

void nanopb_release_repeated_footmark_geoobject_set_message(pb_callback_s* slot) {
    ReleaseRecordList<ObjectSet>(slot, ReleaseObjectSet);
}

bool nanopb_decode_repeated_footmark_geoobject_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<Object>(stream, arg, pb_vevedu_vectorfootmark_GeoObjectMessage_fields, false,
                                       InstallObject, ReleaseObject);
}

void nanopb_release_repeated_footmark_geoobject_message(pb_callback_s* slot) {
    ReleaseRecordList<Object>(slot, ReleaseObject);
}

}  // namespace _tavmo_vi
