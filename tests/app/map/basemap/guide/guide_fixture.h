// Guide marks and the sky in frames of the harness view: a layer that
// stands in for the base-map tile layer (its own sky object, attached to
// the second pass of every frame, order 8100), objects drawn for a status
// of the test's own, and guide marks of a level-18 tile.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/map/basemap/drawobj/GuideLineDrawObj.h"
#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/drawobj/SkyDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "support/drawharness/drawharness.h"

namespace guidetest {

using namespace _tavmo_framework;
using drawharness::Frame;
using drawharness::View;

// The tile layer's stand-in: two passes, one sky object of its own.
class GridStandIn : public drawharness::TestDrawLayer {
public:
    GridStandIn() : drawharness::TestDrawLayer(2) {
        sky = _tavmo_vi::VNew<CSkyDrawObj>(1, __FILE__, __LINE__);
        if (sky) {
            sky->m_pLayer = this;
            sky->m_fOrder = 8100.0f;
        }
    }
    ~GridStandIn() override { _tavmo_vi::VDelete(sky); }
    CSkyDrawObj* sky = nullptr;
};

// Draws an object for a status of its own.
class AtStatus : public CDrawObj {
public:
    AtStatus(CDrawObj* obj, const CMapStatus& status) : m_pObj(obj), m_status(status) {
        m_fOrder = obj->m_fOrder;
        m_nGroupKey = obj->m_nGroupKey;
    }
    void Draw(CMapStatus&, DRAW_TYPE type) override { m_pObj->Draw(m_status, type); }

private:
    CDrawObj* m_pObj;
    CMapStatus m_status;
};

// A guide mark at (x, y) turned by angle degrees, with a level mask.
inline std::shared_ptr<CZVDBGeoBPointAngle> Mark(float x, float y, unsigned angle = 0, unsigned mask = 0xFFFF,
                                                 float z = 0.0f) {
    auto mark = std::make_shared<CZVDBGeoBPointAngle>();
    mark->m_fX = x;
    mark->m_fY = y;
    mark->m_nGuideValue = angle;
    mark->m_nLevelMask = mask;
    mark->m_fAngle = z;
    return mark;
}

// Pixel channel c (0 red .. 3 alpha) of a 0xRRGGBBAA pixel.
inline int Channel(uint32_t px, int c) { return static_cast<int>((px >> (24 - 8 * c)) & 0xFF); }

class GuideTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = View::Get();
        ASSERT_NE(view, nullptr) << View::Error();
        if (!layer) {
            layer = _tavmo_vi::VNew<GridStandIn>(1, __FILE__, __LINE__);
            ASSERT_NE(layer, nullptr);
            ASSERT_NE(layer->sky, nullptr);
            ASSERT_EQ(1, view->AddLayer(layer));
            layer->AttachSytleMan(view->control->GetStyle());
            PrimeFragmentUniforms();
        }
        layer->Clear();
        ASSERT_TRUE(layer->GetRenderEngine());
        ASSERT_TRUE(layer->GetStyle());
    }
    void TearDown() override {
        if (layer) layer->Clear();
    }
    // The command renderer draws only once some fragment uniforms were
    // applied; in a map frame the draws before the guide marks and the sky
    // (which have none) do that. Here one empty buffer stands in for them.
    void PrimeFragmentUniforms() {
        std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
        ASSERT_TRUE(engine);
        std::shared_ptr<_tavmo_vi::Render> render = engine->getRender();
        ASSERT_TRUE(render);
        _tavmo_vi::RenderStates states;
        states.pipeline = engine->createRenderPipelineWithDescriptor(
            CLineDrawObj::LinePipeline(_tavmo_vi::eKShaderPositionTexture));
        render->setRenderStatus(states);
        render->setFragmentUniformBuffer(engine->createUniformBufferWithSize(16), 0);
    }
    // A guide object of a level-18 tile at origin (ox, 0): the tile
    // identifier's group first level showLevel and request level reqLevel.
    void Prepare(CGuideLineDrawObj& guide, unsigned level = 18, double ox = 0.0, int showLevel = 18,
                 int reqLevel = 18) {
        guide.m_tileId.m_cGroupFirstLevel = static_cast<int8_t>(showLevel);
        guide.m_tileId.m_cReqLevel = static_cast<int8_t>(reqLevel);
        guide.Init(_VDPoint{ox, 0.0}, layer, level, 12.0f);
    }
    // One frame: objects in the first pass, the sky (when on) in the second.
    std::unique_ptr<Frame> Draw(const std::vector<CDrawObj*>& objects, bool withSky = false) {
        layer->Clear();
        for (CDrawObj* obj : objects) layer->Add(obj, 0);
        if (withSky) layer->Add(layer->sky, 1);
        view->Draw();
        layer->Clear();
        return std::make_unique<Frame>(view->surface);
    }
    // The frame of one object drawn for status.
    std::unique_ptr<Frame> DrawAt(CDrawObj& obj, const CMapStatus& status) {
        AtStatus at(&obj, status);
        return Draw({&at});
    }

    View* view = nullptr;
    static GridStandIn* layer;
};

inline GridStandIn* GuideTest::layer = nullptr;

}  // namespace guidetest
