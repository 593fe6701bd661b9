#include "app/map/basemap/common/Model/Mesh.h"

#include <cstring>

#include "vi/com/render/render_uniforms.h"

namespace _tavmo_framework {

using namespace _tavmo_vi;

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kEye[3] = {14.955f, 478.618f, 2535.956f};
constexpr float kShadowColour[4] = {0.0f, 0.0f, 0.0f, 0.3f};

std::shared_ptr<PiplineState> Pipeline(RenderEngine& engine, eKShaderType shader, bool blending) {
    RenderPiplineDescriptor d;
    d.shaderType = shader;
    d.colorAttachment.blendingEnabled = blending;
    d.colorAttachment.sourceRGBBlendFactor = eBlendSourceAlpha;
    d.colorAttachment.destinationRGBBlendFactor = eBlendOneMinusSourceAlpha;
    d.colorAttachment.rgbBlendOperation = eBlendOpAdd;
    d.colorAttachment.sourceAlphaBlendFactor = eBlendSourceAlpha;
    d.colorAttachment.destinationAlphaBlendFactor = eBlendOneMinusSourceAlpha;
    d.colorAttachment.alphaBlendOperation = eBlendOpAdd;
    d.colorAttachment.writeMask = eColorWriteAll;
    return engine.createRenderPipelineWithDescriptor(d);
}

template <class T>
std::shared_ptr<VertexBuffer> Buffer(RenderEngine& engine, const std::vector<T>& list) {
    if (list.empty()) return nullptr;
    return engine.createBufferWithBytes(list.data(), static_cast<unsigned>(list.size() * sizeof(T)), eStorageModeMemory);
}

void WriteMatrix(UniformBuffer& uniforms, const float* mvp) {
    MVPMatrix_Uniforms u;
    std::memcpy(u.u_MVPMatrix, mvp, sizeof u.u_MVPMatrix);
    uniforms.updateUniforms(&u);
}

void WriteColour(UniformBuffer& uniforms, float r, float g, float b, float a) {
    SingleColor_Frag_Uniforms u;
    u.u_color[0] = r;
    u.u_color[1] = g;
    u.u_color[2] = b;
    u.u_color[3] = a;
    uniforms.updateUniforms(&u);
}

}  // namespace

Mesh::TextureRef::~TextureRef() {
    if (layer) layer->ReleaseTextrueFromGroup(key);
}

Mesh::Mesh() { SetUpMesh(); }

Mesh::Mesh(std::vector<Vec3>& positions, std::vector<Vec2>& textureCoordinates, std::vector<Vec3>& normals,
           MtlInfo& material, CBaseLayer* layer)
    : m_positions(positions), m_texCoords(textureCoordinates), m_normals(normals), m_layer(layer) {
    CopyMaterial(material);
    SetUpMesh();
}

Mesh::Mesh(std::vector<Vec3>&& positions, std::vector<Vec2>&& textureCoordinates, std::vector<Vec3>&& normals,
           const MtlInfo& material, CBaseLayer* layer)
    : m_positions(std::move(positions)),
      m_texCoords(std::move(textureCoordinates)),
      m_normals(std::move(normals)),
      m_layer(layer) {
    CopyMaterial(material);
    SetUpMesh();
}

void Mesh::CopyMaterial(const MtlInfo& material) {
    m_name = material.name;
    std::memcpy(m_ambient, material.ambient, sizeof m_ambient);
    std::memcpy(m_diffuse, material.diffuse, sizeof m_diffuse);
    std::memcpy(m_specular, material.specular, sizeof m_specular);
    std::memcpy(m_extra, material.extra, sizeof m_extra);
    m_value = material.value;
    m_alpha = material.alpha;
    m_shininess = material.shininess;
    m_value2 = material.value2;
    for (int i = 0; i < 6; ++i) m_textures[i] = material.textures[i];
}

int Mesh::SetUpMesh() {
    std::memcpy(m_transform, kIdentity, sizeof m_transform);
    return 0;
}

int Mesh::GetTextureStyleID(const std::string&) { return kTextureStyleId; }

void Mesh::InitRenderResources(CBaseLayer* layer) {
    if (!layer || m_resourcesReady) return;
    std::shared_ptr<RenderEngine> engine = layer->GetRenderEngine();
    if (!engine) return;

    m_plainStates = RenderStates();
    m_plainStates.pipeline = Pipeline(*engine, eKShaderPositionPureColor, false);

    m_lightStates = RenderStates();
    m_lightStates.pipeline = Pipeline(*engine, eKShaderCarModel, false);
    DepthStencilDescriptor light;
    light.depthCompareFunction = eCompareLess;
    light.depthWriteEnabled = true;
    light.stencilEnabled = false;
    m_lightStates.depthStencil = engine->createDepthStencilWithDescriptor(light);
    m_lightStates.cullMode = eCullFront;

    m_textureStates = RenderStates();
    m_textureStates.pipeline = Pipeline(*engine, eKShaderPositionTexturePureColor, true);

    // Each pixel under the model darkens once: the stencil must still be 0
    // there, and the draw raises it.
    m_shadowStates = RenderStates();
    m_shadowStates.pipeline = Pipeline(*engine, eKShaderCarModelShadow, true);
    DepthStencilDescriptor shadow;
    shadow.depthCompareFunction = eCompareAlways;
    shadow.depthWriteEnabled = true;
    shadow.stencilEnabled = true;
    shadow.stencilCompareFunction = eCompareEqual;
    shadow.stencilFailureOperation = eStencilKeep;
    shadow.depthFailureOperation = eStencilIncrementClamp;
    shadow.depthStencilPassOperation = eStencilIncrementClamp;
    shadow.readMask = 1;
    shadow.writeMask = 1;
    m_shadowStates.depthStencil = engine->createDepthStencilWithDescriptor(shadow);

    m_matrixUniforms = engine->createUniformBufferWithSize(64);
    m_colorUniforms = engine->createUniformBufferWithSize(16);
    m_lightVertexUniforms = engine->createUniformBufferWithSize(144);
    m_lightFragmentUniforms = engine->createUniformBufferWithSize(80);
    m_positionBuffer = Buffer(*engine, m_positions);
    m_texCoordBuffer = Buffer(*engine, m_texCoords);
    m_normalBuffer = Buffer(*engine, m_normals);
    m_indexBuffer = Buffer(*engine, m_indices);
    m_resourcesReady = 1;
}

bool Mesh::Draw(CMapStatus& status, CBaseLayer* layer, int shadow, const RenderMatrix& model) {
    if (!m_resourcesReady) InitRenderResources(layer);
    if (shadow) return DrawShadow(status, layer, model);
    if (m_textures[1].name.empty()) return DrawLightModel(status, layer, model);
    if (!DrawNormal(status, layer, model)) return false;
    return DrawTexture(status, layer, model);
}

bool Mesh::BeginPass(CBaseLayer* layer, const RenderMatrix& model, Pass& pass) const {
    if (!layer || !m_resourcesReady) return false;
    std::shared_ptr<RenderEngine> engine = layer->GetRenderEngine();
    if (!engine || !engine->m_camera) return false;
    pass.render = engine->getRender();
    if (!pass.render || !m_matrixUniforms || !m_colorUniforms || !m_lightVertexUniforms || !m_lightFragmentUniforms)
        return false;
    engine->m_camera->getMVPMatrix(model, pass.mvp);
    return true;
}

void Mesh::DrawTriangles(Render& render) const {
    if (!m_indices.empty()) {
        if (m_indexBuffer)
            render.drawIndexedPrimitives(ePrimitiveTriangles, static_cast<int>(m_indices.size()), eIndexUInt16,
                                         m_indexBuffer, 0);
    } else if (!m_positions.empty()) {
        render.drawPrimitves(ePrimitiveTriangles, 0, static_cast<int>(m_positions.size()));
    }
}

bool Mesh::DrawFlat(CBaseLayer* layer, const RenderMatrix& model, const RenderStates& states, const float* colour,
                    bool stencil) {
    Pass pass;
    if (!BeginPass(layer, model, pass)) return false;
    WriteMatrix(*m_matrixUniforms, pass.mvp);
    WriteColour(*m_colorUniforms, colour[0], colour[1], colour[2], colour[3]);
    pass.render->setRenderStatus(states);
    if (stencil) pass.render->setStencilReferenceValue(0);
    pass.render->setVertexBuffer(m_positionBuffer, 0);
    pass.render->setVertexUniformBuffer(m_matrixUniforms, 1);
    pass.render->setFragmentUniformBuffer(m_colorUniforms, 0);
    DrawTriangles(*pass.render);
    return true;
}

bool Mesh::DrawNormal(CMapStatus&, CBaseLayer* layer, const RenderMatrix& model) {
    const float colour[4] = {m_diffuse[0], m_diffuse[1], m_diffuse[2], 1.0f};
    return DrawFlat(layer, model, m_plainStates, colour, false);
}

bool Mesh::DrawShadow(CMapStatus&, CBaseLayer* layer, const RenderMatrix& model) {
    return DrawFlat(layer, model, m_shadowStates, kShadowColour, true);
}

bool Mesh::DrawLightModel(CMapStatus&, CBaseLayer* layer, const RenderMatrix& model) {
    Pass pass;
    if (!BeginPass(layer, model, pass)) return false;
    // The normals feed the light: a mesh without one per vertex is not drawn.
    if (m_normals.size() != m_positions.size()) return false;
    pass.render->setRenderStatus(m_lightStates);
    CarModel_Vert_Uniforms vert;
    std::memcpy(vert.u_MVMatrix, kIdentity, sizeof vert.u_MVMatrix);
    std::memcpy(vert.u_MVPMatrix, pass.mvp, sizeof vert.u_MVPMatrix);
    std::memcpy(vert.u_eye, kEye, sizeof vert.u_eye);
    m_lightVertexUniforms->updateUniforms(&vert);
    CarModel_Frag_Uniforms frag;
    std::memset(&frag, 0, sizeof frag);
    frag.u_color[0] = m_diffuse[0];
    frag.u_color[1] = m_diffuse[1];
    frag.u_color[2] = m_diffuse[2];
    frag.u_color[3] = m_alpha;
    frag.u_ka[0] = frag.u_ka[1] = frag.u_ka[2] = 0.9f;
    frag.u_lightcolor[0] = frag.u_lightcolor[1] = frag.u_lightcolor[2] = 1.0f;
    std::memcpy(frag.u_ks, m_specular, sizeof frag.u_ks);
    frag.u_lightpower = 0.2f;
    m_lightFragmentUniforms->updateUniforms(&frag);
    pass.render->setVertexBuffer(m_positionBuffer, 0);
    pass.render->setVertexBuffer(m_normalBuffer, 1);
    pass.render->setVertexUniformBuffer(m_lightVertexUniforms, 2);
    pass.render->setFragmentUniformBuffer(m_lightFragmentUniforms, 0);
    DrawTriangles(*pass.render);
    return true;
}

bool Mesh::DrawTexture(CMapStatus&, CBaseLayer* layer, const RenderMatrix& model) {
    if (!layer || !layer->GetRenderEngine() || m_textures[1].name.empty()) return false;
    // The texture coordinates address the image: one per vertex or no pass.
    if (m_texCoords.size() != m_positions.size()) return false;
    IVStyleInterface* styles = layer->GetStyle();
    auto* style = styles ? static_cast<tagMapDisStyle*>(styles->GetPointDrawParam(GetTextureStyleID(m_textures[0].name)))
                         : nullptr;
    if (!style) return false;
    const CVString key(m_textures[1].name.c_str());
    ImageTextrueRes* resource = layer->GetImageFromGroup(key);
    if (!resource) {
        resource = layer->AddTextrueToGroup(key, style, nullptr, static_cast<EMAPSCENE>(0));
        if (!resource) return false;
        // One reference per mesh; a copy that shares this one shares it.
        auto ref = std::make_shared<TextureRef>();
        ref->layer = layer;
        ref->key = key;
        m_textureRef = std::move(ref);
    }
    if (!resource->texture) {
        resource = layer->AttachTextrueToGroup(key, style, nullptr, static_cast<EMAPSCENE>(0));
        if (!resource || !resource->texture) {
            // The reference goes back when this mesh took it; one another
            // mesh holds stays with that mesh.
            if (m_textureRef && m_textureRef->layer == layer && m_textureRef->key == key) m_textureRef.reset();
            return false;
        }
    }
    Pass pass;
    if (!BeginPass(layer, model, pass)) return false;
    WriteMatrix(*m_matrixUniforms, pass.mvp);
    WriteColour(*m_colorUniforms, 1.0f, 1.0f, 1.0f, 1.0f);
    pass.render->setRenderStatus(m_textureStates);
    std::shared_ptr<RenderEngine> engine = layer->GetRenderEngine();
    std::shared_ptr<TextureSampler> sampler = engine ? engine->createSamplerWithDescriptor(SamplerDescriptor()) : nullptr;
    pass.render->setTextureAndSampler(resource->texture, sampler, 0);
    pass.render->setVertexBuffer(m_positionBuffer, 0);
    pass.render->setVertexBuffer(m_texCoordBuffer, 1);
    pass.render->setVertexUniformBuffer(m_matrixUniforms, 2);
    pass.render->setFragmentUniformBuffer(m_colorUniforms, 0);
    DrawTriangles(*pass.render);
    return true;
}

}  // namespace _tavmo_framework
