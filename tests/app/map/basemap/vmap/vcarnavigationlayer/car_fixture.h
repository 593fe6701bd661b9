// The navigation car suites' world: the car navigation fixture's layer with
// a style of coloured point images, compass fonts and a built-in model, a
// recording map control, and frames read back from the view's surface.
//
// Threads: the test's (GL context current).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/map/basemap/common/Model/ObjModel.h"
#include "app/map/basemap/navi/FileLogger.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/NaviDIYImageManager.h"
#include "app/map/style/StyleExtension.h"
#include "carnavi_fixture.h"
#include "host/Image.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/vitest/fake_style.h"
#include "support/vitest/process_tmp.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"

namespace carnavitest {

// RGBA bytes as packed red-low (the frame's order).
struct Rgba {
    uint8_t r, g, b, a;
};

inline host::Image SolidImage(int w, int h, Rgba c) {
    host::Image img;
    img.width = w;
    img.height = h;
    img.rgba.resize(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        img.rgba[i] = c.r, img.rgba[i + 1] = c.g, img.rgba[i + 2] = c.b, img.rgba[i + 3] = c.a;
    }
    return img;
}

// PNG bytes of a solid image.
inline std::vector<unsigned char> PngBytes(int w, int h, Rgba c) {
    const std::string path = vitest::ProcessTempDir() + "/car_png_bytes.png";
    EXPECT_TRUE(host::WritePng(path, SolidImage(w, h, c)));
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Point styles naming solid PNG images, fonts 60-63 and model description 1.
class CarStyles : public vitest::FakeStyleEngine {
public:
    CarStyles() : FakeStyleEngine(vitest::ProcessTempDir()) {
        for (int id = 60; id <= 63; ++id) {
            tagMapDisFontStyle& f = m_fonts[id];
            f.nId = id;
            f.nKind = MAPDIS_FONT;
            f.nSize = 20;
            f.clrText = 0xffffffffu;
        }
    }
    // Style id as a w x h image of colour c.
    void Add(int id, int w, int h, Rgba c) {
        const std::string name = "car_style_" + std::to_string(id) + ".png";
        EXPECT_TRUE(host::WritePng(vitest::ProcessTempDir() + "/" + name, SolidImage(w, h, c)));
        tagMapDisIconStyle& s = m_points[id];
        s.nId = id;
        s.nKind = 0;
        s.strImage = CVString(name.c_str());
        s.nOne = 1;
    }
    void Remove(int id) { m_points.erase(id); }
    // The built-in model: OBJ text and its material.
    void SetModel(const std::string& obj, const std::string& mtl) {
        m_obj = obj;
        m_mtl = mtl;
        m_model.nId = _tavmo_framework::ObjModel::kBuiltInModelId;
        m_model.pObjData = reinterpret_cast<unsigned char*>(&m_obj[0]);
        m_model.nObjLen = static_cast<int32_t>(m_obj.size());
        m_model.pMtlData = reinterpret_cast<unsigned char*>(&m_mtl[0]);
        m_model.nMtlLen = static_cast<int32_t>(m_mtl.size());
    }
    void* GetPointDrawParam(int id) override {
        ++asked[id];
        auto it = m_points.find(id);
        return it == m_points.end() ? nullptr : &it->second;
    }
    void* GetFontDrawParam(int id) override {
        ++fontsAsked[id];
        auto it = m_fonts.find(id);
        return it == m_fonts.end() ? nullptr : &it->second;
    }
    void* GetModelDesParam(int id) override { return id == m_model.nId && !m_obj.empty() ? &m_model : nullptr; }
    std::map<int, int> asked;
    std::map<int, int> fontsAsked;

private:
    std::map<int, tagMapDisIconStyle> m_points;
    std::map<int, tagMapDisFontStyle> m_fonts;
    std::string m_obj, m_mtl;
    _tavmo_vi::tagMapModelDes m_model;
};

// A map control recording the car's calls, projecting every point to screen.
class CarMap : public BareMapbase {
public:
    void SetNaviMinDrawFPS(int fps) override { fpsCalls.push_back(fps); }
    int GetAnimationType() override { return animationType; }
    int GeoPointToScrpt(CVPoint, CVPoint& out) override {
        out = screen;
        return project;
    }
    // The animations are built against the view's camera, any bound fitting.
    std::shared_ptr<_tavmo_vi::RenderCamera> GetCurrentCamera() const override { return camera; }
    float GetZoomToBoundF(CVRect, CVRect) override { return 22.0f; }
    std::shared_ptr<_tavmo_vi::RenderCamera> camera;
    std::vector<int> fpsCalls;
    int animationType = 0;
    CVPoint screen{200, 300};
    int project = 1;
};

// A cube w wide standing on the ground, its top at height (y up), painted
// with the material "paint" of the MTL file mtl.
inline std::string CubeObj(float w, float height, const std::string& mtl = "cube.mtl") {
    const float h = w / 2;
    std::string v;
    auto vert = [&](float x, float y, float z) {
        v += "v " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
    };
    vert(-h, 0, -h), vert(h, 0, -h), vert(h, 0, h), vert(-h, 0, h);
    vert(-h, height, -h), vert(h, height, -h), vert(h, height, h), vert(-h, height, h);
    return "mtllib " + mtl + "\n" + v +
           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
           "vn 0 -1 0\nvn 0 1 0\nvn 0 0 1\nvn 0 0 -1\nvn 1 0 0\nvn -1 0 0\no cube\nusemtl paint\n"
           "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\nf 5/1/2 8/2/2 7/3/2\nf 5/1/2 7/3/2 6/4/2\n"
           "f 4/1/3 3/2/3 7/3/3\nf 4/1/3 7/3/3 8/4/3\nf 2/1/4 1/2/4 5/3/4\nf 2/1/4 5/3/4 6/4/4\n"
           "f 3/1/5 2/2/5 6/3/5\nf 3/1/5 6/3/5 7/4/5\nf 1/1/6 4/2/6 8/3/6\nf 1/1/6 8/3/6 5/4/6\n";
}

inline std::string PaintMtl(float r, float g, float b) {
    return "newmtl paint\nKd " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
}

// A frame read back: rows from the bottom, RGBA.
struct Pixels {
    std::vector<uint8_t> bytes;
    // The pixel at screen point (x, y), y downwards.
    Rgba At(int x, int y) const {
        const size_t i = (static_cast<size_t>(kSize - 1 - y) * kSize + x) * 4;
        return Rgba{bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
    }
    static bool Near(Rgba p, Rgba c, int tol = 12) {
        return std::abs(p.r - c.r) <= tol && std::abs(p.g - c.g) <= tol && std::abs(p.b - c.b) <= tol;
    }
    // The pixels of the row y (downwards) that are near c.
    int RowCount(int y, Rgba c) const {
        int n = 0;
        for (int x = 0; x < kSize; ++x) n += Near(At(x, y), c) ? 1 : 0;
        return n;
    }
};

class CarFrame : public CarNavi {
protected:
    void SetUp() override {
        CarNavi::SetUp();
        if (HasFatalFailure()) return;
        // Text through the host's text class.
        _tavmo_vi::vi_map::Init_FontRenderer();
        layer->AttachSytleMan(&styles);
        // A copy of the view's camera: the run loop builds animations with it
        // while the GL thread moves the original.
        map.camera = std::make_shared<_tavmo_vi::RenderCamera>(*Engine()->m_camera);
        layer->SetMapControl(&map);
        car = layer->Car();
        ASSERT_NE(nullptr, car);
        NaviDIYImageManager* store = NaviDIYImageManager::getInstance();
        for (const CVString* key : {&NaviDIYImageManager::CARIMAGEKEY, &NaviDIYImageManager::CAR3DIMAGEKEY}) {
            store->ClearImageSource(*key);
            store->SetImageFlag(*key, 0);
        }
        store->SetModelData(NaviDIYImageManager::CAR3DMODELKEY, ModelData());
        Engine()->m_camera->setDpiScale(1.0f);
        ASSERT_EQ(1, Load(Routes(1, {100})));
        PlaceCar(0.0f);
    }
    // The car at the view's centre with the heading, at once.
    void PlaceCar(float heading) {
        CMapStatus s = C()->GetMapStatus(0);
        s.rotation = heading;
        CVBundle none;
        layer->SetNaviCarPos(s, 0, 0, none);
    }
    void TearDown() override {
        if (layer) {
            layer->ClearResCache();
            layer->AttachSytleMan(nullptr);
        }
        // The style misses of a test (ids its style leaves out) end with it:
        // misses standing a second would upload the style log.
        TextureResCache::_diag.succeed();
        Engine()->m_camera->setDpiScale(1.0f);
        CarNavi::TearDown();
    }
    static std::shared_ptr<_tavmo_vi::RenderEngine> Engine() { return C()->GetRenderEngine(); }
    // The view's status at level 18 in navigation mode.
    CMapStatus Status(int mode) {
        CMapStatus s = C()->GetMapStatus(0);
        s.level = 18.0f;
        s.naviStatus.words[1] = mode;
        return s;
    }
    // One pass of the layer (the car's: 2) in a cleared frame, read back.
    Pixels Frame(CMapStatus s, int pass = 2) {
        C()->Draw();  // the camera of the view's status
        std::shared_ptr<_tavmo_vi::Render> render = Engine()->getRender();
        render->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0);
        layer->Draw(s, static_cast<DRAW_TYPE>(pass));
        render->endFrame();
        Pixels p;
        p.bytes.resize(static_cast<size_t>(kSize) * kSize * 4);
        EXPECT_TRUE(render->getFrameBuffer(0, 0, kSize, kSize, p.bytes.data()));
        return p;
    }
    // One reply whose "carbundle" is json's object.
    int LoadCar(const std::string& carbundle) { return Load(Routes(1, {100}, ",\"carbundle\":" + carbundle)); }

    CarStyles styles;
    CarMap map;
    CNaviCarDrawObj* car = nullptr;
};

}  // namespace carnavitest
