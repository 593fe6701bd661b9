// CNEConfig: the engine's configuration block, the sub-configurations of
// geo-location, guidance, planning, matching and panorama data under a
// version text. CNaviEngineGenerateMessageImpl builds the match route info
// out-message.
//
// Threads: CNEConfig is filled by Init on the caller's thread before the
// engine's threads read it; the message builder is stateless.
#pragma once

#include "app/walk/guidance/driver_guide/src/walk_routeguide_config.h"
#include "app/walk/guidance/map_match/walk_mapmatch_config.h"
#include "app/walk/guidance/navi_control/walk_geolocation.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_factory.h"
#include "app/walk/panodata/walk_panorama_data_if.h"

namespace walk_navi {

class CNEConfig {
public:
    static constexpr const char* kVersion = "13-11-22-20-24-23114";

    CNEConfig();

    char m_version[32];
    CGLConfig m_geoLocation;
    CRGConfig m_guide;
    CRPConfig m_routePlan;
    CMMConfig m_mapMatch;
    CPDConfig m_panorama;
};

class CNaviEngineGenerateMessageImpl {
public:
    virtual ~CNaviEngineGenerateMessageImpl() = default;

    // msg := a type 17 message: id, status, pos converted from "gcj02ll" to
    // "zq09mc", dist; every other byte zero. A position that does not convert
    // is written as (0, 0).
    static void GenerateMatchRouteInfoMessage(unsigned id, int status, _NE_Pos_t pos, unsigned dist,
                                              _NE_OutMessage_t& msg);
};

}  // namespace walk_navi
