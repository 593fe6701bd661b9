// JSON functions: Debian's libcjson with the kit's additions.
//
// Compare item types only with the named constants (cJSON_Number,
// cJSON_String, cJSON_Array, cJSON_Object, cJSON_True, cJSON_False,
// cJSON_NULL) or the cJSON_Is* predicates, never with literal numbers.
//
// Differences from plain libcjson, applied by this header:
// - cJSON_Parse(text, strict): strict non-zero means the whole text must be
//   one value plus white space (incomplete or trailing text fails); the one
//   argument form is the lenient one. In every parsed tree a string item also
//   carries its leading decimal number: valueint as atoi (clamped to the int range), valuedouble as strtod.
//   Number items keep libcjson's valueint (truncated, saturating at the int
//   range) and the full valuedouble.
// - cJSON_GetObjectItem matches the key case-sensitively.
// - cJSON_GetFirstChild / cJSON_GetNext walk the tree.
// Texts from cJSON_Print / cJSON_PrintUnformatted are malloc blocks: free them
// with CVMem::Deallocate (or cJSON_free).
//
// Threads: any thread; one thread at a time per object (an item tree).
#pragma once

#include <cjson/cJSON.h>

cJSON* V_cJSON_Parse(const char* text, int strict = 0);

inline cJSON* cJSON_GetFirstChild(const cJSON* item) { return item ? item->child : nullptr; }
inline cJSON* cJSON_GetNext(const cJSON* item) { return item ? item->next : nullptr; }

#define cJSON_Parse V_cJSON_Parse
#define cJSON_GetObjectItem cJSON_GetObjectItemCaseSensitive
