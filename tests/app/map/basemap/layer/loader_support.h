// A layer that owns a texture loader and draws its icon and text entries
// through the texture renderer, and a style engine that serves PNG icons of
// one directory and records the threads its loads ran on.
#pragma once

#include <pthread.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/TextureDataLoader.h"
#include "host/Image.h"
#include "support/vitest/fake_style.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

namespace loadertest {

// Serves "<dir>/<name>"; LoadImage can be held at the gate.
class RecordingStyle final : public vitest::FakeStyleEngine {
public:
    explicit RecordingStyle(std::string dir) : vitest::FakeStyleEngine(std::move(dir)) {}
    int LoadImage(const CVString& name, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE scene) override {
        char thread[32] = {0};
        pthread_getname_np(pthread_self(), thread, sizeof thread);
        {
            std::lock_guard<std::mutex> l(lock);
            threads.push_back(thread);
            scenes.push_back(static_cast<int>(scene));
        }
        return vitest::FakeStyleEngine::LoadImage(name, image, scene);
    }
    std::vector<std::string> Threads() {
        std::lock_guard<std::mutex> l(lock);
        return threads;
    }
    std::vector<int> Scenes() {
        std::lock_guard<std::mutex> l(lock);
        return scenes;
    }

    std::mutex lock;
    std::vector<std::string> threads;
    std::vector<int> scenes;
};

// A w x h PNG of one colour (0xRRGGBBAA).
inline bool WriteIcon(const std::string& path, int w, int h, uint32_t colour) {
    host::Image image;
    image.width = w;
    image.height = h;
    for (int i = 0; i < w * h; ++i) {
        for (int shift : {24, 16, 8, 0}) image.rgba.push_back(static_cast<uint8_t>(colour >> shift));
    }
    return host::WritePng(path, image, nullptr);
}

inline tagMapDisIconStyle IconStyle(const char* image) {
    tagMapDisIconStyle s;
    s.nKind = MAPDIS_ICON;
    s.strImage = CVString(image);
    return s;
}

class LoaderLayer : public CBaseLayer {
public:
    // What Draw shows each frame: an entry drawn with its bottom-left corner
    // at (x, y) in pixels of the view (y up), at its size times the density.
    struct Item {
        CVString key;
        tagMapDisStyle* style = nullptr;
        const CVString* text = nullptr;
        bool textPos = false;
        float x = 0, y = 0;
    };

    LoaderLayer() { m_pTextureLoader = _tavmo_vi::VNew<CTextureDataLoader>(1, __FILE__, __LINE__); }

    VHRESULT QueryInterface(const CVString&, void** out) override {
        if (!out) return V_E_NOTIMPL;
        AddRef();
        *out = static_cast<CBaseLayer*>(this);
        return V_S_OK;
    }
    CTextureDataLoader* Loader() { return m_pTextureLoader; }

    // An icon entry without an image, as layers that load through the loader
    // keep them.
    ImageTextrueRes* AddIconEntry(const CVString& key) {
        auto* e = _tavmo_vi::VNew<ImageTextrueRes>(1, __FILE__, __LINE__);
        e->refCount = 1;
        m_groupLock.Lock();
        m_imageGroup.SetAt(key, e);
        m_groupLock.Unlock();
        return e;
    }

    void Draw(CMapStatus&, DRAW_TYPE) override {
        std::lock_guard<std::mutex> l(lock);
        for (const Item& item : items) {
            ImageTextrueRes* e = GetImageFromGroup(item.key);
            for (int i = 0; i < attachesPerFrame && (!e || !e->texture); ++i) {
                e = item.textPos ? AttachTextrueToGroupWithTextPos(item.key, item.style,
                                                                   const_cast<CVString*>(item.text), kScene, 0)
                                 : AttachTextrueToGroup(item.key, item.style, item.text, kScene);
            }
            if (e && e->texture) DrawEntry(*e, item.x, item.y);
        }
    }
    int Req(CMapStatus&) override { return 0; }
    void SetFocus(unsigned int, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle&, CVPoint&, unsigned int) override { return 0; }
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override {}

    static constexpr EMAPSCENE kScene = static_cast<EMAPSCENE>(0);
    int viewSize = 256;
    int attachesPerFrame = 1;
    std::mutex lock;
    std::vector<Item> items;

private:
    void DrawEntry(const ImageTextrueRes& e, float x, float y) {
        std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer = GetTextureRenderer();
        std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
        if (!renderer || !engine || e.textureWidth == 0 || e.textureHeight == 0) return;
        const float density = engine->getRender() && engine->getRender()->getDisplayDensity() > 0
                                  ? engine->getRender()->getDisplayDensity()
                                  : 1.0f;
        const float w = e.width * density, h = e.height * density;
        const float u = static_cast<float>(e.width) / e.textureWidth;
        const float v = static_cast<float>(e.height) / e.textureHeight;
        _VPointF3 quad[4] = {{x, y, 0}, {x, y + h, 0}, {x + w, y + h, 0}, {x + w, y, 0}};
        _VPointF2 tc[4] = {{0, v}, {0, 0}, {u, 0}, {u, v}};
        const float s = 2.0f / static_cast<float>(viewSize);
        const float m[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
        renderer->Draw(e.texture, quad, tc, 4, m);
    }
};

}  // namespace loadertest
