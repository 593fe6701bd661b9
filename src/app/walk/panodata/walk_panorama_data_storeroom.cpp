#include "app/walk/panodata/walk_panorama_data_storeroom.h"

#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"

namespace walk_navi {

CPanoramaDataStoreRoom::CPanoramaDataStoreRoom()
    : m_routeFactory(NNew<CPanoramaRouteDataFactory>(1, __FILE__, __LINE__)),
      m_imageFactory(NNew<CPanoramaImageDataFactory>(1, __FILE__, __LINE__)) {}

CPanoramaDataStoreRoom::~CPanoramaDataStoreRoom() {
    NDelete(m_routeFactory);
    NDelete(m_imageFactory);
}

int CPanoramaDataStoreRoom::Init(CPDConfig* config) {
    m_config = config;
    if (m_routeFactory) m_routeFactory->Init(config);
    if (m_imageFactory) m_imageFactory->Init(config);
    return 1;
}

int CPanoramaDataStoreRoom::Uninit() {
    if (m_routeFactory) m_routeFactory->Uninit();
    if (m_imageFactory) m_imageFactory->Uninit();
    return 1;
}

int CPanoramaDataStoreRoom::SetRouteResult(CRoute* route) {
    m_route = route;
    if (m_routeFactory) m_routeFactory->SetRouteResult(route);
    if (m_imageFactory) m_imageFactory->SetRouteResult(route);
    return 1;
}

int CPanoramaDataStoreRoom::GetPanoIDData(unsigned dist, char* text, unsigned size) {
    if (!text || size == 0 || !m_routeFactory || !m_route) return 2;
    CVArray<CRPLink*> links;
    CPanoramaRouteDataFactory::LinksAround(*m_route, dist, CPanoramaRouteDataFactory::kStoreRoomSpan, links);
    bool lacking = false;
    m_routeFactory->LockData();
    for (int i = 0; i < links.GetSize() && !lacking; ++i)
        lacking = links[i]->m_panoDataStatus != RP_Link_PanoData_Loaded;
    m_routeFactory->UnlockData();
    if (lacking) return m_routeFactory->RequestPanoIDData(dist) == 1 ? 7 : 2;

    const CRPLink* here = nullptr;
    if (!m_route->GetLinkByAddDist(dist, &here) || !here || here->GetShapePointCnt() <= 0) return 2;
    const int n = here->GetShapePointCnt();
    const _NE_Pos_t* points = here->m_shapePoints.GetData();
    _NE_Pos_t walker{};
    int segment = 0;
    double before = 0.0, within = 0.0;
    if (!CGeoMath::Geo_GetPointInPolylineByLength(here->GetLength(), points, n, dist - here->GetAddDist(), walker,
                                                  segment, before, within))
        walker = points[n - 1];

    // The node nearest the walker; the first of equals wins.
    int answer = 2;
    m_routeFactory->LockData();
    double best = 99999.0;
    int bestLink = 0, bestNode = 0;
    bool complete = links.GetSize() > 0;
    for (int i = 0; i < links.GetSize(); ++i) {
        const CRPLink* link = links[i];
        if (link->m_panoNodes.GetSize() == 0) {
            complete = false;
            break;
        }
        if (!link->ExistPanoroma()) continue;
        for (int k = 0; k < link->m_panoNodes.GetSize(); ++k) {
            const _PD_PanoNode_t& node = link->m_panoNodes[k];
            _NE_Pos_t at{static_cast<double>(node.panoX / 100), static_cast<double>(node.panoY / 100)};
            if (!coordtrans("zq09mc", "gcj02ll", at.x, at.y, at.x, at.y)) continue;
            const double d = CGeoMath::Geo_SphereDistance(at, walker);
            if (d < best) {
                best = d;
                bestLink = i;
                bestNode = k;
            }
        }
    }
    if (complete && bestNode < links[bestLink]->m_panoNodes.GetSize()) {
        const _PD_PanoNode_t& node = links[bestLink]->m_panoNodes[bestNode];
        std::memset(text, 0, size);
        const unsigned n = size - 1 < sizeof node.panoId ? size - 1 : static_cast<unsigned>(sizeof node.panoId);
        std::memcpy(text, node.panoId, n);
        answer = 1;
    }
    m_routeFactory->UnlockData();
    return answer;
}

int CPanoramaDataStoreRoom::GetPanoRouteData(const _NE_Pos_t& pos, unsigned range, _NE_PanoramaRoute_t& points) {
    if (!m_routeFactory || !m_route) return 2;
    CVArray<CRPLink*> links;
    if (!m_route->GetLinkByRect(pos, range, links)) return 2;
    CVArray<_PD_PanoNode_t> nodes;
    bool stopped = false;
    m_routeFactory->LockData();
    for (int i = 0; i < links.GetSize(); ++i) {
        if (links[i]->m_panoDataStatus != RP_Link_PanoData_Loaded) {
            stopped = true;
            break;
        }
        nodes.Append(links[i]->m_panoNodes);
    }
    m_routeFactory->UnlockData();
    if (stopped) return m_routeFactory->RequestPanoRouteData(pos, range) == 1 ? 7 : 2;
    points.count = static_cast<unsigned>(nodes.GetSize());
    points.points = nullptr;
    if (nodes.GetSize() == 0) return 2;
    points.points = static_cast<_NE_PanoramaRoutePoint_t*>(
        NMalloc(points.count * static_cast<unsigned>(sizeof(_NE_PanoramaRoutePoint_t)), __FILE__, __LINE__));
    if (!points.points) return 2;
    for (int i = 0; i < nodes.GetSize(); ++i) points.points[i] = {nodes[i].routeX, nodes[i].routeY};
    return 1;
}

int CPanoramaDataStoreRoom::ImageFromCache(unsigned key, _NE_PanoramaImage_t& image) {
    m_imageFactory->LockData();
    const CPanoramaImageDataFactory::KeyState state = m_imageFactory->GetKeyState(key, image);
    m_imageFactory->UnlockData();
    switch (state) {
        case CPanoramaImageDataFactory::kKeyHeld:
            return 1;
        case CPanoramaImageDataFactory::kKeyPending:
            return 7;
        case CPanoramaImageDataFactory::kKeyNoImage:
            return 2;
        default:
            return 0;
    }
}

int CPanoramaDataStoreRoom::GetPanoImageData(unsigned key, float heading, float pitch, float fov, unsigned width,
                                             unsigned height, unsigned quality, _NE_PanoramaImage_t& image) {
    if (!m_imageFactory) return 2;
    const int cached = ImageFromCache(key, image);
    if (cached) return cached;
    return m_imageFactory->RequestPanoImageData(key, heading, pitch, fov, width, height, quality) == 1 ? 7 : 2;
}

int CPanoramaDataStoreRoom::GetPanoImageDataWithPanoid(const CVString& id, unsigned key, float heading, float pitch,
                                                       unsigned width, unsigned height, unsigned quality,
                                                       _NE_PanoramaImage_t& image) {
    if (!m_imageFactory) return 2;
    const int cached = ImageFromCache(key, image);
    if (cached) return cached;
    return m_imageFactory->RequestPanoImageDataWithPanoId(id, key, heading, pitch, width, height, quality) == 1 ? 7 : 2;
}

// --- CPDConfig, CRoutePanoramaData ---

CPDConfig::CPDConfig() { std::memset(&statistics, 0, sizeof statistics); }

void ReleasePanoramaRoute(_NE_PanoramaRoute_t& route) {
    NFree(route.points);
    route.points = nullptr;
    route.count = 0;
}

CRoutePanoramaData::CRoutePanoramaData() : m_storeRoom(NNew<CPanoramaDataStoreRoom>(1, __FILE__, __LINE__)) {}

CRoutePanoramaData::~CRoutePanoramaData() { NDelete(m_storeRoom); }

int CRoutePanoramaData::Init(CPDConfig* config) { return m_storeRoom ? m_storeRoom->Init(config) : 2; }

int CRoutePanoramaData::Uninit() { return m_storeRoom ? m_storeRoom->Uninit() : 2; }

int CRoutePanoramaData::SetRouteResult(CRoute* route) { return m_storeRoom ? m_storeRoom->SetRouteResult(route) : 1; }

int CRoutePanoramaData::GetPanoIDData(unsigned dist, char* text, unsigned size) {
    return m_storeRoom ? m_storeRoom->GetPanoIDData(dist, text, size) : 2;
}

int CRoutePanoramaData::GetPanoRouteData(const _NE_Pos_t& pos, unsigned range, _NE_PanoramaRoute_t& points) {
    return m_storeRoom ? m_storeRoom->GetPanoRouteData(pos, range, points) : 2;
}

int CRoutePanoramaData::GetPanoImageData(unsigned key, float heading, float pitch, float fov, unsigned width,
                                         unsigned height, unsigned quality, _NE_PanoramaImage_t& image) {
    return m_storeRoom ? m_storeRoom->GetPanoImageData(key, heading, pitch, fov, width, height, quality, image) : 2;
}

int CRoutePanoramaData::GetPanoImageDataWithPanoid(const CVString& id, unsigned key, float heading, float pitch,
                                                   unsigned width, unsigned height, unsigned quality,
                                                   _NE_PanoramaImage_t& image) {
    return m_storeRoom ? m_storeRoom->GetPanoImageDataWithPanoid(id, key, heading, pitch, width, height, quality, image)
                       : 2;
}

}  // namespace walk_navi
