#include "vi/com/render/render_uniforms.h"

namespace _tavmo_vi {

#define VI_UNIFORM_FIELD(Layout, type, member) \
    UniformField { type, static_cast<uint32_t>(offsetof(Layout, member)), #member }
#define VI_UNIFORM_COUNT(Layout) const uint32_t Layout::fieldCount = sizeof(Layout::fields) / sizeof(Layout::fields[0])

const UniformField MVPMatrix_Uniforms::fields[] = {
    VI_UNIFORM_FIELD(MVPMatrix_Uniforms, eUniformFloat4x4, u_MVPMatrix),
};
VI_UNIFORM_COUNT(MVPMatrix_Uniforms);

const UniformField SingleColor_Frag_Uniforms::fields[] = {
    VI_UNIFORM_FIELD(SingleColor_Frag_Uniforms, eUniformFloat4, u_color),
};
VI_UNIFORM_COUNT(SingleColor_Frag_Uniforms);

const UniformField One_Int_Uniforms::fields[] = {
    VI_UNIFORM_FIELD(One_Int_Uniforms, eUniformInt, u_value),
};
VI_UNIFORM_COUNT(One_Int_Uniforms);

const UniformField PositionColor_Frag_Uniforms::fields[] = {
    VI_UNIFORM_FIELD(PositionColor_Frag_Uniforms, eUniformBool, u_bUseColorAlpha),
    VI_UNIFORM_FIELD(PositionColor_Frag_Uniforms, eUniformFloat, u_fColorAlpha),
};
VI_UNIFORM_COUNT(PositionColor_Frag_Uniforms);

const UniformField Gradient_Vert_Uniforms::fields[] = {
    VI_UNIFORM_FIELD(Gradient_Vert_Uniforms, eUniformFloat2, u_stopPoint),
    VI_UNIFORM_FIELD(Gradient_Vert_Uniforms, eUniformFloat2, u_startPoint),
    VI_UNIFORM_FIELD(Gradient_Vert_Uniforms, eUniformFloat4, u_startColor),
    VI_UNIFORM_FIELD(Gradient_Vert_Uniforms, eUniformFloat4, u_stopColor),
    VI_UNIFORM_FIELD(Gradient_Vert_Uniforms, eUniformFloat4x4, u_MVPMatrix),
};
VI_UNIFORM_COUNT(Gradient_Vert_Uniforms);

const UniformField LightColor_Vert_Uniforms::fields[] = {
    VI_UNIFORM_FIELD(LightColor_Vert_Uniforms, eUniformFloat3, u_eye),
    VI_UNIFORM_FIELD(LightColor_Vert_Uniforms, eUniformFloat, u_ambient),
    VI_UNIFORM_FIELD(LightColor_Vert_Uniforms, eUniformFloat, u_diffuse),
    VI_UNIFORM_FIELD(LightColor_Vert_Uniforms, eUniformFloat4x4, u_MVPMatrix),
};
VI_UNIFORM_COUNT(LightColor_Vert_Uniforms);

const UniformField HousePureColor_Frag_Uniforms::fields[] = {
    VI_UNIFORM_FIELD(HousePureColor_Frag_Uniforms, eUniformFloat, u_fColorAlpha),
};
VI_UNIFORM_COUNT(HousePureColor_Frag_Uniforms);

const UniformField WaterWave_Vert_Uniforms::fields[] = {
    VI_UNIFORM_FIELD(WaterWave_Vert_Uniforms, eUniformFloat4x4, u_MVPMatrix),
    VI_UNIFORM_FIELD(WaterWave_Vert_Uniforms, eUniformFloat2, u_texReapFactor),
    VI_UNIFORM_FIELD(WaterWave_Vert_Uniforms, eUniformFloat, u_texTransFactor),
};
VI_UNIFORM_COUNT(WaterWave_Vert_Uniforms);

const UniformField WaterWave_Frag_Uniforms::fields[] = {
    VI_UNIFORM_FIELD(WaterWave_Frag_Uniforms, eUniformFloat4, u_WaterColour),
};
VI_UNIFORM_COUNT(WaterWave_Frag_Uniforms);

const UniformField PositionTexture2_Vert_Uniforms::fields[] = {
    VI_UNIFORM_FIELD(PositionTexture2_Vert_Uniforms, eUniformFloat4x4, u_MVPMatrix),
    VI_UNIFORM_FIELD(PositionTexture2_Vert_Uniforms, eUniformFloat2, u_TexTransform),
};
VI_UNIFORM_COUNT(PositionTexture2_Vert_Uniforms);

const UniformField PositionTexturePureColorAlphaTest_Frag_Uniforms::fields[] = {
    VI_UNIFORM_FIELD(PositionTexturePureColorAlphaTest_Frag_Uniforms, eUniformFloat, u_alphaRef),
    VI_UNIFORM_FIELD(PositionTexturePureColorAlphaTest_Frag_Uniforms, eUniformFloat4, u_color),
};
VI_UNIFORM_COUNT(PositionTexturePureColorAlphaTest_Frag_Uniforms);

const UniformField PostionTextureColorSegment_Frag_Uniforms::fields[] = {
    VI_UNIFORM_FIELD(PostionTextureColorSegment_Frag_Uniforms, eUniformFloat, u_accuLengthScale),
    VI_UNIFORM_FIELD(PostionTextureColorSegment_Frag_Uniforms, eUniformFloat4, u_color),
};
VI_UNIFORM_COUNT(PostionTextureColorSegment_Frag_Uniforms);

const UniformField VectorLine_Vert_Uniforms::fields[] = {
    VI_UNIFORM_FIELD(VectorLine_Vert_Uniforms, eUniformFloat, u_line_width),
    VI_UNIFORM_FIELD(VectorLine_Vert_Uniforms, eUniformFloat4x4, u_MVPMatrix),
};
VI_UNIFORM_COUNT(VectorLine_Vert_Uniforms);

const UniformField VectorLineTexture_Vert_Uniforms::fields[] = {
    VI_UNIFORM_FIELD(VectorLineTexture_Vert_Uniforms, eUniformInt, u_option),
    VI_UNIFORM_FIELD(VectorLineTexture_Vert_Uniforms, eUniformFloat, u_gl_to_pixel),
    VI_UNIFORM_FIELD(VectorLineTexture_Vert_Uniforms, eUniformFloat, u_tex_height),
    VI_UNIFORM_FIELD(VectorLineTexture_Vert_Uniforms, eUniformFloat, u_line_width),
    VI_UNIFORM_FIELD(VectorLineTexture_Vert_Uniforms, eUniformFloat4x4, u_MVPMatrix),
};
VI_UNIFORM_COUNT(VectorLineTexture_Vert_Uniforms);

const UniformField VectorLineTexture_Frag_Uniforms::fields[] = {
    VI_UNIFORM_FIELD(VectorLineTexture_Frag_Uniforms, eUniformInt, u_option),
    VI_UNIFORM_FIELD(VectorLineTexture_Frag_Uniforms, eUniformFloat, u_max_repeat_count),
    VI_UNIFORM_FIELD(VectorLineTexture_Frag_Uniforms, eUniformFloat4, u_color),
};
VI_UNIFORM_COUNT(VectorLineTexture_Frag_Uniforms);

const UniformField CarModel_Vert_Uniforms::fields[] = {
    VI_UNIFORM_FIELD(CarModel_Vert_Uniforms, eUniformFloat4x4, u_MVMatrix),
    VI_UNIFORM_FIELD(CarModel_Vert_Uniforms, eUniformFloat3, u_eye),
    VI_UNIFORM_FIELD(CarModel_Vert_Uniforms, eUniformFloat4x4, u_MVPMatrix),
};
VI_UNIFORM_COUNT(CarModel_Vert_Uniforms);

const UniformField CarModel_Frag_Uniforms::fields[] = {
    VI_UNIFORM_FIELD(CarModel_Frag_Uniforms, eUniformFloat3, u_ka),
    VI_UNIFORM_FIELD(CarModel_Frag_Uniforms, eUniformFloat4, u_color),
    VI_UNIFORM_FIELD(CarModel_Frag_Uniforms, eUniformFloat3, u_lightcolor),
    VI_UNIFORM_FIELD(CarModel_Frag_Uniforms, eUniformFloat, u_lightpower),
    VI_UNIFORM_FIELD(CarModel_Frag_Uniforms, eUniformFloat3, u_ks),
};
VI_UNIFORM_COUNT(CarModel_Frag_Uniforms);

// The offsets the shader stages were laid out for.
static_assert(offsetof(PositionColor_Frag_Uniforms, u_fColorAlpha) == 4, "layout");
static_assert(offsetof(Gradient_Vert_Uniforms, u_stopPoint) == 8, "layout");
static_assert(offsetof(Gradient_Vert_Uniforms, u_startColor) == 16, "layout");
static_assert(offsetof(Gradient_Vert_Uniforms, u_stopColor) == 32, "layout");
static_assert(offsetof(Gradient_Vert_Uniforms, u_MVPMatrix) == 48, "layout");
static_assert(offsetof(LightColor_Vert_Uniforms, u_diffuse) == 4, "layout");
static_assert(offsetof(LightColor_Vert_Uniforms, u_eye) == 16, "layout");
static_assert(offsetof(LightColor_Vert_Uniforms, u_MVPMatrix) == 32, "layout");
static_assert(offsetof(WaterWave_Vert_Uniforms, u_texReapFactor) == 64, "layout");
static_assert(offsetof(WaterWave_Vert_Uniforms, u_texTransFactor) == 72, "layout");
static_assert(offsetof(PositionTexture2_Vert_Uniforms, u_TexTransform) == 64, "layout");
static_assert(offsetof(PositionTexturePureColorAlphaTest_Frag_Uniforms, u_alphaRef) == 16, "layout");
static_assert(offsetof(PostionTextureColorSegment_Frag_Uniforms, u_color) == 16, "layout");
static_assert(offsetof(VectorLine_Vert_Uniforms, u_line_width) == 64, "layout");
static_assert(offsetof(VectorLineTexture_Vert_Uniforms, u_MVPMatrix) == 16, "layout");
static_assert(sizeof(VectorLineTexture_Vert_Uniforms) == 80, "fits the shared buffer of type 18");
static_assert(offsetof(VectorLineTexture_Frag_Uniforms, u_color) == 16, "layout");
static_assert(sizeof(VectorLineTexture_Frag_Uniforms) == 32, "fits the shared buffer of type 18");
static_assert(offsetof(CarModel_Vert_Uniforms, u_MVPMatrix) == 64, "layout");
static_assert(offsetof(CarModel_Vert_Uniforms, u_eye) == 128, "layout");
static_assert(offsetof(CarModel_Frag_Uniforms, u_ka) == 16, "layout");
static_assert(offsetof(CarModel_Frag_Uniforms, u_lightcolor) == 32, "layout");
static_assert(offsetof(CarModel_Frag_Uniforms, u_ks) == 48, "layout");
static_assert(offsetof(CarModel_Frag_Uniforms, u_lightpower) == 64, "layout");

}  // namespace _tavmo_vi
