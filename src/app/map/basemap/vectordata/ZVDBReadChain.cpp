// Readers of the decoded tile messages: entity -> layers -> object sets ->
// geo objects (each object reads itself), for map block units, indoor floor
// units, traffic tiles and footmark tiles.
#include <climits>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

constexpr int kTrafficPeriod = 30;

// The lengths the decoders take are ints.
bool UsableBytes(char const* data, unsigned len) { return data && len > 0 && len <= static_cast<unsigned>(INT_MAX); }

// Outside the object's validity window (fields 7, 8, 9 all present)? Stores
// the window id into the object.
bool OutsideWindow(const _pb_vevedu_vectordata_GeoObjectMessage* msg, CZVDBGeoObj& obj) {
    if (!msg || !msg->has_object_id || !msg->has_valid_start || !msg->has_valid_end) return false;
    obj.m_nTimeId = msg->object_id;
    const unsigned now = V_GetTimeSecs();
    return now > msg->valid_end || now < msg->valid_start;
}

// A point label without a text position (255) is not shown.
bool HiddenLabel(CZVDBGeoObj& obj) {
    const CZVDBGeoMPointLable* label = dynamic_cast<const CZVDBGeoMPointLable*>(&obj);
    return label && label->m_cTextPos == 255;
}

// Makes count objects of the set's type and reads each at the cursor:
// read(obj) answers 1 to keep it, 0 to leave it out, -1 to fail the set,
// which is then empty.
template <class ReadOne>
int ReadObjects(CZVDBGeoObjSet& set, CZVMDPBContex& ctx, int count, ReadOne read) {
    if (count <= 0) return 0;
    set.m_vecObjs.reserve(static_cast<size_t>(count));
    const EZVDBGeoObjType type = static_cast<EZVDBGeoObjType>(set.m_nType);
    for (int i = 0; i < count; ++i) {
        std::shared_ptr<CZVDBGeoObj> obj = CZVDBGeoObjSet::ConstructGeoObject(type);
        if (!obj) {
            set.Release();
            return 0;
        }
        ctx.SetObj(static_cast<unsigned>(i));
        const int kept = read(*obj);
        if (kept < 0) {
            set.Release();
            return 0;
        }
        if (kept) set.m_vecObjs.push_back(std::move(obj));
    }
    return 1;
}

}  // namespace

// ---- object sets

int CZVDBGeoObjSet::Read(CZVMDPBContex& ctx) {
    if (m_nType == -1) return 0;
    Release();
    const bool labels = m_nType == ZVDB_OBJ_POINT_LABEL;
    if (!ReadObjects(*this, ctx, ctx.GetObjCount(), [&](CZVDBGeoObj& obj) {
            if (obj.Read(ctx) != 1) return -1;
            if (OutsideWindow(ctx.GetObj(), obj)) return 0;
            return labels && HiddenLabel(obj) ? 0 : 1;
        }))
        return 0;
    if (labels) {
        for (const auto& obj : m_vecObjs) static_cast<CZVDBGeoMPointLable*>(obj.get())->m_nStyle = m_nStyle;
    }
    return 1;
}

int CZVDBGeoObjSet::ReadTraffic(CZVMDPBContex& ctx) {
    if (m_nType == -1) return 0;
    Release();
    return ReadObjects(*this, ctx, ctx.GetTrafficObjCount(),
                       [&](CZVDBGeoObj& obj) { return obj.ReadTraffic(ctx) == 1 ? 1 : -1; });
}

int CZVDBGeoObjSet::ReadFootMark(CZVMDPBContex& ctx, int dataLevel) {
    if (m_nType == -1) return 0;
    Release();
    return ReadObjects(*this, ctx, ctx.GetFootMarkObjCount(), [&](CZVDBGeoObj& obj) {
        if (obj.ReadFootMark(ctx, dataLevel) != 1) return -1;
        obj.SetObjType(ZVDB_OBJ_FOOTMARK);
        return 1;
    });
}

// ---- layers

namespace {

// One object set at the cursor: made, read by `read` and added (dropped when
// it reads nothing); false only when it cannot be made.
template <class ReadSet>
bool AddSet(CZVDBGeoLayer& layer, int type, unsigned style, ReadSet read) {
    CZVDBGeoObjSet* set = VNEW(CZVDBGeoObjSet);
    if (!set) return false;
    set->Init(static_cast<EZVDBGeoObjType>(type));
    set->SetStyle(style);
    if (read(*set) != 1 || !layer.Add(set)) VDelete(set);
    return true;
}

}  // namespace

int CZVDBGeoLayer::MapObjType(int t) {
    switch (t) {
        case 3: case 4: case 5: case 7: case 8: case 9: case 12: case 13: case 17: case 18: case 19: case 20:
        case 23: case 24: case 25: case 26: case 27: case 28: case 29: case 30:
            return t;
        case 15:
            return ZVDB_OBJ_BORDER_REGION;
        case 16:
            return ZVDB_OBJ_ARC;
        default:
            return -1;
    }
}

int CZVDBGeoLayer::Read(CZVMDPBContex& ctx, int) {
    Release();
    const _pb_vevedu_vectordata_GeoLayerMessage* msg = ctx.GetLayer();
    m_nDrawOrder = msg->draw_order;
    m_nLayerExt = msg->layer_ext;
    if (msg->has_border) m_nBorder = static_cast<int32_t>(msg->border);
    if (msg->has_draw_flag) m_nDrawFlag = static_cast<int32_t>(msg->draw_flag);
    const int count = ctx.GetObjSetCount();
    m_nType = ctx.GetLayerType();
    const int objType = MapObjType(m_nType);
    if (objType < 0) {
        Release();
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        ctx.SetObjSet(static_cast<unsigned>(i));
        const unsigned style = ctx.GetFeatureID();
        if (objType == ZVDB_OBJ_ARC_LABEL && style == 0) continue;
        if (!AddSet(*this, objType, style, [&](CZVDBGeoObjSet& set) { return set.Read(ctx); })) {
            Release();
            return 0;
        }
    }
    return 1;
}

int CZVDBGeoLayer::ReadTraffic(CZVMDPBContex& ctx) {
    Release();
    const int count = ctx.GetTrafficObjSetCount();
    m_nType = ctx.GetTrafficLayerType();
    if (m_nType != ZVDB_LAYER_TRAFFIC_LINE && m_nType != ZVDB_LAYER_TRAFFIC_STATUS) {
        Release();
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        ctx.SetObjSet(static_cast<unsigned>(i));
        if (!AddSet(*this, m_nType, ctx.GetTrafficFeatureID(),
                    [&](CZVDBGeoObjSet& set) { return set.ReadTraffic(ctx); })) {
            Release();
            return 0;
        }
    }
    return 1;
}

int CZVDBGeoLayer::ReadFootMark(CZVMDPBContex& ctx, int dataLevel) {
    Release();
    const int count = ctx.GetFootMarkObjSetCount();
    for (int i = 0; i < count; ++i) {
        ctx.SetObjSet(static_cast<unsigned>(i));
        if (!AddSet(*this, ZVDB_OBJ_FOOTMARK, ctx.GetFootMarkFeatureID(),
                    [&](CZVDBGeoObjSet& set) { return set.ReadFootMark(ctx, dataLevel); })) {
            Release();
            return 0;
        }
    }
    return 1;
}

// ---- entities

int CZVDBEntiy::ReadLayers(CZVMDPBContex& ctx, int layerArg) {
    const int count = ctx.GetLayerCount();
    for (int i = 0; i < count; ++i) {
        ctx.SetLayer(static_cast<unsigned>(i));
        CZVDBGeoLayer* layer = VNEW(CZVDBGeoLayer);
        if (!layer) {
            Release();
            return 0;
        }
        if (layer->Read(ctx, layerArg) != 1 || m_arrLayers.Add(layer) < 0) VDelete(layer);
    }
    return 1;
}

int CZVDBEntiy::Read(CZVMDPBContex& ctx, char const* data, unsigned len, unsigned, int layerArg) {
    if (!data || len == 0) return 0;
    Release();
    if (!UsableBytes(data, len) || !ctx.ParseBlockUnit(data, static_cast<int>(len))) return 0;
    if (!ReadLayers(ctx, layerArg)) return 0;
    const int buildings = ctx.GetIndoorBuildCount();
    for (int i = 0; i < buildings; ++i) {
        ctx.SetIndoorBuilding(static_cast<unsigned>(i));
        CZVDBIndoorBuilding* building = VNEW(CZVDBIndoorBuilding);
        if (!building) continue;
        if (building->Read(ctx) != 1 || !SetIndoorBuilding(building)) VDelete(building);
    }
    return static_cast<int>(len);
}

int CZVDBEntiy::ReadIndoor(CZVMDPBContex& ctx, char const* data, unsigned len) {
    if (!data || len == 0) return 0;
    Release();
    ctx.SetBound(m_id.m_rcBound);
    if (!UsableBytes(data, len) || !ctx.ParseIndoorBlockUnit(data, static_cast<int>(len))) return 0;
    if (!ReadLayers(ctx, 0)) return 0;
    return static_cast<int>(len);
}

int CZVDBEntiy::ReadTraffic(CZVMDPBContex& ctx, char const* data, unsigned len, unsigned, CZVDBID* id) {
    if (!data || len == 0) return 0;
    Release();
    if (!UsableBytes(data, len) || !ctx.ParseTrafficBlockUnit(data, static_cast<int>(len))) return 0;
    const int count = ctx.GetTrafficLayerCount();
    for (int i = 0; i < count; ++i) {
        ctx.SetLayer(static_cast<unsigned>(i));
        CZVDBGeoLayer* layer = VNEW(CZVDBGeoLayer);
        if (!layer) {
            Release();
            return 0;
        }
        if (layer->ReadTraffic(ctx) != 1 || m_arrLayers.Add(layer) < 0) VDelete(layer);
    }
    TakeTrafficVersions(ctx, id ? *id : m_id);
    return static_cast<int>(len);
}

void CZVDBEntiy::TakeTrafficVersions(CZVMDPBContex const& ctx, CZVDBID& target) {
    if (ctx.GetStatusVersion() > 0) target.m_nITSVer = ctx.GetStatusVersion();
    if (ctx.GetDataVersion() > 0) target.m_nITDVer = ctx.GetDataVersion();
    target.m_nITPeriod = kTrafficPeriod;
    if (ctx.GetCityType() > 0)
        target.m_mapKV.SetAt(static_cast<unsigned long>(ctx.GetCityType()),
                             static_cast<unsigned long>(static_cast<unsigned>(ctx.GetStatusVersion())));
}

int CZVDBEntiy::ReadFootMark(CZVMDPBContex& ctx, char const* data, unsigned len, unsigned, CZVDBID* id) {
    if (!data || len == 0) return 0;
    Release();
    if (!UsableBytes(data, len) || !ctx.ParseFootMarkBlockUnit(data, static_cast<int>(len))) return 0;
    const int level = (id ? *id : m_id).m_cDataLevel;
    const int count = ctx.GetFootMarkLayerCount();
    for (int i = 0; i < count; ++i) {
        ctx.SetLayer(static_cast<unsigned>(i));
        CZVDBGeoLayer* layer = VNEW(CZVDBGeoLayer);
        if (!layer) {
            Release();
            return 0;
        }
        if (layer->ReadFootMark(ctx, level) != 1) {
            VDelete(layer);
            continue;
        }
        layer->m_nType = ZVDB_LAYER_FOOTMARK;
        if (m_arrLayers.Add(layer) < 0) VDelete(layer);
    }
    return static_cast<int>(len);
}

}  // namespace _tavmo_framework
