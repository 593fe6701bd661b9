// Helpers of the offline traffic suites: city files written by trafficgen.py
// ("city"), with the offset and size of each block as the generator placed it.
#pragma once

#include <cJSON.h>

#include <map>
#include <string>
#include <utility>

#include "../traffic/traffic_support.h"

namespace vmptest {

using traffictest::ReadAll;
using traffictest::TempDir;
using traffictest::WriteAll;

struct CityFile {
    std::string bytes;
    // key -> (offset from byte 152, size)
    std::map<std::string, std::pair<int, int>> blocks;

    std::string Block(const std::string& key) const {
        auto it = blocks.find(key);
        return it == blocks.end() ? std::string() : bytes.substr(152 + it->second.first, it->second.second);
    }
};

// A city file of the JSON spec (see trafficgen.py city).
inline CityFile MakeCity(const std::string& dir, const std::string& spec) {
    WriteAll(dir + "city.json", spec);
    CityFile out;
    out.bytes = traffictest::TrafficGen(dir, "city --scene '" + dir + "city.json' --blocks-out '" + dir +
                                                 "blocks.json'");
    cJSON* j = cJSON_Parse(ReadAll(dir + "blocks.json").c_str());
    for (cJSON* e = j ? j->child : nullptr; e; e = e->next)
        out.blocks[e->string] = {cJSON_GetArrayItem(e, 0)->valueint, cJSON_GetArrayItem(e, 1)->valueint};
    cJSON_Delete(j);
    return out;
}

// The city spec at level 14 over columns x0.. and rows y0.. (6 x 4 blocks).
inline std::string GridSpec(int x0, int y0, const std::string& blocks, int size = 0, const std::string& extra = "") {
    return "{\"name\":\"c" + std::to_string(x0) + "\",\"gv\":3,\"levels\":[{\"x0\":" + std::to_string(x0) +
           ",\"y0\":" + std::to_string(y0) + ",\"cols\":6,\"rows\":4}],\"blocks\":{" + blocks + "}" +
           (size ? ",\"size\":" + std::to_string(size) : "") + extra + "}";
}

}  // namespace vmptest
