// CPanoramaDataStoreRoom: the body of CRoutePanoramaData (see
// walk_panorama_data_if.h): the route, the two request factories and the
// configuration.
//
// Threads: one caller thread at a time; reads the links' panorama fields
// and the image under the factories' data locks.
#pragma once

#include "app/walk/panodata/walk_panorama_image_data_factory.h"
#include "app/walk/panodata/walk_panorama_route_data_factory.h"

namespace walk_navi {

class CPanoramaDataStoreRoom {
public:
    CPanoramaDataStoreRoom();
    ~CPanoramaDataStoreRoom();
    CPanoramaDataStoreRoom(const CPanoramaDataStoreRoom&) = delete;
    CPanoramaDataStoreRoom& operator=(const CPanoramaDataStoreRoom&) = delete;

    int Init(CPDConfig* config);
    int Uninit();
    int SetRouteResult(CRoute* route);
    int GetPanoIDData(unsigned dist, char* text, unsigned size);
    int GetPanoRouteData(const _NE_Pos_t& pos, unsigned range, _NE_PanoramaRoute_t& points);
    int GetPanoImageData(unsigned key, float heading, float pitch, float fov, unsigned width, unsigned height,
                         unsigned quality, _NE_PanoramaImage_t& image);
    int GetPanoImageDataWithPanoid(const CVString& id, unsigned key, float heading, float pitch, unsigned width,
                                   unsigned height, unsigned quality, _NE_PanoramaImage_t& image);

    CPanoramaRouteDataFactory* GetRouteFactory() const { return m_routeFactory; }
    CPanoramaImageDataFactory* GetImageFactory() const { return m_imageFactory; }

private:
    // 1 held (image filled), 7 pending, 2 no image, 0 a request is needed.
    int ImageFromCache(unsigned key, _NE_PanoramaImage_t& image);

    CRoute* m_route = nullptr;
    CPanoramaRouteDataFactory* m_routeFactory;
    CPanoramaImageDataFactory* m_imageFactory;
    CPDConfig* m_config = nullptr;
};

}  // namespace walk_navi
