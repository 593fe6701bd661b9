// CVString conversions and formatting, CVArray growth.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace {

// Mixed text of about the given bytes: ASCII, CJK and a surrogate pair.
std::string MixedUtf8(size_t bytes) {
    const std::string piece = "Road \xE6\xAD\xA5\xE8\xA1\x8C\xE5\xAF\xBC\xE8\x88\xAA \xF0\x9F\x9A\xB6 42; ";
    std::string s;
    s.reserve(bytes + piece.size());
    while (s.size() < bytes) s += piece;
    return s;
}

// iconv with one descriptor per benchmark, as a caller converting many texts would keep it.
class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) std::abort();
    }
    ~Iconv() { iconv_close(m_cd); }
    // Converts n bytes into out (room for cap bytes); the bytes written.
    size_t Run(const char* in, size_t n, char* out, size_t cap) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in);
        char* dst = out;
        size_t left = n, room = cap;
        if (iconv(m_cd, &src, &left, &dst, &room) == static_cast<size_t>(-1)) std::abort();
        return cap - room;
    }

private:
    iconv_t m_cd;
};

void SetBytes(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// UTF-8 text to a new UTF-16 string (ours: a new CVString each time; the peer:
// iconv into one buffer of the worst-case size, kept across iterations).
void BM_Utf8ToUtf16_Ours(benchmark::State& state) {
    std::string text = MixedUtf8(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        CVString s(text.c_str(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(s.GetLength());
    }
    SetBytes(state, text.size());
}
void BM_Utf8ToUtf16_Peer(benchmark::State& state) {
    std::string text = MixedUtf8(static_cast<size_t>(state.range(0)));
    Iconv cv("UTF-16LE", "UTF-8");
    std::vector<char> out(text.size() * 2 + 2);
    for (auto _ : state) {
        size_t n = cv.Run(text.data(), text.size(), out.data(), out.size() - 2);
        out[n] = out[n + 1] = 0;
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state, text.size());
}
BENCHMARK(BM_Utf8ToUtf16_Ours)->Arg(64)->Arg(4096)->Arg(16 << 20);
BENCHMARK(BM_Utf8ToUtf16_Peer)->Arg(64)->Arg(4096)->Arg(16 << 20);

// The same through CVCMMap (invalid input becomes U+FFFD there).
void BM_Utf8ToUnicode_Ours(benchmark::State& state) {
    std::string text = MixedUtf8(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        CVString s = CVCMMap::Utf8ToUnicode(text.c_str(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(s.GetLength());
    }
    SetBytes(state, text.size());
}
void BM_Utf8ToUnicode_Peer(benchmark::State& state) { BM_Utf8ToUtf16_Peer(state); }
BENCHMARK(BM_Utf8ToUnicode_Ours)->Arg(16 << 20);
BENCHMARK(BM_Utf8ToUnicode_Peer)->Arg(16 << 20);

// UTF-16 to UTF-8 into a caller's buffer.
void BM_Utf16ToUtf8_Ours(benchmark::State& state) {
    std::string text = MixedUtf8(static_cast<size_t>(state.range(0)));
    CVString s(text.c_str());
    std::vector<char> buf(text.size() + 1);
    for (auto _ : state) {
        int n = CVCMMap::UnicodeToUtf8(s, buf.data(), static_cast<int>(buf.size()));
        benchmark::DoNotOptimize(n);
    }
    SetBytes(state, text.size());
}
void BM_Utf16ToUtf8_Peer(benchmark::State& state) {
    std::string text = MixedUtf8(static_cast<size_t>(state.range(0)));
    CVString s(text.c_str());
    const char* units = reinterpret_cast<const char*>(static_cast<const unsigned short*>(s));
    size_t unitBytes = static_cast<size_t>(s.GetLength()) * 2;
    Iconv cv("UTF-8", "UTF-16LE");
    std::vector<char> buf(text.size() + 1);
    for (auto _ : state) {
        size_t n = cv.Run(units, unitBytes, buf.data(), buf.size() - 1);
        buf[n] = 0;
        benchmark::DoNotOptimize(n);
    }
    SetBytes(state, text.size());
}
BENCHMARK(BM_Utf16ToUtf8_Ours)->Arg(64)->Arg(4096)->Arg(16 << 20);
BENCHMARK(BM_Utf16ToUtf8_Peer)->Arg(64)->Arg(4096)->Arg(16 << 20);

// UTF-8 to a new UTF-16 text and back into a caller's buffer.
void BM_Utf8RoundTrip_Ours(benchmark::State& state) {
    std::string text = MixedUtf8(static_cast<size_t>(state.range(0)));
    std::vector<char> buf(text.size() + 1);
    for (auto _ : state) {
        CVString s(text.c_str(), static_cast<int>(text.size()));
        int n = CVCMMap::UnicodeToUtf8(s, buf.data(), static_cast<int>(buf.size()));
        benchmark::DoNotOptimize(n);
    }
    SetBytes(state, text.size());
}
void BM_Utf8RoundTrip_Peer(benchmark::State& state) {
    std::string text = MixedUtf8(static_cast<size_t>(state.range(0)));
    std::vector<char> buf(text.size() + 1);
    std::vector<char> wide(text.size() * 2 + 2);
    Iconv to16("UTF-16LE", "UTF-8"), to8("UTF-8", "UTF-16LE");
    for (auto _ : state) {
        size_t w = to16.Run(text.data(), text.size(), wide.data(), wide.size());
        size_t n = to8.Run(wide.data(), w, buf.data(), buf.size() - 1);
        buf[n] = 0;
        benchmark::DoNotOptimize(n);
    }
    SetBytes(state, text.size());
}
BENCHMARK(BM_Utf8RoundTrip_Ours)->Arg(64)->Arg(4096)->Arg(16 << 20);
BENCHMARK(BM_Utf8RoundTrip_Peer)->Arg(64)->Arg(4096)->Arg(16 << 20);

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
