// CZVMDPBContex: the decoded message trees of one tile unit (name set, map or
// indoor block unit, traffic unit, footmark unit), the tile bound, and a
// cursor into the trees. Readers set the cursor and read the message under
// it; an index outside the decoded arrays gives the all-zero default message
// of its kind (LocalReferenceCache), never null.
//
// Threads: one thread at a time per context. The default messages are
// read-only and may be handed to any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "app/map/protocol/proto/vectordata.pb.h"
#include "app/map/protocol/proto/vectorfootmark.pb.h"
#include "app/map/protocol/proto/vectortraffic.pb.h"
#include "app/map/protocol/vtraffic_message.h"
#include "vi/vos/VGeometry.h"

namespace _tavmo_framework {

// Milliseconds spent in ParseBlockUnit, process-wide.
extern std::atomic<int64_t> g_nPBParseTime;

// The all-zero default messages, in one block of static storage.
struct LocalReferenceCache {
    _pb_vevedu_vectordata_IndoorBuildingMessage indoorBuilding;
    _pb_vevedu_vectordata_IndoorDesMessage indoorDes;
    _pb_vevedu_vectordata_GeoLayerMessage layer;
    _pb_vevedu_vectordata_GeoObjectMessage obj;
    _pb_vevedu_vectordata_RoadLineMessage attachedRoadLine;
    _pb_vevedu_vectortraffic_GeoLayerMessage trafficLayer;
    _pb_vevedu_vectortraffic_GeoObjectMessage trafficObj;
    _pb_vevedu_vectorfootmark_GeoObjectMessage footMarkObj;
    _pb_vevedu_vectordata_IndoorFloorMessage indoorFloor;

    // Points m_pInstance at the block (once).
    static void Init();
    static LocalReferenceCache* m_pInstance;
    static std::once_flag m_onceFlag;
};

class CZVMDPBContex {
public:
    CZVMDPBContex();
    ~CZVMDPBContex();
    CZVMDPBContex(const CZVMDPBContex&) = delete;
    CZVMDPBContex& operator=(const CZVMDPBContex&) = delete;

    // Each parse releases the tree of its kind first; 1 on success, 0 when
    // the bytes do not decode (what was decoded stays until the next parse
    // or Release).
    int ParseNameSet(const void* data, int length);
    int ParseBlockUnit(const void* data, int length);        // with indoor buildings
    int ParseIndoorBlockUnit(const void* data, int length);  // a floor's unit, buildings skipped
    // Also takes the data version (field 1) and the city type and status
    // version (field 2) when present. Keeps the object parts of
    // SetTrafficParts (kTrafficRoadLine, kTrafficRoadStatus; default both).
    int ParseTrafficBlockUnit(const void* data, int length);
    void SetTrafficParts(unsigned parts) { m_nTrafficParts = parts; }
    int ParseFootMarkBlockUnit(const void* data, int length);
    // Frees the four trees; the traffic values, bound and cursor stay.
    void Release();

    void SetBound(CVRect bound) { m_rcBound = bound; }
    CVRect GetBound() const { return m_rcBound; }

    void SetLayer(unsigned i) { m_nLayer = i; }
    void SetObjSet(unsigned i) { m_nObjSet = i; }
    void SetObj(unsigned i) { m_nObj = i; }
    void SetRoadLayer(unsigned i) { m_nRoadLayer = i; }
    void SetRoadIndex(pb_vevedu_vectordata_RoadIndexMessage index) { m_msgRoadIndex = index; }
    void SetIndoorBuilding(unsigned i) { m_nIndoorBuilding = i; }
    void SetIndoorFloor(unsigned i) { m_nIndoorFloor = i; }

    // 1 with the name's zero-terminated UTF-8 bytes, 0 when out of range.
    int GetName(unsigned index, char*& name) const;

    // Counts and values at the cursor: 0 (-1 for a layer type) out of range.
    int GetLayerCount() const;
    int GetLayerType() const;
    int GetObjSetCount() const;
    unsigned GetFeatureID() const;
    int GetSceneType() const;
    int GetObjCount() const;
    unsigned GetPrecision() const;
    unsigned GetAttachedRoadLinePrecision() const;

    int GetTrafficLayerCount() const;
    int GetTrafficLayerType() const;
    int GetTrafficObjSetCount() const;
    unsigned GetTrafficFeatureID() const;
    int GetTrafficObjCount() const;
    unsigned GetTrafficPrecision() const;

    int GetFootMarkLayerCount() const;
    int GetFootMarkObjSetCount() const;
    unsigned GetFootMarkFeatureID() const;
    int GetFootMarkObjCount() const;

    int GetIndoorBuildCount() const;
    int GetIndoorFloorCount() const;
    int GetIndoorDesBoundCount() const;

    int GetCityType() const { return m_nCityType; }
    int GetStatusVersion() const { return m_nStatusVersion; }
    int GetDataVersion() const { return m_nDataVersion; }

    // Messages at the cursor (the default message when out of range).
    const _pb_vevedu_vectordata_GeoLayerMessage* GetLayer() const;
    const _pb_vevedu_vectordata_GeoObjectMessage* GetObj() const;
    // The member of the object at the cursor; the empty member when the
    // object holds another one (a record holds only its own member).
    const _pb_vevedu_vectordata_GridImageMessage* GetImage() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_image_tag).image;
    }
    const _pb_vevedu_vectordata_SurfaceMessage* GetSurface() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_surface_tag).surface;
    }
    const _pb_vevedu_vectordata_Surface3DMessage* GetSurface3D() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_surface3d_tag).surface3d;
    }
    const _pb_vevedu_vectordata_RoadLineMessage* GetRoadLine() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_road_line_tag).road_line;
    }
    const _pb_vevedu_vectordata_PoiMessage* GetPoi() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_poi_tag).poi;
    }
    const _pb_vevedu_vectordata_RoadLabMessage* GetRoadLabel() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_road_label_tag).road_label;
    }
    const _pb_vevedu_vectordata_GuideLineMessage* GetGuideLine() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_guide_line_tag).guide_line;
    }
    const _pb_vevedu_vectordata_RoadArrowMessage* GetRoadArrow() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_road_arrow_tag).road_arrow;
    }
    const _pb_vevedu_vectordata_RoadLineMessage* GetSingleTextureLine() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_single_texture_line_tag).single_texture_line;
    }
    const _pb_vevedu_vectordata_RoadGradientMessage* GetRoadGradient() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_road_gradient_tag).road_gradient;
    }
    const _pb_vevedu_vectordata_BridgePier* GetBridgePier() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_bridge_pier_tag).bridge_pier;
    }
    const _pb_vevedu_vectordata_Building3DMessage* GetBuilding3D() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_building3d_tag).building3d;
    }
    const _pb_vevedu_vectordata_TunnelMessage* GetTunnel() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_tunnel_tag).tunnel;
    }
    const _pb_vevedu_vectordata_BillboardMessage* GetBillboard() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_billboard_tag).billboard;
    }
    const _pb_vevedu_vectordata_RouteAnimationMessage* GetRouteAnimation() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_route_animation_tag).route_animation;
    }
    const _pb_vevedu_vectordata_TextureLayerMessage* GetTextureLayer() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_texture_layer_tag).texture_layer;
    }
    const _pb_vevedu_vectordata_IsolationLineMessage* GetIsolationLineMessage() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_isolation_line_tag).isolation_line;
    }
    const _pb_vevedu_vectordata_PoiMessage* GetUgcPoi() const {
        return &Holding(pb_vevedu_vectordata_GeoObjectMessage_ugc_poi_tag).ugc_poi;
    }
    const _pb_vevedu_vectordata_RoadLineMessage* GetAttachedRoadLine() const;

    const _pb_vevedu_vectortraffic_GeoObjectMessage* GetTrafficObj() const;
    const _pb_vevedu_vectortraffic_RoadLineMessage* GetTrafficRoadLine() const { return &GetTrafficObj()->road_line; }
    const _pb_vevedu_vectortraffic_RoadStatusMessage* GetTrafficRoadLineStatus() const {
        return &GetTrafficObj()->road_status;
    }

    const _pb_vevedu_vectorfootmark_GeoObjectMessage* GetFootMarkObj() const;
    const _pb_vevedu_vectorfootmark_TrackLineMessage* GetFootMarkTrackLine() const {
        return &GetFootMarkObj()->track_line;
    }

    const _pb_vevedu_vectordata_IndoorBuildingMessage* GetIndoorBuilding() const;
    const _pb_vevedu_vectordata_IndoorDesMessage* GetIndoorDes() const;
    // The floor at the floor cursor of the current building (checked too).
    const _pb_vevedu_vectordata_IndoorFloorMessage* GetIndoorFloor() const;

private:
    static const LocalReferenceCache& Defaults();
    // The object at the cursor when it holds the member, else the default object.
    const _pb_vevedu_vectordata_GeoObjectMessage& Holding(pb_size_t member) const;
    const _pb_vevedu_vectordata_GeoLayerMessage* LayerAt(unsigned layer) const;
    const _pb_vevedu_vectordata_GeoObjectSetMessage* ObjSetAt(unsigned layer, unsigned set) const;
    const _pb_vevedu_vectordata_GeoObjectMessage* ObjAt(unsigned layer, unsigned set, unsigned obj) const;
    const _pb_vevedu_vectortraffic_GeoLayerMessage* TrafficLayer() const;
    const _pb_vevedu_vectortraffic_GeoObjectSetMessage* TrafficObjSet() const;
    const _pb_vevedu_vectorfootmark_GeoLayerMessage* FootMarkLayer() const;
    const _pb_vevedu_vectorfootmark_GeoObjectSetMessage* FootMarkObjSet() const;
    int ParseUnit(const void* data, int length, int indoor);

    int m_nCityType = 0;
    int m_nStatusVersion = 0;
    int m_nDataVersion = 0;
    unsigned m_nTrafficParts = _tavmo_vi::kTrafficWholeObject;
    _pb_vevedu_vectordata_AllNameMessage m_msgNames;
    _pb_vevedu_vectordata_BlockUnitMessage m_msgBlockUnit;
    _pb_vevedu_vectordata_RoadIndexMessage m_msgRoadIndex;
    _pb_vevedu_vectortraffic_BlockUnitMessage m_msgTrafficBlockUnit;
    _pb_vevedu_vectorfootmark_BlockUnitMessage m_msgFootMarkBlockUnit;
    CVRect m_rcBound;
    unsigned m_nLayer = 0;
    unsigned m_nObjSet = 0;
    unsigned m_nObj = 0;
    unsigned m_nRoadLayer = 0;
    unsigned m_nIndoorBuilding = 0;
    unsigned m_nIndoorFloor = 0;
};

}  // namespace _tavmo_framework
