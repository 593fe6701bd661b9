// CPanoramaImageDataFactory: fetches panorama images: a route image request
// ("walkpano" type 1) for the image at a distance along the route, or a
// panorama-id request ("pr3d") for the image of a known panorama. It keeps
// the last image received under the key (metres along the route) it was
// asked for, the key being fetched and the last key that had no image.
//
// Request id: bits 0-23 the key, bits 24-31 the low 8 bits of the route's id.
//
// Threads: as CPanoramaDataFactory; the keys and the image under the data lock.
#pragma once

#include "app/walk/guidance/route_plan/src/walk_routeplan_result.h"
#include "app/walk/panodata/walk_panorama_data_factory.h"

namespace walk_navi {

class CPanoramaImageDataFactory : public CPanoramaDataFactory {
public:
    static constexpr unsigned kMaxKey = 0xFFFFFF;

    // What the factory holds for a key.
    enum KeyState : int { kKeyUnknown = 0, kKeyHeld = 1, kKeyPending = 2, kKeyNoImage = 3 };

    CPanoramaImageDataFactory();
    ~CPanoramaImageDataFactory() override;

    // 1 sent, else 2.
    int RequestPanoImageData(unsigned key, float heading, float pitch, float fov, unsigned width, unsigned height,
                             unsigned quality);
    int RequestPanoImageDataWithPanoId(const CVString& id, unsigned key, float heading, float pitch, unsigned width,
                                       unsigned height, unsigned quality);
    // 1, or 2 without a link or a route.
    int GenerateURLParam(const CRPLink* link, const _NE_Pos_t& pos, float heading, float pitch, float fov,
                         unsigned width, unsigned height, unsigned quality, CVString& params);
    static int GenerateURLParamWithPanoId(const CVString& id, float heading, float pitch, unsigned width,
                                          unsigned height, unsigned quality, CVString& params);
    // Under the data lock: the state of key; for kKeyHeld image = a copy.
    KeyState GetKeyState(unsigned key, _NE_PanoramaImage_t& image) const;
    void SetRouteResult(CRoute* route) override;

    // 1 with status set, 2 for an unusable reply.
    int ParserPanoImage(char* data, unsigned length, _NE_RoutePanoData_Result_Enum& status);
    int ParserPanoImageForUsePanoIdRequest(char* data, unsigned length, _NE_RoutePanoData_Result_Enum& status);
    // 0 kept as the last image, 3 without image bytes or memory.
    int GeneratePanoImage(const _WalkPano& pano);

    int HandleDataSuccess(char* data, unsigned length, const tag_MessageExtParam& ext,
                          _NE_RoutePanoData_Result_t& out) override;
    int HandleDataFail(char* data, unsigned length, const tag_MessageExtParam& ext,
                       _NE_RoutePanoData_Result_t& out) override;
    int HandleDataOversize(const tag_MessageExtParam& ext, _NE_RoutePanoData_Result_t& out) override;

private:
    int SendImageRequest(CVString& url, unsigned key, int panoIdRequest, int gzip);
    // Ends the awaited request id with status: the decoded image becomes the
    // last one (status 0) or key is remembered as having none (status 2).
    int EndImageRequest(uint32_t id, _NE_RoutePanoData_Result_Enum status, int category,
                        _NE_RoutePanoData_Result_t& out);
    // Under the data lock: the new image (owned) becomes the last one.
    void KeepImage(unsigned key, char* bytes, unsigned length, int category);

    // Under the data lock.
    int m_panoIdRequest = 0;
    bool m_hasPending = false;
    unsigned m_pendingKey = 0;
    bool m_hasImage = false;
    unsigned m_imageKey = 0;
    bool m_hasNoImage = false;
    unsigned m_noImageKey = 0;
    _NE_PanoramaImage_t m_lastImage{};
    // Socket thread: the image decoded from the reply, before it is kept.
    char* m_decoded = nullptr;
    unsigned m_decodedLength = 0;
};

}  // namespace walk_navi
