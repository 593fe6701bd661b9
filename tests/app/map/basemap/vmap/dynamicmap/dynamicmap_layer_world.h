// The dynamic map layer's world for its suites: the layer made by its
// factory on a 1024 x 768 camera looking straight down (one map unit a
// pixel), a style with an icon "icon_<id>" and a font for every id but
// kBareStyle, images of the test's sizes put in the layer's group under the
// keys the layout asks for, a controller answering tags and counting
// frames, and a data callback handing out the test's bundle.
//
// Threads: the test thread's, except the callback's bundle (locked).
// Shared by the suites (dynamicmap_layer_fixture.h) and the mask benchmark.
#pragma once

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/drawobj/ModelDrawObj.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/dynamicmap/DynamicMapLayer.h"
#include "support/mapfakes/bare_mapbase.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace dmlayer {

using namespace _tavmo_framework;

constexpr unsigned kBareStyle = 96;  // neither icon nor font

inline std::shared_ptr<_tavmo_vi::VImage> Plain(int w, int h) {
    auto image = std::make_shared<_tavmo_vi::VImage>();
    image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, w, h);
    image->AllocPixels();
    std::memset(image->GetPixels(), 0xFF, static_cast<size_t>(w) * h * 4);
    return image;
}

inline std::string U8(const CVString& s) {
    std::vector<char> buf(static_cast<size_t>(s.GetLength()) * 3 + 1, 0);
    CVCMMap::UnicodeToUtf8(s, buf.data(), static_cast<int>(buf.size()));
    return buf.data();
}

class MarkStyle : public IVStyleInterface {
public:
    void* GetResParam(unsigned int id, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        std::lock_guard<std::mutex> g(lock);
        if (id == kBareStyle) return nullptr;
        if (kind == MAPDIS_ICON) {
            auto made = icons.emplace(id, tagMapDisIconStyle());
            tagMapDisIconStyle& s = made.first->second;
            if (made.second) {
                s.nKind = MAPDIS_ICON;
                s.strImage = CVString(("icon_" + std::to_string(id)).c_str());
            }
            return &s;
        }
        if (kind == MAPDIS_FONT) return &font;
        return nullptr;
    }
    int GetMapSceneAttr() override { return sceneAttr; }
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override { return {}; }
    int LoadXml(const CVString&, unsigned char**, EMAPSCENE) override { return 0; }
    bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) override { return false; }
    int LoadImage(const CVString&, std::shared_ptr<_tavmo_vi::VImage>&, EMAPSCENE) override { return 0; }
    int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) override { return 0; }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) override { return nullptr; }
    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }

    CVString IconKey(unsigned id) {
        return static_cast<tagMapDisIconStyle*>(GetResParam(id, 18, MAPDIS_ICON, EMAPSCENE(1)))->GetKey(nullptr);
    }
    CVString TextKey(const std::string& text) {
        return font.GetKey(static_cast<const unsigned short*>(nullptr)) + CVString(text.c_str());
    }

    std::mutex lock;
    std::map<unsigned, tagMapDisIconStyle> icons;
    tagMapDisFontStyle font = [] {
        tagMapDisFontStyle f;
        f.nKind = MAPDIS_FONT;
        f.nSize = 12;
        return f;
    }();
    int sceneAttr = 0;
};

class Controller : public BareMapbase {
public:
    // Tags are ASCII; read on the stack (the frame benchmark counts heap
    // allocations), each look-up counted by tag.
    unsigned long GetLayerIDByTag(CVString const& tag) override {
        char name[64];
        const int n = tag.GetLength();
        if (n <= 0 || n >= static_cast<int>(sizeof name)) return static_cast<unsigned long>(-1);
        for (int i = 0; i < n; ++i) {
            const unsigned short c = tag.GetCStr()[i];
            if (c > 0x7e) return static_cast<unsigned long>(-1);
            name[i] = static_cast<char>(c);
        }
        const std::string_view key(name, static_cast<size_t>(n));
        {
            std::lock_guard<std::mutex> g(lock);
            auto asked = lookups.find(key);
            if (asked == lookups.end()) asked = lookups.emplace(std::string(key), 0).first;
            ++asked->second;
        }
        auto it = tagged.find(key);
        return it == tagged.end() ? static_cast<unsigned long>(-1) : reinterpret_cast<unsigned long>(it->second);
    }
    int Lookups(const std::string& tag) {
        std::lock_guard<std::mutex> g(lock);
        auto it = lookups.find(tag);
        return it == lookups.end() ? 0 : it->second;
    }
    int Update(unsigned int message, unsigned int arg, int) override {
        std::lock_guard<std::mutex> g(lock);
        updates.emplace_back(message, arg);
        return 0;
    }
    std::map<std::string, CBaseLayer*, std::less<>> tagged;
    std::mutex lock;  // guards updates and lookups
    std::vector<std::pair<unsigned, unsigned>> updates;
    std::map<std::string, int, std::less<>> lookups;
};

// The host's data callback: answers the bundle the test set (once), or 0.
struct HostData {
    static int Callback(CVBundle& out, unsigned long, void*& user) {
        auto* self = static_cast<HostData*>(user);
        std::lock_guard<std::mutex> g(self->lock);
        ++self->calls;
        if (!self->pending) return 0;
        out = self->bundle;
        self->pending = false;
        return 1;
    }
    void Set(const CVBundle& b) {
        std::lock_guard<std::mutex> g(lock);
        bundle = b;
        pending = true;
    }
    std::mutex lock;
    CVBundle bundle;
    bool pending = false;
    int calls = 0;
};

// A user mark of "usermap_data".
inline CVBundle UserMark(int type, const char* uid, int x, int y, unsigned style = 7, const char* name = "") {
    CVBundle b;
    b.SetInt("usermap_type", type);
    b.SetInt("x", x);
    b.SetInt("y", y);
    if (uid[0]) b.SetString("uid", CVString(uid));
    b.SetString("name", CVString(name));
    b.SetInt("usermap_styleid", static_cast<int>(style));
    b.SetInt("usermap_fromto", (3 << 16) | 23);
    return b;
}

// A masker entry owner that gives up its place and remembers it.
class Blocker : public CMapPoiOwner {
public:
    int PkDefeat(CLableMasker*, const CVString& key, int) override {
        defeated.push_back(U8(key));
        return 1;
    }
    std::vector<std::string> defeated;
};

}  // namespace dmlayer
