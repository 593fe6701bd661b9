// Map-status animations: ZMAnimation and its kinds hold a start and an end
// status and build a tree of named property animations through the
// animation factory; ZMAnimationBuilder picks the kind from a scene and holds
// the one animation; ZMAnimationDriver starts it, writes it into a status
// once per frame, asks the controller for frames and reports the end.
//
// Units: times in ms of the 64-bit monotonic tick.
// Ownership: an animation owns its built tree; a builder owns its animation;
// a driver owns its builder; the controller is not owned. All are made with
// VNew and freed with VDelete (the trees with their class's new).
// Threads: one thread at a time per object (the controller's animation lock).
#pragma once

#include "app/map/basemap/animation/ZMAbstractAnimation.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VTypes.h"

namespace navi_engine_map {
// 1 ordinary map, 2 navigation, 3 drag, 4 car.
enum EN_ANIMATION_SCENE : int {
    ANIMATION_SCENE_MAP = 1,
    ANIMATION_SCENE_NAVI = 2,
    ANIMATION_SCENE_DRAG = 3,
    ANIMATION_SCENE_CAR = 4,
};
}  // namespace navi_engine_map

namespace _tavmo_framework {

class ZMAnimation {
public:
    ZMAnimation() = default;
    virtual ~ZMAnimation();
    ZMAnimation(const ZMAnimation&) = delete;
    ZMAnimation& operator=(const ZMAnimation&) = delete;

    // Destroys the built tree.
    virtual void Release();
    // The new tree (the previous one destroyed); null without controller.
    virtual ZMAbstractAnimation* Build(IVMapbaseInterface*) {
        Release();
        return nullptr;
    }
    virtual void SetStartValue(CMapStatus& s) { m_startValue = s; }
    virtual void SetEndValue(CMapStatus& s) { m_endValue = s; }
    virtual void SetStartValue(_VDPoint&) {}
    virtual void SetEndValue(_VDPoint&) {}
    virtual void SetAnimationTime(unsigned int ms) { m_nAnimationTime = ms; }
    virtual void SetAnimationType(int type) { m_nAnimationType = type; }
    virtual void SetDragSpeed(unsigned int) {}
    virtual void SetTransPosBundle(CVBundle) {}
    virtual unsigned int GetAnimationTime() { return m_nAnimationTime; }
    virtual int GetAnimationType() { return m_nAnimationType; }
    virtual CMapStatus* GetEndValue() { return &m_endValue; }

    int Start();
    int Stop();
    int IsRunning() const;
    // Advances the tree by the clock and writes its values into out; the
    // end value whole once it has stopped.
    void Run(CMapStatus& out);

protected:
    ZMAbstractAnimation* m_pAnimation = nullptr;  // owned
    int m_nAnimationType = 0;
    unsigned int m_nAnimationTime = 0;
    CMapStatus m_startValue;
    CMapStatus m_endValue;
};

class ZMMapAnimation : public ZMAnimation {
public:
    // In navigation a type of 0 becomes 0x1111 for good.
    ZMAbstractAnimation* Build(IVMapbaseInterface* map) override;
    void SetTransPosBundle(CVBundle bundle) override { m_transPosBundle = bundle; }

protected:
    CVBundle m_transPosBundle;
};

class ZMCarAnimation : public ZMMapAnimation {
public:
    ZMAbstractAnimation* Build(IVMapbaseInterface* map) override;
};

class ZMLocalizerAnimation : public ZMAnimation {
public:
    ZMAbstractAnimation* Build(IVMapbaseInterface* map) override;
};

class ZMExitNaviAnimation : public ZMAnimation {
public:
    ZMAbstractAnimation* Build(IVMapbaseInterface* map) override;
};

class ZMDragAnimation : public ZMAnimation {
public:
    // Starts from the controller's current status; the end is where the
    // fling comes to rest.
    ZMAbstractAnimation* Build(IVMapbaseInterface* map) override;
    using ZMAnimation::SetEndValue;
    using ZMAnimation::SetStartValue;
    void SetStartValue(_VDPoint& p) override { m_startPoint = p; }
    void SetEndValue(_VDPoint& p) override { m_endPoint = p; }
    void SetDragSpeed(unsigned int speed) override { m_nDragSpeed = speed; }

private:
    unsigned int m_nDragSpeed = 0;
    _VDPoint m_startPoint{0, 0};
    _VDPoint m_endPoint{0, 0};
};

class ZMAnimationBuilder {
public:
    ZMAnimationBuilder() = default;
    explicit ZMAnimationBuilder(navi_engine_map::EN_ANIMATION_SCENE scene) : m_scene(scene) {}
    ~ZMAnimationBuilder() { Release(); }
    ZMAnimationBuilder(const ZMAnimationBuilder&) = delete;
    ZMAnimationBuilder& operator=(const ZMAnimationBuilder&) = delete;

    // Each makes its kind when there is no animation yet, else reuses it.
    void Init(CMapStatus& start, CMapStatus& end, unsigned int time);
    void InitLocalizerAnimation(CMapStatus& start, CMapStatus& end, unsigned int time);
    void InitExitNaviAnimation(CMapStatus& start, CMapStatus& end, unsigned int time);
    void Init(CMapStatus& status, _VDPoint& from, _VDPoint& to, unsigned int dragSpeed, unsigned int time);
    void SetAnimationType(int type);
    void SetTransPosBundle(CVBundle bundle);
    void UpdateStartValue(CMapStatus& s);
    void UpdateEndValue(CMapStatus& s);
    int GetAnimationType() const;
    unsigned int GetAnimationTime() const;
    ZMAnimation* Build(IVMapbaseInterface* map);
    ZMAnimation* GetAnimation() const { return m_pAnimation; }
    navi_engine_map::EN_ANIMATION_SCENE GetScene() const { return m_scene; }
    void Release();

private:
    template <class Kind>
    void Ensure();
    void SetValues(CMapStatus& start, CMapStatus& end, unsigned int time);

    ZMAnimation* m_pAnimation = nullptr;  // owned
    navi_engine_map::EN_ANIMATION_SCENE m_scene = navi_engine_map::ANIMATION_SCENE_MAP;
};

class ZMAnimationDriver {
public:
    ZMAnimationDriver() = default;
    ~ZMAnimationDriver();
    ZMAnimationDriver(const ZMAnimationDriver&) = delete;
    ZMAnimationDriver& operator=(const ZMAnimationDriver&) = delete;

    void Init(IVMapbaseInterface* map) { m_pMap = map; }
    // Takes b (made with VNew), destroying the builder held before.
    void SetAnimationBuilder(ZMAnimationBuilder* b);
    int Start();
    // One frame: writes the animation into out; posts message 41 and asks
    // for the next frame while it runs, and for the end frame once it stops.
    int Run(CMapStatus& out);
    int Stop();
    int IsRunning() const { return m_nRunning; }
    float GetProgress() const;
    ZMAnimationBuilder* GetBuilder() const { return m_pBuilder; }
    void GetEndValue(CMapStatus& out) const;
    void SetEndPhase(int on) { m_nEndPhase = on; }
    int GetEndPhase() const { return m_nEndPhase; }

    // What Start and Run tell the map: the frame request (39, code, tick) and,
    // while running, message 41.
    struct Notice {
        int code = 0;  // 0: nothing; else 100, 101 or 102
        int tick = 0;
        bool post41 = false;
    };
    // Held on (a caller holding its own locks): Start and Run keep their
    // notice instead of telling the map; TakeNotice hands it over once, and
    // Deliver tells the map after the caller has unlocked.
    void SetHoldNotices(bool hold) { m_bHold = hold; }
    Notice TakeNotice();
    static void Deliver(IVMapbaseInterface* map, const Notice& n);

private:
    void Tell(int code, int tick, bool post41);

    IVMapbaseInterface* m_pMap = nullptr;       // not owned
    ZMAnimationBuilder* m_pBuilder = nullptr;   // owned
    ZMAnimation* m_pAnimation = nullptr;        // the builder's
    int m_nRunning = 0;
    long long m_llStartTick = 0;
    int m_nEndPhase = 0;
    bool m_bHold = false;
    Notice m_notice;
};

}  // namespace _tavmo_framework
