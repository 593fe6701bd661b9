// Snapping onto a route built from bytes. Input: byte 0 picks the shape
// (bit 0 plain or delta paths, bit 1 a "pt" of 2 values or another count,
// bit 2 whether "max_dist" is given, bits 3-5 the step count 0-7 plus one
// more when bit 6 is set), byte 1 the "max_dist" (signed, times 100), then
// per step a length byte (0-31 values) and the values as signed 16-bit
// numbers times 10. The answer is 0 with no "idx", or 1 with "idx" from -1
// to segments - 1 and a finite output; no CVMem block is left behind.
#include <cmath>
#include <cstdint>

#include "app/map/basemap/vmap/control/RouteSnap.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    int Byte() { return pos < size ? data[pos++] : 0; }
    double Value() {
        const int lo = Byte(), hi = Byte();
        return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8))) * 10.0;
    }
};

// Segments the steps give (plain: n / 2 - 1 with n > 3; delta: (n - 5) / 2 - 1 with n - 5 > 3).
int Segments(const CVArray<CVBundle>& steps, bool plain) {
    int total = 0;
    for (int i = 0; i < steps.GetSize(); ++i) {
        const int n = steps[i].GetDoubleArray(CVString("path"))->GetSize();
        if (plain && n > 3) total += n / 2 - 1;
        if (!plain && n - 5 > 3) total += (n - 5) / 2 - 1;
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const int shape = in.Byte();
    const bool plain = shape & 1;
    const int maxDist = static_cast<int8_t>(in.Byte()) * 100;
    const int stepCount = ((shape >> 3) & 7) + ((shape >> 6) & 1);
    const long live = CVMem::LiveBlocks();
    {
        CVBundle request;
        CVArray<double> pt;
        pt.Add(in.Value());
        pt.Add(in.Value());
        if (shape & 2) pt.Add(in.Value());
        request.SetDoubleArray(CVString("pt"), pt);
        request.SetInt(CVString("path_type"), plain ? 1 : 0);
        if (shape & 4) request.SetInt(CVString("max_dist"), maxDist);
        CVArray<CVBundle> steps;
        for (int s = 0; s < stepCount; ++s) {
            CVArray<double> path;
            const int n = in.Byte() % 32;
            for (int k = 0; k < n; ++k) path.Add(in.Value());
            CVBundle step;
            step.SetDoubleArray(CVString("path"), path);
            steps.Add(step);
        }
        request.SetBundleArray(CVString("steps"), steps);

        _VDPoint out{0, 0};
        const int r = SnapPointToRoute(request, out);
        FUZZ_CHECK(r == 0 || r == 1);
        if (r == 0) {
            FUZZ_CHECK(!request.ContainsKey(CVString("idx")));
        } else {
            FUZZ_CHECK(request.ContainsKey(CVString("idx")));
            const int idx = request.GetInt(CVString("idx"));
            FUZZ_CHECK(idx >= -1 && idx < Segments(steps, plain));
            FUZZ_CHECK(std::isfinite(out.x) && std::isfinite(out.y));
            FUZZ_CHECK(!(shape & 2));
        }
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == live);
    return 0;
}
