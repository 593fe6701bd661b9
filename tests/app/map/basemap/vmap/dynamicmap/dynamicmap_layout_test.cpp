// The dynamic map layout: label placement in the shared masker (rectangles,
// side search, forced icons, icon centring), clustering of collect marks
// (merges, names, split levels, splits, start ticks, the grid against the
// pairwise walk) and the mark layout (replacement by key, unmasked collect
// marks, focus, expiry, text directions, kept sides, defeats).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dynamicmap_layer_fixture.h"

namespace dmlayout {

using namespace dmlayer;

class DynamicLayout : public DynamicLayerTest {
protected:
    void SetUp() override {
        DynamicLayerTest::SetUp();
        icon.width = icon.height = 40;
        text.width = 60;
        text.height = 20;
    }
    CDynamicMapData& Building() { return *layer->Buffer(2); }
    // POIMask of the Part's example mark at (100, 100): icon 40 x 40, text 60 x 20.
    int Place(EPOIPOS& pos, int force, int fixed = 0, int pad = 2, unsigned rank = 10) {
        _VPointF2 at{100.0f, 100.0f};
        _EIconAlignType align = static_cast<_EIconAlignType>(0);
        return Building().POIMask(at, pos, &icon, &text, nullptr, status, &masker, pad, CVString("m"), 7, rank, fixed,
                                  force, align, 0, 1.0f);
    }
    void Block(const char* key, const CVRect& r, unsigned priority) {
        ASSERT_EQ(masker.Emplace(CVString(key), r, priority, 0, &blocker, CLableMasker::MASK_NO_MARGIN, 0), 1);
    }
    // Collect marks (type 13) at the points, with rank style 1 on the icon 62033.
    void Collect(const std::vector<std::pair<double, double>>& points, bool withStyle = true) {
        if (withStyle) {
            sDMapRankStyle s;
            s.m_nStyleId = 62033;
            s.m_nRank = 100;
            s.m_nFromTo = (3 << 16) | 23;
            CDynamicDataManager::SetRankStyle(1, s);
        }
        int i = 0;
        for (const auto& p : points) {
            sDMapPoiMarkData* m = NewMark();
            m->m_nType = 13;
            m->m_dX = p.first;
            m->m_dY = p.second;
            m->m_strUid = CVString(("c" + std::to_string(i++)).c_str());
            layer->Manager().AddCollectMark(m);
        }
    }
    // A pass with prep run on the cleared masker first.
    void CycleWith(const std::function<void()>& prep) {
        masker.Clear();
        prep();
        layer->CaluateMask(status, &masker, 1);
        layer->SubmitMask();
        layer->Draw(status, DRAW_TYPE(0));
    }
    CDMapClusterArray& Clusters() { return layer->Manager().m_arrCluster; }

    ImageTextrueRes icon, text;
    Blocker blocker;
};

// ---- placement

TEST_F(DynamicLayout, ThePartsExampleReservesIconAndTextOrTheTextAloneGrownByThePad) {
    struct Case {
        const char* name;
        int force;
        CVRect want;
    };
    const Case cases[] = {
        {"plain: icon and text, pad on every side", 0, CVRect(78, 78, 182, 122)},
        {"force-shown: the right text alone, left pulled in 3", 1, CVRect(123, 88, 182, 112)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        masker.Clear();
        EPOIPOS pos = static_cast<EPOIPOS>(5);
        ASSERT_EQ(Place(pos, c.force), 1);
        EXPECT_EQ(pos, 1);
        const auto r = Reserved("m");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0]->rect.left, c.want.left);
        EXPECT_EQ(r[0]->rect.top, c.want.top);
        EXPECT_EQ(r[0]->rect.right, c.want.right);
        EXPECT_EQ(r[0]->rect.bottom, c.want.bottom);
    }
}

TEST_F(DynamicLayout, TheFirstPassRefusesAnyOverlapTheSecondEvictsWeakerLabels) {
    // Right taken by a weaker label: the first pass (strict) goes on to the left.
    Block("right", CVRect(140, 95, 175, 105), 5);
    EPOIPOS pos = static_cast<EPOIPOS>(5);
    ASSERT_EQ(Place(pos, 0), 1);
    EXPECT_EQ(pos, 3);
    EXPECT_TRUE(blocker.defeated.empty());
    // Right, left and below taken: the second pass takes the right, evicting.
    masker.Clear();
    Block("right", CVRect(140, 95, 175, 105), 5);
    Block("left", CVRect(25, 95, 65, 105), 5);
    Block("below", CVRect(95, 125, 105, 135), 5);
    pos = static_cast<EPOIPOS>(5);
    ASSERT_EQ(Place(pos, 0), 1);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(blocker.defeated, std::vector<std::string>{"right"});
}

TEST_F(DynamicLayout, AFixedSideTriesNothingElseAndAboveIsNeverSearched) {
    // Stronger labels right, left and below; above stays free.
    Block("right", CVRect(140, 95, 175, 105), 50);
    Block("left", CVRect(25, 95, 65, 105), 50);
    Block("below", CVRect(95, 125, 105, 135), 50);
    EPOIPOS pos = static_cast<EPOIPOS>(1);
    EXPECT_EQ(Place(pos, 1, /*fixed=*/1), 0);
    EXPECT_EQ(pos, 1);
    pos = static_cast<EPOIPOS>(5);
    EXPECT_EQ(Place(pos, 0), 0);
    EXPECT_EQ(Reserved("m").size(), 0u);
    // Given as the mark's own side, above is used.
    pos = static_cast<EPOIPOS>(2);
    EXPECT_EQ(Place(pos, 0), 1);
    EXPECT_EQ(pos, 2);
}

TEST_F(DynamicLayout, AForcedIconEvictsAWeakerLabelOfAnotherOwner) {
    Icon(7);
    sDMapPoiMarkData* m = Mark(0, 0);
    m->m_bForceShowIcon = 1;
    const _VPointF2 s = Screen(0, 0);
    const int x = static_cast<int>(s.x), y = static_cast<int>(s.y);
    Block("base", CVRect(x - 5, y - 5, x + 5, y + 5), 500000);
    CVString focus;
    ASSERT_EQ(Building().IconForceMask(status, &masker, focus, m), 1);
    EXPECT_EQ(blocker.defeated, std::vector<std::string>{"base"});
    const auto r = Reserved("");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->priority, 1000000u);
    // Not force-shown and not focused: nothing.
    masker.Clear();
    m->m_bForceShowIcon = 0;
    EXPECT_EQ(Building().IconForceMask(status, &masker, focus, m), 0);
    EXPECT_TRUE(Reserved().empty());
}

TEST_F(DynamicLayout, AdjustPOICenterMovesThePointToTheIconsCentreYDown) {
    struct Case {
        int align;
        float dx, dy;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 20}, {2, 0, -20}, {3, 0, 0}, {4, 20, -20},
                          {5, 20, 20}, {6, -20, 20}, {7, -20, -20}, {8, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        _VPointF2 p{100, 100};
        Building().AdjustPOICenter(p, static_cast<_EIconAlignType>(c.align), &icon, 1.0f);
        EXPECT_FLOAT_EQ(p.x, 100 + c.dx);
        EXPECT_FLOAT_EQ(p.y, 100 + c.dy);
    }
    _VPointF2 p{100, 100};
    Building().AdjustPOICenter(p, static_cast<_EIconAlignType>(4), nullptr, 1.0f);
    EXPECT_FLOAT_EQ(p.x, 100);
}

// ---- clusters

TEST_F(DynamicLayout, TwoCollectMarksTenPixelsApartFormAClusterMovingToItsCentre) {
    Icon(62033, 24, 24);
    Icon(71441, 24, 24);
    Collect({{0, 0}, {10, 0}});
    Cycle();
    ASSERT_EQ(Clusters().GetSize(), 1);
    sDMapCollectData* c = Clusters()[0];
    EXPECT_EQ(U8(c->m_pMark->m_strName), "2");
    EXPECT_EQ(U8(c->m_pMark->m_strNote), "共2个");
    EXPECT_EQ(c->m_pMark->m_nType, 27);
    ASSERT_EQ(c->m_arrMarks.GetSize(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(c->m_arrMarks[i]->m_nAnimState, 1);
        EXPECT_EQ(c->m_arrMarks[i]->m_nAnimTargetX, 5);
        EXPECT_EQ(c->m_arrMarks[i]->m_nAnimTargetY, 0);
    }
    // 10 px at 18, 20 at 19, 40 at 20 against a radius of 24.
    EXPECT_EQ(c->m_pMark->m_nSplitLevel, 20);
    EXPECT_EQ(Shown().m_arrCollectObj.GetSize(), 1);
}

TEST_F(DynamicLayout, ClusterNamesCountTheirMarks) {
    struct Case {
        int marks;
        double step;
        int radius;
        int clusters;
        const char* name;
    };
    const Case cases[] = {
        {2, 30, 29, 0, ""},  // 58 < 60
        {3, 5, 24, 1, "3"},
        {120, 0.1, 24, 1, "99+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marks);
        TearDown();
        SetUp();
        Icon(62033, c.radius, c.radius);
        Icon(71441, 24, 24);
        std::vector<std::pair<double, double>> pts;
        for (int i = 0; i < c.marks; ++i) pts.emplace_back(i * c.step, 0);
        Collect(pts);
        Cycle();
        ASSERT_EQ(Clusters().GetSize(), c.clusters);
        if (c.clusters) EXPECT_EQ(U8(Clusters()[0]->m_pMark->m_strName), c.name);
    }
}

TEST_F(DynamicLayout, AtLevel21TheNextPassSplitsAndMembersMoveOut) {
    Icon(62033, 24, 24);
    Icon(71441, 24, 24);
    Collect({{0, 0}, {10, 0}});
    Cycle();
    ASSERT_EQ(Clusters().GetSize(), 1);
    _tavmo_vi::CVTestClock::Advance(1000);
    status.level = 21.0f;
    Cycle();
    EXPECT_EQ(Clusters().GetSize(), 0);
    CDMapMarkArray& marks = layer->Manager().m_arrCollect;
    ASSERT_EQ(marks.GetSize(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(marks[i]->m_nAnimState, 2);
        EXPECT_EQ(marks[i]->m_nAnimStartTick, V_GetTickCount());
    }
}

TEST_F(DynamicLayout, TheFirstPassAfterNewCollectDataSetsNoStartTick) {
    Icon(62033, 24, 24);
    Icon(71441, 24, 24);
    _tavmo_vi::CVTestClock::Advance(5000);
    for (int changed : {1, 0}) {
        SCOPED_TRACE(changed);
        TearDown();
        SetUp();
        Icon(62033, 24, 24);
        Icon(71441, 24, 24);
        _tavmo_vi::CVTestClock::Advance(5000);
        Collect({{0, 0}, {10, 0}});
        layer->Manager().m_bCollectChanged = changed;
        Cycle();
        ASSERT_EQ(Clusters().GetSize(), 1);
        const uint32_t want = changed ? 0u : V_GetTickCount();
        EXPECT_NE(V_GetTickCount(), 0u);
        EXPECT_EQ(Clusters()[0]->m_pMark->m_nAnimStartTick, want);
        EXPECT_EQ(Clusters()[0]->m_arrMarks[0]->m_nAnimStartTick, want);
        EXPECT_EQ(Clusters()[0]->m_arrMarks[0]->m_nAnimState, 1);
        EXPECT_EQ(layer->Manager().m_bCollectChanged, 0);
    }
}

TEST_F(DynamicLayout, WithoutRankStyleOneCollectMarksStayStoredAndShowOnceItArrives) {
    Icon(62033, 24, 24);
    Icon(71441, 24, 24);
    Collect({{0, 0}, {10, 0}}, /*withStyle=*/false);
    Cycle();
    EXPECT_EQ(layer->Manager().m_arrCollect.GetSize(), 2);
    EXPECT_EQ(Clusters().GetSize(), 0);
    EXPECT_EQ(Shown().m_arrCollectObj.GetSize(), 0);
    Collect({});
    Cycle();
    EXPECT_EQ(Clusters().GetSize(), 1);
    EXPECT_EQ(Shown().m_arrCollectObj.GetSize(), 1);
}

TEST_F(DynamicLayout, TheGridGivesThePairwiseWalksClusters) {
    struct Case {
        int marks;
        double lo, hi;
        float rCluster;
        bool far;  // two marks too far out for the dense grid
    };
    for (const Case& c : {Case{1500, 0, 800, 30, false}, Case{3000, -500, 500, 24, false},
                          Case{3000, -500, 500, 24, true}}) {
    SCOPED_TRACE(c.marks);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> at(c.lo, c.hi);
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < c.marks; ++i) pts.emplace_back(at(rng), at(rng));
    // Not a number, and (far) too far out for any grid cell (two of them collide).
    pts.emplace_back(std::nan(""), 5.0);
    if (c.far) {
        pts.emplace_back(1e300, 0.0);
        pts.emplace_back(1e300, 0.0);
    }
    struct Run {
        CDMapMarkArray marks;
        CDMapClusterArray clusters;
    } runs[2];
    sDMapCollectParams p;
    p.rMark = 24;
    p.rCluster = c.rCluster;
    p.level = 18.0f;
    for (int r = 0; r < 2; ++r) {
        for (const auto& pt : pts) {
            sDMapPoiMarkData* m = NewMark();
            m->m_dX = pt.first;
            m->m_dY = pt.second;
            runs[r].marks.Add(m);
        }
        CDynamicMapData::GroupMarks(runs[r].marks, runs[r].clusters, p, /*pairwise=*/r == 1);
    }
    ASSERT_GT(runs[0].clusters.GetSize(), 10);
    ASSERT_EQ(runs[0].clusters.GetSize(), runs[1].clusters.GetSize());
    ASSERT_EQ(runs[0].marks.GetSize(), runs[1].marks.GetSize());
    std::function<void(sDMapCollectData*, sDMapCollectData*)> same = [&](sDMapCollectData* a, sDMapCollectData* b) {
        ASSERT_EQ(a->m_nCount, b->m_nCount);
        EXPECT_EQ(a->m_pMark->m_dX, b->m_pMark->m_dX);
        EXPECT_EQ(a->m_pMark->m_dY, b->m_pMark->m_dY);
        EXPECT_EQ(a->m_pMark->m_nSplitLevel, b->m_pMark->m_nSplitLevel);
        ASSERT_EQ(a->m_arrMarks.GetSize(), b->m_arrMarks.GetSize());
        for (int k = 0; k < a->m_arrMarks.GetSize(); ++k) EXPECT_EQ(a->m_arrMarks[k]->m_dX, b->m_arrMarks[k]->m_dX);
        ASSERT_EQ(a->m_arrChildren.GetSize(), b->m_arrChildren.GetSize());
        for (int k = 0; k < a->m_arrChildren.GetSize(); ++k) same(a->m_arrChildren[k], b->m_arrChildren[k]);
    };
    for (int i = 0; i < runs[0].clusters.GetSize(); ++i) same(runs[0].clusters[i], runs[1].clusters[i]);
    for (int i = 0; i < runs[0].marks.GetSize(); ++i)
        EXPECT_EQ(runs[0].marks[i]->m_dY, runs[1].marks[i]->m_dY);
    for (Run& r : runs) {
        for (int i = 0; i < r.clusters.GetSize(); ++i) CDynamicDataManager::RemoveCollectData(r.clusters[i]);
        CDynamicDataManager::ReleasePOIMarkData(r.marks);
    }
    }
}

// ---- the mark layout

TEST_F(DynamicLayout, OfTwoMarksWithTheSameKeyAndRankTheSecondIsKept) {
    Icon(7);
    for (int ext : {5000, 6000}) {
        sDMapPoiMarkData* m = Mark(0, 0);
        m->m_bForceShowIcon = 1;
        m->m_nExtValue = ext;
    }
    Cycle();
    ASSERT_EQ(Shown().m_mapMarkObj.size(), 1u);
    EXPECT_EQ(Shown().m_mapMarkObj.begin()->second->itemCode, 6000);
}

TEST_F(DynamicLayout, ACollectMarkBelowLevel13IsNotMaskedOnlyShownAsForcedIcon) {
    Icon(7);
    struct Case {
        float level;
        bool masked;
    };
    for (const Case& c : {Case{12.6f, false}, Case{13.0f, true}}) {
        SCOPED_TRACE(c.level);
        layer->Manager().m_arrDefault.RemoveAll();
        sDMapPoiMarkData* m = Mark(0, 0, 7, "c13");
        m->m_nType = 13;
        m->m_bForceShowIcon = 1;
        status.level = c.level;
        Cycle();
        CPoiMarkObj* o = Obj("c13");
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->textHidden, !c.masked);
        EXPECT_EQ(Reserved().empty(), !c.masked);
        FreeMark(m);
    }
    layer->Manager().m_arrDefault.RemoveAll();
}

TEST_F(DynamicLayout, AFocusedMarkWithFlag20HighIsEnlargedInItsFocusStyle) {
    struct Case {
        int styleParam;
        unsigned icon;
    };
    for (const Case& c : {Case{0, 71353}, Case{555, 555}}) {
        SCOPED_TRACE(c.icon);
        TearDown();
        SetUp();
        Icon(c.icon);
        sDMapPoiMarkData* m = Mark(0, 0, 7, "f");
        m->m_bFlag20High = 1;
        m->m_nStyleParam = c.styleParam;
        CVBundle focus;
        focus.SetString("uid", CVString("f"));
        layer->SetFocus(0, 0, focus);
        // The published layout, before a frame runs the enlarge animation.
        masker.Clear();
        layer->CaluateMask(status, &masker, 1);
        layer->SubmitMask();
        CPoiMarkObj* o = nullptr;
        for (auto& e : layer->Buffer(1)->m_mapMarkObj)
            if (U8(e.second->buildingId) == "f") o = e.second;
        ASSERT_NE(o, nullptr);
        EXPECT_FLOAT_EQ(o->iconScale, 1.3f);
        EXPECT_EQ(U8(o->iconKey), U8(style.IconKey(c.icon)));
    }
}

TEST_F(DynamicLayout, AnExpiredMarkIsNotShown) {
    Icon(7);
    const unsigned now = V_GetTimeSecs();
    struct Case {
        unsigned expiry;
        bool shown;
    };
    for (const Case& c : {Case{0, true}, Case{now + 100, true}, Case{now - 100, false}}) {
        SCOPED_TRACE(c.expiry);
        layer->Manager().Release();
        sDMapPoiMarkData* m = Mark(0, 0, 7, "e");
        m->m_nAuxId = c.expiry;
        Cycle();
        EXPECT_EQ(Obj("e") != nullptr, c.shown);
    }
}

TEST_F(DynamicLayout, ATypeSevenMarkTakesTheSideOfItsLevelRange) {
    Icon(7);
    Text("seven");
    sDMapPoiMarkData* m = Mark(0, 0, 7, "s", "seven");
    m->m_nType = 7;
    PoiMarkTxtDirection d;
    d.minLevel = 10;
    d.maxLevel = 15;
    d.textPos = 2;
    m->m_arrTxtDirection.Add(d);
    status.level = 15.0f;
    Cycle();
    ASSERT_NE(Obj("s"), nullptr);
    EXPECT_EQ(Obj("s")->textPos, 2);
    status.level = 16.0f;
    Cycle();
    EXPECT_EQ(Obj("s"), nullptr);
}

TEST_F(DynamicLayout, APanKeepsTheLayoutATurnOrALongTiltedPanPlacesAgain) {
    struct Case {
        const char* name;
        float overlook;
        double panY;
        float rotate;
        bool kept;
    };
    const Case cases[] = {
        {"flat pan", 0, 300, 0, true},
        {"turn", 0, 5, 0.5f, false},
        {"tilted short pan", 30, 100, 0, true},
        {"tilted long pan", 30, 200, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Icon(7);
        Text("pan");
        Mark(0, 0, 7, "p", "pan");
        status.overlooking = c.overlook;
        const _VPointF2 s = Screen(0, 0);
        const int x = static_cast<int>(s.x), y = static_cast<int>(s.y);
        // First layout: the right side taken, the text goes left.
        CycleWith([&] { Block("right", CVRect(x + 25, y - 5, x + 75, y + 5), 1u << 30); });
        ASSERT_NE(Obj("p"), nullptr);
        ASSERT_EQ(Obj("p")->textPos, 3);
        const float firstCentre = Obj("p")->layoutCenterY;
        status.centerY += c.panY;
        status.rotation += c.rotate;
        Cycle();
        ASSERT_NE(Obj("p"), nullptr);
        EXPECT_EQ(Obj("p")->textPos, 3);
        EXPECT_EQ(Obj("p")->layoutCenterY == firstCentre, c.kept);
        const sSortedMapKey& key = Shown().m_mapMarkObj.begin()->first;
        const auto r = Reserved(U8(key.strKey));
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0]->margin, c.kept ? 0 : 1);
    }
}

TEST_F(DynamicLayout, PkDefeatSparesTheShownLayoutAndHidesOnlyTheLabelOfAForcedMark) {
    Icon(7);
    Mark(0, 0, 7, "plain");
    Mark(200, 0, 7, "forced")->m_bForceShowIcon = 1;
    Cycle();
    ASSERT_EQ(Shown().m_mapMarkObj.size(), 2u);
    for (auto& e : Shown().m_mapMarkObj) EXPECT_EQ(Shown().PkDefeat(&masker, e.first.strKey, e.first.nRank), 0);
    EXPECT_EQ(Shown().m_mapMarkObj.size(), 2u);
    // A pass not yet submitted: the building buffer answers.
    masker.Clear();
    layer->CaluateMask(status, &masker, 1);
    CDynamicMapData& b = Building();
    ASSERT_EQ(b.m_mapMarkObj.size(), 2u);
    std::vector<sSortedMapKey> keys;
    for (auto& e : b.m_mapMarkObj) keys.push_back(e.first);
    for (const sSortedMapKey& k : keys) EXPECT_EQ(b.PkDefeat(&masker, k.strKey, k.nRank), 1);
    ASSERT_EQ(b.m_mapMarkObj.size(), 1u);
    CPoiMarkObj* left = b.m_mapMarkObj.begin()->second;
    EXPECT_EQ(U8(left->buildingId), "forced");
    EXPECT_TRUE(left->textHidden);
    EXPECT_EQ(left->textPos, 5);
    EXPECT_EQ(b.PkDefeat(&masker, CVString("none"), 0), 0);
    layer->SubmitMask();
}

TEST_F(DynamicLayout, SceneOverridesChangeTheLayoutsCopyOnly) {
    Icon(7);
    Icon(9);
    Text("own");
    Text("alt");
    sDMapPoiMarkData* m = Mark(0, 0, 7, "s", "own");
    PoiSceneMessage scene;
    scene.sceneId = 5;
    scene.styleId = 9;
    scene.text = CVString("alt");
    scene.textPos = 3;
    m->m_arrScene.Add(scene);
    struct Case {
        int attr;
        int style;
        const char* name;
        int side;
    };
    for (const Case& c : {Case{5, 9, "alt", 3}, Case{0, 7, "own", 1}, Case{5, 9, "alt", 3}}) {
        SCOPED_TRACE(c.attr);
        style.sceneAttr = c.attr;
        layer->Manager().m_arrDefault.RemoveAll();
        layer->Manager().m_arrDefault.Add(m);
        // A fresh layout each time (the old one would hand its side on).
        layer->ClearLayer();
        Cycle();
        CPoiMarkObj* o = Obj("s");
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->styleId, c.style);
        EXPECT_EQ(U8(o->text), c.name);
        EXPECT_EQ(o->textPos, c.side);
        EXPECT_EQ(m->m_nStyleId, 7);
        EXPECT_EQ(U8(m->m_strName), "own");
    }
}

TEST_F(DynamicLayout, AReusedBelowOnlyMarkTakesBelowOnItsNewObjectOnly) {
    Icon(7);
    Text("low");
    Mark(0, 0, 7, "low", "low")->m_bFlag20Low = 1;
    const _VPointF2 s = Screen(0, 0);
    const int x = static_cast<int>(s.x), y = static_cast<int>(s.y);
    // First layout: below taken by a stronger label, the text goes right.
    CycleWith([&] { Block("below", CVRect(x - 5, y + 25, x + 5, y + 35), 1u << 30); });
    ASSERT_NE(Obj("low"), nullptr);
    ASSERT_EQ(Obj("low")->textPos, 1);
    masker.Clear();
    layer->CaluateMask(status, &masker, 1);
    EXPECT_EQ(Obj("low")->textPos, 1) << "the shown layout is not written";
    ASSERT_EQ(Building().m_mapMarkObj.size(), 1u);
    EXPECT_EQ(Building().m_mapMarkObj.begin()->second->textPos, 0);
    layer->SubmitMask();
}

}  // namespace dmlayout
