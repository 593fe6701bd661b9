// A label style engine whose point images are made in memory: every named
// point style's image is 8 x 8 grey. For harnesses and benchmarks that need
// no files.
#pragma once

#include <memory>
#include <string>

#include "support/navilabel/label_style.h"
#include "vi/com/image/vimage.h"

namespace navilabel {

class MemoryStyle : public LabelStyle {
public:
    MemoryStyle() : LabelStyle("") {}
    int LoadImage(const CVString&, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE) override {
        std::string pixels(8 * 8 * 4, '\x7f');
        image = std::make_shared<_tavmo_vi::VImage>(_tavmo_vi::ImagePixelFormat::RGBA32, 8, 8, pixels.data());
        return 1;
    }
};

}  // namespace navilabel
