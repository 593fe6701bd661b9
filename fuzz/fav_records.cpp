// Bytes as old favourite records: read as a place, as a current-layout route
// and as an oldest-layout route, each made into its bundle; the route is
// written in the current layout and read again. Reads take exactly their
// layout's size (or nothing from a short input), an oldest route's text
// stays inside the input, and the second bundle equals the first.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/map/favrite/VFavRecords.h"
#include "support/fuzz_check.h"

using _tavmo_framework::tagFavPathInfo;
using _tavmo_framework::tagFavPoiInfo;

namespace {

CVString Json(const CVBundle& b) {
    CVString s;
    b.SerializeToString(s);
    return s;
}

// Written in the current layout and read back: the same bundle.
void CheckRoundTrip(const tagFavPathInfo& path) {
    CVBundle first;
    path.GetGenBundle(first);
    std::vector<char> out(static_cast<size_t>(path.GetSize()));
    FUZZ_CHECK(path.Write(out.data(), static_cast<int>(out.size())) == path.GetSize());
    tagFavPathInfo again;
    FUZZ_CHECK(again.ReadGen(out.data(), static_cast<int>(out.size())) == tagFavPathInfo::kSize);
    CVBundle second;
    again.GetGenBundle(second);
    FUZZ_CHECK(Json(second) == Json(first));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 14)) return 0;
    // An exact copy, so the sanitizer sees any read past the input.
    std::vector<char> in(data, data + size);
    const char* p = in.empty() ? nullptr : in.data();
    const int n = static_cast<int>(size);

    tagFavPoiInfo poi;
    const int poiRead = poi.ReadGen(p, n);
    FUZZ_CHECK(poiRead == (n >= tagFavPoiInfo::kSize ? tagFavPoiInfo::kSize : 0));
    CVBundle b;
    if (poiRead) poi.GetGenBundle(b);

    tagFavPathInfo gen;
    const int genRead = gen.ReadGen(p, n);
    FUZZ_CHECK(genRead == (n >= tagFavPathInfo::kSize ? tagFavPathInfo::kSize : 0));
    if (genRead) CheckRoundTrip(gen);

    tagFavPathInfo old;
    const int oldRead = old.ReadOld(p, n);
    if (n < tagFavPathInfo::kSizeOld) {
        FUZZ_CHECK(oldRead == 0);
    } else {
        FUZZ_CHECK(old.text.size() <= static_cast<size_t>(n - tagFavPathInfo::kSizeOld));
        FUZZ_CHECK(std::memchr(old.text.data(), 0, old.text.size()) == nullptr);
        CheckRoundTrip(old);
    }
    return 0;
}
