#include "app/map/searchengine/CommonDetailResult.h"

#include <cstring>
#include <utility>

#include "app/map/searchengine/JsonItemParser.h"
#include "app/map/searchengine/SearchJsonRead.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using namespace search_json;
using _tavmo_vi::CVArray;

namespace {

// Bytes of a title or address kept before the text conversion.
constexpr int kDetailTextBytes = 99;

// One bundle per element of an array member with the string items names
// (and the integer item intName when given); set when at least one.
void SetEntryList(cJSON* obj, const char* member, const char* const* names, int count, const char* intName,
                  CVBundle& b) {
    cJSON* array = ArrayMember(obj, member);
    if (!array) return;
    CVArray<CVBundle> entries;
    for (cJSON* e = cJSON_GetFirstChild(array); e; e = cJSON_GetNext(e)) {
        CVBundle entry;
        for (int i = 0; i < count; ++i) Str(e, names[i], entry);
        if (intName) Int(e, intName, entry);
        AddMoved(entries, std::move(entry));
    }
    if (!entries.IsEmpty()) MoveBundleArray(b, member, entries);
}

// At most kDetailTextBytes of a string member, converted; set when converted.
void SetDetailText(cJSON* obj, const char* member, const char* key, CVBundle& b) {
    const char* text = StringMember(obj, member);
    if (!text) return;
    const size_t n = strnlen(text, kDetailTextBytes);
    int outLen = 0;
    char* converted = _tavmo_vi::CVCMMap::Utf8ToAnsic(text, static_cast<int>(n), outLen);
    if (!converted) return;
    b.SetString(CVString(key), CVString(converted, outLen));
    VFREE(converted);
}

}  // namespace

int CCommonDetailResult::ParseBusLineDetail(cJSON* root, CVBundle& bundle) {
    cJSON* result = Member(root, "result");
    if (!result) return 0;
    if (cJSON* city = ObjectMember(root, "current_city")) {
        CVBundle cityBundle;
        P::GetCurrentCityFromJson(city, cityBundle);
        MoveBundle(bundle, "current_city", cityBundle);
    }
    Int(result, "total", bundle);
    if (!P::GetJsonIntItem(result, "rtinfo_sy", CVString("rtinfo_sy"), bundle)) bundle.SetInt(CVString("rtinfo_sy"), -1);
    if (!P::GetJsonIntItem(result, "has_rtbus", CVString("has_rtbus"), bundle)) bundle.SetInt(CVString("has_rtbus"), -1);
    Int(result, "error", bundle);
    cJSON* content = ArrayMember(root, "content");
    if (!content) return 0;
    bundle.SetInt(CVString("count"), cJSON_GetArraySize(content));
    CVArray<CVBundle> lines;
    for (cJSON* e = cJSON_GetFirstChild(content); e; e = cJSON_GetNext(e)) {
        CVBundle line;
        if (GetOneLineDetailInfo(e, line)) AddMoved(lines, std::move(line));
    }
    if (!lines.IsEmpty()) MoveBundleArray(bundle, "details", lines);
    return 1;
}

int CCommonDetailResult::GetOneLineDetailInfo(cJSON* element, CVBundle& bundle) {
    if (!cJSON_IsObject(element)) return 0;
    Str(element, "geo", bundle);
    cJSON* monTicket = Member(element, "isMonTicket");
    bundle.SetBool(CVString("ismonticket"), cJSON_IsNumber(monTicket) && monTicket->valuedouble == 1.0);
    P::GetJsonIntItem(element, "maxPrice", CVString("maxprice"), bundle);
    Str(element, "name", bundle);
    Int(element, "is_display", bundle);
    Int(element, "kindtype", bundle);
    P::GetJsonStringArray(element, "workingTimeDesc", bundle);
    static const char* const kWorkTime[] = {"start", "end"};
    SetEntryList(element, "workTime", kWorkTime, 2, nullptr, bundle);
    static const char* const kUgc[] = {"user", "time"};
    SetEntryList(element, "ugcinfo", kUgc, 2, "type", bundle);
    Str(element, "startTime", "starttime", bundle);
    Str(element, "endTime", "endtime", bundle);
    Str(element, "uid", bundle);
    Int(element, "rtbus_update_time", bundle);
    Int(element, "nearest_station_idx", bundle);
    Int(element, "rtbus_nu", bundle);
    Str(element, "tri_rtbus_tip", bundle);
    Str(element, "headway", bundle);
    Int(element, "rtbus_update_interval", bundle);
    Str(element, "line_direction", bundle);
    cJSON* stations = ArrayMember(element, "stations");
    if (!stations) return 0;
    CVArray<CVBundle> kept;
    for (cJSON* e = cJSON_GetFirstChild(stations); e; e = cJSON_GetNext(e)) {
        CVBundle station;
        if (GetBusStationInfo(e, station)) AddMoved(kept, std::move(station));
    }
    if (!kept.IsEmpty()) MoveBundleArray(bundle, "stations", kept);
    CVBundle pair;
    if (GetPairLineInfo(Member(element, "pair_line"), pair)) MoveBundle(bundle, "pair_line", pair);
    return 1;
}

int CCommonDetailResult::GetBusStationInfo(cJSON* element, CVBundle& bundle) {
    if (!cJSON_IsObject(element)) return 0;
    Str(element, "name", bundle);
    Str(element, "uid", bundle);
    Str(element, "geo", bundle);
    CVArray<CVBundle> subways;
    if (GetBusStaionSubwaysInfo(Member(element, "subways"), subways)) {
        MoveBundleArray(bundle, "subways", subways);
    }
    CVBundle rtInfo;
    if (GetBusStationRealTimeInfo(Member(element, "rt_info"), rtInfo)) MoveBundle(bundle, "rt_info", rtInfo);
    CVBundle triRtInfo;
    if (GetLastBusStationRealTimeInfo(Member(element, "tri_rt_info"), triRtInfo)) {
        MoveBundle(bundle, "tri_rt_info", triRtInfo);
    }
    return 1;
}

int CCommonDetailResult::GetBusStationRealTimeInfo(cJSON* rtInfo, CVBundle& bundle) {
    cJSON* next = ObjectMember(rtInfo, "next_vehicle");
    if (!next) return 0;
    CVBundle vehicle;
    Int(next, "remain_time", vehicle);
    Int(next, "remain_dist", vehicle);
    Int(next, "remain_stops", vehicle);
    Int(next, "has_next_vehicle", vehicle);
    Dbl(next, "vehicle_x", vehicle);
    Dbl(next, "vehicle_y", vehicle);
    MoveBundle(bundle, "next_vehicle", vehicle);
    return 1;
}

int CCommonDetailResult::GetLastBusStationRealTimeInfo(cJSON* triRtInfo, CVBundle& bundle) {
    cJSON* vehicles = ArrayMember(triRtInfo, "vehicle_info");
    if (!vehicles) return 0;
    CVArray<CVBundle> entries;
    for (cJSON* e = cJSON_GetFirstChild(vehicles); e; e = cJSON_GetNext(e)) {
        CVBundle entry;
        Str(e, "remain_tip", entry);
        Dbl(e, "vehicle_x", entry);
        Dbl(e, "vehicle_y", entry);
        AddMoved(entries, std::move(entry));
    }
    MoveBundleArray(bundle, "vehicle_info", entries);
    return 1;
}

int CCommonDetailResult::GetBusStaionSubwaysInfo(cJSON* subways, CVArray<CVBundle>& entries) {
    if (!cJSON_IsArray(subways)) return 0;
    for (cJSON* e = cJSON_GetFirstChild(subways); e; e = cJSON_GetNext(e)) {
        CVBundle entry;
        Str(e, "name", entry);
        Str(e, "background_color", entry);
        AddMoved(entries, std::move(entry));
    }
    return entries.IsEmpty() ? 0 : 1;
}

int CCommonDetailResult::GetPairLineInfo(cJSON* pairLine, CVBundle& bundle) {
    if (!cJSON_IsObject(pairLine)) return 0;
    Str(pairLine, "name", bundle);
    Str(pairLine, "uid", bundle);
    Str(pairLine, "startTime", bundle);
    Str(pairLine, "endTime", bundle);
    Int(pairLine, "kindtype", bundle);
    Str(pairLine, "direction", bundle);
    return 1;
}

int CCommonDetailResult::ParsePoiRGCInfo(cJSON* root, CVBundle& bundle) {
    cJSON* content = ObjectMember(root, "content");
    const char* point = StringMember(content, "point");
    if (!point) return 0;
    // Both numbers are read whole; a text without "|" sets neither.
    if (const char* bar = std::strchr(point, '|')) {
        bundle.SetInt(CVString("x"), TruncToInt(DecimalPrefix(point)));
        bundle.SetInt(CVString("y"), TruncToInt(DecimalPrefix(bar + 1)));
    }
    SetDetailText(content, "title", "name", bundle);
    SetDetailText(content, "content", "address", bundle);
    return 1;
}

int CCommonDetailResult::ParseShortUrl(cJSON* root, CVBundle& bundle) {
    const char* state = StringMember(root, "state");
    const char* url = StringMember(root, "url");
    if (!state || std::strcmp(state, "success") != 0 || !url) return 0;
    bundle.SetString(CVString("url"), CVString(url));
    return 1;
}

int CCommonDetailResult::ParseLongUrl(cJSON* root, CVBundle& bundle) {
    if (!root) return 0;
    Str(root, "url", bundle);
    return 1;
}

int CCommonDetailResult::ParseRecommandLinkResult(cJSON* root, CVBundle& bundle) {
    if (!cJSON_IsArray(root)) return 0;
    CVArray<CVBundle> links;
    for (cJSON* e = cJSON_GetFirstChild(root); e; e = cJSON_GetNext(e)) {
        // Members that are not strings count as missing.
        const char* name = StringMember(e, "name");
        const char* url = StringMember(e, "url");
        const char* summary = StringMember(e, "summary");
        if (!name || !url || !summary) continue;
        CVBundle entry;
        entry.SetString(CVString("name"), CVString(name));
        entry.SetString(CVString("url"), CVString(url));
        entry.SetString(CVString("summary"), CVString(summary));
        AddMoved(links, std::move(entry));
    }
    if (!links.IsEmpty()) MoveBundleArray(bundle, "recommend_link", links);
    return 1;
}

}  // namespace _tavmo_framework
