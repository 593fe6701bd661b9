// The app tile scene of basemapdemo (--apptiles): an "sdktile" layer on
// data source 0 whose tiles are half-transparent and coloured by the parity
// of x + y, and a "tile" heat-map layer answering a radial gradient per tile.
#pragma once

class CVMapControl;

// Adds and shows both layers on control; false when one cannot be made.
bool AddAppTileScene(CVMapControl* control);
