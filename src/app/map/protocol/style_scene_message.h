// Compiled map style (pb_vevedu_vectorstyle_SceneMessage).
//
// What the slots hold after a decode:
//   head.name                      text
//   head.level_background, CellMessage.draw_id
//                                  draw-id list (tagVStyleDrawIds, malloc)
//   SceneMessage.level             CVPbStyleLevelArray (records by value)
//   LevelMessage.cell              cell list: the sentinel tagVStyleCellNode
//                                  of a doubly linked list (new/delete)
//   body.point ... body.polygon3d  CVArray of pointers to malloc style records;
//                                  their string slots hold texts (point: image,
//                                  animation; arrow: image; line: image, image2;
//                                  polygon: image, water.text1, water.text2,
//                                  water.image, texture.image; 3D: image, image2)
// A draw-id list refuses its 32769th value (its capacity is 16-bit), which
// fails the decode. A packed draw-id field of length 0 fails the decode;
// levels, cells and styles of length 0 are records with every field absent.
//
// Threads: any thread; one thread at a time per object (a record and its slots).
#pragma once

#include <cstdint>

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/proto/vectorstyle.pb.h"

namespace _tavmo_vi {

// Draw-id list: this head, then `capacity` 32-bit values of which `count`
// are used. The capacity doubles from 1; at most kStyleDrawIdsMax values.
struct tagVStyleDrawIds {
    uint16_t count;
    uint16_t capacity;
};
constexpr int kStyleDrawIdsMax = 32768;

inline unsigned int* StyleDrawIdValues(tagVStyleDrawIds* list) { return reinterpret_cast<unsigned int*>(list + 1); }
inline const unsigned int* StyleDrawIdValues(const tagVStyleDrawIds* list) {
    return reinterpret_cast<const unsigned int*>(list + 1);
}

// Node of a level's cell list; the sentinel's cell is unused.
struct tagVStyleCellNode {
    tagVStyleCellNode* prev;
    tagVStyleCellNode* next;
    _pb_vevedu_vectorstyle_CellMessage cell;
};

typedef CVArray<_pb_vevedu_vectorstyle_LevelMessage, _pb_vevedu_vectorstyle_LevelMessage&> CVPbStyleLevelArray;
typedef CVArray<_pb_vevedu_vectorstyle_PointStyle*, _pb_vevedu_vectorstyle_PointStyle*> CVPbPointStyleArray;
typedef CVArray<_pb_vevedu_vectorstyle_PointTextStyle*, _pb_vevedu_vectorstyle_PointTextStyle*>
    CVPbPointTextStyleArray;
typedef CVArray<_pb_vevedu_vectorstyle_ArrowStyle*, _pb_vevedu_vectorstyle_ArrowStyle*> CVPbArrowStyleArray;
typedef CVArray<_pb_vevedu_vectorstyle_LineStyle*, _pb_vevedu_vectorstyle_LineStyle*> CVPbLineStyleArray;
typedef CVArray<_pb_vevedu_vectorstyle_PolygonStyle*, _pb_vevedu_vectorstyle_PolygonStyle*> CVPbPolygonStyleArray;
typedef CVArray<_pb_vevedu_vectorstyle_Polygon3dStyle*, _pb_vevedu_vectorstyle_Polygon3dStyle*>
    CVPbPolygon3dStyleArray;

// Growth step of the point-style list.
constexpr int kPointStyleListGrowBy = 1024;

// --- Entry and release ------------------------------------------------------------

// False for a null record or data or len <= 0. The record need not be cleared.
bool nanopb_decode_vectorstyle_scenemessage(unsigned char* data, int len, void* record);
// Null-safe; frees everything the decode built and clears each pointer.
void nanopb_release_vectorstyle_scenemessage(void* record);

// --- Callbacks (each appends one element, creating its list) and releases --------

bool nanopb_decode_repeated_vectorstyle_drawid(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_vectorstyle_levelmessage(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_vectorstyle_cellmessage(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_vectorstyle_pointstyle(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_vectorstyle_pointtextstyle(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_vectorstyle_arrowstyle(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_vectorstyle_linestyle(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_vectorstyle_polygon(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_vectorstyle_polygon_3d(pb_istream_t* stream, const pb_field_t* field, void** arg);

void nanopb_release_repeated_vectorstyle_drawId(pb_callback_s* slot);
void nanopb_release_repeated_vectorstyle_levelmessage(pb_callback_s* slot);
void nanopb_release_repeated_vectorstyle_cellmessage(pb_callback_s* slot);
void nanopb_release_repeated_vectorstyle_pointstyle(pb_callback_s* slot);
void nanopb_release_repeated_vectorstyle_pointtextstyle(pb_callback_s* slot);
void nanopb_release_repeated_vectorstyle_arrowstyle(pb_callback_s* slot);
void nanopb_release_repeated_vectorstyle_linestyle(pb_callback_s* slot);
void nanopb_release_repeated_vectorstyle_polygon(pb_callback_s* slot);
void nanopb_release_repeated_vectorstyle_polygon_3d(pb_callback_s* slot);

}  // namespace _tavmo_vi
