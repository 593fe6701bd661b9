// Car label replies: bytes as the JSON text of the host's reply, through
// every context's Update and CarLabelData::SetData over a real collision
// control, without GL, JVM or styles (labels that need a measured text or an
// icon are refused). No item may crash; with "limit" at most four labels
// stay, in priority order; every reservation of the layer's group belongs to
// a kept label (two at most each); a jam context keeps its bound of jams per
// route and every condition segment of a filled jam ends within its shape;
// route positions stay within their bounds (8 routes, 4,096 candidates each);
// releasing the buffers gives every block back and leaves no camera map
// element or group-0 reservation (the destination's). A camera's numeric
// "callback" 1 becomes the registered camera callback's handle, 2 a handle
// pointing at data; neither is ever called while nothing draws. A
// no-condition "cb" 1 becomes the registered show callback's handle, 2 a
// handle pointing at data: the context holds only the registered function,
// and its shape stays within its bound. A construction context keeps at most
// its bound of shape points and answers at most its bound of anchors per
// segment.
#include <cstdint>
#include <string>
#include <vector>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/HostCallbacks.h"
#include "app/map/basemap/vmap/vcarlabellayer/CarLabelLayer.h"
#include "app/map/basemap/vmap/vcarlabellayer/ConstructionLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/JamLabelContext.h"
#include "app/map/basemap/vmap/vcarlabellayer/NoConditionLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteLabel.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

// The jam table of a context against its bounds, for the jams the items name.
void CheckJams(const JamLabelContext& c, const CVArray<CVBundle>* items) {
    for (int r = 0; r <= JamLabelContext::kMaxRouteIdx; ++r)
        FUZZ_CHECK(c.JamCount(r) <= JamLabelContext::kMaxJamsPerRoute);
    for (int i = 0; items && i < items->GetSize(); ++i) {
        int route = 0, jam = 0;
        if (!JamLabelContext::ReadIndex((*items)[i], "routeIdx", JamLabelContext::kMaxRouteIdx, route) ||
            !JamLabelContext::ReadIndex((*items)[i], "jamIndex", JamLabelContext::kMaxJamIndex, jam))
            continue;
        const JamLabelContext::JamData* e = c.Entry(route, jam);
        if (!e || e->shape.empty()) continue;
        const long long last = static_cast<long long>(e->offset) + static_cast<long long>(e->shape.size()) - 1;
        for (const JamLabelContext::ConditionSeg& seg : e->conditions)
            FUZZ_CHECK(seg.endIndex >= e->offset && seg.endIndex <= last);
        FUZZ_CHECK(e->ugcs.size() <= static_cast<size_t>(JamLabelContext::kMaxUgcs));
    }
}

CVBundle& Reply() {
    static CVBundle* b = new CVBundle();
    return *b;
}

int Answer(CVBundle& bundle, unsigned long, void*&) {
    bundle = Reply();
    return 1;
}

int g_calls = 0;
int Distance() { return ++g_calls; }
int Shown(const CVString&) { return 1; }

// Numeric camera "callback" values 1 and 2 as handles; the camera ids.
std::vector<unsigned long long> PrepareCameras(CVBundle& reply) {
    static const void* token = CVHostCallbacks::Register("carlabel", "camera", &Distance);
    static const void* shown = CVHostCallbacks::Register("carlabel", "nocondition", &Shown);
    static int data = 0;
    std::vector<unsigned long long> ids;
    CVArray<CVBundle>* items = reply.GetBundleArray(CVString("labels"));
    for (int i = 0; items && i < items->GetSize(); ++i) {
        CVBundle& item = (*items)[i];
        const CVString cb("callback");
        if (item.GetType(cb) == CVBundle::kNumber) {
            const double v = item.GetDouble(cb);
            if (v == 1.0) item.SetHandle(cb, token);
            if (v == 2.0) item.SetHandle(cb, &data);
        }
        const CVString show("cb");
        if (item.GetType(show) == CVBundle::kNumber) {
            const double v = item.GetDouble(show);
            if (v == 1.0) item.SetHandle(show, shown);
            if (v == 2.0) item.SetHandle(show, &data);
        }
        const uint64_t id = NaviFastMath::ToUid(item.GetDouble(CVString("uid")));
        if (id) ids.push_back(id);
    }
    return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CVBundle reply;
    if (!reply.InitWithString(CVString(text.c_str()))) return 0;
    const std::vector<unsigned long long> cameras = PrepareCameras(reply);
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
                for (CarLabelContext* c : layer->Contexts(mode)) {
                    for (int i = 0; i < items->GetSize(); ++i) c->Update((*items)[i]);
                    if (c->Type() == kCarLabelConstruction) {
                        auto* works = static_cast<ConstructionLabelContext*>(c);
                        const size_t points = works->Shape().size();
                        FUZZ_CHECK(points <= static_cast<size_t>(ConstructionLabelContext::kMaxShapePoints));
                        FUZZ_CHECK(works->Anchors(status, -1).size() <=
                                   points * static_cast<size_t>(1 + ConstructionLabelContext::kMaxSegmentPoints));
                    }
                    if (c->Type() == kCarLabelNoCondition) {
                        auto* nc = static_cast<NoConditionLabelContext*>(c);
                        FUZZ_CHECK(nc->Shape().size() <= static_cast<size_t>(NoConditionLabelContext::kMaxShapePoints));
                        FUZZ_CHECK(!nc->ShowCallback() || nc->ShowCallback() == &Shown);
                    }
                    if (c->Type() != kCarLabelRoute) continue;
                    auto* route = static_cast<RouteLabelContext*>(c);
                    FUZZ_CHECK(route->RouteShapes().size() <= static_cast<size_t>(RouteLabelContext::kMaxRoutes));
                    for (const auto& shape : route->RouteShapes())
                        FUZZ_CHECK(shape.size() <= RouteLabelContext::kMaxCandidates);
                }
            Reply() = reply;
            layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
            FUZZ_CHECK(layer->Req(status) == 1);
            int wait = 0;
            auto* shown = static_cast<CarLabelData*>(layer->DataControl().GetShowData(status, wait));
            FUZZ_CHECK(shown != nullptr);
            const auto& labels = shown->Labels();
            if (reply.GetBool(CVString("limit"))) FUZZ_CHECK(labels.size() <= CarLabelData::kLimit);
            for (size_t i = 1; i < labels.size(); ++i) FUZZ_CHECK(labels[i - 1]->priority <= labels[i]->priority);
            // A traffic light or a mode-2 guide holds two reservations, every
            // other label one.
            FUZZ_CHECK(cc->GetMaskRects(2).size() <= 2 * labels.size());
            for (CarLabelContext* c : layer->Contexts(mode))
                if (c->Type() == kCarLabelJam)
                    CheckJams(*static_cast<JamLabelContext*>(c), reply.GetBundleArray(CVString("labels")));
        }
        layer->ClearLayer();
        FUZZ_CHECK(cc->GetMaskRects(2).empty());
        FUZZ_CHECK(cc->GetMaskRects(0).empty());
        for (unsigned long long id : cameras) FUZZ_CHECK(!cc->IntersectingWithMapElement(MAP_ELE_CAMERA, id));
        FUZZ_CHECK(g_calls == 0);
        layer->Release();
        VDelete(cc);
        Reply() = CVBundle();
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == live);
    return 0;
}
