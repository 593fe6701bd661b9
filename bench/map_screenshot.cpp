// A 1080 x 1920 file screenshot of a map controller's frame (SaveScreenToLocal,
// then Draw) beside the same frame drawn, read with glReadPixels and written
// with libpng's png_image_write_to_file. Counters: p50 of the time (ms) and
// the growth of the peak resident size during one shot (KiB).
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/VMapControl.h"
#include "host/GlSurface.h"
#include "support/mapfakes/mapfakes.h"

using namespace _tavmo_vi;

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;

struct Setup {
    host::GlSurface surface;
    CVMapControl* control = nullptr;
    std::string dir;
    bool ok = false;
};

Setup& World() {
    static Setup* s = [] {
        auto* w = new Setup();
        // Large blocks always mapped and unmapped, so that the peak resident
        // size follows them.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        mapfakes::S().quiet = 1;
        mapfakes::Register();
        CVComServer::ComRegist(CVString(CVMapControl::kClassId), &IVMapbaseFactory::CreateInstance);
        if (!_tavmo_vi::vi_map::CVMsg::GlobalInit() || !w->surface.Create(kWidth, kHeight)) return w;
        void* out = nullptr;
        if (CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId), CVString(CVMapControl::kInterfaceId),
                                           &out) != V_S_OK)
            return w;
        w->control = static_cast<CVMapControl*>(static_cast<IVMapbaseInterface*>(out));
        CVBundle b, view;
        view.SetInt(CVString("cx"), kWidth);
        view.SetInt(CVString("cy"), kHeight);
        b.SetBundle(CVString("viewsize"), view);
        if (w->control->Init(b) != 1) return w;
        w->control->InitRenderEngine(static_cast<eRender_Engine_Type>(0), nullptr, kWidth, kHeight);
        w->control->OnResume();
        w->control->Draw();  // the first frame only clears
        char tmpl[] = "/tmp/map_screenshotXXXXXX";
        if (!mkdtemp(tmpl)) return w;
        w->dir = tmpl;
        w->ok = w->control->GetRenderEngine() != nullptr;
        return w;
    }();
    return *s;
}

// Resident-size figures of this process in KiB.
long StatusKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string k = std::string(key) + ":";
    while (std::getline(f, line))
        if (line.compare(0, k.size(), k) == 0) return std::stol(line.substr(k.size()));
    return -1;
}

// Resets the peak resident size to the current one.
void ResetPeak() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

template <class Shot>
void Run(benchmark::State& state, Shot shot) {
    Setup& w = World();
    if (!w.ok) {
        state.SkipWithError("no GL surface or controller");
        return;
    }
    const std::string path = w.dir + "/shot.png";
    for (int i = 0; i < 3; ++i) shot(w, path);
    std::vector<double> ms;
    long peak = 0;
    for (auto _ : state) {
        ResetPeak();
        const long before = StatusKb("VmRSS");
        const auto t0 = std::chrono::steady_clock::now();
        shot(w, path);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        peak = std::max(peak, StatusKb("VmHWM") - before);
    }
    // The picture written is the whole 1080 x 1920 view.
    std::ifstream png(path, std::ios::binary);
    unsigned char head[24] = {0};
    png.read(reinterpret_cast<char*>(head), sizeof head);
    const unsigned width = head[16] << 24 | head[17] << 16 | head[18] << 8 | head[19];
    const unsigned height = head[20] << 24 | head[21] << 16 | head[22] << 8 | head[23];
    if (width != kWidth || height != kHeight) state.SkipWithError("the file is not the whole view");
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["peak_growth_kb"] = static_cast<double>(peak);
    std::remove(path.c_str());
}

void BM_Screenshot_Ours(benchmark::State& state) {
    Run(state, [](Setup& w, const std::string& path) {
        CVString p(path.c_str());
        w.control->SaveScreenToLocal(p, nullptr);
        benchmark::DoNotOptimize(w.control->Draw());
    });
}

// The same frame, then glReadPixels and libpng writing the file (rows turned
// by a negative stride).
void BM_Screenshot_Peer(benchmark::State& state) {
    Run(state, [](Setup& w, const std::string& path) {
        benchmark::DoNotOptimize(w.control->Draw());
        std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = kWidth;
        image.height = kHeight;
        image.format = PNG_FORMAT_RGBA;
        png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), -kWidth * 4, nullptr);
        png_image_free(&image);
    });
}

BENCHMARK(BM_Screenshot_Ours)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Screenshot_Peer)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
