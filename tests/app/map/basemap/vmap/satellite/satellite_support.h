// Helpers of the satellite-image suites: the repository's tools (grid.py,
// domgen.py) and block replies; temporary directories and files are the
// traffic suites' helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../traffic/traffic_support.h"
#include "support/vitest/command.h"
#include "vi/vos/VString.h"

namespace sattest {

using traffictest::Narrow;
using traffictest::ReadAll;
using traffictest::Root;
using traffictest::TempDir;
using traffictest::WriteAll;

inline std::string Tool(std::string const& name) { return "python3 '" + Root() + "/tools/" + name + "' "; }

// A picture made by domgen.py (kind png or jpeg), its bytes.
inline std::string Tile(std::string const& dir, std::string const& name, std::string const& args) {
    std::string const out = dir + name;
    vitest::CommandOutput(Tool("dataservice/domgen.py") + "tile " + args + " --out '" + out + "'");
    return ReadAll(out);
}

inline void PutInt(std::string& s, size_t at, int32_t v) { std::memcpy(&s[at], &v, 4); }

// A satellite block reply of the units ("" = an empty unit), as domgen.py
// writes it: nFlagSize 8 + 8n, n, the directory, the units.
inline std::string Reply(std::vector<std::string> const& units) {
    std::string head(8 + 8 * units.size(), '\0'), body;
    PutInt(head, 0, static_cast<int32_t>(head.size()));
    PutInt(head, 4, static_cast<int32_t>(units.size()));
    for (size_t i = 0; i < units.size(); ++i) {
        PutInt(head, 8 + 8 * i, units[i].empty() ? 0 : static_cast<int32_t>(body.size()));
        PutInt(head, 12 + 8 * i, static_cast<int32_t>(units[i].size()));
        body += units[i];
    }
    return head + body;
}

}  // namespace sattest
