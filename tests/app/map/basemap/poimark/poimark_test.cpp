// Point marks drawn on the GL surface: icon and text quads, readiness,
// heights from the indoor POI layer, the handlers and the variants.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "poimark_world.h"

using namespace poimark;

namespace {

struct VDeleter {
    template <class T>
    void operator()(T* p) const {
        VDelete(p);
    }
};
template <class T>
using Owned = std::unique_ptr<T, VDeleter>;

class PoiMarkQuads : public MarkLayerFixture {
protected:
    void SetUp() override {
        MarkLayerFixture::SetUp();
        Image("icon", Solid(20, 20, kRed));
        Image("text", Solid(30, 10, kBlue));
    }
};

TEST_F(PoiMarkQuads, AlignmentPutsThePointOnTheIconsEdgeOrCentre) {
    float px = 0, py = 0;
    ASSERT_TRUE(world->Screen(0, 0, 0, px, py));
    const float half = 10.0f;  // image pixels: billboard units are pixels
    struct Case {
        int align;
        float dy;  // icon centre above the point
    };
    for (const Case c : {Case{0, 0.0f}, Case{3, 0.0f}, Case{2, half}, Case{1, -half}, Case{9, 0.0f}}) {
        Owned<CPoiMarkObj> mark(Mark(nullptr, "icon", ""));
        mark->iconAlign = static_cast<_EIconAlignType>(c.align);
        const Box red = Find(Draw(mark.get()), kRed);
        ASSERT_FALSE(red.Empty()) << c.align;
        EXPECT_NEAR(red.Cx(), px, 1.5f) << c.align;
        EXPECT_NEAR(red.Cy(), py + c.dy, 1.5f) << c.align;
        if (c.align == 2) {
            EXPECT_NEAR(red.y0, py, 1.5f) << "bottom edge on the point";
        }
    }
}

TEST_F(PoiMarkQuads, IconScaleGrowsTheIconOnlyAndTheTextMovesOutByTheLargerHalf) {
    Owned<CPoiMarkObj> mark(Mark(nullptr, "icon", "text"));
    mark->textPos = 1;
    const std::vector<uint8_t> plain = Draw(mark.get());
    mark->iconScale = 1.3f;
    const std::vector<uint8_t> grown = Draw(mark.get());
    const Box r0 = Find(plain, kRed), r1 = Find(grown, kRed);
    const Box t0 = Find(plain, kBlue), t1 = Find(grown, kBlue);
    ASSERT_FALSE(r0.Empty() || r1.Empty() || t0.Empty() || t1.Empty());
    const float s = 1.0f;  // billboard units are pixels
    EXPECT_NEAR(r1.W() - r0.W(), 6 * s, 1.5f) << "26 wide instead of 20";
    EXPECT_EQ(t1.W(), t0.W());
    EXPECT_EQ(t1.H(), t0.H());
    EXPECT_NEAR(t1.x0 - t0.x0, 3 * s, 1.5f) << "the text starts at the new half width (13)";
    EXPECT_NEAR(t0.x0, r0.x1 + 1, 1.5f) << "right of the icon";
    EXPECT_NEAR(t0.Cy(), r0.Cy(), 1.5f);
}

TEST_F(PoiMarkQuads, RotationTurnsTheIconButNotTheText) {
    Image("bar", Solid(40, 10, kRed));
    Owned<CPoiMarkObj> mark(Mark(nullptr, "bar", "text"));
    mark->textPos = 0;
    const Box r0 = Find(Draw(mark.get()), kRed);
    mark->rotation = 90.0f;
    const std::vector<uint8_t> turned = Draw(mark.get());
    const Box r1 = Find(turned, kRed), t1 = Find(turned, kBlue);
    ASSERT_FALSE(r0.Empty() || r1.Empty() || t1.Empty());
    EXPECT_GT(r0.W(), 3 * r0.H());
    EXPECT_GT(r1.H(), 3 * r1.W()) << "the bar stands upright";
    EXPECT_GT(t1.W(), 2 * t1.H()) << "the text stays level";
}

TEST_F(PoiMarkQuads, FlipSwapsTheTextureRowsInTheSameQuad) {
    Image("halves", Solid(20, 20, kRed, kGreen));  // red on top
    Owned<CPoiMarkObj> mark(Mark(nullptr, "halves", ""));
    const std::vector<uint8_t> upright = Draw(mark.get());
    mark->flipVertical = true;
    const std::vector<uint8_t> flipped = Draw(mark.get());
    const Box ru = Find(upright, kRed), gu = Find(upright, kGreen);
    const Box rf = Find(flipped, kRed), gf = Find(flipped, kGreen);
    ASSERT_FALSE(ru.Empty() || gu.Empty() || rf.Empty() || gf.Empty());
    EXPECT_GT(ru.Cy(), gu.Cy()) << "red above green";
    EXPECT_LT(rf.Cy(), gf.Cy()) << "flipped: red below green";
    EXPECT_EQ(std::min(ru.y0, gu.y0), std::min(rf.y0, gf.y0)) << "the same quad";
    EXPECT_EQ(std::max(ru.y1, gu.y1), std::max(rf.y1, gf.y1));
}

// A mark keeps the entries it found between frames: it must still follow a
// changed key, an entry that lost its last reference, and a key purged and
// registered again with another image (a kept pointer there is freed).
class PoiMarkKeptEntries : public PoiMarkQuads {};

TEST_F(PoiMarkKeptEntries, AMarkFollowsItsKeysAndTheGroupFromFrameToFrame) {
    Image("leaf", Solid(20, 20, kGreen));
    Image("lean", Solid(20, 20, kWhite));
    Owned<CPoiMarkObj> mark(Mark(nullptr, "icon", ""));
    EXPECT_FALSE(Find(Draw(mark.get()), kRed).Empty());
    EXPECT_FALSE(Find(Draw(mark.get()), kRed).Empty()) << "the same again";

    // Another key of the same length, then one letter changed in place.
    mark->iconKey = Cv("leaf");
    std::vector<uint8_t> frame = Draw(mark.get());
    EXPECT_TRUE(Find(frame, kRed).Empty()) << "the key changed";
    EXPECT_FALSE(Find(frame, kGreen).Empty());
    mark->iconKey.SetAt(3, 'n');
    frame = Draw(mark.get());
    EXPECT_TRUE(Find(frame, kGreen).Empty()) << "changed in place";
    EXPECT_FALSE(Find(frame, kWhite).Empty());
    Retain("lean");

    // Purged and registered again: another entry under the same key.
    for (int i = 0; i < 2; ++i) layer->ReleaseTextrueFromGroup(Cv("lean"));
    layer->ReleaseImageRes();
    Image("lean", Solid(20, 20, kYellow));
    Retain("lean");
    frame = Draw(mark.get());
    EXPECT_TRUE(Find(frame, kWhite).Empty());
    EXPECT_FALSE(Find(frame, kYellow).Empty()) << "the new entry";

    // Its last reference given back: the group answers nothing for it.
    for (int i = 0; i < 2; ++i) layer->ReleaseTextrueFromGroup(Cv("lean"));
    EXPECT_TRUE(Find(Draw(mark.get()), kYellow).Empty());
    layer->AddImageToGroup(Cv("lean"), registered["lean"]);
    EXPECT_FALSE(Find(Draw(mark.get()), kYellow).Empty()) << "a reference again";

    // Keys too long for the mark's copy: one letter changed in place.
    const std::string stem(40, 'k');
    Image(stem + "1", Solid(20, 20, kGreen));
    Image(stem + "2", Solid(20, 20, kWhite));
    mark->iconKey = Cv(stem + "1");
    EXPECT_FALSE(Find(Draw(mark.get()), kGreen).Empty());
    mark->iconKey.SetAt(40, '2');
    frame = Draw(mark.get());
    EXPECT_TRUE(Find(frame, kGreen).Empty()) << "a long key changed in place";
    EXPECT_FALSE(Find(frame, kWhite).Empty());
}

class PoiMarkReadiness : public PoiMarkQuads {};

TEST_F(PoiMarkReadiness, AMarkWhoseIconStillLoadsDrawsNothingUntilAttached) {
    Image("late", Solid(20, 20, kRed), true);
    Owned<CPoiMarkObj> mark(Mark(nullptr, "late", "text"));
    std::vector<uint8_t> frame = Draw(mark.get());
    EXPECT_TRUE(Find(frame, kRed).Empty());
    EXPECT_TRUE(Find(frame, kBlue).Empty()) << "not even the text";

    style.Icon(7, "late.png");
    style.images.push_back({"late.png", Solid(20, 20, kRed)});
    Owned<CPoiMarkObj> handled(Mark(VNew<CPoiMarkObjResHandler>(1, __FILE__, __LINE__), "late", "text"));
    handled->styleId = 7;
    frame = Draw(handled.get());
    EXPECT_FALSE(Find(frame, kRed).Empty()) << "the handler built the icon";
    EXPECT_FALSE(Find(frame, kBlue).Empty());
}

TEST_F(PoiMarkReadiness, TextPosition5DrawsTheIconAloneAndHasNoScreenRect) {
    Owned<CPoiMarkObj> mark(Mark(nullptr, "icon", "text"));
    CVRect icon, text;
    mark->textPos = 1;
    ASSERT_TRUE(mark->GetPOIScreenRect(icon, text));
    EXPECT_GT(text.left, icon.left);
    EXPECT_EQ(text.left - (icon.left + icon.right) / 2, 10) << "gap: half the larger icon side";
    mark->textPos = 5;
    const std::vector<uint8_t> frame = Draw(mark.get());
    EXPECT_FALSE(Find(frame, kRed).Empty());
    EXPECT_TRUE(Find(frame, kBlue).Empty());
    EXPECT_FALSE(mark->GetPOIScreenRect(icon, text));
    mark->textHidden = true;  // no text resource: the icon's rectangle
    EXPECT_TRUE(mark->GetPOIScreenRect(icon, text));
}

TEST_F(PoiMarkReadiness, TheLastTappedIndoorLabelsIdRaisesTheMarkToItsHeight) {
    TestIndoorPoiLayer* indoor = IndoorPoi();
    ASSERT_NE(indoor, nullptr);
    indoor->lastHitId = Cv("ud-42");
    indoor->lastHitHeight = 150.0f;
    Owned<CPoiMarkObj> mark(Mark(nullptr, "icon", "", 60.0, 40.0));
    const Box ground = Find(Draw(mark.get()), kRed);
    ASSERT_FALSE(ground.Empty());
    mark->buildingId = Cv("ud-42");
    const Box raised = Find(Draw(mark.get()), kRed);
    ASSERT_FALSE(raised.Empty());
    EXPECT_GT(std::fabs(raised.Cx() - ground.Cx()) + std::fabs(raised.Cy() - ground.Cy()), 2.0f)
        << "the projected point moves with the height";
    mark->buildingId = Cv("ud-7");
    const Box other = Find(Draw(mark.get()), kRed);
    EXPECT_EQ(other.x0, ground.x0);
    EXPECT_EQ(other.y0, ground.y0);
    mark->buildingId = Cv("ud-42");
    status.level = 17.0f;  // the indoor layer answers 0 below 18
    const Box low = Find(Draw(mark.get()), kRed);
    EXPECT_EQ(low.x0, ground.x0);
    EXPECT_EQ(low.y0, ground.y0);
    indoor->lastHitId = CVString();
}

TEST(PoiMarkHeights, WithoutAControllerOrTaggedLayerTheHeightIs0) {
    IVBasemaplayerInterface layer;
    CPoiMarkObj mark(nullptr);
    mark.Init(_VDPoint{0, 0}, &layer, 18, 0.0f);
    CMapStatus status;
    status.level = 18.0f;
    CVString id("ud-42");
    _VDPoint p{0, 0};
    EXPECT_FLOAT_EQ(mark.GetPoiHeight(status, id, p), 0.0f);
}

class PoiMarkHandlers : public MarkLayerFixture {};

TEST_F(PoiMarkHandlers, ExtAnswersOnlyIconAndFontKindsAtEveryLevel) {
    style.Icon(3, "a.png");
    style.Font(3);
    style.Gif(3, "a.gif");
    CPoiMarkObjResHandlerExt ext;
    for (unsigned level : {0u, 18u, 40u}) {
        for (int kind = 0; kind <= 6; ++kind) {
            tagMapDisStyle* s = ext.GetMapStyle(3, level, static_cast<EMAPDISSTYLE>(kind), layer);
            EXPECT_EQ(s != nullptr, kind == 0 || kind == 4) << kind << " at " << level;
        }
    }
    EXPECT_EQ(ext.GetMapStyle(3, 18, MAPDIS_ICON, nullptr), nullptr);
}

TEST_F(PoiMarkHandlers, UniverBuildsInTheUniversalSceneAndBaseInTheLayers) {
    style.Icon(4, "u.png");
    style.images.push_back({"u.png", Solid(8, 8, kRed)});
    // Entries whose decoded image is gone: attaching loads it again, in the
    // handler's scene.
    for (const char* key : {"u", "u2"}) {
        Image(key, Solid(8, 8, kRed), true);
        layer->GetImageFromGroup(Cv(key))->image.reset();
    }
    CPoiMarkObjResHandlerUniver univer;
    CVString key("u");
    ImageTextrueRes* res = univer.AttachIconRes(key, univer.GetMapStyle(4, 0, MAPDIS_ICON, layer), layer);
    ASSERT_NE(res, nullptr);
    EXPECT_TRUE(CPoiMarkObj::IsReady(res));
    ASSERT_FALSE(style.loadScenes.empty());
    EXPECT_EQ(style.loadScenes.back(), 21);

    layer->SetSceneMode(static_cast<EMAPSCENE>(3));
    CPoiMarkObjResHandler base;
    CVString key2("u2");
    ASSERT_NE(base.AttachIconRes(key2, base.GetMapStyle(4, 18, MAPDIS_ICON, layer), layer), nullptr);
    EXPECT_EQ(style.loadScenes.back(), 3);
}

// ---- variants ----

class PoiMarkVariants : public MarkLayerFixture {};

TEST_F(PoiMarkVariants, CentreNumberShrinksLongCountsAndKeepsItsIconOpaque) {
    Image("icon", Solid(40, 40, kRed));
    Image("count", Solid(20, 10, kWhite));
    Owned<CPoiCenterNumObj> mark(Mark<CPoiCenterNumObj>(nullptr, "icon", "count"));
    mark->alpha = 0.2f;
    mark->iconScale = 2.0f;
    struct Case {
        const char* text;
        float w, h;
    };
    const float s = 1.0f;  // billboard units are pixels
    for (const Case c : {Case{"1", 20, 10}, Case{"12", 20, 10}, Case{"1234", 10, 5}}) {
        mark->text = CVString(c.text);
        const std::vector<uint8_t> frame = Draw(mark.get());
        const Box white = Find(frame, kWhite);
        ASSERT_FALSE(white.Empty()) << c.text;
        EXPECT_NEAR(white.W(), c.w * s, 1.5f) << c.text;
        EXPECT_NEAR(white.H(), c.h * s, 1.5f) << c.text;
        const Box icon = Find(frame, kRed);
        EXPECT_NEAR(icon.W(), 40 * s, 1.5f) << "iconScale ignored";
        EXPECT_EQ(PixelAt(frame, icon.x0 + 2, icon.y0 + 2), kRed) << "opaque whatever alpha";
    }
}

TEST_F(PoiMarkVariants, TagMarkDrawsItsIconOnlyAboveOrCentredAndPadsTheTagWithoutFrameStyle) {
    Image("icon", Solid(20, 20, kRed));
    Image("label", Solid(30, 10, kBlue));
    Image("tag", Solid(24, 8, kGreen));
    Image("frame", Solid(6, 6, kYellow));
    Owned<CPoiMarkTagObj> mark(Mark<CPoiMarkTagObj>(nullptr, "icon", "label"));
    mark->tagTextKey = Cv("tag");
    mark->tagIconKey = Cv("frame");
    Retain("tag");  // the destructor's references
    Retain("frame");
    for (int pos : {2, 4}) {
        mark->textPos = pos;
        const std::vector<uint8_t> frame = Draw(mark.get());
        EXPECT_FALSE(Find(frame, kRed).Empty()) << pos;
        EXPECT_TRUE(Find(frame, kBlue).Empty()) << pos;
        EXPECT_TRUE(Find(frame, kGreen).Empty()) << pos;
        EXPECT_TRUE(Find(frame, kYellow).Empty()) << pos;
    }
    mark->textPos = 1;
    const std::vector<uint8_t> frame = Draw(mark.get());
    const Box label = Find(frame, kBlue), tag = Find(frame, kGreen), yellow = Find(frame, kYellow);
    ASSERT_FALSE(label.Empty() || tag.Empty() || yellow.Empty());
    const float s = 1.0f;  // billboard units are pixels
    EXPECT_NEAR(tag.x0 - label.x0, 10 * s, 1.5f) << "pad 10";
    // Column G = 8 + 10 + 2: the label's bottom at G/2 - 10 = 0, the tag's at
    // -G/2 = -10, dropped by 2.
    EXPECT_NEAR(label.y0 - tag.y0, 8 * s, 1.5f);
}

TEST_F(PoiMarkVariants, CollectionGathersItsMembersThenShowsItsIcon) {
    _tavmo_vi::CVTestClock::Freeze();
    Image("all", Solid(24, 24, kBlue));
    Image("one", Solid(10, 10, kRed));
    Owned<CPoiCollectObj> c(Mark<CPoiCollectObj>(VNew<CPoiMarkObjResHandler>(1, __FILE__, __LINE__), "all", ""));
    c->x = 60.0;
    c->y = 0.0;
    c->moveMode = 1;
    c->moveStartTick = V_GetTickCount() - 100;
    auto* m = VNew<sCollectPoiMark>(1, __FILE__, __LINE__);
    m->iconKey = Cv("one");
    m->x = -60.0;
    m->y = 0.0;
    m->moveTargetX = 60;
    m->moveTargetY = 0;
    m->moveMode = 1;
    m->moveStartTick = static_cast<int>(c->moveStartTick);
    c->members.Add(m);
    float ax = 0, ay = 0, bx = 0, by = 0;
    ASSERT_TRUE(world->Screen(-60, 0, 0, ax, ay));
    ASSERT_TRUE(world->Screen(60, 0, 0, bx, by));
    std::vector<uint8_t> frame = Draw(c.get());
    const Box member = Find(frame, kRed);
    ASSERT_FALSE(member.Empty());
    EXPECT_NEAR(member.Cx(), ax + (bx - ax) * (100.0f / 150.0f), 2.0f) << "two thirds of the way";
    EXPECT_TRUE(Find(frame, kBlue).Empty());

    _tavmo_vi::CVTestClock::Advance(100);  // 200 ms
    frame = Draw(c.get());
    EXPECT_TRUE(Find(frame, kRed).Empty());
    const Box all = Find(frame, kBlue);
    ASSERT_FALSE(all.Empty());
    EXPECT_NEAR(all.Cx(), bx, 1.5f);

    c->collectScale = 1.5f;
    Draw(c.get());
    EXPECT_FLOAT_EQ(c->collectScale, 1.0f);
}

TEST_F(PoiMarkVariants, UniversalMarkWithAFarTextPositionDrawsNothing) {
    Image("icon", Solid(20, 20, kRed));
    Image("text", Solid(30, 10, kBlue));
    Owned<CPoiUniversalObj> u(Mark<CPoiUniversalObj>(nullptr, "icon", "text"));
    u->posX = 20.0f;
    u->altTextPos = 7;
    std::vector<uint8_t> frame = Draw(u.get());
    EXPECT_TRUE(Find(frame, kRed).Empty());
    EXPECT_TRUE(Find(frame, kBlue).Empty());
    u->altTextPos = 1;
    frame = Draw(u.get());
    const Box icon = Find(frame, kRed), text = Find(frame, kBlue);
    ASSERT_FALSE(icon.Empty() || text.Empty());
    float px = 0, py = 0;
    ASSERT_TRUE(world->Screen(20, 0, 0, px, py));
    EXPECT_NEAR(icon.Cx(), px, 1.5f) << "drawn at (posX, posY)";
    EXPECT_NEAR(text.x0, icon.x1 + 1, 1.5f);
    layer->ReleaseTextrueFromGroup(Cv("text"));
    u->textKey.Empty();
    u->altTextPos = 7;  // neither text nor background: the icon alone
    EXPECT_FALSE(Find(Draw(u.get()), kRed).Empty());
}

// ---- bad input ----

class PoiMarkBadInput : public MarkLayerFixture {};

TEST_F(PoiMarkBadInput, ReversedNineGridBoundsDrawNoNegativeCells) {
    Image("plate", Solid(20, 20, kYellow));
    Image("text", Solid(30, 10, kBlue));
    tagMapDisIconStyle& plate = style.Icon(9, "plate.png");
    plate.bNinePatch = 1;
    struct Case {
        int x1, x2, y1, y2;
    };
    for (const Case c : {Case{5, 15, 5, 15}, Case{15, 5, 5, 15}, Case{5, 15, 15, 5}, Case{-3, 40, 30, -8}}) {
        plate.nNine1 = static_cast<uint8_t>(c.x1);
        plate.nNine2 = static_cast<uint8_t>(c.x2);
        plate.nNine3 = static_cast<uint8_t>(c.y1);
        plate.nNine4 = static_cast<uint8_t>(c.y2);
        Owned<CPoiMarkObj> mark(Mark(VNew<CPoiMarkObjResHandler>(1, __FILE__, __LINE__), "plate", "text"));
        mark->styleId = 9;
        const std::vector<uint8_t> frame = Draw(mark.get());
        const Box text = Find(frame, kBlue), frameBox = Find(frame, kYellow);
        EXPECT_FALSE(text.Empty()) << c.x1 << "," << c.x2;
        EXPECT_FALSE(frameBox.Empty()) << c.x1 << "," << c.x2;
        EXPECT_LT(frameBox.W(), 80) << "no stretched cell";
        EXPECT_LT(frameBox.H(), 60);
    }
}

TEST_F(PoiMarkBadInput, AMemberThatCannotBeAttachedStopsTheMembersAfterIt) {
    _tavmo_vi::CVTestClock::Freeze();
    Image("one", Solid(10, 10, kRed));
    Image("broken", Solid(10, 10, kGreen), true);
    layer->GetImageFromGroup(Cv("broken"))->image.reset();  // attaching must load it again
    Image("after", Solid(10, 10, kBlue));
    style.Icon(5, "missing.png");  // attaching finds no image
    Owned<CPoiCollectObj> c(Mark<CPoiCollectObj>(VNew<CPoiMarkObjResHandler>(1, __FILE__, __LINE__), "", ""));
    c->moveMode = 1;
    c->moveStartTick = V_GetTickCount() - 50;
    const char* keys[] = {"one", "broken", "after"};
    for (int i = 0; i < 3; ++i) {
        auto* m = VNew<sCollectPoiMark>(1, __FILE__, __LINE__);
        m->iconKey = Cv(keys[i]);
        m->styleId = 5;
        m->moveTargetX = -60 + 60 * i;
        c->members.Add(m);
    }
    const std::vector<uint8_t> frame = Draw(c.get());
    EXPECT_FALSE(Find(frame, kRed).Empty()) << "the member before is drawn";
    EXPECT_TRUE(Find(frame, kGreen).Empty());
    EXPECT_TRUE(Find(frame, kBlue).Empty()) << "the member after waits";
}

TEST_F(PoiMarkBadInput, AnIconScaleNoSideFitsDrawsTheTextAloneAtThePoint) {
    Image("icon", Solid(20, 20, kRed));
    Image("text", Solid(30, 10, kBlue));
    float px = 0, py = 0;
    ASSERT_TRUE(world->Screen(0, 0, 0, px, py));
    CPoiMarkBatch batch;
    for (const float scale : {std::nanf(""), HUGE_VALF, 1e30f, -1e30f}) {
        Owned<CPoiMarkObj> mark(Mark(nullptr, "icon", "text"));
        mark->iconScale = scale;
        mark->textPos = 1;
        for (const bool batched : {false, true}) {
            const std::vector<uint8_t> frame = world->Frame([&] {
                if (batched) {
                    CPoiMarkBatch::Scope scope(batch, layer);
                    mark->Draw(status, static_cast<DRAW_TYPE>(0));
                } else {
                    mark->Draw(status, static_cast<DRAW_TYPE>(0));
                }
            });
            const Box text = Find(frame, kBlue);
            EXPECT_TRUE(Find(frame, kRed).Empty()) << scale << " batched " << batched;
            ASSERT_FALSE(text.Empty()) << scale << " batched " << batched;
            EXPECT_NEAR(text.x0, px, 1.5f) << scale << " batched " << batched;
        }
    }
}

// Marks drawn inside a batch scope: the same pixels as drawn one by one, but
// nothing reaches the surface before the scope closes.
class PoiMarkBatching : public MarkLayerFixture {
protected:
    void SetUp() override {
        MarkLayerFixture::SetUp();
        Image("icon", Solid(20, 20, kRed, kGreen));
        Image("text", Solid(30, 10, kBlue));
        Image("label", Solid(30, 10, kBlue));
        Image("tag", Solid(24, 8, kGreen));
        Image("frame", Solid(6, 6, kYellow));
    }
    void TearDown() override {
        marks.clear();  // before their layer goes
        MarkLayerFixture::TearDown();
    }
    // Frames equal but for rounding of the alpha.
    static int Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += std::abs(a[i] - b[i]) > 3 ? 1 : 0;
        return n;
    }
    std::vector<Owned<CPoiMarkObj>> marks;
};

TEST_F(PoiMarkBatching, AScopeDrawsTheSamePixelsOnlyWhenItCloses) {
    struct Case {
        double x, y;
        int align, textPos;
        float scale, rotation, alpha;
        bool flip;
    };
    const Case cases[] = {{-60, 60, 0, 1, 1.0f, 0.0f, 1.0f, false}, {40, 50, 2, 0, 1.3f, 0.0f, 1.0f, true},
                          {-50, -40, 5, 3, 1.0f, 30.0f, 0.5f, false}, {50, -60, 0, 2, 1.0f, 0.0f, 1.0f, false},
                          {-45, 50, 7, 4, 1.0f, 0.0f, 1.0f, false}};  // overlaps the first on one texture
    for (const Case& c : cases) {
        marks.emplace_back(Mark(nullptr, "icon", "text", c.x, c.y));
        CPoiMarkObj& m = *marks.back();
        m.iconAlign = static_cast<_EIconAlignType>(c.align);
        m.textPos = c.textPos;
        m.iconScale = c.scale;
        m.rotation = c.rotation;
        m.alpha = c.alpha;
        m.flipVertical = c.flip;
    }
    auto* tag = Mark<CPoiMarkTagObj>(nullptr, "icon", "label", 0, 0);
    tag->tagTextKey = Cv("tag");
    tag->tagIconKey = Cv("frame");
    tag->tagTint = 0xFF00FFFFu;  // yellow kept
    Retain("tag");
    Retain("frame");
    marks.emplace_back(tag);

    const std::vector<uint8_t> each = world->Frame([&] {
        for (auto& m : marks) m->Draw(status, static_cast<DRAW_TYPE>(0));
    });
    ASSERT_FALSE(Find(each, kYellow).Empty()) << "the tinted frame";
    CPoiMarkBatch batch;
    std::vector<uint8_t> before(static_cast<size_t>(kSize) * kSize * 4);
    const std::vector<uint8_t> batched = world->Frame([&] {
        CPoiMarkBatch::Scope scope(batch, layer);
        for (size_t i = 0; i + 1 < marks.size(); ++i) marks[i]->Draw(status, static_cast<DRAW_TYPE>(0));
        world->render->getFrameBuffer(0, 0, kSize, kSize, before.data());
        marks.back()->Draw(status, static_cast<DRAW_TYPE>(0));
    });
    EXPECT_TRUE(Find(before, kRed).Empty()) << "queued, not yet drawn";
    EXPECT_TRUE(Find(before, kBlue).Empty());
    EXPECT_EQ(0, Differing(each, batched));
    // The batch serves frame after frame.
    const std::vector<uint8_t> again = world->Frame([&] {
        CPoiMarkBatch::Scope scope(batch, layer);
        for (auto& m : marks) m->Draw(status, static_cast<DRAW_TYPE>(0));
    });
    EXPECT_EQ(0, Differing(each, again));
}

TEST_F(PoiMarkBatching, MarksOfAnotherLayerOrWithoutScopeDrawAtOnce) {
    marks.emplace_back(Mark(nullptr, "icon", "", -40, 0));
    IVBasemaplayerInterface other;
    CPoiMarkBatch batch;
    std::vector<uint8_t> during(static_cast<size_t>(kSize) * kSize * 4);
    const std::vector<uint8_t> frame = world->Frame([&] {
        CPoiMarkBatch::Scope scope(batch, &other);  // a layer without engine: nothing gathered
        marks[0]->Draw(status, static_cast<DRAW_TYPE>(0));
        world->render->getFrameBuffer(0, 0, kSize, kSize, during.data());
    });
    EXPECT_FALSE(Find(during, kRed).Empty());
    EXPECT_EQ(0, Differing(during, frame));
    // An inner scope for the mark's layer draws the outer one's quads first.
    CPoiMarkBatch outer;
    const std::vector<uint8_t> nested = world->Frame([&] {
        CPoiMarkBatch::Scope a(outer, layer);
        marks[0]->Draw(status, static_cast<DRAW_TYPE>(0));
        {
            CPoiMarkBatch::Scope b(batch, layer);
        }
        world->render->getFrameBuffer(0, 0, kSize, kSize, during.data());
    });
    EXPECT_FALSE(Find(during, kRed).Empty());
    EXPECT_EQ(0, Differing(frame, nested));
}

// A scope opened without gathering only lends the engine and renderer: the
// marks draw at once and in their own order, not grouped by texture.
TEST_F(PoiMarkBatching, AScopeWithoutGatheringDrawsEachMarkAtOnceInOrder) {
    Image("red", Solid(20, 20, kRed));
    Image("blue", Solid(20, 20, kBlue));
    // Red, then blue over it, then red again over the blue.
    const std::pair<const char*, double> order[] = {{"red", -12}, {"blue", 0}, {"red", 12}};
    for (const auto& o : order) marks.emplace_back(Mark(nullptr, o.first, "", o.second, 0));
    const std::vector<uint8_t> each = world->Frame([&] {
        for (auto& m : marks) m->Draw(status, static_cast<DRAW_TYPE>(0));
    });
    CPoiMarkBatch batch;
    const std::vector<uint8_t> grouped = world->Frame([&] {
        CPoiMarkBatch::Scope scope(batch, layer);
        for (auto& m : marks) m->Draw(status, static_cast<DRAW_TYPE>(0));
    });
    ASSERT_NE(0, Differing(each, grouped)) << "the case must tell the orders apart";
    std::vector<uint8_t> during(static_cast<size_t>(kSize) * kSize * 4);
    const std::vector<uint8_t> lent = world->Frame([&] {
        CPoiMarkBatch::Scope scope(batch, layer, false);
        marks[0]->Draw(status, static_cast<DRAW_TYPE>(0));
        world->render->getFrameBuffer(0, 0, kSize, kSize, during.data());
        for (size_t i = 1; i < marks.size(); ++i) marks[i]->Draw(status, static_cast<DRAW_TYPE>(0));
    });
    EXPECT_FALSE(Find(during, kRed).Empty()) << "drawn before the scope closes";
    EXPECT_EQ(0, Differing(each, lent));
    // A gathering scope after it gathers again.
    const std::vector<uint8_t> again = world->Frame([&] {
        CPoiMarkBatch::Scope scope(batch, layer);
        for (auto& m : marks) m->Draw(status, static_cast<DRAW_TYPE>(0));
    });
    EXPECT_EQ(0, Differing(grouped, again));
}

}  // namespace
