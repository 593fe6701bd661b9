// CWalkServiceHosts: the base addresses of the walking services (0 the
// classic client service, 1 the newer one, 2 the panorama image service),
// empty until set. A base is
// "https://host[:port]", or "http://" for a loopback host only
// (V_IsLoopbackHost: 127.0.0.0/8, [::1], localhost); the only bracketed
// address taken is ::1. Anything else is refused and leaves the old value.
//
// Threads: any thread. One lock, taken alone (nothing else is locked or
// called while it is held).
#pragma once

#include "vi/vos/VString.h"

namespace walk_navi {

class CWalkServiceHosts {
public:
    enum : int { kClassic = 0, kNewer = 1, kPanoImage = 2, kCount = 3 };

    // 1 stored (an empty base clears the host); 0 refused.
    static int SetHost(int which, const char* base);
    // The base, or "" when none is set or which is unknown.
    static _tavmo_vi::CVString GetHost(int which);
    // 1 when base is a usable service address as described above.
    static int IsValidBase(const char* base);
};

}  // namespace walk_navi
