// Plain records and scalar types shared by the whole engine.
//
// Threads: one thread at a time per object (plain records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace _tavmo_vi {

// True for types whose objects may be moved in memory by a plain byte copy
// (no pointers into themselves): containers then grow with realloc instead of
// moving element by element. Specialised by CVString and CVArray.
template <class T>
struct VRelocatable : std::is_trivially_copyable<T> {};

typedef int32_t VHRESULT;
enum : int32_t {
    V_S_OK = 0,
    V_E_NOTIMPL = static_cast<int32_t>(0x80004001),
    V_E_NOINTERFACE = static_cast<int32_t>(0x80004002),
    V_E_FAIL = static_cast<int32_t>(0x8000FFFF),
};

// Opaque iterator of lists and maps.
typedef void* POSITION;

struct _VPoint {
    int x, y;
};
struct _VPoint3 {
    int x, y, z;
};
struct _VPointS3 {
    int16_t x, y, z;
};
struct _VPointF2 {
    float x, y;
};
struct _VPointF3 {
    float x, y, z;
};
struct _VPointF4 {
    float x, y, z, w;
};
struct _VDPoint {
    double x, y;
};
struct _VDPoint3 {
    double x, y, z;
};
struct _VRect {
    int left, top, right, bottom;
};
struct _VSize {
    int width, height;
};
struct _VLine {
    int x1, y1, x2, y2;
};
struct _VColor {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};
struct tagCOLOR4F {
    float r, g, b, a;
};
// Colour bytes as floats: m_table[i] = i / 255.
class CVColor {
public:
    static const float m_table[256];
};
// Corners in the order left-bottom, left-top, right-top, right-bottom.
struct tagQuadrangle {
    int x0, y0, x1, y1, x2, y2, x3, y3;
};
// flag 1: the point ends a run (link).
struct tagMarkPoint {
    float x, y, z;
    int flag;
};

}  // namespace _tavmo_vi

using _tavmo_vi::_VColor;
using _tavmo_vi::CVColor;
using _tavmo_vi::_VDPoint;
using _tavmo_vi::_VDPoint3;
using _tavmo_vi::_VLine;
using _tavmo_vi::_VPoint;
using _tavmo_vi::_VPoint3;
using _tavmo_vi::_VPointF2;
using _tavmo_vi::_VPointF3;
using _tavmo_vi::_VPointF4;
using _tavmo_vi::_VPointS3;
using _tavmo_vi::_VRect;
using _tavmo_vi::_VSize;
using _tavmo_vi::POSITION;
using _tavmo_vi::tagCOLOR4F;
using _tavmo_vi::tagMarkPoint;
using _tavmo_vi::tagQuadrangle;
using _tavmo_vi::VHRESULT;
