// CJsonItemParser: typed readers of one member of a cJSON object, used by the
// search reply parsers. Each reader checks the member's kind and either hands
// out the value or stores it in a bundle under the caller's key; a missing or
// mistyped argument or member answers 0 and writes nothing into a bundle.
// Texts are UTF-8 (a CVString is built from them as 8-bit text).
//
// Threads: any thread; the readers keep no state.
#pragma once

#include "vi/vos/VBundle.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VString.h"

struct cJSON;

namespace _tavmo_framework {

using _tavmo_vi::CComplexPt;
using _tavmo_vi::CVBundle;
using _tavmo_vi::CVString;

// Result types of the search service ("result"."type" of a reply, or the
// request's "type").
enum EN_APP_RESULT_TYPE : int {
    EN_APP_RESULT_NONE = -1,
    EN_APP_RESULT_CURRENT_CITY = 4,
    EN_APP_RESULT_BUSLINE_DETAIL = 18,
    EN_APP_RESULT_POI_RGC_INFO = 33,
    EN_APP_RESULT_RGC = 44,
    EN_APP_RESULT_SHORT_URL = 500,
    EN_APP_RESULT_SUGGESTION = 506,
    EN_APP_RESULT_LONG_URL = 508,
    EN_APP_RESULT_POI_BKG_DATA = 510,
    EN_APP_RESULT_RECOMMEND_LINK = 513,
    EN_APP_RESULT_TOP_LIST = 701,
    EN_APP_RESULT_BC_LIST = 702,
};

// Families of route plans that int2PlanKind maps.
enum EN_TRAFFIC_KIND : int { EN_TRAFFIC_KIND_TRANSIT = 0, EN_TRAFFIC_KIND_DRIVE = 1 };

class CJsonItemParser {
public:
    // At most length - 1 bytes of the string member into dst, always followed
    // by a terminator within length; dedupe non-zero first passes the text
    // through DeleteSameStringInAddr. 0 (dst untouched) on a wrong argument or
    // member, or when memory for the working copy runs out.
    static int GetJsonItem(cJSON* obj, const char* name, char* dst, int length, int dedupe);
    // Number members; out is 0 whenever the answer is 0. The unsigned form
    // truncates toward zero and clamps to [0, 2^32 - 1]; the double form keeps
    // the number as it is.
    static int GetJsonItem(cJSON* obj, const char* name, int& out);
    static int GetJsonItem(cJSON* obj, const char* name, unsigned int& out);
    static int GetJsonItem(cJSON* obj, const char* name, double& out);
    // String member.
    static int GetJsonItem(cJSON* obj, const char* name, CVString& out);
    // String member longer than 14 characters read by JsonToComplexPt; its
    // answer (callers do not rely on it).
    static int GetJsonItem(cJSON* obj, const char* name, CComplexPt& out);
    // Number element index of an array; out untouched on 0.
    static int GetJsonArrayItem(cJSON* array, int index, int& out);
    // "result"."error" as an int; out is 0 whenever the answer is 0.
    static int GetErrNo(cJSON* obj, int& out);
    // "result"."type" when it is a number; out untouched on 0.
    static int GetResultType(cJSON* obj, EN_APP_RESULT_TYPE& out);

    // Bundle writers. Int and bool take a number, true or false.
    static int GetJsonIntItem(cJSON* obj, const char* name, const CVString& key, CVBundle& bundle);
    static int GetJsonBoolItem(cJSON* obj, const char* name, const CVString& key, CVBundle& bundle);
    static int GetJsonDoubleItem(cJSON* obj, const char* name, const CVString& key, CVBundle& bundle);
    static int GetJsonStringItem(cJSON* obj, const char* name, const CVString& key, CVBundle& bundle,
                                 int dedupe = 0);
    // The string elements of the array member, in order, as a string array
    // under the member's name; 0 when there is none.
    static int GetJsonStringArray(cJSON* obj, const char* name, CVBundle& bundle);
    // "code", "geo", "level", "name", "sup_bus", "sup_subway", "sup_lukuang",
    // "type", "uid" of a city object under their own names; 1 for an object.
    static int GetCurrentCityFromJson(cJSON* city, CVBundle& bundle);

    // Cuts the text before its first byte of 128 or more; the length it had.
    static int ProcessTelNum(char* text);
    // Drops every ";"-separated segment equal to the one kept before it (the
    // first kept one compares with the empty text); the text only shrinks.
    static void DeleteSameStringInAddr(char* text);

    static int int2PoiType(int n);
    static int int2PlanKind(EN_TRAFFIC_KIND kind, int n);
    // Partner data kind of a block name, -1 for an unknown or null name.
    static int String2ExtType(const char* name);
};

}  // namespace _tavmo_framework
