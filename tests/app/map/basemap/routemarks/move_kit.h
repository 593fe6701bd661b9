// Shared by the move suites: a map that counts the frames asked of it, a
// layer bound to it, and bundles carrying moving marks.
#pragma once

#include <atomic>
#include <string>

#include "app/map/basemap/extension/ExtensionData.h"
#include "app/map/basemap/extension/ExtensionLayer.h"
#include "app/map/basemap/vpoimarklayer/poi_test_kit.h"
#include "support/mapfakes/bare_mapbase.h"
#include "vi/vos/VMem.h"

namespace movetest {

using _tavmo_framework::CExtensionData;
using _tavmo_framework::CExtensionLayer;

// Counts Update(39, 102, 0), the request for another frame.
class FrameMap : public BareMapbase {
public:
    int Update(unsigned int a, unsigned int b, int c) override {
        if (a == 39 && b == 102 && c == 0) frames.fetch_add(1);
        return 0;
    }
    std::atomic<int> frames{0};
};

// An extension layer (a style, no render engine) on a FrameMap.
struct MoveLayer {
    MoveLayer() {
        layer = _tavmo_vi::VNew<CExtensionLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->SetMapControl(&map);
        layer->AttachSytleMan(&style);
        status.level = 18.0f;
        status.dpiScale = 1.0f;
        status.screenRect = CVRect(0, 0, 512, 512);
    }
    ~MoveLayer() {
        layer->SetMapControl(nullptr);
        layer->Release();
    }
    MoveLayer(const MoveLayer&) = delete;
    MoveLayer& operator=(const MoveLayer&) = delete;

    FrameMap map;
    poitest::StubStyle style;
    CExtensionLayer* layer = nullptr;
    CMapStatus status;
};

// A JSON bundle with one element carrying the given "pointMove" / "trackMove" text.
inline CVBundle MoveJson(const std::string& move, const std::string& key = "pointMove") {
    CVBundle b;
    const std::string text = "{\"dataset\":[{\"ty\":5,\"" + key + "\":" + move + "}]}";
    b.SetString(CVString("render_json"), CVString(text.c_str()));
    return b;
}

}  // namespace movetest
