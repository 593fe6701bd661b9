// The satellite scene of basemapdemo (--satellite DIR): the data service
// also answers satellite tiles from DIR (a domgen.py scene) and the view's
// tile layer shows them, the roads drawn on top.
#pragma once

class CVMapControl;

void ShowSatelliteScene(CVMapControl* control);
