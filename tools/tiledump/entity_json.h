// JSON of a decoded tile entity: layers, sets, objects (empty entries as
// null) and indoor buildings. Used by tiledump and by the tests and the fuzz
// harness that compare entities through their printed form.
#pragma once

#include <string>
#include <vector>

#include "../pbdump/json.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVDBGeoBuilding3D.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "vi/vos/VCMMap.h"

namespace tiledump {

using namespace _tavmo_framework;

inline std::string Utf8(const CVString& s) {
    int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (n <= 0) return std::string();
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    CVCMMap::UnicodeToUtf8(s, buf.data(), n + 1);
    return std::string(buf.data());
}

// Shortest text that reads back as the same float.
inline std::string Num(float v) {
    char buf[32];
    for (int precision = 6; precision <= 9; ++precision) {
        snprintf(buf, sizeof(buf), "%.*g", precision, static_cast<double>(v));
        if (strtof(buf, nullptr) == v) break;
    }
    return buf;
}

inline void PointsF(pbdump::Json& j, const char* key, const _VPointF3* p, unsigned count) {
    j.BeginArray(key);
    for (unsigned i = 0; i < count; ++i) {
        const std::string row = "[" + Num(p[i].x) + ", " + Num(p[i].y) + ", " + Num(p[i].z) + "]";
        j.Raw(nullptr, row.c_str());
    }
    j.EndArray();
}

inline void PointsS(pbdump::Json& j, const char* key, const _VPointS3* p, unsigned count) {
    j.BeginArray(key);
    for (unsigned i = 0; i < count; ++i) {
        const int xyz[3] = {p[i].x, p[i].y, p[i].z};
        j.Row(nullptr, xyz, 3);
    }
    j.EndArray();
}

inline void Object(pbdump::Json& j, CZVDBGeoObj* obj);

inline void Arc(pbdump::Json& j, CZVDBGeoBArc& a) {
    j.Unsigned("style", a.m_nStyle);
    j.Unsigned("line_attr", a.m_nLineAttr);
    j.Number("label_rank", a.m_nLabelRank);
    j.Number("road_length", a.m_nRoadLength);
    j.Unsigned("count", a.GetCount());
    if (a.GetDataF()) PointsF(j, "points", a.GetDataF(), a.GetLengthF() / sizeof(_VPointF3));
    if (a.GetData()) PointsS(j, "points_s", a.GetData(), a.GetLength() / sizeof(_VPointS3));
}

// Class name and the members of the classes this dump knows.
inline void Members(pbdump::Json& j, CZVDBGeoObj* obj) {
    if (auto* a = dynamic_cast<CZVDBGeoBArcSingleTexture*>(obj)) {
        j.String("class", "single_texture_line");
        Arc(j, *a);
    } else if (auto* a = dynamic_cast<CZVDBGeoBArc*>(obj)) {
        j.String("class", "arc");
        Arc(j, *a);
    } else if (auto* w = dynamic_cast<CZVDBGeoBArcArrow*>(obj)) {
        j.String("class", "arc_arrow");
        j.Number("arc_count", w->m_nArcCount);
        j.BeginArray("arcs");
        for (const auto& arc : w->m_vecArcs) Object(j, arc.get());
        j.EndArray();
    } else if (auto* p = dynamic_cast<CZVDBGeoMPointLable*>(obj)) {
        j.String("class", "point_label");
        j.Number("x", p->m_nX);
        j.Number("y", p->m_nY);
        j.Unsigned("style", p->m_nStyle);
        j.Unsigned("rank", p->m_nRank);
        j.Unsigned("text_pos", p->m_cTextPos);
        j.String("name", Utf8(p->m_strName).c_str());
    } else if (auto* p = dynamic_cast<CZVDBGeoMPoint*>(obj)) {
        j.String("class", "point");
        j.Number("x", p->m_nX);
        j.Number("y", p->m_nY);
    } else if (auto* g = dynamic_cast<CZVDBGeoBPointAngle*>(obj)) {
        j.String("class", "guide_point");
        j.Raw("at", ("[" + Num(g->m_fX) + ", " + Num(g->m_fY) + "]").c_str());
        j.Raw("angle", Num(g->m_fAngle).c_str());
    } else if (auto* ev = dynamic_cast<CZVDBGeoMEventLable*>(obj)) {
        j.String("class", "event_label");
        j.String("title", Utf8(ev->m_strTitle).c_str());
        j.Number("x", ev->m_nX);
        j.Number("y", ev->m_nY);
    } else if (auto* a3 = dynamic_cast<CZVDBGeoBArc3D*>(obj)) {
        j.String("class", "arc3d");
        if (a3->GetData()) PointsS(j, "points_s", a3->GetData(), a3->GetLength() / sizeof(_VPointS3));
    } else if (auto* rg = dynamic_cast<CZVDBGeoRoadGradient*>(obj)) {
        j.String("class", "road_gradient");
        if (rg->GetDataF()) PointsF(j, "points", rg->GetDataF(), rg->GetLengthF() / sizeof(_VPointF3));
    } else if (auto* bp = dynamic_cast<CZVDBGeoBridgePier*>(obj)) {
        j.String("class", "bridge_pier");
        j.Raw("at", ("[" + Num(bp->m_fX) + ", " + Num(bp->m_fY) + ", " + Num(bp->m_fZ) + "]").c_str());
        j.Raw("radius", Num(bp->m_fRadius).c_str());
    } else if (auto* ra = dynamic_cast<CZVDBGeoRouteAnimation*>(obj)) {
        j.String("class", "route_animation");
        PointsF(j, "path", ra->m_vecPath.data(), static_cast<unsigned>(ra->m_vecPath.size()));
    } else if (auto* il = dynamic_cast<CZVDBIsolationLine*>(obj)) {
        j.String("class", "isolation_line");
        PointsF(j, "points", il->m_vecPoints.data(), static_cast<unsigned>(il->m_vecPoints.size()));
    } else if (auto* ts = dynamic_cast<CZVDBGeoTrafficLineStatus*>(obj)) {
        j.String("class", "traffic_status");
        j.Number("segments", ts->m_arrEndPercent.GetSize());
    } else if (auto* r = dynamic_cast<CZVDBGeoBRegion2D*>(obj)) {
        j.String("class", dynamic_cast<CZVDBGeoBRegion3D*>(obj)       ? "region3d"
                          : dynamic_cast<CZVDBGeoBBorderRegion2D*>(obj) ? "border_region"
                                                                         : "region");
        j.Unsigned("count", r->m_nCount);
        j.Unsigned("height", r->m_nHeight);
        if (r->m_pDataF) PointsF(j, "points", r->m_pDataF, r->m_nLengthF / sizeof(_VPointF3));
        if (r->m_pData) PointsS(j, "points_s", r->m_pData, r->m_nLength / sizeof(_VPointS3));
    } else if (auto* tn = dynamic_cast<CZVDBGeoTunnel*>(obj)) {
        j.String("class", "tunnel");
        if (tn->m_pDataF) PointsF(j, "points", tn->m_pDataF, tn->m_nLengthF / sizeof(_VPointF3));
    } else if (auto* im = dynamic_cast<CZVDBGeoImage*>(obj)) {
        j.String("class", "image");
        j.Unsigned("type_length", im->m_nTypeLength);
    } else if (dynamic_cast<CZVDBGeoTextureLayer*>(obj)) {
        j.String("class", "texture_layer");
    } else if (auto* bb = dynamic_cast<CZVDBGeoBillboard*>(obj)) {
        j.String("class", "billboard");
        j.Raw("at", ("[" + Num(bb->m_fX) + ", " + Num(bb->m_fY) + ", " + Num(bb->m_fZ) + "]").c_str());
    } else if (auto* b3 = dynamic_cast<CZVDBGeoBuilding3D*>(obj)) {
        j.String("class", "building3d");
        j.String("uid", Utf8(b3->m_strUid).c_str());
        j.Number("vertices", b3->m_nVertexCount);
    } else if (auto* al = dynamic_cast<CZVDBGeoBArcLable*>(obj)) {
        j.String("class", "road_label");
        j.Unsigned("rank", al->m_nRank);
        j.Number("arc_count", al->m_nArcCount);
        j.Number("positions", al->m_arrPos.GetSize());
    } else if (dynamic_cast<CZVDBGeoBArc3DLable*>(obj)) {
        j.String("class", "road_label3d");
    } else if (auto* ml = dynamic_cast<CZVDBGeoMArcLable*>(obj)) {
        j.String("class", "merged_road_label");
        j.Unsigned("style", ml->m_nStyle);
    } else {
        j.String("class", "other");
    }
}

inline void Object(pbdump::Json& j, CZVDBGeoObj* obj) {
    if (!obj) {
        j.Raw(nullptr, "null");
        return;
    }
    j.BeginObject();
    j.Unsigned("type", obj->GetObjType());
    j.Unsigned("view_mask", obj->m_cViewMask);
    j.Unsigned("attr", obj->m_cAttr);
    j.Unsigned("time_id", obj->m_nTimeId);
    if (const CVArray<Scene_attr>* scenes = obj->GetSceneAttr()) {
        j.BeginArray("scenes");
        for (int i = 0; i < scenes->GetSize(); ++i) {
            const Scene_attr& s = scenes->GetAt(i);
            const long long row[3] = {s.sceneType, s.rank, s.viewMask};
            j.Row(nullptr, row, 3);
        }
        j.EndArray();
    }
    Members(j, obj);
    j.EndObject();
}

inline void Set(pbdump::Json& j, CZVDBGeoObjSet* set) {
    if (!set) {
        j.Raw(nullptr, "null");
        return;
    }
    j.BeginObject();
    j.Number("type", set->GetType());
    j.Unsigned("style", set->GetStyle());
    j.BeginArray("objects");
    for (const auto& obj : set->GetData()) Object(j, obj.get());
    j.EndArray();
    j.EndObject();
}

inline void Layer(pbdump::Json& j, CZVDBGeoLayer* layer) {
    if (!layer) {
        j.Raw(nullptr, "null");
        return;
    }
    j.BeginObject();
    j.Number("type", layer->m_nType);
    j.Unsigned("draw_order", layer->m_nDrawOrder);
    j.Number("border", layer->m_nBorder);
    j.Unsigned("layer_ext", layer->m_nLayerExt);
    j.Number("draw_flag", layer->m_nDrawFlag);
    j.BeginArray("sets");
    for (int i = 0; i < layer->GetSize(); ++i) Set(j, layer->GetData()[i]);
    j.EndArray();
    j.EndObject();
}

inline void Building(pbdump::Json& j, CZVDBIndoorBuilding* b) {
    if (!b) {
        j.Raw(nullptr, "null");
        return;
    }
    j.BeginObject();
    j.String("id", Utf8(b->GetDes().m_strBuildingId).c_str());
    j.String("default_floor", Utf8(b->GetDes().m_strDefaultFloor).c_str());
    j.BeginArray("floors");
    for (int i = 0; i < b->GetFloorCount(); ++i) {
        CZVDBIndoorFloor* f = b->GetFloor(i);
        j.BeginObject();
        j.String("name", Utf8(f->m_strName).c_str());
        j.Number("number", f->m_nNumber);
        j.Unsigned("bytes", f->GetDataSize());
        j.EndObject();
    }
    j.EndArray();
    j.EndObject();
}

// The whole entity as JSON text.
inline std::string EntityJson(CZVDBEntiy& e) {
    pbdump::Json j;
    j.BeginObject();
    j.Number("no_data", e.m_bNoData);
    j.BeginArray("layers");
    for (int i = 0; i < e.GetSize(); ++i) Layer(j, e.GetData()[i]);
    j.EndArray();
    j.BeginArray("indoor_buildings");
    for (int i = 0; i < e.GetIndoorBuildingCount(); ++i) Building(j, e.GetIndoorBuilding(i));
    j.EndArray();
    j.EndObject();
    return j.str() + "\n";
}

}  // namespace tiledump
