// The city list of the online-grid traversal ("qorv/china5.txt" under the
// view's data directory): {"cities": [...]}, each item either a bound record
// or {"c": [bound records]}; a bound record is {"bl", "bb", "bt", "br", "p"}.
//
// Threads: any thread.
#pragma once

#include <string>
#include <vector>

namespace _tavmo_framework {

// Bounds beyond this on either side of the origin (a world's width) are
// refused: the traversal's window loops neither overflow nor run on for ever.
constexpr int kGridCityCoordLimit = 40074348;

struct GridCityBound {
    int left = 0, bottom = 0, top = 0, right = 0;
    std::string city;
};

// Every non-empty bound of the list within the limit, in list order; none
// for text that is no such list.
std::vector<GridCityBound> ParseGridCityList(const std::string& text);

}  // namespace _tavmo_framework
