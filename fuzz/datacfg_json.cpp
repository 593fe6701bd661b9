// Version file and version replies. Input: a selector byte, then the text.
// Selector % 6: 0 the bytes are "DVVersion.cfg"; 1 map, 2 search, 3 indoor,
// 4 info-bar, 5 asset reply. Properties: a load answers 0 or 1, and after
// a load of 1 Save, load and Save again give the same bytes, whose asset
// paths all have a "." after their first character; parsers answer 0 or -1
// (the asset parser 1 or -1), a -1 leaves the server record, the server
// assets and the element list as they were, and every server asset path a
// reply brings has the form mode_<digits>/<name>.sty|rs.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/map/basemap/datacfg/ZVDCVersion.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VCMMap.h"

using namespace _tavmo_framework;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Utf8(const CVString& s) {
    int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

// The reply path rule, written out again.
bool ReplyPathRule(const std::string& p) {
    if (p.compare(0, 5, "mode_") != 0) return false;
    size_t i = 5;
    while (i < p.size() && p[i] >= '0' && p[i] <= '9') ++i;
    if (i == 5 || i >= p.size() || p[i] != '/') return false;
    size_t name = ++i;
    while (i < p.size() && (isalnum(static_cast<unsigned char>(p[i])) || p[i] == '_' || p[i] == '-')) ++i;
    if (i == name) return false;
    std::string suffix = p.substr(i);
    return suffix == ".sty" || suffix == ".rs";
}

bool SameRecord(const CZVDCVersionRecord& a, const CZVDCVersionRecord& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

bool SameAssets(const CZVDCAssetList& a, const CZVDCAssetList& b) {
    if (a.GetSize() != b.GetSize()) return false;
    for (int i = 0; i < a.GetSize(); ++i) {
        if (a[i].version != b[i].version || a[i].path.Compare(b[i].path) != 0) return false;
    }
    return true;
}

void VersionFile(const uint8_t* data, size_t size) {
    const std::string dir = fuzzsupport::TempDir() + "/";
    const std::string file = dir + "DVVersion.cfg";
    fuzzsupport::EmptyDir(fuzzsupport::TempDir());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    CZVDCVersion version;
    int result = version.Init(CVString(dir.c_str()), CVString(dir.c_str()));
    FUZZ_CHECK(result == 0 || result == 1);
    if (result != 1) return;
    FUZZ_CHECK(version.Save() == 1);
    std::string first = ReadAll(file);
    CZVDCVersion again;
    FUZZ_CHECK(again.Init(CVString(dir.c_str()), CVString(dir.c_str())) == 1);
    FUZZ_CHECK(SameAssets(version.localAssets, again.localAssets));
    FUZZ_CHECK(again.Save() == 1);
    FUZZ_CHECK(first == ReadAll(file));
    for (int i = 0; i < again.localAssets.GetSize(); ++i) {
        std::string p = Utf8(again.localAssets[i].path);
        FUZZ_CHECK(p.find('.', 1) != std::string::npos && p.size() <= CZVDCVersion::kMaxPathBytes);
    }
}

void Reply(int kind, const uint8_t* data, size_t size) {
    CZVDCVersion version;
    int* fields = reinterpret_cast<int*>(&version.server);
    for (size_t i = 0; i < sizeof(version.server) / sizeof(int); ++i) fields[i] = static_cast<int>(i) + 100;
    version.serverAssets.Add(CZVDCAssetItemVersion(5, CVString("mode_1/keep.sty")));
    CVArray<CZVDCUserdatElement> elements;
    CZVDCUserdatElement e;
    e.cityId = 9;
    elements.Add(e);
    const CZVDCVersionRecord before = version.server;

    std::string text(reinterpret_cast<const char*>(data), size);
    char* p = text.empty() ? nullptr : &text[0];
    unsigned n = static_cast<unsigned>(text.size());
    int result = 0;
    switch (kind) {
        case 1: result = version.MapOfflineDataRstParse(p, n, elements); break;
        case 2: result = version.SearchOfflineDataRstParse(p, n, elements); break;
        case 3: result = version.IDRRstParse(p, n, elements); break;
        case 4: result = version.BarVerRstParse(p, n); break;
        default: result = version.AssetRstParse(p, n); break;
    }
    if (kind == 5) {
        FUZZ_CHECK(result == 1 || result == -1);
        for (int i = 0; result == 1 && i < version.serverAssets.GetSize(); ++i) {
            FUZZ_CHECK(ReplyPathRule(Utf8(version.serverAssets[i].path)));
        }
    } else {
        FUZZ_CHECK(result == 0 || result == -1);
    }
    if (result == -1) {
        FUZZ_CHECK(SameRecord(before, version.server));
        FUZZ_CHECK(version.serverAssets.GetSize() == 1 && version.serverAssets[0].version == 5);
        FUZZ_CHECK(elements.GetSize() == 1 && elements[0].cityId == 9);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    int kind = data[0] % 6;
    if (kind == 0) {
        VersionFile(data + 1, size - 1);
    } else {
        Reply(kind, data + 1, size - 1);
    }
    return 0;
}
