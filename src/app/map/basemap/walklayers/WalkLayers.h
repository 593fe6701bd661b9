// The walking layers: extension layers that read the walking logic's
// bundles. Each keeps the elements it was last given: a bundle without
// "dataset" keeps them and only takes the car keys, "cleardata" empties them
// first, and the track layer appends each delivery to what it holds. The
// kept elements are handed to the extension data as one bundle whenever
// they change; a delivery that changes nothing leaves the shown data alone.
//
//   CZNavigationLayer   "walknaviroute"   the route
//   CZWalkArRouteLayer  "walkarroute"     the AR route and its direction
//   CZWalkIndoorLayer   "walkindoorroute" the indoor route
//   CZWalkTrackLayer    "walktrack"       the line run so far
//   CWalkNaviLayer      "walknavi"        guide boards (icon and text)
//   CWalkArNodeLayer    "walkarnode"      the AR nodes
//
// Threads: the data callback runs on "Map-runloop" (the layer's request
// step); the state accessors on any thread. m_walkLock guards the kept
// elements and the car keys; it is taken alone and nothing is called out
// while it is held (the host's callback runs before it is taken).
#pragma once

#include <atomic>

#include "app/map/basemap/extension/ExtensionLayer.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

// What a walking bundle carries besides its elements.
struct WalkLayerState {
    int carIndex = 0;
    int sectionStart = 0;  // "wroute_sdx"
    int sectionEnd = 0;    // "wroute_edx"
    bool dataUpdate = false;
    bool walkIsAr = false;
    bool onRoute = false;  // "wonroute"
    float arLevel = 0.0f;  // "warlev"
    bool hasCar = false;
    double carX = 0.0, carY = 0.0;  // Mercator x100
    bool hasMyPos = false;
    double myPosX = 0.0, myPosY = 0.0;  // the walker under a guide board, Mercator
};

class CWalkExtensionLayer : public CExtensionLayer {
public:
    // Most elements a layer keeps; the oldest go first beyond it.
    static constexpr int kMaxElements = 8192;

    explicit CWalkExtensionLayer(const char* interfaceId);
    ~CWalkExtensionLayer() override;

    // Its own interface id only.
    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    // Keeps the host's callback; the extension data are fed the kept elements.
    void SetDataCallBackFunc(VLayerDataCallback callback) override;
    void ClearLayer() override;

    // Copies of what the layer holds.
    int KeptElements(CVArray<CVBundle>& out);
    WalkLayerState State();

protected:
    enum class Merge { kReplace, kAppend };
    virtual Merge MergeMode() const { return Merge::kReplace; }
    // Reads the layer's own keys of a bundle (under m_walkLock).
    virtual void ReadState(const CVBundle& in, WalkLayerState& state) = 0;
    // The extension elements of delivered ones (outside the lock); false when
    // an element is refused (nothing of the delivery is then kept).
    virtual bool ConvertElements(const CVArray<CVBundle>& in, CVArray<CVBundle>& out);
    // After the kept elements changed (under m_walkLock).
    virtual void OnElementsChanged(const CVArray<CVBundle>&) {}

    // Reads the route keys shared by the route layers.
    static void ReadCar(const CVBundle& in, WalkLayerState& state);
    static void ReadSection(const CVBundle& in, WalkLayerState& state);

    CVMutex m_walkLock;  // taken alone; see above
    WalkLayerState m_state;  // under m_walkLock

private:
    static int Pull(CVBundle& out, unsigned long id, void*& context);
    int PullData(CVBundle& out, unsigned long id, void*& context);

    const char* m_interfaceId;
    std::atomic<VLayerDataCallback> m_hostCallback{nullptr};
    CVArray<CVBundle> m_elements;  // under m_walkLock
};

class CZNavigationLayer : public CWalkExtensionLayer {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_vnavigationlayer_control";
    CZNavigationLayer() : CWalkExtensionLayer(kInterfaceId) {}

protected:
    void ReadState(const CVBundle& in, WalkLayerState& state) override;
};

// The AR route also answers the controller's direction query.
class CZWalkArRouteLayer : public CWalkExtensionLayer, public IVWalkArRouteLayerInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_walkarroutelayer_control";
    CZWalkArRouteLayer() : CWalkExtensionLayer(kInterfaceId) {}

    // Bearing (degrees clockwise from north) and length (map units) of the
    // route segment after the car index, third value 0; all 0 without one.
    void GetWalkARRouteDirection(float& bearing, float& length, float& third) override;

protected:
    void ReadState(const CVBundle& in, WalkLayerState& state) override;
    void OnElementsChanged(const CVArray<CVBundle>& elements) override;

private:
    CVArray<_VPoint> m_route;  // the first line's points, under m_walkLock
};

class CZWalkIndoorLayer : public CWalkExtensionLayer {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_walkindoorlayer_control";
    CZWalkIndoorLayer() : CWalkExtensionLayer(kInterfaceId) {}

protected:
    void ReadState(const CVBundle& in, WalkLayerState& state) override;
};

class CZWalkTrackLayer : public CWalkExtensionLayer {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_walktracklayer_control";
    CZWalkTrackLayer() : CWalkExtensionLayer(kInterfaceId) {}

protected:
    Merge MergeMode() const override { return Merge::kAppend; }
    void ReadState(const CVBundle& in, WalkLayerState& state) override;
};

// Guide boards: each "ty" 61 element becomes one mark per "x"/"y" position,
// its "bgresid" the icon (and text) style, "tx" the text.
class CWalkNaviLayer : public CWalkExtensionLayer {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_vwalknavilayer_control";
    // Most positions one board is shown at.
    static constexpr int kMaxPositions = 256;
    CWalkNaviLayer() : CWalkExtensionLayer(kInterfaceId) {}

protected:
    void ReadState(const CVBundle& in, WalkLayerState& state) override;
    bool ConvertElements(const CVArray<CVBundle>& in, CVArray<CVBundle>& out) override;
};

class CWalkArNodeLayer : public CWalkExtensionLayer {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_vwalkarnodelayer_control";
    CWalkArNodeLayer() : CWalkExtensionLayer(kInterfaceId) {}

protected:
    void ReadState(const CVBundle&, WalkLayerState&) override {}
};

}  // namespace _tavmo_framework

using _tavmo_framework::CWalkArNodeLayer;
using _tavmo_framework::CWalkNaviLayer;
using _tavmo_framework::CZNavigationLayer;
using _tavmo_framework::CZWalkArRouteLayer;
using _tavmo_framework::CZWalkIndoorLayer;
using _tavmo_framework::CZWalkTrackLayer;
