// Geometry tools shared by the tile model and the data engines: in-place
// Douglas-Peucker thinning of flat point arrays, point/segment/rectangle
// tests, a non-recursive quicksort of fixed-size records, the date-line split
// of a view bound and a scoped mutex guard.
//
// Rectangles are map rectangles (y up, top >= bottom). Squares and products
// are computed in 64-bit integers or doubles, so coordinates of any int range
// are safe. Thinning uses a bounded explicit stack (no recursion).
//
// Threads: every tool is reentrant; CZVMTAutoLock serialises on its mutex.
#pragma once

#include <cstdint>

#include "vi/vos/VGeometry.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_framework {

class CZVMTDouglas {
public:
    // Squared distance from P to the segment AB.
    static double GetOGProjDis2(int px, int py, int ax, int ay, int bx, int by);
    static double GetOGProjDis2(_VPoint& p, _VPoint& a, _VPoint& b) { return GetOGProjDis2(p.x, p.y, a.x, a.y, b.x, b.y); }

    // Clears keep[j] for the points strictly between first and last that the
    // thinning drops (squared distance to the chord below tolerance). Non-zero
    // when a point was dropped. twoValues: 1 for (x, y) points, 0 for (x, y, z).
    // The float form keeps points whose truncated x or y is a multiple of 256
    // and does nothing (answering 1) for a tolerance of 1 or less.
    static int Douglas(short*& points, int twoValues, char*& keep, int first, int last, int tolerance);
    static int Douglas(int*& points, int twoValues, char*& keep, int first, int last, int tolerance);
    static int Douglas(float*& points, int twoValues, char*& keep, int first, int last, int tolerance);

    // Thins the array in place (byteSize tells the layout), updating byteSize
    // and count; keep flags come from scratch. 1 when the array changed.
    static int DouglasPeucker(short* points, unsigned& byteSize, unsigned short& count, int tolerance, CZVDBBuffer* scratch);
    static int DouglasPeucker(float* points, unsigned& byteSize, unsigned short& count, int tolerance, CZVDBBuffer* scratch);
    // The same; the points at keepIndexes stay whenever something was dropped.
    static int DouglasPeucker(float* points, unsigned& byteSize, unsigned short& count, int tolerance, CZVDBBuffer* scratch,
                              int* keepIndexes, int keepCount);
};

class CZVMTClipper {
public:
    // Projection of p onto ab; outside the segment: with clampToEnds the
    // nearer end, else 0 and out untouched.
    static int GetOGProjPoint(_VPoint& p, _VPoint& a, _VPoint& b, _VPoint& out, int clampToEnds);
    // Even-odd test with a ray towards +x: left/bottom edges inside, right/top outside.
    static int IsPointInPolygon(CVPoint* p, CVPoint* polygon, int n);
    static int IsPointInPolygonD(_VDPoint* p, _VDPoint* polygon, int n);
    // 1 when p lies right of the directed line a->b, or on it.
    static int IsPointAtRight(CVPoint* p, CVPoint* a, CVPoint* b);
    static int CheckRectLineH(CVPoint* p1, CVPoint* p2, float y, float x0, float x1);
    static int CheckRectLineV(CVPoint* p1, CVPoint* p2, float x, float y0, float y1);
    static int CheckRectLine(CVPoint* p1, CVPoint* p2, CVRect r);
    // Polygon against rectangle; the D form samples 29 points of r.
    static int IsBoundIntersect(CVRect* r, CVPoint* polygon, int n);
    static int IsBoundIntersectD(CVRect* r, _VDPoint* polygon, int n);
    // Tile polylines/polygons of 16-bit offsets from (origin.left, origin.bottom).
    static int IsIntersectBArc(CVRect origin, _VPointS3*& points, unsigned short n, CVRect r);
    static int IsIntersectBRegion(CVRect origin, _VPointS3*& points, unsigned short n, CVRect r);
    static int IsInScreen(CVRect a, CVRect b);
};

// Non-recursive quicksort of count records of width bytes (not stable).
class CZVMTQSorter {
public:
    typedef int (*Compare)(void const* a, void const* b, void const* context);
    // The signed key a comparison orders by: compare(a, b, c) is -1, 0 or 1
    // as key(a, c) is below, equal to or above key(b, c).
    typedef long long (*KeyOf)(void const* record, void const* context);
    virtual ~CZVMTQSorter() = default;
    void QSort(void* base, unsigned count, unsigned width, void* context, Compare compare);
    // Names the key of a comparison (at most 8 are kept; 0 when full or when
    // compare has another key already): QSort
    // then reads each record's key once and takes the same steps on the
    // keys, so the order is the one compare gives.
    static int SetKeyOf(Compare compare, KeyOf key);
    static void Swap(char* a, char* b, unsigned width);
    // Selection sort of the records lo..hi (both included).
    static void ShortSort(char* lo, char* hi, unsigned width, void* context, Compare compare);
};

class CZVBTQSorter {
public:
    typedef int (*Compare)(void const* a, void const* b);
    virtual ~CZVBTQSorter() = default;
    void QSort(void* base, unsigned count, unsigned width, Compare compare);
    static void Swap(char* a, char* b, unsigned width) { CZVMTQSorter::Swap(a, b, width); }
    static void ShortSort(char* lo, char* hi, unsigned width, Compare compare);
};

// World x range of map units.
constexpr int kWorldMinX = -20037028;
constexpr int kWorldMaxX = 20037320;
constexpr int kWorldWidth = 40074348;

// Appends bound to out, split in two when it crosses the world's east or west edge.
void CZVBTSpliteBound(CVRect const& bound, CVArray<CVRect>& out);

// Holds a mutex locked for its lifetime; none when given null.
class CZVMTAutoLock {
public:
    CZVMTAutoLock() = default;
    explicit CZVMTAutoLock(CVMutex* m) : m_pMutex(m) {
        if (m_pMutex) m_pMutex->Lock(0xFFFFFFFFu);
    }
    ~CZVMTAutoLock() {
        if (m_pMutex) m_pMutex->Unlock();
    }
    CZVMTAutoLock(const CZVMTAutoLock&) = delete;
    CZVMTAutoLock& operator=(const CZVMTAutoLock&) = delete;

private:
    CVMutex* m_pMutex = nullptr;
};

}  // namespace _tavmo_framework
