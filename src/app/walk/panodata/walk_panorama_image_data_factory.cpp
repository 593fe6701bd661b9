#include "app/walk/panodata/walk_panorama_image_data_factory.h"

#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "app/walk/guidance/util/walk_service_hosts.h"
#include "vi/vos/VLog.h"

namespace walk_navi {

namespace {

bool HasImageMagic(const unsigned char* p, unsigned n) {
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return true;
    return n >= 8 && std::memcmp(p, kPng, 8) == 0;
}

}  // namespace

CPanoramaImageDataFactory::CPanoramaImageDataFactory() : CPanoramaDataFactory(&s_maxImageBytes) {}

CPanoramaImageDataFactory::~CPanoramaImageDataFactory() {
    Uninit();
    NFree(m_decoded);
    m_decoded = nullptr;
    CNaviUtility::ReleasePanoImage(m_lastImage);
}

int CPanoramaImageDataFactory::RequestPanoImageData(unsigned key, float heading, float pitch, float fov, unsigned width,
                                                    unsigned height, unsigned quality) {
    if (key > kMaxKey || IsBusy() || !m_route || !m_route->IsValid()) return 2;
    const CRoute& route = *m_route;
    _Route_LinkID_t linkId{};
    if (key < static_cast<unsigned>(route.GetLength())) {
        if (!route.GetLinkIDByAddDist(key, linkId)) return 2;
    } else {
        const int legs = route.GetLegSize();
        const CRouteLeg* leg = route[legs - 1];
        const int steps = leg ? leg->GetStepSize() : 0;
        const CRouteStep* step = steps > 0 ? leg->GetStep(static_cast<unsigned>(steps - 1)) : nullptr;
        if (!step) return 2;
        linkId = _Route_LinkID_t{0, 0, legs - 1, steps - 1, step->GetLinkCount() - 1, 1};
    }
    const CRPLink* link = nullptr;
    if (route.GetLinkByID(linkId, &link) != 1 || !link) return 2;
    if (link->GetAddDist() > static_cast<double>(key)) return 2;
    const int n = link->GetShapePointCnt();
    if (n <= 0) return 2;
    const _NE_Pos_t* points = link->m_shapePoints.GetData();
    _NE_Pos_t at{};
    int segment = 0;
    double before = 0.0, within = 0.0;
    if (!CGeoMath::Geo_GetPointInPolylineByLength(link->GetLength(), points, n, key - link->GetAddDist(), at, segment,
                                                  before, within))
        at = points[n - 1];
    CVString params, url;
    int answer = GenerateURLParam(link, at, heading, pitch, fov, width, height, quality, params);
    if (answer != 1) return answer;
    if (!MakeServiceUrl(params, url)) return 2;
    return SendImageRequest(url, key, 0, 1);
}

int CPanoramaImageDataFactory::RequestPanoImageDataWithPanoId(const CVString& id, unsigned key, float heading,
                                                              float pitch, unsigned width, unsigned height,
                                                              unsigned quality) {
    if (key > kMaxKey || IsBusy() || !m_route || !m_route->IsValid() || id.IsEmpty()) return 2;
    CVString params;
    int answer = GenerateURLParamWithPanoId(id, heading, pitch, width, height, quality, params);
    if (answer != 1) return answer;
    CVString url = CWalkServiceHosts::GetHost(CWalkServiceHosts::kPanoImage);
    if (url.IsEmpty()) return 2;
    url += "/?";
    url += params;
    return SendImageRequest(url, key, 1, 0);
}

int CPanoramaImageDataFactory::SendImageRequest(CVString& url, unsigned key, int panoIdRequest, int gzip) {
    if (!m_route || !TakeBusy()) return 2;
    const uint32_t id = key | ((m_route->GetID() & 0xFFu) << 24);
    LockData();
    m_panoIdRequest = panoIdRequest;
    m_hasPending = true;
    m_pendingKey = key;
    UnlockData();
    if (CPanoramaDataFactory::Send(url, id, gzip)) return 1;
    LockData();
    m_hasPending = false;
    UnlockData();
    return 2;
}

int CPanoramaImageDataFactory::GenerateURLParam(const CRPLink* link, const _NE_Pos_t& pos, float heading, float pitch,
                                                float fov, unsigned width, unsigned height, unsigned quality,
                                                CVString& params) {
    params.Empty();
    if (!link || !m_route) return 2;
    _NE_Pos_t first{}, last{};
    const int n = link->GetShapePointCnt();
    if (n > 0) {
        link->GetShapePointByIdx(0, first);
        link->GetShapePointByIdx(static_cast<unsigned>(n - 1), last);
    }
    _Data_LinkID_t linkId;
    link->GetLinkID(linkId);
    linkId.id[15] = 0;
    CVString info("{\"dlinks\":[\"");
    info += linkId.id;
    info += "\"]}";
    AppendParam(params, "version", CVString("1"));
    AppendParam(params, "qt", CVString("walkpano"));
    AppendParam(params, "type", CVString("1"));
    AppendParam(params, "start_pos", MercatorText(first));
    AppendParam(params, "end_pos", MercatorText(last));
    AppendParam(params, "pano_pos", MercatorText(pos));
    AppendParam(params, "link_info", info);
    AppendParam(params, "heading", static_cast<int>(heading));
    AppendParam(params, "pitch", static_cast<int>(pitch));
    AppendParam(params, "fovy", static_cast<int>(fov));
    AppendParam(params, "width", static_cast<int>(width));
    AppendParam(params, "height", static_cast<int>(height));
    AppendParam(params, "quality", static_cast<int>(quality));
    AppendCities(params, *m_route);
    AppendStatistics(params);
    return 1;
}

int CPanoramaImageDataFactory::GenerateURLParamWithPanoId(const CVString& id, float heading, float pitch,
                                                          unsigned width, unsigned height, unsigned quality,
                                                          CVString& params) {
    params.Empty();
    AppendParam(params, "qt", CVString("pr3d"));
    AppendParam(params, "fovy", CVString("75"));
    AppendParam(params, "quality", static_cast<int>(quality));
    AppendParam(params, "panoid", id);
    AppendParam(params, "heading", static_cast<int>(heading));
    AppendParam(params, "pitch", static_cast<int>(pitch));
    AppendParam(params, "width", static_cast<int>(width));
    AppendParam(params, "height", static_cast<int>(height));
    return 1;
}

CPanoramaImageDataFactory::KeyState CPanoramaImageDataFactory::GetKeyState(unsigned key,
                                                                           _NE_PanoramaImage_t& image) const {
    if (m_hasPending && m_pendingKey == key) return kKeyPending;
    if (m_hasImage && m_imageKey == key) {
        CNaviUtility::ClonePanoImage(m_lastImage, image);
        return kKeyHeld;
    }
    if (m_hasNoImage && m_noImageKey == key) return kKeyNoImage;
    return kKeyUnknown;
}

void CPanoramaImageDataFactory::SetRouteResult(CRoute* route) {
    CPanoramaDataFactory::SetRouteResult(route);  // no reply of the old route is handled after this
    LockData();
    m_hasPending = m_hasImage = m_hasNoImage = false;
    m_pendingKey = m_imageKey = m_noImageKey = 0;
    CNaviUtility::ReleasePanoImage(m_lastImage);
    m_lastImage = _NE_PanoramaImage_t{};
    UnlockData();
}

int CPanoramaImageDataFactory::GeneratePanoImage(const _WalkPano& pano) {
    NFree(m_decoded);
    m_decoded = nullptr;
    m_decodedLength = 0;
    auto* bytes = static_cast<_tavmo_vi::_pb_map_bytes*>(pano.image.arg);
    if (!bytes || !bytes->data || bytes->length <= 0) return 3;
    // The decoded block (CVMem, like NMalloc) is taken over, not copied: its
    // length is the decoded one, zero bytes and all.
    m_decoded = reinterpret_cast<char*>(bytes->data);
    m_decodedLength = static_cast<unsigned>(bytes->length);
    bytes->data = nullptr;
    bytes->length = 0;
    return 0;
}

int CPanoramaImageDataFactory::ParserPanoImage(char* data, unsigned length, _NE_RoutePanoData_Result_Enum& status) {
    if (!data || length == 0 || length > 0x7FFFFFFFu || !ChangeStrToPBData(data, static_cast<int>(length))) return 2;
    if (!m_result.has_error) return 2;
    if (m_result.error != 0) {
        status = NE_RoutePanoData_Result_Bad;
        return 1;
    }
    if (!m_pano.has_option || !m_pano.option.has_image_flag) return 2;
    if (m_pano.option.image_flag == 0) {
        status = NE_RoutePanoData_Result_NoImage;
        return 1;
    }
    status = static_cast<_NE_RoutePanoData_Result_Enum>(GeneratePanoImage(m_pano));
    _tavmo_vi::nanopb_release_walk_pano(&m_pano);
    return 1;
}

int CPanoramaImageDataFactory::ParserPanoImageForUsePanoIdRequest(char* data, unsigned length,
                                                                  _NE_RoutePanoData_Result_Enum& status) {
    NFree(m_decoded);
    m_decoded = nullptr;
    m_decodedLength = 0;
    if (!data || length == 0) return 2;
    status = NE_RoutePanoData_Result_Bad;
    // Only an image is kept; an error page or anything else is dropped.
    if (!HasImageMagic(reinterpret_cast<const unsigned char*>(data), length)) return 3;
    m_decoded = static_cast<char*>(NMalloc(length, __FILE__, __LINE__));
    if (!m_decoded) return 3;
    std::memcpy(m_decoded, data, length);
    m_decodedLength = length;
    status = NE_RoutePanoData_Result_Success;
    return 1;
}

void CPanoramaImageDataFactory::KeepImage(unsigned key, char* bytes, unsigned length, int category) {
    CNaviUtility::ReleasePanoImage(m_lastImage);
    NFree(m_lastImage.bytes);
    m_lastImage.bytes = bytes;
    m_lastImage.length = length;
    m_lastImage.category = category;
    m_hasImage = true;
    m_imageKey = key;
    if (m_hasNoImage && m_noImageKey == key) m_hasNoImage = false;
}

int CPanoramaImageDataFactory::HandleDataSuccess(char* data, unsigned length, const tag_MessageExtParam& ext,
                                                 _NE_RoutePanoData_Result_t& out) {
    const uint32_t id = ext.requestId;
    LockData();
    const int panoIdRequest = m_panoIdRequest;
    UnlockData();
    _NE_RoutePanoData_Result_Enum status = NE_RoutePanoData_Result_Success;
    const int parsed = panoIdRequest ? ParserPanoImageForUsePanoIdRequest(data, length, status)
                                     : ParserPanoImage(data, length, status);
    if (parsed != 1) status = NE_RoutePanoData_Result_Bad;
    if (status != NE_RoutePanoData_Result_Success) {
        NFree(m_decoded);
        m_decoded = nullptr;
        m_decodedLength = 0;
    }
    const int handled =
        EndImageRequest(id, status, panoIdRequest ? NE_PanoImageCategory_PanoId : NE_PanoImageCategory_Route, out);
    if (handled != kStale && status == NE_RoutePanoData_Result_Bad)
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "walk pano: bad image reply (%u bytes)", length);
    return handled;
}

int CPanoramaImageDataFactory::HandleDataFail(char*, unsigned, const tag_MessageExtParam& ext,
                                              _NE_RoutePanoData_Result_t& out) {
    return EndImageRequest(ext.requestId, NE_RoutePanoData_Result_Failed, NE_PanoImageCategory_Route, out);
}

int CPanoramaImageDataFactory::EndImageRequest(uint32_t id, _NE_RoutePanoData_Result_Enum status, int category,
                                               _NE_RoutePanoData_Result_t& out) {
    out = {status, NE_RoutePanoData_Type_Image, id >> 24, id & kMaxKey};
    LockData();
    if (!TakeAwaited(id)) {
        UnlockData();
        return kStale;
    }
    m_hasPending = false;
    m_panoIdRequest = 0;
    if (status == NE_RoutePanoData_Result_Success) {
        KeepImage(id & kMaxKey, m_decoded, m_decodedLength, category);
        m_decoded = nullptr;
        m_decodedLength = 0;
    } else if (status == NE_RoutePanoData_Result_NoImage) {
        m_hasNoImage = true;
        m_noImageKey = id & kMaxKey;
    }
    const bool routeSet = m_route != nullptr;
    UnlockData();
    return routeSet ? kDeliver : kQuiet;
}

int CPanoramaImageDataFactory::HandleDataOversize(const tag_MessageExtParam& ext, _NE_RoutePanoData_Result_t& out) {
    const int handled = HandleDataFail(nullptr, 0, ext, out);
    out.status = NE_RoutePanoData_Result_Bad;
    return handled;
}

}  // namespace walk_navi
