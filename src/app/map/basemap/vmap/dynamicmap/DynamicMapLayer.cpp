#include "app/map/basemap/vmap/dynamicmap/DynamicMapLayer.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "app/base/logstatistics/LogEngine.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/drawobj/ModelDrawObj.h"
#include "app/map/basemap/drawobj/SceneManger.h"
#include "app/map/basemap/layer/TextureDataLoader.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

// The layer of the controller with the tag; null when there is none.
template <class T>
T* LayerByTag(IVMapbaseInterface* map, const CVString& tag) {
    if (!map) return nullptr;
    const unsigned long id = map->GetLayerIDByTag(tag);
    if (id == 0 || id == static_cast<unsigned long>(-1)) return nullptr;
    return dynamic_cast<T*>(reinterpret_cast<CBaseLayer*>(id));
}

std::atomic<CDynamicMapLayer::ImageRequestFn> g_imageRequest{nullptr};

constexpr unsigned int kFocusScaleMs = 200;
constexpr float kFocusScaleGrowth = 0.29999995f;
constexpr int kMarkTypeHidden = 27;

}  // namespace

CDynamicMapLayer::CDynamicMapLayer() {
    m_focusMutex.Create(nullptr);
    m_statMutex.Create(nullptr);
    m_downloadMutex.Create(nullptr);
    for (CDynamicMapData& d : m_arrMapData) d.Init(this, &m_dataManager);
    m_dataControl.InitDataControl(&m_arrMapData[0], &m_arrMapData[1], &m_arrMapData[2]);
    for (CDynamicBaseMapData& d : m_arrBaseMapData) d.Init(this, &m_dataManager);
    m_geoDataControl.InitDataControl(&m_arrBaseMapData[0], &m_arrBaseMapData[1], &m_arrBaseMapData[2]);
    m_mapGifFrameContext.max_load_factor(1.0f);
    m_mapGifFrameContext.reserve(10);
    m_sceneMode = static_cast<EMAPSCENE>(1);
    m_pTextureLoader = _tavmo_vi::VNew<CTextureDataLoader>(1, __FILE__, __LINE__);
    CVComServer::ComRegist(CVString(kLogStatisticsClassId), &IVLogFactory::CreateInstance);
    void* log = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kLogStatisticsClassId), CVString(kLogStatisticsInterfaceId), &log) ==
            _tavmo_vi::V_S_OK &&
        log) {
        m_pLogStatistics = static_cast<IVLogInterface*>(log);
        m_bOwnLog = true;
    }
    Show(1);
}

CDynamicMapLayer::~CDynamicMapLayer() {
    // After this no download reaches the layer.
    HttpDownloader::GetInstance()->RemoveObserver(this);
    m_dataManager.Release();
    ClearLayer();
    if (m_bOwnLog && m_pLogStatistics) m_pLogStatistics->Release();
    m_pLogStatistics = nullptr;
}

void CDynamicMapLayer::SetMapControl(IVMapbaseInterface* map) {
    CBaseLayer::SetMapControl(map);
    m_geoDataControl.SetMapControl(map);
}

void CDynamicMapLayer::OnBackGround() { m_bGifReset.store(true); }

VHRESULT CDynamicMapLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVDynamicMapLayerInterface*>(this);
    return V_S_OK;
}

void CDynamicMapLayer::SetStyleMode(EMAPSTYLEMODE mode) {
    const int m = static_cast<int>(mode);
    m_sceneMode = static_cast<EMAPSCENE>(m == 8 || m == 7 ? 0 : m == 10 ? 3 : 1);
}

CVString CDynamicMapLayer::FocusUid() {
    CVMutexLock lock(m_focusMutex);
    return m_strFocusUid;
}

int CDynamicMapLayer::IsNeedLoadPrejudge(CMapStatus& status) {
    if (m_bNeedRefresh.load()) return 1;
    return CBaseLayer::IsNeedLoadPrejudge(status);
}

void CDynamicMapLayer::ClearModelFocus() {
    CModelDrawObj::SetSearchFocusUid(CVString());
    CModelDrawObj::SetFocusUid(CVString());
}

void CDynamicMapLayer::Show(int show) {
    CBaseLayer::Show(show);
    if (show) return;
    const CVString ud = m_dataManager.m_strFocusUid;
    if (!ud.IsEmpty()) {
        CMapControlLink::Pin pin = PinMapControl();
        if (auto* bar = LayerByTag<IVBarLayerInterface>(pin.get(), CVString("barlayer"))) bar->SetAOIBorderFilter(ud, 1);
    }
    ClearModelFocus();
}

void CDynamicMapLayer::SetFocus(unsigned int, int, CVBundle& bundle) {
    const CVString* s = bundle.GetString(CVString("uid"));
    const CVString uid = s ? *s : CVString();
    {
        CVMutexLock lock(m_focusMutex);
        if (uid.Compare(m_strFocusUid) == 0) return;
        m_strFocusUid = uid;
        m_bFocusScaleAnimating.store(true);
        m_bNeedRefresh.store(1);
    }
    CModelDrawObj::SetFocusUid(uid);
    Updata();
}

void CDynamicMapLayer::ClearLayer() {
    for (CDynamicMapData& d : m_arrMapData) d.Release();
    for (CDynamicBaseMapData& d : m_arrBaseMapData) d.Release();
    Updata();
    {
        CMapControlLink::Pin pin = PinMapControl();
        if (pin) pin->Update(65289, 11, 0);
    }
    {
        CVMutexLock lock(m_focusMutex);
        m_strFocusUid.Empty();
    }
    ClearModelFocus();
}

int CDynamicMapLayer::CaluateMask(CMapStatus& status, CLableMasker* masker, int force) {
    if (!IsShown()) return 0;
    const int need = IsNeedLoad(status);
    const bool wanted = need == LOAD_UPDATE || need == LOAD_RESTED;
    if (!wanted && !force && !m_bNeedRefresh.load()) return 0;
    VLayerDataCallback cb = m_pfnDataCallBack.load();
    if (!cb) return 0;
    CDynamicMapData* building = Buffer(DATA_BUILDING);
    CDynamicMapData* shown;
    {
        // The GL thread switches the shown buffer under this lock.
        CVMutexLock lock(m_dataControl.Mutex());
        shown = Buffer(DATA_SHOWN);
    }
    const int updateType = GetNeedLoadState();
    SetNeedLoadState(LOAD_NONE);
    m_bNeedRefresh.store(0);
    if (!building) return 0;
    building->Release();
    m_dataControl.CancelSwap();
    CVString focus = FocusUid();
    bool delivered = false;
    if (wanted) {
        CVBundle bundle;
        void* user = m_pCallBackUserData;
        if (cb(bundle, reinterpret_cast<unsigned long>(this), user) != 0) {
            delivered = true;
            building->m_fDataLevel = status.level;
            building->m_fRotation = status.rotation;
            building->m_fOverlooking = status.overlooking;
            building->m_bRebuilt = 1;
            building->SetData(bundle);
            RebuildGeometry(focus, status, 1);
        }
    }
    if (!delivered) {
        const bool rebuilt = !shown || std::fabs(status.level - shown->m_fDataLevel) >= 0.05f;
        building->m_bRebuilt = rebuilt ? 1 : 0;
        if (rebuilt) RebuildGeometry(focus, status, 0);
        building->m_fDataLevel = rebuilt || !shown ? status.level : shown->m_fDataLevel;
        building->m_fRotation = status.rotation;
        building->m_fOverlooking = status.overlooking;
    }
    building->m_fLevel = status.level;
    building->CaluateMask(shown, status, masker, focus, updateType);
    {
        CVMutexLock lock(m_focusMutex);
        m_hitStatus = status;
        m_nHitScene = m_dataManager.m_nScene;
        m_strHitUd = m_dataManager.m_strFocusUid;
        m_strHitQid = m_dataManager.m_strQid;
    }
    m_bMaskPending = 1;
    AddStatisticsData(shown);
    return 1;
}

void CDynamicMapLayer::RebuildGeometry(const CVString& focus, CMapStatus& status, int flag) {
    CDynamicBaseMapData* geo = GeoBuffer(DATA_BUILDING);
    if (!geo) return;
    m_geoDataControl.CancelSwap();
    geo->CalculateGeoObj(focus, status, flag);
    m_geoDataControl.SwapBuffers();
}

void CDynamicMapLayer::SubmitMask() {
    if (!m_bMaskPending) return;
    m_dataControl.SwapBuffers();
    m_bMaskPending = 0;
}

int CDynamicMapLayer::DrawMarks(CMapStatus& status, DRAW_TYPE type) {
    if (!GetRenderEngine()) return 0;
    if (!IsShown()) {
        ReleaseImageRes();
        return 0;
    }
    ApplyFinishedImages();
    int pending = 0;
    if (static_cast<int>(type) == 1) {
        auto* geo = static_cast<CDynamicBaseMapData*>(m_geoDataControl.GetShowData(status, pending));
        if (!geo) return pending;
        CSceneManger scene;
        for (int i = 0; i < geo->m_arrDrawObj.GetSize(); ++i)
            if (geo->m_arrDrawObj[i] && geo->m_arrDrawObj[i]->m_nGroupKey != 8) scene.AttachDrawObj(geo->m_arrDrawObj[i]);
        scene.Draw(status, type);
        return pending;
    }
    {
        static const CVString kBasePoi("basepoi");  // made once, not every frame
        CMapControlLink::Pin pin = PinMapControl();
        if (auto* poi = LayerByTag<CBaseLayer>(pin.get(), kBasePoi)) poi->Draw(status, DRAW_TYPE(0));
    }
    auto* shown = static_cast<CDynamicMapData*>(m_dataControl.GetShowData(status, pending));
    if (!shown || shown->m_fDataLevel - status.level > 2.0f) return pending;
    // The marks draw at once in order; the scope takes the engine and
    // texture renderer once for all of them.
    CPoiMarkBatch::Scope refs(m_markRefs, this, false);
    for (int i = 0; i < shown->m_arrCollectObj.GetSize(); ++i)
        if (shown->m_arrCollectObj[i]) shown->m_arrCollectObj[i]->Draw(status, DRAW_TYPE(0));
    // Restarted in place: the contexts of marks drawn now keep their storage,
    // the others are dropped after the pass.
    const bool gifRestart = m_bGifReset.exchange(false);
    if (gifRestart)
        for (auto& e : m_mapGifFrameContext) e.second.lastTick = kGifRestart;
    const int level = CPoiMarkObj::RoundLevel(status.level);
    for (auto it = m_mapGifFrameContext.begin(); it != m_mapGifFrameContext.end();) {
        if (static_cast<int>(it->second.level) != level)
            it = m_mapGifFrameContext.erase(it);
        else
            ++it;
    }
    // The focused mark found under the focus lock (compared, not copied).
    CPoiMarkObj* focused = nullptr;
    {
        CVMutexLock lock(m_focusMutex);
        if (!m_strFocusUid.IsEmpty())
            for (auto& e : shown->m_mapMarkObj) {
                CPoiMarkObj* mark = e.second;
                if (mark && mark->markType != kMarkTypeHidden && !mark->buildingId.IsEmpty() &&
                    mark->buildingId.Compare(m_strFocusUid) == 0)
                    focused = mark;
            }
    }
    for (auto& e : shown->m_mapMarkObj) {
        CPoiMarkObj* mark = e.second;
        if (!mark || mark->markType == kMarkTypeHidden) continue;
        if (focused && !mark->buildingId.IsEmpty() && mark->buildingId.Compare(focused->buildingId) == 0) {
            mark->styleId = mark->focusStyleId != 0 ? mark->focusStyleId
                                                    : static_cast<int>(CDynamicMapData::g_FocusIconStyleID);
            continue;
        }
        DrawMark(status, mark, false);
    }
    if (focused) DrawMark(status, focused, true);
    if (gifRestart)
        for (auto it = m_mapGifFrameContext.begin(); it != m_mapGifFrameContext.end();)
            it = it->second.lastTick == kGifRestart ? m_mapGifFrameContext.erase(it) : std::next(it);
    return pending;
}

void CDynamicMapLayer::DrawMark(CMapStatus& status, CPoiMarkObj* mark, bool focused) {
    mark->alpha = IsPoiSpecialStyle(status, mark) ? static_cast<float>(static_cast<unsigned>(mark->specialAlpha)) / 255.0f
                                                  : 1.0f;
    if (focused && mark->focusScale) UpdateFocusIconScaleRatio(mark->iconScale);
    if (mark->isGif) {
        bool advance = false, animating = false;
        int frame = 0;
        ProcessGIFFrameContext(mark, advance, animating, frame);
        if (mark->isGif) UpdateGIFFrame(mark, advance, animating, frame);
    }
    mark->Draw(status, DRAW_TYPE(0));
}

void CDynamicMapLayer::GetDrawObjs(CVArray<CDrawObj*, CDrawObj*>& out, CMapStatus& status, DRAW_TYPE) {
    if (!IsShown()) {
        ReleaseImageRes();
        return;
    }
    int pending = 0;
    auto* geo = static_cast<CDynamicBaseMapData*>(m_geoDataControl.GetShowData(status, pending));
    if (!geo) return;
    for (int i = 0; i < geo->m_arrDrawObj.GetSize(); ++i)
        if (geo->m_arrDrawObj[i] && geo->m_arrDrawObj[i]->m_nGroupKey == 8) out.Add(geo->m_arrDrawObj[i]);
}

void CDynamicMapLayer::UpdateFocusIconScaleRatio(float& scale) {
    if (!m_bFocusScaleAnimating.load()) return;
    const unsigned int now = V_GetTickCount();
    if (m_nFocusScaleStartTick == 0) m_nFocusScaleStartTick = now;
    const unsigned int e = now - m_nFocusScaleStartTick;
    const float t = static_cast<float>(e) / static_cast<float>(kFocusScaleMs);
    scale = t > 1.0f ? 1.3f : 1.0f + kFocusScaleGrowth * t;
    if (e > kFocusScaleMs) {
        m_nFocusScaleStartTick = 0;
        m_bFocusScaleAnimating.store(false);
    }
    CMapControlLink::Pin pin = PinMapControl();
    if (pin) pin->Update(39, 102, 0);
}

void CDynamicMapLayer::ProcessGIFFrameContext(CPoiMarkObj* mark, bool& advance, bool& animating, int& frame) {
    advance = false;
    animating = false;
    frame = 0;
    if (!mark || !mark->isGif || !mark->gifLoader) return;
    _tavmo_vi::GIF_Loader* gif = mark->gifLoader.get();
    const double x100 = mark->x * 100, y100 = mark->y * 100;
    if (!std::isfinite(x100) || !std::isfinite(y100) || std::fabs(x100) > 9e18 || std::fabs(y100) > 9e18) return;
    GifKey key;
    key.x = static_cast<long long>(x100);
    key.y = static_cast<long long>(y100);
    key.level = mark->level;
    const long long now = V_GetTickCountLL();
    auto it = m_mapGifFrameContext.find(key);
    if (it == m_mapGifFrameContext.end() || it->second.lastTick == kGifRestart) {
        GIFFrameContext ctx;
        ctx.frameIndex = 0;
        ctx.lastTick = now;
        ctx.delay = _tavmo_vi::GifLoaderGetDelay(gif, 0);
        ctx.level = static_cast<uint16_t>(mark->level);
        if (it == m_mapGifFrameContext.end())
            m_mapGifFrameContext.emplace(key, ctx);
        else
            it->second = ctx;
        advance = true;
        animating = true;
        return;
    }
    GIFFrameContext& ctx = it->second;
    const unsigned int count = _tavmo_vi::GifLoaderGetFrameCount(gif);
    const bool more = ctx.frameIndex + 1 < count;
    if (more && now >= ctx.lastTick + static_cast<long long>(ctx.delay)) {
        ctx.frameIndex += 1;
        ctx.lastTick = now;
        ctx.delay = _tavmo_vi::GifLoaderGetDelay(gif, ctx.frameIndex);
        advance = true;
        frame = static_cast<int>(ctx.frameIndex);
        animating = ctx.frameIndex + 1 < count;
        return;
    }
    frame = static_cast<int>(ctx.frameIndex);
    animating = more;
}

void CDynamicMapLayer::UpdateGIFFrame(CPoiMarkObj* mark, bool advance, bool animating, int frame) {
    if (!mark || !mark->isGif || !mark->gifLoader) return;
    if (advance) {
        ImageTextrueRes* res = mark->iconRes;
        if (res && res->texture && res->width > 0 && res->height > 0 && res->width <= res->textureWidth &&
            res->height <= res->textureHeight) {
            _tavmo_vi::GIF_Loader* gif = mark->gifLoader.get();
            const unsigned w = _tavmo_vi::GifLoaderGetWidth(gif), h = _tavmo_vi::GifLoaderGetHeight(gif);
            const unsigned char* pixels = _tavmo_vi::GifLoaderGetFrame(gif, static_cast<unsigned>(frame));
            // The frame fills the region only when its size is the region's.
            if (pixels && w == res->width && h == res->height) {
                _tavmo_vi::Render_Region region;
                region.width = res->width;
                region.height = static_cast<int32_t>(res->height);
                res->texture->replaceRegion(region, pixels, 0);
            }
        } else {
            res = AttachGIFImageToGroup(mark->iconKey, mark->gifLoader.get(), 0);
            if (res) mark->iconRes = res;
            if (!res || !res->texture) return;
        }
    }
    if (animating) {
        CMapControlLink::Pin pin = PinMapControl();
        if (pin) pin->Update(39, 102, 0);
    }
}

bool CDynamicMapLayer::IsAllowedImageUrl(const CVString& url) {
    std::string u;
    CVString text = url;
    const int n = text.GetLength();
    if (n <= 0 || n > 2048) return false;
    u.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const unsigned short c = text.GetBuffer()[i];
        if (c < 0x21 || c > 0x7e) return false;
        u += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    if (u.compare(0, 8, "https://") == 0) return u.size() > 8;
    if (u.compare(0, 7, "http://") != 0) return false;
    const std::string rest = u.substr(7);
    for (const char* host : {"127.0.0.1", "localhost", "[::1]"}) {
        const size_t len = std::strlen(host);
        if (rest.compare(0, len, host) == 0 && (rest.size() == len || rest[len] == ':' || rest[len] == '/'))
            return true;
    }
    return false;
}

int CDynamicMapLayer::DownloadImage(const CVString& url) {
    if (url.IsEmpty() || !IsAllowedImageUrl(url)) return 0;
    if (ImageTextrueRes* res = AddTextrueToGroup(url, nullptr, nullptr, GetSceneMode())) {
        ReleaseTextrueFromGroup(url);
        (void)res;
        return 0;
    }
    const long long now = V_GetTickCountLL();
    {
        CVMutexLock lock(m_downloadMutex);
        auto it = m_mapImageRequest.find(url);
        if (it == m_mapImageRequest.end()) {
            if (m_mapImageRequest.size() >= kMaxImageUrls) return 0;
            m_mapImageRequest.emplace(url, now);
        } else {
            if (now - it->second < kRetryMs) return 0;
            it->second = now;
        }
    }
    if (ImageRequestFn fn = g_imageRequest.load())
        fn(this, url);
    else
        HttpDownloader::GetInstance()->Request(this, HTTP_DOWNLOAD_IMAGE, url);
    return 1;
}

void CDynamicMapLayer::SetImageRequest(ImageRequestFn fn) { g_imageRequest.store(fn); }

void CDynamicMapLayer::OnHttpDownloadFinished(const CVString& url, HttpDownloadType type,
                                              std::shared_ptr<IHttpDownloadData> data) {
    m_nDownloadsEnded.fetch_add(1);
    if (type != HTTP_DOWNLOAD_IMAGE || !data) return;
    auto* item = dynamic_cast<CHttpDownloadImageData*>(data.get());
    if (!item || !item->m_image) return;
    const unsigned w = item->m_image->GetWidth(), h = item->m_image->GetHeight();
    if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide) return;
    {
        CVMutexLock lock(m_downloadMutex);
        if (m_mapImageRequest.find(url) == m_mapImageRequest.end()) return;
        m_arrFinishedImage.emplace_back(url, item->m_image);
    }
    CMapControlLink::Pin pin = PinMapControl();
    if (pin) pin->Update(39, 1, 0);
}

// The URL stays recorded with its request tick: it is asked for again only
// after the retry interval.
void CDynamicMapLayer::OnHttpDownloadError(const CVString&, HttpDownloadType) { m_nDownloadsEnded.fetch_add(1); }

void CDynamicMapLayer::ApplyFinishedImages() {
    std::vector<std::pair<CVString, std::shared_ptr<_tavmo_vi::VImage>>> done;
    {
        CVMutexLock lock(m_downloadMutex);
        if (m_arrFinishedImage.empty()) return;
        done.swap(m_arrFinishedImage);
    }
    for (auto& d : done) AddImageToGroup(d.first, d.second);
}

bool CDynamicMapLayer::IsPoiSpecialStyle(CMapStatus& status, CPoiMarkObj* mark) {
    if (!mark || !mark->indoorSpecial) return false;
    CVString floor, bid;
    m_dataManager.GetPoiFloorAndBID(floor, bid);
    if (floor.IsEmpty() || bid.IsEmpty()) return false;
    CVString curBid, curFloor;
    GetCurrentFocusFloor(curBid, curFloor);
    if (curBid.IsEmpty() || curFloor.IsEmpty()) return false;
    if (curFloor.Compare(floor) == 0) return false;
    return CPoiMarkObj::RoundLevel(status.level) > 17;
}

void CDynamicMapLayer::AddStatisticsData(CDynamicMapData* data) {
    if (!data || data->m_mapMarkObj.empty()) return;
    std::vector<CVString> fresh;
    {
        CVMutexLock lock(m_statMutex);
        for (auto& e : data->m_mapMarkObj) {
            CPoiMarkObj* mark = e.second;
            if (!mark || mark->buildingId.IsEmpty() || !mark->ownerFlag1) continue;
            if (!m_setReportedUid.insert(mark->buildingId).second) continue;
            m_queReportedUid.push_back(mark->buildingId);
            if (m_queReportedUid.size() > kMaxReportedUids) {
                m_setReportedUid.erase(m_queReportedUid.front());
                m_queReportedUid.pop_front();
            }
            fresh.push_back(mark->buildingId);
        }
    }
    if (!fresh.empty()) UploadStatisticData(fresh);
}

void CDynamicMapLayer::UploadStatisticData(const std::vector<CVString>& uids) {
    IVLogInterface* log = m_pLogStatistics;
    if (!log || uids.empty()) return;
    CVString list;
    for (size_t i = 0; i < uids.size(); ++i) {
        if (i) list += CVString(",");
        list += uids[i];
    }
    CVBundle bundle;
    bundle.SetString(CVString("uidlist"), list);
    unsigned int secs = 0, ms = 0;
    V_GetTimeMilliSecs(secs, ms);
    const long long now = static_cast<long long>(secs) * 1000 + ms;
    log->AddLog(LOG_TYPE_1200, LOG_LEVEL_2, now, CVString("1"), CVString("mymap_dispaly_poi"), &bundle, 0);
}

float CDynamicMapLayer::GetPoiHeight(CMapStatus& status, CVString& uid, _VDPoint& pt) {
    return CDynamicMapData::PoiHeight(this, status, uid, pt);
}

void CDynamicMapLayer::GetCurrentFocusFloor(CVString& bid, CVString& floor) {
    CMapControlLink::Pin pin = PinMapControl();
    if (auto* indoor = LayerByTag<IVBasemapIndoorLayerInterface>(pin.get(), "indoorlayer"))
        indoor->GetCurrentBidAndFloor(bid, floor);
}

int CDynamicMapLayer::GetPOIScreenRect(CPoiMarkObj* mark, CVRect& r1, CVRect& r2) {
    if (!mark) return 0;
    CMapStatus view;
    {
        CVMutexLock lock(m_focusMutex);
        view = m_hitStatus;
    }
    return mark->GetPOIScreenRectAt(view, r1, r2) ? 1 : 0;
}

int CDynamicMapLayer::GetNearlyObjID(CVBundle& out, CVPoint& pt, unsigned int) {
    if (!IsClickable() || !IsShown()) return 0;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return 0;
    CDynamicMapData* shown = Buffer(DATA_SHOWN);
    if (!shown) return 0;
    CMapStatus kept;
    {
        CVMutexLock lock(m_focusMutex);
        kept = m_hitStatus;
    }
    float fx = 0, fy = 0;
    if (!engine->m_camera->world2Screen(static_cast<float>(static_cast<int>(pt.x - kept.centerX)),
                                        static_cast<float>(static_cast<int>(pt.y - kept.centerY)), 0.0f, fx, fy))
        return 0;
    if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > 1e8f || std::fabs(fy) > 1e8f) return 0;
    const int px = static_cast<int>(fx), py = static_cast<int>(fy);
    CVArray<CPoiMarkObj*> candidates;
    for (int i = 0; i < shown->m_arrCollectObj.GetSize(); ++i) candidates.Add(shown->m_arrCollectObj[i]);
    for (auto& e : shown->m_mapMarkObj)
        if (e.second) candidates.Add(e.second);
    CPoiMarkObj* hit = nullptr;
    for (int i = candidates.GetSize() - 1; i >= 0 && !hit; --i) {
        CVRect r1, r2;
        if (!candidates[i]->GetPOIScreenRectAt(kept, r1, r2)) continue;
        CVRect u;
        u.UnionRect(r2, r1);
        if (u.PtInRect(px, py)) hit = candidates[i];
    }
    if (!hit) return 0;
    sDMapPoiMarkData rec;
    CDynamicMapData::ObjToRecord(*hit, rec);
    const CVString& uid = rec.m_strUid;
    int scene;
    CVString ud, qid;
    {
        CVMutexLock lock(m_focusMutex);
        scene = m_nHitScene;
        ud = m_strHitUd;
        qid = m_strHitQid;
    }
    out.Clear();
    if (scene == DMAP_SCENE_NAVI) {
        out.SetInt(CVString("ty"), 6017);
        out.SetInt(CVString("dis"), 0);
        out.SetString(CVString("ud"), uid);
        out.SetString(CVString("tx"), rec.m_strName);
        out.SetInt(CVString("style_id"), hit->styleId);
        CVString geo;
        if (CComplexPt::ComplexPtToJson(CComplexPt(static_cast<int>(rec.m_dX * 100), static_cast<int>(rec.m_dY * 100)),
                                        geo))
            out.SetString(CVString("geo"), geo);
        out.SetBool(CVString("navi"), true);
        return 1;
    }
    if (uid.IsEmpty() && !rec.m_bStyled) return 0;
    CModelDrawObj::SetFocusUid(uid);
    CVBundle item;
    item.SetInt(CVString("ty"), rec.m_nExtValue);
    item.SetInt(CVString("dis"), 0);
    item.SetString(CVString("ud"), uid);
    item.SetString(CVString("tx"), rec.m_strName);
    item.SetInt(CVString("src"), rec.m_nType);
    item.SetInt(CVString("level"), rec.m_nSplitLevel);
    item.SetInt(CVString("x"), static_cast<int>(rec.m_dX));
    item.SetInt(CVString("y"), static_cast<int>(rec.m_dY));
    item.SetInt(CVString("style_id"), hit->styleId);
    CVString geo;
    if (CComplexPt::ComplexPtToJson(CComplexPt(static_cast<int>(rec.m_dX), static_cast<int>(rec.m_dY)), geo))
        item.SetString(CVString("geo"), geo);
    bool hasImage = false;
    if (!rec.m_strImageUrl.IsEmpty()) {
        ImageTextrueRes* res = AddTextrueToGroup(rec.m_strImageUrl, nullptr, nullptr, GetSceneMode());
        if (res) {
            hasImage = true;
            ReleaseTextrueFromGroup(rec.m_strImageUrl);
        }
    }
    item.SetBool(CVString("poi_hide_red_dot"), hasImage && rec.m_bFlag20Low);
    if (scene == DMAP_SCENE_SEARCH && !ud.IsEmpty()) item.SetString(CVString("puid"), ud);
    item.SetString(CVString("qid"), qid);
    item.SetHandle(CVString("layerid"), this);
    if (!rec.m_strCode.IsEmpty()) item.SetString(CVString("ad_log"), rec.m_strCode);
    if (rec.m_nStat1 != 0xffff) item.SetInt(CVString("dy_src"), rec.m_nStat1);
    if (rec.m_nStat2 != 0xffff) item.SetInt(CVString("dy_stge"), rec.m_nStat2);
    CVArray<CVBundle> items;
    items.Add(item);
    out.SetBundleArray(CVString("dataset"), items);
    return 1;
}

}  // namespace _tavmo_framework

using _tavmo_framework::CDynamicMapLayer;

VHRESULT IVDynamicMapLayerFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<CDynamicMapLayer>(iid, out);
}
