// Binary models from memory. Properties: no read outside the input; a load
// that answers true has meshes whose three lists are equally long, whose
// indices lie below their vertex count and which hold whole triangles; a
// refused load keeps no mesh, node or animation; the heap use peaks at 64
// bytes per input byte plus 1 MiB; every CVMem block goes back.
#include <climits>
#include <cstdint>
#include <vector>

#include "app/map/basemap/common/Model/CustomModel.h"
#include "support/alloc_peak.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const long blocks = CVMem::LiveBlocks();
    const long long start = allocpeak::Start();
    {
        const std::vector<uint8_t> bytes(data, data + size);
        CustomModel model;
        const bool ok = model.LoadStream(bytes.data(), bytes.size(), "fuzz");
        FUZZ_CHECK(ok == !model.Meshes().empty());
        if (!ok) FUZZ_CHECK(model.Nodes().empty() && model.Animations().empty());
        for (const Mesh& m : model.Meshes()) {
            const size_t n = m.Positions().size();
            FUZZ_CHECK(n == m.TextureCoordinates().size() && n == m.Normals().size());
            FUZZ_CHECK(n <= static_cast<size_t>(CustomModel::kMaxMeshVertices));
            FUZZ_CHECK((m.Indices().empty() ? n : m.Indices().size()) % 3 == 0);
            for (uint16_t i : m.Indices()) FUZZ_CHECK(i < n);
        }
        FUZZ_CHECK(model.Extent().left == INT_MAX && model.Extent().bottom == INT_MIN);
        FUZZ_CHECK(model.Height() == 0.0f);
    }
    FUZZ_CHECK(allocpeak::Since(start) <= 64 * static_cast<long long>(size) + (1 << 20));
    FUZZ_CHECK(CVMem::LiveBlocks() == blocks);
    return 0;
}
