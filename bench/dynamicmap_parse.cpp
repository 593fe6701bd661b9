// Dynamic map replies.
// - Parse: a 2,000-mark reply (one named block) filed into a fresh store and
//   released (ours) beside libprotobuf's generated parser reading the same
//   bytes into its classes and freeing them (peer). Budget: at most 1.5x the
//   peer's time; peak_heap_bytes (the most the heap grew during one run)
//   at most 1.5x the peer's. DecodeOnly: the protocol's whole-tree nanopb
//   decode and release of the same bytes, alone (Parse files each POI as it
//   is decoded and never holds that tree).
// - GetAllData: the marks to show of a store of 50 blocks of 100 marks.
//   Budget: 20 us a call.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstring>
#include <string>

#include "app/map/basemap/vmap/dynamicmap/DynamicMapData.h"
#include "basemap.pb.h"  // libprotobuf's generated classes (bench build tree)

using namespace _tavmo_framework;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DM_NO_HEAP_PEAK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DM_NO_HEAP_PEAK 1
#endif

namespace {

std::atomic<long long> g_heapLive{0};
std::atomic<long long> g_heapPeak{0};

[[maybe_unused]] void Grew(long long bytes) {
    const long long live = g_heapLive.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    long long peak = g_heapPeak.load(std::memory_order_relaxed);
    while (live > peak && !g_heapPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

}  // namespace

#ifndef DM_NO_HEAP_PEAK
// The program's allocation functions, forwarded to glibc's, keep the live
// heap bytes and their peak.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    if (p) Grew(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    if (p) Grew(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
void* realloc(void* old, size_t n) {
    const long long before = old ? static_cast<long long>(malloc_usable_size(old)) : 0;
    void* p = __libc_realloc(old, n);
    if (p) {
        Grew(static_cast<long long>(malloc_usable_size(p)) - before);
    } else if (n == 0 && old) {
        Grew(-before);
    }
    return p;
}
void free(void* p) {
    if (p) Grew(-static_cast<long long>(malloc_usable_size(p)));
    __libc_free(p);
}
}
#endif

namespace {

std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// One named block of `marks` styled POIs with a name and a note each.
const std::string& Reply(int marks) {
    static const std::string bytes = [marks] {
        peer::DynamicResultMessage reply;
        peer::BlockMapMessage* block = reply.add_block_map();
        block->set_name("bench");
        peer::GeoLayerMessage* layer = block->add_block_unit()->add_geo_layer();
        layer->set_type(3);
        for (int i = 0; i < marks; ++i) {
            peer::PoiMessage* poi = layer->add_geo()->mutable_poi();
            poi->mutable_point()->set_x(1000 + i);
            poi->mutable_point()->set_y(2000 + i);
            poi->set_uid(0x100000000ULL + static_cast<unsigned>(i));
            poi->set_value3(i);
            poi->set_text(Utf16("Mark number " + std::to_string(i)));
            poi->set_value6(4);
            peer::StyleIdMessage* style = poi->add_style();
            style->set_level_range((3u << 16) | 20u);
            style->add_style_id(71001);
            style->set_mark_style(1);
            poi->mutable_detail()->set_text(Utf16("note"));
            poi->mutable_detail()->set_value3(60000);
        }
        return reply.SerializeAsString();
    }();
    return bytes;
}

void ReportPeak(benchmark::State& state, long long peak) {
#ifndef DM_NO_HEAP_PEAK
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
#else
    (void)state;
    (void)peak;
#endif
}

// Runs one parse per iteration and reports the heap's growth during the last.
template <class Run>
void Measured(benchmark::State& state, Run run) {
    const std::string& bytes = Reply(2000);
    long long peak = 0;
    for (auto _ : state) {
        const long long base = g_heapLive.load();
        g_heapPeak.store(base);
        run(bytes);
        peak = g_heapPeak.load() - base;
    }
    ReportPeak(state, peak);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void Parse_Ours(benchmark::State& state) {
    Measured(state, [](const std::string& bytes) {
        CDynamicDataManager store;
        CDynamicMapData data;
        data.Init(nullptr, &store);
        data.Parse(bytes.data(), static_cast<int>(bytes.size()), 2);
        benchmark::DoNotOptimize(store.m_mapMarks.GetCount());
    });
    CDynamicDataManager::ClearRankStyles();
}
BENCHMARK(Parse_Ours);

void Parse_Peer(benchmark::State& state) {
    Measured(state, [](const std::string& bytes) {
        peer::DynamicResultMessage reply;
        benchmark::DoNotOptimize(reply.ParseFromString(bytes));
    });
}
BENCHMARK(Parse_Peer);

// The whole-tree decode and release of the same bytes alone.
void Parse_DecodeOnly(benchmark::State& state) {
    Measured(state, [](const std::string& bytes) {
        ::_DynamicResultMessage reply;
        memset(&reply, 0, sizeof(reply));
        benchmark::DoNotOptimize(
            _tavmo_vi::nanopb_decode_dynamic_result_message(bytes.data(), static_cast<int>(bytes.size()), &reply));
        _tavmo_vi::nanopb_release_dynamic_result_message(&reply);
    });
}
BENCHMARK(Parse_DecodeOnly);

void GetAllData_50x100(benchmark::State& state) {
    CDynamicDataManager store;
    for (int b = 0; b < 50; ++b) {
        CDMapMarkArray* marks = VNEW(CDMapMarkArray);
        for (int i = 0; i < 100; ++i) {
            sDMapPoiMarkData* m = NewMark();
            m->m_nType = i % 6;
            m->m_strUid.Format("%d-%d", b, i);
            marks->Add(m);
        }
        CVString name;
        name.Format("block%d", b);
        store.SetBlockMarks(name, marks);
    }
    CDMapMarkArray out;
    for (auto _ : state) {
        out.RemoveAll();
        store.GetAllData(CVString(), out);
        benchmark::DoNotOptimize(out.GetSize());
    }
}
BENCHMARK(GetAllData_50x100)->Unit(benchmark::kMicrosecond);

}  // namespace
