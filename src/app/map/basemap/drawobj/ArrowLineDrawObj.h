// CArrowLineDrawObj: the arrow objects of a tile (geo layers of type 18).
// Each arrow carries polylines; the line style's texture is repeated along
// them (option 2, limited to whole repeats, when the style's option bit 4 is
// set: one key per polyline; else option 0, one key per object set). The
// vertex data is the object's own; every key holds one texture reference.
// Drawn once per frame by the road line's drawing (body keys only).
#pragma once

#include "app/map/basemap/drawobj/LineDrawObj.h"

namespace _tavmo_framework {

class CArrowLineDrawObj : public CLineDrawObj {
public:
    CArrowLineDrawObj();
    ~CArrowLineDrawObj() override;

    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    // The long key with "_arrow_PolyLine_pt" / "_tx"; the level bytes are
    // copied as the road line copies them.
    void FormatVBOKey(CZVDBID* id, int level) override;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CArrowLineDrawObj;
