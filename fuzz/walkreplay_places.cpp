// The place walkreplay picks from a /places reply (walkreplay::PickPlace).
// Input: the query up to the first zero byte, the reply after it. A pick is
// the name and finite point of an entry of the reply that equals or holds
// the query, and an entry named exactly the query wins; no pick leaves the
// name empty.
#include <cjson/cJSON.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "../tools/walkreplay/places.h"
#include "support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t zero = all.find('\0');
    if (zero == std::string::npos) return 0;
    const std::string name = all.substr(0, zero), reply = all.substr(zero + 1);
    std::string found;
    double x = NAN, y = NAN;
    const bool picked = walkreplay::PickPlace(reply, name, found, x, y);
    FUZZ_CHECK(picked == !found.empty());
    if (!picked) return 0;
    FUZZ_CHECK(found.find(name) != std::string::npos);
    FUZZ_CHECK(std::isfinite(x) && std::isfinite(y));
    // The pick is one of the reply's well-formed entries; an exact one wins.
    cJSON* list = cJSON_ParseWithLength(reply.data(), reply.size());
    bool listed = false, exact = false;
    for (cJSON* p = cJSON_IsArray(list) ? list->child : nullptr; p; p = p->next) {
        const char* n = cJSON_GetStringValue(cJSON_GetObjectItem(p, "name"));
        const cJSON* px = cJSON_GetObjectItem(p, "x");
        const cJSON* py = cJSON_GetObjectItem(p, "y");
        if (!n || !cJSON_IsNumber(px) || !cJSON_IsNumber(py)) continue;
        if (found == n && px->valuedouble == x && py->valuedouble == y) listed = true;
        if (name == n) exact = true;
    }
    cJSON_Delete(list);
    FUZZ_CHECK(listed);
    FUZZ_CHECK(!exact || found == name);
    return 0;
}
