// The 3D model library beside its peers on the same input in one run: a
// Wavefront model of 10,000 triangles loaded by ours and by Assimp's OBJ
// importer from memory (no post-processing); a binary model loaded by ours
// and read by one fread of its file; a model-cache hit beside a std::map
// lookup under a std::mutex (counter allocs: allocations per hit).
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unistd.h>

#include "app/map/basemap/common/Model/CustomModel.h"
#include "app/map/basemap/common/Model/ModelManager.h"
#include "app/map/basemap/common/Model/ObjModel.h"

using namespace _tavmo_framework;

namespace {
std::atomic<long long> g_allocations{0};
// Called through pointers so the replacement pair stays opaque to the compiler.
void* (*volatile g_malloc)(std::size_t) = std::malloc;
void (*volatile g_free)(void*) = std::free;
}  // namespace

// Counts every heap allocation of the program.
void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = g_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { g_free(p); }
void operator delete[](void* p) noexcept { g_free(p); }
void operator delete(void* p, std::size_t) noexcept { g_free(p); }
void operator delete[](void* p, std::size_t) noexcept { g_free(p); }

namespace {

// A 50 x 100 grid of quads, each two triangles: 10,000 triangles.
const std::string& ObjText() {
    static const std::string text = [] {
        constexpr int kW = 50, kH = 100;
        std::string s = "mtllib car.mtl\n";
        char line[128];
        for (int y = 0; y <= kH; ++y)
            for (int x = 0; x <= kW; ++x) {
                std::snprintf(line, sizeof line, "v %.4f %.4f %.4f\nvt %.4f %.4f\nvn 0.0000 1.0000 0.0000\n",
                              x * 0.125, 0.01 * ((x * 7 + y * 3) % 11), y * -0.125, x / double(kW), y / double(kH));
                s += line;
            }
        s += "o body\nusemtl body\n";
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int a = y * (kW + 1) + x + 1, b = a + 1, c = a + kW + 2, d = a + kW + 1;
                std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d\nf %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a,
                              a, b, b, b, c, c, c, a, a, a, c, c, c, d, d, d);
                s += line;
            }
        return s;
    }();
    return text;
}

void BM_ModelObjLoad_Ours(benchmark::State& state) {
    const std::string& text = ObjText();
    for (auto _ : state) {
        ObjModel model;
        if (!model.LoadText(text.data(), text.size(), nullptr, "bench")) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(model.Meshes().data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
}
BENCHMARK(BM_ModelObjLoad_Ours)->Unit(benchmark::kMillisecond);

void BM_ModelObjLoad_Peer(benchmark::State& state) {
    const std::string& text = ObjText();
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFileFromMemory(text.data(), text.size(), 0, "obj");
        if (!scene || scene->mNumMeshes != 1) state.SkipWithError("assimp failed");
        benchmark::DoNotOptimize(scene);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
}
BENCHMARK(BM_ModelObjLoad_Peer)->Unit(benchmark::kMillisecond);

// A binary model of one mesh of 30,000 vertices (10,000 triangles) and
// 30,000 indices, with a node and a short animation.
struct BinaryFile {
    std::string dir;
    std::string path;
    size_t size = 0;
    BinaryFile() {
        char tmpl[] = "/tmp/bench_model_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        path = dir + "/car.bin";
        std::string b(64, 'H');
        auto put = [&b](const void* p, size_t n) { b.append(static_cast<const char*>(p), n); };
        auto i32 = [&put](int32_t v) { put(&v, 4); };
        auto name = [&put](const char* s) {
            char field[50] = {0};
            std::strncpy(field, s, 49);
            put(field, 50);
        };
        i32(1);
        name("root");
        name("car");
        const float block[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        put(block, sizeof block);
        i32(1);
        name("body");
        constexpr int kVertices = 30000;
        i32(kVertices);
        for (int i = 0; i < kVertices; ++i) {
            const float v[8] = {float(i % 100), float(i / 100), float(i % 7), 0, 0, 1, float(i % 2), float(i % 3)};
            put(v, sizeof v);
            i32(0);
        }
        i32(kVertices);
        for (int i = 0; i < kVertices; ++i) i32(i % 65536);
        i32(0);
        i32(0);
        const uint32_t one = 1;
        put(&one, 4);
        name("idle");
        const double values[2] = {1.0, 24.0};
        put(values, sizeof values);
        const uint32_t none = 0;
        put(&none, 4);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
        size = b.size();
    }
    ~BinaryFile() {
        if (dir.empty()) return;
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }
};

const BinaryFile& Binary() {
    static const BinaryFile file;
    return file;
}

void BM_ModelBinaryLoad_Ours(benchmark::State& state) {
    const BinaryFile& file = Binary();
    for (auto _ : state) {
        CustomModel model;
        if (!model.Load(file.dir, "car.bin")) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(model.Meshes().data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(file.size));
}
BENCHMARK(BM_ModelBinaryLoad_Ours)->Unit(benchmark::kMicrosecond);

// What any load of the file costs at least: its size, a buffer for it and
// one fread.
void BM_ModelBinaryLoad_Peer(benchmark::State& state) {
    const BinaryFile& file = Binary();
    for (auto _ : state) {
        FILE* f = std::fopen(file.path.c_str(), "rb");
        if (!f) {
            state.SkipWithError("fopen failed");
            break;
        }
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        std::unique_ptr<char[]> bytes(new char[static_cast<size_t>(size)]);
        if (std::fread(bytes.get(), 1, static_cast<size_t>(size), f) != static_cast<size_t>(size))
            state.SkipWithError("fread failed");
        std::fclose(f);
        benchmark::DoNotOptimize(bytes.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(file.size));
}
BENCHMARK(BM_ModelBinaryLoad_Peer)->Unit(benchmark::kMicrosecond);

// Eight cached descriptions of a small loaded model; the car's is looked up.
ModelData Description(int i) {
    const BinaryFile& file = Binary();
    static const bool written = [&file] {
        FILE* f = std::fopen((file.dir + "/m.obj").c_str(), "wb");
        if (!f) return false;
        std::fputs("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nusemtl a\nf 1/1/1 2/1/1 3/1/1\n", f);
        std::fclose(f);
        return true;
    }();
    (void)written;
    return ModelData{file.dir, "m.obj", "m" + std::to_string(i) + ".mtl", 1};
}

void BM_ModelCacheHit_Ours(benchmark::State& state) {
    ModelManager cache;
    CMapStatus status;
    for (int i = 0; i < 8; ++i)
        if (cache.GetModel(status, nullptr, Description(i))->Meshes().empty()) state.SkipWithError("no model");
    const ModelData car = Description(5);
    const long long before = g_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(cache.GetModel(status, nullptr, car));
    state.counters["allocs"] = double(g_allocations.load() - before) / double(state.iterations());
}
BENCHMARK(BM_ModelCacheHit_Ours);

void BM_ModelCacheHit_Peer(benchmark::State& state) {
    std::map<std::string, Model*> models;
    std::mutex lock;
    for (int i = 0; i < 8; ++i) {
        const ModelData d = Description(i);
        models[d.directory + d.material] = nullptr;
    }
    const ModelData car = Description(5);
    const std::string key = car.directory + car.material;
    const long long before = g_allocations.load();
    for (auto _ : state) {
        std::lock_guard<std::mutex> g(lock);
        benchmark::DoNotOptimize(models.find(key));
    }
    state.counters["allocs"] = double(g_allocations.load() - before) / double(state.iterations());
}
BENCHMARK(BM_ModelCacheHit_Peer);

}  // namespace
