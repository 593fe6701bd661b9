#include "app/map/protocol/style_container_message.h"

namespace _tavmo_vi {

using namespace nanopb_glue;

namespace {

typedef _pb_vevedu_unverdata_GeoLayerMessage UnverLayer;
typedef _pb_vevedu_unverdata_PoiMessage UnverPoi;

void InstallContainer(_pb_vevedu_vectorstyle_ContainerMessage& c) {
    SetDecode(c.file_md5, nanopb_decode_map_string);
    SetDecode(c.data_md5, nanopb_decode_map_string);
    SetDecode(c.data, nanopb_decode_map_bytes);
}

void InstallPoi(UnverPoi& p) {
    SetDecode(p.name, nanopb_decode_map_string);
    SetDecode(p.data, nanopb_decode_map_bytes);
    SetDecode(p.text, nanopb_decode_map_string);
}
void ReleasePoi(UnverPoi& p) {
    nanopb_release_map_bytes(&p.data);
    nanopb_release_map_string(&p.text);
    nanopb_release_map_string(&p.name);
}

void InstallLayer(UnverLayer& l) { SetDecode(l.poi, nanopb_decode_repeated_unver_poi_message); }
void ReleaseLayer(UnverLayer& l) {
    nanopb_release_repeated_unver_poi_message(&l.poi);
    l.has_type = false;
    l.type = 0;
}

void InstallUnit(_pb_vevedu_unverdata_BlockUnitMessage& u) {
    SetDecode(u.geo_layer, nanopb_decode_repeated_unver_geolayer_message);
}

}  // namespace

bool nanopb_decode_container_message(const void* buffer, int length, void* record) {
    return DecodeEntry<_pb_vevedu_vectorstyle_ContainerMessage>(
        buffer, length, record, pb_vevedu_vectorstyle_ContainerMessage_fields, InstallContainer);
}

void nanopb_release_container_message(void* record) {
    if (!record) return;
    auto* c = static_cast<_pb_vevedu_vectorstyle_ContainerMessage*>(record);
    nanopb_release_map_string(&c->file_md5);
    nanopb_release_map_string(&c->data_md5);
    nanopb_release_map_bytes(&c->data);
}

bool nanopb_decode_repeated_unver_poi_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<UnverPoi>(stream, arg, pb_vevedu_unverdata_PoiMessage_fields, false, InstallPoi,
                                         ReleasePoi);
}
void nanopb_release_repeated_unver_poi_message(pb_callback_s* slot) { ReleaseRecordList<UnverPoi>(slot, ReleasePoi); }

bool nanopb_decode_repeated_unver_geolayer_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<UnverLayer>(stream, arg, pb_vevedu_unverdata_GeoLayerMessage_fields, false,
                                           InstallLayer, ReleaseLayer);
}
void nanopb_release_repeated_unver_geolayer_message(pb_callback_s* slot) {
    ReleaseRecordList<UnverLayer>(slot, ReleaseLayer);
}

bool nanopb_decode_repeated_unver_block_unit_message(const void* buffer, int length, void* record) {
    return DecodeEntry<_pb_vevedu_unverdata_BlockUnitMessage>(
        buffer, length, record, pb_vevedu_unverdata_BlockUnitMessage_fields, InstallUnit);
}

void nanopb_release_repeated_unver_block_unit_message(void* record) {
    if (!record) return;
    nanopb_release_repeated_unver_geolayer_message(&static_cast<_pb_vevedu_unverdata_BlockUnitMessage*>(record)->geo_layer);
}

}  // namespace _tavmo_vi
