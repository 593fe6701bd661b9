// The label masker: the overlap rules of its flags, the style filter, the
// route test through a layer's collision control, and answers equal to a
// plain walk over the reservation list.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "support/collision/gl_view.h"
#include "support/masker/label_walk.h"

using _tavmo_framework::CollisionControl;
using _tavmo_framework::RouteShape;
using _tavmo_framework::RouteShapes;
using collision_oracle::GlView;
using label_walk::Ascii;
using label_walk::RecordingOwner;

namespace {

class MaskLayer : public CBaseLayer {
public:
    void Draw(CMapStatus&, DRAW_TYPE) override {}
    int Req(CMapStatus&) override { return 0; }
    using CBaseLayer::Req;
    void SetFocus(unsigned int, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle&, CVPoint&, unsigned int) override { return 0; }
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override {}
};

CVArray<CVRect> Rects(std::initializer_list<CVRect> rects) {
    CVArray<CVRect> out;
    for (const CVRect& r : rects) out.Add(r);
    return out;
}

std::vector<std::string> Keys(const CLableMasker& m) {
    std::vector<std::string> out;
    for (const sMaskResult* r : m.Results()) out.push_back(Ascii(r->key));
    return out;
}

const CVRect kA(100, 100, 200, 150);
const CVRect kOver(150, 120, 250, 170);  // overlaps kA

struct Case {
    const char* name;
    // first reservation
    CVRect firstRect;
    unsigned firstPriority;
    int firstMargin;
    bool firstOwned;
    unsigned firstFlags;
    // newcomer
    CVRect rect;
    unsigned priority;
    int margin;
    bool sameOwner;
    unsigned flags;
    int accepted;
    size_t reservationsAfter;
};

TEST(LabelMasker, EmplaceRules) {
    const CVRect gap3(203, 100, 300, 150);  // 3 px right of kA
    const Case cases[] = {
        {"equal priorities overlapping", kA, 5, 0, true, 0, kOver, 5, 0, false, 0, 0, 1},
        {"weaker ownerless refused by default", kA, 3, 0, false, 0, kOver, 5, 0, false, 0, 0, 1},
        {"weaker ownerless evicted by force", kA, 3, 0, false, 0, kOver, 5, 0, false, 4, 1, 1},
        {"weaker owned evicted", kA, 3, 0, true, 0, kOver, 5, 0, false, 0, 1, 1},
        {"force over equal keeps both", kA, 5, 0, true, 0, kOver, 5, 0, false, 4, 1, 2},
        {"force over stronger keeps both", kA, 9, 0, true, 0, kOver, 5, 0, false, 4, 1, 2},
        {"3-px gap refused with margin", kA, 5, 0, true, 0, gap3, 5, 1, false, 0, 0, 1},
        {"3-px gap accepted with flag 8", kA, 5, 0, true, 0, gap3, 5, 1, false, 8, 1, 2},
        {"3-px gap accepted with margin 0", kA, 5, 0, true, 0, gap3, 5, 0, false, 0, 1, 2},
        {"flag 2 ignores margin-0 reservations", kA, 9, 0, true, 0, kOver, 5, 0, false, 2, 1, 2},
        {"flag 2 still meets margin reservations", kA, 9, 1, true, 0, kOver, 5, 0, false, 2, 0, 1},
        {"flag 16 refuses own owner though stronger", kA, 3, 0, true, 0, kOver, 9, 0, true, 16, 0, 1},
        {"flag 16 with another owner evicts", kA, 3, 0, true, 0, kOver, 9, 0, false, 16, 1, 1},
        {"flags 1 and 4 refuse", kA, 3, 0, false, 0, kOver, 9, 0, false, 5, 0, 1},
        {"flag 1 refuses weaker owned", kA, 3, 0, true, 0, kOver, 9, 0, false, 1, 0, 1},
        {"no overlap", kA, 9, 0, true, 0, CVRect(300, 300, 400, 400), 1, 0, false, 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLableMasker masker;
        RecordingOwner first, second;
        ASSERT_EQ(masker.Emplace("first", c.firstRect, c.firstPriority, c.firstMargin,
                                 c.firstOwned ? &first : nullptr, c.firstFlags, 0),
                  1);
        // Asked first, the masker gives the same answer and changes nothing.
        EXPECT_EQ(masker.Admits(c.rect, c.priority, c.margin, c.sameOwner ? &first : &second, c.flags, 0), c.accepted);
        EXPECT_EQ(Keys(masker), std::vector<std::string>{"first"});
        EXPECT_TRUE(first.defeats.empty());
        EXPECT_EQ(masker.Emplace("new", c.rect, c.priority, c.margin, c.sameOwner ? &first : &second, c.flags, 0),
                  c.accepted);
        EXPECT_EQ(masker.Results().size(), c.reservationsAfter);
        const bool evicted = c.accepted && c.reservationsAfter == 1;
        EXPECT_EQ(first.defeats.size(), evicted && c.firstOwned ? 1u : 0u);
        for (const sMaskResult* r : masker.Results()) {
            if (Ascii(r->key) != "new") continue;
            EXPECT_EQ(r->owner, (c.flags & 4) ? nullptr : (c.sameOwner ? &first : &second));
        }
        if (evicted) {
            EXPECT_EQ(Keys(masker), std::vector<std::string>{"new"});
        }
    }
}

TEST(LabelMasker, DecliningOwnerKeepsItsPlaceAndTheNewcomerIsAdded) {
    CLableMasker masker;
    RecordingOwner declining(false), other;
    ASSERT_EQ(masker.Emplace("old", kA, 3, 0, &declining, 0, 0), 1);
    EXPECT_EQ(masker.Emplace("new", kOver, 9, 0, &other, 0, 0), 1);
    EXPECT_EQ(Keys(masker), (std::vector<std::string>{"new", "old"}));
    EXPECT_EQ(declining.defeats, (std::set<std::pair<std::string, int>>{{"old", 3}}));
}

// A reservation across two cells, pushed out by a label in one of them,
// leaves the other as well: weaker and forced labels then take its place
// there.
TEST(LabelMasker, EvictedReservationLeavesEveryCell) {
    CLableMasker masker;
    RecordingOwner owner;
    ASSERT_EQ(masker.Emplace("other", CVRect(450, 200, 480, 220), 1, 0, &owner, 0, 0), 1);
    ASSERT_EQ(masker.Emplace("across", CVRect(200, 100, 400, 150), 5, 0, &owner, 0, 0), 1);
    ASSERT_EQ(masker.Emplace("pusher", CVRect(180, 100, 220, 150), 9, 0, nullptr, CLableMasker::MASK_FORCE, 0), 1);
    EXPECT_EQ(owner.defeats, (std::set<std::pair<std::string, int>>{{"across", 5}}));
    EXPECT_EQ(masker.Emplace("weaker", CVRect(300, 100, 330, 150), 1, 0, &owner, 0, 0), 1);
    EXPECT_EQ(masker.Emplace("forced", CVRect(350, 100, 380, 150), 9, 0, nullptr, CLableMasker::MASK_FORCE, 0), 1);
    EXPECT_EQ(Keys(masker), (std::vector<std::string>{"forced", "pusher", "weaker", "other"}));
}

// A label of two rectangles, pushed out through the first, leaves the
// cells of the second too, wherever the two lie: a weaker label then fits
// in each of them.
TEST(LabelMasker, EvictedLabelOfTwoRectanglesLeavesEveryCell) {
    const struct {
        const char* name;
        CVRect first, second;
    } cases[] = {
        {"sharing one cell", CVRect(10, 10, 60, 40), CVRect(20, 45, 70, 80)},
        {"stacked over the same four cells", CVRect(100, 100, 200, 140), CVRect(110, 150, 210, 200)},
        {"in cells far apart", CVRect(10, 10, 60, 40), CVRect(700, 900, 760, 940)},
        {"one over four cells, one a row below", CVRect(100, 100, 200, 200), CVRect(300, 300, 340, 340)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLableMasker masker;
        RecordingOwner owner;
        ASSERT_EQ(masker.Emplace("pair", Rects({c.first, c.second}), 5, 0, &owner, 0, 0), 1);
        ASSERT_EQ(masker.Emplace("pusher", c.first, 9, 0, nullptr, CLableMasker::MASK_FORCE, 0), 1);
        EXPECT_EQ(owner.defeats, (std::set<std::pair<std::string, int>>{{"pair", 5}}));
        EXPECT_EQ(masker.Emplace("in second", c.second, 1, 0, &owner, 0, 0), 1);
        EXPECT_EQ(Keys(masker), (std::vector<std::string>{"pusher", "in second"}));
    }
}

// A forced label over a row of weaker ones, each across two cells, pushes
// every one out once, oldest first, however many there are.
TEST(LabelMasker, ForcedLabelPushesOutEachWeakerOnceOldestFirst) {
    for (const int weaker : {3, 31, 32, 33, 90}) {
        SCOPED_TRACE(weaker);
        CLableMasker masker;
        RecordingOwner owner;
        std::vector<std::string> keys;
        // Right to left, each over the border at y 128, so that a cell lists
        // the newer first.
        for (int i = weaker - 1; i >= 0; --i) {
            keys.push_back("w" + std::to_string(i));
            const CVRect r(i * 20, 110, i * 20 + 15, 150);
            ASSERT_EQ(masker.Emplace(CVString(keys.back().c_str()), r, 1 + static_cast<unsigned>(i % 3), 0, &owner, 0, 0), 1);
        }
        ASSERT_EQ(masker.Emplace("forced", CVRect(0, 100, weaker * 20, 160), 9, 0, nullptr, CLableMasker::MASK_FORCE, 0), 1);
        EXPECT_EQ(owner.heard, keys);
        EXPECT_EQ(Keys(masker), (std::vector<std::string>{"forced"}));
    }
}

// A reservation over several cells (128 px, borders at multiples of 128)
// refuses a label that meets it in any one of them alone.
TEST(LabelMasker, RectangleOverSeveralCellsRefusesInEachOfThem) {
    const struct {
        const char* name;
        CVRect blocker;
    } blockers[] = {
        {"one cell", CVRect(140, 140, 250, 250)},
        {"two side by side", CVRect(100, 140, 200, 250)},
        {"two one above the other", CVRect(140, 100, 250, 200)},
        {"four", CVRect(100, 100, 200, 200)},
        {"six, two rows of three", CVRect(100, 100, 300, 200)},
    };
    for (const auto& b : blockers) {
        SCOPED_TRACE(b.name);
        // A small label at each corner of the blocker, within it.
        const CVRect& r = b.blocker;
        const CVRect corners[] = {CVRect(r.left, r.top, r.left + 8, r.top + 8),
                                  CVRect(r.right - 8, r.top, r.right, r.top + 8),
                                  CVRect(r.left, r.bottom - 8, r.left + 8, r.bottom),
                                  CVRect(r.right - 8, r.bottom - 8, r.right, r.bottom)};
        for (const CVRect& c : corners) {
            SCOPED_TRACE(testing::Message() << c.left << "," << c.top);
            CLableMasker masker;
            ASSERT_EQ(masker.Emplace("blocker", r, 5, 0, nullptr, 0, 0), 1);
            EXPECT_EQ(masker.Admits(c, 5, 0, nullptr, 0, 0), 0);
            EXPECT_EQ(masker.Emplace("label", c, 5, 0, nullptr, 0, 0), 0);
        }
    }
}

TEST(LabelMasker, StyleListsRefuseBeforeGeometry) {
    CLableMasker masker;
    CVArray<unsigned int> hidden, exclusive, none;
    hidden.Add(7);
    masker.SetSceneStylelistImpl(hidden, none);
    EXPECT_EQ(masker.Admits(kA, 5, 0, nullptr, 0, 7), 0);
    EXPECT_EQ(masker.Emplace("h", kA, 5, 0, nullptr, 0, 7), 0);
    EXPECT_EQ(masker.Emplace("ok", kA, 5, 0, nullptr, 0, 8), 1);
    exclusive.Add(8);
    masker.SetSceneStylelistImpl(none, exclusive);
    // Refused even where it would not overlap anything.
    EXPECT_EQ(masker.Emplace("x", CVRect(900, 900, 950, 950), 5, 0, nullptr, 0, 9), 0);
    EXPECT_EQ(masker.Emplace("y", CVRect(900, 900, 950, 950), 5, 0, nullptr, 0, 8), 1);
    masker.SetSceneStylelistImpl(none, none);
    EXPECT_EQ(masker.Emplace("z", CVRect(1000, 1000, 1050, 1050), 5, 0, nullptr, 0, 7), 1);
}

TEST(LabelMasker, EmptyArrayIsAcceptedWithNoRectangles) {
    CLableMasker masker;
    ASSERT_EQ(masker.Emplace("a", kA, 99, 0, nullptr, 0, 0), 1);
    EXPECT_EQ(masker.Emplace("empty", CVArray<CVRect>(), 1, 1, nullptr, 1, 0), 1);
    ASSERT_EQ(masker.Results().size(), 2u);
    EXPECT_EQ(masker.Results()[1]->rectCount, 0);
}

TEST(LabelMasker, ListKeepsPriorityOrderNewerFirst) {
    CLableMasker masker;
    EXPECT_EQ(masker.Emplace("early5", CVRect(0, 0, 10, 10), 5, 0, nullptr, 0, 0), 1);
    EXPECT_EQ(masker.Emplace("nine", CVRect(100, 0, 110, 10), 9, 0, nullptr, 0, 0), 1);
    EXPECT_EQ(masker.Emplace("late5", CVRect(200, 0, 210, 10), 5, 0, nullptr, 0, 0), 1);
    EXPECT_EQ(Keys(masker), (std::vector<std::string>{"nine", "late5", "early5"}));
    // The list read again after a forced label pushed "nine" out.
    EXPECT_EQ(masker.Emplace("ten", CVRect(105, 5, 115, 15), 10, 0, nullptr, CLableMasker::MASK_FORCE, 0), 1);
    EXPECT_EQ(Keys(masker), (std::vector<std::string>{"ten", "late5", "early5"}));
    masker.Clear();
    EXPECT_TRUE(masker.Results().empty());
    EXPECT_EQ(masker.Emplace("again", kA, 1, 0, nullptr, 0, 0), 1);
}

// LastAdded names the reservation of the last accepted label (a refusal
// leaves it), and Clear frees every cell a reservation took: the same
// places are then open to strict newcomers. Each reservation made is given
// back: none of its blocks outlives the masker.
TEST(LabelMasker, LastAddedAndClearFreesEveryPlace) {
    const long blocks = _tavmo_vi::CVMem::LiveBlocks();
    auto masker = std::make_unique<CLableMasker>();
    EXPECT_EQ(masker->LastAdded(), nullptr);
    const CVRect places[] = {kA, CVRect(-5000, -5000, -4990, -4990), CVRect(-100000, 5000, 100000, 6000),
                             CVRect(3000, 3000, 3100, 3100)};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (const CVRect& r : places) {
            ASSERT_EQ(masker->Emplace("p", r, 5, 0, nullptr, 0, 0), 1);
            ASSERT_NE(masker->LastAdded(), nullptr);
            EXPECT_EQ(masker->LastAdded()->rect.left, r.left);
        }
        const sMaskResult* last = masker->LastAdded();
        EXPECT_EQ(masker->Emplace("refused", kOver, 5, 0, nullptr, CLableMasker::MASK_STRICT, 0), 0);
        EXPECT_EQ(masker->LastAdded(), last);
        masker->Clear();
        EXPECT_EQ(masker->LastAdded(), nullptr);
        for (const CVRect& r : places)
            EXPECT_EQ(masker->Emplace("again", r, 1, 1, nullptr, CLableMasker::MASK_STRICT, 0), 1);
        masker->Clear();
    }
    masker.reset();
    EXPECT_EQ(_tavmo_vi::CVMem::LiveBlocks(), blocks);
}

TEST(LabelMasker, MultiRectangleLabelsAndLargeRectangles) {
    CLableMasker masker;
    // A label whose second rectangle is the one in the way.
    ASSERT_EQ(masker.Emplace("two", Rects({CVRect(0, 0, 10, 10), kA}), 5, 0, nullptr, 0, 0), 1);
    EXPECT_EQ(masker.Emplace("hit", kOver, 5, 0, nullptr, 0, 0), 0);
    // A rectangle over thousands of cells, and one far away in negative space.
    ASSERT_EQ(masker.Emplace("huge", CVRect(-100000, 5000, 100000, 6000), 5, 0, nullptr, 0, 0), 1);
    EXPECT_EQ(masker.Emplace("under", CVRect(70000, 5500, 70010, 5510), 5, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(masker.Emplace("neg", CVRect(-70000, -70000, -69990, -69990), 5, 0, nullptr, 0, 0), 1);
    EXPECT_EQ(masker.Emplace("neg2", CVRect(-69995, -69995, -69980, -69980), 5, 0, nullptr, 0, 0), 0);
}

// A label of many small boxes on a slant, as a road name's glyphs: an entry
// meeting one box (grown by the margin) refuses the label or is pushed out,
// wherever that box lies in the run; one inside the boxes' bounds but clear
// of each box does neither.
TEST(LabelMasker, ManyBoxLabelsMeetBoxesNotTheirBounds) {
    struct Case {
        const char* name;
        CVRect entry;
        unsigned entryPriority;
        int entryMargin;
        bool entryOwned;
        // the label's margin and flags, and whether its boxes run bottom to top
        int margin;
        unsigned flags;
        bool bottomUp;
        int accepted;
        size_t reservationsAfter;
    };
    // Twelve 20-px boxes from (100, 100) to (318, 274), over 3 by 3 cells.
    const Case cases[] = {
        {"clear of every box, inside their bounds", CVRect(280, 100, 318, 130), 9, 1, false, 1, 0, false, 1, 2},
        {"meets the first box", CVRect(90, 90, 105, 105), 9, 0, false, 0, 0, false, 0, 1},
        {"meets the first box, boxes bottom to top", CVRect(90, 90, 105, 105), 9, 0, false, 0, 0, true, 0, 1},
        {"meets the last box only", CVRect(310, 268, 330, 290), 9, 0, false, 0, 0, false, 0, 1},
        {"3 px left of the first box, within the margin", CVRect(80, 90, 97, 110), 9, 0, false, 1, 0, false, 0, 1},
        {"3 px left of the first box, margin 0", CVRect(80, 90, 97, 110), 9, 0, false, 0, 0, false, 1, 2},
        {"3 px left of the first box, margin off by flag 8", CVRect(80, 90, 97, 110), 9, 0, false, 1, 8, false, 1, 2},
        {"a wide entry over the last box", CVRect(-5000, 262, 5000, 600), 9, 0, false, 0, 0, false, 0, 1},
        {"a weaker owned entry on a middle box is pushed out", CVRect(195, 175, 200, 180), 3, 0, true, 0, 0, false, 1,
         1},
        {"a margin-0 entry on a box passes under flag 2", CVRect(160, 145, 165, 150), 9, 0, false, 0, 2, false, 1, 2},
        {"a margin entry on a box still refuses under flag 2", CVRect(160, 145, 165, 150), 9, 1, false, 0, 2, false, 0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLableMasker masker;
        RecordingOwner owner;
        // Entries in cells the boxes do not reach.
        for (int i = 0; i < 9; ++i)
            ASSERT_EQ(masker.Emplace("far", CVRect(600 + 9 * i, 600, 605 + 9 * i, 605), 9, 1, nullptr, 0, 0), 1);
        ASSERT_EQ(
            masker.Emplace("entry", c.entry, c.entryPriority, c.entryMargin, c.entryOwned ? &owner : nullptr, 0, 0), 1);
        CVArray<CVRect> boxes;
        for (int i = 0; i < 12; ++i) {
            CVRect b(100 + 18 * i, 100 + 14 * i, 120 + 18 * i, 120 + 14 * i);
            if (c.bottomUp) std::swap(b.top, b.bottom);
            boxes.Add(b);
        }
        EXPECT_EQ(masker.Emplace("name", boxes, 5, c.margin, nullptr, c.flags, 0), c.accepted);
        EXPECT_EQ(masker.Results().size(), 9 + c.reservationsAfter);
        EXPECT_EQ(owner.defeats.size(), c.accepted && c.reservationsAfter == 1 ? 1u : 0u);
    }
}

// Labels of many rectangles, beside many labels of a few, keep every
// rectangle through frames: each is read back and still refuses a newcomer.
TEST(LabelMasker, ManyRectanglesKeptThroughFrames) {
    CLableMasker masker;
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        masker.Clear();
        // 1,500 rectangles of 4 x 4 px in one label, in rows 10 px apart.
        CVArray<CVRect> many;
        for (int i = 0; i < 1500; ++i) many.Add(CVRect(i % 50 * 10, i / 50 * 10, i % 50 * 10 + 4, i / 50 * 10 + 4));
        ASSERT_EQ(masker.Emplace("many", many, 5, 0, nullptr, 0, 0), 1);
        // 400 labels of three rectangles each, below it.
        for (int n = 0; n < 400; ++n) {
            const int y = 1000 + n * 20;
            ASSERT_EQ(masker.Emplace("three", Rects({CVRect(0, y, 4, y + 4), CVRect(10, y, 14, y + 4),
                                                        CVRect(20, y, 24, y + 4)}),
                                     5, 0, nullptr, 0, 0),
                      1);
            ASSERT_EQ(masker.LastAdded()->rectCount, 3);
            EXPECT_EQ(masker.LastAdded()->Rects()[2], CVRect(20, y, 24, y + 4));
        }
        const sMaskResult* first = masker.Results().back();
        ASSERT_EQ(first->rectCount, 1500);
        for (int i = 0; i < 1500; ++i) ASSERT_EQ(first->Rects()[i], many[i]) << i;
        EXPECT_EQ(masker.Emplace("on the last", CVRect(492, 292, 500, 300), 5, 0, nullptr, 0, 0), 0);
        EXPECT_EQ(masker.Emplace("between", CVRect(5, 5, 9, 9), 5, 0, nullptr, 0, 0), 1);
        EXPECT_EQ(masker.Emplace("on a three", CVRect(22, 1000 + 399 * 20, 23, 1001 + 399 * 20), 5, 0, nullptr, 0, 0),
                  0);
    }
}

using Owners = std::vector<std::unique_ptr<RecordingOwner>>;

int OwnerIndex(const Owners& owners, const CMapPoiOwner* owner) {
    if (!owner) return -1;
    for (size_t i = 0; i < owners.size(); ++i)
        if (owners[i].get() == owner) return static_cast<int>(i);
    return -2;
}

// The same defeats per owner and the same list (keys, priorities, margins,
// rectangles and owners, in order).
void ExpectSameOutcome(const CLableMasker& masker, const label_walk::LabelWalk& walk, const Owners& mine,
                       const Owners& theirs) {
    for (size_t i = 0; i < mine.size(); ++i) ASSERT_EQ(mine[i]->defeats, theirs[i]->defeats) << "owner " << i;
    ASSERT_EQ(masker.Results().size(), walk.list.size());
    for (size_t i = 0; i < walk.list.size(); ++i) {
        const sMaskResult* r = masker.Results()[i];
        const label_walk::Reservation& w = walk.list[i];
        ASSERT_EQ(Ascii(r->key), w.key);
        ASSERT_EQ(r->priority, w.priority);
        ASSERT_EQ(r->margin, w.margin);
        ASSERT_EQ(static_cast<size_t>(r->rectCount), w.rects.size());
        for (size_t j = 0; j < w.rects.size(); ++j) ASSERT_EQ(r->Rects()[j], w.rects[j]);
        ASSERT_EQ(OwnerIndex(mine, r->owner), OwnerIndex(theirs, w.owner));
    }
}

// A layer with a real collision control, a horizontal route across the
// middle of a 1080 x 1920 view (level 18: a world unit is a pixel).
class MaskerRoutes : public ::testing::Test {
protected:
    static constexpr double kCx = 100000.0, kCy = 200000.0;
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(view.Open(&error)) << error;
        status = view.Status(kCx, kCy, 18.0f);
        layer = VNEW(MaskLayer);
        ASSERT_NE(layer, nullptr);
        layer->AddRef();
        layer->SetRenderEngine(view.engine);
        layer->SetCollisionControl(&control, 1);
    }
    void TearDown() override {
        if (layer) layer->Release();
    }
    static _VPoint3 W(double x, double y) { return _VPoint3{static_cast<int>(x * 100), static_cast<int>(y * 100), 0}; }
    void SetRoutes(const std::vector<std::pair<_VPoint3, _VPoint3>>& lines) {
        auto routes = std::make_shared<RouteShapes>();
        for (const auto& l : lines) routes->push_back(RouteShape({l.first, l.second}));
        control.SetMRouteShape(routes);
    }
    bool OnRoute(const CVRect& r) {
        return control.IntersectingWithRoute(status, r, 0, view.engine) != 0;
    }

    GlView view;
    CMapStatus status;
    CollisionControl control;
    MaskLayer* layer = nullptr;
};

TEST_F(MaskerRoutes, LabelOverRouteRefusedUnlessForced) {
    SetRoutes({{W(kCx - 800, kCy), W(kCx + 800, kCy)}});
    const CVRect onRoute(500, 940, 580, 980), offRoute(500, 300, 580, 340);
    {
        CLableMasker masker;
        masker.m_pLayer = layer;
        masker.m_mapStatus = status;
        EXPECT_EQ(masker.Admits(onRoute, 5, 0, nullptr, 0, 0), 0);
        EXPECT_EQ(masker.Emplace("on", onRoute, 5, 0, nullptr, 0, 0), 0);
        EXPECT_EQ(masker.Admits(offRoute, 5, 0, nullptr, 0, 0), 1);
        EXPECT_TRUE(masker.Results().empty());
        EXPECT_EQ(masker.Emplace("off", offRoute, 5, 0, nullptr, 0, 0), 1);
        EXPECT_EQ(masker.Emplace("force", onRoute, 5, 0, nullptr, 4, 0), 1);
        // Only the rectangles as given are tested, not the margin copy.
        EXPECT_EQ(masker.Emplace("near", CVRect(500, 1000, 580, 1040), 5, 1, nullptr, 0, 0), 1);
    }
    CLableMasker without;
    EXPECT_EQ(without.Emplace("on", onRoute, 5, 0, nullptr, 0, 0), 1);
}

// Random streams give the walk's answers, defeats and lists.
TEST_F(MaskerRoutes, MatchesTheLinearWalk) {
    std::mt19937 rng(53);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int stream = 0; stream < 10000; ++stream) {
        SCOPED_TRACE(stream);
        std::vector<std::pair<_VPoint3, _VPoint3>> lines;
        const int routeCount = pick(0, 3);
        for (int r = 0; r < routeCount; ++r)
            lines.push_back({W(kCx + pick(-700, 700), kCy + pick(-1100, 1100)),
                             W(kCx + pick(-700, 700), kCy + pick(-1100, 1100))});
        SetRoutes(lines);

        Owners mine, theirs;
        for (int i = 0; i < 4; ++i) {
            const bool accept = pick(0, 3) != 0;
            mine.push_back(std::make_unique<RecordingOwner>(accept));
            theirs.push_back(std::make_unique<RecordingOwner>(accept));
        }
        CLableMasker masker;
        masker.m_pLayer = layer;
        masker.m_mapStatus = status;
        label_walk::LabelWalk walk;
        walk.onRoute = [&](const CVRect& r) { return OnRoute(r); };

        const int labels = pick(1, 24);
        for (int n = 0; n < labels; ++n) {
            std::vector<CVRect> rects;
            CVArray<CVRect> arr;
            const int count = pick(0, 3);
            for (int i = 0; i < count; ++i) {
                const int x = pick(0, 1000), y = pick(0, 1800);
                rects.emplace_back(x, y, x + pick(5, 240), y + pick(5, 120));
                arr.Add(rects.back());
            }
            const unsigned priority = static_cast<unsigned>(pick(0, 6));
            const int margin = pick(0, 1);
            unsigned flags = 0;
            for (unsigned bit = 1; bit <= 16; bit <<= 1)
                if (pick(0, 4) == 0) flags |= bit;
            const int o = pick(-1, 3);
            const std::string key = "k" + std::to_string(n);
            // A single rectangle goes through either form.
            const int a = count == 1 && pick(0, 1) == 0
                              ? masker.Emplace(CVString(key.c_str()), rects[0], priority, margin,
                                               o < 0 ? nullptr : mine[o].get(), flags, 0)
                              : masker.Emplace(CVString(key.c_str()), arr, priority, margin,
                                               o < 0 ? nullptr : mine[o].get(), flags, 0);
            const int b = walk.Emplace(key, rects, priority, margin, o < 0 ? nullptr : theirs[o].get(), flags);
            ASSERT_EQ(a, b) << "label " << n << " flags " << flags;
        }
        ExpectSameOutcome(masker, walk, mine, theirs);
        if (HasFatalFailure()) return;
    }
}

// Crowded frames of hundreds of labels (many reservations per cell, evictions
// that leave cells half empty, rectangles across the grid's border, inverted,
// empty or only non-empty once widened by a margin, and over many cells) give
// the walk's answers, defeats and lists, frame after frame in one masker;
// every other single rectangle enters through the one-rectangle form.
TEST(LabelMasker, CrowdedFramesMatchTheWalk) {
    struct Shape {
        const char* name;
        int labels;
        int lo, hi;        // placement range of a corner, both axes
        int minSide, maxSide;
        int inverted;      // per mille of rectangles given right-to-left or bottom-to-top
    };
    const Shape shapes[] = {
        {"small and dense", 600, 0, 400, 4, 40, 0},
        {"view sized", 800, 0, 1900, 20, 240, 0},
        {"across the grid border", 600, -1400, -700, 10, 200, 0},
        {"beyond the far border", 400, 3000, 3300, 10, 150, 0},
        {"wide rectangles among small", 500, -200, 1500, 5, 1400, 0},
        {"some inverted", 600, 0, 800, 10, 120, 100},
        {"zero and thin sides, some inverted", 600, 0, 300, 0, 12, 150},
        {"hundreds in one cell", 700, 30, 180, 2, 9, 0},
        {"thousands spread thin", 1500, -1000, 3000, 2, 24, 0},
    };
    std::mt19937 rng(78);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Owners mine, theirs;
    for (int i = 0; i < 6; ++i) {
        mine.push_back(std::make_unique<RecordingOwner>(i % 3 != 0));
        theirs.push_back(std::make_unique<RecordingOwner>(i % 3 != 0));
    }
    CLableMasker masker;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        for (int frame = 0; frame < 3; ++frame) {
            masker.Clear();
            label_walk::LabelWalk walk;
            for (auto& o : mine) o->defeats.clear();
            for (auto& o : theirs) o->defeats.clear();
            for (int n = 0; n < shape.labels; ++n) {
                std::vector<CVRect> rects;
                CVArray<CVRect> arr;
                const int count = pick(1, 3);
                const int x = pick(shape.lo, shape.hi), y = pick(shape.lo, shape.hi);
                for (int i = 0; i < count; ++i) {
                    CVRect r(x + pick(-30, 30), y + 25 * i, 0, 0);
                    r.right = r.left + pick(shape.minSide, shape.maxSide);
                    r.bottom = r.top + pick(shape.minSide, shape.maxSide);
                    if (pick(0, 999) < shape.inverted) std::swap(r.left, r.right);
                    if (pick(0, 999) < shape.inverted) std::swap(r.top, r.bottom);
                    rects.push_back(r);
                    arr.Add(r);
                }
                const unsigned priority = static_cast<unsigned>(pick(0, 20));
                const int margin = pick(0, 1);
                unsigned flags = 0;
                for (unsigned bit = 1; bit <= 16; bit <<= 1)
                    if (pick(0, 6) == 0) flags |= bit;
                const int o = pick(-1, 5);
                const std::string key = "c" + std::to_string(n);
                // A single rectangle is asked about first: the same answer, nothing changed.
                CMapPoiOwner* const owner = o < 0 ? nullptr : mine[o].get();
                const int asked = count == 1 ? masker.Admits(arr[0], priority, margin, owner, flags, 0) : -1;
                const int a = count == 1 && n % 2 == 1
                                  ? masker.Emplace(CVString(key.c_str()), arr[0], priority, margin, owner, flags, 0)
                                  : masker.Emplace(CVString(key.c_str()), arr, priority, margin, owner, flags, 0);
                const int b = walk.Emplace(key, rects, priority, margin, o < 0 ? nullptr : theirs[o].get(), flags);
                ASSERT_EQ(a, b) << "frame " << frame << " label " << n << " flags " << flags;
                if (count == 1) {
                    ASSERT_EQ(asked, b) << "frame " << frame << " label " << n << " flags " << flags;
                }
            }
            ExpectSameOutcome(masker, walk, mine, theirs);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace
