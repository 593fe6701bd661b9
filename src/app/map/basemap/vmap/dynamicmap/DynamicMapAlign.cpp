// Compiled on its own: the POI layout's headers and the mark objects' each
// declare a label-side enumeration of the same name.
#include "app/map/basemap/vpoimarklayer/POIData.h"

namespace _tavmo_framework {

void DynamicMapAdjustCenter(_VPointF2& pt, _EIconAlignType align, const ImageTextrueRes* res, float scale) {
    CPOIData::AdjustPOICenter(pt, align, res, scale);
}

}  // namespace _tavmo_framework
