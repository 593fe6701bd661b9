// CGeoMath: the walking engine's geometry on GCJ-02 degrees (x longitude,
// y latitude). Three distance measures, never mixed:
// - Geo_EarthDistance: great-circle metres;
// - Geo_SphereDistance: a flat metre-like measure (about 0.948 of metres);
// - Geo_DescartesDistance and the segment distances: planar units of
//   0.00001 degree, without latitude correction.
// Angles are degrees, 0 = north (+y), growing clockwise; a negative course
// means unknown. Truth values are int 1 or 0.
//
// CNEPos: a position value with vector operators.
//
// Threads: any thread (pure functions; the millisecond globals are only read).
#pragma once

#include <vector>

#include "app/walk/guidance/util/walk_naviengine_def.h"

namespace walk_navi {

extern unsigned int g_unDayMillSecondCnt;     // 86400000
extern unsigned int g_unHourMillSecondCnt;    // 3600000
extern unsigned int g_unMinuteMillSecondCnt;  // 60000

class CNEPos {
public:
    CNEPos() : m_pos{0.0, 0.0} {}
    CNEPos(const CNEPos& o) = default;
    CNEPos(const _NE_Pos_t& p) : m_pos(p) {}
    CNEPos(double x, double y) : m_pos{x, y} {}
    CNEPos& operator=(const CNEPos& o) = default;

    CNEPos operator*(double k) const { return CNEPos(m_pos.x * k, m_pos.y * k); }
    CNEPos operator/(double k) const { return CNEPos(m_pos.x / k, m_pos.y / k); }
    CNEPos operator+(const CNEPos& o) const { return CNEPos(m_pos.x + o.m_pos.x, m_pos.y + o.m_pos.y); }
    CNEPos operator-(const CNEPos& o) const { return CNEPos(m_pos.x - o.m_pos.x, m_pos.y - o.m_pos.y); }
    // Equal within 1e-9 on both coordinates.
    bool operator==(const CNEPos& o) const;
    bool operator!=(const CNEPos& o) const { return !(*this == o); }
    bool operator<(const CNEPos& o) const;
    // Cross and dot products of (a - this) and (b - this).
    double cross(const CNEPos& a, const CNEPos& b) const;
    double dot(const CNEPos& a, const CNEPos& b) const;
    // Euclidean distance in coordinate units.
    double dist(const CNEPos& o) const;
    const _NE_Pos_t& GetPos() const { return m_pos; }
    double x() const { return m_pos.x; }
    double y() const { return m_pos.y; }

private:
    _NE_Pos_t m_pos;
};

class CGeoMath {
public:
    static float Geo_FastSqrt(float v);
    static double Geo_EarthDistance(const _NE_Pos_t& a, const _NE_Pos_t& b);
    static double Geo_EarthDistance(const CNEPos& a, const CNEPos& b);
    // One end of Geo_EarthDistance with its sines and cosines worked out, for
    // many distances to one point; the same metres as from the point itself.
    struct EarthEnd {
        _NE_Pos_t pos;
        double cosLat, sinLat, cosLon, sinLon;
    };
    static EarthEnd Geo_EarthEnd(const _NE_Pos_t& b);
    static double Geo_EarthDistance(const _NE_Pos_t& a, const EarthEnd& b);
    static double Geo_SphereDistance(const _NE_Pos_t& a, const _NE_Pos_t& b);
    static double Geo_SphereDistance(const CNEPos& a, const CNEPos& b);
    static double Geo_DescartesDistance(const _NE_Pos_t& a, const _NE_Pos_t& b);
    static float Geo_FastCalcDistance(const _NE_Pos_Ex_t& a, const _NE_Pos_Ex_t& b);

    // [0, 360], 360 kept.
    static void Geo_RestrictAngle360(double& angle);
    // Size of the angle in [0, 180].
    static void Geo_RestrictAngle180(double& angle);
    // [0, 359], 360 becomes 0.
    static void Geo_RestrictAngle360Ex(int& angle);
    static void Geo_RestrictAngle180Ex(int& angle);

    static double Geo_VectorAngle(const _NE_Pos_t& a, const _NE_Pos_t& b);
    // Difference of two directions in [0, 180].
    static double Geo_AngleDiff(double a, double b);
    static int Geo_AngleDiffEx(int a, int b);
    static double Geo_TwoVectorAngle(const _NE_Pos_t& a, const _NE_Pos_t& b, const _NE_Pos_t& u, const _NE_Pos_t& v);
    static _NE_Pos_t Geo_InterpolatePoint(const _NE_Pos_t& a, const _NE_Pos_t& b, double t);

    // Distance from p to segment ab in 0.00001-degree units; foot is not written.
    static double Geo_PointToLineDist(const _NE_Pos_t& p, const _NE_Pos_t& a, const _NE_Pos_t& b, _NE_Pos_t& foot);
    // Foot and planar distance (0.00001-degree units): -1 before a, 0 inside, 1 beyond b.
    static int Geo_PointToSegmentDist(const _NE_Pos_t& p, const _NE_Pos_t& a, const _NE_Pos_t& b, _NE_Pos_t& foot,
                                      double& dist);
    // As above with dist in the Geo_SphereDistance measure.
    static int Geo_PointToSegmentDist(const CNEPos& p, const CNEPos& a, const CNEPos& b, CNEPos& foot, double& dist);
    // Nearest segment of a polyline; along and fromVertex in the
    // Geo_SphereDistance measure, minDist in 0.00001-degree units.
    static int Geo_PointToPolylineDist(const _NE_Pos_t& p, const _NE_Pos_t* pts, int n, _NE_Pos_t& foot,
                                       double& minDist, int& segIdx, double& along, double& fromVertex);
    static int Geo_PointToPolylineDistEx(const _NE_Pos_t& p, const _NE_Pos_t* pts, int n, _NE_Pos_t& foot,
                                         double& minDist, int& segIdx);
    // The point length metres along the polyline; see the algorithm in the .cpp.
    static int Geo_GetPointInPolylineByLength(double nominal, const _NE_Pos_t* pts, int n, double length,
                                              _NE_Pos_t& pos, int& segIdx, double& before, double& within);
    // The same; segs keeps the segment lengths measured so far (segs[i]
    // from pts[i] to pts[i + 1]) for further lengths on the same polyline.
    static int Geo_GetPointInPolylineByLength(double nominal, const _NE_Pos_t* pts, int n, double length,
                                              _NE_Pos_t& pos, int& segIdx, double& before, double& within,
                                              std::vector<double>& segs);
    static int Geo_TwoLineCross(const _NE_Pos_t& a, const _NE_Pos_t& b, const _NE_Pos_t& u, const _NE_Pos_t& v);
    static int Geo_IsPointInFace(const _NE_Pos_t& p, const _NE_Pos_t* poly, int n);
    static int Geo_IsPointInRectEx(const _NE_Pos_Ex_t& p, const _NE_Rect_Ex_t& r);
    // Edges included.
    static int Geo_IsPointInRect(const _NE_Pos_t& p, const _NE_Rect_t& r);
    static int Geo_IsRectIntersect(const _NE_Rect_t& r1, const _NE_Rect_t& r2);
    static int Geo_IsPolylineRectIntersect(const _NE_Pos_t* pts, int n, const _NE_Rect_Ex_t& r);
    // Whether two polygons overlap: an edge crossing, or a vertex of one inside the other.
    static int Geo_IsFaceIntersect(const _NE_Pos_t* a, int na, const _NE_Pos_t* b, int nb);
    static void Geo_GetBoundaryRect(const _NE_Pos_t* pts, int n, _NE_Rect_t& rect);
    static void Geo_GetTimeDiff(const _NE_Time_t& t1, const _NE_Time_t& t2, unsigned& ms);
    static void Geo_AddTime(_NE_Time_t& t, unsigned ms);
    // Integer direction of a link's shape over at most a x b metres.
    static int Geo_GetLinkAngle(_LinkAngleType_Enum type, int a, int b, int count, const _NE_Pos_t* pts);
    // 0 north .. 7 north-west; 6 for values outside 0..359.
    static int Geo_Angle2Direction(int angle);
};

}  // namespace walk_navi
