// Former name of the lock header.
//
// Threads: any thread, as VLock.h.
#pragma once
#include "vi/vos/VLock.h"
