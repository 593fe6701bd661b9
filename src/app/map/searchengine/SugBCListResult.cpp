#include "app/map/searchengine/SugBCListResult.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "app/map/searchengine/JsonItemParser.h"
#include "app/map/searchengine/SearchJsonRead.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

using namespace search_json;
using _tavmo_vi::CVArray;

namespace {

// A number member's value truncated to an int after the x100 scaling of a
// POI point (0 when missing or not a number).
int PoiCoordinate(cJSON* obj, const char* name) {
    double v = 0.0;
    P::GetJsonItem(obj, name, v);
    return TruncToInt(v * 100.0);
}

// The text after the n-th "$" (n from 1); null when there are fewer.
const char* AfterDollar(const char* text, int n) {
    for (const char* p = text; n > 0; --n) {
        p = std::strchr(p, '$');
        if (!p) return nullptr;
        text = ++p;
    }
    return text;
}

// The surrounding POI of a reverse-geocoding reply; false when the element
// is not an object or lacks a required member.
bool SurroundPoi(cJSON* e, CVBundle& entry) {
    const char* name = StringMember(e, "name");
    const char* addr = StringMember(e, "addr");
    const char* tel = StringMember(e, "tel");
    const char* zip = StringMember(e, "zip");
    const char* uid = StringMember(e, "uid");
    const char* distance = StringMember(e, "distance");
    cJSON* point = ObjectMember(e, "point");
    const char* x = StringMember(point, "x");
    const char* y = StringMember(point, "y");
    if (!name || !addr || !tel || !zip || !uid || !distance || !x || !y) return false;
    entry.SetString(CVString("name"), CVString(name));
    entry.SetString(CVString("addr"), CVString(addr));
    Str(e, "tag", entry);
    entry.SetString(CVString("tel"), TelText(tel));
    entry.SetString(CVString("zip"), CVString(zip));
    entry.SetString(CVString("uid"), CVString(uid));
    Str(e, "build_id", entry);
    Str(e, "floor", entry);
    entry.SetDouble(CVString("distance"), std::trunc(DecimalPrefix(distance)));
    CVBundle pt;
    pt.SetDouble(CVString("x"), DecimalPrefix(x));
    pt.SetDouble(CVString("y"), DecimalPrefix(y));
    MoveBundle(entry, "point", pt);
    if (cJSON* ext = ObjectMember(e, "ext")) {
        cJSON* pano = Member(ext, "pano");
        if (cJSON_IsNumber(pano)) entry.SetInt(CVString("pano"), pano->valueint);
        Str(ext, "indoor_pano", entry);
        Str(ext, "street_id", entry);
    }
    return true;
}

// The place bundle of a tile POI from its "ext" object.
void TilePlace(cJSON* ext, CVBundle& place) {
    place.SetString(CVString("src_name"), CVString(StringMember(ext, "src_name")));
    cJSON* detail = ObjectMember(ext, "detail_info");
    if (!detail) return;
    static const char* const kTexts[] = {"overall_rating", "image", "price", "price_text", "tag"};
    for (const char* name : kTexts) SetStringText(detail, name, place, true);
    SetIntText(detail, "premium_flag", place);
    SetStringText(detail, "comment_num", place, true);
    SetIntText(detail, "groupon_flag", place);
    SetStringText(detail, "wap_bookable", place, false);
    SetStringText(detail, "wise_fullroom", place, false);
}

// One POI of a tile's "uids" (an element that is not an object gives an
// empty entry).
void TilePoi(cJSON* e, CVBundle& entry) {
    Int(e, "x", entry);
    Int(e, "y", entry);
    Str(e, "uid", entry);
    Str(e, "name", entry);
    Str(e, "addr", entry);
    Str(e, "tel", entry);
    Str(e, "indoor_pano", entry);
    Int(e, "pano", entry);
    cJSON* ext = ObjectMember(e, "ext");
    const char* src = StringMember(ext, "src_name");
    if (src && src[0] != '\0') {
        CVBundle place;
        TilePlace(ext, place);
        MoveBundle(entry, "place", place);
    }
}

// The "title" and "content" string items of an object member as a bundle.
void BookPart(cJSON* bookInfo, const char* member, CVBundle& book) {
    cJSON* part = ObjectMember(bookInfo, member);
    if (!part) return;
    CVBundle b;
    Str(part, "title", b);
    Str(part, "content", b);
    MoveBundle(book, member, b);
}

// The POIs of an array as POI bundles, one per object element.
CVArray<CVBundle> PoiList(cJSON* array) {
    CVArray<CVBundle> pois;
    for (cJSON* e = cJSON_GetFirstChild(array); e; e = cJSON_GetNext(e)) {
        CVBundle poi;
        if (CSugBCListResult::ParsePoi(e, poi)) AddMoved(pois, std::move(poi));
    }
    return pois;
}

// The "content"."data" array of a successful list reply, null otherwise.
cJSON* ListData(cJSON* root) {
    if (!CSugBCListResult::IsSuccess(root)) return nullptr;
    return ArrayMember(ObjectMember(root, "content"), "data");
}

}  // namespace

int CSugBCListResult::ParseCurrentCityResult(cJSON* root, CVBundle& bundle) {
    cJSON* content = ObjectMember(root, "content");
    if (!content) return 0;
    Int(content, "uid", "code", bundle);
    Str(content, "name", bundle);
    Bool(content, "sup_bus", bundle);
    Bool(content, "sup_subway", bundle);
    Bool(content, "sup_lukuang", bundle);
    Int(content, "type", bundle);
    if (cJSON* city = ObjectMember(root, "current_city")) {
        CVBundle cityBundle;
        P::GetCurrentCityFromJson(city, cityBundle);
        MoveBundle(bundle, "current_city", cityBundle);
    }
    return 1;
}

int CSugBCListResult::ParseRGCRst(cJSON* root, CVBundle& bundle) {
    cJSON* result = ObjectMember(root, "result");
    if (!result) return 0;
    int error = 0;
    P::GetJsonItem(result, "error", error);
    if (error != 0) return 0;
    cJSON* content = ObjectMember(root, "content");
    if (!content) return 0;
    bundle.SetBool(CVString("rgcRst"), false);
    if (cJSON* qsdata = Member(content, "qsdata")) {
        const char* id = StringMember(qsdata, "id");
        const bool pano = id && id[0] != '\0';
        bundle.SetInt(CVString("pano"), pano ? 1 : 0);
        if (pano) bundle.SetString(CVString("id"), CVString(id));
    }
    if (!P::GetJsonStringItem(content, "address", CVString("address"), bundle)) return 0;
    Str(content, "business", bundle);
    Str(content, "floor", bundle);
    if (cJSON* detail = ObjectMember(content, "address_detail")) {
        CVBundle addr;
        Str(detail, "city", addr);
        Int(detail, "city_code", addr);
        static const char* const kParts[] = {"district", "province", "street", "street_number"};
        for (const char* name : kParts) Str(detail, name, addr);
        MoveBundle(bundle, "addr_detail", addr);
    }
    cJSON* pointFrom = ObjectMember(content, "point");
    if (!pointFrom) pointFrom = result;
    const char* x = StringMember(pointFrom, "x");
    const char* y = StringMember(pointFrom, "y");
    if (!x || !y) return 0;
    CVBundle point;
    point.SetInt(CVString("x"), DecimalIntPrefix(x));
    point.SetInt(CVString("y"), DecimalIntPrefix(y));
    MoveBundle(bundle, "point", point);
    cJSON* surround = ArrayMember(content, "surround_poi");
    if (!surround) return 0;
    CVArray<CVBundle> pois;
    for (cJSON* e = cJSON_GetFirstChild(surround); e; e = cJSON_GetNext(e)) {
        CVBundle entry;
        if (!SurroundPoi(e, entry)) return 0;
        AddMoved(pois, std::move(entry));
    }
    if (!pois.IsEmpty()) MoveBundleArray(bundle, "surround_poi", pois);
    Str(content, "nearby", bundle);
    return 1;
}

int CSugBCListResult::ParseSuggestRst(cJSON* root, CVBundle& bundle) {
    if (!cJSON_IsObject(root)) return 0;
    const char* q = StringMember(root, "q");
    if (!q) return 1;
    bundle.SetString(CVString("keyword"), CVString(q));
    Int(root, "p", "ispinyin", bundle);
    Int(root, "t", "type", bundle);
    cJSON* s = ArrayMember(root, "s");
    if (!s) return 1;
    // Sized for every element up front (long lists would otherwise move
    // their texts at each growth), cut to the accepted ones after.
    const int count = cJSON_GetArraySize(s);
    CVArray<CVString> names, subtitles, cities;
    if (!names.SetSize(count) || !subtitles.SetSize(count) || !cities.SetSize(count)) return 0;
    int k = 0;
    for (cJSON* e = cJSON_GetFirstChild(s); e; e = cJSON_GetNext(e)) {
        if (!cJSON_IsString(e) || !e->valuestring) continue;
        const char* text = e->valuestring;
        const char* second = AfterDollar(text, 1);
        const char* third = second ? AfterDollar(second, 1) : nullptr;
        if (!third) continue;
        // The city part lies between the last two "$".
        const char* last = std::strrchr(text, '$');
        const char* before = last - 1;
        while (*before != '$') --before;
        names[k] = CVString(text, static_cast<int>(second - 1 - text));
        subtitles[k] = CVString(second, static_cast<int>(third - 1 - second));
        cities[k] = CVString(before + 1, static_cast<int>(last - before - 1));
        ++k;
    }
    names.SetSize(k);
    subtitles.SetSize(k);
    cities.SetSize(k);
    if (!names.IsEmpty()) MoveStringArray(bundle, "poiname", names);
    if (!subtitles.IsEmpty()) MoveStringArray(bundle, "subtitle", subtitles);
    if (!cities.IsEmpty()) MoveStringArray(bundle, "cityid", cities);
    return 1;
}

int CSugBCListResult::ParsePoiBkgDataRst(cJSON* root, CVBundle& bundle) {
    cJSON* result = ObjectMember(root, "result");
    if (!result) return 0;
    Int(result, "count", bundle);
    Int(result, "error", bundle);
    Str(result, "wd", "keyword", bundle);
    CVArray<CVBundle> tiles;
    for (cJSON* e = cJSON_GetFirstChild(ArrayMember(root, "content")); e; e = cJSON_GetNext(e)) {
        const char* tileId = StringMember(e, "tileid");
        const char* first = tileId ? std::strchr(tileId, '_') : nullptr;
        const char* second = first ? std::strchr(first + 1, '_') : nullptr;
        if (!second) continue;
        cJSON* uids = ArrayMember(e, "uids");
        if (!uids) return 1;
        CVBundle tile;
        tile.SetInt(CVString("level"), DecimalIntPrefix(tileId));
        tile.SetInt(CVString("indexX"), DecimalIntPrefix(first + 1));
        tile.SetInt(CVString("indexY"), DecimalIntPrefix(second + 1));
        CVArray<CVBundle> pois;
        for (cJSON* u = cJSON_GetFirstChild(uids); u; u = cJSON_GetNext(u)) {
            CVBundle poi;
            TilePoi(u, poi);
            AddMoved(pois, std::move(poi));
        }
        if (!pois.IsEmpty()) MoveBundleArray(tile, "data", pois);
        AddMoved(tiles, std::move(tile));
    }
    if (!tiles.IsEmpty()) MoveBundleArray(bundle, "dataelem", tiles);
    return 1;
}

int CSugBCListResult::ParseTopListRst(cJSON* root, CVBundle& bundle) {
    cJSON* data = ListData(root);
    if (!data) return 0;
    CVArray<CVBundle> circles;
    for (cJSON* e = cJSON_GetFirstChild(data); e; e = cJSON_GetNext(e)) {
        if (!cJSON_IsObject(e)) continue;
        CVBundle circle;
        Str(e, "bc_name", circle);
        if (cJSON* list = ArrayMember(e, "list")) {
            CVArray<CVBundle> lists;
            for (cJSON* l = cJSON_GetFirstChild(list); l; l = cJSON_GetNext(l)) {
                if (!cJSON_IsObject(l)) continue;
                CVBundle entry;
                Str(l, "list_name", entry);
                if (cJSON* pois = ArrayMember(l, "poi_list")) {
                    CVArray<CVBundle> list = PoiList(pois);
                    MoveBundleArray(entry, "poi_list", list);
                }
                AddMoved(lists, std::move(entry));
            }
            MoveBundleArray(circle, "list", lists);
        }
        AddMoved(circles, std::move(circle));
    }
    MoveBundleArray(bundle, "bc_list", circles);
    return 1;
}

int CSugBCListResult::ParseBCListRst(cJSON* root, CVBundle& bundle) {
    cJSON* data = ListData(root);
    if (!data) return 0;
    CVArray<CVBundle> districts;
    for (cJSON* e = cJSON_GetFirstChild(data); e; e = cJSON_GetNext(e)) {
        if (!cJSON_IsObject(e)) continue;
        CVBundle district;
        Str(e, "region", district);
        if (cJSON* info = ArrayMember(e, "bc_info")) {
            CVArray<CVBundle> circles;
            for (cJSON* c = cJSON_GetFirstChild(info); c; c = cJSON_GetNext(c)) {
                CVBundle circle;
                Str(c, "bc_name", circle);
                Str(c, "list_num", circle);
                AddMoved(circles, std::move(circle));
            }
            MoveBundleArray(district, "bc_info", circles);
        }
        AddMoved(districts, std::move(district));
    }
    MoveBundleArray(bundle, "dist_list", districts);
    CVArray<CVBundle> hot;
    for (cJSON* e = cJSON_GetFirstChild(ArrayMember(ObjectMember(root, "content"), "hotbc")); e; e = cJSON_GetNext(e)) {
        if (!cJSON_IsString(e) || !e->valuestring) continue;
        CVBundle circle;
        circle.SetString(CVString("bc_name"), CVString(e->valuestring));
        AddMoved(hot, std::move(circle));
    }
    MoveBundleArray(bundle, "hotbc", hot);
    return 1;
}

int CSugBCListResult::IsSuccess(cJSON* root) {
    cJSON* errNo = Member(ObjectMember(root, "result"), "errNo");
    cJSON* errorNo = Member(ObjectMember(root, "content"), "errorNo");
    return cJSON_IsNumber(errNo) && errNo->valuedouble == 0.0 && cJSON_IsNumber(errorNo) &&
                   errorNo->valuedouble == 0.0
               ? 1
               : 0;
}

int CSugBCListResult::ParsePoi(cJSON* element, CVBundle& bundle) {
    if (!cJSON_IsObject(element)) return 0;
    CVString geo;
    CComplexPt::ComplexPtToJson(CComplexPt(PoiCoordinate(element, "point_x"), PoiCoordinate(element, "point_y")),
                                geo);
    bundle.SetString(CVString("geo"), geo);
    Str(element, "name", bundle);
    Str(element, "uid", bundle);
    Int(element, "dis", "distance", bundle);
    Int(element, "acc_flag", bundle);
    Str(element, "address", "addr", bundle);
    Str(element, "rp_des", bundle);
    Str(element, "sep_char", bundle);
    P::GetJsonStringArray(element, "rec_reason", bundle);
    Str(element, "aoi_name", "aoi", bundle);
    CVBundle show;
    if (GetPoiShowFromJson(Member(element, "show"), show)) MoveBundle(bundle, "show", show);
    if (const char* phone = StringMember(element, "phone")) bundle.SetString(CVString("tel"), TelText(phone));
    bundle.SetInt(CVString("type"), 0);
    cJSON* detail = ObjectMember(element, "detail_info");
    bundle.SetBool(CVString("detail"), detail != nullptr);
    CVBundle place;
    Str(element, "src_name", place);
    if (detail) {
        GetPoiDetailFromJson(detail, place);
        if (ArrayMember(detail, "groupon")) place.SetString(CVString("groupon_flag"), CVString("1"));
    } else {
        place.SetString(CVString("groupon_flag"), CVString("0"));
    }
    MoveBundle(bundle, "place", place);
    return 1;
}

int CSugBCListResult::GetPoiShowFromJson(cJSON* show, CVBundle& bundle) {
    if (!cJSON_IsObject(show)) return 0;
    static const char* const kSwitches[] = {"image",          "name",  "icon",    "distance",
                                            "address",        "overall_rating", "price", "ep_char",
                                            "ec_reason",      "phone_button",   "map_button", "book_info"};
    for (const char* name : kSwitches) Int(show, name, bundle);
    return 1;
}

int CSugBCListResult::GetPoiDetailFromJson(cJSON* detail, CVBundle& bundle) {
    if (!cJSON_IsObject(detail)) return 0;
    P::GetJsonStringArray(detail, "flag", bundle);
    static const char* const kTexts[] = {"overall_rating", "image",     "price",
                                         "price_text",     "tag",       "ota_price",
                                         "wise_realtime_price_flag", "wise_realtime_price", "show_info"};
    for (const char* name : kTexts) SetStringText(detail, name, bundle, true);
    SetIntText(detail, "premium_flag", bundle);
    SetIntText(detail, "discount_total", bundle);
    SetIntText(detail, "groupon_total", bundle);
    if (cJSON* premium = ObjectMember(detail, "premium_info")) {
        static const char* const kPremium[] = {"discount_content", "discount_dl", "discount_id", "name"};
        for (const char* name : kPremium) Str(premium, name, bundle);
    }
    SetStringText(detail, "comment_num", bundle, true);
    SetIntText(detail, "movie_flag", bundle);
    SetIntText(detail, "movie_film_count", bundle, -1);
    SetIntText(detail, "groupon_flag", bundle);
    if (cJSON* groupon = ObjectMember(detail, "groupon_info")) {
        static const char* const kGroupon[] = {"groupon_num",        "groupon_price",      "groupon_title",
                                               "groupon_image",      "regular_price",      "groupon_url_mobile",
                                               "groupon_webapp_url", "groupon_reservation"};
        for (const char* name : kGroupon) Str(groupon, name, bundle);
    }
    if (cJSON* oril = ArrayMember(ObjectMember(detail, "oril_info"), "oril_detail")) {
        CVArray<CVBundle> prices;
        for (cJSON* e = cJSON_GetFirstChild(oril); e; e = cJSON_GetNext(e)) {
            if (!cJSON_IsObject(e)) continue;
            CVBundle price;
            Str(e, "oril_price", price);
            Str(e, "oril_type", price);
            AddMoved(prices, std::move(price));
        }
        if (!prices.IsEmpty()) MoveBundleArray(bundle, "oril_detail", prices);
    }
    SetStringText(detail, "wap_bookable", bundle, true);
    SetStringText(detail, "wise_fullroom", bundle, false);
    if (cJSON* bookInfo = Member(detail, "book_info")) {
        CVBundle book;
        BookPart(bookInfo, "tel", book);
        BookPart(bookInfo, "web", book);
        MoveBundle(bundle, "book_info", book);
    }
    return 1;
}

}  // namespace _tavmo_framework
