// The draw-object build of one tile entity, in the order the base-map tile
// data drives it, for tests until the tile data does it itself. Per geo
// layer: the object the test's factory makes for the type code, the creator
// flags of the type, Init, FormatVBOKey, the group key, Calculate, and the
// container's draw list. A road-border layer (type 15) the factory makes
// nothing for gets the tile builder's objects: with its separate-border
// value a road surface and a shared border one order later, else the
// border-surface composite. A guide-line object first gets a copy of the
// tile identifier.
#pragma once

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "app/map/basemap/BorderDrawObj.h"
#include "app/map/basemap/BorderSurfaceDrawObj.h"
#include "app/map/basemap/DrawObj.h"
#include "app/map/basemap/GridDrawLayerMan.h"
#include "app/map/basemap/GuideLineDrawObj.h"
#include "app/map/basemap/RoadSurfaceDrawObj.h"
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
    // VDeletes it); null skips the layer (type 15: see above). Class
    // flags (the road line's sharing switch) are the factory's to set.
    using Factory = std::function<CDrawObj*(int type)>;

    TileBuildDriver(CBaseLayer* layer, Factory make) : m_pLayer(layer), m_make(std::move(make)) {}

    // Depth test and no depth write for types 15, 16, 18 and 20; the
    // deferred pass for the road surfaces and composites of type 15.
    static void SetCreatorFlags(CDrawObj& obj, int type) {
        const bool depth = type == 15 || type == 16 || type == 18 || type == 20;
        obj.m_bDepthTest = depth ? 1 : 0;
        obj.m_bNoDepthWrite = depth ? 1 : 0;
        if (type == 15 && (dynamic_cast<CRoadSurfaceDrawObj*>(&obj) || dynamic_cast<CBorderSurfaceDrawObj*>(&obj)))
            obj.m_bDeferred = true;
    }

    // Appends the objects of entity's geo layers to tile's draw list and
    // answers how many. The data level is the id's m_cReqLevel or, with
    // mapLevel >= 0 (built for the current level), mapLevel rounded half
    // away from zero, which is also written into m_cDrawLevel.
    int Build(CZVDBEntiy& entity, GridDrawLayerMan& tile, float mapLevel = -1.0f,
              EMAPSTYLEMODE style = static_cast<EMAPSTYLEMODE>(1), EMAPSCENE scene = static_cast<EMAPSCENE>(0)) {
        CZVDBID& id = entity.GetID();
        int level = id.m_cReqLevel;
        if (mapLevel >= 0.0f) {
            level = static_cast<int>(std::lround(mapLevel));
            id.m_cDrawLevel = static_cast<int8_t>(level);
        }
        const _VDPoint origin{static_cast<double>(id.m_rcBound.left), static_cast<double>(id.m_rcBound.bottom)};
        int built = 0;
        CVArray<CZVDBGeoLayer*>& layers = entity.GetData();
        for (int i = 0; i < layers.GetSize(); ++i) {
            CZVDBGeoLayer* geo = layers[i];
            if (!geo) continue;
            CDrawObj* obj = m_make ? m_make(geo->m_nType) : nullptr;
            if (obj) {
                built += Add(obj, *geo, id, origin, level, style, scene, tile);
            } else if (geo->m_nType == 15 && geo->m_nBorder != 0) {
                auto* surface = _tavmo_vi::VNew<CRoadSurfaceDrawObj>(1, __FILE__, __LINE__);
                if (surface) built += Add(surface, *geo, id, origin, level, style, scene, tile);
                auto* border = _tavmo_vi::VNew<CBorderDrawObj>(1, __FILE__, __LINE__);
                if (border) {
                    border->m_bShared = 1;
                    built += Add(border, *geo, id, origin, level, style, scene, tile, 1.0f);
                }
            } else if (geo->m_nType == 15) {
                auto* both = _tavmo_vi::VNew<CBorderSurfaceDrawObj>(1, __FILE__, __LINE__);
                if (both) built += Add(both, *geo, id, origin, level, style, scene, tile);
            }
        }
        return built;
    }

private:
    // One object through the sequence, drawn orderStep after the layer's
    // order; 1 when the draw list took it (else it is deleted).
    int Add(CDrawObj* obj, CZVDBGeoLayer& geo, CZVDBID& id, const _VDPoint& origin, int level, EMAPSTYLEMODE style,
            EMAPSCENE scene, GridDrawLayerMan& tile, float orderStep = 0.0f) {
        if (auto* guide = dynamic_cast<_tavmo_framework::CGuideLineDrawObj*>(obj)) guide->m_tileId = id;
        SetCreatorFlags(*obj, geo.m_nType);
        obj->Init(origin, m_pLayer, static_cast<unsigned int>(id.m_cDataLevel),
                  static_cast<float>(geo.m_nDrawOrder) + orderStep);
        obj->FormatVBOKey(&id, level);
        obj->m_nGroupKey = geo.m_nType;
        obj->Calculate(&geo, static_cast<unsigned int>(level), style, scene);
        if (tile.m_arrDrawObjs.Add(obj) < 0) {
            _tavmo_vi::VDelete(obj);
            return 0;
        }
        return 1;
    }

    CBaseLayer* m_pLayer;
    Factory m_make;
};

}  // namespace drawharness
