// Glyph masks from the host's text class into distance fields.
// Input: byte 0 and 1 pick the mask width and height (1-32 each), the rest
// are the mask's alpha bytes (missing ones are 0). Every distance has the
// pixel's sign (never negative inside, never positive outside), never
// undercuts the exact distance to the nearest outline pixel and never exceeds
// the mask's diagonal; the byte field is half the mask's size, rounded up.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/fuzz_check.h"
#include "vi/com/gdi/zgl/text/text_sdf.h"

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int w = 1 + data[0] % 32, h = 1 + data[1] % 32;
    std::vector<unsigned char> mask(static_cast<size_t>(w) * h, 0);
    for (size_t i = 0; i < mask.size() && 2 + i < size; ++i) mask[i] = data[2 + i];

    std::vector<float> d(mask.size());
    FUZZ_CHECK(SignedDistanceTransform(mask.data(), w, h, d.data()));
    auto inside = [&](int x, int y) { return mask[static_cast<size_t>(y) * w + x] >= 128; };
    std::vector<std::pair<int, int>> outline;
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x) {
            const bool in = inside(x, y);
            if (in != inside(x - 1, y) || in != inside(x + 1, y) || in != inside(x, y - 1) || in != inside(x, y + 1))
                outline.push_back({x, y});
        }
    const float diagonal = std::sqrt(static_cast<float>(w * w + h * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = d[static_cast<size_t>(y) * w + x];
            FUZZ_CHECK(inside(x, y) ? v >= 0.0f : v <= 0.0f);
            float exact = diagonal;
            for (const auto& o : outline) exact = std::min(exact, std::hypot(float(x - o.first), float(y - o.second)));
            FUZZ_CHECK(std::fabs(v) >= exact - 1e-3f);
            FUZZ_CHECK(std::fabs(v) <= diagonal + 1e-3f);
        }

    CVSize out;
    unsigned char* field = DistanceFieldFromMask(mask.data(), w, h, 4.0f, out);
    FUZZ_CHECK(field != nullptr);
    FUZZ_CHECK(out.cx == (w + 1) / 2 && out.cy == (h + 1) / 2);
    ReleaseFontImage(field);
    return 0;
}
