// Uniform layout records: plain records that draw code fills and hands to
// UniformBuffer::updateUniforms. Each describes itself with fieldCount and
// fields (type, byte offset, uniform name), in the order the values are sent.
// A float3 starts on a 16-byte boundary.
//
// Threads: any thread (constant tables).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vi/com/render/render_types.h"

namespace _tavmo_vi {

struct UniformField {
    Uniform_DataType type;
    uint32_t offset;
    const char* name;
};

// u_MVPMatrix: vertex stage of types 0 to 4, 7, 8, 12 to 16, 19, 21, 22.
struct MVPMatrix_Uniforms {
    float u_MVPMatrix[16];
    static const uint32_t fieldCount;
    static const UniformField fields[];
};

// u_color: fragment stage of types 0, 1, 4, 11, 17, 19, 21.
struct SingleColor_Frag_Uniforms {
    float u_color[4];
    static const uint32_t fieldCount;
    static const UniformField fields[];
};

// u_value: fragment stage of type 13.
struct One_Int_Uniforms {
    int32_t u_value;
    static const uint32_t fieldCount;
    static const UniformField fields[];
};

// Fragment stage of types 2 and 5: the alpha replacement.
struct PositionColor_Frag_Uniforms {
    bool u_bUseColorAlpha;
    float u_fColorAlpha;
    static const uint32_t fieldCount;
    static const UniformField fields[];
};

// Vertex stage of type 5.
struct Gradient_Vert_Uniforms {
    float u_startPoint[2];
    float u_stopPoint[2];
    float u_startColor[4];
    float u_stopColor[4];
    float u_MVPMatrix[16];
    static const uint32_t fieldCount;
    static const UniformField fields[];
};

// Vertex stage of types 6 and 11.
struct LightColor_Vert_Uniforms {
    float u_ambient;
    float u_diffuse;
    float pad0[2];
    float u_eye[3];
    float pad1;
    float u_MVPMatrix[16];
    static const uint32_t fieldCount;
    static const UniformField fields[];
};

// Fragment stage of types 7 and 8.
struct HousePureColor_Frag_Uniforms {
    float u_fColorAlpha;
    static const uint32_t fieldCount;
    static const UniformField fields[];
};

// Vertex stage of type 9.
struct WaterWave_Vert_Uniforms {
    float u_MVPMatrix[16];
    float u_texReapFactor[2];
    float u_texTransFactor;
    static const uint32_t fieldCount;
    static const UniformField fields[];
};

// Fragment stage of type 9.
struct WaterWave_Frag_Uniforms {
    float u_WaterColour[4];
    static const uint32_t fieldCount;
    static const UniformField fields[];
};

// Vertex stage of type 10.
struct PositionTexture2_Vert_Uniforms {
    float u_MVPMatrix[16];
    float u_TexTransform[2];
    static const uint32_t fieldCount;
    static const UniformField fields[];
};

// Fragment stage of type 14.
struct PositionTexturePureColorAlphaTest_Frag_Uniforms {
    float u_color[4];
    float u_alphaRef;
    static const uint32_t fieldCount;
    static const UniformField fields[];
};

// Fragment stage of type 16.
struct PostionTextureColorSegment_Frag_Uniforms {
    float u_accuLengthScale;
    float pad0[3];
    float u_color[4];
    static const uint32_t fieldCount;
    static const UniformField fields[];
};

// Vertex stage of type 17.
struct VectorLine_Vert_Uniforms {
    float u_MVPMatrix[16];
    float u_line_width;
    static const uint32_t fieldCount;
    static const UniformField fields[];
};

// Vertex stage of type 18.
struct VectorLineTexture_Vert_Uniforms {
    int32_t u_option;
    float u_gl_to_pixel;
    float u_tex_height;
    float u_line_width;
    float u_MVPMatrix[16];
    static const uint32_t fieldCount;
    static const UniformField fields[];
};

// Fragment stage of type 18.
struct VectorLineTexture_Frag_Uniforms {
    int32_t u_option;
    float u_max_repeat_count;
    float pad0[2];
    float u_color[4];
    static const uint32_t fieldCount;
    static const UniformField fields[];
};

// Vertex stage of type 20.
struct CarModel_Vert_Uniforms {
    float u_MVMatrix[16];
    float u_MVPMatrix[16];
    float u_eye[3];
    static const uint32_t fieldCount;
    static const UniformField fields[];
};

// Fragment stage of type 20.
struct CarModel_Frag_Uniforms {
    float u_color[4];
    float u_ka[3];
    float pad0;
    float u_lightcolor[3];
    float pad1;
    float u_ks[3];
    float pad2;
    float u_lightpower;
    static const uint32_t fieldCount;
    static const UniformField fields[];
};

}  // namespace _tavmo_vi
