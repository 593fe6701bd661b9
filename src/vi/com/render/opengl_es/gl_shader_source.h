// The GLSL ES 1.00 sources of the 23 shader programs and their program-binary
// cache keys.
//
// Threads: any thread.
#pragma once

#include "vi/com/render/render_shader_type.h"

namespace _tavmo_vi {

// Kind 0: the fragment source, 1: the vertex source, 2: the cache key of a
// shader type. Any other kind or type yields "".
const char* GetShaderValue(int type, int kind);

// Test seam: GetShaderValue answers text for (type, kind) instead of the
// catalogue's; null restores the catalogue.
void SetShaderValueOverrideForTesting(int type, int kind, const char* text);

extern const char* const str_PositionPureColor_vert;
extern const char* const str_PositionPureColor_frag;
extern const char* const str_PositionPureColorShadow_vert;
extern const char* const str_PositionColor_vert;
extern const char* const str_PositionColor_frag;
extern const char* const str_PositionTexture_vert;
extern const char* const str_PositionTexture_frag;
extern const char* const str_PositionTexturePureColor_vert;
extern const char* const str_PositionTexturePureColor_frag;
extern const char* const str_Gradient_vert;
extern const char* const str_LightTextureColor_vert;
extern const char* const str_LightTextureColor_frag;
extern const char* const str_HouseTextureColor_vert;
extern const char* const str_HouseTextureColor_frag;
extern const char* const str_HousePureColor_vert;
extern const char* const str_HousePureColor_frag;
extern const char* const str_WaterWave_vert;
extern const char* const str_WaterWave_frag;
extern const char* const str_PositionTexture2_vert;
extern const char* const str_PositionTexture2_frag;
extern const char* const str_LightColor_vert;
extern const char* const str_LightColor_frag;
extern const char* const str_PositionTextureColor_vert;
extern const char* const str_PositionTextureColor_frag;
extern const char* str_PositionTextureColorPreMultiply_vert;  // the text of str_PositionTextureColor_vert
extern const char* const str_PositionTextureColorPreMultiply_frag;
extern const char* const str_PositionTexturePureColorAlphaTest_frag;
extern const char* const str_TextOutLine_vert;
extern const char* const str_TextOutLine_frag;
extern const char* const str_PositionTextureColorSegment_vert;
extern const char* const str_PositionTextureColorSegment_frag;
extern const char* const str_VectorLine_vert;
extern const char* const str_VectorLine_frag;
extern const char* const str_VectorLineTexture_vert;
extern const char* const str_VectorLineTexture_frag;
extern const char* const str_Shader_HillShade_frag;
extern const char* const str_CarModel_vert;
extern const char* const str_CarModel_frag;
extern const char* const str_CarModelShadow_vert;
extern const char* const str_CarModelShadow_frag;
extern const char* const str_ETC1ASPositionTextureColor_frag;
// GLSL 4.50 form of str_PositionTextureColor_frag; no shader type uses it.
extern const char* const str_PositionTextureColor_frag_gl40;

}  // namespace _tavmo_vi
