// The integral (points) component: an outside component that sends a walk's
// operation request to the operation service. This build carries none
// (IVIntegralFactory answers V_E_NOTIMPL); a host may register its own.
#pragma once

#include "app/comserver/VComServer.h"
#include "vi/vos/VBundle.h"

// Interface id of the integral component.
constexpr char kIntegralInterfaceId[] = "tavmo_map_integral_interface";

class IVIntegralInterface : public IVInterface {
public:
    // Sends request to url; the component's own result.
    virtual int PostIntegralData(const CVBundle& request, const CVString& url) = 0;
};
