// Bytes as the "render_json" text of an extension layer bundle, read by an
// extension data buffer of a layer without render engine. Every kept line has
// two points or more, elements never outnumber the "dataset" items, a refused
// text keeps nothing, and releasing the buffer and its layer frees every block.
#include <cstdint>
#include <string>

#include "app/map/basemap/extension/ExtensionData.h"
#include "app/map/basemap/extension/ExtensionLayer.h"
#include "support/fuzz_check.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CExtensionData;
using _tavmo_framework::CExtensionLayer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The dataset's item count, as a reference.
    int items = -1;
    if (cJSON* root = cJSON_Parse(text.c_str(), 1)) {
        const cJSON* set = cJSON_GetObjectItem(root, "dataset");
        if (cJSON_IsArray(set)) items = cJSON_GetArraySize(set);
        cJSON_Delete(root);
    }
    const long before = _tavmo_vi::CVMem::LiveBlocks();
    {
        // A fresh layer each time: its route animation keeps what a text sets.
        auto* layer = _tavmo_vi::VNew<CExtensionLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        {
            CExtensionData buffer;
            buffer.Init(layer);
            CVBundle bundle;
            bundle.SetString(CVString("render_json"), CVString(text.c_str(), static_cast<int>(text.size())));
            CMapStatus status;
            status.level = 15.0f;
            status.dpiScale = 1.0f;
            const int read = buffer.SetData(bundle, status);
            const auto& source = buffer.Source().m_elements;
            if (!read) FUZZ_CHECK(source.GetSize() == 0);
            if (read) FUZZ_CHECK(items >= 0 && source.GetSize() <= items);
            for (int i = 0; i < source.GetSize(); ++i)
                if (source[i].m_geoPt.GetType() == 2) FUZZ_CHECK(source[i].m_geoPt.GetPointCount() >= 2);
            FUZZ_CHECK(buffer.GetData().m_elements.GetSize() == source.GetSize());
            buffer.Release();
        }
        layer->Release();
    }
    FUZZ_CHECK(_tavmo_vi::CVMem::LiveBlocks() == before);
    return 0;
}
