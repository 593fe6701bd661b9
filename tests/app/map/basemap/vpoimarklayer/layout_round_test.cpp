// A memo handed on from layout to layout: each entry counted once per layout,
// the entries the last layout did not meet forgotten only once they
// outnumber the rest.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "app/map/basemap/vpoimarklayer/LayoutRound.h"

namespace {

using _tavmo_framework::poilayer::LayoutRound;
using _tavmo_framework::poilayer::TakeMemo;

struct Entry {
    unsigned int stamp = 0;
};
struct Memo : LayoutRound {
    std::map<int, Entry> byLabel;
};

TEST(LayoutRound, HandedOnMemoKeepsWhatTheLastLayoutMet) {
    struct Case {
        const char* name;
        int held;
        int met;
        size_t kept;
    };
    const Case cases[] = {
        {"a few unmet entries stay", 40, 0, 40},         {"at the bound every entry stays", 84, 10, 84},
        {"one past the bound the unmet go", 85, 10, 10}, {"every entry met", 300, 300, 300},
        {"nothing met and too many", 65, 0, 0},
    };
    for (const Case& c : cases) {
        auto theirs = std::make_unique<Memo>();
        theirs->stamp = 7;
        for (int i = 0; i < c.held; ++i) theirs->byLabel[i].stamp = 6;
        for (int i = 0; i < c.met; ++i) {
            EXPECT_TRUE(theirs->Meet(theirs->byLabel[i])) << c.name;
            EXPECT_FALSE(theirs->Meet(theirs->byLabel[i])) << c.name << ": met twice in one layout";
        }
        ASSERT_EQ(theirs->met, static_cast<size_t>(c.met)) << c.name;

        std::unique_ptr<Memo> mine;
        TakeMemo(mine, theirs);
        ASSERT_TRUE(mine) << c.name;
        EXPECT_FALSE(theirs) << c.name;
        EXPECT_EQ(mine->byLabel.size(), c.kept) << c.name;
        for (int i = 0; i < c.met; ++i) EXPECT_EQ(mine->byLabel.count(i), 1u) << c.name << ": met entry " << i;
        // The next layout meets every entry afresh.
        EXPECT_EQ(mine->stamp, 8u) << c.name;
        EXPECT_EQ(mine->met, 0u) << c.name;
        if (!mine->byLabel.empty()) {
            EXPECT_TRUE(mine->Meet(mine->byLabel.begin()->second)) << c.name;
        }
    }
}

TEST(LayoutRound, OnlyAMissingOrEmptyMemoTakesTheOtherOver) {
    auto filled = [](int n) {
        auto memo = std::make_unique<Memo>();
        for (int i = 0; i < n; ++i) memo->Meet(memo->byLabel[i]);
        return memo;
    };
    // Holding entries of its own, a layout keeps them and leaves the other's.
    auto mine = filled(1);
    auto theirs = filled(2);
    TakeMemo(mine, theirs);
    EXPECT_EQ(mine->byLabel.size(), 1u);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->byLabel.size(), 2u);
    EXPECT_EQ(theirs->stamp, 1u);

    // An empty one swaps with the other's.
    mine = filled(0);
    TakeMemo(mine, theirs);
    EXPECT_EQ(mine->byLabel.size(), 2u);
    EXPECT_EQ(mine->stamp, 2u);
    ASSERT_TRUE(theirs);
    EXPECT_TRUE(theirs->byLabel.empty());

    // Nothing to take leaves it as it is.
    std::unique_ptr<Memo> none;
    TakeMemo(mine, none);
    EXPECT_EQ(mine->byLabel.size(), 2u);
    EXPECT_EQ(mine->stamp, 2u);
}

}  // namespace
