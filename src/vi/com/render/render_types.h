// Enumerations and descriptor records of the rendering interface. Every
// enumeration has a fixed underlying type: callers may pass values outside the
// named ones, and each back end maps those as documented per enumeration.
//
// Threads: one thread at a time per object (plain records).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vi/com/render/render_shader_type.h"

namespace _tavmo_vi {

class PiplineState;
class DepthStencilState;

// Only 0 builds an engine; the host passes 2 with a native window.
enum eRender_Engine_Type : int32_t {
    eRenderEngineOpenGLES = 0,
    eRenderEngineNativeWindow = 2,
};

// 1: uploaded into a GPU buffer object at first bind; anything else: drawn from memory.
enum StorageMode : int32_t {
    eStorageModeMemory = 0,
    eStorageModeGPU = 1,
};

enum TextureFormat : int32_t {
    eTextureFormatA8 = 0,
    eTextureFormatL8 = 1,
    eTextureFormatRGBA4444 = 2,
    eTextureFormatRGBA5551 = 3,
    eTextureFormatRGB565 = 4,
    eTextureFormatLA88 = 5,
    eTextureFormatRGBA8888 = 6,
};

// Bytes per pixel of a format; 0 for values outside the table.
int GetTextureFormatBytesPerPixel(TextureFormat format);

// Any other value draws points.
enum PrimitiveMode : int32_t {
    ePrimitivePoints = 0,
    ePrimitiveLines = 1,
    ePrimitiveLineStrip = 2,
    ePrimitiveTriangles = 3,
    ePrimitiveTriangleStrip = 4,
};

// 1: 32-bit indices; anything else: 16-bit.
enum IndexType : int32_t {
    eIndexUInt16 = 0,
    eIndexUInt32 = 1,
};

// 0, 5 and 6 clear nothing.
enum ClearBufferMode : int32_t {
    eClearNone = 0,
    eClearColor = 1,
    eClearDepth = 2,
    eClearColorDepth = 3,
    eClearStencil = 4,
    eClearAll = 7,
};

// Any other value culls both faces.
enum CullMode : int32_t {
    eCullNone = 0,
    eCullFront = 1,
    eCullBack = 2,
    eCullFrontAndBack = 3,
};

// Any value other than 1 and 2 clamps to edge.
enum SamplerWrapMode : int32_t {
    eWrapClampToEdge = 0,
    eWrapRepeat = 1,
    eWrapMirroredRepeat = 2,
};

// Other values: nearest.
enum SamplerMagFilter : int32_t {
    eMagFilterNearest = 0,
    eMagFilterLinear = 1,
};

// Other values: nearest.
enum SamplerMinFilter : int32_t {
    eMinFilterNearest = 0,
    eMinFilterLinear = 1,
    eMinFilterNearestMipmapNearest = 2,
    eMinFilterLinearMipmapNearest = 3,
    eMinFilterNearestMipmapLinear = 4,
    eMinFilterLinearMipmapLinear = 5,
};

// Values above 7 act as always; a depth comparison of always switches the depth test off.
enum CompareFunction : int32_t {
    eCompareNever = 0,
    eCompareLess = 1,
    eCompareEqual = 2,
    eCompareLessEqual = 3,
    eCompareGreater = 4,
    eCompareNotEqual = 5,
    eCompareGreaterEqual = 6,
    eCompareAlways = 7,
};

enum StencilOperation : int32_t {
    eStencilKeep = 0,
    eStencilZero = 1,
    eStencilReplace = 2,
    eStencilIncrementClamp = 3,
    eStencilDecrementClamp = 4,
    eStencilInvert = 5,
    eStencilIncrementWrap = 6,
    eStencilDecrementWrap = 7,
};

// Values above 14 act as one.
enum BlendFactor : int32_t {
    eBlendZero = 0,
    eBlendOne = 1,
    eBlendSourceColor = 2,
    eBlendOneMinusSourceColor = 3,
    eBlendSourceAlpha = 4,
    eBlendOneMinusSourceAlpha = 5,
    eBlendDestinationColor = 6,
    eBlendOneMinusDestinationColor = 7,
    eBlendDestinationAlpha = 8,
    eBlendOneMinusDestinationAlpha = 9,
    eBlendSourceAlphaSaturated = 10,
    eBlendConstantColor = 11,
    eBlendOneMinusConstantColor = 12,
    eBlendConstantAlpha = 13,
    eBlendOneMinusConstantAlpha = 14,
};

// Every other value adds.
enum BlendOperation : int32_t {
    eBlendOpAdd = 0,
    eBlendOpSubtract = 1,         // source - destination
    eBlendOpReverseSubtract = 2,  // destination - source
};

// Bit values; 15 writes every channel.
enum ColorWriteMask : int32_t {
    eColorWriteNone = 0,
    eColorWriteAlpha = 1,
    eColorWriteBlue = 2,
    eColorWriteGreen = 4,
    eColorWriteRed = 8,
    eColorWriteAll = 15,
};

// Vertex attribute formats. The gaps in the numbering are formats the OpenGL ES
// back end does not handle. Normalisation is the attribute's own flag.
enum VerxtrexFormat : int32_t {
    eVertexFormatInvalid = 0,
    eVertexFormatUChar2 = 1,
    eVertexFormatUChar3 = 2,
    eVertexFormatUChar4 = 3,
    eVertexFormatChar2 = 4,
    eVertexFormatChar3 = 5,
    eVertexFormatChar4 = 6,
    eVertexFormatUShort2 = 13,
    eVertexFormatUShort3 = 14,
    eVertexFormatUShort4 = 15,
    eVertexFormatShort2 = 16,
    eVertexFormatShort3 = 17,
    eVertexFormatShort4 = 18,
    eVertexFormatFloat = 28,
    eVertexFormatFloat2 = 29,
    eVertexFormatFloat3 = 30,
    eVertexFormatFloat4 = 31,
    eVertexFormatInt = 32,
    eVertexFormatInt2 = 33,
    eVertexFormatInt3 = 34,
    eVertexFormatInt4 = 35,
    eVertexFormatUInt = 36,
    eVertexFormatUInt2 = 37,
    eVertexFormatUInt3 = 38,
    eVertexFormatUInt4 = 39,
};

// Component type of a vertex format.
enum VertexComponentType : int32_t {
    eComponentNone = 0,
    eComponentUInt8,
    eComponentInt8,
    eComponentUInt16,
    eComponentInt16,
    eComponentFloat32,
    eComponentInt32,
    eComponentUInt32,
};

// Components (1 to 4) and component type of a format; false (0, none) for a value outside the table.
bool GetVertexFormatLayout(VerxtrexFormat format, int& components, VertexComponentType& type);

enum Uniform_DataType : int32_t {
    eUniformBool = 1,
    eUniformInt = 2,
    eUniformFloat = 3,
    eUniformFloat2 = 4,
    eUniformFloat3 = 5,
    eUniformFloat4 = 6,
    eUniformFloat3x3 = 7,
    eUniformFloat4x4 = 8,
};

// Byte size of a uniform value: 4, 4, 8, 12, 16, 36, 64 for 2 to 8; 1 for every other value
// (those are never sent to a shader).
unsigned GetUniformDataTypeSize(Uniform_DataType type);

struct TextureDescriptor {
    TextureFormat format = eTextureFormatRGBA8888;
    uint32_t reserved = 0;  // stored with the texture, interpreted by nothing
    bool mipmap = false;    // uploads generate mipmaps where the sizes allow
    uint32_t width = 0;
    uint32_t height = 0;
};

// A back end applies the filters and the s/t wrap modes; every field takes part
// in the identity of a sampler.
struct SamplerDescriptor {
    SamplerMagFilter magFilter = eMagFilterLinear;
    SamplerMinFilter minFilter = eMinFilterLinear;
    SamplerWrapMode wrapS = eWrapClampToEdge;
    SamplerWrapMode wrapT = eWrapClampToEdge;
    SamplerWrapMode wrapR = eWrapClampToEdge;
    bool compareEnabled = false;
    int32_t reserved = 0;
    CompareFunction compareFunction = eCompareLessEqual;
    bool flag0 = false;
    bool flag1 = false;  // the map controller copies RenderTexture::getSamplerFlag() here
};

struct VertextAttributesDescritptor {
    uint32_t index = 0;  // shader attribute location and binding index
    VerxtrexFormat format = eVertexFormatInvalid;
    uint32_t stride = 0;  // bytes; 0 for tightly packed
    bool normalized = false;
};

struct VertexDescriptor {
    std::vector<VertextAttributesDescritptor> attributes;
};

struct PiplineColorAttachmentDescriptor {
    bool blendingEnabled = false;
    BlendFactor sourceRGBBlendFactor = eBlendSourceAlpha;
    BlendFactor destinationRGBBlendFactor = eBlendOneMinusSourceAlpha;
    BlendOperation rgbBlendOperation = eBlendOpAdd;
    BlendFactor sourceAlphaBlendFactor = eBlendSourceAlpha;
    BlendFactor destinationAlphaBlendFactor = eBlendOneMinusSourceAlpha;
    BlendOperation alphaBlendOperation = eBlendOpAdd;
    ColorWriteMask writeMask = eColorWriteAll;
};

struct RenderPiplineDescriptor {
    eKShaderType shaderType = eKShaderPositionPureColor;
    VertexDescriptor vertexDescriptor;  // attributes not listed take the program's own description
    PiplineColorAttachmentDescriptor colorAttachment;
};

struct DepthStencilDescriptor {
    CompareFunction depthCompareFunction = eCompareAlways;  // always: no depth test
    bool depthWriteEnabled = true;
    bool stencilEnabled = false;
    CompareFunction stencilCompareFunction = eCompareAlways;
    StencilOperation stencilFailureOperation = eStencilKeep;
    StencilOperation depthFailureOperation = eStencilKeep;
    StencilOperation depthStencilPassOperation = eStencilKeep;
    uint32_t readMask = 0xff;
    uint32_t writeMask = 0xff;
};

// What Render::setRenderStatus takes for one draw.
struct RenderStates {
    std::shared_ptr<PiplineState> pipeline;           // null: the render state stays unchanged
    std::shared_ptr<DepthStencilState> depthStencil;  // null: the engine's default
    float polygonOffsetFactor = 0.0f;
    float polygonOffsetUnits = 0.0f;
    CullMode cullMode = eCullNone;
};

// A rectangle of a texture in pixels; y counts rows from the data's first row.
struct Render_Region {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    int32_t height = 0;
};

// Field-by-field identity, as the state caches compare descriptors.
bool operator==(const SamplerDescriptor& a, const SamplerDescriptor& b);
bool operator==(const DepthStencilDescriptor& a, const DepthStencilDescriptor& b);
bool operator==(const VertextAttributesDescritptor& a, const VertextAttributesDescritptor& b);
bool operator==(const PiplineColorAttachmentDescriptor& a, const PiplineColorAttachmentDescriptor& b);
// Same shader type and colour attachment, and the same attributes in any order.
bool operator==(const RenderPiplineDescriptor& a, const RenderPiplineDescriptor& b);
inline bool operator!=(const SamplerDescriptor& a, const SamplerDescriptor& b) { return !(a == b); }
inline bool operator!=(const DepthStencilDescriptor& a, const DepthStencilDescriptor& b) { return !(a == b); }
inline bool operator!=(const RenderPiplineDescriptor& a, const RenderPiplineDescriptor& b) { return !(a == b); }

}  // namespace _tavmo_vi
