// Info-bar replies into the store: arbitrary bytes parsed as a framed reply
// (first byte even), or framed here as the Bar part of a good reply (first
// byte odd, so the message decoder and the filing see them), with two block
// ids in flight answer 0 or -1; afterwards the store holds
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
#include "vitest/pb_writer.h"
#include "vi/com/util/md5/VMD5.h"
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

// A good frame: a Result part (type 1, error 0) and bar as the "Bar" part.
std::string Framed(const uint8_t* bar, size_t size) {
    vdtest::Pb result;
    result.U(1, 1).U(2, 0);
    const std::string payload = result.b + std::string(reinterpret_cast<const char*>(bar), size);
    unsigned char digest[33] = {};
    _tavmo_vi::MD5 md5;
    if (!payload.empty()) md5.MD5Check(digest, reinterpret_cast<const unsigned char*>(payload.data()),
                                       static_cast<unsigned>(payload.size()));
    vdtest::Pb head;
    head.Bytes(1, reinterpret_cast<const char*>(digest));
    vdtest::Pb first, second;
    first.U(1, 0).U(2, result.b.size()).Bytes(3, "Result");
    second.U(1, result.b.size()).U(2, size).Bytes(3, "Bar");
    head.Msg(3, first).Msg(3, second);
    const uint32_t n = static_cast<uint32_t>(head.b.size());
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(n >> shift));
    return out + head.b + payload;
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
    int r = 0;
    if (size > 0 && (data[0] & 1)) {
        const std::string frame = Framed(data + 1, size - 1);
        r = w.store.RstParse(frame.data(), static_cast<int>(frame.size()), error);
    } else {
        r = w.store.RstParse(data, static_cast<int>(size), error);
    }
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
