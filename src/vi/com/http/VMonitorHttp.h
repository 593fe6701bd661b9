// Hands the monitor (CVMonitor) the calls it makes on its upload client.
//
// Threads: any thread.
#pragma once

namespace _tavmo_vi {
namespace vi_map {

// Installs the monitor's HTTP service; 1. Runs at load from VHttpClient.cpp.
int VInstallMonitorHttp();

}  // namespace vi_map
}  // namespace _tavmo_vi
