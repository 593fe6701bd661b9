#include "app/base/common/VNetworkDetect.h"

namespace _tavmo_framework {

VHRESULT IVNetworkDetectFactory::CreateInstance(const CVString&, void**) { return _tavmo_vi::V_E_NOTIMPL; }

}  // namespace _tavmo_framework
