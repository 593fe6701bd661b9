// CBaseDrawObj: the base of the car draw objects: the car's map status, the
// animation that moves it, the mutex of both and the owner layer.
//
// Threads: m_carStatus and m_animationDriver are touched only under
// m_animationMutex (the run loop moves the car, the GL thread animates and
// draws it); the mutex is a leaf: nothing is called out while it is held.
#pragma once

#include <atomic>

#include "app/map/basemap/animation/ZMAnimation.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "vi/vos/VLock.h"

class CBaseDrawObj {
public:
    CBaseDrawObj() {
        m_animationMutex.Create(nullptr, 0);
        // The driver's frame requests are delivered after the mutex is released.
        m_animationDriver.SetHoldNotices(true);
    }
    virtual ~CBaseDrawObj() = default;
    CBaseDrawObj(const CBaseDrawObj&) = delete;
    CBaseDrawObj& operator=(const CBaseDrawObj&) = delete;

    // One frame of the object; 0 when it cannot draw.
    virtual int Draw(CBaseLayerData* data, CMapStatus& status) = 0;
    virtual void SetOwnerLayer(CBaseLayer* layer) { m_ownerLayer.store(layer, std::memory_order_release); }
    CBaseLayer* OwnerLayer() const { return m_ownerLayer.load(std::memory_order_acquire); }

protected:
    CMapStatus m_carStatus;
    _tavmo_framework::ZMAnimationDriver m_animationDriver;
    _tavmo_vi::CVMutex m_animationMutex;
    std::atomic<CBaseLayer*> m_ownerLayer{nullptr};
};
