#include "app/base/location/CloudControl.h"

namespace _tavmo_framework {

VHRESULT IVCloudControlFactory::CreateInstance(const CVString&, void**) { return _tavmo_vi::V_E_NOTIMPL; }

}  // namespace _tavmo_framework
