// The indoor layer's frame composition (GL thread): the buildings not
// focused, the underground mask, and the focused building through its
// animations (raise, floor switch with the moving floor in assembleObj,
// throw to face moving the map).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/map/basemap/vmap/indoor/IndoorExteriorDrawObj.h"
#include "app/map/basemap/vmap/indoor/IndoorLayer.h"
#include "app/map/basemap/vmap/indoor/IndoorSurfaceDrawObj.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

constexpr float kStorey = 6.0f;
constexpr float kMaskAlpha = 0.2f;
constexpr unsigned kMaskRampMs = 200;

using ObjList = CVArray<CIndoorDrawObj*, CIndoorDrawObj*>;

// Emptied keeping the storage: the lists are refilled every frame.
void Empty(ObjList& list) { list.RemoveAt(0, list.GetSize()); }

// The float with bit pattern 0xBF199999.
float ShellAlphaSlope() {
    const uint32_t bits = 0xBF199999u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

IndoorDrawSurfaceOptions Surface(int surfaces, int borders, float h, int alphaOverride = 0,
                                 float alpha = kIndoorOptionUnset, int pass = 0) {
    IndoorDrawSurfaceOptions o;
    o.drawSurfaces = surfaces;
    o.drawBorders = borders;
    o.heightOffset = h;
    o.alphaOverride = alphaOverride;
    o.alpha = alpha;
    o.pass = pass;
    return o;
}

IndoorDrawSurface3DOptions Room(int walls, float h, int blend, int alphaOverride = 0, float alpha = kIndoorOptionUnset,
                                int pass = 0) {
    IndoorDrawSurface3DOptions o;
    o.drawWalls = walls;
    o.heightOffset = h;
    o.blendWalls = blend;
    o.alphaOverride = alphaOverride;
    o.alpha = alpha;
    o.pass = pass;
    return o;
}

IndoorDrawExteriorsOptions Exterior(float z, int tops, int walls, int outlines, int depth, int outlineObj, float alpha,
                                    int topColour = -1) {
    IndoorDrawExteriorsOptions o;
    o.zOffset = z;
    o.drawTops = static_cast<uint8_t>(tops);
    o.drawWalls = static_cast<uint8_t>(walls);
    o.drawOutlines = static_cast<uint8_t>(outlines);
    o.depthTest = static_cast<uint8_t>(depth);
    o.outlineUsesObjectColour = static_cast<uint8_t>(outlineObj);
    o.reserved = -1;
    o.alpha = alpha;
    o.heightScale = kIndoorOptionUnset;
    o.wallColour = -1;
    o.topColour = topColour;
    return o;
}

CIndoorDrawObj* AsIndoor(CDrawObj* obj) { return static_cast<CIndoorDrawObj*>(obj); }

int SurfacePart(const CIndoorDrawObj* obj) { return static_cast<const CIndoorSurfaceDrawObj*>(obj)->surfacePart; }

bool IsRealBid(const CVString& bid) {
    static const CVString placeholder(CGridIndoorLayer::kPlaceholderBid);
    return !bid.IsEmpty() && bid != placeholder;
}

// Every listed tile container holding draw objects.
template <class Fn>
void ForEachObject(CGridIndoorData* data, Fn fn) {
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& tiles = data->GetData();
    for (int t = 0; t < tiles.GetSize(); ++t) {
        GridDrawLayerMan* c = tiles[t];
        if (!c) continue;
        for (int i = 0; i < c->m_arrDrawObjs.GetSize(); ++i)
            if (c->m_arrDrawObjs[i]) fn(c, AsIndoor(c->m_arrDrawObjs[i]));
    }
}

// Sorts the valid objects of a frame into exteriors, surfaces, rooms and borders.
void CollectFrameDrawObjs(CIndoorAnimationFrame* frame, float s, float h, ObjList& exteriors, ObjList& surfaces,
                          ObjList& rooms, int above, int level, int withExterior, ObjList& borders) {
    for (ObjList* l : {&exteriors, &surfaces, &rooms, &borders}) Empty(*l);
    if (!frame) return;
    bool exteriorTaken = false;
    for (int t = 0; t < frame->GetSize(); ++t) {
        GridDrawLayerMan* c = (*frame)[t];
        if (!c || c->IsEmpty() || c->GetRef() == 0) continue;
        for (int i = 0; i < c->m_arrDrawObjs.GetSize(); ++i) {
            if (!c->m_arrDrawObjs[i]) continue;
            CIndoorDrawObj* obj = AsIndoor(c->m_arrDrawObjs[i]);
            switch (obj->m_nGroupKey) {
                case CIndoorDrawObj::kSurfaceGroupKey: {
                    auto* surf = static_cast<CIndoorSurfaceDrawObj*>(obj);
                    const int part = surf->surfacePart;
                    if (above && part == 1 && surf->IsBorderValid()) {
                        obj->m_fOrder = s - 1.0f;
                        borders.Add(obj);
                    } else if (above && part == 2 && surf->IsBorderValid()) {
                        obj->m_fOrder = s;
                        surfaces.Add(obj);
                    } else if (part == 0 && surf->IsSurfaceValid()) {
                        obj->m_fOrder = s;
                        surfaces.Add(obj);
                    }
                    break;
                }
                case CIndoorDrawObj::kSurface3DGroupKey:
                    if (obj->IsValid()) {
                        obj->m_fOrder = h;
                        rooms.Add(obj);
                    }
                    break;
                case CIndoorDrawObj::kExteriorGroupKey:
                    if (above) {
                        if (!exteriorTaken && c->m_nIndoorState) {
                            exteriors.Add(obj);
                            exteriorTaken = true;
                        }
                    } else if (withExterior == 0 && level > 18) {
                        if (obj->IsUnderGroundExterior()) exteriors.Add(obj);
                    } else if (withExterior == 1 && level <= 19 && c->m_nIndoorState) {
                        exteriors.Add(obj);
                    }
                    break;
                default:
                    break;
            }
        }
    }
}

// Parts 0 and 2 of surfaces apart, part 2 at order2, part 0 at order0.
void SplitSurfaces(ObjList& surfaces, ObjList& s0, ObjList& s2, float order0, float order2) {
    Empty(s0);
    Empty(s2);
    for (int i = 0; i < surfaces.GetSize(); ++i) {
        CIndoorDrawObj* obj = surfaces[i];
        const int part = SurfacePart(obj);
        if (part == 2) {
            obj->m_fOrder = order2;
            s2.Add(obj);
        } else if (part == 0) {
            obj->m_fOrder = order0;
            s0.Add(obj);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- insertion

void CGridIndoorLayer::Insert(CIndoorDrawObj* obj, const IndoorDrawOptions* option) {
    if (!obj) return;
    if (option) obj->AddDrawOption(option);
    if (obj->frameMark == m_frameMark) return;
    obj->frameMark = m_frameMark;
    frameObjects.push_back(obj);
}

void CGridIndoorLayer::InsertGridExteriorsData(ObjList& list, CMapStatus&, IndoorDrawExteriorsOptions& option,
                                               float order) {
    for (int i = 0; i < list.GetSize(); ++i) {
        list[i]->m_fOrder = order;
        Insert(list[i], &option);
    }
}

void CGridIndoorLayer::InsertGridSurfaceData(ObjList& list, CMapStatus&, IndoorDrawSurfaceOptions& option) {
    for (int i = 0; i < list.GetSize(); ++i) Insert(list[i], &option);
}

void CGridIndoorLayer::InsertFloorData(ObjList& list, CMapStatus&, IndoorDrawSurface3DOptions& option) {
    for (int i = 0; i < list.GetSize(); ++i) Insert(list[i], &option);
}

void CGridIndoorLayer::ResetFrame() {
    frameObjects.clear();
    if (++m_frameMark == 0) m_frameMark = 1;
    if (!assembleObj) return;
    CVArray<CIndoorDrawObj*, CIndoorDrawObj*>& members = assembleObj->members;
    for (int i = 0; i < members.GetSize(); ++i) {
        CIndoorDrawObj* m = members[i];
        if (m && m->m_nGroupKey != CIndoorDrawObj::kExteriorGroupKey &&
            m->m_nGroupKey != CIndoorDrawObj::kSurfaceGroupKey && m->m_nGroupKey != CIndoorDrawObj::kSurface3DGroupKey)
            VDelete(m);
    }
    Empty(members);
}

// ---------------------------------------------------------------- frame

void CGridIndoorLayer::GetDrawObjs(CVArray<CDrawObj*, CDrawObj*>& out, CMapStatus& status, DRAW_TYPE) {
    IVMapbaseInterface* map = GetMapControl();
    if (animMgr) animMgr->SetMapControl(map);
    if (m_stopThrow.exchange(0, std::memory_order_acq_rel) && animMgr) animMgr->StopThrow();
    const int r = RoundLevel(status.level);
    if (r <= 16) {
        SetNeedLoadState(0);
        // A throw does not outlive the indoor levels.
        if (animMgr) animMgr->StopThrow();
        CPOIData::m_bPausePOI.store(0, std::memory_order_release);
        return;
    }
    ResetFrame();
    needRedraw = 0;
    // This frame's copies, into the storage of the last frame's.
    CVString& focus = m_frameFocus;
    CVString& floor = m_frameFloor;
    {
        CVMutexLock lock(m_focusLock);
        focus = focusBid;
        floor = currentFloor;
    }
    CVString& lastFocus = m_frameLastFocus;
    lastFocus = lastFocusBid;
    if (!IsShown()) return;
    auto* previous = static_cast<CGridIndoorData*>(m_dataControl.GetBufferData(DATA_SHOWN));
    int wait = 0;
    auto* data = static_cast<CGridIndoorData*>(m_dataControl.GetShowData(status, wait));
    if (!data) return;
    const float s = surfaceOrder.load(std::memory_order_relaxed);
    const float h = houseOrder.load(std::memory_order_relaxed);
    ForEachObject(data, [&](GridDrawLayerMan*, CIndoorDrawObj* obj) {
        obj->ClearDrawOption();
        if (obj->m_nGroupKey == CIndoorDrawObj::kSurfaceGroupKey) obj->m_fOrder = s;
        if (obj->m_nGroupKey == CIndoorDrawObj::kSurface3DGroupKey) obj->m_fOrder = h;
    });
    const int n = data->GetFloorNumber(focus, floor);
    if (n < 0 && stencilObj) {
        stencilObj->SetFloorNo(n);
        SetIndoorMask(data, status, focus, lastFocus);
    }
    bool composed = false;
    if (r > 16) {
        composed = true;
        tilted = status.overlooking <= -15.000001f ? 1 : 0;
        const int throwRunning = animMgr ? animMgr->IsAniTypeRunning(kAniThrow2Face) : 0;
        DrawNotFocusIndoorMap(data, status, focus, lastFocus, throwRunning);
        DrawFocusIndoorMap(data, status, data != previous ? 1 : 0, focus, floor, throwRunning);
        if (needRedraw && map) map->Update(39, 102, 0);
        lastLevel = status.level;
        lastFocusBid = focus;
    }
    for (CIndoorDrawObj* obj : frameObjects) {
        obj->SetFocusID(focus);
        obj->SetShowMode(composed ? tilted : 0);
        out.Add(obj);
    }
}

int CGridIndoorLayer::DrawNotFocusIndoorMap(CGridIndoorData* data, CMapStatus& status, CVString& focus,
                                            CVString& lastFocus, int throwRunning) {
    const int r = RoundLevel(status.level);
    if (!data || data->GetData().GetSize() == 0 || r <= 16) return 0;
    if (!throwRunning)
        otherFocusBid = CVString();
    else if (!lastFocus.IsEmpty())
        otherFocusBid = lastFocus;
    const float s = surfaceOrder.load(std::memory_order_relaxed);
    const float hOrder = houseOrder.load(std::memory_order_relaxed);
    const float shellAlpha = (status.level - 18.0f) * ShellAlphaSlope() + 0.7f;
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& tiles = data->GetData();
    for (int t = 0; t < tiles.GetSize(); ++t) {
        GridDrawLayerMan* c = tiles[t];
        if (!c || c->IsEmpty()) continue;
        const bool lifted = tilted && r == 18 && c->m_nIndoorState;
        for (int i = 0; i < c->m_arrDrawObjs.GetSize(); ++i) {
            if (!c->m_arrDrawObjs[i]) continue;
            CIndoorDrawObj* obj = AsIndoor(c->m_arrDrawObjs[i]);
            const CVString& bid = obj->GetBuildingID();
            if (bid == focus && r != 17) continue;
            if (throwRunning && bid == otherFocusBid) continue;
            const int fl = obj->GetFloorNo();
            const float liftH = lifted && fl >= 2 ? static_cast<float>(fl - 1) * kStorey : 0.0f;
            switch (obj->m_nGroupKey) {
                case CIndoorDrawObj::kSurfaceGroupKey: {
                    if (SurfacePart(obj) != 0) break;
                    IndoorDrawSurfaceOptions o = Surface(1, 1, liftH);
                    Insert(obj, &o);
                    break;
                }
                case CIndoorDrawObj::kSurface3DGroupKey: {
                    IndoorDrawSurface3DOptions o = lifted ? Room(1, liftH, 0) : Room(1, 0.0f, 1);
                    Insert(obj, &o);
                    break;
                }
                case CIndoorDrawObj::kExteriorGroupKey: {
                    const int top = c->m_sMaxFloor;
                    if (!(tilted && r <= 18 && c->m_nIndoorState && top >= 1)) break;
                    obj->m_fOrder = std::max(s, hOrder) + 10.0f;
                    for (int j = 1; j <= top; ++j) {
                        IndoorDrawExteriorsOptions o =
                            Exterior(static_cast<float>(j - 1) * kStorey, j == top ? 1 : 0, 1, 1, 0, 0, shellAlpha);
                        Insert(obj, &o);
                    }
                    break;
                }
                default:
                    break;
            }
        }
    }
    return 1;
}

int CGridIndoorLayer::SetIndoorMask(CGridIndoorData* data, CMapStatus& status, const CVString& focus,
                                    const CVString& lastFocus) {
    const int rp = RoundLevel(lastLevel), rc = RoundLevel(status.level);
    if (focus != lastFocus) {
        maskEnabled.store(1, std::memory_order_release);
        stencilFadeIn = IsRealBid(focus) && rc >= 19 ? 1 : 0;
    }
    if (rp > 18 && rc <= 18) {
        stencilAlphaStart.store(0, std::memory_order_release);
        stencilFadeIn = 0;
    } else if (rp <= 18 && rc > 18) {
        stencilAlphaStart.store(0, std::memory_order_release);
        stencilFadeIn = 1;
        maskEnabled.store(IsRealBid(focus) ? 1 : 0, std::memory_order_release);
    } else if (rp <= 18 && rc >= 18 && status.level >= lastLevel) {
        maskEnabled.store(0, std::memory_order_release);
    }
    // A ramp restarted above 18.5 for a building (a floor switch restarts
    // it) fades in, whichever way the last crossing went.
    if (rc > 18 && IsRealBid(focus) && stencilAlphaStart.load(std::memory_order_acquire) == 0) stencilFadeIn = 1;
    if (!IsShown()) return 0;
    if (!stencilObj) return 1;
    stencilObj->ClearDrawObjs();
    const bool below = stencilObj->GetFloorNo() < 0;
    stencilObj->m_fOrder = below ? 15100.0f : 65535.0f;
    IndoorDrawSurfaceOptions maskSurface = Surface(1, 1, -3.0f, 0, kIndoorOptionUnset, 1);
    IndoorDrawSurface3DOptions maskRoom = Room(1, -3.0f, 0, 0, kIndoorOptionUnset, 1);
    ForEachObject(data, [&](GridDrawLayerMan*, CIndoorDrawObj* obj) {
        if (obj->GetBuildingID() != focus) return;
        if (below) {
            if (obj->m_nGroupKey == CIndoorDrawObj::kSurfaceGroupKey) obj->AddDrawOption(&maskSurface);
            if (obj->m_nGroupKey == CIndoorDrawObj::kSurface3DGroupKey) obj->AddDrawOption(&maskRoom);
        }
        obj->SetFocusID(focus);
        stencilObj->AppendDrawObjs(obj);
    });
    if (rc <= 17 || maskEnabled.load(std::memory_order_acquire) == 0) return 1;
    float alpha = 0.0f;
    needRedraw |= RunStencilAlpha(alpha);
    stencilObj->SetAlpha(alpha);
    Insert(stencilObj, nullptr);
    return 1;
}

int CGridIndoorLayer::RunStencilAlpha(float& alpha) {
    const unsigned now = V_GetTickCount();
    unsigned start = stencilAlphaStart.load(std::memory_order_acquire);
    if (start == 0) {
        start = now;
        stencilAlphaStart.store(start, std::memory_order_release);
    }
    const unsigned e = now - start;
    if (e > kMaskRampMs) {
        alpha = stencilFadeIn == 1 ? kMaskAlpha : 0.0f;
        return 0;
    }
    const double f = static_cast<double>(e) / kMaskRampMs;
    alpha = static_cast<float>(stencilFadeIn == 1 ? 0.2 * f : 0.2 * (1.0 - f));
    return 1;
}

// ---------------------------------------------------------------- focused building

int CGridIndoorLayer::DrawFocusIndoorMap(CGridIndoorData* data, CMapStatus& status, int dataChanged, CVString& bid,
                                         CVString& floor, int throwRunning) {
    const int r = RoundLevel(status.level);
    if (r <= 16 || !animMgr) return 0;
    // The run loop may ask again meanwhile: take the requests, give back
    // what the pass leaves pending.
    animMgr->raiseActive = animRaiseActive;
    animMgr->throwRequest = animThrowRequest.exchange(0, std::memory_order_acq_rel);
    animMgr->raiseRequest = animRaiseRequest.exchange(0, std::memory_order_acq_rel);
    animMgr->focusBid = bid;
    animMgr->raiseBid = animRaiseBid;
    animMgr->switchBid = animSwitchBid;
    animMgr->focusFloor = floor;
    animMgr->focusFloorNo = data ? data->GetFloorNumber(bid, floor) : 0;
    // A switch whose building lost the focus would never step again (and
    // keep its tiles): it ends here.
    if (bid.IsEmpty() && switchAnim && switchAnim->IsRunning()) {
        switchAnim->StopAnimation();
        switchAnim->motionType = kMotionNone;
        switchAnim->ClearFrame(switchAnim->oldFrame);
        switchAnim->ClearFrame(switchAnim->newFrame);
    }
    if (r > 17) {
        // A raise asked for takes this frame's tiles even when they are the
        // last frame's: a view at rest gets no new buffer to start it.
        if ((dataChanged || animMgr->raiseRequest) && !bid.IsEmpty()) AddData2Frame(data, status, bid);
        if (!bid.IsEmpty() || throwRunning) RunAnimations(data, status);
    }
    animMgr->SetAnimationsFinalStatus(data, status);
    int throwReq = 0, raiseReq = 0;
    animMgr->GetAnimationMgrValues(animRaiseActive, throwReq, raiseReq, animRaiseBid, animSwitchBid);
    if (throwReq) animThrowRequest.store(1, std::memory_order_release);
    if (raiseReq) animRaiseRequest.store(1, std::memory_order_release);
    return 1;
}

int CGridIndoorLayer::AddData2Frame(CGridIndoorData* data, CMapStatus& status, CVString& bid) {
    if (!data || !animMgr) return 0;
    animMgr->SetMapControl(GetMapControl());
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& tiles = data->GetData();
    if (tiles.GetSize() == 0) return 0;
    CIndoorAnimationFrame frame;
    bool floorContent = false;
    for (int t = 0; t < tiles.GetSize(); ++t) {
        GridDrawLayerMan* c = tiles[t];
        if (!c || c->IsEmpty()) continue;
        for (int i = 0; i < c->m_arrDrawObjs.GetSize(); ++i) {
            if (!c->m_arrDrawObjs[i]) continue;
            CIndoorDrawObj* obj = AsIndoor(c->m_arrDrawObjs[i]);
            const int key = obj->m_nGroupKey;
            if (key != CIndoorDrawObj::kSurfaceGroupKey && key != CIndoorDrawObj::kSurface3DGroupKey &&
                key != CIndoorDrawObj::kExteriorGroupKey)
                continue;
            if (!obj->IsValid() || obj->GetBuildingID() != bid) continue;
            frame.Add(c);
            if (key != CIndoorDrawObj::kExteriorGroupKey) floorContent = true;
            break;
        }
    }
    if (!floorContent) return 0;
    CIndoorAnimationFrame* f = &frame;
    animMgr->AssignFrame2Animations(f, status);
    return 1;
}

void CGridIndoorLayer::RunAnimations(CGridIndoorData*, CMapStatus& status) {
    if (animMgr->animationStarted) needRedraw |= animMgr->RunNextStep(status);
    SetAnimationsData(animMgr, status);
}

void CGridIndoorLayer::SetAnimationsData(CIndoorAnimationMgr* mgr, CMapStatus& status) {
    const int switchMode = mgr->raiseActive == 0 && RoundLevel(status.level) > 18 ? 1 : 0;
    CVArray<CIndoorAnimation*, CIndoorAnimation*>* list = mgr->GetAnimations();
    for (int i = 0; list && i < list->GetSize(); ++i) {
        CIndoorAnimation* a = (*list)[i];
        if (!a) continue;
        if (a->aniType == kAniRaise && !switchMode) SetGridHouseWithExterior(a, status);
        if (a->aniType == kAniSwitchFloor && switchMode) SetGridHouseFloor(a, status);
    }
    CIndoorAnimation* t = nullptr;
    if (mgr->IsAniTypeRunning(kAniThrow2Face, t)) {
        CPOIData::m_bPausePOI.store(1, std::memory_order_release);
        IVMapbaseInterface* map = GetMapControl();
        if (map) map->SetMapStatus(static_cast<CThrow2FaceAnimation*>(t)->currentStatus, 0, 300, 0);
    } else {
        CPOIData::m_bPausePOI.store(0, std::memory_order_release);
    }
}

void CGridIndoorLayer::SetGridHouseWithExterior(CIndoorAnimation* anim, CMapStatus& status) {
    auto* raise = static_cast<CRaiseIndoorAnimation*>(anim);
    const int r = RoundLevel(status.level);
    const float s = surfaceOrder.load(std::memory_order_relaxed);
    const float h = houseOrder.load(std::memory_order_relaxed);
    const int above = raise->floorNo > 0 ? 1 : 0;
    CollectFrameDrawObjs(raise->frame, s, h, m_ext, m_surf, m_rooms, above, r, 1, m_borders);
    if (above) SplitSurfaces(m_surf, m_s0, m_s2, s, s + 1.0f);
    if (tilted) {
        const bool risen = m_ext.GetSize() > 0 && raise->floorNo > 0 &&
                           raise->floorNo <= static_cast<unsigned short>(raise->raisedFloors);
        const float lift = risen ? static_cast<float>(raise->floorNo - 1) * kStorey : 0.0f;
        IndoorDrawSurfaceOptions whole = Surface(1, 1, lift);
        IndoorDrawSurface3DOptions rooms = Room(tilted, lift, 0);
        InsertGridSurfaceData(m_surf, status, whole);
        InsertFloorData(m_rooms, status, rooms);
    } else {
        IndoorDrawSurface3DOptions rooms = Room(tilted, -2.4f, 0);
        if (above) {
            IndoorDrawSurfaceOptions fills = Surface(1, 0, 0.0f);
            IndoorDrawSurfaceOptions borders = Surface(0, 1, 0.0f);
            InsertGridSurfaceData(m_s0, status, fills);
            InsertGridSurfaceData(m_s2, status, borders);
            InsertGridSurfaceData(m_borders, status, borders);
        } else {
            IndoorDrawSurfaceOptions whole = Surface(1, 1, 0.0f);
            InsertGridSurfaceData(m_surf, status, whole);
        }
        InsertFloorData(m_rooms, status, rooms);
    }
    if (raise->topFloorNo <= 0 || !tilted) return;
    exteriorOrder = std::max(s, h) + 10.0f;
    IndoorDrawExteriorsOptions shell = Exterior(0.0f, 0, 1, 1, 0, 1, (status.level - 18.0f) * ShellAlphaSlope() + 0.7f);
    for (int j = 0; j <= raise->raisedFloors - 2; ++j) {
        shell.zOffset = static_cast<float>(j) * kStorey;
        InsertGridExteriorsData(m_ext, status, shell, exteriorOrder);
    }
    shell.drawTops = 1;
    shell.zOffset = static_cast<float>(raise->raisedFloors - 1) * kStorey;
    if (raise->state == 0) {
        shell.heightScale = raise->heightInTopFloor / kStorey;
        InsertGridExteriorsData(m_ext, status, shell, exteriorOrder);
    } else if (raise->state == 1) {
        InsertGridExteriorsData(m_ext, status, shell, exteriorOrder);
    }
}

void CGridIndoorLayer::SetGridHouseFloor(CIndoorAnimation* anim, CMapStatus& status) {
    auto* sw = static_cast<CSwitchFloorIndoorAnimation*>(anim);
    const int r = RoundLevel(status.level);
    const float s = surfaceOrder.load(std::memory_order_relaxed);
    const float h = houseOrder.load(std::memory_order_relaxed);
    const bool running = sw->state == 0;
    CIndoorAnimationFrame* staying = sw->newFrame;
    CIndoorAnimationFrame* moving = sw->newFrame;
    int q = sw->newFloorNo, m = sw->newFloorNo;
    if (running && sw->motionType == kMotionSwitchUp) {
        staying = sw->oldFrame;
        q = sw->oldFloorNo;
        moving = sw->newFrame;
        m = sw->newFloorNo;
    } else if (running && sw->motionType == kMotionSwitchDown) {
        staying = sw->newFrame;
        q = sw->newFloorNo;
        moving = sw->oldFrame;
        m = sw->oldFloorNo;
    }
    // Sound: an empty moving frame still shows the staying floor.
    const bool movingEmpty = !moving || moving->GetSize() == 0;
    if (movingEmpty && (!staying || staying->GetSize() == 0)) return;
    if (running) sw->recenterDistance = static_cast<float>(std::abs(q - m)) * kStorey;
    if (stencilObj) stencilObj->SetFloorNo(q);
    CollectFrameDrawObjs(staying, s, h, m_ext, m_surf, m_rooms, q > 0 ? 1 : 0, r, 0, m_borders);
    for (int i = 0; i < m_ext.GetSize(); ++i) m_ext[i]->ClearDrawOption();
    for (int i = 0; i < m_rooms.GetSize(); ++i) m_rooms[i]->m_fOrder = std::max(s, h) + 40.0f;
    if (tilted && q > 1) {
        exteriorOrder = std::min(s, h) - 2.0f;
        IndoorDrawExteriorsOptions shell = Exterior(0.0f, 0, 1, 1, 0, 0, 0.7f);
        for (int j = 0; j <= q - 3; ++j) {
            shell.zOffset = static_cast<float>(j) * kStorey;
            InsertGridExteriorsData(m_ext, status, shell, exteriorOrder);
        }
        shell.drawTops = 1;
        shell.zOffset = static_cast<float>(q - 2) * kStorey;
        InsertGridExteriorsData(m_ext, status, shell, exteriorOrder);
    } else if (tilted && q == 1) {
        IndoorDrawExteriorsOptions ground = Exterior(-6.0f, 1, 0, 1, 0, 0, 0.7f);
        InsertGridExteriorsData(m_ext, status, ground, std::min(s, h) - 2.0f);
    }
    const float h1 = q > 0 ? static_cast<float>(q - 1) * kStorey : 0.0f;
    const float h2 = q > 0 ? (tilted ? h1 : static_cast<float>(static_cast<double>(h1) - 2.4)) : 0.0f;
    IndoorDrawSurfaceOptions borders = Surface(0, 1, h1);
    IndoorDrawSurfaceOptions whole = Surface(1, 1, h1);
    IndoorDrawSurface3DOptions rooms = Room(tilted, h2, 0);
    InsertGridSurfaceData(m_borders, status, borders);
    SplitSurfaces(m_surf, m_s0, m_s2, std::min(s, h), std::max(s, h) + 35.0f);
    InsertGridSurfaceData(m_s0, status, whole);
    InsertGridSurfaceData(m_s2, status, borders);
    InsertFloorData(m_rooms, status, rooms);
    if (!running || movingEmpty || !(sw->fade > 0.0001f && sw->fade <= 0.99999f) || !assembleObj) return;

    CollectFrameDrawObjs(moving, s, h, m_ext, m_surf, m_rooms, m > 0 ? 1 : 0, r, 0, m_borders);
    for (int i = 0; i < m_ext.GetSize(); ++i) m_ext[i]->ClearDrawOption();
    for (int i = 0; i < m_surf.GetSize(); ++i) m_surf[i]->ClearDrawOption();
    for (int i = 0; i < m_rooms.GetSize(); ++i) m_rooms[i]->ClearDrawOption();
    CVArray<CIndoorDrawObj*, CIndoorDrawObj*>& members = assembleObj->members;
    if (tilted) {
        const float e = q > 0 ? static_cast<float>(q - 2) * kStorey : -6.0f;
        const int alphaByte = static_cast<int>(static_cast<double>(sw->fade) * 0.7 * 255.0);
        const int grey = static_cast<int>((static_cast<unsigned>(alphaByte) << 24) | 0x808080u);
        IndoorDrawExteriorsOptions cover = Exterior(e, 1, 0, 0, 0, 0, kIndoorOptionUnset, grey);
        IndoorDrawExteriorsOptions slab = Exterior(sw->lift - 6.0f, 1, 0, 0, 1, 0, sw->fade);
        for (const IndoorDrawExteriorsOptions* o : {&cover, &slab}) {
            for (int i = 0; i < m_ext.GetSize(); ++i) {
                auto* ex = VNew<CIndoorExteriorExDrawObj>(1, __FILE__, __LINE__);
                if (!ex) continue;
                ex->exterior = static_cast<CIndoorExteriorDrawObj*>(m_ext[i]);
                ex->m_pLayer = this;
                ex->AddDrawOption(o);
                if (members.Add(ex) < 0) VDelete(ex);
            }
        }
    }
    IndoorDrawSurfaceOptions floorOpt = Surface(1, 1, sw->lift, 1, sw->fade, 0);
    IndoorDrawSurface3DOptions roomOpt = Room(1, sw->lift, 1, 1, sw->fade, 0);
    for (int i = 0; i < m_surf.GetSize(); ++i) {
        m_surf[i]->AddDrawOption(&floorOpt);
        members.Add(m_surf[i]);
    }
    for (int i = 0; i < m_rooms.GetSize(); ++i) {
        m_rooms[i]->AddDrawOption(&roomOpt);
        members.Add(m_rooms[i]);
    }
    assembleObj->m_fOrder = std::max(s, h) + 60.0f;
    Insert(assembleObj, nullptr);
}

}  // namespace _tavmo_framework
