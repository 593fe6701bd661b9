// The draw-object build of one tile entity through the base-map tile data's
// own build (CGridData::BuildDrawData), with the test's factory in front of
// the type table: per geo layer, the object the factory makes for the type
// code (its class settings are the factory's to set), else, for a road
// border layer (type 15), the table's road surface and border or composite.
// The build gives each object the type's draw flags, Init, FormatVBOKey, the
// group key and Calculate; the driver then moves the objects into the
// caller's container. A guide-line object first gets a copy of the tile
// identifier.
#pragma once

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/map/basemap/drawobj/BorderDrawObj.h"
#include "app/map/basemap/drawobj/BorderSurfaceDrawObj.h"
#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/drawobj/GuideLineDrawObj.h"
#include "app/map/basemap/drawobj/RoadSurfaceDrawObj.h"
#include "app/map/basemap/vgridlayer/GridData.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"

namespace drawharness {

using _tavmo_framework::CZVDBEntiy;
using _tavmo_framework::CZVDBGeoLayer;
using _tavmo_framework::CZVDBID;

// Reads the encoded tile unit at path into entity and gives it id; false
// when the file is missing or empty or the unit holds nothing.
inline bool ReadTileUnit(const std::string& path, CZVDBEntiy& entity, const CZVDBID& id) {
    std::ifstream in(path, std::ios::binary);
    const std::string unit((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (unit.empty()) return false;
    _tavmo_framework::CZVMDPBContex* ctx = VNEW(_tavmo_framework::CZVMDPBContex);
    if (!ctx) return false;
    const int got = entity.Read(*ctx, unit.data(), static_cast<unsigned>(unit.size()), 4000, 0);
    _tavmo_vi::VDelete(ctx);
    entity.SetID(id);
    return got > 0;
}

class TileBuildDriver {
public:
    // The object for a geo layer's type code, made with VNew (the container
    // VDeletes it); null skips the layer (type 15: see above).
    using Factory = std::function<CDrawObj*(int type)>;

    TileBuildDriver(CBaseLayer* layer, Factory make) : m_pLayer(layer), m_make(std::move(make)) {
        for (int code = CGridDrawTable::kFirstCode; code <= CGridDrawTable::kLastCode; ++code) {
            m_table.Set(code, [this, code](const CZVDBGeoLayer& geo, const CZVDBID& id, GridDrawMade& made) {
                CDrawObj* obj = m_make ? m_make(code) : nullptr;
                if (!obj) {
                    if (code != 15) return;
                    if (const CGridDrawTable::Factory* row = CGridDrawTable::Standard().Find(code)) (*row)(geo, id, made);
                    return;
                }
                if (auto* guide = dynamic_cast<_tavmo_framework::CGuideLineDrawObj*>(obj)) guide->m_tileId = id;
                if (!made.Add(obj)) _tavmo_vi::VDelete(obj);
            });
        }
    }

    TileBuildDriver(const TileBuildDriver&) = delete;
    TileBuildDriver& operator=(const TileBuildDriver&) = delete;

    // Appends the objects of entity's geo layers to tile's draw list and
    // answers how many. The key level is the id's data level. With
    // mapLevel >= 0 (built for that level) mapLevel rounded half away from
    // zero becomes the id's draw level and, when it differs from the data
    // level, the tile is built as a thumbnail for it (key level and display
    // level the rounded level).
    int Build(CZVDBEntiy& entity, GridDrawLayerMan& tile, float mapLevel = -1.0f,
              EMAPSTYLEMODE style = static_cast<EMAPSTYLEMODE>(1)) {
        CGridData data;
        data.m_pOwnerLayer = m_pLayer;
        data.SetDrawTable(&m_table);
        int thumbnail = 0;
        if (mapLevel >= 0.0f) {
            const int level = CGridData::RoundLevel(mapLevel);
            entity.GetID().m_cDrawLevel = static_cast<int8_t>(level);
            thumbnail = level != entity.GetID().m_cDataLevel ? 1 : 0;
            data.SetThumbnailLevel(mapLevel);
        }
        GridDrawLayerMan* built = data.BuildDrawData(&entity, style, thumbnail);
        if (!built) return 0;
        int moved = 0;
        for (int i = 0; i < built->m_arrDrawObjs.GetSize(); ++i) {
            CDrawObj* obj = built->m_arrDrawObjs[i];
            if (tile.m_arrDrawObjs.Add(obj) < 0) {
                _tavmo_vi::VDelete(obj);
                continue;
            }
            ++moved;
        }
        built->m_arrDrawObjs.RemoveAll();
        _tavmo_framework::DestroyGridContainer(built);
        return moved;
    }

private:
    CBaseLayer* m_pLayer;
    Factory m_make;
    CGridDrawTable m_table;
};

}  // namespace drawharness
