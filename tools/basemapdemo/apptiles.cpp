#include "apptiles.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/map/basemap/vmap/VMapControl.h"
#include "vi/vos/VMem.h"

namespace {

constexpr int kSide = 256;

void* Block(size_t bytes) { return _tavmo_vi::CVMem::Allocate(bytes, __FILE__, __LINE__); }

// Premultiplied RGBA of (r, g, b) at alpha a.
void Put(unsigned char* p, int r, int g, int b, int a) {
    p[0] = static_cast<unsigned char>(r * a / 255);
    p[1] = static_cast<unsigned char>(g * a / 255);
    p[2] = static_cast<unsigned char>(b * a / 255);
    p[3] = static_cast<unsigned char>(a);
}

int ParityTiles(CVBundle& request, unsigned long, void*&) {
    if (request.GetInt(CVString("isSync")) != 1) return 0;
    const int x = request.GetInt(CVString("x")), y = request.GetInt(CVString("y"));
    auto* p = static_cast<unsigned char*>(Block(kSide * kSide * 4));
    if (!p) return 0;
    const bool even = ((x + y) & 1) == 0;
    for (int i = 0; i < kSide * kSide; ++i) even ? Put(p + 4 * i, 255, 140, 0, 96) : Put(p + 4 * i, 0, 120, 255, 96);
    request.SetHandle(CVString("imagedata"), p);
    request.SetLong(CVString("imagedata_len"), kSide * kSide * 4);
    return 1;
}

int RadialHeat(CVBundle& request, unsigned long, void*&) {
    auto* p = static_cast<unsigned char*>(Block(kSide * kSide * 4));
    if (!p) return 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double d = std::hypot(x - kSide / 2 + 0.5, y - kSide / 2 + 0.5) / (kSide / 2);
            const double t = d >= 1.0 ? 0.0 : 1.0 - d;
            Put(p + 4 * (y * kSide + x), 255, static_cast<int>(255 * (1.0 - t)), 0, static_cast<int>(200 * t));
        }
    request.SetHandle(CVString("image_data"), p);
    request.SetInt(CVString("image_width"), kSide);
    request.SetInt(CVString("image_height"), kSide);
    request.SetLong(CVString("image_data_len"), kSide * kSide * 4);
    return 1;
}

}  // namespace

bool AddAppTileScene(CVMapControl* control) {
    const unsigned long tiles = control->AddLayer(&ParityTiles, EXTENSION_UPDATE_ON_CHANGE, 0, CVString("sdktile"));
    const unsigned long heat = control->AddLayer(&RadialHeat, EXTENSION_UPDATE_ON_CHANGE, 0, CVString("tile"));
    if (!tiles || !heat) return false;
    CVBundle init;
    init.SetHandle(CVString("sdktileaddr"), reinterpret_cast<void*>(tiles));
    init.SetInt(CVString("datasource"), 0);
    if (control->InitSDKTileDataEngine(init) != 1) return false;
    CVBundle para;
    para.SetHandle(CVString("sdktileaddr"), reinterpret_cast<void*>(tiles));
    para.SetInt(CVString("minlevel"), 3);
    para.SetInt(CVString("maxlevel"), 21);
    para.SetInt(CVString("rectl"), -(1 << 25));
    para.SetInt(CVString("rectt"), 1 << 25);
    para.SetInt(CVString("rectr"), 1 << 25);
    para.SetInt(CVString("rectb"), -(1 << 25));
    control->UpdateSDKTilePara(para);
    control->ShowLayers(tiles, 1);
    control->ShowLayers(heat, 1);
    return true;
}
