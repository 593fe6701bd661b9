// Overlay items in real frames of the harness view: markers, pop-ups,
// ground images and texts as the host adds them, their images shared by
// hash code, and taps on them.
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/vmap/overlay/SDKLayer.h"
#include "support/drawharness/drawharness.h"
#include "support/gljournal/gl_journal.h"
#include "support/vitest/jvm.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using drawharness::Frame;
using drawharness::View;

namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0x00FF00FFu, kBlue = 0x0000FFFFu;

const CVString S(const std::string& s) { return CVString(s.c_str()); }

// Premultiplied RGBA pixels of one colour (0xRRGGBBAA), kept for the test.
struct Pixels {
    Pixels(int w, int h, uint32_t rgba) : bytes(static_cast<size_t>(w) * h * 4) {
        for (size_t i = 0; i < bytes.size(); i += 4)
            for (int k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(rgba >> (24 - 8 * k));
    }
    std::vector<unsigned char> bytes;
};

void SetImage(CVBundle& b, const std::string& hash, Pixels* px, int w, int h) {
    CVBundle info;
    if (px) {
        info.SetHandle(S("image_data"), px->bytes.data());
        info.SetLong(S("image_data_len"), static_cast<long long>(px->bytes.size()));
    }
    info.SetInt(S("image_width"), w);
    info.SetInt(S("image_height"), h);
    b.SetBundle(S("image_info"), info);
    b.SetString(S("image_hashcode"), S(hash));
}

// A point item of type at (x, y) map units from the centre.
CVBundle PointItem(unsigned long layer, int type, const std::string& id, double x, double y) {
    CVBundle b;
    b.SetInt(S("type"), type);
    b.SetString(S("id"), S(id));
    b.SetDouble(S("location_x"), x);
    b.SetDouble(S("location_y"), y);
    b.SetInt(S("visibility"), 1);
    b.SetHandle(S("layer_addr"), reinterpret_cast<void*>(layer));
    b.SetFloat(S("alpha"), 1.0f);
    b.SetFloat(S("scaleX"), 1.0f);
    b.SetFloat(S("scaleY"), 1.0f);
    b.SetInt(S("isClickable"), 1);
    return b;
}

// A clickable polyline through the points (map units from the centre).
CVBundle Line(unsigned long layer, const std::string& id, std::initializer_list<double> x,
              std::initializer_list<double> y) {
    CVBundle b;
    b.SetInt(S("type"), kOverlayPolyline);
    b.SetString(S("id"), S(id));
    b.SetInt(S("visibility"), 1);
    b.SetInt(S("isClickable"), 1);
    b.SetHandle(S("layer_addr"), reinterpret_cast<void*>(layer));
    CVArray<double> xs, ys;
    for (double v : x) xs.Add(v);
    for (double v : y) ys.Add(v);
    b.SetDoubleArray(S("x_array"), xs);
    b.SetDoubleArray(S("y_array"), ys);
    return b;
}

CVBundle Marker(unsigned long layer, const std::string& id, double x, double y, const std::string& hash, Pixels* px,
                int w, int h, float ax = 0.5f, float ay = 1.0f) {
    CVBundle b = PointItem(layer, kOverlayMarker, id, x, y);
    SetImage(b, hash, px, w, h);
    b.SetFloat(S("anchor_x"), ax);
    b.SetFloat(S("anchor_y"), ay);
    return b;
}

// Runs of colour along screen row y from x0 to x1, and their widths.
std::vector<int> Runs(const Frame& f, int y, uint32_t colour, int x0 = 0, int x1 = drawharness::kSize) {
    std::vector<int> runs;
    int run = 0;
    for (int x = x0; x <= x1; ++x) {
        const bool on = x < x1 && f.At(x, y) == colour;
        if (on) ++run;
        if (!on && run) {
            runs.push_back(run);
            run = 0;
        }
    }
    return runs;
}

// The widest run of colour over all rows.
int Widest(const Frame& f, uint32_t colour) {
    int widest = 0;
    for (int y = 0; y < drawharness::kSize; ++y)
        for (int r : Runs(f, y, colour)) widest = std::max(widest, r);
    return widest;
}

// The first screen row showing colour, or -1.
int TopRow(const Frame& f, uint32_t colour) {
    for (int y = 0; y < drawharness::kSize; ++y)
        for (int x = 0; x < drawharness::kSize; ++x)
            if (f.At(x, y) == colour) return y;
    return -1;
}

// The last screen row showing colour, or -1.
int BottomRow(const Frame& f, uint32_t colour) {
    for (int y = drawharness::kSize - 1; y >= 0; --y)
        for (int x = 0; x < drawharness::kSize; ++x)
            if (f.At(x, y) == colour) return y;
    return -1;
}

// A fresh overlay layer of the view under tag for each test, removed after.
class OverlayFrames : public ::testing::Test {
protected:
    void SetUp() override {
        view = View::Get();
        ASSERT_NE(view, nullptr) << View::Error();
        control = view->control;
        Place(0, 0, 18);
        id = control->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0, S(tag));
        ASSERT_NE(id, 0ul);
        CBaseLayer* base = control->RetainListedLayer(reinterpret_cast<void*>(id));
        layer = dynamic_cast<CSDKLayer*>(base);
        if (base) base->Release();
        ASSERT_NE(layer, nullptr);
        view->Draw();
    }
    void TearDown() override {
        if (id) control->RemoveLayer(id);
        Place(0, 0, 18);
    }
    void Place(double cx, double cy, float level, float xOffset = 0) {
        CMapStatus s = control->GetMapStatus(1);
        s.centerX = cx;
        s.centerY = cy;
        s.level = level;
        s.overlooking = 0;
        s.rotation = 0;
        s.xOffset = xOffset;
        s.yOffset = 0;
        control->SetMapStatus(s, 0, 0, 0);
    }
    void Add(CVBundle b) { control->AddOneOverlayItem(b); }
    void Update(CVBundle b) { control->UpdateOneOverlayItem(b); }
    void Remove(CVBundle b) { control->RemoveOneOverlayItem(b); }
    // Waits, drawing nothing, until a request after the last frame left
    // want copies waiting to be shown (at most 20 s): the next frame shows them.
    // With moved, the last copy must lie at (x, y) (an update's copies).
    bool Ready(int want, bool moved = false, double x = 0, double y = 0) {
        CDataControl& data = layer->DataControl();
        for (int i = 0; i < 4000; ++i) {
            {
                CVMutexLock lock(data.Mutex());
                auto* ready = static_cast<CSDKLayerData*>(data.GetBufferData(DATA_READY));
                const bool placed = !moved || (ready && ready->GetCount() > 0 &&
                                               ready->GetData()[ready->GetCount() - 1]->location_x == x &&
                                               ready->GetData()[ready->GetCount() - 1]->location_y == y);
                if (data.GetSwapStatus() != 0 && ready && ready->GetCount() == want && placed &&
                    layer->GetNeedLoadState() == CBaseLayer::LOAD_NONE)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Draws until a frame has switched the waiting copies in (a frame that
    // finds the data control's mutex taken keeps the old ones).
    void SwitchIn() {
        for (int i = 0; i < 1000; ++i) {
            view->Draw();
            if (layer->DataControl().GetSwapStatus() == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "the copies were never switched in";
    }
    // One frame showing the want copies of the last change.
    void Show(int want) {
        ASSERT_TRUE(Ready(want));
        SwitchIn();
    }
    int Tap(int x, int y, CVBundle& result, unsigned tolerance = 10) {
        CVPoint p(x, y);
        return layer->GetNearlyObjID(result, p, tolerance);
    }

    const char* tag = "android_sdk";
    View* view = nullptr;
    CVMapControl* control = nullptr;
    unsigned long id = 0;
    CSDKLayer* layer = nullptr;
};

TEST_F(OverlayFrames, MarkerSitsOnItsAnchorGroundCoversItsMapUnits) {
    Pixels red(4, 4, kRed), green(4, 4, kGreen);
    Add(Marker(id, "m", 0, 0, "red4", &red, 4, 4));
    CVBundle ground = PointItem(id, kOverlayGround, "g", -300, -300);
    SetImage(ground, "green4", &green, 4, 4);
    ground.SetDouble(S("x_distance"), 100);
    ground.SetDouble(S("y_distance"), 50);
    ground.SetFloat(S("anchor_x"), 0.5f);
    ground.SetFloat(S("anchor_y"), 0.5f);
    ground.SetFloat(S("transparency"), 1.0f);
    Add(ground);
    Show(2);
    {
        Frame f(view->surface);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.At(512, 510), kRed);
        EXPECT_NE(f.At(512, 514), kRed);
        EXPECT_NEAR(f.Count(kGreen), 5000, 100);
    }
    Place(0, 0, 17);
    view->Draw();
    {
        Frame f(view->surface);
        EXPECT_NEAR(f.Count(kGreen), 1250, 25);
    }
    // The ground's point off screen: the part of the image on screen shows.
    Place(0, 0, 18);
    ground.SetDouble(S("location_x"), 530);
    ground.SetDouble(S("location_y"), 0);
    ground.SetFloat(S("anchor_x"), 1.0f);
    Update(ground);
    ASSERT_TRUE(Ready(2, true, 530, 0));
    SwitchIn();
    {
        Frame f(view->surface);
        EXPECT_NEAR(f.Count(kGreen), 82 * 50, 82);
    }
}

// A fixed marker off screen shows under its screen point; a ground image
// across the meridian from the centre is drawn one world width over.
TEST_F(OverlayFrames, FixedMarkersAndWrappedGroundImages) {
    Pixels red(4, 4, kRed), green(4, 4, kGreen);
    CVBundle fixed = Marker(id, "fixed", 5000, 0, "red4", &red, 4, 4);
    fixed.SetInt(S("isfixed"), 1);
    fixed.SetInt(S("fix_x"), 100);
    fixed.SetInt(S("fix_y"), 150);
    Add(fixed);
    Show(1);
    {
        Frame f(view->surface);
        EXPECT_EQ(f.At(100, 148), kRed);
        EXPECT_NE(f.At(100, 152), kRed);
    }
    Remove(fixed);
    Place(20037000, 0, 18);
    CVBundle ground = PointItem(id, kOverlayGround, "east", 20037000 - 40074348.0, 0);
    SetImage(ground, "green4", &green, 4, 4);
    ground.SetDouble(S("x_distance"), 40);
    ground.SetDouble(S("y_distance"), 40);
    ground.SetFloat(S("anchor_x"), 0.5f);
    ground.SetFloat(S("anchor_y"), 0.5f);
    ground.SetFloat(S("transparency"), 1.0f);
    Add(ground);
    // The ground image's own copy: a request begun before the marker's
    // removal also leaves one copy waiting.
    ASSERT_TRUE(Ready(1, true, 20037000 - 40074348.0, 0));
    SwitchIn();
    Frame f(view->surface);
    EXPECT_EQ(f.At(512, 512), kGreen);
    EXPECT_NEAR(f.Count(kGreen), 1600, 40);
}

TEST_F(OverlayFrames, PopupKeepsItsSizeAndFollowsTheViewOffset) {
    Pixels red(20, 10, kRed);
    CVBundle popup = PointItem(id, kOverlayPopup, "p", 0, 0);
    SetImage(popup, "red20", &red, 20, 10);
    popup.SetFloat(S("anchor_x"), 0.5f);
    popup.SetFloat(S("anchor_y"), 1.0f);
    Add(popup);
    int counts[2] = {0, 0};
    Show(1);
    for (int i = 0; i < 2; ++i) {
        Place(0, 0, i ? 16.0f : 18.0f);
        view->Draw();
        Frame f(view->surface);
        counts[i] = f.Count(kRed);
    }
    EXPECT_NEAR(counts[0], 200, 20);
    EXPECT_EQ(counts[0], counts[1]);

    // Placed by its screen point: the status's x offset moves it.
    Place(0, 0, 18);
    popup.SetInt(S("draw_with_view"), 1);
    Update(popup);
    Show(1);
    int left[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        Frame f(view->surface);
        const int row = TopRow(f, kRed) + 2;
        ASSERT_GE(row, 2);
        int x = 0;
        while (x < drawharness::kSize && f.At(x, row) != kRed) ++x;
        left[i] = x;
        if (i == 0) {
            Place(0, 0, 18, 40);
            view->Draw();
        }
    }
    EXPECT_NEAR(left[1] - left[0], 40, 1) << "it moves with the map centre, once";
}

TEST_F(OverlayFrames, AnimationsStepOneFrameAtATime) {
    Pixels red(40, 40, kRed), green(4, 4, kGreen), blue(4, 4, kBlue), icon(4, 4, kRed);
    // Grow: a tenth more of its width in each of its first ten frames.
    CVBundle grow = Marker(id, "grow", 0, 0, "red40", &red, 40, 40);
    grow.SetInt(S("animatetype"), 2);
    Add(grow);
    ASSERT_TRUE(Ready(1));
    const int before = view->control->fadeRequests.load();
    for (int frame = 1; frame <= 11; ++frame) {
        frame == 1 ? SwitchIn() : (void)view->Draw();
        Frame f(view->surface);
        EXPECT_NEAR(Widest(f, kRed), 4 * std::min(frame, 10), 1) << "frame " << frame;
    }
    EXPECT_GE(view->control->fadeRequests.load() - before, 10);
    Remove(grow);

    // Bounce: up 8 a frame past 119, then down 6 a frame.
    CVBundle bounce = Marker(id, "bounce", 0, 0, "red40", &red, 40, 40, 0.5f, 1.0f);
    bounce.SetInt(S("animatetype"), 3);
    Add(bounce);
    ASSERT_TRUE(Ready(1));
    std::vector<int> lift;
    for (int frame = 1; frame <= 18; ++frame) {
        frame == 1 ? SwitchIn() : (void)view->Draw();
        Frame f(view->surface);
        lift.push_back(512 - 40 - TopRow(f, kRed));
    }
    for (int i = 0; i < 15; ++i) EXPECT_NEAR(lift[static_cast<size_t>(i)], 8 * (i + 1), 1) << i;
    EXPECT_NEAR(lift[15], 114, 1);
    EXPECT_NEAR(lift[16], 108, 1);
    Remove(bounce);

    // Drop: from the top of the screen down to screen y 95 in steps of 10.
    CVBundle drop = Marker(id, "drop", 0, 512 - 95, "red40", &red, 40, 40, 0.5f, 1.0f);
    drop.SetInt(S("animatetype"), 1);
    Add(drop);
    ASSERT_TRUE(Ready(1));
    std::vector<int> bottoms;
    for (int frame = 1; frame <= 11; ++frame) {
        frame == 1 ? SwitchIn() : (void)view->Draw();
        Frame f(view->surface);
        bottoms.push_back(BottomRow(f, kRed) + 1);
    }
    const std::vector<int> want = {10, 20, 30, 40, 50, 60, 70, 80, 90, 95, 95};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(bottoms[i], want[i], 1) << "frame " << i + 1;
    Remove(drop);

    // Icons with period 3: each shows for two frames, in order.
    CVBundle icons = Marker(id, "icons", 0, 0, "", nullptr, 4, 4);
    CVArray<CVBundle> list;
    Pixels* px[3] = {&icon, &green, &blue};
    const char* hashes[3] = {"i_red", "i_green", "i_blue"};
    for (int i = 0; i < 3; ++i) {
        CVBundle e;
        e.SetString(S("image_hashcode"), S(hashes[i]));
        e.SetHandle(S("image_data"), px[i]->bytes.data());
        e.SetLong(S("image_data_len"), static_cast<long long>(px[i]->bytes.size()));
        e.SetInt(S("image_width"), 4);
        e.SetInt(S("image_height"), 4);
        list.Add(e);
    }
    icons.SetBundleArray(S("icons"), list);
    icons.SetInt(S("period"), 3);
    Add(icons);
    ASSERT_TRUE(Ready(1));
    const uint32_t colours[3] = {kRed, kGreen, kBlue};
    const int order[7] = {0, 0, 1, 1, 2, 2, 0};
    for (int frame = 0; frame < 7; ++frame) {
        frame == 0 || frame == 4 ? SwitchIn() : (void)view->Draw();
        Frame f(view->surface);
        EXPECT_EQ(f.At(512, 510), colours[order[frame]]) << "frame " << frame + 1;
        if (frame == 3) {
            // A refill of the copies does not restart the cycle.
            layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
            Update(icons);
            ASSERT_TRUE(Ready(1));
        }
    }
}

// Images shared by hash code: counted per holder, pixels copied once, the
// entries of the last holder gone at the next buffer switch.
TEST_F(OverlayFrames, ImagesSharedByHashCodeGoAtTheNextSwitch) {
    Pixels red(4, 4, kRed), blue(4, 4, kBlue);
    Add(Marker(id, "a", 0, 0, "shared", &red, 4, 4));
    Add(Marker(id, "b", 0, 0, "shared", &blue, 4, 4));
    Show(2);
    {
        Frame f(view->surface);
        EXPECT_EQ(f.At(512, 510), kRed);
    }
    bool texture = false;
    EXPECT_EQ(layer->GroupRefCount(S("shared"), &texture), 2);
    EXPECT_TRUE(texture);
    Remove(Marker(id, "a", 0, 0, "", nullptr, 0, 0));
    Remove(Marker(id, "b", 0, 0, "", nullptr, 0, 0));
    EXPECT_FALSE(layer->HasImage(S("shared")));
    EXPECT_EQ(layer->GroupRefCount(S("shared")), 0) << "the entry waits for the switch";
    ASSERT_TRUE(Ready(0));
    vitest::gl::StartRecording();
    view->Draw();
    const std::vector<std::string> journal = vitest::gl::StopRecording();
    EXPECT_EQ(layer->GroupRefCount(S("shared")), -1);
    EXPECT_GE(vitest::gl::Count(journal, "glDeleteTextures"), 1);

    // A polyline's texture list stops at the first texture without pixels.
    CVBundle line = Line(id, "line", {0, 100}, {0, 0});
    line.SetInt(S("total"), 3);
    for (int i = 0; i < 3; ++i) {
        CVBundle t;
        t.SetString(S("image_hashcode"), S("tex" + std::to_string(i)));
        if (i != 1) {
            t.SetHandle(S("image_data"), red.bytes.data());
            t.SetLong(S("image_data_len"), static_cast<long long>(red.bytes.size()));
        }
        t.SetInt(S("image_width"), 4);
        t.SetInt(S("image_height"), 4);
        line.SetBundle(S("texture_" + std::to_string(i)), t);
    }
    Add(line);
    EXPECT_EQ(layer->GroupRefCount(S("tex0")), 1);
    EXPECT_EQ(layer->GroupRefCount(S("tex1")), -1);
    EXPECT_EQ(layer->GroupRefCount(S("tex2")), -1);

    // ClearLayer gives back every holder's reference; a frame empties the group.
    Add(Marker(id, "c", 0, 0, "shared", &red, 4, 4));
    CVBundle text = PointItem(id, kOverlayText, "t", 0, 0);
    text.SetString(S("text"), S("x"));
    Add(text);
    layer->ClearLayer();
    EXPECT_EQ(layer->ImageCount(), 0);
    ASSERT_TRUE(Ready(0));
    view->Draw();
    EXPECT_EQ(layer->GroupEntryCount(), 0);
}

// Pixel blocks that do not cover their size are refused; the item stays.
TEST_F(OverlayFrames, PixelBlocksShortOfTheirSizeAreRefused) {
    struct Case {
        const char* name;
        int w, h;
        long long len;  // -1: no length
        size_t block;
    };
    const Case cases[] = {
        {"one byte short", 4, 4, 63, 63},
        {"width 0", 0, 4, 64, 64},
        {"above 2^31 bytes", 32768, 16385, 64, 64},
        {"side above 4096", 4097, 1, 1LL << 20, 64},
        {"no length", 4, 4, -1, 64},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Exactly the block the case names: ASan sees a read past it.
        std::vector<unsigned char> block(c.block, 0xFF);
        CVBundle b = Marker(id, "bad" + std::to_string(n), 0, 0, "bad" + std::to_string(n), nullptr, c.w, c.h);
        CVBundle info;
        info.SetHandle(S("image_data"), block.data());
        if (c.len >= 0) info.SetLong(S("image_data_len"), c.len);
        info.SetInt(S("image_width"), c.w);
        info.SetInt(S("image_height"), c.h);
        b.SetBundle(S("image_info"), info);
        Add(b);
        EXPECT_FALSE(layer->HasImage(S("bad" + std::to_string(n)))) << c.name;
        EXPECT_EQ(layer->GroupRefCount(S("bad" + std::to_string(n))), -1) << c.name;
        ++n;
    }
    EXPECT_EQ(layer->Items().GetSize(), n) << "the items stay";
    Show(n);
    Frame f(view->surface);
    EXPECT_NE(f.At(512, 510), 0xFFFFFFFFu);
}

TEST_F(OverlayFrames, MarkerHitBoxesAndTheirResults) {
    Pixels red(10, 10, kRed), wide(100, 40, kRed);
    // The marker's screen anchor at (100, 200): map (-412, 312) at level 18.
    Add(Marker(id, "m", -412, 312, "r10", &red, 10, 10));
    CVBundle hidden = Marker(id, "closed", -412, 312, "r10", &red, 10, 10);
    hidden.SetInt(S("isClickable"), 0);
    Show(1);
    struct Tapped {
        int x, y, hit;
    };
    for (const Tapped& t : {Tapped{82, 170, 1}, Tapped{117, 199, 1}, Tapped{100, 201, 0}, Tapped{81, 190, 0}}) {
        CVBundle r;
        r.SetInt(S("keep"), 7);
        EXPECT_EQ(Tap(t.x, t.y, r), t.hit) << t.x << "," << t.y;
        EXPECT_EQ(r.GetInt(S("keep")), 7);
        if (!t.hit) {
            EXPECT_EQ(r.GetBundleArray(S("dataset")), nullptr);
            continue;
        }
        const CVArray<CVBundle>* set = r.GetBundleArray(S("dataset"));
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->GetSize(), 1);
        EXPECT_EQ((*set)[0].GetInt(S("ty")), 90909);
        EXPECT_EQ((*set)[0].GetStringOr(S("marker_id")).Compare(S("m")), 0);
        EXPECT_EQ((*set)[0].GetSize(), 2);
    }
    // Of two stacked markers the later; one not clickable, or not shown, is never hit.
    Add(Marker(id, "top", -412, 312, "r10", &red, 10, 10));
    Add(hidden);
    CVBundle invisible = Marker(id, "invisible", -412, 312, "r10", &red, 10, 10);
    invisible.SetInt(S("visibility"), 0);
    Add(invisible);
    Show(4);
    CVBundle r;
    ASSERT_EQ(Tap(100, 190, r), 1);
    EXPECT_EQ((*r.GetBundleArray(S("dataset")))[0].GetStringOr(S("marker_id")).Compare(S("top")), 0);

    // 100 x 40 turned by 90 degrees: about 40 wide and 100 high.
    layer->ClearLayer();
    CVBundle turned = Marker(id, "turned", -412, 312, "w100", &wide, 100, 40, 0.5f, 0.5f);
    turned.SetFloat(S("rotate"), 90.0f);
    Add(turned);
    Show(1);
    struct Probe {
        int x, y, hit;
    };
    for (const Probe& p : {Probe{100, 155, 1}, Probe{100, 245, 1}, Probe{100, 140, 0}, Probe{125, 200, 0},
                           Probe{117, 200, 1}, Probe{150, 200, 0}}) {
        CVBundle out;
        EXPECT_EQ(Tap(p.x, p.y, out), p.hit) << p.x << "," << p.y;
    }
}

TEST_F(OverlayFrames, PolylineHitsNearItsSegments) {
    // One horizontal segment from screen (300, 512) to (500, 512).
    CVBundle line = Line(id, "road", {-212, -12}, {0, 0});
    Add(line);
    Show(1);
    struct Touch {
        int x, y;
        unsigned tolerance;
        int hit;
    };
    const Touch touches[] = {
        {400, 516, 5, 1},   // near the midpoint
        {320, 518, 8, 1},   // near the line between the ends
        {320, 530, 8, 0},   // too far from the line
        {505, 512, 6, 0},   // beyond an end, within tolerance of it
        {400, 512, 0, 1},   // on the midpoint at tolerance 0
        {200, 512, 50, 0},  // far beyond the first end
    };
    for (const Touch& t : touches) {
        CVBundle r;
        EXPECT_EQ(Tap(t.x, t.y, r, t.tolerance), t.hit) << t.x << "," << t.y << " tol " << t.tolerance;
        if (!t.hit) continue;
        const CVArray<CVBundle>* set = r.GetBundleArray(S("dataset"));
        ASSERT_NE(set, nullptr);
        EXPECT_EQ((*set)[0].GetInt(S("ty")), 90910);
        EXPECT_EQ((*set)[0].GetStringOr(S("polyline_id")).Compare(S("road")), 0);
        EXPECT_EQ((*set)[0].GetSize(), 2);
    }
    // Texts, ground images and dots at the touch are never reported.
    CVBundle dot = PointItem(id, kOverlayDot, "dot", 0, 0);
    dot.SetInt(S("radius"), 30);
    Add(dot);
    CVBundle text = PointItem(id, kOverlayText, "text", 0, 0);
    text.SetString(S("text"), S("x"));
    Add(text);
    Show(3);
    CVBundle r;
    EXPECT_EQ(Tap(512, 512, r, 0), 0);

    // A segment a million pixels away: no hit.
    line = Line(id, "road", {-212, -12}, {1e6, 1e6});
    line.SetDouble(S("location_y"), 1e6);
    line.SetInt(S("z_index"), 1);
    Update(line);
    ASSERT_TRUE(Ready(3, true, 0, 1e6));
    SwitchIn();
    EXPECT_EQ(Tap(400, 512, r, 1000), 0);
}

class OverlayGeometryFrames : public OverlayFrames {
protected:
    OverlayGeometryFrames() { tag = "geometry"; }
};

TEST_F(OverlayGeometryFrames, ControllerTapReachesAGeometryPolyline) {
    CVBundle line = Line(id, "geo", {-100, 100}, {50, 50});
    Add(line);
    Show(1);
    CVPoint p(512, 462);
    CVBundle r;
    ASSERT_EQ(control->GetNearlyObjID(0, p, r, 10), 1);
    const CVArray<CVBundle>* set = r.GetBundleArray(S("dataset"));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ((*set)[0].GetInt(S("ty")), 90910);
    EXPECT_EQ((*set)[0].GetStringOr(S("polyline_id")).Compare(S("geo")), 0);
}

class OverlayTextFrames : public OverlayFrames {
protected:
    static void SetUpTestSuite() { ASSERT_NE(vitest::StartEngineJvm(), nullptr) << host::JvmError(); }
    void SetUp() override {
        OverlayFrames::SetUp();
        _tavmo_vi::vi_map::Init_FontRenderer();
        ASSERT_TRUE(_tavmo_vi::vi_map::IsFontRendererBound());
        host::fake::Reset();
    }
    static int Rasters() { return host::fake::CountCalls("vi/com/gdi/zgl/android/java/EnvDrawText.drawTextExt"); }
};

TEST_F(OverlayTextFrames, TextShowsItsBoxesAndRendersOncePerChange) {
    CVBundle text = PointItem(id, kOverlayText, "t", 0, 0);
    text.SetString(S("text"), S("AB"));
    text.SetInt(S("font_size"), 20);
    text.SetInt(S("font_color"), static_cast<int>(kRed));
    text.SetFloat(S("align_x"), 0.5f);
    text.SetFloat(S("align_y"), 0.5f);
    Add(text);
    Show(1);
    view->Draw();
    {
        Frame f(view->surface);
        const std::vector<int> boxes = Runs(f, 512, kRed, 400, 624);
        EXPECT_EQ(boxes.size(), 2u);
        // Centred: the boxes' span about the centre.
        int left = 400;
        while (left < 624 && f.At(left, 512) != kRed) ++left;
        int right = 623;
        while (right > 400 && f.At(right, 512) != kRed) --right;
        EXPECT_NEAR((left + right) / 2.0, 512, 8);
    }
    EXPECT_EQ(Rasters(), 1) << "rendered once over two frames";
    text.SetString(S("text"), S("ABC"));
    text.SetInt(S("update"), 0);
    Update(text);
    Show(1);
    view->Draw();
    {
        Frame f(view->surface);
        EXPECT_EQ(Runs(f, 512, kRed, 380, 644).size(), 3u);
    }
    EXPECT_EQ(Rasters(), 2);
}

}  // namespace
