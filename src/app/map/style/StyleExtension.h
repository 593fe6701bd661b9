// Extension and universal style tables, read from JSON files of a scene's
// resource pack: CVExtensionStyleData (map and day scenes: point, line and
// surface tables addressed by index, icons, labels, fonts, scene, model and
// pattern descriptions by id) and CVUniversalStyleData (the universal scene's
// icons, background icons and fonts by id). CVStyleSence fills and queries
// them; each holder owns every record in it.
//
// Threads: built by one thread, then read by any number while nobody changes it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "app/map/style/StyleInterface.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_vi {

// File names inside a pack.
extern const char* const _POINTSTYLE_PATH_;    // "point.sty"
extern const char* const _LINESTYLE_PATH_;     // "line.sty"
extern const char* const _SURFACESTYLE_PATH_;  // "surface.sty"
extern const char* const _TEXTSTYLE_PATH_;     // "text.sty"
extern const char* const _IMGRES_PATH_;        // "imgres.cfg"
extern const char* const _LABELDES_PATH_;      // "label.sty"
extern const char* const _FONTSTYLE_PATH_;     // "font.sty"
extern const char* const _SCENEDES_PATH_;      // "scenedes.sty"
extern const char* const _MODELDES_PATH_;      // "model.sty"
extern const char* const _PATTERNDES_PATH_;    // "pattern.sty"

struct tagPointStyle {
    int32_t nId;
    int32_t nSrcId;
    int16_t nWidth;
    int16_t nHeight;
};

struct tagLineStyle {
    int32_t nId;
    uint32_t clrLine;
    int32_t nWeight;
    int32_t nEndCap;
    float fOpacity;
    int32_t nStartArrow;
    int32_t nEndArrow;
    int32_t nDashStyle;
};

struct tagSurfaceStyle {
    int32_t nId = 0;
    int32_t nSrcId = 0;
    uint32_t clrFill = 0;
    int32_t nCover = 0;
    int32_t nReserved = 0;
    CVString strImg;
    float fOpacity = 0.0f;
};

struct tagTextStyle {
    int32_t nValues[7];
};

struct tagLabelDes {
    int32_t nId, nPointId, nArrowDir, nOx, nOy, nLeft, nTop, nRight, nBottom;
};

struct tagSceneDes {
    int32_t nId = 0;
    CVString strSceneName;
    CVArray<uint32_t> vecBlackList;
    CVArray<uint32_t> vecWhiteList;
};

// The obj and mtl bytes are read when the tables load; null when a pack
// lacks them (the record is then not handed out).
struct tagMapModelDes {
    int32_t nId = 0;
    CVString strObj;
    CVString strMtl;
    unsigned char* pObjData = nullptr;
    int32_t nObjLen = 0;
    unsigned char* pMtlData = nullptr;
    int32_t nMtlLen = 0;
};

class CVExtensionStyleData {
public:
    CVExtensionStyleData();
    ~CVExtensionStyleData();
    CVExtensionStyleData(const CVExtensionStyleData&) = delete;
    CVExtensionStyleData& operator=(const CVExtensionStyleData&) = delete;

    // The colour of red, green, blue and an opacity (0-1): the line and
    // surface tables' rule, alpha = opacity * 255 cut to an integer.
    static uint32_t MakeColour(int r, int g, int b, double opacity);

    CVArray<tagPointStyle> arrPoints;
    CVArray<tagLineStyle> arrLines;
    CVArray<tagSurfaceStyle> arrSurfaces;
    CVArray<tagTextStyle> arrTexts;
    CVMapPtrToPtr mapIcons;    // id -> tagMapDisIconStyle
    CVMapPtrToPtr mapLabels;   // id -> tagLabelDes
    CVMapPtrToPtr mapFonts;    // id -> tagMapDisFontStyle
    CVMapPtrToPtr mapScenes;   // id -> tagSceneDes
    CVMapPtrToPtr mapModels;   // id -> tagMapModelDes
    std::unordered_map<int32_t, std::string> mapPatterns;
};

class CVUniversalStyleData {
public:
    CVUniversalStyleData();
    virtual ~CVUniversalStyleData();
    CVUniversalStyleData(const CVUniversalStyleData&) = delete;
    CVUniversalStyleData& operator=(const CVUniversalStyleData&) = delete;

    CVArray<tagPointStyle> arrIds;
    CVMapPtrToPtr mapIcons;    // id -> tagMapDisIconStyle
    CVMapPtrToPtr mapBgIcons;  // id -> tagMapDisIconStyle
    CVMapPtrToPtr mapFonts;    // id -> tagMapDisFontStyle
};

// Key of an id in the maps above.
inline void* StyleIdKey(int32_t id) { return reinterpret_cast<void*>(static_cast<intptr_t>(id)); }

// A colour from hexadecimal text: "RRGGBB" (alpha 0xFF) or "RRGGBBAA"; 0 for
// any other length or a null text.
uint32_t ParseStyleColor(const char* text);

}  // namespace _tavmo_vi

using _tavmo_vi::CVExtensionStyleData;
using _tavmo_vi::CVUniversalStyleData;
