// MG overlay templates: byte 0 gives the number of entries (up to 8); the
// rest, cut at each 0xFF byte, is the template and then the entries as
// UTF-16LE code units. The filled template goes through cJSON_Parse and
// CarMGData::MGData::Create (without GL or styles): nothing may crash or
// throw. The template {"type":1,"text":q`1`} filled with any entry without
// lone surrogates or 0 units stays valid JSON whose "text" reads back as the
// entry. Every block comes back.
#include <cstdint>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/vcarmglayer/CarMGLayer.h"
#include "support/fuzz_check.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

// Whether the units hold no 0 and pair every surrogate.
bool PlainUnits(const std::vector<unsigned short>& u) {
    for (size_t i = 0; i < u.size(); ++i) {
        if (u[i] == 0 || (u[i] >= 0xDC00 && u[i] <= 0xDFFF)) return false;
        if (u[i] >= 0xD800 && u[i] <= 0xDBFF) {
            if (i + 1 >= u.size() || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF) return false;
            ++i;
        }
    }
    return true;
}

CarMGLayer& Layer() {
    static CarMGLayer* layer = [] {
        auto* l = VNew<CarMGLayer>(1, __FILE__, __LINE__);
        FUZZ_CHECK(l != nullptr);
        l->AddRef();
        return l;
    }();
    return *layer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    CarMGLayer& layer = Layer();
    const long live = CVMem::LiveBlocks();
    try {
        const int count = data[0] % 9;
        std::vector<std::string> parts(1);
        for (size_t i = 1; i < size; ++i) {
            if (data[i] == 0xFF) {
                parts.emplace_back();
                continue;
            }
            parts.back() += static_cast<char>(data[i]);
        }
        const std::string templ = parts[0];
        CVArray<CVString> entries;
        std::vector<std::vector<unsigned short>> units;
        for (int e = 0; e < count; ++e) {
            const std::string& bytes = static_cast<size_t>(e) + 1 < parts.size() ? parts[static_cast<size_t>(e) + 1] : "";
            std::vector<unsigned short> u;
            for (size_t i = 0; i + 1 < bytes.size(); i += 2)
                u.push_back(static_cast<unsigned short>(static_cast<unsigned char>(bytes[i]) |
                                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
            entries.Add(CVString(u.data(), static_cast<int>(u.size())));
            units.push_back(u);
        }
        const std::string filled = CarMGData::FillTemplate(templ, entries);
        FUZZ_CHECK(filled.size() <= CarMGData::kMaxFilled);
        if (!filled.empty())
            if (cJSON* json = cJSON_Parse(filled.c_str())) {
                CarMGData::MGData* item =
                    CarMGData::MGData::Create(layer, 1, 2, 0, 0, 0, 0, 0, std::string(), {{1, 2, 3}}, json);
                CarMGData::MGData::Destroy(item);
                cJSON_Delete(json);
            }
        for (size_t e = 0; e < units.size(); ++e) {
            if (!PlainUnits(units[e])) continue;
            CVArray<CVString> one;
            one.Add(entries[static_cast<int>(e)]);
            const std::string text = CarMGData::FillTemplate("{\"type\":1,\"text\":q`1`}", one);
            cJSON* json = cJSON_Parse(text.c_str(), 1);
            FUZZ_CHECK(json != nullptr);
            cJSON* t = cJSON_GetObjectItem(json, "text");
            FUZZ_CHECK(t && cJSON_IsString(t) && t->valuestring);
            FUZZ_CHECK(CVCMMap::Utf8ToUnicode(t->valuestring) == entries[static_cast<int>(e)]);
            cJSON_Delete(json);
        }
    } catch (...) {
        FUZZ_CHECK(!"an exception escaped");
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == live);
    return 0;
}
