// The place a /places reply names for a query: the entry of exactly that
// name, else the first whose name holds it. Entries without a string name or
// numeric x and y are skipped.
#pragma once

#include <cjson/cJSON.h>

#include <cstring>
#include <string>

namespace walkreplay {

// True with the chosen entry's name in found; false (found empty) when the
// reply is no JSON list or no entry fits.
inline bool PickPlace(const std::string& reply, const std::string& name, std::string& found) {
    found.clear();
    if (name.empty()) return false;
    cJSON* list = cJSON_ParseWithLength(reply.data(), reply.size());
    for (cJSON* p = cJSON_IsArray(list) ? list->child : nullptr; p; p = p->next) {
        const char* n = cJSON_GetStringValue(cJSON_GetObjectItem(p, "name"));
        if (!n || !cJSON_IsNumber(cJSON_GetObjectItem(p, "x")) || !cJSON_IsNumber(cJSON_GetObjectItem(p, "y")))
            continue;
        if (name == n) {
            found = n;
            break;
        }
        if (found.empty() && std::strstr(n, name.c_str())) found = n;
    }
    cJSON_Delete(list);
    return !found.empty();
}

}  // namespace walkreplay
