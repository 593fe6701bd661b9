// Mesh: one drawable piece of a 3D model, a triangle list with its material
// and the GPU resources made from it on its first draw. Copies share the GPU
// resources (and the image-group reference of the texture pass); everything
// else is copied.
//
// Threads: drawing and resource creation on the GL thread of the layer that
// draws the mesh; the layer outlives its meshes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/common/Model/ModelRecords.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_matrix.h"

namespace _tavmo_framework {

class Mesh {
public:
    // The style id of the point style whose image textures a mesh.
    static constexpr int kTextureStyleId = 1037;

    Mesh();
    Mesh(std::vector<Vec3>& positions, std::vector<Vec2>& textureCoordinates, std::vector<Vec3>& normals,
         MtlInfo& material, CBaseLayer* layer);
    // The same, taking the lists over.
    Mesh(std::vector<Vec3>&& positions, std::vector<Vec2>&& textureCoordinates, std::vector<Vec3>&& normals,
         const MtlInfo& material, CBaseLayer* layer);
    Mesh(const Mesh& other) = default;
    Mesh(Mesh&& other) noexcept = default;
    Mesh& operator=(const Mesh& other) = default;
    Mesh& operator=(Mesh&& other) noexcept = default;
    ~Mesh() = default;

    // The local transform becomes the identity; 0.
    int SetUpMesh();
    // kTextureStyleId for every name.
    static int GetTextureStyleID(const std::string& name);
    // Makes the GPU resources on the layer's engine unless they are ready.
    void InitRenderResources(CBaseLayer* layer);

    // The shadow when shadow is non-zero; else the light model for a mesh
    // without a texture name, or the plain colour and then the texture.
    bool Draw(CMapStatus& status, CBaseLayer* layer, int shadow, const _tavmo_vi::RenderMatrix& model);
    bool DrawNormal(CMapStatus& status, CBaseLayer* layer, const _tavmo_vi::RenderMatrix& model);
    bool DrawTexture(CMapStatus& status, CBaseLayer* layer, const _tavmo_vi::RenderMatrix& model);
    bool DrawLightModel(CMapStatus& status, CBaseLayer* layer, const _tavmo_vi::RenderMatrix& model);
    bool DrawShadow(CMapStatus& status, CBaseLayer* layer, const _tavmo_vi::RenderMatrix& model);

    const std::vector<Vec3>& Positions() const { return m_positions; }
    const std::vector<Vec2>& TextureCoordinates() const { return m_texCoords; }
    const std::vector<Vec3>& Normals() const { return m_normals; }
    const std::vector<uint16_t>& Indices() const { return m_indices; }
    // Replaced by the binary loader after construction.
    void SetIndices(std::vector<uint16_t>&& indices) { m_indices = std::move(indices); }
    const std::string& Name() const { return m_name; }
    const float* Diffuse() const { return m_diffuse; }
    const float* Specular() const { return m_specular; }
    float Alpha() const { return m_alpha; }
    const std::string& TextureName(int slot) const { return m_textures[slot].name; }
    bool ResourcesReady() const { return m_resourcesReady != 0; }
    CBaseLayer* OwnerLayer() const { return m_layer; }

private:
    // An image-group reference the texture pass took; returned when the last
    // copy of the mesh goes.
    struct TextureRef {
        CBaseLayer* layer = nullptr;
        CVString key;
        ~TextureRef();
    };
    // What a pass needs of the layer's engine.
    struct Pass {
        std::shared_ptr<_tavmo_vi::Render> render;
        float mvp[16];
    };
    bool BeginPass(CBaseLayer* layer, const _tavmo_vi::RenderMatrix& model, Pass& pass) const;
    void DrawTriangles(_tavmo_vi::Render& render) const;
    // One colour over the positions (the plain and shadow passes); stencil:
    // the reference value 0 is set.
    bool DrawFlat(CBaseLayer* layer, const _tavmo_vi::RenderMatrix& model, const _tavmo_vi::RenderStates& states,
                  const float* colour, bool stencil);
    void CopyMaterial(const MtlInfo& material);

    std::vector<Vec3> m_positions;
    std::vector<Vec2> m_texCoords;
    std::vector<Vec3> m_normals;
    std::vector<uint16_t> m_indices;
    float m_transform[16];
    std::string m_name;
    float m_ambient[3] = {0.0f, 0.0f, 0.0f};
    float m_diffuse[3] = {1.0f, 1.0f, 1.0f};
    float m_specular[3] = {0.0f, 0.0f, 0.0f};
    float m_extra[3] = {0.0f, 0.0f, 0.0f};
    float m_value = 0.0f;
    float m_alpha = 1.0f;
    float m_shininess = 0.0f;
    float m_value2 = 0.0f;
    MtlTexture m_textures[6];
    CBaseLayer* m_layer = nullptr;  // the owner given at construction
    _tavmo_vi::RenderStates m_plainStates;
    _tavmo_vi::RenderStates m_textureStates;
    _tavmo_vi::RenderStates m_lightStates;
    _tavmo_vi::RenderStates m_shadowStates;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_positionBuffer;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_texCoordBuffer;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_normalBuffer;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_indexBuffer;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_matrixUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_colorUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_lightVertexUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_lightFragmentUniforms;
    int m_resourcesReady = 0;
    std::shared_ptr<TextureRef> m_textureRef;
};

}  // namespace _tavmo_framework
