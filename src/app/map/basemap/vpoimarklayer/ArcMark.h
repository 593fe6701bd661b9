// One road name laid along a line: its glyphs' positions and angles relative
// to a world anchor, its reading direction and its text texture key. The
// POI layout keeps them; the route marks of other layers reuse the record.
//
// textKey holds one reference in the owner layer's texture group while the
// mark sits in a layout; copying a mark does not take one (the copier does).
#pragma once

#include "app/map/basemap/common/POIMark.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

struct sArcMark {
    enum : int {
        FLAG_VIEW_KEPT = 0x01,
        FLAG_PLACED = 0x02,
        FLAG_STALE = 0x04,
        FLAG_MISSED = 0x08,
        FLAG_FORWARD = 0x10,   // glyphs drawn in glyphPos order
        FLAG_ALONG = 0x20,     // glyphs rotated to the road
        FLAG_STACKED = 0x40,   // glyphs upright, one below the other
        FLAG_DIRECTION = FLAG_FORWARD | FLAG_ALONG | FLAG_STACKED,
    };

    sArcMark() = default;
    sArcMark(const sArcMark& o) { *this = o; }
    sArcMark& operator=(const sArcMark& o) {
        if (this == &o) return *this;
        iconKey = o.iconKey;
        textKey = o.textKey;
        text = o.text;
        styleId = o.styleId;
        fontSize = o.fontSize;
        level = o.level;
        anchorX = o.anchorX;
        anchorY = o.anchorY;
        anchorZ = o.anchorZ;
        alpha = o.alpha;
        rank = o.rank;
        isLatin = o.isLatin;
        isSimpleText = o.isSimpleText;
        flags = o.flags;
        auxA = o.auxA;
        auxB = o.auxB;
        auxKind = o.auxKind;
        centreX = o.centreX;
        centreY = o.centreY;
        glyphPos = o.glyphPos;
        glyphAngle = o.glyphAngle;
        return *this;
    }

    CVString iconKey;
    CVString textKey;
    CVString text;
    unsigned int styleId = 0;
    int fontSize = 0;
    float level = 0.0f;
    float anchorX = 0.0f;
    float anchorY = 0.0f;
    float anchorZ = 0.0f;
    sAtomicAlpha alpha;  // the GL thread fades shown marks
    int rank = 0;
    int isLatin = 0;
    int isSimpleText = 0;
    int flags = 0;
    float auxA = 0.0f;
    float auxB = 0.0f;
    int auxKind = 0;
    float centreX = 0.0f;
    float centreY = 0.0f;
    CVArray<_VPointF3> glyphPos;  // map units at level, relative to the anchor
    CVArray<float> glyphAngle;    // degrees, counter-clockwise from the map's x axis
};

}  // namespace _tavmo_framework
