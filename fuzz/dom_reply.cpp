// Satellite-image and heat-map block replies, and stored tile bytes.
// Input: a 16-bit requested count (little-endian, modulo 501), a byte seeding
// the piece sizes, then the bytes. The bytes are read as a reply by both
// packages, whole and (by second packages) in pieces of fuzzed sizes, each
// Read getting an exact-size copy of the prefix received so far. Properties:
// whole and pieces reach the same complete count, never above the ids
// requested or 500; every unit pointer lies inside the bytes received.
// Then the bytes are filed as one tile's image through the store and
// queried: an RGB565 (or otherwise decoded) entity of at most 512 x 512, or
// null with the entry gone; no heap block of the query above 1 MiB (watched
// in sanitizer builds).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/base/httpengine/VHttpEngine.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/satellite/ZVDDDataTMP.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VMem.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOM_WATCH_ALLOCS 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define DOM_WATCH_ALLOCS 1
#endif
#ifdef DOM_WATCH_ALLOCS
#include <sanitizer/allocator_interface.h>
#endif

using namespace _tavmo_framework;

namespace {

constexpr size_t kDomLargestBlock = size_t(1) << 20;

std::atomic<bool> g_domArmed{false};
std::atomic<size_t> g_domLargest{0};

#ifdef DOM_WATCH_ALLOCS
void OnDomMalloc(const volatile void*, size_t size) {
    if (!g_domArmed.load(std::memory_order_relaxed)) return;
    size_t seen = g_domLargest.load(std::memory_order_relaxed);
    while (size > seen && !g_domLargest.compare_exchange_weak(seen, size)) {
    }
}
void OnDomFree(const volatile void*) {}
const bool g_domHooked = __sanitizer_install_malloc_and_free_hooks(&OnDomMalloc, &OnDomFree) != 0;
#endif

VHRESULT NoDomEngine(const CVString&, void**) { return _tavmo_vi::V_E_NOTIMPL; }

struct DomWorld {
    // The registry first, and no HTTP engine: nothing is sent.
    bool registry = CVComServer::InitComServer() == _tavmo_vi::V_S_OK || true;
    bool noEngine = CVComServer::ComRegist(CVString(kHttpEngineClassId), &NoDomEngine) == _tavmo_vi::V_S_OK || true;
    CZVDEDataCfg cfg;
    CZVDBBuffer buffer;
    CZVDDCache cache;
    CZVDDDataTMP store;
    CZVDBID id;
    bool ready = false;

    DomWorld() {
        buffer.Init(64);
        // A memory-only store: nothing touches the disk.
        ready = store.Init(CVString((fuzzsupport::TempDir() + "/dom").c_str()), CVString(), &cfg, &buffer, &cache, 2,
                           0, 0) == 1;
        CVRect rect(0, 128, 128, 0);
        CVArray<CZVDBID> ids;
        CZVDDID_Query(20, &rect, ids, 0);
        if (ids.GetSize() > 0) id = ids[0];
    }
};

DomWorld& World() {
    static DomWorld* world = new DomWorld();
    return *world;
}

template <class Package>
void CheckPointers(const Package& p, const char* bytes, size_t size) {
    for (int i = 0; i < p.m_nCurParse && i < kZVDDMaxIds; ++i) {
        if (!p.m_pUnitData[i]) continue;
        FUZZ_CHECK(p.m_nUnitSize[i] > 0);
        FUZZ_CHECK(p.m_pUnitData[i] >= bytes && p.m_pUnitData[i] + p.m_nUnitSize[i] <= bytes + size);
    }
}

template <class Package>
void WholeAndPieces(const std::vector<char>& reply, int requested, uint32_t seed) {
    std::vector<CZVDBID> ids(static_cast<size_t>(requested));
    Package whole;
    for (const CZVDBID& id : ids) whole.Add(id);
    whole.m_nReqCount = requested;
    std::vector<char> all(reply);
    whole.Read(all.empty() ? nullptr : all.data(), static_cast<unsigned>(all.size()));
    FUZZ_CHECK(whole.m_nCurParse <= requested && whole.m_nCurParse <= kZVDDMaxIds);
    CheckPointers(whole, all.data(), all.size());

    Package pieces;
    for (const CZVDBID& id : ids) pieces.Add(id);
    pieces.m_nReqCount = requested;
    size_t received = 0;
    int last = 0;
    while (received < reply.size()) {
        seed = seed * 1103515245u + 12345u;
        received += 1 + (seed >> 16) % 700;
        if (received > reply.size()) received = reply.size();
        std::vector<char> prefix(reply.begin(), reply.begin() + static_cast<long>(received));
        pieces.Read(prefix.data(), static_cast<unsigned>(prefix.size()));
        FUZZ_CHECK(pieces.m_nCurParse >= last);
        FUZZ_CHECK(pieces.m_nPreParse == last);
        last = pieces.m_nCurParse;
        CheckPointers(pieces, prefix.data(), prefix.size());
    }
    FUZZ_CHECK(pieces.m_nCurParse == whole.m_nCurParse);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20)) return 0;
    const int requested = (data[0] | data[1] << 8) % 501;
    const uint32_t seed = data[2] * 2654435761u + 1;
    const std::vector<char> bytes(data + 3, data + size);
    WholeAndPieces<CZVDDBinaryPackage>(bytes, requested, seed);
    WholeAndPieces<CZVDHBinaryPackage>(bytes, requested, seed);

    // The bytes as one stored tile image.
    DomWorld& w = World();
    FUZZ_CHECK(w.ready);
    if (bytes.empty()) return 0;
    std::vector<char> reply(16 + bytes.size());
    const int32_t head[4] = {16, 1, 0, static_cast<int32_t>(bytes.size())};
    std::memcpy(reply.data(), head, sizeof(head));
    std::memcpy(reply.data() + 16, bytes.data(), bytes.size());
    int posted = 0;
    {
        _tavmo_vi::CVMutexLock lock(w.store.RequestLock());
        CZVDDBinaryPackage& p = w.store.Package();
        p.Release();
        p.Add(w.id);
        p.m_nReqCount = 1;
        w.store.RstParse(reply.data(), static_cast<unsigned>(reply.size()), posted);
    }
    FUZZ_CHECK(posted == 1);
    FUZZ_CHECK(w.store.IsExisted(&w.id) == 1);
    g_domLargest.store(0);
    g_domArmed.store(true);
    CZVDBEntiy* e = w.store.Query(&w.id);
    g_domArmed.store(false);
    FUZZ_CHECK(g_domLargest.load() <= kDomLargestBlock);
    if (!e) {
        FUZZ_CHECK(w.store.IsExisted(&w.id) == 0);
        return 0;
    }
    FUZZ_CHECK(e->GetData().GetSize() == 3 && e->GetData()[0]->m_nType == 9);
    CZVDBGeoObjSet* set = e->GetData()[0]->GetData().GetSize() == 1 ? e->GetData()[0]->GetData()[0] : nullptr;
    FUZZ_CHECK(set && set->GetData().size() == 1);
    auto* geo = dynamic_cast<CZVDBGeoImage*>(set->GetData()[0].get());
    FUZZ_CHECK(geo && geo->GetImage() && geo->GetImage()->GetPixels());
    const _tavmo_vi::VImage& image = *geo->GetImage();
    FUZZ_CHECK(image.GetWidth() >= 1 && image.GetWidth() <= 512);
    FUZZ_CHECK(image.GetHeight() >= 1 && image.GetHeight() <= 512);
    FUZZ_CHECK(image.GetFormat() != _tavmo_vi::ImagePixelFormat::RGBA32 &&
               image.GetFormat() != _tavmo_vi::ImagePixelFormat::RGB24);
    const size_t pixels = size_t(image.GetWidth()) * image.GetHeight() * image.GetBytesPerPixel();
    volatile unsigned sum = 0;
    for (size_t i = 0; i < pixels; i += 97) sum = sum + image.GetPixels()[i];
    sum = sum + image.GetPixels()[pixels - 1];
    _tavmo_vi::VDelete(e);
    return 0;
}
