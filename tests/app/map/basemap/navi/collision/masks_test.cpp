// Masks, display bound, UI views and map elements of the collision control.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "app/map/basemap/navi/CollisionControl.h"
#include "support/collision/collision_oracle.h"

using _tavmo_framework::CollisionControl;
using _tavmo_framework::MapEleObjectType;
using _tavmo_framework::UIViewType;
using _tavmo_framework::VVector;

namespace {

CMapStatus Screen(int w = 1080, int h = 1920) {
    CMapStatus s;
    s.screenRect = CVRect(0, 0, w, h);
    return s;
}

// Exits 0 when the ids of a fresh process are 1, 2, 3 across two controls.
void FirstIdsOfAProcess() {
    CMapStatus s = Screen();
    CollisionControl a, b;
    const int off = a.Mask(s, CVRect(-50, -50, -10, -10), 1, 1, 1);
    const int first = a.Mask(s, CVRect(0, 0, 10, 10), 1, 1, 1);
    const int second = b.Mask(s, CVRect(0, 0, 10, 10), 1, 1, 1);
    const int third = a.ForceMask(CVRect(0, 0, 10, 10), 1, 1);
    std::exit(off == 0 && first == 1 && second == 2 && third == 3 ? 0 : 1);
}

TEST(MaskIds, FirstSuccessfulMaskOfTheProcessIsOneAndIdsCountOnAcrossControls) {
    // "threadsafe" runs the check in a freshly started process.
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(FirstIdsOfAProcess(), ::testing::ExitedWithCode(0), "");
}

struct BlockCase {
    int maskPriority;
    int priority;
    int sameOnly;
    int expected;
};

TEST(Masks, BlockingFollowsPriorityAndSameOnlyFlag) {
    const BlockCase cases[] = {
        {1, 1, 1, 0}, {1, 2, 0, 0}, {1, 2, 1, 1}, {1, 0, 0, 1}, {1, 0, 1, 1},
        {0, 1, 0, 0}, {0, 1, 1, 1},
    };
    for (const BlockCase& c : cases) {
        CMapStatus s = Screen();
        CollisionControl cc;
        EXPECT_EQ(cc.CheckMask(s, CVRect(100, 100, 200, 200), 9, c.priority, c.sameOnly), 1);
        ASSERT_NE(cc.ForceMask(CVRect(100, 100, 200, 200), 0, c.maskPriority), 0);
        EXPECT_EQ(cc.CheckMask(s, CVRect(150, 150, 250, 250), 9, c.priority, c.sameOnly), c.expected)
            << "mask " << c.maskPriority << " asked " << c.priority << "/" << c.sameOnly;
        // Touching edges do not intersect.
        EXPECT_EQ(cc.CheckMask(s, CVRect(200, 100, 300, 200), 9, c.priority, c.sameOnly), 1);
    }
}

TEST(Masks, OffScreenMaskIsRefusedAndAddsNothing) {
    CMapStatus s = Screen();
    CollisionControl cc;
    EXPECT_EQ(cc.Mask(s, CVRect(1100, 10, 1200, 50), 1, 1, 1), 0);
    EXPECT_TRUE(cc.GetCollisionRects().empty());
    const int id = cc.Mask(s, CVRect(10, 10, 50, 50), 1, 1, 1);
    EXPECT_GT(id, 0);
    EXPECT_EQ(cc.Mask(s, CVRect(20, 20, 60, 60), 2, 1, 1), 0);
    cc.Remove(id);
    EXPECT_GT(cc.Mask(s, CVRect(20, 20, 60, 60), 2, 1, 1), 0);
}

TEST(Masks, ReleaseDropsTheOwnerAndLargerOnesAndDrivesNeedUpdate) {
    CollisionControl cc;
    EXPECT_EQ(cc.NeedUpdate(0), 0);
    EXPECT_EQ(cc.NeedUpdate(1), 1);
    for (int owner = 1; owner <= 3; ++owner) {
        cc.ForceMask(CVRect(owner * 10, 0, owner * 10 + 5, 5), owner, 1);
        cc.ForceMask(CVRect(owner * 10, 10, owner * 10 + 5, 15), owner, 1);
    }
    cc.Release(2);
    const VVector<CVRect> left = cc.GetCollisionRects();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], CVRect(10, 0, 15, 5));
    EXPECT_EQ(left[1], CVRect(10, 10, 15, 15));
    EXPECT_EQ(cc.NeedUpdate(3), 1);
    EXPECT_EQ(cc.NeedUpdate(2), 0);
    EXPECT_EQ(cc.NeedUpdate(1), 0);
    // Clear leaves the released owner alone.
    cc.Clear(1);
    EXPECT_TRUE(cc.GetCollisionRects().empty());
    EXPECT_EQ(cc.NeedUpdate(3), 1);
}

TEST(Masks, ReleaseAskedFromAnotherThreadAppliesBeforeTheNextMaskCall) {
    CollisionControl cc;
    for (int owner = 1; owner <= 4; ++owner) cc.ForceMask(CVRect(0, 0, 10, 10), owner, 1);
    cc.Release(4);
    std::thread other([&cc] {
        cc.RequestRelease(3);
        cc.RequestRelease(2);
        cc.RequestRelease(5);
    });
    other.join();
    // The smallest owner asked for wins.
    EXPECT_EQ(cc.NeedUpdate(3), 1);
    EXPECT_EQ(cc.NeedUpdate(2), 0);
    EXPECT_EQ(cc.GetCollisionRects().size(), 1u);
}

TEST(Masks, GetMaskRectsKeepsOrderAfterRemovals) {
    CollisionControl cc;
    int ids[5];
    for (int i = 0; i < 5; ++i) ids[i] = cc.ForceMask(CVRect(i * 100, 0, i * 100 + 50, 50), i % 2, 1);
    cc.Remove(ids[2]);
    const VVector<CVRect> own = cc.GetMaskRects(0);
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].left, 0);
    EXPECT_EQ(own[1].left, 400);
    // Slots freed by the removal are reused without disturbing order.
    cc.ForceMask(CVRect(900, 0, 950, 50), 0, 1);
    const VVector<CVRect> all = cc.GetCollisionRects();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[4].left, 900);
}

// Runs of rectangles answer and reserve as one call a rectangle in order.
TEST(Masks, RunsOfRectanglesAnswerAsOneCallEach) {
    CMapStatus s = Screen();
    CollisionControl cc;
    cc.ForceMask(CVRect(100, 100, 150, 150), 1, 1);
    cc.ForceMask(CVRect(400, 100, 450, 150), 2, 0);
    const struct {
        const char* name;
        std::vector<CVRect> run;
        int priority, sameOnly;
    } rows[] = {
        {"all free", {CVRect(0, 0, 20, 20), CVRect(200, 0, 220, 20)}, 1, 0},
        {"the last blocked", {CVRect(0, 0, 20, 20), CVRect(140, 140, 160, 160)}, 1, 0},
        {"the first blocked", {CVRect(140, 140, 160, 160), CVRect(0, 0, 20, 20)}, 1, 0},
        {"a weaker mask does not block", {CVRect(140, 140, 160, 160)}, 0, 0},
        {"a stronger mask blocks", {CVRect(440, 140, 460, 160)}, 1, 0},
        {"unless same only", {CVRect(440, 140, 460, 160)}, 1, 1},
        {"upside-down rectangle", {CVRect(160, 160, 140, 140)}, 1, 0},
        {"no rectangle", {}, 1, 0},
    };
    for (const auto& r : rows) {
        int each = 1;
        for (const CVRect& rect : r.run) each &= cc.CheckMask(s, rect, 3, r.priority, r.sameOnly);
        EXPECT_EQ(each, cc.CheckMasks(s, r.run.data(), static_cast<int>(r.run.size()), 3, r.priority, r.sameOnly))
            << r.name;
    }
    // Reserved in order, as many calls would; the id of the last.
    CollisionControl one, many;
    const std::vector<CVRect> run = {CVRect(0, 0, 10, 10), CVRect(70, 0, 80, 10), CVRect(0, 0, 10, 10),
                                     CVRect(480, 900, 500, 880)};
    for (const CVRect& rect : run) one.ForceMask(rect, 4, 2);
    const int last = many.ForceMasks(run.data(), static_cast<int>(run.size()), 4, 2);
    EXPECT_EQ(one.GetMaskRects(4), many.GetMaskRects(4));
    EXPECT_EQ(0, many.CheckMask(s, CVRect(485, 885, 488, 888), 4, 2, 1))
        << "a box with top below bottom blocks as a mask";
    many.Remove(last);
    const VVector<CVRect> left = many.GetMaskRects(4);
    ASSERT_EQ(3u, left.size());
    EXPECT_EQ(run[2], left.back()) << "the last one removed by its id";
    EXPECT_EQ(0, many.ForceMasks(run.data(), 0, 4, 2));
    EXPECT_EQ(0, many.CheckMasks(s, nullptr, 2, 4, 2, 0)) << "no rectangles given";
}

// Random streams of tests and reservations answer as the ordered scan.
TEST(Masks, RandomStreamsAnswerAsTheOrderedScan) {
    std::mt19937 rng(77);
    CMapStatus s = Screen();
    for (int stream = 0; stream < 40; ++stream) {
        CollisionControl cc;
        collision_oracle::MaskList oracle;
        std::vector<int> ids;
        for (int step = 0; step < 400; ++step) {
            // Some rectangles reach far off screen and across many cells.
            const int big = rng() % 20 == 0;
            const int x = static_cast<int>(rng() % 1600) - 300, y = static_cast<int>(rng() % 2600) - 300;
            const int w = big ? 1500 : 8 + static_cast<int>(rng() % 150), h = big ? 900 : 8 + static_cast<int>(rng() % 80);
            const CVRect r(x, y, x + w, y + h);
            const int owner = static_cast<int>(rng() % 4), priority = static_cast<int>(rng() % 3),
                      same = static_cast<int>(rng() % 2);
            switch (rng() % 10) {
                case 0: {
                    const int id = cc.ForceMask(r, owner, priority);
                    oracle.masks.emplace_back(id, priority, owner, r);
                    ids.push_back(id);
                    break;
                }
                case 1:
                    if (!ids.empty()) {
                        const int id = ids[rng() % ids.size()];
                        cc.Remove(id);
                        for (auto it = oracle.masks.begin(); it != oracle.masks.end(); ++it)
                            if (std::get<0>(*it) == id) {
                                oracle.masks.erase(it);
                                break;
                            }
                    }
                    break;
                case 2:
                    if (rng() % 4 == 0) {
                        cc.Release(owner);
                        oracle.masks.erase(std::remove_if(oracle.masks.begin(), oracle.masks.end(),
                                                          [owner](const auto& m) { return std::get<2>(m) >= owner; }),
                                           oracle.masks.end());
                    } else if (rng() % 4 == 0) {
                        cc.Clear(owner);
                        oracle.masks.erase(std::remove_if(oracle.masks.begin(), oracle.masks.end(),
                                                          [owner](const auto& m) { return std::get<2>(m) == owner; }),
                                           oracle.masks.end());
                    }
                    break;
                case 3:
                case 4:
                    ASSERT_EQ(cc.CheckMask(s, r, owner, priority, same), oracle.Check(r, priority, same));
                    break;
                default: {
                    const int expected = oracle.Check(r, priority, same) && r.IsIntersect(s.screenRect);
                    const int id = cc.Mask(s, r, owner, priority, same);
                    ASSERT_EQ(id != 0, expected) << "stream " << stream << " step " << step;
                    if (id) {
                        oracle.masks.emplace_back(id, priority, owner, r);
                        ids.push_back(id);
                    }
                }
            }
        }
        const VVector<CVRect> rects = cc.GetCollisionRects();
        ASSERT_EQ(rects.size(), oracle.masks.size());
        for (size_t i = 0; i < rects.size(); ++i) EXPECT_EQ(rects[i], std::get<3>(oracle.masks[i]));
    }
}

TEST(Polygon, FormsTestTheTruncatedBoundingRectangle) {
    CMapStatus s = Screen();
    CollisionControl cc;
    const _VPointF2 pts[] = {{0.9f, 0.9f}, {10.7f, 5.2f}};
    const int id = cc.ForceMask(pts, 2, 3, 1);
    ASSERT_GT(id, 0);
    EXPECT_EQ(cc.GetMaskRects(3)[0], CVRect(0, 0, 10, 5));
    const _VPointF2 negative[] = {{-0.5f, -0.5f}, {4.0f, 4.0f}};
    cc.ForceMask(negative, 2, 4, 1);
    EXPECT_EQ(cc.GetMaskRects(4)[0], CVRect(0, 0, 4, 4));
    EXPECT_EQ(cc.ForceMask(nullptr, 2, 3, 1), 0);
    EXPECT_EQ(cc.ForceMask(pts, 0, 3, 1), 0);
    EXPECT_EQ(cc.Mask(s, nullptr, 2, 3, 1, 1), 0);
    EXPECT_EQ(cc.CheckMask(s, pts, 0, 3, 1, 1), 0);
    EXPECT_EQ(cc.AllInDisplayBound(pts, 0u, s), 0);
    EXPECT_EQ(cc.IntersectingWithUIViews(nullptr, 1), 0);
}

TEST(DisplayBound, EmptyShowRectangleFallsBackToTheStatusScreen) {
    CMapStatus s = Screen(1080, 1920);
    CollisionControl cc;
    const struct {
        CVRect rect;
        int expected;
    } cases[] = {
        {CVRect(0, 0, 1080, 1920), 1},  {CVRect(-1, 0, 1080, 1920), 0}, {CVRect(0, -1, 1080, 1920), 0},
        {CVRect(0, 0, 1081, 1920), 0},  {CVRect(0, 0, 1080, 1921), 0},  {CVRect(10, 10, 20, 20), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(cc.AllInDisplayBound(c.rect, s), c.expected);
    cc.SetShowRect(CVRect(100, 100, 500, 500));
    EXPECT_EQ(cc.GetShowRect(), CVRect(100, 100, 500, 500));
    EXPECT_EQ(cc.AllInDisplayBound(CVRect(100, 100, 500, 500), s), 1);
    EXPECT_EQ(cc.AllInDisplayBound(CVRect(0, 0, 10, 10), s), 0);
}

TEST(UIViews, MismatchedListsLeaveNoViews) {
    CollisionControl cc;
    VVector<UIViewType> types(1, static_cast<UIViewType>(0));
    VVector<CVRect> rects(1, CVRect(0, 0, 100, 100));
    cc.SetUIViewBounds(types, rects);
    EXPECT_EQ(cc.IntersectingWithUIViews(CVRect(50, 50, 60, 60)), 1);
    EXPECT_EQ(cc.IntersectingWithUIViews(CVRect(100, 0, 160, 60)), 0);
    types.assign(2, static_cast<UIViewType>(0));
    rects.assign(3, CVRect(0, 0, 2000, 2000));
    cc.SetUIViewBounds(types, rects);
    EXPECT_EQ(cc.IntersectingWithUIViews(CVRect(50, 50, 60, 60)), 0);
    EXPECT_TRUE(cc.GetUIViewBounds().empty());
}

TEST(MapElements, SetTwiceStoresOnceAndClearedAnswersZero) {
    CollisionControl cc;
    const auto camera = static_cast<MapEleObjectType>(1);
    EXPECT_EQ(cc.IntersectingWithMapElement(camera, 7), 0);
    cc.SetMapElement(camera, 7);
    cc.SetMapElement(camera, 7);
    cc.SetMapElement(camera, 8);
    EXPECT_EQ(cc.IntersectingWithMapElement(camera, 7), 1);
    EXPECT_EQ(cc.IntersectingWithMapElement(static_cast<MapEleObjectType>(2), 7), 0);
    cc.ClearMapElement(camera, 7);
    EXPECT_EQ(cc.IntersectingWithMapElement(camera, 7), 0);
    EXPECT_EQ(cc.IntersectingWithMapElement(camera, 8), 1);
    // Stored once: a single clear removed it.
    cc.ClearMapElement(camera, 8);
    EXPECT_EQ(cc.IntersectingWithMapElement(camera, 8), 0);
}

}  // namespace
