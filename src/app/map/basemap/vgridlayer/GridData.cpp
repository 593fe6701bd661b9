#include "app/map/basemap/vgridlayer/GridData.h"

#include "app/map/basemap/drawobj/ArrowLineDrawObj.h"
#include "app/map/basemap/drawobj/BillBoardDrawObj.h"
#include "app/map/basemap/drawobj/BorderDrawObj.h"
#include "app/map/basemap/drawobj/BorderSurfaceDrawObj.h"
#include "app/map/basemap/drawobj/BridgePierDrawObj.h"
#include "app/map/basemap/drawobj/GridImageDrawObj.h"
#include "app/map/basemap/drawobj/GuideLineDrawObj.h"
#include "app/map/basemap/drawobj/HouseDrawObj.h"
#include "app/map/basemap/drawobj/IsolationLineDrawObj.h"
#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/drawobj/ModelDrawObj.h"
#include "app/map/basemap/drawobj/RoadGradientDrawObj.h"
#include "app/map/basemap/drawobj/RoadSurfaceDrawObj.h"
#include "app/map/basemap/drawobj/RouteAnimationDrawObj.h"
#include "app/map/basemap/drawobj/SingleTextureDrawObj.h"
#include "app/map/basemap/drawobj/SurfaceDrawObj.h"
#include "app/map/basemap/drawobj/TextureLayerDrawObj.h"
#include "app/map/basemap/drawobj/TunnelDrawObj.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vgridlayer/GridLayer.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

template <class T>
T* Make() {
    return VNew<T>(1, __FILE__, __LINE__);
}

// A line object with its vertex data shared through the layer's cache.
CLineDrawObj* SharedLine() {
    CLineDrawObj* line = Make<CLineDrawObj>();
    if (line) line->m_bShareVertexData = 1;
    return line;
}

template <class T>
T* WithTileId(const CZVDBID& id) {
    T* obj = Make<T>();
    if (obj) obj->m_tileId = id;
    return obj;
}

CGridDrawTable BuildStandard() {
    using Geo = const CZVDBGeoLayer&;
    using Id = const CZVDBID&;
    CGridDrawTable t;
    t.Set(4, [](Geo, Id, GridDrawMade& m) { m.Add(SharedLine()); });
    t.Set(7, [](Geo, Id id, GridDrawMade& m) { m.Add(WithTileId<CSurfaceDrawObj>(id)); });
    t.Set(8, [](Geo, Id, GridDrawMade& m) { m.Add(Make<CHouseDrawObj>()); });
    t.Set(9, [](Geo, Id id, GridDrawMade& m) { m.Add(WithTileId<CGridImageDrawObj>(id)); });
    t.Set(15, [](Geo geo, Id id, GridDrawMade& m) {
        if (geo.m_nBorder != 0) {
            // The road surface, then its border one draw order later.
            m.Add(WithTileId<CRoadSurfaceDrawObj>(id));
            if (auto* border = Make<CBorderDrawObj>()) {
                border->m_bShared = 1;
                if (!m.Add(border, 1.0f)) VDelete(border);
            }
        } else {
            m.Add(Make<CBorderSurfaceDrawObj>());
        }
    });
    t.Set(16, [](Geo, Id, GridDrawMade& m) { m.Add(SharedLine()); });
    t.Set(17, [](Geo, Id id, GridDrawMade& m) { m.Add(WithTileId<CGuideLineDrawObj>(id)); });
    t.Set(18, [](Geo, Id, GridDrawMade& m) { m.Add(Make<CArrowLineDrawObj>()); });
    t.Set(19, [](Geo, Id, GridDrawMade& m) { m.Add(Make<CSingleTextureDrawObj>()); });
    t.Set(20, [](Geo, Id, GridDrawMade& m) { m.Add(Make<CRoadGradientDrawObj>()); });
    t.Set(24, [](Geo, Id, GridDrawMade& m) { m.Add(Make<CBridgePierDrawObj>()); });
    t.Set(25, [](Geo, Id, GridDrawMade& m) { m.Add(Make<CModelDrawObjset>()); });
    t.Set(26, [](Geo, Id id, GridDrawMade& m) { m.Add(WithTileId<CTunnelDrawObj>(id)); });
    t.Set(27, [](Geo, Id, GridDrawMade& m) { m.Add(Make<CBillBoardDrawObj>()); });
    t.Set(28, [](Geo, Id, GridDrawMade& m) { m.Add(Make<CRouteAnimationDrawObj>()); });
    // Built only where the layer's DEM switch allows (see BuildDrawData).
    t.Set(29, [](Geo, Id, GridDrawMade& m) { m.Add(Make<CTextureLayerDrawObj>()); });
    t.Set(30, [](Geo, Id, GridDrawMade& m) { m.Add(Make<CIsolationLineDrawObj>()); });
    return t;
}

}  // namespace

const CGridDrawTable& CGridDrawTable::Standard() {
    static const CGridDrawTable table = BuildStandard();
    return table;
}

void CGridDrawTable::Set(int code, Factory factory) {
    if (code < kFirstCode || code > kLastCode) return;
    m_rows[code] = std::move(factory);
}

void CGridDrawTable::SetDrawFlags(CDrawObj& obj, int code, int index) {
    switch (code) {
        case 15:
            obj.m_bDepthTest = 1;
            // The road surface or the composite; a separate border is not deferred.
            if (index == 0) obj.m_bDeferred = true;
            break;
        case 16:
        case 18:
        case 20:
            obj.m_bDepthTest = 1;
            obj.m_bNoDepthWrite = 1;
            break;
        case 17:
            obj.m_bDepthTest = 1;
            break;
        default:
            break;
    }
}

const CGridDrawTable::Factory* CGridDrawTable::Find(int code) const {
    if (code < kFirstCode || code > kLastCode || !m_rows[code]) return nullptr;
    return &m_rows[code];
}

void DestroyGridContainer(GridDrawLayerMan* man) { VDelete(man); }

CGridData::~CGridData() { CGridData::Release(); }

void CGridData::Release() {
    for (int i = 0; i < m_arrTiles.GetSize(); ++i) {
        if (m_arrTiles[i]) m_arrTiles[i]->DecreaseRef();
    }
    for (int i = 0; i < m_arrThumbTiles.GetSize(); ++i) {
        if (m_arrThumbTiles[i]) m_arrThumbTiles[i]->DecreaseRef();
    }
    m_arrTiles.RemoveAll();
    m_arrThumbTiles.RemoveAll();
    m_arrMissingIds.RemoveAll();
    m_arrThumbIds.RemoveAll();
    m_scene = static_cast<EMAPSCENE>(0);
}

void CGridData::AttachData(GridDrawLayerMan* man, int index, int thumbnail, int removeId) {
    if (!man) return;
    (thumbnail ? m_arrThumbTiles : m_arrTiles).Add(man);
    if (!removeId) return;
    CVArray<CZVDBID>& ids = thumbnail ? m_arrThumbIds : m_arrMissingIds;
    if (index >= 0 && index < ids.GetSize()) ids.RemoveAt(index);
}

void CGridData::AddData(CZVDBEntiySet* set, EMAPSTYLEMODE style, int thumbnail, IGridDataPool* pool) {
    if (!set) return;
    CVArray<CZVDBEntiy*>& entities = set->GetData();
    for (int i = 0; i < entities.GetSize(); ++i) {
        GridDrawLayerMan* man = BuildDrawData(entities[i], style, thumbnail);
        if (!man) continue;
        if (!pool) {
            DestroyGridContainer(man);
            continue;
        }
        pool->AddGridDataToPool(man);
        // The pool counted this buffer's reference; should the list not
        // grow, the reference goes back so the pool can evict the tile.
        if ((thumbnail ? m_arrThumbTiles : m_arrTiles).Add(man) < 0) man->DecreaseRef();
    }
}

int CGridData::RoundLevel(float level) {
    return level < 0.0f ? static_cast<int>(level - 0.5f) : static_cast<int>(level + 0.5f);
}

EMAPSCENE CGridData::OwnerScene() const {
    if (!m_pOwnerLayer) return static_cast<EMAPSCENE>(0);
    CMapControlLink::Pin pin = m_pOwnerLayer->PinMapControl();
    auto* control = dynamic_cast<CVMapControl*>(pin.get());
    return static_cast<EMAPSCENE>(control ? control->GetAppliedScene() : 0);
}

bool CGridData::DemAllowed() const {
    const auto* grid = dynamic_cast<const CGridLayer*>(m_pOwnerLayer);
    return !grid || grid->GetDEMEnable() != 0;
}

GridDrawLayerMan* CGridData::BuildDrawData(CZVDBEntiy* entity, EMAPSTYLEMODE style, int thumbnail) {
    if (!entity) return nullptr;
    GridDrawLayerMan* man = VNew<GridDrawLayerMan>(1, __FILE__, __LINE__);
    if (!man) return nullptr;

    CVArray<CZVDBGeoLayer*> backs;
    entity->GetBacks(backs);
    CZVDBID& id = entity->GetID();

    int keyLevel = id.m_cDataLevel;
    if (thumbnail) {
        const float level = m_bThumbLevelSet ? m_fThumbLevel
                            : m_pOwnerLayer ? m_pOwnerLayer->GetKeptStatus().level
                                            : 0.0f;
        keyLevel = RoundLevel(level);
        id.m_cViewLevel = static_cast<int8_t>(keyLevel);
    }
    const EMAPSCENE scene = OwnerScene();

    man->m_bEmpty = entity->m_bNoData;
    man->m_id = id;
    man->m_fAlpha = 1.0f;
    if (backs.GetSize() == 0) {
        man->m_bEmpty = 1;
        return man;
    }

    const CGridDrawTable& table = m_pTable ? *m_pTable : CGridDrawTable::Standard();
    const _VDPoint origin{static_cast<double>(man->m_id.m_rcBound.left),
                          static_cast<double>(man->m_id.m_rcBound.bottom)};
    // Tile units are 2^(18 - D) map units at data level D: objects scale from
    // the data level (the group's first level when the id carries none).
    const unsigned int bandLevel = static_cast<unsigned int>(id.m_cDataLevel > 0 ? id.m_cDataLevel
                                                                                  : id.m_cGroupFirstLevel);
    const uint64_t dataKey = CDrawObj::TileDataKey(man->m_id);
    for (int i = 0; i < backs.GetSize(); ++i) {
        CZVDBGeoLayer* geo = backs[i];
        if (!geo || geo->m_nDrawFlag == 1) continue;
        const CGridDrawTable::Factory* row = table.Find(geo->m_nType);
        if (!row || (geo->m_nType == kTextureLayerCode && !DemAllowed())) continue;
        GridDrawMade made;
        (*row)(*geo, id, made);
        const float order = static_cast<float>(geo->m_nDrawOrder);
        for (int k = 0; k < made.count; ++k) {
            CDrawObj* obj = made.objs[k];
            CGridDrawTable::SetDrawFlags(*obj, geo->m_nType, k);
            obj->Init(origin, m_pOwnerLayer, bandLevel, order + made.orderStep[k]);
            obj->m_nDataKey = dataKey;
            obj->FormatVBOKey(&id, keyLevel);
            obj->m_nGroupKey = geo->m_nType;
            obj->Calculate(geo, static_cast<unsigned int>(keyLevel), style, scene);
            if (man->m_arrDrawObjs.Add(obj) < 0) VDelete(obj);
        }
    }
    return man;
}

}  // namespace _tavmo_framework
