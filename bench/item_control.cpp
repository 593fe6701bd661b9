// The item UI data control's add and copy. Rows:
//   BM_AddItems_Ours / _Peer   1,000 items over 20 image keys of 64 x 64
//                              pixels added in one batch (each item with a
//                              host block of its own, as the bridge hands
//                              them over) beside copying the 20 images alone
//   BM_CopyItems_Ours / _Peer  a data request's copies of the 1,000 listed
//                              items beside copying a std::vector of the
//                              same records
// Counters of the add: "images" cached (exactly 20) and "cache_bytes" (the
// 20 images' pixels, 327,680).
// Budgets: the add spends at most 2 us per item beyond the 20 image copies
// ((ours - peer) / 1,000); the request copy within 1.5x of the vector copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/item/ItemUIDataControl.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr int kItems = 1000;
constexpr int kKeys = 20;
constexpr int kSide = 64;
constexpr size_t kImageBytes = static_cast<size_t>(kSide) * kSide * 4;

int g_benchLayer = 0;

const CVString B(const std::string& s) { return CVString(s.c_str()); }

CVBundle AddBatch() {
    CVArray<CVBundle> items;
    for (int i = 0; i < kItems; ++i) {
        CVBundle b;
        b.SetString(B("name"), B("item" + std::to_string(i)));
        b.SetInt(B("imgindex"), i % kKeys);
        b.SetInt(B("w"), kSide);
        b.SetInt(B("h"), kSide);
        b.SetDouble(B("x"), 12958000.0 + i);
        b.SetDouble(B("y"), 4825900.0 + i);
        b.SetFloat(B("ax"), 0.5f);
        b.SetFloat(B("ay"), 1.0f);
        b.SetInt(B("iconwidth"), 8);
        b.SetLong(B("imgdata_len"), static_cast<long long>(kImageBytes));
        items.Add(b);
    }
    CVBundle batch;
    batch.SetBundleArray(B("itemdatas"), items);
    batch.SetHandle(B("itemaddr"), &g_benchLayer);
    return batch;
}

// Fresh host blocks for every item (the control frees them).
void GiveBlocks(CVBundle& batch, const std::vector<unsigned char>& pixels) {
    CVArray<CVBundle>* items = batch.GetBundleArray(B("itemdatas"));
    for (CVBundle& b : *items) {
        void* block = CVMem::Allocate(kImageBytes, __FILE__, __LINE__);
        std::memcpy(block, pixels.data(), kImageBytes);
        b.SetHandle(B("imgdata"), block);
    }
}

// The control with the 1,000 items listed.
void ListItems(CItemUIDataControl& control) {
    const std::vector<unsigned char> pixels(kImageBytes, 0x7f);
    CVBundle batch = AddBatch();
    GiveBlocks(batch, pixels);
    control.AddItemData(batch);
}

void BM_AddItems_Ours(benchmark::State& state) {
    const std::vector<unsigned char> pixels(kImageBytes, 0x7f);
    CVBundle batch = AddBatch();
    int images = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GiveBlocks(batch, pixels);
        auto control = std::make_unique<CItemUIDataControl>(&g_benchLayer, nullptr);
        state.ResumeTiming();
        control->AddItemData(batch);
        state.PauseTiming();
        control->GetImgCacheSize(images, bytes);
        control.reset();
        state.ResumeTiming();
    }
    state.counters["images"] = images;
    state.counters["cache_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_AddItems_Ours);

void BM_AddItems_Peer(benchmark::State& state) {
    const std::vector<unsigned char> pixels(kImageBytes, 0x7f);
    for (auto _ : state) {
        std::vector<std::shared_ptr<_tavmo_vi::VImage>> images;
        for (int k = 0; k < kKeys; ++k) {
            void* copy = CVMem::Allocate(kImageBytes, __FILE__, __LINE__);
            std::memcpy(copy, pixels.data(), kImageBytes);
            auto image = std::make_shared<_tavmo_vi::VImage>();
            image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, kSide, kSide, copy, &CVMem::Deallocate, nullptr);
            images.push_back(image);
        }
        benchmark::DoNotOptimize(images.data());
        state.PauseTiming();
        images.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_AddItems_Peer);

void BM_CopyItems_Ours(benchmark::State& state) {
    CItemUIDataControl control(&g_benchLayer, nullptr);
    ListItems(control);
    for (auto _ : state) {
        CVArray<tagItemDrawParam> out;
        void* context = nullptr;
        benchmark::DoNotOptimize(control.GetItemDrawDataCallBack(out, context));
        benchmark::DoNotOptimize(out.GetData());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CopyItems_Ours);

void BM_CopyItems_Peer(benchmark::State& state) {
    CItemUIDataControl control(&g_benchLayer, nullptr);
    ListItems(control);
    CVArray<tagItemDrawParam> listed;
    void* context = nullptr;
    control.GetItemDrawDataCallBack(listed, context);
    const std::vector<tagItemDrawParam> records(listed.begin(), listed.end());
    for (auto _ : state) {
        std::vector<tagItemDrawParam> out(records);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CopyItems_Peer);

}  // namespace
