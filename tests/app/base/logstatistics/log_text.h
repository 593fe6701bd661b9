// A string of the engine from a literal, shared by the log tests.
#pragma once

#include "vi/vos/VString.h"

static inline _tavmo_vi::CVString S(const char* s) { return _tavmo_vi::CVString(s); }
