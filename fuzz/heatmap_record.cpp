// Heat-map stored records and heat-map replies. Input: a selector byte, then
// the bytes. Selector even: the bytes are filed under a tile's key as they
// stand and read back through Query(id, found, expired, 1). Selector odd:
// the bytes are a heat-map block reply for three requested tiles, read by
// the store into its (memory-only) storage, and each tile is then queried.
// Properties: a query gives null, an entity without layers (the "tavmo"
// body, kind word -1) or one image layer of at most 512 x 512; found is set
// only for a record of at least 17 bytes with the magic; a stored record's
// head carries the magic; the calling thread's CVMem blocks come back once
// the storage is cleared.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/hotmap/ZVDHDataTMP.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

struct HeatWorld {
    bool registry = CVComServer::InitComServer() == _tavmo_vi::V_S_OK || true;
    CZVDEDataCfg cfg;
    CZVDBBuffer buffer;
    CZVDHDataTMP store;
    bool ready = false;

    HeatWorld() {
        buffer.Init(64);
        ready = store.Init(CVString((fuzzsupport::TempDir() + "/hm").c_str()), CVString(), &cfg, &buffer, 2, 0, 0) ==
                1;
    }
};

HeatWorld& World() {
    static HeatWorld* world = new HeatWorld();
    return *world;
}

CZVDBID HeatTile(int col) {
    CZVDBID id;
    id.m_nCol = col;
    id.m_nRow = 7;
    id.m_cReqLevel = 17;
    return id;
}

void CheckQuery(HeatWorld& w, CZVDBID id, const unsigned char* record, size_t length) {
    int found = 0, expired = 0;
    CZVDBEntiy* e = w.store.Query(&id, found, expired, 1);
    if (record) FUZZ_CHECK(found == (CZVDHDataTMP::IsRecord(record, static_cast<unsigned>(length)) ? 1 : 0));
    if (!e) return;
    FUZZ_CHECK(found == 1);
    if (e->GetData().GetSize() == 0) {
        _tavmo_vi::VDelete(e);
        return;
    }
    FUZZ_CHECK(e->GetData().GetSize() == 1 && e->GetData()[0]->m_nType == ZVDB_LAYER_IMAGE);
    CZVDBGeoObjSet* set = e->GetData()[0]->GetData().GetSize() == 1 ? e->GetData()[0]->GetData()[0] : nullptr;
    FUZZ_CHECK(set && set->GetData().size() == 1);
    auto* geo = dynamic_cast<CZVDBGeoImage*>(set->GetData()[0].get());
    FUZZ_CHECK(geo && geo->GetImage() && geo->GetImage()->GetPixels());
    FUZZ_CHECK(geo->GetImage()->GetWidth() >= 1 && geo->GetImage()->GetWidth() <= 512);
    FUZZ_CHECK(geo->GetImage()->GetHeight() >= 1 && geo->GetImage()->GetHeight() <= 512);
    _tavmo_vi::VDelete(e);
}

std::vector<unsigned char> Read(HeatWorld& w, const CZVDBID& id) {
    CVString key;
    CZVDHDataTMP::TileKey(id, w.store.HeatType(), key);
    unsigned char* bytes = nullptr;
    unsigned length = 0;
    std::vector<unsigned char> out;
    if (w.store.GetStorage()->GetKey(key, bytes, length) && bytes) out.assign(bytes, bytes + length);
    if (bytes) _tavmo_vi::CVMem::Deallocate(bytes);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    HeatWorld& w = World();
    FUZZ_CHECK(w.ready);
    const std::vector<char> bytes(data + 1, data + size);
    w.store.GetStorage()->Clear();
    const long before = _tavmo_vi::CVMem::LiveBlocksOfThread();
    if (data[0] % 2 == 0) {
        const CZVDBID id = HeatTile(1);
        CVString key;
        CZVDHDataTMP::TileKey(id, w.store.HeatType(), key);
        if (!bytes.empty())
            w.store.GetStorage()->SetKey(key, reinterpret_cast<const unsigned char*>(bytes.data()),
                                         static_cast<unsigned>(bytes.size()));
        CheckQuery(w, id, bytes.empty() ? nullptr : reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
    } else {
        int cleared = 0, stored = 0;
        {
            _tavmo_vi::CVMutexLock lock(w.store.RequestLock());
            CZVDHBinaryPackage& p = w.store.Package();
            p.Release();
            for (int col = 1; col <= 3; ++col) p.Add(HeatTile(col));
            p.m_nReqCount = 3;
            w.store.RstParse(bytes.empty() ? nullptr : bytes.data(), static_cast<unsigned>(bytes.size()), cleared,
                             stored);
            p.Release();
        }
        for (int col = 1; col <= 3; ++col) {
            const std::vector<unsigned char> record = Read(w, HeatTile(col));
            if (!record.empty()) FUZZ_CHECK(CZVDHDataTMP::IsRecord(record.data(), static_cast<unsigned>(record.size())));
            CheckQuery(w, HeatTile(col), nullptr, 0);
        }
    }
    w.store.GetStorage()->Clear();
    // The first input of each kind builds lazily made tables that live on.
    static bool warmed[2] = {false, false};
    if (warmed[data[0] % 2]) FUZZ_CHECK(_tavmo_vi::CVMem::LiveBlocksOfThread() == before);
    warmed[data[0] % 2] = true;
    return 0;
}
