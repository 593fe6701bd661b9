// Stored app tile replies to entities: arbitrary bytes kept as a tile's
// reply, then queried, give either nothing with the reply removed from the
// store, or an entity of one RGB565 image of at most 1,024 x 1,024 pixels
// whose pixel bytes are all there; no block of the query (the stored copy,
// the decode, the conversion) is larger than kLargestBlock (watched in
// sanitizer builds), and every entity block is given back.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/apptile/ZVDSTDataTMP.h"
#include "app/map/basemap/vmap/apptile/ZVDSTID.h"
#include "app/map/basemap/vmap/apptile/ZVDSTTile.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VMem.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define APPTILE_WATCH_ALLOCS 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define APPTILE_WATCH_ALLOCS 1
#endif
#ifdef APPTILE_WATCH_ALLOCS
#include <sanitizer/allocator_interface.h>
#endif

using namespace _tavmo_framework;

namespace {

// The largest single block a query may need: the decoded pixels of a side
// of 1,024 (4 MiB) with room for a decoder's own whole-image buffers.
constexpr size_t kLargestBlock = size_t(8) << 20;

std::atomic<bool> g_apptileArmed{false};
std::atomic<size_t> g_apptileLargest{0};

#ifdef APPTILE_WATCH_ALLOCS
void OnApptileMalloc(const volatile void*, size_t size) {
    if (!g_apptileArmed.load(std::memory_order_relaxed)) return;
    size_t seen = g_apptileLargest.load(std::memory_order_relaxed);
    while (size > seen && !g_apptileLargest.compare_exchange_weak(seen, size)) {
    }
}
void OnApptileFree(const volatile void*) {}
const bool g_apptileHooked = __sanitizer_install_malloc_and_free_hooks(&OnApptileMalloc, &OnApptileFree) != 0;
#endif

struct ApptileStoreWorld {
    // The registry first: the store makes its file store at construction.
    bool registry = CVComServer::InitComServer() == _tavmo_vi::V_S_OK || true;
    CZVDSTCache cache;
    CZVDSTDataTMP store;
    CZVDBID id;
    bool ready = false;

    ApptileStoreWorld() {
        cache.Init(1);
        // A memory-only store (no byte limit for files): nothing touches the disk.
        ready = store.Init(CVString((fuzzsupport::TempDir() + "/apptile").c_str()),
                           CVString("https://tiles.example/{z}/{x}/{y}.png"), &cache, 2, 0, 0) == 1;
        CVRect rect(0, 256, 256, 0);
        CVArray<CZVDBID> ids;
        CZVDSTID_Query(18, &rect, ids, 0);
        if (ids.GetSize() > 0) id = ids[0];
    }
};

ApptileStoreWorld& World() {
    static ApptileStoreWorld* world = new ApptileStoreWorld();
    return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ApptileStoreWorld& w = World();
    FUZZ_CHECK(w.ready);
    const long blocks = _tavmo_vi::CVMem::LiveBlocksFrom("apptile/ZVDSTTile.cpp");
    const int kept = w.store.KeepReply(w.id, w.store.GetGeneration(), data, static_cast<unsigned>(size));
    FUZZ_CHECK(kept == (size > 0 && size <= kSDKTileMaxReplyBytes ? 1 : 0));
    if (!kept) return 0;
    FUZZ_CHECK(w.store.IsExisted(&w.id) == 1);

    g_apptileLargest.store(0);
    g_apptileArmed.store(true);
    CZVDBEntiy* e = w.store.Query(&w.id);
    g_apptileArmed.store(false);
    FUZZ_CHECK(g_apptileLargest.load() <= kLargestBlock);
    if (!e) {
        FUZZ_CHECK(w.store.IsExisted(&w.id) == 0);
        FUZZ_CHECK(_tavmo_vi::CVMem::LiveBlocksFrom("apptile/ZVDSTTile.cpp") == blocks);
        return 0;
    }
    FUZZ_CHECK(e->GetData().GetSize() == 1 && e->GetData()[0] && e->GetData()[0]->m_nType == 9);
    CZVDBGeoObjSet* set = e->GetData()[0]->GetData().GetSize() == 1 ? e->GetData()[0]->GetData()[0] : nullptr;
    FUZZ_CHECK(set && set->GetData().size() == 1);
    auto* geo = dynamic_cast<CZVDBGeoImage*>(set->GetData()[0].get());
    FUZZ_CHECK(geo && geo->GetImage());
    const _tavmo_vi::VImage& image = *geo->GetImage();
    FUZZ_CHECK(image.GetFormat() == _tavmo_vi::ImagePixelFormat::RGB565);
    FUZZ_CHECK(image.GetWidth() >= 1 && image.GetWidth() <= kSDKTileMaxDecodeSide);
    FUZZ_CHECK(image.GetHeight() >= 1 && image.GetHeight() <= kSDKTileMaxDecodeSide);
    FUZZ_CHECK(image.GetPixels() != nullptr);
    // Every pixel byte is there (a read past the buffer is caught).
    const size_t bytes = static_cast<size_t>(image.GetWidth()) * image.GetHeight() * 2;
    volatile unsigned sum = 0;
    for (size_t i = 0; i < bytes; i += 97) sum = sum + image.GetPixels()[i];
    sum = sum + image.GetPixels()[bytes - 1];
    FUZZ_CHECK(w.store.IsExisted(&w.id) == 1);  // a good reply stays stored
    _tavmo_vi::VDelete(e);
    return 0;
}
