#include "app/walk/guidance/route_plan/src/walk_routeplan_factory.h"

namespace walk_navi {

CBroadcastDetailGuide& CBroadcastDetailGuide::operator=(const CBroadcastDetailGuide& o) {
    if (this == &o) return *this;
    m_info = o.m_info;
    m_id = o.m_id;
    m_used = o.m_used;
    return *this;
}

void CBroadcastDetailGuide::SetRouteStepId(const _Route_StepID_t& id) {
    m_id.routeKind = id.routeKind;
    m_id.routeIdx = id.routeIdx;
    m_id.legIdx = id.legIdx;
    m_id.stepIdx = id.stepIdx;
    m_id.isLast = id.isLast;
}

void CBroadcastDetailGuide::GetRouteStepId(_Route_StepID_t& id) const {
    id.routeKind = m_id.routeKind;
    id.routeIdx = m_id.routeIdx;
    id.legIdx = m_id.legIdx;
    id.stepIdx = m_id.stepIdx;
    id.isLast = m_id.isLast;
}

int CRouteFactory::SetOrigNode(const _NE_RouteNode_t& node) {
    m_origNode = node;
    if (node.cityId != 0) m_origCityId = node.cityId;
    return 1;
}

int CRouteFactory::GetOrigNode(_NE_RouteNode_t& node) const {
    node = m_origNode;
    return 1;
}

int CRouteFactory::SetDestNode(const _NE_RouteNode_t& node) {
    m_destNode = node;
    return 1;
}

int CRouteFactory::GetDestNode(_NE_RouteNode_t& node) const {
    node = m_destNode;
    return 1;
}

}  // namespace walk_navi
