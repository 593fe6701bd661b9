// The item layer's frames retire items while other threads tap, list and
// press, and a click callback that lists the items runs with no lock held.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/vmap/item/ItemLayer.h"
#include "app/map/basemap/vmap/item/item_support.h"
#include "support/drawharness/drawharness.h"

using namespace _tavmo_framework;
using drawharness::View;
using itemtest::K;

namespace {

std::atomic<CItemLayer*> g_listed{nullptr};
std::atomic<int> g_listAnswers{0};

// A click callback that asks the layer for its visible items.
int ListingClick(int, const CVString&) {
    CVBundle out;
    if (CItemLayer* layer = g_listed.load()) g_listAnswers.fetch_add(layer->GetVisibleData(out));
    return 1;
}

struct LayerInView {
    View* view = nullptr;
    unsigned long id = 0;
    CBaseLayer* base = nullptr;
    CItemLayer* layer = nullptr;

    bool Open() {
        view = View::Get();
        if (!view) return false;
        CMapStatus s = drawharness::Status(0, 0, 17.0f);
        view->control->SetMapStatus(s, 0, 0, 0);
        id = view->control->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0, K("item"));
        base = id ? view->control->RetainListedLayer(reinterpret_cast<void*>(id)) : nullptr;
        layer = dynamic_cast<CItemLayer*>(base);
        return layer != nullptr;
    }
    ~LayerInView() {
        if (base) base->Release();
        if (id) view->control->RemoveLayer(id);
        if (view) view->Drain();
    }
    CVBundle At(const std::string& name, int sx, int sy, int key, int delayType, int delayMs) {
        _VDPoint g{};
        view->control->ScrPtToGeoPoint(CVPoint(sx, sy), g);
        CVBundle b = itemtest::Item(name, key, 16, 16);
        b.SetDouble(K("x"), g.x);
        b.SetDouble(K("y"), g.y);
        b.SetFloat(K("ax"), 0.5f);
        b.SetFloat(K("ay"), 1.0f);
        b.SetBool(K("mask"), key % 2 == 0);
        itemtest::SetData(b, itemtest::PixelBytes(16, 16, key));
        if (delayType) {
            CVBundle d;
            d.SetInt(K("delay_type"), delayType);
            d.SetInt(K("delay_time"), delayMs);
            b.SetBundle(K("delay"), d);
        }
        return b;
    }
    // On the run loop, as the controller requests (a request the layer
    // posts itself runs there too).
    void Request() {
        std::atomic<int> ran{0};
        CItemLayer* l = layer;
        CVMapControl* control = view->control;
        control->Invoke(
            [&ran, l, control] {
                l->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
                CMapStatus s = control->GetMapStatus(0);
                l->Req(s);
                ran.store(1);
            },
            "item_threads_request");
        for (int i = 0; i < 6000 && !ran.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(ran.load(), 1);
    }
};

TEST(ItemLayerThreads, FramesRetireItemsWhileOthersTapListAndPress) {
    LayerInView v;
    ASSERT_TRUE(v.Open()) << View::Error();
    std::atomic<bool> done{false};
    std::atomic<long> answers{0};
    auto tapper = [&](int seed) {
        int k = seed;
        while (!done.load()) {
            _VDPoint g{};
            const int sx = 100 + (k * 37) % 400, sy = 100 + (k * 53) % 400;
            ++k;
            v.view->control->ScrPtToGeoPoint(CVPoint(sx, sy), g);
            CVPoint map(static_cast<int>(g.x), static_cast<int>(g.y)), screen(sx, sy);
            CVBundle hit, list;
            CMapStatus s = v.view->control->GetMapStatus(0);
            answers.fetch_add(v.layer->GetNearlyObjID(hit, map, 0) + v.layer->GetVisibleData(list) +
                              v.layer->IsPressedOnItem(s, screen));
        }
    };
    std::thread a(tapper, 1), b(tapper, 2);
    for (int frame = 0; frame < 120; ++frame) {
        if (frame % 10 == 0) {
            std::vector<CVBundle> items;
            for (int i = 0; i < 12; ++i) {
                const int key = frame + i;
                items.push_back(v.At("f" + std::to_string(frame) + "_" + std::to_string(i), 100 + 30 * i,
                                     100 + 3 * frame, key, i % 3 == 0 ? 2 : (i % 3 == 1 ? 1 : 0), i % 4));
            }
            CVBundle add = itemtest::AddBundle(items, reinterpret_cast<void*>(v.id));
            v.view->control->AddItemData(add);
        }
        v.Request();
        v.view->Draw();
    }
    done.store(true);
    a.join();
    b.join();
    EXPECT_GT(answers.load(), 0);
    v.layer->ClearLayer();
}

TEST(ItemLayerThreads, AClickCallbackMayListTheItems) {
    LayerInView v;
    ASSERT_TRUE(v.Open()) << View::Error();
    CVBundle add = itemtest::AddBundle({v.At("c", 300, 300, 2, 0, 0)}, reinterpret_cast<void*>(v.id));
    v.view->control->AddItemData(add);
    for (int i = 0; i < 2000 && itemtest::Items(v.layer->UIData()).GetSize() != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    v.Request();
    v.view->Draw();
    {
        CVMutexLock lock(v.layer->DataControl().Mutex());
        auto* shown = static_cast<CItemData*>(v.layer->DataControl().GetBufferData(DATA_SHOWN));
        ASSERT_EQ(shown->GetData().GetSize(), 1);
        shown->GetData()[0].click_cb = &ListingClick;
    }
    g_listed.store(v.layer);
    _VDPoint g{};
    v.view->control->ScrPtToGeoPoint(CVPoint(300, 292), g);
    CVPoint map(static_cast<int>(g.x), static_cast<int>(g.y));
    CVBundle hit;
    EXPECT_EQ(v.layer->GetNearlyObjID(hit, map, 0), 1);
    EXPECT_EQ(g_listAnswers.load(), 1);  // the list was written from inside the callback
    g_listed.store(nullptr);
    v.layer->ClearLayer();
}

}  // namespace
