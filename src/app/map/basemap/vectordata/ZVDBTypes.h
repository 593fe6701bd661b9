// Type codes of the tile model: layer types (EZVDBGeoLayerType) with the
// role sets the entity's selectors use, geo-object types (EZVDBGeoObjType),
// and CZVDBBase, the root of every tile object.
//
// Threads: any thread (constants and pure functions).
#pragma once

#include <cstddef>

namespace _tavmo_framework {

enum EZVDBGeoLayerType : int {
    ZVDB_LAYER_NONE = -1,
    ZVDB_LAYER_POINT_LABEL = 3,
    ZVDB_LAYER_ARC = 4,
    ZVDB_LAYER_ARC_LABEL = 5,
    ZVDB_LAYER_MERGED_ARC_LABEL = 6,
    ZVDB_LAYER_REGION = 7,
    ZVDB_LAYER_REGION3D = 8,
    ZVDB_LAYER_IMAGE = 9,
    ZVDB_LAYER_EVENT_LABEL = 10,
    ZVDB_LAYER_ARC3D = 12,
    ZVDB_LAYER_ARC3D_LABEL = 13,
    ZVDB_LAYER_BACK14 = 14,
    ZVDB_LAYER_ROAD_SURFACE = 15,
    ZVDB_LAYER_LINE = 16,
    ZVDB_LAYER_GUIDE_POINT = 17,
    ZVDB_LAYER_ARC_ARROW = 18,
    ZVDB_LAYER_SINGLE_TEXTURE = 19,
    ZVDB_LAYER_ROAD_GRADIENT = 20,
    ZVDB_LAYER_REGION_B = 23,
    ZVDB_LAYER_BRIDGE_PIER = 24,
    ZVDB_LAYER_BUILDING3D = 25,
    ZVDB_LAYER_TUNNEL = 26,
    ZVDB_LAYER_BILLBOARD = 27,
    ZVDB_LAYER_ROUTE_ANIMATION = 28,
    ZVDB_LAYER_TEXTURE_LAYER = 29,
    ZVDB_LAYER_ISOLATION_LINE = 30,
    ZVDB_LAYER_TRAFFIC_LINE = 31,
    ZVDB_LAYER_TRAFFIC_STATUS = 32,
    ZVDB_LAYER_FOOTMARK = 34,
};

// The object type of a set; the codes follow the set column of the layer
// table (a layer of type 15 holds sets of type 16, one of type 16 sets of 4).
enum EZVDBGeoObjType : int {
    ZVDB_OBJ_NONE = -1,
    ZVDB_OBJ_POINT_LABEL = 3,
    ZVDB_OBJ_ARC = 4,
    ZVDB_OBJ_ARC_LABEL = 5,
    ZVDB_OBJ_MERGED_ARC_LABEL = 6,
    ZVDB_OBJ_REGION = 7,
    ZVDB_OBJ_REGION3D = 8,
    ZVDB_OBJ_IMAGE = 9,
    ZVDB_OBJ_EVENT_LABEL = 10,
    ZVDB_OBJ_ARC3D = 12,
    ZVDB_OBJ_ARC3D_LABEL = 13,
    ZVDB_OBJ_BORDER_REGION = 16,
    ZVDB_OBJ_POINT_ANGLE = 17,
    ZVDB_OBJ_ARC_ARROW = 18,
    ZVDB_OBJ_SINGLE_TEXTURE = 19,
    ZVDB_OBJ_ROAD_GRADIENT = 20,
    ZVDB_OBJ_REGION_B = 23,
    ZVDB_OBJ_BRIDGE_PIER = 24,
    ZVDB_OBJ_BUILDING3D = 25,
    ZVDB_OBJ_TUNNEL = 26,
    ZVDB_OBJ_BILLBOARD = 27,
    ZVDB_OBJ_ROUTE_ANIMATION = 28,
    ZVDB_OBJ_TEXTURE_LAYER = 29,
    ZVDB_OBJ_ISOLATION_LINE = 30,
    ZVDB_OBJ_TRAFFIC_LINE = 31,
    ZVDB_OBJ_TRAFFIC_STATUS = 32,
    ZVDB_OBJ_FOOTMARK = 34,
};

// Layer groups of the copying thinning: backgrounds, roads, labels.
enum EZVDBLayerGroupType : int {
    ZVDB_GROUP_BACKS = 1001,
    ZVDB_GROUP_ROADS = 1002,
    ZVDB_GROUP_LABELS = 1003,
};

// Role sets of the layer types.
bool ZVDBIsBackLayer(int type);
bool ZVDBIsRoadLayer(int type);
bool ZVDBIsLabelLayer(int type);

// Root of the geo objects and the inner containers.
class CZVDBBase {
public:
    virtual ~CZVDBBase() = default;
    // Memory held by the object and what it owns, in bytes.
    virtual size_t GetMemSize() { return sizeof(CZVDBBase); }
};

}  // namespace _tavmo_framework
