// Dynamic map replies: bytes are parsed into a fresh store for a named-block
// scene and a default scene. The store never holds more marks than the reply
// has POI messages, and releasing the store (and the rank styles the reply
// made) gives back every block the parse took.
#include <cstdint>
#include <cstring>

#include "app/map/basemap/vmap/dynamicmap/DynamicMapData.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

int CountPois(_tavmo_vi::CVPbDynBlockUnitArray* units) {
    int n = 0;
    for (int u = 0; units && u < units->GetSize(); ++u) {
        auto* layers = static_cast<_tavmo_vi::CVPbDynGeoLayerArray*>(units->ElementAt(u).geo_layer.arg);
        for (int l = 0; layers && l < layers->GetSize(); ++l) {
            auto* geos = static_cast<_tavmo_vi::CVPbDynGeoArray*>(layers->ElementAt(l).geo.arg);
            for (int g = 0; geos && g < geos->GetSize(); ++g) n += geos->ElementAt(g).has_poi ? 1 : 0;
        }
    }
    return n;
}

// POI messages of the reply, -1 when it does not decode.
int PoisOf(const uint8_t* data, int size) {
    ::_DynamicResultMessage reply;
    memset(&reply, 0, sizeof(reply));
    int n = -1;
    if (_tavmo_vi::nanopb_decode_dynamic_result_message(data, size, &reply)) {
        n = CountPois(static_cast<_tavmo_vi::CVPbDynBlockUnitArray*>(reply.block_unit.arg));
        auto* blocks = static_cast<_tavmo_vi::CVPbDynBlockMapArray*>(reply.block_map.arg);
        for (int i = 0; blocks && i < blocks->GetSize(); ++i) {
            n += CountPois(static_cast<_tavmo_vi::CVPbDynBlockUnitArray*>(blocks->ElementAt(i).block_unit.arg));
        }
    }
    _tavmo_vi::nanopb_release_dynamic_result_message(&reply);
    return n;
}

int FiledMarks(CDynamicDataManager& store) {
    int n = store.m_arrDefault.GetSize();
    POSITION pos = store.m_mapMarks.GetStartPosition();
    while (pos) {
        void* value = nullptr;
        store.m_mapMarks.GetNextAssoc(pos, value);
        n += static_cast<CDMapMarkArray*>(value)->GetSize();
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const int n = static_cast<int>(size);
    const int pois = PoisOf(data, n);
    for (int scene : {2, 3}) {
        CDynamicDataManager::ClearRankStyles();
        const long live = CVMem::LiveBlocks();
        {
            CDynamicDataManager store;
            CDynamicMapData reply;
            reply.Init(nullptr, &store);
            reply.Parse(data, n, scene);
            const int filed = FiledMarks(store);
            FUZZ_CHECK(filed <= (pois < 0 ? 0 : pois));
            store.Release();
            FUZZ_CHECK(FiledMarks(store) == 0);
        }
        CDynamicDataManager::ClearRankStyles();
        FUZZ_CHECK(CVMem::LiveBlocks() == live);
    }
    return 0;
}
