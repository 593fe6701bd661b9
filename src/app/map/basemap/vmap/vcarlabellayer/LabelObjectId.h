// The 64-bit object ids that car label replies carry as two doubles, "idh"
// (shifted left by 32) or-ed with "idl".
#pragma once

#include <cstdint>

#include "vi/vos/VBundle.h"

namespace carlabel {

// v truncated toward zero to 64 bits: below 2^63 (negatives included) the
// signed result read as unsigned, from 2^63 on through 2^63 with bit 63 set.
// False for NaN, infinities, values below -2^63 or from 2^64 on.
bool ToIdBits(double v, uint64_t& out);
// ("idh" << 32) | "idl", an absent key counting 0; false (out untouched)
// when either value is present and no id (see ToIdBits, or not a number).
bool ReadObjectId(const _tavmo_vi::CVBundle& item, uint64_t& out);

}  // namespace carlabel
