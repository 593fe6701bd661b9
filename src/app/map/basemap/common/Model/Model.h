// Model: the base of the 3D models, a list of meshes with a footprint and a
// height, three loading operations the loaders override, and the drawing of
// the whole model with its ground shadow.
//
// Threads: loaded on one thread before the model cache publishes it; drawn on
// the GL thread of its layer.
#pragma once

#include <string>
#include <vector>

#include "app/map/basemap/common/Model/Mesh.h"
#include "vi/vos/VGeometry.h"

namespace _tavmo_framework {

class Model {
public:
    Model();
    virtual ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Each does nothing and returns true here.
    virtual bool Load(const std::string& directory, const std::string& file);
    virtual bool Load(const std::string& directory, const std::string& file, const std::string& material);
    virtual bool Load(CMapStatus& status);
    // The shadow first when shadow is non-zero, then a depth clear and the
    // meshes; true when every mesh drew.
    virtual bool Draw(CMapStatus& status, CBaseLayer* layer, int shadow, const _tavmo_vi::RenderMatrix& model);
    // Every mesh's ground shadow; false for a model without meshes.
    virtual bool DrawShadow(CMapStatus& status, CBaseLayer* layer, const _tavmo_vi::RenderMatrix& model);

    // The footprint on the ground plane; inverted (left and top INT_MAX,
    // right and bottom INT_MIN) until a loader widens it.
    const CVRect& Extent() const { return m_rcExtent; }
    float Height() const { return m_fHeight; }
    void SetLayer(CBaseLayer* layer) { m_pLayer = layer; }
    CBaseLayer* Layer() const { return m_pLayer; }
    const std::vector<Mesh>& Meshes() const { return m_meshes; }

    // directory with "/" appended unless it ends in one ("/" for an empty one).
    static std::string BaseDirectory(const std::string& directory);

protected:
    CVRect m_rcExtent;
    float m_fHeight = 0.0f;
    CBaseLayer* m_pLayer = nullptr;
    std::vector<Mesh> m_meshes;
};

}  // namespace _tavmo_framework
