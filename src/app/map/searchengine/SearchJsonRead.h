// (internal) Small readers shared by the search reply parsers: member lookup
// by kind, bounded number conversions of texts and the text forms of the
// list parsers ("text of a string", "integer as text", phone texts).
//
// Threads: any thread; no state.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/map/searchengine/JsonItemParser.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {
namespace search_json {

using _tavmo_vi::CVBundle;
using _tavmo_vi::CVString;

// The member of an object; null when obj is not an object or has none.
inline cJSON* Member(const cJSON* obj, const char* name) {
    if (!obj || !name || !cJSON_IsObject(obj)) return nullptr;
    return cJSON_GetObjectItem(obj, name);
}
inline cJSON* ObjectMember(const cJSON* obj, const char* name) {
    cJSON* m = Member(obj, name);
    return cJSON_IsObject(m) ? m : nullptr;
}
inline cJSON* ArrayMember(const cJSON* obj, const char* name) {
    cJSON* m = Member(obj, name);
    return cJSON_IsArray(m) ? m : nullptr;
}
// The text of a string member, null otherwise.
inline const char* StringMember(const cJSON* obj, const char* name) {
    cJSON* m = Member(obj, name);
    return cJSON_IsString(m) && m->valuestring ? m->valuestring : nullptr;
}

// Truncates toward zero into the int range; NaN gives 0.
inline int TruncToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// The decimal floating-point number at the start of the text (after white
// space), 0 when none; hexadecimal, "inf" and "nan" forms are not decimal and
// read as 0 (a leading "0x" reads as its 0).
inline double DecimalPrefix(const char* text) {
    if (!text) return 0.0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    if (!((*q >= '0' && *q <= '9') || (*q == '.' && q[1] >= '0' && q[1] <= '9'))) return 0.0;
    if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) return *p == '-' ? -0.0 : 0.0;
    return std::strtod(p, nullptr);
}

// The decimal integer at the start of the text, clamped to the int range.
inline int DecimalIntPrefix(const char* text) {
    if (!text) return 0;
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > 2147483647LL) return 2147483647;
    if (v < -2147483648LL) return -2147483647 - 1;
    return static_cast<int>(v);
}

// A phone text: at most its first 79 bytes, cut before the first byte whose
// high bit is set.
inline CVString TelText(const char* text) {
    int n = 0;
    while (n < 79 && text[n] != '\0' && (static_cast<unsigned char>(text[n]) & 0x80) == 0) ++n;
    return CVString(text, n);
}

// "text of a string": set when the member is a string (and, with nonEmpty,
// when its text is not empty).
inline void SetStringText(const cJSON* obj, const char* name, CVBundle& bundle, bool nonEmpty) {
    const char* text = StringMember(obj, name);
    if (!text || (nonEmpty && text[0] == '\0')) return;
    bundle.SetString(CVString(name), CVString(text));
}

// "integer as text": always set, "%d" of the number member, 0 otherwise;
// fallback is written when the member is missing.
inline void SetIntText(const cJSON* obj, const char* name, CVBundle& bundle, int fallback = 0) {
    cJSON* m = Member(obj, name);
    const int v = !m ? fallback : cJSON_IsNumber(m) ? m->valueint : 0;
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%d", v);
    bundle.SetString(CVString(name), CVString(buf));
}

using P = CJsonItemParser;

// Setters that hand the value over instead of copying it: replies nest
// bundles three levels deep, and a copy at every level costs more than the
// parse itself.
template <class T>
inline void AddMoved(_tavmo_vi::CVArray<T>& list, T&& item) {
    const int i = list.Add(T());
    if (i >= 0) list[i] = std::move(item);
}
inline void MoveBundle(CVBundle& b, const char* key, CVBundle& value) {
    b.SetBundle(CVString(key), CVBundle());
    if (CVBundle* slot = b.GetBundle(CVString(key))) *slot = std::move(value);
}
inline void MoveBundleArray(CVBundle& b, const char* key, _tavmo_vi::CVArray<CVBundle>& list) {
    b.SetBundleArray(CVString(key), _tavmo_vi::CVArray<CVBundle>());
    if (_tavmo_vi::CVArray<CVBundle>* slot = b.GetBundleArray(CVString(key))) slot->Swap(list);
}
inline void MoveStringArray(CVBundle& b, const char* key, _tavmo_vi::CVArray<CVString>& list) {
    b.SetStringArray(CVString(key), _tavmo_vi::CVArray<CVString>());
    if (_tavmo_vi::CVArray<CVString>* slot = b.GetStringArray(CVString(key))) slot->Swap(list);
}

// Item readers under the member's own name (or the key given).
inline void Str(cJSON* obj, const char* name, CVBundle& b) { P::GetJsonStringItem(obj, name, CVString(name), b); }
inline void Str(cJSON* obj, const char* name, const char* key, CVBundle& b) {
    P::GetJsonStringItem(obj, name, CVString(key), b);
}
inline void Int(cJSON* obj, const char* name, CVBundle& b) { P::GetJsonIntItem(obj, name, CVString(name), b); }
inline void Int(cJSON* obj, const char* name, const char* key, CVBundle& b) {
    P::GetJsonIntItem(obj, name, CVString(key), b);
}
inline void Bool(cJSON* obj, const char* name, CVBundle& b) { P::GetJsonBoolItem(obj, name, CVString(name), b); }
inline void Dbl(cJSON* obj, const char* name, CVBundle& b) { P::GetJsonDoubleItem(obj, name, CVString(name), b); }

}  // namespace search_json
}  // namespace _tavmo_framework
