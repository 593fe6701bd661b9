// Info-bar replies into the store: arbitrary bytes parsed as a framed reply
// with two block ids in flight answer 0 or -1; afterwards the store holds
// only the requested block keys and "UID_" records, every requested id
// queries to nothing or to a block whose records all carry a uid of the
// block, and once the store is cleaned no block of the store, the records
// or the message decoders is left.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vmap/infobar/ZVDEBarDataTMP.h"
#include "app/map/basemap/vmap/infobar/ZVDEDataBar.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VZVDBBuffer.h"

using namespace _tavmo_framework;

namespace {

const char* const kBarFiles[] = {"infobar/ZVDBBarInfo.cpp", "infobar/ZVDEBarDataTMP.cpp", "protocol/bar_message.cpp",
                                 "protocol/nanopb_glue.cpp", "protocol/text_list.h"};

long BarLiveBlocks() {
    long n = 0;
    for (const char* f : kBarFiles) n += _tavmo_vi::CVMem::LiveBlocksFrom(f);
    return n;
}

struct BarReplyWorld {
    bool registry = CVComServer::InitComServer() == _tavmo_vi::V_S_OK || true;
    CZVDEDataCfg* cfg = VNEW(CZVDEDataCfg);
    _tavmo_vi::CZVDBBuffer buffer;
    CZVDEBarDataTMP store;
    CZVDBID ids[2];
    CVString keys[2];
    bool ready = false;

    BarReplyWorld() {
        cfg->m_version.local.bardataver = 7;
        store.SetStoreMode(1);
        // A memory-only file store: nothing touches the disk.
        ready = store.Init(CVString((fuzzsupport::TempDir() + "/bar/").c_str()), CVString(), cfg, &buffer, 2, 0,
                           0) == 1;
        CVRect rect(0, 1000, 2000, 0);
        CZVDBBarIDArray found;
        CCZVDEBARID_Query(18, &rect, found, 0, 0);
        ready = ready && found.GetSize() == 2;
        for (int i = 0; ready && i < 2; ++i) {
            ids[i] = found[i];
            ids[i].GetBarRID(keys[i]);
        }
    }
};

BarReplyWorld& World() {
    static BarReplyWorld* world = new BarReplyWorld();
    return *world;
}

bool Requested(const BarReplyWorld& w, const CVString& key) { return key == w.keys[0] || key == w.keys[1]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BarReplyWorld& w = World();
    FUZZ_CHECK(w.ready);
    if (size > (1u << 20)) return 0;
    const long live = BarLiveBlocks();
    CZVDBID* inFlight[] = {&w.ids[0], &w.ids[1]};
    w.store.MarkInFlight(inFlight, 2);

    int error = 0;
    const int r = w.store.RstParse(data, static_cast<int>(size), error);
    FUZZ_CHECK(r == 0 || r == -1);
    IVDataStorageInterface* storage = w.store.GetStorage();
    CVArray<CVString> stored;
    storage->GetAll(stored);
    for (int i = 0; i < stored.GetSize(); ++i)
        FUZZ_CHECK(Requested(w, stored[i]) || stored[i].Find(CVString("UID_")) == 0);
    if (r == -1) FUZZ_CHECK(stored.GetSize() == 0);

    for (CZVDBID& id : w.ids) {
        CZVDBBarBlockEntity* block = w.store.Query(&id);
        if (!block) continue;
        FUZZ_CHECK(block->m_arrPois.GetSize() <= block->m_arrUids.GetSize());
        for (int i = 0; i < block->m_arrPois.GetSize(); ++i) {
            const CZVDBBarPoiInfo* poi = block->m_arrPois[i];
            FUZZ_CHECK(poi && !poi->m_strUid.IsEmpty());
            FUZZ_CHECK((poi->m_pBarInfo == nullptr) == (poi->m_nBarInfoSize == 0));
            // Every byte of the content is there.
            volatile unsigned sum = 0;
            for (int b = 0; b < poi->m_nBarInfoSize; ++b) sum = sum + poi->m_pBarInfo[b];
        }
        VDelete(block);
    }
    w.store.OnTemporyClean();
    w.store.GetPackage().Release();
    FUZZ_CHECK(BarLiveBlocks() == live);
    return 0;
}
