#include "vi/com/gdi/zgl/text/text_sdf.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "vi/vos/VMem.h"

namespace _tavmo_vi {
namespace vi_map {

namespace {

constexpr int kRootTableSize = 512;
constexpr float kDiagonalCost = 1.4142135f;

const float* RootTable() {
    static float table[kRootTableSize];
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < kRootTableSize; ++i) table[i] = std::sqrt(static_cast<float>(i));
    });
    return table;
}

struct Nearest {
    uint16_t x;
    uint16_t y;
};

}  // namespace

float SDFDistance(int dx, int dy) {
    if (dx == 0) return static_cast<float>(std::abs(dy));
    if (dy == 0) return static_cast<float>(std::abs(dx));
    const int n = dx * dx + dy * dy;
    if (n < kRootTableSize) return RootTable()[n];
    return std::sqrt(static_cast<float>(n));
}

bool SignedDistanceTransform(const unsigned char* mask, int w, int h, float* d) {
    if (mask == nullptr || d == nullptr || w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF) return false;
    const size_t count = static_cast<size_t>(w) * h;
    Nearest* n = static_cast<Nearest*>(CVMem::Allocate(count * sizeof(Nearest), __FILE__, __LINE__));
    if (n == nullptr) return false;
    const float diagonal = SDFDistance(w, h);
    for (size_t i = 0; i < count; ++i) {
        d[i] = diagonal;
        n[i] = {0, 0};
    }
    auto inside = [mask, w](int x, int y) { return mask[static_cast<size_t>(y) * w + x] >= 128; };
    for (int y = 1; y <= h - 2; ++y) {
        for (int x = 1; x <= w - 2; ++x) {
            const bool in = inside(x, y);
            if (in != inside(x - 1, y) || in != inside(x + 1, y) || in != inside(x, y - 1) || in != inside(x, y + 1)) {
                const size_t i = static_cast<size_t>(y) * w + x;
                d[i] = 0.0f;
                n[i] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
            }
        }
    }
    // Takes the neighbour's nearest edge pixel when that promises a shorter distance.
    auto test = [d, n, w](int x, int y, int nx, int ny, float cost) {
        const size_t i = static_cast<size_t>(y) * w + x;
        const size_t j = static_cast<size_t>(ny) * w + nx;
        if (d[i] > d[j] + cost) {
            n[i] = n[j];
            d[i] = SDFDistance(x - n[i].x, y - n[i].y);
        }
    };
    // Both passes cover the whole interior, so the last inner row and column
    // also learn of edges above and to their left.
    for (int y = 1; y <= h - 2; ++y) {
        for (int x = 1; x <= w - 2; ++x) {
            test(x, y, x - 1, y - 1, kDiagonalCost);
            test(x, y, x, y - 1, 1.0f);
            test(x, y, x + 1, y - 1, kDiagonalCost);
            test(x, y, x - 1, y, 1.0f);
        }
    }
    for (int y = h - 2; y >= 1; --y) {
        for (int x = w - 2; x >= 1; --x) {
            test(x, y, x + 1, y, 1.0f);
            test(x, y, x - 1, y + 1, kDiagonalCost);
            test(x, y, x, y + 1, 1.0f);
            test(x, y, x + 1, y + 1, kDiagonalCost);
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (mask[i] < 128) d[i] = -d[i];
    }
    CVMem::Deallocate(n);
    return true;
}

float* CreateResampledData(const float* values, int width, int height, int factor, int& outWidth, int& outHeight) {
    if (values == nullptr || width <= 0 || height <= 0 || factor <= 0) return nullptr;
    outWidth = static_cast<int>(std::ceil(static_cast<float>(width) / factor));
    outHeight = static_cast<int>(std::ceil(static_cast<float>(height) / factor));
    float* out = static_cast<float*>(
        CVMem::Allocate(static_cast<size_t>(outWidth) * outHeight * sizeof(float), __FILE__, __LINE__));
    if (out == nullptr) return nullptr;
    const float scale = 1.0f / static_cast<float>(factor * factor);
    for (int by = 0; by < outHeight; ++by) {
        for (int bx = 0; bx < outWidth; ++bx) {
            float sum = 0.0f;
            for (int i = 0; i < factor; ++i) {
                const int y = std::min(by * factor + i, height - 1);
                for (int j = 0; j < factor; ++j) {
                    const int x = std::min(bx * factor + j, width - 1);
                    sum += values[static_cast<size_t>(y) * width + x];
                }
            }
            out[static_cast<size_t>(by) * outWidth + bx] = sum * scale;
        }
    }
    return out;
}

unsigned char* DistanceFieldFromMask(const unsigned char* mask, int width, int height, float spread, CVSize& size) {
    if (mask == nullptr || width <= 0 || height <= 0) return nullptr;
    float* d = static_cast<float*>(
        CVMem::Allocate(static_cast<size_t>(width) * height * sizeof(float), __FILE__, __LINE__));
    if (d == nullptr) return nullptr;
    if (!SignedDistanceTransform(mask, width, height, d)) {
        CVMem::Deallocate(d);
        return nullptr;
    }
    int ow = 0, oh = 0;
    float* r = CreateResampledData(d, width, height, 2, ow, oh);
    CVMem::Deallocate(d);
    if (r == nullptr) return nullptr;
    const size_t count = static_cast<size_t>(ow) * oh;
    unsigned char* out = static_cast<unsigned char*>(CVMem::Allocate(count, __FILE__, __LINE__));
    if (out != nullptr) {
        for (size_t i = 0; i < count; ++i) {
            if (!(spread > 0.0f)) {
                out[i] = 0;
                continue;
            }
            const float v = std::max(-spread, std::min(spread, r[i]));
            out[i] = static_cast<unsigned char>(static_cast<int>((v / spread + 1.0f) * 0.5f * 255.0f));
        }
        size = CVSize(ow, oh);
    }
    CVMem::Deallocate(r);
    return out;
}

unsigned char* CreateTextSDFImage(const unsigned short* text, int length, tagFontStyle& style, CVSize& size,
                                  TextAlignedType /*align*/) {
    if (text == nullptr || length <= 0) return nullptr;
    const int doubled = 2 * style.fontSize;
    int w = 0, h = 0;
    unsigned char* mask = GenTextAlphaImage(text, length, doubled, style.fontWeight, style.haloWidth, w, h);
    if (mask == nullptr) return nullptr;
    if (w <= 0 || h <= 0) {
        ReleaseFontImage(mask);
        return nullptr;
    }
    static const unsigned short kBang[2] = {'!', 0};
    float bangWidth = 0.0f, bangHeight = 0.0f;
    TextSizeMetrics::MetricTextFontSize(kBang, 1, doubled, style.fontWeight, bangWidth, bangHeight);
    unsigned char* out = DistanceFieldFromMask(mask, w, h, 0.5f * bangWidth, size);
    ReleaseFontImage(mask);
    return out;
}

}  // namespace vi_map
}  // namespace _tavmo_vi
