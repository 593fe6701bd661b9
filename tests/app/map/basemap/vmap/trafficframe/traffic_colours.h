// The democity pack's traffic colours, for the frame tests of this folder.
#pragma once

#include <cjson/cJSON.h>

#include <string>

#include "../traffic/traffic_support.h"
#include "support/basemapframe/basemap_view.h"

namespace trafficframe {

// 0xRRGGBB of the pack's traffic style sid.
inline unsigned TrafficRgb(const std::string& pack, const char* sid) {
    cJSON* j = cJSON_Parse(traffictest::ReadAll(pack).c_str());
    cJSON* t = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(j, "traffic"), sid);
    const unsigned rgb = basemapframe::Rgb(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(t, "colour")));
    cJSON_Delete(j);
    return rgb;
}

}  // namespace trafficframe
