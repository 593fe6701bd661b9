// Street-panorama data along one route: which panorama id belongs to a
// distance along the route, which panorama route points lie around a
// position, and the image at a distance or of a panorama id.
//
// A question the cached data answers is answered at once (1); otherwise a
// request goes out through one of two request factories and the answer is 7;
// its outcome arrives later through the configuration's callback on the HTTP
// client's socket thread. Panorama points are kept in the route's links, the
// last image in the image factory.
//
// Answers: 1 answered, 2 no answer (no route, bad argument, busy factory,
// nothing found, a request that could not be sent), 4 no memory, 7 a request
// is running.
//
// Threads: questions and SetRouteResult from one caller thread at a time
// (the owner serialises them); replies on the factories' socket threads.
// SetRouteResult cancels the running requests before it returns, so the
// previous route may be freed afterwards.
#pragma once

#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "vi/vos/VString.h"

namespace walk_navi {

class CRoute;
class CPanoramaDataStoreRoom;

enum _NE_RoutePanoData_Result_Enum : int {
    NE_RoutePanoData_Result_Success = 0,
    NE_RoutePanoData_Result_Failed = 1,   // the request failed
    NE_RoutePanoData_Result_NoImage = 2,  // the reply says there is no image
    NE_RoutePanoData_Result_Bad = 3,      // bad reply, or one reporting an error
};

enum _NE_RoutePanoData_Type_Enum : int {
    NE_RoutePanoData_Type_None = 0,
    NE_RoutePanoData_Type_ID = 1,
    NE_RoutePanoData_Type_Route = 2,
    NE_RoutePanoData_Type_Image = 3,
};

enum _NE_PanoImageCategory_t : int {
    NE_PanoImageCategory_Route = 0,   // from a route image request
    NE_PanoImageCategory_PanoId = 3,  // from a panorama-id request
};

// The outcome of one request.
struct _NE_RoutePanoData_Result_t {
    int status;        // _NE_RoutePanoData_Result_Enum
    int type;          // _NE_RoutePanoData_Type_Enum
    unsigned routeId;  // for images its low 8 bits
    unsigned key;      // images: the key asked for; 0 otherwise
};

struct _NE_PanoramaRoutePoint_t {
    int x;  // route x, hundredths of "zq09mc" metres
    int y;
};

// Panorama route points: an NMalloc block the receiver frees (ReleasePanoramaRoute).
struct _NE_PanoramaRoute_t {
    unsigned count;
    _NE_PanoramaRoutePoint_t* points;
};

// Frees the points and zeroes the record.
void ReleasePanoramaRoute(_NE_PanoramaRoute_t& route);

typedef void (*PanoDataResultCallBack)(void* user, const _NE_RoutePanoData_Result_t& result);

// Settings of the panorama data and the receiver of request outcomes.
class CPDConfig {
public:
    CPDConfig();

    _NE_Net_StatisticsTable_t statistics;
    PanoDataResultCallBack callback = nullptr;
    void* user = nullptr;        // no outcome is delivered while null
    int panoBufferDist = 50;     // metres around a distance requested together
    int routeInfoPanoDist = 30;  // metres before an item's end; "pano_dis"
};

class CRoutePanoramaData {
public:
    CRoutePanoramaData();
    ~CRoutePanoramaData();
    CRoutePanoramaData(const CRoutePanoramaData&) = delete;
    CRoutePanoramaData& operator=(const CRoutePanoramaData&) = delete;

    // The configuration must outlive Uninit.
    int Init(CPDConfig* config);
    int Uninit();
    // Forgets the previous route's requests and cached image; null removes
    // the route. Always 1.
    int SetRouteResult(CRoute* route);
    int GetPanoIDData(unsigned dist, char* text, unsigned size);
    // pos: GCJ-02; range as CRoute::GetLinkByRect takes it.
    int GetPanoRouteData(const _NE_Pos_t& pos, unsigned range, _NE_PanoramaRoute_t& points);
    // image receives a copy the caller owns (CNaviUtility::ReleasePanoImage).
    int GetPanoImageData(unsigned key, float heading, float pitch, float fov, unsigned width, unsigned height,
                         unsigned quality, _NE_PanoramaImage_t& image);
    int GetPanoImageDataWithPanoid(const CVString& id, unsigned key, float heading, float pitch, unsigned width,
                                   unsigned height, unsigned quality, _NE_PanoramaImage_t& image);

private:
    CPanoramaDataStoreRoom* m_storeRoom;
};

}  // namespace walk_navi
