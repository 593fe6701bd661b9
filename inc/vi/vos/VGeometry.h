// Geometry types: CVPoint, CVSize, CVRect, CComplexPt, CComplexPt3D.
//
// CVRect comes in two orientations: map rectangles are y-up (top >= bottom),
// screen rectangles y-down (top <= bottom). Its operations do not depend on
// the orientation: Height() is |top - bottom|; a rectangle is empty when
// right <= left or top == bottom; PtInRect is half-open, [min, max) on each
// axis; IsIntersect needs an overlap of positive area (touching edges do not
// intersect); Inflate/Deflate move each side away from / towards the opposite
// side.
//
// Threads: one thread at a time per object; any number may read one that nobody changes.
#pragma once

#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_vi {

class CVBundle;

class CVPoint : public _VPoint {
public:
    CVPoint() : _VPoint{0, 0} {}
    CVPoint(int px, int py) : _VPoint{px, py} {}
    CVPoint(const _VPoint& p) : _VPoint(p) {}
    bool operator==(const CVPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CVPoint& o) const { return !(*this == o); }
    void Offset(int dx, int dy) {
        x += dx;
        y += dy;
    }
};

class CVSize {
public:
    CVSize() = default;
    CVSize(int w, int h) : cx(w), cy(h) {}
    bool operator==(const CVSize& o) const { return cx == o.cx && cy == o.cy; }
    bool operator!=(const CVSize& o) const { return !(*this == o); }
    int cx = 0;
    int cy = 0;
};

class CVRect : public _VRect {
public:
    CVRect() : _VRect{0, 0, 0, 0} {}
    CVRect(int l, int t, int r, int b) : _VRect{l, t, r, b} {}
    CVRect(const _VRect& r) : _VRect(r) {}

    void SetRect(int l, int t, int r, int b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void CopyRect(const _VRect* r) {
        if (r) *static_cast<_VRect*>(this) = *r;
    }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }

    int Width() const { return right - left; }
    int Height() const { return top > bottom ? top - bottom : bottom - top; }
    CVSize Size() const { return CVSize(Width(), Height()); }
    bool IsRectEmpty() const { return right <= left || top == bottom; }
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }

    bool PtInRect(int x, int y) const {
        const int ylo = top < bottom ? top : bottom, yhi = top < bottom ? bottom : top;
        return x >= left && x < right && y >= ylo && y < yhi;
    }
    bool PtInRect(const _VPoint& p) const { return PtInRect(p.x, p.y); }
    bool PtInRect(const CVPoint& p) const { return PtInRect(p.x, p.y); }

    bool IsIntersect(const CVRect& o) const { return IsIntersect(this, &o); }
    static bool IsIntersect(const _VRect* a, const _VRect* b);
    // The segment crosses or lies inside the rectangle (edges included).
    bool LineInRect(_VPoint p0, _VPoint p1) const;

    void InflateRect(int dx, int dy) { InflateRect(dx, dy, dx, dy); }
    void InflateRect(int l, int t, int r, int b);
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy, -dx, -dy); }
    void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // left <= right and top <= bottom (the y-down form).
    void NormalizeRect();
    void SwapTopBottom() {
        int t = top;
        top = bottom;
        bottom = t;
    }
    CVPoint CenterPoint() const {
        return CVPoint(static_cast<int>((static_cast<long long>(left) + right) / 2), static_cast<int>((static_cast<long long>(top) + bottom) / 2));
    }
    // The smallest rectangle holding both, in this rectangle's orientation (an
    // empty operand is ignored).
    void UnionRect(const CVRect& a, const CVRect& b);
    // Grows this (y-down form) to hold the point; an all-zero rectangle
    // starts at the point.
    void AddPoint(int x, int y);

    bool operator==(const CVRect& o) const { return left == o.left && top == o.top && right == o.right && bottom == o.bottom; }
    bool operator!=(const CVRect& o) const { return !(*this == o); }
};

// A multi-part point set of integer points (hundredths of a map unit in most
// callers). Type: 0 none set, 1 point set, 2 line set, 3 polygon.
//
// Text form: {"type":T,"parts":[[x0,y0,x1,y1,...],...]} with integers.
// JsonToComplexPt also reads the service form "kind|x,y;x,y;..." (one part,
// numbers rounded half away from zero). Double-array form: 5 bound values,
// then the absolute x, y of the first point, then x, y differences to the
// previous point, all in whole map units; the points are stored x100 (one
// line part). Bundle form: "type" int and "parts", a bundle array whose
// bundles hold the part's coordinates as the double array "pts" (x, y pairs,
// stored as given).
class CComplexPt {
public:
    CComplexPt() = default;
    explicit CComplexPt(const _VPoint& pt);
    CComplexPt(int x, int y);
    CComplexPt(const CVArray<_VPoint>& pts, int type);

    int GetType() const { return m_nType; }
    void SetType(int type) { m_nType = type; }
    int GetPartSize() const { return m_parts.GetSize(); }
    // Null for an index out of range.
    const CVArray<_VPoint>* GetPart(int i) const;
    CVArray<_VPoint>* GetPart(int i);
    // Appends a copy of the part; its index, -1 on failure.
    int AddPart(const CVArray<_VPoint>& part);
    // Appends a point to part i (a new part when i == GetPartSize()); 0 on failure.
    int AddPoint(int part, const _VPoint& pt);
    // Total number of points.
    int GetPointCount() const;
    bool IsEmpty() const { return GetPointCount() == 0; }
    // Bounding box (y-down form); empty when there are no points.
    CVRect GetBound() const;
    // No parts, type 0.
    void Clean();

    bool operator==(const CComplexPt& o) const;
    bool operator!=(const CComplexPt& o) const { return !(*this == o); }

    // 1 when the text was read; out is always valid (empty on failure).
    static int JsonToComplexPt(const CVString& json, CComplexPt& out);
    // Reads the text into this point set; 1 when read.
    int JsonToComplexPt(const CVString* json);
    // 1 with the text; 0 and an empty text when the set holds no point.
    static int ComplexPtToJson(const CComplexPt& pt, CVString& out);
    // 1 when the array holds more than six numbers in the layout above; out
    // is empty on failure.
    static int DoubleArrToComplexPt(const CVArray<double>& values, CComplexPt& out);
    static int SGeoToComplexPt(const CVBundle& sgeo, CComplexPt& out);

private:
    int m_nType = 0;
    CVArray<CVArray<_VPoint>> m_parts;
};

// Multi-part set of integer 3-D points. Type: 1 point set, 2 line set.
class CComplexPt3D {
public:
    CComplexPt3D() = default;
    // Copies the parts with z = 0 and x, y divided by 100 (hundredths to
    // whole map units, truncated toward zero).
    explicit CComplexPt3D(const CComplexPt& pt) { *this = pt; }
    CComplexPt3D& operator=(const CComplexPt& pt);

    int GetType() const { return m_nType; }
    void SetType(int type) { m_nType = type; }
    int GetPartSize() const { return m_parts.GetSize(); }
    const CVArray<_VPoint3>* GetPart(int i) const;
    CVArray<_VPoint3>* GetPart(int i);
    int AddPart(const CVArray<_VPoint3>& part);
    // Inserts pt before index (clamped to the part's end) of part i (a new
    // part when i == GetPartSize()); 0 on failure.
    int InsertPoint(int part, int index, const _VPoint3& pt);
    int AddPoint(int part, const _VPoint3& pt) { return InsertPoint(part, 0x7FFFFFFF, pt); }
    int GetPointCount() const;
    void Clean();

private:
    int m_nType = 0;
    CVArray<CVArray<_VPoint3>> m_parts;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CComplexPt;
using _tavmo_vi::CComplexPt3D;
using _tavmo_vi::CVPoint;
using _tavmo_vi::CVRect;
using _tavmo_vi::CVSize;
