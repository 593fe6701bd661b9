// A style engine of ours for the POI benchmarks: style 10 is a 24 x 24 white
// icon with a 12-point font; style 20 answers a font only (road names) when
// asked to.
//
// Threads: one thread at a time.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "app/map/style/StyleInterface.h"

namespace benchsupport {

class IconStyle : public IVStyleInterface {
public:
    explicit IconStyle(bool roadNames = true) : m_roadNames(roadNames) {
        icon.strImage = CVString("poi");
        font.nKind = MAPDIS_FONT;
        font.nSize = 12;
    }
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override { return {}; }
    int LoadXml(const CVString&, unsigned char**, EMAPSCENE) override { return 0; }
    bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) override { return false; }
    int LoadImage(const CVString&, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE) override {
        image = std::make_shared<_tavmo_vi::VImage>();
        image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, 24, 24);
        image->AllocPixels();
        std::memset(image->GetPixels(), 0xFF, 24 * 24 * 4);
        return 1;
    }
    int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) override { return 0; }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) override { return nullptr; }
    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }
    void* GetResParam(unsigned int id, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        if (id == 20) return m_roadNames && kind == MAPDIS_FONT ? &font : nullptr;
        if (id != 10) return nullptr;
        if (kind == MAPDIS_ICON) return &icon;
        if (kind == MAPDIS_FONT) return &font;
        return nullptr;
    }
    tagMapDisIconStyle icon;
    tagMapDisFontStyle font;

private:
    bool m_roadNames;
};

}  // namespace benchsupport
