// (internal) The rounds of a memo handed on from layout to layout.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>

namespace _tavmo_framework {
namespace poilayer {

// A memo's layout count and how many of its entries the current layout met.
// Entries carry the stamp of the last layout that met them.
struct LayoutRound {
    unsigned int stamp = 1;
    size_t met = 0;  // entries met by the layout of stamp

    // Marks entry met by this layout; false when it already was.
    template <class Entry>
    bool Meet(Entry& entry) {
        if (entry.stamp == stamp) return false;
        entry.stamp = stamp;
        ++met;
        return true;
    }

    // Begins the next layout over a memo of count entries. Entries no longer
    // met are forgotten once they outnumber the rest: forget(stamp) drops
    // every entry whose stamp is not the one given.
    template <class Forget>
    void Next(size_t count, Forget&& forget) {
        if (count > 2 * met + 64) forget(stamp);
        ++stamp;
        met = 0;
    }
};

// Drops the entries of map (values with a stamp) met last by another layout.
template <class Map>
void ForgetUnmet(Map& map, unsigned int stamp) {
    for (auto it = map.begin(); it != map.end();) it = it->second.stamp != stamp ? map.erase(it) : std::next(it);
}

// Takes theirs over while mine is missing or empty and begins the next
// layout's round of it (a LayoutRound with a map byLabel).
template <class Memo>
void TakeMemo(std::unique_ptr<Memo>& mine, std::unique_ptr<Memo>& theirs) {
    if (!theirs || (mine && !mine->byLabel.empty())) return;
    std::swap(mine, theirs);
    Memo& memo = *mine;
    memo.Next(memo.byLabel.size(), [&memo](unsigned int met) { ForgetUnmet(memo.byLabel, met); });
}

}  // namespace poilayer
}  // namespace _tavmo_framework
