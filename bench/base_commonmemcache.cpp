// The parameter cache's query-string tail.
//
// BM_PhoneInfoUrl_*: the warm encoded full form, on 1 and 8 threads sharing
// one cache. Ours: GetPhoneInfoUrl(out, 1, 0, 0). The peer: a mutex-guarded
// copy of the same text prebuilt as a std::u16string, then snprintf of the
// time appended.
// BM_PhoneInfoRebuild_*: one parameter changed, then the tail asked for:
// ours rebuilds all four forms from 40 keys (the "zquid" value enciphered);
// the peer builds the same four forms from a vector of UTF-8 pairs with a
// plain percent-encoder (nothing enciphered).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"

using namespace _tavmo_framework;

namespace {

// The parameters a host sets: the 16 keys of the forms, the 14 optional
// ones and 10 more that no form reads: 40 keys.
std::vector<std::pair<std::string, std::string>> Parameters() {
    std::vector<std::pair<std::string, std::string>> p = {
        {"mb", "Pixel 7 Pro"},
        {"os", "android13"},
        {"sv", "6.2.1"},
        {"net", "wifi"},
        {"cpu", "arm64-v8a"},
        {"resid", "31"},
        {"cuid", "A1B2C3D4E5F6"},
        {"zquid", "a0b1c2d3e4f5a6b7"},
        {"channel", "store"},
        {"oem", "google"},
        {"ndid", "nd-77"},
        {"gid", "g 1"},
        {"c3_aid", "c3"},
        {"sesid", "s-1234"},
        {"token", "tok/en"},
        {"pcn", "com.example.map"},
        {"appid", "9"},
        {"duid", "du"},
        {"rolde", "r"},
        {"co", "cn"},
        {"cpu_abi", "arm64"},
        {"phonebrand", "Google"},
        {"patchver", "2"},
        {"isart", "1"},
        {"zid", "z"},
        {"abtest", "a,b"},
        {"ai_mode", "0"},
        {"sub_ai_mode", "1"},
        {"op_activity", "none"},
        {"im", "im"},
    };
    for (int i = 0; p.size() < 40; ++i) p.emplace_back("extra" + std::to_string(i), "value " + std::to_string(i));
    return p;
}

IVCommonMemCacheInterface* Cache() {
    static IVCommonMemCacheInterface* cache = [] {
        void* out = nullptr;
        IVCommonMemCacheFactory::CreateInstance(CVString(kCommonMemCacheInterfaceId), &out);
        auto* c = static_cast<IVCommonMemCacheInterface*>(out);
        for (const auto& kv : Parameters()) c->SetKey(CVString(kv.first.c_str()), CVString(kv.second.c_str()));
        c->SetKey(CVString("screen_x"), 1440);
        c->SetKey(CVString("screen_y"), 3120);
        c->SetKey(CVString("dpi_x"), 560);
        c->SetKey(CVString("dpi_y"), 560);
        return c;
    }();
    return cache;
}

// The warm path.
void BM_PhoneInfoUrl_Ours(benchmark::State& state) {
    IVCommonMemCacheInterface* cache = Cache();
    CVString warm;
    cache->GetPhoneInfoUrl(warm, 1, 0, 0);
    for (auto _ : state) {
        CVString out;
        cache->GetPhoneInfoUrl(out, 1, 0, 0);
        benchmark::DoNotOptimize(out.GetLength());
    }
}

std::mutex g_peerLock;
std::u16string g_peerText;

void BM_PhoneInfoUrl_Peer(benchmark::State& state) {
    if (state.thread_index() == 0) {
        CVString text;
        Cache()->GetPhoneInfoUrl(text, 1, 0, 0);
        std::lock_guard<std::mutex> lk(g_peerLock);
        g_peerText.assign(reinterpret_cast<const char16_t*>(text.GetCStr()), static_cast<size_t>(text.GetLength()));
        g_peerText.resize(g_peerText.rfind(u"&ctm="));
    }
    for (auto _ : state) {
        std::u16string out;
        {
            std::lock_guard<std::mutex> lk(g_peerLock);
            out = g_peerText;
        }
        auto now = std::chrono::system_clock::now().time_since_epoch();
        double secs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() / 1000.0;
        char ctm[48];
        int n = std::snprintf(ctm, sizeof(ctm), "&ctm=%f", secs);
        out.append(ctm, ctm + n);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_PhoneInfoUrl_Ours)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_PhoneInfoUrl_Peer)->Threads(1)->Threads(8)->UseRealTime();

void BM_PhoneInfoRebuild_Ours(benchmark::State& state) {
    IVCommonMemCacheInterface* cache = Cache();
    const CVString key("channel"), a("store-a"), b("store-b");
    bool flip = false;
    for (auto _ : state) {
        cache->SetKey(key, (flip = !flip) ? a : b);
        CVString out;
        cache->GetPhoneInfoUrl(out, 1, 0, 0);
        benchmark::DoNotOptimize(out.GetLength());
    }
}

void PercentEncode(std::string& out, const std::string& v) {
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : v) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

void BM_PhoneInfoRebuild_Peer(benchmark::State& state) {
    std::vector<std::pair<std::string, std::string>> params = Parameters();
    auto value = [&](const std::string& key) -> const std::string& {
        static const std::string empty;
        for (const auto& kv : params) {
            if (kv.first == key) return kv.second;
        }
        return empty;
    };
    const std::vector<std::string> forms[] = {
        {"mb",    "os",     "sv",      "net",     "cpu",         "resid",       "cuid",
         "zquid", "c3_aid", "channel", "oem",     "ndid",        "gid",         "pcn",
         "appid", "duid",   "rolde",   "co",      "cpu_abi",     "phonebrand",  "patchver",
         "isart", "zid",    "abtest",  "ai_mode", "sub_ai_mode", "op_activity", "sesid"},
        {"abtest", "ai_mode", "sub_ai_mode", "op_activity", "sesid", "os", "sv", "net", "resid", "cuid", "zquid",
         "c3_aid", "channel", "oem", "ndid", "gid"},
    };
    std::mutex lock;
    bool flip = false;
    for (auto _ : state) {
        std::lock_guard<std::mutex> lk(lock);
        params[9].second = (flip = !flip) ? "store-a" : "store-b";
        std::u16string built[4];
        for (int f = 0; f < 4; ++f) {
            std::string s;
            for (const std::string& key : forms[f / 2]) {
                s += '&';
                s += key;
                s += '=';
                if (f % 2) {
                    PercentEncode(s, value(key));
                } else {
                    s += value(key);
                }
            }
            if (f < 2) {
                s += f % 2 ? "&screen=%281440%2C3120%29&dpi=%28560%2C560%29&ver=1"
                           : "&ver=1&screen=(1440,3120)&dpi=(560,560)";
            } else {
                s += "&ver=1";
            }
            built[f].assign(s.begin(), s.end());
        }
        benchmark::DoNotOptimize(built[1].data());
    }
}

BENCHMARK(BM_PhoneInfoRebuild_Ours);
BENCHMARK(BM_PhoneInfoRebuild_Peer);

}  // namespace
