// The satellite-image tiles beside their peers.
//
// Budget: reading a 2 MB, 200-tile block reply as it streams in (the store's
// way: each 4 KB piece appended to the receive buffer, then Read of all
// bytes so far, room for the announced reply made once its directory is
// read) at most 2x one Read of the reply appended whole; a stored
// tile's Query (read from the store, size check, decode, RGB565 in the
// decoded block, the entity) of a 256 x 256 PNG and JPEG at most 1.2x
// libpng's / libjpeg's own decoding plus a plain RGB565 loop.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/base/httpengine/VHttpEngine.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vmap/satellite/ZVDDDataTMP.h"
#include "support/png_bytes.h"
#include "vi/vos/VMem.h"
#include "vi/vos/storage/temp_dir.h"

using namespace _tavmo_framework;

namespace {

constexpr int kUnits = 200;
constexpr int kUnitBytes = 10 * 1024;
constexpr size_t kPiece = 4096;

std::string Reply() {
    std::string head(8 + 8 * kUnits, '\0'), body;
    const int32_t flag = static_cast<int32_t>(head.size()), n = kUnits;
    std::memcpy(&head[0], &flag, 4);
    std::memcpy(&head[4], &n, 4);
    for (int i = 0; i < kUnits; ++i) {
        const int32_t at = static_cast<int32_t>(body.size()), len = kUnitBytes + (i % 7) * 100;
        std::memcpy(&head[8 + 8 * i], &at, 4);
        std::memcpy(&head[12 + 8 * i], &len, 4);
        body.append(static_cast<size_t>(len), static_cast<char>('a' + i % 26));
    }
    return head + body;
}

const std::string& TheReply() {
    static const std::string reply = Reply();
    return reply;
}

void Request(CZVDDBinaryPackage& p) {
    p.Release();
    for (int i = 0; i < kUnits; ++i) {
        CZVDBID id;
        id.m_nCol = i;
        p.Add(id);
    }
    p.m_nReqCount = kUnits;
}

// As the store appends each piece it receives.
void Append(CZVDBBuffer& buffer, const char* data, size_t n) {
    CZVDDDataTMP::AppendBytes(buffer, data, static_cast<unsigned>(n));
}

void BM_Reply2MBRead_Ours(benchmark::State& state) {
    const std::string& reply = TheReply();
    CZVDDBinaryPackage p;
    for (auto _ : state) {
        Request(p);
        CZVDBBuffer buffer;
        buffer.Init(1024);
        for (size_t at = 0; at < reply.size(); at += kPiece) {
            Append(buffer, reply.data() + at, std::min(kPiece, reply.size() - at));
            p.Read(static_cast<const char*>(buffer.GetData()), buffer.GetUsed());
            CZVDDDataTMP::ReserveReply(buffer, p);
        }
        if (p.m_nCurParse != kUnits) state.SkipWithError("units");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
}

void BM_Reply2MBRead_Peer(benchmark::State& state) {
    const std::string& reply = TheReply();
    CZVDDBinaryPackage p;
    for (auto _ : state) {
        Request(p);
        CZVDBBuffer buffer;
        buffer.Init(1024);
        Append(buffer, reply.data(), reply.size());
        p.Read(static_cast<const char*>(buffer.GetData()), buffer.GetUsed());
        if (p.m_nCurParse != kUnits) state.SkipWithError("units");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
}

// A 256 x 256 picture with some texture.
std::vector<unsigned char> Pixels(int channels) {
    std::vector<unsigned char> px(256 * 256 * static_cast<size_t>(channels));
    for (int i = 0; i < 256 * 256; ++i) {
        const int x = i % 256, y = i / 256;
        unsigned char* p = &px[static_cast<size_t>(i) * channels];
        p[0] = static_cast<unsigned char>(x * 3 + y);
        p[1] = static_cast<unsigned char>((x ^ y) * 5);
        p[2] = static_cast<unsigned char>(y * 7);
        if (channels == 4) p[3] = 255;
    }
    return px;
}

std::string Png() {
    std::vector<unsigned char> rgba = Pixels(4);
    return benchsupport::PngOfRgba(rgba, 256, 256);
}

std::string Jpeg() {
    std::vector<unsigned char> rgb = Pixels(3);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 256;
    c.image_height = 256;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < 256) {
        unsigned char* row = &rgb[static_cast<size_t>(c.next_scanline) * 256 * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string bytes(reinterpret_cast<char*>(out), size);
    std::free(out);
    return bytes;
}

VHRESULT NoEngine(const CVString&, void**) { return _tavmo_vi::V_E_NOTIMPL; }

bool NoEngineRegistry() {
    CVComServer::InitComServer();
    CVComServer::ComRegist(CVString(kHttpEngineClassId), &NoEngine);
    return true;
}

// A store holding one tile of the bytes, as a reply of one unit files it.
struct StoreWith {
    explicit StoreWith(const std::string& bytes) {
        buffer.Init(64);
        ok = store.Init(CVString((dir.path() + "/dom/").c_str()), CVString(), &cfg, &buffer, &cache, 2, 0, 0) == 1;
        CVRect r(0, 128, 128, 0);
        CVArray<CZVDBID> ids;
        CZVDDID_Query(20, &r, ids, 0);
        id = ids[0];
        std::string reply(16, '\0');
        const int32_t head[4] = {16, 1, 0, static_cast<int32_t>(bytes.size())};
        std::memcpy(&reply[0], head, sizeof(head));
        reply += bytes;
        _tavmo_vi::CVMutexLock lock(store.RequestLock());
        store.Package().Release();
        store.Package().Add(id);
        store.Package().m_nReqCount = 1;
        int posted = 0;
        store.RstParse(reply.data(), static_cast<unsigned>(reply.size()), posted);
        ok = ok && posted == 1;
    }
    bool registry = NoEngineRegistry();  // before the store makes its components
    TempDir dir;
    CZVDEDataCfg cfg;
    CZVDBBuffer buffer;
    CZVDDCache cache;
    CZVDDDataTMP store;
    CZVDBID id;
    bool ok = false;
};

void RunQuery(benchmark::State& state, const std::string& bytes) {
    StoreWith w(bytes);
    if (!w.ok) {
        state.SkipWithError("store");
        return;
    }
    for (auto _ : state) {
        CZVDBEntiy* e = w.store.Query(&w.id);
        if (!e) {
            state.SkipWithError("query");
            return;
        }
        VDelete(e);
    }
}

// A plain RGB565 loop over pixels of bpp bytes.
std::vector<uint16_t> Plain565(const std::vector<unsigned char>& px, size_t bpp) {
    std::vector<uint16_t> out(px.size() / bpp);
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned char* p = &px[i * bpp];
        out[i] = static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
    }
    return out;
}

void BM_QueryPng256_Ours(benchmark::State& state) {
    static const std::string png = Png();
    RunQuery(state, png);
}

void BM_QueryPng256_Peer(benchmark::State& state) {
    static const std::string png = Png();
    for (auto _ : state) {
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, png.data(), png.size());
        image.format = PNG_FORMAT_RGBA;
        std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
        png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr);
        std::vector<uint16_t> out = Plain565(rgba, 4);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_QueryJpeg256_Ours(benchmark::State& state) {
    static const std::string jpeg = Jpeg();
    RunQuery(state, jpeg);
}

void BM_QueryJpeg256_Peer(benchmark::State& state) {
    static const std::string jpeg = Jpeg();
    for (auto _ : state) {
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&d, TRUE);
        d.out_color_space = JCS_RGB;
        jpeg_start_decompress(&d);
        std::vector<unsigned char> rgb(static_cast<size_t>(d.output_width) * d.output_height * 3);
        while (d.output_scanline < d.output_height) {
            unsigned char* row = &rgb[static_cast<size_t>(d.output_scanline) * d.output_width * 3];
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        std::vector<uint16_t> out = Plain565(rgb, 3);
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(BM_Reply2MBRead_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reply2MBRead_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryPng256_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryPng256_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryJpeg256_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryJpeg256_Peer)->Unit(benchmark::kMicrosecond);


