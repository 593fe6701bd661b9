#include "app/map/protocol/dynamic_result_message.h"

namespace _tavmo_vi {

using namespace nanopb_glue;

namespace {

void InstallStyleId(_StyleIdMessage& s) { SetDecode(s.style_id, nanopb_decode_repeated_styleid); }
void ReleaseStyleId(_StyleIdMessage& s) { nanopb_release_repeated_styleid(&s.style_id); }

void InstallScene(_SceneMessage& s) {
    SetDecode(s.text3, nanopb_decode_map_bytes);
    SetDecode(s.text5, nanopb_decode_map_bytes);
}
void ReleaseScene(_SceneMessage& s) {
    nanopb_release_map_bytes(&s.text3);
    nanopb_release_map_bytes(&s.text5);
}

void InstallInnerDetail(_InnerDetail& d) { SetDecode(d.text, nanopb_decode_map_bytes); }
void ReleaseInnerDetail(_InnerDetail& d) { nanopb_release_map_bytes(&d.text); }

void InstallGeo(_GeoMessage& g) {
    _PoiMessage& poi = g.poi;
    SetDecode(poi.text, nanopb_decode_map_bytes);
    SetDecode(poi.data9, nanopb_decode_map_bytes);
    SetDecode(poi.name, nanopb_decode_map_string);
    SetDecode(poi.style, nanopb_decode_repeated_styleid_message);
    SetDecode(poi.scene, nanopb_decode_repeated_attr_scene);
    SetDecode(poi.detail.text, nanopb_decode_map_bytes);
    SetDecode(poi.detail.inner, nanopb_decode_repeated_inner_detail);
    SetDecode(g.surface.points, nanopb_decode_repeated_point_message);
    SetDecode(g.surface.style, nanopb_decode_repeated_styleid_message);
    SetDecode(g.surface3d.points, nanopb_decode_repeated_point_message);
    SetDecode(g.surface3d.style, nanopb_decode_repeated_styleid_message);
    SetDecode(g.line.points, nanopb_decode_repeated_point_message);
    SetDecode(g.line.style, nanopb_decode_repeated_styleid_message);
}

void ReleaseGeo(_GeoMessage& g) {
    _PoiMessage& poi = g.poi;
    nanopb_release_map_bytes(&poi.text);
    nanopb_release_repeated_styleid_message(&poi.style);
    nanopb_release_map_bytes(&poi.detail.text);
    nanopb_release_repeated_inner_detail(&poi.detail.inner);
    nanopb_release_map_bytes(&poi.data9);
    nanopb_release_repeated_attr_scene(&poi.scene);
    nanopb_release_map_string(&poi.name);
    nanopb_release_repeated_point_message(&g.surface.points);
    nanopb_release_repeated_styleid_message(&g.surface.style);
    nanopb_release_repeated_point_message(&g.surface3d.points);
    nanopb_release_repeated_styleid_message(&g.surface3d.style);
    nanopb_release_repeated_point_message(&g.line.points);
    nanopb_release_repeated_styleid_message(&g.line.style);
}

void InstallGeoLayer(_GeoLayerMessage& l) { SetDecode(l.geo, nanopb_decode_repeated_geo_message); }
void ReleaseGeoLayer(_GeoLayerMessage& l) { nanopb_release_repeated_geo_message(&l.geo); }

void InstallBlockUnit(_BlockUnitMessage& u) { SetDecode(u.geo_layer, nanopb_decode_repeated_geo_layer_message); }
void ReleaseBlockUnit(_BlockUnitMessage& u) { nanopb_release_repeated_geo_layer_message(&u.geo_layer); }

void InstallBlockMap(_BlockMapMessage& m) {
    SetDecode(m.name, nanopb_decode_map_string);
    SetDecode(m.block_unit, nanopb_decode_repeated_block_unit_message);
}
void ReleaseBlockMap(_BlockMapMessage& m) {
    nanopb_release_map_string(&m.name);
    nanopb_release_repeated_block_unit_message(&m.block_unit);
}

void InstallCollectsty(_CollectstyMessage& c) { SetDecode(c.data7, nanopb_decode_map_bytes); }
void ReleaseCollectsty(_CollectstyMessage& c) { nanopb_release_map_bytes(&c.data7); }

void InstallResult(_DynamicResultMessage& r) {
    SetDecode(r.block_map, nanopb_decode_repeated_block_map_message);
    SetDecode(r.block_unit, nanopb_decode_repeated_block_unit_message);
    SetDecode(r.collect_style, nanopb_decode_repeated_dynamic_result_collectsty_message);
}

}  // namespace

bool nanopb_decode_repeated_block_map_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_BlockMapMessage>(stream, arg, BlockMapMessage_fields, true, InstallBlockMap,
                                                 ReleaseBlockMap);
}
void nanopb_release_repeated_block_map_message(pb_callback_s* slot) {
    ReleaseRecordList<_BlockMapMessage>(slot, ReleaseBlockMap);
}

bool nanopb_decode_repeated_block_unit_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_BlockUnitMessage>(stream, arg, BlockUnitMessage_fields, true, InstallBlockUnit,
                                                  ReleaseBlockUnit);
}
void nanopb_release_repeated_block_unit_message(pb_callback_s* slot) {
    ReleaseRecordList<_BlockUnitMessage>(slot, ReleaseBlockUnit);
}

bool nanopb_decode_repeated_geo_layer_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_GeoLayerMessage>(stream, arg, GeoLayerMessage_fields, true, InstallGeoLayer,
                                                 ReleaseGeoLayer);
}
void nanopb_release_repeated_geo_layer_message(pb_callback_s* slot) {
    ReleaseRecordList<_GeoLayerMessage>(slot, ReleaseGeoLayer);
}

bool nanopb_decode_repeated_geo_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_GeoMessage>(stream, arg, GeoMessage_fields, true, InstallGeo, ReleaseGeo);
}
void nanopb_release_repeated_geo_message(pb_callback_s* slot) { ReleaseRecordList<_GeoMessage>(slot, ReleaseGeo); }

void nanopb_install_geo_message(_GeoMessage* record) {
    if (record) InstallGeo(*record);
}

void nanopb_release_geo_message(_GeoMessage* record) {
    if (!record) return;
    ReleaseGeo(*record);
    memset(record, 0, sizeof(*record));
}

bool nanopb_decode_repeated_styleid_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_StyleIdMessage>(stream, arg, StyleIdMessage_fields, true, InstallStyleId,
                                                ReleaseStyleId, true);
}
void nanopb_release_repeated_styleid_message(pb_callback_s* slot) {
    ReleaseRecordList<_StyleIdMessage>(slot, ReleaseStyleId);
}

bool nanopb_decode_repeated_attr_scene(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_SceneMessage>(stream, arg, SceneMessage_fields, true, InstallScene, ReleaseScene,
                                           true);
}
void nanopb_release_repeated_attr_scene(pb_callback_s* slot) { ReleaseRecordList<_SceneMessage>(slot, ReleaseScene); }

bool nanopb_decode_repeated_inner_detail(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_InnerDetail>(stream, arg, InnerDetail_fields, true, InstallInnerDetail,
                                             ReleaseInnerDetail, true);
}
void nanopb_release_repeated_inner_detail(pb_callback_s* slot) {
    ReleaseRecordList<_InnerDetail>(slot, ReleaseInnerDetail);
}

bool nanopb_decode_repeated_dynamic_result_collectsty_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_CollectstyMessage>(stream, arg, CollectstyMessage_fields, true, InstallCollectsty,
                                                   ReleaseCollectsty);
}
void nanopb_release_dynamic_result_collectsty_message(pb_callback_s* slot) {
    ReleaseRecordList<_CollectstyMessage>(slot, ReleaseCollectsty);
}

bool nanopb_decode_dynamic_result_message(const void* buffer, int length, void* record) {
    return DecodeEntry<_DynamicResultMessage>(buffer, length, record, DynamicResultMessage_fields, InstallResult);
}

void nanopb_release_dynamic_result_message(void* record) {
    if (!record) return;
    auto* r = static_cast<_DynamicResultMessage*>(record);
    nanopb_release_repeated_block_map_message(&r->block_map);
    nanopb_release_repeated_block_unit_message(&r->block_unit);
    nanopb_release_dynamic_result_collectsty_message(&r->collect_style);
    memset(r, 0, sizeof(*r));
}

}  // namespace _tavmo_vi
