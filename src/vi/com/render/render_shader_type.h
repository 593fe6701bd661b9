// The shader programs a pipeline can draw with.
//
// Threads: any thread.
#pragma once

#include <cstdint>

namespace _tavmo_vi {

enum eKShaderType : int32_t {
    eKShaderPositionPureColor = 0,
    eKShaderPositionPureColorShadow = 1,
    eKShaderPositionColor = 2,
    eKShaderPositionTexture = 3,
    eKShaderPositionTexturePureColor = 4,
    eKShaderGradient = 5,
    eKShaderLightTextureColor = 6,
    eKShaderHouseTextureColor = 7,
    eKShaderHousePureColor = 8,
    eKShaderWaterWave = 9,
    eKShaderPositionTexture2 = 10,
    eKShaderLightColor = 11,
    eKShaderPositionTextureColor = 12,
    eKShaderPositionTextureColorPreMultiply = 13,
    eKShaderPositionTexturePureColorAlphaTest = 14,
    eKShaderTextOutLine = 15,
    eKShaderPositionTextureColorSegment = 16,
    eKShaderVectorLine = 17,
    eKShaderVectorLineTexture = 18,
    eKShaderHillShade = 19,
    eKShaderCarModel = 20,
    eKShaderCarModelShadow = 21,
    eKShaderETC1ASPositionTextureColor = 22,
};

// Number of programs in the catalogue.
constexpr int kShaderTypeCount = 23;

}  // namespace _tavmo_vi
