// Layer framework hot paths beside plain peers: group key look-ups, map
// status copies, the drawer's data hand-over and posting onto the map run
// loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "vi/vos/VMem.h"

namespace {

class BenchLayer : public CBaseLayer {
public:
    void Draw(CMapStatus&, DRAW_TYPE) override {}
    int Req(CMapStatus&) override { return 0; }
    void SetFocus(unsigned int, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle&, CVPoint&, unsigned int) override { return 0; }
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override {}
};

std::vector<std::string> Keys(int n) {
    std::vector<std::string> k;
    for (int i = 0; i < n; ++i) k.push_back("poi_icon_" + std::to_string(i * 7919) + ".png");
    return k;
}

void BM_GroupLookup_Ours(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    BenchLayer* layer = _tavmo_vi::VNew<BenchLayer>(1, __FILE__, __LINE__);
    layer->AddRef();
    std::vector<CVString> keys;
    for (auto& k : Keys(n)) keys.emplace_back(k.c_str());
    for (auto& k : keys) layer->AddVertexData(k, new CVertexDataBase());
    for (auto _ : state) {
        for (auto& k : keys) {
            CVertexDataBase* d = layer->RetainVertexData(k);
            benchmark::DoNotOptimize(d);
            layer->ReleaseVertexData(k);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
    layer->Release();
}
BENCHMARK(BM_GroupLookup_Ours)->Arg(1000);

void BM_GroupLookup_Peer(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::unordered_map<std::u16string, std::pair<int, void*>> map;
    std::vector<std::u16string> keys;
    for (auto& k : Keys(n)) keys.emplace_back(k.begin(), k.end());
    for (auto& k : keys) map[k] = {1, nullptr};
    std::mutex lock;
    for (auto _ : state) {
        for (auto& k : keys) {
            {
                std::lock_guard<std::mutex> g(lock);
                auto it = map.find(k);
                ++it->second.first;
                benchmark::DoNotOptimize(it->second.second);
            }
            {
                std::lock_guard<std::mutex> g(lock);
                --map.find(k)->second.first;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_GroupLookup_Peer)->Arg(1000);

// A frame's worth of icons entering the image group and leaving it: n new
// keys added, released and purged.
void BM_ImageGroupCycle_Ours(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    BenchLayer* layer = _tavmo_vi::VNew<BenchLayer>(1, __FILE__, __LINE__);
    layer->AddRef();
    std::vector<CVString> keys;
    for (auto& k : Keys(n)) keys.emplace_back(k.c_str());
    static unsigned char pixels[4 * 4 * 4];
    auto image = std::make_shared<_tavmo_vi::VImage>(_tavmo_vi::ImagePixelFormat::RGBA32, 4, 4, pixels);
    for (auto _ : state) {
        for (auto& k : keys) benchmark::DoNotOptimize(layer->AddImageToGroup(k, image));
        for (auto& k : keys) layer->ReleaseTextrueFromGroup(k);
        layer->ReleaseImageRes();
    }
    state.SetItemsProcessed(state.iterations() * n);
    layer->Release();
}
BENCHMARK(BM_ImageGroupCycle_Ours)->Arg(1000);

void BM_ImageGroupCycle_Peer(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    struct Entry {
        unsigned int width, height;
        int refCount;
        std::shared_ptr<_tavmo_vi::VImage> image;
    };
    std::unordered_map<std::u16string, Entry*> map;
    std::vector<std::u16string> keys;
    for (auto& k : Keys(n)) keys.emplace_back(k.begin(), k.end());
    static unsigned char pixels[4 * 4 * 4];
    auto image = std::make_shared<_tavmo_vi::VImage>(_tavmo_vi::ImagePixelFormat::RGBA32, 4, 4, pixels);
    std::mutex lock;
    for (auto _ : state) {
        for (auto& k : keys) {
            std::lock_guard<std::mutex> g(lock);
            Entry*& e = map[k];
            if (e) {
                ++e->refCount;
            } else {
                e = new Entry{image->GetWidth(), image->GetHeight(), 1, image};
            }
            benchmark::DoNotOptimize(e);
        }
        for (auto& k : keys) {
            std::lock_guard<std::mutex> g(lock);
            Entry* e = map[k];
            if (e->refCount > 0) --e->refCount;
        }
        std::lock_guard<std::mutex> g(lock);
        for (auto it = map.begin(); it != map.end();) {
            if (it->second->refCount == 0) {
                delete it->second;
                it = map.erase(it);
            } else {
                ++it;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ImageGroupCycle_Peer)->Arg(1000);

// The same fields as a plain record.
struct PlainStatus {
    float xOffset, yOffset;
    int bfpp;
    float level, rotation, overlooking;
    double centerX, centerY, centerZ;
    int geo[8];
    int rect[4];
    int controlModeFlag;
    std::u16string panoId;
    float siAngle;
    int isBirdEye, ssExt;
    float roadOffsetX, roadOffsetY;
    int reservedWord;
    float reservedFloat;
    int noDeferredDraw, overlookBack;
    float minOverlook, dpiScale, screenOffsetX, screenOffsetY;
    int navi[13];
};

void BM_MapStatusCopy_Ours(benchmark::State& state) {
    CMapStatus src;
    src.level = 15;
    CMapStatus dst;
    const long before = CVMem::LiveBlocks();
    for (auto _ : state) {
        dst = src;
        benchmark::DoNotOptimize(&dst);
        src.centerX += 1;
    }
    state.counters["live_block_delta"] = static_cast<double>(CVMem::LiveBlocks() - before);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapStatusCopy_Ours);

void BM_MapStatusCopy_Peer(benchmark::State& state) {
    PlainStatus src{};
    src.level = 15;
    PlainStatus dst{};
    for (auto _ : state) {
        dst = src;
        benchmark::DoNotOptimize(&dst);
        src.centerX += 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapStatusCopy_Peer);

class Data : public CBaseLayerData {
public:
    void Release() override {}
};

// Drawer-side latency while a loader swaps at about 1 kHz; p99 in the counters.
template <class Show>
void DrawerWithLoader(benchmark::State& state, Show show, std::function<void()> swap) {
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        while (!stop.load()) {
            swap();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<double> ns;
    ns.reserve(1 << 20);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(show());
        auto t1 = std::chrono::steady_clock::now();
        if (ns.size() < ns.capacity()) ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    stop = true;
    loader.join();
    if (!ns.empty()) {
        std::sort(ns.begin(), ns.end());
        state.counters["p99_ns"] = ns[ns.size() * 99 / 100];
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GetShowData_Ours(benchmark::State& state) {
    Data bufs[3];
    CDataControl dc;
    dc.InitDataControl(&bufs[0], &bufs[1], &bufs[2]);
    CMapStatus st;
    DrawerWithLoader(
        state,
        [&] {
            int wait = 0;
            return dc.GetShowData(st, wait);
        },
        [&] {
            dc.GetBufferData(DATA_BUILDING);
            dc.CancelSwap();
            dc.SwapBuffers();
        });
}
BENCHMARK(BM_GetShowData_Ours);

void BM_GetShowData_Peer(benchmark::State& state) {
    Data bufs[3];
    Data* shown = &bufs[0];
    Data* ready = &bufs[1];
    Data* building = &bufs[2];
    bool pending = false;
    std::mutex lock;
    DrawerWithLoader(
        state,
        [&] {
            std::lock_guard<std::mutex> g(lock);
            if (pending) {
                std::swap(shown, ready);
                pending = false;
            }
            return shown;
        },
        [&] {
            std::lock_guard<std::mutex> g(lock);
            std::swap(ready, building);
            pending = true;
        });
}
BENCHMARK(BM_GetShowData_Peer);

CVMapSchedule* Scheduler() {
    CVMapSchedule* s = CVMapSchedule::GetInstance();
    while (!s->RunLoopQueue()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return s;
}

void BM_Invoke_Ours(benchmark::State& state) {
    CVMapSchedule* s = Scheduler();
    static CVMapControl* ctl = _tavmo_vi::VNew<CVMapControl>(1, __FILE__, __LINE__);
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::atomic<int> left{n};
        std::promise<void> done;
        for (int i = 0; i < n; ++i)
            ctl->Invoke([&] {
                if (--left == 0) done.set_value();
            }, "bench");
        done.get_future().wait();
    }
    (void)s;
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Invoke_Ours)->Arg(1000);

void BM_Invoke_Peer(benchmark::State& state) {
    CVMapSchedule* s = Scheduler();
    static CVTaskGroup group;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::atomic<int> left{n};
        std::promise<void> done;
        for (int i = 0; i < n; ++i)
            s->RunLoopQueue()->Async(&group, [&] {
                if (--left == 0) done.set_value();
            }, "bench");
        done.get_future().wait();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Invoke_Peer)->Arg(1000);

}  // namespace
