// Overlay layers made by the map view for their tags, fed through the
// controller's item operations as the host feeds them.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/vmap/overlay/SDKLayer.h"
#include "support/drawharness/drawharness.h"

using namespace _tavmo_framework;
using drawharness::View;

namespace {

const CVString V(const std::string& s) { return CVString(s.c_str()); }

std::string Text(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
    return out;
}

CVBundle Item(unsigned long layer, const std::string& id, int z) {
    CVBundle b;
    b.SetInt(V("type"), kOverlayDot);
    b.SetString(V("id"), V(id));
    b.SetInt(V("z_index"), z);
    b.SetInt(V("visibility"), 1);
    b.SetInt(V("radius"), 10);
    b.SetHandle(V("layer_addr"), reinterpret_cast<void*>(layer));
    return b;
}

// The ids of the copies the layer's run-loop request left in its ready
// buffer (no frame is drawn meanwhile, so they stay there), once it holds
// want of them (or what it holds after 20 s).
std::vector<std::string> ReadyCopies(CSDKLayer* layer, int want) {
    std::vector<std::string> ids;
    for (int i = 0; i < 2000; ++i) {
        ids.clear();
        {
            CVMutexLock lock(layer->DataControl().Mutex());
            auto* ready = static_cast<CSDKLayerData*>(layer->DataControl().GetBufferData(DATA_READY));
            if (ready)
                for (int k = 0; k < ready->GetCount(); ++k) ids.push_back(Text(ready->GetData()[k]->id));
        }
        if (static_cast<int>(ids.size()) == want) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ids;
}

TEST(OverlayView, EachTagMakesItsOwnOverlayLayerFedByItsAddress) {
    View* view = View::Get();
    ASSERT_NE(view, nullptr) << View::Error();
    CVMapControl* control = view->control;
    std::vector<unsigned long> layers;
    for (const char* tag : {"android_sdk", "android_ground", "info_window", "geometry"}) {
        const unsigned long id = control->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0, V(tag));
        ASSERT_NE(id, 0ul) << tag;
        CBaseLayer* layer = control->RetainListedLayer(reinterpret_cast<void*>(id));
        ASSERT_NE(layer, nullptr) << tag;
        void* out = nullptr;
        EXPECT_EQ(layer->QueryInterface(V(CSDKLayer::kInterfaceId), &out), _tavmo_vi::V_S_OK) << tag;
        if (out) static_cast<CBaseLayer*>(out)->Release();
        out = nullptr;
        EXPECT_EQ(layer->QueryInterface(V("tavmo_map_vbaselayer_control"), &out), _tavmo_vi::V_E_NOTIMPL) << tag;
        EXPECT_EQ(out, nullptr);
        EXPECT_NE(dynamic_cast<CSDKLayer*>(layer), nullptr) << tag;
        layer->Release();
        layers.push_back(id);
    }
    EXPECT_EQ(std::set<unsigned long>(layers.begin(), layers.end()).size(), 4u);

    auto* first = reinterpret_cast<CSDKLayer*>(layers[0]);
    auto* second = reinterpret_cast<CSDKLayer*>(layers[1]);
    CVBundle c = Item(layers[0], "c", 2);
    control->AddOneOverlayItem(c);
    CVBundle a = Item(layers[0], "a", 1), b = Item(layers[0], "b", 1), other = Item(layers[1], "x", 0);
    control->AddOneOverlayItem(a);
    control->AddOneOverlayItem(b);
    control->AddOneOverlayItem(other);
    // An address the view never handed out adds nothing anywhere.
    CVBundle stray = Item(0x1234, "stray", 0);
    control->AddOneOverlayItem(stray);
    EXPECT_EQ(ReadyCopies(first, 3), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(ReadyCopies(second, 1), (std::vector<std::string>{"x"}));

    for (unsigned long id : layers) control->RemoveLayer(id);
}

}  // namespace
