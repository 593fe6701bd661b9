// Dynamic map data bundles: bytes as the JSON text of a host bundle, applied
// to a fresh store. An "imge_ext" element's "data" string becomes a CVMem
// block of its bytes, as the bridge hands it over (with "len" at most its
// true length). The store never holds more user and collect marks than the
// bundle has "usermap_data" elements, every host block is freed, and
// releasing the store (and the rank styles the replies made) gives back
// every block SetData took (the search-focus uid cleared).
#include <cstdint>
#include <cstring>
#include <string>

#include "app/map/basemap/drawobj/ModelDrawObj.h"
#include "app/map/basemap/vmap/dynamicmap/DynamicMapData.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

const char kHere[] = "fuzz/dynamicmap_bundle.cpp";

// Turns the "data" strings of "imge_ext" into host blocks.
void MakeHostBlocks(CVBundle& bundle) {
    CVArray<CVBundle>* blocks = bundle.GetBundleArray("imge_ext");
    for (int i = 0; blocks && i < blocks->GetSize(); ++i) {
        CVBundle& block = blocks->ElementAt(i);
        const CVString* text = block.GetString("data");
        if (!text) continue;
        const int n = text->GetLength();
        unsigned char* bytes = static_cast<unsigned char*>(CVMem::Allocate(static_cast<size_t>(n) + 1, __FILE__, __LINE__));
        if (!bytes) continue;
        for (int k = 0; k < n; ++k) bytes[k] = static_cast<unsigned char>(text->GetAt(k));
        if (block.GetType("len") == 2 && block.GetLong("len") > n) block.SetInt("len", n);
        block.SetHandle("data", bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CDynamicDataManager::ClearRankStyles();
    CModelDrawObj::SetSearchFocusUid(CVString());
    const long live = CVMem::LiveBlocks();
    {
        CVBundle bundle;
        if (!bundle.InitWithString(CVString(text.c_str()))) return 0;
        MakeHostBlocks(bundle);
        const CVArray<CVBundle>* users = bundle.GetType("usermap_data") == 7 ? bundle.GetBundleArray("usermap_data") : nullptr;
        const int elements = users ? users->GetSize() : 0;
        CDynamicDataManager store;
        CDynamicMapData apply;
        apply.Init(nullptr, &store);
        apply.SetData(bundle);
        FUZZ_CHECK(CVMem::LiveBlocksFrom(kHere) == 0 || !CVMem::KeepsLiveTable());
        FUZZ_CHECK(store.m_arrUser.GetSize() + store.m_arrCollect.GetSize() <= elements);
        // The same bundle again finds no host block left to free.
        apply.SetData(bundle);
        store.Release();
        store.RemoveData(6, CVString());
    }
    CDynamicDataManager::ClearRankStyles();
    CModelDrawObj::SetSearchFocusUid(CVString());  // the focus uid the bundle gave
    FUZZ_CHECK(CVMem::LiveBlocks() == live);
    return 0;
}
