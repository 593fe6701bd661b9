// The flow-statistics tally ("netStatic.dat"): any file inflates and parses
// without fault; parsed entries write back as lines of at most 511 bytes
// with four fields each, which parse again completely; and writing is a
// fixed point after one round (parse, write, parse, write gives the same
// text). The raw bytes are also parsed as an already inflated tally.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/fuzz_check.h"
#include "vi/com/http/VHttpFlowStatics.h"

using _tavmo_vi::vi_navi::_Request_DataSize_t;
using _tavmo_vi::vi_navi::CVHttpFlowStatics;

namespace {

void CheckText(const std::string& text) {
    CVArray<_Request_DataSize_t> first;
    CVHttpFlowStatics::ParseTable(text.data(), text.size(), first);
    std::string written = CVHttpFlowStatics::FormatTable(first);
    size_t start = 0;
    while (start < written.size()) {
        size_t end = written.find('^', start);
        FUZZ_CHECK(end != std::string::npos);
        std::string line = written.substr(start, end - start);
        FUZZ_CHECK(line.size() <= static_cast<size_t>(CVHttpFlowStatics::kMaxLine));
        size_t fields = 1;
        for (char c : line) fields += c == ';' ? 1 : 0;
        FUZZ_CHECK(fields == 4);
        start = end + 1;
    }
    CVArray<_Request_DataSize_t> second;
    FUZZ_CHECK(CVHttpFlowStatics::ParseTable(written.data(), written.size(), second) == 1);
    FUZZ_CHECK(CVHttpFlowStatics::FormatTable(second) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    std::string text;
    if (CVHttpFlowStatics::Inflate(reinterpret_cast<const char*>(data), size, text)) {
        FUZZ_CHECK(text.size() <= CVHttpFlowStatics::kMaxText);
        CheckText(text);
    } else {
        FUZZ_CHECK(text.empty());
    }
    CheckText(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
