// The network-detect component "tavmo_base_networkdetect_0": this build does
// not provide it. Its factory is registered at start-up all the same, so a
// consumer's creation fails with V_E_NOTIMPL instead of an unknown class id.
//
// Threads: any thread.
#pragma once

#include "app/base/common/VBaseComponent.h"

namespace _tavmo_framework {

inline constexpr char kNetworkDetectClassId[] = "tavmo_base_networkdetect_0";
inline constexpr char kNetworkDetectInterfaceId[] = "tavmo_base_networkdetect_interface";

struct IVNetworkDetectFactory {
    // V_E_NOTIMPL for every request, its own interface id included.
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

}  // namespace _tavmo_framework
