// CPanoramaRouteDataFactory: fetches the panorama points of route links with
// one "walkpano" type-0 request for every link of a stretch that lacks them,
// and stores each link's points in the link when the reply comes.
//
// Request id: bits 0-1 the type (1 panorama id data, 2 panorama route data),
// bits 2-11 the route's id, bits 12-31 the request counter (1 to 0xFFFFE,
// then 0 again).
//
// A link goes 0 -> 1 when it is put into a request, 1 -> 2 when the reply
// lists it, and back to 0 when the request fails, the reply is bad or the
// reply leaves it out; after such an end no request is sent for the
// retry pause (a setting, 10 s by default).
//
// Threads: as CPanoramaDataFactory.
#pragma once

#include "app/walk/guidance/route_plan/src/walk_routeplan_result.h"
#include "app/walk/panodata/walk_panorama_data_factory.h"

namespace walk_navi {

// The panorama points of one link as a reply lists them.
class CPDLinkPanoNodes {
public:
    CPDLinkPanoNodes() { Clear(); }
    CPDLinkPanoNodes(const CPDLinkPanoNodes& o) { *this = o; }
    CPDLinkPanoNodes& operator=(const CPDLinkPanoNodes& o);
    void Clear();

    char linkId[16];  // at most 15 characters, zero-terminated
    CVArray<_PD_PanoNode_t> nodes;
};

class CPanoramaRouteDataFactory : public CPanoramaDataFactory {
public:
    static constexpr int kMaxCounter = 0xFFFFE;
    static constexpr unsigned kStoreRoomSpan = 20;  // metres the store room checks around a distance

    CPanoramaRouteDataFactory();
    ~CPanoramaRouteDataFactory() override;

    // The links within the buffer distance (at least the store room's 20 m)
    // around dist: 1 sent, else 2.
    int RequestPanoIDData(unsigned dist);
    // The links that overlap [dist - span, dist + span), in route order: 1
    // when there are any. (CRoute::GetLinkByAddDistAndDist keeps adding links
    // until 2 x span past the first link's end; those beyond the window are
    // left out, so that the links checked and the links asked for agree.)
    static int LinksAround(const CRoute& route, unsigned dist, unsigned span, CVArray<CRPLink*>& links);
    // The links near pos (GCJ-02): 1 sent, else 2.
    int RequestPanoRouteData(const _NE_Pos_t& pos, unsigned range);
    // Requests the links lacking data among links: 1 sent, else 2.
    int RequestPanoRoute(_NE_RoutePanoData_Type_Enum type, const CVArray<CRPLink*>& links);

    // Under the data lock: appends the links whose status is 0; start/end the
    // first point of the first and the last point of the last. 1 when any.
    static int GetLackPanoIDDLinkIDs(const CVArray<CRPLink*>& links, CVArray<CRPLink*>& out, _NE_Pos_t& start,
                                     _NE_Pos_t& end);
    // The parameter text (links are marked requested): 1, or 2 without a route.
    int GenerateURLParam(const CVArray<CRPLink*>& links, const _NE_Pos_t& start, const _NE_Pos_t& end,
                         CVString& params);
    // Decodes a reply into entries: status 3 for an undecodable reply or an
    // error code, else GeneratePanoRoute's answer.
    int ParserPanoRoute(char* data, unsigned length, _NE_RoutePanoData_Result_Enum& status,
                        CVArray<CPDLinkPanoNodes>& entries);
    // 0, or 3 for a message without entries or with an entry missing a field.
    static int GeneratePanoRoute(const _WalkPano& pano, CVArray<CPDLinkPanoNodes>& entries);
    // Under the data lock: each link takes the nodes of the entry with its id
    // (its shape points when the entry has none) and is loaded. 0, or 3 when
    // the counts differ (nothing stored) or a link has no entry.
    static int StoreEntries(const CVArray<CRPLink*>& links, const CVArray<CPDLinkPanoNodes>& entries);

    int HandleDataSuccess(char* data, unsigned length, const tag_MessageExtParam& ext,
                          _NE_RoutePanoData_Result_t& out) override;
    int HandleDataFail(char* data, unsigned length, const tag_MessageExtParam& ext,
                       _NE_RoutePanoData_Result_t& out) override;
    int HandleDataOversize(const tag_MessageExtParam& ext, _NE_RoutePanoData_Result_t& out) override;

    // For tests: the counter of the last request.
    int GetRequestCounter() const { return m_counter; }
    void SetRequestCounter(int counter) { m_counter = counter; }

private:
    // Under the data lock: every requested link back to 0, pause started.
    void ForgetRequestedLinks();

    CVArray<CRPLink*> m_requestedLinks;       // under the data lock
    int m_counter = 0;                        // owner's thread
    std::atomic<long long> m_lastBadEnd{-1};  // tick in ms of the last failed or bad reply; -1 none
};

}  // namespace walk_navi
