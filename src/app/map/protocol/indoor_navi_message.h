// Indoor navigation messages: the indoor pieces of a walking plan.
//
// What the slots hold after a decode (lists are VNew CVArrays of records by value):
//   IndoorNavi.routes              CVArray<_IndoorNavi_Routes, ...&>
//   IndoorNavi_Routes.legs         CVArray<_IndoorNavi_Routes_Legs, ...&>
//   ..._Legs.steps                 CVArray<_IndoorNavi_Routes_Legs_Steps, ...&>
//   ..._Steps.pois                 CVArray<_IndoorNavi_Routes_Legs_Steps_Pois, ...&>
//   start, end, shape, location    CVPbDoubleArray (one value per 64-bit field value)
//   texts                          zero-terminated CVMem blocks
// Every element decoder refuses an empty element, so an empty route, leg,
// step, POI or packed double list fails the whole decode.
//
// Threads: any thread; one thread at a time per record.
#pragma once

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/proto/indoornavi.pb.h"

namespace _tavmo_vi {

typedef CVArray<double, double&> CVPbDoubleArray;
typedef CVArray<_IndoorNavi, _IndoorNavi&> CVPbIndoorNaviArray;
typedef CVArray<_IndoorNavi_Routes, _IndoorNavi_Routes&> CVPbIndoorRoutesArray;
typedef CVArray<_IndoorNavi_Routes_Legs, _IndoorNavi_Routes_Legs&> CVPbIndoorLegsArray;
typedef CVArray<_IndoorNavi_Routes_Legs_Steps, _IndoorNavi_Routes_Legs_Steps&> CVPbIndoorStepsArray;
typedef CVArray<_IndoorNavi_Routes_Legs_Steps_Pois, _IndoorNavi_Routes_Legs_Steps_Pois&> CVPbIndoorPoisArray;

bool nanopb_decode_indoor_navi(void* buffer, int length, void* record);
void nanopb_release_indoor_navi(void* record);

bool nanopb_decode_repeated_indoornavis(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_indoor_routes(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_indoor_routes_legs(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_indoor_routes_legs_steps(pb_istream_t* stream, const pb_field_t* field, void** arg);
bool nanopb_decode_repeated_indoor_routes_legs_steps_pois(pb_istream_t* stream, const pb_field_t* field, void** arg);
// One 64-bit value per call, read as a little-endian double.
bool indoor_nanopb_decode_repeated_double(pb_istream_t* stream, const pb_field_t* field, void** arg);

void nanopb_release_repeated_indoor_routes(pb_callback_s* slot);
void nanopb_release_repeated_indoor_routes_legs(pb_callback_s* slot);
void nanopb_release_repeated_indoor_routes_legs_steps(pb_callback_s* slot);
void nanopb_release_repeated_indoor_routes_legs_steps_pois(pb_callback_s* slot);
void indoor_nanopb_release_repeated_double(pb_callback_s* slot);
// Releases every element's routes, then the list (a plan's indoor list).
void nanopb_release_repeated_indoor_navis(pb_callback_s* slot);

}  // namespace _tavmo_vi
