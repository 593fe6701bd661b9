// The walking recorders' hot paths: counting one fix in the trip statistics
// (peer: a bare haversine accumulator over the same fixes), and the track
// file's 8-s rewrite at its 3,600-record limit: the image and its DES-ECB
// over 223 KB (peer: OpenSSL's EVP DES-ECB, legacy provider, on the same
// bytes), and the whole write with the file (temporary name, then rename).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/walk/guidance/track_record/walk_track_record.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "app/walk/guidance/trackrecord/walk_count.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VGeoAlgo.h"

using namespace walk_navi;

namespace {

const int kFixes = 10000;
const char kKey[] = "Tk7#pQ2mZr9Lw4Xs8Nv3Hb6Jc1Ydf0";

// A walk of one fix a second, 1.2-1.6 m/s with some jitter.
std::vector<_NE_GPS_Pos_t> Walk() {
    std::vector<_NE_GPS_Pos_t> fixes(kFixes);
    double lon = 116.40, lat = 39.90;
    for (int i = 0; i < kFixes; ++i) {
        lon += 0.000012 * std::cos(i * 0.01);
        lat += 0.000009 * std::sin(i * 0.013) + 0.000002;
        _NE_GPS_Pos_t f{};
        f.pos = {lon, lat};
        f.accuracy = 8;
        fixes[i] = f;
    }
    return fixes;
}

void BM_CountFix_Ours(benchmark::State& state) {
    std::vector<_NE_GPS_Pos_t> fixes = Walk();
    WalkCount wc;
    for (auto _ : state) {
        wc.Start(131);
        int kept = 0;
        for (int i = 0; i < kFixes; ++i) wc.AddOnePointForTrack(fixes[i], 1000000u + 4u * i, kept);
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * kFixes);
}

void BM_CountFix_Peer(benchmark::State& state) {
    std::vector<_NE_GPS_Pos_t> fixes = Walk();
    for (auto _ : state) {
        double total = 0;
        const _NE_GPS_Pos_t* last = &fixes[0];
        for (int i = 1; i < kFixes; ++i) {
            double d = getDistanceByLL(last->pos.x, last->pos.y, fixes[i].pos.x, fixes[i].pos.y);
            if (d >= 5.0) {
                total += d;
                last = &fixes[i];
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kFixes);
}

std::vector<_NE_BDMC_GPS_Pos_t> Records() {
    std::vector<_NE_BDMC_GPS_Pos_t> records(CTrackRecord::kMaxFileRecords);
    for (int i = 0; i < CTrackRecord::kMaxFileRecords; ++i) {
        _NE_BDMC_GPS_Pos_t r{};
        r.x = 12958000 + 3 * i;
        r.y = 4825000 + 2 * i;
        r.time = 1500000000 + i;
        r.speed = 140;
        r.matchedX = r.x - 1;
        r.matchedY = r.y + 1;
        records[i] = r;
    }
    return records;
}

const int kImage = CTrackRecord::ImageSize(CTrackRecord::kMaxFileRecords);

void BM_TrackImageDes_Ours(benchmark::State& state) {
    std::vector<_NE_BDMC_GPS_Pos_t> records = Records();
    CVString session("session-7");
    std::vector<unsigned char> image(kImage + 7);
    for (auto _ : state) {
        CTrackRecord::BuildImage(image.data(), 0, session, CTrackRecord::kMaxFileRecords, records.data());
        char* cipher = nullptr;
        int n = CNaviUtility::DesEncode(cipher, reinterpret_cast<const char*>(image.data()), kImage, kKey, 1);
        benchmark::DoNotOptimize(n);
        NDelete(cipher);
    }
    state.SetBytesProcessed(state.iterations() * kImage);
}

void BM_TrackImageDes_Peer(benchmark::State& state) {
    // The same bytes, built once; OpenSSL encrypts them as a whole.
    std::vector<_NE_BDMC_GPS_Pos_t> records = Records();
    std::vector<unsigned char> image((kImage + 7) / 8 * 8);
    CTrackRecord::BuildImage(image.data(), 0, CVString("session-7"), CTrackRecord::kMaxFileRecords, records.data());
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
    const EVP_CIPHER* des = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
    if (!legacy || !des) {
        state.SkipWithError("no DES-ECB in this OpenSSL");
        return;
    }
    std::vector<unsigned char> out(image.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0, tail = 0;
        EVP_EncryptInit_ex(ctx, des, nullptr, reinterpret_cast<const unsigned char*>(kKey), nullptr);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, out.data(), &n, image.data(), static_cast<int>(image.size()));
        EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
        benchmark::DoNotOptimize(n);
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(const_cast<EVP_CIPHER*>(des));
    OSSL_PROVIDER_unload(base);
    OSSL_PROVIDER_unload(legacy);
    state.SetBytesProcessed(state.iterations() * kImage);
}

// The whole 8-s rewrite as the recorder's thread does it: image, DES, a
// temporary file renamed over the old one.
void BM_TrackFileWrite(benchmark::State& state) {
    std::vector<_NE_BDMC_GPS_Pos_t> records = Records();
    CVString session("session-7");
    std::string dir = "/tmp/walk_records_bench_" + std::to_string(getpid());
    CVString folder(dir.c_str());
    CVFile::CreateDirectory(folder);
    CVString temp((dir + "/f.tmp").c_str()), path((dir + "/f").c_str());
    std::vector<unsigned char> image(kImage + 7);
    for (auto _ : state) {
        CTrackRecord::BuildImage(image.data(), 0, session, CTrackRecord::kMaxFileRecords, records.data());
        char* cipher = nullptr;
        int n = CNaviUtility::DesEncode(cipher, reinterpret_cast<const char*>(image.data()), kImage, kKey, 1);
        CVFile file;
        if (!file.Open(temp, CVFile::modeCreate | CVFile::modeReadWrite) ||
            file.Write(cipher, static_cast<unsigned>(n)) != static_cast<unsigned>(n)) {
            state.SkipWithError("write failed");
        }
        file.Close();
        CVFile::Rename(temp, path);
        NDelete(cipher);
    }
    CVFile::Remove(path);
    CVFile::Remove(folder);
}

}  // namespace

BENCHMARK(BM_CountFix_Ours);
BENCHMARK(BM_CountFix_Peer);
BENCHMARK(BM_TrackImageDes_Ours);
BENCHMARK(BM_TrackImageDes_Peer);
BENCHMARK(BM_TrackFileWrite)->Unit(benchmark::kMillisecond);
