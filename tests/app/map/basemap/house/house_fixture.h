// Houses of the harness view: house regions, a base-map draw layer whose
// height display can be switched off, the base-map layer's house animation,
// tilted frames and the projection of house points to frame pixels.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/map/basemap/drawobj/HouseDrawObj.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "support/drawharness/drawharness.h"
#include "support/drawharness/frame_suite.h"
#include "vi/vos/VTime.h"

namespace housetest {

using namespace _tavmo_framework;
using drawharness::Frame;
using drawharness::View;

// A base-map layer of draw objects (height display switchable).
class HouseLayer : public drawharness::TestDrawLayerT<IVBasemaplayerInterface> {
public:
    HouseLayer() : drawharness::TestDrawLayerT<IVBasemaplayerInterface>(2) {}
    int GetDrawHouseHeightEnable() override { return heightOn; }
    int heightOn = 1;
};

// The base-map layer's house animation, stepped once per frame before the
// houses draw: direction 1 from level 18, 0 below; crossing 18 restarts it
// (a finished one from 0, a running one reversed from where it stands);
// the progress runs 200 ms ahead at its start and ends after 500 ms.
class HouseAnimation {
public:
    void Step(CBaseLayer& layer, float level) {
        layer.SetHouseAnimDir(level >= 18.0f ? 1 : 0);
        if (m_bStarted && ((m_fLast < 18.0f) != (level < 18.0f))) {
            const float p = layer.GetHouseProgress();
            if (p == 1.0f) {
                layer.SetHouseProgress(0.0f);
            } else if (p < 1.0f) {
                m_nStart += static_cast<unsigned>(static_cast<int>((2.0f * p - 1.0f) * 500.0f));
            }
        }
        m_bStarted = true;
        m_fLast = level;
        const float p = layer.GetHouseProgress();
        if (p >= 1.0f) return;
        const unsigned now = V_GetTickCount();
        if (p == 0.0f) m_nStart = now - 200;
        layer.SetHouseProgress(now - m_nStart > 500 ? 1.0f : static_cast<float>(now - m_nStart) / 500.0f);
    }

private:
    bool m_bStarted = false;
    float m_fLast = 0.0f;
    unsigned m_nStart = 0;
};

// A closed ring of house points (x, y) at height h.
inline std::shared_ptr<CZVDBGeoBRegion3D> Region(const std::vector<std::pair<float, float>>& xy, float h,
                                                 uint8_t mask = 255) {
    auto region = std::make_shared<CZVDBGeoBRegion3D>();
    region->m_cViewMask = mask;
    std::vector<std::pair<float, float>> ring = xy;
    if (!ring.empty() && ring.size() > 2) ring.push_back(ring.front());
    const unsigned bytes = static_cast<unsigned>(sizeof(_VPointF3) * (ring.size() + 1));
    region->m_pDataF = static_cast<_VPointF3*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    region->m_nLengthF = bytes;
    region->m_nCount = static_cast<uint16_t>(ring.size());
    for (size_t i = 0; i < ring.size(); ++i) region->m_pDataF[i] = _VPointF3{ring[i].first, ring[i].second, h};
    region->m_nHeight = static_cast<uint16_t>(h);
    return region;
}

// The counter-clockwise box (x0, y0) - (x1, y1).
inline std::shared_ptr<CZVDBGeoBRegion3D> Box(float x0, float y0, float x1, float y1, float h, uint8_t mask = 255) {
    return Region({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, h, mask);
}

// Draws a house for its own status in a view tilted by tilt degrees
// (negative looks north), forwarding the pass switches.
class Tilted : public CDrawObj {
public:
    Tilted(CDrawObj* house, const CMapStatus& status, float tilt) : m_pHouse(house), m_status(status), m_fTilt(tilt) {
        m_fOrder = house->m_fOrder;
        m_nGroupKey = house->m_nGroupKey;
    }
    void Draw(CMapStatus&, DRAW_TYPE type) override {
        std::shared_ptr<_tavmo_vi::RenderCamera> cam = Camera();
        if (!cam) return;
        const float old = cam->getTilt();
        Tilt(*cam, m_fTilt);
        m_pHouse->Draw(m_status, type);
        Tilt(*cam, old);
    }
    bool SetDepthPass(int on) override { return m_pHouse->SetDepthPass(on); }
    bool IsNoDepthPass() const override { return m_pHouse->IsNoDepthPass(); }

    static std::shared_ptr<_tavmo_vi::RenderCamera> Camera() {
        View* v = View::Get();
        std::shared_ptr<_tavmo_vi::RenderEngine> engine = v ? v->control->GetRenderEngine() : nullptr;
        return engine ? engine->m_camera : nullptr;
    }
    static void Tilt(_tavmo_vi::RenderCamera& cam, float tilt) {
        cam.setCameraParams(cam.getOffset(), tilt, cam.getRotation(), cam.getLevelScale(), cam.isAltProjection(),
                            cam.getCentreOffset());
    }

private:
    CDrawObj* m_pHouse;
    CMapStatus m_status;
    float m_fTilt;
};

// The local pixel (x right, y up) of house point p of an object at origin
// (0, 0) and level 18, in the view tilted by tilt for status.
inline bool Project(const CMapStatus& status, float tilt, float x, float y, float z, int& px, int& py) {
    std::shared_ptr<_tavmo_vi::RenderCamera> cam = Tilted::Camera();
    if (!cam) return false;
    const float old = cam->getTilt();
    Tilted::Tilt(*cam, tilt);
    const double s = 1.0 / std::pow(2.0, 18.0 - status.level);
    const float k = static_cast<float>(std::pow(2.0, status.level - 18.0));
    _tavmo_vi::RenderMatrix model;
    model.loadIdentity();
    model.setTranslatef(static_cast<float>(-status.centerX * s), static_cast<float>(-status.centerY * s), 0.0f);
    model.setScalef(k, k, k);
    float m[16];
    cam->getMVPMatrix(model, m);
    Tilted::Tilt(*cam, old);
    const float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
    const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
    if (!(cw > 0.0f)) return false;
    px = static_cast<int>(std::lround((cx / cw + 1.0f) * 0.5f * drawharness::kSize - 0.5f));
    py = static_cast<int>(std::lround((cy / cw + 1.0f) * 0.5f * drawharness::kSize - 0.5f));
    return px >= 0 && py >= 0 && px < drawharness::kSize && py < drawharness::kSize;
}

// Channel c (0 red .. 3 alpha) of a 0xRRGGBBAA pixel and of a style word.
inline int PixelChannel(uint32_t px, int c) { return static_cast<int>((px >> (24 - 8 * c)) & 0xFF); }
inline int StyleChannel(unsigned word, int c) { return static_cast<int>((word >> (8 * c)) & 0xFF); }

class HouseTest : public drawharness::FrameSuite<HouseTest, HouseLayer> {
protected:
    void SetUp() override {
        FrameSuite::SetUp();
        if (HasFatalFailure()) return;
        static bool pinned = false;
        if (!pinned) {
            // The purge sweeps vertex data only while the image group holds
            // something: one pinned entry.
            static const uint8_t kPixel[4] = {255, 255, 255, 255};
            auto pin = std::make_shared<_tavmo_vi::VImage>(_tavmo_vi::ImagePixelFormat::RGBA32, 1, 1, kPixel);
            ASSERT_NE(nullptr, layer->AddImageToGroup(CVString("house-test-pin"), pin));
            pinned = true;
        }
        Reset();
        ASSERT_TRUE(layer->GetRenderEngine());
        ASSERT_TRUE(layer->GetStyle());
    }
    void TearDown() override {
        if (layer) Reset();
        if (view) view->control->SetWalkSmallMode(0);
        _tavmo_vi::CVTestClock::Reset();
    }
    void Reset() {
        layer->Clear();
        layer->heightOn = 1;
        layer->SetHouseProgress(1.0f);
        layer->SetHouseAnimDir(0);
        layer->ReleaseImageRes();  // cached data of earlier tests' keys
    }
    // A house object of geo in a level-18 tile at origin (0, 0), keyed.
    // A kind other than 1 gives another vertex key in the same place.
    void Make(CHouseDrawObj& house, CZVDBGeoLayer& geo, unsigned level = 18, float order = 9.0f, int kind = 1) {
        Prepare(house, order, kind);
        house.Calculate(&geo, level, EMAPSTYLEMODE(), EMAPSCENE());
    }
    void Prepare(CHouseDrawObj& house, float order = 9.0f, int kind = 1, double originX = 0.0) {
        _tavmo_framework::CZVDBID id = drawharness::TileId(CVRect(0, 1024, 1024, 0), kind);
        house.Init(_VDPoint{originX, 0.0}, layer, 18, order);
        house.FormatVBOKey(&id, 18);
    }
    static void Add(CZVDBGeoLayer& geo, unsigned style, std::shared_ptr<CZVDBGeoObj> obj) {
        geo.Add(ZVDB_OBJ_REGION3D, style, obj);
    }
    const tagMapDisSurface3DStyle* Record(unsigned style) {
        return static_cast<const tagMapDisSurface3DStyle*>(
            layer->GetStyle()->GetResParam(style, 18, MAPDIS_SURFACE3D, layer->GetSceneMode()));
    }
};

}  // namespace housetest
