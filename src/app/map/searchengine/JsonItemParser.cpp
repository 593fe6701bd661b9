#include "app/map/searchengine/JsonItemParser.h"

#include <cmath>
#include <cstring>

#include "app/map/searchengine/SearchJsonRead.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

using namespace search_json;
using _tavmo_vi::CVArray;

namespace {

// Integer value of a number, true or false member; false for other kinds.
bool IntOfScalar(const cJSON* m, int& out) {
    if (cJSON_IsNumber(m)) {
        out = m->valueint;
    } else if (cJSON_IsTrue(m)) {
        out = 1;
    } else if (cJSON_IsFalse(m)) {
        out = 0;
    } else {
        return false;
    }
    return true;
}

// A CVMem copy of the text passed through DeleteSameStringInAddr; null when
// memory runs out.
char* DedupedCopy(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(VALLOC(n + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, n + 1);
    CJsonItemParser::DeleteSameStringInAddr(copy);
    return copy;
}

}  // namespace

int CJsonItemParser::GetJsonItem(cJSON* obj, const char* name, char* dst, int length, int dedupe) {
    if (!dst || length <= 1) return 0;
    const char* text = StringMember(obj, name);
    if (!text) return 0;
    char* copy = nullptr;
    if (dedupe) {
        copy = DedupedCopy(text);
        if (!copy) return 0;
        text = copy;
    }
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(length - 1)) n = static_cast<size_t>(length - 1);
    std::memcpy(dst, text, n);
    dst[n] = '\0';
    VFREE(copy);
    return 1;
}

int CJsonItemParser::GetJsonItem(cJSON* obj, const char* name, int& out) {
    out = 0;
    cJSON* m = Member(obj, name);
    if (!cJSON_IsNumber(m)) return 0;
    out = m->valueint;
    return 1;
}

int CJsonItemParser::GetJsonItem(cJSON* obj, const char* name, unsigned int& out) {
    out = 0;
    cJSON* m = Member(obj, name);
    if (!cJSON_IsNumber(m)) return 0;
    const double v = m->valuedouble;
    if (std::isnan(v) || v <= 0.0) return 1;
    out = v >= 4294967295.0 ? 4294967295u : static_cast<unsigned int>(v);
    return 1;
}

int CJsonItemParser::GetJsonItem(cJSON* obj, const char* name, double& out) {
    out = 0.0;
    cJSON* m = Member(obj, name);
    if (!cJSON_IsNumber(m)) return 0;
    out = m->valuedouble;
    return 1;
}

int CJsonItemParser::GetJsonItem(cJSON* obj, const char* name, CVString& out) {
    const char* text = StringMember(obj, name);
    if (!text) return 0;
    out = CVString(text);
    return 1;
}

int CJsonItemParser::GetJsonItem(cJSON* obj, const char* name, CComplexPt& out) {
    const char* text = StringMember(obj, name);
    if (!text) return 0;
    const CVString value(text);
    if (value.GetLength() <= 14) return 0;
    return CComplexPt::JsonToComplexPt(value, out);
}

int CJsonItemParser::GetJsonArrayItem(cJSON* array, int index, int& out) {
    if (!cJSON_IsArray(array) || index < 0) return 0;
    cJSON* e = cJSON_GetArrayItem(array, index);
    if (!cJSON_IsNumber(e)) return 0;
    out = e->valueint;
    return 1;
}

int CJsonItemParser::GetErrNo(cJSON* obj, int& out) {
    out = 0;
    cJSON* result = ObjectMember(obj, "result");
    if (!result) return 0;
    return GetJsonItem(result, "error", out);
}

int CJsonItemParser::GetResultType(cJSON* obj, EN_APP_RESULT_TYPE& out) {
    cJSON* type = Member(ObjectMember(obj, "result"), "type");
    if (!cJSON_IsNumber(type)) return 0;
    out = static_cast<EN_APP_RESULT_TYPE>(type->valueint);
    return 1;
}

int CJsonItemParser::GetJsonIntItem(cJSON* obj, const char* name, const CVString& key, CVBundle& bundle) {
    int v = 0;
    if (!IntOfScalar(Member(obj, name), v)) return 0;
    bundle.SetInt(key, v);
    return 1;
}

int CJsonItemParser::GetJsonBoolItem(cJSON* obj, const char* name, const CVString& key, CVBundle& bundle) {
    int v = 0;
    if (!IntOfScalar(Member(obj, name), v)) return 0;
    bundle.SetBool(key, v != 0);
    return 1;
}

int CJsonItemParser::GetJsonDoubleItem(cJSON* obj, const char* name, const CVString& key, CVBundle& bundle) {
    cJSON* m = Member(obj, name);
    if (!cJSON_IsNumber(m)) return 0;
    bundle.SetDouble(key, m->valuedouble);
    return 1;
}

int CJsonItemParser::GetJsonStringItem(cJSON* obj, const char* name, const CVString& key, CVBundle& bundle,
                                       int dedupe) {
    const char* text = StringMember(obj, name);
    if (!text) return 0;
    if (!dedupe) {
        bundle.SetString(key, CVString(text));
        return 1;
    }
    char* copy = DedupedCopy(text);
    if (!copy) return 0;
    bundle.SetString(key, CVString(copy));
    VFREE(copy);
    return 1;
}

int CJsonItemParser::GetJsonStringArray(cJSON* obj, const char* name, CVBundle& bundle) {
    cJSON* array = ArrayMember(obj, name);
    if (!array) return 0;
    CVArray<CVString> texts;
    for (cJSON* e = cJSON_GetFirstChild(array); e; e = cJSON_GetNext(e)) {
        if (cJSON_IsString(e) && e->valuestring) AddMoved(texts, CVString(e->valuestring));
    }
    if (texts.IsEmpty()) return 0;
    MoveStringArray(bundle, name, texts);
    return 1;
}

int CJsonItemParser::GetCurrentCityFromJson(cJSON* city, CVBundle& bundle) {
    if (!cJSON_IsObject(city)) return 0;
    GetJsonIntItem(city, "code", CVString("code"), bundle);
    GetJsonStringItem(city, "geo", CVString("geo"), bundle);
    GetJsonIntItem(city, "level", CVString("level"), bundle);
    GetJsonStringItem(city, "name", CVString("name"), bundle);
    GetJsonBoolItem(city, "sup_bus", CVString("sup_bus"), bundle);
    GetJsonBoolItem(city, "sup_subway", CVString("sup_subway"), bundle);
    GetJsonBoolItem(city, "sup_lukuang", CVString("sup_lukuang"), bundle);
    GetJsonIntItem(city, "type", CVString("type"), bundle);
    GetJsonStringItem(city, "uid", CVString("uid"), bundle);
    return 1;
}

int CJsonItemParser::ProcessTelNum(char* text) {
    if (!text) return 0;
    const int length = static_cast<int>(std::strlen(text));
    for (int i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 128) {
            text[i] = '\0';
            break;
        }
    }
    return length;
}

void CJsonItemParser::DeleteSameStringInAddr(char* text) {
    if (!text || !std::strchr(text, ';')) return;
    // Rebuilt in place: the written part never overtakes the segment being
    // read, and the segment kept last lies wholly in the written part.
    size_t w = 0;
    size_t keptAt = 0, keptLen = 0;
    const char* r = text;
    for (;;) {
        const char* end = std::strchr(r, ';');
        const size_t len = end ? static_cast<size_t>(end - r) : std::strlen(r);
        const bool same = len == keptLen && std::memcmp(r, text + keptAt, len) == 0;
        if (!same) {
            if (w > 0) text[w++] = ';';
            std::memmove(text + w, r, len);
            keptAt = w;
            keptLen = len;
            w += len;
        }
        if (!end) break;
        r = end + 1;
    }
    text[w] = '\0';
}

int CJsonItemParser::int2PoiType(int n) { return n >= 1 && n <= 4 ? n : 0; }

int CJsonItemParser::int2PlanKind(EN_TRAFFIC_KIND kind, int n) {
    if (kind == EN_TRAFFIC_KIND_TRANSIT) {
        switch (n) {
            case 0: return 0;
            case 1: return 1;
            case 2: return 2;
            case 3: return -1;
            default: return 3;
        }
    }
    if (kind == EN_TRAFFIC_KIND_DRIVE) {
        switch (n) {
            case 2: return 4;
            case 3: return 5;
            case 4: return 6;
            default: return 3;
        }
    }
    return 3;
}

int CJsonItemParser::String2ExtType(const char* name) {
    if (!name) return -1;
    static const char* const kNames[] = {"trip_hotel",   "trip_site", "review_site", "house_new",
                                         "house_ershou", "dt_stop",   "general_ext", "biaozhu_data"};
    for (int i = 0; i < static_cast<int>(sizeof(kNames) / sizeof(kNames[0])); ++i) {
        if (std::strcmp(name, kNames[i]) == 0) return i;
    }
    return -1;
}

}  // namespace _tavmo_framework
