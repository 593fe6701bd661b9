// CVString conversions and formatting, CVArray growth.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace {

// Mixed text: ASCII, CJK and a surrogate pair, repeated to the given units.
std::string MixedUtf8(int repeats) {
    std::string piece = "Road \xE6\xAD\xA5\xE8\xA1\x8C\xE5\xAF\xBC\xE8\x88\xAA \xF0\x9F\x9A\xB6 42; ";
    std::string s;
    for (int i = 0; i < repeats; ++i) s += piece;
    return s;
}

void BM_Utf8ToUtf16(benchmark::State& state) {
    std::string text = MixedUtf8(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CVString s(text.c_str(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(s.GetLength());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8ToUtf16)->Arg(1)->Arg(64)->Arg(4096);

void BM_Utf16ToUtf8(benchmark::State& state) {
    std::string text = MixedUtf8(static_cast<int>(state.range(0)));
    CVString s(text.c_str());
    std::vector<char> buf(text.size() + 1);
    for (auto _ : state) {
        int n = CVCMMap::UnicodeToUtf8(s, buf.data(), static_cast<int>(buf.size()));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf16ToUtf8)->Arg(1)->Arg(64)->Arg(4096);

void BM_FormatMixed(benchmark::State& state) {
    CVString mode("mode");
    int i = 0;
    for (auto _ : state) {
        CVString s;
        s.Format("%s_%d/f_%s_c_%04d_v_%.2f_%p", mode, i, "name", i & 1023, i * 0.5, &mode);
        benchmark::DoNotOptimize(s.GetLength());
        ++i;
    }
}
BENCHMARK(BM_FormatMixed);

void BM_ArrayAddInts(benchmark::State& state) {
    for (auto _ : state) {
        CVArray<int, int> a;
        for (int i = 0; i < 100000; ++i) a.Add(i);
        benchmark::DoNotOptimize(a.GetData());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100000);
}
BENCHMARK(BM_ArrayAddInts);

void BM_ArrayAddStrings(benchmark::State& state) {
    CVString item("element text");
    for (auto _ : state) {
        CVArray<CVString> a;
        for (int i = 0; i < 100000; ++i) a.Add(item);
        benchmark::DoNotOptimize(a.GetData());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100000);
}
BENCHMARK(BM_ArrayAddStrings);

}  // namespace
