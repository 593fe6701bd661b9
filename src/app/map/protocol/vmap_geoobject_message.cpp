#include "app/map/protocol/vmap_geoobject_message.h"

namespace _tavmo_vi {

using namespace nanopb_glue;

namespace {

typedef bool (*DecodeFn)(pb_istream_t*, const pb_field_t*, void**);

const DecodeFn kText = nanopb_decode_map_string;
const DecodeFn kBytes = nanopb_decode_map_bytes;
const DecodeFn kPoints = nanopb_decode_repeated_vmap_mid_points;

// --- Element records ---------------------------------------------------------

void InstallScene(_pb_vevedu_vectordata_SceneMessage& scene) { SetDecode(scene.label.text, kText); }
void ReleaseScene(_pb_vevedu_vectordata_SceneMessage& scene) { nanopb_release_map_string(&scene.label.text); }

void InstallPoiLabel(_pb_vevedu_vectordata_PoiLabelMessage& label) { SetDecode(label.text, kText); }
void ReleasePoiLabel(_pb_vevedu_vectordata_PoiLabelMessage& label) { nanopb_release_map_string(&label.text); }

void InstallView(_pb_vevedu_vectordata_View& view) {
    SetDecode(view.name, kText);
    SetDecode(view.text, kText);
    SetDecode(view.image, kText);
    SetDecode(view.action, kText);
}
void ReleaseView(_pb_vevedu_vectordata_View& view) {
    nanopb_release_map_string(&view.name);
    nanopb_release_map_string(&view.text);
    nanopb_release_map_string(&view.image);
    nanopb_release_map_string(&view.action);
}

void InstallRoadLabPos(_pb_vevedu_vectordata_RoadLabPosMessage& pos) {
    SetDecode(pos.scene, nanopb_decode_repeated_vmap_scene_attr);
}
void ReleaseRoadLabPos(_pb_vevedu_vectordata_RoadLabPosMessage& pos) {
    nanopb_release_repeated_vmap_scene_attr(&pos.scene);
}

void InstallTexture(_pb_vevedu_vectordata_TextureMessage& texture) { SetDecode(texture.data, kBytes); }
void ReleaseTexture(_pb_vevedu_vectordata_TextureMessage& texture) { nanopb_release_map_bytes(&texture.data); }

// --- Members -----------------------------------------------------------------

void InstallPoi(_pb_vevedu_vectordata_PoiMessage& poi, bool ugc) {
    SetDecode(poi.name, kText);
    SetDecode(poi.scene, nanopb_decode_repeated_vmap_scene_attr);
    SetDecode(poi.label, nanopb_decode_repeated_vmap_poilabel_attr);
    if (ugc) {
        SetDecode(poi.text14, kText);
    } else {
        SetDecode(poi.feed_info.id, kText);
        SetDecode(poi.feed_info.layout, kText);
        SetDecode(poi.feed_info.view, nanopb_decode_repeated_vmap_poi_layout_attr);
    }
}

void ReleasePoi(_pb_vevedu_vectordata_PoiMessage& poi, bool ugc) {
    nanopb_release_map_string(&poi.name);
    nanopb_release_repeated_vmap_scene_attr(&poi.scene);
    nanopb_release_repeated_vmap_poilabel_attr(&poi.label);
    if (ugc) {
        nanopb_release_map_string(&poi.text14);
    } else {
        nanopb_release_map_string(&poi.feed_info.id);
        nanopb_release_map_string(&poi.feed_info.layout);
        nanopb_release_repeated_vmap_poi_layout_attr(&poi.feed_info.view);
    }
}

void InstallRoadLine(_pb_vevedu_vectordata_RoadLineMessage& line) {
    SetDecode(line.points, kPoints);
    SetDecode(line.heights, kPoints);
    SetDecode(line.index_bytes, kBytes);
    SetDecode(line.point_data, kBytes);
    SetDecode(line.scene, nanopb_decode_repeated_vmap_scene_attr);
}

void ReleaseRoadLine(_pb_vevedu_vectordata_RoadLineMessage& line) {
    nanopb_release_repeated_vmap_mid_points(&line.points);
    nanopb_release_repeated_vmap_mid_points(&line.heights);
    nanopb_release_map_bytes(&line.index_bytes);
    nanopb_release_map_bytes(&line.point_data);
    nanopb_release_repeated_vmap_scene_attr(&line.scene);
}

}  // namespace

// --- List decoders and releases ----------------------------------------------

// A member carries one or two scenes: the first block holds two.
bool nanopb_decode_repeated_vmap_scene_attr(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_pb_vevedu_vectordata_SceneMessage>(
        stream, arg, pb_vevedu_vectordata_SceneMessage_fields, true, InstallScene, ReleaseScene, true, 2);
}

bool nanopb_decode_repeated_vmap_poilabel_attr(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_pb_vevedu_vectordata_PoiLabelMessage>(
        stream, arg, pb_vevedu_vectordata_PoiLabelMessage_fields, true, InstallPoiLabel, ReleasePoiLabel, true);
}

bool nanopb_decode_repeated_vmap_poi_layout_attr(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_pb_vevedu_vectordata_View>(stream, arg, pb_vevedu_vectordata_View_fields, true,
                                                           InstallView, ReleaseView, true);
}

bool nanopb_decode_repeated_vmap_road_index_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_pb_vevedu_vectordata_RoadIndexMessage>(
        stream, arg, pb_vevedu_vectordata_RoadIndexMessage_fields, true, nullptr, nullptr, true);
}

bool nanopb_decode_repeated_vmap_road_lab_pos_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_pb_vevedu_vectordata_RoadLabPosMessage>(
        stream, arg, pb_vevedu_vectordata_RoadLabPosMessage_fields, false, InstallRoadLabPos, ReleaseRoadLabPos,
        true);
}

bool nanopb_decode_repeated_vmap_mesh(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_pb_vevedu_vectordata_SubmeshMessage>(
        stream, arg, pb_vevedu_vectordata_SubmeshMessage_fields, true, nullptr, nullptr, true);
}

bool nanopb_decode_repeated_vmap_texture_message(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<_pb_vevedu_vectordata_TextureMessage>(
        stream, arg, pb_vevedu_vectordata_TextureMessage_fields, true, InstallTexture, ReleaseTexture, true);
}

void nanopb_release_repeated_vmap_scene_attr(pb_callback_s* slot) {
    ReleaseRecordList<_pb_vevedu_vectordata_SceneMessage>(slot, ReleaseScene);
}

void nanopb_release_repeated_vmap_poilabel_attr(pb_callback_s* slot) {
    ReleaseRecordList<_pb_vevedu_vectordata_PoiLabelMessage>(slot, ReleasePoiLabel);
}

void nanopb_release_repeated_vmap_poi_layout_attr(pb_callback_s* slot) {
    ReleaseRecordList<_pb_vevedu_vectordata_View>(slot, ReleaseView);
}

void nanopb_release_repeated_vmap_road_index_message(pb_callback_s* slot) {
    ReleaseSlotList<CVPbRoadIndexArray>(slot);
}

void nanopb_release_repeated_vmap_road_lab_pos_message(pb_callback_s* slot) {
    ReleaseRecordList<_pb_vevedu_vectordata_RoadLabPosMessage>(slot, ReleaseRoadLabPos);
}

void nanopb_release_repeated_vmap_submesh_message(pb_callback_s* slot) { ReleaseSlotList<CVPbSubmeshArray>(slot); }

void nanopb_release_repeated_vmap_texture_data(pb_callback_s* slot) {
    ReleaseRecordList<_pb_vevedu_vectordata_TextureMessage>(slot, ReleaseTexture);
}

// --- Geo object ----------------------------------------------------------------

namespace {

typedef _pb_vevedu_vectordata_GeoObjectMessage GeoObject;

// A member's descriptor and size, by tag (null descriptor: not a member).
struct MemberKind {
    const pb_msgdesc_t* fields;
    size_t size;
};

constexpr uint32_t kMemberTags = 22;

const MemberKind* KindOf(uint32_t tag) {
    static const MemberKind kKinds[kMemberTags] = {
        {nullptr, 0},
        {&pb_vevedu_vectordata_GridImageMessage_msg, sizeof(pb_vevedu_vectordata_GridImageMessage)},
        {&pb_vevedu_vectordata_SurfaceMessage_msg, sizeof(pb_vevedu_vectordata_SurfaceMessage)},
        {&pb_vevedu_vectordata_Surface3DMessage_msg, sizeof(pb_vevedu_vectordata_Surface3DMessage)},
        {&pb_vevedu_vectordata_RoadLineMessage_msg, sizeof(pb_vevedu_vectordata_RoadLineMessage)},
        {&pb_vevedu_vectordata_PoiMessage_msg, sizeof(pb_vevedu_vectordata_PoiMessage)},
        {&pb_vevedu_vectordata_RoadLabMessage_msg, sizeof(pb_vevedu_vectordata_RoadLabMessage)},
        {nullptr, 0},
        {nullptr, 0},
        {nullptr, 0},
        {&pb_vevedu_vectordata_GuideLineMessage_msg, sizeof(pb_vevedu_vectordata_GuideLineMessage)},
        {&pb_vevedu_vectordata_RoadArrowMessage_msg, sizeof(pb_vevedu_vectordata_RoadArrowMessage)},
        {&pb_vevedu_vectordata_RoadLineMessage_msg, sizeof(pb_vevedu_vectordata_RoadLineMessage)},
        {&pb_vevedu_vectordata_RoadGradientMessage_msg, sizeof(pb_vevedu_vectordata_RoadGradientMessage)},
        {&pb_vevedu_vectordata_BridgePier_msg, sizeof(pb_vevedu_vectordata_BridgePier)},
        {&pb_vevedu_vectordata_Building3DMessage_msg, sizeof(pb_vevedu_vectordata_Building3DMessage)},
        {&pb_vevedu_vectordata_TunnelMessage_msg, sizeof(pb_vevedu_vectordata_TunnelMessage)},
        {&pb_vevedu_vectordata_BillboardMessage_msg, sizeof(pb_vevedu_vectordata_BillboardMessage)},
        {&pb_vevedu_vectordata_RouteAnimationMessage_msg, sizeof(pb_vevedu_vectordata_RouteAnimationMessage)},
        {&pb_vevedu_vectordata_TextureLayerMessage_msg, sizeof(pb_vevedu_vectordata_TextureLayerMessage)},
        {&pb_vevedu_vectordata_IsolationLineMessage_msg, sizeof(pb_vevedu_vectordata_IsolationLineMessage)},
        {&pb_vevedu_vectordata_PoiMessage_msg, sizeof(pb_vevedu_vectordata_PoiMessage)},
    };
    return tag < kMemberTags && kKinds[tag].fields ? &kKinds[tag] : nullptr;
}

static_assert(pb_vevedu_vectordata_GeoObjectMessage_ugc_poi_tag == kMemberTags - 1, "member tags end at 21");
static_assert(offsetof(GeoObject, road_line) == kGeoObjectHeaderBytes &&
                  offsetof(GeoObject, poi) == kGeoObjectHeaderBytes &&
                  offsetof(GeoObject, ugc_poi) == kGeoObjectHeaderBytes,
              "the members share the union after the header");

void* MemberData(GeoObject& o) { return reinterpret_cast<char*>(&o) + kGeoObjectHeaderBytes; }

void InstallMember(GeoObject& o, uint32_t tag) {
    switch (tag) {
        case 1:
            SetDecode(o.image.image, kBytes);
            break;
        case 2:
            SetDecode(o.surface.points, kPoints);
            SetDecode(o.surface.heights, kPoints);
            SetDecode(o.surface.index_bytes, kBytes);
            SetDecode(o.surface.point_data, kBytes);
            SetDecode(o.surface.scene, nanopb_decode_repeated_vmap_scene_attr);
            break;
        case 3:
            SetDecode(o.surface3d.points, kPoints);
            SetDecode(o.surface3d.index_bytes, kBytes);
            SetDecode(o.surface3d.point_data, kBytes);
            SetDecode(o.surface3d.scene, nanopb_decode_repeated_vmap_scene_attr);
            break;
        case 4:
            InstallRoadLine(o.road_line);
            break;
        case 5:
            InstallPoi(o.poi, false);
            break;
        case 6:
            SetDecode(o.road_label.name, kText);
            SetDecode(o.road_label.road_index, nanopb_decode_repeated_vmap_road_index_message);
            SetDecode(o.road_label.position, nanopb_decode_repeated_vmap_road_lab_pos_message);
            break;
        case 11:
            SetDecode(o.road_arrow.road_index, nanopb_decode_repeated_vmap_road_index_message);
            break;
        case 12:
            InstallRoadLine(o.single_texture_line);
            break;
        case 13:
            SetDecode(o.road_gradient.points, kPoints);
            SetDecode(o.road_gradient.gradient, kPoints);
            SetDecode(o.road_gradient.values, kPoints);
            SetDecode(o.road_gradient.heights, kPoints);
            break;
        case 15:
            SetDecode(o.building3d.vertex_values, kPoints);
            SetDecode(o.building3d.vertices, kPoints);
            SetDecode(o.building3d.values7, kPoints);
            SetDecode(o.building3d.submesh, nanopb_decode_repeated_vmap_mesh);
            SetDecode(o.building3d.texture, nanopb_decode_repeated_vmap_texture_message);
            break;
        case 16:
            SetDecode(o.tunnel.points, kPoints);
            SetDecode(o.tunnel.heights, kPoints);
            SetDecode(o.tunnel.values, kPoints);
            SetDecode(o.tunnel.index_bytes, kBytes);
            SetDecode(o.tunnel.point_data, kBytes);
            break;
        case 17:
            SetDecode(o.billboard.scene, nanopb_decode_repeated_vmap_scene_attr);
            break;
        case 18:
            SetDecode(o.route_animation.points, kPoints);
            SetDecode(o.route_animation.scene, nanopb_decode_repeated_vmap_scene_attr);
            break;
        case 19:
            SetDecode(o.texture_layer.data, kBytes);
            SetDecode(o.texture_layer.scene, nanopb_decode_repeated_vmap_scene_attr);
            break;
        case 20:
            SetDecode(o.isolation_line.heights, kPoints);
            SetDecode(o.isolation_line.index_bytes, kBytes);
            SetDecode(o.isolation_line.point_data, kBytes);
            break;
        case 21:
            InstallPoi(o.ugc_poi, true);
            break;
        default:  // guide_line(10), bridge_pier(14): no slots
            break;
    }
}

void ReleaseMember(GeoObject& o) {
    switch (o.which_member) {
        case 1:
            nanopb_release_map_bytes(&o.image.image);
            break;
        case 2:
            nanopb_release_repeated_vmap_mid_points(&o.surface.points);
            nanopb_release_repeated_vmap_mid_points(&o.surface.heights);
            nanopb_release_map_bytes(&o.surface.index_bytes);
            nanopb_release_map_bytes(&o.surface.point_data);
            nanopb_release_repeated_vmap_scene_attr(&o.surface.scene);
            break;
        case 3:
            nanopb_release_repeated_vmap_mid_points(&o.surface3d.points);
            nanopb_release_map_bytes(&o.surface3d.index_bytes);
            nanopb_release_map_bytes(&o.surface3d.point_data);
            nanopb_release_repeated_vmap_scene_attr(&o.surface3d.scene);
            break;
        case 4:
            ReleaseRoadLine(o.road_line);
            break;
        case 5:
            ReleasePoi(o.poi, false);
            break;
        case 6:
            nanopb_release_map_string(&o.road_label.name);
            nanopb_release_repeated_vmap_road_index_message(&o.road_label.road_index);
            nanopb_release_repeated_vmap_road_lab_pos_message(&o.road_label.position);
            break;
        case 11:
            nanopb_release_repeated_vmap_road_index_message(&o.road_arrow.road_index);
            break;
        case 12:
            ReleaseRoadLine(o.single_texture_line);
            break;
        case 13:
            nanopb_release_repeated_vmap_mid_points(&o.road_gradient.points);
            nanopb_release_repeated_vmap_mid_points(&o.road_gradient.gradient);
            nanopb_release_repeated_vmap_mid_points(&o.road_gradient.values);
            nanopb_release_repeated_vmap_mid_points(&o.road_gradient.heights);
            break;
        case 15:
            nanopb_release_repeated_vmap_mid_points(&o.building3d.vertex_values);
            nanopb_release_repeated_vmap_mid_points(&o.building3d.vertices);
            nanopb_release_repeated_vmap_mid_points(&o.building3d.values7);
            nanopb_release_repeated_vmap_submesh_message(&o.building3d.submesh);
            nanopb_release_repeated_vmap_texture_data(&o.building3d.texture);
            break;
        case 16:
            nanopb_release_repeated_vmap_mid_points(&o.tunnel.points);
            nanopb_release_repeated_vmap_mid_points(&o.tunnel.heights);
            nanopb_release_repeated_vmap_mid_points(&o.tunnel.values);
            nanopb_release_map_bytes(&o.tunnel.index_bytes);
            nanopb_release_map_bytes(&o.tunnel.point_data);
            break;
        case 17:
            nanopb_release_repeated_vmap_scene_attr(&o.billboard.scene);
            break;
        case 18:
            nanopb_release_repeated_vmap_mid_points(&o.route_animation.points);
            nanopb_release_repeated_vmap_scene_attr(&o.route_animation.scene);
            break;
        case 19:
            nanopb_release_map_bytes(&o.texture_layer.data);
            nanopb_release_repeated_vmap_scene_attr(&o.texture_layer.scene);
            break;
        case 20:
            nanopb_release_repeated_vmap_mid_points(&o.isolation_line.heights);
            nanopb_release_map_bytes(&o.isolation_line.index_bytes);
            nanopb_release_map_bytes(&o.isolation_line.point_data);
            break;
        case 21:
            ReleasePoi(o.ugc_poi, true);
            break;
        default:
            break;
    }
}

// A header value (uint32 varint), as nanopb reads it.
bool DecodeHeaderValue(pb_istream_t* stream, pb_wire_type_t type, bool& has, uint32_t& value) {
    if (type != PB_WT_VARINT) PB_RETURN_ERROR(stream, "wrong wire type");
    uint64_t v = 0;
    if (!ReadVarint(stream, &v)) return false;
    has = true;
    value = static_cast<uint32_t>(v);
    if (v != value) PB_RETURN_ERROR(stream, "integer too large");
    return true;
}

// One member occurrence: a new kind releases the member held so far and
// starts a cleared one; the same kind again merges into it.
bool DecodeMember(pb_istream_t* stream, pb_wire_type_t type, uint32_t tag, const MemberKind& kind, GeoObject& o) {
    if (type != PB_WT_STRING) PB_RETURN_ERROR(stream, "wrong wire type");
    if (o.which_member != tag) {
        ReleaseMember(o);
        memset(MemberData(o), 0, kind.size);
        o.which_member = static_cast<pb_size_t>(tag);
        InstallMember(o, tag);
    }
    pb_istream_t sub;
    if (!OpenSubstream(stream, &sub)) return false;
    const bool ok = DecodeNoInit(&sub, kind.fields, MemberData(o));
    if (!CloseSubstream(stream, &sub)) return false;
    return ok;
}

bool DecodeObjectFields(pb_istream_t* stream, GeoObject& o) {
    pb_wire_type_t type;
    uint32_t tag = 0;
    bool ok = true;
    while (NextField(stream, &type, &tag, &ok)) {
        bool fieldOk;
        switch (tag) {
            case pb_vevedu_vectordata_GeoObjectMessage_object_id_tag:
                fieldOk = DecodeHeaderValue(stream, type, o.has_object_id, o.object_id);
                break;
            case pb_vevedu_vectordata_GeoObjectMessage_valid_start_tag:
                fieldOk = DecodeHeaderValue(stream, type, o.has_valid_start, o.valid_start);
                break;
            case pb_vevedu_vectordata_GeoObjectMessage_valid_end_tag:
                fieldOk = DecodeHeaderValue(stream, type, o.has_valid_end, o.valid_end);
                break;
            default:
                if (const MemberKind* kind = KindOf(tag)) {
                    fieldOk = DecodeMember(stream, type, tag, *kind, o);
                } else {
                    fieldOk = pb_skip_field(stream, type);
                }
                break;
        }
        if (!fieldOk) return false;
    }
    return ok;
}

}  // namespace

bool nanopb_decode_vmap_geoobject(pb_istream_t* stream, _pb_vevedu_vectordata_GeoObjectMessage& o) {
    if (!stream) return false;
    if (DecodeObjectFields(stream, o)) return true;
    ReleaseMember(o);
    return false;
}

void nanopb_release_vmap_geoobject_member(_pb_vevedu_vectordata_GeoObjectMessage& o) { ReleaseMember(o); }

size_t nanopb_vmap_geoobject_bytes(const _pb_vevedu_vectordata_GeoObjectMessage& o) {
    const MemberKind* kind = KindOf(o.which_member);
    const size_t bytes = kGeoObjectHeaderBytes + (kind ? kind->size : 0);
    return (bytes + 7) & ~size_t(7);
}

}  // namespace _tavmo_vi
