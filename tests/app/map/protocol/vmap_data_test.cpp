#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <pb_common.h>

#include "app/map/protocol/vmap_data_message.h"
#include "app/map/protocol/vmap_geoobject_message.h"
#include "wire.h"

using namespace _tavmo_vi;

namespace {

typedef _pb_vevedu_vectordata_GeoLayerMessage GeoLayer;
typedef _pb_vevedu_vectordata_GeoObjectSetMessage GeoObjectSet;
typedef _pb_vevedu_vectordata_GeoObjectMessage GeoObject;

std::string SlotText(const pb_callback_s& slot) { return slot.arg ? static_cast<const char*>(slot.arg) : "<null>"; }

std::string SlotBytes(const pb_callback_s& slot) {
    auto* bytes = static_cast<const _pb_map_bytes*>(slot.arg);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data), bytes->length) : "<null>";
}

std::vector<unsigned> Points(const pb_callback_s& slot) {
    std::vector<unsigned> out;
    if (auto* list = static_cast<const CVPbUIntArray*>(slot.arg)) {
        for (int i = 0; i < list->GetSize(); ++i) out.push_back(list->GetAt(i));
    }
    return out;
}

template <class List>
int Count(const pb_callback_s& slot) {
    auto* list = static_cast<const List*>(slot.arg);
    return list ? list->GetSize() : 0;
}

template <class List>
auto& At(const pb_callback_s& slot, int i) {
    return static_cast<List*>(slot.arg)->ElementAt(i);
}

// A block unit released when it goes out of scope.
struct Tile {
    _pb_vevedu_vectordata_BlockUnitMessage rec;
    Tile() { memset(&rec, 0, sizeof(rec)); }
    ~Tile() { nanopb_release_repeated_vmap_block_unit_message(&rec); }
    bool Decode(const std::string& bytes, int indoor = 1) {
        return nanopb_decode_repeated_vmap_block_unit_message(bytes.data(), static_cast<int>(bytes.size()), &rec,
                                                              indoor);
    }
    int layers() const { return Count<CVPbGeoLayerArray>(rec.geo_layer); }
    GeoLayer& layer(int i) { return *At<CVPbGeoLayerArray>(rec.geo_layer, i); }
    GeoObjectSet& set(int l, int s) { return At<CVPbGeoObjectSetArray>(layer(l).object_set, s); }
    int objects(int l, int s) { return Count<CVPbGeoObjectArray>(set(l, s).object); }
    GeoObject& object(int l, int s, int o) { return *At<CVPbGeoObjectArray>(set(l, s).object, o); }
    int buildings() const { return Count<CVPbIndoorBuildingArray>(rec.indoor_building); }
    _pb_vevedu_vectordata_IndoorBuildingMessage& building(int i) {
        return At<CVPbIndoorBuildingArray>(rec.indoor_building, i);
    }
};

// Wraps geo-object bytes into a tile: layer { set { object } }.
std::string TileWithObject(const std::string& object) {
    return wire::LenField(1, wire::LenField(2, wire::LenField(2, object)));
}

// Counts every element of every list in a decoded tile.
int Census(Tile& t) {
    int n = t.layers();
    auto scenes = [](const pb_callback_s& slot) {
        int c = Count<CVPbSceneArray>(slot), texts = 0;
        for (int i = 0; i < c; ++i) texts += At<CVPbSceneArray>(slot, i).label.text.arg ? 1 : 0;
        return c + texts;
    };
    auto points = [](const pb_callback_s& slot) { return static_cast<int>(Points(slot).size()); };
    for (int l = 0; l < t.layers(); ++l) {
        int sets = Count<CVPbGeoObjectSetArray>(t.layer(l).object_set);
        n += sets;
        for (int s = 0; s < sets; ++s) {
            n += t.objects(l, s);
            for (int o = 0; o < t.objects(l, s); ++o) {
                const GeoObject& g = t.object(l, s, o);
                // Only the member the record holds may be read.
                switch (g.which_member) {
                    case pb_vevedu_vectordata_GeoObjectMessage_surface_tag:
                        n += points(g.surface.points) + points(g.surface.heights) + scenes(g.surface.scene);
                        break;
                    case pb_vevedu_vectordata_GeoObjectMessage_surface3d_tag:
                        n += points(g.surface3d.points) + scenes(g.surface3d.scene);
                        break;
                    case pb_vevedu_vectordata_GeoObjectMessage_road_line_tag:
                        n += points(g.road_line.points) + points(g.road_line.heights) + scenes(g.road_line.scene);
                        break;
                    case pb_vevedu_vectordata_GeoObjectMessage_single_texture_line_tag:
                        n += points(g.single_texture_line.points);
                        break;
                    case pb_vevedu_vectordata_GeoObjectMessage_tunnel_tag:
                        n += points(g.tunnel.points) + points(g.tunnel.heights) + points(g.tunnel.values);
                        break;
                    case pb_vevedu_vectordata_GeoObjectMessage_road_gradient_tag:
                        n += points(g.road_gradient.points) + points(g.road_gradient.gradient) +
                             points(g.road_gradient.values) + points(g.road_gradient.heights);
                        break;
                    case pb_vevedu_vectordata_GeoObjectMessage_road_arrow_tag:
                        n += Count<CVPbRoadIndexArray>(g.road_arrow.road_index);
                        break;
                    case pb_vevedu_vectordata_GeoObjectMessage_poi_tag:
                        n += scenes(g.poi.scene) + Count<CVPbPoiLabelArray>(g.poi.label) +
                             Count<CVPbViewArray>(g.poi.feed_info.view);
                        break;
                    case pb_vevedu_vectordata_GeoObjectMessage_ugc_poi_tag:
                        n += Count<CVPbPoiLabelArray>(g.ugc_poi.label);
                        break;
                    case pb_vevedu_vectordata_GeoObjectMessage_road_label_tag: {
                        n += Count<CVPbRoadIndexArray>(g.road_label.road_index);
                        int positions = Count<CVPbRoadLabPosArray>(g.road_label.position);
                        n += positions;
                        for (int i = 0; i < positions; ++i)
                            n += scenes(At<CVPbRoadLabPosArray>(g.road_label.position, i).scene);
                        break;
                    }
                    case pb_vevedu_vectordata_GeoObjectMessage_building3d_tag:
                        n += points(g.building3d.vertex_values) + points(g.building3d.vertices) +
                             points(g.building3d.values7);
                        n += Count<CVPbSubmeshArray>(g.building3d.submesh);
                        n += Count<CVPbTextureArray>(g.building3d.texture);
                        break;
                    case pb_vevedu_vectordata_GeoObjectMessage_billboard_tag:
                        n += scenes(g.billboard.scene);
                        break;
                    case pb_vevedu_vectordata_GeoObjectMessage_route_animation_tag:
                        n += points(g.route_animation.points) + scenes(g.route_animation.scene);
                        break;
                    case pb_vevedu_vectordata_GeoObjectMessage_texture_layer_tag:
                        n += scenes(g.texture_layer.scene);
                        break;
                    case pb_vevedu_vectordata_GeoObjectMessage_isolation_line_tag:
                        n += points(g.isolation_line.heights);
                        break;
                    default:
                        break;
                }
            }
        }
    }
    for (int b = 0; b < t.buildings(); ++b) {
        auto& building = t.building(b);
        n += 1 + Count<CVPbIndoorFloorArray>(building.floor) + Count<CVPbSlotArray>(building.des.floor_name);
        for (const pb_callback_s* slot : {&building.des.outline, &building.des.outline2}) {
            int c = Count<CVPbSurfaceArray>(*slot);
            n += c;
            for (int i = 0; i < c; ++i) n += points(At<CVPbSurfaceArray>(*slot, i).points);
        }
        if (auto* values = static_cast<CVPbInt32Array*>(building.des.values17.arg)) n += values->GetSize();
    }
    return n;
}

class VectorTile : public CVMemLeakCheck {
protected:
    void SetUp() override {
        CVMemLeakCheck::SetUp();
        m_bytes = LoadFixture("tile.bin");
        ASSERT_FALSE(m_bytes.empty()) << "fixture tile.bin missing";
    }
    std::string m_bytes;
};

class VectorTileFailures : public CVMemLeakCheck {};
class PackageAndNames : public CVMemLeakCheck {};

}  // namespace

// --- The fixture tile -------------------------------------------------------------

TEST_F(VectorTile, DecodesLayersSetsAndObjectCounts) {
    Tile t;
    ASSERT_TRUE(t.Decode(m_bytes));
    ASSERT_EQ(t.layers(), 5);
    const unsigned types[] = {3, 4, 5, 6, 7};
    const int sets[] = {2, 1, 1, 2, 1};
    for (int l = 0; l < 5; ++l) {
        EXPECT_EQ(t.layer(l).type, types[l]);
        EXPECT_EQ(Count<CVPbGeoObjectSetArray>(t.layer(l).object_set), sets[l]) << "layer " << l;
    }
    EXPECT_EQ(t.objects(0, 0), 2);
    EXPECT_EQ(t.objects(0, 1), 1);
    EXPECT_EQ(t.objects(1, 0), 5);
    EXPECT_EQ(t.objects(2, 0), 4);
    EXPECT_EQ(t.objects(3, 0), 2);
    EXPECT_EQ(t.objects(3, 1), 0);
    EXPECT_EQ(t.objects(4, 0), 7);

    GeoLayer& areas = t.layer(0);
    EXPECT_EQ(areas.draw_order, 7u);
    EXPECT_EQ(areas.layer_ext, 1234567890123ull);
    EXPECT_TRUE(areas.has_precision);
    EXPECT_EQ(areas.precision, 100u);
    EXPECT_FALSE(areas.has_border);
    EXPECT_TRUE(t.layer(1).has_draw_flag);
    EXPECT_EQ(t.set(0, 0).feature_id, 11u);
    EXPECT_EQ(t.set(0, 0).scene_type, 1);
}

TEST_F(VectorTile, AreaObjectsKeepPackedPointsBytesAndScenes) {
    Tile t;
    ASSERT_TRUE(t.Decode(m_bytes));
    GeoObject& first = t.object(0, 0, 0);
    ASSERT_EQ(first.which_member, pb_vevedu_vectordata_GeoObjectMessage_surface_tag);
    const _pb_vevedu_vectordata_SurfaceMessage& s = first.surface;
    EXPECT_EQ(s.style_id, 11u);
    EXPECT_EQ(Points(s.points), (std::vector<unsigned>{20, 40, 200, 0, 0, 200, 199, 0}));
    EXPECT_EQ(Points(s.heights), (std::vector<unsigned>{300}));
    EXPECT_TRUE(s.has_value5);
    EXPECT_EQ(s.value10, 4u);
    ASSERT_EQ(Count<CVPbSceneArray>(s.scene), 1);
    EXPECT_EQ(At<CVPbSceneArray>(s.scene, 0).view_mask, 255u);
    EXPECT_EQ(At<CVPbSceneArray>(s.scene, 0).rank, 9u);

    GeoObject& indexed = t.object(0, 0, 1);
    EXPECT_EQ(SlotBytes(indexed.surface.index_bytes), "\x01\x02\x03");
    EXPECT_EQ(SlotBytes(indexed.surface.point_data), "\x10\x20\x30\x40");
    EXPECT_EQ(indexed.surface.points.arg, nullptr);
    EXPECT_TRUE(indexed.has_object_id && indexed.has_valid_start && indexed.has_valid_end);
    EXPECT_EQ(indexed.valid_end, 200u);

    const _pb_vevedu_vectordata_Surface3DMessage& s3 = t.object(0, 1, 0).surface3d;
    EXPECT_EQ(s3.height, 1500u);
    EXPECT_EQ(Points(s3.points), (std::vector<unsigned>{2, 2, 8, 0, 0, 8}));
}

TEST_F(VectorTile, RoadObjectsKeepTheirLists) {
    Tile t;
    ASSERT_TRUE(t.Decode(m_bytes));
    const _pb_vevedu_vectordata_RoadLineMessage& road = t.object(1, 0, 0).road_line;
    EXPECT_EQ(Points(road.points), (std::vector<unsigned>{0, 0, 1000, 2000, 1, 3}));
    EXPECT_EQ(Points(road.heights), (std::vector<unsigned>{10, 12, 14}));
    EXPECT_EQ(road.value4, 6u);
    ASSERT_EQ(Count<CVPbSceneArray>(road.scene), 2);
    EXPECT_EQ(At<CVPbSceneArray>(road.scene, 1).scene_type, 2);

    GeoObject& textured = t.object(1, 0, 1);
    EXPECT_EQ(textured.which_member, pb_vevedu_vectordata_GeoObjectMessage_single_texture_line_tag);
    EXPECT_EQ(Points(textured.single_texture_line.points), (std::vector<unsigned>{4, 4, 6, 6}));

    const _pb_vevedu_vectordata_TunnelMessage& tunnel = t.object(1, 0, 2).tunnel;
    EXPECT_EQ(Points(tunnel.values), (std::vector<unsigned>{100, 200}));
    EXPECT_EQ(SlotBytes(tunnel.point_data), "\x02\x03");
    EXPECT_EQ(tunnel.size1, 400u);
    EXPECT_FALSE(tunnel.has_value8);

    const _pb_vevedu_vectordata_RoadGradientMessage& gradient = t.object(1, 0, 3).road_gradient;
    EXPECT_EQ(Points(gradient.gradient), (std::vector<unsigned>{2, 4, 6, 8}));
    EXPECT_EQ(Points(gradient.heights).size(), 4u);

    const _pb_vevedu_vectordata_RoadArrowMessage& arrow = t.object(1, 0, 4).road_arrow;
    ASSERT_EQ(Count<CVPbRoadIndexArray>(arrow.road_index), 2);
    EXPECT_EQ(At<CVPbRoadIndexArray>(arrow.road_index, 1).object_index, 1u);
    EXPECT_EQ(arrow.road_layer, 1u);
}

TEST_F(VectorTile, PoiKeepsNameScenesLabelsInOrderAndPopupTemplate) {
    Tile t;
    ASSERT_TRUE(t.Decode(m_bytes));
    GeoObject& object = t.object(2, 0, 0);
    ASSERT_EQ(object.which_member, pb_vevedu_vectordata_GeoObjectMessage_poi_tag);
    const _pb_vevedu_vectordata_PoiMessage& poi = object.poi;
    EXPECT_EQ(SlotText(poi.name), "Central Station");
    EXPECT_EQ(poi.x, 512u);
    EXPECT_EQ(poi.y, 256u);
    EXPECT_EQ(poi.uid, 9007199254740993ull);
    EXPECT_EQ(poi.value23, -5);
    EXPECT_EQ(poi.value20, 1065353216u);
    EXPECT_TRUE(poi.has_aoi_value18);

    ASSERT_EQ(Count<CVPbSceneArray>(poi.scene), 1);
    const _pb_vevedu_vectordata_SceneMessage& scene = At<CVPbSceneArray>(poi.scene, 0);
    EXPECT_EQ(scene.text_pos, 3u);
    EXPECT_TRUE(scene.has_label);
    EXPECT_EQ(SlotText(scene.label.text), "Terminal");
    EXPECT_EQ(scene.label.style_id, 8u);

    ASSERT_EQ(Count<CVPbPoiLabelArray>(poi.label), 3);
    EXPECT_EQ(SlotText(At<CVPbPoiLabelArray>(poi.label, 0).text), "Line 1");
    EXPECT_EQ(SlotText(At<CVPbPoiLabelArray>(poi.label, 1).text), "Line 2");
    EXPECT_EQ(SlotText(At<CVPbPoiLabelArray>(poi.label, 2).text), "Line 3");
    EXPECT_EQ(At<CVPbPoiLabelArray>(poi.label, 2).style_id, 6u);

    ASSERT_TRUE(poi.has_feed_info);
    EXPECT_EQ(SlotText(poi.feed_info.id), "pop-1");
    EXPECT_EQ(SlotText(poi.feed_info.layout), "station.xml");
    ASSERT_EQ(Count<CVPbViewArray>(poi.feed_info.view), 2);
    const _pb_vevedu_vectordata_View& view = At<CVPbViewArray>(poi.feed_info.view, 0);
    EXPECT_EQ(SlotText(view.image), "icon.png");
    EXPECT_EQ(SlotText(view.action), "open");
    EXPECT_TRUE(view.has_intercept_click);
    EXPECT_EQ(SlotText(At<CVPbViewArray>(poi.feed_info.view, 1).action), "<null>");
}

TEST_F(VectorTile, PoiWithEmptyNameKeepsEmptyTextAndNameIndex) {
    Tile t;
    ASSERT_TRUE(t.Decode(m_bytes));
    const _pb_vevedu_vectordata_PoiMessage& poi = t.object(2, 0, 1).poi;
    ASSERT_NE(poi.name.arg, nullptr);
    EXPECT_EQ(SlotText(poi.name), "");
    EXPECT_TRUE(poi.has_name_index);
    EXPECT_EQ(poi.name_index, 1u);
}

TEST_F(VectorTile, UserPoiGuideLineAndRoadLabels) {
    Tile t;
    ASSERT_TRUE(t.Decode(m_bytes));
    GeoObject& ugc = t.object(2, 0, 2);
    ASSERT_EQ(ugc.which_member, pb_vevedu_vectordata_GeoObjectMessage_ugc_poi_tag);
    EXPECT_EQ(SlotText(ugc.ugc_poi.name), "Corner Cafe");
    EXPECT_EQ(SlotText(ugc.ugc_poi.text14), "ugc note");
    ASSERT_EQ(Count<CVPbPoiLabelArray>(ugc.ugc_poi.label), 1);

    const _pb_vevedu_vectordata_GuideLineMessage& guide = t.object(2, 0, 3).guide_line;
    EXPECT_TRUE(guide.has_point);
    EXPECT_EQ(guide.point.y, 200u);
    EXPECT_EQ(guide.angle, 9001u);

    const _pb_vevedu_vectordata_RoadLabMessage& label = t.object(3, 0, 0).road_label;
    EXPECT_EQ(SlotText(label.name), "Main Street");
    EXPECT_EQ(Count<CVPbRoadIndexArray>(label.road_index), 1);
    EXPECT_EQ(label.position_mode, 2u);
    ASSERT_EQ(Count<CVPbRoadLabPosArray>(label.position), 2);
    const _pb_vevedu_vectordata_RoadLabPosMessage& pos = At<CVPbRoadLabPosArray>(label.position, 0);
    EXPECT_EQ(pos.value3, 30u);
    EXPECT_EQ(Count<CVPbSceneArray>(pos.scene), 1);
    const _pb_vevedu_vectordata_RoadLabPosMessage& empty = At<CVPbRoadLabPosArray>(label.position, 1);
    EXPECT_FALSE(empty.has_value1);
    EXPECT_EQ(empty.scene.arg, nullptr);

    const _pb_vevedu_vectordata_RoadLabMessage& byIndex = t.object(3, 0, 1).road_label;
    EXPECT_EQ(byIndex.name.arg, nullptr);
    EXPECT_TRUE(byIndex.has_name_index);
}

TEST_F(VectorTile, BuildingsAndOtherMembers) {
    Tile t;
    ASSERT_TRUE(t.Decode(m_bytes));
    const _pb_vevedu_vectordata_Building3DMessage& b = t.object(4, 0, 0).building3d;
    EXPECT_EQ(b.uid, 424242u);
    EXPECT_EQ(Points(b.vertices).size(), 9u);
    EXPECT_EQ(Points(b.values7), (std::vector<unsigned>{5}));
    ASSERT_EQ(Count<CVPbSubmeshArray>(b.submesh), 1);
    EXPECT_EQ(At<CVPbSubmeshArray>(b.submesh, 0).value3, 3u);
    ASSERT_EQ(Count<CVPbTextureArray>(b.texture), 1);
    const _pb_vevedu_vectordata_TextureMessage& texture = At<CVPbTextureArray>(b.texture, 0);
    EXPECT_EQ(texture.data_length, 4u);
    EXPECT_EQ(SlotBytes(texture.data), "\x89PNG");

    EXPECT_EQ(Count<CVPbSceneArray>(t.object(4, 0, 1).billboard.scene), 1);
    EXPECT_EQ(Points(t.object(4, 0, 2).route_animation.points), (std::vector<unsigned>{2, 2, 10, 4, 4, 12}));
    EXPECT_EQ(SlotBytes(t.object(4, 0, 3).texture_layer.data), "abc");
    EXPECT_EQ(SlotBytes(t.object(4, 0, 4).isolation_line.point_data), "\x06\x07");
    EXPECT_EQ(SlotBytes(t.object(4, 0, 5).image.image), "\xff\xd8\xff\xe0");
    EXPECT_EQ(t.object(4, 0, 6).bridge_pier.style_id, 56u);
}

TEST_F(VectorTile, SkippedSlotsStayEmpty) {
    Tile t;
    ASSERT_TRUE(t.Decode(m_bytes));
    const _pb_vevedu_vectordata_PoiMessage& poi = t.object(2, 0, 0).poi;
    EXPECT_EQ(poi.text14.arg, nullptr);
    EXPECT_EQ(poi.text15.arg, nullptr);
    EXPECT_EQ(poi.bytes26.arg, nullptr);
    EXPECT_EQ(poi.feature.arg, nullptr);
    EXPECT_EQ(t.object(2, 0, 2).ugc_poi.feed_info.view.arg, nullptr);
    EXPECT_EQ(t.object(3, 0, 0).road_label.raw_position.arg, nullptr);
    EXPECT_EQ(t.object(1, 0, 4).road_arrow.scene.arg, nullptr);
    EXPECT_EQ(t.object(1, 0, 3).road_gradient.bytes6.arg, nullptr);
    EXPECT_EQ(t.object(1, 0, 3).road_gradient.bytes7.arg, nullptr);
    EXPECT_EQ(t.object(4, 0, 0).building3d.text6.arg, nullptr);
    EXPECT_EQ(t.rec.road_text.arg, nullptr);
    EXPECT_TRUE(t.rec.has_road_arrow);
    EXPECT_EQ(t.rec.road_arrow.values1.arg, nullptr);
    EXPECT_EQ(t.rec.bytes5.arg, nullptr);
    EXPECT_EQ(t.rec.value7, 7u);
}

TEST_F(VectorTile, IndoorFlagSelectsTheIndoorBuildings) {
    Tile without;
    ASSERT_TRUE(without.Decode(m_bytes, 0));
    EXPECT_EQ(without.buildings(), 0);
    EXPECT_EQ(without.rec.indoor_building.arg, nullptr);
    EXPECT_EQ(without.layers(), 5);

    Tile with;
    ASSERT_TRUE(with.Decode(m_bytes, 1));
    ASSERT_EQ(with.buildings(), 2);
    auto& mall = with.building(0);
    ASSERT_EQ(Count<CVPbIndoorFloorArray>(mall.floor), 2);
    auto& f1 = At<CVPbIndoorFloorArray>(mall.floor, 0);
    EXPECT_EQ(SlotText(f1.name), "F1");
    EXPECT_EQ(SlotBytes(f1.data), std::string("\x00\x01\x02", 3));
    EXPECT_TRUE(f1.has_block_unit);
    EXPECT_EQ(f1.block_unit.geo_layer.arg, nullptr);
    EXPECT_EQ(At<CVPbIndoorFloorArray>(mall.floor, 1).value2, -1);

    ASSERT_TRUE(mall.has_des);
    const _pb_vevedu_vectordata_IndoorDesMessage& des = mall.des;
    EXPECT_EQ(SlotText(des.text1), "bld-1");
    EXPECT_EQ(SlotText(des.text2), "Mall");
    EXPECT_EQ(SlotText(des.text12), "guide");
    EXPECT_EQ(des.point.x, 12345u);
    ASSERT_EQ(Count<CVPbSlotArray>(des.floor_name), 2);
    EXPECT_EQ(SlotText(At<CVPbSlotArray>(des.floor_name, 1)), "B1");
    ASSERT_EQ(Count<CVPbSurfaceArray>(des.outline), 1);
    const _pb_vevedu_vectordata_SurfaceMessage& outline = At<CVPbSurfaceArray>(des.outline, 0);
    EXPECT_EQ(Points(outline.points), (std::vector<unsigned>{0, 0, 100, 0, 0, 100}));
    EXPECT_EQ(Points(outline.heights), (std::vector<unsigned>{50}));
    EXPECT_EQ(Count<CVPbSurfaceArray>(des.outline2), 1);
    auto* values = static_cast<CVPbInt32Array*>(des.values17.arg);
    ASSERT_NE(values, nullptr);
    ASSERT_EQ(values->GetSize(), 3);
    EXPECT_EQ(values->GetAt(1), -2);
    EXPECT_EQ(mall.value3, 9u);
    EXPECT_EQ(SlotText(At<CVPbIndoorFloorArray>(with.building(1).floor, 0).name), "G");
}

TEST_F(VectorTile, ReleaseTwiceNeverDecodedOrNullIsHarmless) {
    Tile t;
    ASSERT_TRUE(t.Decode(m_bytes));
    nanopb_release_repeated_vmap_block_unit_message(&t.rec);
    EXPECT_EQ(t.rec.geo_layer.arg, nullptr);
    EXPECT_EQ(t.rec.indoor_building.arg, nullptr);
    nanopb_release_repeated_vmap_block_unit_message(&t.rec);
    Tile never;
    nanopb_release_repeated_vmap_block_unit_message(&never.rec);
    nanopb_release_repeated_vmap_block_unit_message(nullptr);
    // A released record decodes again.
    ASSERT_TRUE(t.Decode(m_bytes));
    EXPECT_EQ(t.layers(), 5);
}

TEST_F(VectorTile, TruncatedTileFailsAndReleasesCleanly) {
    // The first field (layer 0) spans [0, end): every cut inside it fails.
    pb_istream_t s = pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(m_bytes.data()), m_bytes.size());
    uint32_t tag = 0, length = 0;
    ASSERT_TRUE(pb_decode_varint32(&s, &tag));
    ASSERT_TRUE(pb_decode_varint32(&s, &length));
    size_t firstEnd = m_bytes.size() - s.bytes_left + length;
    for (size_t cut = 1; cut < m_bytes.size(); ++cut) {
        Tile t;
        bool ok = t.Decode(m_bytes.substr(0, cut));
        if (cut < firstEnd) {
            EXPECT_FALSE(ok) << "cut at " << cut;
        }
    }
    Tile t;
    EXPECT_FALSE(t.Decode(m_bytes.substr(0, m_bytes.size() - 1)));
}

TEST_F(VectorTile, EveryAllocationFailureFailsWithoutLeakingOrDroppingObjects) {
    int full = 0;
    {
        Tile t;
        ASSERT_TRUE(t.Decode(m_bytes));
        full = Census(t);
    }
    // Each run fails one allocation; a run that still succeeds must hold
    // everything (only possible once the failure lies past the last one).
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 2000);
        Tile t;
        CVMem::SetFailAfter(n);
        bool ok = t.Decode(m_bytes);
        CVMem::SetFailAfter(0);
        if (ok) {
            EXPECT_EQ(Census(t), full) << "elements dropped with allocation " << n << " failing";
            break;
        }
    }
}

// --- Hand-made tiles: empty elements and list growth -----------------------------------

struct EmptyElementCase {
    const char* name;
    std::string bytes;
    bool decodes;
};

TEST_F(VectorTileFailures, ZeroLengthElementsFailWhereForbidden) {
    const std::string emptyElement = wire::LenField(8, "");  // surface tag 8: scene list
    const std::vector<EmptyElementCase> cases = {
        {"empty geo layer", wire::LenField(1, ""), true},
        {"empty object set", wire::LenField(1, wire::LenField(2, "")), true},
        {"empty geo object", TileWithObject(""), true},
        {"empty road label position", TileWithObject(wire::LenField(6, wire::LenField(7, ""))), true},
        {"empty packed point list", TileWithObject(wire::LenField(2, wire::LenField(2, ""))), false},
        {"empty scene", TileWithObject(wire::LenField(2, wire::LenField(8, ""))), false},
        {"scene then empty scene",
         TileWithObject(wire::LenField(2, wire::LenField(8, wire::VarintField(3, 1)) + wire::LenField(8, ""))), false},
        {"empty POI label", TileWithObject(wire::LenField(5, wire::LenField(22, ""))), false},
        {"empty view", TileWithObject(wire::LenField(5, wire::LenField(31, wire::LenField(3, "")))), false},
        {"empty road index", TileWithObject(wire::LenField(6, wire::LenField(5, ""))), false},
        {"empty arrow road index", TileWithObject(wire::LenField(11, wire::LenField(1, ""))), false},
        {"empty submesh", TileWithObject(wire::LenField(15, wire::LenField(5, ""))), false},
        {"texture then empty texture",
         TileWithObject(wire::LenField(15, wire::LenField(8, wire::LenField(4, "tex")) + wire::LenField(8, ""))),
         false},
        {"empty indoor surface",
         wire::LenField(2, wire::LenField(2, wire::LenField(3, ""))), false},
        {"empty indoor building and floor", wire::LenField(2, wire::LenField(1, "")), true},
        {"unknown fields", wire::VarintField(99, 1) + wire::LenField(98, "zz"), true},
    };
    for (const EmptyElementCase& c : cases) {
        Tile t;
        EXPECT_EQ(t.Decode(c.bytes), c.decodes) << c.name;
    }
}

TEST_F(VectorTileFailures, EmptyElementsThatAreAcceptedGiveDefaultRecords) {
    Tile t;
    std::string bytes = TileWithObject("") + wire::LenField(1, "");
    ASSERT_TRUE(t.Decode(bytes));
    ASSERT_EQ(t.layers(), 2);
    EXPECT_FALSE(t.layer(1).has_type);
    EXPECT_EQ(t.layer(1).object_set.arg, nullptr);
    ASSERT_EQ(t.objects(0, 0), 1);
    EXPECT_EQ(t.object(0, 0, 0).which_member, 0u);
}

TEST_F(VectorTileFailures, WrongWireTypeAndBadLengthFail) {
    const std::vector<std::string> cases = {
        wire::VarintField(1, 5),                                     // layer sent as varint
        std::string("\x0a\xff\xff\xff\xff\x0f", 6),                 // length beyond the buffer
        std::string("\x0a\x80", 2),                                 // truncated length
        TileWithObject(wire::LenField(5, std::string("\x42\x05" "ab", 4))),  // name longer than the POI
    };
    for (const std::string& bytes : cases) {
        Tile t;
        EXPECT_FALSE(t.Decode(bytes));
    }
}

TEST_F(VectorTileFailures, ObjectListGrowsBy512) {
    std::string objects;
    for (int i = 0; i < 514; ++i) objects += wire::LenField(2, "");
    Tile t;
    ASSERT_TRUE(t.Decode(wire::LenField(1, wire::LenField(2, objects))));
    auto* list = static_cast<CVPbGeoObjectArray*>(t.set(0, 0).object.arg);
    EXPECT_EQ(list->GetSize(), 514);
    EXPECT_EQ(list->GetCapacity(), 512 + 512);
}

// A geo object holds one member: the same member twice merges, and a
// different one replaces what came before (the last one is kept, its
// predecessor's slots released), from a memory buffer or a callback stream.
TEST_F(VectorTileFailures, GeoObjectKeepsItsLastMemberFromAnyStream) {
    const std::string road1 = wire::LenField(4, wire::Packed(2, {1, 2}) + wire::LenField(9, wire::VarintField(3, 5)));
    const std::string road2 = wire::LenField(4, wire::Packed(6, {7}) + wire::Packed(2, {3}));
    const std::string poi = wire::LenField(5, wire::LenField(8, "Cafe") + wire::LenField(13, wire::VarintField(3, 1)));
    const std::string header = wire::VarintField(7, 70) + wire::VarintField(9, 90);
    const pb_size_t kRoad = pb_vevedu_vectordata_GeoObjectMessage_road_line_tag;
    const pb_size_t kPoi = pb_vevedu_vectordata_GeoObjectMessage_poi_tag;
    struct Case {
        const char* name;
        std::string bytes;
        pb_size_t member;
        std::vector<unsigned> points;  // of a road line
        std::vector<unsigned> heights;
    };
    const Case cases[] = {
        {"road twice merges", road1 + header + road2, kRoad, {1, 2, 3}, {7}},
        {"road, POI", road1 + header + poi, kPoi, {}, {}},
        {"road, POI, road", road1 + poi + header + road2, kRoad, {3}, {7}},
        {"POI, guide line", poi + header + wire::LenField(10, wire::VarintField(4, 9)),
         pb_vevedu_vectordata_GeoObjectMessage_guide_line_tag, {}, {}},
        {"guide line, road", header + wire::LenField(10, wire::VarintField(4, 9)) + road1, kRoad, {1, 2}, {}},
    };
    struct Source {
        const std::string* bytes;
        size_t at;
    };
    auto read = [](pb_istream_t* stream, pb_byte_t* buf, size_t count) {
        auto* src = static_cast<Source*>(stream->state);
        if (src->at + count > src->bytes->size()) return false;
        if (buf) memcpy(buf, src->bytes->data() + src->at, count);
        src->at += count;
        return true;
    };
    for (const Case& c : cases) {
        for (bool memory : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (memory ? ", memory stream" : ", callback stream"));
            Source src{&c.bytes, 0};
            pb_istream_t stream = memory ? pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(c.bytes.data()),
                                                                  c.bytes.size())
                                         : pb_istream_t{read, &src, c.bytes.size(), nullptr};
            void* arg = nullptr;
            ASSERT_TRUE(nanopb_decode_repeated_vmap_geoobject_message(&stream, nullptr, &arg));
            pb_callback_s slot{};
            slot.arg = arg;
            ASSERT_EQ(Count<CVPbGeoObjectArray>(slot), 1);
            GeoObject& o = *At<CVPbGeoObjectArray>(slot, 0);
            ASSERT_EQ(o.which_member, c.member);
            EXPECT_EQ(o.object_id, 70u);
            EXPECT_TRUE(o.has_valid_end && !o.has_valid_start);
            if (c.member == kRoad) {
                EXPECT_EQ(Points(o.road_line.points), c.points);
                EXPECT_EQ(Points(o.road_line.heights), c.heights);
                EXPECT_EQ(Count<CVPbSceneArray>(o.road_line.scene), c.points.size() == 1 ? 0 : 1);
            } else if (c.member == kPoi) {
                EXPECT_EQ(SlotText(o.poi.name), "Cafe");
                EXPECT_EQ(Count<CVPbSceneArray>(o.poi.scene), 1);
                EXPECT_EQ(o.poi.label.arg, nullptr);
            } else {
                EXPECT_EQ(o.guide_line.angle, 9u);
            }
            nanopb_release_repeated_vmap_geoobject_message(&slot);
            EXPECT_EQ(slot.arg, nullptr);
        }
    }
}

// A failed object keeps nothing: neither the member that decoded before the
// fault nor the one it failed in; the list stays releasable.
TEST_F(VectorTileFailures, FailedObjectReleasesEveryMember) {
    const std::string road = wire::LenField(4, wire::Packed(2, {1, 2}) + wire::LenField(9, wire::VarintField(3, 5)));
    const std::string nameTooLong("\x42\x05" "ab", 4);
    const std::string badPoi = wire::LenField(5, wire::LenField(13, wire::VarintField(3, 1)) + nameTooLong);
    const std::string cases[] = {
        road + badPoi,                          // fails inside the second member
        road + std::string("\x22\x05\x10", 3),  // second road part longer than the object
        road + wire::VarintField(7, 1) + std::string("\x38\x80\x80\x80\x80\x10", 6),  // header value over 32 bits
        road + wire::VarintField(4, 1),             // member sent as a varint
    };
    for (const std::string& bad : cases) {
        const std::string bytes = wire::LenField(2, road) + wire::LenField(2, bad);
        pb_istream_t stream = pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(bytes.data()), bytes.size());
        _pb_vevedu_vectordata_GeoObjectSetMessage set;
        memset(&set, 0, sizeof(set));
        set.object.funcs.decode = nanopb_decode_repeated_vmap_geoobject_message;
        EXPECT_FALSE(pb_decode(&stream, pb_vevedu_vectordata_GeoObjectSetMessage_fields, &set));
        ASSERT_EQ(Count<CVPbGeoObjectArray>(set.object), 1);
        EXPECT_EQ(Points(At<CVPbGeoObjectArray>(set.object, 0)->road_line.points), (std::vector<unsigned>{1, 2}));
        nanopb_release_repeated_vmap_geoobject_message(&set.object);
        EXPECT_EQ(set.object.arg, nullptr);
    }
}

// Records are cut to their member and laid out one after another; chunks
// of released records are kept for later decodes: they come back
// zero-filled, and the limit bounds what is kept.
TEST_F(VectorTile, KeptRecordsComeBackZeroFilledWithinTheLimit) {
    nanopb_trim_vmap_record_cache();
    const size_t limit = size_t(1) << 20;
    nanopb_set_vmap_record_cache_limit(limit);
    const void* road = nullptr;
    {
        Tile t;  // two road lines with points and a fourth value
        const std::string object = wire::LenField(4, wire::Packed(2, {1, 2, 3, 4}) + wire::VarintField(4, 9));
        const std::string objects = wire::LenField(2, object) + wire::LenField(2, object);
        ASSERT_TRUE(t.Decode(wire::LenField(1, wire::LenField(2, objects))));
        ASSERT_EQ(t.object(0, 0, 0).which_member, pb_vevedu_vectordata_GeoObjectMessage_road_line_tag);
        road = &t.object(0, 0, 0);
        const size_t bytes = nanopb_vmap_geoobject_bytes(t.object(0, 0, 0));
        EXPECT_LT(bytes, sizeof(GeoObject));
        const char* second = reinterpret_cast<const char*>(&t.object(0, 0, 1));
        EXPECT_GE(second - static_cast<const char*>(road), static_cast<ptrdiff_t>(bytes));
    }
    const size_t one = nanopb_vmap_record_cache_bytes();
    EXPECT_GT(one, 0u);
    {
        Tile t;  // a POI in the road's room
        ASSERT_TRUE(t.Decode(TileWithObject(wire::LenField(5, wire::LenField(8, "Cafe")))));
        GeoObject& poi = t.object(0, 0, 0);
        EXPECT_EQ(&poi, road);
        ASSERT_EQ(poi.which_member, pb_vevedu_vectordata_GeoObjectMessage_poi_tag);
        EXPECT_EQ(SlotText(poi.poi.name), "Cafe");
        // Nothing of the road that was there before shows through.
        EXPECT_FALSE(poi.poi.has_x || poi.poi.has_y || poi.poi.has_style_id || poi.poi.has_uid);
        EXPECT_EQ(poi.poi.x + poi.poi.y + poi.poi.style_id + poi.poi.rank + poi.poi.text_pos, 0u);
        EXPECT_EQ(poi.poi.uid, 0u);
        EXPECT_EQ(poi.poi.scene.arg, nullptr);
        EXPECT_EQ(poi.poi.label.arg, nullptr);
        EXPECT_EQ(poi.poi.text14.arg, nullptr);
        EXPECT_FALSE(poi.has_object_id);
        EXPECT_EQ(nanopb_vmap_record_cache_bytes(), 0u);
    }
    EXPECT_EQ(nanopb_vmap_record_cache_bytes(), one);
    {
        Tile t;
        ASSERT_TRUE(t.Decode(m_bytes));
    }
    const size_t kept = nanopb_vmap_record_cache_bytes();
    EXPECT_GT(kept, one);
    EXPECT_LE(kept, limit);
    // A lower limit frees what is over it; the trim frees the rest.
    nanopb_set_vmap_record_cache_limit(kept / 2);
    const size_t halved = nanopb_vmap_record_cache_bytes();
    EXPECT_LE(halved, kept / 2);
    EXPECT_GT(halved, 0u);
    EXPECT_EQ(nanopb_trim_vmap_record_cache(), halved);
    EXPECT_EQ(nanopb_vmap_record_cache_bytes(), 0u);
    // Limit 0 keeps nothing.
    nanopb_set_vmap_record_cache_limit(0);
    {
        Tile t;
        ASSERT_TRUE(t.Decode(m_bytes));
    }
    EXPECT_EQ(nanopb_vmap_record_cache_bytes(), 0u);
}

TEST_F(VectorTileFailures, BadArgumentsAreRefused) {
    std::string bytes = TileWithObject("");
    Tile t;
    EXPECT_FALSE(nanopb_decode_repeated_vmap_block_unit_message(nullptr, 4, &t.rec, 1));
    EXPECT_FALSE(nanopb_decode_repeated_vmap_block_unit_message(bytes.data(), 0, &t.rec, 1));
    EXPECT_FALSE(nanopb_decode_repeated_vmap_block_unit_message(bytes.data(), 4, nullptr, 1));
    EXPECT_EQ(t.rec.geo_layer.funcs.decode, nullptr);
}

// --- Package header and name set ----------------------------------------------------------

TEST_F(PackageAndNames, PackageHeaderListsItsSectionsInOrder) {
    std::string bytes = LoadFixture("package_header.bin");
    _pb_vevedu_vectordata_PackageHeader header;
    memset(&header, 0, sizeof(header));
    ASSERT_TRUE(nanopb_decode_vmap_package_header(bytes.data(), static_cast<int>(bytes.size()), &header));
    ASSERT_EQ(Count<CVPbSubDataIndexArray>(header.sub_data_index), 3);
    const auto& info = At<CVPbSubDataIndexArray>(header.sub_data_index, 0);
    const auto& empty = At<CVPbSubDataIndexArray>(header.sub_data_index, 1);
    const auto& data = At<CVPbSubDataIndexArray>(header.sub_data_index, 2);
    EXPECT_EQ(info.type, 0);
    EXPECT_TRUE(info.has_type);
    EXPECT_EQ(info.length, 64u);
    EXPECT_FALSE(empty.has_type);
    EXPECT_EQ(data.type, 1);
    EXPECT_EQ(data.offset, 64u);
    EXPECT_EQ(data.unzip_length, 4096u);
    nanopb_release_vmap_package_header(&header);
    EXPECT_EQ(header.sub_data_index.arg, nullptr);
    nanopb_release_vmap_package_header(&header);
    nanopb_release_vmap_package_header(nullptr);
    EXPECT_FALSE(nanopb_decode_vmap_package_header(bytes.data(), 0, &header));
    // A truncated header fails and still releases cleanly.
    EXPECT_FALSE(nanopb_decode_vmap_package_header(bytes.data(), static_cast<int>(bytes.size()) - 1, &header));
    nanopb_release_vmap_package_header(&header);
}

TEST_F(PackageAndNames, ListReleasesAcceptNullAndEmptySlots) {
    void (*const releases[])(pb_callback_s*) = {
        nanopb_release_map_string, nanopb_release_map_wstring, nanopb_release_map_bytes,
        nanopb_release_repeated_vmap_mid_points, nanopb_release_repeated_vmap_int32,
        nanopb_release_repeated_styleid, nanopb_release_repeated_point_message,
        nanopb_release_repeated_vmap_string, nanopb_release_repeated_name_set,
        nanopb_release_map_repeated_message_head, nanopb_release_repeated_vmap_sub_data_index,
        nanopb_release_repeated_vmap_geolayer_message, nanopb_release_repeated_vmap_geoobject_set_message,
        nanopb_release_repeated_vmap_geoobject_message, nanopb_release_repeated_vmap_indoorbuilding_message,
        nanopb_release_repeated_vmap_indoorfloor_message, nanopb_release_repeated_vmap_indoorsurface_message,
        nanopb_release_repeated_vmap_scene_attr, nanopb_release_repeated_vmap_poilabel_attr,
        nanopb_release_repeated_vmap_poi_layout_attr, nanopb_release_repeated_vmap_road_index_message,
        nanopb_release_repeated_vmap_road_lab_pos_message, nanopb_release_repeated_vmap_submesh_message,
        nanopb_release_repeated_vmap_texture_data};
    for (auto release : releases) {
        release(nullptr);
        pb_callback_s empty{};
        empty.funcs.decode = nanopb_decode_map_string;
        release(&empty);
        EXPECT_EQ(empty.arg, nullptr);
        EXPECT_EQ(empty.funcs.decode, nanopb_decode_map_string);
    }
}

TEST_F(PackageAndNames, NameSetKeepsEveryNameByIndex) {
    std::string bytes = LoadFixture("names.bin");
    _pb_vevedu_vectordata_AllNameMessage names;
    memset(&names, 0, sizeof(names));
    ASSERT_TRUE(nanopb_decode_repeated_all_name_message(bytes.data(), static_cast<int>(bytes.size()), &names));
    ASSERT_EQ(Count<CVPbSlotArray>(names.name), 4);
    EXPECT_EQ(SlotText(At<CVPbSlotArray>(names.name, 0)), "Elm Road");
    EXPECT_EQ(SlotText(At<CVPbSlotArray>(names.name, 2)), "");
    EXPECT_EQ(SlotText(At<CVPbSlotArray>(names.name, 3)), "Caf\xc3\xa9 Nord");
    nanopb_release_repeated_all_name_message(&names);
    EXPECT_EQ(names.name.arg, nullptr);
    nanopb_release_repeated_all_name_message(&names);
    nanopb_release_repeated_all_name_message(nullptr);
    EXPECT_FALSE(nanopb_decode_repeated_all_name_message(nullptr, 3, &names));
    // A truncated name set fails and still releases cleanly.
    EXPECT_FALSE(nanopb_decode_repeated_all_name_message(bytes.data(), static_cast<int>(bytes.size()) - 2, &names));
    nanopb_release_repeated_all_name_message(&names);
}

// Elements are decoded into zero-filled records without nanopb's default
// initialisation, which is only sound while no message declares a default.
TEST(VectorTileSchema, NoMessageDeclaresADefaultValue) {
    std::set<const pb_msgdesc_t*> seen;
    std::vector<const pb_msgdesc_t*> todo = {pb_vevedu_vectordata_BlockUnitMessage_fields,
                                             pb_vevedu_vectordata_PackageHeader_fields,
                                             pb_vevedu_vectordata_AllNameMessage_fields, nano_RepHead_fields};
    while (!todo.empty()) {
        const pb_msgdesc_t* desc = todo.back();
        todo.pop_back();
        if (!seen.insert(desc).second) continue;
        EXPECT_EQ(desc->default_value, nullptr);
        pb_field_iter_t it;
        if (!pb_field_iter_begin(&it, desc, nullptr)) continue;
        do {
            if (PB_LTYPE_IS_SUBMSG(it.type)) todo.push_back(it.submsg_desc);
        } while (pb_field_iter_next(&it));
    }
    EXPECT_GE(seen.size(), 30u);
}
