// Tile draw objects: isolation-wall ribbons beside a naive builder of one
// quad per segment, the per-frame billboard corner rewrite, and hill-shade
// decoding with RGB565 conversion beside libpng's decode alone.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "app/map/basemap/drawobj/BillBoardDrawObj.h"
#include "app/map/basemap/drawobj/IsolationLineDrawObj.h"
#include "app/map/basemap/drawobj/TextureLayerDrawObj.h"

namespace {

// 1,000 winding lines of 20 points in one tile.
const std::vector<std::vector<_VPointF3>>& Lines() {
    static const std::vector<std::vector<_VPointF3>> lines = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> turn(-1.2f, 1.2f), step(10.0f, 40.0f), start(0.0f, 1024.0f);
        std::vector<std::vector<_VPointF3>> out(1000);
        for (auto& line : out) {
            float x = start(rng), y = start(rng), a = turn(rng) * 3.0f;
            for (int i = 0; i < 20; ++i) {
                line.push_back(_VPointF3{x, y, 0.0f});
                a += turn(rng);
                const float d = step(rng);
                x += d * std::cos(a);
                y += d * std::sin(a);
            }
        }
        return out;
    }();
    return lines;
}

// Both builders run once before the timed loop, so that their lists have
// grown: the loop measures building into warm memory (the first growth is
// page faults, whose cost varies with the machine, not the builder).
void BM_IsolationRibbons_Ours(benchmark::State& state) {
    CIsolationLineDrawObj::Ribbon ribbon;
    CIsolationLineDrawObj::VertexList<_VPointF3> tops, sides;
    CIsolationLineDrawObj::VertexList<uint32_t> topIndices, sideIndices;
    CIsolationLineDrawObj::VertexList<_VPointF2> topTex, sideTex;
    auto build = [&] {
        tops.clear(), sides.clear(), topIndices.clear(), sideIndices.clear(), topTex.clear(), sideTex.clear();
        for (const auto& line : Lines()) {
            CIsolationLineDrawObj::GenerateRibbonPoints(line, 6, 4.0f, 8.0f, 8.0f, ribbon);
            CIsolationLineDrawObj::GenerateSidePoints(sides, sideIndices, ribbon.outline, sideTex, 30.0f, 16.0f,
                                                      16.0f);
            CIsolationLineDrawObj::GenerateTopPoints(tops, topIndices, ribbon.positions, ribbon.indices, 30.0f);
            topTex.insert(topTex.end(), ribbon.texCoords.begin(), ribbon.texCoords.end());
        }
    };
    build();
    for (auto _ : state) {
        build();
        benchmark::DoNotOptimize(tops.data());
        benchmark::DoNotOptimize(sides.data());
    }
}

// One quad of width 2g per segment, no joins, caps, tops or walls.
void BM_IsolationRibbons_Peer(benchmark::State& state) {
    std::vector<_VPointF3> positions;
    std::vector<uint32_t> indices;
    const float g = 4.0f;
    auto build = [&] {
        positions.clear();
        indices.clear();
        for (const auto& line : Lines()) {
            for (size_t i = 0; i + 1 < line.size(); ++i) {
                const _VPointF3& a = line[i];
                const _VPointF3& b = line[i + 1];
                const float t = std::atan2(b.y - a.y, b.x - a.x);
                const float nx = -std::sin(t) * g, ny = std::cos(t) * g;
                const uint32_t k = static_cast<uint32_t>(positions.size());
                positions.insert(positions.end(), {{a.x + nx, a.y + ny, a.z}, {a.x - nx, a.y - ny, a.z},
                                                   {b.x - nx, b.y - ny, b.z}, {b.x + nx, b.y + ny, b.z}});
                indices.insert(indices.end(), {k, k + 1, k + 2, k, k + 2, k + 3});
            }
        }
    };
    build();
    for (auto _ : state) {
        build();
        benchmark::DoNotOptimize(positions.data());
    }
}

// The corners of 1,000 billboards for one camera, written in place.
void BM_BillboardCorners(benchmark::State& state) {
    std::vector<BillboardItem> items;
    for (int i = 0; i < 1000; ++i)
        items.push_back(BillboardItem{static_cast<float>(i % 32) * 30.0f, static_cast<float>(i / 32) * 30.0f, 0.0f,
                                      24.0f, 32.0f});
    std::vector<float> pos(items.size() * 12), tex(items.size() * 8);
    const float right[3] = {0.96f, 0.28f, 0.0f}, up[3] = {-0.2f, 0.69f, 0.69f};
    for (auto _ : state) {
        CBillBoardDrawObj::WriteCorners(items.data(), items.size(), right, up, 4.0f, 0.75f, 1.0f, pos.data(),
                                        tex.data());
        benchmark::DoNotOptimize(pos.data());
        benchmark::ClobberMemory();
    }
}

// A 256 x 256 RGB hill-shade PNG: smooth shading with a sunlit (red) part.
const std::vector<uint8_t>& HillShadePng() {
    static const std::vector<uint8_t> png = [] {
        std::vector<uint8_t> rgb(256 * 256 * 3);
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                const float s = 0.5f + 0.5f * std::sin(x * 0.05f) * std::cos(y * 0.07f);
                uint8_t* p = &rgb[(y * 256 + x) * 3];
                p[0] = s > 0.8f ? 255 : static_cast<uint8_t>(s * 200);
                p[1] = p[2] = static_cast<uint8_t>(s * 200);
            }
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = image.height = 256;
        image.format = PNG_FORMAT_RGB;
        png_alloc_size_t size = 0;
        png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
        std::vector<uint8_t> out(size);
        if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr)) out.clear();
        out.resize(size);
        return out;
    }();
    return png;
}

void BM_HillShadeDecode_Ours(benchmark::State& state) {
    const std::vector<uint8_t>& png = HillShadePng();
    for (auto _ : state) {
        auto image = CTextureLayerDrawObj::DecodeRaster(png.data(), png.size());
        if (!image) state.SkipWithError("no image");
        benchmark::DoNotOptimize(image.get());
    }
}

// libpng's decode alone, into RGB bytes.
void BM_HillShadeDecode_Peer(benchmark::State& state) {
    const std::vector<uint8_t>& png = HillShadePng();
    std::vector<uint8_t> rgb(256 * 256 * 3);
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) state.SkipWithError("no header");
        image.format = PNG_FORMAT_RGB;
        if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) state.SkipWithError("no image");
        benchmark::DoNotOptimize(rgb.data());
    }
}

}  // namespace

BENCHMARK(BM_IsolationRibbons_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IsolationRibbons_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BillboardCorners)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HillShadeDecode_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HillShadeDecode_Peer)->Unit(benchmark::kMicrosecond);
