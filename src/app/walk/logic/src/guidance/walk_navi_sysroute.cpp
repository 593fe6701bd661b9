// Route bounds, zoom to route, route copies, AR view angle smoothing and
// the small route operations and accessors of the guidance control.
#include <algorithm>
#include <cmath>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/logic/src/guidance/walk_navi_guidance_control.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTime.h"

namespace walk_navi {

using _tavmo_vi::CVRect;
using _tavmo_vi::CVString;

namespace {

constexpr int kArStyleFirst = 203;
constexpr int kArStyleFirstAlt = 209;
constexpr int kArStyleSecond = 204;
constexpr int kArStyleSecondAlt = 210;
// Longest host text PlaySound queues (code units).
constexpr int kMaxSoundText = 4096;

// Metres toward zero, kept inside the 32-bit range (NaN gives 0).
int Metres(double v) {
    if (!(v == v)) return 0;
    v = std::max(-2147483647.0, std::min(2147483647.0, v));
    return static_cast<int>(v);
}

// The rectangle of Mercator x100 points in metres: the first point sets it,
// later points with both coordinates non-zero widen it. false when empty.
bool PointsRect(const CVArray<_NE_Pos_t>& points, CVRect& rect) {
    if (points.GetSize() == 0) return false;
    CVRect r;
    for (int i = 0; i < points.GetSize(); ++i) {
        const double x = points[i].x / 100.0, y = points[i].y / 100.0;
        const int ix = Metres(x), iy = Metres(y);
        if (i == 0) {
            r.SetRect(ix, iy, ix, iy);
        } else if (x != 0.0 && y != 0.0) {
            r.left = std::min(r.left, ix);
            r.right = std::max(r.right, ix);
            r.top = std::max(r.top, iy);
            r.bottom = std::min(r.bottom, iy);
        }
    }
    rect = r;
    return true;
}

// The view margins of a route rectangle.
void Widen(CVRect& r) {
    const long long w = (static_cast<long long>(r.right) - r.left) / 20;
    const long long h = static_cast<long long>(r.top) - r.bottom;
    r.left = Metres(static_cast<double>(r.left - w));
    r.right = Metres(static_cast<double>(r.right + w));
    r.top = Metres(static_cast<double>(r.top + h / 3));
    r.bottom = Metres(static_cast<double>(r.bottom - h / 7));
}

}  // namespace

// Rectangles -----------------------------------------------------------------

bool CNaviGuidanceControl::ShapeWithEnds(CVArray<_NE_Pos_t>& points) {
    CNLocked l(m_routeMutex);
    if (m_route.shapePoints.GetSize() == 0) return false;
    points = m_route.shapePoints;
    points.Add(m_startPos);
    points.Add(m_destPos);
    return true;
}

int CNaviGuidanceControl::GetNaviRouteBound(CVRect& rect) {
    CVArray<_NE_Pos_t> points;
    if (!ShapeWithEnds(points)) return 0;
    if (!PointsRect(points, rect)) return 0;
    Widen(rect);
    return 1;
}

int CNaviGuidanceControl::GetNaviRouteBoundWithNoMargin(CVRect& rect) {
    CVArray<_NE_Pos_t> points;
    {
        CNLocked l(m_routeMutex);
        if (m_route.shapePoints.GetSize() > 0) points = m_route.shapePoints;
        else if (m_route.indoorPoints.GetSize() > 0) points = m_route.indoorPoints;
        else return 0;
        points.Add(m_startPos);
        points.Add(m_destPos);
    }
    return PointsRect(points, rect) ? 1 : 0;
}

int CNaviGuidanceControl::GetLeftNaviRouteBound(CVRect& rect) {
    CVArray<_NE_Pos_t> points;
    {
        CNLocked l(m_routeMutex);
        const int n = m_route.shapePoints.GetSize();
        if (n == 0 || m_carIndex < 0 || m_carIndex >= n) return 0;
        for (int i = m_carIndex; i < n; ++i) points.Add(m_route.shapePoints[i]);
        points.Add(m_projPos);
        points.Add(m_destPos);
        points.Add(m_carPos);
    }
    return PointsRect(points, rect) ? 1 : 0;
}

int CNaviGuidanceControl::GetNaviRouteBoundFullView(CVRect& rect, int) {
    CVArray<_NE_Pos_t> points;
    if (!ShapeWithEnds(points)) return 0;
    CVRect r;
    for (int i = 0; i < points.GetSize(); ++i) {
        const double x = points[i].x / 100.0, y = points[i].y / 100.0;
        if (i == 0) r.SetRect(Metres(x), Metres(y), Metres(x), Metres(y));
        if (x == 0.0 || y == 0.0) continue;
        if (x < r.left) r.left = Metres(x);
        if (x > r.right) r.right = Metres(x);
        if (y > r.top) r.top = Metres(y);
        if (y < r.bottom) r.bottom = Metres(y);
    }
    r.top = Metres(static_cast<double>(r.top + (static_cast<long long>(r.top) - r.bottom) / 4));
    rect = r;
    return 1;
}

int CNaviGuidanceControl::GetNaviRouteNodeBound(CVRect& rect, int index, _NE_Pos_t& nodePos) {
    CVArray<_NE_Pos_t> points;
    {
        CNLocked l(m_routeMutex);
        const _NE_RouteInfo_t& info = m_route.info;
        const long long n = info.items ? info.itemCount : 0;
        if (index < n || index >= 2 * n - 1) return 0;
        const int k = static_cast<int>(index - n);
        const int s = info.items[k].shapeIdx, e = info.items[k + 1].shapeIdx;
        const int count = m_route.shapePoints.GetSize();
        if (s < 0 || s >= count) return 0;
        nodePos = {m_route.shapePoints[s].x / 100.0, m_route.shapePoints[s].y / 100.0};
        if (!(s < e) || (s == 0 && e == 0) || e >= count) return 0;
        for (int i = s; i <= e; ++i) points.Add(m_route.shapePoints[i]);
    }
    if (!PointsRect(points, rect)) return 0;
    Widen(rect);
    return 1;
}

int CNaviGuidanceControl::ZoomToRouteBound(_NL_LogicMap_Enum map) {
    CVRect r;
    if (!GetNaviRouteBound(r)) return 3;
    _NE_Pos_t a{}, b{};
    if (!CoordSysChange_MC2LL(_NE_Pos_Ex_t{r.left, r.top}, a) || !CoordSysChange_MC2LL(_NE_Pos_Ex_t{r.right, r.bottom}, b))
        return 3;
    _NLG_MapOperations_t ops;
    void* user;
    if (!Ops(ops, user)) return 0;
    if (ops.zoomToRect) ops.zoomToRect(user, _NE_Rect_t{a.x, a.y, b.x, b.y});
    if (ops.locate) ops.locate(user, _NE_Pos_t{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}, map);
    if (ops.rotateAnimation) ops.rotateAnimation(user, 0, map);
    if (ops.turn) ops.turn(user, 0, map);
    return 0;
}

// Route copies ---------------------------------------------------------------

int CNaviGuidanceControl::GetNaviRouteAllData(CVArray<_NE_Pos_t>& out) {
    out.RemoveAll();
    CNLocked l(m_routeMutex);
    out = m_route.arPoints.GetSize() > 0 ? m_route.arPoints : m_route.shapePoints;
    return 0;
}

int CNaviGuidanceControl::GetNaviRouteData(CVArray<_NE_Pos_t>& points,
                                           CVArray<_NE_Route_DataSeparation_t>& sections) {
    points.RemoveAll();
    sections.RemoveAll();
    CNLocked l(m_routeMutex);
    points = m_route.shapePoints;
    sections = m_route.unverified;
    return 0;
}

int CNaviGuidanceControl::GetRouteDataOfGCJ(CVArray<_NE_Pos_t>& out) {
    return m_engine ? m_engine->GetRouteDataOfGCJ(out) : 0;
}

void CNaviGuidanceControl::GetIndoorPointIndexByFloor(CVString building, CVString floor, _RouteID_t& id, int& start,
                                                      int& end) {
    if (m_engine) m_engine->GetIndoorPointIndexByFloor(building, floor, id, start, end);
}

// Angles ---------------------------------------------------------------------

float CNaviGuidanceControl::CalcSmoothAngle(float angle) {
    if (angle > -1.0f && angle < 1.0f) return 0.0f;
    if (!(angle == angle)) return 0.0f;
    const double e = m_rotateMode.load() == 1 ? 0.8 : 0.5;
    const double a = std::fabs(static_cast<double>(angle));
    double r;
    if (a <= 180.0) {
        r = a * std::pow(a / 180.0, e);
    } else {
        const double rest = 360.0 - a;
        r = 360.0 - rest * std::pow(std::max(rest, 0.0) / 180.0, e);
    }
    return static_cast<float>(angle < 0 ? -r : r);
}

float CNaviGuidanceControl::CalcRotateAngle(float target, float current) {
    if (target > current + 1.0f) {
        const float d = CalcSmoothAngle(target - current);
        return d > 180.0f ? 360.0f - d : -d;
    }
    if (current > target + 1.0f) {
        const float d = std::trunc(CalcSmoothAngle(current - target));
        return d <= 180.0f ? d : d - 360.0f;
    }
    return 0.0f;
}

float CNaviGuidanceControl::CalcARPitchSmoothAngle(float pitch) {
    const double r = 90.0 - pitch;
    return static_cast<float>(90.0 - std::sqrt(std::max(r, 0.0) / 90.0) * r);
}

int CNaviGuidanceControl::SmoothARMapstatusAngle(CMapStatus& status, float overlooking, float rotation, float) {
    if (overlooking <= 360.0f) {
        status.overlooking = overlooking;
        if (overlooking > -90.0f && overlooking <= 0.0f) status.overlooking = -CalcARPitchSmoothAngle(-overlooking);
    }
    if (rotation <= 360.0f) {
        status.rotation = rotation;
        int flag;
        {
            CNLocked l(m_routeMutex);
            flag = m_guideLineFlag;
        }
        float target;
        if (flag) {
            int d = 0;
            GetCurCorrectDirection(d);
            target = static_cast<float>(d);
        } else {
            float a = -1.0f, b = -1.0f, c = -1.0f;
            GetARRoutetDirection(a, b, c);
            target = a;
        }
        float r = target + CalcRotateAngle(target, rotation);
        if (r > 360.0f) r -= 360.0f;
        else if (r < 0.0f) r += 360.0f;
        status.rotation = r;
    }
    return 1;
}

void CNaviGuidanceControl::GetThePoint(_VPoint from, _VPoint to, int distance, _VPoint& out) {
    const long long dx = static_cast<long long>(to.x) - from.x, dy = static_cast<long long>(to.y) - from.y;
    const long long length = static_cast<long long>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    if (length < 1) return;
    out.x = static_cast<int>(from.x + dx * distance / length);
    out.y = static_cast<int>(from.y + dy * distance / length);
}

// AR route styles --------------------------------------------------------------

void CNaviGuidanceControl::ResetARRouteResID() {
    CNLocked l(m_routeMutex);
    m_arRouteResIds[0] = kArStyleFirst;
    m_arRouteResIds[1] = kArStyleSecond;
}

int CNaviGuidanceControl::SetARRouteResID(int first, int second) {
    {
        CNLocked l(m_routeMutex);
        m_arRouteResIds[0] = first == kArStyleFirst || first == kArStyleFirstAlt ? first : kArStyleFirst;
        m_arRouteResIds[1] = second == kArStyleSecond || second == kArStyleSecondAlt ? second : kArStyleSecond;
    }
    _NLG_MapOperations_t ops;
    void* user;
    if (GetNaviMode() == 1 && Ops(ops, user) && ops.updateLayer) {
        m_refreshMask.fetch_or(0x800);
        ops.updateLayer(user, NE_Map_Layer_ArRoute, NL_LogicMap_Main);
    }
    return 1;
}

void CNaviGuidanceControl::GetARRouteResID(int& first, int& second) {
    CNLocked l(m_routeMutex);
    first = m_arRouteResIds[0];
    second = m_arRouteResIds[1];
}

// Accessors and pass-throughs ----------------------------------------------------

float CNaviGuidanceControl::GetRotateAngle() {
    CNLocked l(m_routeMutex);
    return m_rotation;
}

int CNaviGuidanceControl::GetFootMarkData(CVBundle& out) {
    if (!m_engine) return 0;
    _NE_FootMarkResult_t r{};
    if (!m_engine->GetFootMarkData(r)) return 0;
    out.SetFloat(CVString("fCalorie"), r.calorie);
    out.SetFloat(CVString("fAverageSpeed"), r.avgSpeed);
    out.SetFloat(CVString("fFastestSpeed"), r.fastSpeed);
    out.SetDouble(CVString("dDistance"), r.distance);
    out.SetDouble(CVString("dTime"), static_cast<double>(r.time));
    out.SetDouble(CVString("dWalkDistance"), r.naviDistance);
    CVArray<CVBundle> points;
    for (int i = 0; i < r.points.GetSize(); ++i) {
        const _NE_FootMarkPoint_t& p = r.points[i];
        CVBundle b;
        b.SetDouble(CVString("x"), p.x);
        b.SetDouble(CVString("y"), p.y);
        b.SetDouble(CVString("dTime"), static_cast<double>(p.time));
        b.SetFloat(CVString("fSpeed"), p.speed);
        b.SetDouble(CVString("dAccuracy"), p.accuracy);
        b.SetFloat(CVString("fAngle"), p.angle);
        points.Add(b);
    }
    out.SetBundleArray(CVString("arrPoints"), points);
    return 1;
}

int CNaviGuidanceControl::GetTravelData(_NE_TravelData_t& out) {
    out = _NE_TravelData_t{};
    return m_engine && m_engine->GetTravelData(out) ? 1 : 0;
}

int CNaviGuidanceControl::SetTrackRecordValid(int valid) { return m_engine ? m_engine->SetTrackRecordValid(valid) : 0; }
int CNaviGuidanceControl::IsTrackRecordValid() { return m_engine ? m_engine->IsTrackRecordValid() : 0; }
int CNaviGuidanceControl::GetUploadRecordParamBundle(CVBundle& out) {
    return m_engine ? m_engine->GetUploadRecordParamBundle(out) : 0;
}
int CNaviGuidanceControl::SetAvageSpeed(float speed) { return m_engine ? m_engine->SetAvageSpeed(speed) : 0; }

int CNaviGuidanceControl::PlaySound(const unsigned short* text) {
    if (!text || !text[0] || !m_voice) return 0;
    int length = 0;
    while (length <= kMaxSoundText && text[length]) ++length;
    if (length > kMaxSoundText) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "walk guidance: sound text longer than %d units refused",
                              kMaxSoundText);
        return 0;
    }
    m_voice->SetSpeakMode(walk_voice::VC_Mode_TTS);
    m_voice->Speak(0, V_GetTickCountEx(), text, static_cast<unsigned>(length + 1), 0,
                   static_cast<_NE_PlaySound_Type_Enum>(0), static_cast<_NE_Maneuver_Kind_Enum>(0));
    return 1;
}

}  // namespace walk_navi
