// pbdump: prints a vector map message file as JSON, for debugging data.
//
//   pbdump [--no-indoor] [--names NAMES.bin] TILE.bin   a block unit (tile)
//   pbdump --names-only NAMES.bin                       a name set
//   pbdump --header HEADER.bin                          a package header
//   pbdump --rephead HEAD.bin                           a reply head
//   pbdump --type=WalkPlan PLAN.bin                     a walking plan
//   pbdump --type=WalkPano PANO.bin                     a panorama reply message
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
#include "app/map/protocol/walk_pano_message.h"
#include "app/map/protocol/walk_plan_message.h"

using namespace _tavmo_vi;

namespace {

// Minimal streaming JSON writer (two-space indentation).
class Json {
public:
    void BeginObject(const char* key = nullptr) { Open(key, '{'); }
    void EndObject() { Close('}'); }
    void BeginArray(const char* key = nullptr) { Open(key, '['); }
    void EndArray() { Close(']'); }

    void Number(const char* key, long long v) {
        Key(key);
        m_out += std::to_string(v);
    }
    void Unsigned(const char* key, unsigned long long v) {
        Key(key);
        m_out += std::to_string(v);
    }
    void Bool(const char* key, bool v) {
        Key(key);
        m_out += v ? "true" : "false";
    }
    void String(const char* key, const char* text, size_t length) {
        Key(key);
        Quote(text, length);
    }
    void String(const char* key, const char* text) { String(key, text, strlen(text)); }
    // A number already written as text.
    void Raw(const char* key, const char* text) {
        Key(key);
        m_out += text;
    }

    // Members that exist only when present.
    void OptU(const char* key, bool has, unsigned long long v) {
        if (has) Unsigned(key, v);
    }
    void OptI(const char* key, bool has, long long v) {
        if (has) Number(key, v);
    }
    void Text(const char* key, const pb_callback_s& slot) {
        if (slot.arg) String(key, static_cast<const char*>(slot.arg));
    }
    void Hex(const char* key, const pb_callback_s& slot) {
        auto* bytes = static_cast<const _pb_map_bytes*>(slot.arg);
        if (!bytes) return;
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (int i = 0; i < bytes->length; ++i) {
            hex += digits[bytes->data[i] >> 4];
            hex += digits[bytes->data[i] & 15];
        }
        String(key, hex.c_str(), hex.size());
    }
    void Points(const char* key, const pb_callback_s& slot) {
        auto* list = static_cast<const CVPbUIntArray*>(slot.arg);
        if (!list) return;
        Key(key);
        m_out += '[';
        for (int i = 0; i < list->GetSize(); ++i) {
            if (i) m_out += ", ";
            m_out += std::to_string(list->GetAt(i));
        }
        m_out += ']';
    }

    const std::string& str() const { return m_out; }

private:
    void Indent() {
        m_out += '\n';
        m_out.append(2 * m_first.size(), ' ');
    }
    void Key(const char* key) {
        if (!m_first.empty()) {
            if (!m_first.back()) m_out += ',';
            m_first.back() = false;
            Indent();
        }
        if (key) {
            Quote(key, strlen(key));
            m_out += ": ";
        }
    }
    void Open(const char* key, char c) {
        Key(key);
        m_out += c;
        m_first.push_back(true);
    }
    void Close(char c) {
        bool empty = m_first.back();
        m_first.pop_back();
        if (!empty) Indent();
        m_out += c;
    }
    void Quote(const char* s, size_t n) {
        m_out += '"';
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            switch (c) {
                case '"': m_out += "\\\""; break;
                case '\\': m_out += "\\\\"; break;
                case '\n': m_out += "\\n"; break;
                case '\r': m_out += "\\r"; break;
                case '\t': m_out += "\\t"; break;
                default:
                    if (c < 0x20) {
                        char buf[8];
                        snprintf(buf, sizeof(buf), "\\u%04x", c);
                        m_out += buf;
                    } else {
                        m_out += static_cast<char>(c);
                    }
            }
        }
        m_out += '"';
    }

    std::string m_out;
    std::vector<bool> m_first;
};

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
    if (o.has_image) {
        j.String("kind", "image");
        j.Hex("image", o.image.image);
    } else if (o.has_surface) {
        const auto& s = o.surface;
        j.String("kind", "surface");
        j.Unsigned("style_id", s.style_id);
        j.Points("points", s.points);
        j.Points("heights", s.heights);
        Indexed(j, s.index_bytes, s.point_data);
        Scenes(j, s.scene);
    } else if (o.has_surface3d) {
        const auto& s = o.surface3d;
        j.String("kind", "surface3d");
        j.Unsigned("style_id", s.style_id);
        j.Unsigned("height", s.height);
        j.Points("points", s.points);
        Indexed(j, s.index_bytes, s.point_data);
        Scenes(j, s.scene);
    } else if (o.has_road_line) {
        RoadLine(j, "road_line", o.road_line);
    } else if (o.has_poi) {
        Poi(j, "poi", o.poi);
    } else if (o.has_road_label) {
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
    } else if (o.has_guide_line) {
        const auto& g = o.guide_line;
        j.String("kind", "guide_line");
        j.Unsigned("x", g.point.x);
        j.Unsigned("y", g.point.y);
        j.Unsigned("value2", g.value2);
        j.OptU("level_mask", g.has_level_mask, g.level_mask);
        j.OptU("angle", g.has_angle, g.angle);
    } else if (o.has_road_arrow) {
        j.String("kind", "road_arrow");
        RoadIndexes(j, o.road_arrow.road_index);
        j.Unsigned("road_layer", o.road_arrow.road_layer);
    } else if (o.has_single_texture_line) {
        RoadLine(j, "single_texture_line", o.single_texture_line);
    } else if (o.has_road_gradient) {
        const auto& g = o.road_gradient;
        j.String("kind", "road_gradient");
        j.Unsigned("style_id", g.style_id);
        j.Points("points", g.points);
        j.Points("gradient", g.gradient);
        j.Points("values", g.values);
        j.Points("heights", g.heights);
    } else if (o.has_bridge_pier) {
        const auto& b = o.bridge_pier;
        j.String("kind", "bridge_pier");
        j.Unsigned("style_id", b.style_id);
        j.Unsigned("value1", b.value1);
        j.Unsigned("value2", b.value2);
        j.Unsigned("value3", b.value3);
        j.Unsigned("value4", b.value4);
    } else if (o.has_building3d) {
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
    } else if (o.has_tunnel) {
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
    } else if (o.has_billboard) {
        const auto& b = o.billboard;
        j.String("kind", "billboard");
        j.Unsigned("style_id", b.style_id);
        j.Unsigned("value1", b.value1);
        j.Unsigned("value2", b.value2);
        j.Unsigned("value4", b.value4);
        j.Unsigned("value5", b.value5);
        j.Unsigned("value7", b.value7);
        Scenes(j, b.scene);
    } else if (o.has_route_animation) {
        const auto& r = o.route_animation;
        j.String("kind", "route_animation");
        j.Unsigned("x", r.x);
        j.Unsigned("y", r.y);
        j.Unsigned("style_id", r.style_id);
        j.Points("points", r.points);
        Scenes(j, r.scene);
    } else if (o.has_texture_layer) {
        const auto& t = o.texture_layer;
        j.String("kind", "texture_layer");
        j.Unsigned("style_id", t.style_id);
        j.Unsigned("data_length", t.data_length);
        j.Hex("data", t.data);
        Scenes(j, t.scene);
    } else if (o.has_isolation_line) {
        const auto& l = o.isolation_line;
        j.String("kind", "isolation_line");
        j.Unsigned("style_id", l.style_id);
        j.Points("heights", l.heights);
        Indexed(j, l.index_bytes, l.point_data);
    } else if (o.has_ugc_poi) {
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

// --- Walking plans and panoramas --------------------------------------------

template <class List>
void NumberList(Json& j, const char* key, const pb_callback_s& slot) {
    const List* list = static_cast<const List*>(slot.arg);
    if (!list) return;
    j.BeginArray(key);
    for (int i = 0; i < list->GetSize(); ++i) j.Number(nullptr, static_cast<long long>(list->GetAt(i)));
    j.EndArray();
}
void Sints(Json& j, const char* key, const pb_callback_s& slot) { NumberList<CVPbIntArray>(j, key, slot); }
void Uints(Json& j, const char* key, const pb_callback_s& slot) { NumberList<CVPbUIntArray>(j, key, slot); }

void Doubles(Json& j, const char* key, const pb_callback_s& slot) {
    const CVPbDoubleArray* list = static_cast<const CVPbDoubleArray*>(slot.arg);
    if (!list) return;
    j.BeginArray(key);
    for (int i = 0; i < list->GetSize(); ++i) {
        char buf[32];
        snprintf(buf, sizeof buf, "%.17g", list->GetAt(i));
        j.Raw(nullptr, buf);
    }
    j.EndArray();
}

void Strings(Json& j, const char* key, const pb_callback_s& slot) {
    const CVPbStringArray* list = static_cast<const CVPbStringArray*>(slot.arg);
    if (!list) return;
    j.BeginArray(key);
    for (int i = 0; i < list->GetSize(); ++i) j.String(nullptr, list->GetAt(i));
    j.EndArray();
}

// Calls each(j, element) for every record of a list slot, inside an array.
template <class Rec, class Fn>
void Records(Json& j, const char* key, const pb_callback_s& slot, Fn each) {
    const CVArray<Rec, Rec&>* list = static_cast<const CVArray<Rec, Rec&>*>(slot.arg);
    if (!list) return;
    j.BeginArray(key);
    for (int i = 0; i < list->GetSize(); ++i) {
        j.BeginObject();
        each(j, list->GetAt(i));
        j.EndObject();
    }
    j.EndArray();
}

void DumpGuideValues(Json& j, bool hp, int p, bool ha, int a, bool hn, int n, bool ht, int t, bool hw, int w, bool hr,
                     int r) {
    j.OptI("pre_dist", hp, p);
    j.OptI("after_dist", ha, a);
    j.OptI("notify_poi", hn, n);
    j.OptI("turn_type", ht, t);
    j.OptI("walk_type", hw, w);
    j.OptI("ring", hr, r);
}

void DumpStep(Json& j, const _WalkPlan_Routes_Legs_Steps& s) {
    Sints(j, "shape", s.shape);
    j.Text("instruction", s.instruction);
    j.Text("road_name", s.road_name);
    j.OptI("turn_point", s.has_turn_point, s.turn_point);
    j.OptI("turn_kind", s.has_turn_kind, s.turn_kind);
    j.OptI("walk_kind", s.has_walk_kind, s.walk_kind);
    j.OptI("width_class", s.has_width_class, s.width_class);
    j.OptI("length", s.has_length, s.length);
    j.OptI("duration", s.has_duration, s.duration);
    Records<_WalkPlan_Routes_Legs_Steps_Links>(j, "links", s.links, [](Json& j, const auto& l) {
        j.Text("id", l.id);
        j.OptI("last_index", l.has_last_index, l.last_index);
        j.OptI("length", l.has_length, l.length);
        j.OptI("road_level", l.has_road_level, l.road_level);
        j.OptI("road_width", l.has_road_width, l.road_width);
    });
    auto poi = [](Json& j, const _WalkPlan_Routes_Legs_Steps_Pois& p) {
        j.Text("name", p.name);
        Sints(j, "pos", p.pos);
        j.OptI("kind", p.has_kind, p.kind);
        j.Text("number1", p.number1);
        j.Text("number2", p.number2);
        Sints(j, "pos_second", p.pos_second);
        j.Text("alias", p.alias);
    };
    Records<_WalkPlan_Routes_Legs_Steps_Pois>(j, "pois", s.pois, poi);
    Records<_WalkPlan_Routes_Legs_Steps_Pois>(j, "facing_pois", s.facing_pois, poi);
    Uints(j, "facility", s.facility);
    Sints(j, "alt_shape", s.alt_shape);
    j.OptI("path_status", s.has_path_status, s.path_status);
    Records<_WalkPlan_Routes_Legs_Steps_DetailGuideInfoV1>(j, "guide_v1", s.guide_v1, [](Json& j, const auto& g) {
        j.OptI("distance", g.has_distance, g.distance);
        j.Text("text", g.text);
        DumpGuideValues(j, g.has_pre_dist, g.pre_dist, g.has_after_dist, g.after_dist, g.has_notify_poi, g.notify_poi,
                        g.has_turn_type, g.turn_type, g.has_walk_type, g.walk_type, g.has_ring, g.ring);
    });
    Records<_WalkPlan_Routes_Legs_Steps_DetailGuideInfoV2>(j, "guide_v2", s.guide_v2, [](Json& j, const auto& g) {
        Records<_WalkPlan_Routes_Legs_Steps_DetailGuideInfoV2_SubGuideInfo>(
            j, "sub_guide", g.sub_guide, [](Json& j, const auto& sub) {
                j.OptI("distance", sub.has_distance, sub.distance);
                Strings(j, "contents", sub.contents);
                DumpGuideValues(j, sub.has_pre_dist, sub.pre_dist, sub.has_after_dist, sub.after_dist,
                                sub.has_notify_poi, sub.notify_poi, sub.has_turn_type, sub.turn_type,
                                sub.has_walk_type, sub.walk_type, sub.has_ring, sub.ring);
            });
        Strings(j, "templates", g.templates);
        DumpGuideValues(j, g.has_pre_dist, g.pre_dist, g.has_after_dist, g.after_dist, g.has_notify_poi, g.notify_poi,
                        g.has_turn_type, g.turn_type, g.has_walk_type, g.walk_type, g.has_ring, g.ring);
    });
    j.OptI("guide_flag", s.has_guide_flag, s.guide_flag);
}

void DumpPoint(Json& j, const _WalkPlan_Routes_PolicyInfo_Point_Info& p) {
    j.Text("name", p.name);
    j.Text("code", p.code);
    Sints(j, "pos", p.pos);
    Sints(j, "pos_entry", p.pos_entry);
    Sints(j, "pos_second", p.pos_second);
    j.Text("floor", p.floor);
    j.Text("building", p.building);
    j.Text("desc", p.desc);
}

void DumpIndoor(Json& j, const _IndoorNavi& n) {
    Records<_IndoorNavi_Routes>(j, "routes", n.routes, [](Json& j, const _IndoorNavi_Routes& r) {
        j.OptI("distance", r.has_distance, r.distance);
        j.OptI("duration", r.has_duration, r.duration);
        Records<_IndoorNavi_Routes_Legs>(j, "legs", r.legs, [](Json& j, const _IndoorNavi_Routes_Legs& l) {
            Doubles(j, "start", l.start);
            Doubles(j, "end", l.end);
            Records<_IndoorNavi_Routes_Legs_Steps>(j, "steps", l.steps, [](Json& j, const auto& s) {
                Doubles(j, "start", s.start);
                Doubles(j, "end", s.end);
                j.OptI("type", s.has_type, s.type);
                j.Text("floor", s.floor);
                j.Text("building", s.building);
                Doubles(j, "shape", s.shape);
                Records<_IndoorNavi_Routes_Legs_Steps_Pois>(j, "pois", s.pois, [](Json& j, const auto& p) {
                    j.OptI("type", p.has_type, p.type);
                    j.Text("name", p.name);
                    Doubles(j, "location", p.location);
                });
            });
        });
    });
}

bool DumpWalkPlan(Json& j, const std::string& bytes) {
    _WalkPlan plan;
    memset(&plan, 0, sizeof(plan));
    const bool ok = nanopb_decode_walk_plan(const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()), &plan) == 1;
    if (ok) {
        j.BeginObject();
        Records<_WalkPlan_Routes>(j, "routes", plan.routes, [](Json& j, const _WalkPlan_Routes& r) {
            Records<_WalkPlan_Routes_Legs>(j, "legs", r.legs, [](Json& j, const _WalkPlan_Routes_Legs& l) {
                Sints(j, "start", l.start);
                Sints(j, "end", l.end);
                j.Text("text", l.text);
                j.OptI("length", l.has_length, l.length);
                j.OptI("duration", l.has_duration, l.duration);
                j.OptI("dest_dir", l.has_dest_dir, l.dest_dir);
                Records<_WalkPlan_Routes_Legs_Steps>(j, "steps", l.steps, DumpStep);
                Records<_WalkPlan_Routes_Legs_ConnectedPois>(j, "connected_pois", l.connected_pois,
                                                             [](Json& j, const auto& p) {
                                                                 j.OptI("type", p.has_type, p.type);
                                                                 j.Text("name", p.name);
                                                                 Uints(j, "pos", p.pos);
                                                             });
                if (l.has_leg_linked) {
                    j.BeginObject("leg_linked");
                    j.OptI("prev", l.leg_linked.has_prev, l.leg_linked.prev);
                    j.OptI("next", l.leg_linked.has_next, l.leg_linked.next);
                    j.EndObject();
                }
            });
            if (r.has_policy_info) {
                j.BeginObject("policy_info");
                j.OptI("value", r.policy_info.has_value, r.policy_info.value);
                if (r.policy_info.has_start) {
                    j.BeginObject("start");
                    DumpPoint(j, r.policy_info.start);
                    j.EndObject();
                }
                Records<_WalkPlan_Routes_PolicyInfo_Point_Info>(j, "end", r.policy_info.end, DumpPoint);
                j.EndObject();
            }
            j.Text("route_id", r.route_id);
            Records<_WalkPlan_Routes_Guideinfo>(j, "guide_info", r.guide_info, [](Json& j, const auto& g) {
                j.OptI("kind", g.has_kind, g.kind);
                j.Text("text", g.text);
            });
        });
        if (plan.has_option) {
            const _WalkPlan_Option& o = plan.option;
            j.BeginObject("option");
            if (o.has_start) {
                j.BeginObject("start");
                j.Text("name", o.start.name);
                Sints(j, "pos", o.start.pos);
                j.EndObject();
            }
            Records<_WalkPlan_Option_End>(j, "end", o.end, [](Json& j, const _WalkPlan_Option_End& e) {
                j.Text("name", e.name);
                Sints(j, "pos", e.pos);
                j.Text("floor", e.floor);
                j.Text("building", e.building);
            });
            Records<_WalkPlan_Option_EndCity>(j, "end_city", o.end_city, [](Json& j, const auto& c) {
                j.OptI("code", c.has_code, c.code);
            });
            j.Text("server_time", o.server_time);
            j.OptI("path_type", o.has_path_type, o.path_type);
            j.Text("session_id", o.session_id);
            j.EndObject();
        }
        if (plan.has_current_city) j.OptI("current_city", plan.current_city.has_code, plan.current_city.code);
        Records<_IndoorNavi>(j, "indoor_navi", plan.indoor_navi, DumpIndoor);
        j.EndObject();
    }
    nanopb_release_walk_plan(&plan);
    return ok;
}

bool DumpWalkPano(Json& j, const std::string& bytes) {
    _WalkPano pano;
    memset(&pano, 0, sizeof(pano));
    const bool ok = nanopb_decode_walk_pano(const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()), &pano) == 1;
    if (ok) {
        j.BeginObject();
        Records<_WalkPano_Links>(j, "links", pano.links, [](Json& j, const _WalkPano_Links& g) {
            j.Text("link_id", g.link_id);
            Records<_WalkPano_Links_Link>(j, "link", g.link, [](Json& j, const _WalkPano_Links_Link& n) {
                j.Text("pano_id", n.pano_id);
                j.OptI("x", n.has_x, n.x);
                j.OptI("y", n.has_y, n.y);
            });
        });
        j.Hex("image", pano.image);
        if (pano.has_option) j.OptI("image_flag", pano.option.has_image_flag, pano.option.image_flag);
        j.EndObject();
    }
    nanopb_release_walk_pano(&pano);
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
            "       pbdump --type=WalkPlan PLAN.bin | --type=WalkPano PANO.bin\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    enum { kTile, kNames, kHeader, kRepHead, kWalkPlan, kWalkPano } mode = kTile;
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
        } else if (a == "--type=WalkPlan") {
            mode = kWalkPlan;
        } else if (a == "--type=WalkPano") {
            mode = kWalkPano;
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
        case kWalkPlan: ok = DumpWalkPlan(json, bytes); break;
        case kWalkPano: ok = DumpWalkPano(json, bytes); break;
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
