// CCruiseCarDrawObj: the car of the cruise view. Its status (centre = the
// car's position, rotation = its heading) jumps or glides to each position
// the host sets (map animation driver, car scene); each Draw advances it,
// pins it to the map centre unless the view is detached (full view or word
// 5), and draws the car icon and its direction wheel there.
//
// Units: world units; degrees; pixels.
// Threads: SetCruiseCarPos, StopAnimation, GetAnimationStatus and CarStatus
// from the host's threads; Draw on the GL thread. The status and the driver
// only under m_animationMutex (a leaf: the driver's frame requests are
// delivered after it is released).
#pragma once

#include <atomic>

#include "app/map/basemap/layer/GeoElement.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/BaseDrawObj.h"

namespace _tavmo_framework {

class CCruiseCarDrawObj : public CBaseDrawObj {
public:
    static constexpr const char* kWheelKey = "carnavi/car/wheel_2x.png";
    static constexpr int kWheelStyle = 772;

    CCruiseCarDrawObj();
    ~CCruiseCarDrawObj() override;

    int Draw(CBaseLayerData* data, CMapStatus& status) override;
    void SetOwnerLayer(CBaseLayer* layer) override;
    // Forgets the owner (giving back the wheel's entry).
    void Release();
    void SetCruiseCarPos(CMapStatus& status, int type, unsigned int duration, CVBundle& bundle);
    void AddAnimation(CMapStatus& target, int type, unsigned int duration, CVBundle& bundle);
    void StopAnimation();
    int GetAnimationStatus();
    void DrawPointGeoElement(CGeoElement3D& element, CMapStatus& status);
    void DrawDirectionWheel(CGeoElement3D& element, CMapStatus& status);

    // A copy of the car's status.
    CMapStatus CarStatus();

private:
    void GiveBackWheel();
    std::atomic<bool> m_wheelHeld{false};  // a reference on kWheelKey in the owner's group
    // One quad centred on the car, turned by -rotation when turn is set.
    void DrawQuad(CMapStatus& status, const CMapStatus& car, const CVString& key, int styleId, bool turn);
};

}  // namespace _tavmo_framework
