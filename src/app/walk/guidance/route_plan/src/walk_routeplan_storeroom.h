// CRoutePlanStoreRoom: owns the route factory (always the online one) and
// forwards the planner's operations to it. Without a factory (its
// allocation failed) every operation does nothing and answers 0 or null.
//
// Threads: as CRoutePlan.
#pragma once

#include "app/walk/guidance/route_plan/src/walk_routeplan_factory.h"

namespace walk_navi {

class CRoutePlanStoreRoom {
public:
    CRoutePlanStoreRoom();
    ~CRoutePlanStoreRoom();
    CRoutePlanStoreRoom(const CRoutePlanStoreRoom&) = delete;
    CRoutePlanStoreRoom& operator=(const CRoutePlanStoreRoom&) = delete;

    // Keeps config, then the factory's Uninit and Init(config).
    void Init(CRPConfig* config);
    void Uninit();
    CRouteFactory* GetFactory() const { return m_factory; }

private:
    CRouteFactory* m_factory = nullptr;
    CRPConfig* m_config = nullptr;
};

}  // namespace walk_navi
