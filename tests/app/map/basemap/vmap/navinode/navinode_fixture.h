// The navigation-node suites' world: the harness view (1024 x 1024, magenta
// grid) with the node styles packed, a frame layer of the view whose frames
// call the test's drawing, node layers of the test (not listed in the view:
// the test calls their Req and Draw) fed by a data callback, and node
// bundles as the walking guidance writes them.
//
// Frames draw with the status Status(512, 512, level): at level 18 map point
// (x, y) is local point (x, y) of the frame (y up).
//
// Threads: the GL thread (the test's); the callback from any thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/vmap/navinode/NaviNodeLayer.h"
#include "support/drawharness/drawharness.h"
#include "support/drawharness/layer_feed.h"
#include "support/drawharness/node_styles.h"
#include "support/mapfakes/styled_view.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VLock.h"

namespace navinodetest {

using namespace drawharness;
using _tavmo_framework::CExtensionData;
using _tavmo_framework::GetCompassWidth;
using _tavmo_framework::NaviGuideLine;
using _tavmo_framework::tagExtLayerDrawKey;

constexpr double kCentre = 512.0;

inline LayerFeed& TheFeed() { return LayerFeed::Get(); }
constexpr VLayerDataCallback FeedCallback = &LayerFeed::Callback;

// The "geo" text of map points (stored in hundredths).
inline CVString GeoOf(int type, const std::vector<std::pair<double, double>>& pts) {
    CComplexPt geo;
    geo.SetType(type);
    for (const auto& p : pts)
        geo.AddPoint(0, _VPoint{static_cast<int>(p.first * 100.0), static_cast<int>(p.second * 100.0)});
    CVString text;
    CComplexPt::ComplexPtToJson(geo, text);
    return text;
}

// A node element: a point (or line) of style type ty.
struct Node {
    int type = 1;  // geometry: 1 point, 2 line
    std::vector<std::pair<double, double>> points;
    int ty = 0, nst = 0, fst = 0, in = 0, dir = 0, align = 0;
    CVBundle ext;
    CVBundle Bundle() const {
        CVBundle e;
        e.SetString(CVString("geo"), GeoOf(type, points));
        e.SetInt(CVString("ty"), ty);
        e.SetInt(CVString("nst"), nst);
        e.SetInt(CVString("fst"), fst);
        e.SetInt(CVString("in"), in);
        e.SetInt(CVString("dir"), dir);
        e.SetInt(CVString("align"), align);
        e.SetBundle(CVString("extparam"), ext);
        return e;
    }
};
inline Node Point(double x, double y, int ty, int nst, int in = 0) {
    Node n;
    n.points = {{x, y}};
    n.ty = ty;
    n.nst = n.fst = nst;
    n.in = in;
    return n;
}
inline Node GuideLine(std::vector<std::pair<double, double>> pts, int in = 0) {
    Node n;
    n.type = 2;
    n.points = std::move(pts);
    n.ty = 2;
    n.nst = n.fst = kGuideLineStyle;
    n.in = in;
    return n;
}
inline CVBundle Nodes(const std::vector<Node>& nodes) {
    CVArray<CVBundle> set;
    for (const Node& n : nodes) set.Add(n.Bundle());
    CVBundle b;
    b.SetBundleArray(CVString("dataset"), set);
    return b;
}

inline bool Near(uint32_t pixel, uint32_t colour) { return host::PixelNear(pixel, colour, 8); }

class NodeWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AddNodeStyles(); }
    void SetUp() override {
        view = View::Get();
        ASSERT_NE(view, nullptr) << View::Error();
        if (!frameLayer) {
            frameLayer = _tavmo_vi::VNew<mapfakes::FrameLayer>(1, __FILE__, __LINE__);
            ASSERT_TRUE(mapfakes::AddViewLayer(view->control, frameLayer));
        }
        layer = NewLayer();
        ASSERT_NE(nullptr, layer);
    }
    void TearDown() override {
        for (CNaviNodeLayer* l : made) {
            l->SetMapControl(nullptr);
            l->Release();
        }
        made.clear();
    }
    CNaviNodeLayer* NewLayer() {
        auto* l = _tavmo_vi::VNew<CNaviNodeLayer>(1, __FILE__, __LINE__);
        if (!l) return nullptr;
        l->AddRef();
        l->SetMapControl(view->control);
        l->AttachSytleMan(view->control->GetStyle());
        l->SetRenderEngine(view->control->GetRenderEngine());
        l->SetRenderers(view->control->GetTextRenderer(), view->control->GetTextureRenderer());
        l->SetDataCallBackFunc(FeedCallback);
        made.push_back(l);
        return l;
    }
    // One request of l with the nodes at level; its answer.
    int Load(CNaviNodeLayer* l, const CVBundle& b, float level = 18.0f) {
        TheFeed().Set(b);
        l->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        CMapStatus s = Status(kCentre, kCentre, level);
        return l->Req(s);
    }
    // One frame of the view; draw gets the frame's status.
    host::Image Frame(std::function<void(CMapStatus&)> draw) {
        return mapfakes::DrawFrame(view->control, view->surface, frameLayer, std::move(draw));
    }
    // One frame with the layers' Draw at level.
    host::Image Frame(std::vector<CNaviNodeLayer*> layers, float level = 18.0f, int type = 0) {
        if (layers.empty()) layers.push_back(layer);
        return Frame([&](CMapStatus&) {
            CMapStatus s = Status(kCentre, kCentre, level);
            for (CNaviNodeLayer* l : layers) l->Draw(s, static_cast<DRAW_TYPE>(type));
        });
    }
public:
    // The pixel of map point (x, y) at level 18.
    static uint32_t At(const host::Image& img, double x, double y) {
        return img.At(static_cast<int>(x), kSize - 1 - static_cast<int>(y));
    }
    static int CountNear(const host::Image& img, uint32_t colour) {
        int n = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) n += Near(img.At(x, y), colour) ? 1 : 0;
        return n;
    }

protected:
    View* view = nullptr;
    CNaviNodeLayer* layer = nullptr;
    std::vector<CNaviNodeLayer*> made;
    static inline mapfakes::FrameLayer* frameLayer = nullptr;
};

}  // namespace navinodetest
