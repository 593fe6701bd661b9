#include "app/base/location/NationalOffset.h"

#include "vi/vos/VCoord.h"

namespace _tavmo_framework {

int wgtochina_lb(int flag, unsigned int lng, unsigned int lat, int height, int, unsigned int, unsigned int* chinaLng,
                 unsigned int* chinaLat) {
    if (!chinaLng || !chinaLat) return kNationalOffsetRejected;
    if (flag == 0) {
        *chinaLng = lng;
        *chinaLat = lat;
        return 0;
    }
    _VDPoint wgs{lng / kNationalOffsetUnitsPerDegree, lat / kNationalOffsetUnitsPerDegree};
    _VDPoint gcj{0, 0};
    if (height > 5000 || _tavmo_vi::wgsll_to_gcjll(wgs, &gcj) != 0) {
        *chinaLng = 0;
        *chinaLat = 0;
        return kNationalOffsetRejected;
    }
    *chinaLng = static_cast<unsigned int>(gcj.x * kNationalOffsetUnitsPerDegree);
    *chinaLat = static_cast<unsigned int>(gcj.y * kNationalOffsetUnitsPerDegree);
    return 0;
}

}  // namespace _tavmo_framework
