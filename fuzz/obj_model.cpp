// Wavefront models from memory. The input is geometry text, then a NUL and
// material text, which the geometry's "mtllib" statements read. Properties:
// no read outside the input; a load that answers true has meshes whose three
// lists are equally long and hold whole triangles; a refused load keeps no
// mesh; the extent is ordered once a position was read; the heap use peaks
// at 64 bytes per input byte plus 1 MiB; every CVMem block goes back.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/map/basemap/common/Model/ObjModel.h"
#include "support/alloc_peak.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const long blocks = CVMem::LiveBlocks();
    const long long start = allocpeak::Start();
    {
        const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
        const size_t geometry = nul ? static_cast<size_t>(nul - data) : size;
        // Exact-size copies, so the sanitizer sees any read past either part.
        std::vector<char> obj(data, data + geometry);
        std::vector<char> mtl(nul ? nul + 1 : data + size, data + size);
        _tavmo_vi::tagMapModelDes des;
        des.pObjData = reinterpret_cast<unsigned char*>(obj.data());
        des.nObjLen = static_cast<int32_t>(obj.size());
        des.pMtlData = mtl.empty() ? nullptr : reinterpret_cast<unsigned char*>(mtl.data());
        des.nMtlLen = static_cast<int32_t>(mtl.size());

        ObjModel model;
        const bool ok = model.LoadText(obj.data(), obj.size(), &des, "fuzz");
        FUZZ_CHECK(ok == !model.Meshes().empty());
        for (const Mesh& m : model.Meshes()) {
            FUZZ_CHECK(m.Positions().size() == m.TextureCoordinates().size());
            FUZZ_CHECK(m.Positions().size() == m.Normals().size());
            FUZZ_CHECK(m.Positions().size() % 3 == 0);
            FUZZ_CHECK(m.Indices().empty());
        }
        if (ok) {
            FUZZ_CHECK(model.Extent().left <= model.Extent().right);
            FUZZ_CHECK(model.Extent().top <= model.Extent().bottom);
            FUZZ_CHECK(!(model.Height() < 0.0f));
        }
        // The material text alone, as a file's statements.
        ObjModel materials;
        FUZZ_CHECK(materials.LoadMtlText(mtl.data(), mtl.size()) == (mtl.data() != nullptr));
        FUZZ_CHECK(materials.LoadText(obj.data(), obj.size(), nullptr, "fuzz") == !materials.Meshes().empty());
    }
    FUZZ_CHECK(allocpeak::Since(start) <= 64 * static_cast<long long>(size) + (1 << 20));
    FUZZ_CHECK(CVMem::LiveBlocks() == blocks);
    return 0;
}
