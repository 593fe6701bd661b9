// The suites' fixture over the dynamic map layer's world: the layer made by
// its factory on the world's camera, style, controller and data callback,
// a view at level 18 over the map origin and a label masker.
#pragma once

#include <gtest/gtest.h>

#include "dynamicmap_layer_world.h"

namespace dmlayer {

class DynamicLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CDynamicDataManager::ClearRankStyles();
        CModelDrawObj::SetFocusUid(CVString());
        _tavmo_vi::CVTestClock::Freeze();
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, 1024, 768);
        ASSERT_TRUE(engine);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 0.0f, 0.0f, 1.0f, false);
        void* out = nullptr;
        ASSERT_EQ(IVDynamicMapLayerFactory::CreateInstance(CVString(CDynamicMapLayer::kInterfaceId), &out), 0);
        layer = dynamic_cast<CDynamicMapLayer*>(static_cast<IVDynamicMapLayerInterface*>(out));
        ASSERT_NE(layer, nullptr);
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&style);
        layer->SetMapControl(&ctl);
        layer->SetClickable(1);
        layer->SetDataCallBackFunc(&HostData::Callback);
        layer->m_pCallBackUserData = &host;
        status.level = 18.0f;
        status.centerX = status.centerY = 0.0;
        status.screenRect = CVRect(0, 0, 1024, 768);
        const int corners[4][2] = {{-512, 384}, {512, 384}, {512, -384}, {-512, -384}};
        for (int i = 0; i < 4; ++i) status.geoBound[i] = CVPoint(corners[i][0], corners[i][1]);
    }
    void TearDown() override {
        layer->SetMapControl(nullptr);
        layer->Release();
        engine.reset();
        CDynamicDataManager::ClearRankStyles();
        CModelDrawObj::SetFocusUid(CVString());
        _tavmo_vi::CVTestClock::Reset();
    }
    // The image of an icon style (w x h) and of texts drawn in the font (60 x 20).
    void Icon(unsigned id, int w = 40, int h = 40) { layer->AddImageToGroup(style.IconKey(id), Plain(w, h)); }
    void Text(const std::string& text, int w = 60, int h = 20) {
        layer->AddImageToGroup(style.TextKey(text), Plain(w, h));
    }
    // A mark in the store's default array (the store owns it).
    sDMapPoiMarkData* Mark(double x, double y, unsigned styleId = 7, const char* uid = "", const char* name = "") {
        sDMapPoiMarkData* m = NewMark();
        m->m_dX = x;
        m->m_dY = y;
        m->m_nStyleId = static_cast<int>(styleId);
        m->m_strUid = CVString(uid);
        m->m_strName = CVString(name);
        m->m_byFromLevel = 3;
        m->m_byToLevel = 23;
        layer->Manager().m_arrDefault.Add(m);
        return m;
    }
    // A forced pass and its submit, then one frame (the layout comes into view).
    int Cycle() {
        masker.Clear();
        const int r = layer->CaluateMask(status, &masker, 1);
        layer->SubmitMask();
        layer->Draw(status, DRAW_TYPE(0));
        return r;
    }
    CDynamicMapData& Shown() { return *layer->Buffer(0); }
    // The shown objects by uid (several: the last in key order).
    CPoiMarkObj* Obj(const std::string& uid) {
        CPoiMarkObj* found = nullptr;
        for (auto& e : Shown().m_mapMarkObj)
            if (U8(e.second->buildingId) == uid) found = e.second;
        return found;
    }
    // The screen point of a map point.
    _VPointF2 Screen(double x, double y) {
        float sx = 0, sy = 0;
        engine->m_camera->world2Screen(static_cast<float>(x - status.centerX), static_cast<float>(y - status.centerY),
                                       0.0f, sx, sy);
        return {sx, sy};
    }
    // Reservations of the masker with the key (empty: all).
    std::vector<const sMaskResult*> Reserved(const std::string& key = std::string("*")) {
        std::vector<const sMaskResult*> v;
        for (const sMaskResult* r : masker.Results())
            if (key == "*" || U8(r->key) == key) v.push_back(r);
        return v;
    }

    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    MarkStyle style;
    Controller ctl;
    HostData host;
    CDynamicMapLayer* layer = nullptr;
    CMapStatus status;
    CLableMasker masker;
};

}  // namespace dmlayer
