// What the smart-level tests start once: the component server, the base
// services and the HTTP client's socket thread.
#pragma once

#include "app/base/common/VBaseServices.h"
#include "app/comserver/VComServer.h"
#include "vi/com/http/VHttpClient.h"

namespace smartleveltest {

inline void StartServices() {
    CVComServer::InitComServer();
    _tavmo_framework::RegisterBaseServices();
    _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
    _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
}

}  // namespace smartleveltest
