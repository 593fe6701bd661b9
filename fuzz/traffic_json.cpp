// The "traffic" text of an extension layer bundle through the traffic
// reader. Every stored link has at least one point and a style above 0; a
// copy holds the same point counts in arrays of its own; Release frees every
// block the reader made.
#include <cstdint>
#include <string>

#include "app/map/basemap/extension/TrafficData.h"
#include "support/fuzz_check.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::TrafficData;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    cJSON* root = cJSON_Parse(text.c_str(), 1);
    const long before = _tavmo_vi::CVMem::LiveBlocks();
    {
        TrafficData traffic, copy;
        traffic.ParserTrafficJSONData(root);
        const auto& roads = traffic.Roads();
        for (int r = 0; r < roads.GetSize(); ++r) {
            FUZZ_CHECK(roads[r].m_arrLink.GetSize() == roads[r].m_arrStyle.GetSize());
            for (int l = 0; l < roads[r].m_arrLink.GetSize(); ++l) {
                FUZZ_CHECK(roads[r].m_arrLink[l] != nullptr && roads[r].m_arrLink[l]->GetSize() > 0);
                FUZZ_CHECK(roads[r].m_arrStyle[l] > 0);
            }
        }
        const int copied = copy.CopySrcData(traffic);
        FUZZ_CHECK(copied == (roads.GetSize() > 0 ? 1 : 0));
        if (copied) {
            FUZZ_CHECK(copy.Roads().GetSize() == roads.GetSize());
            for (int r = 0; r < roads.GetSize(); ++r) {
                FUZZ_CHECK(copy.Roads()[r].m_arrLink.GetSize() == roads[r].m_arrLink.GetSize());
                for (int l = 0; l < roads[r].m_arrLink.GetSize(); ++l) {
                    FUZZ_CHECK(copy.Roads()[r].m_arrLink[l] != roads[r].m_arrLink[l]);
                    FUZZ_CHECK(copy.Roads()[r].m_arrLink[l]->GetSize() == roads[r].m_arrLink[l]->GetSize());
                }
            }
        }
        traffic.Release();
        copy.Release();
        FUZZ_CHECK(_tavmo_vi::CVMem::LiveBlocks() == before);
    }
    cJSON_Delete(root);
    return 0;
}
