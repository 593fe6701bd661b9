// Matches text against a shape where '#' stands for one or more decimal
// digits and every other character for itself.
//
// Threads: any thread.
#pragma once

#include <string>
#include <vector>

namespace vitest {

// true when text has the shape; digits gets the runs that '#' matched.
inline bool MatchesShape(const std::string& text, const std::string& shape, std::vector<std::string>* digits = nullptr) {
    size_t t = 0;
    std::vector<std::string> runs;
    for (char c : shape) {
        if (c == '#') {
            size_t b = t;
            while (t < text.size() && text[t] >= '0' && text[t] <= '9') ++t;
            if (t == b) return false;
            runs.push_back(text.substr(b, t - b));
        } else {
            if (t >= text.size() || text[t] != c) return false;
            ++t;
        }
    }
    if (t != text.size()) return false;
    if (digits) *digits = runs;
    return true;
}

}  // namespace vitest
