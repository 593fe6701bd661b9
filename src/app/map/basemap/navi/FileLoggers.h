// The library's exported named file loggers that nothing in the engine
// writes (hosts and tools may). Each writes one file below
// "NaviEngineLog/Map/" of the storage root, at level 0, flushing every line
// (all but g_LogLogger), without console copies; no file exists before a
// line is written. g_DiagStyleLogger, the one the engine writes, lives with
// the car navigation layer's texture cache.
//
// Threads: any thread (FileLogger.h).
#pragma once

#include "app/map/basemap/navi/FileLogger.h"

extern FileLogger g_CarAnimationLogger;         // navi_map_car_animation.txt
extern FileLogger g_StyleLogger;                // style.log
extern FileLogger g_DMLog;                      // dynamic.log
extern FileLogger g_LogLogger;                  // logger.log (not flushed)
extern FileLogger g_LabelSysLogger;             // label.log
extern FileLogger g_RouteNameLogger;            // route-name.log
extern FileLogger g_RouteIconLogger;            // routeicon.log
extern FileLogger g_RouteUgcLogger;             // routeugc.log
extern FileLogger g_mapLogger;                  // car_extension_layer.log
extern FileLogger g_pkgLayerRouteSearchLogger;  // pkgLayerRouteSearch.log
extern FileLogger g_IMLogger;                   // im.log
extern FileLogger g_LabelLogger;                // im_label.log
extern FileLogger g_dynamicCarLogo;             // dynamicCarLogo.log
extern FileLogger g_DrawCar2RouteStartLine;     // car2routestartline.log
extern FileLogger g_MGLogger;                   // mg.log
