// Road-label read over arbitrary bytes taken as one geo object message,
// placed in a tile beside a small road layer: a successful read holds only
// pieces that are the road lines its indexes name (for layer 0, lines of
// the known road layer), a name of at most 22 units with its terminator,
// and no more positions than the message; a failed read answers 0 and
// leaves the label empty; releasing everything gives back every CVMem block.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/protocol/vmap_geoobject_message.h"
#include "support/fuzz_check.h"
#include "vitest/pb_writer.h"

using namespace _tavmo_framework;
using namespace _tavmo_vi;
using vdtest::Pb;

namespace {

// Three road lines (view mask, running sums with the sign in bit 0).
const uint32_t kLines[3][7] = {
    {0x80, 4, 2, 2, 20, 0, 0},
    {0x41, 6, 2, 10, 8, 0, 0},
    {0x01, 2, 2, 3, 5, 8, 8},
};
const int kLineValues[3] = {4, 4, 6};

std::string Unit(const uint8_t* data, size_t size) {
    Pb roads;
    roads.U(1, 21);
    for (int l = 0; l < 3; ++l) {
        Pb values;
        for (int v = 0; v < kLineValues[l]; ++v) values.Varint(kLines[l][1 + v]);
        roads.Msg(2, Pb().Msg(4, Pb().U(1, kLines[l][0]).Bytes(2, values.b)));
    }
    Pb labels;
    labels.U(1, 3).Bytes(2, std::string(reinterpret_cast<const char*>(data), size));
    Pb unit;
    unit.Msg(1, Pb().U(1, 4).Msg(2, roads).U(7, 100));
    unit.Msg(1, Pb().U(1, 5).Msg(2, labels));
    return unit.b;
}

bool SamePoints(const CZVDBGeoBArc& a, const CZVDBGeoBArc& b) {
    if (a.GetLengthF() != b.GetLengthF() || a.GetCount() != b.GetCount() || a.m_cViewMask != b.m_cViewMask) return false;
    return a.GetLengthF() == 0 || std::memcmp(a.GetDataF(), b.GetDataF(), a.GetLengthF()) == 0;
}

void Check(CZVMDPBContex& ctx) {
    ctx.SetLayer(1);
    ctx.SetObjSet(0);
    ctx.SetObj(0);
    const pb_vevedu_vectordata_RoadLabMessage msg = *ctx.GetRoadLabel();
    const CVPbRoadIndexArray* indexes = static_cast<const CVPbRoadIndexArray*>(msg.road_index.arg);
    const CVPbRoadLabPosArray* positions = static_cast<const CVPbRoadLabPosArray*>(msg.position.arg);

    CZVDBGeoBArcLable label;
    const int r = label.Read(ctx);
    FUZZ_CHECK(r == 0 || r == 1);
    FUZZ_CHECK(label.m_szName[kRoadNameUnits - 1] == 0);
    int length = 0;
    while (label.m_szName[length]) ++length;
    FUZZ_CHECK(length <= kRoadNameMaxLength);
    if (r == 0) {
        FUZZ_CHECK(label.m_arrArcs.empty() && label.m_arrPos.GetSize() == 0 && length == 0);
        return;
    }
    FUZZ_CHECK(label.m_arrPos.GetSize() <= (positions ? positions->GetSize() : 0));
    FUZZ_CHECK(label.m_arrArcs.size() == size_t(indexes ? indexes->GetSize() : 0));
    uint8_t mask = 0;
    for (size_t i = 0; i < label.m_arrArcs.size(); ++i) {
        const CZVDBGeoBArc& piece = *label.m_arrArcs[i];
        mask = uint8_t(mask | piece.m_cViewMask);
        // The line the index names, read through the cursor.
        const pb_vevedu_vectordata_RoadIndexMessage& ix = (*indexes)[int(i)];
        ctx.SetLayer(msg.road_layer);
        ctx.SetObjSet(ix.set_index);
        ctx.SetObj(ix.object_index);
        CZVDBGeoBArc ref;
        FUZZ_CHECK(ref.Read(ctx) == 1);
        FUZZ_CHECK(SamePoints(piece, ref));
        if (msg.road_layer == 0) {
            FUZZ_CHECK(ix.set_index == 0 && ix.object_index < 3);
            FUZZ_CHECK(piece.m_cViewMask == kLines[ix.object_index][0]);
        }
    }
    FUZZ_CHECK(label.m_cViewMask == mask);
    CZVDBGeoBArcLable copy(label);
    FUZZ_CHECK(copy.m_arrArcs.size() == label.m_arrArcs.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const long start = CVMem::LiveBlocks();
    {
        std::string unit = Unit(data, size);
        CZVMDPBContex ctx;
        ctx.SetBound(CVRect(1000, 3000, 2000, 2000));
        if (ctx.ParseBlockUnit(unit.data(), int(unit.size())) == 1) Check(ctx);
        ctx.Release();
    }
    ROAD_LAB_POS_OPEN = 1;
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
