#include "app/map/basemap/vmap/indoor/IndoorAnimation.h"

#include <cmath>

#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

constexpr float kFloorHeight = 6.0f;

CIndoorAnimationFrame* NewFrame() { return VNEW(CIndoorAnimationFrame); }

void DeleteFrame(CIndoorAnimationFrame*& f) {
    if (f) VDelete(f);
    f = nullptr;
}

}  // namespace

// ---- base ----

unsigned CIndoorAnimation::Elapsed() const { return V_GetTickCount() - startTick; }

int CIndoorAnimation::RunNextStep() {
    if (state != 0) return -1;
    if (restartClock) startTick = V_GetTickCount();
    return Update();
}

void CIndoorAnimation::StopAnimation() { state = 2; }

void CIndoorAnimation::SetFrame(CIndoorAnimationFrame* dst, CIndoorAnimationFrame* src) {
    if (!dst || !src) return;
    CIndoorAnimationFrame copy;
    if (src->GetSize() > 0 && !copy.SetSize(src->GetSize())) return;  // dst as it was
    for (int i = 0; i < src->GetSize(); ++i) {
        copy[i] = (*src)[i];
        if (copy[i]) copy[i]->IncreaseRef();
    }
    dst->RemoveAll();
    dst->Swap(copy);
}

void CIndoorAnimation::SwapFrames(CIndoorAnimationFrame*& a, CIndoorAnimationFrame*& b) {
    if (a && b) a->Swap(*b);
}

void CIndoorAnimation::ClearFrame(CIndoorAnimationFrame*& f) {
    if (!f) return;
    for (int i = 0; i < f->GetSize(); ++i)
        if ((*f)[i]) (*f)[i]->DecreaseRef();
    f->RemoveAll();
}

// ---- raise ----

CRaiseIndoorAnimation::CRaiseIndoorAnimation() : frame(NewFrame()) { aniType = kAniRaise; }

CRaiseIndoorAnimation::~CRaiseIndoorAnimation() {
    CRaiseIndoorAnimation::StopAnimation();
    ClearFrame(frame);
    DeleteFrame(frame);
}

void CRaiseIndoorAnimation::StopAnimation() { CIndoorAnimation::StopAnimation(); }

void CRaiseIndoorAnimation::SetTopFloorNum() {
    if (!frame) return;
    for (int i = 0; i < frame->GetSize(); ++i) {
        const GridDrawLayerMan* c = (*frame)[i];
        if (c && c->m_sMaxFloor != -1) {
            topFloorNo = c->m_sMaxFloor;
            return;
        }
    }
}

void CRaiseIndoorAnimation::SetAnimationAttributes(IVMapbaseInterface* map, float a, float b, unsigned ms) {
    StopAnimation();
    valueA = a;
    valueB = b;
    mapControl = map;
    lastFloorNo = floorNo;
    duration = ms;
    floorHeight = kFloorHeight;
    state = 0;
    motionType = kMotionRaise;
    restartClock = 1;
    raisedFloors = 0;
    heightInTopFloor = 0.0f;
    const double top = static_cast<double>(topFloorNo) * kFloorHeight;
    curve.Init(top * 0.1, top, static_cast<double>(duration));
}

int CRaiseIndoorAnimation::Update() {
    restartClock = 0;
    const unsigned elapsed = Elapsed();
    if (elapsed > duration) {
        state = 1;
        raisedFloors = topFloorNo;
        heightInTopFloor = floorHeight;
        totalHeight = static_cast<float>(topFloorNo) * floorHeight;
        valueC = valueB;
        return 1;
    }
    const float h = static_cast<float>(curve.GetValue(static_cast<double>(elapsed)));
    totalHeight = h;
    const float c = h / floorHeight;
    const int slabs = static_cast<int>(std::ceil(c));
    raisedFloors = static_cast<short>(slabs == 0 ? 1 : slabs);
    const float whole = std::trunc(h);
    const int per = static_cast<int>(floorHeight);
    heightInTopFloor = (h - whole) + static_cast<float>(per > 0 ? static_cast<int>(whole) % per : 0);
    state = 0;
    return 0;
}

// ---- floor switch ----

CSwitchFloorIndoorAnimation::CSwitchFloorIndoorAnimation() : oldFrame(NewFrame()), newFrame(NewFrame()) {
    aniType = kAniSwitchFloor;
}

CSwitchFloorIndoorAnimation::~CSwitchFloorIndoorAnimation() {
    CSwitchFloorIndoorAnimation::StopAnimation();
    ClearFrame(oldFrame);
    ClearFrame(newFrame);
    DeleteFrame(oldFrame);
    DeleteFrame(newFrame);
}

void CSwitchFloorIndoorAnimation::StopAnimation() { CIndoorAnimation::StopAnimation(); }

void CSwitchFloorIndoorAnimation::SetAnimationAttributes(IVMapbaseInterface* map, float lvl, float from, float to,
                                                         EAnimationMotionType motion, unsigned ms) {
    StopAnimation();
    level = lvl;
    mapControl = map;
    fadeFrom = from;
    fadeTo = to;
    motionType = motion;
    duration = ms;
    state = 0;
    restartClock = 1;
    progress = 0.0f;
    lift = 0.0f;
    floorHeight = kFloorHeight;
    recenterDistance = 0.0f;
}

int CSwitchFloorIndoorAnimation::Update() {
    liftFactor = 0.34f - 0.31875f * (level - 19.0f) / 3.0f;
    const float d = static_cast<float>(duration) * liftFactor;
    const unsigned elapsed = Elapsed();
    float f = duration ? static_cast<float>(elapsed) / static_cast<float>(duration) : 1.0f;
    if (f > 1.00001f) f = 1.0f;
    progress = f;
    if (oldFloorNo > newFloorNo) {
        motionType = kMotionSwitchDown;
        fade = fadeTo - (fadeTo - fadeFrom) * f;
        const float b = oldFloorNo < 0 ? 0.0f : static_cast<float>(oldFloorNo - 1);
        lift = f * d + b * floorHeight;
    } else if (oldFloorNo < newFloorNo) {
        motionType = kMotionSwitchUp;
        fade = fadeFrom + (fadeTo - fadeFrom) * f;
        const float b = newFloorNo < 0 ? 0.0f : static_cast<float>(newFloorNo - 1);
        lift = d - f * d + b * floorHeight;
    }
    restartClock = 0;
    if (elapsed >= duration) {
        motionType = kMotionNone;
        state = 1;
        return 1;
    }
    state = 0;
    return 0;
}

// ---- throw to face ----

CThrow2FaceAnimation::CThrow2FaceAnimation() { aniType = kAniThrow2Face; }

CThrow2FaceAnimation::~CThrow2FaceAnimation() { CThrow2FaceAnimation::StopAnimation(); }

void CThrow2FaceAnimation::StopAnimation() { CIndoorAnimation::StopAnimation(); }

void CThrow2FaceAnimation::SetAnimationAttributes(IVMapbaseInterface* map, CMapStatus& start, CMapStatus& end,
                                                  unsigned ms) {
    mapControl = map;
    startStatus = start;
    restartClock = 1;
    progress = 0.0f;
    step = 0.0f;
    extraFrames = 0;
    aniType = kAniThrow2Face;
    state = 0;
    currentStatus = start;
    endStatus = end;
    duration = ms;
    CalculateMaxXYOffset();
    overlookCurve.Init(start.overlooking, end.overlooking, static_cast<double>(duration));
    levelCurve.Init(start.level, end.level, static_cast<double>(duration));
}

void CThrow2FaceAnimation::CalculateMaxXYOffset() {
    const int w = startStatus.screenRect.right;
    const int h = startStatus.screenRect.bottom;
    maxOffsetX = 0.0f;
    maxOffsetY = 0.0f;
    // Sound: no offset without a screen; |d| at most 0.2 W (tan(W/H) grows
    // without bound near W/H = pi/2).
    if (w <= 0 || h <= 0) return;
    const float dpi = mapControl ? mapControl->GetDpiScale() : 1.0f;
    double d = static_cast<double>(std::tan(static_cast<float>(w) / static_cast<float>(h))) * -0.2 * w;
    const double cap = 0.2 * w;
    if (!(std::fabs(d) <= cap)) d = d < 0.0 ? -cap : cap;  // also catches NaN (as +cap)
    const float df = static_cast<float>(d);
    maxOffsetY = df * dpi;
    maxOffsetX = static_cast<float>(static_cast<double>(h / w) * df * 0.8 * dpi);
}

void CThrow2FaceAnimation::CalculateCurMapStatus() {
    const float k = std::fabs(5000000.0f - 10000000.0f * progress);
    _VDPoint g3{};
    _VDPoint g1{};
    const CVPoint c3 = currentStatus.screenRect.CenterPoint();
    const CVPoint c1 = startStatus.screenRect.CenterPoint();
    const CVPoint off(static_cast<int>(static_cast<float>(c1.x) + (maxOffsetX - k * maxOffsetX / 5000000.0f)),
                      static_cast<int>(static_cast<float>(c1.y) + (maxOffsetY - k * maxOffsetY / 5000000.0f)));
    if (mapControl) {
        mapControl->ScrPtToGeoPoint(c3, g3);
        mapControl->ScrPtToGeoPoint(off, g1);
    }
    currentStatus.centerX = startStatus.centerX + g3.x - g1.x;
    currentStatus.centerY = startStatus.centerY + g3.y - g1.y;
    const double t = static_cast<double>(duration) * progress;
    currentStatus.level = static_cast<float>(levelCurve.GetValue(t));
    currentStatus.overlooking = static_cast<float>(overlookCurve.GetValue(t));
    if (mapControl) mapControl->GetMapStatusLimits().Limit(currentStatus, 1, false, m_spring);
}

void CThrow2FaceAnimation::AdjustFrames() {
    extraFrames = static_cast<int>(2.0f * std::fabs(endStatus.overlooking - currentStatus.overlooking));
}

void CThrow2FaceAnimation::Finish() {
    currentStatus = endStatus;
    progress = 1.0f;
    state = 0;
}

int CThrow2FaceAnimation::Update() {
    restartClock = 0;
    if (step < 0.000001f) {
        const unsigned elapsed = Elapsed();
        if (elapsed > duration) {
            AdjustFrames();
            if (extraFrames == 0) {
                Finish();
                return 0;
            }
            step = (1.0f - progress) / static_cast<float>(extraFrames);
            progress += step;
            if (progress > 0.99999f) {
                Finish();
                return 0;
            }
            CalculateCurMapStatus();
            --extraFrames;
            state = 0;
            return 0;
        }
        if (elapsed == 0) return 0;
        progress = static_cast<float>(elapsed) / static_cast<float>(duration);
        CalculateCurMapStatus();
        state = 0;
        return 0;
    }
    if (extraFrames < 0) {
        state = 0;
        return 0;
    }
    progress += step;
    if (extraFrames == 0 || progress > 0.99999f) {
        Finish();
        return 0;
    }
    CalculateCurMapStatus();
    --extraFrames;
    state = 0;
    return 0;
}

}  // namespace _tavmo_framework
