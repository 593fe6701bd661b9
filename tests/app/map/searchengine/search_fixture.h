// Helpers of the search suites: fixture files of tests/data/search, a reply
// text through the result adapter, bundle dumps as UTF-8.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/map/searchengine/ResultAdapter.h"
#include "support/vitest/text.h"
#include "vi/vos/VBundle.h"

namespace searchtest {

inline std::string DataPath(const std::string& name) {
    const char* src = std::getenv("VI_SOURCE_DIR");
    return std::string(src ? src : "../../../..") + "/tests/data/search/" + name;
}

inline std::string ReadData(const std::string& name) {
    std::ifstream in(DataPath(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string Dump(const _tavmo_vi::CVBundle& bundle) {
    _tavmo_vi::CVString text;
    bundle.SerializeToString(text);
    return vitest::Utf8(text);
}

inline int Parse(const std::string& text, int type, _tavmo_vi::CVBundle& out) {
    return _tavmo_framework::CResultAdapter::ParserJsonBufToBundle(text.data(), static_cast<int>(text.size()), type,
                                                                   out);
}

}  // namespace searchtest
