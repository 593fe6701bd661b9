#include "app/walk/guidance/route_plan/src/walk_routeplan_storeroom.h"

#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {

CRoutePlanStoreRoom::CRoutePlanStoreRoom() { m_factory = NNew<CRouteFactoryOnline>(1, __FILE__, __LINE__); }

CRoutePlanStoreRoom::~CRoutePlanStoreRoom() {
    NDelete(static_cast<CRouteFactoryOnline*>(m_factory));
    m_factory = nullptr;
}

void CRoutePlanStoreRoom::Init(CRPConfig* config) {
    m_config = config;
    if (!m_factory) return;
    m_factory->Uninit();
    m_factory->Init(config);
}

void CRoutePlanStoreRoom::Uninit() {
    if (m_factory) m_factory->Uninit();
}

}  // namespace walk_navi
