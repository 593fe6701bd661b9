// The MG overlay over the real style component: a style root written with
// stylegen whose map pack holds the templates (pattern.sty), a line style
// (line.sty, id 60), a point style (point.sty and imgres.cfg, id 1) and its
// picture; the layer made by class id and attached to a registry-made view.
// Templates come from the style data, are filled with the reply's texts and
// drawn with the style's line and icon.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/vmap/vcarmglayer/CarMGLayer.h"
#include "mapfakes/styled_view.h"
#include "style_root.h"
#include "vi/com/render/render_camera.h"

namespace {

using namespace _tavmo_framework;

constexpr int kSize = 512;
constexpr double kCx = 1000000.0, kCy = 500000.0;
constexpr uint32_t kPin = 0x00C000FFu;

std::vector<double> g_points;
std::vector<std::string> g_text;

int Reply(CVBundle& b, unsigned long, void*&) {
    CVArray<CVBundle> list;
    for (int pattern : {1, 2}) {
        CVBundle e;
        e.SetInt(CVString("pattern"), pattern);
        CVArray<double> pts;
        for (size_t i = 0; i < (pattern == 1 ? g_points.size() : 3); ++i)
            pts.Add(pattern == 1 ? g_points[i] : (i == 0 ? kCx * 100 : i == 1 ? (kCy + 60) * 100 : 0));
        e.SetDoubleArray(CVString("points"), pts);
        CVArray<CVString> contents;
        for (const std::string& t : g_text) contents.Add(CVString(t.c_str()));
        e.SetStringArray(CVString("contents"), contents);
        e.SetDouble(CVString("idl"), pattern);
        list.Add(e);
    }
    b.SetBundleArray(CVString("datas"), list);
    return 1;
}

struct World {
    styletest::StyleRoot root;
    host::GlSurface surface;
    CVMapControl* view = nullptr;
    std::string error;
};

World* Open() {
    auto* w = new World();
    const std::string dir = w->root.dir.path();
    mapfakes::PackEntries pack(dir);
    host::Image pin;
    pin.width = pin.height = 20;
    for (int i = 0; i < 20 * 20; ++i)
        for (int shift : {24, 16, 8, 0}) pin.rgba.push_back(static_cast<uint8_t>(kPin >> shift));
    pack.WritePicture("pin.png", pin);
    // The base pictures every frame checks for.
    host::Image grey;
    grey.width = grey.height = 8;
    grey.rgba.assign(8 * 8 * 4, 0x80);
    for (const char* name : {"background_grid.png", "roadhat.png", "road.png", "roadhalo.png", "roadhalohat.png"})
        pack.WritePicture(name, grey);
    auto file = [&](const std::string& name, const std::string& text) {
        w->root.Write(name, text);
        pack.list.push_back(name + "=" + dir + "/" + name);
    };
    // Template 1 names its line and a text; template 2 redirects to 3 when reduced.
    file("pattern.sty", R"({"version":1,"patterns":[)"
                        R"({"id":1,"pattern":"{\"type\":3,\"line\":60,\"name\":q`1`}"},)"
                        R"({"id":2,"pattern":"{\"type\":1,\"image\":9,\"reduce-pattern\":3}"},)"
                        R"({"id":3,"pattern":"{\"type\":1,\"image\":1,\"note\":\"r`1`\"}"}]})");
    file("line.sty", R"([{"id":1,"r":255,"g":0,"b":0,"opacity":1,"weight":8}])");
    file("point.sty", R"([{"id":1,"srcID":5}])");
    file("imgres.cfg", R"([{"id":5,"src":"/pin.png"}])");
    w->root.Write("mode_1/map.dat", "map v1");
    pack.list.push_back("map.dat=" + dir + "/mode_1/map.dat");
    styletest::Pack(dir + "/mode_1/map.rs", pack.list);
    w->view = mapfakes::MakeStyledView(w->surface, kSize, w->root.Root(), w->root.Indoor(), 0xFF000000u, w->error);
    return w;
}

World& W() {
    static World* w = Open();
    return *w;
}

TEST(CarMGStyle, TemplatesAndStylesOfTheStyleDataDrawTheItems) {
    World& w = W();
    ASSERT_NE(nullptr, w.view) << w.error;
    IVStyleInterface* style = w.view->GetStyle();
    ASSERT_FALSE(style->GetPatternDesParam(1).empty()) << "the pack's templates are read";
    CMapStatus s = w.view->GetMapStatus(0);
    s.level = 18.0f;
    s.centerX = kCx;
    s.centerY = kCy;
    s.rotation = s.overlooking = 0.0f;
    w.view->SetMapStatus(s, 0, 0, 0);
    w.view->Draw();

    void* out = nullptr;
    ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(CarMGLayer::kClassId), CVString(CarMGLayer::kInterfaceId),
                                                     &out));
    auto* layer = static_cast<CarMGLayer*>(static_cast<CBaseLayer*>(out));
    layer->SetTag(CVString("carmg"));
    layer->AttachSytleMan(style);
    layer->SetDataCallBackFunc(&Reply);
    ASSERT_TRUE(mapfakes::AddViewLayer(w.view, layer));
    layer->Release();  // the view's lists hold it
    ASSERT_NE(nullptr, layer->GetCollisionControl()) << "the view's draw list gives the collision control";

    g_points = {(kCx - 150) * 100, kCy * 100, 0, (kCx + 150) * 100, kCy * 100, 0};
    g_text = {"Quai \"Antoine\" 1er"};
    CMapStatus now = w.view->GetMapStatus(0);
    CLableMasker masker;
    ASSERT_EQ(1, layer->CaluateMask(now, &masker, 1));
    w.view->Draw();  // answers whether frames should follow, not whether it drew
    host::Image frame;
    ASSERT_TRUE(w.surface.ReadFrame(frame));
    auto* shown = static_cast<CarMGData*>(layer->DataControl().GetBufferData(DATA_SHOWN));
    ASSERT_NE(nullptr, shown);
    ASSERT_EQ(1u, shown->m_items.size()) << "the line; the POI's style 9 is unknown";
    auto* line = dynamic_cast<CarMGData::MGLineData*>(shown->m_items[0]);
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(0xFF0000FFu, line->m_colour);
    EXPECT_EQ(8, line->m_width);
    int red = 0;
    for (int y = 0; y < kSize; ++y)
        if (host::PixelNear(frame.At(kSize / 2, y) | 0xFFu, 0xFF0000FFu, 60)) ++red;
    EXPECT_NEAR(8, red, 1) << "the style's width across the band";

    // Reduced, template 2 gives way to template 3: the pack's icon.
    g_text = {"r`1`"};
    layer->ClearLayer();
    CVBundle reduced;
    void* ctx = nullptr;
    Reply(reduced, 0, ctx);
    CVArray<CVBundle>* datas = reduced.GetBundleArray(CVString("datas"));
    ASSERT_NE(nullptr, datas);
    (*datas)[1].SetBool(CVString("reduce"), true);
    CarMGData built;
    built.m_pOwnerLayer = layer;
    CarMGData none;
    masker.Clear();
    built.SetData(now, reduced, none, masker);
    ASSERT_EQ(2u, built.m_items.size());
    auto* poi = dynamic_cast<CarMGData::MGPoiData*>(built.m_items[1]);
    ASSERT_NE(nullptr, poi);
    EXPECT_EQ(1, poi->m_image);
    EXPECT_EQ(CVRect(-10, -10, 10, 10), poi->m_hitRects.at(0)) << "the pack's 20-px picture";
    built.Release();
    layer->ClearLayer();
}

}  // namespace
