// Layer data and its hand-over from a layer's loader (map run loop) to its
// drawer (GL thread): the shown, ready and building buffers of a layer.
// Threads: SwapBuffers, CancelSwap and the building buffer on the loader's
// thread; SwitchData, GetShowData and the shown buffer on the GL thread.
#pragma once

#include <atomic>

#include "app/map/basemap/vmap/MapStatus.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"

class CBaseLayer;
class CLableMasker;
class IVMapbaseInterface;

// The map controller as a layer and its data control reach it. The
// controller cuts the link (Set(nullptr)) before it releases the layer, so a
// layer kept alive past its view (by a worker's task) finds no controller
// instead of a freed one. A pin keeps the controller from being cut away
// while it is held: pins are short, cover calls into the controller only
// (never a layer's own virtual operations) and those calls take none of the
// controller's draw and layer locks, under which it cuts.
// Threads: any thread. A thread may hold several pins; it must not cut a
// link while it holds a pin of that link.
class CMapControlLink {
public:
    class Pin {
    public:
        Pin(Pin&& o) noexcept : m_link(o.m_link), m_map(o.m_map) { o.m_link = nullptr; }
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;
        Pin& operator=(Pin&&) = delete;
        ~Pin() {
            if (m_link) m_link->m_pins.fetch_sub(1, std::memory_order_release);
        }
        IVMapbaseInterface* get() const { return m_map; }
        IVMapbaseInterface* operator->() const { return m_map; }
        explicit operator bool() const { return m_map != nullptr; }

    private:
        friend class CMapControlLink;
        Pin(const CMapControlLink* link, IVMapbaseInterface* map) : m_link(link), m_map(map) {}
        const CMapControlLink* m_link;
        IVMapbaseInterface* m_map;
    };

    // The controller, pinned; empty when there is none.
    Pin Get() const;
    // Replaces the controller, then waits until the pins taken before are gone.
    void Set(IVMapbaseInterface* map);
    // The controller without a pin: only for callers that know it lives (the
    // GL thread while it draws, the controller itself).
    IVMapbaseInterface* Peek() const { return m_map.load(std::memory_order_acquire); }

private:
    // A pin counts itself before it reads the controller and Set clears the
    // controller before it reads the count (both sequentially consistent), so
    // Set sees every pin that found the old controller.
    std::atomic<IVMapbaseInterface*> m_map{nullptr};
    mutable std::atomic<int> m_pins{0};
};

// Objects whose labels take part in label masking.
class CMapPoiOwner {
public:
    virtual ~CMapPoiOwner() {}
    // The label registered under key lost its place; the owner drops it.
    virtual int PkDefeat(CLableMasker*, const CVString&, int) { return 0; }
};

class CBaseLayerData : public CMapPoiOwner {
public:
    enum { SWITCH_SHOWN = 0, SWITCH_OUT = 1, SWITCH_NEVER = 2 };

    // Incoming data may take state over from the data it replaces.
    virtual void BegineSwitch(void* shown, CMapStatus& status);
    // Frees the owner layer's textures nothing refers to any more.
    virtual void EndSwitch();
    // Empties the data so that it can be filled again.
    virtual void Release() = 0;

    CBaseLayer* m_pOwnerLayer = nullptr;
    int m_nSwitchState = SWITCH_NEVER;
};

enum EDATACONTROLTYPE : int { DATA_SHOWN = 0, DATA_READY = 1, DATA_BUILDING = 2 };

class CDataControl {
public:
    CDataControl();
    virtual ~CDataControl();
    CDataControl(const CDataControl&) = delete;
    CDataControl& operator=(const CDataControl&) = delete;

    // building may be null (two-buffer mode). Called once before any load.
    void InitDataControl(void* shown, void* ready, void* building);
    void* GetBufferData(EDATACONTROLTYPE type);
    // Loader: completes a load and asks for a frame.
    void SwapBuffers();
    void CancelSwap() { m_nSwapStatus.store(0, std::memory_order_release); }
    int GetSwapStatus() const { return m_nSwapStatus.load(std::memory_order_acquire); }
    // Drawer: brings a pending ready buffer into view; wait 0 never blocks.
    void SwitchData(CMapStatus& status, int wait);
    // SwitchData, then wait = 1 while a switch is still pending; the shown buffer.
    void* GetShowData(CMapStatus& status, int& wait);

    // Null cuts the link and waits for calls in progress through it.
    void SetMapControl(IVMapbaseInterface* map) { m_mapControl.Set(map); }
    // Two-buffer loaders fill the ready buffer under this lock.
    CVMutex& Mutex() { return m_lock; }

private:
    // Shown buffer: GL thread only. Ready and building: under m_lock.
    CBaseLayerData* m_pShown = nullptr;
    CBaseLayerData* m_pReady = nullptr;
    CBaseLayerData* m_pBuilding = nullptr;
    std::atomic<int> m_nSwapStatus{0};
    // Order: this lock, then the owner layer's group lock.
    CVMutex m_lock;
    CMapControlLink m_mapControl;
};
