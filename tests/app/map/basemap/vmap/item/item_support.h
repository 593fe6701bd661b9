// Helpers of the item data control suites: host blocks as the bridge makes
// them (CVMem copies, counted from this file), item and add bundles, GIF
// bytes written by giflib's gifbuild, and an owner that records what the
// control gives back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/item/ItemUIDataControl.h"
#include "support/vitest/process_tmp.h"
#include "vi/vos/VMem.h"

namespace itemtest {

using _tavmo_framework::CItemUIDataControl;
using _tavmo_framework::IItemResOwner;
using _tavmo_framework::tagItemDrawParam;

inline CVString K(const std::string& s) { return CVString(s.c_str()); }

// Live host blocks made here and not yet freed.
inline long LiveHostBlocks() { return CVMem::LiveBlocksFrom("item_support.h"); }

// A host block of bytes (a CVMem copy, as the bridge hands it over).
inline void* HostBlock(const std::vector<unsigned char>& bytes) {
    void* p = CVMem::Allocate(bytes.empty() ? 1 : bytes.size(), __FILE__, __LINE__);
    if (p && !bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    return p;
}

// w x h RGBA pixels, each byte (seed + index) mod 256.
inline std::vector<unsigned char> PixelBytes(int w, int h, int seed) {
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<unsigned char>(seed + i);
    return px;
}

// One item bundle: name, image index and size, no image data.
inline CVBundle Item(const std::string& name, int imgindex, int w, int h) {
    CVBundle b;
    b.SetString(K("name"), K(name));
    b.SetInt(K("imgindex"), imgindex);
    b.SetInt(K("w"), w);
    b.SetInt(K("h"), h);
    return b;
}

// The item's image data: a host block of the bytes and its length.
inline void SetData(CVBundle& item, const std::vector<unsigned char>& bytes) {
    item.SetHandle(K("imgdata"), HostBlock(bytes));
    item.SetLong(K("imgdata_len"), static_cast<long long>(bytes.size()));
}

// An add bundle of the items for the layer handle.
inline CVBundle AddBundle(const std::vector<CVBundle>& items, const void* layer, const std::string& extparam = "") {
    CVBundle b;
    CVArray<CVBundle> arr;
    for (const CVBundle& i : items) arr.Add(i);
    b.SetBundleArray(K("itemdatas"), arr);
    b.SetHandle(K("itemaddr"), layer);
    b.SetInt(K("ipaotype"), 3);
    if (!extparam.empty()) b.SetString(K("extparam"), K(extparam));
    return b;
}

// The control's items, copied.
inline CVArray<tagItemDrawParam> Items(CItemUIDataControl& control) {
    CVArray<tagItemDrawParam> out;
    void* context = nullptr;
    control.GetItemDrawDataCallBack(out, context);
    return out;
}

// GIF bytes of a 16 x 8 screen written by gifbuild: the given frames (one
// colour each, 100 ms apart), or none at all (a GIF without image data).
inline std::vector<unsigned char> GifBytes(const std::string& name, int frames) {
    const std::string dir = vitest::ProcessTempDir();
    const std::string text = dir + "/" + name + ".gif.txt", gif = dir + "/" + name + ".gif";
    {
        std::ofstream out(text);
        out << "screen width 16\nscreen height 8\nscreen background 0\nscreen map\n"
               "rgb 0 0 0 is .\nrgb 255 0 0 is R\nrgb 0 255 0 is G\nend\n\n";
        for (int f = 0; f < frames; ++f) {
            out << "graphics control\ndisposal mode 1\ndelay 10\nend\n\n"
                   "image\nimage left 0\nimage top 0\nimage bits 16 by 8\n";
            for (int row = 0; row < 8; ++row) out << std::string(16, f % 2 ? 'G' : 'R') << "\n";
            out << "\n";
        }
    }
    const std::string command = "gifbuild '" + text + "' > '" + gif + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(gif, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The item layer's side of the seam, as the layer does it: the first image
// key leaves the control's cache; each call is recorded.
class RecordingOwner : public IItemResOwner {
public:
    void ReleaseItemRes(tagItemDrawParam& item) override {
        if (item.img_ids.IsEmpty() || item.tex_names.IsEmpty()) return;
        if (control) control->ReleaseItemImgRes(item.img_ids[0]);
        std::lock_guard<std::mutex> g(m_lock);
        m_calls.push_back(item.img_ids[0]);
    }
    std::vector<unsigned long> Calls() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_calls;
    }
    CItemUIDataControl* control = nullptr;

private:
    std::mutex m_lock;
    std::vector<unsigned long> m_calls;
};

}  // namespace itemtest
