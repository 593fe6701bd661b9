// The place a /places reply names for a query: the entry of exactly that
// name, else the first whose name holds it. Entries without a string name or
// finite numeric x and y (GCJ-02 degrees) are skipped.
#pragma once

#include <cjson/cJSON.h>

#include <cmath>
#include <cstring>
#include <string>

namespace walkreplay {

// True with the chosen entry's name in found and its point in x, y; false
// (found empty) when the reply is no JSON list or no entry fits.
inline bool PickPlace(const std::string& reply, const std::string& name, std::string& found, double& x,
                      double& y) {
    found.clear();
    if (name.empty()) return false;
    cJSON* list = cJSON_ParseWithLength(reply.data(), reply.size());
    for (cJSON* p = cJSON_IsArray(list) ? list->child : nullptr; p; p = p->next) {
        const char* n = cJSON_GetStringValue(cJSON_GetObjectItem(p, "name"));
        const cJSON* px = cJSON_GetObjectItem(p, "x");
        const cJSON* py = cJSON_GetObjectItem(p, "y");
        if (!n || !cJSON_IsNumber(px) || !cJSON_IsNumber(py) || !std::isfinite(px->valuedouble) ||
            !std::isfinite(py->valuedouble))
            continue;
        const bool exact = name == n;
        if (exact || (found.empty() && std::strstr(n, name.c_str()))) {
            found = n;
            x = px->valuedouble;
            y = py->valuedouble;
        }
        if (exact) break;
    }
    cJSON_Delete(list);
    return !found.empty();
}

}  // namespace walkreplay
