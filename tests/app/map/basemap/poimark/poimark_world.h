// The world of the point-mark tests: a 256 x 256 GL surface with a render
// engine looking straight down (about one map unit per pixel at level 18),
// the texture renderer, a real map controller whose indoor POI layer is the
// test's (answering GetPOIHeight for its last tapped label), solid-colour
// images and a style that serves icon, font and GIF records by style id.
//
// Threads: the test's thread only (GL context current there).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/map/basemap/drawobj/PoiMarkObj.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/style/StyleInterface.h"
#include "host/GlSurface.h"
#include "support/mapfakes/mapfakes.h"
#include "vi/com/image/gif_loader.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

namespace poimark {

constexpr int kSize = 256;

// 0xRRGGBBAA of an opaque colour.
constexpr uint32_t Rgb(int r, int g, int b) {
    return static_cast<uint32_t>(r) << 24 | static_cast<uint32_t>(g) << 16 | static_cast<uint32_t>(b) << 8 | 0xFFu;
}
constexpr uint32_t kRed = Rgb(255, 0, 0);
constexpr uint32_t kGreen = Rgb(0, 255, 0);
constexpr uint32_t kBlue = Rgb(0, 0, 255);
constexpr uint32_t kYellow = Rgb(255, 255, 0);
constexpr uint32_t kWhite = Rgb(255, 255, 255);

// w x h of one colour; with bottom set, the lower half (rows h/2..h) that colour.
inline std::shared_ptr<_tavmo_vi::VImage> Solid(int w, int h, uint32_t top, uint32_t bottom = 0) {
    auto image = std::make_shared<_tavmo_vi::VImage>();
    image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, w, h);
    image->AllocPixels();
    auto* p = static_cast<uint8_t*>(image->GetPixels());
    for (int y = 0; y < h; ++y) {
        const uint32_t c = bottom && y >= h / 2 ? bottom : top;
        for (int x = 0; x < w; ++x) {
            uint8_t* px = p + (static_cast<size_t>(y) * w + x) * 4;
            px[0] = static_cast<uint8_t>(c >> 24);
            px[1] = static_cast<uint8_t>(c >> 16);
            px[2] = static_cast<uint8_t>(c >> 8);
            px[3] = 255;
        }
    }
    return image;
}

inline CVString Cv(const std::string& s) { return CVString(s.c_str()); }

// Icon, font and GIF records by style id; images by name. Counts the
// scenes images were loaded in.
class TestStyle : public IVStyleInterface {
public:
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override { return {}; }
    int LoadXml(const CVString&, unsigned char**, EMAPSCENE) override { return 0; }
    bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) override { return false; }
    int LoadImage(const CVString& name, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE scene) override {
        loadScenes.push_back(static_cast<int>(scene));
        for (const auto& e : images) {
            if (Cv(e.first) == name) {
                image = e.second;
                return 1;
            }
        }
        return 0;
    }
    int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) override { return 0; }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) override { return gif; }
    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }
    void* GetResParam(unsigned int id, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        if (kind == MAPDIS_ICON) return Find(icons, id);
        if (kind == MAPDIS_FONT) return Find(fonts, id);
        if (kind == MAPDIS_GIF) return Find(gifs, id);
        return nullptr;
    }
    void* GetPointDrawParam(int id) override { return Find(icons, static_cast<unsigned>(id)); }
    void* GetFontDrawParam(int id) override { return Find(fonts, static_cast<unsigned>(id)); }
    void* GetUniversalPointDrawParam(int id, int) override { return Find(icons, static_cast<unsigned>(id)); }
    void* GetUniversalFontDrawParam(int id) override { return Find(fonts, static_cast<unsigned>(id)); }

    tagMapDisIconStyle& Icon(unsigned id, const std::string& image) {
        tagMapDisIconStyle& s = icons[id];
        s.nId = static_cast<int>(id);
        s.nKind = MAPDIS_ICON;
        s.strImage = Cv(image);
        return s;
    }
    tagMapDisFontStyle& Font(unsigned id) {
        tagMapDisFontStyle& s = fonts[id];
        s.nId = static_cast<int>(id);
        s.nKind = MAPDIS_FONT;
        return s;
    }
    tagMapDisGifStyle& Gif(unsigned id, const std::string& image) {
        tagMapDisGifStyle& s = gifs[id];
        s.nId = static_cast<int>(id);
        s.nKind = MAPDIS_GIF;
        s.strImage = Cv(image);
        return s;
    }

    std::map<unsigned, tagMapDisIconStyle> icons;
    std::map<unsigned, tagMapDisFontStyle> fonts;
    std::map<unsigned, tagMapDisGifStyle> gifs;
    std::vector<std::pair<std::string, std::shared_ptr<_tavmo_vi::VImage>>> images;
    std::shared_ptr<_tavmo_vi::GIF_Loader> gif;
    std::vector<int> loadScenes;

private:
    template <class M>
    static void* Find(M& m, unsigned id) {
        auto it = m.find(id);
        return it == m.end() ? nullptr : &it->second;
    }
};

// The indoor POI layer as the indoor map answers heights: the last tapped
// label's height for its id, from level 18 on (above 18 only inside the
// focused building), when an indoor layer is tagged.
class TestIndoorPoiLayer : public IVBasemapPoiIndoorLayerInterface {
public:
    VHRESULT QueryInterface(const CVString& iid, void** out) override {
        if (!out || iid.Compare(CVString("tavmo_map_vbaseindoorpoilayer_control")) != 0) return V_E_NOTIMPL;
        AddRef();
        *out = static_cast<CBaseLayer*>(this);
        return V_S_OK;
    }
    float GetPOIHeight(float level, CVString& id, _VDPoint& point) override {
        const int l = level < 0.0f ? static_cast<int>(level - 0.5f) : static_cast<int>(level + 0.5f);
        if (l <= 17 || id.Compare(lastHitId) != 0) return 0.0f;
        IVMapbaseInterface* map = GetMapControl();
        const unsigned long indoor = map ? map->GetLayerIDByTag(CVString("indoorlayer")) : static_cast<unsigned long>(-1);
        if (indoor == static_cast<unsigned long>(-1) || indoor == 0) return 0.0f;
        if (l == 18) return lastHitHeight;
        auto* layer = dynamic_cast<IVBasemapIndoorLayerInterface*>(reinterpret_cast<CBaseLayer*>(indoor));
        return layer && layer->IsPointInFocusIDRUpOutlines(point) ? lastHitHeight : 0.0f;
    }
    CVString lastHitId;
    float lastHitHeight = 0.0f;
};

class TestIndoorLayer : public IVBasemapIndoorLayerInterface {
public:
    int IsPointInFocusIDRUpOutlines(_VDPoint&) override { return 1; }
    void GetCurrentBidAndFloor(CVString&, CVString&) override {}
};

inline TestIndoorPoiLayer*& IndoorPoi() {
    static TestIndoorPoiLayer* layer = nullptr;
    return layer;
}

inline VHRESULT IndoorPoiFactory(const CVString& iid, void** out) {
    auto* layer = VNew<TestIndoorPoiLayer>(1, __FILE__, __LINE__);
    if (!layer) return V_E_NOTIMPL;
    const VHRESULT r = layer->QueryInterface(iid, out);
    if (r != V_S_OK) {
        VDelete(layer);
        return r;
    }
    IndoorPoi() = layer;
    return r;
}

// Engine messages 39 with the arguments and pointer they came with, in order.
class FrameRequests : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    struct Post {
        unsigned arg1;
        int arg2;
        void* data;
    };
    int Update(void* data, unsigned int id, unsigned int arg1, int arg2) override {
        if (id != 39) return 0;
        std::lock_guard<std::mutex> g(lock);
        if (arg1 == kSentinel) {
            ++sentinels;
        } else {
            posts.push_back({arg1, arg2, data});
        }
        changed.notify_all();
        return 0;
    }
    // Everything posted before now, once delivered: a sentinel goes last on
    // the same queue and is waited for.
    std::vector<Post> Drain() {
        int want = 0;
        {
            std::lock_guard<std::mutex> g(lock);
            want = sentinels + 1;
        }
        _tavmo_vi::vi_map::CVMsg::PostMessage(39, kSentinel, 0, nullptr);
        std::unique_lock<std::mutex> g(lock);
        changed.wait_for(g, std::chrono::seconds(10), [&] { return sentinels >= want; });
        std::vector<Post> out;
        out.swap(posts);
        return out;
    }
    static constexpr unsigned kSentinel = 0xF00D;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Post> posts;
    int sentinels = 0;
};

struct World {
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    std::shared_ptr<_tavmo_vi::Render> render;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> textures;
    CVMapControl* control = nullptr;
    FrameRequests requests;

    // The world, or null (made once, never destroyed).
    static World* Get() {
        static World* world = Open();
        return world;
    }

    // Clears to black, draws, reads back (rows from the bottom).
    template <class F>
    std::vector<uint8_t> Frame(F draw) {
        render->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0);
        draw();
        render->endFrame();
        std::vector<uint8_t> frame(static_cast<size_t>(kSize) * kSize * 4);
        render->getFrameBuffer(0, 0, kSize, kSize, frame.data());
        return frame;
    }

    // The screen point of map point (x, y) seen from (0, 0), y upwards.
    bool Screen(double x, double y, float z, float& sx, float& sy) const {
        float fx = 0, fy = 0;
        if (!engine->m_camera->world2Screen(static_cast<float>(x), static_cast<float>(y), z, fx, fy)) return false;
        sx = fx;
        sy = static_cast<float>(kSize) - fy;
        return true;
    }
    float Scale() const { return engine->m_camera->getProjectionScale(); }

private:
    static World* Open() {
        auto* w = new World;
        std::string error;
        if (!w->surface.Create(kSize, kSize, &error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        w->engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kSize, kSize);
        if (!w->engine) return nullptr;
        w->render = w->engine->getRender();
        w->engine->m_camera->setCameraParams(_tavmo_vi::_VPointF2{0.0f, 0.0f}, 0.0f, 0.0f, 1.0f, false);
        w->textures = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        w->textures->Init(w->engine);
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString("tavmo_map_vbaseindoorpoilayer_0"), &IndoorPoiFactory);
        w->control = mapfakes::MakeView(kSize);
        if (!w->control || !IndoorPoi()) return nullptr;
        auto* indoor = VNew<TestIndoorLayer>(1, __FILE__, __LINE__);
        indoor->AddRef();
        indoor->SetTag(CVString("indoorlayer"));
        w->control->AddLayerReq(indoor, CVString(""), 0);
        _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(39, &w->requests);
        return w;
    }
};

// A box of pixels of one colour (within a tolerance) in a frame.
struct Box {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1, count = 0;
    bool Empty() const { return count == 0; }
    float Cx() const { return (x0 + x1 + 1) / 2.0f; }
    float Cy() const { return (y0 + y1 + 1) / 2.0f; }
    int W() const { return count ? x1 - x0 + 1 : 0; }
    int H() const { return count ? y1 - y0 + 1 : 0; }
};

inline bool Near(const uint8_t* p, uint32_t c, int tolerance = 60) {
    const int r = static_cast<int>(c >> 24), g = static_cast<int>((c >> 16) & 0xFF), b = static_cast<int>((c >> 8) & 0xFF);
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

inline Box Find(const std::vector<uint8_t>& frame, uint32_t colour) {
    Box b;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            if (!Near(&frame[(static_cast<size_t>(y) * kSize + x) * 4], colour)) continue;
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x);
            b.y1 = std::max(b.y1, y);
            ++b.count;
        }
    }
    return b;
}

inline uint32_t PixelAt(const std::vector<uint8_t>& frame, int x, int y) {
    const uint8_t* p = &frame[(static_cast<size_t>(y) * kSize + x) * 4];
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// A layer holding the marks' images, on the world's engine and controller.
class MarkLayerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        world = World::Get();
        ASSERT_NE(world, nullptr);
        layer = VNew<IVBasemaplayerInterface>(1, __FILE__, __LINE__);
        layer->SetRenderEngine(world->engine);
        layer->SetRenderers(nullptr, world->textures);
        layer->AttachSytleMan(&style);
        layer->SetMapControl(world->control);
        status.centerX = 0.0;
        status.centerY = 0.0;
        status.level = 18.0f;
    }
    void TearDown() override {
        _tavmo_vi::CVTestClock::Reset();
        layer->SetMapControl(nullptr);
        VDelete(layer);
    }
    // An image registered (and, unless loading, given its texture) under key.
    void Image(const std::string& key, const std::shared_ptr<_tavmo_vi::VImage>& image, bool loading = false) {
        registered[key] = image;
        ASSERT_NE(layer->AddImageToGroup(Cv(key), image), nullptr);
        if (!loading) ASSERT_NE(layer->AttachImageToGroup(Cv(key), image, false), nullptr);
    }
    // One more reference to a registered image (a mark gives one back per key).
    void Retain(const std::string& key) {
        auto it = registered.find(key);
        if (it != registered.end()) layer->AddImageToGroup(Cv(key), it->second);
    }
    // A mark on the layer at (x, y), keys set, each with a reference of its own.
    template <class T = CPoiMarkObj>
    T* Mark(CPoiMarkObjResHandler* handler, const std::string& icon, const std::string& text, double x = 0,
            double y = 0) {
        T* m = VNew<T>(1, __FILE__, __LINE__, handler);
        m->Init(_VDPoint{0.0, 0.0}, layer, 18, 0.0f);
        m->iconKey = Cv(icon);
        m->textKey = Cv(text);
        Retain(icon);
        Retain(text);
        m->x = x;
        m->y = y;
        return m;
    }
    template <class T>
    std::vector<uint8_t> Draw(T* mark) {
        return world->Frame([&] { mark->Draw(status, static_cast<DRAW_TYPE>(0)); });
    }

    World* world = nullptr;
    std::map<std::string, std::shared_ptr<_tavmo_vi::VImage>> registered;
    TestStyle style;
    IVBasemaplayerInterface* layer = nullptr;
    CMapStatus status;
};

}  // namespace poimark
