// CIndoorAnimationMgr: starts and ends the indoor animations of the focused
// building. The layer copies its animation state in before each pass, hands
// over the frame of the building's containers (AssignFrame2Animations),
// steps the animations (RunNextStep), lets the manager end them and tidy up
// (SetAnimationsFinalStatus) and reads the state back. While a throw to
// face runs the info-bar layer ("barlayer") is hidden; it is shown again
// whenever the throw stops. After a floor switch on a steep view the map is
// re-centred by the switch's recenterDistance.
//
// Threads: GL thread only; no lock. The animations are not owned.
#pragma once

#include "app/map/basemap/vmap/indoor/IndoorAnimation.h"
#include "app/map/basemap/vmap/indoor/IndoorData.h"

namespace _tavmo_framework {

class CIndoorAnimationMgr {
public:
    static constexpr const char* kBarLayerTag = "barlayer";

    CIndoorAnimationMgr();
    ~CIndoorAnimationMgr();
    CIndoorAnimationMgr(const CIndoorAnimationMgr&) = delete;
    CIndoorAnimationMgr& operator=(const CIndoorAnimationMgr&) = delete;

    void SetMapControl(IVMapbaseInterface* map) { mapControl = map; }
    CVArray<CIndoorAnimation*, CIndoorAnimation*>* GetAnimations() { return animations; }
    void AddAnimation(CIndoorAnimation* animation);
    void GetAnimationMgrValues(int& raise, int& throwReq, int& raiseReq, CVString& rBid, CVString& sBid) const;
    int IsAniTypeRunning(EAniType type);
    int IsAniTypeRunning(EAniType type, CIndoorAnimation*& out);
    // 1 while some animation still goes.
    int RunNextStep(CMapStatus& status);
    int AcquireFocusBaseIndoorMapID(CVArray<CZVDBIndoorBuilding*, CZVDBIndoorBuilding*&>& buildings,
                                    _VDPoint3& centre, CVString& bid);
    int IsFocusBidChanged(CGridIndoorData* data, CMapStatus& status, CVString& bid);
    void AssignFrame2Animations(CIndoorAnimationFrame*& frame, CMapStatus& status);
    void SetAnimationsFinalStatus(CGridIndoorData* data, CMapStatus& status);
    // Stops a running throw and shows the bar layer again (focus lost,
    // layer cleared, level left).
    void StopThrow();
    // Shows the bar layer when the throw hid it.
    void ShowBarLayer();

    int animationStarted = 0;
    int raiseActive = 0;
    int throwRequest = 0;
    int raiseRequest = 0;
    CVString raiseBid;
    CVString switchBid;
    CVString focusBid;
    CVString focusFloor;
    int focusFloorNo = 0;
    int barLayerShown = 1;
    IVMapbaseInterface* mapControl = nullptr;
    CVArray<CIndoorAnimation*, CIndoorAnimation*>* animations = nullptr;

private:
    // Show(shown) on the bar layer when the map has one.
    void SetBarLayer(int shown);
    MapTiltSpring m_spring;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CIndoorAnimationMgr;
