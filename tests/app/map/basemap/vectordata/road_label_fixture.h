// Helpers of the road-label tests: a small protobuf writer for hand-made
// messages, road tiles read from the tilegen scenes (each label read by its
// own Read through the decoding context) and hand-built labels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "tile_fixture.h"
#include "support/vitest/pb_writer.h"

namespace road_fixture {

using namespace _tavmo_framework;

using Pb = vdtest::Pb;

// Sign in bit 0 (2 -> 1, 3 -> -1).
inline uint32_t S(int v) { return v < 0 ? (uint32_t(-v) << 1) | 1u : uint32_t(v) << 1; }

// Running-sum values of tile-unit points.
inline std::vector<uint32_t> Values(const std::vector<std::pair<int, int>>& pts) {
    std::vector<uint32_t> out;
    int px = 0, py = 0;
    for (auto& p : pts) {
        out.push_back(S(p.first - px));
        out.push_back(S(p.second - py));
        px = p.first;
        py = p.second;
    }
    return out;
}

// One road tile: its id and an entity owning the label layer (type 5).
struct RoadTile {
    CZVDBID id;
    CZVDBEntiy entity;
    CZVDBGeoLayer* labels = nullptr;
};

inline CVRect BoundOf(const cJSON* tile) {
    const cJSON* b = Manifest::Get(tile, "bound");
    return CVRect(int(cJSON_GetArrayItem(b, 0)->valuedouble), int(cJSON_GetArrayItem(b, 1)->valuedouble),
                  int(cJSON_GetArrayItem(b, 2)->valuedouble), int(cJSON_GetArrayItem(b, 3)->valuedouble));
}

inline void SetLevels(CZVDBID& id, int firstLevel, int dataLevel, int reqLevel) {
    id.m_cGroupFirstLevel = int8_t(firstLevel);
    id.m_cDataLevel = int8_t(dataLevel);
    id.m_cReqLevel = int8_t(reqLevel);
}

// Tile i of a scene: every object of the label layers read as a road label.
inline std::unique_ptr<RoadTile> LoadRoadTile(const std::string& scene, const Manifest& m, int i, int firstLevel,
                                              int reqLevel) {
    auto tile = std::make_unique<RoadTile>();
    const cJSON* tm = cJSON_GetArrayItem(Manifest::Get(m.Root(), "tiles"), i);
    tile->id.m_rcBound = BoundOf(tm);
    SetLevels(tile->id, firstLevel, 19, reqLevel);
    std::string bytes = LoadUnit(scene + "_" + std::to_string(i) + ".bin");
    CZVMDPBContex ctx;
    ctx.SetBound(tile->id.m_rcBound);
    EXPECT_EQ(ctx.ParseBlockUnit(bytes.data(), int(bytes.size())), 1) << scene << " tile " << i;
    tile->labels = VNEW(CZVDBGeoLayer);
    tile->labels->m_nType = ZVDB_LAYER_ARC_LABEL;
    tile->entity.Add(tile->labels);
    for (int l = 0; l < ctx.GetLayerCount(); ++l) {
        ctx.SetLayer(unsigned(l));
        if (ctx.GetLayerType() != ZVDB_LAYER_ARC_LABEL) continue;
        for (int s = 0; s < ctx.GetObjSetCount(); ++s) {
            ctx.SetObjSet(unsigned(s));
            for (int o = 0; o < ctx.GetObjCount(); ++o) {
                ctx.SetObj(unsigned(o));
                std::shared_ptr<CZVDBGeoObj> label(new CZVDBGeoBArcLable);
                EXPECT_EQ(label->Read(ctx), 1) << scene << " tile " << i << " label " << o;
                tile->labels->Add(ZVDB_OBJ_ARC_LABEL, ctx.GetFeatureID(), label);
            }
        }
    }
    return tile;
}

inline std::vector<std::unique_ptr<RoadTile>> LoadScene(const std::string& scene, const Manifest& m, int firstLevel,
                                                        int reqLevel) {
    std::vector<std::unique_ptr<RoadTile>> tiles;
    for (int i = 0; i < Manifest::Size(m.Root(), "tiles"); ++i)
        tiles.push_back(LoadRoadTile(scene, m, i, firstLevel, reqLevel));
    return tiles;
}

inline std::u16string NameOf(const unsigned short* field) {
    std::u16string s;
    for (int i = 0; i < kRoadNameUnits && field[i]; ++i) s.push_back(char16_t(field[i]));
    return s;
}

inline std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A piece of float points (tile units) with a view mask.
inline std::shared_ptr<CZVDBGeoBArc> MakePiece(const std::vector<std::pair<float, float>>& pts, uint8_t mask = 0xFF) {
    std::shared_ptr<CZVDBGeoBArc> arc(new CZVDBGeoBArc);
    arc->m_pDataF = static_cast<_VPointF3*>(CVMem::Allocate(12 * pts.size(), __FILE__, __LINE__));
    for (size_t k = 0; k < pts.size(); ++k) arc->m_pDataF[k] = {pts[k].first, pts[k].second, 0};
    arc->m_nLengthF = unsigned(12 * pts.size());
    arc->m_nCount = uint16_t(pts.size());
    arc->m_cViewMask = mask;
    return arc;
}

// A road label of the given pieces, named, not in position mode.
inline std::shared_ptr<CZVDBGeoBArcLable> MakeLabel(const std::string& name,
                                                    std::vector<std::shared_ptr<CZVDBGeoBArc>> pieces) {
    std::shared_ptr<CZVDBGeoBArcLable> label(new CZVDBGeoBArcLable);
    std::u16string n = U16(name);
    StoreRoadName(label->m_szName, reinterpret_cast<const unsigned short*>(n.data()), int(n.size()));
    label->m_cViewMask = 0;
    for (auto& p : pieces) {
        label->m_cViewMask = uint8_t(label->m_cViewMask | p->m_cViewMask);
        label->m_arrArcs.push_back(p);
    }
    label->m_nArcCount = int(pieces.size());
    return label;
}

}  // namespace road_fixture
