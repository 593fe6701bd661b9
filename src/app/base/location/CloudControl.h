// The cloud-control component "tavmo_base_cloudcontrol_0": not part of this
// build. Would-be consumers register its factory and create it; the
// creation fails with V_E_NOTIMPL, so no cloud update ever arrives.
//
// Threads: any thread.
#pragma once

#include "app/base/common/VBaseComponent.h"

namespace _tavmo_framework {

inline constexpr char kCloudControlClassId[] = "tavmo_base_cloudcontrol_0";
inline constexpr char kCloudControlInterfaceId[] = "tavmo_base_cloudcontrol_control";

struct IVCloudControlFactory {
    // V_E_NOTIMPL for every request, its own interface id included.
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

}  // namespace _tavmo_framework
