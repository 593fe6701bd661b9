#include "app/map/basemap/vmap/indoor/IndoorData.h"

#include <climits>

#include "app/map/basemap/vmap/indoor/IndoorExteriorDrawObj.h"
#include "app/map/basemap/vmap/indoor/IndoorLayer.h"
#include "app/map/basemap/vmap/indoor/IndoorSurface3DDrawObj.h"
#include "app/map/basemap/vmap/indoor/IndoorSurfaceDrawObj.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

constexpr int kSurfaceLayer = 7;
constexpr int kRoomLayer = 8;
// An exterior shell draws below the floor surface it belongs to.
constexpr float kShellBelowSurface = 10.0f;

using Bounds = CVArray<CZVDBIndoorBound, CZVDBIndoorBound&>;

// A new indoor draw object of T in man, with its identity; null without memory.
template <class T>
T* NewObject(GridDrawLayerMan* man, CBaseLayer* layer, const CZVDBID& id, int level, int groupKey, int floor,
             const CVString& bid, float order) {
    T* obj = VNew<T>(1, __FILE__, __LINE__);
    if (!obj) return nullptr;
    if (man->m_arrDrawObjs.Add(obj) < 0) {
        VDelete(obj);
        return nullptr;
    }
    const _VDPoint origin{static_cast<double>(id.m_rcBound.left), static_cast<double>(id.m_rcBound.bottom)};
    obj->Init(origin, layer, static_cast<unsigned>(level > 0 ? level : 0), order);
    obj->m_nGroupKey = groupKey;
    obj->SetBuildingID(bid);
    obj->SetDrawLayerMan(man);
    obj->SetFloorNo(floor);
    return obj;
}

}  // namespace

CGridIndoorData::~CGridIndoorData() { CGridIndoorData::Release(); }

CGridIndoorLayer* CGridIndoorData::Owner() const { return static_cast<CGridIndoorLayer*>(m_pOwnerLayer); }

int CGridIndoorData::IsExists(const CZVDBID* id) const {
    if (!id) return 0;
    for (int i = 0; i < tiles.GetSize(); ++i)
        if (tiles[i] && tiles[i]->m_id == *id) return 1;
    return 0;
}

int CGridIndoorData::GetFloorNumber(const CVString& bid, const CVString& floor) const {
    for (int i = 0; i < buildings.GetSize(); ++i) {
        const CZVDBIndoorBuilding* b = buildings[i];
        if (!b || b->GetDes().m_strBuildingId != bid) continue;
        const int n = b->GetFloorNumber(floor);
        if (n != kUnlistedFloor) return n;
    }
    return 0;
}

int CGridIndoorData::AttachData(GridDrawLayerMan* container) {
    if (!container) return 0;
    if (CZVDBIndoorBuilding* b = container->m_pIndoorBuilding) {
        if (buildings.Add(b) >= 0) b->AddRef();
    }
    if (tiles.Add(container) < 0) {
        CVArray<GridDrawLayerMan*, GridDrawLayerMan*> one;
        if (one.Add(container) >= 0) DropTiles(one);
        return 0;
    }
    if (container->m_arrDrawObjs.GetSize() > maxObjects) maxObjects = container->m_arrDrawObjs.GetSize();
    return 1;
}

int CGridIndoorData::AttachData(GridDrawLayerMan* container, int index, int) {
    if (!container) return 0;
    const int r = AttachData(container);
    if (index >= 0 && index < missingIds.GetSize()) missingIds.RemoveAt(index);
    return r;
}

void CGridIndoorData::DropTiles(CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& list) {
    CGridIndoorLayer* owner = Owner();
    for (int i = 0; i < list.GetSize(); ++i) {
        if (!list[i]) continue;
        if (owner) {
            owner->DropReference(list[i]);
            continue;
        }
        list[i]->DecreaseRef();
        if (list[i]->GetRef() == 0) VDelete(list[i]);
    }
    list.RemoveAll();
}

void CGridIndoorData::Release() {
    maxObjects = 0;
    DropTiles(extraTiles);
    DropTiles(tiles);
    missingIds.RemoveAll();
    for (int i = 0; i < buildings.GetSize(); ++i)
        if (buildings[i]) buildings[i]->Release();
    buildings.RemoveAll();
}

GridDrawLayerMan* CGridIndoorData::BuildTile(CZVDBEntiy& entity, EMAPSTYLEMODE style) {
    CBaseLayer* layer = m_pOwnerLayer;
    const CZVDBID& id = entity.GetID();
    CVArray<CZVDBGeoLayer*> geo;
    entity.GetBacks(geo);
    CZVDBIndoorBuilding* building = entity.GetIndoorBuilding(0);
    GridDrawLayerMan* man = VNew<GridDrawLayerMan>(1, __FILE__, __LINE__);
    if (!man) return nullptr;
    man->m_bEmpty = entity.m_bNoData;
    man->m_id = id;
    man->m_fAlpha = 1.0f;
    const int level = id.m_cReqLevel;
    const int floor = building ? building->GetFloorNumber(id.m_strFloor) : 0;
    const unsigned lvl = static_cast<unsigned>(level > 0 ? level : 0);
    float lastSurface = 0.0f;
    for (int i = 0; i < geo.GetSize(); ++i) {
        CZVDBGeoLayer* g = geo[i];
        if (!g) continue;
        const float order = static_cast<float>(g->m_nDrawOrder);
        if (g->m_nType == kSurfaceLayer) {
            auto* surface = NewObject<CIndoorSurfaceDrawObj>(man, layer, id, level, CIndoorDrawObj::kSurfaceGroupKey,
                                                             floor, id.m_strBuildingID, order);
            if (!surface) break;
            surface->surfacePart = 0;
            lastSurface = lastSurfaceOrder = order;
            Bounds outlines;
            surface->CalculateIDRGridSurface(g, lvl, outlines, style, floor < 0 && level > 18 ? 1 : 0);
            if (outlines.GetSize() > 0 && building) {
                if (auto* under = NewObject<CIndoorExteriorDrawObj>(man, layer, id, level,
                                                                    CIndoorDrawObj::kExteriorGroupKey, floor,
                                                                    id.m_strBuildingID, 0.0f)) {
                    under->SetUnderGroundExterior(1);
                    under->CalculateIDRExterior(outlines, static_cast<unsigned short>(lvl),
                                                static_cast<int>(building->GetDes().m_nExteriorStyle), 0, man, 0, 1);
                }
            }
            const int border = building ? static_cast<int>(building->GetDes().m_nBorderStyle) : 0;
            CZVDBID own = id;
            surface->CalculateIDRGridSurfaceBorder(&own, g, lvl, border, style, 1);
            if (floor > 0) {
                for (int part = 1; part <= 2; ++part) {
                    auto* more = NewObject<CIndoorSurfaceDrawObj>(man, layer, id, level,
                                                                  CIndoorDrawObj::kSurfaceGroupKey, floor,
                                                                  id.m_strBuildingID, 0.0f);
                    if (!more) break;
                    more->surfacePart = part;
                    more->CalculateIDRGridSurfaceBorder(&own, g, lvl, border, style, part + 1);
                }
            }
        } else if (g->m_nType == kRoomLayer) {
            auto* rooms = NewObject<CIndoorSurface3DDrawObj>(man, layer, id, level, CIndoorDrawObj::kSurface3DGroupKey,
                                                             floor, id.m_strBuildingID, order);
            if (!rooms) break;
            lastHouseOrder = order;
            rooms->CalculateIDRGridHouse(g, lvl, 1.0, style);
        }
    }
    if (building) {
        building->AddRef();  // the container's
        man->m_pIndoorBuilding = building;
        if (buildings.Add(building) >= 0) building->AddRef();
        man->m_sMaxFloor = static_cast<short>(building->GetMaxFloorNumber());
        const CZVDBIndoorDes& des = building->GetDes();
        if (floor != kUnlistedFloor && floor != INT_MIN && level > 16 && des.m_arrLocalExtOutlines.GetSize() > 0) {
            man->m_nIndoorState = 1;
            if (auto* upper = NewObject<CIndoorExteriorDrawObj>(man, layer, id, level, CIndoorDrawObj::kExteriorGroupKey,
                                                                floor, des.m_strBuildingId,
                                                                lastSurface - kShellBelowSurface)) {
                Bounds outlines = des.m_arrLocalExtOutlines;
                upper->CalculateIDRExterior(outlines, static_cast<unsigned short>(lvl),
                                            static_cast<int>(des.m_nExteriorStyle),
                                            static_cast<int>(des.m_nExteriorStyle2), man, 0, 0);
            }
        }
    }
    const int estimate = geo.GetSize() + (floor <= 0 ? 1 : 3);
    if (estimate > maxObjects) maxObjects = estimate;
    return man;
}

void CGridIndoorData::AddData(CZVDBEntiySet* set, EMAPSTYLEMODE style, int extra) {
    if (!set || set->GetData().GetSize() == 0) return;
    CGridIndoorLayer* owner = Owner();
    for (int i = 0; i < set->GetData().GetSize(); ++i) {
        CZVDBEntiy* entity = set->GetData()[i];
        if (!entity || IsExists(&entity->GetID())) continue;
        CVArray<CZVDBGeoLayer*> geo;
        entity->GetBacks(geo);
        if (geo.GetSize() == 0 && entity->m_bNoData == 0 && entity->GetIndoorBuildingCount() == 0) continue;
        if (geo.GetSize() > maxObjects) maxObjects = geo.GetSize();
        GridDrawLayerMan* man = BuildTile(*entity, style);
        if (!man) {
            CVLog::Log(kLogError, "CGridIndoorData::AddData: out of memory");
            return;
        }
        if (owner) {
            owner->AddGridDataToPool(man);
            if (lastSurfaceOrder > 0.0f && lastHouseOrder > 0.0f) {
                owner->surfaceOrder.store(lastSurfaceOrder);
                owner->houseOrder.store(lastHouseOrder);
            }
        } else {
            man->IncreaseRef();
        }
        CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& list = extra ? extraTiles : tiles;
        if (list.Add(man) < 0) {
            CVArray<GridDrawLayerMan*, GridDrawLayerMan*> one;
            if (one.Add(man) >= 0) DropTiles(one);
        }
    }
}

}  // namespace _tavmo_framework
