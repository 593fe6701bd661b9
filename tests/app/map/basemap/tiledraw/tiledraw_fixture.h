// Billboards, isolation walls and hill-shade rasters in the harness view:
// objects of a level-18 tile at origin (0, 0) (bound 0..1024), drawn for
// their own status in a frame of the view, with tile points projected to
// frame pixels.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "support/drawharness/drawharness.h"
#include "support/drawharness/frame_suite.h"

namespace tiledrawtest {

using namespace _tavmo_framework;
using drawharness::Frame;
using drawharness::View;

// Draws an object for its own status.
class At : public CDrawObj {
public:
    At(CDrawObj* obj, const CMapStatus& status) : m_pObj(obj), m_status(status) {
        m_fOrder = obj->m_fOrder;
        m_nGroupKey = obj->m_nGroupKey;
    }
    void Draw(CMapStatus&, DRAW_TYPE type) override { m_pObj->Draw(m_status, type); }

private:
    CDrawObj* m_pObj;
    CMapStatus m_status;
};

// Channel c (0 red .. 2 blue) of a 0xRRGGBBAA pixel.
inline int Channel(uint32_t px, int c) { return static_cast<int>((px >> (24 - 8 * c)) & 0xFF); }
inline bool Near(uint32_t px, uint32_t want, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(Channel(px, c) - Channel(want, c)) > tolerance) return false;
    return true;
}
// A style colour word (red in the low byte) as a frame pixel.
inline uint32_t Pixel(unsigned word) {
    return ((word & 0xFFu) << 24) | (((word >> 8) & 0xFFu) << 16) | (((word >> 16) & 0xFFu) << 8) | 0xFFu;
}

// A set of objects under a style id (VNew; the geo layer owns it).
inline CZVDBGeoObjSet* Set(unsigned style, const std::vector<std::shared_ptr<CZVDBGeoObj>>& objs) {
    auto* set = VNew<CZVDBGeoObjSet>(1, __FILE__, __LINE__);
    set->SetStyle(style);
    for (const auto& o : objs) set->Add(o);
    return set;
}

class TileDrawTest : public drawharness::FrameSuite<TileDrawTest> {
protected:
    void SetUp() override {
        FrameSuite::SetUp();
        if (HasFatalFailure()) return;
        layer->ReleaseImageRes();
        ASSERT_TRUE(layer->GetRenderEngine());
    }
    void TearDown() override {
        FrameSuite::TearDown();
        if (layer) layer->ReleaseImageRes();
        Tilt(0.0f);
    }
    void Tilt(float overlooking) {
        if (!view) return;
        CMapStatus s = view->control->GetMapStatus(1);
        s.overlooking = overlooking;
        view->control->SetMapStatus(s, 0, 0, 0);
    }
    // Init, key and Calculate as the tile build does, at level 18.
    void Make(CDrawObj& obj, CZVDBGeoLayer& geo) { drawharness::MakeInTile(obj, layer, geo, 100.0f); }
    static CMapStatus Status(float level = 18.0f, float overlooking = 0.0f) {
        CMapStatus s = drawharness::Status(512.0, 512.0, level);
        s.overlooking = overlooking;
        return s;
    }
    std::unique_ptr<Frame> Draw(const std::vector<CDrawObj*>& objs, const CMapStatus& status) {
        Tilt(status.overlooking);
        std::vector<std::unique_ptr<At>> wrapped;
        for (CDrawObj* obj : objs) {
            wrapped.emplace_back(new At(obj, status));
            layer->Add(wrapped.back().get());
        }
        view->Draw();
        layer->Clear();
        return std::unique_ptr<Frame>(new Frame(view->surface));
    }
    // The local pixel (x right, y up) of tile point (x, y, z) as the last
    // frame drew it for status (tile level 18, z scaled like x and y).
    static bool Project(const CMapStatus& status, float x, float y, float z, int& px, int& py) {
        std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer ? layer->GetRenderEngine() : nullptr;
        if (!engine || !engine->m_camera) return false;
        const double unit = std::pow(2.0, 18.0 - status.level);
        _tavmo_vi::RenderMatrix model;
        model.loadIdentity();
        model.setTranslatef(static_cast<float>(-status.centerX / unit), static_cast<float>(-status.centerY / unit), 0);
        const float k = static_cast<float>(1.0 / unit);
        model.setScalef(k, k, k);
        float m[16];
        engine->m_camera->getMVPMatrix(model, m);
        const float cx = m[0] * x + m[4] * y + m[8] * z + m[12];
        const float cy = m[1] * x + m[5] * y + m[9] * z + m[13];
        const float cw = m[3] * x + m[7] * y + m[11] * z + m[15];
        if (!(cw > 0.0f)) return false;
        px = static_cast<int>(std::lround((cx / cw + 1.0f) * 0.5f * drawharness::kSize - 0.5f));
        py = static_cast<int>(std::lround((cy / cw + 1.0f) * 0.5f * drawharness::kSize - 0.5f));
        return px >= 0 && py >= 0 && px < drawharness::kSize && py < drawharness::kSize;
    }

};

}  // namespace tiledrawtest
