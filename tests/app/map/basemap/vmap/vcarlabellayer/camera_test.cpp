// The camera label: key and style tables, placement (level, display bound,
// UI views), the map element, pop-in and breathing on the test clock, the
// stencil-revealed caption of a high-frequency camera, the speed text's
// layout, and bad camera items.
#include <algorithm>
#include <cmath>
#include <functional>

#include "app/map/basemap/vmap/HostCallbacks.h"
#include "app/map/basemap/vmap/vcarlabellayer/CameraLabel.h"
#include "callout_styles.h"
#include "support/mapfakes/bare_mapbase.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"

namespace carlabeltest {
namespace {

int g_distance = 0;
int g_distanceCalls = 0;
int Distance() {
    ++g_distanceCalls;
    return g_distance;
}

// The redraw and draw-rate asks of the labels' frames.
class AskMap : public BareMapbase {
public:
    int Update(unsigned int msg, unsigned int arg, int ms) override {
        updates.push_back({static_cast<int>(msg), static_cast<int>(arg), ms});
        return 1;
    }
    void UpdateDrawFPS(double fps, int ms) override { fps_.push_back({fps, ms}); }
    std::vector<std::vector<int>> Take() {
        std::vector<std::vector<int>> out;
        for (auto& f : fps_) out.push_back({static_cast<int>(f.first), f.second});
        fps_.clear();
        updates.clear();
        return out;
    }
    std::vector<std::vector<int>> updates;
    std::vector<std::pair<double, int>> fps_;
};

class Cameras : public CarLabels {
protected:
    static void SetUpTestSuite() {
        CarLabels::SetUpTestSuite();
        AddCalloutStyles();
    }
    void SetUp() override {
        CarLabels::SetUp();
        layer->SetMapControl(C());  // the camera draws only with a controller
        g_distance = 0;
        g_distanceCalls = 0;
    }
    void TearDown() override {
        layer->SetMapControl(C());
        CarLabels::TearDown();
    }
    // A camera item at screen offset (dx, dy) pixels from the centre.
    static std::string Cam(float level, int dx, int dy, const std::string& extra = "") {
        return "{\"type\":1,\"priority\":1,\"style\":3,\"camera_type\":2,\"add_dist\":500,\"uid\":77," +
               Point(level, dx, dy) + extra + "}";
    }
    static std::string Reply(const std::string& items, bool dyneff = false) {
        return std::string("{\"dyneff\":") + (dyneff ? "true" : "false") + ",\"labels\":[" + items + "]}";
    }
    CameraLabel* Only(CMapStatus& s) {
        std::vector<CarLabel*> shown = Shown(s);
        return shown.size() == 1 && shown[0]->labelType == kCarLabelCamera ? static_cast<CameraLabel*>(shown[0])
                                                                           : nullptr;
    }
    CameraLabelContext& Ctx(int mode = 1) { return *Context<CameraLabelContext>(mode, kCarLabelCamera); }
    // A camera reply as a bundle with a "callback" handle.
    static CVBundle WithCallback(const std::string& item, const void* handle) {
        CVBundle reply;
        EXPECT_TRUE(reply.InitWithString(CVString(Reply(item).c_str())));
        (*reply.GetBundleArray(CVString("labels")))[0].SetHandle(CVString("callback"), handle);
        return reply;
    }
    // Waits the frozen clock to the next multiple of 2,100 ms.
    static void ToBreathStart() { _tavmo_vi::CVTestClock::Advance((2100 - V_GetTickCount() % 2100) % 2100); }
};

long CameraBlocks() {
    long n = 0;
    for (const char* f :
         {"vcarlabellayer/CarLabelData.cpp", "vcarlabellayer/CameraLabel.cpp", "vcarlabellayer/CarLabelLayer.cpp"})
        n += _tavmo_vi::CVMem::LiveBlocksFrom(f);
    return n;
}

// A previous camera is matched by its key's fields: any one field apart is
// another camera, as its key says.
TEST_F(Cameras, SameKeyAgreesWithTheKeys) {
    auto base = [&](CameraLabel& c) {
        c.style = 3;
        c.cameraType = 2;
        c.position = _VPoint3{100, 200, 0};
        c.targetDist = 500;
        c.speedText = CVString("60");
    };
    const struct {
        const char* what;
        std::function<void(CameraLabel&)> edit;
    } cases[] = {
        {"equal", [](CameraLabel&) {}},
        {"style", [](CameraLabel& c) { c.style = 4; }},
        {"camera type", [](CameraLabel& c) { c.cameraType = 1; }},
        {"x", [](CameraLabel& c) { c.position.x = 101; }},
        {"y", [](CameraLabel& c) { c.position.y = 201; }},
        {"z", [](CameraLabel& c) { c.position.z = 1; }},
        {"distance", [](CameraLabel& c) { c.targetDist = 50; }},
        {"speed", [](CameraLabel& c) { c.speedText = CVString("6"); }},
        {"no speed", [](CameraLabel& c) { c.speedText.Empty(); }},
    };
    for (const auto& c : cases) {
        CameraLabel a(1, Ctx()), b(1, Ctx());
        base(a);
        base(b);
        c.edit(b);
        EXPECT_EQ(a.Key().Compare(b.Key()) == 0, a.SameKey(b)) << c.what;
        EXPECT_EQ(a.SameKey(b), b.SameKey(a)) << c.what;
    }
}

TEST_F(Cameras, KeysAndStyleTables) {
    CameraLabel cam(1, Ctx());
    cam.style = 3;
    cam.cameraType = 2;
    cam.position = _VPoint3{100, 200, 0};
    cam.targetDist = 500;
    EXPECT_STREQ("3_2_100_200_0_500", ToStd(cam.Key()).c_str());

    CMapStatus s = At(16.0f);
    ASSERT_EQ(1, Load(Reply("{\"type\":1,\"priority\":1,\"style\":0,\"camera_type\":2,\"x\":100,\"y\":200,\"z\":0,"
                            "\"add_dist\":500,\"speed_limit\":60}"),
                      s));
    // At (100, 200) x100 the camera is far off the view: nothing shown, but
    // its key comes from the item.
    CameraLabel probe(1, Ctx());
    CVBundle item;
    ASSERT_TRUE(item.InitWithString(
        CVString("{\"style\":0,\"camera_type\":2,\"x\":100,\"y\":200,\"z\":0,\"add_dist\":500,\"speed_limit\":60}")));
    probe.SetData(s, item, {});
    EXPECT_STREQ("0_2_100_200_0_500_60", ToStd(probe.Key()).c_str());

    struct Case {
        int flag, mode, texts, style;
    } styles[] = {{0, 1, 5, 10}, {1, 2, 0, 37}, {0, 2, 2, 38}, {0, 1, 0, 10}, {0, 3, 1, 93}, {1, 1, 2, 68}};
    for (const Case& c : styles)
        EXPECT_EQ(c.style, Ctx().LabelStyleID(c.flag, c.mode, c.texts)) << c.flag << " " << c.mode << " " << c.texts;
    EXPECT_EQ(47, Ctx().LabelFontStyleID(0, 0));
    EXPECT_EQ(48, Ctx().LabelFontStyleID(0, 1));
    EXPECT_EQ(49, Ctx().LabelFontStyleID(1, 1));
    EXPECT_EQ(0, Ctx().LabelFontStyleID(2, 2));
    EXPECT_EQ(1, Ctx().FontStyleID());
}

TEST_F(Cameras, LevelModesAndBounds) {
    struct Case {
        const char* what;
        float level;
        int mode;
        int dy;
        bool shown;
    } cases[] = {
        {"mode 1 at 14.49", 14.49f, 1, 0, false},
        {"mode 1 at 14.5", 14.5f, 1, 0, true},
        {"mode 2 at 14.49", 14.49f, 2, 0, true},
        {"mode 3 at 12", 12.0f, 3, 0, false},
        {"top edge, mode 1", 16.0f, 1, -250, false},
        {"top edge, mode 3", 16.0f, 3, -250, false},
        {"top edge, mode 2: placed without the bound", 16.0f, 2, -250, true},
    };
    for (const Case& c : cases) {
        CMapStatus s = At(c.level, c.mode);
        ASSERT_EQ(1, Load(Reply(Cam(c.level, 0, c.dy)), s)) << c.what;
        EXPECT_EQ(c.shown, Only(s) != nullptr) << c.what;
    }
    // The full-view flag outside mode 2 makes none.
    CNaviStatus full;
    full.words[3] = 1;
    CMapStatus s = At(16.0f, 1, full);
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, 0)), s));
    EXPECT_EQ(nullptr, Only(s));
    // Request: type 1 with the level.
    s = At(16.0f);
    Load(Reply(""), s);
    std::vector<carnavi::FakeLayerDataHost::Request> reqs = Host().TakeRequests();
    ASSERT_FALSE(reqs.empty());
    const CVArray<CVBundle>* p = reqs.back().bundle.GetBundleArray(CVString("params"));
    ASSERT_NE(nullptr, p);
    bool found = false;
    for (int i = 0; i < p->GetSize(); ++i)
        if ((*p)[i].GetInt(CVString("type")) == 1) {
            found = true;
            EXPECT_FLOAT_EQ(16.0f, (*p)[i].GetFloat(CVString("level")));
        }
    EXPECT_TRUE(found);
}

TEST_F(Cameras, DirectionsStopAtAUIView) {
    CMapStatus s = At(16.0f);
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, 0)), s));
    CameraLabel* cam = Only(s);
    ASSERT_NE(nullptr, cam);
    EXPECT_EQ(1, cam->direction);
    const CVRect right = cam->label->GetRect(s);
    // The outer part of direction 1 taken (clear of direction 0): direction 0.
    const CVRect outer(right.left + 24, right.top, right.right, right.bottom);
    const int block = Collision()->ForceMask(outer, 0, 1);
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, 0)), s));
    cam = Only(s);
    ASSERT_NE(nullptr, cam);
    EXPECT_EQ(0, cam->direction);
    Collision()->Remove(block);
    // Direction 1 under a UI view: direction 0 is not tried.
    VVector<UIViewType> types;
    types.push_back(UI_VIEW_NONE);
    VVector<CVRect> rects;
    rects.push_back(outer);
    Collision()->SetUIViewBounds(types, rects);
    layer->ClearLayer();  // no place to take over
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, 0)), s));
    EXPECT_EQ(nullptr, Only(s));
}

TEST_F(Cameras, PlacedCameraIsAMapElementUntilDestroyed) {
    CMapStatus s = At(16.0f);
    EXPECT_FALSE(Collision()->IntersectingWithMapElement(MAP_ELE_CAMERA, 77ull));
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, 0)), s));
    ASSERT_NE(nullptr, Only(s));
    EXPECT_TRUE(Collision()->IntersectingWithMapElement(MAP_ELE_CAMERA, 77ull));
    // Taken over by the next reply's camera: still shown, still announced.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, 0)), s));
        ASSERT_NE(nullptr, Only(s));
        EXPECT_TRUE(Collision()->IntersectingWithMapElement(MAP_ELE_CAMERA, 77ull)) << i;
    }
    // Not placed (no room): not announced.
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, -250)), s));
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, -250)), s));
    EXPECT_EQ(nullptr, Only(s));
    EXPECT_FALSE(Collision()->IntersectingWithMapElement(MAP_ELE_CAMERA, 77ull));
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, 0)), s));
    EXPECT_TRUE(Collision()->IntersectingWithMapElement(MAP_ELE_CAMERA, 77ull));
    layer->ClearLayer();
    EXPECT_FALSE(Collision()->IntersectingWithMapElement(MAP_ELE_CAMERA, 77ull));
}

TEST_F(Cameras, PopInAndBreathingOnTheTestClock) {
    AskMap asks;
    layer->SetMapControl(&asks);
    _tavmo_vi::CVTestClock::Freeze();
    CMapStatus s = At(16.0f);
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, 0), true), s));
    CameraLabel* cam = Only(s);
    ASSERT_NE(nullptr, cam);
    EXPECT_EQ(nullptr, cam->breathLabel) << "no bBreath";
    asks.Take();
    _tavmo_vi::CVTestClock::Advance(500);
    Frame(layer, s);
    EXPECT_FLOAT_EQ(0.5f, cam->label->GetScale());
    EXPECT_EQ((std::vector<std::vector<int>>{{16, 500}}),
              asks.fps_.empty() ? std::vector<std::vector<int>>{} : asks.Take());
    // Taken over at 500 ms: goes on from the first placement.
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, 0), true), s));
    cam = Only(s);
    ASSERT_NE(nullptr, cam);
    _tavmo_vi::CVTestClock::Advance(250);
    Frame(layer, s);
    EXPECT_FLOAT_EQ(0.75f, cam->label->GetScale());
    EXPECT_EQ((std::vector<std::vector<int>>{{16, 250}}), asks.Take());
    _tavmo_vi::CVTestClock::Advance(250);
    Frame(layer, s);
    EXPECT_FLOAT_EQ(1.0f, cam->label->GetScale());
    EXPECT_TRUE(asks.Take().empty());
    EXPECT_TRUE(asks.updates.empty());
    // Without "dyneff" no pop-in.
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, 0)), s));
    cam = Only(s);
    ASSERT_NE(nullptr, cam);
    Frame(layer, s);
    EXPECT_FLOAT_EQ(1.0f, cam->label->GetScale());
    EXPECT_TRUE(asks.Take().empty());

    // Breathing: a second copy whose alpha follows the 2.1 s table.
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, 0, ",\"bBreath\":true"), true), s));
    cam = Only(s);
    ASSERT_NE(nullptr, cam);
    ASSERT_NE(nullptr, cam->breathLabel);
    _tavmo_vi::CVTestClock::Advance(1000);  // past the pop-in
    ToBreathStart();
    struct Step {
        int advance;
        float alpha;
    } steps[] = {{0, 0.2f}, {150, 0.3f}, {750, 1.0f}, {1050, 0.2f}, {150, 0.2f}, {150, 0.3f}};
    for (const Step& st : steps) {
        _tavmo_vi::CVTestClock::Advance(st.advance);
        asks.Take();
        Frame(layer, s);
        EXPECT_FLOAT_EQ(st.alpha, cam->breathLabel->GetAlpha()) << V_GetTickCount() % 2100;
        EXPECT_EQ((std::vector<std::vector<int>>{{8, 1000}}),
                  asks.fps_.empty() ? std::vector<std::vector<int>>{} : asks.Take());
    }
    EXPECT_FLOAT_EQ(1.0f, cam->label->GetAlpha()) << "the callout itself does not pulse";
    // bBreath without "dyneff": no copy, no asks.
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, 0, ",\"bBreath\":true")), s));
    cam = Only(s);
    ASSERT_NE(nullptr, cam);
    EXPECT_EQ(nullptr, cam->breathLabel);
    asks.Take();
    Frame(layer, s);
    EXPECT_TRUE(asks.fps_.empty());
    EXPECT_TRUE(asks.updates.empty());
}

// An icon camera's callout widget goes to the next request's camera of the
// same style, as if new: the pop-in's scale and arrow offset are undone, and
// it stands at the new camera's point; another style gets a widget of its own.
TEST_F(Cameras, IconWidgetsGoToTheNextRequestsCameraOfTheirStyle) {
    _tavmo_vi::CVTestClock::Freeze();
    CMapStatus s = At(16.0f);
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, 0), true), s));
    CameraLabel* cam = Only(s);
    ASSERT_NE(nullptr, cam);
    CLabel* const first = cam->label;
    _tavmo_vi::CVTestClock::Advance(500);
    Frame(layer, s);
    ASSERT_FLOAT_EQ(0.5f, first->GetScale());
    ASSERT_NE(0, first->GetArrowOffset().y);
    const CVRect firstRect = first->GetRect(s);
    // Two requests on, the first buffer is refilled: its widget is taken.
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, 0)), s));
    ASSERT_NE(nullptr, Only(s));
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 60, 0)), s));
    cam = Only(s);
    ASSERT_NE(nullptr, cam);
    EXPECT_EQ(first, cam->label);
    EXPECT_FLOAT_EQ(1.0f, first->GetScale());
    EXPECT_EQ(0, first->GetArrowOffset().x);
    EXPECT_EQ(0, first->GetArrowOffset().y);
    const CVRect moved = first->GetRect(s);
    EXPECT_EQ(firstRect.left + 60, moved.left) << "at the new camera's point";
    Frame(layer, s);
    EXPECT_FLOAT_EQ(1.0f, first->GetScale()) << "no pop-in without dyneff";

    const std::string other = std::string("{\"type\":1,\"priority\":1,\"style\":12,\"camera_type\":2,") +
                              "\"add_dist\":500,\"uid\":77," + Point(16.0f, 0, 0) + "}";
    ASSERT_EQ(1, Load(Reply(other), s));
    ASSERT_NE(nullptr, Only(s));
    ASSERT_EQ(1, Load(Reply(other), s));
    cam = Only(s);
    ASSERT_NE(nullptr, cam);
    EXPECT_NE(first, cam->label) << "another style";
    EXPECT_EQ(12, cam->style);
}

// Shares of description 1's and 0's colours over the left and right halves
// of description 0's rectangle.
struct Halves {
    int blueLeft = 0, blueRight = 0, greenLeft = 0, greenRight = 0;
    int BlueCols(int from, int to) const { return to - from; }
};

class StencilCaption : public Cameras {
protected:
    Halves Probe(CMapStatus& s, float share, int* revealedColumn) {
        host::Image frame = Frame(layer, s);
        CameraLabel* cam = Only(s);
        Halves h;
        EXPECT_NE(nullptr, cam);
        if (!cam || !cam->descLabels[0]) return h;
        const CVRect r = cam->descLabels[0]->GetRect(s);
        const int top = std::min(r.top, r.bottom), bottom = std::max(r.top, r.bottom);
        const int mid = r.left + r.Width() / 2;
        int rightmostBlue = r.left - 1;
        for (int y = top; y < bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const uint32_t px = frame.At(x, y);
                if (IsBlue(px)) {
                    (x < mid ? h.blueLeft : h.blueRight)++;
                    rightmostBlue = std::max(rightmostBlue, x);
                }
                if (IsGreen(px)) (x < mid ? h.greenLeft : h.greenRight)++;
            }
        (void)share;
        if (revealedColumn) *revealedColumn = rightmostBlue - r.left;
        return h;
    }
};

TEST_F(StencilCaption, RevealFollowsTheApproachOverASecond) {
    const void* handle = CVHostCallbacks::Register("carlabel", "camera", &Distance);
    // Once at today's tick, once with the tick wrapping 500 ms into the
    // approach (single-precision tick sums would be off by hundreds of ms).
    for (bool wrap : {false, true}) {
        SCOPED_TRACE(wrap ? "tick wrapping" : "plain tick");
        _tavmo_vi::CVTestClock::Reset();
        if (wrap) {
            const long long now = V_GetTickCount();
            _tavmo_vi::CVTestClock::SetOffset(4294967296LL - 750 - now);
        }
        _tavmo_vi::CVTestClock::Freeze();
        layer->ClearLayer();
        CMapStatus s = At(16.0f);
        g_distance = 100;
        Host().SetBundle(
            WithCallback(Cam(16.0f, -60, 0, ",\"bHighFreq\":true,\"car_dist\":100,\"add_dist\":300"), handle));
        ASSERT_EQ(1, Request(layer, s));
        CameraLabel* cam = Only(s);
        ASSERT_NE(nullptr, cam);
        ASSERT_NE(nullptr, cam->descLabels[0]);
        ASSERT_NE(nullptr, cam->descLabels[1]);
        const int width = cam->descLabels[0]->GetRect(s).Width();
        // First sight: the start of the approach, nothing revealed.
        Halves h = Probe(s, 0.0f, nullptr);
        EXPECT_EQ(0, h.blueLeft + h.blueRight);
        EXPECT_GT(h.greenLeft, 0);
        EXPECT_GT(h.greenRight, 0);
        EXPECT_EQ(100, Ctx().GetAniStartDist(cam->Key()));
        // Halfway to the target: over a second the left half appears.
        _tavmo_vi::CVTestClock::Advance(500);
        g_distance = 200;
        int revealed = 0;
        Probe(s, 0.0f, &revealed);
        EXPECT_LT(revealed, width / 20) << "no jump";
        _tavmo_vi::CVTestClock::Advance(500);
        Probe(s, 0.25f, &revealed);
        EXPECT_NEAR(width / 4, revealed, width / 8 + 2) << "a quarter at 500 ms";
        _tavmo_vi::CVTestClock::Advance(500);
        h = Probe(s, 0.5f, &revealed);
        EXPECT_GT(h.blueLeft, 0);
        EXPECT_EQ(0, h.greenLeft);
        EXPECT_EQ(0, h.blueRight);
        EXPECT_GT(h.greenRight, 0);
        // At the target all of it.
        g_distance = 300;
        Probe(s, 0.5f, nullptr);
        _tavmo_vi::CVTestClock::Advance(1000);
        h = Probe(s, 1.0f, nullptr);
        EXPECT_EQ(0, h.greenLeft + h.greenRight);
        EXPECT_GT(h.blueLeft, 0);
        EXPECT_GT(h.blueRight, 0);
    }
    CVHostCallbacks::Unregister("carlabel", "camera");
}

TEST_F(StencilCaption, UnregisteredCallbackRevealsNothingAndIsNeverCalled) {
    _tavmo_vi::CVTestClock::Freeze();
    const void* other = CVHostCallbacks::Register("carlabel", "othercamera", &Distance);
    const void* handles[] = {other, reinterpret_cast<const void*>(&Distance)};
    for (const void* handle : handles) {
        CMapStatus s = At(16.0f);
        g_distance = 300;
        CVLogCapture::Clear();
        Host().SetBundle(
            WithCallback(Cam(16.0f, -60, 0, ",\"bHighFreq\":true,\"car_dist\":100,\"add_dist\":300"), handle));
        ASSERT_EQ(1, Request(layer, s));
        EXPECT_EQ(1u, CVLogCapture::Records().size());
        CameraLabel* cam = Only(s);
        ASSERT_NE(nullptr, cam);
        for (int i = 0; i < 2; ++i) {
            Halves h = Probe(s, 0.0f, nullptr);
            EXPECT_EQ(0, h.blueLeft + h.blueRight);
            EXPECT_GT(h.greenLeft + h.greenRight, 0);
            _tavmo_vi::CVTestClock::Advance(1000);
        }
    }
    EXPECT_EQ(0, g_distanceCalls);
    CVHostCallbacks::Unregister("carlabel", "othercamera");
}

TEST_F(Cameras, SpeedTextLayouts) {
    CMapStatus s = At(16.0f);
    const std::string speed = ",\"style\":0,\"speed_limit\":60";
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, 0, speed + ",\"texts\":[\"Radar\",\"200 m\"]")), s));
    CameraLabel* cam = Only(s);
    ASSERT_NE(nullptr, cam);
    ASSERT_NE(nullptr, cam->speedLabel);
    cam->label->GetRect(s);  // lays it out
    const auto& rows = cam->label->GetRows();
    ASSERT_EQ(2u, rows.size());
    ASSERT_EQ(1u, rows[0].size());
    EXPECT_EQ(_LabelContent::kText, rows[0][0].kind);
    EXPECT_STREQ("Radar", ToStd(rows[0][0].text).c_str());
    ASSERT_EQ(2u, rows[1].size());
    EXPECT_EQ(_LabelContent::kLabel, rows[1][0].kind);
    EXPECT_EQ(cam->speedLabel, rows[1][0].label);
    EXPECT_EQ(_LabelContent::kText, rows[1][1].kind);
    EXPECT_STREQ("200 m", ToStd(rows[1][1].text).c_str());
    const CVRect first = rows[0][0].widget->geometry(), speedBox = rows[1][0].label->GetLabelWidget()->geometry();
    EXPECT_LE(std::max(first.top, first.bottom), std::min(speedBox.top, speedBox.bottom)) << "text 1 over the speed";
    EXPECT_LT(speedBox.right, rows[1][1].widget->geometry().left) << "text 2 beside it";
    // The background image centred on the speed text.
    const auto& inner = cam->speedLabel->GetRows();
    ASSERT_EQ(1u, inner.size());
    ASSERT_EQ(1u, inner[0].size());
    const CVRect text = inner[0][0].widget->geometry();
    const CVRect box = cam->speedLabel->GetLabelWidget()->geometry();
    float dpi = 1.0f;
    if (auto e = C()->GetRenderEngine()) dpi = e->m_camera ? e->m_camera->getDpiScale() : 1.0f;
    EXPECT_NEAR(48.0 * dpi, box.Width(), 1.5);
    EXPECT_NEAR(48.0 * dpi, box.Height(), 1.5);
    EXPECT_NEAR(text.left - box.left, box.right - text.right, 1.0)
        << text.left << "," << text.top << " " << text.right << "," << text.bottom << " in " << box.left << ","
        << box.top << " " << box.right << "," << box.bottom;
    const int tTop = std::min(text.top, text.bottom), tBottom = std::max(text.top, text.bottom);
    const int bTop = std::min(box.top, box.bottom), bBottom = std::max(box.top, box.bottom);
    EXPECT_NEAR(tTop - bTop, bBottom - tBottom, 1.0);
    EXPECT_EQ(68, cam->label->GetAppliedStyleId());

    // One text: the speed label and the text in row 1; no text or mode 2:
    // the plain speed text in a square box.
    struct Case {
        const char* what;
        int mode;
        std::string extra;
        size_t rows, firstRow;
        int style;
    } cases[] = {
        {"one text", 1, ",\"texts\":[\"Radar\"]", 1, 2, 93},
        {"no text", 1, "", 1, 1, 10},
        {"mode 2", 2, ",\"texts\":[\"Radar\"]", 1, 1, 38},
        {"three texts: none shown", 3, ",\"texts\":[\"a\",\"b\",\"c\"]", 1, 1, 10},
    };
    for (const Case& c : cases) {
        s = At(16.0f, c.mode);
        ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, 0, speed + c.extra)), s)) << c.what;
        cam = Only(s);
        ASSERT_NE(nullptr, cam) << c.what;
        cam->label->GetRect(s);
        const auto& r = cam->label->GetRows();
        ASSERT_EQ(c.rows, r.size()) << c.what;
        EXPECT_EQ(c.firstRow, r[0].size()) << c.what;
        EXPECT_EQ(c.style, cam->label->GetAppliedStyleId()) << c.what;
        if (c.firstRow == 1) {
            EXPECT_STREQ("60", ToStd(r[0][0].text).c_str()) << c.what;
            // A square box 1.7 text heights wide, 18 more around in mode 2.
            float w = 0, h = 0;
            ASSERT_TRUE(_tavmo_vi::vi_map::TextSizeMetrics::GetTextMetrics(&r[0][0].text, 15, 0, w, h));
            const int extra = c.mode == 2 ? 18 : 0;
            int ml = 0, mt = 0, mr = 0, mb = 0;
            r[0][0].widget->contentsMargins(ml, mt, mr, mb);
            EXPECT_EQ(static_cast<int>((1.7f * h - w) / 2.0f) + extra, ml) << c.what;
            EXPECT_EQ(ml, mr) << c.what;
            EXPECT_EQ(static_cast<int>((1.7f * h - h) / 2.0f) + extra, mt) << c.what;
            EXPECT_EQ(mt, mb) << c.what;
        }
    }
    // No speed limit: no label.
    s = At(16.0f);
    ASSERT_EQ(1, Load(Reply(Cam(16.0f, 0, 0, ",\"style\":0")), s));
    EXPECT_EQ(nullptr, Only(s));
}

TEST_F(Cameras, BadItemsAndClearLayer) {
    ASSERT_TRUE(_tavmo_vi::CVMem::KeepsLiveTable());
    const long before = CameraBlocks();
    CMapStatus s = At(16.0f);
    CVArray<CVString> many;
    for (int i = 0; i < 10000; ++i) many.Add(CVString("t"));
    struct Case {
        const char* what;
        std::function<void(CVBundle&)> edit;
        bool shown;
        bool element;
    } cases[] = {
        {"uid NaN", [](CVBundle& b) { b.SetDouble(CVString("uid"), std::nan("")); }, true, false},
        {"uid -1", [](CVBundle& b) { b.SetDouble(CVString("uid"), -1.0); }, true, false},
        {"uid 2^64", [](CVBundle& b) { b.SetDouble(CVString("uid"), 18446744073709551616.0); }, true, false},
        {"uid text", [](CVBundle& b) { b.SetString(CVString("uid"), CVString("77")); }, true, false},
        {"10,000 texts", [&](CVBundle& b) { b.SetStringArray(CVString("texts"), many); }, true, true},
        {"callback at data", [](CVBundle& b) { b.SetHandle(CVString("callback"), &g_distance); }, true, true},
        {"callback a number", [](CVBundle& b) { b.SetDouble(CVString("callback"), 12345.0); }, true, true},
    };
    for (const Case& c : cases) {
        CVBundle reply;
        ASSERT_TRUE(reply.InitWithString(CVString(Reply(Cam(16.0f, 0, 0, ",\"bHighFreq\":true")).c_str())));
        c.edit((*reply.GetBundleArray(CVString("labels")))[0]);
        layer->ClearLayer();
        CVLogCapture::Clear();
        Host().SetBundle(reply);
        ASSERT_EQ(1, Request(layer, s)) << c.what;
        EXPECT_EQ(1u, CVLogCapture::Records().size()) << c.what;
        CameraLabel* cam = Only(s);
        EXPECT_EQ(c.shown, cam != nullptr) << c.what;
        if (c.element)
            EXPECT_TRUE(Collision()->IntersectingWithMapElement(MAP_ELE_CAMERA, 77ull)) << c.what;
        else
            EXPECT_FALSE(Collision()->IntersectingWithMapElement(MAP_ELE_CAMERA, 0ull)) << c.what;
        if (cam) EXPECT_TRUE(cam->texts.empty()) << c.what;
        Frame(layer, s);
    }
    EXPECT_EQ(0, g_distanceCalls);

    // ClearLayer: no reservation, element or approach entry stays.
    const void* handle = CVHostCallbacks::Register("carlabel", "camera", &Distance);
    g_distance = 100;
    Host().SetBundle(WithCallback(Cam(16.0f, 0, 0, ",\"bHighFreq\":true,\"bBreath\":true"), handle));
    ASSERT_EQ(1, Request(layer, s));
    ASSERT_NE(nullptr, Only(s));
    Frame(layer, s);
    EXPECT_EQ(1u, Ctx().ApproachCount());
    EXPECT_FALSE(Collision()->GetMaskRects(layer->GetCollisionOwner()).empty());
    layer->ClearLayer();
    EXPECT_EQ(0u, Ctx().ApproachCount());
    EXPECT_TRUE(Collision()->GetMaskRects(layer->GetCollisionOwner()).empty());
    EXPECT_FALSE(Collision()->IntersectingWithMapElement(MAP_ELE_CAMERA, 77ull));
    EXPECT_EQ(before, CameraBlocks());
    CVHostCallbacks::Unregister("carlabel", "camera");
}

TEST_F(Cameras, ApproachMapKeepsTheNewest256) {
    CameraLabelContext& ctx = Ctx();
    for (int i = 1; i <= 300; ++i) ctx.SetAniStartDist(CVString(std::to_string(i).c_str()), i);
    EXPECT_EQ(CameraLabelContext::kMaxApproaches, ctx.ApproachCount());
    EXPECT_EQ(0, ctx.GetAniStartDist(CVString("44")));
    EXPECT_EQ(45, ctx.GetAniStartDist(CVString("45")));
    EXPECT_EQ(300, ctx.GetAniStartDist(CVString("300")));
    ctx.SetAniStartDist(CVString("45"), 9);  // an update keeps its place
    EXPECT_EQ(CameraLabelContext::kMaxApproaches, ctx.ApproachCount());
    ctx.Reset();
    EXPECT_EQ(0u, ctx.ApproachCount());
}

}  // namespace
}  // namespace carlabeltest
