// A bundle key made once, at its first use, and kept for the process: keys
// read on every request then cost no string building.
#pragma once

#include "vi/vos/VString.h"

#define BUNDLE_KEY(s) ([]() -> const CVString& { static const CVString k(s); return k; }())
