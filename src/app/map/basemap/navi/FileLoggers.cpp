#include "app/map/basemap/navi/FileLoggers.h"

// In the order of creation at load (destroyed in reverse at exit).
FileLogger g_CarAnimationLogger("NaviEngineLog/Map/navi_map_car_animation.txt", FileLogger::LEVEL_ALL, true, false);
FileLogger g_StyleLogger("NaviEngineLog/Map/style.log", FileLogger::LEVEL_ALL, true, false);
FileLogger g_DMLog("NaviEngineLog/Map/dynamic.log", FileLogger::LEVEL_ALL, true, false);
FileLogger g_LogLogger("NaviEngineLog/Map/logger.log", FileLogger::LEVEL_ALL, false, false);
FileLogger g_LabelSysLogger("NaviEngineLog/Map/label.log", FileLogger::LEVEL_ALL, true, false);
FileLogger g_RouteNameLogger("NaviEngineLog/Map/route-name.log", FileLogger::LEVEL_ALL, true, false);
FileLogger g_RouteIconLogger("NaviEngineLog/Map/routeicon.log", FileLogger::LEVEL_ALL, true, false);
FileLogger g_RouteUgcLogger("NaviEngineLog/Map/routeugc.log", FileLogger::LEVEL_ALL, true, false);
FileLogger g_mapLogger("NaviEngineLog/Map/car_extension_layer.log", FileLogger::LEVEL_ALL, true, false);
FileLogger g_pkgLayerRouteSearchLogger("NaviEngineLog/Map/pkgLayerRouteSearch.log", FileLogger::LEVEL_ALL, true, false);
FileLogger g_IMLogger("NaviEngineLog/Map/im.log", FileLogger::LEVEL_ALL, true, false);
FileLogger g_LabelLogger("NaviEngineLog/Map/im_label.log", FileLogger::LEVEL_ALL, true, false);
FileLogger g_dynamicCarLogo("NaviEngineLog/Map/dynamicCarLogo.log", FileLogger::LEVEL_ALL, true, false);
FileLogger g_DrawCar2RouteStartLine("NaviEngineLog/Map/car2routestartline.log", FileLogger::LEVEL_ALL, true, false);
FileLogger g_MGLogger("NaviEngineLog/Map/mg.log", FileLogger::LEVEL_ALL, true, false);
