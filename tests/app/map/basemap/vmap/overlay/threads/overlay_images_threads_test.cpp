// Markers sharing hash codes added, updated and removed by two host threads
// while the GL thread draws frames of the view and a third thread taps.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/vmap/overlay/SDKLayer.h"
#include "support/drawharness/drawharness.h"

using namespace _tavmo_framework;

namespace {

const CVString Str(const std::string& s) { return CVString(s.c_str()); }

CVBundle SharedMarker(unsigned long layer, const std::string& id, int hash, std::vector<unsigned char>& px) {
    CVBundle b;
    b.SetInt(Str("type"), kOverlayMarker);
    b.SetString(Str("id"), Str(id));
    b.SetInt(Str("visibility"), 1);
    b.SetInt(Str("isClickable"), 1);
    b.SetFloat(Str("alpha"), 1.0f);
    b.SetFloat(Str("scaleX"), 1.0f);
    b.SetFloat(Str("scaleY"), 1.0f);
    b.SetFloat(Str("anchor_x"), 0.5f);
    b.SetFloat(Str("anchor_y"), 1.0f);
    b.SetHandle(Str("layer_addr"), reinterpret_cast<void*>(layer));
    CVBundle info;
    info.SetHandle(Str("image_data"), px.data());
    info.SetLong(Str("image_data_len"), static_cast<long long>(px.size()));
    info.SetInt(Str("image_width"), 8);
    info.SetInt(Str("image_height"), 8);
    b.SetBundle(Str("image_info"), info);
    b.SetString(Str("image_hashcode"), Str("shared" + std::to_string(hash)));
    return b;
}

TEST(OverlayImageThreads, HostsFramesAndTapsShareTheImages) {
    drawharness::View* view = drawharness::View::Get();
    ASSERT_NE(view, nullptr) << drawharness::View::Error();
    CVMapControl* control = view->control;
    const unsigned long id = control->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0, Str("android_sdk"));
    ASSERT_NE(id, 0ul);
    CBaseLayer* base = control->RetainListedLayer(reinterpret_cast<void*>(id));
    auto* layer = dynamic_cast<CSDKLayer*>(base);
    ASSERT_NE(layer, nullptr);
    std::vector<unsigned char> px(8 * 8 * 4, 0xFF);

    std::atomic<int> hostsDone{0};
    std::vector<std::thread> hosts;
    for (int t = 0; t < 2; ++t) {
        hosts.emplace_back([&, t] {
            for (int i = 0; i < 150; ++i) {
                const std::string item = "h" + std::to_string(t) + "_" + std::to_string(i);
                CVBundle b = SharedMarker(id, item, i % 3, px);
                control->AddOneOverlayItem(b);
                CVBundle u = SharedMarker(id, item, (i + 1) % 3, px);
                control->UpdateOneOverlayItem(u);
                if (i % 2) control->RemoveOneOverlayItem(u);
            }
            hostsDone.fetch_add(1);
        });
    }
    std::thread taps([&] {
        while (hostsDone.load() < 2) {
            CVPoint p(512, 508);
            CVBundle r;
            control->GetNearlyObjID(0, p, r, 10);
            std::this_thread::yield();
        }
    });
    while (hostsDone.load() < 2) view->Draw();
    for (std::thread& h : hosts) h.join();
    taps.join();

    // Everything removed: after a frame has switched the empty copies in,
    // no count is left.
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 150; ++i) {
            CVBundle b = SharedMarker(id, "h" + std::to_string(t) + "_" + std::to_string(i), 0, px);
            control->RemoveOneOverlayItem(b);
        }
    EXPECT_EQ(layer->Items().GetSize(), 0);
    EXPECT_EQ(layer->ImageCount(), 0);
    for (int h = 0; h < 3; ++h) EXPECT_LE(layer->GroupRefCount(Str("shared" + std::to_string(h))), 0) << h;
    base->Release();
    control->RemoveLayer(id);
    // The removal frees the layer's blocks, which the next test counts.
    EXPECT_TRUE(view->Drain());
}

}  // namespace
