// Names found in the track folder and the parameter texts around the upload.
// Properties: a name taken for a track file has the recorder's form and
// survives a rebuild from its parts; a parameter value is a piece of the
// text without '_'; the standard text of a one-entry bundle decodes back to
// the entry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/walk/guidance/trackrecord/walk_track_record_upload.h"
#include "support/fuzz_check.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VUrlUtility.h"

namespace {

std::string Utf8(const CVString& s) {
    int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    int w = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(w > 0 ? static_cast<size_t>(w) : 0);
    return out;
}

std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const CVString text = _tavmo_vi::CVCMMap::Utf8ToUnicode(raw.c_str(), static_cast<int>(raw.size()));
    const std::string name = Utf8(text);

    if (walk_navi::CTrackRecordUpload::IsTrackFileName(text)) {
        FUZZ_CHECK(name.compare(0, 2, "f_") == 0);
        FUZZ_CHECK(name.find('/') == std::string::npos);
        const size_t c = name.find("_c_"), v = name.find("_v_13_o_", c), t = name.rfind("_t_");
        FUZZ_CHECK(c != std::string::npos && v != std::string::npos && t != std::string::npos);
        FUZZ_CHECK(c > 2 && t > v + 8);
        const std::string seconds = name.substr(t + 3);
        FUZZ_CHECK(!seconds.empty() && seconds.find_first_not_of("0123456789") == std::string::npos);
        const std::string rebuilt = name.substr(0, t + 3) + seconds;
        FUZZ_CHECK(walk_navi::CTrackRecordUpload::IsTrackFileName(CVString(rebuilt.c_str())) == 1);
    }

    // The first byte picks a key length; the rest is the text.
    if (size > 1) {
        const size_t keyLength = 1 + data[0] % 4;
        const std::string key = raw.substr(1, keyLength);
        CVString value("unset");
        const CVString keyText = _tavmo_vi::CVCMMap::Utf8ToUnicode(key.c_str(), static_cast<int>(key.size()));
        if (walk_navi::CTrackRecordUpload::ParaseParam(text, keyText, value)) {
            FUZZ_CHECK(text.Find(keyText) >= 0);
            FUZZ_CHECK(value.Find('_') < 0);
            FUZZ_CHECK(value.IsEmpty() || text.Find(value) >= 0);
        } else {
            FUZZ_CHECK(Utf8(value) == "unset");
        }
    }

    if (raw.find('\0') != std::string::npos) return 0;
    CVBundle b;
    b.SetString(CVString("k"), text);
    CVString uri;
    FUZZ_CHECK(_tavmo_vi::CVUrlUtility::STDUri(b, uri, 1) == 1);
    const std::string encoded = Utf8(uri);
    FUZZ_CHECK(encoded.compare(0, 2, "k=") == 0);
    FUZZ_CHECK(encoded.find_first_of("&= /", 2) == std::string::npos);
    FUZZ_CHECK(PercentDecode(encoded.substr(2)) == name);
    return 0;
}
