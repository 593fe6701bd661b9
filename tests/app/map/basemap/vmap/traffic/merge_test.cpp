// The merge of a tile's shapes and states three ways: states as objects
// (MergeToEntiy), states read in place from their decoded unit
// (MergeDecoded) and sections taking the shape's own lines
// (MergeTakingShape); all three must give the same tile.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/basemap/vmap/traffic/ZVIDDataset.h"
#include "traffic_support.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

// Two lines (0,0)-(100,0)-(100,100) of road length `length` at level 18 in
// one set of style 40, with their (end share, state) lists; `more` is added
// inside the layer.
std::string MergeUnitText(int type, int length, std::string const& shares1, std::string const& states1,
                          std::string const& shares2, std::string const& states2, std::string const& more) {
    std::string const line = "road_line { view_mask: 255 point_data: \"\\x00\\x00\\xc8\\x00\\x00\\xc8\" "
                             "width_codes: \"\\x00\\x00\" length: " +
                             std::to_string(length) + " }";
    return "data_version: 5\ncity_type_info { city_type: 131 status_version: 77 }\ngeo_layer { type: " +
           std::to_string(type) + " precision: 100 object_set { feature_id: 40\n  object { " + line +
           " road_status { end_percent: " + shares1 + " status: " + states1 + " } }\n  object { " + line +
           " road_status { end_percent: " + shares2 + " status: " + states2 + " } }\n}\n" + more + "}\n";
}

std::string MergeUnit(traffictest::TempDir const& dir, std::string const& text) {
    traffictest::WriteAll(dir.Path() + "merge.txtpb", text);
    return traffictest::TrafficGen(dir.Path(), "unit --text '" + dir.Path() + "merge.txtpb'");
}

CZVDBID MergeTileId() {
    CZVDBID id;
    id.m_cDataLevel = 18;
    id.m_rcBound = CVRect(0, 1000, 1000, 0);
    return id;
}

// parts: the object parts decoded (kTrafficRoadLine, kTrafficRoadStatus).
CZVDBEntiy* MergeEntity(std::string const& unit, unsigned parts = _tavmo_vi::kTrafficWholeObject) {
    CZVDBEntiy* e = VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
    e->SetID(MergeTileId());
    CZVMDPBContex ctx;
    ctx.SetBound(e->GetID().m_rcBound);
    ctx.SetTrafficParts(parts);
    e->ReadTraffic(ctx, unit.data(), unsigned(unit.size()), 0, &e->GetID());
    return e;
}

// The merged tile as text: versions, then layers, sets and sections with
// every point in full precision (types: with each object's type); "null"
// without a tile.
std::string MergeDump(CZVDBEntiy* e, bool types = true) {
    if (!e) return "null";
    CZVDBID const& id = e->GetID();
    char buf[96];
    std::snprintf(buf, sizeof buf, "v%d s%d d%d mark%d cities%d\n", id.m_nVersion, id.m_nITSVer, id.m_nITDVer,
                  e->m_nOnlineMark, id.m_mapKV.GetCount());
    std::string out = buf;
    for (CZVDBGeoLayer* layer : e->GetData()) {
        out += "layer " + std::to_string(layer->m_nType) + "\n";
        for (CZVDBGeoObjSet* set : layer->GetData()) {
            out += " set " + std::to_string(set->GetType()) + " style " + std::to_string(set->GetStyle()) + "\n";
            for (auto const& obj : set->GetData()) {
                auto* arc = dynamic_cast<CZVDBGeoBArc*>(obj.get());
                if (!arc) {
                    out += "  not an arc\n";
                    continue;
                }
                if (types) out += "  type " + std::to_string(arc->GetObjType());
                out += " mask " + std::to_string(arc->m_cViewMask);
                for (unsigned k = 0; k < arc->GetCount(); ++k) {
                    _VPointF3 const& p = arc->GetDataF()[k];
                    std::snprintf(buf, sizeof buf, " (%.9g %.9g %.9g)", p.x, p.y, p.z);
                    out += buf;
                }
                out += "\n";
            }
        }
    }
    return out;
}

}  // namespace

TEST(TrafficMerge, StatesReadInPlaceAndTakenLinesMergeAsTheStateObjectsDo) {
    traffictest::TempDir dir;
    struct Case {
        const char* name;
        int length;
        const char *shares1, *states1, *shares2, *states2;
        const char* moreStates;  // inside the state layer
        bool merges;
    } const cases[] = {
        {"two cut lines", 200, "[30, 70]", "[2, 1]", "[40, 60]", "[0, 2]", "", true},
        {"a cut on a vertex", 200, "[50, 50]", "[1, 3]", "[25, 75]", "[3, 3]", "", true},
        {"three sections, two alike", 200, "[20, 30, 50]", "[2, 2, 1]", "[10, 10, 80]", "[1, 0, 1]", "", true},
        {"one state, and state 0", 200, "[100]", "[3]", "[100]", "[0]", "", true},
        {"shares past the line's end", 1000, "[30, 70]", "[2, 1]", "[90, 10]", "[1, 2]", "", true},
        {"counts that differ are skipped", 200, "[30, 70]", "[1]", "[40, 60]", "[2, 3]", "", true},
        {"a set without objects is left out", 200, "[30, 70]", "[2, 1]", "[40, 60]", "[0, 2]",
         "object_set { feature_id: 41 }\n", true},
        {"a set more than the shapes", 200, "[30, 70]", "[2, 1]", "[40, 60]", "[0, 2]",
         "object_set { feature_id: 41 object { road_status { end_percent: [100] status: [1] } } }\n", false},
    };
    for (Case const& c : cases) {
        std::string const shapes = MergeUnit(dir, MergeUnitText(31, c.length, c.shares1, c.states1, c.shares2,
                                                                c.states2, ""));
        std::string const states = MergeUnit(dir, MergeUnitText(32, c.length, c.shares1, c.states1, c.shares2,
                                                                c.states2, c.moreStates));
        ASSERT_GT(shapes.size(), 0u) << c.name;
        ASSERT_GT(states.size(), 0u) << c.name;
        CZVDBEntiy* state = MergeEntity(states);
        state->m_nOnlineMark = 1;

        CZVDBEntiy* shape = MergeEntity(shapes);
        CZVDBEntiy* merged = CZVIDDataset::MergeToEntiy(shape, state);
        std::string const want = MergeDump(merged);
        // The shape's points are left as they were (a whole line is shared
        // into the tile, retyped).
        CZVDBEntiy* fresh = MergeEntity(shapes);
        EXPECT_EQ(MergeDump(fresh, false), MergeDump(shape, false)) << c.name;
        EXPECT_EQ(c.merges, merged != nullptr) << c.name << "\n" << want;

        CZVDBEntiy* taking = MergeEntity(shapes);
        CZVDBEntiy* taken = CZVIDDataset::MergeTakingShape(taking, state);
        EXPECT_EQ(want, MergeDump(taken)) << c.name;

        // In place from whole units, and as the dataset reads them: the
        // shape's lines only and the states only.
        for (bool lean : {false, true}) {
            unsigned const whole = _tavmo_vi::kTrafficWholeObject;
            CZVDBEntiy* reading = MergeEntity(shapes, lean ? unsigned(_tavmo_vi::kTrafficRoadLine) : whole);
            CZVMDPBContex ctx;
            ctx.SetTrafficParts(lean ? unsigned(_tavmo_vi::kTrafficRoadStatus) : whole);
            ASSERT_EQ(1, ctx.ParseTrafficBlockUnit(states.data(), int(states.size()))) << c.name;
            CZVDBEntiy* decoded = CZVIDDataset::MergeDecoded(reading, ctx, state->GetID(), 1);
            EXPECT_EQ(want, MergeDump(decoded)) << c.name << (lean ? " (lean)" : "");
            if (decoded) VDelete(decoded);
            VDelete(reading);
        }

        for (CZVDBEntiy* e : {merged, taken, shape, fresh, taking, state})
            if (e) VDelete(e);
    }
}
