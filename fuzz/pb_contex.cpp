// Decoding context and indoor buildings over arbitrary block units: every
// accessor answers at every cursor (one past each end included) without
// reading outside the decoded arrays, counts agree with what the accessors
// hand out, every indoor building reads and keeps exactly its floors' bytes,
// each floor's bytes parse as a unit on their own, and releasing the context
// and the buildings gives back every CVMem block.
#include <cstdint>
#include <cstring>

#include "app/map/basemap/vectordata/ZVDBIndoorBuilding.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/protocol/vmap_data_message.h"
#include "support/fuzz_check.h"

using namespace _tavmo_framework;
using namespace _tavmo_vi;

namespace {

void WalkLayers(CZVMDPBContex& ctx) {
    const int layers = ctx.GetLayerCount();
    for (int l = 0; l <= layers; ++l) {
        ctx.SetLayer(static_cast<unsigned>(l));
        FUZZ_CHECK((ctx.GetLayerType() == -1) == (l == layers));
        const int sets = ctx.GetObjSetCount();
        FUZZ_CHECK(l < layers || sets == 0);
        for (int s = 0; s <= sets; ++s) {
            ctx.SetObjSet(static_cast<unsigned>(s));
            const int objs = ctx.GetObjCount();
            FUZZ_CHECK(s < sets || objs == 0);
            for (int o = 0; o <= objs; ++o) {
                ctx.SetObj(static_cast<unsigned>(o));
                FUZZ_CHECK(ctx.GetObj() && ctx.GetRoadLine() && ctx.GetPoi() && ctx.GetUgcPoi());
                if (o == objs) FUZZ_CHECK(ctx.GetObj()->which_member == 0);
                ctx.SetRoadLayer(static_cast<unsigned>(l));
                pb_vevedu_vectordata_RoadIndexMessage index;
                memset(&index, 0, sizeof(index));
                index.set_index = static_cast<uint32_t>(s);
                index.object_index = static_cast<uint32_t>(o);
                ctx.SetRoadIndex(index);
                const auto* attached = ctx.GetAttachedRoadLine();
                FUZZ_CHECK(attached);
                // A reader sees the road line only in an object that holds one.
                const bool road = ctx.GetObj()->which_member == pb_vevedu_vectordata_GeoObjectMessage_road_line_tag;
                if (road) FUZZ_CHECK(attached == ctx.GetRoadLine());
                if (!road) FUZZ_CHECK(!attached->points.arg && !ctx.GetRoadLine()->points.arg);
            }
        }
    }
}

void ReadBuildings(CZVMDPBContex& ctx) {
    const int count = ctx.GetIndoorBuildCount();
    for (int b = 0; b <= count; ++b) {
        ctx.SetIndoorBuilding(static_cast<unsigned>(b));
        const int floors = ctx.GetIndoorFloorCount();
        FUZZ_CHECK(b < count || floors == 0);
        CZVDBIndoorBuilding* building = VNEW(CZVDBIndoorBuilding);
        FUZZ_CHECK(building);
        building->AddRef();
        FUZZ_CHECK(building->Read(ctx) == 1);
        FUZZ_CHECK(building->m_nFloorCount == floors);
        FUZZ_CHECK(building->GetFloorCount() == floors);
        FUZZ_CHECK(building->GetDes().m_arrLocalOutlines.GetSize() == ctx.GetIndoorDesBoundCount());
        FUZZ_CHECK(building->GetDes().m_arrOutlines.GetSize() == ctx.GetIndoorDesBoundCount());
        FUZZ_CHECK(building->GetMaxFloorNumber() >= 1);
        for (int f = 0; f < floors; ++f) {
            ctx.SetIndoorFloor(static_cast<unsigned>(f));
            auto* bytes = static_cast<const _pb_map_bytes*>(ctx.GetIndoorFloor()->data.arg);
            CZVDBIndoorFloor* floor = building->GetFloor(f);
            const unsigned size = bytes ? static_cast<unsigned>(bytes->length) : 0;
            FUZZ_CHECK(floor->GetDataSize() == size);
            if (size == 0) continue;
            FUZZ_CHECK(memcmp(floor->GetData(), bytes->data, size) == 0);
            CZVMDPBContex floorCtx;
            floorCtx.ParseIndoorBlockUnit(floor->GetData(), static_cast<int>(size));
            FUZZ_CHECK(floorCtx.GetIndoorBuildCount() == 0);
            WalkLayers(floorCtx);
        }
        building->Release();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    const long start = CVMem::LiveBlocks();
    {
        CZVMDPBContex ctx;
        CVRect bound(1000, 3000, 2000, 2000);
        ctx.SetBound(bound);
        ctx.ParseBlockUnit(data, static_cast<int>(size));
        WalkLayers(ctx);
        ReadBuildings(ctx);
        // The same bytes as the other kinds of unit.
        ctx.ParseNameSet(data, static_cast<int>(size));
        char* name = nullptr;
        for (unsigned i = 0; ctx.GetName(i, name); ++i) FUZZ_CHECK(name);
        ctx.ParseTrafficBlockUnit(data, static_cast<int>(size));
        for (int l = 0; l <= ctx.GetTrafficLayerCount(); ++l) {
            ctx.SetLayer(static_cast<unsigned>(l));
            ctx.SetObjSet(0);
            ctx.SetObj(static_cast<unsigned>(ctx.GetTrafficObjCount()));
            FUZZ_CHECK(!ctx.GetTrafficObj()->has_road_line);
        }
        ctx.ParseFootMarkBlockUnit(data, static_cast<int>(size));
        for (int l = 0; l <= ctx.GetFootMarkLayerCount(); ++l) {
            ctx.SetLayer(static_cast<unsigned>(l));
            ctx.SetObjSet(0);
            ctx.SetObj(static_cast<unsigned>(ctx.GetFootMarkObjCount()));
            FUZZ_CHECK(!ctx.GetFootMarkObj()->has_track_line);
        }
        ctx.Release();
        FUZZ_CHECK(CVMem::LiveBlocks() == start);
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
