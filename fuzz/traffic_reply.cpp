// Traffic block replies and events replies. Input: a mode byte (bit 0 set:
// events JSON, else a block reply), then for a block reply a byte giving the
// request's id count (1 to 8), then the body. Block replies are filed by the
// temporary store (a file store in a temporary directory) and every tile is
// read back with both types; events go through the element reader.
// Each tile's two stored parts are then merged into road sections.
// Properties: the answers are -1, 0 or 1; a refused reply leaves every
// stored tile as it was; every merged point lies on a line of the shape;
// merging with the states read in place, or taking the shape's lines, gives
// the same tile (also as the dataset merges: each unit decoded with only the
// parts the merge reads); nothing the store, the merge or the reader allocates
// outlives the input.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vmap/traffic/ZVIDDataEVT.h"
#include "app/map/basemap/vmap/traffic/ZVIDDataTMP.h"
#include "app/map/basemap/vmap/traffic/ZVIDDataset.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VZVDBBuffer.h"

using namespace _tavmo_framework;

namespace {

struct Setup {
    std::string dir;
    CZVDEDataCfg cfg;
    _tavmo_vi::CZVDBBuffer buffer;
    CZVIDCache cache;
    CZVIDDataTMP* tmp = nullptr;
    std::vector<CZVDBID> ids;

    Setup() {
        char tmpl[] = "/tmp/fuzz_traffic_reply_XXXXXX";
        if (mkdtemp(tmpl)) dir = std::string(tmpl) + "/";
        CVComServer::UnitComServer();
        CVComServer::InitComServer();
        tmp = new CZVIDDataTMP;
        // Memory slots only: each input's writes stay cheap.
        tmp->Init(CVString(dir.c_str()), CVString(dir.c_str()), &cfg, &buffer, &cache, 64, 0, 0);
        CVRect view;
        view.left = 0;
        view.bottom = 0;
        view.right = 512 * 4;
        view.top = 512 * 2;
        CVArray<CZVDBID> all;
        CZVIDID_Query(18, &view, all, 0);
        for (int i = 0; i < all.GetSize(); ++i) ids.push_back(all[i]);
    }
};

Setup& Get() {
    static Setup s;
    return s;
}

// What a tile reads back as, with both types.
std::string Snapshot(Setup& s) {
    std::string out;
    for (CZVDBID id : s.ids) {
        for (int type : {eZVIDDataShape, eZVIDDataState}) {
            CZVDBID probe = id;
            int flag = 0;
            CZVDBEntiy* e = s.tmp->Query(&probe, type, flag);
            out += e ? "e" + std::to_string(e->GetSize()) + "/" + std::to_string(flag) + "/" +
                           std::to_string(probe.m_nVersion) + ";"
                     : "-;";
            if (e) VDelete(e);
        }
    }
    return out;
}

// True when p lies within a small tolerance of a segment of a line of the layer.
bool OnShape(CZVDBGeoLayer* layer, _VPointF3 const& p) {
    for (int j = 0; j < layer->GetSize(); ++j) {
        for (auto const& o : layer->GetData()[j]->GetData()) {
            auto* arc = dynamic_cast<CZVDBGeoBArc*>(o.get());
            if (!arc || !arc->GetDataF()) continue;
            _VPointF3 const* v = arc->GetDataF();
            for (unsigned k = 0; k < arc->GetCount(); ++k) {
                _VPointF3 const& a = v[k];
                _VPointF3 const& b = v[k + 1 < arc->GetCount() ? k + 1 : k];
                double const dx = double(b.x) - a.x, dy = double(b.y) - a.y, len2 = dx * dx + dy * dy;
                double t = len2 > 0 ? ((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / len2 : 0;
                t = t < 0 ? 0 : t > 1 ? 1 : t;
                double const ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
                double const scale = 1 + std::fabs(double(a.x)) + std::fabs(double(a.y)) + std::fabs(double(b.x)) +
                                     std::fabs(double(b.y));
                if (std::sqrt(ex * ex + ey * ey) <= 1e-4 * scale) return true;
            }
        }
    }
    return false;
}

// Same layers, sets, versions and sections (points compared exactly).
bool SameTile(CZVDBEntiy* a, CZVDBEntiy* b) {
    if (!a || !b) return a == b;
    CZVDBID const &ia = a->GetID(), &ib = b->GetID();
    if (ia.m_nVersion != ib.m_nVersion || ia.m_nITSVer != ib.m_nITSVer || ia.m_nITDVer != ib.m_nITDVer ||
        a->m_nOnlineMark != b->m_nOnlineMark || a->GetSize() != b->GetSize())
        return false;
    for (int l = 0; l < a->GetSize(); ++l) {
        CZVDBGeoLayer *la = a->GetData()[l], *lb = b->GetData()[l];
        if (la->m_nType != lb->m_nType || la->GetSize() != lb->GetSize()) return false;
        for (int j = 0; j < la->GetSize(); ++j) {
            CZVDBGeoObjSet *sa = la->GetData()[j], *sb = lb->GetData()[j];
            if (sa->GetStyle() != sb->GetStyle() || sa->GetData().size() != sb->GetData().size()) return false;
            for (size_t k = 0; k < sa->GetData().size(); ++k) {
                auto* x = dynamic_cast<CZVDBGeoBArc*>(sa->GetData()[k].get());
                auto* y = dynamic_cast<CZVDBGeoBArc*>(sb->GetData()[k].get());
                if (!x || !y || x->GetCount() != y->GetCount() || x->GetObjType() != y->GetObjType() ||
                    x->m_cViewMask != y->m_cViewMask ||
                    (x->GetCount() && std::memcmp(x->GetDataF(), y->GetDataF(), x->GetCount() * sizeof(_VPointF3))))
                    return false;
            }
        }
    }
    return true;
}

// The other two merges of the tile against the one of its state objects (the
// in-place one from the shape's lines and the states decoded alone).
void OtherMerges(Setup& s, CZVDBID const& id, CZVDBEntiy* state, CZVDBEntiy* merged) {
    int flag = 0;
    CZVDBID probe = id;
    CZVDBEntiy* taking = s.tmp->Query(&probe, eZVIDDataShape, flag);
    FUZZ_CHECK(taking);
    CZVDBEntiy* taken = CZVIDDataset::MergeTakingShape(taking, state);
    FUZZ_CHECK(SameTile(merged, taken));
    if (taken) VDelete(taken);
    VDelete(taking);
    CZVMDPBContex ctx;
    CZVDBID sid;
    probe = id;
    CZVDBEntiy* reading = s.tmp->QueryShapeLines(&probe, flag, CZVIDCache::Key(id));
    probe = id;
    if (reading && s.tmp->DecodeStates(&probe, CZVIDCache::Key(id), ctx, sid)) {
        CZVDBEntiy* decoded = CZVIDDataset::MergeDecoded(reading, ctx, sid, state->m_nOnlineMark);
        FUZZ_CHECK(SameTile(merged, decoded));
        if (decoded) VDelete(decoded);
    }
    if (reading) VDelete(reading);
}

// Merges each tile's stored parts; every merged point lies on the shape.
void MergePass(Setup& s) {
    for (CZVDBID id : s.ids) {
        int flag = 0;
        CZVDBID probe = id;
        CZVDBEntiy* shape = s.tmp->Query(&probe, eZVIDDataShape, flag);
        CZVDBEntiy* state = flag == 1 ? nullptr : s.tmp->Query(&probe, eZVIDDataState, flag);
        if (shape && state) {
            CZVDBEntiy* merged = CZVIDDataset::MergeToEntiy(shape, state);
            if (merged) {
                FUZZ_CHECK(merged->GetData().GetSize() == shape->GetData().GetSize());
                for (int l = 0; l < merged->GetData().GetSize(); ++l) {
                    for (int j = 0; j < merged->GetData()[l]->GetSize(); ++j) {
                        for (auto const& o : merged->GetData()[l]->GetData()[j]->GetData()) {
                            auto* arc = dynamic_cast<CZVDBGeoBArc*>(o.get());
                            FUZZ_CHECK(arc && arc->GetObjType() == 31);
                            for (unsigned k = 0; arc && k < arc->GetCount(); ++k)
                                FUZZ_CHECK(OnShape(shape->GetData()[l], arc->GetDataF()[k]));
                        }
                    }
                }
            }
            OtherMerges(s, id, state, merged);
            if (merged) VDelete(merged);
        }
        if (shape) VDelete(shape);
        if (state) VDelete(state);
    }
}

bool NothingLeft() {
    return !CVMem::KeepsLiveTable() || (CVMem::LiveBlocksFrom("traffic/ZVIDDataTMP.cpp") == 0 &&
                                        CVMem::LiveBlocksFrom("traffic/ZVIDDataEVT.cpp") == 0 &&
                                        CVMem::LiveBlocksFrom("traffic/ZVIDDataset.cpp") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    if (data[0] & 1) {
        CZVIDDataEVTElement e;
        int err = 0;
        int const got = e.Read(reinterpret_cast<char const*>(data + 1), int(size - 1), err);
        FUZZ_CHECK(got == -1 || got == 0 || got == 1);
        FUZZ_CHECK(got != -1 || err == 3 || err == 102 || err == 0);
        e.Release();
        FUZZ_CHECK(NothingLeft());
        return 0;
    }
    Setup& s = Get();
    if (!s.tmp || s.ids.empty()) return 0;
    CZVIDBinaryPackage& p = s.tmp->GetPackage();
    p.Release();
    int const n = 1 + data[1] % 8;
    for (int i = 0; i < n; ++i) p.Add(s.ids[size_t(i) % s.ids.size()]);
    p.m_nReqCount = n;
    std::string const before = Snapshot(s);
    std::vector<char> body(data + 2, data + size);
    int unused = 0;
    int const got = s.tmp->RstParse(body.empty() ? nullptr : body.data(), int(body.size()), unused);
    FUZZ_CHECK(got == -1 || got == 0 || got == 1);
    std::string const after = Snapshot(s);
    if (got == -1) FUZZ_CHECK(before == after);
    MergePass(s);
    FUZZ_CHECK(NothingLeft());
    return 0;
}
