// Extension tables: the bytes, split at 0xFF bytes, are the texts of
// "point.sty", "line.sty", "imgres.cfg", "surface.sty", "scenedes.sty",
// "model.sty", "label.sty", "font.sty" and "pattern.sty" (and "m.obj",
// "m.mtl") in a map pack. LoadExtensionStyle answers 0 or 1; on 1 every line
// and surface entry carries the colour recomputed here from cJSON's own parse
// with the previous entry's values for missing keys; Unload gives back every
// block the tables took.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/map/style/StyleExtension.h"
#include "app/map/style/StyleSence.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;

namespace {

const char* const kNames[] = {"point.sty", "line.sty",  "imgres.cfg", "surface.sty", "scenedes.sty", "model.sty",
                              "label.sty", "font.sty", "pattern.sty", "m.obj",       "m.mtl"};

std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A pack of the named texts (names with JSON-safe characters only).
std::string Pack(const std::vector<std::string>& texts) {
    std::string head = "{\"ua\":1,\"files\":[", area;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) head += ",";
        head += "{\"n\":\"" + std::string(kNames[i]) + "\",\"p\":" + std::to_string(area.size()) +
                ",\"l\":" + std::to_string(texts[i].size()) + "}";
        area += texts[i];
    }
    head += "]}";
    return "RS" + Le32(1) + Le32(300) + Le32(static_cast<uint32_t>(head.size())) + std::string(32, '0') + head + area;
}

// Colours of the entries of a line or surface text, as the tables make them.
std::vector<uint32_t> Colours(const std::string& text) {
    std::vector<uint32_t> out;
    cJSON* root = cJSON_Parse(text.c_str(), 1);
    if (!root) return out;
    int rgb[3] = {0, 0, 0};
    float opacity = 0.0f;
    const char* keys[] = {"r", "g", "b"};
    for (const cJSON* c = cJSON_GetFirstChild(root); c; c = cJSON_GetNext(c)) {
        for (int k = 0; k < 3; ++k) {
            if (const cJSON* item = cJSON_GetObjectItem(c, keys[k])) rgb[k] = item->valueint;
        }
        if (const cJSON* item = cJSON_GetObjectItem(c, "opacity")) opacity = static_cast<float>(item->valuedouble);
        out.push_back(CVExtensionStyleData::MakeColour(rgb[0], rgb[1], rgb[2], opacity));
    }
    cJSON_Delete(root);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF) {
            if (texts.size() == sizeof(kNames) / sizeof(kNames[0])) break;
            texts.emplace_back();
        } else {
            texts.back().push_back(static_cast<char>(data[i]));
        }
    }
    // An empty file is no file (the pack lists only the texts given).
    const std::string dir = fuzzsupport::TempDir() + "/";
    FILE* f = std::fopen((dir + "map.rs").c_str(), "wb");
    if (!f) return 0;
    const std::string pack = Pack(texts);
    std::fwrite(pack.data(), 1, pack.size(), f);
    std::fclose(f);

    CVStyleSence scene(MapStyleSence::Map);
    FUZZ_CHECK(scene.InitResPack(2, nullptr, CVString(dir.c_str())) == 1);
    const long start = CVMem::LiveBlocks();
    const int result = scene.LoadExtensionStyle();
    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK((result == 1) == (scene.GetExtension() != nullptr));
    if (result == 1) {
        const std::vector<uint32_t> lines = Colours(texts[1]);
        CVExtensionStyleData* ext = scene.GetExtension();
        FUZZ_CHECK(static_cast<size_t>(ext->arrLines.GetSize()) == lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            FUZZ_CHECK(ext->arrLines[static_cast<int>(i)].clrLine == lines[i]);
            FUZZ_CHECK(scene.GetLineDrawParam(static_cast<int>(60 + i)) == &ext->arrLines[static_cast<int>(i)]);
        }
        const std::vector<uint32_t> surfaces = texts.size() > 3 ? Colours(texts[3]) : std::vector<uint32_t>();
        FUZZ_CHECK(static_cast<size_t>(ext->arrSurfaces.GetSize()) == surfaces.size());
        for (size_t i = 0; i < surfaces.size(); ++i)
            FUZZ_CHECK(ext->arrSurfaces[static_cast<int>(i)].clrFill == surfaces[i]);
        FUZZ_CHECK(scene.GetLineDrawParam(59) == nullptr && scene.GetPointDrawParam(0) == nullptr);
        for (int id = -1; id < 4; ++id) {
            scene.GetModelDesParam(id);
            scene.GetPatternDesParam(id);
        }
    }
    scene.Unload();
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
