// The style component's interface and the display style records the layers
// read. Operations without a default body must be given by the component.
// Threads: a style engine answers its operations on any thread; a style
// record is read by one thread at a time.
//
// Lifetime: a record pointer GetResParam answers serves the frame that asked
// for it. New style files retire the scene that holds it, and a retired scene
// is destroyed a few seconds later: draw objects copy what they keep longer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/VMapTypes.h"
#include "vi/com/image/gif_loader.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_vi {
class VImage;
}

enum EMAPDISSTYLE : int {
    MAPDIS_ICON = 0,
    MAPDIS_LINE = 1,
    MAPDIS_SURFACE = 2,
    MAPDIS_SURFACE3D = 3,
    MAPDIS_FONT = 4,
    MAPDIS_ARROW = 5,
    MAPDIS_GIF = 6,
};

// Common head of every display style record.
struct tagMapDisStyle {
    int32_t nId = 0;
    uint8_t nKind = 0;
    uint8_t nReserved1 = 0;
    uint8_t nReserved2 = 0;
    uint8_t nTheme = 0;
    uint8_t nSence = 0;
};

// Kinds 0 (icon) and 5 (arrow).
struct tagMapDisIconStyle : tagMapDisStyle {
    CVString strImage;
    int32_t nArrowValue = 0;
    uint8_t bNinePatch = 0;
    uint8_t nNine1 = 0, nNine2 = 0, nNine3 = 0, nNine4 = 0;
    float fScale = 0.0f;
    float fRatio = 0.0f;
    int32_t nValue7 = 0;
    int32_t nReserved = 0;
    int32_t nValue10 = 0;
    // Non-zero: the image's alpha is premultiplied (1 for every style-file icon).
    int32_t nOne = 0;
    int32_t nValue11 = 0;

    // Texture key of the icon: "<image>_<kind>_<nine-grid>_<theme>_<scene>",
    // then suffix when not null. Equal keys share one texture.
    CVString GetKey(const unsigned short* suffix) const {
        char tail[128] = {0};
        std::snprintf(tail, sizeof(tail), "_%u_%d_%d_%d", static_cast<unsigned>(nKind), static_cast<int>(bNinePatch),
                      static_cast<int>(nTheme), static_cast<int>(nSence));
        CVString key = strImage;
        key += CVString(tail);
        if (suffix) key += suffix;
        return key;
    }
};

// Kind 1.
struct tagMapDisLineStyle : tagMapDisStyle {
    uint8_t nFlagsA = 0;
    uint8_t nWidth = 0;
    uint8_t nValue4 = 0;
    uint8_t nValue20 = 0;
    uint8_t nFlagsB = 0;
    uint32_t clrLine = 0;
    uint32_t nValue2 = 0;
    uint32_t nValue21 = 0;
    CVString strImage;
    CVString strImage2;
};

// Kind 2.
struct tagMapDisSurfaceStyle : tagMapDisStyle {
    uint8_t nValue4 = 0;
    uint8_t nImageType = 0;
    uint32_t nValue2 = 0;
    uint32_t nValue3 = 0;
    CVString strImage;
    CVString strTexture;
    int16_t nWaterValue = -1;
    CVString strWaterImage;
    int32_t nHaloValue = 0;
    int32_t nValue10 = 0;
    float fRatio = 0.0f;
};

// Kind 3.
struct tagMapDisSurface3DStyle : tagMapDisStyle {
    uint8_t nValue4 = 0;
    uint8_t nValue5 = 0;
    int16_t nValue2 = 0;
    float fRatio = 0.0f;
    int32_t nValue6 = 0;
    int32_t nValue7 = 0;
    int32_t nValue8 = 0;
    CVString strImage;
    CVString strImage2;
};

// Kind 4.
struct tagMapDisFontStyle : tagMapDisStyle {
    // Cache key of a text drawn in this style: the style's identity and the
    // text as GetKey(text) below, then "_<layout>" for the layout values 1
    // and 3.
    CVString GetKey(const CVString& text, int layout) const {
        CVString key = GetKey(static_cast<const unsigned short*>(nullptr));
        key += text;
        if (layout == 1 || layout == 3) {
            char tail[16] = {0};
            std::snprintf(tail, sizeof(tail), "_%d", layout);
            key += CVString(tail);
        }
        return key;
    }

    uint8_t nSize = 0;
    uint8_t nWeight = 0;
    uint8_t nStyle = 0;
    uint8_t nHaloWidth = 0;
    unsigned long clrText = 0;
    unsigned long clrHalo = 0;
    unsigned long clrBackground = 0;
    int32_t nValue9 = 0;
    int32_t nReserved1 = 0;
    int32_t nReserved2 = 0;

    // The style's identity ("kind_text_halo_background_size_weight_halowidth",
    // colours as unsigned numbers), followed by text when it is not null: the
    // texture key of that text drawn in this style.
    CVString GetKey(const unsigned short* text) const {
        CVString key;
        key.Format("%u_%u_%u_%u_%d_%d_%d", static_cast<unsigned int>(nKind), static_cast<unsigned int>(clrText),
                   static_cast<unsigned int>(clrHalo), static_cast<unsigned int>(clrBackground),
                   static_cast<int>(nSize), static_cast<int>(nWeight), static_cast<int>(nHaloWidth));
        if (text) key += text;
        return key;
    }
};

// Kind 6.
struct tagMapDisGifStyle : tagMapDisStyle {
    CVString strImage;
    float fScale = 0.0f;
    float fRatio = 1.0f;

    // Texture key of the animation: "<image>map_pic_gif_<kind>_<theme>_<scene>".
    CVString GetKey() const {
        char tail[128] = {0};
        std::snprintf(tail, sizeof(tail), "map_pic_gif_%u_%d_%d", static_cast<unsigned>(nKind),
                      static_cast<int>(nTheme), static_cast<int>(nSence));
        CVString key = strImage;
        key += CVString(tail);
        return key;
    }
};

// A label description (GetLabelDesParam): the background point style, the
// arrow's side, and the offsets and margins in design units.
struct tagMapLabelDes {
    int32_t nId = 0;
    int32_t nPointId = 0;
    int32_t nArrowDir = 0;
    int32_t nOx = 0;
    int32_t nOy = 0;
    int32_t nLeft = 0;
    int32_t nTop = 0;
    int32_t nRight = 0;
    int32_t nBottom = 0;
};

class IVStyleInterface : public IVInterface {
public:
    VHRESULT QueryInterface(const CVString&, void**) override { return V_E_NOINTERFACE; }
    int Release() override { return 0; }
    int AddRef() override { return 0; }
    virtual int SetTheme(int) { return 0; }
    virtual void SetMapSence(EMAPSCENE) {}
    virtual void InitResParam(const CVString&, const CVString&, int, unsigned int, float) {}
    virtual int InitCustomStyle(const CVString&, const CVString&, int&) { return 0; }
    virtual void SetCustomStyleEnable(int) {}
    virtual int GetCustomStyleEnable() const { return 0; }
    virtual bool UpdateMapStyle(int) { return true; }
    virtual void* GetResParam(unsigned int, unsigned int, EMAPDISSTYLE, EMAPSCENE) { return nullptr; }
    virtual _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) = 0;
    virtual int GetHemDataDefaultImage(unsigned char*&, int&) { return 0; }
    virtual int GetDomDataDefaultImage(unsigned char*&, int&) { return 0; }
    virtual void GetTextureSize(unsigned int, unsigned int, unsigned int*, unsigned int*) {}
    virtual int LoadXml(const CVString&, unsigned char**, EMAPSCENE) = 0;
    virtual bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) = 0;
    virtual int LoadImage(const CVString&, std::shared_ptr<_tavmo_vi::VImage>&, EMAPSCENE) = 0;
    virtual int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) = 0;
    virtual std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) = 0;
    virtual void ReleaseUnusedGIF(EMAPSCENE) = 0;
    virtual bool LoadData(const CVString&, std::vector<unsigned char>&) = 0;
    virtual void* GetPointDrawParam(int) { return nullptr; }
    virtual void* GetUniversalPointDrawParam(int, int) { return nullptr; }
    virtual void* GetLabelDesParam(int) { return nullptr; }
    virtual void* GetLineDrawParam(int) { return nullptr; }
    virtual void* GetSurfaceDrawParam(int) { return nullptr; }
    virtual void* GetTextDrawParam(int) { return nullptr; }
    virtual void* GetFontDrawParam(int) { return nullptr; }
    virtual void* GetSceneDesParam(int) { return nullptr; }
    virtual void* GetModelDesParam(int) { return nullptr; }
    virtual std::string GetPatternDesParam(int) { return std::string(); }
    virtual void* GetUniversalFontDrawParam(int) { return nullptr; }
    virtual int CheckStyleInit() { return 0; }
    virtual void PreLoadStyle() {}
    virtual int GetMapSceneAttr() { return 0; }
    virtual int GetMissionFiles(CVArray<CVString>&, int) { return 0; }
    virtual int IsStyleInited() { return 0; }

protected:
    IVStyleInterface() = default;
};
