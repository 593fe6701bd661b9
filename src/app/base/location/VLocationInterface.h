// The location component: GPS fixes of the host turned into located records
// in the map's Mercator coordinates, and named points converted into them.
// One instance per process, created by IVLocationFactory (no class id is
// registered for it in this build) and destroyed by its last Release.
//
// Threads: any thread; the listener runs on the message bus thread.
#pragma once

#include "app/base/common/VBaseComponent.h"
#include "vi/vos/VBundle.h"

namespace _tavmo_framework {

using _tavmo_vi::CVBundle;

inline constexpr char kLocationInterfaceId[] = "tavmo_base_location_control";

// Receives the located record as a bundle (the 13 keys of CAppLocation).
typedef int (*LocListener)(CVBundle& record);

// Slots in this order; the implementing class adds its destructor after them.
class IVLocationInterface {
public:
    virtual VHRESULT QueryInterface(const CVString& /*iid*/, void** /*out*/) { return _tavmo_vi::V_E_NOINTERFACE; }
    virtual int Release() { return 0; }
    virtual int AddRef() { return 0; }
    // Reads "nServiceMode", "nScanSpan" (ms) and "nLocType" (the location
    // mode: 1 and 3 keep the GPS stopped, 2 and 4 run it) and starts the
    // periodic location step.
    virtual int SetLocOption(CVBundle& /*options*/) { return 0; }
    // 0 for null.
    virtual int SetLocListener(LocListener /*listener*/) { return 0; }
    // The current record (without the cell keys).
    virtual int GetLocInfo(CVBundle& /*out*/) { return 0; }
    // (x, y) of the coordinate system named type ("wgs84", "gcj02", "zq09ll"
    // or empty, any case) to Mercator "x" and "y" (doubles) in out; 0, out
    // untouched, for another name.
    virtual int Coordinate_encryptEx(float /*x*/, float /*y*/, CVBundle& /*out*/, const CVString& /*type*/) {
        return 0;
    }

protected:
    ~IVLocationInterface() = default;
};

struct IVLocationFactory {
    // The process-wide component for kLocationInterfaceId and a non-null
    // out, with one more reference; V_E_NOTIMPL otherwise (out untouched).
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

}  // namespace _tavmo_framework
