// The location scene of basemapdemo: a my-location layer added to the view
// by the tag "location", its data callback answering one mark.
#pragma once

#include "support/basemapframe/basemap_view.h"

// Parses "X,Y,R" (map units, accuracy radius in map units 0-100000); false
// on bad text.
bool ParseLocation(const char* text, int& x, int& y, int& radius);
// Adds the layer: one mark at (x, y), heading 45 degrees, accuracy radius;
// false when the view refuses it.
bool AddLocationScene(basemapframe::View& view, int x, int y, int radius);
