#include "app/map/basemap/dataengine/ZVDCGlobals.h"

namespace _tavmo_framework {

std::atomic<int> g_FormatVersion{4000};
std::atomic<int> g_bHasOffPackage{0};
std::atomic<int> CZVDCPhone::s_iPhoneScreensType{1};

}  // namespace _tavmo_framework
