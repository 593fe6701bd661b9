// CIndoorDrawObj: the base of the indoor map's draw objects. It knows the
// building and floor it draws, the tile container it lives in, the building
// focused in the current frame and the view's show mode, and takes per-frame
// draw options from the indoor layer. Objects of group key 105 that are
// indoor draw objects are the indoor stencil masks; the base-map tile layer
// attaches those of floors below 0 to its scene and lets every one of them
// draw its mask after the scene.
//
// Also here: the option records the layer hands in, IsGridEdge and the
// composite CIndoorAssembleDrawObj.
//
// Threads: identity fields are set on the loader thread while the tile is
// built; focus id, show mode and options are set and read on the GL thread.
#pragma once

#include <cmath>
#include <cstdint>

#include "app/map/basemap/drawobj/DrawObj.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class GridDrawLayerMan;

// The common base of the per-frame options; each draw object reads the
// options it is given as its own kind.
struct IndoorDrawOptions {};

// A float option field holding this is not set; a colour field holding -1.
constexpr float kIndoorOptionUnset = 4294967296.0f;

// One pass of an exterior.
struct IndoorDrawExteriorsOptions : IndoorDrawOptions {
    float zOffset = 0.0f;
    uint8_t drawTops = 0;
    uint8_t drawWalls = 0;
    uint8_t drawOutlines = 0;
    uint8_t depthTest = 0;
    uint8_t outlineUsesObjectColour = 0;
    int32_t reserved = -1;
    float alpha = kIndoorOptionUnset;
    float heightScale = kIndoorOptionUnset;
    int32_t wallColour = -1;
    int32_t topColour = -1;
};

// One pass of a floor surface.
struct IndoorDrawSurfaceOptions : IndoorDrawOptions {
    int32_t drawSurfaces = 0;
    int32_t drawBorders = 0;
    float heightOffset = 0.0f;  // in units of level 18
    int32_t alphaOverride = 0;
    float alpha = 0.0f;
    int32_t pass = 0;
};
static_assert(sizeof(IndoorDrawSurfaceOptions) == 24, "six 32-bit fields");

// One pass of the 3D rooms.
struct IndoorDrawSurface3DOptions : IndoorDrawOptions {
    int32_t drawWalls = 0;
    float heightOffset = 0.0f;
    int32_t blendWalls = 0;
    int32_t alphaOverride = 0;
    float alpha = 0.0f;
    int32_t pass = 0;
};
static_assert(sizeof(IndoorDrawSurface3DOptions) == 24, "six 32-bit fields");

class CIndoorDrawObj : public CDrawObj {
public:
    static constexpr int kNoFloor = -9999;
    static constexpr int kStencilGroupKey = 105;
    static constexpr int kExteriorGroupKey = 101;
    static constexpr int kSurfaceGroupKey = 103;
    static constexpr int kSurface3DGroupKey = 104;

    CIndoorDrawObj() = default;
    ~CIndoorDrawObj() override { Init(); }

    virtual void AddDrawOption(const IndoorDrawOptions*) {}
    virtual void ClearDrawOption() {}
    virtual int IsValid() const { return 0; }

    using CDrawObj::Init;
    // Empties the identity: no building, no floor, no container.
    void Init() {
        buildingId = CVString();
        m_nFloorNo = kNoFloor;
        drawLayerMan = nullptr;
    }

    const CVString& GetBuildingID() const { return buildingId; }
    void SetBuildingID(const CVString& id) { buildingId = id; }
    void SetDrawLayerMan(GridDrawLayerMan* man) { drawLayerMan = man; }
    int GetFloorNo() const { return m_nFloorNo; }
    void SetFloorNo(int floor) { m_nFloorNo = floor; }
    int IsUnderGroundExterior() const { return underGroundExterior; }
    void SetUnderGroundExterior(int on) { underGroundExterior = on; }
    void SetFocusID(const CVString& id) { focusId = id; }
    void SetShowMode(int mode) { showMode = mode; }

    GridDrawLayerMan* drawLayerMan = nullptr;  // not owned
    CVString focusId;
    int showMode = 0;
    CVString buildingId;
    int underGroundExterior = 0;
    // The frame of the indoor layer that listed it last (0 none): a frame
    // lists an object once.
    unsigned frameMark = 0;

protected:
    int m_nFloorNo = kNoFloor;
};

// Draws a list of indoor draw objects it does not own, in list order.
class CIndoorAssembleDrawObj : public CIndoorDrawObj {
public:
    void Draw(CMapStatus& status, DRAW_TYPE type) override {
        for (int i = 0; i < members.GetSize(); ++i) {
            if (members[i]) members[i]->Draw(status, type);
        }
    }

    CVArray<CIndoorDrawObj*, CIndoorDrawObj*> members;
};

// 1 when a-b runs along the border of a tile spanning 0 to edge (a cut made
// by the tiling), else 0; z is ignored.
inline int IsGridEdge(const _VPointF3& a, const _VPointF3& b, int edge) {
    constexpr float kEps = 1e-7f;
    const float e = static_cast<float>(edge);
    if (std::fabs(a.x - b.x) < kEps && (std::fabs(a.x) < kEps || std::fabs(a.x - e) < kEps)) return 1;
    if (std::fabs(a.y - b.y) < kEps && (std::fabs(a.y) < kEps || std::fabs(a.y - e) < kEps)) return 1;
    return 0;
}

}  // namespace _tavmo_framework

using _tavmo_framework::CIndoorAssembleDrawObj;
using _tavmo_framework::CIndoorDrawObj;
using _tavmo_framework::IndoorDrawExteriorsOptions;
using _tavmo_framework::IndoorDrawOptions;
using _tavmo_framework::IndoorDrawSurface3DOptions;
using _tavmo_framework::IndoorDrawSurfaceOptions;
