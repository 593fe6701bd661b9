// The indoor route simulator's flat API over one process-wide core. Without a
// core every call but Create and the Init forms answers -1 (null for the
// running record).
//
// Threads: any host thread; Create and Release are not called while other
// calls on the core run (the host's contract).
#pragma once

#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/walk/indoorsimulate/src/indoor_simulate_control/indoor_simulate_core.h"

namespace walk_navi {

struct Walk_IndoorSimulate_Config {
    IVMapbaseInterface* map;
};

// 0 created; -1 a core exists; 2 out of memory.
int Walk_IndoorSimulateCreate();
int Walk_IndoorSimulateInit();
int Walk_IndoorSimulateInit(const Walk_IndoorSimulate_Config& config);
// Stops, joins and frees the core, removes the simulator's map layer: 0, -1
// without a core.
int Walk_IndoorSimulateRelease();
int Walk_IndoorSimulateParserRoute(const WalkRoute& route);
int Walk_IndoorSimulateStart();
int Walk_IndoorSimulateStop();
int Walk_IndoorSimulatePause();
int Walk_IndoorSimulateResume();
int Walk_SetIndoorSimulateSpeed(double speed);
int Walk_SetIndoorSimulateStepIndex(int index);
int Walk_IndoorSimulateEnablePoiUpdate(int on);
int Walk_GetIndoorSimulatePoint(Walk_IndoorSimulate_Point& out);
int Walk_GetIndoorSimulatePoiInfo(Walk_IndoorSimulate_PoiInfo& out);
IndoorSimulateRunningData* Walk_GetRunningDrawRouteStepPoisData();

// The forms the Walk_ functions call.
int indoor_simulater_create();
int IndoorSimulateRelease();
int IndoorSimulateParserRoute(const WalkRoute& route);
int IndoorSimulateStart();
int IndoorSimulateStop();
int IndoorSimulatePause();
int IndoorSimulateResume();
int SetIndoorSimulateSpeed(double speed);
int SetIndoorSimulateStepIndex(int index);
int IndoorSimulateEnablePoiUpdate(int on);
int GetIndoorSimulatePoint(Walk_IndoorSimulate_Point& out);
int GetIndoorSimulatePoiInfo(Walk_IndoorSimulate_PoiInfo& out);
IndoorSimulateRunningData* getRunningDrawRouteStepPoisData();

// Inserts the simulator's navigation layer ("walknaviroute", position 2),
// shown and not clickable: 0, -1 without a core or a map.
int IndoorSimulateInit(const Walk_IndoorSimulate_Config& config);
// The process-wide core (null when none); for the host side and tests.
CIndoorSimulateCore* IndoorSimulateCore();

}  // namespace walk_navi
