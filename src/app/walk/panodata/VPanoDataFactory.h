// The panorama data component "tavmo_map_panodata_0": street-panorama data
// for a route that the host hands in as walk-plan bytes, independent of the
// navigation engine. Interface id "tavmo_map_panodata_engine".
//
// Outcomes of requests leave as bus messages: 600 panorama id data, 601
// panorama route data, first argument 0 on success, 1 otherwise.
#pragma once

#include "app/comserver/VComServer.h"
#include "app/walk/panodata/walk_panorama_data_if.h"
#include "vi/vos/VBundle.h"

namespace _tavmo_framework {

using _tavmo_vi::CVBundle;
using walk_navi::_NE_PanoImageCategory_t;

inline constexpr char kPanoDataClassId[] = "tavmo_map_panodata_0";
inline constexpr char kPanoDataInterfaceId[] = "tavmo_map_panodata_engine";
enum : unsigned { kMsgPanoIdData = 600, kMsgPanoRouteData = 601 };

// Slots in this order; the implementing class adds its destructor after them.
class IVPanoDataInterface {
public:
    virtual VHRESULT QueryInterface(const CVString& /*iid*/, void** /*out*/) { return _tavmo_vi::V_E_NOINTERFACE; }
    virtual int Release() { return 0; }
    virtual int AddRef() { return 0; }
    virtual int Init(CVBundle& /*bundle*/) { return 0; }
    // 1 when a route was built from the walk-plan bytes.
    virtual int SetRoute(void* /*data*/, int /*length*/) { return 0; }
    // "panoid", "heading", "elevation" and "fieldAngle" of route-info item index: 1 when filled.
    virtual int GetPanoIDData(unsigned /*index*/, CVBundle& /*out*/) { return 0; }
    // "count" and "coor" (x, y pairs) of the panorama route around (x, y) in "zq09mc": 1 when filled.
    virtual int GetPanoRouteData(double /*x*/, double /*y*/, unsigned /*range*/, CVBundle& /*out*/) { return 0; }
    // length: the buffer's capacity in, the image's length out. 1 with the
    // bytes copied when they fit, or with the length alone for a null buffer;
    // 0 with the needed length for a short buffer, 0 without an image.
    virtual int GetPanoImageData(unsigned /*key*/, float /*heading*/, float /*pitch*/, float /*fov*/,
                                 unsigned /*width*/, unsigned /*height*/, unsigned /*quality*/, unsigned& /*length*/,
                                 char* /*buffer*/, _NE_PanoImageCategory_t& /*category*/) {
        return 0;
    }

protected:
    ~IVPanoDataInterface() = default;
};

struct IVPanoDataFactory {
    // A new component for kPanoDataInterfaceId and a non-null out (one
    // reference); V_E_NOTIMPL otherwise (out untouched).
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

}  // namespace _tavmo_framework
