// CSugBCListResult: the search replies of the current city (type 4),
// reverse geocoding with surrounding POIs (44), input suggestions (506), POI
// background data of tiles (510), top lists (701) and business-circle lists
// (702) as bundles for the host. Each parser answers 1 or 0; keys set before
// a failing check stay in the bundle.
//
// Threads: any thread; no state.
#pragma once

#include "vi/vos/VBundle.h"

struct cJSON;

namespace _tavmo_framework {

using _tavmo_vi::CVBundle;

class CSugBCListResult {
public:
    static int ParseCurrentCityResult(cJSON* root, CVBundle& bundle);
    static int ParseRGCRst(cJSON* root, CVBundle& bundle);
    static int ParseSuggestRst(cJSON* root, CVBundle& bundle);
    static int ParsePoiBkgDataRst(cJSON* root, CVBundle& bundle);
    static int ParseTopListRst(cJSON* root, CVBundle& bundle);
    static int ParseBCListRst(cJSON* root, CVBundle& bundle);
    // "result"."errNo" and "content"."errorNo" both the number 0.
    static int IsSuccess(cJSON* root);
    // One POI of a "poi_list"; 0 when the element is not an object.
    static int ParsePoi(cJSON* element, CVBundle& bundle);
    // The display switches; 0 when show is not an object.
    static int GetPoiShowFromJson(cJSON* show, CVBundle& bundle);
    // The detail keys; 0 when detail is not an object.
    static int GetPoiDetailFromJson(cJSON* detail, CVBundle& bundle);
};

}  // namespace _tavmo_framework
