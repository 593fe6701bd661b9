// A registry-made map view over the real style component: the style's
// factory registered before the fakes (whose row for it is then refused),
// the fakes' grid in one colour, the controller's GL engine on the caller's
// surface, the style started and the process's first frame (which only
// clears) drawn. For suites that read frames of a styled view.
//
// Threads: the GL thread (the caller's).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/style/VStyle.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "support/mapfakes/mapfakes.h"

namespace mapfakes {

// The files a style root's map.rs lists, each as "name=path": pictures
// written into dir as PNG by WritePicture; other files pushed onto list.
struct PackEntries {
    explicit PackEntries(std::string d) : dir(std::move(d)) {}
    void WritePicture(const std::string& name, const host::Image& image) {
        ASSERT_TRUE(host::WritePng(dir + "/" + name, image));
        list.push_back(name + "=" + dir + "/" + name);
    }
    std::string dir;
    std::vector<std::string> list;
};

// The view of size x size px on surface, its style read from styleRoot
// (indoor styles from indoorRoot); null with why set when a step fails.
inline CVMapControl* MakeStyledView(host::GlSurface& surface, int size, const CVString& styleRoot,
                                    const CVString& indoorRoot, unsigned int gridColour, std::string& why) {
    CVComServer::InitComServer();
    CVComServer::ComRegist(CVString(CVStyle::kClassId), &IVStyleFactory::CreateInstance);
    Register();
    S().gridColour = gridColour;
    S().quiet = 1;
    CVComServer::ComRegist(CVString(CVMapControl::kClassId), &IVMapbaseFactory::CreateInstance);
    auto fail = [&why](const std::string& step) -> CVMapControl* {
        why = step;
        return nullptr;
    };
    if (!_tavmo_vi::vi_map::CVMsg::GlobalInit()) return fail("message bus");
    CVMapSchedule* sched = CVMapSchedule::GetInstance();
    for (int i = 0; i < 500 && !sched->RunLoopQueue(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::string error;
    if (!surface.Create(size, size, &error)) return fail("surface: " + error);
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId), CVString(CVMapControl::kInterfaceId), &out) !=
        V_S_OK)
        return fail("controller");
    auto* view = static_cast<CVMapControl*>(static_cast<IVMapbaseInterface*>(out));
    CVBundle b, viewSize;
    viewSize.SetInt(CVString("cx"), size);
    viewSize.SetInt(CVString("cy"), size);
    b.SetBundle(CVString("viewsize"), viewSize);
    b.SetString(CVString("stylerespath"), styleRoot);
    b.SetString(CVString("idrdataroot"), indoorRoot);
    if (view->Init(b) != 1) return fail("Init");
    IVStyleInterface* style = view->GetStyle();
    if (!dynamic_cast<CVStyle*>(style)) return fail("no real style component");
    view->InitRenderEngine(static_cast<_tavmo_vi::eRender_Engine_Type>(0), nullptr, size, size);
    if (!view->GetRenderEngine()) return fail("render engine");
    for (int i = 0; i < 1000 && !style->IsStyleInited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!style->IsStyleInited()) return fail("style not started");
    view->OnResume();
    view->Draw();
    return view;
}

// A layer of a view whose frames call draw (when set).
class FrameLayer : public FakeLayerT<CBaseLayer> {
public:
    void Draw(CMapStatus& status, DRAW_TYPE) override {
        if (draw) draw(status);
    }
    std::function<void(CMapStatus&)> draw;
};

// One frame of view with draw in layer, read back from surface.
inline host::Image DrawFrame(CVMapControl* view, const host::GlSurface& surface, FrameLayer* layer,
                             std::function<void(CMapStatus&)> draw) {
    layer->draw = std::move(draw);
    view->Draw();
    layer->draw = nullptr;
    host::Image image;
    EXPECT_TRUE(surface.ReadFrame(image));
    return image;
}

// Puts layer at the end of view's request and draw lists (each list keeps a
// reference) with view as its map control; false when a list refused it.
inline bool AddViewLayer(CVMapControl* view, CBaseLayer* layer) {
    layer->AddRef();
    layer->AddRef();
    layer->SetMapControl(view);
    return view->AddLayerReq(layer, CVString(""), 0) == 1 && view->AddLayerDraw(layer, 0, CVString(""), 0) == 1;
}

}  // namespace mapfakes
