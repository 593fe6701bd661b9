#include "vi/vos/VJson.h"

#include <climits>
#include <cstdlib>

namespace {

// String items carry their leading number too.
void FillStringNumbers(cJSON* item, int depth) {
    for (; item; item = item->next) {
        if (cJSON_IsString(item) && item->valuestring) {
            long long v = std::strtoll(item->valuestring, nullptr, 10);
            item->valueint = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
            item->valuedouble = std::strtod(item->valuestring, nullptr);
        }
        if (item->child && depth < CJSON_NESTING_LIMIT) FillStringNumbers(item->child, depth + 1);
    }
}

}  // namespace

cJSON* V_cJSON_Parse(const char* text, int strict) {
    if (!text) return nullptr;
    cJSON* root = cJSON_ParseWithOpts(text, nullptr, strict ? 1 : 0);
    if (root) FillStringNumbers(root, 0);
    return root;
}
