// The item layer as the map view makes it for the tag "item", fed through
// the controller's AddItemData, drawn into the harness's 1024 x 1024 frames
// on a test clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/vmap/item/ItemLayer.h"
#include "app/map/basemap/vmap/item/item_support.h"
#include "support/drawharness/drawharness.h"
#include "support/vitest/gif.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_framework;
using drawharness::Frame;
using drawharness::View;
using itemtest::HostBlock;
using itemtest::K;

namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0x00FF00FFu, kBlue = 0x0000FFFFu;

std::vector<unsigned char> Solid(int w, int h, uint32_t rgba) {
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = static_cast<unsigned char>(rgba >> 24);
        px[i + 1] = static_cast<unsigned char>(rgba >> 16);
        px[i + 2] = static_cast<unsigned char>(rgba >> 8);
        px[i + 3] = static_cast<unsigned char>(rgba);
    }
    return px;
}

int Channel(uint32_t pixel, int c) { return static_cast<int>((pixel >> (24 - 8 * c)) & 0xFF); }

// Counts bus messages 39 with first argument 1 (a GIF frame asked for).
class GifPosts : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    int Update(void*, unsigned int id, unsigned int a1, int) override {
        if (id == 39 && a1 == 1) posts.fetch_add(1);
        return 0;
    }
    std::atomic<int> posts{0};
};

class ItemLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        view = View::Get();
        ASSERT_NE(view, nullptr) << View::Error();
        control = view->control;
        CMapStatus s = drawharness::Status(0, 0, 17.0f);
        control->SetMapStatus(s, 0, 0, 0);
        id = control->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0, K("item"));
        ASSERT_NE(id, 0ul);
        base = control->RetainListedLayer(reinterpret_cast<void*>(id));
        layer = dynamic_cast<CItemLayer*>(base);
        ASSERT_NE(layer, nullptr);
        _tavmo_vi::CVTestClock::Freeze();
        if (!blindStart) Frame0();
    }
    void TearDown() override {
        if (base) base->Release();
        if (id) control->RemoveLayer(id);
        _tavmo_vi::CVTestClock::Reset();
    }
    // One frame, so the layer holds the view's camera for masking and taps.
    void Frame0() { view->Draw(); }

    // An item of a solid colour standing at the screen point.
    CVBundle At(const std::string& name, int sx, int sy, int imgindex, uint32_t colour, int w = 20, int h = 20) {
        _VDPoint g{};
        EXPECT_EQ(control->ScrPtToGeoPoint(CVPoint(sx, sy), g), 1);
        CVBundle b = itemtest::Item(name, imgindex, w, h);
        b.SetDouble(K("x"), g.x);
        b.SetDouble(K("y"), g.y);
        b.SetFloat(K("ax"), 0.5f);
        b.SetFloat(K("ay"), 1.0f);
        itemtest::SetData(b, Solid(w, h, colour));
        return b;
    }
    // Hands the items to the controller and waits until the list holds want.
    void Add(const std::vector<CVBundle>& items, int want) {
        CVBundle b = itemtest::AddBundle(items, reinterpret_cast<void*>(id), "ext");
        ASSERT_EQ(control->AddItemData(b), 1);
        for (int i = 0; i < 2000 && itemtest::Items(layer->UIData()).GetSize() != want; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(itemtest::Items(layer->UIData()).GetSize(), want);
    }
    int Request() {
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        CMapStatus s = control->GetMapStatus(0);
        return layer->Req(s);
    }
    std::unique_ptr<Frame> Draw() {
        view->Draw();
        return std::unique_ptr<Frame>(new Frame(view->surface));
    }
    std::unique_ptr<Frame> RequestAndDraw() {
        Request();
        return Draw();
    }
    // The run loop requests too (the layer's adds and removals ask it to),
    // and a request is not taken while another waits to be shown: frames
    // with requests until the shown buffer holds want items (at most 100).
    std::unique_ptr<Frame> Settle(int want) {
        std::unique_ptr<Frame> f = RequestAndDraw();
        for (int i = 0; i < 100 && Shown().GetSize() != want; ++i) f = RequestAndDraw();
        return f;
    }
    CVArray<tagItemDrawParam>& Shown() {
        return static_cast<CItemData*>(layer->DataControl().GetBufferData(DATA_SHOWN))->GetData();
    }
    CVPoint MapPoint(int sx, int sy) {
        _VDPoint g{};
        control->ScrPtToGeoPoint(CVPoint(sx, sy), g);
        return CVPoint(static_cast<int>(g.x), static_cast<int>(g.y));
    }

    bool blindStart = false;  // no frame in SetUp
    View* view = nullptr;
    CVMapControl* control = nullptr;
    unsigned long id = 0;
    CBaseLayer* base = nullptr;
    CItemLayer* layer = nullptr;
};

TEST_F(ItemLayerTest, ItemsStandOnTheirPointsLaterOnTopHiddenDrawsNothing) {
    Add({At("r", 300, 300, 1, kRed), At("g", 305, 300, 2, kGreen), At("b", 600, 400, 3, kBlue)}, 3);
    auto f = RequestAndDraw();
    ASSERT_TRUE(f->ok);
    EXPECT_EQ(f->At(292, 290), kRed);     // 10 px above its point
    EXPECT_NE(f->At(292, 303), kRed);     // nothing below
    EXPECT_EQ(f->At(305, 290), kGreen);   // the later covers the earlier
    EXPECT_EQ(f->At(600, 390), kBlue);
    EXPECT_NE(f->At(600, 403), kBlue);
    EXPECT_EQ(layer->GetImageFromGroup(K("3")) != nullptr, true);

    layer->Show(0);
    auto hidden = Draw();
    EXPECT_NE(hidden->At(600, 390), kBlue);
    // Cleared, the textures are parked; the hidden layer's frame frees them.
    layer->ClearLayer();
    const CVString key = K("3");
    const CVString* keys[] = {&key};
    unsigned sizes[2];
    EXPECT_TRUE(layer->ImageSizes(keys, 1, sizes));
    Draw();
    EXPECT_FALSE(layer->ImageSizes(keys, 1, sizes));
    layer->Show(1);
}

struct AnimCase {
    int type;
    unsigned dur;
    int stw, enw;
    long long at;  // ms after the first draw
    int expectGreen;  // -1: not checked
    int expectWidth;  // green pixels along the item's middle row; -1: not checked
    int shift;  // horizontal centre shift in pixels; 0: not checked
};

TEST_F(ItemLayerTest, AnimationsFollowTheTestClock) {
    const AnimCase cases[] = {
        {4, 400, 0, 0, 0, 255, -1, 0},   {4, 400, 0, 0, 200, 64, -1, 0},  {4, 400, 0, 0, 400, 0, -1, 0},
        {4, 400, 0, 0, 900, 0, -1, 0},   {5, 400, 0, 0, 200, 64, -1, 0},  {5, 400, 0, 0, 400, 255, -1, 0},
        {3, 400, 0, 80, 200, -1, 60, 0}, {3, 400, 0, 80, 400, -1, 80, 0}, {3, 400, 0, 80, 1000, -1, 80, 0},
        {10, 400, 100, 0, 200, -1, 20, 50}, {4, 0, 0, 0, 0, 0, -1, 0},    {5, 0, 0, 0, 0, 255, -1, 0},
    };
    int n = 0;
    for (const AnimCase& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " dur " + std::to_string(c.dur) + " at " +
                     std::to_string(c.at));
        const std::string name = "a" + std::to_string(n++);
        CVBundle item = At(name, 500, 500, 100 + n, kGreen, 40, 40);
        CVBundle anim;
        anim.SetInt(K("type"), c.type);
        anim.SetInt(K("dur"), static_cast<int>(c.dur));
        anim.SetInt(K("st_w"), c.stw);
        anim.SetInt(K("st_h"), 0);
        anim.SetInt(K("en_w"), c.enw);
        anim.SetInt(K("en_h"), c.enw);
        item.SetBundle(K("animate"), anim);
        Add({item}, 1);
        RequestAndDraw();  // the first draw starts the animation
        _tavmo_vi::CVTestClock::Advance(c.at);
        auto f = RequestAndDraw();  // a fresh copy goes on from the kept start
        if (c.expectGreen >= 0) EXPECT_NEAR(Channel(f->At(500, 480), 1), c.expectGreen, 3);
        if (c.expectWidth >= 0 || c.shift) {
            int first = -1, last = -1;
            for (int x = 300; x < 800; ++x) {
                if (Channel(f->At(x, 490), 1) > 200) {
                    if (first < 0) first = x;
                    last = x;
                }
            }
            if (c.expectWidth >= 0) EXPECT_NEAR(last - first + 1, c.expectWidth, 2);
            if (c.shift) EXPECT_NEAR((first + last) / 2 - 500, c.shift, 3);
        }
        layer->ClearLayer();
        Request();
    }
}

TEST_F(ItemLayerTest, DelaysShowLateOrRetireForGood) {
    CVBundle late = At("late", 300, 300, 1, kRed), brief = At("brief", 600, 300, 2, kBlue);
    CVBundle d1, d2;
    d1.SetInt(K("delay_type"), 1);
    d1.SetInt(K("delay_time"), 500);
    d2.SetInt(K("delay_type"), 2);
    d2.SetInt(K("delay_time"), 1000);
    late.SetBundle(K("delay"), d1);
    brief.SetBundle(K("delay"), d2);
    Add({late, brief}, 2);
    for (long long t = 0; t <= 1500; t += 60) {
        SCOPED_TRACE("at " + std::to_string(t));
        auto f = RequestAndDraw();
        EXPECT_EQ(f->At(300, 290) == kRed, t >= 500);
        EXPECT_EQ(f->At(600, 290) == kBlue, t < 1000);
        _tavmo_vi::CVTestClock::Advance(60);
    }
    CVArray<tagItemDrawParam> left = itemtest::Items(layer->UIData());
    ASSERT_EQ(left.GetSize(), 1);
    EXPECT_TRUE(left[0].name == "late");
    ASSERT_EQ(Shown().GetSize(), 1);
    EXPECT_TRUE(Shown()[0].name == "late");
}

TEST_F(ItemLayerTest, EarlierMaskingItemsHideLaterOverlappingOnes) {
    auto masking = [&](const std::string& name, int sx, int sy, int key, uint32_t colour, int mask, int level) {
        CVBundle b = At(name, sx, sy, key, colour);
        b.SetBool(K("mask"), mask != 0);
        b.SetInt(K("level"), level);
        return b;
    };
    // b overlaps a; c overlaps only b; d (mask 0) overlaps a; e is above the map's level.
    Add({masking("a", 300, 300, 1, kRed, 1, 0), masking("b", 315, 300, 2, kGreen, 1, 0),
         masking("c", 330, 300, 3, kBlue, 1, 0), masking("d", 300, 310, 4, kGreen, 0, 0),
         masking("e", 305, 305, 5, kBlue, 1, 19)},
        5);
    auto f = RequestAndDraw();
    ASSERT_EQ(Shown().GetSize(), 5);
    const int want[] = {1, 0, 1, 1, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Shown()[i].visible, want[i]) << i;
    EXPECT_NE(f->At(317, 290), kGreen);  // b is not drawn
    EXPECT_EQ(f->At(335, 290), kBlue);   // c stays
    // The grid answers as the pairwise look.
    CVArray<tagItemDrawParam> copy = Shown();
    auto* ready = static_cast<CItemData*>(layer->DataControl().GetBufferData(DATA_READY));
    {
        CVMutexLock lock(layer->DataControl().Mutex());
        ready->GetData() = copy;
        CMapStatus s = control->GetMapStatus(0);
        ready->MaskPairwise(s);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(ready->GetData()[i].visible, want[i]) << i;
        ready->GetData().RemoveAll();
    }
}

// A layer that has drawn no frame yet (no camera to mask with).
class ItemLayerBlindTest : public ItemLayerTest {
protected:
    void SetUp() override {
        blindStart = true;
        ItemLayerTest::SetUp();
    }
};

// Items masked before the layer's first frame are masked again once a frame
// shows them, by the run loop's own request.
TEST_F(ItemLayerBlindTest, ItemsMaskedBeforeTheFirstFrameAreMaskedAgain) {
    CVBundle a = At("a", 300, 300, 1, kRed), b = At("b", 310, 300, 2, kGreen);
    a.SetBool(K("mask"), true);
    b.SetBool(K("mask"), true);
    CVBundle add = itemtest::AddBundle({a, b}, reinterpret_cast<void*>(id));
    layer->AddItemData(add);  // on this thread, before any frame of the layer
    Request();
    for (int i = 0; i < 400 && (Shown().GetSize() != 2 || Shown()[1].visible != 0); ++i) {
        view->Draw();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(Shown().GetSize(), 2);
    EXPECT_EQ(Shown()[1].visible, 0);
}

TEST_F(ItemLayerTest, TapsPressAndVisibleList) {
    CVBundle tap = At("tap", 100, 200, 1, kRed, 60, 40);
    tap.SetInt(K("iconwidth"), 10);
    CVBundle a = At("m1", 500, 500, 2, kGreen), b = At("m2", 505, 500, 3, kBlue);
    a.SetBool(K("mask"), true);
    b.SetBool(K("mask"), true);
    Add({tap, a, b}, 3);
    RequestAndDraw();
    CVBundle result;
    CVPoint p = MapPoint(100, 190);
    ASSERT_EQ(layer->GetNearlyObjID(result, p, 0), 1);
    const CVArray<CVBundle>* set = result.GetBundleArray(K("dataset"));
    ASSERT_TRUE(set && set->GetSize() == 1);
    const CVBundle& hit = (*set)[0];
    EXPECT_EQ(hit.GetInt(K("ty")), -1);
    EXPECT_EQ(hit.GetInt(K("itemindex")), 0);
    EXPECT_TRUE(hit.GetStringOr(K("tx")) == "tap");
    EXPECT_EQ(hit.GetInt(K("clickindex")), -1);
    CVString geo;
    const tagItemDrawParam& item = Shown()[0];
    CComplexPt::ComplexPtToJson(CComplexPt(static_cast<int>(item.x), static_cast<int>(item.y)), geo);
    EXPECT_TRUE(hit.GetStringOr(K("geo")) == geo);
    EXPECT_TRUE(result.GetStringOr(K("extparam")) == "ext");
    CVBundle miss;
    CVPoint edge = MapPoint(72, 190);
    EXPECT_EQ(layer->GetNearlyObjID(miss, edge, 0), 0);

    // The masked m2 is neither hit nor listed, but pressed on.
    CVPoint onHidden = MapPoint(512, 490);
    CVBundle masked;
    EXPECT_EQ(layer->GetNearlyObjID(masked, onHidden, 0), 0);
    CVBundle list;
    ASSERT_EQ(layer->GetVisibleData(list), 1);
    const CVArray<CVBundle>* names = list.GetBundleArray(K("itemdatas"));
    ASSERT_TRUE(names && names->GetSize() == 2);
    EXPECT_TRUE((*names)[0].GetStringOr(K("name")) == "tap");
    EXPECT_TRUE((*names)[1].GetStringOr(K("name")) == "m1");
    CMapStatus s = control->GetMapStatus(0);
    CVPoint screen(512, 490);
    EXPECT_EQ(layer->IsPressedOnItem(s, screen), 1);
    CVPoint empty(900, 900);
    EXPECT_EQ(layer->IsPressedOnItem(s, empty), 0);

    // No visible item: an empty list, answer 1.
    for (const char* name : {"tap", "m1", "m2"}) {
        CVBundle rm;
        rm.SetString(K("id"), K(name));
        rm.SetHandle(K("itemaddr"), reinterpret_cast<void*>(id));
        EXPECT_EQ(layer->RemoveItemData(rm, 0), 1);
    }
    Settle(0);
    CVBundle emptyList;
    ASSERT_EQ(layer->GetVisibleData(emptyList), 1);
    const CVArray<CVBundle>* nothing = emptyList.GetBundleArray(K("itemdatas"));
    EXPECT_TRUE(!nothing || nothing->GetSize() == 0);
}

TEST_F(ItemLayerTest, GifFramesStepOncePerDelayThenStop) {
    const std::vector<unsigned char> gif = vitest::ThreeFrameGifBytes("item_layer");
    ASSERT_FALSE(gif.empty()) << "gifbuild";
    GifPosts posts;
    ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::AttachMsgObserver(39, &posts));
    CVBundle g = itemtest::Item("gif", 7, 0, 0);
    _VDPoint at{};
    control->ScrPtToGeoPoint(CVPoint(400, 400), at);
    g.SetDouble(K("x"), at.x);
    g.SetDouble(K("y"), at.y);
    g.SetFloat(K("ax"), 0.5f);
    g.SetFloat(K("ay"), 1.0f);
    g.SetInt(K("gifsize"), static_cast<int>(gif.size()));
    g.SetFloat(K("gifscale"), 2.0f);
    g.SetHandle(K("imgdata"), HostBlock(gif));
    g.SetLong(K("imgdata_len"), static_cast<long long>(gif.size()));
    Add({g}, 1);
    Request();
    auto probe = [&]() { return Draw()->At(400, 396); };
    EXPECT_EQ(probe(), kRed);  // the first draw makes the state
    EXPECT_EQ(layer->GifStateCount(), 1u);
    EXPECT_EQ(probe(), kRed);  // frame 0
    _tavmo_vi::CVTestClock::Advance(50);
    EXPECT_EQ(probe(), kRed);  // not yet
    _tavmo_vi::CVTestClock::Advance(50);
    EXPECT_EQ(probe(), kGreen);  // frame 1 at +100
    _tavmo_vi::CVTestClock::Advance(100);
    EXPECT_EQ(probe(), kBlue);  // frame 2 at +200
    // Bus messages reach the observer on the bus thread: wait for the last.
    const int asked = posts.posts.load();
    EXPECT_GE(asked, 3);
    _tavmo_vi::CVTestClock::Advance(500);
    EXPECT_EQ(probe(), kBlue);
    EXPECT_EQ(probe(), kBlue);
    // One more post is a bus message in flight at most; none is asked after.
    for (int i = 0; i < 200 && posts.posts.load() < asked; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(posts.posts.load(), asked);
    _tavmo_vi::vi_map::CVMsg::DetachMsgObserver(39, &posts);
    layer->ClearLayer();
}

TEST_F(ItemLayerTest, RemovalAndFocus) {
    Add({At("one", 300, 300, 1, kRed), At("two", 310, 300, 2, kGreen)}, 2);
    RequestAndDraw();
    // A foreign layer address removes nothing.
    CVBundle foreign;
    foreign.SetString(K("id"), K("one"));
    foreign.SetHandle(K("itemaddr"), reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(layer->RemoveItemData(foreign, 0), 0);
    CVBundle noId;
    noId.SetHandle(K("itemaddr"), reinterpret_cast<void*>(id));
    EXPECT_EQ(layer->RemoveItemData(noId, 0), 0);
    EXPECT_EQ(itemtest::Items(layer->UIData()).GetSize(), 2);

    // The focus: item 0 with a blue image, anchor 0.25, drawn over "two".
    auto focusBundle = [&](float ax, int imgindex, long long len) {
        CVBundle f;
        f.SetFloat(K("ax"), ax);
        f.SetFloat(K("ay"), 1.0f);
        f.SetInt(K("imgindex"), imgindex);
        f.SetInt(K("w"), 20);
        f.SetInt(K("h"), 20);
        const std::vector<unsigned char> px = Solid(20, 20, kBlue);
        f.SetHandle(K("imgdata"), HostBlock(px));
        f.SetLong(K("imgdata_len"), len);
        return f;
    };
    CVBundle fb = focusBundle(0.25f, 9, 1600);
    layer->SetFocus(0, 1, fb);
    EXPECT_FLOAT_EQ(layer->FocusItem().ax, 0.25f);
    EXPECT_TRUE(layer->FocusItem().name == "one");
    auto f = RequestAndDraw();
    EXPECT_EQ(f->At(308, 290), kBlue);  // over "two": drawn last
    EXPECT_NE(layer->GetImageFromGroup(K("9")), nullptr);
    CVMem::Deallocate(fb.GetHandle(K("imgdata")));
    // The same focus again changes nothing.
    CVBundle again = focusBundle(0.25f, 9, 1600);
    layer->SetFocus(0, 1, again);
    CVMem::Deallocate(again.GetHandle(K("imgdata")));
    EXPECT_NE(layer->GetImageFromGroup(K("9")), nullptr);
    EXPECT_NE(layer->UIData().GetImgRes(9), nullptr);
    // A short block leaves the focus.
    CVBundle shortBlock = focusBundle(0.5f, 10, 1599);
    layer->SetFocus(1, 1, shortBlock);
    CVMem::Deallocate(shortBlock.GetHandle(K("imgdata")));
    EXPECT_TRUE(layer->FocusItem().name == "one");
    EXPECT_EQ(layer->FocusItem().imgindex, 9);
    // Clearing gives the image back.
    CVBundle clear;
    layer->SetFocus(0, 0, clear);
    EXPECT_TRUE(layer->FocusItem().name.IsEmpty());
    EXPECT_EQ(layer->FocusItem().imgindex, -1);
    EXPECT_EQ(layer->UIData().GetImgRes(9), nullptr);
    Draw();
    EXPECT_EQ(layer->GetImageFromGroup(K("9")), nullptr);

    // Removing every item empties the next frame.
    for (const char* name : {"one", "two"}) {
        CVBundle rm;
        rm.SetString(K("id"), K(name));
        rm.SetHandle(K("itemaddr"), reinterpret_cast<void*>(id));
        EXPECT_EQ(layer->RemoveItemData(rm, 0), 1);
    }
    auto gone = Settle(0);
    EXPECT_NE(gone->At(300, 290), kRed);
    EXPECT_NE(gone->At(310, 290), kGreen);
    EXPECT_EQ(Shown().GetSize(), 0);
    EXPECT_EQ(Request(), 0);
}

TEST(ItemLayerFactory, MakesTheLayerForItsInterfaceOnly) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(IVItemFactory::CreateInstance(K("tavmo_map_vsdklayer_control"), &out), _tavmo_vi::V_E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(IVItemFactory::CreateInstance(K(CItemLayer::kInterfaceId), &out), _tavmo_vi::V_S_OK);
    auto* layer = static_cast<CBaseLayer*>(out);
    void* other = reinterpret_cast<void*>(0x2);
    EXPECT_EQ(layer->QueryInterface(K("other"), &other), _tavmo_vi::V_E_NOTIMPL);
    EXPECT_EQ(other, reinterpret_cast<void*>(0x2));
    layer->Release();
}

}  // namespace
