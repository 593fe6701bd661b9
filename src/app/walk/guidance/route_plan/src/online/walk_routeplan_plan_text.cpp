#include "app/walk/guidance/route_plan/src/online/walk_routeplan_plan_text.h"

#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "vi/vos/VCMMap.h"

namespace walk_navi {

using _tavmo_vi::CVCMMap;
using _tavmo_vi::CVString;

CVString PlanWide(const char* utf8, int maxUnits) {
    CVString text = CVCMMap::Utf8ToUnicode(utf8);
    if (maxUnits < 0 || text.GetLength() <= maxUnits) return text;
    int n = maxUnits;
    // Never keep the first half of a surrogate pair alone.
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    return text.Left(n);
}

void PlanWideInto(const char* utf8, unsigned short* dst, int capacity) {
    if (!dst || capacity <= 0) return;
    CVString text = CVCMMap::Utf8ToUnicode(utf8);
    NE_CopyWideText(dst, capacity, text.GetCStr());
}

void PlanNarrowInto(const char* text, char* dst, int size) {
    if (!dst || size <= 0) return;
    memset(dst, 0, static_cast<size_t>(size));
    if (!text) return;
    size_t n = strnlen(text, static_cast<size_t>(size));
    if (n < static_cast<size_t>(size)) {
        memcpy(dst, text, n);
        return;
    }
    n = static_cast<size_t>(size) - 1;
    // Back off to the start of a sequence that would be cut.
    size_t start = n;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (start < n) n = start;
    memcpy(dst, text, n);
}

}  // namespace walk_navi
