// The three animations of the focused indoor building: the raise of its
// floor slabs, the floor switch (the moving floor lifted and faded) and the
// throw to its face (a flight of the map status to level 19, tilt -25).
// They compute numbers only; the layer composes draw options from them and
// the manager starts and ends them.
//
// A frame lists the tile containers of the focused building; it holds one
// reference on each (SetFrame takes them, ClearFrame drops them).
//
// Threads: GL thread only; no lock. The container counts are atomic.
#pragma once

#include "app/map/basemap/animation/Interpolator.h"
#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/vmap/MapStatus.h"

class IVMapbaseInterface;

namespace _tavmo_framework {

using CIndoorAnimationFrame = CVArray<GridDrawLayerMan*, GridDrawLayerMan*>;

enum EAniType : int { kAniRaise = 1, kAniSwitchFloor = 2, kAniThrow2Face = 3 };

enum EAnimationMotionType : int { kMotionNone = 0, kMotionRaise = 1, kMotionSwitchUp = 2, kMotionSwitchDown = 3 };

class CIndoorAnimation {
public:
    CIndoorAnimation() = default;
    virtual ~CIndoorAnimation() = default;
    CIndoorAnimation(const CIndoorAnimation&) = delete;
    CIndoorAnimation& operator=(const CIndoorAnimation&) = delete;

    virtual void StopAnimation() = 0;
    virtual int IsRunning() { return state == 0 ? 1 : 0; }
    // -1 (nothing done) unless running; else Update's answer.
    virtual int RunNextStep();
    virtual int Update() = 0;
    // dst must be cleared first; takes one reference per container of src.
    virtual void SetFrame(CIndoorAnimationFrame* dst, CIndoorAnimationFrame* src);
    virtual void SwapFrames(CIndoorAnimationFrame*& a, CIndoorAnimationFrame*& b);
    virtual void ClearFrame(CIndoorAnimationFrame*& f);

    // Milliseconds since startTick (wrapping).
    unsigned Elapsed() const;

    EAnimationMotionType motionType = kMotionNone;
    int restartClock = 0;
    unsigned startTick = 0;
    unsigned duration = 0;
    EAniType aniType = kAniRaise;
    int state = 1;
    float progress = 0.0f;
    IVMapbaseInterface* mapControl = nullptr;
};

class CRaiseIndoorAnimation : public CIndoorAnimation {
public:
    CRaiseIndoorAnimation();
    ~CRaiseIndoorAnimation() override;

    void StopAnimation() override;
    // 1 when the raise has finished.
    int Update() override;
    void SetTopFloorNum();
    void SetAnimationAttributes(IVMapbaseInterface* map, float a, float b, unsigned ms);

    short raisedFloors = -1;
    short floorNo = 255;
    short lastFloorNo = 255;
    short topFloorNo = -1;
    float valueA = 0.0f;
    float valueB = 0.0f;
    float valueC = 0.0f;
    CIndoorAnimationFrame* frame = nullptr;
    float totalHeight = 0.0f;
    BackEaseInOutInterpolator curve;
    float heightInTopFloor = 0.0f;
    float floorHeight = 6.0f;
};

class CSwitchFloorIndoorAnimation : public CIndoorAnimation {
public:
    CSwitchFloorIndoorAnimation();
    ~CSwitchFloorIndoorAnimation() override;

    void StopAnimation() override;
    // 1 when the switch has finished.
    int Update() override;
    void SetAnimationAttributes(IVMapbaseInterface* map, float lvl, float from, float to,
                                EAnimationMotionType motion, unsigned ms);

    float recenterDistance = 0.0f;
    float level = 0.0f;
    CIndoorAnimationFrame* oldFrame = nullptr;
    CIndoorAnimationFrame* newFrame = nullptr;
    float floorHeight = 6.0f;
    float fadeFrom = 0.0f;
    float fadeTo = 0.0f;
    float fade = 0.0f;
    float liftFactor = 0.0f;
    short oldFloorNo = 255;
    short newFloorNo = 255;
    float lift = 0.0f;
};

class CThrow2FaceAnimation : public CIndoorAnimation {
public:
    CThrow2FaceAnimation();
    ~CThrow2FaceAnimation() override;

    void StopAnimation() override;
    // Always 0: the manager ends the throw.
    int Update() override;
    void SetAnimationAttributes(IVMapbaseInterface* map, CMapStatus& start, CMapStatus& end, unsigned ms);
    void CalculateMaxXYOffset();
    void CalculateCurMapStatus();
    void AdjustFrames();

    CMapStatus startStatus;
    CMapStatus endStatus;
    CMapStatus currentStatus;
    int extraFrames = 0;
    float maxOffsetX = 0.0f;
    float maxOffsetY = 0.0f;
    float step = 0.0f;
    QuintEaseInOutInterpolator overlookCurve;
    QuintEaseInOutInterpolator levelCurve;

private:
    void Finish();
    MapTiltSpring m_spring;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CIndoorAnimation;
using _tavmo_framework::CIndoorAnimationFrame;
using _tavmo_framework::CRaiseIndoorAnimation;
using _tavmo_framework::CSwitchFloorIndoorAnimation;
using _tavmo_framework::CThrow2FaceAnimation;
using _tavmo_framework::EAniType;
using _tavmo_framework::EAnimationMotionType;
