// The data engine's names of the platform's reader-writer lock for data read
// far more often than it is changed (vi/vos/VSharedLock.h).
#pragma once

#include "vi/vos/VSharedLock.h"

namespace _tavmo_framework {

using CZVMDSharedLock = _tavmo_vi::CVSharedLock;
using CZVMDReadGuard = _tavmo_vi::CVSharedReadGuard;
using CZVMDWriteGuard = _tavmo_vi::CVSharedWriteGuard;

}  // namespace _tavmo_framework
