// Former name of the lock header.
#pragma once
#include "vi/vos/VLock.h"
