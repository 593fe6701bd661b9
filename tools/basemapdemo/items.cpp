#include "items.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "app/map/basemap/vmap/VMapControl.h"
#include "host/Image.h"
#include "vi/vos/VMem.h"

namespace basemapdemo {

namespace {

const CVString S(const std::string& s) { return CVString(s.c_str()); }

// A CVMem copy of the bytes (the item control takes it over).
void* Block(const unsigned char* bytes, size_t n) {
    void* p = CVMem::Allocate(n ? n : 1, __FILE__, __LINE__);
    if (p && n) std::memcpy(p, bytes, n);
    return p;
}

// The image's pixels premultiplied, as the item control keeps them.
std::vector<unsigned char> Premultiplied(const host::Image& image) {
    std::vector<unsigned char> px(image.rgba.begin(), image.rgba.end());
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        for (int c = 0; c < 3; ++c) px[i + c] = static_cast<unsigned char>(px[i + c] * px[i + 3] / 255);
    }
    return px;
}

}  // namespace

int AddItemScene(CVMapControl* control, const std::string& file, int width, int height) {
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "basemapdemo: cannot read %s\n", file.c_str());
        return -1;
    }
    const std::string dir = file.find('/') == std::string::npos ? "." : file.substr(0, file.rfind('/'));
    const unsigned long layer = control->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0, S("item"));
    if (!layer) {
        std::fprintf(stderr, "basemapdemo: the view made no item layer\n");
        return -1;
    }
    CVArray<CVBundle> items;
    std::string line;
    int key = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string name, image;
        int dx = 0, dy = 0, mask = 0;
        float ax = 0.5f, ay = 1.0f, gifscale = 1.0f;
        if (!(f >> name >> dx >> dy >> ax >> ay >> mask >> image)) {
            std::fprintf(stderr, "basemapdemo: %s: a bad line: %s\n", file.c_str(), line.c_str());
            return -1;
        }
        f >> gifscale;
        _VDPoint geo{};
        if (!control->ScrPtToGeoPoint(CVPoint(width / 2 + dx, height / 2 + dy), geo)) return -1;
        CVBundle b;
        b.SetString(S("name"), S(name));
        b.SetDouble(S("x"), geo.x);
        b.SetDouble(S("y"), geo.y);
        b.SetFloat(S("ax"), ax);
        b.SetFloat(S("ay"), ay);
        b.SetBool(S("mask"), mask != 0);
        b.SetInt(S("imgindex"), key++);
        const std::string path = dir + "/" + image;
        if (image.size() > 4 && image.compare(image.size() - 4, 4, ".gif") == 0) {
            std::ifstream g(path, std::ios::binary);
            const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(g)), std::istreambuf_iterator<char>());
            if (bytes.empty()) return -1;
            b.SetInt(S("gifsize"), static_cast<int>(bytes.size()));
            b.SetFloat(S("gifscale"), gifscale);
            b.SetHandle(S("imgdata"), Block(bytes.data(), bytes.size()));
            b.SetLong(S("imgdata_len"), static_cast<long long>(bytes.size()));
        } else {
            host::Image png;
            std::string why;
            if (!host::ReadPng(path, png, &why)) {
                std::fprintf(stderr, "basemapdemo: %s: %s\n", path.c_str(), why.c_str());
                return -1;
            }
            const std::vector<unsigned char> px = Premultiplied(png);
            b.SetInt(S("w"), png.width);
            b.SetInt(S("h"), png.height);
            b.SetHandle(S("imgdata"), Block(px.data(), px.size()));
            b.SetLong(S("imgdata_len"), static_cast<long long>(px.size()));
        }
        items.Add(b);
    }
    CVBundle batch;
    batch.SetBundleArray(S("itemdatas"), items);
    batch.SetHandle(S("itemaddr"), reinterpret_cast<void*>(layer));
    if (control->AddItemData(batch) != 1) return -1;
    return items.GetSize();
}

}  // namespace basemapdemo
