// The indoor POI labels: placement in the label masker (keys, overlaps,
// evictions by base POIs, carry-over and text sides), the layer's cycle
// (levels, animations over a focused building, the scale-in waves and the
// per-frame texture limit), taps and the last hit's height. The layer runs
// on a 1024 x 768 camera looking straight down (one map unit a pixel), with
// a style of 40 x 40 icons and 60 x 20 texts, a fake indoor layer and a data
// engine serving the test's entities.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "../../../../../../bench/support/counting_render.h"
#include "indoor_poi_world.h"
#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/indoorpoi/PoiIndoorMarkLayer.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/common/IntervePOIManager.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/vitest/text.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_framework;

namespace {

using namespace indoorpoiworld;

class IndoorPoi : public ::testing::Test {
protected:
    void SetUp() override {
        _tavmo_vi::CVTestClock::Freeze();
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, 1024, 768);
        ASSERT_TRUE(engine);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 0.0f, 0.0f, 1.0f, false);
        layer = MakeLayer(engine, style, data, ctl, indoor);
        ASSERT_NE(layer, nullptr);
        status = View();
        ctl.status = status;
    }
    void TearDown() override {
        layer->SetMapControl(nullptr);
        layer->Release();
        data.Drop();
        engine.reset();
        _tavmo_vi::CVTestClock::Reset();
    }
    void Images(unsigned id, const std::vector<std::string>& texts) { AddImages(*layer, style, id, texts); }
    // A mask pass and its submit, then one frame of draw type 0.
    int Cycle(int force = 1) {
        masker.Clear();
        const int r = layer->CaluateMask(status, &masker, force);
        layer->SubmitMask();
        layer->Draw(status, DRAW_TYPE(0));
        return r;
    }
    // Cycle with a stronger rectangle of no owner in the masker before the pass (none when null).
    int CycleBlocked(const CVRect* blocker) {
        masker.Clear();
        if (blocker) masker.Emplace(CVString("blocker"), *blocker, 100, 0, nullptr, 0, 0);
        const int r = layer->CaluateMask(status, &masker, 1);
        layer->SubmitMask();
        layer->Draw(status, DRAW_TYPE(0));
        return r;
    }
    CPOIIndoorData& Shown() { return *layer->Generation(0); }
    CPOIIndoorData& Building() { return *layer->Generation(2); }
    const sIndoorPoiMark* Find(CPOIIndoorData& d, const std::string& text) {
        POSITION p = d.Marks().GetStartPosition();
        while (p) {
            CVString k;
            void* v = nullptr;
            d.Marks().GetNextAssoc(p, k, v);
            auto* m = static_cast<const sIndoorPoiMark*>(v);
            if (m && Narrow(m->text) == text) return m;
        }
        return nullptr;
    }
    const sMaskResult* Reserved(const CVString& key) {
        for (const sMaskResult* r : masker.Results())
            if (r->key == key) return r;
        return nullptr;
    }

    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    LabelStyle style;
    LabelEngine data;
    FakeIndoor indoor;
    Controller ctl;
    CLableMasker masker;
    CMapStatus status;
    CPoiIndoorMarkLayer* layer = nullptr;
};

TEST_F(IndoorPoi, KeysReadCoordinatesWithSixDecimalsThenTheWordsStyleAndText) {
    EXPECT_EQ("100.000000_-200.000000_8_716_Cafe", Narrow(CPOIIndoorData::KeyOf(100, -200, 7, 8, 16, CVString("Cafe"))));
    EXPECT_EQ("0.000000_0.000000_-1_016_", Narrow(CPOIIndoorData::KeyOf(0, 0, 0, 0xFFFFFFFFu, 16, CVString())));
}

TEST_F(IndoorPoi, OverlappingLabelsLeaveNoOverlapsAndKeepTheHigherRanks) {
    std::vector<LabelSpec> labels;
    std::vector<std::string> texts;
    for (int i = 0; i < 20; ++i) {
        labels.push_back({i * 6, i * 3, 1u, static_cast<unsigned>(i + 1), static_cast<unsigned>(i + 1),
                          "L" + std::to_string(i + 1)});
        texts.push_back("L" + std::to_string(i + 1));
    }
    Images(1, texts);
    data.Entity("B-1", "F1", labels);
    ASSERT_EQ(1, Cycle());
    CPOIIndoorData& d = Shown();
    ASSERT_GT(d.Count(), 0);
    EXPECT_LT(d.Count(), 20);
    EXPECT_NE(Find(d, "L20"), nullptr) << "the highest rank stays";
    EXPECT_EQ(Find(d, "L1"), nullptr) << "the lowest rank, under the others, goes";
    // The kept labels' reserved rectangles do not meet.
    std::vector<CVRect> rects;
    for (const sMaskResult* r : masker.Results())
        if (r->owner == &d) rects.push_back(r->Rects()[0]);
    EXPECT_EQ(static_cast<size_t>(d.Count()), rects.size());
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j) {
            const CVRect& a = rects[i];
            const CVRect& b = rects[j];
            const bool meet = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
            EXPECT_FALSE(meet) << i << " and " << j;
        }
}

TEST_F(IndoorPoi, BasePoiOfHigherRankEvictsAndTheShownGenerationRefusesPkDefeat) {
    Images(1, {"Shop"});
    data.Entity("B-1", "F1", {{0, 0, 1, 2, 5, "Shop"}});
    masker.Clear();
    ASSERT_EQ(1, layer->CaluateMask(status, &masker, 1));
    ASSERT_EQ(1, Building().Count());
    const CVString key = CPOIIndoorData::KeyOf(0, 0, 1, 2, 16, CVString("Shop"));
    const sMaskResult* mine = Reserved(key);
    ASSERT_NE(mine, nullptr);
    const CVRect r = mine->Rects()[0];
    EXPECT_EQ(1, masker.Emplace(CVString("base"), r, 50, 1, nullptr, 0, 0));
    EXPECT_EQ(0, Building().Count()) << "evicted through PkDefeat";
    layer->SubmitMask();
    // On the shown generation PkDefeat changes nothing.
    Cycle();
    ASSERT_EQ(1, Shown().Count());
    EXPECT_EQ(0, Shown().PkDefeat(&masker, key, 50));
    EXPECT_EQ(1, Shown().Count());
    EXPECT_EQ(0, Building().PkDefeat(&masker, CVString("absent"), 50));
}

TEST_F(IndoorPoi, UnchangedViewCarriesEveryLabelOverWithItsSideAndExactRectangle) {
    Images(1, {"A", "B"});
    data.Entity("B-1", "F1", {{0, 0, 1, 1, 5, "A", 1, 1}, {300, 0, 1, 2, 5, "B", 1, 5}});
    ASSERT_EQ(1, Cycle());
    const sIndoorPoiMark* a = Find(Shown(), "A");
    const sIndoorPoiMark* b = Find(Shown(), "B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(INDOOR_POS_RIGHT, a->textPos);
    EXPECT_EQ(INDOOR_POS_BELOW, b->textPos) << "automatic takes below first";
    const int sideA = a->textPos, sideB = b->textPos;
    const int wA = a->maskWidth, hA = a->maskHeight;
    const sMaskResult* placedA = Reserved(CPOIIndoorData::KeyOf(0, 0, 1, 1, 16, CVString("A")));
    ASSERT_NE(placedA, nullptr);
    const CVRect first = placedA->Rects()[0];
    ASSERT_EQ(1, Cycle());
    a = Find(Shown(), "A");
    b = Find(Shown(), "B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(sideA, a->textPos);
    EXPECT_EQ(sideB, b->textPos);
    EXPECT_EQ(wA, a->maskWidth);
    EXPECT_EQ(hA, a->maskHeight);
    const sMaskResult* kept = Reserved(CPOIIndoorData::KeyOf(0, 0, 1, 1, 16, CVString("A")));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(0, kept->margin) << "kept labels reserve the exact rectangle";
    EXPECT_EQ(first.left, kept->Rects()[0].left);
    EXPECT_EQ(first.top, kept->Rects()[0].top);
    EXPECT_EQ(first.right, kept->Rects()[0].right);
    EXPECT_EQ(first.bottom, kept->Rects()[0].bottom);

    // Once the three generations are filled the
    // textures' holds do not grow from one pass to the next.
    ASSERT_EQ(1, Cycle());
    const ImageTextrueRes* icon = layer->GetImageFromGroup(CVString("icon_1"));
    ASSERT_NE(icon, nullptr);
    const int holds = icon->refCount;
    ASSERT_EQ(1, Cycle());
    EXPECT_EQ(holds, icon->refCount);
    ASSERT_EQ(1, Cycle());
    EXPECT_EQ(holds, icon->refCount);

    // Panned 10 units right (one unit a pixel): still carried over, its rectangle 10 px further left.
    status.centerX = 10.0;
    ASSERT_EQ(1, Cycle());
    a = Find(Shown(), "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(sideA, a->textPos);
    kept = Reserved(CPOIIndoorData::KeyOf(0, 0, 1, 1, 16, CVString("A")));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(0, kept->margin);
    EXPECT_EQ(first.left - 10, kept->Rects()[0].left);
    EXPECT_EQ(first.right - 10, kept->Rects()[0].right);
    EXPECT_EQ(first.top, kept->Rects()[0].top);
}

TEST_F(IndoorPoi, TiltedViewPannedFarPlacesAnewWhileANearPanCarriesOver) {
    status.overlooking = 30.0f;
    engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 30.0f, 0.0f, 1.0f, false);
    Images(1, {"T"});
    data.Entity("B-1", "F1", {{0, 300, 1, 1, 5, "T", 1, 0}});
    ASSERT_EQ(1, Cycle());
    const sIndoorPoiMark* t = Find(Shown(), "T");
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(0.0f, t->savedCentre.y);
    status.centerY = 10.0;
    ASSERT_EQ(1, Cycle());
    t = Find(Shown(), "T");
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(0.0f, t->savedCentre.y) << "a near pan carries the label over";
    // Far enough that the saved centre projects more than 150 px away.
    status.centerY = 400.0;
    data.Drop();
    data.Entity("B-1", "F1", {{0, 500, 1, 1, 5, "T", 1, 0}});
    ASSERT_EQ(1, Cycle());
    t = Find(Shown(), "T");
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(400.0f, t->savedCentre.y) << "placed anew";
}

TEST_F(IndoorPoi, ATakenSideDropsTheLabelUnlessTheLevelChanged) {
    Images(1, {"N"});
    data.Entity("B-1", "F1", {{0, 0, 1, 1, 5, "N", 1, 0}});
    const ImageTextrueRes* icon = layer->GetImageFromGroup(CVString("icon_1"));
    const ImageTextrueRes* text = layer->GetImageFromGroup(style.font.GetKey(CVString("N"), 0));
    ASSERT_TRUE(icon && text);
    struct Case {
        int levelChanged;
        int expectPlaced;
        int expectSide;
    };
    for (const Case& c : {Case{0, 0, -1}, Case{1, 1, INDOOR_POS_ABOVE}}) {
        masker.Clear();
        // Below the anchor is taken by a stronger label.
        const _VPointF2 anchor{512.0f, 384.0f};
        masker.Emplace(CVString("below"), CVRect(400, 414, 620, 470), 100, 0, nullptr, 0, 0);
        CPOIIndoorData& d = Building();
        d.Release();
        d.m_bLevelChanged = c.levelChanged;
        sIndoorPoiMark mark;
        int side = INDOOR_POS_BELOW;
        EXPECT_EQ(c.expectPlaced, d.POIMask(&mark, anchor, side, icon, text, status, &masker, CVString("k"), 5, 0))
            << c.levelChanged;
        if (c.expectPlaced) EXPECT_EQ(c.expectSide, side);
    }
}

// A label refused last pass is asked of this pass's masker again, with its
// text's size as it is now: it is placed as soon as what refused it moved,
// its text shrank or the view moved.
TEST_F(IndoorPoi, ALabelRefusedLastPassIsPlacedOnceItsRefuserItsTextOrTheViewChange) {
    Images(1, {"R"});
    data.Entity("B-1", "F1", {{0, 0, 1, 1, 5, "R", 1, 0}});
    const CVString textKey = style.font.GetKey(CVString("R"), 0);
    // Anchor (512, 384): icon 492..532 x 364..404, text below 482..542 x 410..430.
    const CVRect overIcon(505, 380, 520, 390);
    const CVRect belowText(500, 425, 520, 440);  // meets the 60 x 20 text, not a 20 x 10 one
    auto pass = [&](const CVRect* blocker) {
        EXPECT_EQ(1, CycleBlocked(blocker));
        return Find(Shown(), "R") != nullptr;
    };
    struct Case {
        const char* what;
        bool blocked;        // the blocker stays below the text
        int moveBlocker;     // px right
        double panX;         // map units
        bool shrinkText;     // the text entry made again at 20 x 10
        bool expectPlaced;
    };
    const Case cases[] = {
        {"nothing changed", true, 0, 0.0, false, false},
        {"the blocker gone", false, 0, 0.0, false, true},
        {"the blocker moved", true, 300, 0.0, false, true},
        {"the view panned", true, 0, 200.0, false, true},
        {"the text shrank", true, 0, 0.0, true, true},
    };
    for (const Case& c : cases) {
        status = View();
        // Refused on every side (the icon is covered), then, at an unchanged
        // level (its own side only), refused by the blocker below its text.
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(pass(&overIcon)) << c.what;
        ASSERT_FALSE(pass(&belowText)) << c.what;
        if (c.shrinkText) {
            layer->ReleaseTextrueFromGroup(textKey);
            layer->ReleaseImageRes();
            layer->AddImageToGroup(textKey, Solid(20, 10));
            const ImageTextrueRes* t = layer->GetImageFromGroup(textKey);
            ASSERT_TRUE(t && t->width == 20) << "the text entry was made again";
        }
        status.centerX += c.panX;
        CVRect moved = belowText;
        moved.left += c.moveBlocker;
        moved.right += c.moveBlocker;
        EXPECT_EQ(c.expectPlaced, pass(c.blocked ? &moved : nullptr)) << c.what;
    }
}

// A label refused by a stronger label of the layer is refused by it again
// only while that label stands: once it is not placed, the weaker one is.
TEST_F(IndoorPoi, ALabelRefusedByAStrongerOneIsPlacedWhenThatOneIsNot) {
    Images(1, {"S", "W"});
    // Icons only: S over 492..532 x 364..404, W over 522..562 (rank 50 before rank 5).
    data.Entity("B-1", "F1", {{0, 0, 1, 1, 50, "S", 1, INDOOR_POS_NONE}, {30, 0, 1, 2, 5, "W", 1, INDOOR_POS_NONE}});
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(1, CycleBlocked(nullptr));
        EXPECT_NE(Find(Shown(), "S"), nullptr) << i;
        EXPECT_EQ(Find(Shown(), "W"), nullptr) << i;
    }
    // A blocker over S alone: S goes, W takes its place.
    const CVRect overS(480, 370, 500, 390);
    ASSERT_EQ(1, CycleBlocked(&overS));
    EXPECT_EQ(Find(Shown(), "S"), nullptr);
    EXPECT_NE(Find(Shown(), "W"), nullptr);
}

TEST_F(IndoorPoi, LevelsAndAnimationsDecideWhetherLabelsAreComputedAndDrawn) {
    Images(1, {"A"});
    data.Entity("B-1", "F1", {{0, 0, 1, 1, 5, "A"}});
    status.level = 16.4f;
    EXPECT_EQ(0, Cycle()) << "16.4 rounds to 16";
    status.level = 16.6f;
    EXPECT_EQ(1, Cycle()) << "16.6 computes";
    EXPECT_EQ(0, layer->ScaleRecordCount()) << "but nothing is drawn before 17.0";
    status.level = 17.0f;
    layer->Draw(status, DRAW_TYPE(0));
    EXPECT_EQ(1, layer->ScaleRecordCount());
    // A generation of 18.6: not drawn at 18.0, drawn at 18.2.
    status.level = 18.6f;
    Cycle();
    ASSERT_FLOAT_EQ(18.6f, Shown().m_fLevel);
    layer->ClearLayer();
    Cycle();
    status.level = 18.0f;
    const int before = layer->ScaleRecordCount();
    layer->Draw(status, DRAW_TYPE(0));
    EXPECT_EQ(before, layer->ScaleRecordCount());
    // While the map animates over a focused building nothing is computed.
    ctl.running = 1;
    masker.Clear();
    Building().Release();
    EXPECT_EQ(1, layer->CaluateMask(status, &masker, 1));
    EXPECT_EQ(0, Building().Count());
    ctl.running = 0;
}

TEST_F(IndoorPoi, NewLabelsScaleInWavesOf50MsAndOvershootBeforeSettling) {
    // Labels, and the waves they start in: a quarter of them (at least one) a wave.
    for (int n : {20, 9, 3}) {
        layer->ClearLayer();
        data.Drop();
        std::vector<LabelSpec> labels;
        std::vector<std::string> texts;
        for (int i = 0; i < n; ++i) {
            const std::string text = "W" + std::to_string(n) + "_" + std::to_string(i);
            labels.push_back({(i % 5) * 180 - 400, (i / 5) * 150 - 250, 1u, static_cast<unsigned>(i + 1), 5, text});
            texts.push_back(text);
        }
        Images(1, texts);
        data.Entity("B-1", "F1", labels);
        ASSERT_EQ(1, Cycle());
        ASSERT_EQ(n, Shown().Count());
        std::vector<CVString> keys;
        POSITION p = Shown().Marks().GetStartPosition();
        while (p) {
            CVString k;
            void* v = nullptr;
            Shown().Marks().GetNextAssoc(p, k, v);
            keys.push_back(k);
        }
        const int step = std::max(1, n / 4);
        const int waves = (n - 1) / step + 1;
        EXPECT_EQ(n == 20 ? 4 : n == 9 ? 5 : 3, waves);
        for (int w = 0; w < waves; ++w) {
            _tavmo_vi::CVTestClock::Advance(w == 0 ? 1 : 50);
            int started = 0;
            for (const CVString& k : keys) {
                float v = 0.0f;
                layer->RunScaleAnimation(k, v, 1, 0);
                if (v > 0.0f) ++started;
            }
            EXPECT_EQ(std::min(n, (w + 1) * step), started) << n << " labels, wave " << w;
        }
        _tavmo_vi::CVTestClock::Advance(400);
    }
    // The curve: about 1.34 near 140 ms, exactly 1 past 300 ms.
    CPoiIndoorMarkLayer probe;
    float v = 0.0f;
    probe.RunScaleAnimation(CVString("x"), v, 1, 0);
    _tavmo_vi::CVTestClock::Advance(140);
    probe.RunScaleAnimation(CVString("x"), v, 1, 0);
    EXPECT_NEAR(1.34f, v, 0.01f);
    _tavmo_vi::CVTestClock::Advance(170);
    EXPECT_EQ(0, probe.RunScaleAnimation(CVString("x"), v, 1, 0));
    EXPECT_EQ(1.0f, v);
}

TEST_F(IndoorPoi, AdaptiveAndUnstyledLabelsAreDroppedWhatCanBePlacedIs) {
    Images(1, {"ok"});
    Images(kAdaptiveStyle, {"adaptive"});
    Images(kNoFontStyle, {});
    data.Entity("B-1", "F1", {{-300, 0, 1, 1, 5, "ok"},
                              {0, 0, 1, 2, 5, "adaptive", kAdaptiveStyle},
                              {300, 0, 1, 3, 5, "", 1},
                              {300, 200, 1, 4, 5, "nofont", kNoFontStyle},
                              {-300, 200, 1, 5, 5, "textonly", kNoIconStyle},
                              {0, 300, 1, 6, 5, "nothing", kBareStyle}});
    ASSERT_EQ(1, Cycle());
    EXPECT_NE(Find(Shown(), "ok"), nullptr);
    EXPECT_EQ(Find(Shown(), "adaptive"), nullptr) << "adaptive icons are neither masked nor drawn";
    EXPECT_NE(Find(Shown(), ""), nullptr) << "empty text: icon only";
    EXPECT_NE(Find(Shown(), "nofont"), nullptr) << "no font: icon only";
    const sIndoorPoiMark* textOnly = Find(Shown(), "textonly");
    ASSERT_NE(textOnly, nullptr) << "no icon style: the text alone, centred";
    EXPECT_EQ(0, textOnly->maskOffsetX);
    EXPECT_EQ(0, textOnly->maskOffsetY);
    EXPECT_EQ(Find(Shown(), "nothing"), nullptr) << "neither texture";
    for (const sMaskResult* r : masker.Results())
        EXPECT_NE(Narrow(r->key).find("adaptive"), 0u);
}

// The intervened-POI manager hides a label and rewrites another's text and rank.
TEST_F(IndoorPoi, IntervenedLabelsAreHiddenOrPlacedAsRewritten) {
    Images(1, {"A", "B", "C", "Moved"});
    data.Entity("B-1", "F1", {{-300, 0, 1, 11, 5, "A"}, {0, 0, 1, 12, 5, "B"}, {300, 0, 1, 13, 5, "C"}});
    struct Clean {
        ~Clean() { CPOIData::m_intervePOIManager.Clear(); }
    } clean;
    auto record = [](unsigned second, unsigned type) {
        sPOIMark m;
        m.uid0 = 1;
        m.uid1 = second;
        m.interveneType = type;
        m.styleId = 1;
        m.rank = 700;
        m.position = _VPoint3{300, 0, 0};
        m.text = CVString("Moved");
        CPOIData::m_intervePOIManager.SetIntervePOIData(&m);
    };
    record(12, CIntervePOIManager::TYPE_HIDE);
    record(13, CIntervePOIManager::TYPE_CHANGE);
    ASSERT_EQ(1, Cycle());
    EXPECT_NE(Find(Shown(), "A"), nullptr);
    EXPECT_EQ(Find(Shown(), "B"), nullptr) << "hidden";
    EXPECT_EQ(Find(Shown(), "C"), nullptr) << "rewritten";
    const sIndoorPoiMark* moved = Find(Shown(), "Moved");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(700, moved->rank);
    EXPECT_EQ(13u, moved->uid1);
    // Carried over in the same view as rewritten.
    ASSERT_EQ(1, Cycle());
    EXPECT_NE(Find(Shown(), "Moved"), nullptr);
    EXPECT_EQ(Find(Shown(), "B"), nullptr);
}

TEST_F(IndoorPoi, ATapOnAFloorThreeLabelAnswersItsBundleAndHeight) {
    Images(1, {"Desk", ""});
    data.Entity("B-1", "F3", {{0, 0, 0x1234u, 0x5678u, 5, "Desk"}});
    status.level = 18.0f;
    ASSERT_EQ(1, Cycle());
    CVBundle out;
    out.SetInt(CVString("old"), 1);
    _VDPoint at{0.0, 0.0};
    ASSERT_EQ(1, layer->GetNearlyObjIDPrecisely(out, at, 7));
    const CVArray<CVBundle>* set = out.GetBundleArray(CVString("dataset"));
    ASSERT_TRUE(set && set->GetSize() == 1);
    const CVBundle& item = (*set)[0];
    CVArray<CVString> keys;
    item.GetKeys(keys);
    std::string order;
    for (int i = 0; i < keys.GetSize(); ++i) order += Narrow(keys[i]) + ",";
    EXPECT_EQ("ty,dis,ud,tx,bid,onlineType,geo,geoz,indoorpoi,", order);
    EXPECT_EQ(17, item.GetInt(CVString("ty")));
    EXPECT_EQ(7, item.GetInt(CVString("dis")));
    const CVString ud = item.GetStringOr(CVString("ud"));
    EXPECT_EQ(24, ud.GetLength());
    EXPECT_EQ("Desk", Narrow(item.GetStringOr(CVString("tx"))));
    EXPECT_EQ("B-1", Narrow(item.GetStringOr(CVString("bid"))));
    EXPECT_FLOAT_EQ(12.0f, item.GetFloat(CVString("geoz")));
    EXPECT_TRUE(item.GetBool(CVString("indoorpoi")));
    EXPECT_FALSE(out.ContainsKey(CVString("old")));

    CVString id = ud;
    CVString other("other");
    _VDPoint inside{0.0, 0.0}, outside{500.0, 0.0};
    struct Case {
        float level;
        CVString* id;
        _VDPoint* point;
        float height;
    };
    for (const Case& c : {Case{18.4f, &id, &outside, 12.0f}, Case{18.4f, &id, &inside, 12.0f},
                          Case{19.0f, &id, &outside, 0.0f}, Case{19.0f, &id, &inside, 12.0f},
                          Case{17.4f, &id, &inside, 0.0f}, Case{18.4f, &other, &inside, 0.0f}})
        EXPECT_FLOAT_EQ(c.height, layer->GetPOIHeight(c.level, *c.id, *c.point)) << c.level;

    // Hidden or unclickable: no hit, the bundle stays.
    CVBundle kept;
    kept.SetInt(CVString("old"), 1);
    layer->SetClickable(0);
    EXPECT_EQ(0, layer->GetNearlyObjIDPrecisely(kept, at, 7));
    layer->SetClickable(1);
    layer->Show(0);
    EXPECT_EQ(0, layer->GetNearlyObjIDPrecisely(kept, at, 7));
    layer->Show(1);
    EXPECT_TRUE(kept.ContainsKey(CVString("old")));
}

TEST_F(IndoorPoi, EmptyTextsAndZeroIdsAndIconOnlySidesInTaps) {
    Images(1, {"Zero", "Four"});
    data.Entity("B-1", "F1", {{0, 0, 1, 1, 5, ""}, {300, 0, 0, 0, 5, "Zero"}, {-300, 0, 2, 2, 5, "Four", 1, 4}});
    ASSERT_EQ(1, Cycle());
    CVBundle out;
    out.SetInt(CVString("old"), 1);
    _VDPoint empty{0.0, 0.0};
    EXPECT_EQ(0, layer->GetNearlyObjIDPrecisely(out, empty, 0)) << "a first hit with empty text answers nothing";
    EXPECT_TRUE(out.ContainsKey(CVString("old")));
    _VDPoint zero{300.0, 0.0};
    ASSERT_EQ(1, layer->GetNearlyObjIDPrecisely(out, zero, 0));
    EXPECT_EQ("", Narrow((*out.GetBundleArray(CVString("dataset")))[0].GetStringOr(CVString("ud"), CVString("x"))));
    // Text position 4 shows no text, but its centred text rectangle (60 wide) takes hits.
    _VDPoint beside{-300.0 + 25.0, 0.0};
    EXPECT_EQ(1, layer->GetNearlyObjIDPrecisely(out, beside, 0));
}

TEST_F(IndoorPoi, MissingTexturesAreMadeAtMostSixAFrameAndFramesAreAskedUntilDone) {
    auto counting = std::make_shared<benchsupport::CountingEngine>();
    counting->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 1024, 768, 0.0f, 0.0f, 1.0f, false);
    auto quads = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
    quads->Init(counting);
    layer->SetRenderEngine(counting);
    layer->SetRenderers(nullptr, quads);
    // Twenty icons of their own styles (texts need the host's text class).
    std::vector<LabelSpec> labels;
    for (int i = 0; i < 20; ++i) {
        const unsigned id = static_cast<unsigned>(i + 1);
        labels.push_back({(i % 5) * 180 - 400, (i / 5) * 150 - 250, 1u, id, 5, "", id});
        Images(id, {});
    }
    data.Entity("B-1", "F1", labels);
    auto made = [&] {
        int n = 0;
        for (int i = 1; i <= 20; ++i) {
            const ImageTextrueRes* r = layer->GetImageFromGroup(CVString(("icon_" + std::to_string(i)).c_str()));
            if (r && r->texture && r->texture->isTextureValid()) ++n;
        }
        return n;
    };
    masker.Clear();
    ASSERT_EQ(1, layer->CaluateMask(status, &masker, 1));
    layer->SubmitMask();
    ASSERT_EQ(0, made());
    int before = 0, frames = 0;
    const long drawsBefore = counting->counts.draws;
    while (made() < 20 && frames < 10) {
        const int asked = ctl.frames.load();
        layer->Draw(status, DRAW_TYPE(1));
        ++frames;
        const int now = made();
        EXPECT_LE(now - before, 6) << "frame " << frames;
        EXPECT_GT(now, before) << "frame " << frames;
        if (now < 20) EXPECT_GT(ctl.frames.load(), asked) << "another frame is asked";
        before = now;
    }
    EXPECT_EQ(20, made());
    EXPECT_EQ(4, frames);
    EXPECT_GT(counting->counts.draws, drawsBefore) << "quads were drawn";
}

TEST_F(IndoorPoi, FloorThreeLabelsRiseTwelveUnitsByTheLevelLaidOutAndTheFocus) {
    data.Entity("B-1", "F1", {});
    struct Case {
        float level;
        int inFocus;
        float height;
    };
    // Exactly 18: raised, focused building or not; above 18 only in focus; below none.
    for (const Case& c : {Case{18.0f, 0, 12.0f}, Case{18.0f, 1, 12.0f}, Case{18.5f, 1, 12.0f}, Case{18.5f, 0, 0.0f},
                          Case{17.9f, 1, 0.0f}}) {
        status.level = c.level;
        masker.Clear();
        layer->CaluateMask(status, &masker, 1);
        EXPECT_FLOAT_EQ(c.height, layer->GetPoiHeight(3, _VDPoint{500.0, 0.0}, 1, c.inFocus)) << c.level;
    }
    EXPECT_FLOAT_EQ(0.0f, layer->GetPoiHeight(1, _VDPoint{0.0, 0.0}, 1, 1)) << "the first floor stays on the ground";
    // Focus unknown: the indoor layer's upper outlines decide.
    status.level = 18.5f;
    layer->CaluateMask(status, &masker, 1);
    EXPECT_FLOAT_EQ(12.0f, layer->GetPoiHeight(3, _VDPoint{0.0, 0.0}, 0, 0));
    EXPECT_FLOAT_EQ(0.0f, layer->GetPoiHeight(3, _VDPoint{500.0, 0.0}, 0, 0));
}

TEST_F(IndoorPoi, WithoutAValidLabelSetTheBuildingGenerationIsEmptiedAndNothingSwapped) {
    Images(1, {"A"});
    data.Entity("B-1", "F1", {{0, 0, 1, 1, 5, "A"}});
    masker.Clear();
    ASSERT_EQ(1, layer->CaluateMask(status, &masker, 1));
    ASSERT_EQ(1, Building().Count());
    data.set->Release();  // an empty bound: not valid
    masker.Clear();
    EXPECT_EQ(0, layer->CaluateMask(status, &masker, 1));
    EXPECT_EQ(0, Building().Count());
    EXPECT_EQ(0, layer->MaskPending());
    CPOIIndoorData* before = layer->Generation(1);
    layer->SubmitMask();
    EXPECT_EQ(before, layer->Generation(1)) << "nothing swapped";
}

}  // namespace
