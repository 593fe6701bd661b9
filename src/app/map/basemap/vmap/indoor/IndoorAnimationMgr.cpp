#include "app/map/basemap/vmap/indoor/IndoorAnimationMgr.h"

#include <cmath>
#include <vector>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/map/basemap/vmap/indoor/IndoorLayer.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

constexpr int kBoxHalf = 25;
using AnimationList = CVArray<CIndoorAnimation*, CIndoorAnimation*>;

}  // namespace

CIndoorAnimationMgr::CIndoorAnimationMgr() : animations(VNEW(AnimationList)) {}

CIndoorAnimationMgr::~CIndoorAnimationMgr() {
    mapControl = nullptr;
    if (animations) VDelete(animations);
    animations = nullptr;
}

void CIndoorAnimationMgr::AddAnimation(CIndoorAnimation* animation) {
    if (animations && animation) animations->Add(animation);
}

void CIndoorAnimationMgr::GetAnimationMgrValues(int& raise, int& throwReq, int& raiseReq, CVString& rBid,
                                                CVString& sBid) const {
    raise = raiseActive;
    throwReq = throwRequest;
    raiseReq = raiseRequest;
    rBid = raiseBid;
    sBid = switchBid;
}

int CIndoorAnimationMgr::IsAniTypeRunning(EAniType type) {
    CIndoorAnimation* ignored = nullptr;
    return IsAniTypeRunning(type, ignored);
}

int CIndoorAnimationMgr::IsAniTypeRunning(EAniType type, CIndoorAnimation*& out) {
    if (!animations) return 0;
    for (int i = 0; i < animations->GetSize(); ++i) {
        CIndoorAnimation* a = (*animations)[i];
        if (a && a->aniType == type && a->IsRunning()) {
            out = a;
            return 1;
        }
    }
    return 0;
}

int CIndoorAnimationMgr::RunNextStep(CMapStatus&) {
    if (!animations || animations->GetSize() == 0) return 0;
    bool going = false;
    for (int i = 0; i < animations->GetSize(); ++i) {
        CIndoorAnimation* a = (*animations)[i];
        if (a && a->IsRunning() && a->RunNextStep() == 0) going = true;
    }
    if (going) return 1;
    animationStarted = 0;
    return 0;
}

int CIndoorAnimationMgr::AcquireFocusBaseIndoorMapID(CVArray<CZVDBIndoorBuilding*, CZVDBIndoorBuilding*&>& buildings,
                                                     _VDPoint3& centre, CVString& bid) {
    if (buildings.GetSize() == 0) return 0;
    const int x = static_cast<int>(centre.x), y = static_cast<int>(centre.y);
    CVRect box(x - kBoxHalf, y + kBoxHalf, x + kBoxHalf, y - kBoxHalf);
    std::vector<CVPoint> points;
    for (int b = 0; b < buildings.GetSize(); ++b) {
        const CZVDBIndoorBuilding* building = buildings[b];
        if (!building) continue;
        const CZVDBIndoorDes& des = building->GetDes();
        for (int o = 0; o < des.m_arrOutlines.GetSize(); ++o) {
            const CVArray<_VPointF2, _VPointF2&>& ring = des.m_arrOutlines[o].m_arrPoints;
            const int n = ring.GetSize();
            if (n < 1) continue;
            CGridIndoorLayer::RingToPoints(ring, points);
            if (CZVMTClipper::IsBoundIntersect(&box, points.data(), n)) {
                bid = des.m_strBuildingId;
                return 1;
            }
        }
    }
    return 0;
}

int CIndoorAnimationMgr::IsFocusBidChanged(CGridIndoorData* data, CMapStatus& status, CVString& bid) {
    CVArray<CZVDBIndoorBuilding*, CZVDBIndoorBuilding*&> buildings;
    if (data) {
        CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& tiles = data->GetData();
        for (int i = 0; i < tiles.GetSize(); ++i) {
            GridDrawLayerMan* c = tiles[i];
            if (c && !c->IsEmpty() && c->GetRef() != 0 && c->m_pIndoorBuilding) buildings.Add(c->m_pIndoorBuilding);
        }
    }
    CVString found;
    _VDPoint3 centre{status.centerX, status.centerY, 0.0};
    AcquireFocusBaseIndoorMapID(buildings, centre, found);
    return found != bid ? 1 : 0;
}

void CIndoorAnimationMgr::SetBarLayer(int shown) {
    if (!mapControl) return;
    const unsigned long id = mapControl->GetLayerIDByTag(CVString(kBarLayerTag));
    if (id == static_cast<unsigned long>(-1) || id == 0) return;
    reinterpret_cast<CBaseLayer*>(id)->Show(shown);
    barLayerShown = shown;
}

void CIndoorAnimationMgr::ShowBarLayer() {
    if (!barLayerShown) SetBarLayer(1);
}

void CIndoorAnimationMgr::StopThrow() {
    CIndoorAnimation* t = nullptr;
    if (IsAniTypeRunning(kAniThrow2Face, t)) {
        t->StopAnimation();
        t->progress = 0.0f;
    }
    ShowBarLayer();
}

void CIndoorAnimationMgr::AssignFrame2Animations(CIndoorAnimationFrame*& frame, CMapStatus& status) {
    if (!animations) return;
    const int l = CGridIndoorLayer::RoundLevel(status.level);
    const bool high = l > 18;
    const bool switchAllowed = raiseActive == 0 && high;
    const bool throwRunning = IsAniTypeRunning(kAniThrow2Face) != 0;
    for (int i = 0; i < animations->GetSize(); ++i) {
        CIndoorAnimation* a = (*animations)[i];
        if (!a) continue;
        if (a->aniType == kAniSwitchFloor && l >= 18) {
            auto* s = static_cast<CSwitchFloorIndoorAnimation*>(a);
            if (switchAllowed && switchBid == focusBid && s->newFloorNo != focusFloorNo && !throwRunning &&
                throwRequest == 0) {
                animationStarted = 1;
                s->SetAnimationAttributes(mapControl, static_cast<float>(l), 0.0f, 1.0f, kMotionNone, 250);
                s->oldFloorNo = s->newFloorNo;
                s->ClearFrame(s->oldFrame);
                s->SwapFrames(s->oldFrame, s->newFrame);
            }
            s->newFloorNo = static_cast<short>(focusFloorNo);
            s->ClearFrame(s->newFrame);
            s->SetFrame(s->newFrame, frame);
            switchBid = focusBid;
        } else if (a->aniType == kAniThrow2Face) {
            if (!throwRunning && throwRequest && status.level < 18.999999f) {
                SetBarLayer(0);
                animationStarted = 1;
                CMapStatus end(status);
                end.level = 19.0f;
                end.overlooking = -25.0f;
                static_cast<CThrow2FaceAnimation*>(a)->SetAnimationAttributes(mapControl, status, end, 1200);
            }
        } else if (a->aniType == kAniRaise && (l == 18 || l == 19) && !switchAllowed) {
            auto* r = static_cast<CRaiseIndoorAnimation*>(a);
            r->floorNo = static_cast<short>(focusFloorNo);
            r->ClearFrame(r->frame);
            r->SetFrame(r->frame, frame);
            r->SetTopFloorNum();
            if (raiseRequest) {
                raiseActive = 1;
                raiseRequest = 0;
                animationStarted = 1;
                if (r->topFloorNo < 1)
                    r->raisedFloors = r->topFloorNo;
                else
                    r->SetAnimationAttributes(mapControl, 0.3f, 0.1f, 700);
            } else {
                r->raisedFloors = r->topFloorNo;
            }
            raiseBid = focusBid;
        }
    }
    throwRequest = 0;
}

void CIndoorAnimationMgr::SetAnimationsFinalStatus(CGridIndoorData* data, CMapStatus& status) {
    if (!animations) return;
    for (int i = 0; i < animations->GetSize(); ++i) {
        CIndoorAnimation* a = (*animations)[i];
        if (!a) continue;
        if (a->aniType == kAniSwitchFloor) {
            auto* s = static_cast<CSwitchFloorIndoorAnimation*>(a);
            if (!s->IsRunning() && s->recenterDistance > 0.000001f && std::fabs(status.overlooking) > 39.999999f &&
                mapControl) {
                const CVPoint c = status.screenRect.CenterPoint();
                const float dy = s->newFloorNo > s->oldFloorNo ? s->recenterDistance : -s->recenterDistance;
                _VDPoint g1{};
                _VDPoint g2{};
                mapControl->ScrPtToGeoPoint(c, g1);
                mapControl->ScrPtToGeoPoint(CVPoint(c.x, static_cast<int>(static_cast<float>(c.y) + dy)), g2);
                CMapStatus moved(status);
                moved.centerX += g1.x - g2.x;
                moved.centerY += g1.y - g2.y;
                mapControl->GetMapStatusLimits().Limit(moved, 1, false, m_spring);
                if (IsFocusBidChanged(data, moved, switchBid) == 0 && !mapControl->IsRunning())
                    mapControl->SetMapStatus(moved, 1, 400, 0);
                s->recenterDistance = 0.0f;
            }
        } else if (a->aniType == kAniThrow2Face) {
            if (a->progress > 0.999999f) {
                a->state = 1;
                a->progress = 0.0f;
                SetBarLayer(1);
            }
        } else if (a->aniType == kAniRaise) {
            auto* r = static_cast<CRaiseIndoorAnimation*>(a);
            if (!r->IsRunning()) {
                raiseActive = 0;
                r->lastFloorNo = r->floorNo;
            }
            if (focusBid.IsEmpty()) raiseBid = CVString();
        }
    }
}

}  // namespace _tavmo_framework
