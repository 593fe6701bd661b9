// A small animated GIF for tests, written by giflib's gifbuild.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "process_tmp.h"
#include "vi/com/image/gif_loader.h"

namespace vitest {

// The bytes of a 3-frame 8 x 8 GIF (red, green, blue), 100 ms per frame,
// written under the test temp folder as <name>.gif; empty when gifbuild fails.
static inline std::vector<unsigned char> ThreeFrameGifBytes(const std::string& name) {
    const std::string dir = vitest::ProcessTempDir();
    const std::string text = dir + "/" + name + ".gif.txt", gif = dir + "/" + name + ".gif";
    {
        std::ofstream out(text);
        out << "screen width 8\nscreen height 8\nscreen background 0\nscreen map\n"
               "rgb 0 0 0 is .\nrgb 255 0 0 is R\nrgb 0 255 0 is G\nrgb 0 0 255 is B\nend\n\n";
        for (char c : {'R', 'G', 'B'}) {
            out << "graphics control\ndisposal mode 1\ndelay 10\nend\n\n"
                   "image\nimage left 0\nimage top 0\nimage bits 8 by 8\n";
            for (int row = 0; row < 8; ++row) out << std::string(8, c) << "\n";
            out << "\n";
        }
    }
    const std::string command = "gifbuild '" + text + "' > '" + gif + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(gif, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A loader over those bytes; null when gifbuild fails.
static inline std::shared_ptr<_tavmo_vi::GIF_Loader> ThreeFrameGif(const std::string& name) {
    const std::vector<unsigned char> bytes = ThreeFrameGifBytes(name);
    if (bytes.empty()) return nullptr;
    _tavmo_vi::GIF_Loader* loader = _tavmo_vi::CreateGifLoader(bytes.data(), static_cast<unsigned>(bytes.size()));
    if (!loader) return nullptr;
    return std::shared_ptr<_tavmo_vi::GIF_Loader>(loader,
                                                  [](_tavmo_vi::GIF_Loader* l) { _tavmo_vi::DestroyGifLoader(l); });
}

}  // namespace vitest
