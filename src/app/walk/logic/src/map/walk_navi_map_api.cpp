#include "app/walk/logic/src/map/walk_navi_map_api.h"

#include <cmath>
#include <cstdlib>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

namespace walk_navi {
namespace {

CVNaviLogicMapControl* Control(void* h) { return static_cast<CVNaviLogicMapControl*>(h); }

void PostLevelChanged() { _tavmo_vi::vi_map::CVMsg::PostMessage(kMsgMapLevelChanged, 0, 0, nullptr); }

bool Finite(const _NE_Pos_t& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Reads the target status, lets change edit it and hands it back with no
// animation over 1000 ms, all under the status lock. change answers the
// result; a result other than 0 sets nothing. 3 without a controller.
template <class Change>
int EditStatus(CVNaviLogicMapControl* c, Change change) {
    CVMutexLock l(c->StatusLock());
    CMapStatus s;
    if (!c->GetMapStatus(s)) return 3;
    const int r = change(s);
    if (r == 0) c->SetMapStatus(s, 0, 1000);
    return r;
}

// a % 360 with the sign of a, then into [0, 360).
float AngleOf(int a) {
    int d = a % 360;
    if (d < 0) d += 360;
    return static_cast<float>(d);
}

float OverlookOf(int a) { return static_cast<float>(a > 0 ? 0 : (a < -52 ? -52 : a)); }

}  // namespace

unsigned RotateAnimationDuration(int gap) {
    if (gap <= 5) return 200;
    if (gap <= 40) return 800;
    return gap >= 100 ? 3000u : static_cast<unsigned>(30 * gap);
}

// Life cycle -----------------------------------------------------------

int NL_Map_Create(void** out) {
    if (!out) return -1;
    CVNaviLogicMapControl* c = CVNaviLogicMapControl::GetInstance();
    if (!c) return 3;
    *out = c;
    return 0;
}

int NL_Map_PrepareToRelease(void* h) {
    if (!h) return -1;
    Control(h)->PrepareToRelease();
    return 0;
}

int NL_Map_Release(void* h) {
    if (!h) return -1;
    return Control(h)->Release() == 0 ? 0 : 3;
}

int NL_Map_Init(void* h, const _NLM_Config_t& config) {
    if (!h || !Control(h)->Init(config)) return 3;
    Control(h)->OnResume();
    return 0;
}

void NL_Map_OnPause(void* h) {
    if (h) Control(h)->OnPause();
}

void NL_Map_OnResume(void* h) {
    if (h) Control(h)->OnResume();
}

// Forwarders -----------------------------------------------------------

int NL_Map_FocusItem(void* h, _NE_Map_Layer_Type_Enum type, int a, int b) {
    if (!h) return -1;
    CVBundle empty;
    Control(h)->SetFocus(type, static_cast<unsigned>(a), b, empty);
    return 0;
}

int NL_Map_ShowLayer(void* h, _NE_Map_Layer_Type_Enum type, int show) {
    if (!h) return -1;
    Control(h)->ShowLayers(type, show);
    return 0;
}

int NL_Map_UpdateLayers(void* h, _NE_Map_Layer_Type_Enum type) {
    if (!h) return -1;
    Control(h)->UpdateLayers(type);
    return 0;
}

int NL_Map_ClearLayer(void* h, _NE_Map_Layer_Type_Enum type) {
    if (!h) return -1;
    Control(h)->ClearLayer(type);
    return 0;
}

int NL_Map_UpdateLayerByLayerID(void* h, unsigned long id) {
    if (!h) return -1;
    Control(h)->UpdateLayerByLayerID(id);
    return 0;
}

int NL_Map_UpdataBaseLayers(void* h) {
    if (!h) return -1;
    Control(h)->UpdataBaseLayers();
    return 0;
}

int NL_Map_LayerIsShow(void* h, _NE_Map_Layer_Type_Enum type, int& out) {
    if (!h) return -1;
    out = Control(h)->LayersIsShow(type);
    return 0;
}

int NL_Map_ResetImageRes(void* h) {
    if (!h) return -1;
    Control(h)->ResetImageRes();
    return 0;
}

int NL_Map_HideAllLayers(void* h) {
    if (!h) return -1;
    Control(h)->HideAllLayers();
    return 0;
}

void NL_Map_UpdateWindSize(void* h, int width, int height) {
    if (h) Control(h)->UpdateWindSize(width, height);
}

void NL_Map_SetMapOffset(void* h, int flag) {
    if (h) Control(h)->SetMapOffset(flag);
}

void NL_Map_DragMap(void* h, CVPoint from, CVPoint to, unsigned a, unsigned b) {
    if (h) Control(h)->DragMap(from, to, a, b);
}

void NL_Map_ShowSatelliteMap(void* h, int a, int b) {
    if (h) Control(h)->ShowSatelliteMap(a, b);
}

void NL_Map_SetDataUpdataType(void* h, _NE_Map_Layer_Type_Enum type, EEXTENSIONUPDATATYPE updateType,
                              unsigned interval) {
    if (h) Control(h)->SetDataUpdataType(type, updateType, interval);
}

void NL_Map_SetBackgroundColor(void* h, _VColor& colour) {
    if (h) Control(h)->SetBackgroundColor(colour);
}

void NL_Map_ResetBackgroundColor(void* h) {
    if (h) Control(h)->ResetBackgroundColor();
}

void NL_Map_UpdateMapStatusImmediately(void* h) {
    if (h) Control(h)->UpdateMapStatusImmediately();
}

void NL_Map_ShowBaseLayers(void* h, int show) {
    if (h) Control(h)->ShowBaseLayers(show);
}

void NL_Map_ShowArLayers(void* h, int show) {
    if (h) Control(h)->ShowArLayers(show);
}

void NL_Map_SetArMapStatusLimits(void* h) {
    if (h) Control(h)->SetArMapStatusLimits();
}

void NL_Map_ResetMapStatusLimits(void* h) {
    if (h) Control(h)->ResetMapStatusLimits();
}

int NL_Map_ImportVmpMapRecord(void* h) { return h ? Control(h)->ImportVmpMapRecord() : 0; }

int NL_Map_RemoveVmpMapRecord(void* h, int id) { return h ? Control(h)->RemoveVmpMapRecord(id) : 0; }

int NL_Map_GetRouteDirection(void* h, float& a, float& b, float& c) {
    return h ? Control(h)->GetARRouteDirection(a, b, c) : 0;
}

float NL_Map_GetZoomToBound(void* h, CVRect bound) { return h ? Control(h)->GetZoomToBound(bound) : 0.0f; }

int NL_Map_IsMapAnimating(void* h) { return h ? Control(h)->IsMapAnimating() : 0; }

int NL_Map_MCPointToScrPt(void* h, CVPoint mercator, CVPoint& out) {
    return h ? Control(h)->GeoPointToScrpt(mercator, out) : 0;
}

int NL_Map_SaveScreen(void* h, const short* path) {
    if (!h || !path) return -1;
    CVString p(path);
    Control(h)->SaveScreenToLocal(p);
    return 0;
}

int NL_Map_SetScreenSize(void* h, int width, int height) {
    if (!h) return 0;
    CVRect r(0, 0, width, height);
    return Control(h)->SetScreenSize(r);
}

// Map status -----------------------------------------------------------

int NL_Map_GetMapStatus(void* h, CMapStatus& out) { return h ? Control(h)->GetMapStatus(out) : 0; }

CMapStatus NL_Map_GetMapStatus(void* h) {
    CMapStatus s;
    if (h) Control(h)->GetMapStatus(s);
    return s;
}

int NL_Map_SetMapStatus(void* h, CMapStatus status, int animation, int duration) {
    if (!h) return 0;
    Control(h)->SetMapStatus(status, animation, static_cast<unsigned>(duration));
    return 1;
}

int NL_Map_SetMapStatus(void* h, CMapStatus& status) {
    if (!h) return 0;
    Control(h)->SetMapStatus(status, 0, 1000);
    return 1;
}

int NL_Map_MoveToMapStatus(void* h, CMapStatus& status, unsigned duration) {
    if (!h) return 0;
    if (duration != 0) Control(h)->SetAnimEndTime(V_GetTickCount() + duration);
    Control(h)->MoveTo(status, duration);
    return 1;
}

namespace {

template <class Read>
int ReadStatus(void* h, Read read) {
    if (!h) return -1;
    CMapStatus s;
    if (!Control(h)->GetMapStatus(s)) return 3;
    read(s);
    return 0;
}

}  // namespace

int NL_Map_GetLevel(void* h, float& out) {
    return ReadStatus(h, [&](const CMapStatus& s) { out = s.level; });
}

int NL_Map_GetRotateAngle(void* h, float& out) {
    return ReadStatus(h, [&](const CMapStatus& s) { out = s.rotation; });
}

int NL_Map_GetTurnAngle(void* h, float& out) {
    return ReadStatus(h, [&](const CMapStatus& s) { out = s.overlooking; });
}

int NL_Map_GetCenterPoint(void* h, _NE_Pos_t& out) {
    return ReadStatus(h, [&](const CMapStatus& s) {
        // Centres beyond an int are no map position.
        if (!(std::fabs(s.centerX) < 2147483647.0 && std::fabs(s.centerY) < 2147483647.0)) return;
        const _NE_Pos_Ex_t mc{static_cast<int>(s.centerX), static_cast<int>(s.centerY)};
        CoordSysChange_MC2LL(mc, out);
    });
}

// Points ---------------------------------------------------------------

int NL_Map_ScrPtToGeoPoint(void* h, const _NE_Map_Point_t& screen, _NE_Map_Point_t& out) {
    if (!h) return -1;
    CVPoint mc(out.x, out.y);
    const int r = Control(h)->ScrPtToGeoPoint(CVPoint(screen.x, screen.y), mc);
    out.x = mc.x;
    out.y = mc.y;
    return r ? 0 : 3;
}

int NL_Map_GeoPointToScrPt(void* h, const _NE_Map_Point_t& mercator, _NE_Map_Point_t& out) {
    if (!h) return -1;
    CVPoint scr(out.x, out.y);
    const int r = Control(h)->GeoPointToScrpt(CVPoint(mercator.x, mercator.y), scr);
    out.x = scr.x;
    out.y = scr.y;
    return r ? 0 : 3;
}

int NL_Map_GeoPointToScrPtForAR(void* h, const _NE_Map_Point_t& mercator, _NE_Map_Point_t& out) {
    if (!h) return -1;
    _VDPoint scr{0.0, 0.0};
    const int r = Control(h)->GeoPointToScrptForWalkAR(_VDPoint{double(mercator.x), double(mercator.y)}, scr);
    if (std::fabs(scr.x) < 2147483647.0 && std::fabs(scr.y) < 2147483647.0) {
        out.x = static_cast<int>(scr.x);
        out.y = static_cast<int>(scr.y);
    }
    return r ? 0 : 3;
}

int NL_Map_GetGeoPosByScreenPos(void* h, const _NE_Map_Point_t& screen, _NE_Pos_t& out) {
    if (!h) return -1;
    _NE_Map_Point_t mc{0, 0};
    const int r = NL_Map_ScrPtToGeoPoint(h, screen, mc);
    CoordSysChange_MC2LL(_NE_Pos_Ex_t{mc.x, mc.y}, out);
    return r;
}

int NL_Map_GetScreenPosByGeoPos(void* h, const _NE_Pos_t& gcj, _NE_Map_Point_t& out) {
    if (!h) return -1;
    if (!Finite(gcj)) return 3;
    _NE_Pos_Ex_t mc{0, 0};
    CoordSysChange_LL2MC(gcj, mc);
    return NL_Map_GeoPointToScrPt(h, _NE_Map_Point_t{mc.x, mc.y}, out);
}

// Status computations ---------------------------------------------------

int NL_Map_SetLevel(void* h, float level) {
    if (!h || !(level > 0.0f)) return -1;
    const int r = Control(h)->SetLevel(level);
    PostLevelChanged();
    return r == 1 ? 0 : 3;
}

int NL_Map_ZoomIn(void* h, int& atLimit) {
    if (!h) return -1;
    const int r = EditStatus(Control(h), [&](CMapStatus& s) {
        if (s.level >= 21.0f) {
            atLimit = 1;
            return 3;
        }
        atLimit = s.level + 1.0f >= 21.0f ? 1 : 0;
        s.level = s.level + 1.0f > 21.0f ? 21.0f : s.level + 1.0f;
        return 0;
    });
    if (r == 0) PostLevelChanged();
    return r;
}

int NL_Map_ZoomOut(void* h, int& atLimit) {
    if (!h) return -1;
    const int r = EditStatus(Control(h), [&](CMapStatus& s) {
        if (s.level <= 3.0f) {
            atLimit = 1;
            return 3;
        }
        atLimit = s.level - 1.0f <= 3.0f ? 1 : 0;
        s.level = s.level - 1.0f < 3.0f ? 3.0f : s.level - 1.0f;
        return 0;
    });
    if (r == 0) PostLevelChanged();
    return r;
}

int NL_Map_ZoomToRect(void* h, const _NE_Rect_t& rect, int centre) {
    if (!h) return -1;
    const _NE_Pos_t lb{rect.left, rect.bottom}, rt{rect.right, rect.top};
    if (!Finite(lb) || !Finite(rt)) return 3;
    _NE_Pos_Ex_t a{0, 0}, b{0, 0};
    CoordSysChange_LL2MC(lb, a);
    CoordSysChange_LL2MC(rt, b);
    CVNaviLogicMapControl* c = Control(h);
    const int r = EditStatus(c, [&](CMapStatus& s) {
        s.level = c->GetZoomToBound(CVRect(a.x, b.y, b.x, a.y));
        if (centre != 0) {
            s.centerX = static_cast<double>((static_cast<long long>(a.x) + b.x) / 2);
            s.centerY = static_cast<double>((static_cast<long long>(a.y) + b.y) / 2);
        }
        return 0;
    });
    if (r == 0) PostLevelChanged();
    return r == 3 ? 3 : 0;
}

int NL_Map_Move(void* h, const _NE_Map_Point_t& from, const _NE_Map_Point_t& to) {
    if (!h) return -1;
    CVNaviLogicMapControl* c = Control(h);
    _NE_Map_Point_t f{0, 0}, t{0, 0};
    NL_Map_ScrPtToGeoPoint(h, from, f);
    NL_Map_ScrPtToGeoPoint(h, to, t);
    return EditStatus(c, [&](CMapStatus& s) {
        s.centerX -= static_cast<double>(t.x) - f.x;
        s.centerY -= static_cast<double>(t.y) - f.y;
        return 0;
    });
}

int NL_Map_MoveTo(void* h, const _NE_Map_Point_t& screen, int duration) {
    if (!h) return -1;
    CVNaviLogicMapControl* c = Control(h);
    CVMutexLock l(c->StatusLock());
    _NE_Map_Point_t mc{0, 0};
    NL_Map_ScrPtToGeoPoint(h, screen, mc);
    CMapStatus s;
    if (!c->GetMapStatus(s)) return 3;
    s.centerX = mc.x;
    s.centerY = mc.y;
    if (duration < 1)
        c->SetMapStatus(s, 0, 1000);
    else
        c->MoveTo(s, static_cast<unsigned>(duration));
    return 0;
}

int NL_Map_MoveTo(void* h, _VDPoint point) {
    if (!h || Control(h)->BaseMapControlIsNull()) return -1;
    return EditStatus(Control(h), [&](CMapStatus& s) {
        s.centerX = point.x;
        s.centerY = point.y;
        return 0;
    });
}

int NL_Map_Rotate(void* h, _NE_Map_Rotate_Type_Enum type, int angle) {
    if (!h || (type != NE_Map_Rotate_Rotation && type != NE_Map_Rotate_Overlooking)) return -1;
    const int d = angle % 360;
    return EditStatus(Control(h), [&](CMapStatus& s) {
        if (type == NE_Map_Rotate_Rotation) {
            s.rotation = NormaliseAngle(s.rotation - static_cast<float>(d));
        } else {
            const float m = s.overlooking + static_cast<float>(d);
            s.overlooking = m >= 0.0f ? 0.0f : (m < -52.0f ? -52.0f : m);
        }
        return 0;
    });
}

int NL_Map_SetRotateAngle(void* h, _NE_Map_Rotate_Type_Enum type, int angle) {
    if (!h || (type != NE_Map_Rotate_Rotation && type != NE_Map_Rotate_Overlooking)) return -1;
    return EditStatus(Control(h), [&](CMapStatus& s) {
        if (type == NE_Map_Rotate_Rotation)
            s.rotation = AngleOf(angle);
        else
            s.overlooking = OverlookOf(angle);
        return 0;
    });
}

int NL_Map_SetRotateAngleAnimation(void* h, _NE_Map_Rotate_Type_Enum type, int angle) {
    if (!h || (type != NE_Map_Rotate_Rotation && type != NE_Map_Rotate_Overlooking)) return -1;
    CVNaviLogicMapControl* c = Control(h);
    CVMutexLock l(c->StatusLock());
    CMapStatus s;
    if (!c->GetMapStatus(s)) return 3;
    float& field = type == NE_Map_Rotate_Rotation ? s.rotation : s.overlooking;
    const float v = type == NE_Map_Rotate_Rotation ? AngleOf(angle) : OverlookOf(angle);
    const double old = std::isfinite(field) ? std::trunc(static_cast<double>(field)) : 0.0;
    const double gap = std::fabs(static_cast<double>(v) - old);
    field = v;
    c->SetMapStatus(s, 1, RotateAnimationDuration(gap > 1e6 ? 1000000 : static_cast<int>(gap)));
    return 0;
}

int NL_Map_Locate(void* h, const _NE_Pos_t& gcj) {
    if (!h) return -1;
    if (!Finite(gcj)) return 3;
    _NE_Pos_Ex_t mc{0, 0};
    CoordSysChange_LL2MC(gcj, mc);
    return Control(h)->MoveTo(_VPoint{mc.x, mc.y}, 0) == 1 ? 0 : 3;
}

}  // namespace walk_navi
