// Scene images. A map pack of 100 RGBA PNGs of 64 x 64:
// - CacheHit: LoadImage of the 100 names, all cached, beside a
//   std::unordered_map<std::u16string, std::shared_ptr<VImage>> lookup of the
//   same names (Peer). Target: at most 1.5x.
// - Miss: LoadImage of one PNG into a caller's image (no cache: read from
//   the pack and decode), beside libpng's simplified API decoding the same
//   bytes from memory (Peer). Target: at most 1.3x, one pixel allocation.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/map/style/StyleSence.h"
#include "host/Image.h"

using _tavmo_vi::VImage;

namespace {

constexpr int kImages = 100;
constexpr int kSide = 64;

std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

struct Fixture {
    std::string dir;
    std::vector<CVString> names;
    std::vector<std::u16string> keys;
    std::string png;  // the bytes of image 0
    std::unique_ptr<CVStyleSence> scene;

    Fixture() {
        char tmpl[] = "/tmp/vi_bench_images_XXXXXX";
        const char* made = mkdtemp(tmpl);
        dir = std::string(made ? made : "/tmp") + "/";
        std::string head = "{\"ua\":1,\"files\":[", area;
        for (int i = 0; i < kImages; ++i) {
            host::Image image;
            image.width = image.height = kSide;
            image.rgba.resize(kSide * kSide * 4);
            for (size_t p = 0; p < image.rgba.size(); ++p) image.rgba[p] = static_cast<uint8_t>((p * 7 + i * 13) & 0xFF);
            const std::string path = dir + "img.png";
            host::WritePng(path, image);
            std::ifstream in(path, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (i == 0) png = bytes;
            const std::string name = "icon" + std::to_string(i) + ".png";
            if (i) head += ",";
            head += "{\"n\":\"" + name + "\",\"p\":" + std::to_string(area.size()) + ",\"l\":" +
                    std::to_string(bytes.size()) + "}";
            area += bytes;
            names.emplace_back(name.c_str());
            keys.emplace_back(name.begin(), name.end());
        }
        head += "]}";
        std::ofstream(dir + "map.rs", std::ios::binary)
            << "RS" + Le32(1) + Le32(300) + Le32(static_cast<uint32_t>(head.size())) + std::string(32, '0') + head + area;
        std::remove((dir + "img.png").c_str());
        scene = std::make_unique<CVStyleSence>(MapStyleSence::Map);
        scene->InitResPack(2, nullptr, CVString(dir.c_str()));
    }
    ~Fixture() {
        scene.reset();
        std::remove((dir + "map.rs").c_str());
        std::remove(dir.c_str());
    }
};

Fixture& Data() {
    static Fixture f;
    return f;
}

void BM_StyleImageCacheHit_Ours(benchmark::State& state) {
    Fixture& f = Data();
    for (const CVString& name : f.names) {
        std::shared_ptr<VImage> image;
        if (f.scene->LoadImage(name, image) != 1) state.SkipWithError("image did not load");
    }
    for (auto _ : state) {
        for (const CVString& name : f.names) {
            std::shared_ptr<VImage> image;
            benchmark::DoNotOptimize(f.scene->LoadImage(name, image));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kImages);
}

void BM_StyleImageCacheHit_Peer(benchmark::State& state) {
    Fixture& f = Data();
    std::unordered_map<std::u16string, std::shared_ptr<VImage>> cache;
    for (const std::u16string& key : f.keys) cache.emplace(key, std::make_shared<VImage>());
    for (auto _ : state) {
        for (const std::u16string& key : f.keys) {
            auto it = cache.find(key);
            std::shared_ptr<VImage> image = it != cache.end() ? it->second : nullptr;
            benchmark::DoNotOptimize(image);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kImages);
}

void BM_StyleImageMiss_Ours(benchmark::State& state) {
    Fixture& f = Data();
    auto image = std::make_shared<VImage>();
    image->SetPremultipliedAlpha(false);
    for (auto _ : state) {
        image->SetPremultipliedAlpha(false);
        std::shared_ptr<VImage> target = image;
        if (f.scene->LoadImage(f.names[0], target) != 1) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_StyleImageMiss_Peer(benchmark::State& state) {
    Fixture& f = Data();
    for (auto _ : state) {
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, f.png.data(), f.png.size())) {
            state.SkipWithError("libpng failed");
            break;
        }
        image.format = PNG_FORMAT_RGBA;
        std::unique_ptr<unsigned char[]> pixels(new unsigned char[PNG_IMAGE_SIZE(image)]);
        png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.get());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_StyleImageCacheHit_Ours);
BENCHMARK(BM_StyleImageCacheHit_Peer);
BENCHMARK(BM_StyleImageMiss_Ours);
BENCHMARK(BM_StyleImageMiss_Peer);
