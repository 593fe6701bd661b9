// Stand-ins shared by the POI layout suites: a white image, a style engine
// whose images are white squares, and a POI layer that lists its texture
// group's held references.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/style/StyleInterface.h"
#include "support/vitest/text.h"

namespace poitest {

inline std::shared_ptr<_tavmo_vi::VImage> Solid(int w, int h) {
    auto image = std::make_shared<_tavmo_vi::VImage>();
    image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, w, h);
    image->AllocPixels();
    std::memset(image->GetPixels(), 0xFF, static_cast<size_t>(w) * h * 4);
    return image;
}

// Every image a 40 x 40 white square; no templates, GIFs or data.
class StubStyle : public IVStyleInterface {
public:
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override { return {}; }
    int LoadXml(const CVString&, unsigned char**, EMAPSCENE) override { return 0; }
    bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) override { return false; }
    int LoadImage(const CVString&, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE) override {
        image = Solid(40, 40);
        return 1;
    }
    int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) override { return 0; }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) override { return nullptr; }
    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }
};

// Style 10 of the fixture tiles: a 40 x 40 icon "poi" scaled 1.5 with a
// 12-px font.
inline void IconTen(tagMapDisIconStyle& icon, tagMapDisFontStyle& font) {
    icon.nId = 10;
    icon.strImage = CVString("poi");
    icon.fScale = 1.5f;
    icon.nValue7 = 6;
    font.nKind = MAPDIS_FONT;
    font.nSize = 12;
    font.nValue9 = 3;
}

// A POI layer that can list its texture group.
class GroupLayer : public IVBasemappoilayerInterface {
public:
    // Keys whose count is not 0, as "key=count".
    std::vector<std::string> Held() {
        std::vector<std::string> held;
        POSITION pos = m_imageGroup.GetStartPosition();
        while (pos != nullptr) {
            CVString key;
            void* value = nullptr;
            m_imageGroup.GetNextAssoc(pos, key, value);
            auto* res = static_cast<ImageTextrueRes*>(value);
            if (res != nullptr && res->refCount != 0)
                held.push_back(vitest::Utf8(key) + "=" + std::to_string(res->refCount));
        }
        return held;
    }
};

}  // namespace poitest
