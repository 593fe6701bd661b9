// CVPanoDataEngine: the panorama data component (VPanoDataFactory.h). It
// builds its own route from the host's walk-plan bytes and keeps its own
// route panorama data for it.
//
// Threads: any host thread. Every call that reads the route holds the
// "RouteInfoLock", and SetRoute replaces the route under it, so queries and
// SetRoute may come from different threads. Lock order: "RouteInfoLock"
// before the panorama factories' data locks. Bus messages are posted after
// the lock is released; request outcomes arrive on the HTTP client's socket
// thread and only post bus messages.
#pragma once

#include <atomic>

#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"
#include "app/walk/panodata/VPanoDataFactory.h"
#include "vi/vos/VLock.h"

namespace _tavmo_framework {

class CVPanoDataEngine : public IVPanoDataInterface {
public:
    CVPanoDataEngine();
    virtual ~CVPanoDataEngine();
    CVPanoDataEngine(const CVPanoDataEngine&) = delete;
    CVPanoDataEngine& operator=(const CVPanoDataEngine&) = delete;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    int Init(CVBundle& bundle) override;
    int SetRoute(void* data, int length) override;
    int GetPanoIDData(unsigned index, CVBundle& out) override;
    int GetPanoRouteData(double x, double y, unsigned range, CVBundle& out) override;
    int GetPanoImageData(unsigned key, float heading, float pitch, float fov, unsigned width, unsigned height,
                         unsigned quality, unsigned& length, char* buffer, _NE_PanoImageCategory_t& category) override;

    static void RequestPanoDataCallBack(void* user, const walk_navi::_NE_RoutePanoData_Result_t& result);
    // Tick (ms) of the last SetRoute.
    static unsigned GetRoutePlanClientTime() { return s_RoutePlanClientTime.load(); }

    // For tests: the configuration in use.
    const walk_navi::CPDConfig& GetConfig() const { return m_config; }

private:
    // Under the route-info lock: the query distance of item index; false
    // without such an item.
    bool QueryDistance(unsigned index, unsigned& dist, unsigned& heading) const;
    void DropRoute();

    static std::atomic<unsigned> s_RoutePlanClientTime;

    std::atomic<int> m_ref{0};
    walk_navi::CRoute* m_route = nullptr;  // under m_routeInfoLock
    _tavmo_vi::CVMutex m_routeInfoLock;    // "RouteInfoLock": taken first
    walk_navi::CPDConfig m_config;
    walk_navi::CRoutePanoramaData m_panoData;
    walk_navi::CRouteFactoryOnline m_builder;  // builds routes only; never planning
};

}  // namespace _tavmo_framework
