// Bytes as the traversal's city list. Every bound read is non-empty and lies
// within the limit, there are no more bounds than '{' bytes, and writing the
// bounds out as a list reads them back the same.
#include <cstdint>
#include <string>
#include <vector>

#include "app/map/basemap/vgridlayer/GridCityList.h"
#include "support/fuzz_check.h"

using _tavmo_framework::GridCityBound;
using _tavmo_framework::kGridCityCoordLimit;
using _tavmo_framework::ParseGridCityList;

namespace {

bool Within(int v) { return v >= -kGridCityCoordLimit && v <= kGridCityCoordLimit; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<GridCityBound> bounds = ParseGridCityList(text);
    size_t braces = 0;
    for (char c : text) braces += c == '{';
    FUZZ_CHECK(bounds.size() <= braces);
    std::string again = "{\"cities\":[";
    for (size_t i = 0; i < bounds.size(); ++i) {
        const GridCityBound& b = bounds[i];
        FUZZ_CHECK(b.right > b.left && b.top > b.bottom);
        FUZZ_CHECK(Within(b.left) && Within(b.right) && Within(b.bottom) && Within(b.top));
        again += (i ? ",{" : "{") + std::string("\"bl\":") + std::to_string(b.left) +
                 ",\"bb\":" + std::to_string(b.bottom) + ",\"bt\":" + std::to_string(b.top) +
                 ",\"br\":" + std::to_string(b.right) + "}";
    }
    again += "]}";
    const std::vector<GridCityBound> back = ParseGridCityList(again);
    FUZZ_CHECK(back.size() == bounds.size());
    for (size_t i = 0; i < back.size(); ++i) {
        FUZZ_CHECK(back[i].left == bounds[i].left && back[i].right == bounds[i].right);
        FUZZ_CHECK(back[i].bottom == bounds[i].bottom && back[i].top == bounds[i].top);
    }
    return 0;
}
