// Car label replies: bytes as the JSON text of the host's reply, through
// every context's Update and CarLabelData::SetData over a real collision
// control, without GL, JVM or styles (labels that need a measured text or an
// icon are refused). No item may crash; with "limit" at most four labels
// stay, in priority order; every reservation of the layer's group belongs to
// a kept label; releasing the buffers gives every block back.
#include <cstdint>
#include <string>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/vcarlabellayer/CarLabelLayer.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

CVBundle& Reply() {
    static CVBundle* b = new CVBundle();
    return *b;
}

int Answer(CVBundle& bundle, unsigned long, void*&) {
    bundle = Reply();
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CVBundle reply;
    if (!reply.InitWithString(CVString(text.c_str()))) return 0;
    const long live = CVMem::LiveBlocks();
    {
        CollisionControl* cc = VNew<CollisionControl>(1, __FILE__, __LINE__);
        FUZZ_CHECK(cc != nullptr);
        auto* layer = VNew<CarLabelLayer>(1, __FILE__, __LINE__);
        FUZZ_CHECK(layer != nullptr);
        layer->AddRef();
        layer->SetCollisionControl(cc, 2);
        layer->SetDataCallBackFunc(&Answer);
        CMapStatus status;
        status.level = 17.0f;
        status.centerX = 1000000.0;
        status.centerY = 500000.0;
        status.screenRect = CVRect(0, 0, 512, 512);
        for (int mode : {1, 2, 5}) {
            status.naviStatus.words[1] = mode;
            // Every item through every context of the mode.
            if (CVArray<CVBundle>* items = reply.GetBundleArray(CVString("labels")))
                for (CarLabelContext* c : layer->Contexts(mode))
                    for (int i = 0; i < items->GetSize(); ++i) c->Update((*items)[i]);
            Reply() = reply;
            layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
            FUZZ_CHECK(layer->Req(status) == 1);
            int wait = 0;
            auto* shown = static_cast<CarLabelData*>(layer->DataControl().GetShowData(status, wait));
            FUZZ_CHECK(shown != nullptr);
            const auto& labels = shown->Labels();
            if (reply.GetBool(CVString("limit"))) FUZZ_CHECK(labels.size() <= CarLabelData::kLimit);
            for (size_t i = 1; i < labels.size(); ++i) FUZZ_CHECK(labels[i - 1]->priority <= labels[i]->priority);
            // A traffic light holds two reservations, every other label one.
            FUZZ_CHECK(cc->GetMaskRects(2).size() <= 2 * labels.size());
        }
        layer->ClearLayer();
        FUZZ_CHECK(cc->GetMaskRects(2).empty());
        layer->Release();
        VDelete(cc);
        Reply() = CVBundle();
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == live);
    return 0;
}
