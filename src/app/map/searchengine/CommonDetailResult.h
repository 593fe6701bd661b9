// CCommonDetailResult: the search replies of bus line details (type 18), a
// POI's reverse geocoding (33), short (500) and long URLs (508) and
// recommended links (513) as bundles for the host. Each parser answers 1 or
// 0; keys set before a failing check stay in the bundle.
//
// Threads: any thread; no state.
#pragma once

#include "vi/vos/VBundle.h"
#include "vi/vos/VTempl.h"

struct cJSON;

namespace _tavmo_framework {

using _tavmo_vi::CVBundle;

class CCommonDetailResult {
public:
    static int ParseBusLineDetail(cJSON* root, CVBundle& bundle);
    // One line; 1 when the element is an object with a "stations" array.
    static int GetOneLineDetailInfo(cJSON* element, CVBundle& bundle);
    // One station; 0 when the element is not an object.
    static int GetBusStationInfo(cJSON* element, CVBundle& bundle);
    // "next_vehicle"; 0 without a "next_vehicle" object.
    static int GetBusStationRealTimeInfo(cJSON* rtInfo, CVBundle& bundle);
    // "vehicle_info" (also empty); 0 without a "vehicle_info" array.
    static int GetLastBusStationRealTimeInfo(cJSON* triRtInfo, CVBundle& bundle);
    // Appends one entry per element; 1 when the list holds at least one.
    static int GetBusStaionSubwaysInfo(cJSON* subways, _tavmo_vi::CVArray<CVBundle>& entries);
    static int GetPairLineInfo(cJSON* pairLine, CVBundle& bundle);
    static int ParsePoiRGCInfo(cJSON* root, CVBundle& bundle);
    static int ParseShortUrl(cJSON* root, CVBundle& bundle);
    static int ParseLongUrl(cJSON* root, CVBundle& bundle);
    static int ParseRecommandLinkResult(cJSON* root, CVBundle& bundle);
};

}  // namespace _tavmo_framework
