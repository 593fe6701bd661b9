// CSingleTextureDrawObj: the two-point segments of a tile's geo layer of
// type 19, each showing the line style's texture once from its start (first
// row) to its end (last row), option 4. Consecutive segments of one width
// share a key (and a draw call); every key holds one texture reference. The
// vertex data is the object's own.
#pragma once

#include "app/map/basemap/drawobj/LineDrawObj.h"

namespace _tavmo_framework {

class CSingleTextureDrawObj : public CLineDrawObj {
public:
    CSingleTextureDrawObj();
    ~CSingleTextureDrawObj() override;

    void Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE scene) override;
    // The long key with "_singletex_PolyLine_pt" / "_tx"; the level bytes
    // are copied as the road line copies them.
    void FormatVBOKey(CZVDBID* id, int level) override;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CSingleTextureDrawObj;
