#include "vi/com/render/render_types.h"

namespace _tavmo_vi {

int GetTextureFormatBytesPerPixel(TextureFormat format) {
    switch (format) {
        case eTextureFormatA8:
        case eTextureFormatL8:
            return 1;
        case eTextureFormatRGBA4444:
        case eTextureFormatRGBA5551:
        case eTextureFormatRGB565:
        case eTextureFormatLA88:
            return 2;
        case eTextureFormatRGBA8888:
            return 4;
    }
    return 0;
}

bool GetVertexFormatLayout(VerxtrexFormat format, int& components, VertexComponentType& type) {
    const int v = format;
    struct Run {
        int first, last, firstComponents;
        VertexComponentType type;
    };
    static const Run kRuns[] = {
        {1, 3, 2, eComponentUInt8},    {4, 6, 2, eComponentInt8},      {13, 15, 2, eComponentUInt16},
        {16, 18, 2, eComponentInt16},  {28, 31, 1, eComponentFloat32}, {32, 35, 1, eComponentInt32},
        {36, 39, 1, eComponentUInt32},
    };
    for (const Run& run : kRuns) {
        if (v >= run.first && v <= run.last) {
            components = run.firstComponents + (v - run.first);
            type = run.type;
            return true;
        }
    }
    components = 0;
    type = eComponentNone;
    return false;
}

unsigned GetUniformDataTypeSize(Uniform_DataType type) {
    switch (type) {
        case eUniformInt:
        case eUniformFloat:
            return 4;
        case eUniformFloat2:
            return 8;
        case eUniformFloat3:
            return 12;
        case eUniformFloat4:
            return 16;
        case eUniformFloat3x3:
            return 36;
        case eUniformFloat4x4:
            return 64;
        default:
            return 1;
    }
}

bool operator==(const SamplerDescriptor& a, const SamplerDescriptor& b) {
    return a.magFilter == b.magFilter && a.minFilter == b.minFilter && a.wrapS == b.wrapS && a.wrapT == b.wrapT &&
           a.wrapR == b.wrapR && a.compareEnabled == b.compareEnabled && a.reserved == b.reserved &&
           a.compareFunction == b.compareFunction && a.flag0 == b.flag0 && a.flag1 == b.flag1;
}

bool operator==(const DepthStencilDescriptor& a, const DepthStencilDescriptor& b) {
    return a.depthCompareFunction == b.depthCompareFunction && a.depthWriteEnabled == b.depthWriteEnabled &&
           a.stencilEnabled == b.stencilEnabled && a.stencilCompareFunction == b.stencilCompareFunction &&
           a.stencilFailureOperation == b.stencilFailureOperation &&
           a.depthFailureOperation == b.depthFailureOperation &&
           a.depthStencilPassOperation == b.depthStencilPassOperation && a.readMask == b.readMask &&
           a.writeMask == b.writeMask;
}

bool operator==(const VertextAttributesDescritptor& a, const VertextAttributesDescritptor& b) {
    return a.index == b.index && a.format == b.format && a.stride == b.stride && a.normalized == b.normalized;
}

bool operator==(const PiplineColorAttachmentDescriptor& a, const PiplineColorAttachmentDescriptor& b) {
    return a.blendingEnabled == b.blendingEnabled && a.sourceRGBBlendFactor == b.sourceRGBBlendFactor &&
           a.destinationRGBBlendFactor == b.destinationRGBBlendFactor && a.rgbBlendOperation == b.rgbBlendOperation &&
           a.sourceAlphaBlendFactor == b.sourceAlphaBlendFactor &&
           a.destinationAlphaBlendFactor == b.destinationAlphaBlendFactor &&
           a.alphaBlendOperation == b.alphaBlendOperation && a.writeMask == b.writeMask;
}

bool operator==(const RenderPiplineDescriptor& a, const RenderPiplineDescriptor& b) {
    if (a.shaderType != b.shaderType || !(a.colorAttachment == b.colorAttachment)) return false;
    const auto& la = a.vertexDescriptor.attributes;
    const auto& lb = b.vertexDescriptor.attributes;
    if (la.size() != lb.size()) return false;
    // Same attributes in any order: match each attribute of a with a distinct one of b.
    std::vector<bool> used(lb.size(), false);
    for (const auto& attr : la) {
        bool found = false;
        for (size_t j = 0; j < lb.size(); ++j) {
            if (!used[j] && attr == lb[j]) {
                used[j] = true;
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace _tavmo_vi
