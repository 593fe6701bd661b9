// Bytes as a walking layer's data bundle: the first byte picks one of the six
// walking layers, the rest is the bundle as JSON, handed over twice by the
// data callback (the second delivery tests keeping and appending). A layer
// keeps at most its bound of elements, a replacing layer keeps exactly the
// delivered ones, a board layer only point marks (at most its bound per
// board), the AR direction is a bearing in [0, 360) with a finite length,
// and releasing the layer frees every block.
#include <cjson/cJSON.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "app/map/basemap/walklayers/WalkLayers.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

CVBundle g_bundle;

int Feed(CVBundle& out, unsigned long, void*&) {
    out = g_bundle;
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    cJSON* root = cJSON_Parse(text.c_str());
    if (!root) return 0;
    const long before = _tavmo_vi::CVMem::LiveBlocks();
    {
        g_bundle.Clear();
        g_bundle.InitWithJsonObject(root);
        const CVArray<CVBundle>* delivered = g_bundle.GetBundleArray(CVString("dataset"));
        const int items = delivered ? delivered->GetSize() : -1;
        struct Row {
            VHRESULT (*factory)(const CVString&, void**);
            const char* iid;
        } rows[] = {
            {&IVNavigationFactory::CreateInstance, CZNavigationLayer::kInterfaceId},
            {&IVWalkArRouteFactory::CreateInstance, CZWalkArRouteLayer::kInterfaceId},
            {&IVWalkIndoorLayerFactory::CreateInstance, CZWalkIndoorLayer::kInterfaceId},
            {&IVWalkTrackFactory::CreateInstance, CZWalkTrackLayer::kInterfaceId},
            {&IVWalkNaviLayerFactory::CreateInstance, CWalkNaviLayer::kInterfaceId},
            {&IVWalkArNodeLayerFactory::CreateInstance, CWalkArNodeLayer::kInterfaceId},
        };
        const Row& row = rows[data[0] % 6];
        void* out = nullptr;
        FUZZ_CHECK(row.factory(CVString(row.iid), &out) == _tavmo_vi::V_S_OK && out);
        auto* layer = dynamic_cast<CWalkExtensionLayer*>(static_cast<CBaseLayer*>(out));
        FUZZ_CHECK(layer != nullptr);
        layer->SetDataCallBackFunc(&Feed);
        CMapStatus status;
        status.level = 17.0f;
        status.dpiScale = 1.0f;
        for (int round = 0; round < 2; ++round) {
            layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
            layer->Req(status);
            CVArray<CVBundle> kept;
            const int n = layer->KeptElements(kept);
            FUZZ_CHECK(n <= CWalkExtensionLayer::kMaxElements);
            const bool board = dynamic_cast<CWalkNaviLayer*>(layer) != nullptr;
            const bool track = dynamic_cast<CZWalkTrackLayer*>(layer) != nullptr;
            if (board) {
                FUZZ_CHECK(items < 0 || n <= items * CWalkNaviLayer::kMaxPositions);
                for (int i = 0; i < n; ++i) {
                    FUZZ_CHECK(kept[i].GetInt(CVString("ty")) == 1);
                    FUZZ_CHECK(kept[i].GetString(CVString("geo")) != nullptr);
                }
            } else if (!track && items >= 0) {
                FUZZ_CHECK(n == std::min(items, CWalkExtensionLayer::kMaxElements));
            } else if (track && items >= 0) {
                FUZZ_CHECK(n <= std::min((round + 1) * items, CWalkExtensionLayer::kMaxElements));
            }
            if (auto* ar = dynamic_cast<CZWalkArRouteLayer*>(layer)) {
                float b = -1, l = -1, t = -1;
                ar->GetWalkARRouteDirection(b, l, t);
                FUZZ_CHECK(b >= 0.0f && b < 360.0f && std::isfinite(l) && l >= 0.0f && t == 0.0f);
            }
        }
        layer->Release();
        g_bundle.Clear();
    }
    cJSON_Delete(root);
    FUZZ_CHECK(_tavmo_vi::CVMem::LiveBlocks() == before);
    return 0;
}
