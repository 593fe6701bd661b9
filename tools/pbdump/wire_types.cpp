// pbdump's type table: one dump function per message family.
#include "wire_types.h"

#include <cstring>

#include "app/map/protocol/dynamic_result_message.h"

using namespace _tavmo_vi;

namespace pbdump {

namespace {

template <class List>
const List* ListOf(const pb_callback_s& slot) {
    return static_cast<const List*>(slot.arg);
}

// Decodes into a zero-filled record, dumps it on success, always releases.
template <class Rec>
bool Run(Json& j, const std::string& bytes, bool (*decode)(const void*, int, void*), void (*release)(void*),
         void (*dump)(Json&, const Rec&)) {
    Rec rec;
    memset(&rec, 0, sizeof(rec));
    bool ok = decode(bytes.data(), static_cast<int>(bytes.size()), &rec);
    if (ok) dump(j, rec);
    release(&rec);
    return ok;
}

// --- Dynamic map reply -------------------------------------------------------

void StyleIds(Json& j, const pb_callback_s& slot) {
    auto* list = ListOf<CVPbDynStyleIdArray>(slot);
    if (!list) return;
    j.BeginArray("styles");
    for (const auto& s : *list) {
        j.BeginObject();
        j.OptU("level_range", s.has_level_range, s.level_range);
        j.Numbers("style_ids", ListOf<CVPbUIntArray>(s.style_id));
        j.OptU("mark_style", s.has_mark_style, s.mark_style);
        j.OptU("value4", s.has_value4, s.value4);
        j.OptU("value5", s.has_value5, s.value5);
        j.OptU("value6", s.has_value6, s.value6);
        j.EndObject();
    }
    j.EndArray();
}

void DynPoi(Json& j, const _PoiMessage& p) {
    j.String("kind", "poi");
    if (p.has_point) {
        j.OptI("x", p.point.has_x, p.point.x);
        j.OptI("y", p.point.has_y, p.point.y);
    }
    j.OptU("uid", p.has_uid, p.uid);
    j.OptI("value3", p.has_value3, p.value3);
    j.Hex("text", p.text);
    StyleIds(j, p.style);
    j.OptI("value6", p.has_value6, p.value6);
    if (p.has_detail) {
        const auto& d = p.detail;
        j.BeginObject("detail");
        j.OptU("value1", d.has_value1, d.value1);
        j.Hex("text", d.text);
        j.OptU("value3", d.has_value3, d.value3);
        j.OptU("value4", d.has_value4, d.value4);
        if (auto* inner = ListOf<CVPbDynInnerDetailArray>(d.inner)) {
            j.BeginArray("inner");
            for (const auto& i : *inner) {
                j.BeginObject();
                j.Hex("text", i.text);
                j.OptU("value2", i.has_value2, i.value2);
                j.EndObject();
            }
            j.EndArray();
        }
        j.EndObject();
    }
    j.OptI("flag8", p.has_flag8, p.flag8);
    j.Hex("data9", p.data9);
    j.OptI("value10", p.has_value10, p.value10);
    if (p.has_statistics) {
        j.BeginObject("statistics");
        j.OptU("value1", p.statistics.has_value1, p.statistics.value1);
        j.OptU("value2", p.statistics.has_value2, p.statistics.value2);
        j.EndObject();
    }
    j.OptI("flag12", p.has_flag12, p.flag12);
    j.OptU("value13", p.has_value13, p.value13);
    j.OptI("value14", p.has_value14, p.value14);
    j.OptU("value15", p.has_value15, p.value15);
    j.OptU("value16", p.has_value16, p.value16);
    if (auto* scenes = ListOf<CVPbDynSceneArray>(p.scene)) {
        j.BeginArray("scenes");
        for (const auto& s : *scenes) {
            j.BeginObject();
            j.OptI("scene_type", s.has_scene_type, s.scene_type);
            j.OptU("value2", s.has_value2, s.value2);
            j.Hex("text3", s.text3);
            j.OptU("value4", s.has_value4, s.value4);
            j.Hex("text5", s.text5);
            j.OptU("value6", s.has_value6, s.value6);
            j.OptU("value7", s.has_value7, s.value7);
            j.OptU("value8", s.has_value8, s.value8);
            j.OptU("value9", s.has_value9, s.value9);
            j.EndObject();
        }
        j.EndArray();
    }
    j.OptU("flag18", p.has_flag18, p.flag18);
    j.Text("name", p.name);
    j.OptU("flags", p.has_flags, p.flags);
}

template <class Shape>
void DynShape(Json& j, const char* kind, const Shape& s) {
    j.String("kind", kind);
    j.OptU("uid", s.has_uid, s.uid);
    j.Numbers("points", ListOf<CVPbIntArray>(s.points));
    j.OptI("value3", s.has_value3, s.value3);
    StyleIds(j, s.style);
    j.OptU("origin_x", s.has_origin_x, s.origin_x);
    j.OptU("origin_y", s.has_origin_y, s.origin_y);
}

void DynBlockUnits(Json& j, const pb_callback_s& slot) {
    auto* units = ListOf<CVPbDynBlockUnitArray>(slot);
    if (!units) return;
    j.BeginArray("block_units");
    for (const auto& u : *units) {
        j.BeginArray();
        if (auto* layers = ListOf<CVPbDynGeoLayerArray>(u.geo_layer)) {
            for (const auto& l : *layers) {
                j.BeginObject();
                j.OptU("type", l.has_type, l.type);
                j.BeginArray("geos");
                if (auto* geos = ListOf<CVPbDynGeoArray>(l.geo)) {
                    for (const auto& g : *geos) {
                        j.BeginObject();
                        if (g.has_poi) {
                            DynPoi(j, g.poi);
                        } else if (g.has_surface) {
                            DynShape(j, "surface", g.surface);
                            j.OptI("value7", g.surface.has_value7, g.surface.value7);
                        } else if (g.has_surface3d) {
                            DynShape(j, "surface3d", g.surface3d);
                            j.OptI("value4", g.surface3d.has_value4, g.surface3d.value4);
                        } else if (g.has_line) {
                            DynShape(j, "line", g.line);
                        } else {
                            j.String("kind", "empty");
                        }
                        j.EndObject();
                    }
                }
                j.EndArray();
                j.EndObject();
            }
        }
        j.EndArray();
    }
    j.EndArray();
}

void DynamicResult(Json& j, const _DynamicResultMessage& r) {
    j.BeginObject();
    if (auto* maps = ListOf<CVPbDynBlockMapArray>(r.block_map)) {
        j.BeginArray("block_maps");
        for (const auto& m : *maps) {
            j.BeginObject();
            j.Text("name", m.name);
            DynBlockUnits(j, m.block_unit);
            j.EndObject();
        }
        j.EndArray();
    }
    if (r.has_control) {
        j.BeginObject("control");
        j.OptU("value1", r.control.has_value1, r.control.value1);
        j.OptU("value2", r.control.has_value2, r.control.value2);
        j.EndObject();
    }
    j.OptU("value4", r.has_value4, r.value4);
    j.OptU("value5", r.has_value5, r.value5);
    j.OptU("value6", r.has_value6, r.value6);
    DynBlockUnits(j, r.block_unit);
    if (auto* styles = ListOf<CVPbDynCollectstyArray>(r.collect_style)) {
        j.BeginArray("collect_styles");
        for (const auto& c : *styles) {
            j.BeginObject();
            j.OptU("value1", c.has_value1, c.value1);
            j.OptU("value2", c.has_value2, c.value2);
            j.OptU("value3", c.has_value3, c.value3);
            j.OptU("value4", c.has_value4, c.value4);
            j.OptU("rank_key", c.has_rank_key, c.rank_key);
            j.Hex("data7", c.data7);
            j.OptU("value8", c.has_value8, c.value8);
            j.EndObject();
        }
        j.EndArray();
    }
    j.EndObject();
}

bool DumpDynamicResult(Json& j, const std::string& bytes) {
    return Run<_DynamicResultMessage>(j, bytes, nanopb_decode_dynamic_result_message,
                                      nanopb_release_dynamic_result_message, DynamicResult);
}

struct Entry {
    const char* name;
    DumpFn dump;
};

const Entry kTypes[] = {
    {"DynamicResultMessage", DumpDynamicResult},
};

}  // namespace

DumpFn FindType(const char* name) {
    for (const Entry& e : kTypes) {
        if (strcmp(e.name, name) == 0) return e.dump;
    }
    return nullptr;
}

void ListTypes(FILE* out) {
    for (const Entry& e : kTypes) fprintf(out, "%s\n", e.name);
}

}  // namespace pbdump
