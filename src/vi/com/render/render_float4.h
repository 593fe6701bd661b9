// Four floats as one vector (one SSE register where the target has them):
// lane-wise sums and products round as the scalar ones do.
#pragma once

#include <cstring>

namespace _tavmo_vi {

typedef float Float4 __attribute__((vector_size(16)));

inline Float4 Load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

}  // namespace _tavmo_vi
