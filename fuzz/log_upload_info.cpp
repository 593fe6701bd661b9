// The info file beside a waiting log upload (type, sub-type, tries), read
// back from disk. Properties: the sub-type is one word of the text; tries
// stay within the limit; what is read writes back to a text that reads the
// same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/map/basemap/navi/FileLogUploader.h"
#include "support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    FileLogUploader::Info info = FileLogUploader::ParseInfo(text, size);
    FUZZ_CHECK(info.subType.size() <= size);
    FUZZ_CHECK(info.subType.find_first_of(" \t\r\n\v\f") == std::string::npos);
    FUZZ_CHECK(info.subType.find('\0') == std::string::npos);
    FUZZ_CHECK(info.subType.empty() || std::string(text, size).find(info.subType) != std::string::npos);
    FUZZ_CHECK(info.tries >= 0 && info.tries <= FileLogUploader::kMaxTries);

    const std::string again = FileLogUploader::FormatInfo(info);
    FileLogUploader::Info back = FileLogUploader::ParseInfo(again.data(), again.size());
    FUZZ_CHECK(back.type == info.type);
    FUZZ_CHECK(back.subType == info.subType);
    FUZZ_CHECK(back.tries == info.tries);
    return 0;
}
