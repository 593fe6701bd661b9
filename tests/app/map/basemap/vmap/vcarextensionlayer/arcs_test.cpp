// Parking arcs: selection passes, inheritance, guards, styles, the frame,
// the older bubble and the fast-arrival icon.
#include "carext_fixture.h"

namespace carexttest {
namespace {

CVString T(const char* s) { return CVString(s); }

class CarExtArcs : public CarExtFixture {
protected:
    void SetUp() override {
        CarExtFixture::SetUp();
        layer->SetTag(T("carpkg"));
        // The car sits in the middle of the screen.
        collision.SetCar(_VPoint{static_cast<int>(kCx), static_cast<int>(kCy)}, _VSize{20, 20});
    }
    // Places at the four corners and one below the car, P1 .. P5.
    std::vector<Entry> FivePlaces() {
        return {Place(1, -150, 150), Place(2, 150, 150), Place(3, -150, -150), Place(4, 150, -150), Place(5, 0, -40)};
    }
    static bool Overlap(const CVRect& a, const CVRect& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    }
    std::vector<CVRect> LabelRects(CMapStatus s) {
        std::vector<CVRect> out;
        for (const auto& l : data->ArcLabels()) out.push_back(l.second->GetRect(s));
        return out;
    }
};

TEST_F(CarExtArcs, FivePlacesGiveTheFirstThreeThatFit) {
    Set(Reply(FivePlaces()), Status());
    EXPECT_EQ((std::vector<std::string>{"P1", "P2", "P3"}), ArcNames());
    ASSERT_EQ(3u, data->ArcLabels().size());
    const auto rects = LabelRects(Status());
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j) EXPECT_FALSE(Overlap(rects[i], rects[j])) << i << j;
    // A place off screen does not count: P1, P3, P4.
    std::vector<Entry> es = FivePlaces();
    es[1] = Place(2, 4000, 150);
    Set(Reply(es), Status());
    EXPECT_EQ((std::vector<std::string>{"P1", "P3", "P4"}), ArcNames());
}

TEST_F(CarExtArcs, ShownArcsAreKeptFirstOnTheirSides) {
    Set(Reply({Place(1, -100, 100), Place(2, 100, 100)}), Status());
    ASSERT_EQ((std::vector<std::string>{"P1", "P2"}), ArcNames());
    const LabelDirection p2Side = data->Arcs()[1].second.direction;
    CCarExtensionData next;
    next.m_pOwnerLayer = layer;
    next.Release();
    CVBundle r = Reply({Place(3, -100, -100), Place(2, 100, 100), Place(4, 100, -100)});
    CMapStatus s = Status(18.1f);
    next.SetData(r, s, data->Arcs(), data->ArcLabels(), 0);
    ASSERT_EQ(3u, next.Arcs().size());
    EXPECT_EQ(T("P2"), next.Arcs()[0].second.name);
    EXPECT_EQ(p2Side, next.Arcs()[0].second.direction);
    EXPECT_FLOAT_EQ(18.0f, next.Arcs()[0].second.level);  // the first placement's level
    EXPECT_EQ(T("P3"), next.Arcs()[1].second.name);
    EXPECT_EQ(T("P4"), next.Arcs()[2].second.name);
    EXPECT_NE(data->ArcLabels()[1].second, next.ArcLabels()[0].second);  // a label of its own
    // Zoomed by 0.3 levels since: placed anew at the new level.
    CCarExtensionData zoomed;
    zoomed.m_pOwnerLayer = layer;
    zoomed.Release();
    CMapStatus z = Status(18.4f);  // 0.3 levels past P3 and P4, 0.4 past P2
    zoomed.SetData(r, z, next.Arcs(), next.ArcLabels(), 0);
    ASSERT_EQ(3u, zoomed.Arcs().size());
    EXPECT_EQ(T("P3"), zoomed.Arcs()[0].second.name);  // reply order: none kept
    EXPECT_EQ(T("P2"), zoomed.Arcs()[1].second.name);
    for (const auto& a : zoomed.Arcs()) EXPECT_FLOAT_EQ(18.4f, a.second.level);
}

TEST_F(CarExtArcs, SecondClassOnlyWhileFewerThanThree) {
    struct Case {
        std::vector<Entry> places;
        std::vector<std::string> want;
    } cases[] = {
        {{Place(1, -150, 150, 547), Place(2, 150, 150), Place(3, -150, -150), Place(4, 150, -150)}, {"P2", "P3", "P4"}},
        {{Place(1, -150, 150, 547), Place(2, 150, 150), Place(3, -150, -150)}, {"P2", "P3", "P1"}},
        {{Place(1, -150, 150, 547), Place(2, 150, 150, 547)}, {"P1", "P2"}},
    };
    for (const Case& c : cases) {
        Set(Reply(c.places), Status());
        EXPECT_EQ(c.want, ArcNames());
    }
    Set(Reply({Place(1, -150, 150, 547)}), Status());
    ASSERT_EQ(1u, data->Arcs().size());
    EXPECT_EQ(kPkgIconSecondClass, data->Arcs()[0].second.iconType);
    EXPECT_EQ(25, data->ArcLabels()[0].second->GetAppliedStyleId());
}

TEST_F(CarExtArcs, ADragOrAnimationPlacesAndKeepsNone) {
    Set(Reply(FivePlaces()), Status());
    ASSERT_EQ(3u, data->Arcs().size());
    for (int* flag : {&control.drag, &control.unNavi}) {
        *flag = 1;
        CCarExtensionData next;
        next.m_pOwnerLayer = layer;
        next.Release();
        CVBundle r = Reply(FivePlaces());
        CMapStatus s = Status();
        next.SetData(r, s, data->Arcs(), data->ArcLabels(), 0);
        EXPECT_TRUE(next.Arcs().empty());
        EXPECT_TRUE(next.ArcLabels().empty());
        *flag = 0;
    }
}

TEST_F(CarExtArcs, OnlyModeOneAndTagCarpkgPlaceArcs) {
    struct Case {
        int mode;
        const char* tag;
        size_t arcs;
    } cases[] = {{1, "carpkg", 3}, {0, "carpkg", 0}, {2, "carpkg", 0}, {1, "poi", 0}};
    for (const Case& c : cases) {
        layer->SetTag(T(c.tag));
        Set(Reply(FivePlaces()), Status(18, c.mode));
        EXPECT_EQ(c.arcs, data->Arcs().size()) << c.mode << c.tag;
    }
}

TEST_F(CarExtArcs, TagStylesRowsAndNightStyles) {
    struct Case {
        const char* tag;  // null: none
        int icon3;
        size_t row2;  // contents of row 2
    } cases[] = {{"最近", 1038, 2}, {"推荐", 1039, 2}, {"vip", 566, 2}, {nullptr, 566, 1}};
    for (const Case& c : cases) {
        Set(Reply({Place(1, -150, 150, 300, 558, c.tag)}), Status());
        ASSERT_EQ(1u, data->Arcs().size());
        EXPECT_EQ(c.icon3, data->Arcs()[0].second.icon3Style);
        const auto& rows = data->ArcLabels()[0].second->GetRows();
        ASSERT_EQ(3u, rows.size());
        EXPECT_EQ(c.row2, rows[1].size()) << (c.tag ? c.tag : "none");  // cost text, tag icon
        EXPECT_EQ(27, data->ArcLabels()[0].second->GetAppliedStyleId());
    }
    Set(Reply({Place(1, -150, 150)}), Status(18, 1, 1));
    ASSERT_EQ(1u, data->Arcs().size());
    const PKGArcDrawInfo& night = data->Arcs()[0].second;
    EXPECT_EQ(561, night.icon2Style);
    EXPECT_EQ(28, data->ArcLabels()[0].second->GetAppliedStyleId());
    char key[64];
    std::snprintf(key, sizeof(key), "P1_1_%d_%d", static_cast<int>(kCx - 150), static_cast<int>(kCy + 150));
    EXPECT_EQ(T(key), data->Arcs()[0].first);
    EXPECT_EQ(0xffffffffu, night.nameFont->clrText);
    EXPECT_EQ(0xffc6b1aau, night.businessFont->clrText);  // open status 1 + 10
    // An open status without a font of its own: the row in a font, not in
    // an all-zero record whose kind reads as an icon style.
    for (int status : {0, 7, -1}) {
        Entry e = Place(1, -150, 150);
        if (status < 0)
            e.pkg.Remove(T("pkgopenstatus"));
        else
            e.pkg.SetInt(T("pkgopenstatus"), status);
        Set(Reply({e}), Status());
        ASSERT_EQ(1u, data->Arcs().size()) << status;
        EXPECT_EQ(MAPDIS_FONT, data->Arcs()[0].second.businessFont->nKind);
        EXPECT_EQ(0u, data->Arcs()[0].second.businessFont->clrText);
        EXPECT_EQ(3u, data->ArcLabels()[0].second->GetRows().size());
    }
    Entry bare = Place(1, -150, 150);
    bare.pkg.SetString(T("pkgbusiness"), T(""));
    Set(Reply({bare}), Status());
    ASSERT_EQ(1u, data->ArcLabels().size());
    EXPECT_EQ(2u, data->ArcLabels()[0].second->GetRows().size());
}

TEST_F(CarExtArcs, FrameShowsBrandColoursInsideTheLabels) {
    CMapStatus s = Status();
    Set(Reply({Place(1, -150, 150, 300, 558), Place(2, 150, 150, 300, 559), Place(3, -150, -150, 300, 560)}), s);
    ASSERT_EQ(3u, data->ArcLabels().size());
    engine->getRender()->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0);
    for (const auto& l : data->ArcLabels()) l.second->Draw(s);
    host::Image frame;
    ASSERT_TRUE(surface.ReadFrame(frame));
    engine->getRender()->endFrame();
    const int brands[3] = {558, 559, 560};
    const auto rects = LabelRects(s);
    const CVRect car = [&] {
        const _VPointF2 c = Screen(s, kCx, kCy);
        return CVRect(static_cast<int>(c.x) - 10, static_cast<int>(c.y) - 10, static_cast<int>(c.x) + 10,
                      static_cast<int>(c.y) + 10);
    }();
    for (int i = 0; i < 3; ++i) {
        const CVRect& r = rects[static_cast<size_t>(i)];
        EXPECT_FALSE(Overlap(r, car)) << i;
        int inside = 0, outside = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                if (frame.At(x, y) != BrandColour(brands[i])) continue;
                (r.PtInRect(x, y) ? inside : outside)++;
            }
        EXPECT_GT(inside, 100) << i;  // most of a 16 x 16 icon
        EXPECT_EQ(0, outside) << i;
        for (int j = i + 1; j < 3; ++j) EXPECT_FALSE(Overlap(r, rects[static_cast<size_t>(j)]));
    }
}

using CarExtBubble = CarExtArcs;

TEST_F(CarExtBubble, PutPKGArcRecordsTheBubbleTexturesAndSize) {
    CMapStatus s = Status();
    Entry e = Place(1, -60, 0, 300, 558, "vip");
    CVBundle r = Reply({e});
    layer->SetTag(T("poi"));  // no arc selection: the older placement alone
    Set(r, s);
    PKGArcSources sources;
    CGeoElement element = data->Elements()[0];
    data->ParsePKGArcInfo(s, &e.pkg, sources, element);
    ASSERT_EQ(1u, sources.size());
    ASSERT_EQ(1, data->PutPKGArc(s, sources[0].second));
    ASSERT_EQ(1u, data->Arcs().size());
    const PKGArcDrawInfo& arc = data->Arcs()[0].second;
    EXPECT_EQ(576, arc.icon1Style);
    EXPECT_EQ(558, arc.icon2Style);
    EXPECT_EQ(578, arc.icon3Style);
    EXPECT_EQ(T("s576.png"), arc.icon1Key);
    EXPECT_EQ(T("s558.png"), arc.icon2Key);
    EXPECT_EQ(T("s578.png"), arc.icon3Key);
    EXPECT_EQ(T("P1_0_30"), arc.nameKey);
    EXPECT_EQ(T("5_0_26"), arc.costKey);
    EXPECT_EQ(T("vip_0_20"), arc.tagKey);
    EXPECT_EQ(1, Count("s576.png"));
    EXPECT_EQ(1, Count("P1_0_30"));
    // The mask: a candidate of the size below, first in the control's order.
    const auto masks = collision.GetMaskRects(kOwner);
    ASSERT_FALSE(masks.empty());
    const CVRect m = masks.back();
    const ImageTextrueRes* name = layer->GetImageFromGroup(T("P1_0_30"));
    const ImageTextrueRes* cost = layer->GetImageFromGroup(T("5_0_26"));
    const ImageTextrueRes* tag = layer->GetImageFromGroup(T("vip_0_20"));
    const float first = 16 + 6 + static_cast<float>(name->width);
    const float second = static_cast<float>(cost->width + tag->width) + 12;
    const int w = static_cast<int>((std::max(first, second) + 37) * 1.0f);
    const int h = static_cast<int>((name->height + cost->height + 50) * 1.0f);
    EXPECT_NEAR(w, m.right - m.left, 1);
    EXPECT_NEAR(h, m.bottom - m.top, 1);
    EXPECT_EQ(0, static_cast<int>(arc.direction));  // right above, free
    data->Release();
    ExpectNothingHeld({T("P1_0_30"), T("5_0_26"), T("vip_0_20")});
}

TEST_F(CarExtBubble, SizeShrinksBelowDpi148AndMissingBubbleGivesBack) {
    layer->SetTag(T("poi"));
    struct Case {
        float dpi;
        float factor;
    } cases[] = {{2.0f, 1.0f}, {1.2f, 0.9f}};
    int widths[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        CMapStatus s = Status();
        s.dpiScale = cases[i].dpi;
        Entry e = Place(1, -60, 0);
        Set(Reply({e}), s);
        PKGArcSources sources;
        CGeoElement element = data->Elements()[0];
        data->ParsePKGArcInfo(s, &e.pkg, sources, element);
        ASSERT_EQ(1, data->PutPKGArc(s, sources[0].second));
        widths[i] = collision.GetMaskRects(kOwner).back().right - collision.GetMaskRects(kOwner).back().left;
    }
    EXPECT_NEAR(widths[0] * 0.9, widths[1], 1.0);
    style->points.erase(576);
    CMapStatus s = Status();
    Entry e = Place(1, -60, 0);
    Set(Reply({e}), s);
    PKGArcSources sources;
    CGeoElement element = data->Elements()[0];
    data->ParsePKGArcInfo(s, &e.pkg, sources, element);
    EXPECT_EQ(0, data->PutPKGArc(s, sources[0].second));
    EXPECT_TRUE(data->Arcs().empty());
    EXPECT_EQ(0, Count("s578.png"));
    EXPECT_EQ(0, Count("P1_0_30"));
    data->Release();
    ExpectNothingHeld({T("P1_0_30"), T("5_0_26")});
}

TEST_F(CarExtBubble, CandidatesInOrderAndInheritTriesOnlyTheStoredSide) {
    layer->SetTag(T("poi"));
    CMapStatus s = Status();
    Entry e = Place(1, -60, 0);
    Set(Reply({e}), s);
    const _VPointF2 at = Screen(s, kCx - 60, kCy);
    // Block the right-above side: the left-above one (1) is taken.
    collision.ForceMask(CVRect(static_cast<int>(at.x) + 1, static_cast<int>(at.y) - 200, static_cast<int>(at.x) + 200,
                               static_cast<int>(at.y) - 46),
                        kOwner, 1);
    PKGArcSources sources;
    CGeoElement element = data->Elements()[0];
    data->ParsePKGArcInfo(s, &e.pkg, sources, element);
    ASSERT_EQ(1, data->PutPKGArc(s, sources[0].second));
    PKGArcDrawInfo arc = data->Arcs()[0].second;
    EXPECT_EQ(1, static_cast<int>(arc.direction));
    // The stored side is blocked now (by the arc itself): no other side is tried.
    EXPECT_EQ(0, data->InheritPKGArc(s, arc));
    EXPECT_EQ(1u, data->Arcs().size());
    collision.Release(kOwner);
    EXPECT_EQ(1, data->InheritPKGArc(s, arc));
    EXPECT_EQ(1, static_cast<int>(data->Arcs().back().second.direction));
    CMapStatus zoomed = Status(18.3f);
    EXPECT_EQ(0, data->InheritPKGArc(zoomed, arc));
}

TEST_F(CarExtBubble, EveryCandidateWithNZeroBeforeAnyWithNOne) {
    layer->SetTag(T("poi"));
    CMapStatus s = Status();
    Entry e = Place(1, -60, 0);
    Set(Reply({e}), s);
    const _VPointF2 at = Screen(s, kCx - 60, kCy);
    const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
    // Stronger masks (priority 0, another owner) over some sides: with
    // n = 0 they block, with n = 1 they do not.
    const CVRect rightAbove(x + 1, y - 200, x + 200, y - 46), leftAbove(x - 200, y - 200, x - 1, y - 46);
    const CVRect below(x - 200, y - 44, x + 200, y + 200);
    struct Case {
        std::vector<CVRect> blocked;
        int want;
    } cases[] = {{{rightAbove}, 1}, {{rightAbove, leftAbove}, 2}, {{rightAbove, leftAbove, below}, 0}};
    CGeoElement element = data->Elements()[0];
    for (const Case& c : cases) {
        data->Release();
        collision.Release(0);
        for (const CVRect& r : c.blocked) collision.ForceMask(r, 1, 0);
        PKGArcSources sources;
        data->ParsePKGArcInfo(s, &e.pkg, sources, element);
        ASSERT_EQ(1, data->PutPKGArc(s, sources[0].second));
        EXPECT_EQ(c.want, static_cast<int>(data->Arcs().back().second.direction)) << c.blocked.size();
    }
}

using CarExtFastArrival = CarExtArcs;

TEST_F(CarExtFastArrival, StyleAndSideByTagRoutesAndMode) {
    layer->SetTag(T("poi"));
    collision.SetCar(_VPoint{0, 0}, _VSize{1, 1});
    CMapStatus s = Status(18, 0);
    Set(Reply({Place(4, 0, 0, 300, 558, "推荐")}), s);
    EXPECT_EQ(1059, data->FastArrival().styleId);
    EXPECT_EQ(0, data->FastArrival().side);
    EXPECT_EQ(4, data->FastArrival().elementIndex);
    EXPECT_EQ(static_cast<int>(kCx), data->FastArrival().x);
    EXPECT_EQ(1, Count("s1059.png"));
    // A route across the right candidate: the left one ranks first.
    auto routes = std::make_shared<RouteShapes>();
    RouteShape shape;
    for (int dx = 0; dx <= 200; dx += 10)
        shape.push_back(_VPoint3{static_cast<int>((kCx + dx) * 100), static_cast<int>((kCy + 40) * 100), 0});
    routes->push_back(shape);
    collision.SetMRouteShape(routes);
    Set(Reply({Place(4, 0, 0, 300, 558, "推荐")}), s);
    EXPECT_EQ(1058, data->FastArrival().styleId);
    EXPECT_EQ(1, data->FastArrival().side);
    EXPECT_EQ(0, Count("s1059.png"));
    collision.SetMRouteShape(std::make_shared<RouteShapes>());
    struct Case {
        const char* tag;
        int mode;
        double dx;
        int want;
    } cases[] = {{"最近", 0, 0, 1057}, {"other", 2, 0, 534}, {"推荐", 5, 0, 1059}, {"推荐", 1, 0, -1},
                 {"推荐", 0, 5000, -1}, {"", 0, 0, -1}};
    for (const Case& c : cases) {
        Set(Reply({Place(4, c.dx, 0, 300, 558, c.tag)}), Status(18, c.mode));
        EXPECT_EQ(c.want, data->FastArrival().styleId) << c.tag << " " << c.mode;
    }
    style->points[1059].strImage = CVString();
    Set(Reply({Place(4, 0, 0, 300, 558, "推荐")}), s);
    EXPECT_EQ(-1, data->FastArrival().styleId);
}

TEST_F(CarExtFastArrival, AnOverwrittenRecordGivesBackItsKey) {
    layer->SetTag(T("poi"));
    Set(Reply({Place(1, 0, 0, 300, 558, "最近"), Place(2, 0, -60, 300, 558, "other")}), Status(18, 0));
    EXPECT_EQ(534, data->FastArrival().styleId);
    EXPECT_EQ(2, data->FastArrival().elementIndex);
    EXPECT_EQ(0, Count("s1057.png"));
    EXPECT_EQ(1, Count("s534.png"));
    data->Release();
    EXPECT_EQ(0, Count("s534.png"));
    // "in" 0 is not mistaken for a record.
    Set(Reply({Place(0, 0, 0)}), Status(18, 0));
    EXPECT_EQ(-1, data->FastArrival().elementIndex);
}

}  // namespace
}  // namespace carexttest
