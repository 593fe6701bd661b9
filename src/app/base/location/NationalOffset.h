// The WGS-84 to GCJ-02 national offset in its integer form: longitudes and
// latitudes as whole units of 1/3686400 degree. The offset itself is the
// base library's (wgsll_to_gcjll), without the time-based jitter or any
// state kept between calls.
//
// Threads: any thread.
#pragma once

namespace _tavmo_framework {

constexpr double kNationalOffsetUnitsPerDegree = 3686400.0;
constexpr int kNationalOffsetRejected = static_cast<int>(0xFFFF95FF);

// flag 0 is a first call: it writes the input unchanged and answers 0.
// Otherwise converts (lng, lat) and answers 0, or answers
// kNationalOffsetRejected with both outputs 0 for a height above 5000 or a
// position outside the area of the offset. week and time are not used.
// Null outputs: kNationalOffsetRejected.
int wgtochina_lb(int flag, unsigned int lng, unsigned int lat, int height, int week, unsigned int time,
                 unsigned int* chinaLng, unsigned int* chinaLat);

}  // namespace _tavmo_framework
