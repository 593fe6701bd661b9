// pbdump's type table: one dump function per message family.
#include "wire_types.h"

#include <cstring>

#include "app/map/protocol/bar_message.h"
#include "app/map/protocol/dynamic_result_message.h"
#include "app/map/protocol/misc_message.h"
#include "app/map/protocol/offline_version_message.h"
#include "app/map/protocol/search_message.h"
#include "app/map/protocol/style_container_message.h"
#include "app/map/protocol/style_scene_message.h"
#include "app/map/protocol/vfootmark_message.h"
#include "app/map/protocol/vtraffic_message.h"
#include "app/map/protocol/walk_pano_message.h"
#include "app/map/protocol/walk_plan_message.h"

using namespace _tavmo_vi;

namespace pbdump {

namespace {

void SetDecodeText(pb_callback_s& slot) {
    slot.funcs.decode = nanopb_decode_map_string;
    slot.arg = nullptr;
}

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

// --- Style scene, container, unversioned block units -------------------------

void DrawIds(Json& j, const char* key, const pb_callback_s& slot) {
    auto* list = static_cast<const tagVStyleDrawIds*>(slot.arg);
    if (!list) return;
    j.BeginObject(key);
    j.Unsigned("count", list->count);
    j.Unsigned("capacity", list->capacity);
    j.Row("ids", StyleDrawIdValues(list), list->count);
    j.EndObject();
}

template <class Rec>
void StyleList(Json& j, const char* key, const pb_callback_s& slot, void (*dump)(Json&, const Rec&)) {
    auto* list = ListOf<CVArray<Rec*, Rec*>>(slot);
    if (!list) return;
    j.BeginArray(key);
    for (const Rec* r : *list) {
        j.BeginObject();
        dump(j, *r);
        j.EndObject();
    }
    j.EndArray();
}

void PointStyle(Json& j, const _pb_vevedu_vectorstyle_PointStyle& s) {
    j.OptI("draw_id", s.has_draw_id, s.draw_id);
    j.OptI("value2", s.has_value2, s.value2);
    j.OptU("nine_grid_stretch", s.has_nine_grid_stretch, s.nine_grid_stretch);
    j.Text("image", s.image);
    j.OptI("image_format", s.has_image_format, s.image_format);
    if (s.has_nine_grid) {
        const uint32_t margins[] = {s.nine_grid.left, s.nine_grid.top, s.nine_grid.right, s.nine_grid.bottom};
        j.Row("nine_grid", margins, 4);
    }
    j.OptU("value7", s.has_value7, s.value7);
    j.OptU("scale", s.has_scale, s.scale);
    j.Text("animation", s.animation);
    j.OptI("value10", s.has_value10, s.value10);
    j.OptU("value11", s.has_value11, s.value11);
}

void TextStyle(Json& j, const _pb_vevedu_vectorstyle_PointTextStyle& s) {
    j.OptI("draw_id", s.has_draw_id, s.draw_id);
    j.OptU("value2", s.has_value2, s.value2);
    j.OptU("value3", s.has_value3, s.value3);
    j.OptU("value4", s.has_value4, s.value4);
    j.OptI("value5", s.has_value5, s.value5);
    j.OptI("value6", s.has_value6, s.value6);
    j.OptI("value7", s.has_value7, s.value7);
    j.OptI("value8", s.has_value8, s.value8);
    j.OptU("value9", s.has_value9, s.value9);
}

void ArrowStyle(Json& j, const _pb_vevedu_vectorstyle_ArrowStyle& s) {
    j.OptI("draw_id", s.has_draw_id, s.draw_id);
    j.OptU("value2", s.has_value2, s.value2);
    j.OptI("image_format", s.has_image_format, s.image_format);
    j.Text("image", s.image);
}

void LineStyle(Json& j, const _pb_vevedu_vectorstyle_LineStyle& s) {
    j.OptI("draw_id", s.has_draw_id, s.draw_id);
    j.OptU("value2", s.has_value2, s.value2);
    j.OptU("color", s.has_color, s.color);
    j.OptI("value4", s.has_value4, s.value4);
    j.OptI("value5", s.has_value5, s.value5);
    j.OptI("flag6", s.has_flag6, s.flag6);
    j.OptI("flag7", s.has_flag7, s.flag7);
    const struct {
        const char* key;
        bool has, value;
    } flags[] = {{"flag8", s.has_flag8, s.flag8},    {"flag9", s.has_flag9, s.flag9},
                 {"flag10", s.has_flag10, s.flag10}, {"flag11", s.has_flag11, s.flag11},
                 {"flag12", s.has_flag12, s.flag12}, {"flag17", s.has_flag17, s.flag17},
                 {"flag18", s.has_flag18, s.flag18}, {"flag19", s.has_flag19, s.flag19}};
    for (const auto& f : flags) {
        if (f.has) j.Bool(f.key, f.value);
    }
    j.Text("image", s.image);
    j.Text("image2", s.image2);
    j.OptI("image_format", s.has_image_format, s.image_format);
    j.OptI("image2_format", s.has_image2_format, s.image2_format);
    j.OptI("value20", s.has_value20, s.value20);
    j.OptU("value21", s.has_value21, s.value21);
}

void PolygonStyle(Json& j, const _pb_vevedu_vectorstyle_PolygonStyle& s) {
    j.OptI("draw_id", s.has_draw_id, s.draw_id);
    j.OptU("value2", s.has_value2, s.value2);
    j.OptU("value3", s.has_value3, s.value3);
    j.OptI("value4", s.has_value4, s.value4);
    j.Text("image", s.image);
    j.OptI("image_format", s.has_image_format, s.image_format);
    if (s.has_water) {
        j.BeginObject("water");
        j.Text("text1", s.water.text1);
        j.Text("text2", s.water.text2);
        j.OptI("value3", s.water.has_value3, s.water.value3);
        j.Text("image", s.water.image);
        j.EndObject();
    }
    if (s.has_halo) j.OptI("halo", s.halo.has_value1, s.halo.value1);
    if (s.has_texture) j.Text("texture", s.texture.image);
    j.OptU("value10", s.has_value10, s.value10);
    j.OptU("value11", s.has_value11, s.value11);
}

void Polygon3dStyle(Json& j, const _pb_vevedu_vectorstyle_Polygon3dStyle& s) {
    j.OptI("draw_id", s.has_draw_id, s.draw_id);
    j.OptU("value2", s.has_value2, s.value2);
    j.OptU("value3", s.has_value3, s.value3);
    j.OptU("value4", s.has_value4, s.value4);
    j.OptU("value5", s.has_value5, s.value5);
    j.OptU("value6", s.has_value6, s.value6);
    j.OptU("value7", s.has_value7, s.value7);
    j.OptU("value8", s.has_value8, s.value8);
    j.Text("image", s.image);
    j.Text("image2", s.image2);
}

void StyleScene(Json& j, const _pb_vevedu_vectorstyle_SceneMessage& s) {
    j.BeginObject();
    if (s.has_head) {
        const auto& h = s.head;
        j.BeginObject("head");
        j.OptU("version", h.has_version, h.version);
        j.OptU("value2", h.has_value2, h.value2);
        j.OptU("background", h.has_background, h.background);
        j.Bool("enabled", h.enabled);
        j.Text("name", h.name);
        DrawIds(j, "level_background", h.level_background);
        j.EndObject();
    }
    if (auto* levels = ListOf<CVPbStyleLevelArray>(s.level)) {
        j.BeginArray("levels");
        for (const auto& level : *levels) {
            j.BeginArray();
            if (auto* sentinel = static_cast<const tagVStyleCellNode*>(level.cell.arg)) {
                for (const tagVStyleCellNode* n = sentinel->next; n != sentinel; n = n->next) {
                    j.BeginObject();
                    j.OptU("style_id", n->cell.has_style_id, n->cell.style_id);
                    DrawIds(j, "draw_ids", n->cell.draw_id);
                    j.EndObject();
                }
            }
            j.EndArray();
        }
        j.EndArray();
    }
    if (s.has_body) {
        const auto& b = s.body;
        j.BeginObject("body");
        StyleList<_pb_vevedu_vectorstyle_PointStyle>(j, "points", b.point, PointStyle);
        StyleList<_pb_vevedu_vectorstyle_PointTextStyle>(j, "texts", b.text, TextStyle);
        StyleList<_pb_vevedu_vectorstyle_ArrowStyle>(j, "arrows", b.arrow, ArrowStyle);
        StyleList<_pb_vevedu_vectorstyle_LineStyle>(j, "lines", b.line, LineStyle);
        StyleList<_pb_vevedu_vectorstyle_PolygonStyle>(j, "polygons", b.polygon, PolygonStyle);
        StyleList<_pb_vevedu_vectorstyle_Polygon3dStyle>(j, "polygons3d", b.polygon3d, Polygon3dStyle);
        j.EndObject();
    }
    j.EndObject();
}

bool DecodeScene(const void* b, int n, void* r) {
    return nanopb_decode_vectorstyle_scenemessage(static_cast<unsigned char*>(const_cast<void*>(b)), n, r);
}

bool DumpStyleScene(Json& j, const std::string& bytes) {
    return Run<_pb_vevedu_vectorstyle_SceneMessage>(j, bytes, DecodeScene, nanopb_release_vectorstyle_scenemessage,
                                                    StyleScene);
}

void Container(Json& j, const _pb_vevedu_vectorstyle_ContainerMessage& c) {
    j.BeginObject();
    j.OptI("patch", c.has_patch, c.patch);
    j.Text("file_md5", c.file_md5);
    j.Text("data_md5", c.data_md5);
    j.Hex("data", c.data);
    j.Number("size", c.size);
    j.EndObject();
}

bool DumpContainer(Json& j, const std::string& bytes) {
    return Run<_pb_vevedu_vectorstyle_ContainerMessage>(j, bytes, nanopb_decode_container_message,
                                                        nanopb_release_container_message, Container);
}

void UnverUnit(Json& j, const _pb_vevedu_unverdata_BlockUnitMessage& u) {
    j.BeginArray();
    if (auto* layers = ListOf<CVPbUnverGeoLayerArray>(u.geo_layer)) {
        for (const auto& l : *layers) {
            j.BeginObject();
            j.OptU("type", l.has_type, l.type);
            j.BeginArray("pois");
            if (auto* pois = ListOf<CVPbUnverPoiArray>(l.poi)) {
                for (const auto& p : *pois) {
                    j.BeginObject();
                    j.OptI("x", p.has_x, p.x);
                    j.OptI("y", p.has_y, p.y);
                    j.Text("name", p.name);
                    j.OptU("value4", p.has_value4, p.value4);
                    j.OptU("value5", p.has_value5, p.value5);
                    j.OptU("value6", p.has_value6, p.value6);
                    j.OptU("value7", p.has_value7, p.value7);
                    j.Hex("data", p.data);
                    j.Text("text", p.text);
                    j.OptU("value10", p.has_value10, p.value10);
                    j.OptU("value11", p.has_value11, p.value11);
                    j.OptU("value12", p.has_value12, p.value12);
                    j.OptU("value13", p.has_value13, p.value13);
                    j.EndObject();
                }
            }
            j.EndArray();
            j.EndObject();
        }
    }
    j.EndArray();
}

bool DumpUnverUnit(Json& j, const std::string& bytes) {
    return Run<_pb_vevedu_unverdata_BlockUnitMessage>(j, bytes, nanopb_decode_repeated_unver_block_unit_message,
                                                      nanopb_release_repeated_unver_block_unit_message, UnverUnit);
}

// --- Information bar ------------------------------------------------------------

void Texts(Json& j, const char* key, const pb_callback_s& slot) {
    auto* list = ListOf<CVPbTextPtrArray>(slot);
    if (!list) return;
    j.BeginArray(key);
    for (const char* t : *list) j.String(nullptr, t);
    j.EndArray();
}

void Blockinfo(Json& j, const _Bar_Blockinfo& b) {
    j.BeginObject();
    j.Text("key", b.key);
    Texts(j, "uids", b.uid);
    j.EndObject();
}

void Poiinfo(Json& j, const _Bar_Poiinfo& p) {
    j.BeginObject();
    j.Text("uid", p.uid);
    if (auto* surfaces = ListOf<CVPbBarSurfaceArray>(p.surface)) {
        j.BeginArray("surfaces");
        for (const auto& s : *surfaces) {
            j.BeginArray();
            if (auto* points = ListOf<CVPbBarPointArray>(s.point)) {
                for (const auto& pt : *points) {
                    j.BeginObject();
                    j.OptD("x", pt.has_x, pt.x);
                    j.OptD("y", pt.has_y, pt.y);
                    j.EndObject();
                }
            }
            j.EndArray();
        }
        j.EndArray();
    }
    j.OptI("value3", p.has_value3, p.value3);
    j.OptI("value4", p.has_value4, p.value4);
    j.OptI("value5", p.has_value5, p.value5);
    j.Hex("data", p.data);
    j.Text("text7", p.text7);
    j.OptI("value8", p.has_value8, p.value8);
    j.EndObject();
}

void BarReply(Json& j, const _Bar& bar) {
    j.BeginObject();
    j.Text("version", bar.version);
    if (auto* blocks = ListOf<CVPbBarBlockinfoArray>(bar.blockinfo)) {
        j.BeginArray("blockinfos");
        for (const auto& b : *blocks) Blockinfo(j, b);
        j.EndArray();
    }
    if (auto* pois = ListOf<CVPbBarPoiinfoArray>(bar.poiinfo)) {
        j.BeginArray("poiinfos");
        for (const auto& p : *pois) Poiinfo(j, p);
        j.EndArray();
    }
    j.EndObject();
}

void PoiBar(Json& j, const _PoiBarinfo& p) {
    j.BeginArray();
    if (auto* entries = ListOf<CVPbBarinfoArray>(p.barinfo)) {
        for (const auto& e : *entries) {
            j.BeginObject();
            j.Text("display", e.display);
            j.OptI("selected", e.has_selected, e.selected);
            j.EndObject();
        }
    }
    j.EndArray();
}

bool DumpBar(Json& j, const std::string& bytes) {
    return Run<_Bar>(j, bytes, nanopb_decode_map_bar_messgae, nanopb_release_map_bar_message, BarReply);
}
bool DumpBlockinfo(Json& j, const std::string& bytes) {
    return Run<_Bar_Blockinfo>(j, bytes, nanopb_decode_map_bar_blockinfo, nanopb_release_map_bar_blockinfo,
                               Blockinfo);
}
bool DumpPoiinfo(Json& j, const std::string& bytes) {
    return Run<_Bar_Poiinfo>(j, bytes, nanopb_decode_map_bar_poiinfo, nanopb_release_map_bar_poiinfo, Poiinfo);
}
bool DumpPoiBarinfo(Json& j, const std::string& bytes) {
    return Run<_PoiBarinfo>(j, bytes, nanopb_decode_map_poiBarinfo_messgae, nanopb_release_map_poiBarinfo, PoiBar);
}

// --- Offline version, search side, destination, material ----------------------

void Version(Json& j, const _OfflineVersion& v) {
    j.BeginObject();
    j.Text("map_version", v.map_version);
    j.Text("search_version", v.search_version);
    j.EndObject();
}

bool DecodeVersion(const void* b, int n, void* r) { return nanopb_decode_offline_version(const_cast<void*>(b), n, r); }

bool DumpOfflineVersion(Json& j, const std::string& bytes) {
    return Run<_OfflineVersion>(j, bytes, DecodeVersion, nanopb_release_offline_version, Version);
}

// Sync has no decode entry: its lists belong to the caller.
bool DumpSync(Json& j, const std::string& bytes) {
    if (bytes.empty()) return false;
    _Sync rec;
    memset(&rec, 0, sizeof(rec));
    CVPbSyncNewdataArray newdata;
    CVPbSyncServiceArray services;
    SetDecodeText(rec.text1);
    SetDecodeText(rec.text4);
    rec.newdata.funcs.decode = nanopb_decode_repeated_sync_newdata;
    rec.newdata.arg = &newdata;
    rec.service.funcs.decode = nanopb_decode_repeated_sync_service;
    rec.service.arg = &services;
    pb_istream_t stream = pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(bytes.data()), bytes.size());
    bool ok = pb_decode(&stream, Sync_fields, &rec);
    if (ok) {
        j.BeginObject();
        j.Text("text1", rec.text1);
        j.BeginArray("newdata");
        for (const auto& n : newdata) {
            j.BeginObject();
            j.Text("text1", n.text1);
            j.Text("text2", n.text2);
            j.Text("text3", n.text3);
            j.Text("text4", n.text4);
            j.Text("text5", n.text5);
            j.EndObject();
        }
        j.EndArray();
        j.BeginArray("services");
        for (const auto& s : services) {
            j.BeginObject();
            j.Text("text1", s.text1);
            j.Text("text2", s.text2);
            j.EndObject();
        }
        j.EndArray();
        j.Text("text4", rec.text4);
        j.EndObject();
    }
    nanopb_release_sync(&rec);
    return ok;
}

void DesExt(Json& j, const _DesExt& d) {
    j.BeginObject();
    j.Text("text1", d.text1);
    if (auto* buildings = ListOf<CVPbBuildingsArray>(d.buildings)) {
        j.BeginArray("buildings");
        for (const auto& b : *buildings) {
            j.BeginObject();
            j.Text("text1", b.text1);
            j.OptI("value2", b.has_value2, b.value2);
            if (auto* pairs = ListOf<CVPbFromToArray>(b.from_to)) {
                j.BeginArray("from_to");
                for (const auto& f : *pairs) {
                    j.BeginObject();
                    j.Text("from", f.from);
                    j.Text("to", f.to);
                    j.EndObject();
                }
                j.EndArray();
            }
            j.EndObject();
        }
        j.EndArray();
    }
    j.Text("text3", d.text3);
    if (auto* blocks = ListOf<CVPbBlockIndexArray>(d.block_index)) {
        j.BeginArray("block_index");
        for (const auto& b : *blocks) {
            const struct {
                bool has;
                int32_t value;
            } v[] = {{b.has_value1, b.value1}, {b.has_value2, b.value2}, {b.has_value3, b.value3},
                     {b.has_value4, b.value4}, {b.has_value5, b.value5}, {b.has_value6, b.value6},
                     {b.has_value7, b.value7}, {b.has_value8, b.value8}, {b.has_value9, b.value9}};
            j.BeginObject();
            for (int i = 0; i < 9; ++i) {
                const std::string key = "value" + std::to_string(i + 1);
                j.OptI(key.c_str(), v[i].has, v[i].value);
            }
            j.EndObject();
        }
        j.EndArray();
    }
    if (d.has_center) {
        const int32_t xy[] = {d.center.x, d.center.y};
        j.Row("center", xy, 2);
    }
    if (d.has_bound) {
        const int32_t b[] = {d.bound.value1, d.bound.value2, d.bound.value3, d.bound.value4};
        j.Row("bound", b, 4);
    }
    j.EndObject();
}

bool DecodeDesExt(const void* b, int n, void* r) {
    return nanopb_decode_des_ext(static_cast<unsigned char*>(const_cast<void*>(b)), n, r);
}

bool DumpDesExt(Json& j, const std::string& bytes) {
    return Run<_DesExt>(j, bytes, DecodeDesExt, nanopb_release_des_ext, DesExt);
}

void Material(Json& j, const _MaterialSdk& m) {
    j.BeginObject();
    j.Number("error", m.result.error);
    j.Text("message", m.result.message);
    if (m.has_content) {
        const auto& b = m.content.basic;
        j.BeginObject("basic");
        j.Number("value1", b.value1);
        j.Number("value2", b.value2);
        j.Text("text3", b.text3);
        j.Text("text4", b.text4);
        j.Text("text5", b.text5);
        j.OptI("value6", b.has_value6, b.value6);
        Texts(j, "list7", b.list7);
        Texts(j, "list8", b.list8);
        Texts(j, "list9", b.list9);
        j.EndObject();
        if (auto* materials = ListOf<CVPbMaterialArray>(m.content.material)) {
            j.BeginArray("materials");
            for (const auto& x : *materials) {
                j.BeginObject();
                j.Text("text1", x.text1);
                j.Text("text2", x.text2);
                j.Text("text3", x.text3);
                j.Number("value4", x.value4);
                j.Number("value5", x.value5);
                j.Number("value6", x.value6);
                j.Text("text7", x.text7);
                j.OptI("value8", x.has_value8, x.value8);
                j.OptU("value9", x.has_value9, x.value9);
                j.OptU("value10", x.has_value10, x.value10);
                j.OptI("value11", x.has_value11, x.value11);
                j.Text("text12", x.text12);
                j.Text("text13", x.text13);
                j.EndObject();
            }
            j.EndArray();
        }
        if (auto* items = ListOf<CVPbMaterialItemArray>(m.content.item)) {
            j.BeginArray("items");
            for (const auto& it : *items) {
                j.BeginObject();
                j.Number("value1", it.value1);
                j.Number("value2", it.value2);
                if (it.has_material) {
                    const auto& x = it.material;
                    j.BeginObject("material");
                    j.Text("text1", x.text1);
                    Texts(j, "list2", x.list2);
                    j.Number("value3", x.value3);
                    j.Number("value4", x.value4);
                    j.Text("text5", x.text5);
                    j.Text("text6", x.text6);
                    j.Text("text7", x.text7);
                    j.OptI("value8", x.has_value8, x.value8);
                    j.EndObject();
                }
                if (it.has_strategy) {
                    const auto& x = it.strategy;
                    j.BeginObject("strategy");
                    j.Text("text1", x.text1);
                    j.Text("text2", x.text2);
                    j.Text("text3", x.text3);
                    j.Number("value4", x.value4);
                    j.Text("text5", x.text5);
                    j.Text("text6", x.text6);
                    j.OptI("value7", x.has_value7, x.value7);
                    j.Text("text8", x.text8);
                    j.Text("text9", x.text9);
                    j.Text("text10", x.text10);
                    j.Text("text11", x.text11);
                    Texts(j, "list12", x.list12);
                    j.EndObject();
                }
                j.EndObject();
            }
            j.EndArray();
        }
    }
    j.EndObject();
}

bool DumpMaterial(Json& j, const std::string& bytes) {
    auto decode = [](const void* b, int n, void* r) { return nanopb_decode_map_material_sdk(const_cast<void*>(b), n, r); };
    return Run<_MaterialSdk>(j, bytes, decode, nanopb_release_map_material_sdk, Material);
}

// --- Traffic and footmark tiles ---------------------------------------------

void UIntList(Json& j, const char* key, const pb_callback_s& slot) {
    auto* list = static_cast<const CVPbUIntArray*>(slot.arg);
    if (!list) return;
    j.BeginArray(key);
    for (int i = 0; i < list->GetSize(); ++i) j.Unsigned(nullptr, list->GetAt(i));
    j.EndArray();
}

void IntList(Json& j, const char* key, const pb_callback_s& slot) {
    auto* list = static_cast<const CVPbInt32Array*>(slot.arg);
    if (!list) return;
    j.BeginArray(key);
    for (int i = 0; i < list->GetSize(); ++i) j.Number(nullptr, list->GetAt(i));
    j.EndArray();
}

bool DumpTraffic(Json& j, const std::string& bytes) {
    _pb_vevedu_vectortraffic_BlockUnitMessage unit;
    memset(&unit, 0, sizeof(unit));
    bool ok = nanopb_decode_repeated_traffic_block_unit_message(bytes.data(), static_cast<int>(bytes.size()), &unit);
    if (ok) {
        j.BeginObject();
        j.OptU("data_version", unit.has_data_version, unit.data_version);
        if (unit.has_city_type_info) {
            j.BeginObject("city_type_info");
            j.OptU("city_type", unit.city_type_info.has_city_type, unit.city_type_info.city_type);
            j.OptU("status_version", unit.city_type_info.has_status_version, unit.city_type_info.status_version);
            j.EndObject();
        }
        j.BeginArray("layers");
        if (auto* layers = static_cast<const CVPbTrafficLayerArray*>(unit.geo_layer.arg)) {
            for (const auto& layer : *layers) {
                j.BeginObject();
                j.OptU("type", layer.has_type, layer.type);
                j.OptU("precision", layer.has_precision, layer.precision);
                j.OptU("value4", layer.has_value4, layer.value4);
                j.BeginArray("sets");
                if (auto* sets = static_cast<const CVPbTrafficObjectSetArray*>(layer.object_set.arg)) {
                    for (const auto& set : *sets) {
                        j.BeginObject();
                        j.OptU("feature_id", set.has_feature_id, set.feature_id);
                        j.BeginArray("objects");
                        if (auto* objects = static_cast<const CVPbTrafficObjectArray*>(set.object.arg)) {
                            for (const auto& o : *objects) {
                                j.BeginObject();
                                j.OptU("value1", o.has_value1, o.value1);
                                j.OptU("value2", o.has_value2, o.value2);
                                if (o.has_road_line) {
                                    const auto& r = o.road_line;
                                    j.BeginObject("road_line");
                                    j.OptU("view_mask", r.has_view_mask, r.view_mask);
                                    j.Hex("point_data", r.point_data);
                                    j.Hex("width_codes", r.width_codes);
                                    UIntList(j, "heights", r.heights);
                                    j.OptU("value5", r.has_value5, r.value5);
                                    j.OptU("value6", r.has_value6, r.value6);
                                    j.OptU("length", r.has_length, r.length);
                                    j.EndObject();
                                }
                                if (o.has_road_status) {
                                    j.BeginObject("road_status");
                                    UIntList(j, "end_percent", o.road_status.end_percent);
                                    auto* status = static_cast<const CVPbUIntArray*>(o.road_status.status.arg);
                                    if (status) {
                                        j.BeginArray("status");
                                        for (int i = 0; i < status->GetSize(); ++i)
                                            j.Number(nullptr, static_cast<int32_t>(status->GetAt(i)));
                                        j.EndArray();
                                    }
                                    j.EndObject();
                                }
                                j.OptU("value5", o.has_value5, o.value5);
                                j.EndObject();
                            }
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
        j.EndObject();
    }
    nanopb_release_repeated_traffic_block_unit_message(&unit);
    return ok;
}

bool DumpFootMark(Json& j, const std::string& bytes) {
    _pb_vevedu_vectorfootmark_BlockUnitMessage unit;
    memset(&unit, 0, sizeof(unit));
    bool ok = nanopb_decode_repeated_footmark_block_unit_message(bytes.data(), static_cast<int>(bytes.size()), &unit);
    if (ok) {
        j.BeginArray();
        if (auto* layers = static_cast<const CVPbFootMarkLayerArray*>(unit.geo_layer.arg)) {
            for (const auto& layer : *layers) {
                j.BeginObject();
                j.BeginArray("sets");
                if (auto* sets = static_cast<const CVPbFootMarkObjectSetArray*>(layer.object_set.arg)) {
                    for (const auto& set : *sets) {
                        j.BeginObject();
                        j.OptU("feature_id", set.has_feature_id, set.feature_id);
                        j.BeginArray("objects");
                        if (auto* objects = static_cast<const CVPbFootMarkObjectArray*>(set.object.arg)) {
                            for (const auto& o : *objects) {
                                j.BeginObject();
                                if (o.has_track_line) {
                                    const auto& t = o.track_line;
                                    j.BeginObject("track_line");
                                    j.OptU("value1", t.has_value1, t.value1);
                                    IntList(j, "points", t.points);
                                    j.OptU("attribute", t.has_attribute, t.attribute);
                                    j.EndObject();
                                }
                                j.EndObject();
                            }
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
    }
    nanopb_release_repeated_footmark_block_unit_message(&unit);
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


struct Entry {
    const char* name;
    DumpFn dump;
};

const Entry kTypes[] = {
    {"DynamicResultMessage", DumpDynamicResult},
    {"pb.vevedu.vectorstyle.SceneMessage", DumpStyleScene},
    {"pb.vevedu.vectorstyle.ContainerMessage", DumpContainer},
    {"pb.vevedu.unverdata.BlockUnitMessage", DumpUnverUnit},
    {"Bar", DumpBar},
    {"Bar.Blockinfo", DumpBlockinfo},
    {"Bar.Poiinfo", DumpPoiinfo},
    {"PoiBarinfo", DumpPoiBarinfo},
    {"OfflineVersion", DumpOfflineVersion},
    {"Sync", DumpSync},
    {"DesExt", DumpDesExt},
    {"MaterialSdk", DumpMaterial},
    {"pb.vevedu.vectortraffic.BlockUnitMessage", DumpTraffic},
    {"pb.vevedu.vectorfootmark.BlockUnitMessage", DumpFootMark},
    {"WalkPlan", DumpWalkPlan},
    {"WalkPano", DumpWalkPano},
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
