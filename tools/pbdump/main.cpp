// pbdump: prints a vector map message file as JSON, for debugging data.
//
//   pbdump [--no-indoor] [--names NAMES.bin] TILE.bin   a block unit (tile)
//   pbdump --names-only NAMES.bin                       a name set
//   pbdump --header HEADER.bin                          a package header
//   pbdump --rephead HEAD.bin                           a reply head
//   pbdump --type=MESSAGE FILE.bin                      any message of the
//                                                       type table (--type=list)
//
// Exit status: 0 on success, 1 when the file cannot be read or decoded,
// 2 on a usage error. Decoded records are always released.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/vmap_data_message.h"
#include "app/map/protocol/vmap_geoobject_message.h"
#include "wire_types.h"

using namespace _tavmo_vi;

namespace {

using pbdump::Json;

const CVPbSlotArray* g_names = nullptr;

void NameFromSet(Json& j, bool has, unsigned index) {
    if (!has || !g_names || index >= static_cast<unsigned>(g_names->GetSize())) return;
    j.Text("name_from_set", g_names->GetAt(static_cast<int>(index)));
}

void Scenes(Json& j, const pb_callback_s& slot, const char* key = "scenes") {
    auto* list = static_cast<const CVPbSceneArray*>(slot.arg);
    if (!list) return;
    j.BeginArray(key);
    for (const auto& s : *list) {
        j.BeginObject();
        j.OptI("scene_type", s.has_scene_type, s.scene_type);
        j.OptU("view_mask", s.has_view_mask, s.view_mask);
        j.OptU("rank", s.has_rank, s.rank);
        j.OptU("text_pos", s.has_text_pos, s.text_pos);
        j.OptU("style_id", s.has_style_id, s.style_id);
        if (s.has_label) j.Text("label_text", s.label.text);
        j.EndObject();
    }
    j.EndArray();
}

void RoadIndexes(Json& j, const pb_callback_s& slot) {
    auto* list = static_cast<const CVPbRoadIndexArray*>(slot.arg);
    if (!list) return;
    j.BeginArray("road_index");
    for (const auto& r : *list) {
        j.BeginObject();
        j.Unsigned("set", r.set_index);
        j.Unsigned("object", r.object_index);
        j.EndObject();
    }
    j.EndArray();
}

void Indexed(Json& j, const pb_callback_s& index, const pb_callback_s& data) {
    j.Hex("index_bytes", index);
    j.Hex("point_data", data);
}

void Poi(Json& j, const char* kind, const _pb_vevedu_vectordata_PoiMessage& p) {
    j.String("kind", kind);
    j.Unsigned("x", p.x);
    j.Unsigned("y", p.y);
    j.Unsigned("style_id", p.style_id);
    j.OptU("uid", p.has_uid, p.uid);
    j.OptU("rank", p.has_rank, p.rank);
    j.OptU("text_pos", p.has_text_pos, p.text_pos);
    j.Text("name", p.name);
    j.OptU("name_index", p.has_name_index, p.name_index);
    NameFromSet(j, p.has_name_index && !(p.name.arg && *static_cast<const char*>(p.name.arg)), p.name_index);
    j.Text("text14", p.text14);
    Scenes(j, p.scene);
    if (auto* labels = static_cast<const CVPbPoiLabelArray*>(p.label.arg)) {
        j.BeginArray("labels");
        for (const auto& l : *labels) {
            j.BeginObject();
            j.OptI("scene_type", l.has_scene_type, l.scene_type);
            j.OptU("style_id", l.has_style_id, l.style_id);
            j.Text("text", l.text);
            j.EndObject();
        }
        j.EndArray();
    }
    if (p.has_feed_info) {
        j.BeginObject("feed_info");
        j.Text("id", p.feed_info.id);
        j.Text("layout", p.feed_info.layout);
        if (auto* views = static_cast<const CVPbViewArray*>(p.feed_info.view.arg)) {
            j.BeginArray("views");
            for (const auto& v : *views) {
                j.BeginObject();
                j.Text("name", v.name);
                j.Text("text", v.text);
                j.Text("image", v.image);
                j.Text("action", v.action);
                j.OptU("visibility", v.has_visibility, v.visibility);
                j.OptU("intercept_click", v.has_intercept_click, v.intercept_click);
                j.EndObject();
            }
            j.EndArray();
        }
        j.EndObject();
    }
}

void RoadLine(Json& j, const char* kind, const _pb_vevedu_vectordata_RoadLineMessage& r) {
    j.String("kind", kind);
    j.Unsigned("style_id", r.style_id);
    j.Points("points", r.points);
    j.Points("heights", r.heights);
    j.OptU("value4", r.has_value4, r.value4);
    Indexed(j, r.index_bytes, r.point_data);
    Scenes(j, r.scene);
}

void GeoObject(Json& j, const _pb_vevedu_vectordata_GeoObjectMessage& o) {
    j.BeginObject();
    if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_image_tag) {
        j.String("kind", "image");
        j.Hex("image", o.image.image);
    } else if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_surface_tag) {
        const auto& s = o.surface;
        j.String("kind", "surface");
        j.Unsigned("style_id", s.style_id);
        j.Points("points", s.points);
        j.Points("heights", s.heights);
        Indexed(j, s.index_bytes, s.point_data);
        Scenes(j, s.scene);
    } else if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_surface3d_tag) {
        const auto& s = o.surface3d;
        j.String("kind", "surface3d");
        j.Unsigned("style_id", s.style_id);
        j.Unsigned("height", s.height);
        j.Points("points", s.points);
        Indexed(j, s.index_bytes, s.point_data);
        Scenes(j, s.scene);
    } else if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_road_line_tag) {
        RoadLine(j, "road_line", o.road_line);
    } else if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_poi_tag) {
        Poi(j, "poi", o.poi);
    } else if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_road_label_tag) {
        const auto& r = o.road_label;
        j.String("kind", "road_label");
        j.Unsigned("style", r.style);
        j.Text("name", r.name);
        j.OptU("name_index", r.has_name_index, r.name_index);
        NameFromSet(j, r.has_name_index && !r.name.arg, r.name_index);
        RoadIndexes(j, r.road_index);
        j.OptU("road_layer", r.has_road_layer, r.road_layer);
        j.OptU("position_mode", r.has_position_mode, r.position_mode);
        if (auto* list = static_cast<const CVPbRoadLabPosArray*>(r.position.arg)) {
            j.BeginArray("positions");
            for (const auto& p : *list) {
                j.BeginObject();
                j.OptU("value1", p.has_value1, p.value1);
                j.OptU("value2", p.has_value2, p.value2);
                j.OptU("value3", p.has_value3, p.value3);
                Scenes(j, p.scene);
                j.EndObject();
            }
            j.EndArray();
        }
    } else if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_guide_line_tag) {
        const auto& g = o.guide_line;
        j.String("kind", "guide_line");
        j.Unsigned("x", g.point.x);
        j.Unsigned("y", g.point.y);
        j.Unsigned("value2", g.value2);
        j.OptU("level_mask", g.has_level_mask, g.level_mask);
        j.OptU("angle", g.has_angle, g.angle);
    } else if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_road_arrow_tag) {
        j.String("kind", "road_arrow");
        RoadIndexes(j, o.road_arrow.road_index);
        j.Unsigned("road_layer", o.road_arrow.road_layer);
    } else if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_single_texture_line_tag) {
        RoadLine(j, "single_texture_line", o.single_texture_line);
    } else if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_road_gradient_tag) {
        const auto& g = o.road_gradient;
        j.String("kind", "road_gradient");
        j.Unsigned("style_id", g.style_id);
        j.Points("points", g.points);
        j.Points("gradient", g.gradient);
        j.Points("values", g.values);
        j.Points("heights", g.heights);
    } else if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_bridge_pier_tag) {
        const auto& b = o.bridge_pier;
        j.String("kind", "bridge_pier");
        j.Unsigned("style_id", b.style_id);
        j.Unsigned("value1", b.value1);
        j.Unsigned("value2", b.value2);
        j.Unsigned("value3", b.value3);
        j.Unsigned("value4", b.value4);
    } else if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_building3d_tag) {
        const auto& b = o.building3d;
        j.String("kind", "building3d");
        j.Unsigned("style_id", b.style_id);
        j.OptU("uid", b.has_uid, b.uid);
        j.Points("vertex_values", b.vertex_values);
        j.Points("vertices", b.vertices);
        j.Points("values7", b.values7);
        if (auto* meshes = static_cast<const CVPbSubmeshArray*>(b.submesh.arg)) {
            j.BeginArray("submeshes");
            for (const auto& m : *meshes) {
                j.BeginObject();
                j.Unsigned("value1", m.value1);
                j.Unsigned("value2", m.value2);
                j.Unsigned("value3", m.value3);
                j.EndObject();
            }
            j.EndArray();
        }
        if (auto* textures = static_cast<const CVPbTextureArray*>(b.texture.arg)) {
            j.BeginArray("textures");
            for (const auto& t : *textures) {
                j.BeginObject();
                j.Unsigned("value1", t.value1);
                j.Unsigned("value2", t.value2);
                j.Unsigned("data_length", t.data_length);
                j.Hex("data", t.data);
                j.EndObject();
            }
            j.EndArray();
        }
    } else if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_tunnel_tag) {
        const auto& t = o.tunnel;
        j.String("kind", "tunnel");
        j.Unsigned("style_id", t.style_id);
        j.Points("points", t.points);
        j.Points("heights", t.heights);
        j.Points("values", t.values);
        Indexed(j, t.index_bytes, t.point_data);
        j.OptU("value7", t.has_value7, t.value7);
        j.OptU("value8", t.has_value8, t.value8);
        j.OptU("size1", t.has_size1, t.size1);
        j.OptU("size2", t.has_size2, t.size2);
    } else if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_billboard_tag) {
        const auto& b = o.billboard;
        j.String("kind", "billboard");
        j.Unsigned("style_id", b.style_id);
        j.Unsigned("value1", b.value1);
        j.Unsigned("value2", b.value2);
        j.Unsigned("value4", b.value4);
        j.Unsigned("value5", b.value5);
        j.Unsigned("value7", b.value7);
        Scenes(j, b.scene);
    } else if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_route_animation_tag) {
        const auto& r = o.route_animation;
        j.String("kind", "route_animation");
        j.Unsigned("x", r.x);
        j.Unsigned("y", r.y);
        j.Unsigned("style_id", r.style_id);
        j.Points("points", r.points);
        Scenes(j, r.scene);
    } else if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_texture_layer_tag) {
        const auto& t = o.texture_layer;
        j.String("kind", "texture_layer");
        j.Unsigned("style_id", t.style_id);
        j.Unsigned("data_length", t.data_length);
        j.Hex("data", t.data);
        Scenes(j, t.scene);
    } else if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_isolation_line_tag) {
        const auto& l = o.isolation_line;
        j.String("kind", "isolation_line");
        j.Unsigned("style_id", l.style_id);
        j.Points("heights", l.heights);
        Indexed(j, l.index_bytes, l.point_data);
    } else if (o.which_member == pb_vevedu_vectordata_GeoObjectMessage_ugc_poi_tag) {
        Poi(j, "ugc_poi", o.ugc_poi);
    } else {
        j.String("kind", "empty");
    }
    j.OptU("object_id", o.has_object_id, o.object_id);
    j.OptU("valid_start", o.has_valid_start, o.valid_start);
    j.OptU("valid_end", o.has_valid_end, o.valid_end);
    j.EndObject();
}

void Surfaces(Json& j, const char* key, const pb_callback_s& slot) {
    auto* list = static_cast<const CVPbSurfaceArray*>(slot.arg);
    if (!list) return;
    j.BeginArray(key);
    for (const auto& s : *list) {
        j.BeginObject();
        j.Points("points", s.points);
        j.Points("heights", s.heights);
        j.EndObject();
    }
    j.EndArray();
}

void IndoorBuildings(Json& j, const pb_callback_s& slot) {
    auto* buildings = static_cast<const CVPbIndoorBuildingArray*>(slot.arg);
    if (!buildings) return;
    j.BeginArray("indoor_buildings");
    for (const auto& b : *buildings) {
        j.BeginObject();
        if (auto* floors = static_cast<const CVPbIndoorFloorArray*>(b.floor.arg)) {
            j.BeginArray("floors");
            for (const auto& f : *floors) {
                j.BeginObject();
                j.Text("name", f.name);
                j.OptI("value2", f.has_value2, f.value2);
                j.Hex("data", f.data);
                j.EndObject();
            }
            j.EndArray();
        }
        if (b.has_des) {
            const auto& d = b.des;
            j.BeginObject("description");
            j.Text("text1", d.text1);
            j.Text("text2", d.text2);
            j.Text("text6", d.text6);
            j.Text("text7", d.text7);
            j.Text("text9", d.text9);
            j.Text("text12", d.text12);
            if (auto* names = static_cast<const CVPbSlotArray*>(d.floor_name.arg)) {
                j.BeginArray("floor_names");
                for (const auto& n : *names) j.Text(nullptr, n);
                j.EndArray();
            }
            Surfaces(j, "outline", d.outline);
            Surfaces(j, "outline2", d.outline2);
            if (d.has_point) {
                j.Unsigned("x", d.point.x);
                j.Unsigned("y", d.point.y);
            }
            if (auto* values = static_cast<const CVPbInt32Array*>(d.values17.arg)) {
                j.BeginArray("values17");
                for (int v : *values) j.Number(nullptr, v);
                j.EndArray();
            }
            j.EndObject();
        }
        j.EndObject();
    }
    j.EndArray();
}

bool DumpTile(Json& j, const std::string& bytes, int indoor) {
    _pb_vevedu_vectordata_BlockUnitMessage unit;
    memset(&unit, 0, sizeof(unit));
    bool ok = nanopb_decode_repeated_vmap_block_unit_message(bytes.data(), static_cast<int>(bytes.size()), &unit,
                                                             indoor);
    if (ok) {
        j.BeginObject();
        j.BeginArray("layers");
        if (auto* layers = static_cast<const CVPbGeoLayerArray*>(unit.geo_layer.arg)) {
            for (const auto* layer : *layers) {
                j.BeginObject();
                j.OptU("type", layer->has_type, layer->type);
                j.OptU("draw_order", layer->has_draw_order, layer->draw_order);
                j.OptU("layer_ext", layer->has_layer_ext, layer->layer_ext);
                j.OptU("border", layer->has_border, layer->border);
                j.OptU("draw_flag", layer->has_draw_flag, layer->draw_flag);
                j.OptU("precision", layer->has_precision, layer->precision);
                j.BeginArray("sets");
                if (auto* sets = static_cast<const CVPbGeoObjectSetArray*>(layer->object_set.arg)) {
                    for (const auto& set : *sets) {
                        j.BeginObject();
                        j.Unsigned("feature_id", set.feature_id);
                        j.OptI("scene_type", set.has_scene_type, set.scene_type);
                        j.BeginArray("objects");
                        if (auto* objects = static_cast<const CVPbGeoObjectArray*>(set.object.arg)) {
                            for (const auto* object : *objects) GeoObject(j, *object);
                        }
                        j.EndArray();
                        j.EndObject();
                    }
                }
                j.EndArray();
                j.EndObject();
            }
        }
        j.EndArray();
        IndoorBuildings(j, unit.indoor_building);
        j.EndObject();
    }
    nanopb_release_repeated_vmap_block_unit_message(&unit);
    return ok;
}

bool DumpNames(Json& j, const _pb_vevedu_vectordata_AllNameMessage& names) {
    j.BeginArray();
    if (auto* list = static_cast<const CVPbSlotArray*>(names.name.arg)) {
        for (const auto& n : *list) j.Text(nullptr, n);
    }
    j.EndArray();
    return true;
}

bool DumpHeader(Json& j, const std::string& bytes) {
    _pb_vevedu_vectordata_PackageHeader header;
    memset(&header, 0, sizeof(header));
    bool ok = nanopb_decode_vmap_package_header(bytes.data(), static_cast<int>(bytes.size()), &header);
    if (ok) {
        j.BeginArray();
        if (auto* list = static_cast<const CVPbSubDataIndexArray*>(header.sub_data_index.arg)) {
            for (const auto& s : *list) {
                j.BeginObject();
                j.OptI("type", s.has_type, s.type);
                j.OptU("offset", s.has_offset, s.offset);
                j.OptU("length", s.has_length, s.length);
                j.OptU("unzip_length", s.has_unzip_length, s.unzip_length);
                j.EndObject();
            }
        }
        j.EndArray();
    }
    nanopb_release_vmap_package_header(&header);
    return ok;
}

bool DumpRepHead(Json& j, const std::string& bytes) {
    _nano_RepHead head;
    memset(&head, 0, sizeof(head));
    bool ok = nanopb_decode_map_rephead(bytes.data(), static_cast<int>(bytes.size()), &head);
    if (ok) {
        j.BeginObject();
        j.Text("md5", head.md5);
        j.Text("text", head.text);
        j.BeginArray("parts");
        if (auto* list = static_cast<const CVPbMessageHeadArray*>(head.message_head.arg)) {
            for (const auto& h : *list) {
                j.BeginObject();
                j.OptI("offset", h.has_offset, h.offset);
                j.OptI("length", h.has_length, h.length);
                j.Text("name", h.name);
                j.EndObject();
            }
        }
        j.EndArray();
        j.EndObject();
    }
    nanopb_release_map_rephead(&head);
    return ok;
}

bool ReadFile(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int Usage() {
    fprintf(stderr,
            "usage: pbdump [--no-indoor] [--names NAMES.bin] TILE.bin\n"
            "       pbdump --names-only NAMES.bin | --header HEADER.bin | --rephead HEAD.bin\n"
            "       pbdump --type=MESSAGE FILE.bin | --type=list\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    enum { kTile, kNames, kHeader, kRepHead, kType } mode = kTile;
    pbdump::DumpFn typeDump = nullptr;
    int indoor = 1;
    const char* namesPath = nullptr;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--no-indoor") {
            indoor = 0;
        } else if (a == "--names" && i + 1 < argc) {
            namesPath = argv[++i];
        } else if (a == "--names-only") {
            mode = kNames;
        } else if (a == "--header") {
            mode = kHeader;
        } else if (a == "--rephead") {
            mode = kRepHead;
        } else if (a.rfind("--type=", 0) == 0) {
            if (a == "--type=list") {
                pbdump::ListTypes(stdout);
                return 0;
            }
            typeDump = pbdump::FindType(a.c_str() + 7);
            if (!typeDump) {
                fprintf(stderr, "pbdump: unknown type %s (--type=list)\n", a.c_str() + 7);
                return 2;
            }
            mode = kType;
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage();
        } else if (!path) {
            path = argv[i];
        } else {
            return Usage();
        }
    }
    if (!path) return Usage();

    std::string bytes;
    if (!ReadFile(path, bytes)) {
        fprintf(stderr, "pbdump: cannot read %s\n", path);
        return 1;
    }

    _pb_vevedu_vectordata_AllNameMessage names;
    memset(&names, 0, sizeof(names));
    std::string nameBytes;
    const char* namesFile = mode == kNames ? path : namesPath;
    if (namesFile) {
        if (mode == kNames) {
            nameBytes = bytes;
        } else if (!ReadFile(namesFile, nameBytes)) {
            fprintf(stderr, "pbdump: cannot read %s\n", namesFile);
            return 1;
        }
        if (!nanopb_decode_repeated_all_name_message(nameBytes.data(), static_cast<int>(nameBytes.size()), &names)) {
            nanopb_release_repeated_all_name_message(&names);
            fprintf(stderr, "pbdump: %s is not a valid name set\n", namesFile);
            return 1;
        }
        g_names = static_cast<const CVPbSlotArray*>(names.name.arg);
    }

    Json json;
    bool ok = false;
    switch (mode) {
        case kTile: ok = DumpTile(json, bytes, indoor); break;
        case kNames: ok = DumpNames(json, names); break;
        case kHeader: ok = DumpHeader(json, bytes); break;
        case kRepHead: ok = DumpRepHead(json, bytes); break;
        case kType: ok = typeDump(json, bytes); break;
    }
    g_names = nullptr;
    nanopb_release_repeated_all_name_message(&names);
    if (!ok) {
        fprintf(stderr, "pbdump: %s does not decode\n", path);
        return 1;
    }
    printf("%s\n", json.str().c_str());
    return 0;
}
