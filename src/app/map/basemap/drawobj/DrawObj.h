// CDrawObj: the base of every tile draw object. A draw object is built once
// on a tile-loading thread (construct, creator flags, Init, FormatVBOKey,
// group key, Calculate) and then only drawn, on the GL thread, until its
// container destroys it. Vertex data is shared by key through the owning
// layer's cache: one release per successful retain or add, in the class's
// Release, which its destructor calls.
//
// Also here: the scene-tracer records and SetTracer, the draw-key record,
// the key formatters and the level-visibility test the classes share.
#pragma once

#include <cstdint>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vectordata/ZVDBGeoObj.h"
#include "app/map/basemap/vectordata/ZVDBID.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/VMapTypes.h"
#include "vi/com/render/render_matrix.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class CZVDBGeoLayer;
class CZVDBGeoObjSet;

// A scene-specific visibility mask of a keyed range.
struct SceneTracer {
    int nSceneAttr;
    int nMask;
};

struct tagDrawKey {
    float fRed = 0.0f;
    float fGreen = 0.0f;
    float fBlue = 0.0f;
    float fAlpha = 0.0f;
    float fWidth = 0.0f;
    int nStyleId = 0;
    int nParam1 = 0;
    int nParam2 = 0;
    short sParam1 = 0;
    short sParam2 = 0;
    int nParam = 0;
    CVString strTexKey;
    CVString strTexKey2;
    int nFirstVertex = 0;
    int nVertexCount = 0;
};

class CDrawObj {
public:
    // A run of points of m_arrPartLists.
    struct PartList {
        int nType = 0;
        CVArray<_VPoint, _VPoint&> arrPoints;
    };

    CDrawObj();
    virtual ~CDrawObj();
    CDrawObj(const CDrawObj&) = delete;
    CDrawObj& operator=(const CDrawObj&) = delete;

    virtual void Draw(CMapStatus& status, DRAW_TYPE type) = 0;
    virtual void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene);
    virtual void Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order);
    virtual void FormatVBOKey(CZVDBID* id, int level);
    // The fade-in step; asks for another frame while the opacity is below 1.
    virtual void UpateAnimation();

    // Pass hooks of the scene manager. An object without the pass answers
    // false and is not drawn again: road lines have a halo pass (set: halo,
    // clear: body), extruded houses a depth pass and a no-depth switch.
    virtual bool SetHaloPass(int) { return false; }
    virtual bool SetDepthPass(int) { return false; }
    virtual bool IsNoDepthPass() const { return false; }

    // The mask of the first tracer of the style's current scene attribute,
    // else defaultMask.
    int GetSceneTracer(int defaultMask, const std::vector<SceneTracer>* tracers) const;
    void Release() {}

    // The origin x moved by one world width when origin and view centre lie
    // on opposite sides of the 180 degree meridian.
    static double WrapOriginX(double originX, double centreX);
    // Identity, then translate by the wrapped origin's offset from the centre
    // in units of the status level and scale by 2^(status level - m_nLevel).
    void GetModelMatrix(const CMapStatus& status, _tavmo_vi::RenderMatrix& matrix) const;

    // Bit (showLevel - level + 7) & 31 of the mask's low byte.
    static bool IsLevelVisible(int mask, int showLevel, int level);
    // "geo_kind_left_right_top_bottom_order" + suffix.
    static void FormatShortKey(CVString& key, const CZVDBID& id, float order, const char* suffix);
    // "draw_view_geo_level_kind_left_right_top_bottom_order" + suffix.
    static void FormatLongKey(CVString& key, const CZVDBID& id, int level, float order, const char* suffix);

    CBaseLayer* m_pLayer;
    float m_fOrder;
    int m_nGroupKey;
    _VDPoint m_ptOrigin;
    unsigned int m_nLevel;
    int m_bDepthTest;
    int m_bNoDepthWrite;
    int m_nAnimMode;
    unsigned int m_nFadeStartTick;
    float m_fAlpha;
    bool m_bDeferred;
    CVArray<PartList*, PartList*> m_arrPartLists;
    int m_nUserFlag;
    // Where the object's data sits among the objects of its draw-order
    // group (a tile's bound, see TileDataKey); kNoDataKey for objects that
    // are not tile data, which keep their attach order after the others.
    static constexpr uint64_t kNoDataKey = ~uint64_t{0};
    uint64_t m_nDataKey = kNoDataKey;
    // The key of a tile: its bound's bottom, then its left.
    static uint64_t TileDataKey(const CZVDBID& id);
    // The base-road legs of the object (navigation screenshots read them).
    CVArray<navi_engine_map::_NE_Map_BaseRoad_Leg_t, navi_engine_map::_NE_Map_BaseRoad_Leg_t&> m_arrBaseRoadLegs;

protected:
    // The sharing order of Calculate: the cached data of key, else build()
    // offered to the cache (which may answer its stored twin). With an
    // empty key the built data is the object's own. Null when nothing is built.
    template <typename Build>
    CVertexDataBase* TakeVertexData(const CVString& key, Build build) {
        if (m_pLayer && !key.IsEmpty()) {
            if (CVertexDataBase* cached = m_pLayer->RetainVertexData(key)) return cached;
        }
        CVertexDataBase* built = build();
        if (!built || key.IsEmpty()) return built;
        if (!m_pLayer) {
            delete built;
            return nullptr;
        }
        return m_pLayer->AddVertexData(key, built);
    }
    // The match of TakeVertexData: one release of a cached entry, or the
    // deletion of the object's own data. Clears data.
    void DropVertexData(const CVString& key, CVertexDataBase*& data);
};

// The first object of a set that is not null, or null.
const CZVDBGeoObj* FirstGeoObject(CZVDBGeoObjSet& set);

// Copies a geo object's mask and scene attributes into a vertex-data key.
// Null attrs keep the key's tracers; an empty array leaves an empty vector.
// The vector is a VNew block: the key's owner frees it with VDelete.
template <typename K>
void SetTracer(K& key, unsigned int mask, const CVArray<Scene_attr>* attrs) {
    key.mask = mask;
    if (!attrs) return;
    if (key.tracers) {
        key.tracers->clear();
    } else {
        key.tracers = VNew<std::vector<SceneTracer>>(1, __FILE__, __LINE__);
        if (!key.tracers) return;
        key.tracers->reserve(static_cast<size_t>(attrs->GetSize()));
    }
    for (int i = 0; i < attrs->GetSize(); ++i) {
        const Scene_attr& a = (*attrs)[i];
        key.tracers->push_back(SceneTracer{a.sceneType, static_cast<int>(a.viewMask)});
    }
}

// Whether a key's tracers hold the same (scene, mask) pairs as attrs.
inline bool SameTracers(const std::vector<SceneTracer>* tracers, const CVArray<Scene_attr>* attrs) {
    const size_t n = tracers ? tracers->size() : 0;
    if (n != (attrs ? static_cast<size_t>(attrs->GetSize()) : 0)) return false;
    for (size_t i = 0; i < n; ++i) {
        const Scene_attr& a = (*attrs)[static_cast<int>(i)];
        if ((*tracers)[i].nSceneAttr != a.sceneType || (*tracers)[i].nMask != static_cast<int>(a.viewMask)) return false;
    }
    return true;
}

}  // namespace _tavmo_framework

using _tavmo_framework::CDrawObj;
using _tavmo_framework::SceneTracer;
using _tavmo_framework::tagDrawKey;
