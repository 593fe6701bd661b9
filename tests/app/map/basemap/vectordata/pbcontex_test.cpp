// Decoding context: tilegen units read by cursor against their manifests,
// default messages outside the decoded data, indoor and floor units, traffic
// and footmark trees, names, and cut units.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoObj.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/protocol/vmap_data_message.h"
#include "tile_fixture.h"
#include "vi/vos/VMem.h"

namespace vd_pbcontex {

using namespace _tavmo_framework;
using namespace _tavmo_vi;

namespace {

typedef _pb_vevedu_vectordata_GeoObjectMessage GeoObject;

// Geo-object members by the name tilegen writes, with their tag.
struct Kind {
    const char* name;
    pb_size_t tag;
};
const Kind kKinds[] = {
    {"image", pb_vevedu_vectordata_GeoObjectMessage_image_tag},
    {"surface", pb_vevedu_vectordata_GeoObjectMessage_surface_tag},
    {"surface3d", pb_vevedu_vectordata_GeoObjectMessage_surface3d_tag},
    {"road_line", pb_vevedu_vectordata_GeoObjectMessage_road_line_tag},
    {"poi", pb_vevedu_vectordata_GeoObjectMessage_poi_tag},
    {"road_label", pb_vevedu_vectordata_GeoObjectMessage_road_label_tag},
    {"guide_line", pb_vevedu_vectordata_GeoObjectMessage_guide_line_tag},
    {"road_arrow", pb_vevedu_vectordata_GeoObjectMessage_road_arrow_tag},
    {"single_texture_line", pb_vevedu_vectordata_GeoObjectMessage_single_texture_line_tag},
    {"road_gradient", pb_vevedu_vectordata_GeoObjectMessage_road_gradient_tag},
    {"bridge_pier", pb_vevedu_vectordata_GeoObjectMessage_bridge_pier_tag},
    {"building3d", pb_vevedu_vectordata_GeoObjectMessage_building3d_tag},
    {"tunnel", pb_vevedu_vectordata_GeoObjectMessage_tunnel_tag},
    {"billboard", pb_vevedu_vectordata_GeoObjectMessage_billboard_tag},
    {"route_animation", pb_vevedu_vectordata_GeoObjectMessage_route_animation_tag},
    {"texture_layer", pb_vevedu_vectordata_GeoObjectMessage_texture_layer_tag},
    {"isolation_line", pb_vevedu_vectordata_GeoObjectMessage_isolation_line_tag},
    {"ugc_poi", pb_vevedu_vectordata_GeoObjectMessage_ugc_poi_tag},
};

std::vector<unsigned> UInts(const pb_callback_s& slot) {
    std::vector<unsigned> out;
    if (auto* list = static_cast<const CVPbUIntArray*>(slot.arg))
        for (int i = 0; i < list->GetSize(); ++i) out.push_back(list->GetAt(i));
    return out;
}

// The coded values of a line or area: the plain list, or the packed bytes.
std::vector<unsigned> Values(const pb_callback_s& plain, const pb_callback_s& packed, const pb_callback_s& codes) {
    auto* data = static_cast<const _pb_map_bytes*>(packed.arg);
    auto* bits = static_cast<const _pb_map_bytes*>(codes.arg);
    if (!data || !bits) return UInts(plain);
    std::vector<unsigned> out(static_cast<size_t>(bits->length) * 4);
    int n = CZVDBGeoObj::DecodeIndexedPoints(data->data, data->length, bits->data, bits->length * 8, out.data(),
                                             static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Running sums of values with the sign in bit 0, as (x, y) pairs.
std::vector<int> RunningSums(const std::vector<unsigned>& values) {
    std::vector<int> out;
    int x = 0, y = 0;
    for (size_t k = 0; k + 1 < values.size(); k += 2) {
        auto s = [](unsigned v) { return (v & 1) ? -static_cast<int>(v >> 1) : static_cast<int>(v >> 1); };
        x += s(values[k]);
        y += s(values[k + 1]);
        out.push_back(x);
        out.push_back(y);
    }
    return out;
}

std::vector<int> ManifestPoints(const cJSON* obj) {
    std::vector<int> out;
    for (const cJSON* p = cJSON_GetFirstChild(Manifest::Get(obj, "points")); p; p = cJSON_GetNext(p)) {
        out.push_back(cJSON_GetArrayItem(p, 0)->valueint);
        out.push_back(cJSON_GetArrayItem(p, 1)->valueint);
    }
    return out;
}

// The geometry slots of a member that has points.
bool Geometry(const CZVMDPBContex& ctx, const std::string& kind, std::vector<unsigned>& values) {
    if (kind == "surface") {
        const auto* m = ctx.GetSurface();
        values = Values(m->points, m->index_bytes, m->point_data);
    } else if (kind == "surface3d") {
        const auto* m = ctx.GetSurface3D();
        values = Values(m->points, m->index_bytes, m->point_data);
    } else if (kind == "road_line" || kind == "single_texture_line") {
        const auto* m = kind == "road_line" ? ctx.GetRoadLine() : ctx.GetSingleTextureLine();
        values = Values(m->points, m->index_bytes, m->point_data);
    } else {
        return false;
    }
    return true;
}

// Walks every layer, set and object of the context and compares with the
// manifest's layers.
void ExpectLayersMatch(CZVMDPBContex& ctx, const cJSON* layers) {
    ASSERT_EQ(ctx.GetLayerCount(), cJSON_GetArraySize(layers));
    for (int l = 0; l < ctx.GetLayerCount(); ++l) {
        SCOPED_TRACE("layer " + std::to_string(l));
        const cJSON* ml = cJSON_GetArrayItem(layers, l);
        ctx.SetLayer(static_cast<unsigned>(l));
        EXPECT_EQ(ctx.GetLayerType(), static_cast<int>(Manifest::Num(ml, "type")));
        EXPECT_EQ(ctx.GetPrecision(), static_cast<unsigned>(Manifest::Num(ml, "precision")));
        ASSERT_EQ(ctx.GetObjSetCount(), Manifest::Size(ml, "sets"));
        for (int s = 0; s < ctx.GetObjSetCount(); ++s) {
            SCOPED_TRACE("set " + std::to_string(s));
            const cJSON* ms = Manifest::At(ml, "sets", s);
            ctx.SetObjSet(static_cast<unsigned>(s));
            EXPECT_EQ(ctx.GetFeatureID(), static_cast<unsigned>(Manifest::Num(ms, "feature_id")));
            EXPECT_EQ(ctx.GetSceneType(), static_cast<int>(Manifest::Num(ms, "scene_type")));
            ASSERT_EQ(ctx.GetObjCount(), Manifest::Size(ms, "objects"));
            for (int o = 0; o < ctx.GetObjCount(); ++o) {
                SCOPED_TRACE("object " + std::to_string(o));
                const cJSON* mo = Manifest::At(ms, "objects", o);
                const std::string kind = Manifest::Str(mo, "kind");
                ctx.SetObj(static_cast<unsigned>(o));
                for (const Kind& k : kKinds) EXPECT_EQ(ctx.GetObj()->which_member == k.tag, kind == k.name) << k.name;
                std::vector<unsigned> values;
                if (Manifest::Get(mo, "points") && Geometry(ctx, kind, values)) {
                    EXPECT_EQ(RunningSums(values), ManifestPoints(mo));
                }
                if (Manifest::Get(mo, "at")) {
                    const auto* poi = kind == "poi" ? ctx.GetPoi() : ctx.GetUgcPoi();
                    EXPECT_EQ(poi->x, static_cast<unsigned>(cJSON_GetArrayItem(Manifest::Get(mo, "at"), 0)->valueint));
                    EXPECT_EQ(poi->y, static_cast<unsigned>(cJSON_GetArrayItem(Manifest::Get(mo, "at"), 1)->valueint));
                    ASSERT_NE(poi->name.arg, nullptr);
                    EXPECT_EQ(std::string(static_cast<const char*>(poi->name.arg)), Manifest::Str(mo, "name"));
                }
            }
        }
    }
}

class PBContex : public ::testing::Test {
protected:
    void SetUp() override { m_live = CVMem::LiveBlocks(); }
    void TearDown() override { EXPECT_EQ(CVMem::LiveBlocks(), m_live) << "CVMem blocks leaked"; }
    long m_live = 0;
};

}  // namespace

TEST_F(PBContex, TilegenUnitsMatchTheirManifests) {
    for (const char* name : {"four_layers", "dense"}) {
        SCOPED_TRACE(name);
        Manifest manifest(name);
        std::string bytes = LoadUnit(std::string(name) + ".bin");
        CZVMDPBContex ctx;
        ASSERT_EQ(ctx.ParseBlockUnit(bytes.data(), static_cast<int>(bytes.size())), 1);
        ExpectLayersMatch(ctx, Manifest::Get(manifest.Root(), "layers"));
        EXPECT_EQ(ctx.GetIndoorBuildCount(), Manifest::Size(manifest.Root(), "indoor_buildings"));
    }
}

TEST_F(PBContex, CursorsOutsideTheDataGiveDefaults) {
    std::string bytes = LoadUnit("four_layers.bin");
    CZVMDPBContex ctx;
    auto expectEmptyRoadLine = [](const _pb_vevedu_vectordata_RoadLineMessage* line) {
        ASSERT_NE(line, nullptr);
        EXPECT_FALSE(line->has_style_id || line->has_value3 || line->has_value4 || line->has_value5 ||
                     line->has_value10);
        EXPECT_EQ(line->points.arg, nullptr);
        EXPECT_EQ(line->index_bytes.arg, nullptr);
    };
    for (int parsed = 0; parsed < 2; ++parsed) {
        SCOPED_TRACE(parsed ? "parsed" : "nothing parsed");
        if (parsed) {
            ASSERT_EQ(ctx.ParseBlockUnit(bytes.data(), static_cast<int>(bytes.size())), 1);
        }
        const unsigned layers = static_cast<unsigned>(ctx.GetLayerCount());
        ctx.SetLayer(layers);
        ctx.SetObjSet(0);
        ctx.SetObj(0);
        EXPECT_EQ(ctx.GetLayerType(), -1);
        EXPECT_EQ(ctx.GetPrecision(), 0u);
        EXPECT_EQ(ctx.GetObjSetCount(), 0);
        EXPECT_EQ(ctx.GetFeatureID(), 0u);
        EXPECT_EQ(ctx.GetObjCount(), 0);
        EXPECT_FALSE(ctx.GetLayer()->has_type);
        expectEmptyRoadLine(ctx.GetRoadLine());
        EXPECT_EQ(ctx.GetObj()->which_member, 0u);
        // A set or object index one past the end in a real layer.
        ctx.SetLayer(0);
        ctx.SetObjSet(static_cast<unsigned>(ctx.GetObjSetCount()));
        EXPECT_EQ(ctx.GetObjCount(), 0);
        EXPECT_NE(ctx.GetObj()->which_member, pb_vevedu_vectordata_GeoObjectMessage_surface_tag);
        ctx.SetObjSet(0);
        ctx.SetObj(static_cast<unsigned>(ctx.GetObjCount()));
        EXPECT_NE(ctx.GetObj()->which_member, pb_vevedu_vectordata_GeoObjectMessage_surface_tag);
        ctx.SetObj(0xFFFFFFFFu);
        EXPECT_FALSE(ctx.GetSurface()->has_style_id);

        ctx.SetRoadLayer(layers);
        EXPECT_EQ(ctx.GetAttachedRoadLinePrecision(), 0u);
        expectEmptyRoadLine(ctx.GetAttachedRoadLine());

        const unsigned buildings = static_cast<unsigned>(ctx.GetIndoorBuildCount());
        ctx.SetIndoorBuilding(buildings);
        EXPECT_FALSE(ctx.GetIndoorBuilding()->has_des);
        EXPECT_EQ(ctx.GetIndoorBuilding()->floor.arg, nullptr);
        EXPECT_EQ(ctx.GetIndoorDes()->outline.arg, nullptr);
        EXPECT_EQ(ctx.GetIndoorFloorCount(), 0);
        EXPECT_EQ(ctx.GetIndoorDesBoundCount(), 0);
        ctx.SetIndoorFloor(0);
        EXPECT_EQ(ctx.GetIndoorFloor()->data.arg, nullptr);

        EXPECT_EQ(ctx.GetTrafficLayerType(), -1);
        EXPECT_FALSE(ctx.GetTrafficRoadLine()->has_length);
        EXPECT_EQ(ctx.GetTrafficRoadLineStatus()->status.arg, nullptr);
        EXPECT_FALSE(ctx.GetFootMarkObj()->has_track_line);
        EXPECT_EQ(ctx.GetFootMarkTrackLine()->points.arg, nullptr);
    }
    // A floor cursor past the last floor of a real building.
    ctx.SetIndoorBuilding(0);
    ASSERT_EQ(ctx.GetIndoorFloorCount(), 3);
    ctx.SetIndoorFloor(3);
    EXPECT_EQ(ctx.GetIndoorFloor()->name.arg, nullptr);
    EXPECT_FALSE(ctx.GetIndoorFloor()->has_value2);
}

TEST_F(PBContex, AttachedRoadFollowsItsOwnCursor) {
    std::string bytes = LoadUnit("four_layers.bin");
    CZVMDPBContex ctx;
    ASSERT_EQ(ctx.ParseBlockUnit(bytes.data(), static_cast<int>(bytes.size())), 1);
    ctx.SetLayer(1);
    ctx.SetObjSet(0);
    ctx.SetObj(1);
    const auto* line = ctx.GetRoadLine();
    ASSERT_EQ(ctx.GetObj()->which_member, pb_vevedu_vectordata_GeoObjectMessage_road_line_tag);
    ctx.SetLayer(0);  // the main cursor elsewhere
    ctx.SetRoadLayer(1);
    pb_vevedu_vectordata_RoadIndexMessage index;
    memset(&index, 0, sizeof(index));
    index.has_set_index = index.has_object_index = true;
    index.object_index = 1;
    ctx.SetRoadIndex(index);
    EXPECT_EQ(ctx.GetAttachedRoadLine(), line);
    EXPECT_EQ(ctx.GetAttachedRoadLinePrecision(), 25u);
    EXPECT_EQ(ctx.GetPrecision(), 100u);
    index.object_index = 3;  // one past the set's objects
    ctx.SetRoadIndex(index);
    EXPECT_NE(ctx.GetAttachedRoadLine(), line);
    EXPECT_EQ(ctx.GetAttachedRoadLine()->points.arg, nullptr);
}

TEST_F(PBContex, IndoorFlagAndEmbeddedFloorUnits) {
    Manifest manifest("four_layers");
    std::string bytes = LoadUnit("four_layers.bin");
    CZVMDPBContex ctx;
    ASSERT_EQ(ctx.ParseIndoorBlockUnit(bytes.data(), static_cast<int>(bytes.size())), 1);
    EXPECT_EQ(ctx.GetIndoorBuildCount(), 0);
    EXPECT_EQ(ctx.GetLayerCount(), 4);

    ASSERT_EQ(ctx.ParseBlockUnit(bytes.data(), static_cast<int>(bytes.size())), 1);
    ASSERT_EQ(ctx.GetIndoorBuildCount(), 2);
    ctx.SetIndoorBuilding(0);
    EXPECT_EQ(ctx.GetIndoorDesBoundCount(), 2);
    const cJSON* floors = Manifest::Get(Manifest::At(manifest.Root(), "indoor_buildings", 0), "floors");
    ASSERT_EQ(ctx.GetIndoorFloorCount(), cJSON_GetArraySize(floors));
    for (int f = 0; f < ctx.GetIndoorFloorCount(); ++f) {
        SCOPED_TRACE("floor " + std::to_string(f));
        const cJSON* mf = cJSON_GetArrayItem(floors, f);
        ctx.SetIndoorFloor(static_cast<unsigned>(f));
        const auto* floor = ctx.GetIndoorFloor();
        EXPECT_EQ(floor->value2, static_cast<int>(Manifest::Num(mf, "number")));
        auto* data = static_cast<const _pb_map_bytes*>(floor->data.arg);
        const int size = static_cast<int>(Manifest::Num(mf, "bytes"));
        if (size == 0) {
            EXPECT_EQ(data, nullptr);
            continue;
        }
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->length, size);
        CZVMDPBContex floorCtx;
        ASSERT_EQ(floorCtx.ParseIndoorBlockUnit(data->data, data->length), 1);
        ExpectLayersMatch(floorCtx, Manifest::Get(mf, "layers"));
    }
}

TEST_F(PBContex, TrafficValuesCountsAndTruncation) {
    std::string bytes = LoadUnit("traffic.bin");
    CZVMDPBContex ctx;
    ASSERT_EQ(ctx.ParseTrafficBlockUnit(bytes.data(), static_cast<int>(bytes.size())), 1);
    EXPECT_EQ(ctx.GetCityType(), 5);
    EXPECT_EQ(ctx.GetStatusVersion(), 77);
    EXPECT_EQ(ctx.GetDataVersion(), 123);
    ASSERT_EQ(ctx.GetTrafficLayerCount(), 2);
    ctx.SetLayer(0);
    ctx.SetObjSet(0);
    EXPECT_EQ(ctx.GetTrafficLayerType(), 31);
    EXPECT_EQ(ctx.GetTrafficPrecision(), 25u);
    EXPECT_EQ(ctx.GetTrafficObjSetCount(), 1);
    EXPECT_EQ(ctx.GetTrafficFeatureID(), 4001u);
    EXPECT_EQ(ctx.GetTrafficObjCount(), 2);
    ctx.SetObj(0);
    EXPECT_EQ(ctx.GetTrafficRoadLine()->length, 1500u);
    EXPECT_EQ(UInts(ctx.GetTrafficRoadLineStatus()->status), (std::vector<unsigned>{1, 3}));
    ctx.SetLayer(1);
    EXPECT_EQ(ctx.GetTrafficLayerType(), 32);
    EXPECT_EQ(ctx.GetTrafficPrecision(), 0u);

    // A unit without field 1 or 2 leaves the values as they were.
    std::string bare = "\x1a\x02\x08\x1f";  // one layer of type 31
    ASSERT_EQ(ctx.ParseTrafficBlockUnit(bare.data(), static_cast<int>(bare.size())), 1);
    EXPECT_EQ(ctx.GetCityType(), 5);
    EXPECT_EQ(ctx.GetDataVersion(), 123);
    EXPECT_EQ(ctx.GetTrafficLayerCount(), 1);

    for (size_t cut : {bytes.size() - 1, bytes.size() / 2, size_t(3)}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(ctx.ParseTrafficBlockUnit(bytes.data(), static_cast<int>(cut)), 0);
    }
    EXPECT_EQ(ctx.ParseTrafficBlockUnit(nullptr, 4), 0);
    EXPECT_EQ(ctx.ParseTrafficBlockUnit(bytes.data(), 0), 0);
}

TEST_F(PBContex, FootMarkCountsAndTrackLines) {
    std::string bytes = LoadUnit("footmark.bin");
    CZVMDPBContex ctx;
    ASSERT_EQ(ctx.ParseFootMarkBlockUnit(bytes.data(), static_cast<int>(bytes.size())), 1);
    EXPECT_EQ(ctx.GetFootMarkLayerCount(), 1);
    ctx.SetLayer(0);
    EXPECT_EQ(ctx.GetFootMarkObjSetCount(), 2);
    ctx.SetObjSet(1);
    EXPECT_EQ(ctx.GetFootMarkFeatureID(), 62u);
    EXPECT_EQ(ctx.GetFootMarkObjCount(), 1);
    ctx.SetObj(0);
    EXPECT_FALSE(ctx.GetFootMarkObj()->has_track_line);
    ctx.SetObjSet(0);
    EXPECT_TRUE(ctx.GetFootMarkObj()->has_track_line);
    EXPECT_TRUE(ctx.GetFootMarkTrackLine()->has_attribute);
    auto* points = static_cast<const CVPbInt32Array*>(ctx.GetFootMarkTrackLine()->points.arg);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->GetSize(), 5);
    EXPECT_EQ(ctx.ParseFootMarkBlockUnit(bytes.data(), static_cast<int>(bytes.size()) - 1), 0);
}

TEST_F(PBContex, NamesByIndexSurviveBlockUnitParses) {
    std::string names = LoadUnit("names.bin");
    std::string unit = LoadUnit("four_layers.bin");
    CZVMDPBContex ctx;
    char* name = nullptr;
    EXPECT_EQ(ctx.GetName(0, name), 0);
    ASSERT_EQ(ctx.ParseNameSet(names.data(), static_cast<int>(names.size())), 1);
    ASSERT_EQ(ctx.ParseBlockUnit(unit.data(), static_cast<int>(unit.size())), 1);
    ASSERT_EQ(ctx.GetName(0, name), 1);
    EXPECT_STREQ(name, "Elm Road");
    ASSERT_EQ(ctx.GetName(2, name), 1);
    EXPECT_STREQ(name, "");
    ASSERT_EQ(ctx.GetName(3, name), 1);
    EXPECT_STREQ(name, "Caf\xC3\xA9 Nord");
    int count = 0;
    while (ctx.GetName(static_cast<unsigned>(count), name)) ++count;
    EXPECT_EQ(ctx.GetName(static_cast<unsigned>(count), name), 0);
    ctx.Release();
    EXPECT_EQ(ctx.GetName(0, name), 0);
    EXPECT_EQ(ctx.GetLayerCount(), 0);
}

TEST_F(PBContex, EveryCutOfAUnitParsesOrFailsAndReleasesClean) {
    std::string bytes = LoadUnit("four_layers.bin");
    ASSERT_FALSE(bytes.empty());
    CZVMDPBContex reused;
    for (size_t cut = 1; cut <= bytes.size(); ++cut) {
        const long start = CVMem::LiveBlocks();
        {
            CZVMDPBContex ctx;
            int ok = ctx.ParseBlockUnit(bytes.data(), static_cast<int>(cut));
            EXPECT_TRUE(ok == 0 || ok == 1);
            if (cut == bytes.size()) {
                EXPECT_EQ(ok, 1);
            }
            // Counts stay inside what was decoded.
            for (int l = 0; l <= ctx.GetLayerCount(); ++l) {
                ctx.SetLayer(static_cast<unsigned>(l));
                for (int s = 0; s <= ctx.GetObjSetCount(); ++s) {
                    ctx.SetObjSet(static_cast<unsigned>(s));
                    ctx.SetObj(static_cast<unsigned>(ctx.GetObjCount()));
                    EXPECT_NE(ctx.GetObj()->which_member, pb_vevedu_vectordata_GeoObjectMessage_surface_tag);
                }
            }
            ctx.Release();
            ASSERT_EQ(CVMem::LiveBlocks(), start) << "cut at " << cut;
        }
        // Parsing again without a release frees the earlier tree.
        reused.ParseBlockUnit(bytes.data(), static_cast<int>(cut));
        reused.ParseIndoorBlockUnit(bytes.data(), static_cast<int>(cut));
    }
    reused.Release();
}

}  // namespace vd_pbcontex
