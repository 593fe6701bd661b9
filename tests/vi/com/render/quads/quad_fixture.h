// Quad drawing on the GL test surface: solid textures, pixel-to-view
// matrices for queues that draw with the camera's projection, and counts of
// covered cells of a grid.
#pragma once

#include <memory>
#include <vector>

#include "vi/com/render/opengl_es/gl_fixture.h"

namespace quadtest {

using namespace _tavmo_vi;

class QuadTest : public gltest::GLTest {
protected:
    // A 4x4 texture of one RGBA colour (premultiplied bytes).
    std::shared_ptr<RenderTexture> Solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        TextureDescriptor descriptor;
        descriptor.width = 4;
        descriptor.height = 4;
        auto texture = engine->createTextureWithDescriptor(descriptor);
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {r, g, b, a});
        texture->setTextureData(pixels.data());
        return texture;
    }

    // Maps pixel points (x right, y up, origin bottom left) to the view plane
    // at twice the near distance, where the camera's projection puts them back
    // on those pixels.
    std::vector<float> PixelToView() const {
        const RenderCamera& camera = *engine->m_camera;
        const float k = 2.0f;
        std::vector<float> m(16, 0.0f);
        m[0] = k * (camera.getRight() - camera.getLeft()) / gltest::kSize;
        m[5] = k * (camera.getTop() - camera.getBottom()) / gltest::kSize;
        m[12] = k * camera.getLeft();
        m[13] = k * camera.getBottom();
        m[14] = -k * camera.getNear();
        m[15] = 1.0f;
        return m;
    }

    // Cells of size cell x cell whose centre pixel is not the clear colour.
    int CoveredCells(int cell) {
        const std::vector<uint8_t> frame = Frame();
        int covered = 0;
        for (int cy = 0; cy < gltest::kSize / cell; ++cy) {
            for (int cx = 0; cx < gltest::kSize / cell; ++cx) {
                const int x = cx * cell + cell / 2, y = cy * cell + cell / 2;
                const uint8_t* p = &frame[(static_cast<size_t>(y) * gltest::kSize + x) * 4];
                if (p[0] != 0 || p[1] != 0 || p[2] != 0) ++covered;
            }
        }
        return covered;
    }

    void Clear() { render->beginFrame(eClearAll, gltest::ClearColour(0, 0, 0, 255), 1.0f, 0); }
};

}  // namespace quadtest
