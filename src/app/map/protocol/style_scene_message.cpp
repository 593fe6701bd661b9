#include "app/map/protocol/style_scene_message.h"

#include <new>

namespace _tavmo_vi {

using namespace nanopb_glue;

namespace {

typedef _pb_vevedu_vectorstyle_PointStyle PointStyle;
typedef _pb_vevedu_vectorstyle_PointTextStyle PointTextStyle;
typedef _pb_vevedu_vectorstyle_ArrowStyle ArrowStyle;
typedef _pb_vevedu_vectorstyle_LineStyle LineStyle;
typedef _pb_vevedu_vectorstyle_PolygonStyle PolygonStyle;
typedef _pb_vevedu_vectorstyle_Polygon3dStyle Polygon3dStyle;
typedef _pb_vevedu_vectorstyle_LevelMessage Level;
typedef _pb_vevedu_vectorstyle_CellMessage Cell;

void InstallPoint(PointStyle& s) {
    SetDecode(s.image, nanopb_decode_map_string);
    SetDecode(s.animation, nanopb_decode_map_string);
}
void ReleasePoint(PointStyle& s) {
    nanopb_release_map_string(&s.image);
    nanopb_release_map_string(&s.animation);
}

void InstallArrow(ArrowStyle& s) { SetDecode(s.image, nanopb_decode_map_string); }
void ReleaseArrow(ArrowStyle& s) { nanopb_release_map_string(&s.image); }

void InstallLine(LineStyle& s) {
    SetDecode(s.image, nanopb_decode_map_string);
    SetDecode(s.image2, nanopb_decode_map_string);
}
void ReleaseLine(LineStyle& s) {
    nanopb_release_map_string(&s.image);
    nanopb_release_map_string(&s.image2);
}

void InstallPolygon(PolygonStyle& s) {
    SetDecode(s.image, nanopb_decode_map_string);
    SetDecode(s.water.text1, nanopb_decode_map_string);
    SetDecode(s.water.text2, nanopb_decode_map_string);
    SetDecode(s.water.image, nanopb_decode_map_string);
    SetDecode(s.texture.image, nanopb_decode_map_string);
}
void ReleasePolygon(PolygonStyle& s) {
    nanopb_release_map_string(&s.image);
    nanopb_release_map_string(&s.water.text1);
    nanopb_release_map_string(&s.water.text2);
    nanopb_release_map_string(&s.water.image);
    nanopb_release_map_string(&s.texture.image);
}

void InstallPolygon3d(Polygon3dStyle& s) {
    SetDecode(s.image, nanopb_decode_map_string);
    SetDecode(s.image2, nanopb_decode_map_string);
}
void ReleasePolygon3d(Polygon3dStyle& s) {
    nanopb_release_map_string(&s.image);
    nanopb_release_map_string(&s.image2);
}

void InstallLevel(Level& level) { SetDecode(level.cell, nanopb_decode_repeated_vectorstyle_cellmessage); }
void ReleaseLevel(Level& level) { nanopb_release_repeated_vectorstyle_cellmessage(&level.cell); }

void InstallScene(_pb_vevedu_vectorstyle_SceneMessage& scene) {
    SetDecode(scene.head.name, nanopb_decode_map_string);
    SetDecode(scene.head.level_background, nanopb_decode_repeated_vectorstyle_drawid);
    SetDecode(scene.level, nanopb_decode_repeated_vectorstyle_levelmessage);
    _pb_vevedu_vectorstyle_BodyMessage& body = scene.body;
    SetDecode(body.point, nanopb_decode_repeated_vectorstyle_pointstyle);
    SetDecode(body.text, nanopb_decode_repeated_vectorstyle_pointtextstyle);
    SetDecode(body.arrow, nanopb_decode_repeated_vectorstyle_arrowstyle);
    SetDecode(body.line, nanopb_decode_repeated_vectorstyle_linestyle);
    SetDecode(body.polygon, nanopb_decode_repeated_vectorstyle_polygon);
    SetDecode(body.polygon3d, nanopb_decode_repeated_vectorstyle_polygon_3d);
}

}  // namespace

// --- Draw-id lists ------------------------------------------------------------------

bool nanopb_decode_repeated_vectorstyle_drawid(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg || stream->bytes_left == 0) return false;
    auto* list = static_cast<tagVStyleDrawIds*>(*arg);
    if (!list) {
        list = static_cast<tagVStyleDrawIds*>(malloc(sizeof(tagVStyleDrawIds) + sizeof(unsigned int)));
        if (!list) return false;
        list->count = 0;
        list->capacity = 1;
        *arg = list;
    }
    // Every value left in the stream: the rest of a packed run, or the one
    // value nanopb hands over for an unpacked field.
    while (stream->bytes_left > 0) {
        uint32_t value = 0;
        if (!pb_decode_varint32(stream, &value)) return false;
        if (list->count == list->capacity) {
            // The 16-bit capacity cannot double past the largest list.
            if (list->capacity >= kStyleDrawIdsMax) PB_RETURN_ERROR(stream, "draw-id list too long");
            const size_t capacity = 2u * list->capacity;
            auto* grown = static_cast<tagVStyleDrawIds*>(
                realloc(list, sizeof(tagVStyleDrawIds) + capacity * sizeof(unsigned int)));
            if (!grown) return false;
            grown->capacity = static_cast<uint16_t>(capacity);
            list = grown;
            *arg = list;
        }
        StyleDrawIdValues(list)[list->count++] = value;
    }
    return true;
}

void nanopb_release_repeated_vectorstyle_drawId(pb_callback_s* slot) {
    if (!slot || !slot->arg) return;
    free(slot->arg);
    slot->arg = nullptr;
}

// --- Levels and cells -----------------------------------------------------------------

bool nanopb_decode_repeated_vectorstyle_levelmessage(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeRecordElement<Level>(stream, arg, pb_vevedu_vectorstyle_LevelMessage_fields, false, InstallLevel,
                                      ReleaseLevel);
}

void nanopb_release_repeated_vectorstyle_levelmessage(pb_callback_s* slot) {
    ReleaseRecordList<Level>(slot, ReleaseLevel);
}

bool nanopb_decode_repeated_vectorstyle_cellmessage(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg) return false;
    Cell cell;
    memset(&cell, 0, sizeof(cell));
    SetDecode(cell.draw_id, nanopb_decode_repeated_vectorstyle_drawid);
    bool ok = pb_decode_ex(stream, pb_vevedu_vectorstyle_CellMessage_fields, &cell, PB_DECODE_NOINIT);
    auto* sentinel = static_cast<tagVStyleCellNode*>(*arg);
    if (ok && !sentinel) {
        sentinel = new (std::nothrow) tagVStyleCellNode();
        if (sentinel) {
            sentinel->prev = sentinel->next = sentinel;
            *arg = sentinel;
        }
    }
    tagVStyleCellNode* node = ok && sentinel ? new (std::nothrow) tagVStyleCellNode() : nullptr;
    if (!node) {
        nanopb_release_repeated_vectorstyle_drawId(&cell.draw_id);
        return false;
    }
    node->cell = cell;
    node->next = sentinel;
    node->prev = sentinel->prev;
    sentinel->prev->next = node;
    sentinel->prev = node;
    return true;
}

void nanopb_release_repeated_vectorstyle_cellmessage(pb_callback_s* slot) {
    if (!slot || !slot->arg) return;
    auto* sentinel = static_cast<tagVStyleCellNode*>(slot->arg);
    for (tagVStyleCellNode* n = sentinel->next; n != sentinel; n = n->next)
        nanopb_release_repeated_vectorstyle_drawId(&n->cell.draw_id);
    for (tagVStyleCellNode* n = sentinel->next; n != sentinel;) {
        tagVStyleCellNode* next = n->next;
        delete n;
        n = next;
    }
    delete sentinel;
    slot->arg = nullptr;
}

// --- Style lists ------------------------------------------------------------------------

bool nanopb_decode_repeated_vectorstyle_pointstyle(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeHeapElement<PointStyle>(stream, arg, pb_vevedu_vectorstyle_PointStyle_fields, false,
                                         kPointStyleListGrowBy, InstallPoint, ReleasePoint);
}
bool nanopb_decode_repeated_vectorstyle_pointtextstyle(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeHeapElement<PointTextStyle>(stream, arg, pb_vevedu_vectorstyle_PointTextStyle_fields, false, 0,
                                             nullptr, nullptr);
}
bool nanopb_decode_repeated_vectorstyle_arrowstyle(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeHeapElement<ArrowStyle>(stream, arg, pb_vevedu_vectorstyle_ArrowStyle_fields, false, 0,
                                         InstallArrow, ReleaseArrow);
}
bool nanopb_decode_repeated_vectorstyle_linestyle(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeHeapElement<LineStyle>(stream, arg, pb_vevedu_vectorstyle_LineStyle_fields, false, 0, InstallLine,
                                        ReleaseLine);
}
bool nanopb_decode_repeated_vectorstyle_polygon(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeHeapElement<PolygonStyle>(stream, arg, pb_vevedu_vectorstyle_PolygonStyle_fields, false, 0,
                                           InstallPolygon, ReleasePolygon);
}
bool nanopb_decode_repeated_vectorstyle_polygon_3d(pb_istream_t* stream, const pb_field_t*, void** arg) {
    return DecodeHeapElement<Polygon3dStyle>(stream, arg, pb_vevedu_vectorstyle_Polygon3dStyle_fields, false, 0,
                                             InstallPolygon3d, ReleasePolygon3d);
}

void nanopb_release_repeated_vectorstyle_pointstyle(pb_callback_s* slot) {
    ReleaseHeapList<PointStyle>(slot, ReleasePoint);
}
void nanopb_release_repeated_vectorstyle_pointtextstyle(pb_callback_s* slot) {
    ReleaseHeapList<PointTextStyle>(slot, [](PointTextStyle&) {});
}
void nanopb_release_repeated_vectorstyle_arrowstyle(pb_callback_s* slot) {
    ReleaseHeapList<ArrowStyle>(slot, ReleaseArrow);
}
void nanopb_release_repeated_vectorstyle_linestyle(pb_callback_s* slot) { ReleaseHeapList<LineStyle>(slot, ReleaseLine); }
void nanopb_release_repeated_vectorstyle_polygon(pb_callback_s* slot) {
    ReleaseHeapList<PolygonStyle>(slot, ReleasePolygon);
}
void nanopb_release_repeated_vectorstyle_polygon_3d(pb_callback_s* slot) {
    ReleaseHeapList<Polygon3dStyle>(slot, ReleasePolygon3d);
}

// --- Entry --------------------------------------------------------------------------------

bool nanopb_decode_vectorstyle_scenemessage(unsigned char* data, int len, void* record) {
    return DecodeEntry<_pb_vevedu_vectorstyle_SceneMessage>(data, len, record,
                                                            pb_vevedu_vectorstyle_SceneMessage_fields, InstallScene);
}

void nanopb_release_vectorstyle_scenemessage(void* record) {
    if (!record) return;
    auto* scene = static_cast<_pb_vevedu_vectorstyle_SceneMessage*>(record);
    nanopb_release_map_string(&scene->head.name);
    nanopb_release_repeated_vectorstyle_drawId(&scene->head.level_background);
    nanopb_release_repeated_vectorstyle_levelmessage(&scene->level);
    _pb_vevedu_vectorstyle_BodyMessage& body = scene->body;
    nanopb_release_repeated_vectorstyle_pointstyle(&body.point);
    nanopb_release_repeated_vectorstyle_pointtextstyle(&body.text);
    nanopb_release_repeated_vectorstyle_arrowstyle(&body.arrow);
    nanopb_release_repeated_vectorstyle_linestyle(&body.line);
    nanopb_release_repeated_vectorstyle_polygon(&body.polygon);
    nanopb_release_repeated_vectorstyle_polygon_3d(&body.polygon3d);
}

}  // namespace _tavmo_vi
